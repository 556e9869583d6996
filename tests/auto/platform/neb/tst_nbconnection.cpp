// Device pool and connection model text; serial devices over a real
// socat pseudo-terminal pair; packet extraction.

#include <common/messagecapture.h>
#include <common/ptypair.h>
#include <neb/nbconnection.h>
#include <neb/nbpacketextractor.h>
#include <neb/nbserial.h>

#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pool that records what its read threads deliver.
class RecordingPool : public NBConnection
{
public:
    // Clears here and not in the base destructor: by then the overrides below and the mutex they
    // lock would be gone, while a read thread could still deliver.
    ~RecordingPool() override { clear(); }

    struct Chunk
    {
        QString source;  // full path or filter name
        QByteArray data;
    };

    // Returns a copy made under the lock, so a test can walk through it while read threads go on
    // appending.
    QVector<Chunk> data() const
    {
        QMutexLocker lock(&m_mutex);
        return m_data;
    }
    QVector<Chunk> packets() const
    {
        QMutexLocker lock(&m_mutex);
        return m_packets;
    }
    // Joins the chunks of one device, because a serial read may split or merge what the peer
    // wrote. Tests compare the joined bytes, never single chunks.
    QByteArray bytesFrom(const QString &fullPath) const
    {
        QByteArray all;
        for (const Chunk &c : data())
            if (c.source == fullPath)
                all += c.data;
        return all;
    }
    // Counts modelLoaded() calls, which come for a load that failed as well as for one that
    // succeeded.
    int loads = 0;

protected:
    void dataReceived(NBIODevice *device, const QString &fullPath, const QByteArray &bytes) override
    {
        // A mismatch returns from this function at once, so the chunk is not recorded and the
        // waiting test also sees it missing.
        QCOMPARE(fullPath, device->constructFullPath());
        QMutexLocker lock(&m_mutex);
        m_data.append({fullPath, bytes});
    }
    void packetReceived(const QString &filter, const QByteArray &packet) override
    {
        QMutexLocker lock(&m_mutex);
        m_packets.append({filter, packet});
    }
    void modelLoaded() override { ++loads; }

private:
    // Guards both lists; mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    QVector<Chunk> m_data;
    QVector<Chunk> m_packets;
};

// A model with one device of each sort the tests need: full serial settings, settings left to
// defaults, a file, and a kind the pool does not know. The last must stay last, since
// damagedModel() removes it by position.
NBConnectionModel sampleModel()
{
    NBConnectionModel m;
    m.name = "plant";
    m.devices = {{"bus1", "ser:///dev/ttyS1:9600:8:N:1"},
                 {"bus 2 (rs485)", "ser:///dev/ttyS2"},
                 {"log", "file:///tmp/x"},
                 {"can", "can://bus0:500000"}};
    NBConnectionModel::Filter f;
    f.name = "frames";
    f.devices = QStringList{"bus1", "bus 2 (rs485)"};
    f.header = QByteArray::fromHex("d0c0");
    // Counts the bytes after the header, so a frame here is 2 + 7 = 9 bytes long.
    f.payloadSize = 7;
    m.filters = {f};
    return m;
}

}  // namespace

class TestNBConnection : public QObject
{
    Q_OBJECT

private slots:
    void modelTextRoundTrip();
    void emptyModel();
    void damagedModel_data();
    void damagedModel();
    void poolFromModel();
    void extractor_data();
    void extractor();
    void serialThroughPool();
    void fakeModeOpensNothing();
    void hangupOnCloseCleared();
    void serialDeviceLost();
    void serialDeviceReturns();
    void missingDeviceStopsQuickly();
};

void TestNBConnection::modelTextRoundTrip()
{
    const NBConnectionModel m = sampleModel();
    const QByteArray text = m.toText();
    QVERIFY(text.contains("\"format\":\"TQL connection model\""));
    QVERIFY(text.contains("\"version\":1"));
    NBConnectionModel back;
    QString error;
    QVERIFY(NBConnectionModel::fromText(text, &back, &error));
    QVERIFY(error.isEmpty());
    QVERIFY(back == m);
    // Writing the parsed model again gives the same bytes, so the text form is stable and can be
    // compared directly.
    QCOMPARE(back.toText(), text);
}

