#include "remoteclient.h"

#include "formcache.h"
#include "panorwindowbase.h"

#include <shared/tqbase.h>
#include <shared/tqidentity.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>
#include <ui_tools/tqluiloader.h>
#include <widgets/tqlgraphic.h>

#include <neb/nbbinarystream.h>
#include <neb/nbcout.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPolygonF>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVersionNumber>
#include <neb/nbsavefile.h>

namespace {

using TQProtocol::DataPacket;
using TQProtocol::PackagePacket;
using TQProtocol::packetId;
using TQProtocol::PlotPacket;

// One point of packet 301: uint64 time in ms, double value.
constexpr int PointSize = 16;

const QString kData = QStringLiteral("data");
const QString kChannel = QStringLiteral("channel");

}  // namespace

RemoteClient::RemoteClient(PanorWindowBase *window)
    : m_window(window)
    , m_data(true)
    , m_plot(true)
{
    registerClass(QStringLiteral("RemoteClient"));
    registerHandler(QStringLiteral("connectedP"), this, &RemoteClient::connectedP, {kChannel});
    registerHandler(QStringLiteral("disconnectedP"), this, &RemoteClient::disconnectedP, {kChannel});
    registerHandler(QStringLiteral("connectionFailedP"), this, &RemoteClient::connectionFailedP,
                    {QStringLiteral("reason")});
    registerHandler(QStringLiteral("receiveEvent"), this, &RemoteClient::receiveEvent, {kData});
    registerHandler(QStringLiteral("identityP"), this, &RemoteClient::identityP,
                    {QStringLiteral("key"), QStringLiteral("problem")});
    registerHandler(QStringLiteral("grIdentityP"), this, &RemoteClient::grIdentityP,
                    {QStringLiteral("key"), QStringLiteral("problem")});
    registerHandler(QStringLiteral("grConnectedP"), this, &RemoteClient::grConnectedP, {kChannel});
    registerHandler(QStringLiteral("grDisconnectedP"), this, &RemoteClient::grDisconnectedP, {kChannel});
    registerHandler(QStringLiteral("grReceiveEvent"), this, &RemoteClient::grReceiveEvent, {kData});

    if (m_window)
        m_window->setChannel(&m_data);
    m_data.setReopenEnabled(true);
    m_data.setID(generateID());
    m_plot.setID(generateID());

    m_keys.load();

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!folder.isEmpty())
        folder += QStringLiteral("/TQL");
    else
        folder = QCoreApplication::applicationDirPath();
    m_downloadFolder = folder + QStringLiteral("/packages/Panor/");
    QDir().mkpath(m_downloadFolder);

    if (m_window) {
        QObject::connect(m_window, &PanorWindowBase::connectRequest, this, &RemoteClient::connectRequest);
        QObject::connect(m_window, &PanorWindowBase::disconnectRequest, this,
                         &RemoteClient::disconnectRequest);
        QObject::connect(m_window, &PanorWindowBase::formLoaded, this, &RemoteClient::setForm);
        QObject::connect(m_window, &PanorWindowBase::keyProbe, this, &RemoteClient::keyProbe);
        QObject::connect(m_window, &PanorWindowBase::exited, this, &RemoteClient::exited);
    }
    QObject::connect(&m_sync, &TQUISync::objectEvent, this, &RemoteClient::objectEvent);

    bindChannels();

    m_formText = FormCache::restoreData(FormCache::sTypeUI);
    m_resources = FormCache::restoreData(FormCache::sTypeRCC);

    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, this, &RemoteClient::retryConnect);

    m_drainTimer = startTimer(DrainIntervalMs, Qt::CoarseTimer);
}

RemoteClient::~RemoteClient()
{
    disconnectAll();
    if (m_drainTimer)
        killTimer(m_drainTimer);
    m_drainTimer = 0;
    m_data.stop();
    m_plot.stop();
}

// ---- Helpers -----------------------------------------------------------------------

namespace {

// Channel event, handler of this class.
const std::pair<const char *, const char *> kDataBindings[] = {{"connected", "connectedP"},
                                                               {"connectionFailed", "connectionFailedP"},
                                                               {"disconnected", "disconnectedP"},
                                                               {"serverIdentity", "identityP"},
                                                               {"dataReceived", "receiveEvent"}};
const std::pair<const char *, const char *> kPlotBindings[] = {{"connected", "grConnectedP"},
                                                               {"disconnected", "grDisconnectedP"},
                                                               {"serverIdentity", "grIdentityP"},
                                                               {"dataReceived", "grReceiveEvent"}};

}  // namespace

