// The HTTP server plug-in and the cron evaluator, each beside a peer in
// the same run:
//
//   http   requests/s and latency (median, p99) under wrk for a fixed time:
//          a script route, and static files of 4 KiB and 1 MiB, through the
//          real server's HTTP plug-in; beside it lighttpd serving the same
//          files (and the route's reply as a file) from the same folder;
//   cron   QCron::next() per call for dense, sparse, holiday, yearly and
//          unmatchable patterns from random instants of a year, beside a
//          minute-by-minute scan with match() (at most a year long).
//
// Runs inside a private network namespace where the machine allows one, so
// the server's fixed port and the load stay there; wrk, lighttpd and the
// server talk over that namespace's loopback.
//
//   tql_bench_http [--quick] [--seconds n] [--cases http,cron]

#include <Cron/qcron.h>
#include <common/benchstats.h>
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testports.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// One stream shared by all messages. It is buffered: text appears at a flush, or when the static
// object is destroyed at the end of the program.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// ---- HTTP -------------------------------------------------------------------

struct Load
{
    // Stays false until wrk() has seen both a request count and no error, so http() can test this
    // flag alone before it uses the figures.
    bool ok = false;
    QString error;
    double requestsPerSecond = 0;
    qint64 requests = 0;
    double medianMs = 0;
    double p99Ms = 0;
};

