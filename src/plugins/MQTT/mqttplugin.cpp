#include "mqttplugin.h"

#include "mqttconstants.h"
#include <neb/nbnetworkaddress.h>

#include <QDebug>
#include <QMutexLocker>
#include <QVector>

MQTTPlugin::MQTTPlugin()
    : m_connection(QString::fromLatin1(MQTTConstants::MQTTPluginName))
{
    m_connection.setMatcher([this](const QString &topic) { return __mqtt_received(topic); });
    connect(&m_connection, &MQTTConnection::messageArrived, this, &MQTTPlugin::deliver);
    connect(&m_connection, &MQTTConnection::connectionLost, this, &MQTTPlugin::disconnected);
}

MQTTPlugin::~MQTTPlugin()
{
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

bool MQTTPlugin::topicSame(const QString &filter, const QString &topic)
{
    const QVector<QStringRef> filterLevels = filter.splitRef(QLatin1Char('/'));
    const QVector<QStringRef> topicLevels = topic.splitRef(QLatin1Char('/'));
    for (int i = 0; i < filterLevels.size(); ++i) {
        const QStringRef &level = filterLevels.at(i);
        if (level == QLatin1String("#"))
            return true;
        if (i >= topicLevels.size())
            return false;
        if (level != topicLevels.at(i) && level != QLatin1String("+"))
            return false;
    }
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
    if (resolved.isValid() && resolved.port() == 0)
        resolved.setPort(MQTTConstants::DefaultPort);
    const QString uri = QStringLiteral("tcp://") + (resolved.isValid() ? resolved.toString() : address);
    if (!resolved.isValid()) {
        destroy();
        qDebug().noquote() << "[MQTTPlugin::start] Failed to connect: can`t resolve" << address;
        emit disconnected(QStringLiteral("Failed to connect to ") + uri);
        return;
    }
    if (!username.isEmpty() || !password.isEmpty())
        qWarning().noquote() << "[MQTTPlugin::start] Warning: the credentials for" << uri
                             << "go over plain TCP, unencrypted";
    // Replaces the earlier client; what the broker did not acknowledge of
    // the same broker and client id goes out first.
    const int rc = m_connection.start(uri, client, username, password);
    if (rc != 0) {
        qDebug().noquote() << "[MQTTPlugin::start] Failed to connect" << rc << uri << client;
        emit disconnected(QStringLiteral("Failed to connect to ") + uri);
    }
}

void MQTTPlugin::subscribe(const QString &topic, const QString &script)
{
    if (!m_connection.isCreated())
        return;
    const int rc = m_connection.subscribe(topic);
    if (rc != 0) {
        qDebug().noquote() << "[MQTTPlugin::subscribe] Failed to subscribe" << rc << topic;
        return;
    }
    QMutexLocker lock(&m_mutex);
    subscriptions.insert(topic, script);
}

void MQTTPlugin::unsubscribe(const QString &topic)
{
    if (!m_connection.isCreated())
        return;
    m_connection.unsubscribe(topic);
    QMutexLocker lock(&m_mutex);
    subscriptions.remove(topic);
}

void MQTTPlugin::publish(const QString &topic, const QString &msg)
{
    m_connection.publish(topic, msg);
}

void MQTTPlugin::unsubscribeAll()
{
    const QMap<QString, QString> snapshot = bindings();
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        unsubscribe(it.key());
    QMutexLocker lock(&m_mutex);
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