void RemoteClient::bindChannels()
{
    // Binding anew drops what the old bindings still had queued: after a
    // stop nothing of the ended connection reaches the window, and its late
    // "disconnected" cannot end the next connection.
    for (const auto &b : kDataBindings) {
        disconnectEvent(&m_data, QLatin1String(b.first), this, QLatin1String(b.second));
        connectEvent(&m_data, QLatin1String(b.first), this, QLatin1String(b.second), this);
    }
    for (const auto &b : kPlotBindings) {
        disconnectEvent(&m_plot, QLatin1String(b.first), this, QLatin1String(b.second));
        connectEvent(&m_plot, QLatin1String(b.first), this, QLatin1String(b.second), this);
    }
}

int RemoteClient::versionCompare(const QString &a, const QString &b)
{
    const QVector<int> x = QVersionNumber::fromString(a).segments();
    const QVector<int> y = QVersionNumber::fromString(b).segments();
    for (int i = 0; i < 2; ++i) {
        const int u = i < x.size() ? x.at(i) : 0;
        const int v = i < y.size() ? y.at(i) : 0;
        if (u != v)
            return u < v ? -1 : 1;
    }
    return 0;
}

bool RemoteClient::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QChar(0)) && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") && name != QLatin1String("..");
}

template <class Id>
void RemoteClient::send(TQClientChannel &channel, Id id, const QByteArray &body)
{
    NBByteArray payload = TQNetworkTypes::makeHeader(id);
    payload.append(body);
    channel.dataSend(payload);
}

void RemoteClient::setStatus(const QString &text)
{
    if (m_window)
        m_window->textStatus(text);
    emit statusChanged(text);
}

PacketIdentification RemoteClient::identification() const
{
    PacketIdentification ident = PacketIdentification::makeLocal(
        TQServer::RoleGui, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    ident.hashes.formHash = NBByteArray::hash(m_formText);
    ident.hashes.resourcesHash = NBByteArray::hash(m_resources);
    return ident;
}

void RemoteClient::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_drainTimer)
        return;
    // Message boxes and status repaints run nested event loops inside a
    // handler; the queue waits for the handler instead of running again
    // inside it, so packets are handled in order.
    if (m_draining)
        return;
    m_draining = true;
    callQueuedEvents();
    m_draining = false;
}

// ---- Connecting ------------------------------------------------------------------------

void RemoteClient::connect(const QString &address)
{
    if (address.isEmpty() || address.at(0) == QChar(0))
        return;
    stop();
    // A key typed for the server chosen before is not for this one, nor
    // is a refusal of its stored key.
    m_keyTyped = false;
    m_storedKeyRefused = false;
    m_retryDelay = RetryIntervalMs;
    m_lastAddress = address;
    m_address = parseServerAddress(address);
    m_data.connectToServer(m_address);
    if (m_window)
        m_window->connecting(m_address.ipAddress());
}

void RemoteClient::stop()
{
    m_retry.stop();
    m_failure.clear();
    // No verdict of this connection comes any more.
    m_keyProbes.clear();
    m_data.stop();
    m_plot.stop();
    bindChannels();
}

void RemoteClient::connectRequest(QString addr)
{
    m_data.stopRead();
    connect(addr);
}

void RemoteClient::reconnect()
{
    disconnectRequest();
    connect(m_lastAddress);
}

void RemoteClient::disconnectRequest()
{
    disconnectedP(-1);
}

void RemoteClient::retryConnect()
{
    if (!m_data.isConnected() && !m_data.isConnecting())
        m_data.connectToServer(m_address);
}

void RemoteClient::exited()
{
    if (m_drainTimer)
        killTimer(m_drainTimer);
    m_drainTimer = 0;
    stop();
}

void RemoteClient::connectedP(int)
{
    m_versionRefused = false;
    m_identity.clear();
    m_identityProblem = tr("no answer to the identity request");
    m_data.stopRead();
    NBBinaryStream<> body;
    body << identification();
    send(m_data, DataPacket::Identification, body.data());
    // The proof (or the server record in its place) comes before the
    // server record: the key decision below knows whom it talks to.
    m_data.requestIdentity();
}

