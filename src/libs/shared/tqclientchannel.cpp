/*
 * Runs one packet stream over two transports, a TCP client and a relay client, and turns their
 * events into the channel's own. Connecting merely starts a transport; the connection type is set
 * later, when that transport reports itself connected. Received payloads restart the silence clock
 * and pass the keep-alive filter and the identity exchange before they are raised as dataReceived.
 * One timer handler drives discovery while idle and, on a live connection, the silence check and
 * keep-alives. State that several threads use sits in atomics or behind a mutex for its group of
 * fields.
 */
#include "tqclientchannel.h"

#include "tqbase.h"
#include "tqidentity.h"
#include "tqprotocol.h"
#include "tqstreamtcp.h"

#include <neb/nbbinarystream.h>
#include <neb/nbcrypt.h>
#include <neb/nbethernet.h>
#include <neb/nbtimer.h>
#include <neb/nbvozuz.h>

#include <QDebug>

namespace {

const QString kDebug = QStringLiteral("debug");
// The target of either transport. The channel keeps no copy of it, so the address getters read it
// back from the device.
const QString kPath = QStringLiteral("path");
const QString kConnectTimeout = QStringLiteral("connectTimeout");

}  // namespace

// Events and handlers are registered before the connectEvent() calls that name them, and the timer
// starts last, so that its first tick finds the members built and the network list filled.
TQClientChannel::TQClientChannel(bool sendOnly)
    : TQMulticast(sendOnly)
{
    registerClass(QStringLiteral("TQClientChannel"), QStringLiteral("TQMulticast"));
    const QStringList channel = {QStringLiteral("channel")};
    const QStringList data = {QStringLiteral("data")};
    registerEvent<int>(QStringLiteral("connected"), channel);
    registerEvent<int>(QStringLiteral("disconnected"), channel);
    registerEvent<NBByteArray>(QStringLiteral("dataReceived"), data);
    registerEvent<NBByteArray>(QStringLiteral("broadcastReceiveEvent"), data);
    registerEvent<>(QStringLiteral("addressesChangedEvent"));
    registerEvent<NBString>(QStringLiteral("connectionFailed"), {QStringLiteral("reason")});
    registerEvent<NBByteArray, NBString>(QStringLiteral("serverIdentity"),
                                         {QStringLiteral("key"), QStringLiteral("problem")});
    registerHandler(QStringLiteral("tcpConnectedH"), [this] { transportConnected(TQNetworkTypes::TCP); });
    registerHandler(QStringLiteral("tcpDisconnectedH"), [this] { transportDisconnected(); });
    registerHandler(QStringLiteral("cloudConnectedH"), [this] { transportConnected(TQNetworkTypes::Cloud); });
    registerHandler(QStringLiteral("cloudDisconnectedH"), [this] { transportDisconnected(); });
    registerHandler(
        QStringLiteral("packetReceivedTQ"), [this](const NBByteArray &payload) { packetReceivedTQ(payload); },
        data);
    registerHandler(QStringLiteral("timerRequest"), [this](void *, int) { timerRequest(); },
                    {QStringLiteral("__d"), QStringLiteral("delim")});

    m_stream = std::make_unique<TQStreamTCP>();
    m_timer = std::make_unique<NBTimer>(TickIntervalMs);
    m_tcp =
        std::make_unique<NBEthernet>(NBEthernet::TcpClient, QString(),
                                     NBEthernet::NoDelay | NBEthernet::KeepAlive | NBEthernet::ReuseAddress);
    m_cloud = std::make_unique<DOVozuzClient>(QString(), DOVozuzBase::ReadWrite);
    m_cloud->setReadBufferSize(CloudReadBufferSize);
    // Both devices are bound to the one stream, so framing, encryption and the stream id are the
    // same whichever transport is up.
    m_stream->assignDevice(m_tcp.get());
    m_stream->assignDevice(m_cloud.get());

    connectEvent(m_tcp.get(), QStringLiteral("connected"), this, QStringLiteral("tcpConnectedH"));
    connectEvent(m_tcp.get(), QStringLiteral("disconnected"), this, QStringLiteral("tcpDisconnectedH"));
    connectEvent(m_cloud.get(), QStringLiteral("connected"), this, QStringLiteral("cloudConnectedH"));
    connectEvent(m_cloud.get(), QStringLiteral("disconnected"), this, QStringLiteral("cloudDisconnectedH"));
    connectEvent(m_stream.get(), QStringLiteral("packetReceivedTQ"), this,
                 QStringLiteral("packetReceivedTQ"));
    connectEvent(m_timer.get(), QStringLiteral("tickEvent"), this, QStringLiteral("timerRequest"));
    // A stream that cannot go on (a frame that does not decrypt, a peer
    // with another pass phrase) would leave the link open and deaf.
    m_stream->connectEvent(QStringLiteral("streamError"),
                           [this](const NBString &reason) { dropConnection(reason); });

    setProperty(kDebug, false);
    m_tcp->setProperty(kDebug, false);
    m_tcp->setReopenEnabled(false);
    // Overrides the ReuseAddress flag passed at construction; applyParameters() comes after the
    // change.
    m_tcp->setParameter(NBEthernet::ReuseAddress, false);
    m_tcp->applyParameters();
    // Reconnecting is the user's decision on either transport.
    m_cloud->setReopenEnabled(false);
    for (NBEthernet *device : {m_tcp.get(), static_cast<NBEthernet *>(m_cloud.get())}) {
        device->setProperty(QStringLiteral("readTimeout"), TransferTimeoutMs);
        device->setProperty(QStringLiteral("writeTimeout"), TransferTimeoutMs);
    }
    setConnectTimeout(DefaultConnectTimeoutMs);

    // Inside a constructor this virtual call runs this class's version, not one of a derived
    // class. It fills the list before the first discovery request is built.
    addressesChanged();
    m_timer->start(TickIntervalMs);
}

