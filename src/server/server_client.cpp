#include "server_client.h"

#include "admission_guard.h"
#include "server_admission.h"
#include "server_forwarding.h"
#include "server_graphics.h"
#include "server_helpers.h"
#include "server_limits.h"
#include <neb/nbbinarystream.h>
#include <neb/nbcrypt.h>
#include <neb/nbethernet.h>
#include <neb/nbiodevice.h>
#include <shared/tqidentity.h>
#include <shared/tqpackages.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqstreamtcp.h>

#include <QDateTime>
#include <QDebug>
#include <QLocale>

#include <chrono>

namespace {

using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;
using TQProtocol::PackagePacket;
using TQProtocol::packetId;
using TQProtocol::PlotPacket;

// The session whose connection's read thread is running its handlers right
// now: close() may stop that reading only from the read thread itself.
thread_local const ServerClient *readingSession = nullptr;

constexpr int StopWaitMs = 10000;
constexpr qint64 SpeedIntervalMs = 1000;

QString speedText(double bytesPerSecond)
{
    return QLocale::c().formattedDataSize(qint64(bytesPerSecond)) + QStringLiteral("/s");
}

}  // namespace

int ServerClient::nextWakeSlot()
{
    static std::atomic<int> next{0};
    return next.fetch_add(1) & 0xffff;
}

ServerClient::ServerClient(ServerSessionHost *core, int channelType)
    : core(core)
    , channelType(channelType)
{
    registerClass(QStringLiteral("ServerClient"), QStringLiteral("NBThread"));
    registerHandler(QStringLiteral("packetRec"), this, &ServerClient::packetRec, {QStringLiteral("ba")});
    registerHandler(QStringLiteral("sendRequest"), this, &ServerClient::sendRequest,
                    {QStringLiteral("data")});
    registerEvent<NBStringList>(QStringLiteral("postGraphicsRequest"), {QStringLiteral("gl")});
    registerHandler(QStringLiteral("recGraphicsRequest"), this, &ServerClient::recGraphicsRequest,
                    {QStringLiteral("gl")});
    info.channelType = channelType;
}

ServerClient::~ServerClient()
{
    destroy();
    disconnectAll();
}

void ServerClient::init(NBIODevice *connection)
{
    attach(connection);
    start();
}

void ServerClient::attach(NBIODevice *connection)
{
    device = connection;
    stream = new TQStreamTCP();  // not bound: the session moves the bytes itself
    // A peer not admitted sends small packets only: a larger frame is no
    // client of ours, and nothing is held for it.
    setAdmitted(false);
    peerHost = AdmissionGuard::hostOf(address());
    connectedMs = steadyMs();
    lastInputMs = connectedMs;
    speedClock.start();
    info.connectedTime = QDateTime::currentDateTime();
    info.ip = address();

    device->connectEvent(QStringLiteral("dataReceived"),
                         [this](const NBByteArray &data) { bytesRead(data); });
    NBObject::connectEvent(stream, QStringLiteral("packetReceivedTQ"), this, QStringLiteral("packetRec"));
    // Every frame of the session passes here: written straight, not through
    // an event, whose tables all objects of the process share with the
    // tick and with every other session.
    stream->setWriter([this](const QByteArray &bytes) {
        sendRequest(NBByteArray(bytes));
        return true;
    });
    // Input that does not authenticate, or that passes a bound, leaves the
    // stream deaf for good: the session is over.
    stream->connectEvent(QStringLiteral("streamError"), [this](const NBString &reason) {
        if (closed.load())
            return;
        core->log(QStringLiteral("Client %1: %2, disconnecting")
                      .arg(ServerHelpers::printable(address()), ServerHelpers::printable(reason)),
                  TQServer::LogWarning);
        close();
    });
    // Graphics requests wait here until the main server's upkeep runs them
    // on the main thread.
    NBObject::connectEvent(this, QStringLiteral("postGraphicsRequest"), this,
                           QStringLiteral("recGraphicsRequest"), this);
}

void ServerClient::bytesRead(const NBByteArray &data)
{
    if (closed.load())
        return;
    lastInputMs = steadyMs();
    readingSession = this;
    stream->received(data);
    readingSession = nullptr;
}

// ---- Sending ------------------------------------------------------------------

void ServerClient::queueSend(const NBByteArray &packet, bool force)
{
    enqueue(packet, force, false);
}

void ServerClient::queueState(const NBByteArray &diff)
{
    enqueue(diff, false, true);
}

