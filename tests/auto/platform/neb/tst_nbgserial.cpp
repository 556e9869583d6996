// Timed serial device: its full-path text, the line time of a packet, paced
// writes over a real socat pseudo-terminal pair and the driver pin around
// them, read back from the pin trace and from a sysfs-shaped GPIO folder.

#include <common/ptypair.h>
#include <common/testfiles.h>
#include <neb/nbgpio.h>
#include <neb/nbgserial.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

qint64 usBetween(const NBSystemTime &from, const NBSystemTime &to)
{
    return qint64(from.secondsTo(to) * 1e6);
}

NBSystemTime later(const NBSystemTime &t, qint64 us)
{
    NBSystemTime r = t;
    r.nanoseconds += (us % 1000000) * 1000;
    r.seconds += us / 1000000 + r.nanoseconds / 1000000000;
    r.nanoseconds %= 1000000000;
    return r;
}

// Bytes read at the far end of the pair, with the time each read returned.
struct Arrivals
{
    QByteArray bytes;
    QVector<QPair<int, NBSystemTime>> reads;  // total size after the read, time

    // Reads until size bytes are in or the deadline passes.
    void collect(NBSerial &peer, int size, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < size && clock.elapsed() < timeoutMs) {
            const QByteArray chunk = peer.read(256, 100);
            if (chunk.isEmpty())
                continue;
            bytes += chunk;
            reads.append({bytes.size(), NBSystemTime::current(true)});
        }
    }
    // When the first `size` bytes had all arrived.
    NBSystemTime timeOf(int size) const
    {
        for (const auto &r : reads)
            if (r.first >= size)
                return r.second;
        return NBSystemTime();
    }
};

}  // namespace

class TestNBGSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registered();
    void fullPath_data();
    void fullPath();
    void reconfigure();
    void lineTime_data();
    void lineTime();
    void pinOnConfiguration();
    void pacedWritesWithPin();
    void queueSurvivesClose();
    void zeroOutSpeed();
    void sysfsPins();

private:
    QTemporaryDir m_sysfs;
};

void TestNBGSerial::initTestCase()
{
    // The pins of this process are driven through a sysfs-shaped folder, so
    // what the device does to its pin can be read back from files too.
    QVERIFY(m_sysfs.isValid());
    QVERIFY(QDir(m_sysfs.path()).mkpath("gpio17"));
    qputenv("TQL_GPIO_SYSFS", QFile::encodeName(m_sysfs.path()));
}

void TestNBGSerial::init()
{
    NBGPIO::instance().clearTrace();
}

void TestNBGSerial::registered()
{
    QVERIFY(NBIODevice::availableClasses().contains("NBGSerial"));
    QCOMPARE(NBIODevice::prefixOfClass("NBGSerial"), QString("gser"));
    std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath("GSER://0:0:0:/dev/ttyS1"));
    QVERIFY(device);
    QCOMPARE(device->className(), QString("NBGSerial"));
    QCOMPARE(device->parentClassName(), QString("NBIODevice"));
    QVERIFY(device->inherits("NBIODevice"));
    QCOMPARE(device->deviceInfoFlags(), int(NBIODevice::InfoSerial));
    std::unique_ptr<NBIODevice> copy(device->copy());
    QCOMPARE(copy->className(), QString("NBGSerial"));
    QCOMPARE(copy->constructFullPath(), QString("gser://0:0:0::9600:8:N:1"));
}

void TestNBGSerial::fullPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");

    QTest::newRow("8N1 with pin") << "gser://17:0:1:/dev/ttyS1:9600:8:N:1"
                                  << "gser://17:0:1:/dev/ttyS1:9600:8:N:1";
    QTest::newRow("7E2 no pin") << "gser://0:0:0:/dev/ttyUSB0:115200:7:E:2"
                                << "gser://0:0:0:/dev/ttyUSB0:115200:7:E:2";
    QTest::newRow("lower-case e") << "gser://17:0:1:/dev/ttyS1:9600:8:e:1"
                                  << "gser://17:0:1:/dev/ttyS1:9600:8:E:1";
    QTest::newRow("other letter is even") << "gser://17:0:1:/dev/ttyS1:9600:8:x:1"
                                          << "gser://17:0:1:/dev/ttyS1:9600:8:E:1";
    QTest::newRow("upper-case O") << "gser://17:0:1:/dev/ttyS1:9600:8:O:1"
                                  << "gser://17:0:1:/dev/ttyS1:9600:8:O:1";
    QTest::newRow("lower-case n") << "gser://17:0:1:/dev/ttyS1:9600:8:n:1"
                                  << "gser://17:0:1:/dev/ttyS1:9600:8:N:1";
    QTest::newRow("missing fields keep defaults") << "gser://17:1:0:/dev/ttyS2"
                                                  << "gser://17:1:0:/dev/ttyS2:9600:8:N:1";
    QTest::newRow("extra fields ignored") << "gser://17:1:0:/dev/ttyS2:19200:8:N:2:x:y"
                                          << "gser://17:1:0:/dev/ttyS2:19200:8:N:2";
    QTest::newRow("unreadable numbers ignored") << "gser://a:b:c:/dev/ttyS2:fast:9:N:1"
                                                << "gser://0:0:0:/dev/ttyS2:9600:8:N:1";
    QTest::newRow("empty path") << "gser://0:0:0::4800:8:N:1"
                                << "gser://0:0:0::4800:8:N:1";
}

