#include "server_core.h"

#include "server_client.h"
#include "server_graphics.h"
#include "server_upload.h"
#include <hexlang/pluginhexlang.h>
#include <neb/nbbinarystream.h>
#include <neb/nbcout.h>
#include <neb/nbnetworkaddress.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <shared/tqstreamtcp.h>
#include <ui_tools/tqluiloader.h>
#include <widgets/tqlwidgets.h>

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

#include <sys/resource.h>

namespace {

constexpr int ElectionIntervalMs = 100;
constexpr int InfoIntervalMs = 1000;
constexpr int StateIntervalMs = 100;
constexpr int SaveIntervalMs = 10000;
constexpr double SocketTimeoutMs = 60000.0;
constexpr int PeerTextLimit = 255;
constexpr qint64 RefusalLogIntervalMs = 10000;
// Descriptors the server keeps open whatever its clients: files, the
// listeners, the discovery sockets, the devices.
constexpr qint64 DescriptorsBesideClients = 64;

// The administrator parameter that switches device I/O lines on.
constexpr int ParameterLogIO = 1;

// Ending of the device database's file name, which a package may carry and
// which is no server data.
const QString DeviceDatabaseEnding = QStringLiteral("_v1.dat");

using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;

template <class Id, class T>
NBByteArray packetWith(Id id, const T &body)
{
    NBBinaryStream<> s;
    s << body;
    return TQNetworkTypes::makeHeader(id) + s.data();
}

template <class Id>
NBByteArray packetWithInt(Id id, qint32 value)
{
    return packetWith(id, value);
}

// Compares two texts in a time that does not depend on where they differ.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    unsigned diff = unsigned(x.size() ^ y.size());
    for (int i = 0; i < x.size(); ++i)
        diff |= unsigned(uchar(x.at(i)) ^ uchar(i < y.size() ? y.at(i) : 0));
    return diff == 0;
}

}  // namespace

ServerCore::ServerCore(bool reservation)
    : TQMulticast(false)
    , reservation(reservation)
    , tcpServer(NBEthernet::TcpServer, QString(),
                NBEthernet::NoDelay | NBEthernet::KeepAlive | NBEthernet::ReuseAddress)
    , cloudServer(QString(), DOVozuzServer::ReadWrite)
    , election(reservation, [this](const NBByteArray &payload, uint id) { return send(payload, id); })
    , forwarding(TQRuntime::instance()->connection, [this](bool) { updateScriptConnection(); })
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

    seed = election.seed();
    election.setOwnAddress(ownAddress);
    // The election's transitions come on this (the main) thread.
    connect(&election, &ServerElection::becameMain, this, &ServerCore::startAsMain);
    connect(&election, &ServerElection::becameReserve, this, &ServerCore::startAsReserve);

    NBObject::connectEvent(&tcpServer, QStringLiteral("newConnection"), this,
                           QStringLiteral("newTCPConnection"));
    NBObject::connectEvent(&cloudServer, QStringLiteral("newConnection"), this,
                           QStringLiteral("newCloudConnection"));
    // The built-in hex-language plug-in registers itself when its library
    // loads; naming it keeps the library linked into every server.
    nbDebug() << "[ServerCore] built-in packet plug-in" << PluginHexLang::staticMetaObject.className();
    // Debug lines come on the thread that writes them.
    connect(&engine, &TQLScriptEngine::debug, this, &ServerCore::scriptDebug, Qt::DirectConnection);
    // Samples go out on the thread that stored them.
    connect(&engine, &TQLScriptEngine::variableHistoryAdded, this, &ServerCore::variableHistoryAdded,
            Qt::DirectConnection);
    // The engine's log lines, the variables database's among them, reach
    // the log before any script is loaded.
    connect(&engine, &TQLScriptEngine::log, this, &ServerCore::scriptLog, Qt::UniqueConnection);
}

