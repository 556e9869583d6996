/*
 * Pairs a check box with a value editor in one row, the box enabling or disabling the editor,
 * while setProp hands a column's properties to both.
 */
#include "sqlnewedit.h"

#include "sqluniedit.h"

#include <QCheckBox>
#include <QHBoxLayout>

SQLNewEdit::SQLNewEdit(const ColumnProperties &prop, const QString &conn_name, QWidget *parent)
    : QWidget(parent)
    , edit(new SQLUniEdit(prop, conn_name, this))
    , checkBox(new QCheckBox(this))
    , m_prop(prop)
{
    edit->setSizePolicy(QSizePolicy::Expanding, edit->sizePolicy().verticalPolicy());
    checkBox->setSizePolicy(QSizePolicy::Fixed, checkBox->sizePolicy().verticalPolicy());
    checkBox->setChecked(true);
    connect(checkBox, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(checkBox);
    box->addWidget(edit);
    setProp(prop);
    // Has to follow setProp, which ticks the box of a column that is not optional; a key column
    // thus ends unticked, with its editor disabled through the connection.
    checkBox->setChecked(!prop.primaryKey);
}

void SQLNewEdit::setProp(const ColumnProperties &prop)
{
    m_prop = prop;
    edit->setProp(prop);
    checkBox->setEnabled(prop.optional);
    if (!checkBox->isEnabled())
        checkBox->setChecked(true);
}
