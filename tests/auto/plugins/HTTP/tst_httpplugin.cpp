// The HTTP plug-in in this process, under the real script engine, with
// curl as the client: the reply table, the www folder's confinement, the
// body limit, request headers for routes, the CORS origin, and stopping
// while a route's function runs.

#include <HTTP/httpconstants.h>
#include <HTTP/httpplugin.h>
#include <common/curlclient.h>
#include <common/messagecapture.h>
#include <common/scriptrun.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <shared/tqpluginsloader.h>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char Script[] = R"js(
var posted = [];
var stopMs = -1;
function status() { return '{"ok":true}'; }
function page() { return "<!DOCTYPE html><html>page</html>"; }
function lower() { return "<!doctype html><html>lower</html>"; }
function number() { return 42; }
function fraction() { return 0.5; }
function object() { return {a: 1}; }
function array() { return [1, 2]; }
function empty() { return ""; }
function nothing() { }
function flag() { return false; }
function thrower() { throw new Error("boom"); }
function post(args, body) { posted.push(JSON.stringify([args, body])); return "got " + body; }
function probe(args, body, headers) { return headers["x-probe"] + "|" + headers["user-agent"]; }
function two(args, body) { return "two " + JSON.stringify(args) + " " + body; }
function stopper() { var t = Date.now(); HTTP.stop(); stopMs = Date.now() - t; return "stopped"; }
function slow() { var end = Date.now() + 3000; while (Date.now() < end) {} return "late"; }
function fav() { return "route"; }
function utf() { return "\u00e9t\u00e9"; }
HTTP.bindRequest(HTTP.GET, "/status", "status");
HTTP.bindRequest(HTTP.GET, "/page", "page");
HTTP.bindRequest(HTTP.GET, "/lower", "lower");
HTTP.bindRequest(HTTP.GET, "/number", "number");
HTTP.bindRequest(HTTP.GET, "/fraction", "fraction");
HTTP.bindRequest(HTTP.GET, "/object", "object");
HTTP.bindRequest(HTTP.GET, "/array", "array");
HTTP.bindRequest(HTTP.GET, "/empty", "empty");
HTTP.bindRequest(HTTP.GET, "/nothing", "nothing");
HTTP.bindRequest(HTTP.GET, "/flag", "flag");
HTTP.bindRequest(HTTP.GET, "/thrower", "thrower");
HTTP.bindRequest(HTTP.GET, "/missing-function", "noSuchFunction");
HTTP.bindRequest(HTTP.GET, "/a", "number");
HTTP.bindRequest(HTTP.GET, "/a", "page");
HTTP.bindRequest(HTTP.GET, "/unbound", "status");
HTTP.bindRequest(HTTP.GET, "/unbound", "");
HTTP.bindRequest(3, "/put", "status");
HTTP.bindRequest(HTTP.POST, "/post", "post");
HTTP.bindRequest(HTTP.POST, "/two", "two");
HTTP.bindRequest(HTTP.GET, "/probe", "probe");
HTTP.bindRequest(HTTP.GET, "/stopper", "stopper");
HTTP.bindRequest(HTTP.GET, "/slow", "slow");
HTTP.bindRequest(HTTP.GET, "/favicon.ico", "fav");
HTTP.bindRequest(HTTP.GET, "/docs/", "");
HTTP.bindRequest(HTTP.GET, "/utf", "utf");
HTTP.bindRequest(HTTP.GET, "/caf\u00e9", "status");
)js";

// Written to www/index.html and compared byte for byte in replies(), the final newline included.
const QByteArray IndexHtml = "<!DOCTYPE html><html><body>index</body></html>\n";
const QByteArray Secret = "the secret outside www\n";

}  // namespace

