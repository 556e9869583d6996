// Device registry and the full-path text: the canonical form every kind
// writes, and the invariant normalize(p) == create(p)->construct(); reading,
// writing and the traffic figures each device keeps.

#include <common/ptypair.h>
#include <neb/nbbytearray.h>
#include <neb/nbfile.h>
#include <neb/nbiodevice.h>
#include <neb/nbserial.h>

#include <common/ptypair.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A kind registered by a test, as plug-ins register theirs.
class TestDevice : public NBIODevice
{
public:
    TestDevice() { registerClass("TestDevice", "NBIODevice"); }
    // Closes here because closeDevice() is virtual: once the base destructor runs, the override of
    // this class can no longer be reached.
    ~TestDevice() override { close(); }
    QString fullPathPrefix() const override { return QStringLiteral("tst"); }
    // Hands out a new, unconfigured device of the same kind; the path is not carried over, and the
    // caller owns the object.
    NBIODevice *copy() const override { return new TestDevice; }
    // Upper-casing makes the written text differ from the one read, so a test can tell that
    // normalising really went through the device: abc comes back as ABC.
    QString constructFullPathDevice() const override { return property("path").toString().toUpper(); }
    void configureFromFullPathDevice(const QString &fields) override { setProperty("path", fields); }
    bool openDevice() override { return true; }
    bool closeDevice() override { return true; }
    long writeDevice(const void *, long size) override { return size; }
    // Delivers no data: it waits for the timeout in a way that can be interrupted and then reports
    // 0 bytes, so a loop reading from it does not spin.
    long readDevice(void *, long, int timeoutMs) override
    {
        sleepInterruptible(timeoutMs);
        return 0;
    }
};

}  // namespace

// Qt Test runs initTestCase() before the other slots, and registry() and normalizeInvariant()
// depend on the kind it registers. Events from threaded reads arrive on another thread, so the
// tests that use them share data through atomics or a mutex.
class TestNBIODevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registry();
    void normalizeInvariant_data();
    void normalizeInvariant();
    void serialFields_data();
    void serialFields();
    void serialListing();
    void extraSerialPorts();
    void openStateEvents();
    void readerLosingThePort();
    void fileReadWrite();
    void threadedReadFollowsFile();
    void openModes();
    void trafficOfASerialLine();
    void pseudoTerminalKeepsItsFraming();
};

void TestNBIODevice::initTestCase()
{
    // Done once for the whole run, since a prefix that is already taken is refused and a second
    // registration would return false.
    QVERIFY(NBIODevice::registerDevice("tst", "TestDevice", [] { return new TestDevice; }));
}

