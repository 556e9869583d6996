#include "mqttconnection.h"

#include "mqttconstants.h"

#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <MQTTClient.h>

#include <deque>
#include <utility>

struct MQTTConnection::Inbox
{
    struct Entry
    {
        bool lost = false;  // a lost connection instead of a message
        QString topic;      // or the reason of the loss
        QString text;
        QStringList functions;
        qint64 bytes = 0;
    };

    QMutex mutex;
    std::deque<Entry> entries;
    qint64 bytes = 0;
    qint64 dropped = 0;       // since the last drain
    qint64 droppedTotal = 0;  // since the connection was made
    bool posted = false;      // a drain is on its way to the owning thread
    MQTTConnection *target = nullptr;
    Matcher matcher;

    // Receive thread. A lost connection always gets in: it is what scripts
    // wait for, and it ends the flow of messages.
    void put(Entry entry)
    {
        QMutexLocker lock(&mutex);
        if (!entry.lost && (entries.size() >= size_t(MaxPending) || bytes + entry.bytes > MaxPendingBytes)) {
            ++dropped;
            ++droppedTotal;
        } else {
            bytes += entry.bytes;
            entries.push_back(std::move(entry));
        }
        postLocked();
    }

    void postLocked()
    {
        if (posted || !target)
            return;
        posted = true;
        MQTTConnection *t = target;
        QMetaObject::invokeMethod(
            t, [t] { t->drain(); }, Qt::QueuedConnection);
    }
};

namespace {

// Paho hands every callback the context given to MQTTClient_setCallbacks:
// here a key into this table, never a pointer that could dangle.
QMutex clientTableMutex;
QHash<quintptr, std::shared_ptr<MQTTConnection::Inbox>> clientTable;
quintptr lastKey = 0;

std::shared_ptr<MQTTConnection::Inbox> inboxOf(void *context)
{
    QMutexLocker lock(&clientTableMutex);
    return clientTable.value(reinterpret_cast<quintptr>(context));
}

int pahoMessageArrived(void *context, char *topicName, int topicLength, MQTTClient_message *message)
{
    Q_UNUSED(topicLength)  // the name is zero-terminated
    MQTTConnection::Inbox::Entry entry;
    entry.topic = QString::fromUtf8(topicName);
    if (message && message->payload && message->payloadlen > 0)
        entry.text = QString::fromUtf8(static_cast<const char *>(message->payload), message->payloadlen);
    entry.bytes = qint64(entry.topic.size() + entry.text.size()) * 2 + 64;
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);

    if (const std::shared_ptr<MQTTConnection::Inbox> inbox = inboxOf(context)) {
        if (inbox->matcher)
            entry.functions = inbox->matcher(entry.topic);
        inbox->put(std::move(entry));
    }
    return 1;
}

void pahoConnectionLost(void *context, char *cause)
{
    if (const std::shared_ptr<MQTTConnection::Inbox> inbox = inboxOf(context)) {
        MQTTConnection::Inbox::Entry entry;
        entry.lost = true;
        entry.topic = cause ? QString::fromLocal8Bit(cause) : QString();
        inbox->put(std::move(entry));
    }
}

void pahoDeliveryComplete(void *context, MQTTClient_deliveryToken token)
{
    // Confirmations of QoS 1 publications change nothing.
    Q_UNUSED(context)
    Q_UNUSED(token)
}

}  // namespace

