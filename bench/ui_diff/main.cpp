// Cost of the widget-state mirror on a form of 1,000 widgets: building one
// full and one incremental state diff (the server builds an incremental
// diff every 100 ms on its main thread, under the lock its sessions share),
// applying a diff on a panel, and the bytes an incremental diff costs. The
// floor beside them: reading the same properties in a plain loop.
//
// Run: QT_QPA_PLATFORM=offscreen bench_ui_diff [widgets] [rounds]

#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlwidgets.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

const char *const classes[] = {"QLabel",  "QLineEdit", "QSpinBox",    "QDoubleSpinBox",
                               "QSlider", "QCheckBox", "QPushButton", "TQLButton"};

QByteArray makeForm(int widgets)
{
    QByteArray body;
    for (int i = 0; i < widgets; ++i) {
        const char *cls = classes[i % (sizeof(classes) / sizeof(classes[0]))];
        body += QStringLiteral("<item><widget class=\"%1\" name=\"w%2\"/></item>").arg(cls).arg(i).toUtf8();
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>Bench</class>"
           "<widget class=\"QWidget\" name=\"Bench\"><layout class=\"QVBoxLayout\" name=\"l\">"
           + body + "</layout></widget><resources/><connections/></ui>";
}

struct Copy
{
    explicit Copy(const QByteArray &form)
    {
        TQLUiLoader loader;
        top.reset(loader.load(form));
        sync.assign(&loader, false);
    }
    QScopedPointer<QWidget> top;
    TQUISync sync;
};

struct Stats
{
    double median;
    double p99;
};

// Microseconds per run of f, median and 99th percentile over rounds runs.
Stats measure(int rounds, const std::function<void()> &f)
{
    QVector<double> times;
    times.reserve(rounds);
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        clock.start();
        f();
        times << clock.nsecsElapsed() / 1000.0;
    }
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.at(qMin(times.size() - 1, times.size() * 99 / 100))};
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TQLWidgets::registerClasses();
    const int widgets = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
    QTextStream out(stdout);

    const QByteArray form = makeForm(widgets);
    Copy server(form);
    Copy panel(form);
    const QList<QObject *> objects = server.sync.objectList();
    QList<QSpinBox *> spins = server.top->findChildren<QSpinBox *>();
    QList<QLineEdit *> edits = server.top->findChildren<QLineEdit *>();

    // A form whose spin boxes (one widget in eight) moved since it was
    // loaded, so the full diff a new panel gets is not empty.
    for (int i = 0; i < spins.size(); ++i)
        spins.at(i)->setValue(1 + i % 99);
    server.sync.buildDiff(false);
    const QByteArray full = server.sync.buildDiff(true);

    int counter = 0;
    const Stats quiet = measure(rounds, [&] { server.sync.buildDiff(false); });
    const Stats oneChange = measure(rounds, [&] {
        edits.first()->setText(QString::number(++counter));
        server.sync.buildDiff(false);
    });
    const Stats fullDiff = measure(rounds, [&] { server.sync.buildDiff(true); });

    edits.first()->setText(QStringLiteral("x"));
    const QByteArray one = server.sync.buildDiff(false);
    for (int i = 0; i < 10; ++i)
        spins.at(i)->setValue(spins.at(i)->value() + 1);
    const QByteArray ten = server.sync.buildDiff(false);
    const QByteArray none = server.sync.buildDiff(false);

    const Stats applyOne = measure(rounds, [&] { panel.sync.applyDiff(one); });
    const Stats applyFull = measure(rounds, [&] { panel.sync.applyDiff(full); });

    // The floor: the same property reads without snapshots and comparison.
    const QByteArrayList common{"enabled", "text", "value", "minimum", "maximum", "checked"};
    const Stats floor = measure(rounds, [&] {
        for (QObject *object : objects)
            for (const QByteArray &name : common)
                object->property(name.constData());
    });

    out << "widget-state mirror, " << objects.size() << " mirrored widgets, " << rounds << " rounds\n";
    out << QStringLiteral("%1 %2 %3\n").arg("", -40).arg("median us", 12).arg("p99 us", 12);
    auto row = [&](const QString &what, const Stats &s) {
        out << QStringLiteral("%1 %2 %3\n").arg(what, -40).arg(s.median, 12, 'f', 1).arg(s.p99, 12, 'f', 1);
    };
    row("incremental diff, nothing changed", quiet);
    row("incremental diff, one text changed", oneChange);
    row(QStringLiteral("full diff (%1 bytes)").arg(full.size()), fullDiff);
    row("apply one-change diff on a panel", applyOne);
    row("apply full diff on a panel", applyFull);
    row("floor: plain reads of 6 properties each", floor);
    out << "bytes per incremental diff: nothing changed " << none.size() << ", one text changed "
        << one.size() << ", ten values changed " << ten.size() << "\n";
    return 0;
}
