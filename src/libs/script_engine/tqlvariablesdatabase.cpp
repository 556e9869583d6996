/*
 * Keeps the project's variables and the values saved by scripts in memory under m_dataLock, and
 * writes them to a SQLite file from a thread of its own. assignEngine() ends the previous run,
 * lists the variables, starts the thread and waits while init() gives them the ids of the file.
 * After that run() empties the queues of changed values about every 100 ms. Samples take another
 * way: setVariableValue() hands them straight to the history stores, and the first store asks for
 * them back through readVariablesHistory(). The stores start last, because they need the final
 * ids.
 */
#include "tqlvariablesdatabase.h"

#include "tqlhistorydatabaseinfluxdb.h"
#include "tqlhistorydatabasesqlite.h"

#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqtaskmark.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Qt registers connections by name for the whole process. The two names differ because a migration
// has both files open at once.
const char connectionName[] = "VariablesDB";
const char migrationConnectionName[] = "HistoryDB";

// Saved script values waiting for a closed file are collapsed to the last
// value per key beyond this many; the file ends up the same either way.
const int maxPendingScriptValues = 10000;

}  // namespace

// Chooses the history stores from the server configuration, or takes a single SQLite store when
// there is no such file. The stores are created and wired here but started later by init(), on the
// writer thread.
TQLVariablesDatabase::TQLVariablesDatabase(QObject *parent)
    : QThread(parent)
{
    // A queued connection finds its argument types by name, so the pair is registered under its
    // written-out name.
    qRegisterMetaType<HistoryPoint>("QPair<QDateTime,double>");

    QDir().mkpath(QStringLiteral("projects"));

    const QString configPath = KEL::userPath(KEL::UserConfig, QStringLiteral("server"));
    if (QFileInfo::exists(configPath)) {
        QNBConfig config;
        if (!config.open(configPath, QIODevice::ReadOnly))
            qWarning().noquote() << "[TQLVariablesDatabase] Warning: can`t read" << configPath
                                 << "- using the default history store";
        const QString known = QStringLiteral("sqlite, influxdb");
        const QString type = config.value(QStringLiteral("variables_database"), QStringLiteral("sqlite"));
        const QString address =
            config.value(QStringLiteral("influxdb_address"), QStringLiteral("127.0.0.1:8086"));
        if (!createHistoryDatabaseFromString(type, address))
            m_configProblems.append(
                QStringLiteral("variables_database = \"%1\" is no history database (known: "
                               "%2); no history is stored")
                    .arg(type.trimmed().left(64), known));
        const QString second = config.value(QStringLiteral("variables_database_second"));
        // A second store of the same type is left out, so that the same samples do not go to the
        // same kind of store twice. The comparison is made on trimmed text: "sqlite " equals
        // "sqlite".
        if (second.trimmed() != type.trimmed() && !second.trimmed().isEmpty()
            && !createHistoryDatabaseFromString(second, address))
            m_configProblems.append(
                QStringLiteral("variables_database_second = \"%1\" is no history database "
                               "(known: %2); there is no second store")
                    .arg(second.trimmed().left(64), known));
        for (const QString &problem : qAsConst(m_configProblems))
            qWarning().noquote() << "[TQLVariablesDatabase] Error:" << configPath + QStringLiteral(":")
                                 << problem;

        const QByteArray user = config.value(QStringLiteral("influxdb_user")).toUtf8();
        const QByteArray password = config.value(QStringLiteral("influxdb_password")).toUtf8();
        // The credentials must be in place before init() starts the stores.
        for (TQLHistoryDatabaseBase *store : qAsConst(m_stores)) {
            if (auto *influx = qobject_cast<TQLHistoryDatabaseInfluxDB *>(store))
                influx->setCredentials(user, password);
        }
        // Mode 0640 or 0644 gives the warning, 0600 does not. Without a password there is nothing
        // to warn about.
        const QFile::Permissions shared = QFile::ReadGroup | QFile::ReadOther;
        if (!password.isEmpty() && (QFileInfo(configPath).permissions() & shared))
            qWarning().noquote() << "[TQLVariablesDatabase] Warning:" << configPath
                                 << "holds the InfluxDB password and is readable by other users";

        for (TQLHistoryDatabaseBase *store : qAsConst(m_stores))
            qDebug().noquote() << "[TQLVariablesDatabase] History database:" << store->objectName();
    } else {
        m_stores.append(new TQLHistoryDatabaseSQLite);
    }

    // Only the first store is connected, since readVariablesHistory() reads from that one. The
    // connection is direct because a queued call could wait for an event loop that assignEngine()
    // is blocking.
    if (!m_stores.isEmpty())
        connect(m_stores.first(), &TQLHistoryDatabaseBase::readHistoryRequest, this,
                &TQLVariablesDatabase::readVariablesHistory, Qt::DirectConnection);
    // Progress from any store restarts the clock of silence that assignEngine() watches. The slot
    // runs in whichever thread emits the signal.
    for (TQLHistoryDatabaseBase *store : qAsConst(m_stores))
        connect(store, &TQLHistoryDatabaseBase::readHistoryProgress, this,
                &TQLVariablesDatabase::resetStartTM, Qt::DirectConnection);
}