ServerCore::~ServerCore()
{
    // No new connection may reach a core that is going away.
    disconnectAll();
    cloudServer.close();
    tcpServer.close();

    // A stop keeps what the form shows now, not only what the last periodic
    // save had: the full diff is built from the snapshots of the last
    // incremental one, which is taken first.
    if (state == ServerElection::Main && formWidget) {
        {
            NBMutexLocker lock(clientsMutex);
            mirror.buildDiff(false);
        }
        saveUIState();
    }

    engine.remove();

    election.announceRemoval();

    for (int *timer : {&saveTimer, &infoTimer, &electionTimer, &stateTimer}) {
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

    // The form and the resources outlive the script, which used them.
    TQRuntime *runtime = TQRuntime::instance();
    runtime->formObjects.clear();
    runtime->formJson.clear();
    mirror.assign(nullptr, false);
    delete formWidget;
    formWidget = nullptr;
    if (resourceRegistered)
        QResource::unregisterResource(reinterpret_cast<const uchar *>(resourceData.constData()));

    engine.pluginsLoader.unloadPlugins();
}

// ---- Listening ------------------------------------------------------------------

bool ServerCore::startEth()
{
    for (const QString &problem : engine.variablesDatabase().configurationProblems())
        log(tr("Configuration: %1").arg(problem), TQServer::LogWarning);
    if (!adminPassword.isSet())
        log(tr("Administrator password not set: administrator and device forwarding clients "
               "are refused (set one with TQL_Server --passwd)"),
            TQServer::LogWarning);

    const bool listening = tcpServer.listen(QStringLiteral("0.0.0.0"), TcpPort, true);
    if (!listening)
        log(tr("Can`t listen on port %1: %2").arg(TcpPort).arg(tcpServer.errorString()), TQServer::LogError);
    warnOfDescriptorLimit();

    const PropertyStorage &project = TQRuntime::instance()->serverData.projectProperties;
    const QString cloudAddress = project.propertyValueByName(QStringLiteral("cloud_address")).toString();
    const bool cloudEnabled = project.propertyValueByName(QStringLiteral("cloud_enabled")).toBool();
    const bool relay = !cloudAddress.isEmpty() && cloudEnabled;
    if (relay) {
        // Parsed as the full relay address, so a relay given without a port
        // gets the relay's default port rather than the server's.
        const NBString name = getThisCloudName();
        const ServerAddress relay = parseServerAddress(cloudAddress + QLatin1Char('@') + name);
        cloudServer.setProperty(QStringLiteral("path"), QString(relay.ipAddress()));
        cloudServer.setServerName(name);
        cloudServer.startThreadedRead();
        log(tr("Connect to cloud %1@%2").arg(relay.host, cloudServer.serverName()), TQServer::LogInfo);
    }

    election.setProject(projectName, formHash, resourcesHash);
    election.setFreshnessWindow(limits.discoveryWindowS * 1000);
    electionTimer = startTimer(ElectionIntervalMs, Qt::CoarseTimer);
    infoTimer = startTimer(InfoIntervalMs, Qt::CoarseTimer);
    startRead();
    return listening || relay;
}

void ServerCore::warnOfDescriptorLimit()
{
    // Each connection takes its socket and its read thread's wake-up.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const qint64 room = (qint64(limit.rlim_cur) - DescriptorsBesideClients) / 2;
    if (room < limits.maxClients)
        log(tr("The descriptor limit of %1 leaves room for about %2 clients, max_clients is %3: raise the "
               "limit (ulimit -n, LimitNOFILE=) or lower max_clients")
                .arg(qint64(limit.rlim_cur))
                .arg(qMax<qint64>(0, room))
                .arg(limits.maxClients),
            TQServer::LogWarning);
}

void ServerCore::newTCPConnection(NBEthernet *client)
{
    client->setProperty(QStringLiteral("debug"), false);
    client->setProperty(QStringLiteral("readTimeout"), SocketTimeoutMs);
    client->setProperty(QStringLiteral("writeTimeout"), SocketTimeoutMs);
    client->setParameter(NBEthernet::AbortiveClose, false);
    client->applyParameters();
    addClient(client, TQNetworkTypes::TCP, QStringLiteral(" (TCP)"));
}

void ServerCore::newCloudConnection(DOVozuzServer::Client *client)
{
    nbDebug() << "[ServerCore] newCloudConnection"
              << printable(client->property(QStringLiteral("path")).toString());
    addClient(client, TQNetworkTypes::Cloud, QStringLiteral(" (Cloud)"));
}

void ServerCore::addClient(NBIODevice *connection, int channelType, const QString &how)
{
    const QString address = connection->property(QStringLiteral("path")).toString();
    const QString host = AdmissionGuard::hostOf(address);
    QString refusal;
    {
        NBMutexLocker lock(clientsMutex);
        int fromHost = 0;
        for (const ServerClient *session : qAsConst(clients))
            fromHost += session->host() == host;
        if (clients.size() >= limits.maxClients)
            refusal = tr("the server has %1 connections (max_clients)").arg(clients.size());
        else if (fromHost >= limits.maxClientsPerAddress)
            refusal =
                tr("%1 has %2 connections (max_clients_per_address)").arg(printable(host)).arg(fromHost);
        if (refusal.isEmpty()) {
            log(QStringLiteral("Client connected from ") + printable(address) + how, TQServer::LogInfo);
            auto *session = new ServerClient(this, channelType);
            session->init(connection);
            clients.insert(connection, session);
        }
    }
    if (refusal.isEmpty()) {
        connection->startThreadedRead();
        return;
    }
    // A flood of connections must not flood the log too.
    int refused = 0;
    {
        NBMutexLocker lock(refusalMutex);
        ++refusedSinceLog;
        const qint64 now = ServerClient::steadyMs();
        if (lastRefusalLogMs == 0 || now - lastRefusalLogMs >= RefusalLogIntervalMs) {
            lastRefusalLogMs = now;
            refused = refusedSinceLog;
            refusedSinceLog = 0;
        }
    }
    if (refused > 0)
        log(tr("Client from %1 refused: %2 (%3 refused since the last such line)")
                .arg(printable(address), refusal)
                .arg(refused),
            TQServer::LogWarning);
    connection->close();
    delete connection;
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
    // Every administrator gets these texts with the client list each
    // second: a peer that sent megabytes would flood their queues, so they
    // are kept as long as a log line shows them.
    client->info.arch = ident.arch.left(PeerTextLimit);
    client->info.osVersion = ident.osVersion.left(PeerTextLimit);
    client->info.hostname = ident.hostname.left(PeerTextLimit);
    client->setRole(ident.role);
    client->networkVersion = ident.networkVersion;
    const QString host = printable(ident.hostname);

    if (ident.networkVersion != TQNetworkTypes::NetworkVersion) {
        nbDebug() << "[ServerCore] invalid network version" << ident.networkVersion;
        log(tr("Client \"%1\" invalid network version: %2!").arg(host).arg(ident.networkVersion),
            TQServer::LogWarning);
        client->stream->send(
            packetWithInt(DataPacket::NetworkVersionMismatch, TQNetworkTypes::NetworkVersion));
        client->close();
        return;
    }
    client->syncVersion = ident.syncVersion;
    if (ident.syncVersion != TQNetworkTypes::SyncVersion) {
        nbDebug() << "[ServerCore] invalid sync version" << ident.syncVersion;
        log(tr("Client \"%1\" invalid sync version: %2!").arg(host).arg(ident.syncVersion),
            TQServer::LogWarning);
        client->stream->send(packetWithInt(DataPacket::SyncVersionMismatch, TQNetworkTypes::SyncVersion));
        client->close();
        return;
    }
    if (ident.role == TQServer::RoleDeviceForward || ident.role == TQServer::RoleAdmin) {
        const QString peer = AdmissionGuard::hostOf(client->address());
        const bool mayCheck = admissionGuard.mayCheck(peer);
        if (!mayCheck || !adminPassword.matches(ident.passwordHash)) {
            nbDebug() << "[ServerCore] invalid admin password!";
            if (!mayCheck)
                log(tr("Client \"%1\" refused: too many failed attempts from %2, try later")
                        .arg(host, printable(peer)),
                    TQServer::LogWarning);
            else if (adminPassword.isSet())
                log(tr("Client \"%1\" invalid admin password!").arg(host), TQServer::LogWarning);
            else
                log(tr("Client \"%1\" refused: administrator password not set!").arg(host),
                    TQServer::LogWarning);
            if (mayCheck && adminPassword.isSet())
                countRefusal(peer);
            client->stream->send(TQNetworkTypes::makeHeader(AdminPacket::AdminPasswordRefused));
            client->close();
            return;
        }
        admissionGuard.accepted(peer);
        client->stream->send(TQNetworkTypes::makeHeader(AdminPacket::AdminPasswordAccepted));
        client->stream->send(packetWith(AdminPacket::AdminParameters, PacketParameters{adminParameters()}));
    }
    client->formNeeded = ident.hashes.formHash != formHash;
    client->resourcesNeeded = ident.hashes.resourcesHash != resourcesHash;
    // Identified: its frames may be as large as its packets (an upload).
    client->stream->setInputFrameLimit(0);
    client->stream->streamId = client->streamId.load();
    client->stream->strict = true;
    nbDebug() << "[ServerCore] ident" << ident.os << ident.arch << printable(ident.osVersion);
}

void ServerCore::receivedKey(ServerClient *client, const NBByteArray &body)
{
    if (client->syncVersion != TQNetworkTypes::SyncVersion) {
        nbDebug() << "[ServerCore] invalid sync version" << client->syncVersion.load();
        log(tr("Client \"%1\" invalid sync version: %2!")
                .arg(printable(client->info.hostname))
                .arg(client->syncVersion.load()),
            TQServer::LogWarning);
        client->stream->send(packetWithInt(DataPacket::SyncVersionMismatch, TQNetworkTypes::SyncVersion));
        client->close();
        return;
    }
    NBString key;
    NBBinaryStream<> in(body);
    in >> key;
    if (in.hasError())
        key.clear();

    // An address that guessed too often waits: its keys are refused unseen
    // (and, being unseen, do not make the wait longer).
    const QString peer = AdmissionGuard::hostOf(client->address());
    const bool mayCheck = admissionGuard.mayCheck(peer);
    const bool accepted = mayCheck && sameSecret(key, accessKey);
    client->keyAccepted = accepted;
    client->stream->send(TQNetworkTypes::makeHeader(DataPacket::KeyVerdict)
                         + QByteArray(1, accepted ? 1 : 0));
    if (!accepted) {
        if (mayCheck)
            countRefusal(peer);
        if (++client->keyRefusals >= AdmissionGuard::SessionRefusals) {
            log(tr("Client \"%1\" refused: too many wrong access keys").arg(printable(client->info.hostname)),
                TQServer::LogWarning);
            client->close();
        }
        return;
    }
    admissionGuard.accepted(peer);
    client->keyRefusals = 0;

    // Message and plot clients prove the key for their data; the form is
    // for panels.
    const int role = client->role();
    if (role == TQServer::RoleMessages || role == TQServer::RoleGraphics)
        return;
    client->queueSend(client->resourcesNeeded
                          ? TQNetworkTypes::makeHeader(DataPacket::Resources) + resourceData
                          : TQNetworkTypes::makeHeader(DataPacket::UseCachedResources));
    client->queueSend(client->formNeeded ? TQNetworkTypes::makeHeader(DataPacket::Form) + formData
                                         : TQNetworkTypes::makeHeader(DataPacket::UseCachedForm));
    client->queueSend(statePacket(true));
    client->queueSend(TQNetworkTypes::makeHeader(DataPacket::ReadyRequest));
}

void ServerCore::countRefusal(const QString &peer)
{
    admissionGuard.refused(peer);
    if (admissionGuard.takeBudgetReport())
        log(tr("%1 wrong keys or passwords within a minute: until fewer come, addresses that guessed wait "
               "(others are still checked)")
                .arg(AdmissionGuard::GlobalRefusalsPerMinute),
            TQServer::LogWarning);
}

bool ServerCore::projectDataAllowed(const ServerClient *client) const
{
    return client->keyAccepted.load() || accessKey.isEmpty();
}

NBByteArray ServerCore::statePacket(bool full)
{
    const QByteArray diff = mirror.buildDiff(full);
    if (diff.isEmpty())
        return NBByteArray();
    return TQNetworkTypes::makeHeader(DataPacket::StateDiff) + diff;
}

PacketIdentification ServerCore::identification()
{
    return PacketIdentification::makeLocal(TQServer::RoleNone, TQNetworkTypes::NetworkVersion,
                                           TQNetworkTypes::SyncVersion);
}

PacketServerInfo ServerCore::serverInfo(const ServerClient *client) const
{
    PacketServerInfo info;
    info.identification = identification();
    if (client->channelType == TQNetworkTypes::Cloud)
        info.addressText = NBString(cloudServer.property(QStringLiteral("path")).toString() + QLatin1Char('@')
                                    + cloudServer.serverName());
    info.projectName = projectName;
    info.channelType = client->channelType;
    return info;
}

// ---- Timers -----------------------------------------------------------------------

void ServerCore::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == saveTimer) {
        saveUIState();
    } else if (id == electionTimer) {
        election.tick();
    } else if (id == infoTimer) {
        closeSilentSessions();
        // The main's upkeep removes dead sessions ten times a second; a
        // reserve or a server still electing does it here, so that its
        // closed sessions do not hold connections it may take.
        if (state != ServerElection::Main)
            removeDeadSessions();
        fanOut();
    } else if (id == stateTimer) {
        upkeep();
    } else {
        QObject::timerEvent(event);
    }
}

