// The integrator's road from a system scheme to a served panel, stage by
// stage, beside the direct way of making the same package, in one run.
//
//   tql_bench_design [--devices N] [--runs R] [--quick]
//
// The scheme, built in the system designer's window (offscreen) from a
// project whose device database holds the demo's lamp and sensor types:
// the "TQL-MH-1" main-server block, N / 2 lamps on an RS-485 bus from its
// "485" pin and N / 2 sensors on a USB bus from its "USB0" pin, each pin's
// "device" a pseudo-terminal. Saved and opened again, as a user comes back
// to it. Per run:
//   generate  the block's "Generate DB" action: the connection model
//             (".cm") and the server data (".dat") through the designer's
//             action code;
//   open      the project designer's window takes the arguments "Edit
//             server" gives it and opens the project (form, data,
//             variables, connection model, the demo's script);
//   build     its Build action's code writes the package;
//   start     the real server (private home, inside a private network
//             namespace where one can be made) started on the package until
//             a scripted panel has form, full state and ready request.
// Beside them, the same server data written straight with
// TQL::ServerData::save from the demo's objects, its form prepared and the
// members packed with TQAssembly::pack as the demo's maker does; the same
// project files packed by tar czf; and the server started on the direct
// package. Figures: median and p99 of the runs and the ratios of the medians.

#include <MainServer/mainserverplugin.h>
#include <common/benchstats.h>
#include <common/devicedbfixture.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/schemerig.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <demo_blocks/demoblocks.h>
#include <kel/keltypes.h>
#include <neb/nbiodevice.h>
#include <shared/tqassembly.h>
#include <shared/tqlserverdata.h>
#include <shared/tqlserverproject.h>
#include <shared/tqruntime.h>
#include <tql_architect/tql_architect.h>
#include <tqlstudio/tql_studio.h>
#include <ui_tools/tqluiloader.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

using namespace SchemeRig;

