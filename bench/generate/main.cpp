// Generation of a plant's server data and a full check of a large scheme,
// each beside the floor under it, in the same run.
//
//   tql_bench_generate [--devices N] [--runs R] [--quick]
//
// The plant: a server block whose line reaches 10 gateways; behind each, on
// one bus, N / 10 device modules (modules translate too, so the trace
// collects them), each module's object with a command, an event and a
// child named for the module. Per run:
//   generate  TQServerDataGenerator::generate: every block's object, both
//             traces, paths and plug-in chains, the file written;
//   write     a plain QDataStream write of the same object tree (read back
//             from the file) to a file: the floor of the file part.
// The check: 2,000 blocks, every 50th without a name and every 100th
// sharing one name with the next, and 200 buses:
//   check     TQSchemeProcess::checkForErrors into a list;
//   list      the same entries added to a list directly.
// The network: the server and 50 devices on one Ethernet bus, each device
// a TCP server on a port of its own that the server's socket view joins to
// a TCP client socket of the server:
//   ethernet  generation with the Ethernet bus plug-in, which is asked for
//             the paths of every pin pair and reads the bus's stored socket
//             view for them (loaded once, kept while the bytes stay);
//   plain     the same scheme on a bus without plug-in, each device pin
//             naming its path itself.
// Figures: median and p99 of the runs and the ratios of the medians.

#include <Ethernet/ethernetplugin.h>
#include <common/benchstats.h>
#include <common/ethernetviews.h>
#include <common/schemerig.h>
#include <shared/tqlserverdata.h>
#include <tql_architect/schemeprocess.h>
#include <tql_architect/server_data_generator.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace SchemeRig;

