// 7-byte request/answer exchanges through the device connection widget's
// local port (a DALI gateway frame and its answer), as a commissioning
// window makes them: write(request), then
//   read(7, 150)    returns once the seven answer bytes are there;
//   read(-1, -1)    always waits the read time-out (150 ms), the way the
//                   designer windows read;
// beside the platform's serial port (NBSerial) on the same socat
// pseudo-terminal pair, written and read until seven bytes came. The
// device is this program on the far end: a thread that answers every
// request at once. Figures: exchanges per second, and the time of one
// exchange (median, 99th percentile).
//
//   tql_bench_device_widget [--quick] [--exchanges n]

#include <common/benchstats.h>
#include <common/ptypair.h>
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>
#include <neb/nbserial.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

const QByteArray Request = QByteArray::fromHex("da71ff220000ef");
const QByteArray Answer = QByteArray::fromHex("da71ff230005ef");

// The device: answers every whole request at once.
class Device
{
public:
    explicit Device(const QString &path)
        : m_port(path)
    {}
    ~Device() { stop(); }

    bool start()
    {
        if (!m_port.open())
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        QByteArray pending;
        while (!m_stop) {
            pending += m_port.read(64, 20);
            while (pending.size() >= Request.size()) {
                pending.remove(0, Request.size());
                m_port.write(Answer);
            }
        }
    }

    NBSerial m_port;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Runs n exchanges; the time of each in milliseconds, and the exchanges
// per second over the whole run. Counts answers that did not come whole.
struct Run
{
    QVector<double> ms;
    double perSecond = 0;
    int wrong = 0;
};

Run exchanges(int n, const std::function<QByteArray()> &exchange)
{
    Run run;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < n; ++i) {
        QElapsedTimer one;
        one.start();
        if (exchange() != Answer)
            ++run.wrong;
        run.ms.append(one.nsecsElapsed() / 1e6);
    }
    run.perSecond = n / (total.nsecsElapsed() / 1e9);
    return run;
}

void report(const QString &name, const Run &run)
{
    const QString note = run.wrong ? QStringLiteral("%1 answers not whole").arg(run.wrong) : QString();
    benchValue(QStringLiteral("device_widget"), name + QStringLiteral(": exchanges/s"), run.perSecond,
               QStringLiteral("1/s"), note);
    benchResult(QStringLiteral("device_widget"), name + QStringLiteral(": one exchange"), benchStats(run.ms),
                QStringLiteral("ms"), note);
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("quick"), QStringLiteral("A smoke run.")});
    parser.addOption({QStringLiteral("exchanges"), QStringLiteral("Exchanges per fast case."), QStringLiteral("n"),
                      QStringLiteral("2000")});
    parser.process(app);
    const int fast = parser.isSet(QStringLiteral("quick")) ? 200 : parser.value(QStringLiteral("exchanges")).toInt();
    // read(-1, -1) takes its 150 ms whatever: a few suffice.
    const int slow = parser.isSet(QStringLiteral("quick")) ? 5 : 20;

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    NBBroadcast::setLoopbackOnlyDefault(true);
    const QString link = dir.filePath(QStringLiteral("ttyACM_bench"));
    qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
    PtyPair pty;
    if (!pty.start(link)) {
        fprintf(stderr, "tql_bench_device_widget: %s\n", qPrintable(pty.error()));
        return 1;
    }
    Device device(pty.second());
    if (!device.start()) {
        fprintf(stderr, "tql_bench_device_widget: the device end does not open\n");
        return 1;
    }
    fprintf(stderr, "machine: %s\n", qPrintable(benchMachine()));

    {
        DeviceWidget widget;
        widget.open(link);
        if (!widget.isOpened()) {
            fprintf(stderr, "tql_bench_device_widget: the widget does not open %s\n", qPrintable(link));
            return 1;
        }
        report(QStringLiteral("widget read(7, 150)"), exchanges(fast, [&] {
                   widget.write(Request);
                   return widget.read(7, 150);
               }));
        report(QStringLiteral("widget read(-1, -1)"), exchanges(slow, [&] {
                   widget.write(Request);
                   return widget.read(-1, -1);
               }));
    }

    NBSerial port(link);
    if (!port.open()) {
        fprintf(stderr, "tql_bench_device_widget: %s does not open\n", qPrintable(link));
        return 1;
    }
    report(QStringLiteral("NBSerial write/read"), exchanges(fast, [&] {
               port.write(Request);
               QByteArray got;
               QElapsedTimer clock;
               clock.start();
               while (got.size() < Answer.size() && clock.elapsed() < 150)
                   got += port.read(Answer.size() - got.size(), 150 - int(clock.elapsed()));
               return got;
           }));
    return 0;
}
