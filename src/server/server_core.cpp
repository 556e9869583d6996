#include "server_core.h"

#include "nbbinarystream.h"
#include "nbcout.h"
#include "nbnetworkaddress.h"
#include "server_client.h"
#include "tqbase.h"
#include "tqruntime.h"
#include "tqstreamtcp.h"

#include <QDebug>
#include <QTimerEvent>

namespace {

constexpr int ElectionIntervalMs = 100;
constexpr int InfoIntervalMs = 1000;
constexpr int StateIntervalMs = 100;
constexpr double SocketTimeoutMs = 60000.0;
constexpr int PeerTextLimit = 255;

NBByteArray packetWithInt(int id, qint32 value)
{
    NBBinaryStream<> s;
    s << value;
    return TQNetworkTypes::makeHeader(id) + s.data();
}

}  // namespace

ServerCore::ServerCore(bool reservation)
    : TQMulticast(false)
    , reservation(reservation)
    , tcpServer(NBEthernet::TcpServer, QString(),
                NBEthernet::NoDelay | NBEthernet::KeepAlive | NBEthernet::ReuseAddress)
    , cloudServer(QString(), DOVozuzServer::ReadWrite)
{
    registerClass(QStringLiteral("ServerCore"), QStringLiteral("TQMulticast"));
    registerHandler(QStringLiteral("newTCPConnection"), this, &ServerCore::newTCPConnection,
                    {QStringLiteral("client")});
    registerHandler(QStringLiteral("newCloudConnection"), this, &ServerCore::newCloudConnection,
                    {QStringLiteral("client")});

    ownAddress = NBString(QStringLiteral("127.0.0.1"));
    bool found = false;
    for (const NBNetworkInterface &i : NBEthernet::interfaces()) {
        nbDebug() << "[ServerCore] interface" << i.name << i.address;
        if (!found && !(i.flags & NBEthernet::InterfaceLoopback) && !i.address.isEmpty()
            && i.address != QLatin1String("0.0.0.0")) {
            ownAddress = NBString(i.address);
            found = true;
        }
    }

    seed = generateID();
    nbDebug() << "[ServerCore] seed" << seed << NBNetworkAddress::ipString(seed);

    NBObject::connectEvent(&tcpServer, QStringLiteral("newConnection"), this,
                           QStringLiteral("newTCPConnection"));
    NBObject::connectEvent(&cloudServer, QStringLiteral("newConnection"), this,
                           QStringLiteral("newCloudConnection"));
}

ServerCore::~ServerCore()
{
    // No new connection may reach a core that is going away.
    disconnectAll();
    cloudServer.close();
    tcpServer.close();

    engine.remove();

    NBBinaryStream<> body;
    body << seed;
    nbDebug() << "[ServerCore] send ServerRemove seed =" << seed;
    send(TQNetworkTypes::makeHeader(TQNetworkTypes::ServerRemove) + body.data(), 0);

    for (int *timer : {&infoTimer, &electionTimer, &stateTimer}) {
        if (*timer)
            killTimer(*timer);
        *timer = 0;
    }
    stopRead();

    QList<ServerClient *> sessions;
    {
        NBMutexLocker lock(clientsMutex);
        sessions = clients.values();
        clients.clear();
    }
    // Outside the core lock: a session's read thread may be waiting for it.
    for (ServerClient *session : qAsConst(sessions)) {
        session->destroy();
        delete session;
    }

    engine.pluginsLoader.unloadPlugins();
}

// ---- Listening ------------------------------------------------------------------