void ServerCore::startAsMain()
{
    if (state == ServerElection::Main)
        return;
    nbDebug() << "[ServerCore] startAsMain";
    state = ServerElection::Main;
    for (int *timer : {&stateTimer, &saveTimer})
        if (*timer)
            killTimer(*timer);
    stateTimer = startTimer(StateIntervalMs, Qt::CoarseTimer);
    saveTimer = startTimer(SaveIntervalMs, Qt::CoarseTimer);
    start();
    if (!scriptStarted) {
        // Once per core: a main that turned reserve and back finds its
        // script running and only gets the devices back.
        scriptStarted = true;
        engine.scriptDirectory = projectDir;
        engine.loadFromProject(TQRuntime::instance()->project);
        engine.start();
        restoreUIState();
        engine.started();
    }
    updateScriptConnection();
    emit startedAsMain();
    // The script has been read; the rest lives in memory. Resources stay.
    assembly.clear();
}

void ServerCore::startAsReserve()
{
    if (state == ServerElection::Reserve)
        return;
    nbDebug() << "[ServerCore] startAsReserve";
    state = ServerElection::Reserve;
    // No more diffs; the state is still saved, and a running script goes on
    // without reaching the devices, which the main server drives now.
    if (stateTimer)
        killTimer(stateTimer);
    stateTimer = 0;
    updateScriptConnection();
    start();
    emit startedAsReserve();
}

