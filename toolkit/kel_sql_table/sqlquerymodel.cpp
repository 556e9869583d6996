/*
 * Translates between view columns and table columns, fetches rows in steps sized by the time the
 * last step took, and writes an edited cell back with an UPDATE. setData finds the edited column
 * through columnOf and the row's key through keyColumn and viewColumnOf, then signals the owner to
 * reload. Table name, columns, map and connection name are references to the owner's data, so
 * changes there take effect at the next edit.
 */
#include "sqlquerymodel.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

SQLQueryModel::SQLQueryModel(const QString &table, const QList<ColumnProperties> &columns,
                             const QVector<int> &columnMap, const QString &conn_name, QObject *parent)
    : QSqlQueryModel(parent)
    , m_table(table)
    , m_columns(columns)
    , m_columnMap(columnMap)
    , m_connectionName(conn_name)
{}

int SQLQueryModel::columnOf(int viewColumn, const QVector<int> &columnMap, int columnCount)
{
    if (columnCount <= 0)
        return -1;
    int c = 0;
    // With four columns and the map {2, 3}, view column 1 gives column 2, view column 2 gives
    // column 3, and view column 3 lies past the map and gives 0.
    if (viewColumn >= 1 && viewColumn - 1 < columnMap.size())
        c = columnMap.at(viewColumn - 1);
    return c >= 0 && c < columnCount ? c : 0;
}

int SQLQueryModel::viewColumnOf(int c, const QVector<int> &columnMap)
{
    if (c == 0)
        return 0;
    // The map starts at view column 1, hence the added one: in {2, 3}, column 3 has index 1 and so
    // view column 2.
    const int i = columnMap.indexOf(c);
    return i < 0 ? -1 : i + 1;
}

int SQLQueryModel::keyColumn(const QList<ColumnProperties> &columns)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).primaryKey)
            return i;
    return 0;
}

QVariant SQLQueryModel::data(const QModelIndex &index, int role) const
{
    return QSqlQueryModel::data(index, role);
}

void SQLQueryModel::fetchMore(const QModelIndex &parent)
{
    constexpr int LeastRows = 256;
    constexpr int MostRows = 1 << 20;
    if (parent.isValid() || !canFetchMore(parent))
        return;
    QElapsedTimer clock;
    clock.start();
    const int before = rowCount();
    // The base model fetches up to a row asked for beyond those it holds
    // and announces them in one insertion.
    QSqlQueryModel::data(createIndex(before - 1 + m_fetchRows, 0), Qt::DisplayRole);
    if (rowCount() == before && canFetchMore(parent)) {
        QSqlQueryModel::fetchMore(parent);  // a first column not fetched: its own steps
        return;
    }
    // The next step in about FetchStepMs, growing at most fourfold.
    const double ms = qMax<qint64>(clock.nsecsElapsed(), 1000) / 1e6;
    // After 1024 rows in 10 ms the next step asks for 2560; after 5 ms the factor 5 is cut to 4,
    // giving 4096; after 50 ms it drops to 512. The time is held to at least 0.001 ms, so the
    // division has no zero.
    const double scaled = m_fetchRows * qMin(4.0, FetchStepMs / ms);
    m_fetchRows = int(qBound<double>(LeastRows, scaled, MostRows));
}

Qt::ItemFlags SQLQueryModel::flags(const QModelIndex &) const
{
    // Cells stay editable here even in a read-only widget; it is the delegate that then refuses an
    // editor.
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

bool SQLQueryModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !value.isValid() || !index.isValid())
        return false;
    const int c = columnOf(index.column(), m_columnMap, m_columns.size());
    if (c < 0)
        return false;
    const ColumnProperties &column = m_columns.at(c);
    QString text;
    // Dates and times are written year first for the database, independent of the day-first
    // formats the delegate displays.
    switch (column.type) {
    case ColumnProperties::Date:
        text = value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case ColumnProperties::Time:
        text = value.toTime().toString(QStringLiteral("hh:mm:ss"));
        break;
    case ColumnProperties::DateTime:
        text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        break;
    default:
        text = value.toString();
        break;
    }
    // The row is found by its key: the primary-key column's value, which
    // the statement always selects; a table without one goes by its first
    // column.
    const int key = keyColumn(m_columns);
    const int keyView = viewColumnOf(key, m_columnMap);
    if (keyView < 0)
        return false;
    // Read from the query's own row, which still holds the old values, so the WHERE finds the row
    // even when the edited cell is the key itself.
    const QVariant rowKey = record(index.row()).value(keyView);

    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QSqlDriver *driver = db.driver();
    const QString statement =
        QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?")
            .arg(escapeIdentifier(m_table, driver), escapeIdentifier(column.name, driver),
                 escapeIdentifier(m_columns.at(key).name, driver));
    QSqlQuery q(db);
    q.prepare(statement);
    // Positional binding: the new value fills the first placeholder, the key the second.
    q.addBindValue(ColumnProperties::boundValue(text, column.type));
    q.addBindValue(rowKey);
    if (!q.exec()) {
        qDebug().noquote() << "[UPDATE]" << statement << "Error:" << q.lastError().text();
        return false;
    }
    // The new value is not stored in the model, whose query still holds the old row; it shows once
    // the receiver of updateTable has reloaded.
    emit dataChanged(index, index);
    emit updateTable(true);
    emit tableChanged();
    return true;
}
