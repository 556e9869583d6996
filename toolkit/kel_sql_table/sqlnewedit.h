#pragma once
// The new-record line's editor of one column: a check box that says
// whether the column takes part in the new record, and the column's value
// editor. A required column other than the key always takes part (its box
// is ticked and locked), an optional one by the user's choice, and the key
// column starts unticked.

#include "columnproperties.h"

#include <kel_sql_table/kel_sql_table_export.h>

#include <QWidget>

class QCheckBox;
class SQLUniEdit;

class KEL_SQL_TABLE_EXPORT SQLNewEdit : public QWidget
{
    Q_OBJECT

public:
    SQLNewEdit(const ColumnProperties &prop, const QString &conn_name, QWidget *parent = nullptr);

    void setProp(const ColumnProperties &prop);
    const ColumnProperties &prop() const { return m_prop; }

    SQLUniEdit *edit;
    QCheckBox *checkBox;

private:
    ColumnProperties m_prop;
};
