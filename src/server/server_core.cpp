#include "server_core.h"

#include "server_client.h"
#include "server_graphics.h"
#include "server_helpers.h"
#include "server_upload.h"
#include <hexlang/pluginhexlang.h>
#include <neb/nbbinarystream.h>
#include <neb/nbcout.h>
#include <neb/nbmemory.h>
#include <neb/nbnetworkaddress.h>
#include <shared/tqbase.h>
#include <shared/tqidentity.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <shared/tqstreamtcp.h>
#include <shared/tqtaskmark.h>

#include <QDebug>
#include <QHash>
#include <QTimerEvent>

#include <sys/resource.h>

namespace {

constexpr int ElectionIntervalMs = 100;
constexpr int InfoIntervalMs = 1000;
constexpr int StateIntervalMs = 100;
constexpr int SaveIntervalMs = 10000;
constexpr double SocketTimeoutMs = 60000.0;
constexpr qint64 RefusalLogIntervalMs = 10000;
// Sessions that end free their memory to the allocator, which keeps the
// pages; at most this often they go back to the system.
constexpr qint64 MemoryReleaseIntervalMs = 10000;
// Descriptors the server keeps open whatever its clients: files, the
// listeners, the discovery sockets, the devices.
constexpr qint64 DescriptorsBesideClients = 64;

using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;

using ServerHelpers::packetWith;
using ServerHelpers::printable;

}  // namespace

ServerCore::ServerCore(bool reservation)
    : TQMulticast(false)
    , reservation(reservation)
    , project(engine, [this](const QString &text, TQServer::LogEntryType type) { log(text, type); })
    , admission(project, [this](const QString &text, TQServer::LogEntryType type) { log(text, type); })
    , tcpServer(NBEthernet::TcpServer, QString(),
                NBEthernet::NoDelay | NBEthernet::KeepAlive | NBEthernet::ReuseAddress)
    , cloudServer(QString(), DOVozuzServer::ReadWrite)
    , election(reservation, [this](const NBByteArray &payload, uint id) { return send(payload, id); })
    , forwarding(TQRuntime::instance()->connection, [this](bool) { updateScriptConnection(); })
    , refusedLine(RefusalLogIntervalMs)
    , madeWayLine(RefusalLogIntervalMs)
    , sessionLines([this](const QString &text, TQServer::LogEntryType type) { log(text, type); })
{
    admission.roomToAdmit = [this](ServerClient *client) { return roomToAdmit(client); };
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
    cloudServer.connectEvent(QStringLiteral("connected"), [this] { cloudRegistered(); });
    cloudServer.connectEvent(QStringLiteral("refused"),
                             [this](const NBString &reason) { cloudRefused(reason); });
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

    connect(&project, &LoadedProject::scriptRead, this, &ServerCore::connectScript);
    // The device input reaches the forwarding session once the connection
    // model is in.
    connect(&project, &LoadedProject::loadedCM, this, [this] {
        connect(&TQRuntime::instance()->connection, &QNBConnection::qDataReceivedEvent, this,
                &ServerCore::connDataReceivedEvent, Qt::UniqueConnection);
    });
    connect(&project, &LoadedProject::loadedUI, this, &ServerCore::loadedUI);
    connect(&project, &LoadedProject::loadedCM, this, &ServerCore::loadedCM);
    connect(&project, &LoadedProject::loadedDAT, this, &ServerCore::loadedDAT);
    connect(&project, &LoadedProject::loadedVAR, this, &ServerCore::loadedVAR);
}

