/*
 * Lets a server and its clients meet by name at a relay reached over TCP. The protocol functions
 * frame, parse and sign messages, and the base class runs the request and answer exchange on a
 * fresh connection. A client asks for a name and then uses the same socket as its pipe. A server
 * registers its name, with a signed proof when it has a seed, and keeps that connection for
 * control messages; for an announced client it opens a second connection to the relay, which
 * becomes the object passed to newConnection.
 */
#include "nbvozuz.h"

#include "nbcrypt.h"
#include "nbethernet_p.h"
#include "nbstring.h"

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
    // The body is cut at MaxBodySize, and the same n is used for the length field and the copy, so
    // the two agree. The length goes low byte first: a body of 32 bytes gives 0x20 0x00.
    const quint16 n = quint16(qMin(body.size(), MaxBodySize));
    out.append(char(n & 0xff));
    out.append(char(n >> 8));
    out.append(body.constData(), n);
    return out;
}

// Returns the size of the first complete message, 0 when more bytes are needed, or -1 when the
// data cannot be a message. The outputs are set only on a positive result. The version is reported
// and not judged here; that is left to the caller.
int DOVozuzProtocol::parse(const QByteArray &data, quint8 *version, quint8 *type, QByteArray *body)
{
    // Compares as much of the magic as has arrived, so a wrong first byte is refused without
    // waiting for a whole header. Empty data compares equal and ends as 0 below.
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
    case NameHeld:
        return QStringLiteral("the name is held by another server's key");
    case NotStored:
        return QStringLiteral("the relay cannot store the name's key");
    // The status can be a raw byte from the relay, so a code without a text of its own is shown by
    // number.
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
        // The smallest code point that needs this many bytes. A lower result is an overlong form:
        // 0xC1 0x81 decodes to 0x41, below the 0x80 of two-byte forms, and is refused.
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
            // A continuation byte in lead position, or a lead of 0xF8 and above.
            return false;
        }
        // Checked before the loop, so a sequence cut off by the end of the name is not read past
        // it.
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

// The text that makeProof() signs and checkProof() verifies, so a change here must reach both ends
// at once. The label and its zero byte mark the signature as a claim, and the challenge ties it to
// the one that was issued. Nothing separates challenge and name; the border is fixed because both
// users of challenges check for ChallengeSize.
QByteArray DOVozuzProtocol::claimText(const QByteArray &challenge, const QByteArray &name)
{
    return QByteArrayLiteral("tql_relay claim 1") + char(0) + challenge + name;
}

// Puts the public key in front of the signature, the layout that checkProof() cuts apart at
// KeySize. A seed that does not yield a key and signature of the expected sizes gives an empty
// array, which claim() reports as an identity that cannot sign.
QByteArray DOVozuzProtocol::makeProof(const QByteArray &challenge, const QByteArray &name,
                                      const QByteArray &seed)
{
    const QByteArray key = NBCrypt::signPublicKey(seed);
    const QByteArray signature = NBCrypt::sign(claimText(challenge, name), seed);
    if (key.size() != KeySize || signature.size() != SignatureSize)
        return QByteArray();
    return key + signature;
}

// Proves that the sender holds the private half of the key it sent along. Whether that key may use
// the name is for the caller to decide from *key, which is set only on success.
bool DOVozuzProtocol::checkProof(const QByteArray &body, const QByteArray &challenge, const QByteArray &name,
                                 QByteArray *key)
{
    if (body.size() != ProofSize || challenge.size() != ChallengeSize)
        return false;
    const QByteArray claimed = body.left(KeySize);
    if (!NBCrypt::verify(claimText(challenge, name), body.mid(KeySize), claimed))
        return false;
    *key = claimed;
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
    // Out-of-range sizes are clamped, not refused: 1000 is stored as 4096. The value reaches a
    // socket when applyReadBuffer() runs during connection setup, so an open connection keeps its
    // size.
    setProperty(kReadBuffer, qBound(kMinReadBuffer, bytes, kMaxReadBuffer));
}

