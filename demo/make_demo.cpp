// tql_make_demo <package.baf> <project folder> <serial device> <work folder>
//
// Builds the demo's project package the way the project designer would:
// the server data (a lamp and a sensor block whose commands and events are
// hex-language templates on one serial device), the connection model naming
// that device, the variables, the panel form with its compiled resource
// package (the lamp picture is drawn here), and the main script, all packed
// into one package. The device is a path that the demo's runner links to one
// end of a pseudo-terminal pair. Exit status 0 on success, 1 on failure.

#include <hexlang/hexlang.h>
#include <kel/connectionedit.h>
#include <neb/nbiodevice.h>
#include <shared/tqassembly.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <shared/tqpluginsloader.h>
#include <ui_tools/tqluiloader.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QString ProjectName = QStringLiteral("TQL demo");
const QString AccessKey = QStringLiteral("demo");
const QString DeviceName = QStringLiteral("bus");

bool fail(const QString &text)
{
    std::fprintf(stderr, "tql_make_demo: %s\n", qPrintable(text));
    return false;
}

quint32 hexLangId()
{
    for (const TQPluginsLoader::PluginInfo &info : TQPluginsLoader::builtinPlugins())
        if (info.plugin && info.plugin->name() == QLatin1String("HexLang"))
            return info.plugin->id();
    return 0;
}

// A command (Output) or event (Input) coded by a hex template on the device.
TQL::Command entry(TQL::PacketFlag flag, const QString &text, const QString &devicePath, quint32 plugin)
{
    TQL::Command command;
    command.flags = flag;
    command.argumentValues.insert(QStringLiteral("__text__"), text);
    command.argumentNames = HexLang::getUserArguments(text);
    command.pluginCommands = {TQL::PluginCommand{{}, plugin, nullptr}};
    command.devicePaths = NBStringList{NBString(devicePath)};
    return command;
}

bool writeServerData(const QString &path, const QString &devicePath)
{
    const quint32 plugin = hexLangId();
    if (!plugin)
        return fail(QStringLiteral("the HexLang plug-in is not built in"));
    TQL::ServerData data;

    TQL::Object lamp;
    lamp.addProperty(QStringLiteral("address"), 1);
    lamp.commands.insert(QStringLiteral("set"),
                         entry(TQL::Output, QStringLiteral("A1 %address %0[level]"), devicePath, plugin));
    TQL::Object lampState;
    lampState.commands.insert(QStringLiteral("changed"),
                              entry(TQL::Input, QStringLiteral("B1 %address %0[level]"), devicePath, plugin));
    lamp.addObject(QStringLiteral("State"), lampState);
    data.root.addObject(QStringLiteral("Lamp"), lamp);

    TQL::Object sensor;
    sensor.addProperty(QStringLiteral("address"), 2);
    sensor.commands.insert(QStringLiteral("read"),
                           entry(TQL::Output, QStringLiteral("A2 %address"), devicePath, plugin));
    TQL::Object temperature;
    temperature.commands.insert(
        QStringLiteral("changed"),
        entry(TQL::Input, QStringLiteral("B2 %address %0[degrees]"), devicePath, plugin));
    sensor.addObject(QStringLiteral("Temperature"), temperature);
    data.root.addObject(QStringLiteral("Sensor"), sensor);

    data.projectProperties.addProperty(QStringLiteral("name"), ProjectName);
    data.projectProperties.addProperty(QStringLiteral("key"), AccessKey);
    return data.save(path) || fail(QStringLiteral("can`t write ") + path);
}

bool writeVariables(const QString &path)
{
    QList<TQL::ScriptVariable> variables;
    for (const auto &v : {qMakePair(QStringLiteral("lamp_level"), QStringLiteral("1 d")),
                          qMakePair(QStringLiteral("temperature"), QStringLiteral("7 d"))}) {
        TQL::ScriptVariable variable;
        variable.name = v.first;
        variable.storeText = v.second;
        variable.parseStore();
        variables.append(variable);
    }
    return TQL::ScriptVariable::saveToFile(path, variables) || fail(QStringLiteral("can`t write ") + path);
}

bool writeConnection(const QString &path, const QString &devicePath)
{
    ConnectionEdit edit;
    edit.setName(QStringLiteral("demo"));
    edit.addDevice(DeviceName, devicePath);
    return edit.saveToCMFile(path) || fail(QStringLiteral("can`t write ") + path);
}

// The lamp picture of the form's "on" button: a glowing bulb.
bool drawLamp(const QString &path)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(32, 26, 26);
    glow.setColorAt(0, QColor(255, 250, 200));
    glow.setColorAt(1, QColor(255, 190, 40));
    p.setBrush(glow);
    p.setPen(QPen(QColor(120, 90, 20), 2));
    p.drawEllipse(QPointF(32, 26), 20, 20);
    p.setBrush(QColor(130, 130, 130));
    p.drawRect(QRectF(24, 44, 16, 12));
    p.end();
    return image.save(path) || fail(QStringLiteral("can`t write ") + path);
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to) || fail(QStringLiteral("can`t copy %1 to %2").arg(from, to));
}

}  // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr,
                     "usage: tql_make_demo <package.baf> <project folder> <serial device> <work folder>\n");
        return 2;
    }
    const QString package = QFileInfo(args.at(1)).absoluteFilePath();
    const QDir project(args.at(2));
    const QString devicePath = NBIODevice::normalizeFullPath(
        QStringLiteral("ser://") + QFileInfo(args.at(3)).absoluteFilePath() + QStringLiteral(":9600:8:N:1"));
    QDir work(args.at(4));
    if ((!work.removeRecursively() && work.exists())
        || !QDir().mkpath(work.filePath(QStringLiteral("res/img")))) {
        fail(QStringLiteral("can`t make a fresh ") + work.path());
        return 1;
    }

    // The form goes into the package as a prepared copy whose icons come
    // from the resource package compiled from the pictures in res/img beside
    // the form; the pictures travel as the project's resources as well.
    const QString ui = work.filePath(QStringLiteral("panel.ui"));
    const QString uip = work.filePath(QStringLiteral("panel.uip"));
    bool ok =
        copyFile(project.filePath(QStringLiteral("panel.ui")), ui) && copyFile(ui, uip)
        && copyFile(project.filePath(QStringLiteral("main.qs")), work.filePath(QStringLiteral("main.qs")))
        && drawLamp(work.filePath(QStringLiteral("res/img/lamp.png")));
    QString rcc;
    if (ok) {
        rcc = TQLUiLoader::prepareUI(uip, ui);
        ok = !rcc.isEmpty() || fail(QStringLiteral("can`t compile the form's resources"));
    }
    ok = ok && writeServerData(work.filePath(QStringLiteral("demo.dat")), devicePath)
         && writeVariables(work.filePath(QStringLiteral("demo.var")))
         && writeConnection(work.filePath(QStringLiteral("demo.cm")), devicePath);
    if (!ok)
        return 1;

    // The package takes its files relative to the working folder.
    QDir::setCurrent(work.path());
    const QStringList files = {QStringLiteral("panel.rcc"), QStringLiteral("panel.uip"),
                               QStringLiteral("demo.cm"),   QStringLiteral("demo.dat"),
                               QStringLiteral("demo.var"),  QStringLiteral("main.qs")};
    TQAssembly assembly;
    if (!assembly.pack(package, files, {QStringLiteral("img/")})) {
        fail(QStringLiteral("can`t write ") + package);
        return 1;
    }
    std::printf("tql_make_demo: %s\n", qPrintable(package));
    return 0;
}
