// History rows per second written by the SQLite and the InfluxDB history
// stores, beside plain batched writes of the same rows on the same machine:
// a prepared INSERT loop in one SQLite transaction, and line-protocol writes
// of 5000 rows per request to the same influxd.
//
// Each store gets the rows queued at once and is then stopped; the stop
// returns when the writer has written everything, so the time from the first
// add to the end of the stop is the time to write the rows. The count in the
// store is checked afterwards. The InfluxDB cases run against a real influxd
// started here on free loopback ports (skipped when it is not installed).
//
//   tql_bench_history_stores [--rows N] [--variables 1,10,100,1000] [--no-influx]

#include <common/benchstats.h>
#include <common/influxdfixture.h>
#include <script_engine/tqlhistorydatabaseinfluxdb.h>
#include <script_engine/tqlhistorydatabasesqlite.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>

using Variable = TQLHistoryDatabaseBase::Variable;

namespace {

// Time of the first round of rows. forEachRow adds 1 for each further round, so the rows of one
// variable all get different times; the time column is the primary key of the plain tables, so two
// equal times in one table would be refused.
const qint64 baseTime = 1700000000000;

// The zero defaults double as the failure value: a run that could not start or open its file
// returns them, and cell() turns a rate of 0 into "-".
struct Result
{
    double rowsPerSecond = 0.0;
    qint64 written = 0;  // rows found in the store afterwards
};

// The ids run from 1 to count without gaps because the other helpers rely on it: forEachRow hands
// out the same ids, sqliteRows looks for the tables var1, var2 and so on, and influxRows asks for
// the names v1, v2 and so on.
QList<Variable> makeVariables(int count)
{
    QList<Variable> list;
    for (int i = 1; i <= count; ++i) {
        Variable v;
        v.id = i;
        v.name = QStringLiteral("v%1").arg(i);
        list << v;
    }
    return list;
}

// rows samples spread evenly over the variables, in rounds of one sample per
// variable, as a server with that many changing variables produces them.
void forEachRow(int rows, int variables, const std::function<void(int id, qint64 time, double value)> &f)
{
    // With 3 variables, rows 0, 1 and 2 go to ids 1, 2 and 3 at baseTime, and row 3 goes to id 1
    // at baseTime + 1 with the value 1.5. When rows is not a multiple of variables, the last round
    // is partial and the lower ids get one row more. Store and plain runs both take their rows
    // from here, so they write identical data.
    for (int i = 0; i < rows; ++i)
        f(i % variables + 1, baseTime + i / variables, i * 0.5);
}

// Rows per second from nanoseconds: 100,000 rows in 2,000,000,000 ns give 50,000. The factor 1e9
// makes the product a double, so large row counts do not overflow an integer. A time of zero gives
// 0 instead of a division by zero.
double rate(qint64 rows, qint64 ns)
{
    return ns > 0 ? rows * 1e9 / double(ns) : 0.0;
}

// Times one store from the first add() to the end of stop(). count is a callback because each
// engine is asked for its rows in its own way. If the store does not start, addsPerSecond stays as
// the caller set it and the empty Result marks the case as failed.
Result runStore(TQLHistoryDatabaseBase &store, const QString &project, int rows, int variables,
                const std::function<qint64()> &count, double *addsPerSecond)
{
    store.setVariables(makeVariables(variables));
    store.start(project);
    if (!store.running()) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(store.objectName()));
        return {};
    }
    // Started only after start() has returned, so setting the store up is not part of the measured
    // time.
    QElapsedTimer clock;
    clock.start();
    forEachRow(rows, variables, [&store](int id, qint64 time, double value) { store.add(id, time, value); });
    *addsPerSecond = rate(rows, clock.nsecsElapsed());
    // The queue rate above was taken before this call and covers the add() calls alone; the store
    // rate includes the stop, which waits for the writer. Reading the clock any earlier would
    // measure queueing instead of writing.
    store.stop();
    const qint64 ns = clock.nsecsElapsed();
    // ns is already fixed here, so the counting queries do not lengthen the measured time. They
    // have to follow the stop, as rows could still be waiting before it.
    return {rate(rows, ns), count()};
}