// Runs one plug-in object through the whole test program while the script around it comes and
// goes. initTestCase() builds the folders and registers the plug-in once; QTest then calls init()
// and cleanup() around each test function and each data row, so a row starts with a running
// server, a fresh script and no recorded posts. What is set on the plug-in itself outlives a
// script, which is why cleanup() resets it. Requests go out through get(), or through curl or a
// socket directly where the address or the bytes on the wire matter.
class tst_HTTPPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identity();
    void replies_data();
    void replies();
    void otherMethodsClosed_data();
    void otherMethodsClosed();
    void postBodies_data();
    void postBodies();
    void routeSeesHeaders();
    void corsOrigin();
    void faviconFileWins();
    void noWwwFolder();
    void peerGoneBeforeTheBody();
    void stopFromARoute();
    void routeWaitBounded();
    void secondStartMovesThePort();
    void bindAddress();
    void teardownStops();

private:
    bool startServer(const QString &resources);
    QString url(const QString &path) const;
    CurlReply get(const QString &path, const QStringList &extra = {}) const;

    // Holds res, bare/res and the body.bin of postBodies(); QTemporaryDir removes them all when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    HTTPPlugin *m_plugin = nullptr;  // a built-in: the loader's list owns it
    // Started only through startServer(). A test that wants another resource folder has to stop it
    // first and start it again, as noWwwFolder() does.
    ScriptRun m_run;
};

// Runs once, before the first init(). A skip here skips the whole class, so no test meets the null
// m_plugin.
void tst_HTTPPlugin::initTestCase()
{
    if (!CurlClient::available())
        QSKIP("curl is not installed");
    QVERIFY(m_dir.isValid());
    // res/www with a page, a style sheet, a folder with its own index, an
    // empty file, and two ways out: a link to a file beside www and a
    // link to /etc.
    const QString www = m_dir.filePath(QStringLiteral("res/www"));
    // Nothing above creates www, so the writes count on writeFile() to make missing parent
    // folders. They also have to come before the links, which need www to exist.
    QVERIFY(TestFiles::writeFile(www + QStringLiteral("/index.html"), IndexHtml));
    QVERIFY(TestFiles::writeFile(www + QStringLiteral("/style.css"), "body { color: red; }\n"));
    QVERIFY(TestFiles::writeFile(www + QStringLiteral("/docs/index.html"), "<!DOCTYPE html>docs\n"));
    QVERIFY(TestFiles::writeFile(www + QStringLiteral("/data.json"), "{\"a\": 1}\n"));
    QVERIFY(TestFiles::writeFile(www + QStringLiteral("/empty.txt"), QByteArray()));
    QVERIFY(TestFiles::writeFile(m_dir.filePath(QStringLiteral("res/secret.txt")), Secret));
    // The first argument is the target, stored as given. A relative one is resolved from the
    // link's own folder, so "../secret.txt" in www means res/secret.txt.
    QVERIFY(QFile::link(QStringLiteral("../secret.txt"), www + QStringLiteral("/secret.txt")));
    QVERIFY(QFile::link(QStringLiteral("/etc"), www + QStringLiteral("/etc")));
    // The counterpart to the two links above: its target stays below www, so it has to be served.
    // It keeps the confinement from being met by refusing links altogether.
    QVERIFY(QFile::link(QStringLiteral("docs/index.html"), www + QStringLiteral("/inside.html")));
    // A resource folder that exists but has no www in it, for noWwwFolder().
    QVERIFY(TestFiles::writeFile(m_dir.filePath(QStringLiteral("bare/res/readme.txt")), "no www here\n"));

    m_plugin = new HTTPPlugin;
    // Has to happen before the first init(), because the script uses the HTTP object as soon as it
    // is evaluated.
    TQPluginsLoader::addBuiltinPlugin(m_plugin);
}

// Returns true only if the script ran without an error and the server is listening afterwards. The
// second check matters because a start can fail without failing the script: bindAddress() shows a
// bad address that ends in a log line and a stopped server.
bool tst_HTTPPlugin::startServer(const QString &resources)
{
    TQL::ServerData data;
    data.resourceDir = resources;
    QString error;
    // Port 0 lets the system pick a free port, so parallel runs do not collide; url() asks the
    // server which one it got. fromLatin1() loses nothing, as the script text is ASCII.
    if (!m_run.start(data, QString::fromLatin1(Script) + QStringLiteral("HTTP.start(0, '127.0.0.1');\n"),
                     &error)) {
        qWarning().noquote() << "script failed:" << error;
        return false;
    }
    return m_plugin->server()->isRunning();
}

