#pragma once
// The device-watcher plug-in of the relay library. Its icon is the module
// designer picture this library carries, under the dry-contact name.

#include <module_frame/modulewatcherplugin.h>

class RelaysPluginExtra : public ModuleWatcherPlugin
{
    Q_OBJECT

public:
    RelaysPluginExtra()
        : ModuleWatcherPlugin(ModuleFrame::Family::Relays, {"RelaysExtra", "Relays Designer",
                                                            "relays_designer", ":/icons/TavikDesigner.png"})
    {
        Q_INIT_RESOURCE(relays);
    }
};