MQTTConnection::MQTTConnection(const QString &owner, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
    , m_inbox(std::make_shared<Inbox>())
{
    m_inbox->target = this;
}

MQTTConnection::~MQTTConnection()
{
    stop();
    QMutexLocker lock(&m_inbox->mutex);
    m_inbox->target = nullptr;
}

void MQTTConnection::setMatcher(Matcher matcher)
{
    QMutexLocker lock(&m_inbox->mutex);
    m_inbox->matcher = std::move(matcher);
}

int MQTTConnection::start(const QString &uri, const QString &clientId, const QString &username,
                          const QString &password)
{
    stop();
    const QByteArray uriBytes = uri.toLatin1();
    const QByteArray idBytes = clientId.toLatin1();
    MQTTClient client = nullptr;
    int rc = MQTTClient_create(&client, uriBytes.constData(), idBytes.constData(),
                               MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTCLIENT_SUCCESS || !client)
        return rc != MQTTCLIENT_SUCCESS ? rc : MQTTCLIENT_FAILURE;
    m_client = client;

    {
        QMutexLocker lock(&clientTableMutex);
        m_key = ++lastKey;
        clientTable.insert(m_key, m_inbox);
    }

    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    options.keepAliveInterval = MQTTConstants::KeepAliveSeconds;
    options.cleansession = 1;
    options.reliable = 1;
    options.connectTimeout = MQTTConstants::ConnectTimeoutSeconds;
    options.will = nullptr;
    options.ssl = nullptr;
    options.MQTTVersion = MQTTVERSION_DEFAULT;
    // MQTT strings are UTF-8; the bytes live until the connect returns.
    const QByteArray user = username.toUtf8();
    const QByteArray pass = password.toUtf8();
    if (!username.isEmpty())
        options.username = user.constData();
    if (!password.isEmpty())
        options.password = pass.constData();

    rc = MQTTClient_setCallbacks(client, reinterpret_cast<void *>(m_key), pahoConnectionLost,
                                 pahoMessageArrived, pahoDeliveryComplete);
    if (rc != MQTTCLIENT_SUCCESS)
        return rc;
    return MQTTClient_connect(client, &options);
}

int MQTTConnection::subscribe(const QString &topic)
{
    if (!m_client)
        return -1;
    return MQTTClient_subscribe(m_client, topic.toUtf8().constData(), MQTTConstants::QoS);
}

int MQTTConnection::unsubscribe(const QString &topic)
{
    if (!m_client)
        return -1;
    return MQTTClient_unsubscribe(m_client, topic.toUtf8().constData());
}

void MQTTConnection::publish(const QString &topic, const QString &text)
{
    if (!m_client)
        return;
    QByteArray payload = text.toUtf8();
    MQTTClient_message message = MQTTClient_message_initializer;
    message.payload = payload.data();
    message.payloadlen = payload.size();
    message.qos = MQTTConstants::QoS;
    message.retained = 0;
    MQTTClient_deliveryToken token = 0;
    MQTTClient_publishMessage(m_client, topic.toUtf8().constData(), &message, &token);
}

void MQTTConnection::stop()
{
    if (!m_client)
        return;
    {
        QMutexLocker lock(&clientTableMutex);
        clientTable.remove(m_key);
        m_key = 0;
    }
    MQTTClient client = m_client;
    MQTTClient_disconnect(client, MQTTConstants::DisconnectTimeoutMs);
    MQTTClient_destroy(&client);
    m_client = nullptr;
}

qint64 MQTTConnection::droppedTotal() const
{
    QMutexLocker lock(&m_inbox->mutex);
    return m_inbox->droppedTotal;
}

void MQTTConnection::drain()
{
    // A slot that turns the event loop meets a drain already under way;
    // that one posts again for whatever is left.
    if (m_draining)
        return;
    m_draining = true;
    std::deque<Inbox::Entry> batch;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&m_inbox->mutex);
        const size_t n = std::min(m_inbox->entries.size(), size_t(DrainSlice));
        for (size_t i = 0; i < n; ++i) {
            m_inbox->bytes -= m_inbox->entries.front().bytes;
            batch.push_back(std::move(m_inbox->entries.front()));
            m_inbox->entries.pop_front();
        }
        dropped = std::exchange(m_inbox->dropped, 0);
    }
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("[MQTTConnection::drain] Warning: %1: %2 messages dropped, "
                                               "more than %3 were waiting for the main thread")
                                    .arg(m_owner)
                                    .arg(dropped)
                                    .arg(MaxPending);

    QPointer<MQTTConnection> self(this);
    for (Inbox::Entry &entry : batch) {
        if (entry.lost)
            emit connectionLost(entry.topic);
        else
            emit messageArrived(entry.topic, entry.text, entry.functions);
        if (!self)
            return;
    }
    m_draining = false;

    QMutexLocker lock(&m_inbox->mutex);
    m_inbox->posted = false;
    if (!m_inbox->entries.empty() || m_inbox->dropped > 0)
        m_inbox->postLocked();
}
