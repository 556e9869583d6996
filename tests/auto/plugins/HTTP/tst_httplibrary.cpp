// libtql_http as the loader opens it, and loaded by the real TQL_Server (in
// a private network namespace) on a package whose resources hold a www
// folder, with curl as the client: the reply table, CORS only when the
// script sets it, the www folder's confinement, HEAD, the body limit, a
// request header for a route, a restart on another port from a route, a
// stop called by a route function, and the service under silent and slow
// connections: one host holds only its share of the connections, a
// request's head must come within the head time-out (2 s here, set in the
// server's configuration file), and its body at 1 KiB/s once that time
// has passed and whole within six of them (12 s).

#include <common/connectionflood.h>
#include <common/counterproject.h>
#include <common/curlclient.h>
#include <common/netnsrig.h>
#include <common/netpeers.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <neb/nbpluginloader.h>
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <HTTP/httpconstants.h>

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <vector>

#ifndef TQL_HTTP_LIBRARY
#error "TQL_HTTP_LIBRARY must name libtql_http"
#endif

namespace {

const char Script[] = R"js(
function status() { return '{"ok":true}'; }
function page() { return "<!DOCTYPE html><p>page</p>"; }
function number() { return 42; }
function object() { return {a: 1}; }
function post(args, body) { return "got " + body; }
function probe(args, body, headers) { return "probe " + headers["x-probe"]; }
function cors() { HTTP.setCorsOrigin("*"); return "on"; }
function move() { HTTP.start(18081); console.log("HTTP moved"); return "moved"; }
function stopper() {
    var t = Date.now();
    HTTP.stop();
    console.log("HTTP stop took " + (Date.now() - t) + " ms");
    return "stopped";
}
HTTP.bindRequest(HTTP.GET, "/status", "status");
HTTP.bindRequest(HTTP.GET, "/page", "page");
HTTP.bindRequest(HTTP.GET, "/number", "number");
HTTP.bindRequest(HTTP.GET, "/object", "object");
HTTP.bindRequest(HTTP.POST, "/post", "post");
HTTP.bindRequest(HTTP.GET, "/probe", "probe");
HTTP.bindRequest(HTTP.GET, "/cors", "cors");
HTTP.bindRequest(HTTP.GET, "/move", "move");
HTTP.bindRequest(HTTP.GET, "/stop", "stopper");
function server_started() {
    HTTP.start(18080);
    console.log("HTTP READY");
}
)js";

const QByteArray IndexHtml = "<!DOCTYPE html><html><body>building</body></html>\n";
const QByteArray Secret = "outside the www folder\n";

}  // namespace

class tst_HTTPLibrary : public QObject
{
    Q_OBJECT

private slots:
    void factories();
    void initTestCase();
    void cleanupTestCase();

