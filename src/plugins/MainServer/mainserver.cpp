// The main-server block plug-in library.
#include "mainserverplugin.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(MainServerPlugin)