void tst_HTTPPlugin::init()
{
    QVERIFY(startServer(m_dir.filePath(QStringLiteral("res"))));
}

// The plug-in keeps its CORS origin and route wait after the script is gone. Without the two
// resets, a corsOrigin() that failed halfway would break the header check in replies(), and the
// 300 ms of routeWaitBounded() would apply to the tests after it.
void tst_HTTPPlugin::cleanup()
{
    m_run.stop();
    m_plugin->setCorsOrigin(QString());
    m_plugin->server()->setRouteWait(HTTPConstants::RouteWaitMs);
}

// Expects a path that is already percent-encoded. The path must be the last arg(): for
// "/%2e%2e/secret.txt" a later arg() would take the "%2" in it for a place marker and damage the
// URL. The port is read on each call because a restart changes it.
QString tst_HTTPPlugin::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_plugin->server()->port()).arg(path);
}

// The options go before the URL: get("/status", {"-X", "POST"}) runs curl with -X POST and then
// the address.
CurlReply tst_HTTPPlugin::get(const QString &path, const QStringList &extra) const
{
    return CurlClient::run(extra + QStringList{url(path)});
}

void tst_HTTPPlugin::identity()
{
    QCOMPARE(m_plugin->name(), QStringLiteral("HTTP"));
    QCOMPARE(m_plugin->description(), QStringLiteral("HTTP Server"));
    QCOMPARE(m_plugin->version(), QStringLiteral("0.1"));
    QCOMPARE(m_plugin->type(), TQPluginBase::Script);
    // Fixes the numbers scripts may have written out. It also shows that the 3 used for "/put"
    // lies outside the named methods.
    QCOMPARE(m_run.json(QStringLiteral("[HTTP.Unknown, HTTP.GET, HTTP.POST]")), QStringLiteral("[0,1,2]"));
    // A PNG file starts with the byte 0x89 and the letters PNG.
    QVERIFY(m_plugin->server()->favicon().startsWith("\x89PNG"));
    // The server reports the resolved path. The temporary folder may itself be reached through a
    // link, so the expected side has to be resolved too before the texts can be equal.
    QCOMPARE(m_plugin->server()->wwwRoot(),
             QFileInfo(m_dir.filePath(QStringLiteral("res/www"))).canonicalFilePath());
}

