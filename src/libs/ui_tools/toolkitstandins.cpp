#include "toolkitstandins.h"

QVector<KEL::WidgetClassInfo> toolkitStandIns()
{
    using KEL::newWidget;
    return {
        {QStringLiteral("EComboBox"), newWidget<EComboBox>},
        {QStringLiteral("EvalSpinBox"), newWidget<EvalSpinBox>},
        {QStringLiteral("QNBConfigWidget"),
         [](QWidget *p) -> QWidget * { return new QNBConfigWidget(p, nullptr, true); }},
        {QStringLiteral("ColorButton"), newWidget<ColorButton>},
        {QStringLiteral("SpinSlider"), newWidget<SpinSlider>},
        {QStringLiteral("QPointEdit"), newWidget<QPointEdit>},
        {QStringLiteral("QRectEdit"), newWidget<QRectEdit>},
        {QStringLiteral("QIPEdit"), [](QWidget *p) -> QWidget * { return new QIPEdit(p, QString()); }},
        {QStringLiteral("TouchButton"), newWidget<TouchButton>},
        {QStringLiteral("TouchButtFrame"),
         [](QWidget *p) -> QWidget * { return new TouchButtFrame(p, Qt::Horizontal); }},
        {QStringLiteral("TouchSlider"), newWidget<TouchSlider>},
    };
}

EComboBox::EComboBox(QWidget *parent)
    : QComboBox(parent)
{}

EvalSpinBox::EvalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{}

QNBConfigWidget::QNBConfigWidget(QWidget *parent, QNBConfig *, bool)
    : QWidget(parent)
{}

ColorButton::ColorButton(QWidget *parent)
    : QToolButton(parent)
{}

void ColorButton::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged(color);
}

SpinSlider::SpinSlider(QWidget *parent)
    : QDoubleSpinBox(parent)
{}

QPointEdit::QPointEdit(QWidget *parent)
    : QWidget(parent)
{}

QRectEdit::QRectEdit(QWidget *parent)
    : QWidget(parent)
{}

QIPEdit::QIPEdit(QWidget *parent, const QString &text)
    : QLineEdit(text, parent)
{}

TouchButton::TouchButton(QWidget *parent)
    : QToolButton(parent)
{}

TouchButtFrame::TouchButtFrame(QWidget *parent, Qt::Orientation)
    : QFrame(parent)
{}

TouchSlider::TouchSlider(QWidget *parent)
    : QGroupBox(parent)
{}
