#include "mqttconnection.h"

#include "mqttconstants.h"
#include "mqtttopic.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWaitCondition>

#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

struct MQTTConnection::Link
{
    struct Entry
    {
        bool lost = false;  // a lost connection instead of a message
        QString topic;      // or the reason of the loss
        QString text;
        QStringList functions;
        qint64 bytes = 0;
    };

    struct Outgoing
    {
        QByteArray topic;
        QByteArray payload;
        int mid = 0;  // the current client's message id; 0 before it has it
    };

    enum class Session { None, Connecting, Connected, Failed, Lost };

    explicit Link(const QString &name)
        : owner(name)
    {}

    const QString owner;  // for the network thread's log lines
    QMutex mutex;
    QWaitCondition changed;  // the session, an acknowledgement

    // Incoming, for the owning thread.
    std::deque<Entry> entries;
    qint64 bytes = 0;
    qint64 dropped = 0;       // since the last drain
    qint64 droppedTotal = 0;  // since the connection was made
    bool posted = false;      // a drain is on its way to the owning thread
    MQTTConnection *target = nullptr;
    Matcher matcher;

    // The current client.
    Session session = Session::None;
    int connectResult = 0;
    QString connectFailure;  // why, in words
    QHash<int, int> acks;  // subscribe and unsubscribe message ids: result

    // Outgoing, by the order made: what the broker has not acknowledged.
    std::map<quint64, Outgoing> outbox;
    quint64 nextSeq = 1;
    quint64 cursor = 1;  // entries before it were handed to the current client
    qint64 outboxBytes = 0;
    QHash<int, quint64> byMid;
    QSet<int> earlyAcks;  // acknowledged before publish() returned the id
    // Publications dropped because the outbox was full: since the last
    // stop(), in the current run of drops, and whether any were since the
    // outbox last drained.
    qint64 outDropped = 0;
    qint64 runDropped = 0;
    bool droppedSinceDrained = false;

    // Network thread. A lost connection always gets in: it is what scripts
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

    // Returns the line to write (outside the lock) when this emptied the
    // outbox after drops: the run of drops is over, and the total is told.
    QString eraseLocked(std::map<quint64, Outgoing>::iterator it)
    {
        outboxBytes -= it->second.topic.size() + it->second.payload.size();
        outbox.erase(it);
        if (!outbox.empty() || !droppedSinceDrained)
            return QString();
        droppedSinceDrained = false;
        const QString line =
            runDropped > 0
                ? QStringLiteral(
                      "%1: the outbox has drained; %2 publications were dropped while it was full; "
                      "%3 dropped in all")
                      .arg(owner)
                      .arg(runDropped)
                      .arg(outDropped)
                : QStringLiteral("%1: the outbox has drained; %2 dropped in all").arg(owner).arg(outDropped);
        runDropped = 0;
        return line;
    }

    // A new client: nothing is handed to it yet.
    void resetClientLocked(Session state)
    {
        session = state;
        connectResult = 0;
        connectFailure.clear();
        acks.clear();
        byMid.clear();
        earlyAcks.clear();
        for (auto &entry : outbox)
            entry.second.mid = 0;
        cursor = outbox.empty() ? nextSeq : outbox.begin()->first;
    }
};