TQClientChannel::~TQClientChannel()
{
    forgetIdentityRequest();
    // Nothing of ours runs or is raised from here on: listeners may already
    // be gone.
    disconnectAll();
    // The timer goes first because a tick asks m_tcp for its state and may send through m_stream.
    m_timer->stop();
    stop();
    // The transports' threads have ended; the stream unbinds itself from
    // the devices while they still exist.
    m_stream.reset();
    m_cloud.reset();
    m_tcp.reset();
    m_timer.reset();
}

// The stream holds the id for everyone: discovery frames and the reply filter in receivedTQ() read
// it back through id(), so they cannot drift apart from the packets.
void TQClientChannel::setID(uint id)
{
    m_stream->streamId.store(id);
}

uint TQClientChannel::id() const
{
    return m_stream->streamId.load();
}

// ---- Connecting -------------------------------------------------------------------

void TQClientChannel::connectToServer(const ServerAddress &address)
{
    qDebug().noquote() << "TQClientChannel::connectToServer host" << address.host << "port" << address.port
                       << "cloudName" << address.cloudName << "type" << address.type;
    // Stored before a transport starts: a failure may be reported on another thread, and its
    // clearing of the address must not be overwritten by a late store. An address of type None is
    // stored too but starts nothing.
    setServerAddress(address);
    if (address.type == TQNetworkTypes::TCP) {
        // The TCP client resolves the name on its read thread, so a slow
        // name service never holds the caller (often the GUI thread).
        tcpConnectPath(address.ipAddress());
    } else if (address.type == TQNetworkTypes::Cloud) {
        // Relay and name must be in place first, since cloudStart() connects with what the client
        // holds at that moment.
        cloudSetServerAddress(address.ipAddress());
        cloudSetServerName(NBString::fromUTF8(address.cloudName.toUtf8()));
        cloudStart();
    }
}

void TQClientChannel::connectToServer(const QString &address)
{
    connectToServer(parseServerAddress(address));
}

void TQClientChannel::connectToServer(const PacketServerInfo &info)
{
    connectToServer(QString(NBString::fromUTF8(info.addressText.toUtf8())));
}

