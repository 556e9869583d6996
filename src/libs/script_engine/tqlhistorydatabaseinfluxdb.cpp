#include "tqlhistorydatabaseinfluxdb.h"

#include <neb/nbjson.h>

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace influxdb_client {
namespace {

// Closes the socket on every way out of a request.
class SocketHandle
{
public:
    explicit SocketHandle(int fd)
        : m_fd(fd)
    {}
    ~SocketHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Hands out the answer byte by byte from a receive buffer. A failed or timed
// out receive, a closed connection and a zero byte all end the reading for
// good; next() then returns -1.
class AnswerReader
{
public:
    AnswerReader(int fd, int timeoutMs)
        : m_fd(fd)
        , m_timeoutMs(timeoutMs)
    {}

    int next()
    {
        if (m_back >= 0) {
            const int c = m_back;
            m_back = -1;
            return c;
        }
        if (m_pos == m_len) {
            if (m_ended || !waitFor(m_fd, POLLIN, m_timeoutMs))
                return end();
            ssize_t n;
            do {
                n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return end();
            m_pos = 0;
            m_len = int(n);
        }
        const unsigned char c = static_cast<unsigned char>(m_buffer[m_pos++]);
        return c == 0 ? end() : c;
    }

    // Gives the last byte back, so that the next step sees it again.
    void unget(int c) { m_back = c; }

    // True when the next two bytes are CR LF.
    bool lineEnd() { return next() == '\r' && next() == '\n'; }

private:
    int end()
    {
        m_ended = true;
        return -1;
    }

    int m_fd;
    int m_timeoutMs;
    char m_buffer[4096];
    int m_pos = 0;
    int m_len = 0;
    int m_back = -1;
    bool m_ended = false;
};

// Compares the rest of a header name with text: 1 on a match, 0 on a
// mismatch (the differing byte is given back), -1 when the answer ended.
int matchRest(AnswerReader &reader, const char *text)
{
    for (const char *p = text; *p; ++p) {
        const int c = reader.next();
        if (c < 0)
            return -1;
        if (c != *p) {
            reader.unget(c);
            return 0;
        }
    }
    return 1;
}

int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

int connectTo(int fd, const in_addr &address, int port, int timeoutMs)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<quint16>(port));
    peer.sin_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0)
        return 0;
    if (errno != EINPROGRESS || !waitFor(fd, POLLOUT, timeoutMs))
        return ConnectFailed;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return ConnectFailed;
    return 0;
}

// Head and body in gathered writes; a peer that stops reading is given up
// after the time-out.
bool sendAll(int fd, const QByteArray &head, const QByteArray &body, int timeoutMs)
{
    qint64 sent = 0;
    const qint64 total = head.size() + body.size();
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        if (sent < head.size()) {
            parts[count].iov_base = const_cast<char *>(head.constData() + sent);
            parts[count++].iov_len = size_t(head.size() - sent);
        }
        const qint64 bodyOffset = qMax<qint64>(0, sent - head.size());
        if (bodyOffset < body.size()) {
            parts[count].iov_base = const_cast<char *>(body.constData() + bodyOffset);
            parts[count++].iov_len = size_t(body.size() - bodyOffset);
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, timeoutMs))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

int readAnswer(AnswerReader &reader, qint64 maxBytes, QByteArray *answer)
{
    // Status: the digits after the first space.
    int c;
    do {
        c = reader.next();
        if (c < 0)
            return AnswerEnded;
    } while (c != ' ');
    int status = 0;
    for (;;) {
        c = reader.next();
        if (c < 0)
            return AnswerEnded;
        if (!isDigit(c))
            break;
        if (status < 100000)
            status = status * 10 + (c - '0');
    }
    reader.unget(c);

    // Headers: only the length and the chunked coding matter; names are
    // compared byte for byte as the server writes them.
    qint64 contentLength = 0;
    bool chunked = false;
    for (;;) {
        do {
            c = reader.next();
            if (c < 0)
                return AnswerEnded;
        } while (c != '\n');
        c = reader.next();
        if (c < 0)
            return BadHeader;
        if (c == '\r') {
            if (reader.next() != '\n')
                return BadLineEnd;
            break;
        }
        int match = 0;
        if (c == 'C') {
            match = matchRest(reader, "ontent-Length: ");
            if (match > 0) {
                for (;;) {
                    c = reader.next();
                    if (c < 0)
                        return AnswerEnded;
                    if (!isDigit(c))
                        break;
                    // Only bounds the loop below; nothing is allocated from it.
                    if (contentLength <= maxBytes)
                        contentLength = contentLength * 10 + (c - '0');
                }
                reader.unget(c);
            }
        } else if (c == 'T') {
            match = matchRest(reader, "ransfer-Encoding: chunked");
            chunked = chunked || match > 0;
        } else {
            reader.unget(c);
        }
        if (match < 0)
            return BadHeader;
    }

    qint64 received = 0;
    auto keep = [&](int byte) {
        if (++received > maxBytes)
            return false;
        if (answer)
            answer->append(char(byte));
        return true;
    };

    if (!chunked) {
        for (qint64 i = 0; i < contentLength; ++i) {
            c = reader.next();
            if (c < 0)
                break;
            if (!keep(c))
                return AnswerTooLarge;
        }
    } else {
        for (;;) {
            qint64 size = 0;
            for (;;) {
                c = reader.next();
                if (c < 0)
                    return AnswerEnded;
                if (c == '\r')
                    break;
                const int digit = hexValue(c);
                if (digit < 0)
                    return BadChunkSize;
                size = size * 16 + digit;
                if (received + size > maxBytes)
                    return AnswerTooLarge;
            }
            if (reader.next() != '\n')
                return BadLineEnd;
            if (size == 0) {
                if (!reader.lineEnd())
                    return BadLineEnd;
                break;
            }
            for (qint64 i = 0; i < size; ++i) {
                c = reader.next();
                if (c < 0)
                    return BadLineEnd;
                if (!keep(c))
                    return AnswerTooLarge;
            }
            if (!reader.lineEnd())
                return BadLineEnd;
        }
    }

    return status >= 200 && status <= 299 ? 0 : status;
}

}  // namespace