void TestNBConnection::emptyModel()
{
    NBConnectionModel m;
    QString error;
    // Blank text is an empty model, not a damaged one, and leaves no error.
    QVERIFY(NBConnectionModel::fromText("  \n", &m, &error));
    QVERIFY(m.devices.isEmpty());

    RecordingPool pool;
    QVERIFY(pool.loadModel(QByteArray()));
    // The name a pool has when the model gives none.
    QCOMPARE(pool.name(), QString("conn"));
    QVERIFY(pool.boundedDevices().isEmpty());
    QCOMPARE(pool.loads, 1);
}

// Each row must be refused as a whole: fromText() gives no partly filled model, even where just
// one entry is bad.
void TestNBConnection::damagedModel_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray good = sampleModel().toText();
    QTest::newRow("truncated") << good.left(good.size() / 2);
    QTest::newRow("garbage") << QByteArray::fromHex("789c0b0000ffff00ff");
    QTest::newRow("a list") << QByteArray("[1,2]");
    QTest::newRow("other format") << QByteArray(R"({"format":"x","version":1})");
    QTest::newRow("no version") << QByteArray(R"({"format":"TQL connection model"})");
    // A version above the known one is refused, not read as far as it is understood.
    QTest::newRow("newer version") << QByteArray(R"({"format":"TQL connection model","version":2})");
    QTest::newRow("devices not a list")
        << QByteArray(R"({"format":"TQL connection model","version":1,"devices":{}})");
    QTest::newRow("device without path")
        << QByteArray(R"({"format":"TQL connection model","version":1,"devices":[{"name":"a"}]})");
    QTest::newRow("device not an object")
        << QByteArray(R"({"format":"TQL connection model","version":1,"devices":[7]})");
    QTest::newRow("name a number") << QByteArray(R"({"format":"TQL connection model","version":1,"name":5})");
    // Found by the fuzz harness (tests/fuzz): Qt 5.15 loses memory on a
    // text that repeats a key.
    QTest::newRow("a key given twice") << QByteArray::fromHex("7b22223a5b315d2c22223a317d");  // {"":[1],"":1}
    QTest::newRow("a key given twice, once escaped") << QByteArray(
        R"({"format":"TQL connection model","version":1,"devices":[{"name":"a","path":"x","p\u0061th":"y"}]})");
    // Found by the fuzz harness: a unicode escape runs past the end of the text.
    QTest::newRow("escape cut by the end of the text") << QByteArray::fromHex(
        "7b2264655c5c5c5c5c755c5c0000005c5c223a5b6f0000003c2c01000000000000005c5c223a5b6f0000003c2c22");
    QTest::newRow("filter incomplete")
        << QByteArray(R"({"format":"TQL connection model","version":1,"filters":[{"name":"f"}]})");
}

void TestNBConnection::damagedModel()
{
    QFETCH(QByteArray, text);
    NBConnectionModel m;
    QString error;
    QVERIFY(!NBConnectionModel::fromText(text, &m, &error));
    QVERIFY(!error.isEmpty());
    // After a failure the output equals a default model, so a caller that overlooks the result
    // sees no devices.
    QVERIFY(m == NBConnectionModel());

    NBConnectionModel known = sampleModel();
    known.devices.removeLast();  // no warning about the unknown kind
    // The pool is filled first, to show what a failed load does to contents already there.
    RecordingPool pool;
    QVERIFY(pool.loadModel(known.toText()));
    QVERIFY(!pool.boundedDevices().isEmpty());
    // The expected warning must be announced before the call that logs it; the test also fails if
    // it never comes.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[NBConnection::loadModel\\] Error: connection model not loaded"));
    QVERIFY(!pool.loadModel(text));
    // The failed load drops the old devices and filters as well. The pool ends up empty and does
    // not fall back to the earlier model.
    QVERIFY(pool.boundedDevices().isEmpty());
    QVERIFY(pool.filterNames().isEmpty());
    // One call for the good load and one for the failed load.
    QCOMPARE(pool.loads, 2);
}