namespace {

// The library hands every callback the user data given to mosquitto_new:
// here a key into this table, never a pointer that could dangle.
QMutex clientTableMutex;
QHash<quintptr, std::shared_ptr<MQTTConnection::Link>> clientTable;
quintptr lastKey = 0;

std::shared_ptr<MQTTConnection::Link> linkOf(void *context)
{
    QMutexLocker lock(&clientTableMutex);
    return clientTable.value(reinterpret_cast<quintptr>(context));
}

QString noAnswer(int seconds)
{
    return QStringLiteral("no answer from the broker for %1 s").arg(seconds);
}

// The library's result in words; error is errno as the call left it.
QString libraryText(int rc, int error)
{
    switch (rc) {
    case MOSQ_ERR_KEEPALIVE:
        // The library gave up on its keep-alive ping.
        return noAnswer(MQTTConstants::KeepAliveSeconds);
    case MOSQ_ERR_ERRNO:
        return qt_error_string(error);
    case MOSQ_ERR_MALFORMED_PACKET:
        return QStringLiteral("the broker sent a malformed packet");
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("the broker's host name could not be looked up");
    default:
        break;
    }
    const QString text = QString::fromLocal8Bit(mosquitto_strerror(rc));
    if (text.startsWith(QLatin1String("Unknown error")))
        return QStringLiteral("unknown error %1 of libmosquitto").arg(rc);
    return text;
}

void writeLine(const QString &line, const char *where)
{
    if (!line.isEmpty())
        qWarning().noquote() << QStringLiteral("[%1] Warning: %2").arg(QLatin1String(where), line);
}

// The broker's answers that we do not answer in turn (CONNACK, SUBACK,
// UNSUBACK, PUBACK) are acknowledged at once, not after the delayed-
// acknowledgement wait: a broker that leaves Nagle's algorithm on (mosquitto
// does by default) holds its next small write to us until then, and the
// next message for a script queues behind it. A publication's PUBACK may
// come in a later segment than the one before it, after all of ours have
// left, so every one of them is acknowledged so.
void acknowledgeAtOnce(mosquitto *mosq)
{
    const int on = 1;
    setsockopt(mosquitto_socket(mosq), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void onConnect(mosquitto *mosq, void *context, int rc)
{
    const std::shared_ptr<MQTTConnection::Link> link = linkOf(context);
    if (!link)
        return;
    bool refused = false;
    {
        QMutexLocker lock(&link->mutex);
        if (link->session == MQTTConnection::Link::Session::Connecting) {
            link->session =
                rc == 0 ? MQTTConnection::Link::Session::Connected : MQTTConnection::Link::Session::Failed;
            link->connectResult = rc;
            if (rc != 0)
                link->connectFailure = QString::fromLocal8Bit(mosquitto_connack_string(rc));
            refused = rc != 0;
        }
        link->changed.wakeAll();
    }
    // The library's loop would try again; a refused client stays as it is.
    if (refused)
        mosquitto_disconnect(mosq);
    else
        acknowledgeAtOnce(mosq);
}

void onDisconnect(mosquitto *mosq, void *context, int rc)
{
    const int error = errno;
    const std::shared_ptr<MQTTConnection::Link> link = linkOf(context);
    if (!link)
        return;
    using Session = MQTTConnection::Link::Session;
    const QString why = rc == 0 ? QString() : libraryText(rc, error);
    bool lost = false;
    {
        QMutexLocker lock(&link->mutex);
        if (rc != 0 && link->session == Session::Connecting) {
            link->session = Session::Failed;
            link->connectResult = rc;
            link->connectFailure = why;
        } else if (rc != 0 && link->session == Session::Connected) {
            link->session = Session::Lost;
            lost = true;
        }
        link->changed.wakeAll();
    }
    if (rc == 0)
        return;
    // No reconnection of our own: the library's loop ends here, and the
    // script decides what comes next.
    mosquitto_disconnect(mosq);
    if (lost) {
        MQTTConnection::Link::Entry entry;
        entry.lost = true;
        entry.topic = why;
        link->put(std::move(entry));
    }
}

void onMessage(mosquitto *mosq, void *context, const mosquitto_message *message)
{
    Q_UNUSED(mosq)
    const std::shared_ptr<MQTTConnection::Link> link = linkOf(context);
    if (!link || !message)
        return;
    MQTTConnection::Link::Entry entry;
    entry.topic = QString::fromUtf8(message->topic);
    if (message->payload && message->payloadlen > 0)
        entry.text = QString::fromUtf8(static_cast<const char *>(message->payload), message->payloadlen);
    entry.bytes = qint64(entry.topic.size() + entry.text.size()) * 2 + 64;
    MQTTConnection::Matcher matcher;
    {
        QMutexLocker lock(&link->mutex);
        matcher = link->matcher;
    }
    if (matcher)
        entry.functions = matcher(entry.topic);
    link->put(std::move(entry));
}

void onPublish(mosquitto *mosq, void *context, int mid)
{
    const std::shared_ptr<MQTTConnection::Link> link = linkOf(context);
    if (!link)
        return;
    acknowledgeAtOnce(mosq);
    QString drained;
    {
        QMutexLocker lock(&link->mutex);
        const auto seq = link->byMid.find(mid);
        if (seq == link->byMid.end()) {
            // Faster than publish() could note the id: it takes it from here.
            link->earlyAcks.insert(mid);
        } else {
            const auto it = link->outbox.find(seq.value());
            link->byMid.erase(seq);
            if (it != link->outbox.end())
                drained = link->eraseLocked(it);
            if (link->outbox.empty())
                link->changed.wakeAll();
        }
    }
    writeLine(drained, "MQTTConnection::onPublish");
}

void onSubscribe(mosquitto *mosq, void *context, int mid, int count, const int *granted)
{
    acknowledgeAtOnce(mosq);
    if (const std::shared_ptr<MQTTConnection::Link> link = linkOf(context)) {
        QMutexLocker lock(&link->mutex);
        link->acks.insert(mid, count > 0 && granted ? granted[0] : MQTTConnection::SubscriptionRefused);
        link->changed.wakeAll();
    }
}

void onUnsubscribe(mosquitto *mosq, void *context, int mid)
{
    acknowledgeAtOnce(mosq);
    if (const std::shared_ptr<MQTTConnection::Link> link = linkOf(context)) {
        QMutexLocker lock(&link->mutex);
        link->acks.insert(mid, 0);
        link->changed.wakeAll();
    }
}

int failed(QString *why, int rc, const QString &text)
{
    if (why)
        *why = text;
    return rc;
}

// Failures of a publication that no later attempt mends.
bool permanentFailure(int rc)
{
    return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8
           || rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_QOS_NOT_SUPPORTED;
}

}  // namespace

MQTTConnection::MQTTConnection(const QString &owner, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
    , m_link(std::make_shared<Link>(owner))
{
    // Once for the process; never undone, other clients may still run.
    static std::once_flag library;
    std::call_once(library, [] { mosquitto_lib_init(); });
    m_link->target = this;
}

MQTTConnection::~MQTTConnection()
{
    stop();
    QMutexLocker lock(&m_link->mutex);
    m_link->target = nullptr;
}

void MQTTConnection::setMatcher(Matcher matcher)
{
    QMutexLocker lock(&m_link->mutex);
    m_link->matcher = std::move(matcher);
}

int MQTTConnection::start(const QString &uri, const QString &clientId, const QString &username,
                          const QString &password, QString *why)
{
    closeClient();
    if (uri != m_uri || clientId != m_clientId)
        dropOutbox("they were for another broker or client");
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("tcp") || url.host().isEmpty() || url.port() <= 0)
        return failed(why, MOSQ_ERR_INVAL, QStringLiteral("it is no broker address (tcp://host:port)"));
    m_uri = uri;
    m_clientId = clientId;

    {
        QMutexLocker lock(&clientTableMutex);
        m_key = ++lastKey;
        clientTable.insert(m_key, m_link);
    }
    const QByteArray id = clientId.toLatin1();
    // An empty id lets the library make one up, as the broker would.
    m_client = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, reinterpret_cast<void *>(m_key));
    if (!m_client) {
        QMutexLocker lock(&clientTableMutex);
        clientTable.remove(m_key);
        m_key = 0;
        return failed(why, MOSQ_ERR_NOMEM, libraryText(MOSQ_ERR_NOMEM, 0));
    }
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->resetClientLocked(Link::Session::Connecting);
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, InFlight);
    // MQTT strings are UTF-8; the library keeps copies. A password alone is
    // not allowed by MQTT 3.1.1, and the library then sends neither.
    if (!username.isEmpty() || !password.isEmpty()) {
        const QByteArray user = username.toUtf8();
        const QByteArray pass = password.toUtf8();
        mosquitto_username_pw_set(m_client, username.isEmpty() ? nullptr : user.constData(),
                                  password.isEmpty() ? nullptr : pass.constData());
    }
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_disconnect_callback_set(m_client, onDisconnect);
    mosquitto_message_callback_set(m_client, onMessage);
    mosquitto_publish_callback_set(m_client, onPublish);
    mosquitto_subscribe_callback_set(m_client, onSubscribe);
    mosquitto_unsubscribe_callback_set(m_client, onUnsubscribe);

