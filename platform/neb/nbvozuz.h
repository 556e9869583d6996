#pragma once
// Cloud relay endpoints. A server behind a firewall registers at a relay
// under its cloud name; clients ask the relay for that name and get a byte
// pipe to the server. The relay program (tql_relay) pairs them; the
// protocol is in docs/transport.md and DOVozuzProtocol below.
//
// Both endpoints are TCP client devices (NBEthernet) whose "path" is the
// relay's "host:port" (port 13561 when none is given); connect(true) or
// startThreadedRead() reaches the relay, and "connected"/"disconnected",
// isConnected(), stopAndWait() and close() behave as for NBEthernet.
//
// DOVozuzClient: "connected" means the relay has paired the client with
// the named server; from then on the device carries the server's bytes.
// A name the relay does not know ends the attempt ("disconnected").
//
// DOVozuzServer: "connected" means the name is registered. With an
// identity (setIdentity: the seed of an Ed25519 key pair) it claims the
// name: the relay sends a fresh challenge, the endpoint signs it together
// with the name, and the relay keeps the name for that key from then on,
// across its restarts; without one it registers as older servers do, which
// a relay takes only for a name no key holds. A relay that refuses the
// registration (the name held by another key or taken, the relay full)
// raises "refused" (NBString reason) before the "disconnected" of the
// attempt, on every refused attempt. For every client
// the relay announces, it opens a data connection to the relay and raises
// "newConnection" (DOVozuzServer::Client *client) on its read thread; the
// receiver owns the client (as with NBEthernet's listener). With reopening
// enabled (the default) a lost or refused registration is tried again every
// second.

#include "nbethernet.h"
#include <neb/neb_export.h>

#include <QByteArray>

#include <mutex>

namespace DOVozuzProtocol {

constexpr char Magic[4] = {'T', 'Q', 'R', 'L'};
constexpr quint8 Version = 1;
constexpr int HeaderSize = 8;  // magic, version, type, uint16 LE body length
constexpr int MaxBodySize = 1024;
constexpr int MaxNameSize = 255;
constexpr int TicketSize = 16;
constexpr int ChallengeSize = 32;
constexpr int KeySize = 32;        // Ed25519 public key
constexpr int SignatureSize = 64;  // Ed25519 signature
constexpr int ProofSize = KeySize + SignatureSize;
constexpr quint16 DefaultPort = 13561;

enum Type : quint8 {
    Register = 1,    // server control connection, without proof: body = cloud name (UTF-8)
    Connect = 2,     // client: body = cloud name (UTF-8)
    Accept = 3,      // server data connection: body = ticket
    Claim = 4,       // server control connection: body = cloud name; answered with Challenge
    Proof = 5,       // server, after Challenge: body = public key, signature of claimText()
    Result = 16,     // relay's answer: body = one Status byte
    Incoming = 17,   // relay to server control: body = ticket, client address text
    Challenge = 18,  // relay to a claiming server: body = ChallengeSize random bytes
};

enum Status : quint8 {
    Ok = 0,
    NameTaken = 1,
    UnknownName = 2,
    BadRequest = 3,
    UnsupportedVersion = 4,
    ServerSilent = 5,
    RelayFull = 6,
    NameHeld = 7,   // another key holds the name
    NotStored = 8,  // the relay could not store the name's key
};

NEB_EXPORT QByteArray message(quint8 type, const QByteArray &body);
// Reads one message from the start of data: the bytes it took (> 0), 0 when
// more bytes are needed, -1 when the data is not a relay message (wrong
// magic or a body over MaxBodySize). A message of another version is
// returned as read; the caller answers UnsupportedVersion.
NEB_EXPORT int parse(const QByteArray &data, quint8 *version, quint8 *type, QByteArray *body);
NEB_EXPORT QString statusText(int status);
// A cloud name is 1 to MaxNameSize bytes of valid UTF-8 without control
// characters (C0, DEL or C1).
NEB_EXPORT bool isValidName(const QByteArray &utf8);
// What a claiming server signs: a context text, the relay's challenge and
// the name, so the signature holds for this connection and this name only.
NEB_EXPORT QByteArray claimText(const QByteArray &challenge, const QByteArray &name);
// The body of Proof for a challenge and name, signed with the seed;
// empty when the seed is not one.
NEB_EXPORT QByteArray makeProof(const QByteArray &challenge, const QByteArray &name, const QByteArray &seed);
// Checks a Proof body; the key it holds in *key when it verifies.
NEB_EXPORT bool checkProof(const QByteArray &body, const QByteArray &challenge, const QByteArray &name,
                           QByteArray *key);

}  // namespace DOVozuzProtocol