void TQClientChannel::connectAs(const TQClientChannel &other)
{
    // The address is copied unchanged. If the first connection was given port 5000,
    // serverAddress() here says 5000 as well, although the TCP connection below goes to 13361.
    setServerAddress(other.serverAddress());
    // The type is None until the other channel's transport has reported itself connected; in that
    // case the address is copied and nothing is started.
    switch (other.connectionType()) {
    // The IP comes from the live peer, not from the host text, so a name that resolves to several
    // machines still leads to the same one.
    case TQNetworkTypes::TCP: {
        // A second connection always goes to the servers' own port, whatever
        // port the first one was given.
        NBNetworkAddress target = NBNetworkAddress::fromString(other.m_tcp->peerAddress().ipString());
        target.setPort(TQNetworkTypes::DefaultTcpPort);
        tcpConnect(target);
        break;
    }
    case TQNetworkTypes::Cloud:
        cloudSetServerAddress(other.cloudServerAddress());
        cloudSetServerName(other.cloudServerName());
        cloudStart();
        break;
    default:
        break;
    }
}

void TQClientChannel::tcpConnect(const NBNetworkAddress &address)
{
    tcpConnectPath(address.toString());
}

void TQClientChannel::tcpConnectPath(const QString &hostAndPort)
{
    // Recorded before the attempt, so that lastTransportError() asks the right device even when
    // the attempt fails at once. The stream is cleared before the device starts, so leftovers of
    // an earlier connection do not mix with new bytes.
    m_lastTransport.store(TQNetworkTypes::TCP);
    m_stream->clear();
    m_tcp->setProperty(kPath, hostAndPort);
    m_tcp->connect(true);
    m_tcp->startThreadedRead();
    // The attempt counts as a send, so a full interval passes before the first keep-alive is due.
    resetKeepAliveElapsed();
}

void TQClientChannel::cloudSetServerAddress(const NBString &relay)
{
    m_cloud->setProperty(kPath, QString(relay));
}

void TQClientChannel::cloudSetServerName(const NBString &name)
{
    m_cloud->setServerName(name);
}

void TQClientChannel::cloudStart()
{
    m_lastTransport.store(TQNetworkTypes::Cloud);
    m_stream->clear();
    // Its threaded read connects it; asking explicitly makes every start a
    // fresh attempt that reports its failure, not a quiet retry.
    m_cloud->connect(true);
}

NBString TQClientChannel::cloudServerAddress() const
{
    return NBString(m_cloud->property(kPath).toString());
}

NBString TQClientChannel::cloudServerName() const
{
    return NBString(m_cloud->serverName());
}

NBString TQClientChannel::tcpServerAddress() const
{
    return NBString(m_tcp->property(kPath).toString());
}

void TQClientChannel::setReopenEnabled(bool enabled)
{
    m_tcp->setReopenEnabled(enabled);
}

// Values below 1 become 1, so 0 means one millisecond and not "no limit". Both transports get the
// same value, which is why connectTimeout() need ask just one.
void TQClientChannel::setConnectTimeout(int ms)
{
    const double value = qMax(1, ms);
    m_tcp->setProperty(kConnectTimeout, value);
    m_cloud->setProperty(kConnectTimeout, value);
}

int TQClientChannel::connectTimeout() const
{
    return int(m_tcp->property(kConnectTimeout).toDouble());
}

// ---- Discovery --------------------------------------------------------------------

void TQClientChannel::start()
{
    // Reading starts before the request leaves, so a quick reply is not missed. Calling the tick
    // handler directly saves the wait of up to 500 ms; on a connected channel it does the
    // keep-alive work instead.
    startRead();
    timerRequest();
}

void TQClientChannel::broadcastSend(const NBByteArray &payload)
{
    send(payload, id());
}

NBStringList TQClientChannel::networks() const
{
    NBMutexLocker lock(m_stateMutex);
    return m_networks;
}

// The list is built without the lock and then swapped in, so networks() does not wait for the
// interface query. The event is raised after the lock is released, so a listener may call
// networks() from it.
void TQClientChannel::addressesChanged()
{
    NBStringList networks;
    for (const NBNetworkInterface &i : NBEthernet::interfaces()) {
        if (i.flags & NBEthernet::InterfaceLoopback)
            continue;
        const QString network = NBEthernet::applyMask(i.address, i.netmask);
        // Catches a loopback network whose interface does not carry the loopback flag.
        if (network != QLatin1String("127.0.0.0"))
            networks.append(network);
    }
    {
        NBMutexLocker lock(m_stateMutex);
        m_networks = networks;
    }
    raiseEvent(QStringLiteral("addressesChangedEvent"));
}