    void replies_data();
    void replies();
    void confinedToWww();
    void headClosed();
    void bodies();
    void routeSeesHeader();
    void corsWhenSet();
    void oneHostCannotTakeTheServiceOffline();
    void headMustComeInTime();
    void bodyMustComeInTime_data();
    void bodyMustComeInTime();
    void secondStartLeavesOnlyTheNewPort();
    void stopCalledByARoute();

private:
    CurlReply get(const QString &path, const QStringList &extra = {}, int port = 18080) const
    {
        return CurlClient::run(extra
                               + QStringList{QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    }
    QList<QByteArray> serverLines(const QByteArray &text) const;

    std::unique_ptr<ServerRig> m_rig;
    bool m_floodsAllowed = false;
};

void tst_HTTPLibrary::factories()
{
    NBPluginLoader library;
    QVERIFY2(library.load(NBString(QStringLiteral(TQL_HTTP_LIBRARY))), qPrintable(library.errorString()));
    auto version = reinterpret_cast<int (*)()>(library.resolve("neb_loader_version"));
    auto list = reinterpret_cast<TQPluginListFunction>(library.resolve("getPluginList"));
    QVERIFY(version && list);
    QCOMPARE(version(), 2);
    const QList<TQPluginFactoryBase *> factories = list();
    QCOMPARE(factories.size(), 1);
    std::unique_ptr<TQPluginBase> plugin(factories.first()->createPlugin());
    QVERIFY(plugin && !plugin->parent());
    QCOMPARE(plugin->name(), QStringLiteral("HTTP"));
    QCOMPARE(plugin->type(), TQPluginBase::Script);
}

void tst_HTTPLibrary::initTestCase()
{
    if (!CurlClient::available())
        QSKIP("curl is not installed");
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the server needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    const QString work = m_rig->path(QStringLiteral("project"));
    QVERIFY(TestFiles::writeFile(work + QStringLiteral("/res/www/index.html"), IndexHtml));
    QVERIFY(TestFiles::writeFile(work + QStringLiteral("/res/www/style.css"), "p { margin: 0; }\n"));
    QVERIFY(TestFiles::writeFile(work + QStringLiteral("/res/www/docs/index.html"), "<!DOCTYPE html>docs\n"));
    QVERIFY(TestFiles::writeFile(work + QStringLiteral("/res/secret.txt"), Secret));
    // The floods' sockets, here and (through the daemon's slots) there.
    m_floodsAllowed = ServerRig::raiseDescriptorLimit(2048);
    QVERIFY(TestFiles::writeFile(m_rig->path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "http_head_timeout = 2\n"));
    const QString package = m_rig->path(QStringLiteral("http.baf"));
    QVERIFY(CounterProject::make(package, work, QStringLiteral("HTTP test"), QStringLiteral("http"), {}, {},
                                 Script, TQL::ServerData(),
                                 {QStringLiteral("www/"), QStringLiteral("secret.txt")}));
    QString error;
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));
    QVERIFY2(m_rig->waitServerOutput("HTTP READY", 10000), m_rig->serverOutput().right(3000).constData());
}

void tst_HTTPLibrary::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
}

QList<QByteArray> tst_HTTPLibrary::serverLines(const QByteArray &text) const
{
    QList<QByteArray> lines;
    for (const QByteArray &line : m_rig->serverOutput().split('\n'))
        if (line.contains(text))
            lines.append(line.mid(line.indexOf(text)));
    return lines;
}

void tst_HTTPLibrary::replies_data()
{
    QTest::addColumn<QStringList>("request");  // curl arguments, the path last
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("cacheControl");
    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray json = "application/json; charset=utf-8";
    QTest::newRow("file") << QStringList{"/"} << 200 << IndexHtml << html << QByteArray("public");
    QTest::newRow("style sheet") << QStringList{"/style.css"} << 200 << QByteArray("p { margin: 0; }\n")
                                 << QByteArray("text/css; charset=utf-8") << QByteArray("public");
    QTest::newRow("favicon") << QStringList{"/favicon.ico"} << 200 << QByteArray("\x89PNG")
                             << QByteArray("image/png; charset=utf-8") << QByteArray();
    QTest::newRow("route text") << QStringList{"/status"} << 200 << QByteArray("{\"ok\":true}") << json
                                << QByteArray();
    QTest::newRow("route page") << QStringList{"/page"} << 200 << QByteArray("<!DOCTYPE html><p>page</p>")
                                << html << QByteArray();
    QTest::newRow("route number") << QStringList{"/number"} << 200 << QByteArray("42") << json
                                  << QByteArray();
    QTest::newRow("POST route") << QStringList{"--data-binary", "a=1", "/post"} << 200
                                << QByteArray("got a=1") << json << QByteArray();
    QTest::newRow("route object") << QStringList{"/object"} << 400 << QByteArray() << QByteArray()
                                  << QByteArray();
    QTest::newRow("no route") << QStringList{"/nowhere"} << 400 << QByteArray() << QByteArray()
                              << QByteArray();
    QTest::newRow("folder") << QStringList{"/docs/"} << 400 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("GET route by POST")
        << QStringList{"-X", "POST", "/status"} << 400 << QByteArray() << QByteArray() << QByteArray();
}