void RemoteClient::identityP(const NBByteArray &key, const NBString &problem)
{
    m_identity = key;
    m_identityProblem = problem;
    if (!key.isEmpty())
        qDebug().noquote() << "[RemoteClient::identityP] the server at" << m_address.fullAddress()
                           << "proves the identity" << TQIdentity::fingerprint(key);
}

void RemoteClient::refuseServer(const QString &why)
{
    qWarning().noquote() << "[RemoteClient::refuseServer] Error:" << why;
    setStatus(tr("Server refused"));
    if (m_window)
        m_window->serverError(why, false);
    disconnectRequest();
}

void RemoteClient::retryLater()
{
    m_retry.start(m_retryDelay);
    m_retryDelay = qMin(2 * m_retryDelay, MaxRetryIntervalMs);
}

void RemoteClient::connectionFailedP(const NBString &reason)
{
    m_failure = reason;
}

void RemoteClient::connectionBroken(const QString &why)
{
    const int delay = m_retryDelay;
    qWarning().noquote() << "[RemoteClient::connectionBroken] Warning: connection to" << m_lastAddress
                         << "lost:" << why << "- connecting again in" << delay << "ms";
    stop();
    m_sync.reset();
    m_keyAccepted = false;
    m_packageRequested = false;
    m_server = PacketServerInfo();
    m_serverName.clear();
    const QString text = tr("Connection to %1 lost: %2. Connecting again in %3 s ...")
                             .arg(m_address.ipAddress(), why)
                             .arg((delay + 999) / 1000);
    if (m_window)
        m_window->connectionLost(text);
    emit statusChanged(text);
    retryLater();
}

void RemoteClient::disconnectedP(int channel)
{
    if (!m_failure.isEmpty()) {
        // The channel ended it: the stream broke or the server fell silent.
        const QString reason = m_failure;
        m_failure.clear();
        connectionBroken(reason.contains(QLatin1String("another key"))
                             ? tr("the server uses another stream pass phrase (stream_phrase)")
                             : reason);
        return;
    }
    // A first attempt that found nobody (the server may not be up yet), or
    // a connection that ended before the server said who it is (a server
    // too busy to answer in time, one that is full): it is tried again,
    // less often each time, and the window keeps saying whom it connects
    // to. A server of another version is not, nor the operator's own
    // disconnection (channel -1).
    if (channel >= 0 && !m_server.isValid() && !m_lastAddress.isEmpty() && !m_versionRefused) {
        qDebug().noquote() << "[RemoteClient::disconnectedP] no answer from" << m_lastAddress
                           << "yet; trying again in" << m_retryDelay << "ms";
        reportAttemptFailed();
        retryLater();
        return;
    }
    // The server ended a connection it had answered on (it stopped, say).
    const bool serverEnded = channel >= 0 && m_server.isValid() && !m_versionRefused;
    const PacketServerInfo server = m_server;
    stop();
    m_sync.reset();
    m_keyAccepted = false;
    m_keyTyped = false;
    m_packageRequested = false;
    if (m_window)
        m_window->disconnected();
    m_server = PacketServerInfo();
    m_serverName.clear();
    if (serverEnded)
        reportServerEnded(server);
}

void RemoteClient::reportAttemptFailed()
{
    // The window keeps saying whom it connects to, and why that failed.
    const QString why = m_data.lastTransportError();
    if (why.isEmpty())
        return;
    setStatus(tr("Connecting to %1 ... %2; trying again in %3 s")
                  .arg(m_address.ipAddress(), why)
                  .arg((m_retryDelay + 999) / 1000));
}

void RemoteClient::reportServerEnded(const PacketServerInfo &server)
{
    const QString why = m_data.lastTransportError();
    const QString name = QString(server.projectName);
    const QString address = QString(server.address.ipAddress());
    const bool closed = why.isEmpty() || why == QLatin1String("closed by the peer");
    const QString text = closed ? tr("Connection to \"%1\" (%2) closed by the server").arg(name, address)
                                : tr("Connection to \"%1\" (%2) ended: %3").arg(name, address, why);
    // The name comes from the network: quoted, so it cannot make lines of
    // its own in the log.
    QDebug log = qWarning().noquote();
    log << "[RemoteClient::reportServerEnded] Warning: connection to";
    log.quote() << name;
    log.noquote() << QStringLiteral("(%1)").arg(address)
                  << (closed ? QStringLiteral("closed by the server") : QStringLiteral("ended: ") + why);
    if (m_window)
        m_window->serverEnded(server, text);
    emit statusChanged(text);
}

