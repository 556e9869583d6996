// The USB bus plug-in library.
#include "usbplugin.h"

#include <shared/tqpluginfactory.h>

TQL_PLUGIN(USBPlugin)
