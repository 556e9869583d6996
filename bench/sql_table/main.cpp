// The SQL table widget on a big SQLite table, beside SQLite's own shell.
//
//   tql_bench_sql_table [--rows N] [--runs R] [--keys K] [--quick]
//
// The table: N rows (default 1,000,000) of a vendor (id, name, group_id,
// price) and a table of 100 groups, in a file of its own. Per run, a new
// widget on the offscreen platform, bound to the table:
//   first page   from setTableName until the first page is painted (the
//                widget grabbed into a picture);
//   fetch all    scrolling to the end of the view until the model holds
//                every row (the view fetches the rows as it reaches them);
//   memory       the growth of the process's resident set over the run;
// the same again with the group column shown through the groups' names (a
// join), and the time of one keystroke in the name filter until the view
// is painted again (K keystrokes: "9", "99", ..., text that few rows hold,
// so each one scans the table).
// The peer, in the same run on the same file: `sqlite3 <file> "SELECT *
// FROM vendors" > /dev/null`. Figures: median and p99, and the widget's
// times as multiples of the shell's; the memory beside the file's size.
// (The shell's own peak memory is not given: the kernel counts the pages
// of the forked benchmark before the shell starts as the child's.)

#include <common/benchstats.h>
#include <kel_sql_table/sqlfilteredit.h>
#include <kel_sql_table/sqltablewidget.h>
#include <kel_sql_table/sqluniedit.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString Bench = QStringLiteral("sql_table");
const QString Conn = QStringLiteral("bench");

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Resident set of this process in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

bool makeTable(const QString &file, int rows)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
    db.setDatabaseName(file);
    if (!db.open())
        return false;
    QSqlQuery q(db);
    const QStringList statements{
        QStringLiteral("CREATE TABLE groups (id INTEGER PRIMARY KEY, name VARCHAR(40))"),
        QStringLiteral("CREATE TABLE vendors (id INTEGER PRIMARY KEY, name VARCHAR(80), group_id INTEGER, "
                       "price DOUBLE)"),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100) "
                       "INSERT INTO groups SELECT x, 'group ' || x FROM n"),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                       "INSERT INTO vendors SELECT x, 'vendor ' || x, x % 100 + 1, x * 0.25 FROM n")
            .arg(rows)};
    for (const QString &s : statements)
        if (!q.exec(s)) {
            fprintf(stderr, "tql_bench_sql_table: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    return true;
}

// Paints the widget once, as a screen would.
void paint(QWidget &w)
{
    QApplication::processEvents();
    (void)w.grab();
}

struct WidgetTimes
{
    QVector<double> firstPage, fetchAll, memory;
};

// One bound widget: first page, then every row; false when the view did
// not end up with every row.
bool runWidget(int rows, bool relation, WidgetTimes &times)
{
    const double before = residentMiB();
    SQLTableWidget w;
    w.resize(1000, 700);
    w.show();
    w.setConnectionName(Conn);
    QElapsedTimer clock;
    clock.start();
    w.setTableName(QStringLiteral("vendors"));
    if (relation)
        w.addRelation(QStringLiteral("group_id"), QStringLiteral("groups"), QStringLiteral("id"),
                      QStringLiteral("name"));
    paint(w);
    times.firstPage << ms(clock);

    clock.restart();
    QTableView *view = w.tableView();
    QAbstractItemModel *model = view->model();
    while (model->canFetchMore(QModelIndex())) {
        view->scrollToBottom();
        QApplication::processEvents();
    }
    paint(w);
    times.fetchAll << ms(clock);
    times.memory << residentMiB() - before;
    return model->rowCount() == rows;
}

// Keystrokes in the name filter of a bound widget.
QVector<double> runKeys(int keys)
{
    QVector<double> samples;
    SQLTableWidget w;
    w.resize(1000, 700);
    w.show();
    w.setConnectionName(Conn);
    w.setTableName(QStringLiteral("vendors"));
    paint(w);
    auto *line = qobject_cast<QLineEdit *>(w.findChildren<SQLFilterEdit *>().value(1)->edit->editor());
    if (!line)
        return samples;
    QString text;
    for (int k = 0; k < keys; ++k) {
        text += QLatin1Char('9');
        QElapsedTimer clock;
        clock.start();
        line->setText(text);
        paint(w);
        samples << ms(clock);
    }
    return samples;
}

// The shell's whole scan to /dev/null.
double runShell(const QString &shell, const QString &file)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(shell, {file, QStringLiteral("SELECT * FROM vendors")});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return ms(clock);
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 1000000;
    int runs = 3;
    int keys = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            rows = 100000;
            runs = 1;
            keys = 3;
        } else if (args.at(i) == QLatin1String("--rows") && i + 1 < args.size()) {
            rows = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--keys") && i + 1 < args.size()) {
            keys = args.at(++i).toInt();
        }
    }
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        fprintf(stderr, "tql_bench_sql_table: sqlite3 is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vendors.db"));
    if (!dir.isValid() || !makeTable(file, rows)) {
        fprintf(stderr, "tql_bench_sql_table: cannot write the table\n");
        return 1;
    }
    printf("# %s; %d rows, %d runs\n", qPrintable(benchMachine()), rows, runs);

    QVector<double> shellTimes;
    WidgetTimes plain, joined;
    for (int r = 0; r < runs; ++r) {
        const double t = runShell(shell, file);
        if (t < 0) {
            fprintf(stderr, "tql_bench_sql_table: sqlite3 failed\n");
            return 1;
        }
        shellTimes << t;
        if (!runWidget(rows, false, plain) || !runWidget(rows, true, joined)) {
            fprintf(stderr, "tql_bench_sql_table: the view did not fetch every row\n");
            return 1;
        }
    }
    const QVector<double> keyTimes = runKeys(keys);

    const BenchStats peer = benchStats(shellTimes);
    const QString rowsNote = QStringLiteral("%1 rows").arg(rows);
    const QString memoryNote =
        QStringLiteral("%1 rows, file %2 MiB").arg(rows).arg(benchNumber(QFileInfo(file).size() / 1048576.0));
    benchResult(Bench, QStringLiteral("sqlite3 SELECT * > /dev/null"), peer, QStringLiteral("ms"), rowsNote);
    auto report = [&](const QString &name, const WidgetTimes &t) {
        const BenchStats first = benchStats(t.firstPage);
        const BenchStats all = benchStats(t.fetchAll);
        benchResult(Bench, name + QStringLiteral(": first page"), first, QStringLiteral("ms"),
                    QStringLiteral("%1x sqlite3").arg(benchNumber(first.median / peer.median)));
        benchResult(Bench, name + QStringLiteral(": fetch every row"), all, QStringLiteral("ms"),
                    QStringLiteral("%1x sqlite3").arg(benchNumber(all.median / peer.median)));
        benchResult(Bench, name + QStringLiteral(": memory growth"), benchStats(t.memory),
                    QStringLiteral("MiB"), memoryNote);
    };
    report(QStringLiteral("widget"), plain);
    report(QStringLiteral("widget with a relation"), joined);
    const BenchStats key = benchStats(keyTimes);
    benchResult(Bench, QStringLiteral("filter keystroke"), key, QStringLiteral("ms"),
                QStringLiteral("%1x sqlite3").arg(benchNumber(key.median / peer.median)));
    QSqlDatabase::database(Conn, false).close();
    return 0;
}
