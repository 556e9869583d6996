// The simple gateway plug-in library.
#include "simplegwplugin.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(SimpleGWPlugin)
