#pragma once
// One client of an MQTT broker through the Paho C library (synchronous
// interface, no TLS, no persistence), as both script plug-ins of this
// library use it: create and connect, subscribe and publish at QoS 1,
// disconnect. Nothing is retried; failures are return values.
//
// Threads: the thread that owns the connection (the main thread) creates,
// connects, subscribes, publishes and stops the client. Paho runs its
// callbacks on its own receive thread: they only convert what arrives
// (after asking the matcher which script functions a topic is bound to,
// when one is set) and put it into the connection's inbox, then post one
// drain to the owning thread. The drain empties the inbox in arrival order
// and emits messageArrived and connectionLost there.
// Locks: the inbox's mutex guards its queue, its counters and its link to
// the connection; the process-wide client table has a mutex of its own.
// The matcher brings its own lock for what it reads.
// Ownership: the inbox is shared by the connection and the client table
// through which callbacks find it by the key Paho hands them. stop()
// removes the key, so a callback that comes late finds nothing and only
// frees the message.
//
// Bounds: at most MaxPending messages (and MaxPendingBytes of text) wait for
// the owning thread; what comes beyond is dropped and counted, and the next
// drain writes one warning line with the count.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MQTTConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxPending = 10000;
    static constexpr qint64 MaxPendingBytes = 64 * 1024 * 1024;
    // Messages handed to the owning thread per turn of its event loop.
    static constexpr int DrainSlice = 256;

    // Runs on Paho's receive thread for every message; returns the script
    // functions the message is for, handed on with it.
    using Matcher = std::function<QStringList(const QString &topic)>;

    // owner names the plug-in in log lines.
    explicit MQTTConnection(const QString &owner, QObject *parent = nullptr);
    ~MQTTConnection() override;

    // Set before start(); kept for every later client.
    void setMatcher(Matcher matcher);

    // Creates a client for the server URI ("tcp://a.b.c.d:port") and the
    // client id and connects it (keep-alive 9 s, clean session, connect
    // time-out 3 s). Username and password are sent only when not empty.
    // 0 when connected; otherwise Paho's code, and a client that could be
    // created stays (isCreated), unconnected.
    int start(const QString &uri, const QString &clientId, const QString &username, const QString &password);
    bool isCreated() const { return m_client != nullptr; }
    // Paho's result; -1 without a client.
    int subscribe(const QString &topic);
    int unsubscribe(const QString &topic);
    // QoS 1, not retained, not waited for; nothing without a client.
    void publish(const QString &topic, const QString &text);
    // Disconnects (up to 10 s for messages in flight) and destroys the
    // client. Messages already in the inbox are still handed on.
    void stop();

    // Messages dropped since the connection was made (the inbox was full).
    qint64 droppedTotal() const;

    struct Inbox;

signals:
    // On the owning thread, in arrival order.
    void messageArrived(const QString &topic, const QString &text, const QStringList &functions);
    void connectionLost(const QString &reason);

private:
    void drain();

    QString m_owner;
    void *m_client = nullptr;  // Paho's MQTTClient handle
    quintptr m_key = 0;        // this client's entry in the client table
    std::shared_ptr<Inbox> m_inbox;
    bool m_draining = false;
};
