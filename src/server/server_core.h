#pragma once
// The heart of the automation server: the project's script engine, the TCP
// listener on port 13361, the endpoint at the cloud relay when the project
// enables it, the client sessions, the timers, and (through its base) the
// encrypted discovery channel.
//
// One core lives per start of the server; an in-place restart destroys it
// and builds a new one in the same process. Destroying it stops the
// listeners first, so no session is added while the sessions are torn
// down, and then releases every session with its threads and connection.
//
// Threads: construction, startEth(), the timers and destruction run on the
// Qt main thread; new connections arrive on the listener's (or relay
// endpoint's) read thread; packets on each connection's read thread.
// Locks: `clientsMutex` (the core lock) guards `clients` and `clientInfos`;
// a session's queue lock may be taken under it; `serversMutex` guards
// `servers`. A session is destroyed only after it left `clients` and with
// the core lock released (its read thread may be waiting for that lock).

#include "admin_password.h"
#include "nbbytearray.h"
#include "nbethernet.h"
#include "nbmutex.h"
#include "nbstring.h"
#include "nbvozuz.h"
#include "tqlscriptengine.h"
#include "tqmulticast.h"
#include "tqpackets.h"
#include "tqserver.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class ServerClient;

class ServerCore : public QObject, public TQMulticast
{
    Q_OBJECT

public:
    static constexpr quint16 TcpPort = TQNetworkTypes::DefaultTcpPort;

    // One server known to the main/reserve election.
    struct ServerSync
    {
        quint32 seed = 0;
        NBString address;  // the seed written as an IPv4 address text
        int age = 0;       // election ticks since its last ping
    };

    explicit ServerCore(bool reservation);
    ~ServerCore() override;

    // Starts the TCP listener, the relay endpoint when the project enables
    // it, the election and information timers and the discovery reads.
    // A port that cannot be had is logged as an error; the server runs on.
    void startEth();
    // Logs that the server runs, as main or reserve.
    void start();
    // Records the package in use and resets the runtime's project; an empty
    // path loads nothing.
    void loadBAF(const NBString &path);
    // Whether one of the known servers has this address text; the caller
    // holds serversMutex.
    bool hasServer(const NBString &address) const;

    // A server log entry; any thread.
    void log(const QString &text, TQServer::LogEntryType type);

    // Packet 1 of a session: checks versions and, for the device-forwarding
    // and administrator roles, the administrator password; records the
    // client and puts its stream into strict mode. Called under the core
    // lock on the session's read thread.
    void receivedIdentification(ServerClient *client, const NBByteArray &body);

    // A text that came from a peer (host names, relay addresses), fit for a
    // log line: control characters replaced, at most 255 characters.
    static QString printable(const QString &peerText);

    // Number of sessions in `clients`.
    int clientCount() const;

    TQLScriptEngine engine;
    quint32 maxLogSize = 65 * 1024;  // characters of kept log history
    AdminPassword adminPassword;
    NBString bafPath;
    NBString ownAddress;
    quint32 seed = 0;
    quint32 formHash = 0;
    quint32 resourcesHash = 0;
    int state = 0;  // 0 undecided, 1 electing, 2 main, 3 reserve
    const bool reservation;

    NBEthernet tcpServer;
    DOVozuzServer cloudServer;

    mutable NBMutex clientsMutex;
    QMap<NBIODevice *, ServerClient *> clients;
    QVector<ServerClientInfo> clientInfos;

    mutable NBMutex serversMutex;
    QVector<ServerSync> servers;

signals:
    // Restart in place with a package path (null: the one in use).
    void restart(QString baf_path);
    // Resets the start-failure counter.
    void zeroFailure();
    void startedAsMain();
    void startedAsReserve();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Handlers of the listeners' "newConnection"; their read threads.
    void newTCPConnection(NBEthernet *client);
    void newCloudConnection(DOVozuzServer::Client *client);
    void addClient(NBIODevice *connection, int channelType);
    // Becomes the main server: starts the 100 ms session upkeep.
    void startAsMain();
    // Every 100 ms on the main server: removes the sessions whose connection
    // is gone, was closed or broke the stream, and refreshes the others.
    void upkeep();
    // Every second: rebuilds the client list.
    void refreshClientInfos();

    int electionTimer = 0;
    int infoTimer = 0;
    int stateTimer = 0;
};