void ServerClient::enqueue(const NBByteArray &packet, bool force, bool stateTick)
{
    if (packet.isEmpty() || closed.load())
        return;
    bool overflow = false;
    bool wake = false;
    {
        NBMutexLocker lock(queueMutex);
        const qint64 cost = packet.size() + QueuedPacketOverhead;
        if (waitingBytes > 0 && waitingBytes + cost > MaxQueuedBytes) {
            overflow = true;
        } else {
            const bool graphics = m_role.load() == TQServer::RoleGraphics;
            const bool hold = graphics && !force && !historySent.load();
            if (graphics && !hold && !force) {
                // Samples held back go first, so the live ones stay in order.
                for (NBByteArray &p : heldQueue)
                    sendQueue.push_back(std::move(p));
                heldQueue.clear();
            }
            (hold ? heldQueue : sendQueue).push_back(packet);
            waitingBytes += cost;
            wake = !hold;
        }
    }
    // Woken after the lock is given back, so the session thread does not
    // wake only to wait for it. A tick's diff to a thread asleep on the
    // state wake as well is left to the tick's one wake-up of all.
    if (wake && !(stateTick && sleepsOnState.load()))
        queueWake.wakeOne();
    if (!overflow)
        return;
    // Closing drops what waits; the upkeep removes the session.
    if (!closed.exchange(true)) {
        dropQueues();
        core->log(QStringLiteral("Client %1 does not take its data, disconnecting")
                      .arg(ServerHelpers::printable(address())),
                  TQServer::LogWarning);
    }
}

void ServerClient::sendUnchangedState(const NBByteArray &diff)
{
    if (diff.isEmpty() || closed.load())
        return;
    bool direct = false;
    {
        NBMutexLocker lock(queueMutex);
        direct = sendQueue.empty() && !isQueueSending();
    }
    // What was queued before this tick leaves first, so the diff goes
    // behind it; so does a diff that the stream's other writer holds up.
    if (!direct || !sendAtOnce(diff))
        enqueue(diff, false, false);
}

bool ServerClient::sendAtOnce(const NBByteArray &packet)
{
    // Unacknowledged bytes on the socket below which a frame of a few
    // dozen bytes goes into its buffer without waiting.
    constexpr qint64 DirectBacklog = 16 * 1024;
    auto *socket = dynamic_cast<NBEthernet *>(device);
    if (!socket)
        return false;
    const qint64 unsent = socket->unsentBytes();
    return unsent >= 0 && unsent < DirectBacklog && stream->trySend(packet);
}

void ServerClient::closeToMakeWay()
{
    // A peer that never said hello on the stream (a silent connection) is
    // no client of ours; one that did (a panel at its key form, or still
    // identifying) learns why it goes and comes back. What its queue holds
    // is dropped with the session anyway.
    if (!closed.load() && stream->isEstablished())
        sendAtOnce(TQNetworkTypes::makeHeader(DataPacket::ServerFull));
    close();
}

qint64 ServerClient::queuedBytes() const
{
    NBMutexLocker lock(queueMutex);
    return waitingBytes;
}

void ServerClient::dropQueues()
{
    NBMutexLocker lock(queueMutex);
    sendQueue.clear();
    heldQueue.clear();
    waitingBytes = 0;
}

bool ServerClient::isQueueSending() const
{
    NBMutexLocker lock(sendingMutex);
    return queueSending;
}

void ServerClient::setQueueSending(bool sending)
{
    NBMutexLocker lock(sendingMutex);
    queueSending = sending;
}

bool ServerClient::hasWorkLocked() const
{
    if (closed.load())
        return false;  // nothing more leaves; the thread waits for its stop
    return !sendQueue.empty()
           || (m_role.load() == TQServer::RoleGraphics && historySent.load() && !heldQueue.empty());
}