// Bad entries in a well-formed model are skipped with a warning each, while the load succeeds with
// the rest. This differs from damaged text, which fails completely.
void TestNBConnection::poolFromModel()
{
    NBConnectionModel m = sampleModel();
    m.devices.append(NBConnectionModel::Device{"alias", "ser:///dev/ttyS1"});  // same device as bus1
    m.devices.append(NBConnectionModel::Device{"bus1", "ser:///dev/ttyS9"});   // name taken
    m.filters[0].devices.append("nosuch");
    NBConnectionModel::Filter bad;
    bad.name = "bad";
    bad.splitMode = 3;
    m.filters.append(bad);

    RecordingPool pool;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown device kind \"?can://"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device name \"?bus1\"? given twice"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("filter \"?frames\"? names no device \"?nosuch"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("filter \"?bad\"? has unusable settings"));
    QVERIFY(pool.loadModel(m.toText()));
    QCOMPARE(pool.name(), QString("plant"));

    const QList<NBIODevice *> devices = pool.boundedDevices();
    // Six entries give three devices: can is of an unknown kind, alias shares the device of bus1,
    // and the second bus1 is dropped because its name is taken.
    QCOMPARE(devices.size(), 3);
    // One device can carry several names, listed in model order. Two device objects on one port
    // would compete for its bytes.
    QCOMPARE(pool.deviceNames(devices[0]), QStringList({"bus1", "alias"}));
    QCOMPARE(pool.deviceNames(devices[1]), QStringList({"bus 2 (rs485)"}));
    QCOMPARE(pool.deviceNames(devices[2]), QStringList({"log"}));
    QCOMPARE(pool.deviceNames(nullptr), QStringList());
    // The model gave only the port; the full path spells out the defaults 9600:8:N:1.
    QCOMPARE(devices[1]->constructFullPath(), QString("ser:///dev/ttyS2:9600:8:N:1"));

    // Lookups take any spelling of a full path.
    QCOMPARE(pool.deviceByFullPath("ser:///dev/ttyS2"), devices[1]);
    // Scheme and parity letter match in either case.
    QCOMPARE(pool.deviceByFullPath("SER:///dev/ttyS1:9600:8:n:1"), devices[0]);
    // The speed is part of the identity: the same port at 19200 is not the device opened at 9600.
    QCOMPARE(pool.deviceByFullPath("ser:///dev/ttyS1:19200"), nullptr);
    QCOMPARE(pool.deviceByFullPath("can://bus0:500000"), nullptr);
    QCOMPARE(pool.deviceByName("alias"), devices[0]);
    QCOMPARE(pool.deviceByName("can"), nullptr);

    QCOMPARE(pool.filterNames(), QStringList({"frames"}));
    // The filter keeps the two devices it could find; the unknown name costs a warning, not the
    // filter.
    QCOMPARE(pool.filterBoundedDevices("frames"), QList<NBIODevice *>({devices[0], devices[1]}));
    QVERIFY(pool.filterBoundedDevices("nosuch").isEmpty());

    // The pool keeps the model as given, skipped entries included.
    NBConnectionModel back;
    // Saving a loaded pool therefore does not lose the entries it could not use.
    QVERIFY(NBConnectionModel::fromText(pool.model(), &back, nullptr));
    QVERIFY(back == m);

    NBSerial stranger;
    QTest::ignoreMessage(QtWarningMsg, "[NBConnection::write] Error: the device is not in the pool");
    // Writing is limited to devices of this pool. The result is -1, distinct from a count of bytes
    // written.
    QCOMPARE(pool.write(&stranger, "x"), -1L);
    QCOMPARE(pool.writeByFullPath("ser:///dev/nosuch", "x"), -1L);

    pool.clear();
    QVERIFY(pool.boundedDevices().isEmpty());
}