// The rows follow a pattern: a file from www comes with "public" as its cache control, while
// routes and the built-in icon come without one. Each refusal is a 400 with no body and no content
// type, whatever the reason, so a client cannot tell a link out of www from a missing file.
void tst_HTTPPlugin::replies_data()
{
    QTest::addColumn<QStringList>("request");  // curl arguments before the URL, then the path last
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("cacheControl");
    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray json = "application/json; charset=utf-8";
    QTest::newRow("index") << QStringList{"/"} << 200 << IndexHtml << html << QByteArray("public");
    QTest::newRow("index by name") << QStringList{"/index.html"} << 200 << IndexHtml << html
                                   << QByteArray("public");
    QTest::newRow("style sheet") << QStringList{"/style.css"} << 200 << QByteArray("body { color: red; }\n")
                                 << QByteArray("text/css; charset=utf-8") << QByteArray("public");
    QTest::newRow("json file") << QStringList{"/data.json"} << 200 << QByteArray("{\"a\": 1}\n")
                               << QByteArray("application/json; charset=utf-8") << QByteArray("public");
    QTest::newRow("a link inside www") << QStringList{"/inside.html"} << 200
                                       << QByteArray("<!DOCTYPE html>docs\n") << html << QByteArray("public");
    // Only "/" is completed to index.html. For "/docs/" the index has to be asked for by name, as
    // the next row does; the script's empty binding of that path adds no route.
    QTest::newRow("folder not completed")
        << QStringList{"/docs/"} << 400 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("folder's own index")
        << QStringList{"/docs/index.html"} << 200 << QByteArray("<!DOCTYPE html>docs\n") << html
        << QByteArray("public");
    QTest::newRow("folder without slash")
        << QStringList{"/docs"} << 400 << QByteArray() << QByteArray() << QByteArray();
    // A file of zero bytes is answered like one that does not exist.
    QTest::newRow("empty file") << QStringList{"/empty.txt"} << 400 << QByteArray() << QByteArray()
                                << QByteArray();
    QTest::newRow("link out of www") << QStringList{"/secret.txt"} << 400 << QByteArray() << QByteArray()
                                     << QByteArray();
    QTest::newRow("link to /etc") << QStringList{"/etc/hostname"} << 400 << QByteArray() << QByteArray()
                                  << QByteArray();
    // curl removes "/../" from a path before sending it. Without --path-as-is the server would
    // receive "/secret.txt", and the row would test the link instead of the parent step.
    QTest::newRow("parent step") << QStringList{"--path-as-is", "/../secret.txt"} << 400 << QByteArray()
                                 << QByteArray() << QByteArray();
    QTest::newRow("parent steps deep") << QStringList{"--path-as-is", "/docs/../../secret.txt"} << 400
                                       << QByteArray() << QByteArray() << QByteArray();
    // %2e is an escaped dot, so this is the same step as "/../secret.txt" once decoded. It fails
    // if the check is made on the text before decoding.
    QTest::newRow("parent step escaped") << QStringList{"--path-as-is", "/%2e%2e/secret.txt"} << 400
                                         << QByteArray() << QByteArray() << QByteArray();
    // What counts is where the path ends: "/docs/../index.html" resolves to www/index.html and is
    // served.
    QTest::newRow("parent step inside") << QStringList{"--path-as-is", "/docs/../index.html"} << 200
                                        << IndexHtml << html << QByteArray("public");
    // The body column stays empty because the icon's bytes come from the server; replies() treats
    // this row apart by its tag. The type also shows that the bound route "fav" was not used.
    QTest::newRow("favicon") << QStringList{"/favicon.ico"} << 200 << QByteArray()
                             << QByteArray("image/png; charset=utf-8") << QByteArray();
    QTest::newRow("route json") << QStringList{"/status"} << 200 << QByteArray("{\"ok\":true}") << json
                                << QByteArray();
    QTest::newRow("route html") << QStringList{"/page"} << 200
                                << QByteArray("<!DOCTYPE html><html>page</html>") << html << QByteArray();
    // Text is sent as HTML only if it starts with the doctype in the spelling of "/page". The
    // lower-case one falls back to the JSON type that other text gets.
    QTest::newRow("route html, other case")
        << QStringList{"/lower"} << 200 << QByteArray("<!doctype html><html>lower</html>") << json
        << QByteArray();
    QTest::newRow("route number") << QStringList{"/number"} << 200 << QByteArray("42") << json
                                  << QByteArray();
    QTest::newRow("route fraction") << QStringList{"/fraction"} << 200 << QByteArray("0.5") << json
                                    << QByteArray();
    // false is a reply with the text "false", not a missing one; only an empty text, as from
    // empty(), or no value is refused.
    QTest::newRow("route boolean") << QStringList{"/flag"} << 200 << QByteArray("false") << json
                                   << QByteArray();
    QTest::newRow("route text in UTF-8")
        << QStringList{"/utf"} << 200 << QByteArray("\xc3\xa9t\xc3\xa9") << json << QByteArray();
    QTest::newRow("route path in UTF-8")
        << QStringList{"/caf%C3%A9"} << 200 << QByteArray("{\"ok\":true}") << json << QByteArray();
    QTest::newRow("route object") << QStringList{"/object"} << 400 << QByteArray() << QByteArray()
                                  << QByteArray();
    QTest::newRow("route array") << QStringList{"/array"} << 400 << QByteArray() << QByteArray()
                                 << QByteArray();
    QTest::newRow("route empty text")
        << QStringList{"/empty"} << 400 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("route undefined") << QStringList{"/nothing"} << 400 << QByteArray() << QByteArray()
                                     << QByteArray();
    QTest::newRow("route throws") << QStringList{"/thrower"} << 400 << QByteArray() << QByteArray()
                                  << QByteArray();
    QTest::newRow("route without function")
        << QStringList{"/missing-function"} << 400 << QByteArray() << QByteArray() << QByteArray();
    // "/a" was bound to number and then to page. A body of "42" here would mean that the first
    // binding had won.
    QTest::newRow("bound twice: the second")
        << QStringList{"/a"} << 200 << QByteArray("<!DOCTYPE html><html>page</html>") << html << QByteArray();
    QTest::newRow("bound to nothing")
        << QStringList{"/unbound"} << 400 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("no route") << QStringList{"/nowhere"} << 400 << QByteArray() << QByteArray()
                              << QByteArray();
    QTest::newRow("paths are exact") << QStringList{"/status/"} << 400 << QByteArray() << QByteArray()
                                     << QByteArray();
    QTest::newRow("query is no part of the path")
        << QStringList{"/status?x=1"} << 200 << QByteArray("{\"ok\":true}") << json << QByteArray();
    // "/status" is bound for GET alone: the method is part of a route's key, and a POST does not
    // fall back to the GET binding.
    QTest::newRow("GET route by POST")
        << QStringList{"-X", "POST", "/status"} << 400 << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("no static files by POST")
        << QStringList{"-X", "POST", "/index.html"} << 400 << QByteArray() << QByteArray() << QByteArray();
}

