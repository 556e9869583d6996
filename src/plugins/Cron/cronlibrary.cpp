// The plug-in list of libtql_cron.
#include "cronplugin.h"
#include <shared/tqpluginfactory.h>

TQL_PLUGIN(CronPlugin)
