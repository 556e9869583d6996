// The Modbus plug-in library: its one plug-in.
#include "modbuspluginpacket.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(ModbusPluginPacket)
