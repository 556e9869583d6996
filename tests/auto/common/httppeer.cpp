#include "httppeer.h"

#include "testcertificates.h"
#include "testwait.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The most that may wait in a buffer without the blank line that ends the headers; beyond it the
// peer answers 413.
constexpr int MaxHeaderBytes = 64 * 1024;
// Also keeps the body length well inside int, which serve() relies on when it casts the qint64
// length.
constexpr int MaxBodyBytes = 32 * 1024 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The value of a parameter of a header value ("form-data; name=\"x\"").
QByteArray parameter(const QByteArray &value, const QByteArray &name)
{
    int pos = 0;
    while (pos < value.size()) {
        int semicolon = value.indexOf(';', pos);
        if (semicolon < 0)
            return QByteArray();
        pos = semicolon + 1;
        while (pos < value.size() && value.at(pos) == ' ')
            ++pos;
        const int equals = value.indexOf('=', pos);
        if (equals < 0)
            return QByteArray();
        const QByteArray key = value.mid(pos, equals - pos).trimmed().toLower();
        pos = equals + 1;
        QByteArray text;
        if (pos < value.size() && value.at(pos) == '"') {
            ++pos;
            while (pos < value.size() && value.at(pos) != '"') {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (value.at(pos) == '\\' && pos + 1 < value.size())
                    ++pos;
                text += value.at(pos++);
            }
            ++pos;
        } else {
            const int end = value.indexOf(';', pos);
            text = value.mid(pos, end < 0 ? -1 : end - pos).trimmed();
            pos = end < 0 ? value.size() : end;
        }
        if (key == name)
            return text;
    }
    return QByteArray();
}

}  // namespace

// A connection: what came and is not read yet, and the request it serves.
struct HttpPeer::Connection
{
    QSslSocket *socket = nullptr;
    QByteArray buffer;
    int serving = -1;  // a request answered later (delayed or held)
    // Set only while a request waits for respond() or dropHeld(); a delayed answer leaves it false
    // although serving is set.
    bool held = false;
    // The client sent "Connection: close", so write() closes after the answer even if the answer
    // does not ask for it.
    bool closeAfter = false;
};

// Hands each accepted descriptor to the peer as a QSslSocket, for plain connections too, so the
// rest of the code deals with one socket type. Nothing enters QTcpServer's pending queue.
class HttpPeer::Server : public QTcpServer
{
public:
    explicit Server(HttpPeer *peer)
        : m_peer(peer)
    {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(m_peer);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_peer->accept(socket);
    }

private:
    HttpPeer *m_peer;
};