    // The connect does not block: the time-out below bounds it all.
    // A refused TCP connection on this host fails here at once (errno).
    int rc = mosquitto_connect_async(m_client, url.host().toLatin1().constData(), url.port(),
                                     MQTTConstants::KeepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_loop_start(m_client);
        m_loopRunning = rc == MOSQ_ERR_SUCCESS;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        const QString text = libraryText(rc, errno);
        QMutexLocker lock(&m_link->mutex);
        m_link->session = Link::Session::Failed;
        return failed(why, rc, text);
    }
    {
        QMutexLocker lock(&m_link->mutex);
        const QDeadlineTimer deadline(MQTTConstants::ConnectTimeoutSeconds * 1000);
        while (m_link->session == Link::Session::Connecting && !deadline.hasExpired())
            m_link->changed.wait(&m_link->mutex, deadline);
        if (m_link->session == Link::Session::Connecting) {
            m_link->session = Link::Session::Failed;
            m_link->connectResult = MOSQ_ERR_TIMEOUT;
            m_link->connectFailure = noAnswer(MQTTConstants::ConnectTimeoutSeconds);
        }
        // A connection lost right after it was made was made all the same:
        // its loss is on its way to the owning thread.
        rc = m_link->session == Link::Session::Failed ? m_link->connectResult : 0;
        if (rc != 0)
            failed(why, rc, m_link->connectFailure);
    }
    if (rc != 0) {
        // The library's loop would keep trying.
        mosquitto_disconnect(m_client);
        return rc;
    }
    handOver();
    return 0;
}