void ServerCore::updateScriptConnection()
{
    engine.scriptConnection().setInactive(!election.isMain() || forwarding.isOwned());
}

void ServerCore::start()
{
    log(QStringLiteral("Server started as ")
            + (state == ServerElection::Main ? QStringLiteral("main") : QStringLiteral("reserve")),
        TQServer::LogSuccess);
}

void ServerCore::receivedTQ(NBByteArray data, uint id)
{
    election.received(data, id);
}

void ServerCore::addressesChanged()
{
    election.addressesChanged();
}

void ServerCore::saveUIState()
{
    QByteArray diff;
    {
        // The mirror's diffs are serialised by the core lock.
        NBMutexLocker lock(clientsMutex);
        diff = mirror.buildDiff(true);
    }
    uiState.save(diff);
}

void ServerCore::restoreUIState()
{
    if (formWidget)
        uiState.restore(mirror);
}

void ServerCore::uploadedBAF(const NBByteArray &bytes, ServerClient *session)
{
    if (!session)
        return;
    if (PackageUpload::receive(*session, bafPath, bytes) != PackageUpload::Accepted)
        return;
    // The counter reset first, so that even a stand-by server loads the
    // new package; the restart is queued and runs after this handler.
    emit zeroFailure();
    emit restart(bafPath);
}