// The thread works with the stores, so it has to end before they are deleted.
TQLVariablesDatabase::~TQLVariablesDatabase()
{
    stop();
    qDeleteAll(m_stores);
}

// Appends the store that the type names and returns true, or leaves the list alone and returns
// false. Spaces around the name are ignored but case counts: " sqlite " matches, "SQLite" does
// not.
bool TQLVariablesDatabase::createHistoryDatabaseFromString(const QString &type, const QString &address)
{
    const QString t = type.trimmed();
    if (t == QLatin1String("sqlite"))
        m_stores.append(new TQLHistoryDatabaseSQLite);
    else if (t == QLatin1String("influxdb"))
        m_stores.append(new TQLHistoryDatabaseInfluxDB(address));
    else
        return false;
    return true;
}

// stopWait is in seconds: 2.5 makes stop() wait 2500 ms before it warns, after which it goes on
// waiting without a limit. startWaitLimit is compared with elapsedStartTM().
void TQLVariablesDatabase::setTimeLimits(double startWaitLimit, double stopWait)
{
    m_startWaitLimit = startWaitLimit;
    m_stopWait = stopWait;
}

// Switches to the project found under the engine and blocks the caller until the writer thread is
// initialised or has been silent for too long. A null engine empties the variables and histories
// and starts nothing.
void TQLVariablesDatabase::assignEngine(QObject *engine, const QList<TQL::ScriptVariable> &variables)
{
    m_engine = engine;
    if (!engine) {
        QMutexLocker locker(&m_dataLock);
        m_variables.clear();
        m_histories.clear();
        locker.unlock();
        qDebug().noquote() << "[TQLVariablesDatabase] Error: Invalid engine!";
        return;
    }

    // The previous run writes what it has queued under its own ids first.
    stop();

    const QObject *project =
        engine->findChild<QObject *>(QStringLiteral("Project"), Qt::FindDirectChildrenOnly);
    const QString name = project ? project->property("name").toString() : QString();
    // Set between stop() and start(), because the writer thread reads the name without a lock for
    // its file and its stores.
    m_projectName = name.isEmpty() ? QStringLiteral("unnamed") : name;

    {
        QMutexLocker locker(&m_dataLock);
        m_variables.clear();
        m_histories.clear();
        m_idsByName.clear();
        // Until the file gives them their ids the variables go by list
        // position, so that none of them shares another's value.
        for (const TQL::ScriptVariable &sv : variables) {
            Variable v;
            // The size before the insertion is the list position: the first variable gets 0, the
            // second 1. init() relies on this order when it replaces these numbers.
            v.id = m_variables.size();
            v.store = static_cast<qint64>(sv.storeMs);
            v.name = sv.name;
            m_idsByName.insert(v.name, v.id);
            m_variables.insert(v.id, v);
        }
        // What is left in the queues belongs to the previous project; init() would merge it into
        // the new one.
        m_pendingValues.clear();
        m_pendingScriptValues.clear();
    }

    resetStartTM();
    start();

    // The limit is one of silence: a migration and a history store that is
    // starting (which bounds its own wait) count as progress.
    while (elapsedStartTM() < m_startWaitLimit && !m_initialized) {
        if (m_migrating || m_startingStore)
            resetStartTM();
        // The caller sleeps without running its event loop, so signals queued to it by the writer
        // thread arrive after this method has returned.
        QThread::msleep(10);
    }
    if (!m_initialized) {
        qDebug().noquote() << "[TQLVariablesDatabase] Error: can`t init database!";
        stop();
    }
}

