#include "tqlhistorydatabasesqlite.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const char connectionName[] = "HistoryDB";
const int maxTokenLength = 200;
}  // namespace

TQLHistoryDatabaseSQLite::TQLHistoryDatabaseSQLite()
{
    setObjectName(QStringLiteral("TQLHistoryDatabaseSQLite"));
}

TQLHistoryDatabaseSQLite::~TQLHistoryDatabaseSQLite()
{
    stop();
    db = QSqlDatabase();
}

QString TQLHistoryDatabaseSQLite::projectFileToken(const QString &projectName)
{
    QString token = projectName.left(maxTokenLength);
    for (QChar &c : token) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull())
            c = QLatin1Char('_');
    }
    if (token.startsWith(QLatin1Char('.')))
        token[0] = QLatin1Char('_');
    return token;
}

QString TQLHistoryDatabaseSQLite::historyFilePath(const QString &projectName)
{
    return QStringLiteral("projects/") + projectFileToken(projectName) + QStringLiteral("_history.dat");
}

bool TQLHistoryDatabaseSQLite::boundCache(QSqlDatabase &db)
{
    // A negative size counts KiB rather than pages, whatever the page size.
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(CacheSizeKiB)))
        return true;
    qWarning().noquote() << "[TQLHistoryDatabaseSQLite::boundCache] Warning:" << db.databaseName() << ":"
                         << query.lastError().text();
    return false;
}

bool TQLHistoryDatabaseSQLite::init(const QString &name, const QList<Variable> &variables)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(connectionName));
    db.setDatabaseName(historyFilePath(name));
    // SQLite opens any file lazily; a first read shows whether it is a
    // database at all.
    bool open = db.open();
    if (open && !QSqlQuery(db).exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        db.close();
        open = false;
    }
    if (!open) {
        qDebug().noquote() << "[TQLHistoryDatabaseSQLite] Error while open database" << db.databaseName();
        // Nobody else would release the connection: the writer ends without destroy().
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(connectionName));
        return false;
    }
    boundCache(db);

    db.transaction();
    QSqlQuery query(db);
    for (const Variable &v : variables) {
        // Fails harmlessly for a table that exists already; its rows stay.
        query.exec(QStringLiteral("CREATE TABLE var%1 (time integer(8) primary key, value real)").arg(v.id));
    }
    db.commit();
    return true;
}

void TQLHistoryDatabaseSQLite::destroy()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
}

void TQLHistoryDatabaseSQLite::writeRows(int id, const QVector<HistoryRow> &rows)
{
    // A failed insert (no table, or a second sample in the same millisecond)
    // loses only that row.
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("INSERT INTO var%1 (time,value) VALUES (:t,:v)").arg(id)))
        return;
    for (const HistoryRow &row : rows) {
        query.bindValue(QStringLiteral(":t"), row.time);
        query.bindValue(QStringLiteral(":v"), row.value);
        query.exec();
    }
}

QVector<QPointF> TQLHistoryDatabaseSQLite::readHistory(int id)
{
    QVector<QPointF> points;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The time column is no rowid alias, so without ORDER BY rows would come
    // in insertion order, which breaks after the clock was set back.
    if (!query.exec(QStringLiteral("SELECT * FROM var%1 ORDER BY time").arg(id))) {
        qDebug().noquote() << "[TQLHistoryDatabaseSQLite::readHistory] Error:" << query.lastError().text();
        return points;
    }
    if (query.size() > 0)
        points.reserve(query.size());
    while (query.next())
        points.append(QPointF(query.value(0).toDouble(), query.value(1).toDouble()));
    readHistoryTick();
    return points;
}

void TQLHistoryDatabaseSQLite::removeOldRows(int id)
{
    const qint64 store = variables.value(id).store;
    if (store == 0)
        return;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM var%1 WHERE time<:t").arg(id));
    query.bindValue(QStringLiteral(":t"), QDateTime::currentMSecsSinceEpoch() - store);
    if (!query.exec())
        qDebug().noquote() << "[TQLHistoryDatabaseSQLite::removeOldRows] Error:" << query.lastError().text();
}

void TQLHistoryDatabaseSQLite::transaction()
{
    db.transaction();
}

void TQLHistoryDatabaseSQLite::commit()
{
    db.commit();
}
