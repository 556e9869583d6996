// The plug-in list of libtql_telegram.
#include "telegrambot.h"
#include <shared/tqpluginfactory.h>

TQL_PLUGIN(TelegramBot)