// Hides QThread::start() and ends an earlier run first. The flags must be set before the thread
// begins: with m_running still false, init() would skip the stores and run() would leave its loop
// after one pass.
void TQLVariablesDatabase::start()
{
    stop();
    m_running = true;
    m_migrating = false;
    m_initialized = false;
    QThread::start(QThread::InheritPriority);
}

// Stops the stores, lets the thread write its queues a last time, waits for it and stops the
// stores again. When the thread is not running just the stores are stopped. Call it from another
// thread than the writer, since a thread cannot wait for itself.
void TQLVariablesDatabase::stop()
{
    for (TQLHistoryDatabaseBase *store : qAsConst(m_stores))
        store->stop();

    if (isRunning()) {
        m_migrating = false;
        m_initialized = false;
        // run() reads this flag at the top of each pass, and init() before each store it starts.
        m_running = false;
        if (!wait(static_cast<unsigned long>(m_stopWait * 1000.0))) {
            // Deleting a running thread aborts the program; every call the
            // thread makes is bounded, so it will come out.
            qWarning().noquote() << "[TQLVariablesDatabase::stop] Warning: writer still busy after"
                                 << m_stopWait << "s, waiting for it";
            wait();
        }
        // A store the thread started while this stop was under way.
        for (TQLHistoryDatabaseBase *store : qAsConst(m_stores))
            store->stop();
    }
    m_running = false;
}

// Records one sample in four places: the current value, the history in memory, the queue for the
// variables file and each history store. Negative and unknown ids are dropped without a signal.
void TQLVariablesDatabase::setVariableValue(int id, double value)
{
    if (id < 0)
        return;
    const TQTaskMark mark("storing a variable's sample");
    // Taken once, so that the history in memory, the stores and the signal give the sample the
    // same time.
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    QString name;
    {
        QMutexLocker locker(&m_dataLock);
        const auto it = m_variables.find(id);
        if (it == m_variables.end())
            return;
        it->value = value;
        m_histories[id].add(QPointF(double(t), value), it->store);
        // The map holds one value per variable: three values set between two passes of the writer
        // become one UPDATE with the last. The histories still get all three samples.
        m_pendingValues.insert(id, value);
        name = it->name;
    }
    // The lock is released by now, so a slow store does not hold up readers, and a handler of the
    // signal can ask for values without meeting a lock held here.
    for (TQLHistoryDatabaseBase *store : qAsConst(m_stores))
        store->add(id, t, value);
    emit variableHistoryAdded(name, HistoryPoint(QDateTime::fromMSecsSinceEpoch(t), value));
}

// Makes the value readable at once and queues it for the file. The id is the script's own choice,
// so it is not checked against the variables.
void TQLVariablesDatabase::setScriptVariableValue(int id, const QVariant &value)
{
    QMutexLocker locker(&m_dataLock);
    m_scriptValues.insert(id, value);
    m_pendingScriptValues.append(qMakePair(id, value));
    if (m_pendingScriptValues.size() <= maxPendingScriptValues)
        return;
    // The last value of each key, in the order of those last saves.
    PendingScriptValues collapsed;
    // Walking backwards meets the last save of a key first, and prepending restores the order:
    // (1,a), (2,b), (1,c) becomes (2,b), (1,c). When there are more than 10000 different keys
    // nothing can be dropped, and the list stays above the limit.
    QSet<int> seen;
    for (auto it = m_pendingScriptValues.crbegin(); it != m_pendingScriptValues.crend(); ++it) {
        if (!seen.contains(it->first)) {
            seen.insert(it->first);
            collapsed.prepend(*it);
        }
    }
    m_pendingScriptValues = collapsed;
}