// ---- Data channel packets -------------------------------------------------------------------

void RemoteClient::receiveEvent(const NBByteArray &data)
{
    QByteArray body = data;
    const int id = TQNetworkTypes::takeHeader(body);
    if (id < 0)
        return;
    switch (id) {
    case packetId(DataPacket::ServerInfo):
        serverRecordReceived(body);
        break;
    case packetId(DataPacket::KeyVerdict):
        keyVerdictReceived(body);
        break;
    case packetId(DataPacket::UseCachedResources):
        setStatus(tr("Restore RCC ..."));
        if (m_window)
            m_window->receivedRCC(m_resources);
        setStatus(tr("Restore RCC ok, wait"));
        qDebug() << "[RemoteClient::receiveEvent] restore rcc" << m_resources.size();
        break;
    case packetId(DataPacket::UseCachedForm):
        setStatus(tr("Restore UI ..."));
        // The mirror lets go of the old widgets before the window deletes them.
        m_sync.reset();
        if (m_window)
            m_window->receivedUI(m_formText);
        qDebug() << "[RemoteClient::receiveEvent] restore ui" << m_formText.size();
        break;
    case packetId(DataPacket::Resources):
        setStatus(tr("Get RCC ..."));
        m_resources = body;
        FormCache::cacheData(m_resources, FormCache::sTypeRCC);
        if (m_window)
            m_window->receivedRCC(m_resources);
        setStatus(tr("Get RCC ok, wait"));
        qDebug() << "[RemoteClient::receiveEvent] recv rcc" << m_resources.size();
        break;
    case packetId(DataPacket::Form):
        formReceived(body);
        break;
    case packetId(DataPacket::StateDiff):
        if (!body.isEmpty())
            m_sync.applyDiff(body);
        break;
    case packetId(DataPacket::ReadyRequest):
        // Admitted again: a later loss starts the back-off afresh.
        m_retryDelay = RetryIntervalMs;
        emit serverConnected(m_server);
        send(m_data, DataPacket::Ready);
        askForPackage();
        break;
    case packetId(DataPacket::ServerFull):
        serverFull();
        break;
    case packetId(DataPacket::NetworkVersionMismatch):
        // Nothing to show (the operator cannot change it), but the server
        // ends the connection: no use coming back.
        m_versionRefused = true;
        break;
    case packetId(DataPacket::SyncVersionMismatch): {
        m_versionRefused = true;
        if (body.size() < 4) {
            qWarning("[RemoteClient::receiveEvent] Warning: short version mismatch packet dropped");
            break;
        }
        qint32 version = 0;
        NBBinaryStream<>(body) >> version;
        if (m_window)
            m_window->syncVersionFailed(version);
        break;
    }
    case packetId(PackagePacket::RemotePanorPackageName): {
        NBString name;
        NBBinaryStream<> in(body);
        in >> name;
        if (!m_keyAccepted) {
            qWarning("[RemoteClient::receiveEvent] Warning: package offer before admission ignored");
            break;
        }
        packageNameReceived(in.hasError() ? NBString() : name);
        break;
    }
    case packetId(PackagePacket::RemotePanorPackage): {
        TQPackages::Package package;
        NBBinaryStream<> in(body);
        in >> package.name >> package.data;
        if (in.hasError()) {
            qWarning("[RemoteClient::receiveEvent] Warning: damaged package packet dropped");
            break;
        }
        packageReceived(package);
        break;
    }
    default:
        break;
    }
}

void RemoteClient::serverRecordReceived(const QByteArray &body)
{
    if (m_server.isValid())
        return;
    NBBinaryStream<> in(body);
    PacketServerInfo server;
    in >> server;
    if (in.hasError()) {
        qWarning("[RemoteClient::serverRecordReceived] Warning: damaged server record dropped");
        return;
    }
    m_server = server;
    m_serverName = m_server.projectName;
    // The record says how this client reached the server.
    m_server.address = m_address;
    m_server.addressText = m_address.fullAddress();
    m_server.channelType = m_address.type;
    if (m_window)
        m_window->connected(m_server);
    probeStoredKey();
}