bool MQTTConnection::isConnected() const
{
    QMutexLocker lock(&m_link->mutex);
    return m_client && m_link->session == Link::Session::Connected;
}

bool MQTTConnection::waitOnLink(const std::function<bool()> &done, int timeoutMs)
{
    QMutexLocker lock(&m_link->mutex);
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (m_link->session != Link::Session::Connected || deadline.hasExpired())
            return done();
        m_link->changed.wait(&m_link->mutex, deadline);
    }
    return true;
}

int MQTTConnection::subscribe(const QString &filter, QString *why)
{
    return request(true, filter, why);
}

int MQTTConnection::unsubscribe(const QString &filter, QString *why)
{
    return request(false, filter, why);
}

int MQTTConnection::request(bool subscribing, const QString &filter, QString *why)
{
    if (!m_client)
        return failed(why, NoClient, QStringLiteral("there is no client: start was not called"));
    const QString fault = MQTTTopic::filterFault(filter);
    if (!fault.isEmpty())
        return failed(why, Malformed, fault);
    // A client whose start failed may still have its socket open for a
    // moment (a broker that never answered): the library would send it.
    if (!isConnected())
        return failed(why, MOSQ_ERR_NO_CONN, libraryText(MOSQ_ERR_NO_CONN, 0));
    const QByteArray bytes = filter.toUtf8();
    int mid = 0;
    const int rc = subscribing ? mosquitto_subscribe(m_client, &mid, bytes.constData(), MQTTConstants::QoS)
                               : mosquitto_unsubscribe(m_client, &mid, bytes.constData());
    if (rc != MOSQ_ERR_SUCCESS)
        return failed(why, rc, libraryText(rc, errno));
    const bool answered = waitOnLink([&] { return m_link->acks.contains(mid); }, AckTimeoutMs);
    QMutexLocker lock(&m_link->mutex);
    if (!answered) {
        if (m_link->session == Link::Session::Connected)
            return failed(why, MOSQ_ERR_TIMEOUT, noAnswer(AckTimeoutMs / 1000));
        return failed(why, MOSQ_ERR_CONN_LOST, libraryText(MOSQ_ERR_CONN_LOST, 0));
    }
    // The granted QoS (0, 1 or 2) is a subscription; 0x80 is a refusal.
    const int granted = m_link->acks.take(mid);
    if (granted >= 0 && granted <= 2)
        return 0;
    return failed(
        why, granted,
        QStringLiteral("the broker refused it: %1").arg(QString::fromUtf8(mosquitto_reason_string(granted))));
}