double TQLVariablesDatabase::variableValue(int id) const
{
    if (id < 0)
        return 0.0;
    QMutexLocker locker(&m_dataLock);
    // value() gives a default Variable for an unknown id; operator[] would add one to the map.
    return m_variables.value(id).value;
}

QVariant TQLVariablesDatabase::scriptVariableValue(int id) const
{
    QMutexLocker locker(&m_dataLock);
    // An id without a saved value gives an invalid QVariant.
    return m_scriptValues.value(id);
}

// Takes the name exactly as given. The -1 for an unknown name can be passed on: setVariableValue()
// ignores it and variableValue() reads 0 for it.
int TQLVariablesDatabase::variableID(const QString &name) const
{
    QMutexLocker locker(&m_dataLock);
    return m_idsByName.value(name, -1);
}

// Gives the newest sample with its time, not the current value: a value loaded from the file has
// no sample yet. An unknown name and an empty history both give (0, 0.0), so time 0 means that
// there is no sample. The name is trimmed here.
QPair<qint64, double> TQLVariablesDatabase::getVariableValue(const QString &name) const
{
    QMutexLocker locker(&m_dataLock);
    const auto it = m_histories.constFind(m_idsByName.value(name.trimmed(), -1));
    if (it == m_histories.constEnd() || it->isEmpty())
        return qMakePair(qint64(0), 0.0);
    const QPointF last = it->last();
    return qMakePair(qint64(last.x()), last.y());
}

// Copies the samples, oldest first, while holding the lock, so the caller can work on the result
// without it.
NBVector<NBPair<quint64, double>> TQLVariablesDatabase::getVariableHistory(const QString &name) const
{
    NBVector<NBPair<quint64, double>> out;
    QMutexLocker locker(&m_dataLock);
    const auto it = m_histories.constFind(m_idsByName.value(name.trimmed(), -1));
    if (it == m_histories.constEnd())
        return out;
    out.reserve(it->size());
    it->forEach([&out](const QPointF &p) { out.append(qMakePair(quint64(p.x()), p.y())); });
    return out;
}

// True when each store is running, which also holds for an empty list of stores.
bool TQLVariablesDatabase::isHistoryDBRunning() const
{
    return std::all_of(m_stores.cbegin(), m_stores.cend(),
                       [](const TQLHistoryDatabaseBase *store) { return store->running(); });
}

QMap<int, TQLVariablesDatabase::Variable> TQLVariablesDatabase::variables() const
{
    QMutexLocker locker(&m_dataLock);
    return m_variables;
}

QString TQLVariablesDatabase::projectName() const
{
    return m_projectName;
}

QString TQLVariablesDatabase::fileName() const
{
    // The path is relative to the working directory, and the project name passes through
    // projectFileToken() before it becomes part of it.
    return QStringLiteral("projects/") + TQLHistoryDatabaseSQLite::projectFileToken(m_projectName)
           + QStringLiteral(".dat");
}

void TQLVariablesDatabase::resetStartTM()
{
    // The clock has its own lock: stores may restart it from their side while assignEngine() reads
    // it every 10 ms, and neither has to wait for the variables.
    QMutexLocker locker(&m_startTMLock);
    m_startTM.restart();
}

double TQLVariablesDatabase::elapsedStartTM() const
{
    QMutexLocker locker(&m_startTMLock);
    return m_startTM.elapsed();
}

// Fills the histories in memory from the first store, one variable at a time. The lock is taken to
// copy the ids and again to put each result in place, but not during the read, which may be slow.
void TQLVariablesDatabase::readVariablesHistory()
{
    if (m_stores.isEmpty())
        return;
    TQLHistoryDatabaseBase *first = m_stores.first();
    QList<int> ids;
    {
        QMutexLocker locker(&m_dataLock);
        ids = m_variables.keys();
    }
    for (int id : qAsConst(ids)) {
        QVector<QPointF> history = first->readHistory(id);
        QMutexLocker locker(&m_dataLock);
        const auto it = m_variables.constFind(id);
        // The list may have changed while the store was reading, so the variable is looked up
        // again before its history is touched.
        if (it == m_variables.constEnd())
            continue;
        m_histories[id].assign(std::move(history), it->store, QDateTime::currentMSecsSinceEpoch());
    }
}