QByteArray HttpPeer::Request::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpPeer::Request::query() const
{
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

HttpPeer::HttpPeer(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<Server>(this))
{}

// The signals are cut before abort(), which would otherwise call closed() and change m_connections
// during teardown.
HttpPeer::~HttpPeer()
{
    m_server->close();
    const auto connections = m_connections;
    for (const auto &c : connections) {
        disconnect(c->socket, nullptr, this, nullptr);
        c->socket->abort();
        delete c->socket;
    }
}

bool HttpPeer::listen()
{
    m_tls = false;
    // Port 0 lets the system choose a free port; port() tells which.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool HttpPeer::listen(const TestCertificates &certificates)
{
    if (!certificates.isValid())
        return false;
    m_tls = true;
    m_certificate = certificates.certificate();
    m_key = certificates.key();
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool HttpPeer::isListening() const
{
    return m_server->isListening();
}

quint16 HttpPeer::port() const
{
    return m_server->serverPort();
}

QString HttpPeer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

bool HttpPeer::waitForRequests(int count, int timeoutMs) const
{
    return waitUntil([this, count] { return m_requests.size() >= count; }, timeoutMs);
}

void HttpPeer::accept(QSslSocket *socket)
{
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    // Registered before the signals are connected, because readMore() and closed() ignore a socket
    // that is not in the map.
    m_connections.insert(socket, connection);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readMore(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] { closed(socket); });
    if (m_tls) {
        // Certificate, key and protocol have to be set before the handshake starts.
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setProtocol(QSsl::TlsV1_2OrLater);
        socket->startServerEncryption();
    }
}

void HttpPeer::readMore(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> connection = *it;
    connection->buffer += socket->readAll();
    serve(connection);
}

void HttpPeer::serve(const std::shared_ptr<Connection> &held)
{
    // Kept alive here: a handler may end the connection.
    const std::shared_ptr<Connection> keep = held;
    Connection &connection = *keep;
    QSslSocket *socket = connection.socket;
    // A held or delayed request keeps serving at its id, which ends the loop; later requests stay
    // in the buffer until write() resets it, so answers leave in request order.
    while (connection.serving < 0) {
        const int end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (connection.buffer.size() > MaxHeaderBytes) {
                Answer tooLarge;
                tooLarge.status = 413;
                tooLarge.close = true;
                write(socket, -1, tooLarge);
            }
            return;
        }
        const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        bool lengthOk = true;
        const qint64 length = request.headers.contains("content-length")
                                  ? request.headers.value("content-length").toLongLong(&lengthOk)
                                  : 0;
        // Bodies are read by Content-Length only. A chunked request gets 501; a length that is
        // negative, not a number or over the limit gets 413.
        if (!lengthOk || length < 0 || length > MaxBodyBytes
            || request.headers.value("transfer-encoding").toLower().contains("chunked")) {
            Answer refused;
            refused.status = lengthOk && length >= 0 && length <= MaxBodyBytes ? 501 : 413;
            refused.close = true;
            write(socket, -1, refused);
            return;
        }
        // The body starts 4 bytes after end, past the blank line. With end = 35 and a length of 2,
        // the buffer must hold 41 bytes; until then nothing is consumed and the next read parses
        // the headers again.
        if (connection.buffer.size() < end + 4 + length)
            return;
        request.body = connection.buffer.mid(end + 4, int(length));
        connection.buffer.remove(0, end + 4 + int(length));
        parseForm(request);
        request.id = m_requests.size();
        request.receivedNs = steadyNs();
        connection.closeAfter = request.headers.value("connection").toLower() == "close";
        m_requests.append(request);
        // Set before the signal and the handler run, so the check after them can tell whether this
        // request is still the one in service.
        connection.serving = request.id;
        emit requestReceived(request.id);
        Answer answer;
        // A handler takes precedence over queued answers, which are used up one per request.
        if (m_handler)
            answer = m_handler(m_requests.at(request.id));
        else if (!m_answers.isEmpty())
            answer = m_answers.takeFirst();
        else
            answer = Answer::held();
        // The handler may have answered, or the client gone meanwhile.
        if (!m_connections.contains(socket) || connection.serving != request.id)
            return;
        apply(socket, request.id, answer);
    }
}

void HttpPeer::apply(QSslSocket *socket, int id, const Answer &answer)
{
    const std::shared_ptr<Connection> connection = m_connections.value(socket);
    if (!connection)
        return;
    switch (answer.mode) {
    case Answer::Hold:
        connection->held = true;
        return;
    case Answer::Drop:
        socket->abort();
        return;
    case Answer::Reply:
        if (answer.delayMs > 0) {
            // The client may leave during the delay: the guard covers a deleted socket, the map
            // lookup one that is closed but not yet deleted.
            QPointer<QSslSocket> guard(socket);
            QTimer::singleShot(answer.delayMs, this, [this, guard, id, answer] {
                if (guard && m_connections.contains(guard))
                    write(guard, id, answer);
            });
            return;
        }
        write(socket, id, answer);
        return;
    }
}

// An id of -1 marks a refusal sent before any request was logged, so no record is updated.
void HttpPeer::write(QSslSocket *socket, int id, const Answer &answer)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> connection = *it;
    const bool close = answer.close || connection->closeAfter;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto &header : answer.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    socket->write(head + "\r\n" + answer.body);
    if (id >= 0 && id < m_requests.size()) {
        m_requests[id].answeredNs = steadyNs();
        m_requests[id].status = answer.status;
    }
    connection->serving = -1;
    connection->held = false;
    if (close) {
        // Unlike abort(), this lets the bytes already written go out first.
        socket->disconnectFromHost();
        return;
    }
    // An answer from a timer or from respond() arrives with no serve() loop running, so requests
    // already buffered are picked up here.
    serve(connection);
}