void TestNBConnection::extractor_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");

    // Two header bytes and eight payload bytes. In the settings below, the second field is the
    // header in hex and the third the payload length, so 1:d0c0:8 cuts frames of 10 bytes.
    const QByteArray f1 = QByteArray::fromHex("d0c00102030405060708");
    QTest::newRow("whole") << "1:d0c0:8" << QList<QByteArray>{f1} << QList<QByteArray>{f1};
    // The header itself is split, d0 in one chunk and c0 in the next, so the tail of a chunk must
    // be kept. The leading ff is skipped, and the last d0c0 starts a frame that never fills.
    QTest::newRow("split and noise") << "1:d0c0:8"
                                     << QList<QByteArray>{QByteArray::fromHex("ffd0"),
                                                          QByteArray::fromHex("c00102"),
                                                          QByteArray::fromHex("030405060708d0c0")}
                                     << QList<QByteArray>{f1};
    // A single write can yield several frames; the stray 00 between them is dropped.
    QTest::newRow("two in one") << "1:d0c0:8" << QList<QByteArray>{f1 + QByteArray::fromHex("00") + f1}
                                << QList<QByteArray>{f1, f1};
    // Without a header the stream is simply cut every 3 bytes. The g left over waits for two more
    // bytes and is not delivered.
    QTest::newRow("no header") << "1::3" << QList<QByteArray>{"abcdefg"} << QList<QByteArray>{"abc", "def"};
    QTest::newRow("noise only") << "1:d0c0:8" << QList<QByteArray>{QByteArray(5000, 'x')}
                                << QList<QByteArray>{};
}

void TestNBConnection::extractor()
{
    QFETCH(QString, settings);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, frames);
    NBPacketExtractor extractor;
    extractor.configureFromFullPathDevice(settings);
    QVERIFY(extractor.isValid());
    QList<QByteArray> got;
    // Connected before the first write, since a frame is reported while the bytes are being
    // written.
    extractor.connectEvent("packetReceived", [&](const QByteArray &p) { got.append(p); });
    // The whole chunk counts as accepted, even when it is noise or only part of a frame.
    for (const QByteArray &c : chunks)
        QCOMPARE(extractor.writeDevice(c.constData(), c.size()), long(c.size()));
    QCOMPARE(got, frames);
    QCOMPARE(extractor.className(), QString("NBPacketExtractor"));
}

void TestNBConnection::serialThroughPool()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));

    NBConnectionModel m;
    m.name = "plant";
    m.devices = {{"bus", "ser://" + pty.first() + ":115200"}};
    NBConnectionModel::Filter f;
    f.name = "frames";
    f.devices = QStringList{"bus"};
    // With a payload of 2 the frames are 4 bytes long, such as AB12.
    f.header = "AB";
    f.payloadSize = 2;
    m.filters = {f};

    RecordingPool pool;
    QVERIFY(pool.loadModel(m.toText()));
    NBIODevice *bus = pool.deviceByName("bus");
    QVERIFY(bus);
    // The model gave only the speed; 8:N:1 is filled in. Received data is recorded under this full
    // form, so bytesFrom() needs it exactly.
    const QString fullPath = "ser://" + pty.first() + ":115200:8:N:1";
    QCOMPARE(bus->constructFullPath(), fullPath);
    pool.startAllThreadedReads();
    // The port need not be open when the start call returns, so wait for it before the peer sends.
    QTRY_VERIFY_WITH_TIMEOUT(bus->isOpen(), 5000);

    // The far end of the pair is a plain serial port.
    NBSerial peer(pty.second());
    QVERIFY(peer.open());
    // xx is skipped, AB12 is a frame, yy is skipped and AB3 is one byte short. The data path
    // carries all 11 bytes unfiltered, while the packet path carries only AB12.
    QCOMPARE(peer.write("xxAB12yyAB3"), 11L);
    QTRY_COMPARE_WITH_TIMEOUT(pool.bytesFrom(fullPath), QByteArray("xxAB12yyAB3"), 5000);
    QCOMPARE(pool.packets().size(), 1);
    QCOMPARE(pool.packets().at(0).source, QString("frames"));
    QCOMPARE(pool.packets().at(0).data, QByteArray("AB12"));
    // The missing byte comes in a separate write and completes AB34, so the unfinished frame must
    // be kept between reads.
    QCOMPARE(peer.write("4"), 1L);
    QTRY_COMPARE_WITH_TIMEOUT(pool.packets().size(), 2, 5000);
    QCOMPARE(pool.packets().at(1).data, QByteArray("AB34"));

    // And back: the pool writes, the peer reads.
    QCOMPARE(pool.write(bus, "hello"), 5L);
    QByteArray echoed;
    QElapsedTimer clock;
    clock.start();
    // The five bytes may arrive in pieces. Each read waits up to 200 ms, and the clock ends the
    // loop if the rest never comes.
    while (echoed.size() < 5 && clock.elapsed() < 5000)
        echoed += peer.read(64, 200);
    QCOMPARE(echoed, QByteArray("hello"));
    QCOMPARE(pool.writeByFullPath("ser://" + pty.first() + ":115200:8:N:1", "!"), 1L);
    QCOMPARE(peer.read(64, 5000), QByteArray("!"));

    pool.stopAllThreadedReads();
    pool.clear();
}