namespace {

const QString Bench = QStringLiteral("generate");
constexpr int Module = 5;
constexpr int EthernetBus = 3;
constexpr int EthernetDevices = 50;

double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

void addModuleType()
{
    BlockType module = core()->projectStorage.blockTypes.value(Device);
    module.id = Module;
    module.name = QStringLiteral("Module");
    module.flags = TQL::Gateway;
    core()->projectStorage.blockTypes.insert(Module, module);
}

BlockItem *buildPlant(BlockView &view, int devices)
{
    BlockItem *server = addBlock(view, Server, QStringLiteral("server"), {QStringLiteral("485")});
    pin(server, QStringLiteral("485"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS1:9600"));
    QList<BlockItemPin *> line{pin(server, QStringLiteral("485"))};
    const int perGate = qMax(1, devices / 10);
    for (int g = 0; g < 10; ++g) {
        BlockItem *gate = addBlock(view, Gateway, QStringLiteral("gate%1").arg(g),
                                   {QStringLiteral("up"), QStringLiteral("down")}, Plain, 200);
        gate->addProperty(QStringLiteral("address"), g);
        line.append(pin(gate, QStringLiteral("up")));
        QList<BlockItemPin *> bus{pin(gate, QStringLiteral("down"))};
        for (int d = 0; d < perGate; ++d) {
            BlockItem *module = addBlock(view, Module, QStringLiteral("m%1_%2").arg(g).arg(d),
                                         {QStringLiteral("bus")}, Plain, 400);
            module->addProperty(QStringLiteral("id"), d);
            bus.append(pin(module, QStringLiteral("bus")));
        }
        join(view, bus);
    }
    join(view, line);
    return server;
}

void addEthernetBus()
{
    BusType ethernet;
    ethernet.id = EthernetBus;
    ethernet.name = QStringLiteral("Ethernet");
    ethernet.plugin = QStringLiteral("Ethernet bus plugin");
    core()->projectStorage.buses.insert(ethernet.id, ethernet);
}

void setSockets(BlockItemPin *pin, const QString &ip, int kind, const QList<int> &ports)
{
    const KEL::Enum fixed({QStringLiteral("Fixed sockets (for static TCP or UDP connection numbers)"),
                           QStringLiteral("Variable sockets (for dynamic configuration)")},
                          0);
    pin->addProperty(QStringLiteral("Socket parameters"), QVariant::fromValue(fixed), QString(), 3);
    pin->addProperty(QStringLiteral("IP Address"), ip);
    pin->addProperty(QStringLiteral("Sockets count"), ports.size(), QString(), 3);
    for (int i = 0; i < ports.size(); ++i) {
        pin->addProperty(QStringLiteral("Socket %1 Type").arg(i),
                         QVariant::fromValue(KEL::Enum(EthernetView::portTypeNames(), kind)));
        pin->addProperty(QStringLiteral("Socket %1 Port").arg(i), ports.at(i));
    }
}

// The server and the devices on one bus of the type; on the Ethernet bus
// the socket view is built and stored as "Build view" stores it, on the
// plain one each device pin names its path.
BlockItem *buildNetwork(BlockView &view, int busType)
{
    BlockItem *server = addBlock(view, Server, QStringLiteral("server"), {QStringLiteral("eth")}, busType);
    QList<BlockItemPin *> pins{pin(server, QStringLiteral("eth"))};
    QList<int> ports;
    for (int d = 0; d < EthernetDevices; ++d) {
        BlockItem *device =
            addBlock(view, Device, QStringLiteral("d%1").arg(d), {QStringLiteral("bus")}, busType, 300);
        device->setPos(300, d * 40);
        BlockItemPin *p = pin(device, QStringLiteral("bus"));
        const QString ip = QStringLiteral("10.0.%1.%2").arg(d / 200).arg(d % 200 + 10);
        ports.append(1000 + d);
        if (busType == EthernetBus)
            setSockets(p, ip, EthernetView::TCP_Server, {1000 + d});
        pins.append(p);
    }
    BlockBusItem *bus = join(view, pins);
    if (busType != EthernetBus) {
        // Without plug-in the server's pin names the one path.
        pins.first()->addProperty(QStringLiteral("device"), QStringLiteral("eth://TCP:10.0.0.17:1007"));
        return server;
    }
    setSockets(pins.first(), QStringLiteral("10.0.0.2"), EthernetView::TCP_Client, ports);
    EthernetView socketView;
    for (const BlockItemPin *p : qAsConst(pins)) {
        EthernetView::EthernetBlock d;
        d.name = EthernetPlugin::createEthBlockName(p);
        d.ip = p->propertyValueByName(QStringLiteral("IP Address")).toString();
        d.pos = p->block()->pos();
        const int count = p->propertyValueByName(QStringLiteral("Sockets count")).toInt();
        for (int i = 0; i < count; ++i)
            d.pins.append(EthernetViews::socket(
                p->propertyValueByName(QStringLiteral("Socket %1 Type").arg(i))
                    .value<KEL::Enum>()
                    .selectedValue(),
                p->propertyValueByName(QStringLiteral("Socket %1 Port").arg(i)).toInt()));
        socketView.addNewBlock(d);
    }
    socketView.connectBlocks();
    bus->addProperty(QStringLiteral("_ethernet_view_"), socketView.save(), QString(), 6);
    return server;
}

void buildCheckScheme(BlockView &view, int blocks)
{
    for (int i = 0; i < blocks; ++i) {
        QString name = QStringLiteral("b%1").arg(i);
        if (i % 50 == 0)
            name.clear();
        else if (i % 100 == 1)
            name = QStringLiteral("shared%1").arg(i / 100);
        else if (i % 100 == 2)
            name = QStringLiteral("shared%1").arg(i / 100);
        BlockItem *block =
            addBlock(view, Device, name, {QStringLiteral("a"), QStringLiteral("b")}, Plain, i * 10);
        if (i % 10 == 0 && i > 0)
            join(view, {pin(view.blocks().at(i - 1), QStringLiteral("b")), pin(block, QStringLiteral("a"))});
    }
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int devices = 1000, runs = 5, checkBlocks = 2000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            devices = 200;
            checkBlocks = 400;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--devices") && i + 1 < args.size()) {
            devices = qMax(10, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_generate [--devices N] [--runs R] [--quick]\n");
            return 2;
        }
    }
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    core()->projectDir = dir.path();
    core()->reloadPlugins();
    fillStorage();
    addModuleType();
    addEthernetBus();
    if (!core()->busPlugin(EthernetBus)) {
        fprintf(stderr, "[bench] the Ethernet bus plug-in is not in TQ_Plugins\n");
        return 1;
    }

    BlockView plant;
    BlockItem *server = buildPlant(plant, devices);
    core()->generator->view = &plant;
    const QString file = dir.filePath(QStringLiteral("plant.dat"));
    const QString floorFile = dir.filePath(QStringLiteral("floor.dat"));
    QVector<double> generate, write;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        if (!core()->generator->generate(server, file, PropertyStorage())) {
            fprintf(stderr, "[bench] generation failed\n");
            return 1;
        }
        generate.append(ms(clock));
        TQL::ServerData data;
        if (!data.load(file) || data.root.children.size() != 10 + (devices / 10) * 10) {
            fprintf(stderr, "[bench] the file holds %d objects\n", int(data.root.children.size()));
            return 1;
        }
        clock.restart();
        {
            QFile out(floorFile);
            if (!out.open(QIODevice::WriteOnly))
                return 1;
            QDataStream stream(&out);
            stream.setVersion(12);
            stream << data.root;
        }
        write.append(ms(clock));
    }
    fprintf(stderr, "[bench] %d blocks, file of %lld bytes\n", int(plant.blocks().size()),
            QFileInfo(file).size());

    // The same network on an Ethernet bus and on a bus without plug-in.
    QVector<double> ethernet, plain;
    for (const int busType : {int(EthernetBus), int(Plain)}) {
        BlockView network;
        BlockItem *host = buildNetwork(network, busType);
        core()->generator->view = &network;
        const QString out = dir.filePath(QStringLiteral("network.dat"));
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            if (!core()->generator->generate(host, out, PropertyStorage())) {
                fprintf(stderr, "[bench] generation of the network failed\n");
                return 1;
            }
            (busType == EthernetBus ? ethernet : plain).append(ms(clock));
        }
        TQL::ServerData data;
        const TQL::Command set =
            data.load(out) ? data.root.object(QStringLiteral("d7")).commands.value(QStringLiteral("set"))
                           : TQL::Command();
        if (set.devicePaths.isEmpty() || !set.devicePaths.first().contains(QLatin1String("10.0.0.17:1007"))) {
            fprintf(stderr, "[bench] the network's paths are wrong (bus type %d): %s\n", busType,
                    qPrintable(QStringList(set.devicePaths).join(QLatin1Char(' '))));
            return 1;
        }
    }
    core()->generator->view = nullptr;