NBByteArray TQClientChannel::discoveryRequest()
{
    // Works on one copy, so the count written ahead of the names matches them even if another
    // thread rebuilds the list meanwhile.
    const NBStringList list = networks();
    NBBinaryStream<> s;
    s << qint32(TQNetworkTypes::Request) << qint32(list.size());
    for (const QString &network : list)
        s << NBString(network);
    m_stamps.next().write(s);
    return s.data();
}

void TQClientChannel::receivedTQ(NBByteArray data, uint frameId)
{
    // Frames with another id, such as replies to another channel's requests, end here without an
    // event.
    if (frameId != id())
        return;
    broadcastReceived(data);
    raiseEvent(QStringLiteral("broadcastReceiveEvent"), data);
}

void TQClientChannel::broadcastReceived(const NBByteArray &) {}

// While a TCP attempt is pending the tick does nothing. On a connection it checks silence before
// keep-alive, so that nothing is sent on a link about to be dropped. With the defaults, 10 s
// without a send brings a keep-alive and 30 s without a receipt ends the connection, each at the
// next tick.
void TQClientChannel::timerRequest()
{
    if (m_tcp->isConnecting() || isConnected()) {
        if (!isConnected())
            return;
        // Read once, so that the test and the message use the same value even if another thread
        // changes it.
        const double silence = silenceTimeout();
        if (silence > 0 && receiveElapsed() >= silence) {
            dropConnection(QStringLiteral("nothing came from the server for %1 s").arg(silence));
            return;
        }
        if (keepAliveElapsed() >= keepAliveInterval())
            tcpSend(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::KeepAlive));
        return;
    }
    broadcastSend(discoveryRequest());
}

// ---- Sending ----------------------------------------------------------------------

void TQClientChannel::dataSend(const NBByteArray &payload)
{
    // The type is set when the transport's connected event is handled, so a payload handed in
    // before that is dropped silently.
    switch (m_connectionType.load()) {
    case TQNetworkTypes::TCP:
        tcpSend(payload);
        break;
    case TQNetworkTypes::Cloud:
        cloudSend(payload);
        break;
    default:
        break;
    }
}

// Callers come from several threads, the timer's among them; the lock keeps their frames from
// interleaving. The clock is restarted after the send lock is released, so the two mutexes are not
// held together here.
void TQClientChannel::tcpSend(const NBByteArray &payload)
{
    {
        NBMutexLocker lock(m_sendMutex);
        m_stream->send(payload);
    }
    resetKeepAliveElapsed();
}

void TQClientChannel::cloudSend(const NBByteArray &payload)
{
    // One stream serves both transports; it writes to the one that is up.
    tcpSend(payload);
}

double TQClientChannel::keepAliveElapsed() const
{
    NBMutexLocker lock(m_keepAliveMutex);
    return m_keepAlive.elapsed();
}

void TQClientChannel::resetKeepAliveElapsed()
{
    NBMutexLocker lock(m_keepAliveMutex);
    m_keepAlive.restart(NBSystemTime::current(true));
}

void TQClientChannel::setKeepAliveInterval(double seconds)
{
    NBMutexLocker lock(m_keepAliveMutex);
    m_keepAliveSeconds = seconds;
}

double TQClientChannel::keepAliveInterval() const
{
    NBMutexLocker lock(m_keepAliveMutex);
    return m_keepAliveSeconds;
}

// A negative argument becomes 0 and switches the check off. The initial "three intervals" setting,
// stored as a negative value, therefore cannot be restored through this setter.
void TQClientChannel::setSilenceTimeout(double seconds)
{
    NBMutexLocker lock(m_keepAliveMutex);
    m_silenceSeconds = qMax(0.0, seconds);
}

// While unset, the limit is worked out on each call and follows setKeepAliveInterval(): 10 s gives
// 30 s, 2 s gives 6 s. Once set, it no longer depends on the interval.
double TQClientChannel::silenceTimeout() const
{
    NBMutexLocker lock(m_keepAliveMutex);
    return m_silenceSeconds < 0 ? 3 * m_keepAliveSeconds : m_silenceSeconds;
}

double TQClientChannel::receiveElapsed() const
{
    NBMutexLocker lock(m_keepAliveMutex);
    return m_received.elapsed();
}