void ServerCore::variableHistoryAdded(QString vname, QPair<QDateTime, double> value)
{
    NBMutexLocker lock(clientsMutex);
    ServerGraphics::sendSample(clients, vname, value);
}

void ServerCore::upkeep()
{
    removeDeadSessions();
    NBMutexLocker lock(clientsMutex);
    // Built once; every ready panel gets the same bytes.
    const NBByteArray diff = statePacket(false);
    for (ServerClient *session : qAsConst(clients)) {
        // Graphics requests wait for the main server's upkeep.
        session->callQueuedEvents();
        session->updateInfo();
        if (session->ready.load() && session->role() == TQServer::RoleGui)
            session->queueSend(diff);
    }
}

void ServerCore::removeDeadSessions()
{
    QList<ServerClient *> dead;
    {
        NBMutexLocker lock(clientsMutex);
        for (auto it = clients.begin(); it != clients.end();) {
            ServerClient *session = it.value();
            if (session->stream->error.load() || !session->isConnected()) {
                log(QStringLiteral("Client ") + printable(session->address())
                        + QStringLiteral(" disconnected"),
                    TQServer::LogInfo);
                session->close();
                forwarding.sessionRemoved(session);
                dead.append(session);
                it = clients.erase(it);
                continue;
            }
            ++it;
        }
    }
    for (ServerClient *session : qAsConst(dead)) {
        session->destroy();
        delete session;
    }
}

void ServerCore::closeSilentSessions()
{
    const qint64 identifyMs = qint64(limits.identifyTimeoutS) * 1000;
    const qint64 idleMs = qint64(limits.idleTimeoutS) * 1000;
    NBMutexLocker lock(clientsMutex);
    for (ServerClient *session : qAsConst(clients)) {
        if (session->closed.load())
            continue;
        if (!session->isIdentified()) {
            if (session->connectedForMs() < identifyMs)
                continue;
            log(tr("Client %1 closed: not identified within %2 s")
                    .arg(printable(session->address()))
                    .arg(limits.identifyTimeoutS),
                TQServer::LogWarning);
        } else {
            if (session->silentForMs() < idleMs)
                continue;
            log(tr("Client %1 (\"%2\") closed: silent for %3 s")
                    .arg(printable(session->address()), printable(session->info.hostname))
                    .arg(limits.idleTimeoutS),
                TQServer::LogInfo);
        }
        session->close();
    }
}

