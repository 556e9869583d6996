#pragma once

#include "tqlhistorydatabasebase.h"
#include <script_engine/tql_script_engine_export.h>

#include <QSqlDatabase>

// The default history store: one SQLite file per project in the working
// directory, "projects/<name>_history.dat", holding one table per variable,
// "var<id>" (time integer(8) primary key, value real).
//
// The connection name "HistoryDB" is fixed, so a process holds one such store
// at a time. Its page cache is bounded (cacheSizeKiB), so the pages a long
// run has read (the tables grow for a keep time, and the clean-up reads
// their old ends) settle at that, whatever the files grow to.
class TQL_SCRIPT_ENGINE_EXPORT TQLHistoryDatabaseSQLite : public TQLHistoryDatabaseBase
{
    Q_OBJECT
public:
    TQLHistoryDatabaseSQLite();
    ~TQLHistoryDatabaseSQLite() override;

    // The project name as a file-name token: "/", "\", NUL and a leading "."
    // become "_" and the length is capped, so an uploaded project cannot place
    // files outside "projects". Ordinary names come back unchanged.
    static QString projectFileToken(const QString &projectName);
    // "projects/" + token + "_history.dat", relative to the working directory.
    static QString historyFilePath(const QString &projectName);
    // The page cache of each connection the variables database and its
    // SQLite store open (SQLite's own default, made ours).
    static constexpr int CacheSizeKiB = 2000;
    // "PRAGMA cache_size" for that bound; false when the driver refused it.
    static bool boundCache(QSqlDatabase &db);

    QVector<QPointF> readHistory(int id) override;

protected:
    bool init(const QString &name, const QList<Variable> &variables) override;
    void destroy() override;
    void writeRows(int id, const QVector<HistoryRow> &rows) override;
    void removeOldRows(int id) override;
    void transaction() override;
    void commit() override;

private:
    QSqlDatabase db;
};