void MQTTConnection::publish(const QString &topic, const QString &text)
{
    if (!m_client)
        return;
    // No broker takes it, now or later; sent, it would end the connection.
    const QString fault = MQTTTopic::nameFault(topic);
    if (!fault.isEmpty()) {
        qWarning().noquote() << QStringLiteral(
                                    "[MQTTConnection::publish] Warning: %1: not published to %2: %3")
                                    .arg(m_owner, MQTTTopic::readable(topic), fault);
        return;
    }
    Link::Outgoing message{topic.toUtf8(), text.toUtf8(), 0};
    const qint64 size = message.topic.size() + message.payload.size();
    QString line;
    bool connected = false;
    {
        QMutexLocker lock(&m_link->mutex);
        if (m_link->outbox.size() >= size_t(MaxOutgoing) || m_link->outboxBytes + size > MaxOutgoingBytes) {
            // Said when a run of drops begins and when it ends (here, or
            // when the outbox drains): a script that keeps publishing to a
            // broker that is away fills no log, and the total is told.
            ++m_link->outDropped;
            m_link->droppedSinceDrained = true;
            if (m_link->runDropped++ == 0)
                line =
                    QStringLiteral("%1: the outbox is full (%2 publications, %3 bytes wait for the broker): "
                                   "publications are dropped until it has room, the first to %4")
                        .arg(m_owner)
                        .arg(m_link->outbox.size())
                        .arg(m_link->outboxBytes)
                        .arg(MQTTTopic::readable(topic));
        } else {
            if (m_link->runDropped > 0)
                line = QStringLiteral(
                           "%1: %2 publications were dropped while the outbox was full; %3 dropped in all")
                           .arg(m_owner)
                           .arg(std::exchange(m_link->runDropped, 0))
                           .arg(m_link->outDropped);
            m_link->outboxBytes += size;
            m_link->outbox.emplace(m_link->nextSeq++, std::move(message));
            connected = m_link->session == Link::Session::Connected;
        }
    }
    writeLine(line, "MQTTConnection::publish");
    if (connected)
        handOver();
}

void MQTTConnection::handOver()
{
    for (;;) {
        quint64 seq = 0;
        QByteArray topic;
        QByteArray payload;
        {
            QMutexLocker lock(&m_link->mutex);
            const auto it = m_link->outbox.lower_bound(m_link->cursor);
            if (it == m_link->outbox.end() || m_link->session != Link::Session::Connected)
                return;
            seq = it->first;
            topic = it->second.topic;
            payload = it->second.payload;
        }
        int mid = 0;
        const int rc =
            mosquitto_publish(m_client, &mid, topic.constData(), payload.size(),
                              payload.isEmpty() ? nullptr : payload.constData(), MQTTConstants::QoS, false);
        const int error = errno;
        QString drained;
        QMutexLocker lock(&m_link->mutex);
        const auto it = m_link->outbox.find(seq);
        if (rc == MOSQ_ERR_SUCCESS) {
            m_link->cursor = seq + 1;
            if (m_link->earlyAcks.remove(mid)) {
                if (it != m_link->outbox.end())
                    drained = m_link->eraseLocked(it);
            } else if (it != m_link->outbox.end()) {
                it->second.mid = mid;
                m_link->byMid.insert(mid, seq);
            }
            lock.unlock();
            writeLine(drained, "MQTTConnection::handOver");
        } else if (permanentFailure(rc)) {
            m_link->cursor = seq + 1;
            if (it != m_link->outbox.end())
                drained = m_link->eraseLocked(it);
            lock.unlock();
            qWarning().noquote() << QStringLiteral(
                                        "[MQTTConnection::handOver] Warning: %1: not published to %2: %3")
                                        .arg(m_owner, MQTTTopic::readable(QString::fromUtf8(topic)),
                                             libraryText(rc, error));
            writeLine(drained, "MQTTConnection::handOver");
        } else {
            // The connection is going: this one and the rest wait for the
            // next client, still in order.
            return;
        }
    }
}

