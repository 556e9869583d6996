/*
 * Keeps one channel to a remembered server and turns the message packets arriving on it into
 * notifications. Channel events reach the handlers by registered name and run from the drain
 * timer, so the object needs a running event loop. A connection goes through fixed steps:
 * identification and identity request on connecting, then the access key once the server's
 * identity passes the check, then messages. The server record is shared by all these steps and is
 * written to the settings when a connection comes up.
 */
#include "remoteclientmessages.h"

#include "keystore.h"
#include "notifications.h"

#include <shared/tqbase.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>

#include <neb/nbbinarystream.h>

#include <QDebug>
#include <QTimer>
#include <QTimerEvent>

namespace {

const QString kLastServer = QStringLiteral("messages.last_server");
using TQProtocol::DataPacket;

}  // namespace

RemoteClientMessages::RemoteClientMessages()
    : m_channel(true)
    , m_settings(QStringLiteral("TQL"), QStringLiteral("Panor"))
{
    // The names registered here are the ones connectEvent refers to below as text, so a renamed
    // handler must be changed in both places; the compiler does not notice a mismatch.
    registerClass(QStringLiteral("RemoteClientMessages"));
    const QStringList channel = {QStringLiteral("channel")};
    registerHandler(QStringLiteral("connectedP"), this, &RemoteClientMessages::connectedP, channel);
    registerHandler(QStringLiteral("disconnectedP"), this, &RemoteClientMessages::disconnectedP, channel);
    registerHandler(QStringLiteral("receiveEvent"), this, &RemoteClientMessages::receiveEvent,
                    {QStringLiteral("data")});
    registerHandler(QStringLiteral("addressesChangedEvent"), this,
                    &RemoteClientMessages::addressesChangedEvent);
    registerHandler(QStringLiteral("identityP"), this, &RemoteClientMessages::identityP,
                    {QStringLiteral("key"), QStringLiteral("problem")});

    m_channel.setID(generateID());
    connectEvent(&m_channel, QStringLiteral("connected"), this, QStringLiteral("connectedP"), this);
    connectEvent(&m_channel, QStringLiteral("disconnected"), this, QStringLiteral("disconnectedP"), this);
    connectEvent(&m_channel, QStringLiteral("dataReceived"), this, QStringLiteral("receiveEvent"), this);
    connectEvent(&m_channel, QStringLiteral("serverIdentity"), this, QStringLiteral("identityP"), this);
    connectEvent(&m_channel, QStringLiteral("addressesChangedEvent"), this,
                 QStringLiteral("addressesChangedEvent"), this);

    // The record stored by the last successful connection. Without a valid one nothing is tried
    // until connectedToServer() supplies a server.
    m_server = PacketServerInfo::fromByteArray(m_settings.value(kLastServer).toByteArray());
    if (m_server.isValid())
        connect();
    Notifications::instance()->init();

    m_drainTimer = startTimer(DrainIntervalMs, Qt::CoarseTimer);
    // Runs all the time, not from the moment of a loss: a connection lost 7 s into a period is
    // tried again about 3 s later.
    m_reconnectTimer = startTimer(ReconnectIntervalMs, Qt::CoarseTimer);
}

RemoteClientMessages::~RemoteClientMessages()
{
    disconnectAll();
    killTimer(m_drainTimer);
    killTimer(m_reconnectTimer);
    m_channel.stop();
}

void RemoteClientMessages::requestLang() {}

// Called by the timer, by address changes and by the slots, so it must do nothing while an attempt
// or a connection is under way. Within this class the name hides QObject::connect.
void RemoteClientMessages::connect()
{
    if (m_channel.isConnecting() || m_channel.isConnected())
        return;
    if (m_server.addressText.isEmpty())
        return;
    m_channel.dataStop();
    m_channel.connectToServer(m_server);
}

void RemoteClientMessages::connectedToServer(PacketServerInfo si)
{
    m_server = si;
    // The old connection has to be stopped first, since connect() returns early while the channel
    // is busy.
    m_channel.dataStop();
    if (!m_server.addressText.isEmpty())
        connect();
}

void RemoteClientMessages::disconnect()
{
    // Bound to this object, so Qt drops the pending call if the object is destroyed within the
    // second.
    QTimer::singleShot(1000, this, &RemoteClientMessages::connect);
}

void RemoteClientMessages::connectedP(int)
{
    // Saved only here, so a server that was never reached does not replace the last one that was.
    m_settings.setValue(kLastServer, m_server.toByteArray());
    NBBinaryStream<> ident;
    ident << PacketIdentification::makeLocal(TQServer::RoleMessages, TQNetworkTypes::NetworkVersion,
                                             TQNetworkTypes::SyncVersion);
    NBByteArray payload = TQNetworkTypes::makeHeader(DataPacket::Identification);
    payload.append(ident.data());
    m_channel.dataSend(payload);
    m_channel.requestIdentity();
    emit status(tr("Connected to ") + QLatin1Char('"') + m_server.projectName + QStringLiteral("\" (")
                + m_server.addressText + QLatin1Char(')'));
}

void RemoteClientMessages::identityP(const NBByteArray &key, const NBString &problem)
{
    TQKnownServers known;
    const TQKnownServers::Verdict verdict = known.check(m_server.projectName, m_server.addressText, key);
    // On any other verdict the key stays unsent and the connection is not stopped here.
    if (verdict != TQKnownServers::Verdict::Known && verdict != TQKnownServers::Verdict::New) {
        qWarning().noquote() << "[RemoteClientMessages::identityP] Warning:"
                             << known.refusal(verdict, m_server.projectName, m_server.addressText, key,
                                              problem)
                             << "No messages are asked for.";
        return;
    }
    // The server gives messages only to a client that knows its key.
    KeyStore keys;
    // Read again for each connection, so a key saved since the last one is used.
    keys.load();
    NBBinaryStream<> body;
    body << NBString(keys.key(m_server.projectName, m_server.addressText));
    NBByteArray payload = TQNetworkTypes::makeHeader(DataPacket::AccessKey);
    payload.append(body.data());
    m_channel.dataSend(payload);
}

void RemoteClientMessages::disconnectedP(int)
{
    emit status(tr("Idle"));
}

void RemoteClientMessages::addressesChangedEvent()
{
    connect();
}

void RemoteClientMessages::receiveEvent(const NBByteArray &data)
{
    // A copy, because takeHeader() changes its argument: what is left after it is the message
    // record read below.
    QByteArray body = data;
    if (TQNetworkTypes::takeHeader(body) != TQProtocol::packetId(DataPacket::Message))
        return;
    PacketMessage message;
    NBBinaryStream<> in(body);
    in >> message;
    qDebug().noquote() << "msg:" << message.text;
    Notifications::instance()->notify(message.text);
}

void RemoteClientMessages::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_drainTimer)
        callQueuedEvents();
    else if (e->timerId() == m_reconnectTimer)
        connect();
    else
        QObject::timerEvent(e);
}
