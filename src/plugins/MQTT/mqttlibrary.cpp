// The plug-in list of libtql_mqtt, in the order the loader creates them.
#include "mqttplugin.h"
#include "zigbee2mqttpluginblock.h"
#include "zigbee2mqttpluginpacket.h"
#include "zigbee2mqttpluginscript.h"
#include <shared/tqpluginfactory.h>

TQL_PLUGIN(MQTTPlugin, ZigBee2MQTTPluginPacket, ZigBee2MQTTPluginBlock, ZigBee2MQTTPluginScript)
