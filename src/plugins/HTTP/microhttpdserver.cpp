#include "microhttpdserver.h"

#include "httpconstants.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace HTTPConstants;

namespace {

constexpr char HtmlStart[] = "<!DOCTYPE html>";

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One request, from the library's first report of it to its end.
struct MicrohttpdServer::Connection
{
    bool answered = false;  // the reply step has run
    bool tooLarge = false;  // the body passed the limit: answered 413
    int method = 0;         // 1 GET, 2 POST
    QString path;
    QByteArray body;
    QVariantMap headers;
    QVariantMap args;
    MHD_Connection *connection = nullptr;
    MicrohttpdServer *server = nullptr;
    // Handed to the script thread; its connection is suspended until the
    // reply is there.
    std::shared_ptr<PendingRoute> route;

    // The reply step: false when no reply was queued (answer 400). A
    // reply that is the script's comes later: `route` is set and the
    // connection suspended.
    bool ready();
};

// A request waiting for its route's reply; shared by the connection's
// record, the script thread's batch and the server's lists.
struct MicrohttpdServer::PendingRoute
{
    int method = 0;
    QString path;
    QByteArray body;
    QVariantMap headers;
    QVariantMap args;
    MHD_Connection *connection = nullptr;
    qint64 deadlineMs = 0;  // steady clock
    int waitMs = 0;
    // Under the server's lock: the request was resumed (with `reply`).
    bool finished = false;
    QByteArray reply;
};

namespace {

using Connection = MicrohttpdServer::Connection;

MHD_Result header_iterate(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    if (!key)
        return MHD_YES;
    // HTTP compares header names without case: scripts get them in one.
    static_cast<Connection *>(cls)->headers.insert(QString::fromLatin1(key).toLower(),
                                                   value ? QString::fromUtf8(value) : QString());
    return MHD_YES;
}

MHD_Result args_iterate(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    if (!key)
        return MHD_YES;
    static_cast<Connection *>(cls)->args.insert(QString::fromUtf8(key),
                                                value ? QString::fromUtf8(value) : QString());
    return MHD_YES;
}

MHD_Result queue_empty(MHD_Connection *connection, unsigned status)
{
    MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!response)
        return MHD_NO;
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result send_error(MHD_Connection *connection)
{
    return queue_empty(connection, MHD_HTTP_BAD_REQUEST);
}

MHD_Result send_page(Connection *c, const QByteArray &bytes, const QByteArray &type, bool cache)
{
    // The reply's bytes stay with the response until the library is done
    // with them: no copy, however large the file.
    auto *content = new QByteArray(bytes);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(content->size()), const_cast<char *>(content->constData()),
        [](void *cls) { delete static_cast<QByteArray *>(cls); }, content);
    if (!response) {
        delete content;
        return MHD_NO;
    }
    QByteArray contentType = type;
    if (contentType.isEmpty())
        contentType =
            bytes.startsWith(HtmlStart) ? "text/html; charset=utf-8" : "application/json; charset=utf-8";
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.constData());
    if (cache)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "public");
    const QByteArray origin = c->server->corsOrigin().toLatin1();
    if (!origin.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ACCESS_CONTROL_ALLOW_ORIGIN, origin.constData());
    const MHD_Result queued = MHD_queue_response(c->connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answer_to_connection(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                const char *, const char *upload_data, size_t *upload_data_size,
                                void **con_cls)
{
    auto *server = static_cast<MicrohttpdServer *>(cls);
    auto *c = static_cast<Connection *>(*con_cls);
    if (!c) {
        int kind = 0;
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) == 0)
            kind = 1;
        else if (std::strcmp(method, MHD_HTTP_METHOD_POST) == 0)
            kind = 2;
        if (!kind) {
            qDebug().noquote() << "[MicrohttpdServer] Unknown method!";
            return MHD_NO;
        }
        c = new Connection;
        c->method = kind;
        c->path = QString::fromUtf8(url);
        c->connection = connection;
        c->server = server;
        *con_cls = c;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &header_iterate, c);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &args_iterate, c);
        // A body announced too large is refused before any of it is read.
        const char *length =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        bool ok = false;
        if (length && QByteArray(length).trimmed().toULongLong(&ok) > quint64(MaxBodyBytes) && ok) {
            c->answered = true;
            c->tooLarge = true;
            return queue_empty(connection, MHD_HTTP_CONTENT_TOO_LARGE);
        }
        return MHD_YES;
    }
    if (c->route) {
        // Resumed: the route's reply (empty when the script gave none in
        // time, or the server stops).
        const std::shared_ptr<MicrohttpdServer::PendingRoute> route = std::move(c->route);
        if (!route->reply.isEmpty() && send_page(c, route->reply, QByteArray(), false) == MHD_YES)
            return MHD_YES;
        return send_error(connection);
    }
    if (*upload_data_size != 0) {
        // Only a POST's body is kept, and only up to the limit; past it the
        // rest is read and dropped, and the request answered 413.
        if (c->method == 2 && !c->answered && !c->tooLarge) {
            if (qint64(c->body.size()) + qint64(*upload_data_size) > MaxBodyBytes) {
                c->tooLarge = true;
                c->body = QByteArray();
            } else {
                c->body.append(upload_data, int(*upload_data_size));
            }
        }
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (c->answered)
        return MHD_YES;
    if (c->tooLarge) {
        c->answered = true;
        return queue_empty(connection, MHD_HTTP_CONTENT_TOO_LARGE);
    }
    if (c->ready())
        return MHD_YES;
    return send_error(connection);
}

