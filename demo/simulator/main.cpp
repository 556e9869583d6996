// tql_demo_device <serial device>
//
// The demo's devices on one serial line, so the demo needs no hardware: a
// lamp at address 1 and a temperature sensor at address 2, answering the
// frames of the demo project (hex):
//     A1 01 <level>   set the lamp      -> B1 01 <level>
//     A2 02           read the sensor   -> B2 02 <degrees>
// Frames for other addresses get no answer; bytes that start no frame are
// skipped. The temperature wanders between 19 and 25 degrees. Every frame is
// printed as a line on standard output ("rx a1 01 64", "tx b1 01 64").
//
// It runs until it is ended by a signal; a line that cannot be opened ends it
// with status 1.

#include <neb/nbserial.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QRandomGenerator>

#include <cstdio>

namespace {

constexpr char SetLamp = char(0xA1);
constexpr char LampReport = char(0xB1);
constexpr char ReadSensor = char(0xA2);
constexpr char SensorReport = char(0xB2);
constexpr char LampAddress = 1;
constexpr char SensorAddress = 2;

void print(const char *direction, const QByteArray &frame)
{
    std::printf("%s %s\n", direction, frame.toHex(' ').constData());
    std::fflush(stdout);
}

class Devices
{
public:
    explicit Devices(NBSerial &line)
        : m_line(line)
    {}

    // Bytes from the line's read thread.
    void received(const QByteArray &bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_input += bytes;
        while (!m_input.isEmpty()) {
            const char kind = m_input.at(0);
            const int size = kind == SetLamp ? 3 : kind == ReadSensor ? 2 : 0;
            if (size == 0) {
                m_input.remove(0, 1);
                continue;
            }
            if (m_input.size() < size)
                return;
            const QByteArray frame = m_input.left(size);
            m_input.remove(0, size);
            print("rx", frame);
            answer(frame);
        }
    }

private:
    void answer(const QByteArray &frame)
    {
        QByteArray reply;
        if (frame.at(0) == SetLamp && frame.at(1) == LampAddress) {
            reply = frame;
            reply[0] = LampReport;
        } else if (frame.at(0) == ReadSensor && frame.at(1) == SensorAddress) {
            m_degrees = qBound(19, m_degrees + int(QRandomGenerator::global()->bounded(3)) - 1, 25);
            reply = frame;
            reply[0] = SensorReport;
            reply.append(char(m_degrees));
        }
        if (reply.isEmpty())
            return;
        if (m_line.write(reply) == reply.size())
            print("tx", reply);
        else
            std::fprintf(stderr, "tql_demo_device: can`t write: %s\n", qPrintable(m_line.errorString()));
    }

    NBSerial &m_line;
    QMutex m_mutex;
    QByteArray m_input;
    int m_degrees = 21;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tql_demo_device <serial device>\n");
        return 2;
    }
    NBSerial line(QString::fromLocal8Bit(argv[1]));
    if (!line.open()) {
        std::fprintf(stderr, "tql_demo_device: can`t open %s: %s\n", argv[1], qPrintable(line.errorString()));
        return 1;
    }
    Devices devices(line);
    line.connectEvent(QStringLiteral("dataReceived"),
                      [&devices](const QByteArray &bytes) { devices.received(bytes); });
    line.startThreadedRead();
    std::printf("tql_demo_device: lamp 1 and sensor 2 on %s\n", argv[1]);
    std::fflush(stdout);
    const int status = app.exec();
    line.close();
    return status;
}
