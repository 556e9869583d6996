// The plug-in list of libtql_arduino.
#include "arduinoplugin.h"
#include <shared/tqpluginfactory.h>

TQL_PLUGIN(ArduinoPlugin)