void RemoteClient::probeStoredKey()
{
    if (!m_server.isValid())
        return;
    const QString version = m_server.identification.version;
    const QString tooOld = tr("Too old server (\"%1\")!").arg(version);
    if (version.isEmpty() || version.at(0) == QChar(0)) {
        setStatus(tr("Server error"));
        if (m_window)
            m_window->serverError(tooOld, true);
        return;
    }
    if (versionCompare(version, QLatin1String(TQLVersionText)) < 0) {
        // Said instead of waiting silently for a key exchange it cannot do.
        setStatus(tr("Server error"));
        if (m_window)
            m_window->serverError(tooOld, false);
        disconnectRequest();
        return;
    }
    // A server that another identity was admitted with before, or one that
    // proves none where one is known, gets nothing, not even a key typed.
    const QString address = m_address.fullAddress();
    TQKnownServers known;
    const TQKnownServers::Verdict identity = known.check(m_serverName, address, m_identity);
    if (identity == TQKnownServers::Verdict::Changed
        || (identity == TQKnownServers::Verdict::Unproven
            && !known.identity(m_serverName, address).isEmpty())) {
        refuseServer(known.refusal(identity, m_serverName, address, m_identity, m_identityProblem));
        return;
    }
    // The key the operator typed on a connection that made way before its
    // verdict came goes in place of the stored one, to the server it was
    // typed for only.
    const bool typed = m_keyTyped && m_keyTypedFor == m_serverName;
    if (!typed) {
        m_keyTyped = false;
        // Back at a server that refused the stored key before: the same
        // key again would only count as one more wrong guess of this
        // address, and the server makes a guessing address wait, the
        // operator's right key too.
        if (m_storedKeyRefused && m_storedKeyRefusedFor == m_serverName) {
            askForKey();
            return;
        }
        m_key = m_keys.key(m_serverName, address);
        // The stored key goes to a server that proves an identity only: to
        // one that proves none (an older server, or one that pretends to
        // be) the operator gives the key, if at all.
        if (!m_key.isEmpty() && identity == TQKnownServers::Verdict::Unproven) {
            qWarning().noquote() << "[RemoteClient::probeStoredKey] Warning:"
                                 << known.refusal(identity, m_serverName, address, m_identity,
                                                  m_identityProblem)
                                 << "The stored key is not sent; the operator is asked for it.";
            m_key.clear();
            setStatus(tr("Server \"%1\" does not prove its identity: its stored key is not sent")
                          .arg(m_serverName));
            askForKey();
            return;
        }
    }
    sendKey(typed);
}

void RemoteClient::askForKey()
{
    qDebug().noquote() << "[RemoteClient::askForKey] the key of" << m_serverName
                       << "is asked of the operator";
    if (m_window)
        m_window->keyRequest(m_server);
}

void RemoteClient::keyProbe(QString key)
{
    m_key = key;
    m_keyTyped = true;
    m_keyTypedFor = m_serverName;
    // Between connections (the server made room for someone else) the key
    // waits for the next one, which sends it once the server is known.
    if (!m_server.isValid() || !m_data.isConnected())
        return;
    sendKey(true);
}

void RemoteClient::sendKey(bool typed)
{
    m_keyProbes.append({typed, m_key});
    NBBinaryStream<> body;
    body << NBString(m_key);
    send(m_data, DataPacket::AccessKey, body.data());
}

void RemoteClient::serverFull()
{
    // Only a session without its key makes way; a notice after the key
    // was accepted changes nothing.
    if (m_keyAccepted)
        return;
    const QString why = tr("the server is full; connecting again");
    qWarning().noquote() << "[RemoteClient::serverFull] Warning: connection to" << m_lastAddress
                         << "closed:" << why << "in" << RetryIntervalMs << "ms";
    // The server's name stays: a key typed meanwhile is for it.
    stop();
    m_sync.reset();
    m_server = PacketServerInfo();
    const QString text = tr("Connection to %1 closed: %2 ...").arg(m_address.ipAddress(), why);
    if (m_window)
        m_window->serverFull(text);
    emit statusChanged(text);
    // Not the back-off: the server has just shown that it takes newcomers.
    m_retry.start(RetryIntervalMs);
}