void TestNBIODevice::registry()
{
    const QStringList classes = NBIODevice::availableClasses();
    QVERIFY(classes.contains("NBSerial"));
    QVERIFY(classes.contains("NBFile"));
    QVERIFY(classes.contains("TestDevice"));
    QCOMPARE(NBIODevice::prefixOfClass("NBSerial"), QString("ser"));
    // A taken prefix keeps its first kind, whatever the letter case.
    QTest::ignoreMessage(QtWarningMsg,
                         "[NBIODevice::registerDevice] Warning: prefix SER already belongs to NBSerial");
    QVERIFY(!NBIODevice::registerDevice("SER", "Other", [] { return new TestDevice; }));
    // Repeating a registration with the same prefix and class is refused as well, and so is an
    // empty prefix.
    QVERIFY(!NBIODevice::registerDevice("ser", "NBSerial", [] { return new NBSerial; }));
    QVERIFY(!NBIODevice::registerDevice("", "Empty", [] { return new TestDevice; }));
    // Two of the refused calls above brought a TestDevice factory; neither may leave a second
    // entry.
    QCOMPARE(NBIODevice::availableClasses().count("TestDevice"), 1);

    std::unique_ptr<NBIODevice> serial(NBIODevice::createFromFullPath("ser:///dev/ttyS1:19200:7:E:2"));
    QVERIFY(serial);
    QCOMPARE(serial->className(), QString("NBSerial"));
    QCOMPARE(serial->deviceInfoFlags() & NBIODevice::InfoSerial, 1);
    QCOMPARE(serial->property("path").toString(), QString("/dev/ttyS1"));
    QCOMPARE(serial->property("inSpeed").toInt(), 19200);
    // The text has a single speed field, and it sets both directions.
    QCOMPARE(serial->property("outSpeed").toInt(), 19200);
    QCOMPARE(serial->property("dataBitsCount").toInt(), 7);
    // E sets Parity alone, as OddParity marks only the odd case; the 2 adds TwoStopBits.
    QCOMPARE(serial->property("parameters").toInt(), int(NBSerial::Parity | NBSerial::TwoStopBits));

    std::unique_ptr<NBIODevice> copy(serial->copy());
    QCOMPARE(copy->className(), QString("NBSerial"));
    // The copy shares the kind but not the settings, so its path is empty until it is configured.
    QCOMPARE(copy->property("path").toString(), QString());
    QVERIFY(serial->inherits("NBIODevice"));
    std::unique_ptr<NBIODevice> file(NBIODevice::createFromFullPath("file:///tmp/x"));
    QCOMPARE(file->className(), QString("NBFile"));

    // An unknown prefix, a text without a prefix and an empty text all give a null pointer, so
    // callers have to check the result.
    QVERIFY(!NBIODevice::createFromFullPath("nosuch://x"));
    QVERIFY(!NBIODevice::createFromFullPath("/dev/ttyS0"));
    QVERIFY(!NBIODevice::createFromFullPath(""));
}

void TestNBIODevice::normalizeInvariant_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("serial canonical") << "ser:///dev/ttyUSB0:9600:8:N:1"
                                      << "ser:///dev/ttyUSB0:9600:8:N:1";
    QTest::newRow("serial path only") << "ser:///dev/ttyUSB0"
                                      << "ser:///dev/ttyUSB0:9600:8:N:1";
    QTest::newRow("serial speed only") << "ser:///dev/ttyS0:115200"
                                       << "ser:///dev/ttyS0:115200:8:N:1";
    QTest::newRow("serial lower case") << "SER:///dev/ttyS0:4800:7:o:2"
                                       << "ser:///dev/ttyS0:4800:7:O:2";
    QTest::newRow("serial even") << "ser:///dev/ttyS0:9600:8:e:1"
                                 << "ser:///dev/ttyS0:9600:8:E:1";
    // Each field is judged by itself: fast is no number, and 9 data bits, parity X and 3 stop bits
    // are not accepted, so all four defaults stay.
    QTest::newRow("serial bad numbers keep defaults") << "ser:///dev/ttyS0:fast:9:X:3"
                                                      << "ser:///dev/ttyS0:9600:8:N:1";
    // The path holds colons of its own, so splitting at the first one would cut it short. The last
    // four fields, 57600, 8, N and 1, are the settings and everything before them is the path.
    QTest::newRow("serial colon path")
        << "ser:///dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0:57600:8:N:1"
        << "ser:///dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0:57600:8:N:1";
    QTest::newRow("serial id") << "ser://usb-FTDI_A50285BI-if00-port0:9600:8:N:1"
                               << "ser://usb-FTDI_A50285BI-if00-port0:9600:8:N:1";
    QTest::newRow("serial blanks") << "ser:// /dev/ttyS0 : 9600 : 8 : N : 1"
                                   << "ser:///dev/ttyS0:9600:8:N:1";
    // Even without a path the settings are written out, which keeps the canonical form complete.
    QTest::newRow("serial empty") << "ser://"
                                  << "ser://:9600:8:N:1";
    QTest::newRow("file") << "file:///tmp/a.bin"
                          << "file:///tmp/a.bin";
    // Blanks at either end are dropped, while the one inside the file name stays.
    QTest::newRow("file blanks") << "File:// /tmp/a b.bin "
                                 << "file:///tmp/a b.bin";
    QTest::newRow("file colon") << "file:///tmp/a:b"
                                << "file:///tmp/a:b";
    QTest::newRow("registered kind") << "tst://abc"
                                     << "tst://ABC";
    // What the registry does not know passes through untouched.
    QTest::newRow("unknown prefix") << "eth://TCP:10.0.0.1:502"
                                    << "eth://TCP:10.0.0.1:502";
    QTest::newRow("no prefix") << "/dev/ttyS0"
                               << "/dev/ttyS0";
    QTest::newRow("empty prefix") << "://x"
                                  << "://x";
    QTest::newRow("empty") << ""
                           << "";
}