QByteArray urlEncode(const QByteArray &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~') {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0f]);
        }
    }
    return out;
}

int http_request(const char *method, const char *path, const QByteArray &extra, const QByteArray &body,
                 const server_info &server, QByteArray *answer)
{
    if (answer)
        answer->clear();

    in_addr address{};
    if (server.host.contains('\0') || ::inet_pton(AF_INET, server.host.constData(), &address) != 1)
        return BadHost;

    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return NoSocket;
    if (server.port <= 0 || server.port > 65535
        || connectTo(socket.fd(), address, server.port, server.timeoutMs) != 0)
        return ConnectFailed;

    // Credentials never go into the request line: u and p stay empty.
    QByteArray head;
    head.reserve(256 + extra.size());
    head += method;
    head += " /";
    head += path;
    head += "?db=" + urlEncode(server.database) + "&u=&p=&epoch=" + urlEncode(server.precision);
    head += extra;
    head += " HTTP/1.1\r\nHost: " + server.host + "\r\n";
    if (!server.user.isEmpty())
        head += "Authorization: Basic " + (server.user + ':' + server.password).toBase64() + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";

    if (!sendAll(socket.fd(), head, body, server.timeoutMs))
        return SendFailed;

    AnswerReader reader(socket.fd(), server.timeoutMs);
    return readAnswer(reader, server.maxAnswerBytes, answer);
}

}  // namespace influxdb_client

using namespace influxdb_client;

namespace {

// Backslash before every byte of specials.
QByteArray escaped(const QByteArray &text, const char *specials)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c != '\0' && std::strchr(specials, c))
            out.append('\\');
        out.append(c);
    }
    return out;
}

// The error text of a query answer: the top-level error or that of the first
// failed statement; empty when the statements succeeded.
QString statementError(const QByteArray &answer)
{
    const QJsonObject top = NBJson::parse(answer).object();
    if (top.contains(QLatin1String("error")))
        return top.value(QLatin1String("error")).toString();
    const QJsonArray results = top.value(QLatin1String("results")).toArray();
    for (const QJsonValue &result : results) {
        const QJsonObject object = result.toObject();
        if (object.contains(QLatin1String("error")))
            return object.value(QLatin1String("error")).toString();
    }
    return QString();
}

}  // namespace

TQLHistoryDatabaseInfluxDB::TQLHistoryDatabaseInfluxDB(const QString &address)
{
    setObjectName(QStringLiteral("TQLHistoryDatabaseInfluxDB"));
    const QStringList parts = address.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    host = parts.value(0).trimmed().toUtf8();
    port = parts.size() > 1 ? parts.at(1).toInt() : 8086;
}

TQLHistoryDatabaseInfluxDB::~TQLHistoryDatabaseInfluxDB()
{
    stop();
}

void TQLHistoryDatabaseInfluxDB::setCredentials(const QByteArray &user, const QByteArray &password)
{
    m_user = user;
    m_password = password;
}

server_info TQLHistoryDatabaseInfluxDB::serverInfo(const QByteArray &precision) const
{
    server_info info(host, port, databaseName, m_user, m_password, precision);
    info.timeoutMs = m_timeoutMs;
    return info;
}

QByteArray TQLHistoryDatabaseInfluxDB::quoteIdentifier(const QByteArray &name)
{
    QByteArray out = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\')
            out.append('\\');
        // A raw line break ends an InfluxQL string; the escape stands for it.
        out.append(c == '\n' ? QByteArray("\\n") : QByteArray(1, c));
    }
    out.append('"');
    return out;
}