// ---- Server identity ---------------------------------------------------------------

void TQClientChannel::requestIdentity()
{
    QByteArray request;
    {
        NBMutexLocker lock(m_identityMutex);
        // A new request replaces one still waiting, so at most one secret is pending.
        NBCrypt::wipe(m_exchangeSecret);
        // The secret is stored before anything is sent, because the answer arrives on the read
        // thread and may be there before dataSend() returns. Just its public half goes into the
        // request.
        m_exchangeSecret = NBCrypt::generateRandomBuff(NBCrypt::ExchangeKeySize);
        request = NBCrypt::exchangePublicKey(m_exchangeSecret);
    }
    NBByteArray payload = TQNetworkTypes::makeHeader(TQProtocol::DataPacket::IdentityRequest);
    payload.append(request);
    dataSend(payload);
    // Must follow the identity request: identityAnswered() reads the order of the answers, and a
    // server record that arrives while the secret is still pending means that no proof came.
    dataSend(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::ServerInfoRequest));
}

void TQClientChannel::forgetIdentityRequest()
{
    NBMutexLocker lock(m_identityMutex);
    NBCrypt::wipe(m_exchangeSecret);
}

bool TQClientChannel::identityAnswered(int id, const NBByteArray &data)
{
    using TQProtocol::DataPacket;
    // Other packets leave before the secret is touched, so ordinary traffic may arrive between the
    // request and its answer.
    if (id != TQProtocol::packetId(DataPacket::IdentityProof)
        && id != TQProtocol::packetId(DataPacket::ServerInfo))
        return false;
    QByteArray secret;
    {
        NBMutexLocker lock(m_identityMutex);
        // Taking the secret out makes it good for one answer. QByteArray copies share their
        // buffer, so clearing the member leaves this copy as the owner, and the wipes below act on
        // that buffer instead of on a detached duplicate.
        secret = m_exchangeSecret;
        m_exchangeSecret.clear();
    }
    if (id == TQProtocol::packetId(DataPacket::ServerInfo)) {
        // A server that knows the request answers it first: the server
        // record before any proof is an older server's (or one that
        // proves nothing).
        if (!secret.isEmpty())
            raiseEvent(QStringLiteral("serverIdentity"), NBByteArray(),
                       NBString(QStringLiteral("it answered without a proof of its identity: a server of an "
                                               "older version, or one that cannot prove it")));
        NBCrypt::wipe(secret);
        // The record is also an ordinary packet: false lets it go on to dataReceived, after
        // serverIdentity.
        return false;
    }
    if (secret.isEmpty()) {
        qWarning().noquote() << "[TQClientChannel::identityAnswered] Warning: an identity proof nobody asked "
                                "for from"
                             << serverAddress().ipAddress() << "dropped";
        return true;
    }
    QByteArray own, peer, key, switched;
    QString problem;
    // The check needs the random values of both ends of this session, so it is skipped when the
    // stream cannot supply them. mid(4) cuts off the packet id, which data still carries.
    bool proven = m_stream->sessionRandoms(&own, &peer)
                  && TQIdentity::check(data.mid(4), secret, own, peer, &key, &switched, &problem);
    NBCrypt::wipe(secret);
    // Switched before the event is raised, so a listener that sends a secret from its handler
    // already sends under the new keys. If the stream refuses them, the whole proof counts as
    // failed.
    if (proven && !m_stream->switchKeys(switched)) {
        proven = false;
        problem = QStringLiteral("the stream does not take the exchanged keys");
    }
    NBCrypt::wipe(switched);
    if (!proven) {
        qWarning().noquote() << "[TQClientChannel::identityAnswered] Warning: the server at"
                             << serverAddress().ipAddress() << "proves no identity:" << problem;
        // The key may already be filled in when a later step such as switchKeys() fails. Listeners
        // tell failure by the empty key, so it must not get out.
        key.clear();
    }
    raiseEvent(QStringLiteral("serverIdentity"), NBByteArray(key), NBString(problem));
    return true;
}

// ---- Stopping ---------------------------------------------------------------------