void RemoteClient::keyVerdictReceived(const QByteArray &body)
{
    // Without its byte the packet says nothing; an older verdict must not
    // stand in for it.
    if (body.isEmpty()) {
        qWarning("[RemoteClient::keyVerdictReceived] Warning: key verdict without a body dropped");
        return;
    }
    m_verdict = quint8(body.at(0));
    const bool accepted = m_verdict != 0;
    // The verdicts come in the order the keys went.
    const QPair<bool, QString> probe =
        m_keyProbes.isEmpty() ? qMakePair(false, m_key) : m_keyProbes.takeFirst();
    if (probe.first)
        m_keyTyped = false;
    // A stored key refused is no answer to the operator: what they may be
    // typing meanwhile stays in the field.
    if (m_window && (accepted || probe.first))
        m_window->keyProbed(accepted);
    if (accepted) {
        m_keyAccepted = true;
        m_storedKeyRefused = false;
        m_key = probe.second;
        m_keys.setKey(m_serverName, m_address.fullAddress(), m_key);
        // The identity of the first admission is the one expected from now on.
        if (!m_identity.isEmpty())
            TQKnownServers().remember(m_serverName, m_address.fullAddress(), m_identity);
        qDebug("[RemoteClient::keyVerdictReceived] save key");
        if (m_window)
            m_window->fetching();
        return;
    }
    if (!probe.first) {
        m_storedKeyRefused = true;
        m_storedKeyRefusedFor = m_serverName;
    }
    askForKey();
}

void RemoteClient::formReceived(const QByteArray &body)
{
    QByteArray text;
    if (!NBByteArray::uncompress(body, &text, MaxFormSize)) {
        qWarning(
            "[RemoteClient::formReceived] Warning: damaged or oversized form packet dropped (limit %d bytes)",
            MaxFormSize);
        return;
    }
    setStatus(tr("Get UI ..."));
    m_formText = text;
    FormCache::cacheData(m_formText, FormCache::sTypeUI);
    m_sync.reset();
    if (m_window)
        m_window->receivedUI(m_formText);
    qDebug() << "[RemoteClient::formReceived] recv ui" << m_formText.size();
}

void RemoteClient::objectEvent(QByteArray data)
{
    send(m_data, DataPacket::WidgetEvent, data);
}

void RemoteClient::setForm(QObject *f, TQLUiLoader *loader)
{
    m_form = f;
    m_loader = loader;
    m_sync.assign(loader, false);
    if (!f)
        return;
    // The plot channel goes where the data channel went, port included: a
    // server reached at another port than the usual one serves plots there too.
    if (m_address.type == TQNetworkTypes::TCP)
        m_plot.connectToServer(m_address);
    else
        m_plot.connectAs(m_data);
}

// ---- Packages ---------------------------------------------------------------------------------

void RemoteClient::askForPackage()
{
    // Whether the server holds a client program for this host; asked once a
    // run per server, so that reconnecting does not ask the operator again.
    if (m_packageAsked.contains(m_serverName))
        return;
    m_packageAsked.insert(m_serverName);
    send(m_data, PackagePacket::RemotePanorPackageNameRequest);
}

void RemoteClient::packageNameReceived(const NBString &name)
{
    qDebug().noquote() << "[RemoteClient::packageNameReceived]" << name;
    if (name.isEmpty() || name.startsWith(QChar(0))) {
        // The panel asks every server; most hold no package, which is no
        // error to show the operator.
        qDebug("[RemoteClient::packageNameReceived] No package on server");
        return;
    }
    if (!isPlainFileName(name)) {
        // A name that would reach outside the download folder is no package
        // this panel can take: said so, and nothing is written.
        qWarning().noquote() << "[RemoteClient::packageNameReceived] Warning: package name" << QString(name)
                             << "is no plain file name; nothing asked for";
        setStatus(tr("No package on server"));
        if (m_window)
            m_window->packageNoSuchOnServer(false);
        return;
    }
    const QString path = m_downloadFolder + name;
    if (QFileInfo(path).isFile()) {
        setStatus(tr("New package already downloaded"));
        emit packageReady(path, false);
        return;
    }
    if (!m_window || !m_window->askForDownloadNewPackage())
        return;
    qDebug("[RemoteClient::packageNameReceived] request package");
    m_packageRequested = true;
    send(m_data, PackagePacket::RemotePanorPackageRequest);
    m_window->packageDownloadStarted();
}