void request_completed(void *, MHD_Connection *, void **con_cls, MHD_RequestTerminationCode)
{
    // An unanswered request (its peer went away, or the daemon stops) calls
    // no script: its reply could not be sent.
    delete static_cast<Connection *>(*con_cls);
    *con_cls = nullptr;
}

// Whether the request's head announces a body (a length above 0, or a
// body in chunks).
bool bodyAnnounced(MHD_Connection *connection)
{
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
        return true;
    const char *length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    bool ok = false;
    return length && QByteArray(length).trimmed().toULongLong(&ok) > 0 && ok;
}

// The connection watch hears of each request's head, of its body as it
// comes and of the body's end, and of the request's end: a kept-alive
// connection then waits for its next head. A request answered on its
// first call (a body announced too large, a method refused) awaits no
// body: its reply is under way.
MHD_Result answer_after_head(void *cls, MHD_Connection *connection, const char *url, const char *method,
                             const char *version, const char *upload_data, size_t *upload_data_size,
                             void **con_cls)
{
    const bool first = !*con_cls;
    const size_t bytes = *upload_data_size;
    const MHD_Result result =
        answer_to_connection(cls, connection, url, method, version, upload_data, upload_data_size, con_cls);
    if (first) {
        const auto *c = static_cast<const Connection *>(*con_cls);
        ConnectionWatch::headArrived(connection, c && !c->answered && bodyAnnounced(connection));
    } else if (bytes != 0) {
        ConnectionWatch::bodyData(connection, bytes);
    } else {
        ConnectionWatch::bodyEnded(connection);
    }
    return result;
}

void request_ended(void *cls, MHD_Connection *connection, void **con_cls, MHD_RequestTerminationCode code)
{
    ConnectionWatch::requestEnded(connection);
    request_completed(cls, connection, con_cls, code);
}

}  // namespace

bool MicrohttpdServer::Connection::ready()
{
    if (answered)
        return true;
    answered = true;
    if (method == 1) {
        QString mimeType;
        const QByteArray file = server->getFile(path, &mimeType);
        if (!file.isEmpty())
            return send_page(this, file, mimeType.toLatin1() + "; charset=utf-8", true) == MHD_YES;
        if (path == QLatin1String("/favicon.ico") && !server->m_favicon.isEmpty()) {
            qDebug().noquote() << "send favicon" << server->m_favicon.size() << "bytes";
            return send_page(this, server->m_favicon, "image/png; charset=utf-8", false) == MHD_YES;
        }
    }
    return server->handOff(*this);
}

MicrohttpdServer::MicrohttpdServer(QObject *parent)
    : QObject(parent)
    , m_headTimeoutS(HeadTimeoutSeconds)
    , m_perAddress(ConnectionsPerAddress)
    , m_routeWaitMs(RouteWaitMs)
{}

MicrohttpdServer::~MicrohttpdServer()
{
    stop();
}

int MicrohttpdServer::port() const
{
    if (!m_daemon)
        return 0;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? int(info->port) : 0;
}

int MicrohttpdServer::connections() const
{
    if (!m_daemon)
        return 0;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info ? int(info->num_connections) : 0;
}

void MicrohttpdServer::setWWWRoot(const QString &folder)
{
    const QString canonical = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    m_wwwRoot = canonical.size() > 1 && QFileInfo(canonical).isDir() ? canonical : QString();
}