void ServerClient::run()
{
    std::deque<NBByteArray> batch;
    // Asleep until a packet is queued: an idle session costs nothing. A
    // ready panel gets the diff of every tick, so it sleeps on the tick's
    // wake of all ready panels too, which they relay to each other rather
    // than the tick waking each in turn.
    for (;;) {
        const bool onState =
            ready.load() && m_role.load() == TQServer::RoleGui && !closed.load() && NBWake::canWaitOnTwo();
        sleepsOnState.store(onState);
        const quint32 own = queueWake.ticket();
        const NBWake &stateWord = core->stateWake().word(wakeSlot);
        const quint32 state = stateWord.ticket();
        {
            NBMutexLocker lock(queueMutex);
            if (isStopping())
                return;
            if (hasWorkLocked()) {
                if (m_role.load() == TQServer::RoleGraphics && historySent.load() && !heldQueue.empty()) {
                    for (NBByteArray &p : heldQueue)
                        sendQueue.push_back(std::move(p));
                    heldQueue.clear();
                }
                batch.swap(sendQueue);
                for (const NBByteArray &p : batch)
                    waitingBytes -= p.size() + QueuedPacketOverhead;
                setQueueSending(true);
                break;
            }
        }
        NBWake::wait(queueWake, own, onState ? &stateWord : nullptr, state);
    }
    // Two words of a tick's wake-up that nobody has woken yet, before this
    // panel's own diff: the ready panels' threads are woken by each other
    // as much as by the tick.
    core->stateWake().help(2);
    if (!isStopping() && !closed.load()) {
        // All that waited leaves gathered: one encryption pass and as few
        // socket writes as the bytes need, the frames unchanged.
        QVector<NBByteArray> packets(batch.begin(), batch.end());
        stream->sendAll(packets);
    }
    setQueueSending(false);
}

void ServerClient::stopRequested()
{
    queueWake.wakeOne();
}

void ServerClient::setHistorySent()
{
    {
        NBMutexLocker lock(queueMutex);
        historySent = true;
    }
    queueWake.wakeOne();
}

void ServerClient::sendRequest(const NBByteArray &data)
{
    if (!device)
        return;
    const long written = device->write(data);
    if (written > 0)
        bytesSent += quint64(written);
}

// ---- State ----------------------------------------------------------------------

QString ServerClient::address() const
{
    return device ? device->property(QStringLiteral("path")).toString() : QString();
}

bool ServerClient::isIdentified() const
{
    return stream && stream->strict.load();
}

void ServerClient::setAdmitted(bool admitted)
{
    m_admitted = admitted;
    stream->setInputFrameLimit(ServerLimits::frameLimit(role(), admitted));
    stream->setInputBudget(core->inputBudget(admitted));
}

qint64 ServerClient::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 ServerClient::connectedForMs() const
{
    return steadyMs() - connectedMs;
}

qint64 ServerClient::silentForMs() const
{
    return steadyMs() - lastInputMs.load();
}

void ServerClient::setRole(int role)
{
    info.role = role;
    m_role.store(role);
}

void ServerClient::setGraphicsVariables(const QStringList &names)
{
    NBMutexLocker lock(queueMutex);
    graphicsVariables = names;
}

bool ServerClient::watchesVariable(const QString &name) const
{
    NBMutexLocker lock(queueMutex);
    return graphicsVariables.contains(name);
}

void ServerClient::recGraphicsRequest(const NBStringList &names)
{
    ServerGraphics::serve(*this, names, core->variablesDatabase());
}

bool ServerClient::isConnected() const
{
    if (!device || closed.load())
        return false;
    // Relay clients are sockets too (DOVozuzServer::Client is an NBEthernet).
    if (const auto *socket = dynamic_cast<const NBEthernet *>(device))
        return socket->isConnected();
    return false;
}

NBString ServerClient::hostType() const
{
    const bool android = info.os == TQPlatform::Android;
    return ::hostType(info.os, android ? NBString(QStringLiteral("all")) : NBString(info.arch));
}

void ServerClient::updateInfo()
{
    const quint64 sent = bytesSent.load();
    const quint64 received = bytesReceived.load();
    info.bytesSent = sent;
    info.bytesReceived = received;
    // The rates are taken over a second or more: the upkeep asks ten times
    // a second, and formatting the texts of a thousand sessions that often
    // would cost more than the idle sessions themselves.
    const qint64 ms = speedClock.isValid() ? speedClock.elapsed() : 0;
    if (ms < SpeedIntervalMs)
        return;
    speedClock.restart();
    const double seconds = ms / 1000.0;
    info.sendSpeed = speedText((sent - lastSent) / seconds);
    info.receiveSpeed = speedText((received - lastReceived) / seconds);
    lastSent = sent;
    lastReceived = received;
}

void ServerClient::close()
{
    closed.store(true);
    // On its own read thread the connection stops reading after this
    // handler; waiting for the read thread from elsewhere could deadlock
    // (it may wait for the core lock), so destroy() does that.
    if (device && readingSession == this)
        device->stopThreadedRead();
}

void ServerClient::destroy()
{
    closed.store(true);
    stop();
    if (device)
        device->close();  // joins the read thread; the shutdown ends a write blocked on a full socket
    if (!wait(StopWaitMs)) {
        qWarning().noquote() << "[ServerClient::destroy] Warning: the session thread of"
                             << ServerHelpers::printable(address()) << "does not end, terminating it";
        terminate();
    }
    delete stream;
    stream = nullptr;
    delete device;
    device = nullptr;
    dropQueues();
}