void TestNBGSerial::fullPath()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);

    std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath(text));
    QVERIFY(device);
    QCOMPARE(device->constructFullPath(), canonical);
    QCOMPARE(NBIODevice::normalizeFullPath(text), canonical);
    QCOMPARE(NBIODevice::normalizeFullPath(canonical), canonical);
}

void TestNBGSerial::reconfigure()
{
    NBGSerial device;
    QVERIFY(device.configureFromFullPath("gser://17:0:1:/dev/ttyS1:19200:7:O:2"));
    QCOMPARE(device.property("path").toString(), QString("/dev/ttyS1"));
    QCOMPARE(device.property("inSpeed").toInt(), 19200);
    QCOMPARE(device.property("outSpeed").toInt(), 19200);
    QCOMPARE(device.property("dataBitsCount").toInt(), 7);
    QCOMPARE(device.property("parameters").toInt(),
             int(NBSerial::Parity | NBSerial::OddParity | NBSerial::TwoStopBits));

    // Stating the line settings again replaces them: no parity is no parity.
    QVERIFY(device.configureFromFullPath("gser://17:0:1:/dev/ttyS1:19200:7:N:1"));
    QCOMPARE(device.property("parameters").toInt(), 0);
    QVERIFY(device.configureFromFullPath("gser://17:0:1:/dev/ttyS1:19200:7:E:2"));
    QCOMPARE(device.property("parameters").toInt(), int(NBSerial::Parity | NBSerial::TwoStopBits));

    // Fields left out keep what was set.
    QVERIFY(device.configureFromFullPath("gser://0"));
    QCOMPARE(device.constructFullPath(), QString("gser://0:0:1:/dev/ttyS1:19200:7:E:2"));
    QVERIFY(!device.configureFromFullPath("ser:///dev/ttyS1"));
}

void TestNBGSerial::lineTime_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("us");

    QTest::newRow("8N1") << "9600:8:N:1" << 10 << qint64(10416);
    QTest::newRow("8N2") << "9600:8:N:2" << 10 << qint64(11458);
    // The parity bit takes line time like any other bit.
    QTest::newRow("8E1") << "9600:8:E:1" << 10 << qint64(11458);
    QTest::newRow("8O2") << "9600:8:O:2" << 10 << qint64(12500);
    QTest::newRow("7E1") << "9600:7:E:1" << 10 << qint64(10416);
    QTest::newRow("115200 one byte") << "115200:8:N:1" << 1 << qint64(86);
    QTest::newRow("long packet at 1200") << "1200:8:N:1" << 100000 << qint64(833333333);
    QTest::newRow("nothing") << "9600:8:N:1" << 0 << qint64(0);
}

void TestNBGSerial::lineTime()
{
    QFETCH(QString, settings);
    QFETCH(int, size);
    QFETCH(qint64, us);

    NBGSerial device;
    QVERIFY(device.configureFromFullPath("gser://0:0:0:/dev/ttyS1:" + settings));
    QCOMPARE(device.lineTime(size), us);
}

void TestNBGSerial::pinOnConfiguration()
{
    // Configuring with a pin makes it an output at its idle level.
    std::unique_ptr<NBIODevice> high(NBIODevice::createFromFullPath("gser://17:1:0:/dev/ttyS1"));
    QVERIFY(high);
    auto trace = NBGPIO::instance().trace();
    QCOMPARE(trace.size(), 1);
    QCOMPARE(trace.at(0).pin, 17);
    QCOMPARE(trace.at(0).level, 1);
    QCOMPARE(TestFiles::readFile(m_sysfs.filePath("gpio17/direction")), QByteArray("out"));
    QCOMPARE(TestFiles::readFile(m_sysfs.filePath("gpio17/value")), QByteArray("1"));

    // Pin 0 is no pin: nothing is touched.
    NBGPIO::instance().clearTrace();
    std::unique_ptr<NBIODevice> none(NBIODevice::createFromFullPath("gser://0:1:0:/dev/ttyS1"));
    QVERIFY(none);
    QVERIFY(NBGPIO::instance().trace().isEmpty());
}