QByteArray TQLHistoryDatabaseInfluxDB::seriesName(int id) const
{
    QByteArray name = names.value(id);
    if (name.isEmpty())
        return "var" + QByteArray::number(id);
    // The line protocol cannot carry a line break, nor a backslash in front
    // of a character it escapes or at the end of a name; these are replaced
    // for writing and reading alike. Other names stay as they are.
    name.replace('\r', ' ').replace('\n', ' ');
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i) != '\\')
            continue;
        const char after = i + 1 < name.size() ? name.at(i + 1) : ' ';
        if (after == ',' || after == ' ' || after == '=')
            name[i] = '/';
    }
    return name;
}

QByteArray TQLHistoryDatabaseInfluxDB::lineProtocol(int id, const QVector<HistoryRow> &rows) const
{
    const QByteArray name = seriesName(id);
    const QByteArray measurement = escaped(name, ", ");
    const QByteArray field = escaped(name, ",= ");
    QByteArray body;
    for (const HistoryRow &row : rows) {
        // NaN and infinities have no line-protocol form and would make the
        // server reject the whole batch.
        if (!qIsFinite(row.value))
            continue;
        if (!body.isEmpty())
            body += '\n';
        body += measurement + ' ' + field + '=' + QByteArray::number(row.value, 'f', 10) + ' '
                + QByteArray::number(row.time);
    }
    return body;
}

bool TQLHistoryDatabaseInfluxDB::init(const QString &name, const QList<Variable> &variables)
{
    databaseName = "TQL_" + name.toUtf8() + "_history";
    const QByteArray statement = "CREATE DATABASE " + quoteIdentifier(databaseName);
    QByteArray answer;
    m_lastResult =
        http_request("POST", "query", "&q=" + urlEncode(statement), QByteArray(), serverInfo("ms"), &answer);
    // The server answers 200 also when the statement failed (an invalid
    // name, for example); the store would then write into nothing.
    const QString error = m_lastResult == 0 ? statementError(answer) : QString();
    if (m_lastResult != 0 || !error.isEmpty()) {
        qDebug().noquote() << "[TQLHistoryDatabaseInfluxDB] Error while open database" << databaseName;
        QDebug detail = qDebug().noquote();
        detail << "[TQLHistoryDatabaseInfluxDB::init] Error: request result" << m_lastResult;
        if (!error.isEmpty())
            detail << error;
        return false;
    }

    m_dropReported = false;
    names.clear();
    for (const Variable &v : variables)
        names.insert(v.id, v.name.toUtf8());
    return true;
}

void TQLHistoryDatabaseInfluxDB::writeRows(int id, const QVector<HistoryRow> &rows)
{
    if (rows.isEmpty())
        return;
    // While stopping, one failed request is enough: a dead server must not
    // hold the stop for a time-out per variable.
    if (!running() && m_lastResult < 0) {
        if (!m_dropReported)
            qDebug().noquote() << "[TQLHistoryDatabaseInfluxDB::writeRows] Warning: server unreachable,"
                               << "samples still queued are dropped at stop";
        m_dropReported = true;
        return;
    }
    const QByteArray body = lineProtocol(id, rows);
    if (body.isEmpty())
        return;
    const int result = http_request("POST", "write", QByteArray(), body, serverInfo("ns"));
    // Only changes are logged; a dead server would otherwise flood the log
    // ten times a second.
    if (result != 0 && result != m_lastResult)
        qDebug().noquote() << "[TQLHistoryDatabaseInfluxDB::writeRows] Error: write failed with result"
                           << result;
    else if (result == 0 && m_lastResult != 0)
        qDebug().noquote() << "[TQLHistoryDatabaseInfluxDB::writeRows] Writes succeed again";
    m_lastResult = result;
}

QVector<QPointF> TQLHistoryDatabaseInfluxDB::readHistory(int id)
{
    const QByteArray name = seriesName(id);
    QByteArray statement = "SELECT " + quoteIdentifier(name) + " FROM " + quoteIdentifier(name);
    // Nothing is ever deleted here, so only the kept window is loaded; the
    // bound uses the same millisecond numbers the points were written with.
    const qint64 store = variables.value(id).store;
    if (store > 0)
        statement += " WHERE time >= " + QByteArray::number(QDateTime::currentMSecsSinceEpoch() - store);

    QByteArray answer;
    m_lastResult =
        http_request("GET", "query", "&q=" + urlEncode(statement), QByteArray(), serverInfo("ns"), &answer);

    QVector<QPointF> points;
    const QJsonArray results = NBJson::parse(answer).object().value(QLatin1String("results")).toArray();
    if (results.isEmpty())
        return points;
    readHistoryTick();
    const QJsonArray series = results.at(0).toObject().value(QLatin1String("series")).toArray();
    if (series.isEmpty())
        return points;
    const QJsonArray values = series.at(0).toObject().value(QLatin1String("values")).toArray();
    points.reserve(values.size());
    for (const QJsonValue &value : values) {
        const QJsonArray pair = value.toArray();
        if (pair.size() == 2)
            points.append(QPointF(pair.at(0).toDouble(), pair.at(1).toDouble()));
    }
    return points;
}