ServerCore::~ServerCore()
{
    // A stop takes its time on the main thread; that is no hold to report.
    watchdog.stop();
    // No new connection may reach a core that is going away.
    disconnectAll();
    cloudServer.close();
    tcpServer.close();

    // A stop keeps what the form shows now, not only what the last periodic
    // save had: the full diff is built from the snapshots of the last
    // incremental one, which is taken first. It is written here and now,
    // after a periodic save that may still be under way.
    if (state == ServerElection::Main && project.formWidget) {
        QByteArray diff;
        {
            NBMutexLocker lock(clientsMutex);
            project.mirror.buildDiff(false);
            diff = project.mirror.buildDiff(true);
        }
        uiState.save(diff);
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
    project.release();

    engine.pluginsLoader.unloadPlugins();
}

// ---- Listening ------------------------------------------------------------------

bool ServerCore::startEth()
{
    for (const QString &problem : engine.variablesDatabase().configurationProblems())
        log(tr("Configuration: %1").arg(problem), TQServer::LogWarning);
    if (!admission.adminPassword.isSet())
        log(tr("Administrator password not set: administrator and device forwarding clients "
               "are refused (set one with TQL_Server --passwd)"),
            TQServer::LogWarning);

    QString identityProblem;
    if (identity.load(ServerIdentity::defaultPath(), &identityProblem))
        log(tr("Server identity %1").arg(TQIdentity::fingerprint(identity.publicKey())), TQServer::LogInfo);
    else
        log(tr("No server identity: %1. Clients that know this server's identity refuse it, and the cloud "
               "relay keeps no name for it")
                .arg(identityProblem),
            TQServer::LogError);

    const bool listening = tcpServer.listen(QStringLiteral("0.0.0.0"), TcpPort, true);
    if (!listening)
        log(tr("Can`t listen on port %1: %2").arg(TcpPort).arg(tcpServer.errorString()), TQServer::LogError);
    warnOfDescriptorLimit();

    const PropertyStorage &properties = TQRuntime::instance()->serverData.projectProperties;
    const QString cloudAddress = properties.propertyValueByName(QStringLiteral("cloud_address")).toString();
    const bool cloudEnabled = properties.propertyValueByName(QStringLiteral("cloud_enabled")).toBool();
    const bool relay = !cloudAddress.isEmpty() && cloudEnabled;
    if (relay) {
        // Parsed as the full relay address, so a relay given without a port
        // gets the relay's default port rather than the server's.
        const NBString name = getThisCloudName();
        const ServerAddress relay = parseServerAddress(cloudAddress + QLatin1Char('@') + name);
        cloudServer.setProperty(QStringLiteral("path"), QString(relay.ipAddress()));
        cloudServer.setServerName(name);
        cloudServer.setIdentity(identity.seed());
        cloudServer.startThreadedRead();
        log(tr("Connect to cloud %1@%2").arg(relay.host, cloudServer.serverName()), TQServer::LogInfo);
    }

    election.setProject(project.projectName, project.formHash, project.resourcesHash);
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
    const qint64 open = qint64(limits.maxClients) + limits.maxUnidentifiedClients;
    if (room < open)
        log(tr("The descriptor limit of %1 leaves room for about %2 clients, max_clients and "
               "max_unidentified_clients come to %3: raise the limit (ulimit -n, LimitNOFILE=) or lower "
               "max_clients")
                .arg(qint64(limit.rlim_cur))
                .arg(qMax<qint64>(0, room))
                .arg(open),
            TQServer::LogWarning);
}

void ServerCore::cloudRegistered()
{
    {
        QMutexLocker lock(&cloudLogMutex);
        cloudRefusal.clear();
    }
    log(tr("Cloud name %1 registered at the relay %2")
            .arg(cloudServer.serverName(), cloudServer.property(QStringLiteral("path")).toString()),
        TQServer::LogInfo);
}

void ServerCore::cloudRefused(const QString &reason)
{
    {
        // The endpoint tries again every second: one line per spell.
        QMutexLocker lock(&cloudLogMutex);
        if (cloudRefusal == reason)
            return;
        cloudRefusal = reason;
    }
    log(tr("Cloud name %1 refused by the relay %2: %3; trying again every second")
            .arg(cloudServer.serverName(), cloudServer.property(QStringLiteral("path")).toString(), reason),
        TQServer::LogError);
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
        ServerClient *victim = nullptr;
        refusal = roomFor(host, &victim);
        if (refusal.isEmpty()) {
            if (victim) {
                // Closed now (told why, when it identified); the upkeep
                // removes it like any closed session.
                victim->closeToMakeWay();
                const RepeatedLine::Report report =
                    madeWayLine.add(tr("Client %1 closed to make way for a connection from %2")
                                        .arg(printable(victim->address()), printable(address)),
                                    ServerClient::steadyMs());
                if (report.count > 0)
                    log(tr("%1 (%2 closed so since the last such line)").arg(report.text).arg(report.count),
                        TQServer::LogWarning);
            }
            auto *session = new ServerClient(this, channelType);
            sessionLines.connected(session,
                                   QStringLiteral("Client connected from ") + printable(address) + how,
                                   ServerClient::steadyMs());
            session->init(connection);
            clients.insert(connection, session);
        }
    }
    if (refusal.isEmpty()) {
        connection->startThreadedRead();
        return;
    }
    // A flood of connections must not flood the log too.
    const RepeatedLine::Report report = refusedLine.add(
        tr("Client from %1 refused: %2").arg(printable(address), refusal), ServerClient::steadyMs());
    if (report.count > 0)
        log(tr("%1 (%2 refused since the last such line)").arg(report.text).arg(report.count),
            TQServer::LogWarning);
    connection->close();
    delete connection;
}

