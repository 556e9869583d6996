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
// Figures: median and p99 of the runs and the ratios of the medians.

#include <common/benchstats.h>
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
    fillStorage();
    addModuleType();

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
    benchResult(Bench, QStringLiteral("full check, %1 blocks").arg(checkBlocks), c, QStringLiteral("ms"),
                QStringLiteral("rules and plug-ins"));
    benchResult(Bench, QStringLiteral("the same entries into a list"), f, QStringLiteral("ms"),
                QStringLiteral("floor"));
    benchValue(Bench, QStringLiteral("check / list fill"), c.median / f.median, QStringLiteral("x"));
    return 0;
}