void tst_HTTPPlugin::replies()
{
    QFETCH(QStringList, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, cacheControl);
    // takeLast() also removes the path from the list, so what is left in request is just the curl
    // options, possibly none.
    const QString path = request.takeLast();
    const CurlReply reply = get(path, request);
    QCOMPARE(reply.exitCode, 0);
    QCOMPARE(reply.status, status);
    if (QTest::currentDataTag() == QLatin1String("favicon"))
        QCOMPARE(reply.body, m_plugin->server()->favicon());
    else
        QCOMPARE(reply.body, body);
    // An empty expected value stands for a header that is not there, which is how the 400 rows use
    // it.
    QCOMPARE(reply.header("content-type"), contentType);
    QCOMPARE(reply.header("cache-control"), cacheControl);
    // Holds because no origin is set by default and cleanup() clears one left by another test.
    QVERIFY(!reply.hasHeader("access-control-allow-origin"));
    QVERIFY(!reply.body.contains(Secret));
}

void tst_HTTPPlugin::otherMethodsClosed_data()
{
    QTest::addColumn<QStringList>("request");
    QTest::newRow("HEAD") << QStringList{"-I"};
    QTest::newRow("PUT, bound as method 3") << QStringList{"-X", "PUT"};
    QTest::newRow("DELETE") << QStringList{"-X", "DELETE"};
    // Method names are case-sensitive in HTTP, so "get" is not GET.
    QTest::newRow("get in lower case") << QStringList{"-X", "get"};
}

void tst_HTTPPlugin::otherMethodsClosed()
{
    QFETCH(QStringList, request);
    // Has to exist before the request is sent, since the message is logged while curl is still
    // running.
    MessageCapture log(MessageCapture::Quiet);
    // contains() compares whole list entries, so only the PUT row goes to "/put", the path bound
    // with method 3. The point is that such a binding still opens no way in; the other rows use
    // "/", which a GET would get.
    const QString path =
        request.contains(QLatin1String("PUT")) ? QStringLiteral("/put") : QStringLiteral("/");
    const CurlReply reply = get(path, request);
    // Closed without a reply: curl's "Empty reply from server".
    QCOMPARE(reply.exitCode, 52);
    QCOMPARE(reply.status, 0);
    QCOMPARE(log.matching(QStringLiteral("[MicrohttpdServer] Unknown method!")).size(), 1);
}