class NEB_EXPORT DOVozuzBase : public NBEthernet
{
public:
    // Open modes of the constructors. A relay pipe always carries both
    // directions; the mode is accepted for the callers' sake.
    enum Mode { ReadOnly = 1, WriteOnly = 2, ReadWrite = 3 };

    void setServerName(const QString &name);
    QString serverName() const;

    // Requested size of the socket's receive buffer, 4 KiB to 16 MiB (the
    // system may grant less); applied when connecting.
    void setReadBufferSize(int bytes);
    int readBufferSize() const;

    QString fullPathPrefix() const override { return QStringLiteral("vozuz"); }
    QString constructFullPathDevice() const override;
    void configureFromFullPathDevice(const QString &fields) override;

protected:
    DOVozuzBase(const QString &className, const QString &path, int mode);
    quint16 defaultPort() const override { return DOVozuzProtocol::DefaultPort; }
    // Sends one request and waits for the relay's Result; false with *error
    // unless the status is Ok (the status in *status, -1 when none came).
    bool request(int fd, quint8 type, const QByteArray &body, int timeoutMs, QString *error,
                 int *status = nullptr);
    // Reads one message of the relay, header first, so that no byte of a
    // pipe that follows it is taken; false with *error.
    bool readMessage(int fd, int timeoutMs, quint8 *type, QByteArray *body, QString *error);
    // The answer to a request: a Result's status, or false with *error.
    bool takeResult(quint8 type, const QByteArray &body, QString *error, int *status);
    void applyReadBuffer(int fd) const;
};

class NEB_EXPORT DOVozuzClient : public DOVozuzBase
{
public:
    explicit DOVozuzClient(const QString &path = QString(), int mode = ReadWrite);
    ~DOVozuzClient() override;
    NBIODevice *copy() const override { return new DOVozuzClient; }

protected:
    bool afterConnect(int fd, int timeoutMs, QString *error) override;
};

class NEB_EXPORT DOVozuzServer : public DOVozuzBase
{
public:
    // One client reached through the relay: a connected socket whose "path"
    // is the client's address as the relay saw it.
    class Client : public NBEthernet
    {
    public:
        Client(int fd, const NBNetworkAddress &relay, const QString &clientAddress);
        ~Client() override { close(); }
        NBIODevice *copy() const override { return new NBEthernet; }
    };

    explicit DOVozuzServer(const QString &path = QString(), int mode = ReadWrite);
    ~DOVozuzServer() override;
    NBIODevice *copy() const override { return new DOVozuzServer; }

    // The seed of the server's Ed25519 key pair (NBCrypt): registrations
    // from now on claim the name for its key. Empty: plain registrations.
    void setIdentity(const QByteArray &seed);

protected:
    bool afterConnect(int fd, int timeoutMs, QString *error) override;
    long readConnected(int fd, void *data, long size, int timeoutMs) override;

private:
    bool claim(int fd, const QByteArray &name, int timeoutMs, QString *error);
    // A refusal by the relay (not a failure to reach it): said by event.
    void refused(int status, QString *error);
    void acceptClient(const QByteArray &ticket, const QString &clientAddress);

    QByteArray m_control;  // control bytes not yet parsed; read thread only
    mutable std::mutex m_identityMutex;
    QByteArray m_seed;  // under m_identityMutex
    // The relay refused a claim as a request it does not know: an older
    // relay, which takes plain registrations only. Read thread only.
    bool m_olderRelay = false;
};