// Checks each row in two ways: through the static normalising call, and by building the device and
// reading its text back. Both must agree on the same canonical form.
void TestNBIODevice::normalizeInvariant()
{
    QFETCH(QString, path);
    QFETCH(QString, normalized);

    QCOMPARE(NBIODevice::normalizeFullPath(path), normalized);
    // Normalising is idempotent.
    QCOMPARE(NBIODevice::normalizeFullPath(normalized), normalized);
    std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath(path));
    // Rows with an unknown or absent prefix yield no device; for them only the unchanged text is
    // checked.
    if (device) {
        QCOMPARE(device->constructFullPath(), normalized);
        // A device configured again from its own text writes the same text.
        std::unique_ptr<NBIODevice> again(device->copy());
        QVERIFY(again->configureFromFullPath(device->constructFullPath()));
        QCOMPARE(again->constructFullPath(), normalized);
    }
}

// The expected value is the whole parameters word, so a stray flag fails the row as surely as a
// missing one. Even parity is Parity without OddParity, and one stop bit has no flag.
void TestNBIODevice::serialFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parameters");

    QTest::newRow("N1") << "ser://x:9600:8:N:1" << 0;
    QTest::newRow("E1") << "ser://x:9600:8:E:1" << int(NBSerial::Parity);
    QTest::newRow("O1") << "ser://x:9600:8:O:1" << int(NBSerial::Parity | NBSerial::OddParity);
    QTest::newRow("N2") << "ser://x:9600:8:N:2" << int(NBSerial::TwoStopBits);
    QTest::newRow("O2") << "ser://x:9600:8:O:2"
                        << int(NBSerial::Parity | NBSerial::OddParity | NBSerial::TwoStopBits);
}

void TestNBIODevice::serialFields()
{
    QFETCH(QString, text);
    QFETCH(int, parameters);
    std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath(text));
    QVERIFY(device);
    QCOMPARE(device->property("parameters").toInt(), parameters);
    // Applying a text over a configured device replaces the settings.
    NBSerial serial;
    // Starts with two flags set, so that the N1 row has to clear both. If configuring only added
    // flags, the result would be Parity | TwoStopBits instead of 0.
    serial.setParameter(NBSerial::Parity);
    serial.setParameter(NBSerial::TwoStopBits);
    QVERIFY(serial.configureFromFullPath(text));
    QCOMPARE(serial.property("parameters").toInt(), parameters);
    // A text with the prefix of another kind is refused, even though it is a valid path for that
    // kind.
    QVERIFY(!serial.configureFromFullPath("file:///tmp/x"));
}

void TestNBIODevice::serialListing()
{
    // Whatever ports this machine has: existing device files, named, in order.
    const QVector<NBSerialInfo> ports = NBSerial::availableDevicesInfo();
    QStringList paths;
    for (const NBSerialInfo &port : ports) {
        QVERIFY2(port.path().startsWith("/dev/") && QFile::exists(port.path()), qPrintable(port.path()));
        QVERIFY(!port.id().isEmpty());
        paths.append(port.path());
    }
    // On a machine without ports both lists are empty and the comparisons still hold.
    QStringList sorted = paths;
    sorted.sort();
    QCOMPARE(paths, sorted);
    QCOMPARE(NBSerial::availableDevices(), paths);
    QVERIFY(NBSerial::availableSpeeds().contains(9600));
    QVERIFY(NBSerial::availableSpeeds().contains(115200));
}