void tst_HTTPPlugin::postBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("form fields as raw text")
        << QByteArray("a=1&b=%20") << QStringList() << 200 << QByteArray("got a=1&b=%20");
    // The length is passed because the constructor would otherwise stop at the zero byte itself
    // and send just "ab". All five bytes go out, and the script's function sees the two before the
    // zero.
    QTest::newRow("cut at a zero byte")
        << QByteArray("ab\0cd", 5) << QStringList() << 200 << QByteArray("got ab");
    QTest::newRow("no body") << QByteArray() << QStringList() << 200 << QByteArray("got ");
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9") << QStringList() << 200 << QByteArray("got \xc3\xa9");
    // The limit is inclusive: a body of exactly MaxBodyBytes reaches the function and comes back
    // with "got " in front.
    QTest::newRow("at the limit") << QByteArray(int(HTTPConstants::MaxBodyBytes), 'x') << QStringList() << 200
                                  << "got " + QByteArray(int(HTTPConstants::MaxBodyBytes), 'x');
    QTest::newRow("2 MiB") << QByteArray(2 * 1024 * 1024, 'x') << QStringList() << 413 << QByteArray();
    // A chunked request has no Content-Length, so the server cannot refuse it from the headers and
    // has to count the bytes as they come in. One byte more than the row above tips it from 200 to
    // 413.
    QTest::newRow("one byte over, chunked")
        << QByteArray(int(HTTPConstants::MaxBodyBytes) + 1, 'x')
        << QStringList{"-H", "Transfer-Encoding: chunked"} << 413 << QByteArray();
    QTest::newRow("2 MiB chunked") << QByteArray(2 * 1024 * 1024, 'x')
                                   << QStringList{"-H", "Transfer-Encoding: chunked"} << 413 << QByteArray();
}

void tst_HTTPPlugin::postBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    const QString file = m_dir.filePath(QStringLiteral("body.bin"));
    // The body travels through a file because 2 MiB may not fit on a command line, and an argument
    // cannot hold a zero byte. --data-binary sends it unchanged, line ends included.
    QVERIFY(TestFiles::writeFile(file, body));
    const CurlReply r = get(QStringLiteral("/post?x=1&y&x=2"),
                            options + QStringList{"-X", "POST", "--data-binary", "@" + file});
    // Checked for the 413 rows as well: the client gets a complete reply, not a connection cut
    // while it is still sending.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, reply);
    if (status == 200) {
        // The query reaches the script, a name given twice with its later
        // value, a name without one with an empty text.
        const QString posted = m_run.eval(QStringLiteral("posted[posted.length - 1]")).toString();
        // The script records JSON.stringify([args, body]), so "x=1&y&x=2" gives [{"x":"2","y":""},
        // followed by the body. Only the start is compared, and the failure text is cut to 80
        // characters, as the body can be as long as the limit.
        QVERIFY2(posted.startsWith(QStringLiteral("[{\"x\":\"2\",\"y\":\"\"},")),
                 qPrintable(posted.left(80)));
    } else {
        // A refused body never reaches post(). Zero is the right count because init() ran the
        // script anew for this row.
        QCOMPARE(m_run.eval(QStringLiteral("posted.length")).toInt(), 0);
    }
}

void tst_HTTPPlugin::routeSeesHeaders()
{
    // curl sends the name as "X-Probe" while the script looks up "x-probe": the names reach the
    // function in lower case.
    const CurlReply r = get(QStringLiteral("/probe"), {"-H", "X-Probe: yes", "-A", "agent/1.0"});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray("yes|agent/1.0"));
    // A function of two arguments works as before.
    const CurlReply two = get(QStringLiteral("/two?k=v"), {"-X", "POST", "--data-binary", "body"});
    QCOMPARE(two.status, 200);
    QCOMPARE(two.body, QByteArray("two {\"k\":\"v\"} body"));
}

