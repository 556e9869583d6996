#pragma once
// One client of an MQTT broker through libmosquitto (MQTT 3.1.1, no TLS, no
// persistence), as both script plug-ins of this library use it: connect,
// subscribe and publish at QoS 1, disconnect. Nothing is reconnected on its
// own; failures are return values.
//
// Publications leave at once and do not wait for one another: publish()
// keeps the message in the outbox and hands it to the library, which
// writes it on its network thread with TCP_NODELAY (a small write never
// waits for the broker's delayed acknowledgement of the one before) and
// keeps up to InFlight of them unacknowledged at a time, the rest queued
// in order. A publication leaves the outbox when the broker acknowledged
// it (PUBACK). When the connection drops, what the broker did not
// acknowledge stays, publications made meanwhile join it, and the next
// start() to the same broker with the same client id sends them all
// first, in the order made. Whatever the broker had received but not
// acknowledged before the drop reaches subscribers twice: that is QoS 1.
//
// Threads: the thread that owns the connection (the main thread) starts,
// subscribes, publishes and stops the client. libmosquitto runs one
// network thread per client: its callbacks only convert what arrives
// (after asking the matcher which script functions a topic is bound to,
// when one is set) and put it into the inbox, then post one drain to the
// owning thread, which empties the inbox in arrival order and emits
// messageArrived and connectionLost there. The network thread also marks
// acknowledged publications, subscriptions and the connection's state.
// Locks: the link's mutex guards the inbox, the outbox, the session state
// and the acknowledgements; it is never held while the library is called.
// The process-wide client table has a mutex of its own. The matcher brings
// its own lock for what it reads.
// Ownership: the link is shared by the connection and the client table,
// through which callbacks find it by the key the library hands them.
// Replacing or stopping a client joins its network thread and then removes
// its key, so a callback that comes late finds nothing.
//
// Bounds: at most MaxPending messages (and MaxPendingBytes of text) wait for
// the owning thread, at most MaxOutgoing publications (MaxOutgoingBytes)
// for the broker; what comes beyond is dropped and counted. Publishing
// never waits: a publication beyond the outbox's bound is dropped, one
// warning line says when a run of drops begins, and one with the total
// when it ends (the next publication the outbox takes) and when the
// outbox has drained; droppedPublications() tells the total.
// start() waits up to the connect time-out, subscribe() and unsubscribe()
// up to AckTimeoutMs for the broker's answer, stop() up to the disconnect
// time-out for publications in flight.
//
// Failures: the calls that can fail return 0 or a code and say why in
// words (*why): the library's own texts for its errors and the broker's
// connect answers, "no answer from the broker for N s" for a time-out or
// a lost keep-alive; the same words are the reason of connectionLost.
// Filters and topics a broker would refuse as malformed are refused here
// (MQTTTopic), before anything is sent: the broker would drop the
// connection for them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct mosquitto;

class MQTTConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxPending = 10000;
    static constexpr qint64 MaxPendingBytes = 64 * 1024 * 1024;
    // Messages handed to the owning thread per turn of its event loop.
    static constexpr int DrainSlice = 256;
    static constexpr int MaxOutgoing = 10000;
    static constexpr qint64 MaxOutgoingBytes = 64 * 1024 * 1024;
    // Publications unacknowledged at once: a scene of 100 commands leaves in
    // one go; after a drop at most this many reach subscribers twice.
    static constexpr int InFlight = 100;
    static constexpr int AckTimeoutMs = 10000;
    // The broker's refusal of a subscription (SUBACK return code).
    static constexpr int SubscriptionRefused = 0x80;
    // Codes of our own beside the library's: no client was started; a
    // filter no broker takes, refused here.
    static constexpr int NoClient = -1;
    static constexpr int Malformed = -2;

    // Runs on the network thread for every message; returns the script
    // functions the message is for, handed on with it.
    using Matcher = std::function<QStringList(const QString &topic)>;

    // owner names the plug-in in log lines.
    explicit MQTTConnection(const QString &owner, QObject *parent = nullptr);
    ~MQTTConnection() override;

    // Set before start(); kept for every later client.
    void setMatcher(Matcher matcher);

    // Replaces any earlier client by one for the server URI
    // ("tcp://a.b.c.d:port") and the client id, and connects it (keep-alive
    // 9 s, clean session, connect time-out 3 s). Username and password are
    // sent only when not empty. 0 when connected; otherwise the library's
    // error code or the broker's refusal (CONNACK code), and a client that
    // could be created stays (isCreated), unconnected; *why says why in
    // words. Publications waiting from a client of the same URI and id go
    // first; those of another are dropped.
    int start(const QString &uri, const QString &clientId, const QString &username, const QString &password,
              QString *why = nullptr);
    bool isCreated() const { return m_client != nullptr; }
    bool isConnected() const;
    // 0 when the broker granted it; otherwise the library's code,
    // SubscriptionRefused, Malformed or NoClient, and *why in words.
    int subscribe(const QString &filter, QString *why = nullptr);
    int unsubscribe(const QString &filter, QString *why = nullptr);
    // QoS 1, not retained, not waited for; nothing without a client. While
    // the client is not connected the message waits for the next start().
    // A topic no broker takes (empty, wildcards, ...: MQTTTopic) is refused
    // in a warning line.
    void publish(const QString &topic, const QString &text);
    // Disconnects (up to 10 s for publications in flight) and destroys the
    // client; publications the broker did not acknowledge are dropped, in
    // one warning line. Messages already in the inbox are still handed on.
    void stop();

    // Messages dropped since the connection was made (the inbox was full).
    qint64 droppedTotal() const;
    // Publications the broker has not acknowledged yet, and those dropped
    // because the outbox was full, since the last stop().
    int unacknowledged() const;
    qint64 droppedPublications() const;

    struct Link;

signals:
    // On the owning thread, in arrival order.
    void messageArrived(const QString &topic, const QString &text, const QStringList &functions);
    void connectionLost(const QString &reason);

private:
    void drain();
    int request(bool subscribing, const QString &filter, QString *why);
    // Disconnects and destroys the client, the outbox kept.
    void closeClient();
    // Hands the publications not yet given to this client to it, in order.
    void handOver();
    void dropOutbox(const char *why);
    // Waits on the link until done() holds (called with the link locked),
    // the time is up or the session is no longer the connected one.
    bool waitOnLink(const std::function<bool()> &done, int timeoutMs);

    QString m_owner;
    mosquitto *m_client = nullptr;
    bool m_loopRunning = false;
    quintptr m_key = 0;  // this client's entry in the client table
    QString m_uri;       // of the client the outbox belongs to
    QString m_clientId;
    std::shared_ptr<Link> m_link;
    bool m_draining = false;
};