namespace {

const QString Bench = QStringLiteral("design");
constexpr int Rs485 = 1;
constexpr int Usb = 2;
constexpr int LampType = 10;
constexpr int SensorType = 11;
// One byte addresses a device on its bus: past 250 the addresses repeat,
// which neither generation nor the server's start looks at.
constexpr int Addresses = 250;

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

bool fail(const QString &text)
{
    fprintf(stderr, "[bench] %s\n", qPrintable(text));
    return false;
}

int stop(const QString &text)
{
    fail(text);
    return 1;
}

QString lampName(int i)
{
    return i == 0 ? QStringLiteral("Lamp") : QStringLiteral("Lamp%1").arg(i + 1);
}

QString sensorName(int i)
{
    return i == 0 ? QStringLiteral("Sensor") : QStringLiteral("Sensor%1").arg(i + 1);
}

int address(int i)
{
    return i % Addresses + 1;
}

QString serialPath(const QString &link)
{
    return NBIODevice::normalizeFullPath(QStringLiteral("ser://") + link + QStringLiteral(":9600:8:N:1"));
}

BlockType deviceType(int id, const QString &name, const TQL::Object &object, int bus, const QString &busName)
{
    BlockType type;
    type.id = id;
    type.name = name;
    type.object = object;
    type.model = modelOf({QStringLiteral("bus")}, bus);
    type.properties.addProperty(QStringLiteral("name"), name);
    type.properties.addProperty(QStringLiteral("address"), 1);
    TQPluginBaseBlock::configurePin(type, QStringLiteral("bus"), busName, QStringLiteral("HexLang"));
    return type;
}

// The demo's lamp and sensor types and the two bus types, as the project's
// device database file.
bool writeDatabase(const QString &file)
{
    TQDatabaseStorage storage;
    storage.blockTypes.insert(LampType, deviceType(LampType, QStringLiteral("Lamp"), DemoBlocks::lampType(),
                                                   Rs485, QStringLiteral("RS-485")));
    storage.blockTypes.insert(SensorType, deviceType(SensorType, QStringLiteral("Sensor"),
                                                     DemoBlocks::sensorType(), Usb, QStringLiteral("USB")));
    for (const auto &b :
         {qMakePair(Rs485, QStringLiteral("RS-485")), qMakePair(Usb, QStringLiteral("USB"))}) {
        BusType bus;
        bus.id = b.first;
        bus.name = b.second;
        // A USB bus joins a host and its devices; its plug-in gives the
        // pins their "device".
        if (b.first == Usb)
            bus.plugin = QStringLiteral("USB bus plugin");
        storage.buses.insert(bus.id, bus);
    }
    DeviceDbFixture::Connection c(file);
    return storage.save(c.db);
}

int mainServerType()
{
    const auto &types = core()->pluginStorage.blockTypes;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        if (it->name == QLatin1String("TQL-MH-1"))
            return it.key();
    return 0;
}

BlockItem *blockNamed(BlockView &view, const QString &name)
{
    for (BlockItem *block : view.blocks())
        if (block->propertyValueByName(QStringLiteral("name")).toString() == name)
            return block;
    return nullptr;
}

// The scheme in the window's view; false when a block or bus is refused.
// *lastDrops: the drops of the last ten blocks, ms each.
bool buildScheme(TQDesignerView &view, int devices, const QString &lampLink, const QString &sensorLink,
                 QVector<double> *lastDrops)
{
    BlockItem *server = dropped(view, mainServerType(), QPointF(0, 0), 1);
    if (!server)
        return stop(QStringLiteral("no TQL-MH-1 type: is the main-server plug-in in TQ_Plugins?"));
    server->setPropertyValue(QStringLiteral("name"), QStringLiteral("house"));
    KEL::File project = server->propertyValueByName(QStringLiteral("project file")).value<KEL::File>();
    project.path = QStringLiteral("house.tqproj");
    server->setPropertyValue(QStringLiteral("project file"), QVariant::fromValue(project));
    BlockItemPin *rs485 = pin(server, QStringLiteral("485"));
    BlockItemPin *usb = pin(server, QStringLiteral("USB0"));
    if (!rs485 || !usb)
        return fail(QStringLiteral("the main-server block lacks its 485 or USB0 pin"));
    rs485->setPropertyValue(QStringLiteral("device"), serialPath(lampLink));
    if (!usb->setPropertyValue(QStringLiteral("device"), serialPath(sensorLink)))
        return fail(QStringLiteral("the USB0 pin has no \"device\": is the USB bus plug-in in TQ_Plugins?"));
    QList<BlockItemPin *> lamps{rs485}, sensors{usb};
    for (int i = 0; i < devices; ++i) {
        const bool lamp = i % 2 == 0;
        const int n = i / 2;
        QElapsedTimer clock;
        clock.start();
        BlockItem *block = dropped(view, lamp ? LampType : SensorType,
                                   QPointF(300 + (n % 25) * 120, (lamp ? 0 : 4000) + (n / 25) * 120));
        if (i >= devices - 10)
            *lastDrops << ms(clock);
        if (!block)
            return fail(QStringLiteral("the device types are not in the database"));
        block->setPropertyValue(QStringLiteral("name"), lamp ? lampName(n) : sensorName(n));
        block->setPropertyValue(QStringLiteral("address"), address(n));
        (lamp ? lamps : sensors).append(pin(block, QStringLiteral("bus")));
    }
    if (!join(view, lamps) || !join(view, sensors))
        return fail(QStringLiteral("the buses were refused"));
    return true;
}

// The same devices straight from the demo's objects.
TQL::ServerData directData(int devices, const QString &lampLink, const QString &sensorLink)
{
    const quint32 plugin = DemoBlocks::hexLangId();
    TQL::ServerData data;
    for (int i = 0; i < devices; ++i) {
        const int n = i / 2;
        if (i % 2 == 0)
            data.root.addObject(lampName(n), DemoBlocks::placed(DemoBlocks::lampType(), address(n),
                                                                serialPath(lampLink), plugin));
        else
            data.root.addObject(sensorName(n), DemoBlocks::placed(DemoBlocks::sensorType(), address(n),
                                                                  serialPath(sensorLink), plugin));
    }
    data.projectProperties.addProperty(QStringLiteral("name"), QString::fromLatin1(DemoBlocks::ProjectName));
    data.projectProperties.addProperty(QStringLiteral("key"), QString::fromLatin1(DemoBlocks::AccessKey));
    return data;
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to) || fail(QStringLiteral("cannot copy %1 to %2").arg(from, to));
}