// ---- Receiving ------------------------------------------------------------------

void ServerClient::packetRec(const NBByteArray &packet)
{
    bytesReceived += quint64(packet.size());
    if (closed.load())
        return;
    QByteArray body = packet;
    const int id = TQNetworkTypes::takeHeader(body);
    if (id < 0)
        return;
    if (id != packetId(DataPacket::Identification) && id != packetId(DataPacket::ServerInfoRequest)
        && id != packetId(DataPacket::IdentityRequest)) {
        if (stream->error.load()) {
            // The upkeep ends this session at its next pass.
            qDebug().noquote() << "wrong in" << ServerHelpers::printable(info.hostname) << ", disconnect"
                               << ServerHelpers::printable(address());
            return;
        }
        if (!stream->strict.load()) {
            // Not identified yet: dropped, and the session stays (nothing
            // is disconnected here).
            qDebug().noquote() << "[ServerClient::packetRec] packet" << id
                               << "before identification dropped:" << ServerHelpers::printable(address());
            return;
        }
    }
    switch (id) {
    case packetId(DataPacket::KeepAlive): {
        // Keep-alive: answered at once unless the session thread is writing
        // (then its frames show the client that the link lives).
        NBMutexLocker lock(core->coreLock());
        if (!isQueueSending())
            stream->send(TQNetworkTypes::makeHeader(DataPacket::KeepAlive));
        break;
    }
    case packetId(DataPacket::Identification): {
        NBMutexLocker lock(core->coreLock());
        core->receivedIdentification(this, NBByteArray(body));
        break;
    }
    case packetId(DataPacket::AccessKey): {
        NBMutexLocker lock(core->coreLock());
        core->receivedKey(this, NBByteArray(body));
        break;
    }
    case packetId(DataPacket::Ready):
        readyAcknowledged();
        break;
    case packetId(DataPacket::WidgetEvent):
        // Widget events count only from clients that proved the key.
        if (keyAccepted.load()) {
            // A panel that sends faster than the form takes its events
            // loses the surplus, once said per such spell.
            const bool taken = core->replayWidgetEvent(body, pendingEvents);
            if (!taken && !eventsDropped.exchange(true))
                core->log(QStringLiteral("Client %1 sends widget events faster than they can be replayed: "
                                         "the surplus is dropped")
                              .arg(ServerHelpers::printable(address())),
                          TQServer::LogWarning);
            else if (taken)
                eventsDropped = false;
        }
        break;
    case packetId(DataPacket::IdentificationRequest): {
        NBBinaryStream<> s;
        s << ServerAdmission::identification();
        NBMutexLocker lock(core->coreLock());
        queueSend(TQNetworkTypes::makeHeader(DataPacket::Identification) + s.data());
        break;
    }
    case packetId(DataPacket::ServerInfoRequest):
        serverInfoRequested();
        break;
    case packetId(DataPacket::IdentityRequest):
        proveIdentity(body);
        break;
    case packetId(AdminPacket::AdminRestart):
        if (role() != TQServer::RoleAdmin)
            break;
        qDebug() << "[ServerClient] AdminRestart";
        stream->send(TQNetworkTypes::makeHeader(AdminPacket::AdminRestartAccepted));
        // The restart destroys this session, which must first leave its
        // handler.
        core->restartRequested();
        break;
    case packetId(AdminPacket::AdminUpload): {
        NBBinaryStream<> in(body);
        QByteArray package;
        in >> package;
        qDebug() << "[ServerClient] received new baf" << package.size();
        NBMutexLocker lock(core->coreLock());
        core->uploadedBAF(package, this);
        break;
    }
    case packetId(AdminPacket::AdminDeviceForwardingRequest): {
        NBMutexLocker lock(core->coreLock());
        core->deviceForwarding().requestDevices(*this);
        break;
    }
    case packetId(AdminPacket::AdminDeviceForwardingSelect): {
        NBMutexLocker lock(core->coreLock());
        core->deviceForwarding().select(*this, body);
        break;
    }
    case packetId(AdminPacket::AdminDeviceForwardingWrite):
        core->deviceForwarding().write(*this, body);
        break;
    case packetId(PlotPacket::GraphicRequest):
        // Variable history is project data: plot clients show the key first.
        if (core->projectDataAllowed(this))
            raiseEvent(QStringLiteral("postGraphicsRequest"),
                       NBStringList(ServerGraphics::readRequest(body)));
        break;
    case packetId(AdminPacket::AdminParameter): {
        if (role() != TQServer::RoleAdmin)
            break;
        PacketParameter parameter;
        NBBinaryStream<> in(body);
        in >> parameter;
        core->applyAdminParameter(this, parameter);
        break;
    }
    case packetId(PackagePacket::RemotePanorPackageNameRequest):
        packageNameRequested();
        break;
    case packetId(PackagePacket::RemotePanorPackageRequest):
        packageRequested();
        break;
    default:
        break;  // ids the server does not take are ignored
    }
}

