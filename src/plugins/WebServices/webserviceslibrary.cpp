// The plug-in list of libtql_webservices.
#include "webpluginscript.h"
#include <shared/tqpluginfactory.h>

TQL_PLUGIN(WebPluginScript)
