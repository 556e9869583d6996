// The Arduino sketch editor under load, each beside a peer in the same run:
//
//   monitor     bytes from the board (a pty pair) into the serial monitor's
//               view, text lines at full speed; beside socat copying the
//               same bytes from a pty into a file
//   colouring   a sketch of 10,000 lines set into the editor's document with
//               its colouring; beside the same text in a plain document
//
//   tql_bench_arduino [--megabytes M] [--lines N] [--runs R] [--quick]
#include <Arduino/arduinoeditor.h>
#include <Arduino/arduinohighlighter.h>

#include <common/benchstats.h>
#include <common/deviceend.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <thread>

namespace {

// Lines as a sketch prints them: a counter and readings.
QByteArray boardOutput(int bytes)
{
    QByteArray out;
    // Room for one line past the target: the loop tests the size before it appends, so the last
    // line can overshoot. A line is at most 31 bytes, well inside the 64 spare, so the buffer
    // never has to grow.
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i)
        out += "t=" + QByteArray::number(i) + " a0=" + QByteArray::number(i % 1024) + " a1=512 ok\n";
    // Cuts the overshoot, often in the middle of a line, so the length is exact. Both runs wait
    // for precisely this many bytes.
    out.truncate(bytes);
    return out;
}

// Cycles through five kinds of line, so that numbers, strings, comments, keywords and preprocessor
// lines come up equally often. The running number keeps nearly all lines distinct.
QString sketch(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0:
            text += QStringLiteral("int value%1 = 0x%2; // reading\n").arg(i).arg(i, 0, 16);
            break;
        case 1:
            text += QStringLiteral("  digitalWrite(LED_BUILTIN, HIGH); delay(%1);\n").arg(i % 500);
            break;
        case 2:
            // The doubled backslash leaves \t as two characters in the sketch, an escape sequence
            // inside a string literal.
            text += QStringLiteral("  Serial.println(\"value: \\t%1\");\n").arg(i);
            break;
        case 3:
            text += QStringLiteral("/* block %1 */ if (value > 3.5e2) { return; }\n").arg(i);
            break;
        default:
            text += QStringLiteral("#define PIN_%1 %1\n").arg(i);
            break;
        }
    }
    return text;
}

// Seconds for the editor's monitor to take bytes from the far end.
double monitorRun(const QByteArray &bytes, const QString &folder, bool *ok)
{
    // Declared before the editor and the far end, so it is destroyed after both and the pair
    // outlasts its users.
    PtyPair pty;
    const QString link = folder + QStringLiteral("/ttyACM_bench");
    *ok = pty.start(link);
    if (!*ok)
        return 0;
    qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
    DeviceEnd end;
    ArduinoEditor editor;
    editor.load(folder + QStringLiteral("/bench.ino"));
    editor.show();
    // Counts the bytes as the device widget announces them; the wait below ends on this total.
    qint64 received = 0;
    QObject::connect(editor.widgetDevice, &DeviceWidget::readed, &editor,
                     [&received](const QByteArray &data) { received += data.size(); });
    *ok = end.open(pty.second())
          && waitUntil(
              [&] {
                  // Tried again at each poll while the port is closed, until it opens or the five
                  // seconds are over.
                  if (!editor.widgetDevice->isOpened())
                      editor.widgetDevice->open(link);
                  return editor.widgetDevice->isOpened();
              },
              5000);
    if (!*ok)
        return 0;
    QElapsedTimer timer;
    // Started only once both ends are open, so making the editor and opening the port stay out of
    // the figure.
    timer.start();
    // The board writes on its own: the line's buffer fills faster than
    // the window takes it.
    std::thread board([&] { end.write(bytes); });
    *ok = waitUntil([&] { return received >= bytes.size(); }, 600000);
    // Read before the join, so that ending the writer thread is not counted.
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The thread uses end and bytes by reference and must finish before this function returns;
    // destroying a std::thread that is still joinable would end the program.
    board.join();
    editor.widgetDevice->close();
    return seconds;
}

