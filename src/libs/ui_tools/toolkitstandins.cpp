#include "toolkitstandins.h"

CLineEdit::CLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

EComboBox::EComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

EvalSpinBox::EvalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
}

QNBConfigWidget::QNBConfigWidget(QWidget *parent, QNBConfig *, bool)
    : QWidget(parent)
{
}

ColorButton::ColorButton(QWidget *parent)
    : QToolButton(parent)
{
}

void ColorButton::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged(color);
}

SpinSlider::SpinSlider(QWidget *parent)
    : QDoubleSpinBox(parent)
{
}

IconedLabel::IconedLabel(QWidget *parent)
    : QLabel(parent)
{
}

QPointEdit::QPointEdit(QWidget *parent)
    : QWidget(parent)
{
}

QRectEdit::QRectEdit(QWidget *parent)
    : QWidget(parent)
{
}

QIPEdit::QIPEdit(QWidget *parent, const QString &text)
    : QLineEdit(text, parent)
{
}

Graphic::Graphic(QWidget *parent)
    : QWidget(parent)
{
}

TQLGraphic::TQLGraphic(QWidget *parent)
    : Graphic(parent)
{
}

QStringList TQLGraphic::variables() const
{
    QStringList list;
    for (const auto &entry : m_variables)
        list << entry.first + QLatin1Char('=') + entry.second;
    return list;
}

void TQLGraphic::setVariables(const QStringList &list)
{
    m_variables.clear();
    for (const QString &entry : list) {
        QString name = entry;
        QString title = entry;
        const int p = entry.indexOf(QLatin1Char('='));
        if (p > 0) {
            name = entry.left(p).trimmed();
            title = entry.mid(p + 1).trimmed();
        }
        m_variables.append({name, title});
    }
}

QStringList TQLGraphic::variableNames() const
{
    QStringList names;
    for (const auto &entry : m_variables)
        names << entry.first;
    return names;
}

TouchButton::TouchButton(QWidget *parent)
    : QToolButton(parent)
{
}

TouchButtFrame::TouchButtFrame(QWidget *parent, Qt::Orientation)
    : QFrame(parent)
{
}

TouchSlider::TouchSlider(QWidget *parent)
    : QGroupBox(parent)
{
}
