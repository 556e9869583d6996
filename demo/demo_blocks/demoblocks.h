#pragma once
// The demo's devices and project files as code: a lamp and a temperature
// sensor whose commands and events are hex-language templates on one serial
// device, the project's variables and its connection model.
//
// Frames (hex): lamp command "A1 <address> <level>", lamp report
// "B1 <address> <level>"; sensor request "A2 <address>", sensor report
// "B2 <address> <degrees>".

#include <shared/tqlobject.h>

#include <QPair>
#include <QString>

namespace DemoBlocks {

extern const char ProjectName[];  // "TQL demo"
extern const char AccessKey[];    // "demo"

// The id of the built-in hex-language packet plug-in; 0 when it is not built in.
quint32 hexLangId();

// The objects of a device type: commands and events with their templates
// and argument names, but no device path and plug-in yet (the designer adds
// those where it places a block, placed() here).
TQL::Object lampType();
TQL::Object sensorType();

// The type's object as one device at the address on the device path: every
// command and event, at every depth, coded by the plug-in on that path.
TQL::Object placed(TQL::Object type, int address, const QString &devicePath, quint32 plugin);

// The variables "lamp_level" (a day of history) and "temperature" (a week)
// as the project's variables file.
bool writeVariables(const QString &path);

// The connection model "demo" with the devices (name, full path).
bool writeConnection(const QString &path, const QList<QPair<QString, QString>> &devices);

// The lamp picture of the form's "on" button (a glowing bulb, 64 x 64 PNG).
bool drawLamp(const QString &path);

}  // namespace DemoBlocks