// The project's own files in the folder: the demo's form and script, the
// lamp picture, the variables and the project record.
bool writeProject(const QDir &folder)
{
    const QDir demo(QStringLiteral(TQL_DEMO_PROJECT_DIR));
    if (!QDir().mkpath(folder.filePath(QStringLiteral("res/img")))
        || !copyFile(demo.filePath(QStringLiteral("panel.ui")), folder.filePath(QStringLiteral("house.ui")))
        || !copyFile(demo.filePath(QStringLiteral("main.qs")), folder.filePath(QStringLiteral("main.qs")))
        || !DemoBlocks::drawLamp(folder.filePath(QStringLiteral("res/img/lamp.png")))
        || !DemoBlocks::writeVariables(folder.filePath(QStringLiteral("house.var"))))
        return fail(QStringLiteral("the project files were not written"));
    TQL::ServerProject project;
    project.addScriptFile(QStringLiteral("main.qs"));
    project.mainScript = QStringLiteral("main.qs");
    project.makeEmptyNames(QStringLiteral("house.tqproj"));
    return project.save(folder.filePath(QStringLiteral("house.tqproj")))
           || fail(QStringLiteral("the project record was not written"));
}

// Starts the server on the package until a panel is served: milliseconds
// from starting the program, and until it ran as main.
bool serve(ServerRig &rig, const QString &package, QVector<double> *served, QVector<double> *main,
           QString *error)
{
    waitUntil([] { return !ServerRig::serverPortTaken(); }, 60000);
    if (!rig.startServer(package, error, {}, 60000))
        return false;
    ScriptedPanel panel;
    QString why;
    if (!panel.connect() || !panel.admit(QString::fromLatin1(DemoBlocks::AccessKey), &why, 60000)) {
        *error = QStringLiteral("no panel served: ") + why + QStringLiteral("\n")
                 + QString::fromLocal8Bit(rig.serverOutput().right(6000));
        return false;
    }
    *served << (steadyNs() - rig.startNs()) / 1e6;
    *main << double(rig.startMs());
    if (!panel.widget<QWidget>(QStringLiteral("lampState"))) {
        *error = QStringLiteral("the served form has no lampState");
        return false;
    }
    panel.close();
    rig.stopServer();
    return true;
}

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

}  // namespace

