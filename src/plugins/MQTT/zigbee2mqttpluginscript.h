#pragma once
// The script global "ZigBee2MQTT": the server's client of a Zigbee2MQTT
// bridge's broker. Each bridge device is a top-level project object by its
// property "friendly_name"; a device's state report (a JSON object on
// "zigbee2mqtt/<friendly name>") updates the object's properties that the
// report names and raises the object's events whose body pattern it
// matches. The Zigbee2MQTT packet plug-in publishes device commands
// through this plug-in's client. A small object "child" shows how script
// plug-in objects work.
//
// Threads: everything runs on the main thread: script calls, init, reports
// (procMsg, in the order messages arrived) and the events they raise.
// The client's network thread only hands messages on (MQTTConnection).
// Ownership: the plug-in loader owns the plug-in; the plug-in owns its
// connection; devices points into the runtime's server data, rebuilt by
// every init().

#include "mqttconnection.h"
#include <shared/tqpluginbase.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

class ZigBee2MQTTPluginScript : public TQPluginBaseScript
{
    Q_OBJECT

public:
    ZigBee2MQTTPluginScript();
    ~ZigBee2MQTTPluginScript() override;

    QString name() const override;
    QString description() const override;
    QString version() const override;
    // Maps the running server data's top-level objects by friendly name;
    // objects without one are left out.
    void init() override;
    void destroy() override;
    QList<PluginAction> addProjectActions() override;
    bool checkProjectAction(const PluginAction &action) override;
    void runProjectAction(const PluginAction &action) override;
    TQL::Object createObject() override;
    bool processCommand(TQL::Object &block, TQL::Object &holder, TQL::Command &command) override;

    // Not for scripts: the bridge's topics and the packet plug-in's
    // commands. Nothing happens without a client.
    void subscribe(const QString &topic);
    void publish(const QString &topic, const QString &msg);

    // One message from the broker (main thread).
    void procMsg(const QString &topic, const QString &text);

    // Whether a report matches an event's body ("key:pattern" parts, comma
    // separated; "%name" patterns capture the member's value under name).
    static bool matchEvent(const QJsonObject &report, const QString &body, QVariantMap *captured);
    // Raises the event with the captured values when the report matches.
    static bool tryEvent(const QJsonObject &report, TQL::Command &event);
    // A JSON value as the patterns compare it: numbers in their shortest
    // decimal form (23.0 is "23"), true and false, strings as they are.
    static QString valueText(const QJsonValue &value);
    // Names a report never writes: the device's identity and the block
    // plug-ins' markers.
    static bool isProtectedProperty(const QString &name);

    // The devices as init() mapped them (friendly name to object).
    QMap<QString, TQL::Object *> mappedDevices() const { return devices; }
    qint64 droppedMessages() const { return m_connection.droppedTotal(); }
    // Publications the broker has not acknowledged yet.
    int unacknowledged() const { return m_connection.unacknowledged(); }
    // Device commands dropped because the outbox was full (10,000 waiting
    // for the broker, or 64 MiB), since the scripts started; the log lines
    // tell scripts, whose interface is start and disconnected alone.
    qint64 droppedPublications() const { return m_connection.droppedPublications(); }

signals:
    void disconnected(const QString &reason);

public slots:
    // Replaces any earlier client, subscribes the bridge's topics and asks
    // the bridge for its device list. address: "a.b.c.d" with an optional
    // ":port" (1883 when none). Plain TCP: credentials given travel
    // unencrypted, which one warning line says.
    void start(const QString &address, const QString &client, const QString &username = QString(),
               const QString &password = QString());

private:
    void logDevices(const QJsonDocument &document) const;

    MQTTConnection m_connection;
    QMap<QString, TQL::Object *> devices;
};