// False when no held request has that id, including one already answered or waiting out a delay.
// It returns right after apply(), which may erase the entry the loop stands on. The answer may
// itself be a hold, which makes the request held again.
bool HttpPeer::respond(int id, const Answer &answer)
{
    for (const auto &connection : qAsConst(m_connections))
        if (connection->serving == id && connection->held) {
            connection->held = false;
            apply(connection->socket, id, answer);
            return true;
        }
    return false;
}

QList<int> HttpPeer::held() const
{
    QList<int> ids;
    for (const auto &connection : m_connections)
        if (connection->held)
            ids.append(connection->serving);
    // The map is keyed by socket, so sorting the ids restores the order of arrival.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void HttpPeer::dropHeld()
{
    // Iterates over a copy, since abort() leads to closed(), which erases from m_connections.
    const auto connections = m_connections;
    for (const auto &connection : connections)
        if (connection->held)
            connection->socket->abort();
}

void HttpPeer::closed(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> connection = *it;
    m_connections.erase(it);
    // A TLS connection that ends unencrypted counts as refused.
    if (m_tls && !socket->isEncrypted())
        ++m_refused;
    // closedNs is set only for a request the client left, or the peer dropped, before an answer
    // was written.
    if (connection->serving >= 0 && connection->serving < m_requests.size()
        && m_requests.at(connection->serving).answeredNs == 0)
        m_requests[connection->serving].closedNs = steadyNs();
    // Runs inside the socket's own signal, so deletion has to wait for the event loop.
    socket->deleteLater();
}

void HttpPeer::parseForm(Request &request)
{
    const QByteArray type = request.headers.value("content-type");
    if (type.toLower().startsWith("application/x-www-form-urlencoded")) {
        const QUrlQuery query(QString::fromUtf8(request.body));
        for (const auto &item : query.queryItems(QUrl::FullyDecoded))
            request.fields.insert(item.first, item.second.toUtf8());
        return;
    }
    if (!type.toLower().startsWith("multipart/form-data"))
        return;
    // Taken from the header as sent, not the lowered copy, because boundaries are case-sensitive.
    const QByteArray boundary = parameter(type, "boundary");
    if (boundary.isEmpty())
        return;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray &body = request.body;
    int pos = body.indexOf(delimiter);
    // Each round starts at a delimiter. With boundary X and one part whose headers end at 45 and
    // whose value is "hi", the value starts at 49, next is 51 and the length is 51 - 45 - 4 = 2.
    // pos then becomes 53, the closing --X--, and the loop returns. A part with no delimiter after
    // it is not stored, but earlier ones stay.
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return;
        pos = body.indexOf("\r\n", pos);
        if (pos < 0)
            return;
        pos += 2;
        const int headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return;
        const int next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            return;
        QByteArray disposition;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-disposition")
                disposition = line.mid(colon + 1).trimmed();
        }
        const QString name = QString::fromUtf8(parameter(disposition, "name"));
        request.fields.insert(name, body.mid(headersEnd + 4, next - headersEnd - 4));
        // A file's content goes into fields like any other value; an entry in fileNames is what
        // marks it as a file, even when its name is empty.
        if (disposition.contains("filename="))
            request.fileNames.insert(name, QString::fromUtf8(parameter(disposition, "filename")));
        pos = next + 2;
    }
}