// Converts wrk's times, which carry their own unit: "850.00us" gives 0.85, "3.10ms" gives 3.1 and
// "1.20s" gives 1200. Text in any other form gives -1, which no real latency can be.
double milliseconds(const QString &value)
{
    static const QRegularExpression form(QStringLiteral("^([0-9.]+)(us|ms|s)$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        return -1;
    const double v = m.captured(1).toDouble();
    return m.captured(2) == QLatin1String("us")  ? v / 1000
           : m.captured(2) == QLatin1String("s") ? v * 1000
                                                 : v;
}

// wrk for a fixed time with 2 threads and 8 connections.
Load wrk(const QString &url, int seconds)
{
    Load load;
    TestProcess p;
    // wrk's error text is merged into its normal output, so the message built below can quote the
    // reason of a failure.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The wait is the run time plus 30 s, so 35 s for a run of 5 s; a wrk that hangs ends as an
    // error instead of blocking the benchmark.
    if (!p.startAndWait(QStringLiteral("wrk"),
                        {QStringLiteral("-t2"), QStringLiteral("-c8"), QStringLiteral("-d%1s").arg(seconds),
                         QStringLiteral("--latency"), url})
        || !p.waitForExit(seconds * 1000 + 30000) || p.exitCode() != 0) {
        load.error = QStringLiteral("wrk did not run on %1: %2").arg(url, QString::fromLocal8Bit(p.output()));
        return load;
    }
    const QString out = QString::fromLocal8Bit(p.output());
    for (const QString &raw : out.split(QLatin1Char('\n'))) {
        // simplified() reduces the padding of wrk's columns to single spaces, so a line such as "
        // 50%    1.23ms" splits into exactly "50%" and "1.23ms". The percentile lines are printed
        // only because of --latency, and the total is found by the words "requests in" after the
        // number.
        const QStringList f = raw.simplified().split(QLatin1Char(' '));
        if (f.size() >= 2 && f.at(0) == QLatin1String("Requests/sec:"))
            load.requestsPerSecond = f.at(1).toDouble();
        else if (f.size() >= 2 && f.at(0) == QLatin1String("50%"))
            load.medianMs = milliseconds(f.at(1));
        else if (f.size() >= 2 && f.at(0) == QLatin1String("99%"))
            load.p99Ms = milliseconds(f.at(1));
        else if (f.size() >= 3 && f.at(1) == QLatin1String("requests") && f.at(2) == QLatin1String("in"))
            load.requests = f.at(0).toLongLong();
        else if (raw.contains(QLatin1String("Non-2xx or 3xx responses")))
            load.error = QStringLiteral("%1: %2").arg(url, raw.trimmed());
    }
    // Replies outside 2xx and 3xx fail the run even though wrk counted them; otherwise a server
    // quickly sending error pages would look fast.
    load.ok = load.error.isEmpty() && load.requests > 0;
    // wrk ended normally but no request count was found: its whole output goes into the message,
    // since no single line explains the failure.
    if (!load.ok && load.error.isEmpty())
        load.error = QStringLiteral("wrk measured nothing on %1:\n%2").arg(url, out);
    return load;
}

// wrk gives finished percentiles rather than single samples, so the BenchStats is filled by hand
// instead of being computed by benchStats(). The median and p99 are the result, and the request
// rate travels in the note.
void report(const QString &caseName, const Load &load, const QString &note)
{
    BenchStats s;
    // The total is 64 bits wide and the field an int, so a very large total is capped at the
    // largest int instead of wrapping to a negative number.
    s.count = int(qMin<qint64>(load.requests, std::numeric_limits<int>::max()));
    s.median = load.medianMs;
    s.p99 = load.p99Ms;
    benchResult(QStringLiteral("http"), caseName, s, QStringLiteral("ms"),
                QStringLiteral("%1 req/s; %2").arg(benchNumber(load.requestsPerSecond), note));
}

// http() replaces %PORT% with the port it picked. The READY line is logged after HTTP.start(), and
// http() waits for exactly that text before it sends load, so the two strings must stay the same.
// The route's reply has to match routeReply there as well.
const char Script[] = R"js(
function route() { return '{"ok":true}'; }
HTTP.bindRequest(HTTP.GET, "/route", "route");
function server_started() {
    HTTP.start(%PORT%, "127.0.0.1");
    console.log("HTTP READY");
}
)js";

// Prepares the files, starts the real server and then lighttpd, and runs the cases only when both
// are up. Returns false at the first step that fails, with the reason in *error where one is
// known.
bool http(int seconds, QString *error)
{
    // lighttpd is looked for in the two folders given, because /usr/sbin is often not on a normal
    // user's PATH; the same search is repeated when it is started. Checking both tools first
    // avoids starting a server that could not be measured.
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {"/usr/sbin", "/usr/bin"}).isEmpty()) {
        *error = QStringLiteral("wrk and lighttpd are needed (scripts/packages.txt)");
        return false;
    }
    ServerRig rig;
    const QString work = rig.path(QStringLiteral("project"));
    const QString www = work + QStringLiteral("/res/www");
    // The fixed seed gives the files the same bytes in every run, so runs on different days serve
    // equal content.
    QRandomGenerator random(13361);
    QByteArray small(4096, 0);
    QByteArray large(1024 * 1024, 0);
    for (char &c : small)
        c = char(random.bounded(256));
    for (char &c : large)
        c = char(random.bounded(256));
    // The 11 bytes the script route returns, stored as a file, so that lighttpd sends the same
    // body for that case.
    const QByteArray routeReply = "{\"ok\":true}";
    if (!TestFiles::writeFile(www + QStringLiteral("/file4k.bin"), small)
        || !TestFiles::writeFile(www + QStringLiteral("/file1m.bin"), large)
        || !TestFiles::writeFile(www + QStringLiteral("/route.json"), routeReply)) {
        *error = QStringLiteral("cannot write the www folder");
        return false;
    }
    const quint16 port = TestPorts::freeTcpPort();
    const quint16 peerPort = TestPorts::freeTcpPort();
    const QString package = rig.path(QStringLiteral("http.baf"));
    // The www folder is packed into the project, and the server is started from that package. Each
    // step runs only if the one before it worked, and the wait for the script's line ends after 10
    // s.
    if (!CounterProject::make(package, work, QStringLiteral("HTTP bench"), QStringLiteral("http"), {}, {},
                              QByteArray(Script).replace("%PORT%", QByteArray::number(port)),
                              TQL::ServerData(), {QStringLiteral("www/")})
        || !rig.startServer(package, error) || !rig.waitServerOutput("HTTP READY", 10000)) {
        // A more exact message from startServer() is kept; the general one fills in when nothing
        // was set. This relies on the caller passing an empty string.
        if (error->isEmpty())
            *error = QStringLiteral("the server's HTTP plug-in did not start");
        return false;
    }

    // lighttpd on the same files, as it comes (no tuning).
    const QString config = rig.path(QStringLiteral("lighttpd.conf"));
    TestFiles::writeFile(config, QStringLiteral("server.document-root = \"%1\"\nserver.port = %2\n"
                                                "server.bind = \"127.0.0.1\"\nserver.errorlog = \"%3\"\n")
                                     .arg(www)
                                     .arg(peerPort)
                                     .arg(rig.path(QStringLiteral("lighttpd.log")))
                                     .toUtf8());
    // -D keeps lighttpd in the foreground, so the process started here is the server itself and
    // not a parent that exits at once.
    TestProcess *lighttpd =
        rig.startHelper(QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {"/usr/sbin", "/usr/bin"}),
                        {QStringLiteral("-D"), QStringLiteral("-f"), config}, error);
    // A started process is not yet a listening one. Without this wait wrk's first connections
    // could be refused and the first case would fail.
    if (!lighttpd || !waitUntil([&] { return TestPorts::tcpPortTaken(peerPort); }, 10000)) {
        if (error->isEmpty())
            *error = QStringLiteral("lighttpd did not listen");
        return false;
    }

    const auto plugin = [&](const QString &path) {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    };
    const auto peer = [&](const QString &path) {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(peerPort).arg(path);
    };
    // One pair of addresses that deliver the same bytes, one from the plug-in and one from
    // lighttpd.
    struct Case
    {
        QString name;
        QString ours;
        QString theirs;
    };
    const QList<Case> cases{
        {QStringLiteral("script route (11 B)"), plugin(QStringLiteral("/route")),
         peer(QStringLiteral("/route.json"))},
        {QStringLiteral("static file 4 KiB"), plugin(QStringLiteral("/file4k.bin")),
         peer(QStringLiteral("/file4k.bin"))},
        {QStringLiteral("static file 1 MiB"), plugin(QStringLiteral("/file1m.bin")),
         peer(QStringLiteral("/file1m.bin"))},
    };
    for (const Case &c : cases) {
        // The two runs follow each other rather than overlap, so the servers do not compete for
        // the processor while they are measured.
        const Load ours = wrk(c.ours, seconds);
        const Load theirs = wrk(c.theirs, seconds);
        // One failed side drops the whole case, since its ratio would mean nothing. If both
        // failed, the plug-in's message is the one passed on.
        if (!ours.ok || !theirs.ok) {
            *error = ours.ok ? theirs.error : ours.error;
            return false;
        }
        // Above 1 the plug-in is faster: 30,000 req/s beside lighttpd's 60,000 gives 0.5.
        report(c.name + QStringLiteral(", HTTP plug-in"), ours,
               QStringLiteral("%1 x lighttpd's rate")
                   .arg(benchNumber(ours.requestsPerSecond / theirs.requestsPerSecond)));
        report(c.name + QStringLiteral(", lighttpd"), theirs,
               c.name.startsWith(QLatin1String("script")) ? QStringLiteral("the route's reply as a file")
                                                          : QStringLiteral("the same file"));
    }
    // Reached when all cases have been reported, so a failing stop makes the benchmark fail but
    // does not take back its figures.
    return rig.stopServer();
}