void TestNBIODevice::extraSerialPorts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("ttyACM_sim");
    PtyPair pty;
    // The first end of the pair gets a link with a chosen name, which stands in for a port the
    // machine does not have.
    if (!pty.start(link))
        QSKIP(qPrintable(pty.error()));
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Mixes the cases to tell apart: a link given twice, a name that does not exist, an ordinary
    // file, a bare terminal and an empty entry. The variable separates its entries with colons.
    const QStringList extra{link, dir.filePath("missing"), plain.fileName(), pty.second(), "", link};
    qputenv("TQL_EXTRA_SERIAL_PORTS", extra.join(':').toLocal8Bit());

    // The link as given and the bare terminal, each once, sorted with the
    // machine's own ports; names that are no terminal are left out.
    const QVector<NBSerialInfo> ports = NBSerial::availableDevicesInfo();
    QStringList paths;
    for (const NBSerialInfo &port : ports)
        paths << port.path();
    QCOMPARE(paths.count(link), 1);
    QCOMPARE(paths.count(pty.second()), 1);
    QVERIFY(!paths.contains(dir.filePath("missing")));
    QVERIFY(!paths.contains(plain.fileName()));
    QStringList sorted = paths;
    sorted.sort();
    QCOMPARE(paths, sorted);
    QCOMPARE(NBSerial::availableDevices(), paths);
    // indexOf() cannot return -1 here, because the count of 1 was checked above.
    const NBSerialInfo sim = ports.at(paths.indexOf(link));
    // The description names the terminal behind the link, with links resolved, while the id is the
    // file name of the link itself.
    QCOMPARE(sim.description(), QFileInfo(pty.first()).canonicalFilePath());
    QCOMPARE(sim.id(), QString("ttyACM_sim"));

    // A listed link opens as a port; gone with its terminal, it is no
    // longer listed.
    NBSerial serial(link);
    QVERIFY(serial.open());
    serial.close();
    pty.stop();
    // Polled rather than checked once, which leaves the terminal time to disappear after stop().
    QTRY_VERIFY(!NBSerial::availableDevices().contains(link));
    qunsetenv("TQL_EXTRA_SERIAL_PORTS");
}

void TestNBIODevice::openStateEvents()
{
    QStringList events;  // outlives the device, which reports its closing
    TestDevice device;
    device.connectEvent("opened", [&] { events << "opened"; });
    device.connectEvent("closed", [&] { events << "closed"; });
    QVERIFY(device.open());
    QVERIFY(device.open());  // open already: nothing new
    device.close();
    device.close();  // closed already: nothing new
    QCOMPARE(events, (QStringList{"opened", "closed"}));
    // Writing opens a closed device, and says so.
    QCOMPARE(device.write("x"), 1L);
    QCOMPARE(events, (QStringList{"opened", "closed", "opened"}));
}

void TestNBIODevice::readerLosingThePort()
{
    PtyPair pty;
    if (!pty.start())
        QSKIP(qPrintable(pty.error()));
    // The reading thread may raise these events while this thread polls the counters, so they are
    // atomic. They are declared before the port so that they outlive it.
    QAtomicInt opened = 0;
    QAtomicInt closed = 0;
    NBSerial serial(pty.first());
    // The checks below expect one opening and a port that stays closed, so reopening is switched
    // off.
    serial.setReopenEnabled(false);
    serial.connectEvent("opened", [&] { ++opened; });
    serial.connectEvent("closed", [&] { ++closed; });
    QVERIFY(serial.open());
    QVERIFY(serial.startThreadedRead());
    // The far end goes away: the reader closes the port and reports it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBIODevice::readLoop\\] Warning: device lost ser://"));
    // The expected warning has to be announced before this call, since the reading thread may
    // print it as soon as the far end is gone.
    pty.stop();
    QTRY_COMPARE_WITH_TIMEOUT(closed.loadRelaxed(), 1, 5000);
    QVERIFY(!serial.isOpen());
    QCOMPARE(opened.loadRelaxed(), 1);
    serial.close();  // closed already
    QCOMPARE(closed.loadRelaxed(), 1);
}

