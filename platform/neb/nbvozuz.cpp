#include "nbvozuz.h"

#include "nbethernet_p.h"

#include <QDebug>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kServerName = QStringLiteral("serverName");
const QString kReadBuffer = QStringLiteral("readBufferSize");
constexpr int kMinReadBuffer = 4096;
constexpr int kMaxReadBuffer = 16 * 1024 * 1024;

}  // namespace

// ---- Protocol -------------------------------------------------------------------

QByteArray DOVozuzProtocol::message(quint8 type, const QByteArray &body)
{
    QByteArray out;
    out.reserve(HeaderSize + body.size());
    out.append(Magic, 4);
    out.append(char(Version));
    out.append(char(type));
    const quint16 n = quint16(qMin(body.size(), MaxBodySize));
    out.append(char(n & 0xff));
    out.append(char(n >> 8));
    out.append(body.constData(), n);
    return out;
}

int DOVozuzProtocol::parse(const QByteArray &data, quint8 *version, quint8 *type, QByteArray *body)
{
    const int have = qMin(data.size(), 4);
    if (std::memcmp(data.constData(), Magic, size_t(have)) != 0)
        return -1;
    if (data.size() < HeaderSize)
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const int n = p[6] | (p[7] << 8);
    if (n > MaxBodySize)
        return -1;
    if (data.size() < HeaderSize + n)
        return 0;
    *version = p[4];
    *type = p[5];
    *body = data.mid(HeaderSize, n);
    return HeaderSize + n;
}

QString DOVozuzProtocol::statusText(int status)
{
    switch (status) {
    case Ok:
        return QStringLiteral("ok");
    case NameTaken:
        return QStringLiteral("the name is taken by another server");
    case UnknownName:
        return QStringLiteral("no server of that name is registered");
    case BadRequest:
        return QStringLiteral("the relay refused the request");
    case UnsupportedVersion:
        return QStringLiteral("the relay speaks another protocol version");
    case ServerSilent:
        return QStringLiteral("the server did not take the connection");
    case RelayFull:
        return QStringLiteral("the relay is full");
    default:
        return QStringLiteral("unknown status %1").arg(status);
    }
}