// Runs on the writer thread before the first pass of run(): opens the file, matches its rows to
// the variables, loads the script values, puts the final ids in place, moves an old history table
// and starts the stores. A file that does not open does not end it; the variables then live in
// memory and the stores are still started.
void TQLVariablesDatabase::init()
{
    QDir().mkpath(QStringLiteral("projects"));
    const QString file = fileName();
    m_db.setDatabaseName(file);
    // SQLite opens any file lazily; a first read shows whether it is a
    // database at all.
    bool open = m_db.open();
    QString why = open ? QString() : m_db.lastError().text();
    if (open) {
        QSqlQuery probe(m_db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            why = probe.lastError().text();
            open = false;
            // Closing makes isOpen() false, which tells run() to leave the queues alone.
            m_db.close();
        }
    }
    if (open) {
        TQLHistoryDatabaseSQLite::boundCache(m_db);
        qDebug().noquote() << "Open db vars" << file << "OK";
    } else {
        qDebug().noquote() << "Error while open variables database" << file << ":" << why;
        emit problem(tr("Can`t open the variables database \"%1\": %2; values are kept in memory only")
                         .arg(QFileInfo(file).absoluteFilePath(), why));
    }

    QList<int> keys;
    QList<Variable> records;
    {
        QMutexLocker locker(&m_dataLock);
        // keys and records run in parallel. When a record has received its file id, keys.at(i)
        // still tells under which number its history and pending value are kept.
        keys = m_variables.keys();
        records = m_variables.values();
    }

    QStringList tables;
    if (open) {
        // One transaction covers the tables and the new rows; otherwise SQLite would commit each
        // INSERT to disk separately.
        m_db.transaction();
        // Listed before the missing tables are created. The same list decides further down whether
        // there is an old history table to migrate.
        tables = m_db.tables();
        QSqlQuery query(m_db);
        if (!tables.contains(QLatin1String("variables"))
            && !query.exec(QStringLiteral("CREATE TABLE variables (id integer primary key, name "
                                          "varchar(256), desc varchar(1024), value real)")))
            qDebug().noquote() << "[TQLVariablesDatabase::init] Error:" << query.lastError().text();
        if (!tables.contains(QLatin1String("script_variables"))
            && !query.exec(
                QStringLiteral("CREATE TABLE script_variables (id integer primary key, value blob)")))
            qDebug().noquote() << "[TQLVariablesDatabase::init] Error:" << query.lastError().text();
        resetStartTM();

        // Each row of the file goes to the first variable of its name that
        // has none yet, so that variables of one name keep separate rows.
        QVector<bool> filed(records.size(), false);
        int maxId = 0;
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral("SELECT * FROM variables"))) {
            while (query.next()) {
                // The columns are read by position, in the order of the CREATE TABLE above: id,
                // name, desc, value.
                const int id = query.value(0).toInt();
                maxId = qMax(maxId, id);
                const QString name = query.value(1).toString();
                // With two variables named T and rows read as 3 and 7, the first variable takes 3
                // and the second 7. A row that no variable claims stays in the file and merely
                // counts towards maxId.
                for (int i = 0; i < records.size(); ++i) {
                    if (!filed.at(i) && records.at(i).name == name) {
                        filed[i] = true;
                        records[i].id = id;
                        records[i].value = query.value(3).toDouble();
                        break;
                    }
                }
            }
        } else {
            qDebug().noquote() << "[TQLVariablesDatabase::init] Error:" << query.lastError().text();
        }

        QSqlQuery insert(m_db);
        // The id is left out, so SQLite assigns one through the integer primary key;
        // lastInsertId() brings it back.
        insert.prepare(QStringLiteral("INSERT INTO variables (name, desc, value) VALUES (:name, :desc, 0)"));
        for (int i = 0; i < records.size(); ++i) {
            if (filed.at(i))
                continue;
            insert.bindValue(QStringLiteral(":name"), records.at(i).name);
            insert.bindValue(QStringLiteral(":desc"), QString(QLatin1String("")));
            bool ok = insert.exec();
            // The conversion sets ok again, so an id that is no int is handled like a failed
            // insert.
            const int id = ok ? insert.lastInsertId().toInt(&ok) : 0;
            if (!ok) {
                // The variable still works in memory, under an id no row has.
                qDebug().noquote() << "[TQLVariablesDatabase::init] Error: can`t add variable"
                                   << records.at(i).name << insert.lastError().text();
                records[i].id = ++maxId;
            } else {
                records[i].id = id;
                maxId = qMax(maxId, id);
            }
            records[i].value = 0.0;
        }
        m_db.commit();
        resetStartTM();
    } else {
        // The ids a new file gives its rows, in the project's order: the
        // history kept meanwhile belongs to these variables once the file
        // can be made. A file that exists but does not open may have given
        // other ids; that is said once.
        if (QFileInfo::exists(file))
            qWarning().noquote() << "[TQLVariablesDatabase::init] Warning:" << file
                                 << "does not open; history is kept under the ids a new file gives"
                                 << "(1, 2, ... in the project's order), which may differ from its own";
        for (int i = 0; i < records.size(); ++i) {
            records[i].id = i + 1;
            records[i].value = 0.0;
        }
    }

    // Collected in a local map first, so that the file is read without holding the lock.
    QMap<int, QVariant> scriptValues;
    if (open) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral("SELECT * FROM script_variables"))) {
            while (query.next())
                scriptValues.insert(query.value(0).toInt(), query.value(1));
        } else {
            qDebug().noquote() << "[TQLVariablesDatabase::init] Error:" << query.lastError().text();
        }
    }

    {
        // The lock covers the whole exchange, so that readers find either the old numbers or the
        // new ones in the maps, not a mixture.
        QMutexLocker locker(&m_dataLock);
        // Keyed by their ids from now on (the file's, or those a new file
        // gives). A value set before (only possible after a failed start) is
        // newer than the file's and moves with its variable.
        QMap<int, Variable> byId;
        QMap<int, TQLVariableHistory> histories;
        QMap<int, double> pending;
        m_idsByName.clear();
        for (int i = 0; i < records.size(); ++i) {
            Variable v = records.at(i);
            // For a variable at list position 0 whose row has id 5, the history and the pending
            // value move from 0 to 5.
            const auto h = m_histories.constFind(keys.at(i));
            if (h != m_histories.constEnd())
                histories.insert(v.id, h.value());
            const auto p = m_pendingValues.constFind(keys.at(i));
            if (p != m_pendingValues.constEnd()) {
                v.value = p.value();
                // Stays queued under the new id, so the first pass of run() writes it.
                pending.insert(v.id, p.value());
            }
            // Of several variables with one name, the first in the project's order is found by
            // name; the others are reached by id.
            if (!m_idsByName.contains(v.name))
                m_idsByName.insert(v.name, v.id);
            byId.insert(v.id, v);
        }
        m_variables = byId;
        m_histories = histories;
        m_pendingValues = pending;
        // Applied over the file's values in the order of saving, so the latest save of a key wins.
        // The queue itself is kept for the writer.
        for (const auto &p : qAsConst(m_pendingScriptValues))
            scriptValues.insert(p.first, p.second);
        m_scriptValues = scriptValues;
    }

    if (tables.contains(QLatin1String("history"))) {
        // The flag keeps assignEngine() waiting however long the copying takes. This comes after
        // the exchange of the maps because the migration works with the final ids, and before the
        // stores start.
        m_migrating = true;
        qDebug().noquote() << "[TQLVariablesDatabase] Migrating from old history database ...";
        const bool ok = migrateOldHistory(m_db);
        qDebug().noquote() << (ok ? "[TQLVariablesDatabase] Migrate success"
                                  : "[TQLVariablesDatabase] Migrate failed");
        m_migrating = false;
    }

    QList<Variable> list;
    {
        QMutexLocker locker(&m_dataLock);
        list = m_variables.values();
    }
    for (TQLHistoryDatabaseBase *store : qAsConst(m_stores)) {
        // A stop that arrives during the start-up keeps the remaining stores from being started.
        if (!m_running)
            break;
        resetStartTM();
        store->setVariables(list);
        // While this is set, assignEngine() keeps restarting its clock, so a slow store does not
        // count as silence.
        m_startingStore = true;
        store->start(m_projectName);
        m_startingStore = false;
        // One store that fails is reported, and the loop goes on with the next.
        if (!store->running())
            emit problem(
                tr("Can`t open the %1 history database of project \"%2\": its samples are not stored")
                    .arg(qobject_cast<TQLHistoryDatabaseInfluxDB *>(store) ? QStringLiteral("InfluxDB")
                                                                           : QStringLiteral("SQLite"),
                         m_projectName));
    }
}

