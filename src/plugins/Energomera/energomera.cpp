// The meter readout plug-in library: its one plug-in.
#include "energomeraplugin.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(EnergomeraPlugin)
