// The system designer from its window's construction to the first painted
// window with a scheme open, beside the two loads under it, in the same
// run on the same files.
//
//   tql_bench_architect [--types N] [--blocks B] [--runs R] [--quick]
//
// The project: N device types (default 5,000) of 8 pins each in its device
// database, and a scheme file of B blocks (default 2,000) of those types,
// every tenth pair joined by a bus. Per run:
//   storage  TQDatabaseStorage::load of the project database (the records
//            and one prepared block item per type);
//   scheme   TQDesignerView::load of the scheme's view bytes, the types
//            loaded (the block view's own scheme load);
//   window   a new TQDesigner, the scheme file opened (which makes its
//            folder the current project and so loads the database too),
//            shown, until the scheme view has painted once.
// Figures: median and p99 of the runs; the window against storage plus
// scheme, as a ratio of the medians.

#include <common/benchstats.h>
#include <common/devicedbfixture.h>
#include <common/schemerig.h>
#include <common/scratchhome.h>
#include <tql_architect/tql_architect.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString Bench = QStringLiteral("architect");

// Counts the paints of one widget.
class PaintWatch : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void fillTypes(TQDatabaseStorage &storage, int count)
{
    QStringList pins;
    for (int p = 0; p < 8; ++p)
        pins << QStringLiteral("p%1").arg(p);
    const QByteArray model = SchemeRig::modelOf(pins, SchemeRig::Plain);
    for (int id = 1; id <= count; ++id) {
        BlockType type;
        type.id = id;
        type.name = QStringLiteral("type %1").arg(id);
        type.description = QStringLiteral("device type number %1").arg(id);
        type.model = model;
        type.properties.addProperty(QStringLiteral("name"), QStringLiteral("dev"));
        type.properties.addProperty(QStringLiteral("id"), id);
        storage.blockTypes.insert(id, type);
    }
    BusType plain;
    plain.id = SchemeRig::Plain;
    plain.name = QStringLiteral("plain");
    storage.buses.insert(plain.id, plain);
}

}  // namespace

int main(int argc, char **argv)
{
    ScratchHome home;
    if (!home.apply()) {
        fprintf(stderr, "[bench] no scratch home\n");
        return 1;
    }
    QApplication app(argc, argv);
    int types = 5000;
    int blocks = 2000;
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--types" && i + 1 < argc)
            types = QByteArray(argv[++i]).toInt();
        else if (a == "--blocks" && i + 1 < argc)
            blocks = QByteArray(argv[++i]).toInt();
        else if (a == "--runs" && i + 1 < argc)
            runs = QByteArray(argv[++i]).toInt();
        else if (a == "--quick") {
            types = 500;
            blocks = 200;
            runs = 3;
        } else {
            fprintf(stderr, "usage: tql_bench_architect [--types N] [--blocks B] [--runs R] [--quick]\n");
            return 2;
        }
    }
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));

    // The project: its folder under the projects folder of the preferences.
    const QString projects = home.path(QStringLiteral("projects"));
    const QString folder = projects + QStringLiteral("/plant");
    QDir().mkpath(folder);
    {
        QFile prefs(home.path(QStringLiteral("config"))
                    + QStringLiteral("/TQL/tql_bench_architect/tql_architect"));
        QDir().mkpath(QFileInfo(prefs).absolutePath());
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("projects dir:s = " + projects.toUtf8() + "\n");
    }
    SchemeRig::core()->setCurrentProject(folder);
    const QString database = SchemeRig::core()->database.databaseName();
    {
        TQDatabaseStorage storage;
        fillTypes(storage, types);
        DeviceDbFixture::Connection c(database);
        if (!storage.save(c.db)) {
            fprintf(stderr, "[bench] the database could not be written\n");
            return 1;
        }
    }
    SchemeRig::core()->setDatabaseFile(database);
    const QString file = folder + QStringLiteral("/plant.tql");
    QByteArray viewBytes;
    {
        TQDesigner writer;
        TQDesignerView *view = writer.schemeView();
        BlockItem *previous = nullptr;
        for (int b = 0; b < blocks; ++b) {
            BlockItem *block =
                SchemeRig::dropped(*view, 1 + b % types, QPointF((b % 50) * 200, (b / 50) * 200));
            if (block && previous && b % 10 == 1)
                SchemeRig::join(*view, {SchemeRig::pin(previous, QStringLiteral("p0")),
                                        SchemeRig::pin(block, QStringLiteral("p0"))});
            previous = block;
        }
        viewBytes = view->save();
        if (view->blocks().size() != blocks || !writer.save(file)) {
            fprintf(stderr, "[bench] the scheme could not be made (%d blocks)\n", int(view->blocks().size()));
            return 1;
        }
    }
    fprintf(stderr, "[bench] %d device types, %d blocks, scheme file of %lld bytes\n", types, blocks,
            QFileInfo(file).size());

    QVector<double> storageMs, schemeMs, windowMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        {
            TQDatabaseStorage storage;
            DeviceDbFixture::Connection c(database);
            t.start();
            storage.load(c.db);
            storageMs << t.nsecsElapsed() / 1e6;
        }
        {
            TQDesignerView view;
            t.start();
            view.load(viewBytes);
            schemeMs << t.nsecsElapsed() / 1e6;
        }
        {
            t.start();
            TQDesigner window;
            window.load(file);
            PaintWatch watch;
            window.schemeView()->viewport()->installEventFilter(&watch);
            window.show();
            while (watch.paints == 0 && t.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            windowMs << t.nsecsElapsed() / 1e6;
            if (window.schemeView()->blocks().size() != blocks)
                fprintf(stderr, "[bench] the window shows %d blocks\n",
                        int(window.schemeView()->blocks().size()));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const BenchStats storage = benchStats(storageMs);
    const BenchStats scheme = benchStats(schemeMs);
    const BenchStats window = benchStats(windowMs);
    const QString sizes = QStringLiteral("%1 types, %2 blocks").arg(types).arg(blocks);
    benchResult(Bench, QStringLiteral("storage load"), storage, QStringLiteral("ms"), sizes);
    benchResult(Bench, QStringLiteral("scheme load"), scheme, QStringLiteral("ms"), sizes);
    benchResult(Bench, QStringLiteral("window until painted"), window, QStringLiteral("ms"),
                QStringLiteral("%1; %2 x storage + scheme")
                    .arg(sizes, benchNumber(window.median / qMax(0.001, storage.median + scheme.median))));
    return 0;
}