// ---- Cron ------------------------------------------------------------------

double scanMs(const QCron &cron, const QDateTime &start, QDateTime *found)
{
    // The slow reference for next(): tries match() once a minute and returns the time taken in
    // milliseconds. *found stays an invalid QDateTime when no minute in the range matches.
    const qint64 t0 = steadyNs();
    *found = QDateTime();
    // The scan begins one minute after start, so the minute of start itself is not a candidate.
    // 366 days cover a leap year too; a pattern without a match costs about 527,000 calls of
    // match(), which is why so few scans are made.
    const QDateTime end = start.addDays(366);
    for (QDateTime t = start.addSecs(60); t <= end; t = t.addSecs(60))
        if (cron.match(t)) {
            *found = t;
            break;
        }
    return double(steadyNs() - t0) / 1e6;
}

// For each pattern, times next() from many instants, then repeats the first few with the scan to
// check the answers. Results are reported only after the check has passed, so a fast but wrong
// next() yields no figure.
bool cron(bool quick, QString *error)
{
    struct Pattern
    {
        const char *kind;
        const char *text;
    };
    // The kinds differ in how far the next match lies. "0 0 30 2 * *" asks for 30 February and
    // never matches, while a Monday 29 February in "0 0 29 2 1 *" can be many years away, far
    // outside the scan's range.
    const QList<Pattern> patterns{
        {"dense", "* * * * * *"},       {"dense", "*/5 8-18 * * 1-5 *"}, {"sparse", "59 23 31 12 * *"},
        {"holiday", "0 0 F * * *"},     {"holiday", "30 7 f * 1-5 *"},   {"yearly", "0 0 1 1 * *"},
        {"rare", "0 0 29 2 1 *"},       {"unmatchable", "0 0 30 2 * *"}, {"unmatchable", "5/15 * * * * *"},
        {"unmatchable", "0 0 F 2 * *"},
    };
    // A fixed seed again, so every run asks for the same instants and the figures can be compared.
    QRandomGenerator random(20240603);
    const QDateTime yearStart(QDate(2024, 1, 1), QTime(0, 0));
    const int calls = quick ? 200 : 2000;
    const int scans = quick ? 1 : 3;
    for (const Pattern &p : patterns) {
        QCron cron(QString::fromLatin1(p.text));
        if (!cron.isValid()) {
            *error = QStringLiteral("%1: %2").arg(QLatin1String(p.text), cron.error());
            return false;
        }
        QVector<QDateTime> starts;
        // A random minute of the leap year 2024 plus 0 to 59 seconds, so most starts lie inside a
        // minute rather than on its edge. Minute 1500 with 30 seconds is 2 January, 01:00:30.
        for (int i = 0; i < calls; ++i)
            starts.append(yearStart.addSecs(qint64(random.bounded(366 * 24 * 60)) * 60 + random.bounded(60)));
        QVector<double> nextUs;
        int none = 0;
        for (const QDateTime &start : qAsConst(starts)) {
            // Each call is timed on its own so that a median and a p99 can be formed; dividing
            // nanoseconds by 1e3 gives microseconds.
            const qint64 t0 = steadyNs();
            const QDateTime next = cron.next(start);
            nextUs.append(double(steadyNs() - t0) / 1e3);
            if (!next.isValid())
                ++none;
        }
        QVector<double> scanUs;
        int agreed = 0;
        for (int i = 0; i < scans; ++i) {
            QDateTime found;
            // scanMs() returns milliseconds; times 1000 they have the unit of nextUs, which the
            // ratio below needs.
            scanUs.append(scanMs(cron, starts.at(i), &found) * 1000);
            const QDateTime next = cron.next(starts.at(i));
            // Cuts a time down to its full minute. The scan keeps the seconds of its start, so
            // from 10:00:30 it finds 10:05:30 for a match at 10:05; comparing without the cut
            // could tell equal minutes apart. An invalid time is passed through.
            const auto minute = [](const QDateTime &t) {
                return t.isValid() ? t.addMSecs(-(t.time().second() * 1000 + t.time().msec())) : t;
            };
            // If the scan found a minute, next() has to name the same one. If it found none, an
            // invalid result counts as agreement, and so does a later time, because the next match
            // may lie beyond the scanned year.
            if (found.isValid() ? minute(next) == minute(found) : (!next.isValid() || next > found))
                ++agreed;
        }
        if (agreed != scans) {
            *error = QStringLiteral("%1: next() and the scan disagree").arg(QLatin1String(p.text));
            return false;
        }
        const BenchStats ours = benchStats(nextUs);
        const BenchStats scan = benchStats(scanUs);
        // The lower bound of 0.001 us keeps the ratio finite when the median of next() is too
        // short to measure. The count of calls without a next time shows whether an unmatchable
        // pattern really gave none.
        benchResult(QStringLiteral("cron"),
                    QStringLiteral("next(), %1 \"%2\"").arg(QLatin1String(p.kind), QLatin1String(p.text)),
                    ours, QStringLiteral("us"),
                    QStringLiteral("scan (a year at most) %1 us, %2 x; %3 of %4 without a next time")
                        .arg(benchNumber(scan.median))
                        .arg(benchNumber(scan.median / qMax(ours.median, 0.001)))
                        .arg(none)
                        .arg(calls));
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Comes before the application object and the parser because it may run the program again from
    // the start; nothing set up earlier would carry over.
    NetnsRig::reexecInside(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quickOption(QStringLiteral("quick"), QStringLiteral("A short smoke run."));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("wrk's time per case."),
                                           QStringLiteral("n"));
    const QCommandLineOption casesOption(QStringLiteral("cases"), QStringLiteral("http,cron"),
                                         QStringLiteral("list"), QStringLiteral("http,cron"));
    parser.addOptions({quickOption, secondsOption, casesOption});
    parser.process(app);
    const bool quick = parser.isSet(quickOption);
    // A given --seconds wins over --quick; without it a quick run takes 2 s per case and a normal
    // one 5 s. The time applies to each wrk run, so the three cases with two servers load for
    // about 30 s by default.
    const int seconds = parser.isSet(secondsOption) ? parser.value(secondsOption).toInt() : quick ? 2 : 5;
    const QStringList cases = parser.value(casesOption).split(QLatin1Char(','));
    err() << "[bench] " << benchMachine() << (NetnsRig::inside() ? ", in a private network namespace" : "")
          << "\n";
    err().flush();
    // Shared by both parts and empty at the start, which http() relies on when it decides whether
    // to add its general messages.
    QString error;
    // cron runs first, whatever the order in --cases, and a failure ends the program with 1 before
    // the HTTP part starts. A name in the list that matches neither part is ignored.
    if (cases.contains(QLatin1String("cron")) && !cron(quick, &error)) {
        err() << "[bench] cron: " << error << "\n";
        return 1;
    }
    if (cases.contains(QLatin1String("http")) && !http(seconds, &error)) {
        err() << "[bench] http: " << error << "\n";
        return 1;
    }
    return 0;
}
