#include "toolkitstandins.h"

QVector<KEL::WidgetClassInfo> toolkitStandIns()
{
    using KEL::newWidget;
    return {
        {QStringLiteral("EComboBox"), newWidget<EComboBox>},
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
