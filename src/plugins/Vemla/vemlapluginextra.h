/*
 * Ties the shared module watcher to the room-sensor family by passing that family and the
 * designer's names to the base class.
 */
#pragma once
// The device-watcher plug-in of the room-sensor library.

#include <module_frame/modulewatcherplugin.h>

class VemlaPluginExtra : public ModuleWatcherPlugin
{
    Q_OBJECT

public:
    VemlaPluginExtra()
        : ModuleWatcherPlugin(
            ModuleFrame::Family::RoomSensors,
            {"VemlaExtra", "Vemla Designer", "vemla_designer", ":/icons/Vemla-designer.png"})
    {
        Q_INIT_RESOURCE(vemla);
    }
};
