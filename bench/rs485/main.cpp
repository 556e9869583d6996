// tql_bench_rs485 [--quick] [--cases modbus,relays]
//
// RS-485 devices through the real server (TQL_Server --no-graphics, port
// 13361, its serial device one end of a socat pty pair):
//
// modbus  A script polls holding registers of the Modbus slave simulator
//         (slave 1) in a loop: each event handler sends the next read. The
//         slave paces its replies as the line would carry them at the baud
//         (11 bits a character, 3.5-character silences), so one cycle is
//         the line time plus what the server adds. Cases: 1, 16 and 125
//         registers, at 9600 and 115200 baud, with the device's send
//         interval 20 ms and 0.1 ms. The figure is the time between two
//         requests at the slave; the note gives the line time and the ratio.
// relays  A script loop switches relays (relays.on(i % 8)) as fast as it
//         can; the frames' rate at the far end of the pty, beside the same
//         frames written straight into the pty by this program and the
//         capacity of the line at 9600 and 115200 baud (10 bits a
//         character).

#include <common/benchstats.h>
#include <common/counterproject.h>
#include <common/deviceend.h>
#include <common/modbusslave.h>
#include <common/moduleobjects.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <common/testwait.h>
#include <neb/nbiodevice.h>
#include <neb/nbserial.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <memory>

