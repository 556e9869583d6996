/*
 * Gives scripts one MQTT client and a table that binds topic filters to script functions. start()
 * sets up the address and hands the connecting to m_connection; subscribe() and unsubscribe()
 * change the table around the broker call. An arriving message is looked up in that table by the
 * matcher set in the constructor, and deliver() then calls the functions found and raises
 * received. subscribe() and unsubscribe() return at once while no client exists, so start() has to
 * come first.
 */
#include "mqttplugin.h"

#include "mqttconstants.h"
#include "mqtttopic.h"
#include <neb/nbnetworkaddress.h>

#include <QDebug>
#include <QMutexLocker>
#include <QVector>

MQTTPlugin::MQTTPlugin()
    : m_connection(QString::fromLatin1(MQTTConstants::MQTTPluginName))
{
    // The function names are looked up on arrival and travel with the message, so a binding
    // removed between arrival and deliver() still gets that one call.
    m_connection.setMatcher([this](const QString &topic) { return __mqtt_received(topic); });
    connect(&m_connection, &MQTTConnection::messageArrived, this, &MQTTPlugin::deliver);
    connect(&m_connection, &MQTTConnection::connectionLost, this, &MQTTPlugin::disconnected);
}

MQTTPlugin::~MQTTPlugin()
{
    // Stopped here rather than left to the member's own destructor: subscriptions and m_mutex are
    // declared after m_connection and so are destroyed before it, while the matcher uses both.
    destroy();
}

QString MQTTPlugin::name() const
{
    return QString::fromLatin1(MQTTConstants::MQTTPluginName);
}

QString MQTTPlugin::description() const
{
    return QStringLiteral("MQTT plugin");
}

QString MQTTPlugin::version() const
{
    return QStringLiteral("1.1");
}

void MQTTPlugin::destroy()
{
    m_connection.stop();
}

// Compares level by level: "home/+/temp" matches "home/kitchen/temp", but "home/+" does not match
// "home", which runs out of levels first.
bool MQTTPlugin::topicSame(const QString &filter, const QString &topic)
{
    const QVector<QStringRef> filterLevels = filter.splitRef(QLatin1Char('/'));
    const QVector<QStringRef> topicLevels = topic.splitRef(QLatin1Char('/'));
    for (int i = 0; i < filterLevels.size(); ++i) {
        const QStringRef &level = filterLevels.at(i);
        // Tested before the length check, so "#" also covers its parent level: "home/#" matches
        // "home".
        if (level == QLatin1String("#"))
            return true;
        if (i >= topicLevels.size())
            return false;
        if (level != topicLevels.at(i) && level != QLatin1String("+"))
            return false;
    }
    // The filter is used up here with each of its levels matched; a topic with levels left over,
    // such as "a/b/c" for "a/b", does not match.
    return filterLevels.size() == topicLevels.size();
}

QMap<QString, QString> MQTTPlugin::bindings() const
{
    QMutexLocker lock(&m_mutex);
    return subscriptions;
}

void MQTTPlugin::start(const QString &address, const QString &client, const QString &username,
                       const QString &password)
{
    NBNetworkAddress resolved = NBNetworkAddress::resolve(address);
    // Port 0 stands for an address that named no port; such an address gets 1883.
    if (resolved.isValid() && resolved.port() == 0)
        resolved.setPort(MQTTConstants::DefaultPort);
    const QString uri = QStringLiteral("tcp://") + (resolved.isValid() ? resolved.toString() : address);
    if (!resolved.isValid()) {
        // The earlier client goes even when the new address is unusable, so a failed start does
        // not leave the script on its previous broker.
        destroy();
        qDebug().noquote() << "[MQTTPlugin::start] Failed to connect: cannot resolve"
                           << MQTTTopic::readable(address);
        emit disconnected(QStringLiteral("Failed to connect to %1: the address cannot be resolved").arg(uri));
        return;
    }
    if (!username.isEmpty() || !password.isEmpty())
        qWarning().noquote() << "[MQTTPlugin::start] Warning: the credentials for" << uri
                             << "go over plain TCP, unencrypted";
    // Replaces the earlier client; what the broker did not acknowledge of
    // the same broker and client id goes out first.
    QString why;
    const int rc = m_connection.start(uri, client, username, password, &why);
    if (rc != 0) {
        qDebug().noquote() << QStringLiteral(
                                  "[MQTTPlugin::start] Failed to connect to %1 as %2: %3 (code %4)")
                                  .arg(uri, MQTTTopic::readable(client), why)
                                  .arg(rc);
        // A failed start raises the same signal as a lost connection, so a script needs one
        // handler for both.
        emit disconnected(QStringLiteral("Failed to connect to %1: %2").arg(uri, why));
    }
}