void TQClientChannel::stop()
{
    forgetIdentityRequest();
    // While set, transportDisconnected() raises no event and dropConnection() returns at once, so
    // a deliberate stop does not look like a loss. It is reset afterwards so that the next
    // connection reports normally.
    m_stopping.store(true);
    stopRead();
    dataStop();
    m_stopping.store(false);
    m_connectionType.store(TQNetworkTypes::None);
    setServerAddress(ServerAddress());
}

void TQClientChannel::dataStop()
{
    tcpStop();
    cloudStop();
}

void TQClientChannel::tcpStop()
{
    // The read thread is joined before the device is closed, so it is not reading from it at that
    // moment.
    m_tcp->stopAndWait(-1);
    m_tcp->close();
}

void TQClientChannel::cloudStop()
{
    m_cloud->stopAndWait(-1);
    m_cloud->close();
}

// ---- State ------------------------------------------------------------------------

QString TQClientChannel::lastTransportError() const
{
    // Before the first attempt the type is None, and the TCP client is asked.
    return m_lastTransport.load() == TQNetworkTypes::Cloud ? m_cloud->lastError() : m_tcp->lastError();
}

bool TQClientChannel::isConnected() const
{
    // Asks the devices themselves, so it can turn true shortly before the connected event is
    // handled and connectionType() follows.
    return m_tcp->isConnected() || m_cloud->isConnected();
}

bool TQClientChannel::isConnecting() const
{
    return m_tcp->isConnecting();
}

ServerAddress TQClientChannel::serverAddress() const
{
    NBMutexLocker lock(m_stateMutex);
    return m_address;
}

void TQClientChannel::setServerAddress(const ServerAddress &address)
{
    NBMutexLocker lock(m_stateMutex);
    m_address = address;
}

// ---- Transport reports --------------------------------------------------------------

void TQClientChannel::transportConnected(int type)
{
    forgetIdentityRequest();  // a request of the last connection
    {
        NBMutexLocker lock(m_keepAliveMutex);
        // Silence is counted from the moment of connection, so idle time before it cannot end a
        // fresh link at the first tick.
        m_received.restart(NBSystemTime::current(true));
    }
    // Set before the event, so that a listener can already call dataSend() in its connected
    // handler.
    m_connectionType.store(type);
    raiseEvent(QStringLiteral("connected"), type);
}

// The exchange lets one caller through and turns others away until it is done. With no transport
// up there is nothing to end, and no event is raised.
void TQClientChannel::dropConnection(const QString &reason)
{
    // The stream's error and the silence may both come; one drop.
    if (m_stopping.load() || m_dropping.exchange(true))
        return;
    // Kept in a local because stopping the transport leads to transportDisconnected(), which
    // resets the member to None.
    const int type = m_connectionType.load();
    if (type != TQNetworkTypes::None) {
        qWarning().noquote() << "[TQClientChannel::dropConnection] Warning: connection to"
                             << serverAddress().ipAddress() << "ended:" << reason;
        raiseEvent(QStringLiteral("connectionFailed"), NBString(reason));
        // Raises "disconnected" (from a transport's own read thread too).
        if (type == TQNetworkTypes::Cloud)
            m_cloud->stopAndWait(-1);
        else
            m_tcp->stopAndWait(-1);
    }
    m_dropping.store(false);
}

// The event goes out before the type and address are cleared, so a listener can still read which
// server was lost.
void TQClientChannel::transportDisconnected()
{
    if (!m_stopping.load())
        raiseEvent(QStringLiteral("disconnected"), m_connectionType.load());
    m_connectionType.store(TQNetworkTypes::None);
    setServerAddress(ServerAddress());
}

void TQClientChannel::packetReceivedTQ(const NBByteArray &data)
{
    {
        // Any packet restarts the clock, keep-alives included; otherwise a server with nothing
        // else to say would be taken for lost.
        NBMutexLocker lock(m_keepAliveMutex);
        m_received.restart(NBSystemTime::current(true));
    }
    // The peer's keep-alive only keeps the connection warm.
    if (data.size() == 4 && TQNetworkTypes::makeHeader(TQProtocol::DataPacket::KeepAlive) == data)
        return;
    // A copy, because takeHeader() works on the array it is given, while the identity check and
    // the listeners need the payload with its id.
    QByteArray body = data;
    if (identityAnswered(TQNetworkTypes::takeHeader(body), data))
        return;
    raiseEvent(QStringLiteral("dataReceived"), data);
}