QString ServerCore::roomFor(const QString &host, ServerClient **victim) const
{
    *victim = nullptr;
    // Closed sessions are on their way out (the upkeep removes them within
    // a tick) and count for nothing, but they still hold their threads and
    // sockets: their number is bounded too, by one more share of those not
    // admitted.
    const qint64 open = qint64(limits.maxClients) + limits.maxUnidentifiedClients;
    if (clients.size() >= open + limits.maxUnidentifiedClients)
        return tr("the server has %1 connections, some of them closing (max_clients)").arg(clients.size());
    int fromHost = 0;
    int unadmitted = 0;
    int admitted = 0;
    for (const ServerClient *session : qAsConst(clients)) {
        if (session->closed.load())
            continue;
        fromHost += session->host() == host;
        if (session->isAdmitted())
            ++admitted;
        else
            ++unadmitted;
    }
    if (fromHost >= limits.maxClientsPerAddress)
        return tr("%1 has %2 connections (max_clients_per_address)").arg(printable(host)).arg(fromHost);
    // A newcomer could not be admitted: no use letting it wait.
    if (admitted >= limits.maxClients)
        return tr("the server has %1 admitted connections (max_clients)").arg(admitted);
    // Those without a key have a share of their own beside the admitted
    // ones, however many of those there are: a nearly full server still
    // gives a newcomer the time to give its key.
    if (unadmitted < limits.maxUnidentifiedClients)
        return QString();

    // Identifying takes only the stream's key, the same in every
    // installation that kept the built-in one: a session counts as
    // admitted only once its access key (or password) was accepted.
    QHash<QString, int> perHost;
    for (const ServerClient *session : qAsConst(clients))
        if (!session->closed.load() && !session->isAdmitted())
            ++perHost[session->host()];
    int most = perHost.value(host);
    for (auto it = perHost.cbegin(); it != perHost.cend(); ++it)
        most = qMax(most, it.value());
    if (most > perHost.value(host)) {
        for (ServerClient *session : qAsConst(clients)) {
            if (session->closed.load() || session->isAdmitted() || perHost.value(session->host()) != most)
                continue;
            if (!*victim || session->connectedAtMs() < (*victim)->connectedAtMs())
                *victim = session;
        }
        return QString();
    }
    return tr("%1 connections have not given their access key (max_unidentified_clients)").arg(unadmitted);
}

bool ServerCore::roomToAdmit(ServerClient *client)
{
    int admitted = 0;
    for (const ServerClient *session : qAsConst(clients))
        admitted += !session->closed.load() && session->isAdmitted() && session != client;
    if (admitted < limits.maxClients) {
        sessionLines.admitted(client);
        return true;
    }
    // Told as a newcomer that the server makes no room for is: it comes
    // back later, with its key.
    client->closeToMakeWay();
    const RepeatedLine::Report report =
        refusedLine.add(tr("Client from %1 refused: the server has %2 admitted connections (max_clients)")
                            .arg(printable(client->address()))
                            .arg(admitted),
                        ServerClient::steadyMs());
    if (report.count > 0)
        log(tr("%1 (%2 refused since the last such line)").arg(report.text).arg(report.count),
            TQServer::LogWarning);
    return false;
}