void ServerClient::packageNameRequested()
{
    NBMutexLocker lock(core->coreLock());
    const TQPackages::Package package = TQPackages::instance()->packageForHost(hostType());
    // A file the catalogue cannot hand out (too large, unreadable) is not
    // offered: the panel would ask for it and get nothing.
    const NBString name = package.path.isEmpty() ? NBString() : package.name;
    NBBinaryStream<> out;
    out << name;
    queueSend(TQNetworkTypes::makeHeader(PackagePacket::RemotePanorPackageName) + out.data());
    qDebug().noquote() << "[ServerClient] answer to RemotePanorPackageNameRequest" << name << "(" << info.os
                       << ServerHelpers::printable(info.arch) << ")";
}

void ServerClient::packageRequested()
{
    NBString host;
    {
        NBMutexLocker lock(core->coreLock());
        host = hostType();
    }
    // Reading the file may take a while: other sessions go on meanwhile.
    TQPackages::instance()->loadPackageForHost(host);
    NBMutexLocker lock(core->coreLock());
    const TQPackages::Package package = TQPackages::instance()->packageForHost(host);
    NBBinaryStream<> out;
    if (package.path.isEmpty() || package.data.isEmpty())
        out << NBString() << NBByteArray();
    else
        out << package.name << package.data;
    const NBByteArray packet = TQNetworkTypes::makeHeader(PackagePacket::RemotePanorPackage) + out.data();
    qDebug() << "[ServerClient] send package" << packet.size();
    queueSend(packet);
}

void ServerClient::readyAcknowledged()
{
    switch (role()) {
    case TQServer::RoleGui: {
        if (!keyAccepted.load())
            return;
        // Changes made between the full state sent with the key and this
        // acknowledgement went to no one: one more full state covers them,
        // queued before the first incremental diff can be.
        NBMutexLocker lock(core->coreLock());
        queueSend(core->statePacket(true));
        ready = true;
        return;
    }
    case TQServer::RoleGraphics:
        if (core->projectDataAllowed(this))
            ready = true;
        return;
    default:
        ready = true;
        return;
    }
}

void ServerClient::proveIdentity(const QByteArray &request)
{
    const QByteArray &seed = core->identitySeed();
    // Once per connection: the stream switches its keys once.
    if (seed.isEmpty() || identityProven.exchange(true)) {
        qDebug().noquote() << "[ServerClient::proveIdentity] identity request of"
                           << ServerHelpers::printable(address()) << "not answered:"
                           << (seed.isEmpty() ? "this server has no identity" : "answered before");
        return;
    }
    QByteArray own, peer, proof, secret;
    if (!stream->sessionRandoms(&own, &peer)
        || !TQIdentity::answer(seed, request, own, peer, &proof, &secret)) {
        qDebug().noquote() << "[ServerClient::proveIdentity] unusable identity request from"
                           << ServerHelpers::printable(address());
        return;
    }
    // At once, and the switch right behind it: the client reads the proof
    // under the keys it has, and everything after the switch under the new.
    stream->send(TQNetworkTypes::makeHeader(DataPacket::IdentityProof) + proof);
    if (!stream->switchKeys(secret))
        qWarning().noquote() << "[ServerClient::proveIdentity] Warning: the stream of"
                             << ServerHelpers::printable(address()) << "did not switch its keys";
    NBCrypt::wipe(secret);
}

void ServerClient::serverInfoRequested()
{
    NBMutexLocker lock(core->coreLock());
    queueSend(TQNetworkTypes::makeHeader(DataPacket::ServerInfo) + core->serverInfo(this).toByteArray());
}

void ServerClient::appendPendingLog(const LogEntry &entry)
{
    pendingLog.append(entry);
    if (pendingLog.size() > MaxPendingLog)
        pendingLog.removeFirst();
}

QList<LogEntry> ServerClient::takePendingLog()
{
    QList<LogEntry> out;
    out.swap(pendingLog);
    return out;
}