void ServerCore::fanOut()
{
    QList<LogEntry> fresh;
    QList<PacketMessage> newMessages;
    {
        NBMutexLocker lock(logMutex);
        fresh.swap(newLog);
        newMessages.swap(messages);
    }

    for (ServerVariable &v : variableInfos) {
        const QPair<qint64, double> last = engine.variablesDatabase().getVariableValue(v.name);
        v.time = quint64(qMax<qint64>(0, last.first));
        v.value = last.second;
    }

    {
        NBMutexLocker lock(clientsMutex);
        clientInfos.clear();
        for (ServerClient *session : qAsConst(clients)) {
            session->updateInfo();
            clientInfos.append(session->info);
        }
        deviceInfos.clear();
        for (NBIODevice *device : TQRuntime::instance()->connection.boundedDevices()) {
            if (device)
                deviceInfos.append(ServerDeviceInfo::of(*device));
        }
        const NBByteArray lists =
            packetWith(AdminPacket::AdminLists, PacketServerLists{clientInfos, variableInfos, deviceInfos});

        QVector<NBByteArray> messagePackets;
        for (const PacketMessage &m : qAsConst(newMessages))
            messagePackets.append(packetWith(DataPacket::Message, m));
        NBByteArray freshPacket;
        if (!fresh.isEmpty())
            freshPacket = packetWith(AdminPacket::AdminLog, PacketServerLog{fresh.toVector()});

        for (ServerClient *session : qAsConst(clients)) {
            if (session->closed.load())
                continue;
            switch (session->role()) {
            case TQServer::RoleMessages:
                if (projectDataAllowed(session))
                    for (const NBByteArray &p : qAsConst(messagePackets))
                        session->queueSend(p);
                break;
            case TQServer::RoleAdmin: {
                if (!session->logSent.exchange(true))
                    session->queueSend(
                        packetWith(AdminPacket::AdminLog, PacketServerLog{logHistory.toVector()}));
                session->queueSend(lists);
                QList<LogEntry> pending = session->takePendingLog();
                if (pending.isEmpty()) {
                    session->queueSend(freshPacket);
                } else {
                    pending = fresh + pending;
                    std::stable_sort(pending.begin(), pending.end(),
                                     [](const LogEntry &a, const LogEntry &b) { return a.time < b.time; });
                    session->queueSend(
                        packetWith(AdminPacket::AdminLog, PacketServerLog{pending.toVector()}));
                }
                break;
            }
            default:
                break;
            }
        }
    }

    for (const LogEntry &e : qAsConst(fresh)) {
        logHistory.append(e);
        logHistorySize += e.text.size();
        while (logHistorySize > qint64(maxLogSize) && !logHistory.isEmpty())
            logHistorySize -= logHistory.takeFirst().text.size();
    }
}

// ---- Log, messages, status ----------------------------------------------------------

void ServerCore::log(const QString &text, TQServer::LogEntryType type)
{
    if (!windowReadsLog) {
        static const char *const tags[] = {"", "", "Warning:", "Error:", "Script:", "IO:"};
        const char *tag = type >= 0 && type < 6 ? tags[type] : "";
        if (*tag)
            qInfo().noquote() << "[ServerCore::log]" << tag << text;
        else
            qInfo().noquote() << "[ServerCore::log]" << text;
    }
    const LogEntry entry{QDateTime::currentDateTime(), text, type};
    NBMutexLocker lock(logMutex);
    windowLog.append(entry);
    if (windowLog.size() > MaxWindowLogEntries)
        windowLog.removeFirst();
    newLog.append(entry);
}

QList<LogEntry> ServerCore::takeWindowLog()
{
    QList<LogEntry> out;
    NBMutexLocker lock(logMutex);
    out.swap(windowLog);
    return out;
}

void ServerCore::message(const QString &text, int type)
{
    const NBDateTime now = NBDateTime::currentDateTime();
    qDebug().noquote() << "msg:" << QDateTime::currentDateTime().toString(QStringLiteral("d.MM.yyyy h:mm:ss"))
                       << "- (" << type << ")" << text;
    NBMutexLocker lock(logMutex);
    messages.append(PacketMessage(type, NBString(text), now));
}

void ServerCore::sendToAll(const NBByteArray &packet, TQServer::ClientRole role, bool force)
{
    NBMutexLocker lock(clientsMutex);
    for (ServerClient *session : qAsConst(clients)) {
        if (session->stream && !session->closed.load() && session->role() == role
            && (force || session->ready.load()))
            session->queueSend(packet);
    }
}

QVector<PacketParameter> ServerCore::adminParameters() const
{
    // Every administrator starts with its I/O lines off: the switch belongs
    // to the session.
    return {PacketParameter{ParameterLogIO, QStringLiteral("Log IO"), QVariant(false)}};
}

void ServerCore::applyAdminParameter(ServerClient *client, const PacketParameter &parameter)
{
    if (parameter.id == ParameterLogIO)
        client->ioLog = parameter.value.toBool();
}

void ServerCore::scriptLog(QString text, int type)
{
    log(text, TQServer::LogEntryType(type));
}

