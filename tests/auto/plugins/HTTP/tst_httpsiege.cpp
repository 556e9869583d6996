// libtql_http in the real TQL_Server (in a private network namespace) with
// the server's defaults (256 connections, 32 per address, a request head
// within 10 s, a body at 1 KiB/s from then on), under floods that fill
// every connection from a few addresses or from hundreds: connections that
// say nothing, slow lorises that send a byte of a request head every
// second, whole heads of a 1 MiB POST whose body then comes a byte every
// 2 s or not at all, and these mixed, each opened again as soon as it is
// closed. A request from an address the flood does not use is answered,
// every time, before curl gives up: when all connections are taken, it
// takes the place of the oldest connection waiting for a head or a body
// of the address that holds the most.

#include <common/connectionflood.h>
#include <common/counterproject.h>
#include <common/curlclient.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <HTTP/httpconstants.h>

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const char Script[] = R"js(
function status() { return '{"ok":true}'; }
HTTP.bindRequest(HTTP.GET, "/status", "status");
function server_started() {
    HTTP.start(18080);
    console.log("HTTP READY");
}
)js";

constexpr int Requests = 30;
// How fast an answer comes is bench/'s business: a request from a fresh
// address is answered before curl gives up on it, where a full daemon that
// made no room let most of them time out.
constexpr int AnsweredWithinMs = 3000;

}  // namespace

class tst_HTTPSiege : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void freshAddressAnswered_data();
    void freshAddressAnswered();

private:
    std::unique_ptr<ServerRig> m_rig;
};

void tst_HTTPSiege::initTestCase()
{
    if (!CurlClient::available())
        QSKIP("curl is not installed");
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the server needs it");
    // The floods' sockets here, and the daemon's there.
    if (!ServerRig::raiseDescriptorLimit(2048))
        QSKIP("the descriptor limit does not allow the floods' connections");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    QVERIFY(TestFiles::writeFile(m_rig->path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "# the defaults\n"));
    const QString package = m_rig->path(QStringLiteral("siege.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")),
                                 QStringLiteral("HTTP siege"), QStringLiteral("siege"), {}, {}, Script));
    QString error;
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));
    QVERIFY2(m_rig->waitServerOutput("HTTP READY", 10000), m_rig->serverOutput().right(3000).constData());
}

void tst_HTTPSiege::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
}

void tst_HTTPSiege::freshAddressAnswered_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("dripThisOften");  // 0: all silent; 1: all drip; 2: every second one
    // 0: no heads (what drips is a head: slow lorises); 1: every connection
    // sends a whole head first (what drips is its body); 2: every second
    QTest::addColumn<int>("headThisOften");
    QTest::addColumn<int>("dripMs");
    QTest::newRow("no flood") << 0 << 0 << 0 << 0 << 0;
    const struct
    {
        int addresses;
        int perAddress;
    } shapes[] = {{8, 32}, {9, 32}, {50, 8}, {300, 1}};
    const struct
    {
        const char *name;
        int often;
    } kinds[] = {{"silent", 0}, {"slow loris", 1}, {"mixed", 2}};
    for (const auto &kind : kinds)
        for (const auto &shape : shapes)
            QTest::addRow("%s, %d x %d", kind.name, shape.addresses, shape.perAddress)
                << shape.addresses << shape.perAddress << kind.often << 0 << 1000;
    // Bodies after their heads, a byte every 2 s (128 bytes/s from 8 x 32).
    const struct
    {
        const char *name;
        int often;
        int headOften;
    } bodies[] = {{"slow bodies", 1, 1},
                  {"silent bodies", 0, 1},
                  {"slow bodies and slow lorises", 1, 2},
                  {"bodies slow and silent, slow lorises and silent", 2, 3}};
    for (const auto &kind : bodies)
        for (const auto &shape : {shapes[0], shapes[3]})
            QTest::addRow("%s, %d x %d", kind.name, shape.addresses, shape.perAddress)
                << shape.addresses << shape.perAddress << kind.often << kind.headOften << 2000;
}

void tst_HTTPSiege::freshAddressAnswered()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(int, dripThisOften);
    QFETCH(int, headThisOften);
    QFETCH(int, dripMs);
    std::unique_ptr<ConnectionFlood> flood;
    if (addresses > 0) {
        ConnectionFlood::Options options;
        options.port = 18080;
        for (int i = 0; i < addresses; ++i)
            options.sources << QStringLiteral("127.0.%1.%2").arg(10 + i / 200).arg(1 + i % 200);
        options.count = addresses * perAddress;
        // A head never done within its time-out, a body far below its rate.
        options.dripMs = dripThisOften > 0 ? dripMs : 0;
        options.dripThisOften = qMax(1, dripThisOften);
        if (headThisOften > 0) {
            options.head = "POST /status HTTP/1.1\r\nHost: flood\r\nContent-Length: "
                           + QByteArray::number(HTTPConstants::MaxBodyBytes) + "\r\n\r\n";
            options.headThisOften = headThisOften;
        }
        options.reopen = true;
        flood = std::make_unique<ConnectionFlood>(options);
        QString error;
        QVERIFY2(flood->start(&error), qPrintable(error));
        // Every connection has come once, and the daemon's are taken.
        const int taken = qMin(options.count, int(HTTPConstants::ConnectionLimit));
        QVERIFY2(
            waitUntil([&] { return flood->attempts() >= options.count && flood->established() >= taken; },
                      20000),
            qPrintable(QStringLiteral("%1 of %2 stand").arg(flood->established()).arg(options.count)));
    }

    // Each request from an address of its own that the flood does not use.
    QList<qint64> times;
    QStringList failures;
    for (int i = 0; i < Requests; ++i) {
        const CurlReply reply = CurlClient::run(
            {"--interface", QStringLiteral("127.0.9.%1").arg(i + 1), "http://127.0.0.1:18080/status"}, AnsweredWithinMs);
        if (reply.exitCode != 0 || reply.status != 200 || reply.elapsedMs >= AnsweredWithinMs)
            failures << QStringLiteral("request %1: curl %2, status %3, %4 ms %5")
                            .arg(i)
                            .arg(reply.exitCode)
                            .arg(reply.status)
                            .arg(reply.elapsedMs)
                            .arg(QString::fromLocal8Bit(reply.error.trimmed()));
        else
            times << reply.elapsedMs;
    }
    std::sort(times.begin(), times.end());
    qInfo().noquote() << QStringLiteral("%1 of %2 answered within %3 ms (median %4 ms, slowest %5 ms)%6")
                             .arg(times.size())
                             .arg(Requests)
                             .arg(AnsweredWithinMs)
                             .arg(times.isEmpty() ? -1 : times.at(times.size() / 2))
                             .arg(times.isEmpty() ? -1 : times.last())
                             .arg(flood ? QStringLiteral(
                                              ", %1 flood connections standing, %2 closed by the server")
                                              .arg(flood->established())
                                              .arg(flood->closedByServer())
                                        : QString());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    if (!flood)
        return;
    // The flood was at work all along: the server pushed its connections
    // out for the requests' sake, and it stands again.
    QVERIFY(flood->closedByServer() > 0);
    flood.reset();
    QCOMPARE(CurlClient::run({"http://127.0.0.1:18080/status"}).status, 200);
}

TQL_NETNS_TEST_MAIN(tst_HTTPSiege)
#include "tst_httpsiege.moc"