void MicrohttpdServer::setFavicon(const QImage &image)
{
    m_favicon.clear();
    if (image.isNull())
        return;
    QBuffer buffer(&m_favicon);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
}

QByteArray MicrohttpdServer::getFile(const QString &path, QString *mimeType) const
{
    if (m_wwwRoot.isEmpty())
        return QByteArray();
    const QString relative = path == QLatin1String("/") ? QStringLiteral("/index.html") : path;
    const QString canonical = QFileInfo(m_wwwRoot + relative).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(m_wwwRoot + QLatin1Char('/')))
        return QByteArray();
    const QFileInfo info(canonical);
    if (!info.isFile())
        return QByteArray();
    if (info.size() > MaxFileBytes) {
        qWarning().noquote() << "[MicrohttpdServer::getFile] Warning:" << relative << "is larger than"
                             << MaxFileBytes << "bytes and not served";
        return QByteArray();
    }
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // read(n) allocates all of n before it reads: the size just checked,
    // not the limit, or every small file costs a 64 MiB mapping.
    const QByteArray bytes = file.read(qMin(info.size(), MaxFileBytes));
    if (mimeType)
        *mimeType = mimeTypeOf(canonical, info, bytes);
    return bytes;
}

QString MicrohttpdServer::mimeTypeOf(const QString &canonical, const QFileInfo &info,
                                     const QByteArray &bytes) const
{
    QMutexLocker lock(&m_mimeMutex);
    const auto it = m_mimeTypes.constFind(canonical);
    if (it != m_mimeTypes.cend() && it->size == info.size() && it->modified == info.lastModified())
        return it->name;
    const QString name = QMimeDatabase().mimeTypeForFileNameAndData(canonical, bytes).name();
    if (m_mimeTypes.size() >= MimeCacheEntries)
        m_mimeTypes.clear();
    m_mimeTypes.insert(canonical, {info.size(), info.lastModified(), name});
    return name;
}

void MicrohttpdServer::setCorsOrigin(const QString &origin)
{
    QString value = origin;
    for (const QChar c : origin)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            qWarning().noquote() << "[MicrohttpdServer::setCorsOrigin] Error: an origin is one line of "
                                    "printable ASCII; none is sent";
            value.clear();
            break;
        }
    QMutexLocker lock(&m_mutex);
    m_corsOrigin = value;
}

QString MicrohttpdServer::corsOrigin() const
{
    QMutexLocker lock(&m_mutex);
    return m_corsOrigin;
}

bool MicrohttpdServer::start(int port, const QString &address)
{
    stop();
    const quint16 listenPort = quint16(port & 0xFFFF);
    // poll, not the library's automatic choice of epoll: in epoll mode the
    // library (0.9.75) can miss a peer's close that arrives with its last
    // bytes, and such a connection then keeps its slot for the whole idle
    // time-out. The daemon holds at most ConnectionLimit sockets, and
    // those the watch shut down that it has not closed yet.
    unsigned flags = MHD_USE_POLL | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME;
    sockaddr_storage bind{};
    if (!address.isEmpty()) {
        QHostAddress host;
        if (!host.setAddress(address)) {
            qWarning().noquote() << "[MicrohttpdServer::start] Error:" << address << "is no IP address";
            return false;
        }
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            auto *in = reinterpret_cast<sockaddr_in *>(&bind);
            in->sin_family = AF_INET;
            in->sin_port = htons(listenPort);
            in->sin_addr.s_addr = htonl(host.toIPv4Address());
        } else {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&bind);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(listenPort);
            const Q_IPV6ADDR a = host.toIPv6Address();
            std::memcpy(&in6->sin6_addr, a.c, sizeof a.c);
            in6->sin6_scope_id = host.scopeId().toUInt();
            flags |= MHD_USE_IPv6;
        }
    }
    // The library's own time-out is an idle one (any byte resets it): the
    // watch bounds the head and the body. It is the accept policy too, asked after the
    // library's check of the address's share: with every slot taken it
    // makes room or refuses. The library's own limit lies above the
    // watch's, for connections the watch shut down that the library has
    // not closed yet.
    ConnectionWatch::Deadlines deadlines;
    deadlines.headMs = m_headTimeoutS * 1000;
    deadlines.bodyGraceMs = m_headTimeoutS * 1000;
    deadlines.bodyWholeMs = m_headTimeoutS * 1000 * BodyTimeoutHeads;
    deadlines.bodyBytesPerSecond = MinBodyBytesPerSecond;
    m_connections.start(deadlines, int(ConnectionLimit));
    const MHD_OptionItem options[] = {
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&request_ended), nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&ConnectionWatch::notify), &m_connections},
        {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(ConnectionTimeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(ConnectionLimit + ConnectionWatch::MakeWaySlack), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, intptr_t(m_perAddress), nullptr},
        {address.isEmpty() ? MHD_OPTION_END : MHD_OPTION_SOCK_ADDR, 0, &bind},
        {MHD_OPTION_END, 0, nullptr},
    };
    m_daemon = MHD_start_daemon(flags, listenPort, &ConnectionWatch::admit, &m_connections,
                                &answer_after_head, this, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!m_daemon) {
        m_connections.stop();
        qWarning().noquote() << "[MicrohttpdServer::start] Error: can`t listen on port" << listenPort
                             << (address.isEmpty() ? QStringLiteral("of all interfaces") : address);
        return false;
    }
    m_watch = std::thread([this] { watch(); });
    return true;
}

