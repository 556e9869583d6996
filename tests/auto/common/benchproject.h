#pragma once
// The project the benchmarks run on the real server, written as a project
// package (".baf") the way the designer packs one:
//
// - form: a command button "buttonOn" whose command is Lamp.set(0x64), and
//   a label "levelLabel";
// - server data: the block "Lamp" (address 7) with the command set(level)
//   = "01 07 <level>" and the event Sensor.changed(value) on "02 07 <value>"
//   on one serial device, plus `fillers` more objects with one command each
//   (the start-time case uses 10,000 objects in all);
// - the device "bus1" on the given serial full path, paced at 20 ms;
// - the variable "level" (kept a day, so its history is written);
// - scripts: the handler of Sensor.changed stores the value in "level" and
//   shows it on the label, so a device answer becomes a state diff.

#include "projectfixture.h"
#include "testfiles.h"
#include <kel/connectionedit.h>
#include <neb/nbiodevice.h>
#include <neb/nbstring.h>
#include <shared/tqlobject.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <shared/tqlserverproject.h>

#include <QDir>
#include <QString>

namespace BenchProject {

constexpr char Key[] = "bench-key";
constexpr char Name[] = "Bench";

// Frames of the lamp, as the device sees them.
inline QByteArray pressFrame()
{
    return QByteArray::fromHex("010764");
}
inline QByteArray answerFrame(quint8 value)
{
    return QByteArray::fromHex("0207") + char(value);
}

inline TQL::Command hexCommand(TQL::PacketFlag flag, const QString &text, const QStringList &arguments,
                               const QString &devicePath)
{
    TQL::Command command;
    command.flags = flag;
    command.argumentValues.insert(QStringLiteral("__text__"), text);
    command.argumentNames = arguments;
    // The built-in hex-language packet plug-in: id = hash of "HexLang" + kind 3.
    command.pluginCommands = {TQL::PluginCommand{{}, NBString::hash(NBString("HexLang3")), nullptr}};
    command.devicePaths = NBStringList{NBString(devicePath)};
    return command;
}

// Writes the package to `package`, using `work` for its members. `serial`
// is the device's serial port (a pty end); `objects` counts every object
// of the server data, the lamp and its sensor included. With a relay
// ("host:port") the server registers there too.
inline bool make(const QString &package, const QString &work, const QString &serial, int objects,
                 QString *error, const QString &relay = QString())
{
    QDir dir(work);
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot make ") + work;
        return false;
    }
    const QString device =
        NBIODevice::normalizeFullPath(QStringLiteral("ser://") + serial + QStringLiteral(":9600:8:N:1"));

    const QByteArray form =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Bench</class>"
        "<widget class=\"QWidget\" name=\"Bench\">"
        "<property "
        "name=\"geometry\"><rect><x>0</x><y>0</y><width>320</width><height>200</height></rect></property>"
        "<layout class=\"QVBoxLayout\" name=\"layout\">"
        "<item><widget class=\"TQLButton\" name=\"buttonOn\">"
        "<property name=\"text\"><string>On</string></property>"
        "<property name=\"command\"><string>Lamp.set(0x64)</string></property></widget></item>"
        "<item><widget class=\"QLabel\" name=\"levelLabel\">"
        "<property name=\"text\"><string>Level -</string></property></widget></item>"
        "</layout></widget><resources/><connections/></ui>\n";

    TQL::ServerData data;
    TQL::Object lamp;
    lamp.addProperty(QStringLiteral("address"), 7);
    lamp.commands.insert(
        QStringLiteral("set"),
        hexCommand(TQL::Output, QStringLiteral("01 %address %0[level]"), {QStringLiteral("level")}, device));
    TQL::Object sensor;
    sensor.commands.insert(
        QStringLiteral("changed"),
        hexCommand(TQL::Input, QStringLiteral("02 %address %0[value]"), {QStringLiteral("value")}, device));
    lamp.addObject(QStringLiteral("Sensor"), sensor);
    data.root.addObject(QStringLiteral("Lamp"), lamp);
    for (int i = 0; i < objects - 2; ++i) {
        TQL::Object filler;
        filler.addProperty(QStringLiteral("address"), 16 + i % 200);
        filler.commands.insert(QStringLiteral("set"),
                               hexCommand(TQL::Output, QStringLiteral("03 %address %0[level]"),
                                          {QStringLiteral("level")}, device));
        data.root.addObject(QStringLiteral("Obj%1").arg(i), filler);
    }
    data.projectProperties.addProperty(QStringLiteral("name"), QString::fromLatin1(Name));
    data.projectProperties.addProperty(QStringLiteral("key"), QString::fromLatin1(Key));
    if (!relay.isEmpty()) {
        data.projectProperties.addProperty(QStringLiteral("cloud_enabled"), true);
        data.projectProperties.addProperty(QStringLiteral("cloud_address"), relay);
    }

    ConnectionEdit connection;
    connection.addDevice(QStringLiteral("bus1"), device);

    const QByteArray main = "include(\"util\")\n"
                            "function on_Lamp_Sensor_changed(value) {\n"
                            "    level = value;\n"
                            "    levelLabel.text = label(value);\n"
                            "}\n";
    const QByteArray util = "function label(value) { return \"Level \" + value; }\n";

    // Two scripts: the server then reads the project file, which carries
    // the device's send pacing.
    TQL::ServerProject project;
    project.scriptFiles = QStringList{QStringLiteral("main.qs"), QStringLiteral("util.qs")};
    project.mainScript = QStringLiteral("main.qs");
    project.uiFile = QStringLiteral("bench.uip");
    project.datFile = QStringLiteral("bench.dat");
    project.varFile = QStringLiteral("bench.var");
    project.cmFile = QStringLiteral("bench.cm");
    TQL::DeviceParameters pacing;
    pacing.name = QStringLiteral("bus1");
    pacing.enabled = true;
    pacing.interval = 20.0;
    project.deviceParameters = {pacing};

    const QStringList files{
        dir.filePath(QStringLiteral("main.qs")),     dir.filePath(QStringLiteral("util.qs")),
        dir.filePath(QStringLiteral("bench.uip")),   dir.filePath(QStringLiteral("bench.dat")),
        dir.filePath(QStringLiteral("bench.var")),   dir.filePath(QStringLiteral("bench.cm")),
        dir.filePath(QStringLiteral("bench.tqproj"))};
    if (!TestFiles::writeFile(files.at(0), main) || !TestFiles::writeFile(files.at(1), util)
        || !TestFiles::writeFile(files.at(2), form) || !data.save(files.at(3))
        || !TQL::ScriptVariable::saveToFile(files.at(4),
                                            ProjectFixture::dayVariables({QStringLiteral("level")}))
        || !connection.saveToCMFile(files.at(5)) || !project.save(files.at(6))) {
        *error = QStringLiteral("cannot write the project files in ") + work;
        return false;
    }
    const bool packed = ProjectFixture::pack(package, work, files);
    if (!packed)
        *error = QStringLiteral("cannot pack ") + package;
    return packed;
}

}  // namespace BenchProject
