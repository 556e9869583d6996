#pragma once
// The filter line's editor of one column: an operator box and the
// column's value editor. Together they give one condition on the column,
// with one placeholder and the value bound to it. Typing a value while the
// operator is the blank one switches the filter on ("≈" on text columns,
// "=" on others).

#include "columnproperties.h"

#include <kel_sql_table/kel_sql_table_export.h>

#include <QVariant>
#include <QWidget>

class QComboBox;
class QSqlDriver;
class SQLUniEdit;

class KEL_SQL_TABLE_EXPORT SQLFilterEdit : public QWidget
{
    Q_OBJECT

public:
    // Operator positions in the box.
    enum Operator { None, Equal, Like, NotEqual, Greater, GreaterEqual, Less, LessEqual };

    // One condition: text with one "?" and the value bound to it. An empty
    // text means no condition.
    struct Condition
    {
        QString text;
        QVariant value;
        bool isEmpty() const { return text.isEmpty(); }
    };

    SQLFilterEdit(const ColumnProperties &prop, const QString &conn_name, QWidget *parent = nullptr);

    // The condition of the operator and value; empty for the blank operator.
    // Names are escaped for the connection's driver.
    Condition filter() const;
    // The value editor forgets its value (spin boxes go to 0, the line edit
    // empties; date and time editors and relation boxes keep what they
    // show) and the operator goes back to the blank one.
    void clear();

    SQLUniEdit *edit;
    QComboBox *operatorBox;
    ColumnProperties prop;

signals:
    void filterChanged();

private slots:
    void value_changed();

private:
    QString m_connectionName;
};