// A designer loads pools of real ports that another program may be using:
// in fake mode nothing of the pool touches a line, and a write is refused
// rather than reported as sent.
void TestNBConnection::fakeModeOpensNothing()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    NBConnectionModel m;
    m.devices = {{"bus", "ser://" + pty.first() + ":115200"}};
    RecordingPool pool;
    QVERIFY(pool.loadModel(m.toText()));
    NBIODevice *bus = pool.deviceByName("bus");
    QVERIFY(bus);

    // The switch belongs to the class, not to one pool, so it affects any pool in the process
    // until it is reset.
    NBConnection::setFakeMode(true);
    QVERIFY(NBConnection::isFakeMode());
    pool.startAllThreadedReads();
    // Results are only stored while fake mode is on. A failing check returns from the test at once
    // and would leave the mode set for the tests after it.
    const long written = pool.write(bus, "hello");
    const long writtenByPath = pool.writeByFullPath(bus->constructFullPath(), "!");
    const bool reading = bus->isThreadedReading();
    const bool open = bus->isOpen();
    NBConnection::setFakeMode(false);
    QCOMPARE(written, -1L);
    QCOMPARE(writtenByPath, -1L);
    QVERIFY(!reading);
    QVERIFY(!open);

    // Out of fake mode the same pool reaches the line again.
    NBSerial peer(pty.second());
    QVERIFY(peer.open());
    // No read was started and the port was closed a moment ago, so the write itself brings the
    // port open.
    QCOMPARE(pool.write(bus, "hello"), 5L);
    QCOMPARE(peer.read(64, 5000), QByteArray("hello"));
    pool.clear();
}

void TestNBConnection::hangupOnCloseCleared()
{
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    // Sets the flag first, so that finding it cleared afterwards proves the call did it and not
    // the initial state.
    QVERIFY(NBSerial::setHangupOnClose(pty.first(), true));
    QCOMPARE(PtyPair::hangupOnClose(pty.first()), 1);
    QVERIFY(NBSerial::setHangupOnClose(pty.first(), false));
    QCOMPARE(PtyPair::hangupOnClose(pty.first()), 0);

    // Opening the port and applying settings keeps it off.
    NBSerial serial(pty.first());
    QVERIFY(serial.open());
    serial.setProperty("inSpeed", 19200);
    serial.setProperty("outSpeed", 19200);
    // The new speeds are given as properties and then applied to the open port. Doing so must not
    // bring the hangup flag back.
    QVERIFY(serial.applySettings());
    QCOMPARE(PtyPair::hangupOnClose(pty.first()), 0);
    // Only the input speed changes, so the message names both, input before output: 12345/19200.
    serial.setProperty("inSpeed", 12345);
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[NBSerial::applySettings\\] Error: .* unsupported speed 12345/19200$"));
    QVERIFY(!serial.applySettings());

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBSerial::setHangupOnClose\\] Error: can`t open"));
    QVERIFY(!NBSerial::setHangupOnClose("/dev/nonexistent-tty", false));
}

void TestNBConnection::serialDeviceLost()
{
    // Through a link of the test's own: the lost pty's /dev/pts number can
    // be taken at once by another test's pty, its link name cannot.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("lost"));
    auto pty = std::make_unique<PtyPair>();
    QVERIFY2(pty->start(link, dir.filePath(QStringLiteral("far"))), qPrintable(pty->error()));
    NBSerial serial(link);
    QVERIFY(serial.open());
    // Without this the reader would try to open the vanished port again, adding log lines and
    // spoiling the check for a closed device.
    serial.setReopenEnabled(false);
    QVERIFY(serial.startThreadedRead());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBIODevice::readLoop\\] Warning: device lost"));
    pty->stop();
    // The reader notices the loss by itself and closes the device; nothing here calls close().
    QTRY_VERIFY_WITH_TIMEOUT(!serial.isOpen(), 5000);
    // Ends the read thread before the direct open() calls below, so that their messages are the
    // only ones.
    serial.stopThreadedRead();

    // A failure is logged once until the device opens again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NBIODevice::open\\] Error: can`t open ser://"
                                                          ".*: No such file or directory$"));
    QVERIFY(!serial.open());
    {
        // Captures the log for this block alone: the second failed open and the failed write must
        // both stay silent.
        MessageCapture log(MessageCapture::Quiet);
        QVERIFY(!serial.open());
        QCOMPARE(serial.write("x"), -1L);
        QVERIFY(log.lines().isEmpty());
    }
    NBSerial none;
    QTest::ignoreMessage(QtWarningMsg, "[NBIODevice::open] Error: can`t open ser://:9600:8:N:1: no path");
    QVERIFY(!none.open());
    QCOMPARE(none.errorString(), QString("no path"));
    // An existing, readable file, so the open fails on the terminal check and not because the path
    // is missing.
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    NBSerial notTty(plain.fileName());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a terminal"));
    QVERIFY(!notTty.open());
}