void ServerCore::startEth()
{
    if (!adminPassword.isSet())
        log(tr("Administrator password not set: administrator and device forwarding clients "
               "are refused (set one with TQL_Server --passwd)"),
            TQServer::LogWarning);

    if (!tcpServer.listen(QStringLiteral("0.0.0.0"), TcpPort, true))
        log(tr("Can`t listen on port %1: %2").arg(TcpPort).arg(tcpServer.errorString()),
            TQServer::LogError);

    const PropertyStorage &project = TQRuntime::instance()->serverData.projectProperties;
    const QString cloudAddress = project.propertyValueByName(QStringLiteral("cloud_address")).toString();
    const bool cloudEnabled = project.propertyValueByName(QStringLiteral("cloud_enabled")).toBool();
    if (!cloudAddress.isEmpty() && cloudEnabled) {
        // Parsed as the full relay address, so a relay given without a port
        // gets the relay's default port rather than the server's.
        const NBString name = getThisCloudName();
        const ServerAddress relay = parseServerAddress(cloudAddress + QLatin1Char('@') + name);
        cloudServer.setProperty(QStringLiteral("path"), QString(relay.ipAddress()));
        cloudServer.setServerName(name);
        cloudServer.startThreadedRead();
        log(tr("Connect to cloud %1@%2").arg(relay.host, cloudServer.serverName()), TQServer::LogInfo);
    }

    electionTimer = startTimer(ElectionIntervalMs, Qt::CoarseTimer);
    infoTimer = startTimer(InfoIntervalMs, Qt::CoarseTimer);
    startRead();
}

void ServerCore::newTCPConnection(NBEthernet *client)
{
    log(QStringLiteral("Client connected from ")
            + printable(client->property(QStringLiteral("path")).toString()) + QStringLiteral(" (TCP)"),
        TQServer::LogInfo);
    client->setProperty(QStringLiteral("debug"), false);
    client->setProperty(QStringLiteral("readTimeout"), SocketTimeoutMs);
    client->setProperty(QStringLiteral("writeTimeout"), SocketTimeoutMs);
    client->setParameter(NBEthernet::AbortiveClose, false);
    client->applyParameters();
    addClient(client, TQNetworkTypes::TCP);
}

void ServerCore::newCloudConnection(DOVozuzServer::Client *client)
{
    nbDebug() << "[ServerCore] newCloudConnection" << printable(client->property(QStringLiteral("path")).toString());
    log(QStringLiteral("Client connected from ")
            + printable(client->property(QStringLiteral("path")).toString()) + QStringLiteral(" (Cloud)"),
        TQServer::LogInfo);
    addClient(client, TQNetworkTypes::Cloud);
}

void ServerCore::addClient(NBIODevice *connection, int channelType)
{
    auto *session = new ServerClient(this, channelType);
    session->init(connection);
    {
        NBMutexLocker lock(clientsMutex);
        clients.insert(connection, session);
    }
    connection->startThreadedRead();
}

int ServerCore::clientCount() const
{
    NBMutexLocker lock(clientsMutex);
    return clients.size();
}

// ---- Admission ------------------------------------------------------------------