void tst_HTTPLibrary::replies()
{
    QFETCH(QStringList, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, cacheControl);
    const QString path = request.takeLast();
    const CurlReply reply = get(path, request);
    QCOMPARE(reply.exitCode, 0);
    QCOMPARE(reply.status, status);
    if (QTest::currentDataTag() == QLatin1String("favicon"))
        QVERIFY(reply.body.startsWith(body) && reply.body.size() > 100);
    else
        QCOMPARE(reply.body, body);
    QCOMPARE(reply.header("content-type"), contentType);
    QCOMPARE(reply.header("cache-control"), cacheControl);
    // No CORS header until the script sets one.
    QVERIFY(!reply.hasHeader("access-control-allow-origin"));
}

void tst_HTTPLibrary::confinedToWww()
{
    // A link out of the www folder, planted in the server's unpacked
    // resources, and parent-folder steps: none of them reads the file.
    const QStringList unpacked =
        QDir(m_rig->path(QStringLiteral("tmp"))).entryList({QStringLiteral("tqa-*")}, QDir::Dirs);
    QCOMPARE(unpacked.size(), 1);
    const QString res = m_rig->path(QStringLiteral("tmp/") + unpacked.first() + QStringLiteral("/res"));
    QCOMPARE(TestFiles::readFile(res + QStringLiteral("/secret.txt")), Secret);
    QVERIFY(QFile::link(QStringLiteral("../secret.txt"), res + QStringLiteral("/www/secret.txt")));
    for (const QStringList &request :
         {QStringList{"/secret.txt"}, QStringList{"--path-as-is", "/../secret.txt"},
          QStringList{"--path-as-is", "/docs/../../secret.txt"},
          QStringList{"--path-as-is", "/%2e%2e/secret.txt"}}) {
        QStringList r = request;
        const QString path = r.takeLast();
        const CurlReply reply = get(path, r);
        QCOMPARE(reply.exitCode, 0);
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.body.contains(Secret));
    }
    QCOMPARE(get(QStringLiteral("/docs/index.html")).status, 200);
}

void tst_HTTPLibrary::headClosed()
{
    const CurlReply reply = get(QStringLiteral("/"), {"-I"});
    QCOMPARE(reply.exitCode, 52);  // "Empty reply from server"
    QCOMPARE(reply.status, 0);
    QVERIFY(waitUntil([this] { return !serverLines("[MicrohttpdServer] Unknown method!").isEmpty(); }, 5000));
}

void tst_HTTPLibrary::bodies()
{
    const QString big = m_rig->path(QStringLiteral("big.bin"));
    QVERIFY(TestFiles::writeFile(big, QByteArray(2 * 1024 * 1024, 'x')));
    const CurlReply tooLarge = get(QStringLiteral("/post"), {"--data-binary", "@" + big});
    QCOMPARE(tooLarge.exitCode, 0);
    QCOMPARE(tooLarge.status, 413);
    QCOMPARE(tooLarge.body, QByteArray());
    const QString zero = m_rig->path(QStringLiteral("zero.bin"));
    QVERIFY(TestFiles::writeFile(zero, QByteArray("ab\0cd", 5)));
    const CurlReply cut = get(QStringLiteral("/post"), {"--data-binary", "@" + zero});
    QCOMPARE(cut.status, 200);
    QCOMPARE(cut.body, QByteArray("got ab"));
}

void tst_HTTPLibrary::routeSeesHeader()
{
    const CurlReply reply = get(QStringLiteral("/probe"), {"-H", "X-Probe: lobby"});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("probe lobby"));
}

void tst_HTTPLibrary::corsWhenSet()
{
    QVERIFY(!get(QStringLiteral("/status")).hasHeader("access-control-allow-origin"));
    QCOMPARE(get(QStringLiteral("/cors")).body, QByteArray("on"));
    for (const char *path : {"/status", "/", "/favicon.ico"})
        QCOMPARE(get(QLatin1String(path)).header("access-control-allow-origin"), QByteArray("*"));
}