// Copies the single old history table into the history file, which has one table per variable,
// such as var7 for id 7. It returns false when something was not copied or the old table could not
// be dropped. In both cases that table remains in the variables file, and the next start tries
// again.
bool TQLVariablesDatabase::migrateOldHistory(QSqlDatabase &variablesDb)
{
    const QString path = TQLHistoryDatabaseSQLite::historyFilePath(m_projectName);
    bool ok = true;
    {
        QSqlDatabase historyDb =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(migrationConnectionName));
        historyDb.setDatabaseName(path);
        if (!historyDb.open()) {
            qDebug().noquote() << "Error while open new database" << path;
            // The handle has to be let go before the connection is removed, and this return is
            // still inside the block that would otherwise end its life.
            historyDb = QSqlDatabase();
            QSqlDatabase::removeDatabase(QLatin1String(migrationConnectionName));
            return false;
        }

        // Every row is copied, also those of variables the project no longer
        // has: their ids stay reserved in the variables table.
        QList<int> ids;
        {
            QMutexLocker locker(&m_dataLock);
            ids = m_variables.keys();
        }
        QSqlQuery read(variablesDb);
        read.setForwardOnly(true);
        if (read.exec(QStringLiteral("SELECT DISTINCT vind FROM history"))) {
            while (read.next()) {
                bool isInt = false;
                const int id = read.value(0).toInt(&isInt);
                if (isInt && id >= 0) {
                    ids.append(id);
                } else {
                    qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error: bad variable id"
                                       << read.value(0).toString();
                    // The rows of the other ids are still copied, but the old table will not be
                    // dropped.
                    ok = false;
                }
            }
        } else {
            qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error:"
                               << read.lastError().text();
            ok = false;
        }
        std::sort(ids.begin(), ids.end());
        // unique() removes neighbours only, hence the sort: 1, 2 from the project and 2, 5 from
        // the table give 1, 2, 5.
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

        historyDb.transaction();
        const QStringList existing = historyDb.tables();
        for (int id : qAsConst(ids)) {
            const QString table = QStringLiteral("var%1").arg(id);
            QSqlQuery write(historyDb);
            // A failure here is just logged, because preparing the INSERT for a missing table
            // fails below and clears ok.
            if (!existing.contains(table)
                && !write.exec(
                    QStringLiteral("CREATE TABLE var%1 (time integer(8) primary key, value real)").arg(id)))
                qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error:"
                                   << write.lastError().text();

            if (!read.exec(QStringLiteral("SELECT time,value FROM history WHERE vind=%1").arg(id))) {
                qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error:"
                                   << read.lastError().text();
                ok = false;
                continue;
            }
            // Rows already there (an earlier, interrupted migration, or two
            // samples in one millisecond) are kept as they are.
            if (!write.prepare(
                    QStringLiteral("INSERT OR IGNORE INTO var%1 (time,value) VALUES (:t,:v)").arg(id))) {
                qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error:"
                                   << write.lastError().text();
                ok = false;
                continue;
            }
            bool tableOk = true;
            while (read.next()) {
                write.bindValue(QStringLiteral(":t"), read.value(0));
                write.bindValue(QStringLiteral(":v"), read.value(1));
                // exec() stands first in the condition, so rows after a failed one are still
                // tried; tableOk limits the log to one line per table.
                if (!write.exec() && tableOk) {
                    qDebug().noquote()
                        << "[TQLVariablesDatabase::migrateOldHistory] Error:" << write.lastError().text();
                    tableOk = false;
                }
            }
            ok = ok && tableOk;
        }
        // A SELECT that is still active on this connection would keep SQLite from dropping the
        // table.
        read.finish();
        // The copies must be committed before the old table goes.
        if (!historyDb.commit()) {
            qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error:"
                               << historyDb.lastError().text();
            ok = false;
        }

        // The old table goes only once every row of it is safe in the new file.
        if (ok) {
            // Works on the variables file, whose transaction init() has already committed; SQLite
            // refuses VACUUM inside one.
            QSqlQuery drop(variablesDb);
            if (!drop.exec(QStringLiteral("DROP TABLE history"))) {
                qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Error:"
                                   << drop.lastError().text();
                ok = false;
            } else if (!drop.exec(QStringLiteral("VACUUM"))) {
                // VACUUM gives the space of the dropped table back to the file system. Its failure
                // leaves ok true, since the rows have already moved.
                qDebug().noquote() << "[TQLVariablesDatabase::migrateOldHistory] Warning:"
                                   << drop.lastError().text();
            }
        }
        historyDb.close();
    }
    // Done outside the block, where the database handle and the queries on it are gone; Qt warns
    // when a connection is removed while still in use.
    QSqlDatabase::removeDatabase(QLatin1String(migrationConnectionName));
    return ok;
}