void ServerCore::flushRepeatedLines()
{
    const qint64 now = ServerClient::steadyMs();
    const RepeatedLine::Report refused = refusedLine.flush(now);
    if (refused.count > 0)
        log(tr("%1 (%2 refused since the last such line)").arg(refused.text).arg(refused.count),
            TQServer::LogWarning);
    const RepeatedLine::Report madeWay = madeWayLine.flush(now);
    if (madeWay.count > 0)
        log(tr("%1 (%2 closed so since the last such line)").arg(madeWay.text).arg(madeWay.count),
            TQServer::LogWarning);
    sessionLines.flush(now);
    admission.flushLines(now);
}

int ServerCore::clientCount() const
{
    NBMutexLocker lock(clientsMutex);
    return clients.size();
}

void ServerCore::logMemory()
{
    const TQTaskMark mark("the memory report");
    engine.collectGarbage();
    NBMemory::releaseFreePages();
    const int sessions = clientCount();
    log(tr("Memory: %1, %2 sessions").arg(NBMemory::describe(NBMemory::figures())).arg(sessions),
        TQServer::LogInfo);
}

// ---- Admission ------------------------------------------------------------------

void ServerCore::receivedIdentification(ServerClient *client, const NBByteArray &body)
{
    admission.receivedIdentification(client, body);
}

void ServerCore::receivedKey(ServerClient *client, const NBByteArray &body)
{
    admission.receivedKey(client, body);
}

bool ServerCore::projectDataAllowed(const ServerClient *client) const
{
    return admission.projectDataAllowed(client);
}

void ServerCore::applyAdminParameter(ServerClient *client, const PacketParameter &parameter)
{
    ServerAdmission::applyAdminParameter(client, parameter);
}

NBByteArray ServerCore::statePacket(bool full)
{
    return project.statePacket(full);
}

bool ServerCore::replayWidgetEvent(const QByteArray &event, const std::shared_ptr<std::atomic<int>> &pending)
{
    return project.mirror.replayEvent(event, pending);
}

void ServerCore::restartRequested()
{
    // Queued by the starter's connection: the restart destroys the
    // session that asked, which must first leave its handler.
    emit restart(QString());
}

PacketServerInfo ServerCore::serverInfo(const ServerClient *client) const
{
    PacketServerInfo info;
    info.identification = ServerAdmission::identification();
    if (client->channelType == TQNetworkTypes::Cloud)
        info.addressText = NBString(cloudServer.property(QStringLiteral("path")).toString() + QLatin1Char('@')
                                    + cloudServer.serverName());
    info.projectName = project.projectName;
    info.channelType = client->channelType;
    return info;
}

// ---- Timers -----------------------------------------------------------------------

void ServerCore::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == saveTimer) {
        const TQTaskMark mark("the widget-state save");
        saveUIState();
    } else if (id == electionTimer) {
        const TQTaskMark mark("the election tick");
        election.tick();
    } else if (id == infoTimer) {
        const TQTaskMark mark("the 1 s upkeep (sessions, lists, log fan-out)");
        flushRepeatedLines();
        closeSilentSessions();
        // The main's upkeep removes dead sessions ten times a second; a
        // reserve or a server still electing does it here, so that its
        // closed sessions do not hold connections it may take.
        if (state != ServerElection::Main)
            removeDeadSessions();
        fanOut();
        releaseFreedMemory();
    } else if (id == stateTimer) {
        const TQTaskMark mark("the 100 ms state diffs");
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
        engine.scriptDirectory = project.projectDir;
        engine.loadFromProject(TQRuntime::instance()->project);
        engine.start();
        restoreUIState();
        engine.started();
    }
    updateScriptConnection();
    watchdog.start();
    emit startedAsMain();
    // The script has been read; the rest lives in memory. Resources stay.
    project.assembly.clear();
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
    watchdog.start();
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
        diff = project.mirror.buildDiff(true);
    }
    // Written by the state's own thread: a disk that is slow to take the
    // bytes holds that thread, not the script's.
    uiState.saveLater(diff);
}