    BlockView scheme;
    buildCheckScheme(scheme, checkBlocks);
    QListWidget list;
    core()->schemeProcess->view = &scheme;
    core()->schemeProcess->setErrorsList(&list);
    QVector<double> check, fill;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        core()->schemeProcess->checkForErrors();
        check.append(ms(clock));
        QStringList texts;
        for (int i = 0; i < list.count(); ++i)
            texts << list.item(i)->text();
        if (texts.isEmpty()) {
            fprintf(stderr, "[bench] the check found nothing\n");
            return 1;
        }
        QListWidget floor;
        clock.restart();
        for (const QString &text : qAsConst(texts))
            floor.addItem(new QListWidgetItem(QIcon(), text));
        fill.append(ms(clock));
    }
    fprintf(stderr, "[bench] check of %d blocks: %d entries\n", checkBlocks, list.count());
    core()->schemeProcess->setErrorsList(nullptr);

    const BenchStats g = benchStats(generate), w = benchStats(write), c = benchStats(check),
                     f = benchStats(fill);
    benchResult(Bench, QStringLiteral("generate, %1 devices behind 10 gateways").arg(devices), g,
                QStringLiteral("ms"), QStringLiteral("objects, traces, file"));
    benchResult(Bench, QStringLiteral("QDataStream write of the same tree"), w, QStringLiteral("ms"),
                QStringLiteral("floor"));
    benchValue(Bench, QStringLiteral("generate / plain write"), g.median / w.median, QStringLiteral("x"));
    const BenchStats e = benchStats(ethernet), p = benchStats(plain);
    benchResult(Bench, QStringLiteral("generate, %1 devices on an Ethernet bus").arg(EthernetDevices), e,
                QStringLiteral("ms"), QStringLiteral("stored view loaded once per bus"));
    benchResult(Bench, QStringLiteral("the same on a bus without plug-in"), p, QStringLiteral("ms"),
                QStringLiteral("floor"));
    benchValue(Bench, QStringLiteral("Ethernet / plain bus"), e.median / p.median, QStringLiteral("x"));
    benchResult(Bench, QStringLiteral("full check, %1 blocks").arg(checkBlocks), c, QStringLiteral("ms"),
                QStringLiteral("rules and plug-ins"));
    benchResult(Bench, QStringLiteral("the same entries into a list"), f, QStringLiteral("ms"),
                QStringLiteral("floor"));
    benchValue(Bench, QStringLiteral("check / list fill"), c.median / f.median, QStringLiteral("x"));
    return 0;
}