int main(int argc, char **argv)
{
    // The server's port and discovery stay inside a network of our own.
    NetnsRig::reexecInside(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before any stream: this process and the server share the
    // default pass phrases.
    ServerRig rig;
    QApplication app(argc, argv);
    int devices = 1000, runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            devices = 200;
            runs = 2;
        } else if (args.at(i) == QLatin1String("--devices") && i + 1 < args.size()) {
            devices = qMax(2, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_design [--devices N] [--runs R] [--quick]\n");
            return 2;
        }
    }
    if (!rig.isValid() || !rig.home().apply())
        return fail(QStringLiteral("no private home"));
    fprintf(stderr, "[bench] %s%s\n", qPrintable(benchMachine()),
            NetnsRig::inside() ? ", in a private network namespace" : "");

    PtyPair lampLine, sensorLine;
    const QString lampLink = rig.path(QStringLiteral("tty-lamps"));
    const QString sensorLink = rig.path(QStringLiteral("tty-sensors"));
    if (!lampLine.start(lampLink) || !sensorLine.start(sensorLink))
        return stop(QStringLiteral("no pseudo-terminal pair: ") + lampLine.error() + sensorLine.error());

    // Every start of a benchmark lasts less than the ten seconds after
    // which the server stops counting it as a failed one.
    if (!TestFiles::writeFile(rig.path(QStringLiteral("config/TQL/TQL_Server/server")),
                              "max_failures = 100000\n"))
        return stop(QStringLiteral("cannot write the server's configuration"));

    // The designer's project: its device database and the project files.
    const QDir folder(rig.path(QStringLiteral("projects/house")));
    QDir().mkpath(folder.path());
    core()->setCurrentProject(folder.path());
    const QString database = core()->database.databaseName();
    if (!writeDatabase(database))
        return stop(QStringLiteral("the device database was not written"));
    core()->setDatabaseFile(database);
    core()->reloadPlugins();
    if (!writeProject(folder))
        return 1;

    // The scheme, saved and opened again in a fresh window.
    const QString schemeFile = folder.filePath(QStringLiteral("house.tql"));
    double buildSchemeMs = 0;
    QVector<double> lastDrops;
    {
        TQDesigner writer;
        QElapsedTimer clock;
        clock.start();
        if (!buildScheme(*writer.schemeView(), devices, lampLink, sensorLink, &lastDrops))
            return 1;
        buildSchemeMs = ms(clock);
        if (!writer.save(schemeFile))
            return stop(QStringLiteral("the scheme was not saved"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TQDesigner designer;
    if (!designer.load(schemeFile))
        return stop(QStringLiteral("the scheme did not open"));
    BlockItem *server = blockNamed(*designer.schemeView(), QStringLiteral("house"));
    auto *plugin = qobject_cast<TQPluginBaseBlock *>(core()->blockPlugin(server));
    TQPluginBase::PluginAction generateAction;
    for (const TQPluginBase::PluginAction &a :
         plugin ? plugin->addActions(server) : QList<TQPluginBase::PluginAction>())
        if (a.name == QLatin1String("generate_db"))
            generateAction = a;
    if (generateAction.name.isEmpty())
        return stop(QStringLiteral("the main-server block has no \"Generate DB\" action"));
    core()->projectProperties.addProperty(QStringLiteral("name"),
                                          QString::fromLatin1(DemoBlocks::ProjectName));
    core()->projectProperties.addProperty(QStringLiteral("key"), QString::fromLatin1(DemoBlocks::AccessKey));
    fprintf(stderr, "[bench] scheme of %d blocks, %d buses, file of %lld bytes\n",
            int(designer.schemeView()->blocks().size()), int(designer.schemeView()->buses().size()),
            fileSize(schemeFile));

    // The direct way's folder: the same form, script, picture and variables.
    const QDir direct(rig.path(QStringLiteral("direct")));
    if (!QDir().mkpath(direct.filePath(QStringLiteral("res/img")))
        || !copyFile(folder.filePath(QStringLiteral("house.ui")), direct.filePath(QStringLiteral("panel.ui")))
        || !copyFile(folder.filePath(QStringLiteral("main.qs")), direct.filePath(QStringLiteral("main.qs")))
        || !copyFile(folder.filePath(QStringLiteral("house.var")),
                     direct.filePath(QStringLiteral("house.var")))
        || !copyFile(folder.filePath(QStringLiteral("res/img/lamp.png")),
                     direct.filePath(QStringLiteral("res/img/lamp.png"))))
        return 1;
    const TQL::ServerData data = directData(devices, lampLink, sensorLink);

    const QString package = rig.path(QStringLiteral("house.baf"));
    const QString directPackage = rig.path(QStringLiteral("direct.baf"));
    const QString tarball = rig.path(QStringLiteral("house.tgz"));
    QVector<double> generate, save, open, build, pack, tar;
    int objects = 0;
    {
        TqlStudio studio;
        for (int r = 0; r < runs; ++r) {
            QDir::setCurrent(folder.path());
            QFile::remove(folder.filePath(QStringLiteral("house.dat")));
            QElapsedTimer clock;
            clock.start();
            core()->pluginBlockAction(server, generateAction);
            generate << ms(clock);
            TQL::ServerData generated;
            if (!generated.load(folder.filePath(QStringLiteral("house.dat")))
                || !QFileInfo::exists(folder.filePath(QStringLiteral("house.cm"))))
                return stop(QStringLiteral("generation wrote no .dat and .cm"));
            objects = generated.root.children.size();
            if (objects < devices)
                return stop(QStringLiteral("the server data holds %1 objects").arg(objects));
            // Both lines traced: each device's command goes out on its line.
            for (const auto &c : {qMakePair(QStringLiteral("Lamp"), QStringLiteral("set")),
                                  qMakePair(QStringLiteral("Sensor"), QStringLiteral("read"))}) {
                const TQL::Object object = generated.root.object(c.first);
                const NBStringList paths = object.commands.value(c.second).devicePaths;
                if (paths.isEmpty())
                    return stop(QStringLiteral("%1.%2 has no device path (commands: %3)")
                                    .arg(c.first, c.second, QStringList(object.commands.keys()).join(' ')));
            }

            clock.restart();
            studio.procArguments(MainServerPlugin::editArguments(QStringLiteral("house.tqproj")));
            if (!studio.load(folder.filePath(QStringLiteral("house.tqproj"))))
                return stop(QStringLiteral("the project designer did not open the project"));
            open << ms(clock);
            clock.restart();
            if (!studio.makeAssembly(package))
                return stop(QStringLiteral("the package was not built"));
            build << ms(clock);

            // The direct way, in its own folder (the package takes its
            // members relative to the working folder).
            QDir::setCurrent(direct.path());
            clock.restart();
            if (!data.save(direct.filePath(QStringLiteral("house.dat")))
                || !DemoBlocks::writeConnection(
                    direct.filePath(QStringLiteral("house.cm")),
                    {qMakePair(QStringLiteral("lamps"), serialPath(lampLink)),
                     qMakePair(QStringLiteral("sensors"), serialPath(sensorLink))}))
                return stop(QStringLiteral("the direct server data was not written"));
            save << ms(clock);
            clock.restart();
            if (!copyFile(QStringLiteral("panel.ui"), QStringLiteral("panel.uip")))
                return 1;
            const QString rcc =
                TQLUiLoader::prepareUI(QStringLiteral("panel.uip"), QStringLiteral("panel.ui"));
            if (rcc.isEmpty()
                || !TQAssembly().pack(directPackage,
                                      {QStringLiteral("panel.rcc"), QStringLiteral("panel.uip"),
                                       QStringLiteral("house.cm"), QStringLiteral("house.dat"),
                                       QStringLiteral("house.var"), QStringLiteral("main.qs")},
                                      {QStringLiteral("img/")}))
                return stop(QStringLiteral("the direct package was not packed"));
            pack << ms(clock);

            // tar czf of the project's files as they lie in its folder.
            QDir::setCurrent(folder.path());
            clock.restart();
            QProcess peer;
            peer.start(QStringLiteral("tar"),
                       {QStringLiteral("czf"), tarball, QStringLiteral("house.tqproj"),
                        QStringLiteral("house.ui"), QStringLiteral("main.qs"), QStringLiteral("house.dat"),
                        QStringLiteral("house.var"), QStringLiteral("house.cm"), QStringLiteral("house.tql"),
                        QFileInfo(database).fileName(), QStringLiteral("res/img")});
            if (!peer.waitForFinished(120000) || peer.exitCode() != 0)
                return stop(QStringLiteral("tar failed: ")
                            + QString::fromLocal8Bit(peer.readAllStandardError()));
            tar << ms(clock);
        }
    }
    fprintf(stderr,
            "[bench] %d objects; .dat %lld bytes (direct %lld); packages %lld and %lld bytes, tar %lld\n",
            objects, fileSize(folder.filePath(QStringLiteral("house.dat"))),
            fileSize(direct.filePath(QStringLiteral("house.dat"))), fileSize(package),
            fileSize(directPackage), fileSize(tarball));

    // The server on each package in turn.
    QVector<double> served, main, directServed, directMain;
    QString error;
    for (int r = 0; r < runs; ++r) {
        if (!serve(rig, package, &served, &main, &error))
            return stop(QStringLiteral("designed package: ") + error);
        if (!serve(rig, directPackage, &directServed, &directMain, &error))
            return stop(QStringLiteral("direct package: ") + error);
    }

    const BenchStats g = benchStats(generate), s = benchStats(save), o = benchStats(open),
                     b = benchStats(build), p = benchStats(pack), t = benchStats(tar), v = benchStats(served),
                     m = benchStats(main), dv = benchStats(directServed), dm = benchStats(directMain);
    const QString sizes = QStringLiteral("%1 devices").arg(devices);
    // Not a stage of the road: the window's undo history keeps a snapshot
    // of the whole scheme for every drop, so a drop costs more the larger
    // the scheme.
    benchValue(Bench, QStringLiteral("drop %1 blocks and join 2 buses in the window").arg(devices + 1),
               buildSchemeMs, QStringLiteral("ms"), QStringLiteral("once; an undo snapshot per drop"));
    benchResult(Bench, QStringLiteral("one drop into a scheme of %1 blocks").arg(devices - 9),
                benchStats(lastDrops), QStringLiteral("ms"), QStringLiteral("the last ten drops"));
    benchResult(Bench, QStringLiteral("generate .dat and .cm, %1").arg(sizes), g, QStringLiteral("ms"),
                QStringLiteral("the block's action; %1 bytes")
                    .arg(fileSize(folder.filePath(QStringLiteral("house.dat")))));
    benchResult(Bench, QStringLiteral("ServerData::save of the same devices and the .cm"), s,
                QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(fileSize(direct.filePath(QStringLiteral("house.dat")))));
    benchValue(Bench, QStringLiteral("generate / save"), g.median / s.median, QStringLiteral("x"));
    benchResult(Bench, QStringLiteral("open the project in the project designer"), o, QStringLiteral("ms"),
                QStringLiteral("form, data, variables, model, script"));
    benchResult(Bench, QStringLiteral("build the package"), b, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(fileSize(package)));
    benchResult(Bench, QStringLiteral("prepare the form and TQAssembly::pack"), p, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(fileSize(directPackage)));
    benchResult(Bench, QStringLiteral("tar czf of the project files"), t, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(fileSize(tarball)));
    benchValue(Bench, QStringLiteral("build / pack"), b.median / p.median, QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("build / tar czf"), b.median / t.median, QStringLiteral("x"));
    benchResult(Bench, QStringLiteral("start on the built package: until main"), m, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("start on the built package: until a panel is served"), v,
                QStringLiteral("ms"), QStringLiteral("form, full state and ready request"));
    benchResult(Bench, QStringLiteral("start on the direct package: until main"), dm, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("start on the direct package: until a panel is served"), dv,
                QStringLiteral("ms"));
    benchValue(Bench, QStringLiteral("served: built / direct package"), v.median / dv.median,
               QStringLiteral("x"));
    const double road = g.median + o.median + b.median + v.median;
    const double straight = s.median + p.median + dv.median;
    benchValue(Bench, QStringLiteral("the road: generate + open + build + start"), road, QStringLiteral("ms"),
               QStringLiteral("sum of the medians"));
    benchValue(Bench, QStringLiteral("the direct way: save + pack + start"), straight, QStringLiteral("ms"),
               QStringLiteral("sum of the medians"));
    benchValue(Bench, QStringLiteral("road / direct way"), road / straight, QStringLiteral("x"));
    return 0;
}