void ServerCore::receivedIdentification(ServerClient *client, const NBByteArray &body)
{
    PacketIdentification ident;
    NBBinaryStream<> in(body);
    in >> ident;

    client->streamId = client->stream->lastReceivedId.load();
    client->info.id = client->streamId;
    client->info.os = ident.os;
    client->info.arch = ident.arch;
    client->info.osVersion = ident.osVersion;
    client->info.hostname = ident.hostname;
    client->setRole(ident.role);
    client->networkVersion = ident.networkVersion;
    const QString host = printable(ident.hostname);

    if (ident.networkVersion != TQNetworkTypes::NetworkVersion) {
        nbDebug() << "[ServerCore] invalid network version" << ident.networkVersion;
        log(tr("Client \"%1\" invalid network version: %2!").arg(host).arg(ident.networkVersion),
            TQServer::LogWarning);
        client->stream->send(packetWithInt(17, TQNetworkTypes::NetworkVersion));
        client->close();
        return;
    }
    client->syncVersion = ident.syncVersion;
    if (ident.syncVersion != TQNetworkTypes::SyncVersion) {
        nbDebug() << "[ServerCore] invalid sync version" << ident.syncVersion;
        log(tr("Client \"%1\" invalid sync version: %2!").arg(host).arg(ident.syncVersion),
            TQServer::LogWarning);
        client->stream->send(packetWithInt(12, TQNetworkTypes::SyncVersion));
        client->close();
        return;
    }
    if (ident.role == TQServer::RoleDeviceForward || ident.role == TQServer::RoleAdmin) {
        if (!adminPassword.matches(ident.passwordHash)) {
            nbDebug() << "[ServerCore] invalid admin password!";
            log(adminPassword.isSet()
                    ? tr("Client \"%1\" invalid admin password!").arg(host)
                    : tr("Client \"%1\" refused: administrator password not set!").arg(host),
                TQServer::LogWarning);
            client->stream->send(TQNetworkTypes::makeHeader(108));
            client->close();
            return;
        }
        client->stream->send(TQNetworkTypes::makeHeader(109));
    }
    client->formNeeded = ident.hashes.formHash != formHash;
    client->resourcesNeeded = ident.hashes.resourcesHash != resourcesHash;
    client->stream->streamId = client->streamId.load();
    client->stream->strict = true;
    nbDebug() << "[ServerCore] ident" << ident.os << ident.arch << printable(ident.osVersion);
}

// ---- Timers -----------------------------------------------------------------------

void ServerCore::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == electionTimer)
        startAsMain();
    else if (id == infoTimer)
        refreshClientInfos();
    else if (id == stateTimer)
        upkeep();
    else
        QObject::timerEvent(event);
}

void ServerCore::startAsMain()
{
    if (state == 2)
        return;
    state = 2;
    stateTimer = startTimer(StateIntervalMs, Qt::CoarseTimer);
    start();
    emit startedAsMain();
}

void ServerCore::start()
{
    log(QStringLiteral("Server started as ") + (state == 2 ? QStringLiteral("main") : QStringLiteral("reserve")),
        TQServer::LogSuccess);
}

void ServerCore::upkeep()
{
    QList<ServerClient *> dead;
    {
        NBMutexLocker lock(clientsMutex);
        for (auto it = clients.begin(); it != clients.end();) {
            ServerClient *session = it.value();
            if (session->stream->error.load() || !session->isConnected()) {
                log(QStringLiteral("Client ") + printable(session->address()) + QStringLiteral(" disconnected"),
                    TQServer::LogInfo);
                session->close();
                dead.append(session);
                it = clients.erase(it);
                continue;
            }
            session->updateInfo();
            ++it;
        }
    }
    for (ServerClient *session : qAsConst(dead)) {
        session->destroy();
        delete session;
    }
}

void ServerCore::refreshClientInfos()
{
    NBMutexLocker lock(clientsMutex);
    clientInfos.clear();
    for (ServerClient *session : qAsConst(clients)) {
        session->updateInfo();
        clientInfos.append(session->info);
    }
}

// ---- Misc ---------------------------------------------------------------------------

void ServerCore::loadBAF(const NBString &path)
{
    nbDebug() << "[ServerCore] loadBAF" << path;
    bafPath = path;
    TQRuntime::instance()->project = TQL::ServerProject();
}

bool ServerCore::hasServer(const NBString &address) const
{
    for (const ServerSync &s : servers)
        if (s.address == address)
            return true;
    return false;
}

void ServerCore::log(const QString &text, TQServer::LogEntryType type)
{
    static const char *const tags[] = {"", "", "Warning:", "Error:", "Script:", "IO:"};
    const char *tag = type >= 0 && type < 6 ? tags[type] : "";
    if (*tag)
        qInfo().noquote() << "[ServerCore::log]" << tag << text;
    else
        qInfo().noquote() << "[ServerCore::log]" << text;
}

QString ServerCore::printable(const QString &peerText)
{
    QString out = peerText.left(PeerTextLimit);
    for (QChar &c : out)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return out;
}