void TestNBIODevice::fileReadWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("dev.bin");

    std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath("file://" + path));
    QVERIFY(device);
    // The device was created but not opened. The second write continues in the same opening, so
    // the file ends up holding abcd.
    QCOMPARE(device->write("ab"), 2L);  // opens on demand, creates the file
    QCOMPARE(device->write("cd"), 2L);
    device->close();
    QVERIFY(!device->isOpen());

    NBFile reader(path, "r");
    // The reader is not opened explicitly either; readAll() does it on demand.
    QCOMPARE(reader.readAll(), QByteArray("abcd"));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^\\[NBFile::writeDevice\\] Error: .* is open for reading only$"));
    // Writing to a device opened for reading gives -1, not 0, so the error can be told from a
    // write of no bytes.
    QCOMPARE(reader.write("x"), -1L);

    NBFile missing(dir.filePath("none/x.bin"), "r");
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^\\[NBIODevice::open\\] Error: can`t open file://.*/none/x.bin: "));
    QVERIFY(!missing.open());
    // A file that cannot be opened reads as an empty array, just as an empty file would; only
    // open() tells the two apart.
    QCOMPARE(missing.readAll(), QByteArray());
    // The constructor takes any mode text; an unknown one shows only when the file is opened.
    NBFile badMode(path, "rx");
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[NBIODevice::open\\] Error: can`t open file://.*: unknown mode rx$"));
    QVERIFY(!badMode.open());
}

void TestNBIODevice::threadedReadFollowsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("in.bin");
    // Append mode creates the file, and the writer stays open beside the reader so that more can
    // be added later.
    NBFile writer(path, "a");
    QCOMPARE(writer.write("one"), 3L);

    NBFile reader(path, "r");
    QMutex mutex;
    QByteArray received;
    // The handler runs on the reading thread, so received is touched only under the mutex.
    reader.connectEvent("dataReceived", [&](const NBByteArray &data) {
        QMutexLocker lock(&mutex);
        received += data;
    });
    QVERIFY(reader.startThreadedRead());
    QVERIFY(reader.isThreadedReading());
    // Returns a copy taken under the lock; the polling macros below call it anew on each try.
    auto got = [&] {
        QMutexLocker lock(&mutex);
        return received;
    };
    QTRY_COMPARE_WITH_TIMEOUT(got(), QByteArray("one"), 5000);
    // The reader has already delivered everything up to the end of the file. Reaching that end
    // must not finish the thread, so the bytes appended now still have to arrive, turning one into
    // onetwo.
    QCOMPARE(writer.write("two"), 3L);
    QTRY_COMPARE_WITH_TIMEOUT(got(), QByteArray("onetwo"), 5000);
    reader.stopThreadedRead();
    QVERIFY(!reader.isThreadedReading());
    // Stopping the thread leaves the device open; closing it is a separate step.
    QVERIFY(reader.isOpen());
    reader.close();
    QVERIFY(!reader.isOpen());
}

void TestNBIODevice::openModes()
{
    // These objects are never opened, so openMode() follows from the mode text alone and no file x
    // is needed.
    QCOMPARE(NBFile("x", "r").openMode(), int(NBIODevice::ReadOnly));
    QCOMPARE(NBFile("x", "w").openMode(), int(NBIODevice::WriteOnly));
    QCOMPARE(NBFile("x", "a").openMode(), int(NBIODevice::WriteOnly));
    QCOMPARE(NBFile("x", "rw").openMode(), int(NBIODevice::ReadWrite));
    QCOMPARE(NBSerial().openMode(), int(NBIODevice::ReadWrite));
}

