/*
 * Pairs two widget class names with functions that create them; both constructors just pass their
 * arguments to the Qt base.
 */
#include "toolkitstandins.h"

QVector<KEL::WidgetClassInfo> toolkitStandIns()
{
    using KEL::newWidget;
    return {
        {QStringLiteral("EComboBox"), newWidget<EComboBox>},
        {QStringLiteral("QIPEdit"), [](QWidget *p) -> QWidget * { return new QIPEdit(p, QString()); }},
    };
}

EComboBox::EComboBox(QWidget *parent)
    : QComboBox(parent)
{}

QIPEdit::QIPEdit(QWidget *parent, const QString &text)
    : QLineEdit(text, parent)
{}
