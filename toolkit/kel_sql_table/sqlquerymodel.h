#pragma once
// The rows of a table widget: a read-only SQL query model made editable.
// An edited cell goes back to the table as one UPDATE of that column for
// the row's key, with both values bound, after which the widget reloads.
// The row's key is the primary-key column where the table has one, the
// first column otherwise.
//
// Rows are fetched in steps (a view asks for more as it reaches the last
// row it has): each step takes as many rows as fit in about FetchStepMs,
// so a view scrolled to the end of a million rows gets them in some dozens
// of steps, not the base model's four thousand steps of 255 (each of which
// costs the view work for every row it holds), and the window answers
// between steps.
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
    void fetchMore(const QModelIndex &parent) override;

    static constexpr int FetchStepMs = 25;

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
    // Rows the next step asks for, after the time the last one took.
    int m_fetchRows = 1024;
};
