// The relay plug-in library: its plug-ins, in the order the loader creates
// them.
#include "relayspluginblock.h"
#include "relayspluginextra.h"
#include "relayspluginpacket.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(RelaysPluginBlock, RelaysPluginPacket, RelaysPluginExtra)
