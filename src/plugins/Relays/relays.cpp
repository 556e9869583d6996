// The relay plug-in library: its plug-ins, in the order the loader creates
// them.
#include "relayspluginextra.h"
#include "relayspluginpacket.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(RelaysPluginPacket, RelaysPluginExtra)
