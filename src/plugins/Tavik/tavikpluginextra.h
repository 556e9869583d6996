#pragma once
// The device-watcher plug-in of the dry-contact library.

#include <module_frame/modulewatcherplugin.h>

class TavikPluginExtra : public ModuleWatcherPlugin
{
    Q_OBJECT

public:
    TavikPluginExtra()
        : ModuleWatcherPlugin(ModuleFrame::Family::Contacts,
                              {"TavikExtra", "Tavik Designer", "tavik_designer", ":/icons/TavikDesigner.png"})
    {
        // The icon lives in the library's own resources.
        Q_INIT_RESOURCE(tavik);
    }
};