int DOVozuzBase::readBufferSize() const
{
    return property(kReadBuffer).toInt();
}

void DOVozuzBase::applyReadBuffer(int fd) const
{
    // The result of setsockopt() is not looked at: if the system refuses, the connection goes on
    // with the buffer it had.
    const int size = readBufferSize();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

QString DOVozuzBase::constructFullPathDevice() const
{
    return property(QStringLiteral("path")).toString() + QLatin1Char('@') + serverName();
}

void DOVozuzBase::configureFromFullPathDevice(const QString &fields)
{
    // The last '@' separates, so the path may contain one: "a@b@c" gives path "a@b" and name "c".
    // Without any '@' the whole text is the path and the server name is cleared.
    const int at = fields.lastIndexOf(QLatin1Char('@'));
    setProperty(QStringLiteral("path"), (at < 0 ? fields : fields.left(at)).trimmed());
    setServerName(at < 0 ? QString() : fields.mid(at + 1).trimmed());
}

// One round trip: sends a message and expects a Result back. *status holds the relay's code once a
// Result has arrived and stays -1 otherwise, which lets callers tell a refusal from a lost
// connection. The timeout is handed to the send and to each read separately, so the whole call can
// take longer than timeoutMs.
bool DOVozuzBase::request(int fd, quint8 type, const QByteArray &body, int timeoutMs, QString *error,
                          int *status)
{
    if (status)
        *status = -1;
    const QByteArray out = DOVozuzProtocol::message(type, body);
    if (NBSocket::sendAll(fd, out.constData(), out.size(), timeoutMs) != out.size()) {
        *error = QStringLiteral("the relay does not take the request");
        return false;
    }
    quint8 answer = 0;
    QByteArray answerBody;
    return readMessage(fd, timeoutMs, &answer, &answerBody, error)
           && takeResult(answer, answerBody, error, status);
}

bool DOVozuzBase::readMessage(int fd, int timeoutMs, quint8 *type, QByteArray *body, QString *error)
{
    // The answer is read header first, so no byte of the pipe that follows
    // it is taken from the socket here.
    const QByteArray header = receiveExactly(fd, DOVozuzProtocol::HeaderSize, timeoutMs);
    quint8 version = 0;
    QByteArray rest;
    // With only the header at hand, parse() returns 0 when a body is still to come, so just a
    // negative result is an error; that includes a length above MaxBodySize, refused before any
    // body is awaited. Since parse() fills its outputs only for a complete message, type and
    // length are taken from the header bytes below.
    if (header.isEmpty() || DOVozuzProtocol::parse(header, &version, type, &rest) < 0) {
        *error = QStringLiteral("no relay answer");
        return false;
    }
    const auto *p = reinterpret_cast<const uchar *>(header.constData());
    *type = p[5];
    const int n = p[6] | (p[7] << 8);
    *body = n > 0 ? receiveExactly(fd, n, timeoutMs) : QByteArray();
    // An incomplete body shows as a size other than n; for n of 0 nothing was read and the test
    // passes.
    if (body->size() != n) {
        *error = QStringLiteral("no relay answer");
        return false;
    }
    return true;
}

// The first body byte is the status, and further bytes are ignored. *status is written for any
// Result that carries one, also for a refusal, while *error is set on each false return.
bool DOVozuzBase::takeResult(quint8 type, const QByteArray &body, QString *error, int *status)
{
    if (type != DOVozuzProtocol::Result || body.size() < 1) {
        *error = QStringLiteral("unexpected relay answer");
        return false;
    }
    const int answer = uchar(body.at(0));
    if (status)
        *status = answer;
    if (answer != DOVozuzProtocol::Ok) {
        *error = DOVozuzProtocol::statusText(answer);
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
    // Closes while this class's overrides still exist; during the base destructor a virtual call
    // no longer reaches them.
    close();
}

// Asks the relay for the named server on the new connection. A bad name fails before anything is
// sent, and once the relay answers Ok the socket belongs to the conversation with the server.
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
    // The network peer of this socket is the relay, so the path shows the client's address as the
    // relay reported it.
    setProperty(QStringLiteral("path"), clientAddress);
}

DOVozuzServer::DOVozuzServer(const QString &path, int mode)
    : DOVozuzBase(QStringLiteral("DOVozuzServer"), path, mode)
{
    registerEvent<DOVozuzServer::Client *>(QStringLiteral("newConnection"), {QStringLiteral("client")});
    registerEvent<NBString>(QStringLiteral("refused"), {QStringLiteral("reason")});
}

DOVozuzServer::~DOVozuzServer()
{
    // The connection ends first and the seed is wiped after it, under the lock that claim() takes
    // for signing.
    close();
    std::lock_guard<std::mutex> lock(m_identityMutex);
    NBCrypt::wipe(m_seed);
}

// An empty seed makes the server register without proof. The new identity counts from the next
// signing; a registration already made is not repeated. Copying by pointer and size forces a
// separate buffer, where plain assignment would share the caller's.
void DOVozuzServer::setIdentity(const QByteArray &seed)
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    NBCrypt::wipe(m_seed);
    m_seed = QByteArray(seed.constData(), seed.size());  // a copy of its own, wiped at the end
}

