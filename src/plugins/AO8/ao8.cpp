// The eight-channel output module plug-in library.
#include "ao8pluginblock.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(AO8PluginBlock)