void TestNBConnection::serialDeviceReturns()
{
    // A port that goes away and comes back under the same name (an adapter
    // replugged) is opened again by the reader.
    QTemporaryDir dir;
    const QString a = dir.filePath("ttyA");
    const QString b = dir.filePath("ttyB");
    auto pty = std::make_unique<PtyPair>();
    QVERIFY2(pty->start(a, b), qPrintable(pty->error()));

    NBSerial serial(a);
    // The callback runs for data from the read thread while the test polls the same buffer, hence
    // the lock on both sides.
    QMutex mutex;
    QByteArray received;
    serial.connectEvent("dataReceived", [&](const QByteArray &data) {
        QMutexLocker lock(&mutex);
        received += data;
    });
    auto got = [&] {
        QMutexLocker lock(&mutex);
        return received;
    };
    QVERIFY(serial.startThreadedRead());
    QTRY_VERIFY_WITH_TIMEOUT(serial.isOpen(), 5000);
    {
        // The peer is never opened explicitly, its write does that. The block closes it again
        // before the pair is stopped.
        NBSerial peer(b);
        QCOMPARE(peer.write("one"), 3L);
    }
    QTRY_COMPARE_WITH_TIMEOUT(got(), QByteArray("one"), 5000);

    // Whether the reader tries (and fails) to reopen before socat is back
    // depends on timing, so only the loss is an expected line.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBIODevice::readLoop\\] Warning: device lost"));
    pty->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!serial.isOpen(), 5000);
    // The assignment destroys the old pair before the new one starts, so its cleanup cannot touch
    // the new links, which reuse the same two names.
    pty = std::make_unique<PtyPair>();
    QVERIFY2(pty->start(a, b), qPrintable(pty->error()));
    QTRY_VERIFY_WITH_TIMEOUT(serial.isOpen(), 5000);
    {
        NBSerial peer(b);
        QCOMPARE(peer.write("two"), 3L);
    }
    // The buffer was not cleared, so onetwo shows that the same callback still serves the reopened
    // port and that nothing came twice.
    QTRY_COMPARE_WITH_TIMEOUT(got(), QByteArray("onetwo"), 5000);
    // Closing also ends the threaded read. Otherwise the reader would open the port again.
    serial.close();
    QVERIFY(!serial.isThreadedReading());
}

void TestNBConnection::missingDeviceStopsQuickly()
{
    NBConnectionModel m;
    m.devices = {{"gone", "ser:///dev/nonexistent-tty"}};
    RecordingPool pool;
    QVERIFY(pool.loadModel(m.toText()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NBIODevice::readLoop\\] Warning: can`t open"));
    pool.startAllThreadedReads();
    // A port that cannot be opened does not end the reader; it stays active and keeps trying.
    QVERIFY(pool.boundedDevices().at(0)->isThreadedReading());
    // The reader waits a second between tries; stopping does not wait for it.
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    pool.clear();
    // The limit is half the retry interval, so a stop that sat out the full second would fail
    // here.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
}

// Uses a core application without a GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestNBConnection)
#include "tst_nbconnection.moc"