// Writes one batch in a single transaction on the writer thread. The caller has already taken the
// batch out of the queues, so no lock is held during the disk access.
void TQLVariablesDatabase::writePending(const PendingScriptValues &scriptValues,
                                        const QMap<int, double> &values)
{
    m_db.transaction();
    // INSERT makes sure that the row exists and UPDATE fills it: a new key 7 needs both, a known
    // one just the UPDATE. A key that occurs several times ends with its last value, because the
    // list is in the order of saving.
    for (const auto &sv : scriptValues) {
        QSqlQuery query(m_db);
        // Fails, as meant, when the row exists.
        query.exec(QStringLiteral("INSERT INTO script_variables (id) VALUES (%1)").arg(sv.first));
        query.prepare(QStringLiteral("UPDATE script_variables SET value=:v WHERE id=%1").arg(sv.first));
        query.bindValue(QStringLiteral(":v"), sv.second);
        if (!query.exec() && query.lastError().isValid())
            qDebug().noquote() << "save sv" << query.lastError().text();
    }
    // init() has made the rows, so UPDATE is enough. For a variable that got no row it changes
    // nothing and reports no error.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE variables SET value=:v WHERE id=%1").arg(it.key()));
        query.bindValue(QStringLiteral(":v"), it.value());
        if (!query.exec())
            qDebug().noquote() << "save cv" << query.lastError().text();
    }
    if (!m_db.commit())
        qDebug().noquote() << "[TQLVariablesDatabase::writePending] Error:" << m_db.lastError().text();
}

