#pragma once
// The script global "MQTT": one broker client for a project's scripts. A
// script connects it, subscribes topic filters bound to script functions
// and publishes text messages; every matching message calls the bound
// functions and then raises received.
//
// Threads: scripts call the slots on the main thread, where bound functions
// are called and both signals are raised, in the order messages arrived.
// The client's network thread matches each message's topic against the
// binding table as the message arrives (__mqtt_received) and hands the
// message on with the functions found (MQTTConnection). So that the
// messages a SUBSCRIBE brings (the retained ones come right behind the
// broker's SUBACK) find their function, subscribe() enters the binding
// before the SUBSCRIBE leaves and takes it back (the earlier binding of
// the filter returns) when the broker refuses it; unsubscribe() removes it
// only after the broker's UNSUBACK, which comes behind whatever the broker
// sent for the subscription. A filter no broker takes is refused before
// it reaches the table (MQTTTopic).
// Publications leave in the order made, without waiting for one another;
// those the broker did not acknowledge before a drop go out again, first,
// when the script starts the client again (MQTTConnection says how).
// Locks: m_mutex guards subscriptions, written on the main thread and read
// on the network thread; it is never held while the library is called.
// Ownership: the plug-in loader owns the plug-in; the plug-in owns its
// connection.

#include "mqttconnection.h"
#include <shared/tqpluginbase.h>

#include <QMap>
#include <QMutex>
#include <QString>

class MQTTPlugin : public TQPluginBaseScript
{
    Q_OBJECT

public:
    MQTTPlugin();
    ~MQTTPlugin() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;
    // Disconnects and destroys the client; the bindings stay.
    void destroy() override;

    // Whether the MQTT topic filter matches the topic ("+" one level, "#"
    // the rest, empty levels kept, case-sensitive).
    static bool topicSame(const QString &filter, const QString &topic);

    // A copy of the binding table (filter to function name).
    QMap<QString, QString> bindings() const;
    // Messages dropped because the main thread fell behind.
    qint64 droppedMessages() const { return m_connection.droppedTotal(); }
    // Publications the broker has not acknowledged yet.
    int unacknowledged() const { return m_connection.unacknowledged(); }

signals:
    void disconnected(const QString &reason);
    void received(const QString &topic, const QString &msg);

public slots:
    // Replaces any earlier client. address: host with an optional ":port"
    // (1883 when none). The connection is plain TCP: a username or password
    // given travels unencrypted, which one warning line says.
    void start(const QString &address, const QString &client, const QString &username,
               const QString &password);
    void subscribe(const QString &topic, const QString &script = QString());
    void unsubscribe(const QString &topic);
    void publish(const QString &topic, const QString &msg);
    void unsubscribeAll();
    // Publications dropped because the outbox was full (10,000 waiting for
    // the broker, or 64 MiB), since the scripts started.
    qint64 droppedPublications() const { return m_connection.droppedPublications(); }

private slots:
    void mqtt_call(const QString &topic, const QString &msg, const QString &script);

private:
    // Receive thread: the functions bound to filters matching the topic, in
    // ascending filter order.
    QStringList __mqtt_received(const QString &topic) const;
    void deliver(const QString &topic, const QString &msg, const QStringList &functions);

    MQTTConnection m_connection;
    mutable QMutex m_mutex;
    QMap<QString, QString> subscriptions;
};
