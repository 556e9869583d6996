// The DALI plug-in library: its plug-ins, in the order the loader creates
// them.
#include "dalipluginblock.h"
#include "dalipluginextra.h"
#include "dalipluginpacket.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(DALIPluginBlock, DALIPluginPacket, DALIPluginExtra)
