// The room-sensor plug-in library: its plug-ins, in the order the loader
// creates them.
#include "vemlapluginblock.h"
#include "vemlapluginextra.h"
#include "vemlapluginpacket.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(VemlaPluginBlock, VemlaPluginPacket, VemlaPluginExtra)
