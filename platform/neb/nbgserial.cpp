/*
 * Sends packets over a serial line whose driver is switched by a GPIO pin. writeDevice() only
 * queues; on each timer tick tickWrite() takes at most one packet, and writePacket() sets the pin
 * to its send level, writes, waits out the line time and sets the pin back to idle. queueMutex
 * guards the queue between callers and the timer. The line settings from the full-path text also
 * decide how long that wait is.
 */
#include "nbgserial.h"

#include "nbgpio.h"
#include "nbsleep.h"

#include <QDebug>

#include <limits>

namespace {

const QString kPath = QStringLiteral("path");
const QString kInSpeed = QStringLiteral("inSpeed");
const QString kOutSpeed = QStringLiteral("outSpeed");
const QString kDataBits = QStringLiteral("dataBitsCount");

// Runs during static initialisation; the variable exists only so that the registration is
// executed.
[[maybe_unused]] const bool registered = NBIODevice::registerDevice(
    QStringLiteral("gser"), QStringLiteral("NBGSerial"), [] { return new NBGSerial; });

// Leaves *value alone on failure, so a field that is not a number keeps the old setting.
bool toInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

}  // namespace

NBGSerial::NBGSerial()
    : writeTimer(WriteIntervalMs, QStringLiteral("gserWrite"))
{
    registerClass(QStringLiteral("NBGSerial"), QStringLiteral("NBIODevice"));
    registerHandler(QStringLiteral("tickWrite"), this, &NBGSerial::tickWrite);
    NBObject::connectEvent(&writeTimer, QStringLiteral("tickEvent"), this, QStringLiteral("tickWrite"));
}

NBGSerial::~NBGSerial()
{
    // The ticks must end before the port closes and before the members they use are destroyed.
    disconnectAll();
    writeTimer.stop();
    close();
}

QString NBGSerial::constructFullPathDevice() const
{
    const char parity = isParameterSet(Parity) ? (isParameterSet(OddParity) ? 'O' : 'E') : 'N';
    // For example, 17:0:1:/dev/ttyS1:9600:8:N:1 is pin 17, idle low, send high, 9600 baud, 8 data
    // bits, no parity, one stop bit. Reading the text back sets both speeds from its one speed
    // field.
    return QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8")
        .arg(gpioPin)
        .arg(idleLevel)
        .arg(sendLevel)
        .arg(property(kPath).toString())
        .arg(property(kInSpeed).toInt())
        .arg(property(kDataBits).toInt())
        .arg(QLatin1Char(parity))
        .arg(isParameterSet(TwoStopBits) ? 2 : 1);
}

void NBGSerial::configureFromFullPathDevice(const QString &fields)
{
    const QStringList parts = fields.split(QLatin1Char(':'));
    const int n = parts.size();
    int value = 0;
    if (n > 0 && toInt(parts.at(0), &value))
        gpioPin = value;
    if (n > 1 && toInt(parts.at(1), &value))
        idleLevel = value;
    if (n > 2 && toInt(parts.at(2), &value))
        sendLevel = value;
    if (n > 3)
        setProperty(kPath, parts.at(3).trimmed());
    if (n > 4 && toInt(parts.at(4), &value) && value > 0) {
        setProperty(kOutSpeed, value);
        setProperty(kInSpeed, value);
    }
    if (n > 5 && toInt(parts.at(5), &value) && value >= 5 && value <= 8)
        setProperty(kDataBits, value);
    // A path given again replaces the line settings it states: a device
    // reconfigured from "E" to "N" must lose its parity.
    if (n > 6) {
        const QString parity = parts.at(6).trimmed().toLower();
        // Anything but "n" turns parity on, and anything but "o" then means even.
        setParameter(Parity, parity != QLatin1String("n"));
        setParameter(OddParity, parity == QLatin1String("o"));
    }
    if (n > 7)
        setParameter(TwoStopBits, toInt(parts.at(7), &value) && value == 2);
    applySettings();

    // Setting the idle level at once keeps the driver off the line before the first packet. A pin
    // of 0 or less means that no pin is switched.
    if (gpioPin > 0) {
        NBGPIO &gpio = NBGPIO::instance();
        gpio.initPin(gpioPin);
        gpio.pinSet(gpioPin, idleLevel ? 1 : 0);
    }
}

bool NBGSerial::openDevice()
{
    // The timer runs only while the port is open, so a tick never takes a
    // packet that it cannot write.
    if (!NBSerial::openDevice())
        return false;
    if (!writeTimer.isRunning())
        writeTimer.start(WriteIntervalMs);
    return true;
}

bool NBGSerial::closeDevice()
{
    if (writeTimer.isRunning())
        writeTimer.stop();
    return NBSerial::closeDevice();
}

long NBGSerial::writeDevice(const void *data, long size)
{
    if (size <= 0)
        return 0;
    NBByteArray packet(static_cast<const char *>(data), int(size));
    NBMutexLocker lock(queueMutex);
    // In at the front here, out at the back in tickWrite(), so packets leave in the order they
    // came. The size returned means queued, not sent: a later write error does not reach the
    // caller.
    writeQueue.push_front(std::move(packet));
    return size;
}

void NBGSerial::tickWrite()
{
    NBByteArray packet;
    {
        // The lock ends before writePacket(), which sleeps for the line time and would otherwise
        // hold up writeDevice().
        NBMutexLocker lock(queueMutex);
        if (writeQueue.empty())
            return;
        packet = std::move(writeQueue.back());
        writeQueue.pop_back();
    }
    writePacket(packet);
}

// Microseconds that size bytes take on the line, counting start, data, parity and stop bits; 0
// without a speed. With 8 data bits, no parity and one stop bit, 100 bytes at 9600 baud take 10 *
// 100 * 1000000 / 9600 = 104166.
qint64 NBGSerial::lineTime(long size) const
{
    const qint64 speed = property(kOutSpeed).toLongLong();
    if (speed <= 0 || size <= 0)
        return 0;
    const qint64 bitsPerByte = 1 + property(kDataBits).toInt() + (isParameterSet(Parity) ? 1 : 0)
                               + (isParameterSet(TwoStopBits) ? 2 : 1);
    return bitsPerByte * qint64(size) * 1000000 / speed;
}

void NBGSerial::writePacket(const NBByteArray &packet)
{
    if (property(kOutSpeed).toLongLong() <= 0 && !speedWarned.exchange(true))
        qWarning().noquote() << "[NBGSerial::writePacket] Warning: no output speed on"
                             << property(kPath).toString()
                             << "- the driver pin is released without waiting for the line";
    NBGPIO &gpio = NBGPIO::instance();
    if (gpioPin > 0)
        gpio.pinSet(gpioPin, sendLevel ? 1 : 0);
    NBSerial::writeDevice(packet.constData(), packet.size());
    // The pin must stay at the send level until the last bit is out; released earlier, it would
    // cut off the end of the packet.
    const qint64 wait = lineTime(packet.size());
    nbUSleep(int(qMin<qint64>(wait, std::numeric_limits<int>::max())));
    if (gpioPin > 0)
        gpio.pinSet(gpioPin, idleLevel ? 1 : 0);
}
