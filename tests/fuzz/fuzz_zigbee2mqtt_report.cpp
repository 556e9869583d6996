// Zigbee2MQTT broker messages: a topic and its payload through
// ZigBee2MQTTPluginScript::procMsg on a project of Zigbee2MQTT devices
// (reports into properties and events, the bridge's device list).
// Input: the topic up to the first line feed, then the payload.
#include "fuzzcommon.h"
#include <MQTT/zigbee2mqttpluginscript.h>
#include <common/z2mfixture.h>
#include <shared/tqruntime.h>

namespace {

TQL::ServerData fixture()
{
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("lamp"), Z2MFixture::lamp(QStringLiteral("lamp")));
    data.root.addObject(QStringLiteral("bridge_named"), Z2MFixture::lamp(QStringLiteral("bridge")));
    data.root.addObject(QStringLiteral("unnamed"), Z2MFixture::lamp(QString()));
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TQL::ServerData project = fixture();
    static ZigBee2MQTTPluginScript *plugin = new ZigBee2MQTTPluginScript;  // lives with the process
    TQRuntime *runtime = TQRuntime::instance();
    runtime->serverData = project;
    runtime->serverData.root.applyRuntime(runtime);
    plugin->init();

    const QByteArray input = TqlFuzz::bytes(data, size);
    const int split = input.indexOf('\n');
    const QString topic = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QString payload = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));
    plugin->procMsg(topic, payload);

    // The identity of a device never changes by a report.
    const TQL::Object &lamp = runtime->serverData.root.children[QStringLiteral("lamp")];
    if (lamp.property(QStringLiteral("id")).toInt() != 7
        || lamp.property(QStringLiteral("friendly_name")).toString() != QLatin1String("lamp")
        || lamp.property(QStringLiteral("_marker")).toInt() != 1)
        abort();
    return 0;
}
