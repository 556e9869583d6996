// Raw HTTP requests into the HTTP plug-in's server: one connection per
// input, handed to the running daemon through MHD_add_connection on a
// socket pair, with a www folder (and a link out of it) and routes bound to
// functions of a real script (query, body and headers back as JSON, a
// number, an object, a page). The script thread is this one: the event
// loop turns while the request is written and the reply read.
//
// What must hold: a reply is an HTTP/1.x response, and the file beside the
// www folder is never in it; and nothing is lost once the server and the
// script engine are gone (checked at exit: between inputs the engine holds
// what it was given in pages the leak checker does not scan).
#define TQL_FUZZ_LEAKS_AT_EXIT
#include "fuzzcommon.h"
#include <HTTP/httpplugin.h>
#include <common/scriptrun.h>
#include <shared/tqpluginsloader.h>

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sanitizer/lsan_interface.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char Script[] = R"js(
function echo(args, body, headers) { return JSON.stringify([args, body, headers]); }
function number() { return 42; }
function object() { return {a: 1}; }
function page(args, body) { return "<!DOCTYPE html>" + body; }
HTTP.bindRequest(HTTP.GET, "/echo", "echo");
HTTP.bindRequest(HTTP.POST, "/echo", "echo");
HTTP.bindRequest(HTTP.GET, "/number", "number");
HTTP.bindRequest(HTTP.POST, "/object", "object");
HTTP.bindRequest(HTTP.POST, "/", "page");
HTTP.start(0, "127.0.0.1");
)js";

const QByteArray Secret = "beside-www-never-served";

struct Rig
{
    HTTPPlugin *plugin = nullptr;  // a built-in: the loader's list owns it
    ScriptRun run;
};

Rig *rig()
{
    static Rig *r = [] {
        // The rig lives with the process, and its script engine holds what
        // it was given in pages the leak checker does not scan: nothing made
        // here counts as lost.
        __lsan::ScopedDisabler lasting;
        auto *made = new Rig;
        const QString res = TqlFuzz::scratchDir() + QStringLiteral("/res");
        TestFiles::writeFile(res + QStringLiteral("/www/index.html"), "<!DOCTYPE html><p>index</p>");
        TestFiles::writeFile(res + QStringLiteral("/www/docs/index.html"), "docs");
        TestFiles::writeFile(res + QStringLiteral("/www/style.css"), "p {}");
        TestFiles::writeFile(res + QStringLiteral("/secret.txt"), Secret);
        QFile::link(QStringLiteral("../secret.txt"), res + QStringLiteral("/www/link.txt"));
        made->plugin = new HTTPPlugin;
        TQPluginsLoader::addBuiltinPlugin(made->plugin);
        TQL::ServerData data;
        data.resourceDir = res;
        QString error;
        if (!made->run.start(data, QString::fromLatin1(Script), &error)
            || !made->plugin->server()->isRunning()) {
            fprintf(stderr, "the HTTP server did not start: %s\n", qPrintable(error));
            abort();
        }
        // A route that hangs costs an input a short wait, not the run.
        made->plugin->server()->setRouteWait(2000);
        // Before the leak check at exit (which the sanitizer registered
        // first, so it runs after this): the daemon lets its connections
        // go, and the engine everything the routes handed it.
        std::atexit([] {
            Rig *r = rig();
            r->plugin->server()->stop();
            r->run.stop();
        });
        return made;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig *r = rig();
    MicrohttpdServer *server = r->plugin->server();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(40000);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (MHD_add_connection(server->daemon(), fds[0], reinterpret_cast<sockaddr *>(&peer), sizeof peer)
        != MHD_YES) {
        ::close(fds[1]);
        return 0;
    }
    // Write and read at once (the daemon may answer before it has read
    // everything), turning the event loop for the routes meanwhile. The
    // daemon does not always notice a half-closed peer (a request line
    // without its end waits for the idle time-out): after a while without
    // progress the peer goes away for good, which it does notice.
    QByteArray reply;
    size_t written = 0;
    bool shut = false;
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgress = 0;
    while (clock.elapsed() < 5000 && clock.elapsed() - lastProgress < 100) {
        if (written < size) {
            const ssize_t n = ::send(fds[1], data + written, size - written, MSG_NOSIGNAL);
            if (n > 0) {
                written += size_t(n);
                lastProgress = clock.elapsed();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                written = size;  // the daemon closed: nothing more to say
            }
        }
        if (written >= size && !shut) {
            ::shutdown(fds[1], SHUT_WR);
            shut = true;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, 0);
        if (n > 0) {
            reply.append(buffer, int(n));
            lastProgress = clock.elapsed();
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        // A route's function ran meanwhile: its reply is on the way.
        const qint64 before = clock.elapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (clock.elapsed() - before > 10)
            lastProgress = clock.elapsed();
    }
    ::close(fds[1]);
    // The daemon lets the connection go before the next one comes.
    QElapsedTimer wait;
    wait.start();
    while (server->connections() > 0 && wait.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // What the routes handed to the script goes now, as it would in a
    // server at work: what the engine keeps grows with no input.
    r->run.engine()->jsEngine()->collectGarbage();
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.")) {
        fprintf(stderr, "not an HTTP reply: %s\n", reply.left(64).toHex().constData());
        abort();
    }
    if (reply.contains(Secret)) {
        fprintf(stderr, "a file outside the www folder was served\n");
        abort();
    }
    return 0;
}