void MQTTConnection::closeClient()
{
    if (!m_client)
        return;
    // As a disconnect gives messages in flight their time: until the broker
    // has acknowledged all that was published, or the connection is gone.
    waitOnLink([this] { return m_link->outbox.empty(); }, MQTTConstants::DisconnectTimeoutMs);
    mosquitto_disconnect(m_client);
    if (m_loopRunning)
        mosquitto_loop_stop(m_client, false);
    m_loopRunning = false;
    {
        QMutexLocker lock(&clientTableMutex);
        clientTable.remove(m_key);
        m_key = 0;
    }
    mosquitto_destroy(m_client);
    m_client = nullptr;
    QMutexLocker lock(&m_link->mutex);
    m_link->resetClientLocked(Link::Session::None);
}

void MQTTConnection::dropOutbox(const char *why)
{
    QMutexLocker lock(&m_link->mutex);
    if (!m_link->outbox.empty())
        qWarning().noquote() << QStringLiteral(
                                    "[MQTTConnection::dropOutbox] Warning: %1: %2 publications the broker "
                                    "did not acknowledge are dropped: %3")
                                    .arg(m_owner)
                                    .arg(m_link->outbox.size())
                                    .arg(QLatin1String(why));
    if (m_link->droppedSinceDrained)
        qWarning().noquote() << QStringLiteral(
                                    "[MQTTConnection::dropOutbox] Warning: %1: publications had been "
                                    "dropped while the outbox was full; %2 dropped in all")
                                    .arg(m_owner)
                                    .arg(m_link->outDropped);
    m_link->droppedSinceDrained = false;
    m_link->runDropped = 0;
    m_link->outbox.clear();
    m_link->outboxBytes = 0;
    m_link->byMid.clear();
    m_link->earlyAcks.clear();
    m_link->cursor = m_link->nextSeq;
}

void MQTTConnection::stop()
{
    closeClient();
    dropOutbox("the client is stopped");
    m_uri.clear();
    m_clientId.clear();
    QMutexLocker lock(&m_link->mutex);
    m_link->outDropped = 0;
}

qint64 MQTTConnection::droppedTotal() const
{
    QMutexLocker lock(&m_link->mutex);
    return m_link->droppedTotal;
}

int MQTTConnection::unacknowledged() const
{
    QMutexLocker lock(&m_link->mutex);
    return int(m_link->outbox.size());
}

qint64 MQTTConnection::droppedPublications() const
{
    QMutexLocker lock(&m_link->mutex);
    return m_link->outDropped;
}

void MQTTConnection::drain()
{
    // A slot that turns the event loop meets a drain already under way;
    // that one posts again for whatever is left.
    if (m_draining)
        return;
    m_draining = true;
    std::deque<Link::Entry> batch;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&m_link->mutex);
        const size_t n = std::min(m_link->entries.size(), size_t(DrainSlice));
        for (size_t i = 0; i < n; ++i) {
            m_link->bytes -= m_link->entries.front().bytes;
            batch.push_back(std::move(m_link->entries.front()));
            m_link->entries.pop_front();
        }
        dropped = std::exchange(m_link->dropped, 0);
    }
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("[MQTTConnection::drain] Warning: %1: %2 messages dropped, "
                                               "more than %3 were waiting for the main thread")
                                    .arg(m_owner)
                                    .arg(dropped)
                                    .arg(MaxPending);

    QPointer<MQTTConnection> self(this);
    for (Link::Entry &entry : batch) {
        if (entry.lost)
            emit connectionLost(entry.topic);
        else
            emit messageArrived(entry.topic, entry.text, entry.functions);
        if (!self)
            return;
    }
    m_draining = false;

    QMutexLocker lock(&m_link->mutex);
    m_link->posted = false;
    if (!m_link->entries.empty() || m_link->dropped > 0)
        m_link->postLocked();
}