void ServerCore::scriptMessage(QString text, int type)
{
    message(text, type);
}

void ServerCore::scriptError(int line, QString file, QString message, QString stack)
{
    if (line == lastErrorLine && message == lastErrorMessage)
        return;
    lastErrorLine = line;
    lastErrorMessage = message;
    log(QStringLiteral("Script error, %1:%2: %3\n%4").arg(file).arg(line).arg(message, stack),
        TQServer::LogError);
    sendToAll(
        packetWith(AdminPacket::AdminScriptError, PacketScriptError{message, stack, file, line, projectName}),
        TQServer::RoleAdmin, true);
}

void ServerCore::IOLog(QString text)
{
    const LogEntry entry{QDateTime::currentDateTime(), text, TQServer::LogIO};
    NBMutexLocker lock(clientsMutex);
    for (ServerClient *session : qAsConst(clients))
        if (session->role() == TQServer::RoleAdmin && session->ioLog.load())
            session->appendPendingLog(entry);
}

void ServerCore::scriptDebug(QString text)
{
    const LogEntry entry{QDateTime::currentDateTime(), text, TQServer::LogScript};
    NBMutexLocker lock(logMutex);
    newLog.append(entry);
}

void ServerCore::connDataReceivedEvent(QString from, QByteArray data)
{
    forwarding.deviceData(from, data);
}

// ---- Project package ------------------------------------------------------------------

void ServerCore::loadBAF(const NBString &path)
{
    nbDebug() << "[ServerCore] loadBAF" << path;
    bafPath = path;
    TQRuntime *runtime = TQRuntime::instance();
    runtime->project = TQL::ServerProject();
    if (path.isEmpty())
        return;

    // A private folder (0700) of this core: no other user can plant or swap
    // files between unpacking and loading.
    const QStringList files = assembly.unpack_(path, QDir::tempPath(), true);
    const QString resourceDir = assembly.privateDirectory().isEmpty()
                                    ? QString()
                                    : assembly.privateDirectory() + QStringLiteral("/res");
    runtime->serverData.resourceDir = resourceDir;

    QString rcc, uip, dat, cm, var, project;
    QStringList scripts;
    for (const QString &file : files) {
        if (file.endsWith(QLatin1String(".rcc")))
            rcc = file;
        else if (file.endsWith(QLatin1String(".uip")))
            uip = file;
        else if (file.endsWith(QLatin1String(".dat")) && !file.endsWith(DeviceDatabaseEnding))
            dat = file;
        else if (file.endsWith(QLatin1String(".qs")))
            scripts.append(file);
        else if (file.endsWith(QLatin1String(".cm")))
            cm = file;
        else if (file.endsWith(QLatin1String(".var")))
            var = file;
        else if (file.endsWith(QLatin1String(".tqproj")))
            project = file;
    }

    // Order: the form before the script adopts it, the connection and the
    // server data before the block objects are built from them.
    if (!rcc.isEmpty())
        loadRCC(rcc);
    loadUI(uip);
    if (!cm.isEmpty())
        loadCM(cm);
    if (!dat.isEmpty())
        loadDAT(dat);
    runtime->serverData.resourceDir = resourceDir;  // installing server data replaced it
    if (!var.isEmpty())
        loadVAR(var);
    if (scripts.size() == 1) {
        loadQS(scripts.first());
        if (!scriptFile.isEmpty()) {
            runtime->project.mainScript = scriptFile;
            runtime->project.scriptFiles.append(scriptFile);
        }
    } else {
        loadProject(project);
    }
    engine.prepare();
}

bool ServerCore::fileMissing(const QString &file, TQServer::LogEntryType type)
{
    if (!file.isEmpty() && QFileInfo::exists(file))
        return false;
    log(QStringLiteral("File \"") + QFileInfo(file).absoluteFilePath() + QStringLiteral("\" doesn`t exists!"),
        type);
    return true;
}

namespace {

QString quoted(const QString &prefix, const QString &file, const QString &suffix)
{
    return prefix + QFileInfo(file).absoluteFilePath() + suffix;
}

}  // namespace

