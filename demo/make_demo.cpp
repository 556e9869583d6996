// tql_make_demo <package.baf> <project folder> <serial device> <work folder>
//
// Builds the demo's project package the way the project designer would:
// the server data (a lamp and a sensor block whose commands and events are
// hex-language templates on one serial device), the connection model naming
// that device, the variables, the panel form with its compiled resource
// package (the lamp picture is drawn here), and the main script, all packed
// into one package. The device is a path that the demo's runner links to one
// end of a pseudo-terminal pair; a relative path stays relative, so the
// server opens it in its working folder (the installed demo's line).
// Exit status 0 on success, 1 on failure.

#include <demo_blocks/demoblocks.h>
#include <neb/nbiodevice.h>
#include <shared/tqassembly.h>
#include <shared/tqlserverdata.h>
#include <ui_tools/tqluiloader.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

const QString DeviceName = QStringLiteral("bus");

bool fail(const QString &text)
{
    std::fprintf(stderr, "tql_make_demo: %s\n", qPrintable(text));
    return false;
}

bool writeServerData(const QString &path, const QString &devicePath)
{
    const quint32 plugin = DemoBlocks::hexLangId();
    if (!plugin)
        return fail(QStringLiteral("the HexLang plug-in is not built in"));
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("Lamp"),
                        DemoBlocks::placed(DemoBlocks::lampType(), 1, devicePath, plugin));
    data.root.addObject(QStringLiteral("Sensor"),
                        DemoBlocks::placed(DemoBlocks::sensorType(), 2, devicePath, plugin));
    data.projectProperties.addProperty(QStringLiteral("name"), QString::fromLatin1(DemoBlocks::ProjectName));
    data.projectProperties.addProperty(QStringLiteral("key"), QString::fromLatin1(DemoBlocks::AccessKey));
    return data.save(path) || fail(QStringLiteral("can`t write ") + path);
}

bool writeVariables(const QString &path)
{
    return DemoBlocks::writeVariables(path) || fail(QStringLiteral("can`t write ") + path);
}

bool writeConnection(const QString &path, const QString &devicePath)
{
    return DemoBlocks::writeConnection(path, {qMakePair(DeviceName, devicePath)})
           || fail(QStringLiteral("can`t write ") + path);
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
    const QFileInfo device(args.at(3));
    const QString devicePath =
        NBIODevice::normalizeFullPath(QStringLiteral("ser://")
                                      + (device.isRelative() ? device.filePath() : device.absoluteFilePath())
                                      + QStringLiteral(":9600:8:N:1"));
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
        && (DemoBlocks::drawLamp(work.filePath(QStringLiteral("res/img/lamp.png")))
            || fail(QStringLiteral("can`t write the lamp picture")));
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