// Adds up the rows of the tables var1 to varN over a connection of its own. A file that does not
// open or a table that cannot be read adds nothing, so the total falls short of the expected rows
// and cell() flags it.
qint64 sqliteRows(const QString &file, int variables)
{
    qint64 total = 0;
    {
        // The inner block ends the life of db and q before removeDatabase() is called; Qt requires
        // that no query or database object still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            for (int id = 1; id <= variables; ++id) {
                if (q.exec(QStringLiteral("SELECT count(*) FROM var%1").arg(id)) && q.next())
                    total += q.value(0).toLongLong();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return total;
}

// The same rows and table layout as the SQLite store, written by a prepared
// INSERT loop in one transaction.
Result plainSqlite(const QString &file, int rows, int variables)
{
    // Declared outside the block, because the rate is set while the connection is open but the
    // rows are counted only after it has been removed.
    Result result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(file);
        if (!db.open())
            return result;
        QSqlQuery q(db);
        // The tables are made in a transaction of their own, before the clock starts, so neither
        // their creation nor its commit counts as insert time. Without the transaction each CREATE
        // TABLE would be committed separately, which is slow with 1000 variables.
        db.transaction();
        for (int id = 1; id <= variables; ++id)
            q.exec(QStringLiteral("CREATE TABLE var%1 (time integer(8) primary key, value real)").arg(id));
        db.commit();

        // One slot more than there are variables, so an id can be used directly as the index; slot
        // 0 stays null and is never used. The statements are prepared ahead of the timed part and
        // are destroyed with the block, before the connection is removed.
        QVector<std::shared_ptr<QSqlQuery>> inserts(variables + 1);
        for (int id = 1; id <= variables; ++id) {
            inserts[id] = std::make_shared<QSqlQuery>(db);
            inserts[id]->prepare(QStringLiteral("INSERT INTO var%1 (time,value) VALUES (:t,:v)").arg(id));
        }
        // Grouped by table, as the store writes a batch.
        QVector<QVector<QPair<qint64, double>>> byTable(variables + 1);
        // Sorting the rows into their tables also happens before the clock starts, which leaves
        // only binding, inserting and committing in the measured time.
        forEachRow(rows, variables, [&byTable](int id, qint64 time, double value) {
            byTable[id].append(qMakePair(time, value));
        });
        QElapsedTimer clock;
        clock.start();
        // A single transaction spans all tables. Without it SQLite would commit after every row,
        // and the loop would mostly measure those commits.
        db.transaction();
        for (int id = 1; id <= variables; ++id) {
            QSqlQuery &insert = *inserts[id];
            for (const auto &row : qAsConst(byTable.at(id))) {
                // Positions follow the order of the placeholders in the prepared text: 0 is :t and
                // 1 is :v.
                insert.bindValue(0, row.first);
                insert.bindValue(1, row.second);
                insert.exec();
            }
        }
        db.commit();
        // Read after the commit, since that is when SQLite finishes writing the transaction to the
        // file.
        result.rowsPerSecond = rate(rows, clock.nsecsElapsed());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    // Counted through a separate connection after the writing one is gone. The result of each
    // insert is not looked at in the loop; rows that failed show up here as a lower count.
    result.written = sqliteRows(file, variables);
    return result;
}

// Each variable is a measurement with one field of the same name, so variable 7 is counted with
// SELECT count("v7") FROM "v7". InfluxQL returns the time as the first column and the count as the
// second, hence at(1) of the first row; JSON numbers are read as doubles and converted back.
qint64 influxRows(const InfluxdFixture &server, const QByteArray &database, int variables)
{
    qint64 total = 0;
    for (int id = 1; id <= variables; ++id) {
        const QByteArray name = "\"v" + QByteArray::number(id) + '"';
        total += qint64(server.values("SELECT count(" + name + ") FROM " + name, database)
                            .at(0)
                            .toArray()
                            .at(1)
                            .toDouble());
    }
    return total;
}

// The same points written the way InfluxDB recommends: line protocol, all
// variables mixed, 5000 lines per request.
Result plainInflux(const InfluxdFixture &server, const QByteArray &database, int rows, int variables)
{
    // Creating the database comes before the clock starts, as the tables do in plainSqlite.
    server.query("CREATE DATABASE \"" + database + "\"", "");
    influxdb_client::server_info info = server.info(database);
    // The same limit that main() gives the InfluxDB store, so both sides may wait equally long for
    // a request.
    info.timeoutMs = 30000;
    QElapsedTimer clock;
    clock.start();
    QByteArray body;
    int lines = 0;
    bool ok = true;
    // Sends the collected lines as one request and empties the buffer. A failed request only
    // clears ok; the loop goes on, so the failure is reported once at the end and the missing rows
    // show in the count.
    const auto flush = [&] {
        if (lines && influxdb_client::http_request("POST", "write", QByteArray(), body, info) != 0)
            ok = false;
        body.clear();
        lines = 0;
    };
    forEachRow(rows, variables, [&](int id, qint64 time, double value) {
        const QByteArray name = "v" + QByteArray::number(id);
        if (lines)
            body += '\n';
        // Row 3 of a run with 10 variables becomes "v4 v4=1.5000000000 1700000000000":
        // measurement, field and time. The newline is put in front of every line but the first of
        // a request, so a body does not end in an empty line.
        body += name + ' ' + name + '=' + QByteArray::number(value, 'f', 10) + ' ' + QByteArray::number(time);
        if (++lines == 5000)
            flush();
    });
    // Sends the rest: 12,000 rows make two full requests and this one with 2000 lines. When rows
    // is a multiple of 5000 nothing is left and no request goes out.
    flush();
    // The time includes building the text as well as the requests, because the lines are formatted
    // while the clock runs.
    Result result{rate(rows, clock.nsecsElapsed()), 0};
    if (!ok)
        std::fprintf(stderr, "a plain InfluxDB write failed\n");
    result.written = influxRows(server, database, variables);
    return result;
}

// Makes lost or surplus rows visible in the table: a rate of 50,000 with 99,990 of 100,000 rows
// found reads "50000 (99990 stored!)".
QString cell(const Result &r, int rows)
{
    if (r.rowsPerSecond <= 0.0)
        return QStringLiteral("-");
    QString text = QString::number(qRound64(r.rowsPerSecond));
    if (r.written != rows)
        text += QStringLiteral(" (%1 stored!)").arg(r.written);
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("History rows per second written by each history store."));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Rows per case (at most 500000)."),
                                        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption variablesOption(QStringLiteral("variables"),
                                             QStringLiteral("Comma-separated variable counts."),
                                             QStringLiteral("list"), QStringLiteral("1,10,100,1000"));
    const QCommandLineOption noInfluxOption(QStringLiteral("no-influx"),
                                            QStringLiteral("Skip the InfluxDB cases."));
    parser.addOptions({rowsOption, variablesOption, noInfluxOption});
    parser.process(app);

    // Text that is not a number converts to 0 and is raised to 1, so at least one row is written.
    const int rows = qBound(1, parser.value(rowsOption).toInt(), 500000);
    QList<int> variableCounts;
    for (const QString &v : parser.value(variablesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Entries that are not positive numbers are dropped. A count above rows is lowered to
        // rows, so every variable gets at least one row; influxRows reads a first result row for
        // each variable and depends on that.
        const int n = v.trimmed().toInt();
        if (n > 0)
            variableCounts << qMin(n, rows);
    }

    // The working directory moves into the temporary folder because the plain SQLite files are
    // opened by relative paths below "projects". The folder is deleted when work goes out of scope
    // at the end of main().
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path()) || !QDir().mkpath(QStringLiteral("projects"))) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }

    InfluxdFixture influx;
    bool withInflux = false;
    if (!parser.isSet(noInfluxOption)) {
        // The text in why is the default for a missing program: start() is not called when no path
        // was found, so the message stays as set here.
        influx.program = InfluxdFixture::findProgram();
        QString why = QStringLiteral("influxd is not installed (Debian package influxdb)");
        withInflux = !influx.program.isEmpty() && influx.start(&why);
        if (!withInflux)
            std::fprintf(stderr, "InfluxDB cases skipped: %s\n", qPrintable(why));
    }

    // The stores log every start; the table is what matters here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // Debug text alone is dropped; a store's warnings and errors still reach stderr, apart
        // from the table on stdout.
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    QTextStream out(stdout);
    out << "History rows written per second, " << rows << " rows per case, rows queued at once\n"
        << "(store: add() then stop(), which returns once all is written; "
           "queue: add() calls per second on the caller's thread)\n\n";
    // A field width stays in force for every later item, so one 16 covers six columns. It is set
    // back to 0 before the newline, which would otherwise be padded too.
    out << qSetFieldWidth(11) << Qt::left << "variables" << qSetFieldWidth(16) << "sqlite store"
        << "sqlite queue"
        << "sqlite plain"
        << "influx store"
        << "influx queue"
        << "influx plain" << qSetFieldWidth(0) << "\n";
    out.flush();

    for (const int variables : qAsConst(variableCounts)) {
        // The variable count in the name gives each count its own history file and InfluxDB
        // database, so rows of another count are not included when the case is counted.
        const QString project = QStringLiteral("bench_v%1").arg(variables);
        double sqliteQueue = 0.0;
        Result sqliteStore;
        {
            // The block destroys the store before the plain run begins, so the two do not overlap.
            TQLHistoryDatabaseSQLite store;
            const QString file = TQLHistoryDatabaseSQLite::historyFilePath(project);
            sqliteStore = runStore(
                store, project, rows, variables, [&] { return sqliteRows(file, variables); }, &sqliteQueue);
        }
        const Result sqlitePlain =
            plainSqlite(QStringLiteral("projects/plain_v%1.dat").arg(variables), rows, variables);

        double influxQueue = 0.0;
        Result influxStore;
        Result influxPlain;
        if (withInflux) {
            TQLHistoryDatabaseInfluxDB store(influx.address());
            store.setRequestTimeout(30000);
            // The store is only given the project name, while counting needs the database it
            // writes to: for 10 variables this is TQL_bench_v10_history. If the two names drift
            // apart, the count no longer matches the rows written.
            const QByteArray database = "TQL_" + project.toUtf8() + "_history";
            influxStore = runStore(
                store, project, rows, variables, [&] { return influxRows(influx, database, variables); },
                &influxQueue);
            influxPlain = plainInflux(influx, "plain_v" + QByteArray::number(variables), rows, variables);
        }

        out << qSetFieldWidth(11) << variables << qSetFieldWidth(16) << cell(sqliteStore, rows)
            << QString::number(qRound64(sqliteQueue)) << cell(sqlitePlain, rows)
            << (withInflux ? cell(influxStore, rows) : QStringLiteral("-"))
            << (withInflux ? QString::number(qRound64(influxQueue)) : QStringLiteral("-"))
            << (withInflux ? cell(influxPlain, rows) : QStringLiteral("-")) << qSetFieldWidth(0) << "\n";
        // QTextStream buffers, so the row is pushed out here before the result lines for the same
        // case are reported.
        out.flush();
        // The same figures as result lines for the benchmarks' table, each
        // store beside its plain peer of the same run.
        const auto results = [&](const QString &engine, const Result &store, double queue, const Result &plain) {
            const QString name = QStringLiteral("%1, %2 rows, %3 variables").arg(engine).arg(rows).arg(variables);
            benchValue(QStringLiteral("history"), name + QStringLiteral(": store"), store.rowsPerSecond,
                       QStringLiteral("rows/s"),
                       QStringLiteral("%1 of %2 rows stored; add() %3 rows/s")
                           .arg(store.written)
                           .arg(rows)
                           .arg(qRound64(queue)));
            benchValue(QStringLiteral("history"), name + QStringLiteral(": plain batched insert"),
                       plain.rowsPerSecond, QStringLiteral("rows/s"));
            // Without a plain rate there is nothing to divide by, so the ratio is left out; the
            // two lines before it are reported in any case.
            if (plain.rowsPerSecond > 0)
                benchValue(QStringLiteral("history"), name + QStringLiteral(": store / plain"),
                           store.rowsPerSecond / plain.rowsPerSecond, QStringLiteral("x"),
                           QStringLiteral("rows/s ratio, same run"));
        };
        results(QStringLiteral("sqlite"), sqliteStore, sqliteQueue, sqlitePlain);
        if (withInflux)
            results(QStringLiteral("influx"), influxStore, influxQueue, influxPlain);
    }
    return 0;
}