bool DOVozuzProtocol::isValidName(const QByteArray &utf8)
{
    if (utf8.isEmpty() || utf8.size() > MaxNameSize)
        return false;
    // Strict UTF-8: no overlong forms, no surrogates, nothing past
    // U+10FFFF; and no control characters (C0, DEL, C1), which would end
    // up in log lines and lists as they stand.
    const auto *p = reinterpret_cast<const uchar *>(utf8.constData());
    const auto *end = p + utf8.size();
    while (p < end) {
        const uchar lead = *p++;
        uint code = lead;
        int more = 0;
        uint least = 0;
        if (lead < 0x80) {
            more = 0;
        } else if ((lead & 0xe0) == 0xc0) {
            code = lead & 0x1f;
            more = 1;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            code = lead & 0x0f;
            more = 2;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            code = lead & 0x07;
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            const uchar c = *p++;
            if ((c & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            return false;
    }
    return true;
}

// ---- Base -------------------------------------------------------------------------

DOVozuzBase::DOVozuzBase(const QString &className, const QString &path, int)
    : NBEthernet(TcpClient, path)
{
    registerClass(QStringLiteral("DOVozuzBase"), QStringLiteral("NBEthernet"));
    registerClass(className, QStringLiteral("DOVozuzBase"));
    setProperty(kServerName, QString());
    setProperty(kReadBuffer, 256 * 1024);
}

void DOVozuzBase::setServerName(const QString &name)
{
    setProperty(kServerName, name);
}

QString DOVozuzBase::serverName() const
{
    return property(kServerName).toString();
}

void DOVozuzBase::setReadBufferSize(int bytes)
{
    setProperty(kReadBuffer, qBound(kMinReadBuffer, bytes, kMaxReadBuffer));
}

int DOVozuzBase::readBufferSize() const
{
    return property(kReadBuffer).toInt();
}

void DOVozuzBase::applyReadBuffer(int fd) const
{
    const int size = readBufferSize();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

QString DOVozuzBase::constructFullPathDevice() const
{
    return property(QStringLiteral("path")).toString() + QLatin1Char('@') + serverName();
}

void DOVozuzBase::configureFromFullPathDevice(const QString &fields)
{
    const int at = fields.lastIndexOf(QLatin1Char('@'));
    setProperty(QStringLiteral("path"), (at < 0 ? fields : fields.left(at)).trimmed());
    setServerName(at < 0 ? QString() : fields.mid(at + 1).trimmed());
}

bool DOVozuzBase::request(int fd, quint8 type, const QByteArray &body, int timeoutMs, QString *error)
{
    const QByteArray out = DOVozuzProtocol::message(type, body);
    if (NBSocket::sendAll(fd, out.constData(), out.size(), timeoutMs) != out.size()) {
        *error = QStringLiteral("the relay does not take the request");
        return false;
    }
    // The answer is read header first, so no byte of the pipe that follows
    // it is taken from the socket here.
    const QByteArray header = receiveExactly(fd, DOVozuzProtocol::HeaderSize, timeoutMs);
    quint8 version = 0, answer = 0;
    QByteArray rest;
    if (header.isEmpty() || DOVozuzProtocol::parse(header, &version, &answer, &rest) < 0) {
        *error = QStringLiteral("no relay answer");
        return false;
    }
    const auto *p = reinterpret_cast<const uchar *>(header.constData());
    answer = p[5];
    const int n = p[6] | (p[7] << 8);
    const QByteArray answerBody = n > 0 ? receiveExactly(fd, n, timeoutMs) : QByteArray();
    if (answer != DOVozuzProtocol::Result || answerBody.size() != n || n < 1) {
        *error = QStringLiteral("unexpected relay answer");
        return false;
    }
    const int status = uchar(answerBody.at(0));
    if (status != DOVozuzProtocol::Ok) {
        *error = DOVozuzProtocol::statusText(status);
        return false;
    }
    return true;
}

// ---- Client -------------------------------------------------------------------------

DOVozuzClient::DOVozuzClient(const QString &path, int mode)
    : DOVozuzBase(QStringLiteral("DOVozuzClient"), path, mode)
{}

DOVozuzClient::~DOVozuzClient()
{
    close();
}

bool DOVozuzClient::afterConnect(int fd, int timeoutMs, QString *error)
{
    const QByteArray name = serverName().toUtf8();
    if (!DOVozuzProtocol::isValidName(name)) {
        *error = QStringLiteral("no valid server name to ask the relay for");
        return false;
    }
    applyReadBuffer(fd);
    return request(fd, DOVozuzProtocol::Connect, name, timeoutMs, error);
}

// ---- Server -------------------------------------------------------------------------

DOVozuzServer::Client::Client(int fd, const NBNetworkAddress &relay, const QString &clientAddress)
    : NBEthernet(TcpClient)
{
    registerClass(QStringLiteral("DOVozuzServer::Client"), QStringLiteral("NBEthernet"));
    adoptSocket(fd, relay);
    setProperty(QStringLiteral("path"), clientAddress);
}

DOVozuzServer::DOVozuzServer(const QString &path, int mode)
    : DOVozuzBase(QStringLiteral("DOVozuzServer"), path, mode)
{
    registerEvent<DOVozuzServer::Client *>(QStringLiteral("newConnection"), {QStringLiteral("client")});
}

DOVozuzServer::~DOVozuzServer()
{
    close();
}

bool DOVozuzServer::afterConnect(int fd, int timeoutMs, QString *error)
{
    const QByteArray name = serverName().toUtf8();
    if (!DOVozuzProtocol::isValidName(name)) {
        *error = QStringLiteral("no valid server name to register");
        return false;
    }
    m_control.clear();
    return request(fd, DOVozuzProtocol::Register, name, timeoutMs, error);
}

long DOVozuzServer::readConnected(int fd, void *data, long size, int timeoutMs)
{
    const long n = NBEthernet::readConnected(fd, data, size, timeoutMs);
    if (n <= 0)
        return n;
    m_control.append(static_cast<const char *>(data), int(n));
    for (;;) {
        quint8 version = 0, type = 0;
        QByteArray body;
        const int used = DOVozuzProtocol::parse(m_control, &version, &type, &body);
        if (used == 0)
            break;
        if (used < 0 || version != DOVozuzProtocol::Version) {
            qWarning().noquote() << "[DOVozuzServer::readConnected] Error: the relay at"
                                 << property(QStringLiteral("path")).toString()
                                 << "sent something else than a relay message; reconnecting";
            m_control.clear();
            ::shutdown(fd, SHUT_RDWR);  // the next read reports the loss
            return 0;
        }
        m_control.remove(0, used);
        if (type == DOVozuzProtocol::Incoming && body.size() >= DOVozuzProtocol::TicketSize)
            acceptClient(body.left(DOVozuzProtocol::TicketSize),
                         QString::fromUtf8(body.mid(DOVozuzProtocol::TicketSize)));
    }
    return 0;  // control bytes are not data of the device
}

void DOVozuzServer::acceptClient(const QByteArray &ticket, const QString &clientAddress)
{
    const NBNetworkAddress relay = peerAddress();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in sin{};
    relay.toSockAddr(&sin);
    QString error;
    const int timeout = connectTimeoutMs();
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0 || errno == EINPROGRESS;
    if (ok) {
        int soError = 0;
        socklen_t len = sizeof(soError);
        ok = NBSocket::waitFor(fd, POLLOUT, timeout) == 1
             && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
        error = QStringLiteral("can`t reach the relay");
    }
    if (ok) {
        applyReadBuffer(fd);
        ok = request(fd, DOVozuzProtocol::Accept, ticket, timeout, &error);
    }
    if (!ok) {
        ::close(fd);
        qWarning().noquote() << "[DOVozuzServer::acceptClient] Warning: client" << clientAddress
                             << "lost:" << error;
        return;
    }
    auto *client = new Client(fd, relay, clientAddress);
    client->setParameters(parameters());
    client->applyParameters();
    trackAccepted(client);
    raiseEvent(QStringLiteral("newConnection"), client);
}
