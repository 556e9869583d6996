#pragma once

#include "tqlhistorydatabasebase.h"
#include "tqlvariablehistory.h"
#include <script_engine/tql_script_engine_export.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QVariant>

#include <neb/nbcontainers.h>
#include <neb/nbtimemeasurer.h>

#include <atomic>

namespace TQL {
class ScriptVariable;
}

// The values of a project's variables and the small values scripts save, kept
// in "projects/<project>.dat" (SQLite, working directory) so that they survive
// a restart. Every new variable value is also a timed sample: kept in memory
// for plots (trimmed to the variable's keep time) and queued into the history
// stores, which this object creates from the server configuration, starts,
// stops and deletes. A sample costs the same whether its variable's keep
// time is full or not (TQLVariableHistory).
//
// The object is a thread: its own thread opens the file and writes the queued
// changes every 100 ms in one transaction; values are set and read from any
// thread. Calling order: construct; assignEngine once per project load (it
// starts the thread); setters and getters at any time; stop; delete.
//
// History stores, from the "server" configuration file in KEL::userPath(0)
// (read once, by the constructor):
//   variables_database         "sqlite" (default) or "influxdb": first store
//   variables_database_second  empty (default), "sqlite" or "influxdb": a
//                              second store when it differs from the first
//   influxdb_address           "127.0.0.1:8086" (default), "host[:port]"
//   influxdb_user              empty (default): InfluxDB without authentication
//   influxdb_password          sent with influxdb_user as HTTP Basic
//                              authorization, never in a URL or a log line;
//                              keep the file readable by its owner only
// Without the file there is one SQLite store. The first store is the one the
// in-memory history is read back from at start. A type that is neither
// "sqlite" nor "influxdb" is refused (no store of it) with the list of
// those known; such refusals are kept in configurationProblems() for the
// owner's log.
//
// A variables file or history store that cannot be opened (a file that is
// no database, a folder that cannot be written, an InfluxDB that does not
// answer) is reported as such, on the debug stream and through the signal
// problem(), which the engine passes on to its log.
//
// The engine: assignEngine takes the script engine as a plain QObject. The
// project name is the "name" property of the engine's project object, its
// child QObject named "Project" ("unnamed" when there is none or it is empty).
// New history points are announced by the signal variableHistoryAdded, which
// the engine forwards to its own signal of that name:
//   connect(&variablesDatabase, &TQLVariablesDatabase::variableHistoryAdded,
//           this, &TQLScriptEngine::variableHistoryAdded);
// It is emitted on the thread that set the value (the script thread), so an
// engine on that thread sees it at once and others get it queued.
class TQL_SCRIPT_ENGINE_EXPORT TQLVariablesDatabase : public QThread
{
    Q_OBJECT
public:
    using Variable = TQLHistoryDatabaseBase::Variable;
    using HistoryPoint = QPair<QDateTime, double>;

    explicit TQLVariablesDatabase(QObject *parent = nullptr);
    ~TQLVariablesDatabase() override;

    // Takes the project's variables, opens the project's file and starts the
    // history stores; returns once that is done, or after 60 s without
    // progress (the in-memory part works either way). Until the file has
    // given each variable its id, the variables carry their list positions as
    // ids, so that no two of them share one.
    void assignEngine(QObject *engine, const QList<TQL::ScriptVariable> &variables);
    void start();
    // Stops the history stores, then the writer thread after it has written
    // what was queued. Values set afterwards wait in memory for the next start.
    void stop();

    // Any thread. Ids that no project variable has are ignored.
    void setVariableValue(int id, double value);
    void setScriptVariableValue(int id, const QVariant &value);
    double variableValue(int id) const;
    // Invalid when nothing was saved under id.
    QVariant scriptVariableValue(int id) const;
    // Exact name; -1 when absent.
    int variableID(const QString &name) const;
    // The newest in-memory sample (ms since the epoch, value) of the variable
    // of that (trimmed) name; (0, 0) when there is none.
    QPair<qint64, double> getVariableValue(const QString &name) const;
    // The in-memory samples of the variable of that (trimmed) name, oldest first.
    NBVector<NBPair<quint64, double>> getVariableHistory(const QString &name) const;
    // Every history store runs (true without stores).
    bool isHistoryDBRunning() const;
    double elapsedStartTM() const;

    // The project variables by id (by list position before the file gave
    // them ids), without their samples (getVariableHistory gives those); the
    // engine defines one script accessor per entry.
    QMap<int, Variable> variables() const;
    QString projectName() const;
    QString fileName() const;
    // The history stores in configuration order. For tests and tools: their
    // time limits and request time-outs can be set before the first start.
    QList<TQLHistoryDatabaseBase *> historyStores() const { return m_stores; }
    // Seconds; the defaults (60 of silence while starting, 5 for the stop
    // before a warning) suit a server.
    void setTimeLimits(double startWaitLimit, double stopWait);
    // Settings of the configuration that were refused, one line each.
    QStringList configurationProblems() const { return m_configProblems; }

signals:
    // A store that cannot be used; on the database's own thread.
    void problem(const QString &text);
    // A new sample of the variable of that name (time, value).
    void variableHistoryAdded(const QString &name, const QPair<QDateTime, double> &point);

private slots:
    void resetStartTM();
    void readVariablesHistory();

private:
    using PendingScriptValues = QList<QPair<int, QVariant>>;

    // False (nothing made) for a type that is no known store.
    bool createHistoryDatabaseFromString(const QString &type, const QString &address);
    void init();
    void run() override;
    bool migrateOldHistory(QSqlDatabase &variablesDb);
    void writePending(const PendingScriptValues &scriptValues, const QMap<int, double> &values);

    QObject *m_engine = nullptr;
    QList<TQLHistoryDatabaseBase *> m_stores;
    QSqlDatabase m_db;
    QMap<QString, int> m_idsByName;
    QString m_projectName = QStringLiteral("unnamed");

    // The project variables (their `history` unused) and, under the same
    // ids, the samples kept for plots.
    QMap<int, Variable> m_variables;
    QMap<int, TQLVariableHistory> m_histories;
    QMap<int, QVariant> m_scriptValues;
    QMap<int, double> m_pendingValues;
    PendingScriptValues m_pendingScriptValues;
    mutable QMutex m_dataLock;

    NBTimeMeasurer m_startTM;
    mutable QMutex m_startTMLock;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_migrating{false};
    // A history store is starting; it bounds its own wait.
    std::atomic<bool> m_startingStore{false};

    double m_startWaitLimit = 60.0;
    double m_stopWait = 5.0;
    QStringList m_configProblems;
};
