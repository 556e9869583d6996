#pragma once
// The rows of a table widget: a read-only SQL query model made editable.
// An edited cell goes back to the table as one UPDATE of that column for
// the row's key, with both values bound, after which the widget reloads.
// The row's key is the primary-key column where the table has one, the
// first column otherwise.
//
// GUI thread only. Made by the table widget as its child on every binding;
// it reads the widget's table name, columns, column map and connection
// name at each edit.

#include "columnproperties.h"

#include <kel_sql_table/kel_sql_table_export.h>

#include <QSqlQueryModel>
#include <QVector>

class KEL_SQL_TABLE_EXPORT SQLQueryModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    SQLQueryModel(const QString &table, const QList<ColumnProperties> &columns, const QVector<int> &columnMap,
                  const QString &conn_name, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The column a view column shows: column 0 for view column 0, the
    // column the map names for the others, column 0 when the map has none;
    // -1 without columns.
    static int columnOf(int viewColumn, const QVector<int> &columnMap, int columnCount);
    // The view column that shows column c, -1 when none does.
    static int viewColumnOf(int c, const QVector<int> &columnMap);
    // The column whose value identifies a row: the primary key, else 0.
    static int keyColumn(const QList<ColumnProperties> &columns);

signals:
    void updateTable(bool save_selection);
    void tableChanged();

private:
    const QString &m_table;
    const QList<ColumnProperties> &m_columns;
    const QVector<int> &m_columnMap;
    const QString &m_connectionName;
};