void ServerCore::loadRCC(const QString &file)
{
    if (fileMissing(file, TQServer::LogError))
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        log(quoted(QStringLiteral("Can`t open resource \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    resourceData = f.readAll();
    resourcesHash = resourceData.hash();
    f.close();
    if (resourceData.isEmpty())
        return;
    resourceRegistered =
        QResource::registerResource(reinterpret_cast<const uchar *>(resourceData.constData()));
    if (resourceRegistered)
        log(quoted(QStringLiteral("Loaded resource \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    else
        log(quoted(QStringLiteral("Can`t open resource \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
}

void ServerCore::loadUI(const QString &file)
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->formObjects.clear();
    if (fileMissing(file, TQServer::LogError))
        return;
    QFile f(file);
    // The form names the panel widgets; the loader finds them registered.
    TQLWidgets::registerClasses();
    TQLUiLoader loader;
    if (f.open(QIODevice::ReadOnly))
        formWidget = loader.load(&f, nullptr, false);
    if (!formWidget) {
        log(quoted(QStringLiteral("Can`t load form \""), file, QStringLiteral("\"!")), TQServer::LogError);
        return;
    }
    f.seek(0);
    const QByteArray bytes = f.readAll();
    formHash = NBByteArray::hash(bytes);
    formData = qCompress(bytes, -1);

    mirror.assign(&loader, true);
    runtime->formJson = mirror.formJson();
    runtime->setFormObjects(loader.createdWidgets);
    formWidget->setWindowTitle(QFileInfo(file).baseName());
    TQLUiLoader::adjust(formWidget);
    log(quoted(QStringLiteral("Loaded form \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    emit loadedUI();
}

void ServerCore::loadCM(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    QNBConnection &connection = TQRuntime::instance()->connection;
    if (!connection.loadFromCMFile(file)) {
        log(quoted(QStringLiteral("Can`t load connection \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded connection \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    connect(&connection, &QNBConnection::qDataReceivedEvent, this, &ServerCore::connDataReceivedEvent,
            Qt::UniqueConnection);
    emit loadedCM();
}

void ServerCore::loadDAT(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    TQRuntime *runtime = TQRuntime::instance();
    // A file that cannot be read installs empty server data: no blocks, no
    // name and no key, rather than what an earlier project left behind.
    TQL::ServerData data;
    const bool read = data.load(file);
    runtime->setServerData(data);
    // The cache pointed into the tree just replaced.
    runtime->cache.clear();
    runtime->cache.build(runtime->serverData.root, QString());
    const PropertyStorage &properties = runtime->serverData.projectProperties;
    projectName = properties.propertyValueByName(QStringLiteral("name")).toString();
    accessKey = properties.propertyValueByName(QStringLiteral("key")).toString();
    if (read)
        log(quoted(QStringLiteral("Loaded database \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    else
        log(quoted(QStringLiteral("Can`t load database \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
    emit loadedDAT();
}

namespace {

// Whether a variables file is readable at the version: the list reader
// gives an empty list for both an empty file and a bad one.
bool variablesFileReadable(const QString &file, qint32 version)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&f);
    qint32 fileVersion = 0;
    quint32 count = 0;
    in >> fileVersion >> count;
    return in.status() == QDataStream::Ok && fileVersion == version && count == 0;
}

}  // namespace

void ServerCore::loadVAR(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    projectVariables = TQL::ScriptVariable::loadFromFile(file, 1);
    if (projectVariables.isEmpty() && !variablesFileReadable(file, 1)) {
        log(quoted(QStringLiteral("Can`t load variables \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded variables \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    TQRuntime::instance()->variables = projectVariables;
    engine.assignVariables(projectVariables);
    variableInfos.clear();
    for (const TQL::ScriptVariable &v : qAsConst(projectVariables))
        variableInfos.append(ServerVariable{v.name, v.storeText, 0, 0});
    emit loadedVAR();
}

void ServerCore::loadQS(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        log(quoted(QStringLiteral("Can`t open script \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded script \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    projectDir = QFileInfo(file).absoluteDir();
    scriptFile = file;

    connect(&engine, &TQLScriptEngine::error, this, &ServerCore::scriptError, Qt::UniqueConnection);
    connect(&engine, &TQLScriptEngine::log, this, &ServerCore::scriptLog, Qt::UniqueConnection);
    connect(&engine, &TQLScriptEngine::message, this, &ServerCore::scriptMessage, Qt::UniqueConnection);
    connect(&engine, &TQLScriptEngine::logIO, this, &ServerCore::IOLog, Qt::UniqueConnection);
    engine.assignForm(formWidget);
    engine.assignConnection(&TQRuntime::instance()->connection);
    engine.createBlockObjects();
}

void ServerCore::loadProject(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    TQL::ServerProject &project = TQRuntime::instance()->project;
    if (!project.load(file, false)) {
        log(quoted(QStringLiteral("Can`t load project \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded server project \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    loadQS(QFileInfo(file).absoluteDir().filePath(project.mainScript));
}

// ---- Misc ---------------------------------------------------------------------------

QString ServerCore::printable(const QString &peerText)
{
    QString out = peerText.left(PeerTextLimit);
    for (QChar &c : out)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return out;
}