void tst_HTTPPlugin::corsOrigin()
{
    QVERIFY(!get(QStringLiteral("/status")).hasHeader("access-control-allow-origin"));
    m_run.eval(QStringLiteral("HTTP.setCorsOrigin('*')"));
    // One path for each source of a good reply: a route, a file from www and the built-in icon.
    // The origin was set on a running server and applies from the next request on.
    for (const char *path : {"/status", "/", "/favicon.ico"}) {
        const CurlReply r = get(QLatin1String(path));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("access-control-allow-origin"), QByteArray("*"));
    }
    // Error replies carry none.
    QVERIFY(!get(QStringLiteral("/nowhere")).hasHeader("access-control-allow-origin"));
    m_run.eval(QStringLiteral("HTTP.setCorsOrigin('https://panel.example')"));
    QCOMPARE(get(QStringLiteral("/status")).header("access-control-allow-origin"),
             QByteArray("https://panel.example"));
    {
        MessageCapture log(MessageCapture::Quiet);
        // The doubled backslashes leave \r\n for the script engine, which turns them into a real
        // line break. Put into the reply as it is, the value would add a Set-Cookie header of its
        // own.
        m_run.eval(QStringLiteral("HTTP.setCorsOrigin('https://a.example\\r\\nSet-Cookie: x=1')"));
        QCOMPARE(log.matching(QStringLiteral("an origin is one line of printable ASCII")).size(), 1);
    }
    const CurlReply r = get(QStringLiteral("/status"));
    QVERIFY(!r.hasHeader("access-control-allow-origin"));
    QVERIFY(!r.hasHeader("set-cookie"));
    m_run.eval(QStringLiteral("HTTP.setCorsOrigin('')"));
    QVERIFY(!get(QStringLiteral("/status")).hasHeader("access-control-allow-origin"));
}

void tst_HTTPPlugin::faviconFileWins()
{
    const QString file = m_dir.filePath(QStringLiteral("res/www/favicon.ico"));
    QVERIFY(TestFiles::writeFile(file, "ICON"));
    const CurlReply own = get(QStringLiteral("/favicon.ico"));
    // Removed before the first comparison, because a failing QCOMPARE leaves the function at once
    // and the file would then change the "/favicon.ico" replies of later tests.
    QFile::remove(file);
    QCOMPARE(own.status, 200);
    QCOMPARE(own.body, QByteArray("ICON"));
    QCOMPARE(own.header("cache-control"), QByteArray("public"));
    // Without it, the built-in one, never the route bound to the path.
    MessageCapture log(MessageCapture::Quiet);
    const CurlReply builtIn = get(QStringLiteral("/favicon.ico"));
    QCOMPARE(builtIn.body, m_plugin->server()->favicon());
    QCOMPARE(log.matching(QStringLiteral("send favicon %1 bytes").arg(builtIn.body.size())).size(), 1);
}

void tst_HTTPPlugin::noWwwFolder()
{
    m_run.stop();
    QVERIFY(startServer(m_dir.filePath(QStringLiteral("bare/res"))));
    QCOMPARE(m_plugin->server()->wwwRoot(), QString());
    QCOMPARE(get(QStringLiteral("/")).status, 400);
    // readme.txt does exist in this resource folder, but files are served from www alone and never
    // from the folder around it.
    QCOMPARE(get(QStringLiteral("/readme.txt")).status, 400);
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
    QCOMPARE(get(QStringLiteral("/favicon.ico")).body, m_plugin->server()->favicon());
    // No resources at all: not the machine's /www either.
    m_run.stop();
    // With an empty folder name, simply adding "/www" would give an absolute path at the root of
    // the file system.
    QVERIFY(startServer(QString()));
    QCOMPARE(m_plugin->server()->wwwRoot(), QString());
}

void tst_HTTPPlugin::peerGoneBeforeTheBody()
{
    // A POST whose peer goes away halfway through its body: the route's
    // function is not called for what came.
    QTcpSocket socket;
    // A plain socket, since curl would send the whole body. The header promises 100 bytes and 10
    // follow.
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_plugin->server()->port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly ten b");
    QVERIFY(socket.waitForBytesWritten(5000));
    // Waiting for the count to reach 1 makes sure that the server has taken the connection.
    // Without this the wait for 0 below could succeed before the server had noticed the client.
    QVERIFY(waitUntil([this] { return m_plugin->server()->connections() == 1; }, 5000));
    // abort() drops the connection at once instead of closing it in order.
    socket.abort();
    QVERIFY(waitUntil([this] { return m_plugin->server()->connections() == 0; }, 5000));
    QCOMPARE(m_run.eval(QStringLiteral("posted.length")).toInt(), 0);
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
}