void tst_HTTPLibrary::oneHostCannotTakeTheServiceOffline()
{
    if (!m_floodsAllowed)
        QSKIP("the descriptor limit does not allow the flood's connections");
    // From one address: 300 connections that say nothing and 300 that send
    // a byte of a request head every 3 s, each opened again when closed.
    std::vector<std::unique_ptr<ConnectionFlood>> floods;
    for (int drip : {0, 3000}) {
        ConnectionFlood::Options options;
        options.port = 18080;
        options.sources = QStringList{QStringLiteral("127.0.0.1")};
        options.count = 300;
        options.dripMs = drip;
        options.reopen = true;
        floods.push_back(std::make_unique<ConnectionFlood>(options));
        QString error;
        QVERIFY2(floods.back()->start(&error), qPrintable(error));
    }
    const auto standing = [&] { return floods[0]->established() + floods[1]->established(); };
    // Every one of them has come, and the daemon holds what it lets one
    // address hold.
    QVERIFY2(waitUntil(
                 [&] {
                     return floods[0]->attempts() >= 300 && floods[1]->attempts() >= 300
                            && standing() >= HTTPConstants::ConnectionsPerAddress;
                 },
                 10000),
             qPrintable(QString::number(standing())));
    // Requests from another address are answered at once, again and again.
    for (int i = 0; i < 5; ++i) {
        const CurlReply reply =
            CurlClient::run({"--interface", "127.0.0.2", "http://127.0.0.1:18080/status"}, 5000);
        QVERIFY2(reply.exitCode == 0, reply.error.constData());
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.elapsedMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(reply.elapsedMs)));
        qInfo() << "answered in" << reply.elapsedMs << "ms with" << standing()
                << "flood connections standing";
        QTest::qWait(200);
    }
    qInfo() << standing() << "flood connections stand,"
            << floods[0]->closedByServer() + floods[1]->closedByServer() << "were closed";
    floods.clear();
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
}

void tst_HTTPLibrary::headMustComeInTime()
{
    if (!m_floodsAllowed)
        QSKIP("the descriptor limit does not allow the flood's connections");
    // A slow loris that never stops, and silent connections from twenty
    // addresses that fill every slot: all are closed once the head time-out
    // has passed, though each address stays within its share.
    ConnectionFlood::Options slow;
    slow.port = 18080;
    slow.sources = QStringList{QStringLiteral("127.0.2.1")};
    slow.count = 1;
    slow.dripMs = 300;
    ConnectionFlood loris(slow);
    ConnectionFlood::Options quiet;
    quiet.port = 18080;
    for (int i = 1; i <= 20; ++i)
        quiet.sources << QStringLiteral("127.0.3.%1").arg(i);
    quiet.count = 20 * 16;
    ConnectionFlood silent(quiet);
    QString error;
    QVERIFY2(loris.start(&error) && silent.start(&error), qPrintable(error));
    QVERIFY(waitUntil([&] { return loris.established() == 1 && silent.established() >= 200; }, 10000));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitUntil([&] { return loris.closedByServer() == 1; }, 6000));
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    // Those the daemon had no slot for wait in its backlog and get theirs
    // as the first ones go.
    QVERIFY(waitUntil([&] { return silent.established() == 0; }, 10000));
    QVERIFY(!serverLines("[ConnectionWatch] Warning: no request head within 2 s").isEmpty());
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
}

void tst_HTTPLibrary::bodyMustComeInTime_data()
{
    QTest::addColumn<int>("length");       // announced
    QTest::addColumn<int>("first");        // bytes of it sent with the head
    QTest::addColumn<int>("piece");        // then this many
    QTest::addColumn<int>("everyMs");      // this often (0: nothing more)
    QTest::addColumn<int>("status");       // 200: answered; 408: late, and closed
    QTest::addColumn<int>("notBeforeMs");  // the 408 does not come before
    // Grace: the head time-out (2 s); then 1 KiB/s; whole within 12 s.
    QTest::newRow("whole at once") << 100 << 100 << 0 << 0 << 200 << 0;
    QTest::newRow("steady, above the rate") << 8192 << 0 << 1024 << 250 << 200 << 0;
    QTest::newRow("silent after the head") << 100 << 0 << 0 << 0 << 408 << 2000;
    QTest::newRow("a byte every 500 ms") << 1000 << 0 << 1 << 500 << 408 << 2000;
    QTest::newRow("half, then silent") << 2048 << 1024 << 0 << 0 << 408 << 3000;
    QTest::newRow("above the rate, not whole in time") << 64 * 1024 << 0 << 1024 << 400 << 408 << 12000;
}