// A serial line that carries traffic both ways: the device counts what it
// wrote and what its threaded read delivered, and shows rates.
void TestNBIODevice::trafficOfASerialLine()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    std::unique_ptr<NBIODevice> line(NBIODevice::createFromFullPath("ser://" + pty.first() + ":115200"));
    QVERIFY(line);
    QMutex mutex;
    QByteArray received;
    line->connectEvent("dataReceived", [&](const NBByteArray &data) {
        QMutexLocker lock(&mutex);
        received += data;
    });
    QCOMPARE(line->diagnostics().bytesSent(), 0u);
    QCOMPARE(line->diagnostics().sendSpeed(), NBString("0 B/s"));
    QVERIFY(line->startThreadedRead());
    // The test does not count on the port being open when startThreadedRead() returns, so it waits
    // before the peer starts sending.
    QTRY_VERIFY_WITH_TIMEOUT(line->isOpen(), 5000);

    NBSerial peer(pty.second());
    QVERIFY(peer.open());
    const QByteArray chunk(100, 'x');
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    qint64 peerRead = 0;
    // Traffic for more than one measuring window, until both rates show;
    // the peer takes what the line sends, so that no buffer fills.
    while (clock.elapsed() < 10000
           && (clock.elapsed() < 2 * NBDiagnostics::RateWindowMs || line->diagnostics().sendRate() <= 0
               || line->diagnostics().receiveRate() <= 0)) {
        // Both sides write the same 100 bytes in each pass, so one counter serves both directions:
        // after 5 passes, sent is 500 for the line and for the peer.
        QCOMPARE(line->write(chunk), long(chunk.size()));
        QCOMPARE(peer.write(chunk), long(chunk.size()));
        sent += chunk.size();
        // A read may return less than was sent, or nothing within its 20 ms, so the real amount is
        // added up and the rest is fetched after the loop.
        peerRead += peer.read(4096, 20).size();
    }
    QVERIFY(line->diagnostics().sendRate() > 0);
    QVERIFY(line->diagnostics().receiveRate() > 0);
    QVERIFY(line->diagnostics().sendSpeed() != NBString("0 B/s"));
    QVERIFY(line->diagnostics().receiveSpeed().endsWith("B/s"));
    // Sent bytes are counted by the time write() returns, so this needs no waiting, unlike the
    // received ones.
    QCOMPARE(line->diagnostics().bytesSent(), quint64(sent));
    auto got = [&] {
        QMutexLocker lock(&mutex);
        return received.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(got(), int(sent), 5000);
    // Compared at once after the handler has seen all the bytes, so the device must count a chunk
    // no later than it delivers it.
    QCOMPARE(line->diagnostics().bytesReceived(), quint64(sent));
    // Fetches what was still under way when the loop ended. The limit runs on the clock started
    // before the loop, so lost bytes end in a failed comparison and not in an endless wait.
    while (peerRead < sent && clock.elapsed() < 20000)
        peerRead += peer.read(4096, 200).size();
    QCOMPARE(peerRead, sent);
    // The peer's own figures: what it wrote and what its reads returned.
    QCOMPARE(peer.diagnostics().bytesSent(), quint64(sent));
    // The peer has no threaded read; its figure comes from the direct read() calls above.
    QCOMPARE(peer.diagnostics().bytesReceived(), quint64(sent));
    line->close();
}

// A pty carries 8 bits without parity and refuses to be asked for other
// framing: a 7E1 port opens on it all the same, again and again, at its
// speed (a simulator's end of a 7E1 line).
void TestNBIODevice::pseudoTerminalKeepsItsFraming()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    // Each round opens the same terminal with a new device, so anything an earlier round left on
    // it would show in the next.
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<NBIODevice> line(NBIODevice::createFromFullPath("ser://" + pty.first() + ":9600:7:E:1"));
        QVERIFY(line);
        QVERIFY2(line->open(), qPrintable(line->errorString()));
        // Settings must also apply again on a port that is already open. The cast holds because
        // the ser prefix creates an NBSerial.
        QVERIFY(static_cast<NBSerial *>(line.get())->applySettings());
        line->close();
    }
    // A real port that refuses a setting still fails: a speed no terminal
    // has is refused before the terminal is asked.
    NBSerial odd(pty.first());
    odd.NBObject::setProperty("inSpeed", 12345);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unsupported speed 12345"));
    // Setting the property did not fail; the value is refused when the port is opened, with the
    // warning announced above and a false result.
    QVERIFY(!odd.open());
}

// Runs on a core application, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNBIODevice)
#include "tst_nbiodevice.moc"