// Seconds for socat to copy the bytes from a pty into a file.
double socatRun(const QByteArray &bytes, const QString &folder, bool *ok)
{
    const QString link = folder + QStringLiteral("/ttyS_copy");
    const QString target = folder + QStringLiteral("/copy.bin");
    // Each round uses the same folder. A full-sized copy from the round before could satisfy the
    // size test below before socat has written anything.
    QFile::remove(target);
    TestProcess socat;
    *ok = socat.startAndWait(QStringLiteral("socat"),
                             {QStringLiteral("-u"), QStringLiteral("pty,raw,echo=0,link=") + link,
                              QStringLiteral("OPEN:") + target + QStringLiteral(",creat,trunc")});
    *ok = *ok && waitUntil([&] { return QFileInfo::exists(link); }, 5000);
    DeviceEnd end;
    *ok = *ok && end.open(link);
    // Each step above runs only if the one before it succeeded, so this single test covers the
    // start, the link and the open.
    if (!*ok)
        return 0;
    QElapsedTimer timer;
    timer.start();
    std::thread board([&] { end.write(bytes); });
    *ok = waitUntil([&] { return QFileInfo(target).size() >= bytes.size(); }, 600000);
    // The clock stops when the file has reached its full size, which does not mean the data has
    // been flushed to the disk.
    const double seconds = timer.nsecsElapsed() / 1e9;
    board.join();
    end.close();
    socat.stop(1000);
    return seconds;
}

}  // namespace

int main(int argc, char **argv)
{
    ScratchHome home;
    if (!home.apply()) {
        fprintf(stderr, "tql_bench_arduino: no scratch home\n");
        return 1;
    }
    // Must precede QApplication, whose constructor picks the platform plugin. With offscreen the
    // editor can be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NBBroadcast::setLoopbackOnlyDefault(true);
    int megabytes = 10;
    int lines = 10000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            // Options apply in order, so a later one wins: "--quick --runs 4" makes 4 runs,
            // "--runs 4 --quick" makes 2.
            megabytes = 1;
            lines = 2000;
            runs = 2;
        } else if (args.at(i) == QLatin1String("--megabytes") && i + 1 < args.size()) {
            megabytes = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--lines") && i + 1 < args.size()) {
            lines = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
        } else {
            // Also reached when an option that needs a value comes last.
            fprintf(stderr, "usage: tql_bench_arduino [--megabytes M] [--lines N] [--runs R] [--quick]\n");
            return 2;
        }
    }
    QTemporaryDir folder;
    printf("machine: %s\n", qPrintable(benchMachine()));

    // The product is an int, so megabytes has to stay at 2047 or below.
    const QByteArray bytes = boardOutput(megabytes * 1024 * 1024);
    QVector<double> monitor, socat;
    // The transfers get half the runs, but at least one: 5 gives 2, and 1 gives 0, raised to 1.
    for (int r = 0; r < qMax(1, runs / 2); ++r) {
        bool ok = false;
        monitor << monitorRun(bytes, folder.path(), &ok) * 1000;
        // A failed run returns 0 as its time; leaving here keeps that 0 out of the statistics.
        if (!ok) {
            fprintf(stderr, "tql_bench_arduino: the monitor run failed\n");
            return 1;
        }
        socat << socatRun(bytes, folder.path(), &ok) * 1000;
        if (!ok) {
            fprintf(stderr, "tql_bench_arduino: the socat run failed\n");
            return 1;
        }
    }
    const BenchStats m = benchStats(monitor);
    const BenchStats s = benchStats(socat);
    benchResult(QStringLiteral("arduino"), QStringLiteral("monitor %1 MB").arg(megabytes), m,
                QStringLiteral("ms"));
    benchResult(QStringLiteral("arduino"), QStringLiteral("socat to a file %1 MB").arg(megabytes), s,
                QStringLiteral("ms"));
    // Above 1 the monitor is the slower: 300 ms against 100 ms gives 3. The lower bound keeps a
    // zero median from dividing.
    benchValue(QStringLiteral("arduino"), QStringLiteral("monitor / socat"), m.median / qMax(s.median, 1e-9),
               QStringLiteral("x"));

    const QString text = sketch(lines);
    QVector<double> coloured, plain;
    for (int r = 0; r < runs; ++r) {
        QTextDocument a;
        ArduinoHighlighter highlighter(&a);
        QElapsedTimer timer;
        timer.start();
        a.setPlainText(text);
        highlighter.rehighlight();  // every line coloured before the clock stops
        // Covers setting the text as well as colouring it, so the ratio below compares the whole
        // load with the bare one.
        coloured << timer.nsecsElapsed() / 1e6;
        QTextDocument b;
        // Restarted after the second document is made, as the first clock was, so neither figure
        // includes construction.
        timer.restart();
        b.setPlainText(text);
        plain << timer.nsecsElapsed() / 1e6;
    }
    const BenchStats c = benchStats(coloured);
    const BenchStats p = benchStats(plain);
    benchResult(QStringLiteral("arduino"), QStringLiteral("colouring %1 lines").arg(lines), c,
                QStringLiteral("ms"));
    benchResult(QStringLiteral("arduino"), QStringLiteral("plain document %1 lines").arg(lines), p,
                QStringLiteral("ms"));
    benchValue(QStringLiteral("arduino"), QStringLiteral("coloured / plain"), c.median / qMax(p.median, 1e-9),
               QStringLiteral("x"));
    return 0;
}
