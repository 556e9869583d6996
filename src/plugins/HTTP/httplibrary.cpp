// The plug-in list of libtql_http.
#include "httpplugin.h"
#include <shared/tqpluginfactory.h>

TQL_PLUGIN(HTTPPlugin)