void tst_HTTPLibrary::bodyMustComeInTime()
{
    QFETCH(int, length);
    QFETCH(int, first);
    QFETCH(int, piece);
    QFETCH(int, everyMs);
    QFETCH(int, status);
    QFETCH(int, notBeforeMs);
    const int lateBefore = serverLines("request body slower than").size();
    RawTcp peer = RawTcp::connectTo(18080);
    QVERIFY(peer.isValid());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(peer.send("POST /post HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(length)
                      + "\r\n\r\n" + QByteArray(first, 'b')));
    int sent = first;
    qint64 nextMs = everyMs;
    QByteArray reply;
    bool closed = false;
    const QByteArray answered = "got " + QByteArray(length, 'b');
    // A lockout check: the bound only tells a late body that is never
    // closed (held for the library's 60 s since the last byte) from a slow
    // machine.
    const int withinMs = notBeforeMs + 8000;
    while (!closed && clock.elapsed() < withinMs && !(status == 200 && reply.endsWith(answered))) {
        reply += peer.receive(20, &closed);
        // A peer that has its answer stops sending.
        if (everyMs > 0 && sent < length && clock.elapsed() >= nextMs && reply.isEmpty() && !closed) {
            const int n = qMin(piece, length - sent);
            peer.send(QByteArray(n, 'b'));
            sent += n;
            nextMs += everyMs;
        }
    }
    const qint64 ms = clock.elapsed();
    qInfo() << "status line" << reply.left(reply.indexOf('\r')) << "after" << ms << "ms," << sent << "of"
            << length << "bytes sent";
    if (status == 200) {
        QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
        QVERIFY2(reply.endsWith(answered), reply.left(200).constData());
        return;
    }
    QVERIFY2(closed, qPrintable(QStringLiteral("still open after %1 ms").arg(ms)));
    QVERIFY2(reply.startsWith("HTTP/1.1 408"), reply.constData());
    QVERIFY2(ms >= notBeforeMs - 50, qPrintable(QStringLiteral("closed after %1 ms").arg(ms)));
    QVERIFY(waitUntil([&] { return serverLines("request body slower than").size() > lateBefore; }, 15000));
    QVERIFY(serverLines("request body slower than 1024 bytes/s after 2 s, or not whole within 12 s: "
                        "answered 408 and closed")
                .size()
            > lateBefore);
    // The service goes on.
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
}

void tst_HTTPLibrary::secondStartLeavesOnlyTheNewPort()
{
    // Restarted from inside a route: that request's reply is lost with the
    // old daemon.
    get(QStringLiteral("/move"));
    QVERIFY(m_rig->waitServerOutput("HTTP moved", 5000));
    QCOMPARE(get(QStringLiteral("/status"), {}, 18081).status, 200);
    QCOMPARE(get(QStringLiteral("/status")).exitCode, 7);  // connection refused
}

void tst_HTTPLibrary::stopCalledByARoute()
{
    const CurlReply reply = get(QStringLiteral("/stop"), {}, 18081);
    QVERIFY(reply.status != 200);
    QVERIFY(m_rig->waitServerOutput("HTTP stop took", 5000));
    const QList<QByteArray> took = serverLines("HTTP stop took ");
    QCOMPARE(took.size(), 1);
    const int ms = took.first().split(' ').value(3).toInt();
    QVERIFY2(ms < 1000, took.first().constData());
    QCOMPARE(get(QStringLiteral("/status"), {}, 18081).exitCode, 7);
    QVERIFY(m_rig->serverRunning());
}

TQL_NETNS_TEST_MAIN(tst_HTTPLibrary)
#include "tst_httplibrary.moc"
