// The dry-contact plug-in library: its plug-ins, in the order the loader
// creates them.
#include "tavikpluginblock.h"
#include "tavikpluginextra.h"
#include "tavikpluginpacket.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(TavikPluginBlock, TavikPluginPacket, TavikPluginExtra)