// Chooses between claim(), when a seed is set and the relay is not marked as older, and a plain
// Register. The mark in m_olderRelay lasts across attempts, so the outcome of one attempt steers
// the next.
bool DOVozuzServer::afterConnect(int fd, int timeoutMs, QString *error)
{
    const QByteArray name = serverName().toUtf8();
    if (!DOVozuzProtocol::isValidName(name)) {
        *error = QStringLiteral("no valid server name to register");
        return false;
    }
    // Half a message left from the previous connection would otherwise be parsed as the start of
    // this one's data.
    m_control.clear();
    bool proven;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        proven = !m_seed.isEmpty();
    }
    if (proven && !m_olderRelay)
        return claim(fd, name, timeoutMs, error);
    int status = -1;
    if (request(fd, DOVozuzProtocol::Register, name, timeoutMs, error, &status))
        return true;
    // A relay that holds the name for a key knows claims after all.
    if (status == DOVozuzProtocol::NameHeld)
        m_olderRelay = false;
    refused(status, error);
    return false;
}

// Sends the name, signs the challenge that comes back, and ends with the Result for the proof. The
// first answer is read with readMessage() because request() accepts nothing but a Result, and here
// a Challenge is the good case.
bool DOVozuzServer::claim(int fd, const QByteArray &name, int timeoutMs, QString *error)
{
    namespace P = DOVozuzProtocol;
    const QByteArray out = P::message(P::Claim, name);
    if (NBSocket::sendAll(fd, out.constData(), out.size(), timeoutMs) != out.size()) {
        *error = QStringLiteral("the relay does not take the request");
        return false;
    }
    quint8 type = 0;
    QByteArray body;
    if (!readMessage(fd, timeoutMs, &type, &body, error))
        return false;
    int status = -1;
    if (type == P::Result) {
        // Refused before the proof: an older relay knows no claims and
        // takes the plain registration, tried on the next attempt.
        if (takeResult(type, body, error, &status))
            *error = QStringLiteral("the relay took a claim without its proof");
        else if (status == P::BadRequest) {
            // Stays set until a plain registration is answered with NameHeld; see afterConnect().
            m_olderRelay = true;
            *error = QStringLiteral("the relay does not bind names to keys (an older tql_relay); the next "
                                    "attempt registers without proof");
        }
        // An Ok at this point counts as a failure too, and its status of 0 still raises the event.
        // Only a Result without a body leaves status at -1 and raises nothing.
        refused(status, error);
        return false;
    }
    if (type != P::Challenge || body.size() != P::ChallengeSize) {
        *error = QStringLiteral("unexpected relay answer");
        return false;
    }
    QByteArray proof;
    {
        // Held for the signing alone, so setIdentity() does not wait on network traffic. The seed
        // may have changed since afterConnect() looked at it; one that cannot sign shows up as an
        // empty proof.
        std::lock_guard<std::mutex> lock(m_identityMutex);
        proof = P::makeProof(body, name, m_seed);
    }
    if (proof.isEmpty()) {
        *error = QStringLiteral("the server's identity cannot sign");
        return false;
    }
    if (request(fd, P::Proof, proof, timeoutMs, error, &status))
        return true;
    refused(status, error);
    return false;
}