void ServerCore::restoreUIState()
{
    if (project.formWidget)
        uiState.restore(project.mirror);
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
    // Built once; every ready panel gets the same bytes (shared, not
    // copied), and each session thread encrypts and writes them itself.
    // The diff goes to all of them first, so the last panel's copy does not
    // wait for the upkeep of the sessions before it, and their threads are
    // woken by a relay, not one after the other by the tick.
    // A diff that changes nothing (the tick of an idle form) is written
    // here for every panel whose session has nothing else to send: ten
    // wake-ups and thread switches a second per idle panel spared.
    const NBByteArray diff = statePacket(false);
    const bool unchanged = TQUISync::changesNothing(diff.mid(int(sizeof(qint32))));
    for (ServerClient *session : qAsConst(clients)) {
        if (!session->ready.load() || session->role() != TQServer::RoleGui)
            continue;
        if (unchanged)
            session->sendUnchangedState(diff);
        else
            session->queueState(diff);
    }
    if (!unchanged)
        stateTick.wakeAll();
    for (ServerClient *session : qAsConst(clients)) {
        // Graphics requests wait for the main server's upkeep.
        session->callQueuedEvents();
        session->updateInfo();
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
                // Who and for how long: a panel that comes and goes is an
                // ordinary line, not a warning (a connection that broke
                // was warned of where it broke).
                const QString host = session->isIdentified() ? printable(session->info.hostname) : QString();
                sessionLines.ended(session,
                                   QStringLiteral("Client ") + printable(session->address())
                                       + QStringLiteral(" disconnected after ")
                                       + ServerHelpers::durationText(session->connectedForMs())
                                       + (host.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(host)),
                                   ServerClient::steadyMs());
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
    if (!dead.isEmpty())
        memoryFreed = true;
}

void ServerCore::releaseFreedMemory()
{
    if (!memoryFreed || ServerClient::steadyMs() - lastMemoryReleaseMs < MemoryReleaseIntervalMs)
        return;
    memoryFreed = false;
    lastMemoryReleaseMs = ServerClient::steadyMs();
    const TQTaskMark mark("handing free memory back to the system");
    NBMemory::releaseFreePages();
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
            sessionLines.closedUnidentified(session,
                                            tr("Client %1 closed: not identified within %2 s")
                                                .arg(printable(session->address()))
                                                .arg(limits.identifyTimeoutS),
                                            limits.identifyTimeoutS);
        } else {
            if (session->silentForMs() < idleMs)
                continue;
            sessionLines.closedSilent(
                session,
                tr("Client %1 (\"%2\") closed: silent for %3 s")
                    .arg(printable(session->address()), printable(session->info.hostname))
                    .arg(limits.idleTimeoutS),
                limits.idleTimeoutS);
        }
        session->close();
    }
}

void ServerCore::fanOut()
{
    const ServerLog::Batch batch = logs.take();

    for (ServerVariable &v : project.variableInfos) {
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
        const NBByteArray lists = packetWith(
            AdminPacket::AdminLists, PacketServerLists{clientInfos, project.variableInfos, deviceInfos});
        logs.deliver(batch, clients, lists,
                     [this](const ServerClient *session) { return projectDataAllowed(session); });
    }

    logs.keep(batch);
}

// ---- Log, messages, status ----------------------------------------------------------

void ServerCore::log(const QString &text, TQServer::LogEntryType type)
{
    logs.log(text, type);
}

void ServerCore::reportHeldMainThread(const QString &line)
{
    log(line, TQServer::LogWarning);
}

void ServerCore::message(const QString &text, int type)
{
    logs.message(text, type);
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
    sendToAll(packetWith(AdminPacket::AdminScriptError,
                         PacketScriptError{message, stack, file, line, project.projectName}),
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
    logs.scriptDebug(text);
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
    project.load(path);
}

void ServerCore::connectScript()
{
    connect(&engine, &TQLScriptEngine::error, this, &ServerCore::scriptError, Qt::UniqueConnection);
    connect(&engine, &TQLScriptEngine::log, this, &ServerCore::scriptLog, Qt::UniqueConnection);
    connect(&engine, &TQLScriptEngine::message, this, &ServerCore::scriptMessage, Qt::UniqueConnection);
    connect(&engine, &TQLScriptEngine::logIO, this, &ServerCore::IOLog, Qt::UniqueConnection);
}