void tst_HTTPPlugin::stopFromARoute()
{
    const CurlReply r = get(QStringLiteral("/stopper"));
    // The request that stopped the server gets no reply; the function's
    // call to stop() did not wait for its own thread.
    QVERIFY(r.status != 200);
    // curl can return before the function has finished, as the connection ends during HTTP.stop()
    // and stopMs is set after it. The start value of -1 tells "not yet" from a stop that took 0
    // ms.
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("stopMs")).toInt() >= 0; }, 5000));
    const int stopMs = m_run.eval(QStringLiteral("stopMs")).toInt();
    QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
    QVERIFY(!m_plugin->server()->isRunning());
    // A stopped server ignores stop.
    m_run.eval(QStringLiteral("HTTP.stop()"));
    QVERIFY(!m_plugin->server()->isRunning());
}

void tst_HTTPPlugin::routeWaitBounded()
{
    m_plugin->server()->setRouteWait(300);
    MessageCapture log(MessageCapture::Quiet);
    const CurlReply r = get(QStringLiteral("/slow"));
    QCOMPARE(r.status, 400);
    // slow() keeps the script busy for 3000 ms and the wait is 300 ms. An answer in under 2500 ms
    // can therefore only come from the wait running out.
    QVERIFY2(r.elapsedMs < 2500, qPrintable(QString::number(r.elapsedMs)));
    QCOMPARE(log.matching(QStringLiteral("no reply for /slow within 300 ms")).size(), 1);
    // The script ends its function meanwhile; the server goes on.
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
}

void tst_HTTPPlugin::secondStartMovesThePort()
{
    const int first = m_plugin->server()->port();
    QVERIFY(first > 0);
    // A start on a running server replaces it. The script is not evaluated again here, so the
    // routes used below are the ones bound before.
    m_run.eval(QStringLiteral("HTTP.start(0, '127.0.0.1')"));
    const int second = m_plugin->server()->port();
    QVERIFY(second > 0 && second != first);
    QCOMPARE(get(QStringLiteral("/status")).status, 200);
    // Built by hand because url() would now give the new port. The old one has to be closed, not
    // just unused.
    const CurlReply old = CurlClient::run({QStringLiteral("http://127.0.0.1:%1/status").arg(first)});
    QCOMPARE(old.exitCode, 7);  // connection refused
    // Routes survive the restart.
    QCOMPARE(get(QStringLiteral("/number")).body, QByteArray("42"));
}

void tst_HTTPPlugin::bindAddress()
{
    // Bound to 127.0.0.2, it does not answer on 127.0.0.1.
    m_run.eval(QStringLiteral("HTTP.start(0, '127.0.0.2')"));
    const int port = m_plugin->server()->port();
    QVERIFY(port > 0);
    QCOMPARE(CurlClient::run({QStringLiteral("http://127.0.0.2:%1/status").arg(port)}).status, 200);
    QCOMPARE(CurlClient::run({QStringLiteral("http://127.0.0.1:%1/status").arg(port)}).exitCode, 7);
    MessageCapture log(MessageCapture::Quiet);
    m_run.eval(QStringLiteral("HTTP.start(0, 'not an address')"));
    QVERIFY(!m_plugin->server()->isRunning());
    QCOMPARE(log.matching(QStringLiteral("not an address is no IP address")).size(), 1);
    // All interfaces by default.
    m_run.eval(QStringLiteral("HTTP.start(0)"));
    QVERIFY(m_plugin->server()->isRunning());
    // A third loopback address, named in no start() call, so an answer shows that the server
    // listens on more than one fixed address.
    QCOMPARE(CurlClient::run({QStringLiteral("http://127.0.0.3:%1/status").arg(m_plugin->server()->port())})
                 .status,
             200);
}

void tst_HTTPPlugin::teardownStops()
{
    QVERIFY(m_plugin->server()->isRunning());
    // The script never calls HTTP.stop() here; ending its run is enough to stop the server.
    m_run.stop();
    QVERIFY(!m_plugin->server()->isRunning());
    // The routes stay with the plug-in.
    QVERIFY(startServer(m_dir.filePath(QStringLiteral("res"))));
    QCOMPARE(get(QStringLiteral("/number")).body, QByteArray("42"));
}

// Gives the tests a QCoreApplication, so they need no display. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_HTTPPlugin)
#include "tst_httpplugin.moc"
