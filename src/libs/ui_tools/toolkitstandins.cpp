#include "toolkitstandins.h"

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