// Callers must have filled *error first, since its text becomes the reason carried by the event.
void DOVozuzServer::refused(int status, QString *error)
{
    if (status < 0)
        return;  // the relay was not reached or said nothing: no refusal
    raiseEvent(QStringLiteral("refused"), NBString(*error));
}

// Handles the control connection, with the caller's buffer serving only as scratch space for the
// base read. TCP keeps no message borders, so one read may bring half a message or several: the
// loop takes out the complete ones and leaves the rest in m_control for the next call.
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
        // After bytes that do not parse there is no telling where the next message would begin, so
        // the connection is given up instead of skipping ahead.
        if (used < 0 || version != DOVozuzProtocol::Version) {
            qWarning().noquote() << "[DOVozuzServer::readConnected] Error: the relay at"
                                 << property(QStringLiteral("path")).toString()
                                 << "sent something else than a relay message; reconnecting";
            m_control.clear();
            ::shutdown(fd, SHUT_RDWR);  // the next read reports the loss
            return 0;
        }
        m_control.remove(0, used);
        // Other message types, and an Incoming too short to hold a ticket, are dropped silently.
        // Whatever follows the ticket is the client's address as text.
        if (type == DOVozuzProtocol::Incoming && body.size() >= DOVozuzProtocol::TicketSize)
            acceptClient(body.left(DOVozuzProtocol::TicketSize),
                         QString::fromUtf8(body.mid(DOVozuzProtocol::TicketSize)));
    }
    return 0;  // control bytes are not data of the device
}

// Connects to the relay again, returns the ticket in an Accept message and hands the joined socket
// out as a new Client. This runs inside readConnected(), so later control messages wait until it
// returns. A failure loses this one client; the control connection is left alone.
void DOVozuzServer::acceptClient(const QByteArray &ticket, const QString &clientAddress)
{
    // Taken from the control connection's peer, so both connections go to the same relay address.
    const NBNetworkAddress relay = peerAddress();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in sin{};
    relay.toSockAddr(&sin);
    QString error;
    const int timeout = connectTimeoutMs();
    // On a non-blocking socket connect() normally reports EINPROGRESS and completes later; any
    // other error is final.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0 || errno == EINPROGRESS;
    if (ok) {
        int soError = 0;
        socklen_t len = sizeof(soError);
        // A failed attempt makes the socket writable too, so SO_ERROR has to tell whether the
        // connection stands.
        ok = NBSocket::waitFor(fd, POLLOUT, timeout) == 1
             && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
        // Set in advance for a failed connect; if the connect worked, request() replaces it with
        // its own text should it fail.
        error = QStringLiteral("can`t reach the relay");
    }
    if (ok) {
        applyReadBuffer(fd);
        ok = request(fd, DOVozuzProtocol::Accept, ticket, timeout, &error);
    }
    // No Client has taken the socket yet, so it is closed here.
    if (!ok) {
        ::close(fd);
        qWarning().noquote() << "[DOVozuzServer::acceptClient] Warning: client" << clientAddress
                             << "lost:" << error;
        return;
    }
    auto *client = new Client(fd, relay, clientAddress);
    // Parameters and tracking come before the event, so a handler receives a client that is
    // already set up and known to the server.
    client->setParameters(parameters());
    client->applyParameters();
    trackAccepted(client);
    raiseEvent(QStringLiteral("newConnection"), client);
}