void MicrohttpdServer::stop()
{
    if (!m_daemon)
        return;
    {
        // Requests waiting for the script thread (this one) are resumed
        // empty now: the library stops no daemon with a suspended
        // connection, and none is suspended from here on.
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        const auto pending = m_pending;
        for (const auto &route : pending)
            finishLocked(route, QByteArray());
        m_queue.clear();
        m_watchStop = true;
        m_watchWake.wakeAll();
    }
    m_watch.join();
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_connections.stop();
    QMutexLocker lock(&m_mutex);
    m_stopping = false;
    m_watchStop = false;
}

bool MicrohttpdServer::handOff(Connection &request)
{
    auto route = std::make_shared<PendingRoute>();
    route->method = request.method;
    route->path = request.path;
    route->body = request.body;
    route->headers = request.headers;
    route->args = request.args;
    route->connection = request.connection;
    route->waitMs = m_routeWaitMs;
    route->deadlineMs = steadyMs() + route->waitMs;
    bool post = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_stopping)
            return false;
        // Resumed by whoever finishes it; the library goes on with the
        // other connections meanwhile.
        MHD_suspend_connection(request.connection);
        request.route = route;
        // The watch sleeps until its earliest deadline, or for good when
        // nothing waits.
        if (route->deadlineMs < m_watchNextMs)
            m_watchWake.wakeAll();
        m_pending.append(route);
        // One call to the script thread for all that arrive before it runs.
        post = m_queue.isEmpty();
        m_queue.append(route);
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { runRoutes(); }, Qt::QueuedConnection);
    return true;
}

void MicrohttpdServer::runRoutes()
{
    QList<std::shared_ptr<PendingRoute>> batch;
    {
        QMutexLocker lock(&m_mutex);
        batch.swap(m_queue);
    }
    for (const auto &route : qAsConst(batch)) {
        {
            // Expired, or the server stopped (perhaps in the route before).
            QMutexLocker lock(&m_mutex);
            if (route->finished)
                continue;
        }
        const QByteArray reply = emit requestReady(route->method, route->path, route->body, route->headers,
                                                   route->args);
        QMutexLocker lock(&m_mutex);
        finishLocked(route, reply);
    }
}

void MicrohttpdServer::finishLocked(const std::shared_ptr<PendingRoute> &route, const QByteArray &reply)
{
    if (route->finished)
        return;
    route->finished = true;
    route->reply = reply;
    m_pending.removeOne(route);
    MHD_resume_connection(route->connection);
}

void MicrohttpdServer::watch()
{
    QMutexLocker lock(&m_mutex);
    while (!m_watchStop) {
        m_watchNextMs = std::numeric_limits<qint64>::max();
        if (m_pending.isEmpty()) {
            m_watchWake.wait(&m_mutex);
            continue;
        }
        const qint64 now = steadyMs();
        qint64 next = std::numeric_limits<qint64>::max();
        const auto pending = m_pending;
        for (const auto &route : pending) {
            if (route->deadlineMs > now) {
                next = std::min(next, route->deadlineMs);
                continue;
            }
            qWarning().noquote() << "[MicrohttpdServer::watch] Warning: no reply for" << route->path
                                 << "within" << route->waitMs << "ms; answered 400";
            finishLocked(route, QByteArray());
        }
        if (next != std::numeric_limits<qint64>::max()) {
            m_watchNextMs = next;
            m_watchWake.wait(&m_mutex, QDeadlineTimer(next - now));
        }
    }
}