void MQTTPlugin::subscribe(const QString &topic, const QString &script)
{
    if (!m_connection.isCreated())
        return;
    // Refused here, the filter never reaches the table.
    QString why = MQTTTopic::filterFault(topic);
    if (!why.isEmpty()) {
        qWarning().noquote() << QStringLiteral(
                                    "[MQTTPlugin::subscribe] Warning: Failed to subscribe to %1: %2")
                                    .arg(MQTTTopic::readable(topic), why);
        return;
    }
    // Bound before the SUBSCRIBE leaves: the broker's retained messages
    // come right behind its answer and are matched as they arrive.
    bool hadBinding = false;
    QString earlier;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = subscriptions.constFind(topic);
        hadBinding = it != subscriptions.cend();
        if (hadBinding)
            earlier = it.value();
        // A filter has one function: subscribing it again replaces the earlier binding instead of
        // adding a second.
        subscriptions.insert(topic, script);
    }
    const int rc = m_connection.subscribe(topic, &why);
    if (rc == 0)
        return;
    {
        // The mutex is free during the broker call, because a message arriving meanwhile takes it
        // in __mqtt_received().
        QMutexLocker lock(&m_mutex);
        if (hadBinding)
            subscriptions.insert(topic, earlier);
        else
            subscriptions.remove(topic);
    }
    qDebug().noquote() << QStringLiteral("[MQTTPlugin::subscribe] Failed to subscribe to %1: %2 (code %3)")
                              .arg(MQTTTopic::readable(topic), why)
                              .arg(rc);
}

void MQTTPlugin::unsubscribe(const QString &topic)
{
    if (!m_connection.isCreated())
        return;
    QString why;
    const int rc = m_connection.unsubscribe(topic, &why);
    if (rc == MQTTConnection::Malformed)
        qWarning().noquote() << QStringLiteral(
                                    "[MQTTPlugin::unsubscribe] Warning: Failed to unsubscribe from %1: %2")
                                    .arg(MQTTTopic::readable(topic), why);
    // Without a connection there is nothing to undo: the broker forgets a
    // clean session's subscriptions with it.
    else if (rc != 0 && m_connection.isConnected())
        qDebug().noquote() << QStringLiteral(
                                  "[MQTTPlugin::unsubscribe] Failed to unsubscribe from %1: %2 (code %3)")
                                  .arg(MQTTTopic::readable(topic), why)
                                  .arg(rc);
    // Only now: what the broker sent before its UNSUBACK was matched with
    // the binding still there.
    QMutexLocker lock(&m_mutex);
    // The binding goes whatever the broker answered; a later message no longer finds this function
    // through the filter.
    subscriptions.remove(topic);
}

void MQTTPlugin::publish(const QString &topic, const QString &msg)
{
    m_connection.publish(topic, msg);
}

void MQTTPlugin::unsubscribeAll()
{
    // Walks a copy, since unsubscribe() locks the mutex itself and removes entries from the table
    // during the loop.
    const QMap<QString, QString> snapshot = bindings();
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        unsubscribe(it.key());
    QMutexLocker lock(&m_mutex);
    // Without a client unsubscribe() returns before it touches the table, so this is what empties
    // it then.
    subscriptions.clear();
}

void MQTTPlugin::mqtt_call(const QString &topic, const QString &msg, const QString &script)
{
    call(script, {topic, msg});
}

QStringList MQTTPlugin::__mqtt_received(const QString &topic) const
{
    QStringList functions;
    QMutexLocker lock(&m_mutex);
    // Each matching filter adds its function, without removing duplicates: one bound to both "a/+"
    // and "a/b" is called twice for a message on "a/b".
    for (auto it = subscriptions.cbegin(); it != subscriptions.cend(); ++it)
        if (topicSame(it.key(), topic))
            functions.append(it.value());
    return functions;
}

void MQTTPlugin::deliver(const QString &topic, const QString &msg, const QStringList &functions)
{
    for (const QString &function : functions)
        mqtt_call(topic, msg, function);
    emit received(topic, msg);
}