// The writer thread: initialises, then writes the queued changes pass by pass until stop() clears
// m_running.
void TQLVariablesDatabase::run()
{
    // Created here and not in the constructor, because a Qt database connection may be used only
    // by the thread that made it.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(connectionName));
    init();
    // Set even when the file did not open, so that assignEngine() stops waiting and the project
    // runs on values in memory.
    m_initialized = true;

    for (;;) {
        // Read before taking the queue: a stop writes what was queued up to
        // here once more, so it loses nothing.
        const bool stopping = !m_running;
        if (m_db.isOpen()) {
            PendingScriptValues scriptValues;
            QMap<int, double> values;
            {
                // Swapping with empty containers takes both queues in one step, so the setters
                // wait for no more than that. While the file is closed the queues are left as they
                // are.
                QMutexLocker locker(&m_dataLock);
                scriptValues.swap(m_pendingScriptValues);
                values.swap(m_pendingValues);
            }
            // A pass without changes opens no transaction.
            if (!scriptValues.isEmpty() || !values.isEmpty())
                writePending(scriptValues, values);
        }
        if (stopping)
            break;
        // While the file is closed the loop looks once a second, but it
        // still answers a stop within 100 ms.
        const int steps = m_db.isOpen() ? 1 : 10;
        for (int i = 0; i < steps && m_running; ++i)
            QThread::msleep(100);
    }

    m_db.close();
    // Drops the member's hold on the connection, which must be gone before the name is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
}