namespace {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

QString linePath(const QString &pty, int baud)
{
    return NBIODevice::normalizeFullPath(QStringLiteral("ser://%1:%2:8:N:1").arg(pty).arg(baud));
}

// Starts the server on a package with the blocks and the script given, the
// device paced at interval ms.
bool startServer(ServerRig &rig, const QString &path, const TQL::ServerData &data, const QByteArray &script,
                 double interval, QString *error)
{
    const QString package = rig.path(QStringLiteral("rs485.baf"));
    QVector<TQL::DeviceParameters> pacing;
    if (interval > 0) {
        TQL::DeviceParameters p;
        p.name = QStringLiteral("bus");
        p.enabled = true;
        p.interval = interval;
        pacing.append(p);
    }
    if (!CounterProject::make(package, rig.path(QStringLiteral("project")), QStringLiteral("RS485"),
                              QStringLiteral("k"), {}, {qMakePair(QStringLiteral("bus"), path)}, script, data, {},
                              pacing)) {
        *error = QStringLiteral("cannot write the package");
        return false;
    }
    rig.setEcho(false);
    return rig.startServer(package, error);
}

// One server run per baud and interval; the three register counts in turn.
bool modbus(int cycles, QString *error)
{
    const QList<int> counts{1, 16, 125};
    for (int baud : {9600, 115200}) {
        for (double interval : {20.0, 0.1}) {
            PtyPair pty;
            if (!pty.start()) {
                *error = pty.error();
                return false;
            }
            ModbusSlave slave(1);
            slave.setPrinting(false);
            slave.setPacing(baud);
            for (int a = 0; a < ModbusSlave::TableSize; ++a)
                slave.setHolding(a, quint16(a * 3));
            if (!slave.open(pty.second(), baud, error))
                return false;
            const QString path = linePath(pty.first(), baud);
            TQL::ServerData data;
            QByteArray script = "var n = 0;\n";
            for (int i = 0; i < counts.size(); ++i) {
                const QString name = QStringLiteral("r%1").arg(counts.at(i));
                data.root.addObject(
                    name, ModuleObjects::generated(ModuleObjects::modbusReader(3, 200 * i, counts.at(i)),
                                                   QStringLiteral("Modbus RTU"), path, 1, name));
                const QByteArray next = i + 1 < counts.size()
                                            ? "r" + QByteArray::number(counts.at(i + 1)) + ".read();"
                                            : "console.log(\"polled\");";
                script += "function on_" + name.toUtf8() + "_value(v) {\n    if (++n < "
                          + QByteArray::number(cycles) + ") " + name.toUtf8() + ".read(); else { n = 0; "
                          + next + " }\n}\n";
            }
            script += "function server_started() { r1.read(); }\n";
            ServerRig rig;
            if (!startServer(rig, path, data, script, interval, error))
                return false;
            if (!rig.waitServerOutput("polled", 600000)) {
                *error = QStringLiteral("the polls did not end: ")
                         + QString::fromUtf8(rig.serverOutput().right(2000));
                return false;
            }
            rig.stopServer();
            // Requests at the slave, in order: cycles of each count. (The
            // reads start at different addresses: a reply is matched to its
            // read by slave, function, start address and line.)
            QVector<qint64> times;
            for (const LineSimulator::Frame &f : slave.log())
                if (f.received)
                    times.append(f.timeNs);
            for (int i = 0; i < counts.size(); ++i) {
                QVector<double> samples;
                for (int k = i * cycles + 1; k < (i + 1) * cycles && k < times.size(); ++k)
                    samples.append((times.at(k) - times.at(k - 1)) / 1e6);
                const BenchStats s = benchStats(samples);
                const double line = ModbusSlave::lineTimeNs(8, 5 + 2 * counts.at(i), baud) / 1e6;
                if (samples.isEmpty()) {
                    *error = QStringLiteral("no polls of %1 registers").arg(counts.at(i));
                    return false;
                }
                benchResult(QStringLiteral("rs485"),
                            QStringLiteral("modbus poll %1 registers, %2 baud, interval %3 ms")
                                .arg(counts.at(i))
                                .arg(baud)
                                .arg(interval),
                            s, QStringLiteral("ms"),
                            QStringLiteral("line time %1 ms; ratio %2")
                                .arg(benchNumber(line), benchNumber(line > 0 ? s.median / line : 0)));
            }
        }
    }
    return true;
}

// The frames' rate at the device end from the first byte of the first to
// the last byte of the last, in frames per second; 0 when they did not all
// arrive.
double frameRate(DeviceEnd &end, int frames, int frameSize, int timeoutMs)
{
    const int bytes = frames * frameSize;
    if (!waitUntil([&] { return end.timeOfByte(bytes) > 0; }, timeoutMs))
        return 0;
    const double seconds = (end.timeOfByte(bytes) - end.timeOfByte(1)) / 1e9;
    return seconds > 0 ? (frames - 1) / seconds : 0;
}

bool relays(int frames, QString *error)
{
    PtyPair pty;
    if (!pty.start()) {
        *error = pty.error();
        return false;
    }
    DeviceEnd end;
    if (!end.open(pty.second(), error))
        return false;
    const QString path = linePath(pty.first(), 115200);

    // Straight into the pty: the same frames, written one by one.
    {
        NBSerial line(pty.first());
        line.NBObject::setProperty(QStringLiteral("inSpeed"), 115200);
        line.NBObject::setProperty(QStringLiteral("outSpeed"), 115200);
        if (!line.open()) {
            *error = line.errorString();
            return false;
        }
        for (int i = 0; i < frames; ++i) {
            const char frame[9] = {char(0xE0), char(0xA0), 5, 0x20, char(i % 8), 1, 0, 0, char(0xEF)};
            line.write(QByteArray(frame, 9));
        }
        const double rate = frameRate(end, frames, 9, 60000);
        benchValue(QStringLiteral("rs485"), QStringLiteral("relay frames written straight into the pty"),
                   rate, QStringLiteral("frames/s"), QStringLiteral("%1 frames").arg(frames));
        line.close();
    }
    end.clear();

    TQL::ServerData data;
    data.root.addObject(QStringLiteral("relays"),
                        ModuleObjects::generated(ModuleObjects::relays({}), QStringLiteral("RelaysDesigner"),
                                                 path, 5, QStringLiteral("relays")));
    const QByteArray script = "function server_started() {\n    for (var i = 0; i < "
                              + QByteArray::number(frames)
                              + "; ++i)\n        relays.on(i % 8);\n    console.log(\"looped\");\n}\n";
    ServerRig rig;
    if (!startServer(rig, path, data, script, 0, error))
        return false;
    const double rate = frameRate(end, frames, 9, 120000);
    rig.stopServer();
    if (rate <= 0) {
        *error = QStringLiteral("the relay frames did not all arrive: %1 bytes").arg(end.bytes().size());
        return false;
    }
    const double capacity9600 = 9600.0 / (10 * 9);
    const double capacity115200 = 115200.0 / (10 * 9);
    benchValue(
        QStringLiteral("rs485"), QStringLiteral("relay frames from a script loop through the server"), rate,
        QStringLiteral("frames/s"),
        QStringLiteral("%1 frames; line capacity %2 frames/s at 9600 baud, %3 at 115200; ratio to 115200 %4")
            .arg(frames)
            .arg(benchNumber(capacity9600), benchNumber(capacity115200), benchNumber(rate / capacity115200)));
    benchValue(QStringLiteral("rs485"), QStringLiteral("relay line capacity, 115200 baud"), capacity115200,
               QStringLiteral("frames/s"), QStringLiteral("9 bytes of 10 bits"));
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    const QCommandLineOption quickOption(QStringLiteral("quick"), QStringLiteral("Few samples."));
    const QCommandLineOption casesOption(QStringLiteral("cases"), QStringLiteral("Cases to run."),
                                         QStringLiteral("list"), QStringLiteral("modbus,relays"));
    cli.addOptions({quickOption, casesOption});
    cli.process(app);
    const bool quick = cli.isSet(quickOption);
    const QStringList cases = cli.value(casesOption).split(QLatin1Char(','));
    err() << "machine: " << benchMachine() << "\n";
    err().flush();
    if (ServerRig::serverPortTaken()) {
        err() << "[rs485] Error: port 13361 is taken; the server needs it\n";
        return 1;
    }
    QString error;
    bool ok = true;
    if (cases.contains(QStringLiteral("modbus")) && !modbus(quick ? 10 : 50, &error)) {
        err() << "[rs485] Error: modbus: " << error << "\n";
        ok = false;
    }
    if (cases.contains(QStringLiteral("relays")) && !relays(quick ? 200 : 2000, &error)) {
        err() << "[rs485] Error: relays: " << error << "\n";
        ok = false;
    }
    err().flush();
    return ok ? 0 : 1;
}
