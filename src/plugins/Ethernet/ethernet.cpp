// The Ethernet bus plug-in library.
#include "ethernetplugin.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(EthernetPlugin)