void TestNBGSerial::pacedWritesWithPin()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    NBSerial peer(pty.second());
    QVERIFY(peer.open());

    NBGSerial device;
    QVERIFY(device.configureFromFullPath("gser://17:0:1:" + pty.first() + ":9600:8:N:1"));
    const QByteArray packets[] = {"0123456789", "abcdefghij", "ABCDEFGHIJ"};
    // Written before the port is open: they wait in the queue.
    for (const QByteArray &p : packets)
        QCOMPARE(device.writeDevice(p.constData(), p.size()), long(p.size()));
    QCOMPARE(peer.read(64, 100), QByteArray());

    const NBSystemTime opened = NBSystemTime::current(true);
    QVERIFY(device.open());
    Arrivals got;
    got.collect(peer, 30);
    QCOMPARE(got.bytes, packets[0] + packets[1] + packets[2]);

    // Idle low from the configuration, then high around each packet; the
    // last release follows the last packet's line time.
    QTRY_COMPARE_WITH_TIMEOUT(NBGPIO::instance().trace().size(), 7, 5000);
    const auto trace = NBGPIO::instance().trace();
    QCOMPARE(trace.at(0).level, 0);
    QVERIFY(trace.at(0).time < opened);
    const qint64 lineUs = device.lineTime(10);
    QCOMPARE(lineUs, qint64(10416));
    for (int k = 1; k <= 3; ++k) {
        const NBGPIO::Change &up = trace.at(2 * k - 1);
        const NBGPIO::Change &down = trace.at(2 * k);
        QCOMPARE(up.pin, 17);
        QCOMPARE(up.level, 1);
        QCOMPARE(down.pin, 17);
        QCOMPARE(down.level, 0);
        // One packet per tick: the k-th leaves no earlier than the k-th tick
        // (1 ms of slack for the clock's resolution).
        QVERIFY2(
            !(up.time < later(opened, k * 50000 - 1000)),
            qPrintable(QString("packet %1 left %2 us after opening").arg(k).arg(usBetween(opened, up.time))));
        // The pin was up before the bytes were on the line ...
        QVERIFY(!(got.timeOf(10 * k) < up.time));
        // ... and stayed up for the packet's line time.
        QVERIFY2(usBetween(up.time, down.time) >= lineUs,
                 qPrintable(QString("pin up for %1 us").arg(usBetween(up.time, down.time))));
    }
    device.close();
}

void TestNBGSerial::queueSurvivesClose()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    NBSerial peer(pty.second());
    QVERIFY(peer.open());

    NBGSerial device;
    QVERIFY(device.configureFromFullPath("gser://0:0:0:" + pty.first() + ":115200:8:N:1"));
    QCOMPARE(device.write("first"), 5L);  // opens the device
    QVERIFY(device.isOpen());
    Arrivals got;
    got.collect(peer, 5);
    QCOMPARE(got.bytes, QByteArray("first"));

    device.close();
    QCOMPARE(device.writeDevice("second", 6), 6L);
    QCOMPARE(device.writeDevice("third", 5), 5L);
    QVERIFY(!device.isOpen());
    QVERIFY(device.open());
    got.collect(peer, 16);
    QCOMPARE(got.bytes, QByteArray("firstsecondthird"));
    QVERIFY(NBGPIO::instance().trace().isEmpty());
}

void TestNBGSerial::zeroOutSpeed()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    NBSerial peer(pty.second());
    QVERIFY(peer.open());

    NBGSerial device;
    QVERIFY(device.configureFromFullPath("gser://17:0:1:" + pty.first() + ":9600:8:N:1"));
    QVERIFY(device.open());
    // A speed of 0 cannot give a line time: the packet still leaves, the pin
    // is released at once and the missing speed is reported once.
    device.setProperty("outSpeed", 0);
    QCOMPARE(device.lineTime(10), qint64(0));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBGSerial::writePacket\\] Warning: no output speed"));
    QCOMPARE(device.writeDevice("one", 3), 3L);
    QCOMPARE(device.writeDevice("two", 3), 3L);
    Arrivals got;
    got.collect(peer, 6);
    QCOMPARE(got.bytes, QByteArray("onetwo"));
    QTRY_COMPARE_WITH_TIMEOUT(NBGPIO::instance().trace().size(), 5, 5000);
    QCOMPARE(NBGPIO::instance().trace().last().level, 0);
    device.close();
}

void TestNBGSerial::sysfsPins()
{
    NBGPIO &gpio = NBGPIO::instance();
    QVERIFY(gpio.initPin(17));
    QVERIFY(gpio.pinSet(17, 5));
    QCOMPARE(TestFiles::readFile(m_sysfs.filePath("gpio17/value")), QByteArray("1"));
    QVERIFY(gpio.pinSet(17, 0));
    QCOMPARE(TestFiles::readFile(m_sysfs.filePath("gpio17/value")), QByteArray("0"));
    QVERIFY(!gpio.initPin(0));
    QVERIFY(!gpio.pinSet(-1, 1));

    // A pin the kernel did not export fails, said once, and is still traced.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBGPIO::initPin\\] Error: pin 23: can`t write "));
    QVERIFY(!gpio.initPin(23));
    QCOMPARE(TestFiles::readFile(m_sysfs.filePath("export")), QByteArray("23"));
    QVERIFY(!gpio.pinSet(23, 1));
    QVERIFY(!gpio.pinSet(23, 0));
    const auto trace = gpio.trace();
    QCOMPARE(trace.size(), 4);
    QCOMPARE(trace.last().pin, 23);
}

QTEST_GUILESS_MAIN(TestNBGSerial)
#include "tst_nbgserial.moc"