void RemoteClient::packageReceived(const TQPackages::Package &package)
{
    const NBString &name = package.name;
    const NBByteArray &data = package.data;
    qDebug() << "[RemoteClient::packageReceived]" << data.size();
    if (!m_packageRequested) {
        qWarning("[RemoteClient::packageReceived] Warning: package nobody asked for dropped");
        return;
    }
    m_packageRequested = false;
    if (m_window)
        m_window->packageDownloadFinished();
    if (!isPlainFileName(name))
        return;
    // A server that could not read its package sends none: an empty file
    // is no client program.
    if (data.isEmpty()) {
        qWarning().noquote() << "[RemoteClient::packageReceived] Warning: package" << QString(name)
                             << "came without content; nothing written";
        setStatus(tr("No package on server"));
        return;
    }
    // Written under a temporary name and renamed when complete, so a broken
    // transfer never counts as downloaded.
    const QString path = m_downloadFolder + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !NBSaveFile::commit(file)) {
        qWarning().noquote() << "[RemoteClient::packageReceived] Error: can`t write" << path << ":"
                             << file.errorString();
        setStatus(tr("Can`t save package \"%1\"").arg(QString(name)));
        return;
    }
    emit packageReady(path, false);
}

// ---- Plot channel ------------------------------------------------------------------------------

void RemoteClient::grConnectedP(int)
{
    qDebug().noquote() << "[RemoteClient::grConnectedP] graphics connected to" << m_serverName;
    m_plotAdmitted = false;
    NBBinaryStream<> ident;
    ident << PacketIdentification::makeLocal(TQServer::RoleGraphics, TQNetworkTypes::NetworkVersion,
                                             TQNetworkTypes::SyncVersion);
    send(m_plot, DataPacket::Identification, ident.data());
    // The key goes once the plot connection's server proved the identity
    // the data channel's did.
    m_plot.requestIdentity();
}

void RemoteClient::grIdentityP(const NBByteArray &key, const NBString &problem)
{
    if (key != m_identity) {
        qWarning().noquote() << "[RemoteClient::grIdentityP] Warning: the plot connection to"
                             << m_address.fullAddress() << "reached a server of another identity ("
                             << TQIdentity::fingerprint(key) << (key.isEmpty() ? QString(problem) : QString())
                             << "); no key is sent and the plots stay empty";
        m_plot.stop();
        return;
    }
    // The server admits the plot channel with the panel's key.
    NBBinaryStream<> body;
    body << NBString(m_key);
    send(m_plot, DataPacket::AccessKey, body.data());
    send(m_plot, DataPacket::Ready);
    m_plotAdmitted = true;
    sendGraphicsRequest();
}

void RemoteClient::grDisconnectedP(int)
{
    m_plotAdmitted = false;
}

void RemoteClient::sendGraphicsRequest()
{
    if (!m_window || !m_form || !m_loader || !m_plot.isConnected() || !m_plotAdmitted
        || m_loader->createdWidgets.isEmpty())
        return;
    qDebug() << "[RemoteClient::sendGraphicsRequest] ---" << m_loader->createdWidgets.size()
             << m_loader->plotVariableNames.size();
    for (QWidget *widget : qAsConst(m_loader->plotWidgets)) {
        if (auto *plot = qobject_cast<TQLGraphic *>(widget))
            plot->reset();
    }
    NBBinaryStream<> body;
    body << quint32(m_loader->plotVariableNames.size());
    for (const QString &name : qAsConst(m_loader->plotVariableNames))
        body << NBString(name);
    send(m_plot, PlotPacket::GraphicRequest, body.data());
}

void RemoteClient::grReceiveEvent(const NBByteArray &data)
{
    QByteArray body = data;
    const int id = TQNetworkTypes::takeHeader(body);
    if (id < 0 || !m_loader)
        return;
    if (id == packetId(PlotPacket::GraphicPoints)) {
        NBBinaryStream<> in(body);
        NBString name;
        in >> name;
        quint32 count = 0;
        QPolygonF points;
        // The count is checked against the bytes that follow before the
        // polygon is sized.
        if (!in.hasError() && in.readCount(count, PointSize)) {
            points.reserve(int(count));
            for (quint32 i = 0; i < count; ++i) {
                quint64 time = 0;
                double value = 0;
                in >> time >> value;
                points.append(QPointF(double(time), value));
            }
        }
        for (const auto &entry : m_loader->variablePlots.value(name)) {
            if (auto *plot = qobject_cast<TQLGraphic *>(entry.first))
                plot->addPoints(points, entry.second, true);
        }
    } else if (id == packetId(PlotPacket::GraphicDone)) {
        NBBinaryStream<> in(body);
        NBString name;
        in >> name;
        if (in.hasError())
            return;
        for (const auto &entry : m_loader->variablePlots.value(name)) {
            if (auto *plot = qobject_cast<TQLGraphic *>(entry.first))
                plot->graphicDone(name);
        }
    }
}
