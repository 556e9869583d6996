/*
 * Tests the link between script commands and devices: sending a command as bytes, and turning
 * received bytes into events. Most tests load a device pool, build a runtime with one block
 * "lamp", assign the pool to a TQLScriptConnection and call prepareConnection(), which sets up the
 * send and receive streams. Commands then go out at once or through a paced queue, and input is
 * matched against the Input commands bound to the device. Pool, project and command cache belong
 * to the TQRuntime singleton, so init() and cleanup() reset them around each test. Far ends are
 * pseudo terminals or plain files, and the log signal serves as a second witness.
 */
#include <script_engine/tqlscriptconnection.h>

#include <common/deviceend.h>
#include <common/messagecapture.h>
#include <common/ptypair.h>
#include <common/testfiles.h>
#include <hexlang/hexlang.h>
#include <hexlang/pluginhexlang.h>
#include <kel/connectionedit.h>
#include <neb/nbserial.h>
#include <shared/tqpluginsloader.h>
#include <shared/tqruntime.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// fromHex() skips characters that are not hex digits, so the text may contain spaces.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A packet plug-in that answers as told and remembers what it was offered.
class ProbePacket : public TQPluginBasePacket
{
    Q_OBJECT

public:
    QString name() const override { return QStringLiteral("Probe"); }
    // The number of bytes the connection has to collect before it offers them. With 4, six bytes
    // lead to an offer of the first four and three bytes to none; with -1 or 0 the whole input is
    // offered.
    int receiveSize() override { return size; }
    int receivePacket(TQL::Object &, TQL::Object &, TQL::Command &, QByteArray data,
                      QMap<QString, QVariant> &values) override
    {
        // The chunk is recorded for the test, and its length goes into the values so that a test
        // can follow them into the received event.
        offered.append(data);
        values.insert(QStringLiteral("size"), data.size());
        return result;
    }
    QByteArray sendPacket(TQL::Object &, TQL::Object &, TQL::Command &) override { return sent; }

    // The default takes input of any length.
    int size = -1;
    // Two bits: 1 means the bytes are consumed, 2 means an event is to be raised, and 3 means
    // both. The default 0 leaves the input alone.
    int result = 0;
    // Empty unless a test fills it, and an empty packet is not sent or logged.
    QByteArray sent;
    QList<QByteArray> offered;
};

// A block plug-in that records the commands it was shown.
class RecordingBlock : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    QString name() const override { return QStringLiteral("Recorder"); }
    void applyCommand(TQL::Object &block, TQL::Object &, TQL::Command &command) override
    {
        // Name and command are copied, so the lists show the state at the time of the call even if
        // the command changes later.
        blocks.append(block.name);
        commands.append(command);
    }

    QStringList blocks;
    QList<TQL::Command> commands;
};

// Finds the built-in plug-in by name. The pointer stays the loader's; null means that it is not
// built in, and commands given it would then have no packet plug-in.
TQPluginBase *hexLang()
{
    for (const TQPluginsLoader::PluginInfo &info : TQPluginsLoader::builtinPlugins())
        if (info.plugin && info.plugin->name() == QLatin1String("HexLang"))
            return info.plugin;
    return nullptr;
}

// One command of the test block, in the member order that the brace lists in the tests depend on.
struct Entry
{
    QString name;
    // Converted to TQL::PacketFlags in buildRuntime().
    int flags;  // as in server data: Output a command, Input an event
    QString text;
    // May be written in short form, since buildRuntime() normalises them. The first path is the
    // one a command is sent to.
    QStringList paths;
    // Not owned, and may be null for a command without a packet plug-in. A plug-in that is local
    // to a test has to live until the test no longer uses the connection.
    TQPluginBase *plugin;
};

// The runtime holds one block "lamp" (address 1) with the entries, numbered
// and linked as the script engine links them.
void buildRuntime(const QList<Entry> &entries, TQPluginBase *blockPlugin = nullptr)
{
    TQRuntime *rt = TQRuntime::instance();
    // The cache points into the server data, so it is emptied before that data is replaced further
    // down.
    rt->cache.clear();
    TQL::Object block;
    // Texts can refer to this property: "%address 03 %0" starts with the byte 01.
    block.properties.insert("address", 1);
    QMap<QString, TQPluginBase *> plugins;
    for (const Entry &e : entries) {
        TQL::Command c;
        c.flags = TQL::PacketFlags(e.flags);
        c.argumentValues.insert("__text__", e.text);
        c.argumentNames = HexLang::getUserArguments(e.text);
        // Commands find their device by comparing full paths, so these must have the same normal
        // form as the paths of the pool.
        for (const QString &path : e.paths)
            c.devicePaths.append(NBIODevice::normalizeFullPath(path));
        // Commands and plug-ins are both looked up by name, so the names within one list have to
        // differ.
        block.commands.insert(e.name, c);
        plugins.insert(e.name, e.plugin);
    }
    rt->serverData = TQL::ServerData();
    rt->serverData.root.addObject("lamp", block);
    // The ids exist only after the build, and lamp, the one object added to the root, is then
    // fetched by id 1.
    rt->cache.build(rt->serverData.root, QString());
    TQL::Object *lamp = rt->cache.objectsById.value(1);
    // The links are set on the commands held by the cache and not on the local copies above, which
    // are no longer used. Plug-ins are matched by name because the order of ids need not be that
    // of the entries.
    for (TQL::Command *c : qAsConst(rt->cache.commandsById)) {
        c->packetPlugin = plugins.value(c->name);
        c->blockPlugin = blockPlugin;
        c->blockObject = lamp;
        c->owner = lamp;
        // The cast gives null for a missing plug-in as well as for one of another kind, so such
        // commands are simply not prepared.
        if (auto *packet = qobject_cast<TQPluginBasePacket *>(c->packetPlugin))
            packet->prepareCommand(*lamp, *lamp, *c);
    }
}

// The pointer leads into the runtime's cache and is valid until the next buildRuntime(). An
// unknown name gives null.
TQL::Command *command(const QString &name)
{
    for (TQL::Command *c : qAsConst(TQRuntime::instance()->cache.commandsById))
        if (c->name == name)
            return c;
    return nullptr;
}

// Gives -1 for an unknown name, so a misspelt name shows up as a command that does nothing.
int commandId(const QString &name)
{
    TQL::Command *c = command(name);
    return c ? int(c->id) : -1;
}

// Builds the model through the editor, devices as pairs of name and path first, then the filters
// that refer to them by name. QVERIFY in a helper returns only from the helper: the test is marked
// as failed but its code runs on.
void loadPool(const QList<QPair<QString, QString>> &devices,
              const QVector<NBConnectionModel::Filter> &filters = {})
{
    ConnectionEdit edit;
    for (const auto &d : devices)
        edit.addDevice(d.first, d.second);
    for (const auto &f : filters)
        edit.addFilter(f);
    QVERIFY(TQRuntime::instance()->connection.loadModel(edit.model()));
}

QNBConnection &pool()
{
    return TQRuntime::instance()->connection;
}

// Replaces the parameters of all devices with this single entry. It has to come before
// prepareConnection(), which makes a send stream only for a device that has parameters.
void setSendInterval(const QString &device, double interval)
{
    TQRuntime::instance()->project.deviceParameters = {{device, true, interval}};
}

// The bytes of every "rcv" line, in order, checking each line's form.
QByteArray receivedBytes(const QSignalSpy &log, bool *wellFormed = nullptr)
{
    // Captures the stated byte count and the hex digits, so that each can be checked against the
    // other.
    static const QRegularExpression rcv(QStringLiteral("^rcv: <bus1> - (\\d+) bytes \\(([0-9a-f]*)\\)$"));
    // How the reading end splits the input into chunks is not fixed, so tests compare the joined
    // bytes and not single lines.
    QByteArray all;
    bool ok = true;
    for (const QList<QVariant> &args : log) {
        const QString line = args.at(0).toString();
        if (!line.startsWith("rcv:"))
            continue;
        const QRegularExpressionMatch m = rcv.match(line);
        const QByteArray bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        // A line that does not match adds no bytes and clears the flag for good. Without any "rcv"
        // line the flag stays true, so it should be checked together with the bytes.
        ok = ok && m.hasMatch() && m.captured(1).toInt() == bytes.size();
        all += bytes;
    }
    if (wellFormed)
        *wellFormed = ok;
    return all;
}

}  // namespace

// The tests share one QApplication-less process and one TQRuntime. Waiting macros such as
// QTRY_COMPARE run the event loop, which queued signals need in order to arrive.
class TestTQLScriptConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void capacity_data();
    void capacity();
    void logLine_data();
    void logLine();
    void logToDebug();

    void sendReachesFarEndPaced();
    void answerRaisesEvent();
    void windowClearedAfterSilence_data();
    void windowClearedAfterSilence();
    void hangupOffAfterPrepare();

    void sendWrittenAtOnce();
    void sendValues_data();
    void sendValues();
    void sendWithoutEffect();
    void inactiveBlocksSending();
    void fullQueueBeforeStartDrops();
    void fullQueueWhileRunningWaits();

    void tryReceive_data();
    void tryReceive();
    void windowOfferedToEveryCommand_data();
    void windowOfferedToEveryCommand();
    void chunkWithoutWindowOfferedWhole();
    void filterInputReachesBoundDevices();
    void unassignedOrUnnamedPoolIsNotHeard();

private:
    // The pty ends after the pool has let go of it.
    PtyPair &startPty();

    // One folder for the whole class, so tests use file names of their own and remove an output
    // file before they write it.
    QTemporaryDir m_dir;
    // Kept as a member and not as a local, so that cleanup() can end it after the pool even when a
    // test has returned early.
    std::unique_ptr<PtyPair> m_pty;
};

// A failed start is only reported here. Callers notice it by an empty first() and stop there, with
// the text from error().
PtyPair &TestTQLScriptConnection::startPty()
{
    m_pty = std::make_unique<PtyPair>();
    if (!m_pty->start())
        qWarning() << m_pty->error();
    return *m_pty;
}

void TestTQLScriptConnection::init()
{
    // Drops the send intervals an earlier test may have set; a left-over entry would give "bus1" a
    // queue where direct writing is expected.
    TQRuntime::instance()->project = TQL::ServerProject();
}

void TestTQLScriptConnection::cleanup()
{
    // The order matters: the pool lets go of its ports first, then the terminal pair ends. The
    // runtime is emptied last, because its commands may still point to plug-ins that were locals
    // of the finished test.
    pool().clear();
    m_pty.reset();
    buildRuntime({});
}

// The capacity is 5000 divided by the interval in milliseconds, rounded down: 20 gives 250 and 3
// gives 1666. Intervals below 0.1, negative ones and NaN are taken as 0.1, which gives 50000. For
// 10000 the division gives 0.5, and the minimum of 2 applies.
void TestTQLScriptConnection::capacity_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<double>("used");
    QTest::addColumn<int>("capacity");
    QTest::newRow("default 20") << 20.0 << 20.0 << 250;
    QTest::newRow("1") << 1.0 << 1.0 << 5000;
    QTest::newRow("3") << 3.0 << 3.0 << 1666;
    QTest::newRow("0.05") << 0.05 << 0.1 << 50000;
    QTest::newRow("0") << 0.0 << 0.1 << 50000;
    QTest::newRow("negative") << -20.0 << 0.1 << 50000;
    QTest::newRow("NaN") << std::nan("") << 0.1 << 50000;
    QTest::newRow("2500") << 2500.0 << 2500.0 << 2;
    QTest::newRow("10000, the minimum") << 10000.0 << 10000.0 << 2;
}

void TestTQLScriptConnection::capacity()
{
    QFETCH(double, interval);
    QFETCH(double, used);
    QFETCH(int, capacity);
    TQLScriptConnection::DeviceSendStream stream;
    // The stream is set up on its own, without pool or device. Nothing is sent, so only queue and
    // timer matter.
    stream.init(nullptr, nullptr, {"bus1", true, interval});
    QVERIFY(stream.queue);
    QVERIFY(stream.timer);
    QCOMPARE(stream.queue->capacity(), capacity);
    // The corrected interval must be the one the timer uses too, or capacity and pace would not
    // fit together.
    QCOMPARE(stream.interval(), used);
    QCOMPARE(stream.timer->interval(), used);
    QVERIFY(!stream.isRunning());

    // Again, then gone.
    stream.init(nullptr, nullptr, {"bus1", true, interval});
    QCOMPARE(stream.queue->capacity(), capacity);
    // Both members have to read as null afterwards, because start() and isRunning() are then
    // called on the emptied stream.
    stream.destroy();
    QVERIFY(!stream.queue);
    QVERIFY(!stream.timer);
    stream.start();  // nothing to start
    QVERIFY(!stream.isRunning());
}

void TestTQLScriptConnection::logLine_data()
{
    // The three switches are the two log options and whether a device is passed. The pattern is
    // anchored at both ends, so surplus text or spaces fail as well.
    QTest::addColumn<bool>("addDevice");
    QTest::addColumn<bool>("addTime");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");

    // For sent packets the caller supplies command and path as ready text. Received lines pass an
    // empty text, and no doubled space may remain in its place.
    const QString sent = "\"setLevel\" to \"file:///x\"";
    QTest::newRow("sent, defaults") << true << false << true << "snd" << sent
                                    << "^snd: <bus1> - \"setLevel\" to \"file:///x\" 3 bytes \\(01030a\\)$";
    QTest::newRow("received, defaults")
        << true << false << true << "rcv" << QString() << "^rcv: <bus1> - 3 bytes \\(01030a\\)$";
    // A missing device leaves the empty brackets, whereas switching off both options removes the
    // brackets and the dash.
    QTest::newRow("no device") << true << false << false << "snd" << sent
                               << "^snd: <> - \"setLevel\" to \"file:///x\" 3 bytes \\(01030a\\)$";
    QTest::newRow("neither flag") << false << false << true << "snd" << sent
                                  << "^snd: \"setLevel\" to \"file:///x\" 3 bytes \\(01030a\\)$";
    QTest::newRow("neither flag, received")
        << false << false << true << "rcv" << QString() << "^rcv: 3 bytes \\(01030a\\)$";
    // The date is matched by its form only. The " +" before the day allows for padding of single
    // digits.
    QTest::newRow("time") << false << true << true << "rcv" << QString()
                          << "^rcv: \\w{3} \\w{3} +\\d+ \\d\\d:\\d\\d:\\d\\d \\d{4} - 3 bytes \\(01030a\\)$";
    QTest::newRow("device and time")
        << true << true << true << "rcv" << QString()
        << "^rcv: <bus1> \\w{3} \\w{3} +\\d+ \\d\\d:\\d\\d:\\d\\d \\d{4} - 3 bytes \\(01030a\\)$";
}

void TestTQLScriptConnection::logLine()
{
    QFETCH(bool, addDevice);
    QFETCH(bool, addTime);
    QFETCH(bool, withDevice);
    QFETCH(QString, word);
    QFETCH(QString, text);
    QFETCH(QString, pattern);

    // "bus1" and "alias" share one path. The device is fetched as "bus1", and that is the name the
    // patterns expect.
    loadPool(
        {{"bus1", "file://" + m_dir.filePath("log.bin")}, {"alias", "file://" + m_dir.filePath("log.bin")}});
    TQLScriptConnection conn;
    conn.assignConnection(&pool());
    conn.logAddDevice = addDevice;
    conn.logAddTime = addTime;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    NBIODevice *device = withDevice ? pool().deviceByName("bus1") : nullptr;
    // The temporary from toLatin1() lives until the end of this statement, which is long enough
    // for the char pointer.
    conn.logIO(word.toLatin1().constData(), device, text, hex("01030a"));
    QCOMPARE(log.count(), 1);
    const QString line = log.at(0).at(0).toString();
    QVERIFY2(QRegularExpression(pattern).match(line).hasMatch(), qPrintable(line));
}

void TestTQLScriptConnection::logToDebug()
{
    TQLScriptConnection conn;
    // Debug output is on by default, and the expected text must match exactly. The message is
    // required, so a silent logIO() fails the test.
    QTest::ignoreMessage(QtDebugMsg, "snd: <> - \"c\" to \"p\" 1 bytes (ff)");
    conn.logIO("snd", nullptr, "\"c\" to \"p\"", hex("ff"));

    conn.logToDebug = false;
    QStringList printed;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    {
        // Captures only what is printed during the one call; the lines are copied out before the
        // capture ends with the scope.
        MessageCapture capture(MessageCapture::Quiet);
        conn.logIO("rcv", nullptr, QString(), hex("ff"));
        printed = capture.lines();
    }
    // Switching off debug output must not switch off the signal.
    QCOMPARE(log.count(), 1);
    QVERIFY2(printed.isEmpty(), qPrintable(printed.join('\n')));
}

void TestTQLScriptConnection::sendReachesFarEndPaced()
{
    PtyPair &pty = startPty();
    QVERIFY2(!pty.first().isEmpty(), qPrintable(pty.error()));
    const QString path = NBIODevice::normalizeFullPath("ser://" + pty.first() + ":9600:8:N:1");
    loadPool({{"bus1", path}});
    buildRuntime({{"setLevel", TQL::Output, "01 03 %0", {path}, hexLang()}});
    // Set before prepareConnection(), so that the device gets a queue with a tick of 100 ms.
    setSendInterval("bus1", 100);

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&pool());
    conn.prepareConnection();
    NBIODevice *device = pool().deviceByName("bus1");
    QVERIFY(conn.sendStream(device));
    // 5000 / 100 = 50.
    QCOMPARE(conn.sendStream(device)->queue->capacity(), 50);

    // The far end listens before start(), so it can note the arrival time of the first packet too.
    DeviceEnd far;
    QString error;
    QVERIFY2(far.open(pty.second(), &error), qPrintable(error));
    conn.start();

    // Two calls in the same instant: both are queued at once, then written
    // on two ticks, in order. A call that waited for the tick would take the
    // whole 100 ms; the bound leaves the rest to a loaded machine.
    QElapsedTimer call;
    call.start();
    conn.sendCommand(commandId("setLevel"), {0x0A});
    conn.sendCommand(commandId("setLevel"), {0x0B});
    QVERIFY2(call.elapsed() < 90, qPrintable(QString::number(call.elapsed())));

    QTRY_COMPARE_WITH_TIMEOUT(far.bytes().size(), 6, 5000);
    QCOMPARE(far.bytes(), hex("01030a01030b"));
    // Byte 3 completes the first packet and byte 6 the second. The division turns nanoseconds into
    // milliseconds.
    const qint64 first = far.timeOfByte(3) / 1000000;
    const qint64 second = far.timeOfByte(6) / 1000000;
    // One tick apart; the tolerance covers scheduling of the reading end.
    QVERIFY2(second - first >= 60, qPrintable(QString("%1 ms apart").arg(second - first)));

    // One line for each call, in the order of the calls.
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(0).toString(),
             QString("snd: <bus1> - \"setLevel\" to \"%1\" 3 bytes (01030a)").arg(path));
    QCOMPARE(log.at(1).at(0).toString(),
             QString("snd: <bus1> - \"setLevel\" to \"%1\" 3 bytes (01030b)").arg(path));

    conn.stop();
    // stop() takes down the streams of both directions, so neither lookup finds one afterwards.
    QVERIFY(!conn.sendStream(device));
    QVERIFY(!conn.readStream(device));
}

void TestTQLScriptConnection::answerRaisesEvent()
{
    PtyPair &pty = startPty();
    QVERIFY2(!pty.first().isEmpty(), qPrintable(pty.error()));
    const QString path = NBIODevice::normalizeFullPath("ser://" + pty.first() + ":9600:8:N:1");
    loadPool({{"bus1", path}});
    // Two commands share one device: the Output one must stay quiet on input, and only "level" may
    // match the answer 01 83.
    buildRuntime({{"setLevel", TQL::Output, "01 03 %0", {path}, hexLang()},
                  {"level", TQL::Input, "01 83 %0(word~)[value]", {path}, hexLang()}});

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    QSignalSpy events(&conn, &TQLScriptConnection::received);
    conn.assignConnection(&pool());
    conn.prepareConnection();
    conn.start();
    pool().startAllThreadedReads();
    NBIODevice *device = pool().deviceByName("bus1");
    // The pool's read thread opens the port on its own time. Writing before that would not test a
    // normal reception.
    QTRY_VERIFY_WITH_TIMEOUT(device->isOpen(), 5000);
    QVERIFY(conn.readStream(device));

    NBSerial far(pty.second());
    QCOMPARE(far.write(hex("01831234")), 4L);
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 5000);
    QCOMPARE(events.at(0).at(0).value<TQL::Command *>(), command("level"));
    // The bytes 12 34 after the fixed 01 83 form the word 0x1234, stored under the name given in
    // square brackets.
    QCOMPARE(events.at(0).at(1).toMap(), (QVariantMap{{"value", 0x1234}}));

    bool wellFormed = false;
    QCOMPARE(receivedBytes(log, &wellFormed), hex("01831234"));
    QVERIFY(wellFormed);
    // Had the window kept the first answer, the next one would be appended to it and not start
    // afresh.
    QVERIFY(conn.readStream(device)->window.isEmpty());  // consumed

    // Another answer right after: a fresh window, a second event.
    QCOMPARE(far.write(hex("01830001")), 4L);
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 2, 5000);
    QCOMPARE(events.at(1).at(1).toMap(), (QVariantMap{{"value", 1}}));
}

void TestTQLScriptConnection::windowClearedAfterSilence_data()
{
    // No command is bound here, so nothing consumes the window and only the silence can clear it.
    // After 600 ms the old 0a0b is gone when 0102 arrives; without a pause both parts stand
    // together.
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<QByteArray>("window");
    QTest::newRow("600 ms") << 600 << hex("0102");
    QTest::newRow("at once") << 0 << hex("0a0b0102");
}

void TestTQLScriptConnection::windowClearedAfterSilence()
{
    QFETCH(int, silenceMs);
    QFETCH(QByteArray, window);

    PtyPair &pty = startPty();
    QVERIFY2(!pty.first().isEmpty(), qPrintable(pty.error()));
    const QString path = NBIODevice::normalizeFullPath("ser://" + pty.first() + ":9600:8:N:1");
    loadPool({{"bus1", path}});
    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&pool());
    // The preparation alone sets up the receive window and the listening; start() is not called in
    // this test.
    conn.prepareConnection();
    pool().startAllThreadedReads();
    NBIODevice *device = pool().deviceByName("bus1");
    QTRY_VERIFY_WITH_TIMEOUT(device->isOpen(), 5000);

    NBSerial far(pty.second());
    QCOMPARE(far.write(hex("0a0b")), 2L);
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(log), hex("0a0b"), 5000);
    // The first part must be in the window before the pause, otherwise an empty window later would
    // prove nothing. The conversion gives QCOMPARE the same type on both sides.
    QCOMPARE(QByteArray(conn.readStream(device)->window), hex("0a0b"));
    // The silence itself is what is tested here.
    if (silenceMs > 0)
        QTest::qWait(silenceMs);
    QCOMPARE(far.write(hex("0102")), 2L);
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(log), hex("0a0b0102"), 5000);
    QCOMPARE(QByteArray(conn.readStream(device)->window), window);
}

void TestTQLScriptConnection::hangupOffAfterPrepare()
{
    PtyPair &pty = startPty();
    QVERIFY2(!pty.first().isEmpty(), qPrintable(pty.error()));
    // Hang-up is switched on first and read back as 1. Only then does the 0 after
    // prepareConnection() show that the preparation changed it.
    QVERIFY(NBSerial::setHangupOnClose(pty.first(), true));
    QCOMPARE(PtyPair::hangupOnClose(pty.first()), 1);
    loadPool({{"bus1", "ser://" + pty.first() + ":9600:8:N:1"},
              {"file", "file://" + m_dir.filePath("nothing.bin")}});

    TQLScriptConnection conn;
    conn.assignConnection(&pool());
    conn.prepareConnection();
    QCOMPARE(PtyPair::hangupOnClose(pty.first()), 0);
    // A serial port gets a receive window, a file none.
    QVERIFY(conn.readStream(pool().deviceByName("bus1")));
    QVERIFY(!conn.readStream(pool().deviceByName("file")));
    // Without send parameters no stream: packets go out at once.
    QVERIFY(!conn.sendStream(pool().deviceByName("bus1")));
}

void TestTQLScriptConnection::sendWrittenAtOnce()
{
    const QString out = m_dir.filePath("direct.bin");
    QFile::remove(out);
    const QString path = NBIODevice::normalizeFullPath("file://" + out);
    loadPool({{"bus1", path}});
    // Declared before the connection, so it is destroyed after it.
    RecordingBlock block;
    buildRuntime({{"setLevel", TQL::Output, "%address 03 %0", {path}, hexLang()}}, &block);

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&pool());
    conn.prepareConnection();  // no send parameters: no stream
    QVERIFY(!conn.sendStream(pool().deviceByName("bus1")));
    // %address gives 01, 03 is fixed and %0 takes the first value, 22. The file is compared right
    // afterwards, since without a stream the write happens within the call.
    conn.sendCommand(commandId("setLevel"), {0x22});
    QCOMPARE(TestFiles::readFile(out), hex("010322"));
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(),
             QString("snd: <bus1> - \"setLevel\" to \"%1\" 3 bytes (010322)").arg(path));
    // The block plug-in saw the call's values, on a copy of the command.
    QCOMPARE(block.blocks, QStringList{"lamp"});
    QCOMPARE(block.commands.value(0).argumentValues.value("a1").toInt(), 0x22);
    // The first value travels under the key a1. If it stayed in the stored command, a later call
    // without values would send the old one.
    QVERIFY(!command("setLevel")->argumentValues.contains("a1"));
}

void TestTQLScriptConnection::sendValues_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("exact") << QVariantList{1, 2} << hex("0102");
    QTest::newRow("extra values ignored") << QVariantList{1, 2, 3} << hex("0102");
    QTest::newRow("missing value keeps stored") << QVariantList{1} << hex("0107");
}

void TestTQLScriptConnection::sendValues()
{
    QFETCH(QVariantList, values);
    QFETCH(QByteArray, bytes);
    const QString first = m_dir.filePath("first.bin");
    const QString second = m_dir.filePath("second.bin");
    QFile::remove(first);
    QFile::remove(second);
    loadPool({{"bus1", "file://" + first}, {"bus2", "file://" + second}});
    buildRuntime({{"set", TQL::Output, "%0 %1", {"file://" + first, "file://" + second}, hexLang()}});
    // The second value has the key a2. A call with {1} alone therefore sends 01 07, with the
    // stored 7 filling the gap.
    command("set")->argumentValues.insert("a2", 7);

    TQLScriptConnection conn;
    conn.logToDebug = false;
    conn.assignConnection(&pool());
    conn.prepareConnection();
    conn.sendCommand(commandId("set"), values.toVector());
    QCOMPARE(TestFiles::readFile(first), bytes);
    QCOMPARE(TestFiles::readFile(second), QByteArray());  // only the first path is used
    // The row {1, 2} sends 2 for a2, yet the stored 7 must come through unchanged, as values apply
    // to one call only.
    QCOMPARE(command("set")->argumentValues.value("a2").toInt(), 7);
}

void TestTQLScriptConnection::sendWithoutEffect()
{
    const QString out = m_dir.filePath("none.bin");
    QFile::remove(out);
    const QString path = NBIODevice::normalizeFullPath("file://" + out);
    const QString elsewhere = NBIODevice::normalizeFullPath("file://" + m_dir.filePath("elsewhere.bin"));
    loadPool({{"bus1", path}});
    ProbePacket silent;  // produces no bytes
    RecordingBlock block;
    // One command for each way a send can come to nothing: no packet plug-in, a plug-in without
    // bytes, no path, and a path that is not in the pool.
    buildRuntime({{"plain", TQL::Output, "01", {path}, nullptr},
                  {"silent", TQL::Output, "01", {path}, &silent},
                  {"nowhere", TQL::Output, "01", {}, hexLang()},
                  {"lost", TQL::Output, "01 %0", {elsewhere}, hexLang()}},
                 &block);

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.sendCommand(commandId("silent"), {});  // no pool assigned yet
    conn.assignConnection(&pool());
    conn.prepareConnection();
    conn.sendCommand(9999, {});
    conn.sendCommand(commandId("plain"), {});  // no packet plug-in
    // None of the three calls so far reached the block plug-in: one had no pool, one an unknown
    // id, one no packet plug-in.
    QVERIFY(block.commands.isEmpty());
    conn.sendCommand(commandId("silent"), {});
    QCOMPARE(block.commands.size(), 1);  // the block plug-in still ran
    conn.sendCommand(commandId("nowhere"), {});
    // The block plug-in is shown the command before the path is looked at, so a command without
    // any path still counts.
    QCOMPARE(block.commands.size(), 2);
    QCOMPARE(log.count(), 0);
    QCOMPARE(TestFiles::readFile(out), QByteArray());

    // A first path that names no device: logged without a name, not written.
    conn.sendCommand(commandId("lost"), {5});
    // The packet 01 05 was built, so it is logged, and the empty brackets tell that no device was
    // found for it.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(),
             QString("snd: <> - \"lost\" to \"%1\" 2 bytes (0105)").arg(elsewhere));
    QVERIFY(!QFile::exists(m_dir.filePath("elsewhere.bin")));
}

void TestTQLScriptConnection::inactiveBlocksSending()
{
    const QString out = m_dir.filePath("inactive.bin");
    QFile::remove(out);
    loadPool({{"bus1", "file://" + out}});
    buildRuntime({{"set", TQL::Output, "%0", {"file://" + out}, hexLang()}});
    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&pool());
    conn.prepareConnection();

    // While inactive, a command is discarded and not kept for later: after switching back, the
    // file holds 02 alone and no 01.
    conn.setInactive(true);
    QVERIFY(conn.isInactive());
    conn.sendCommand(commandId("set"), {1});
    QCOMPARE(log.count(), 0);
    QCOMPARE(TestFiles::readFile(out), QByteArray());
    conn.setInactive(false);
    conn.sendCommand(commandId("set"), {2});
    QCOMPARE(log.count(), 1);
    QCOMPARE(TestFiles::readFile(out), hex("02"));
}

void TestTQLScriptConnection::fullQueueBeforeStartDrops()
{
    // Before start nothing drains the queue: a full queue must not hold
    // the caller (the script's top-level code) for ever.
    const QString out = m_dir.filePath("queued.bin");
    QFile::remove(out);
    const QString path = NBIODevice::normalizeFullPath("file://" + out);
    loadPool({{"bus1", path}});
    buildRuntime({{"setLevel", TQL::Output, "01 03 %0", {path}, hexLang()}});
    // 5000 / 10000 is below the minimum capacity, so the queue holds two packets.
    setSendInterval("bus1", 10000);  // room for 2

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&pool());
    conn.prepareConnection();
    QElapsedTimer clock;
    clock.start();
    // Sends 0a, 0b and 0c. The first two fill the queue and the third finds no room.
    for (int v = 10; v < 13; ++v)
        conn.sendCommand(commandId("setLevel"), {v});
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    const auto *stream = conn.sendStream(pool().deviceByName("bus1"));
    QVERIFY(stream);
    QCOMPARE(stream->queue->size(), 2);
    // One "snd" line for each of the three calls and then the "drop" line, which names the packet
    // 01030c.
    QCOMPARE(log.count(), 4);
    QCOMPARE(log.at(3).at(0).toString(),
             QString("drop: <bus1> - \"setLevel\" to \"%1\": send queue full 3 bytes (01030c)").arg(path));
    QCOMPARE(TestFiles::readFile(out), QByteArray());

    // The file is still empty afterwards, so stopping does not flush the queue.
    conn.stop();  // queued packets are dropped with the stream
    QVERIFY(!conn.sendStream(pool().deviceByName("bus1")));
    QCOMPARE(TestFiles::readFile(out), QByteArray());
}

void TestTQLScriptConnection::fullQueueWhileRunningWaits()
{
    const QString out = m_dir.filePath("running.bin");
    QFile::remove(out);
    const QString path = NBIODevice::normalizeFullPath("file://" + out);
    loadPool({{"bus1", path}});
    buildRuntime({{"set", TQL::Output, "%0", {path}, hexLang()}});
    // 5000 / 500 = 10, so ten packets fit and the eleventh call meets a full queue.
    setSendInterval("bus1", 500);  // room for 10

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&pool());
    conn.prepareConnection();
    // This is the difference from the test before: with the stream running, a full queue makes the
    // caller wait and loses nothing.
    conn.start();
    QElapsedTimer clock;
    clock.start();
    for (int v = 0; v < 11; ++v)
        conn.sendCommand(commandId("set"), {v});
    // The eleventh waited for the first tick to make room.
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    // Eleven lines that all begin with "snd:" show that no packet was dropped.
    QCOMPARE(log.count(), 11);
    for (const QList<QVariant> &line : qAsConst(log))
        QVERIFY(line.at(0).toString().startsWith("snd:"));
    // The value 0 went in first and must come out first. Only the start is compared, since later
    // ticks may already have added more.
    QTRY_VERIFY_WITH_TIMEOUT(TestFiles::readFile(out).startsWith(hex("00")), 2000);
    conn.stop();
}

void TestTQLScriptConnection::tryReceive_data()
{
    // size and result set up the probe, offered is what it must be shown. consumed is bit 1 of the
    // result and event is bit 2; both are false when the input is too short to be offered.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("offered");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<bool>("event");

    const QByteArray six = hex("010203040506");
    QTest::newRow("size 4, 6 bytes") << 4 << 3 << six << QList<QByteArray>{hex("01020304")} << true << true;
    QTest::newRow("size 4, 3 bytes") << 4 << 3 << six.left(3) << QList<QByteArray>{} << false << false;
    QTest::newRow("any size") << -1 << 3 << six << QList<QByteArray>{six} << true << true;
    QTest::newRow("event only") << -1 << 2 << six << QList<QByteArray>{six} << false << true;
    QTest::newRow("consumed only") << 0 << 1 << six << QList<QByteArray>{six} << true << false;
    QTest::newRow("nothing") << -1 << 0 << six << QList<QByteArray>{six} << false << false;
}

void TestTQLScriptConnection::tryReceive()
{
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, offered);
    QFETCH(bool, consumed);
    QFETCH(bool, event);

    ProbePacket probe;
    probe.size = size;
    probe.result = result;
    // The call goes straight to tryReceive(), so neither a pool nor a device path is needed.
    buildRuntime(
        {{"answer", TQL::Input, QString(), {}, &probe}, {"bare", TQL::Input, QString(), {}, nullptr}});
    TQLScriptConnection conn;
    QSignalSpy events(&conn, &TQLScriptConnection::received);
    QCOMPARE(conn.tryReceive(*command("answer"), bytes), consumed);
    QCOMPARE(probe.offered, offered);
    QCOMPARE(events.count(), event ? 1 : 0);
    if (event) {
        QCOMPARE(events.at(0).at(0).value<TQL::Command *>(), command("answer"));
        // The values the plug-in filled in arrive with the event: 4 in the first row, 6 where the
        // whole input was offered.
        QCOMPARE(events.at(0).at(1).toMap(), (QVariantMap{{"size", offered.value(0).size()}}));
    }
    // A command without a packet plug-in never consumes input.
    QVERIFY(!conn.tryReceive(*command("bare"), bytes));
}

void TestTQLScriptConnection::windowOfferedToEveryCommand_data()
{
    QTest::addColumn<int>("firstResult");
    QTest::addColumn<QByteArray>("windowAfter");
    QTest::addColumn<int>("events");
    // Both commands see the window after each of the two bytes.
    QTest::newRow("first consumes") << 1 << QByteArray() << 0;
    QTest::newRow("first raises only") << 2 << hex("0a0b") << 1;
    QTest::newRow("first consumes and raises") << 3 << QByteArray() << 1;
}

void TestTQLScriptConnection::windowOfferedToEveryCommand()
{
    QFETCH(int, firstResult);
    QFETCH(QByteArray, windowAfter);
    QFETCH(int, events);

    // A serial device of the pool that is never opened: input is handed to
    // parseInputData as the pool's read thread would hand it.
    const QString path = NBIODevice::normalizeFullPath("ser:///dev/nonexistent-tty:9600:8:N:1");
    loadPool({{"bus1", path}});
    ProbePacket first;
    first.size = 2;
    first.result = firstResult;
    ProbePacket second;
    // Its result stays 0: it must be offered the window even when the first command has consumed
    // it.
    second.size = 2;
    buildRuntime(
        {{"a", TQL::Input, QString(), {path}, &first}, {"b", TQL::Input, QString(), {path}, &second}});

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy spy(&conn, &TQLScriptConnection::received);
    conn.assignConnection(&pool());
    // Preparing a serial device touches the port's hang-up setting, which fails for this path. The
    // warning is expected and must appear.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[NBSerial::setHangupOnClose\\] Error: can`t open"));
    conn.prepareConnection();
    NBIODevice *device = pool().deviceByName("bus1");
    conn.parseInputData({device}, hex("0a0b"));
    // Window 0a is too short for either; 0a0b goes to both, in order.
    QCOMPARE(first.offered, QList<QByteArray>{hex("0a0b")});
    QCOMPARE(second.offered, QList<QByteArray>{hex("0a0b")});
    QCOMPARE(spy.count(), events);
    // With result 2 the window stays at 0a0b although an event was raised; only bit 1 empties it.
    QCOMPARE(QByteArray(conn.readStream(device)->window), windowAfter);

    // Null entries and devices not in the pool are skipped; the chunk is
    // still logged.
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    // A valid device object, but not one of the pool.
    NBSerial stranger;
    conn.parseInputData({nullptr, &stranger}, hex("0c"));
    QCOMPARE(log.count(), 1);
    // Still one offer, so the byte 0c reached no command.
    QCOMPARE(first.offered.size(), 1);
}

void TestTQLScriptConnection::chunkWithoutWindowOfferedWhole()
{
    const QString path = NBIODevice::normalizeFullPath("file://" + m_dir.filePath("in.bin"));
    loadPool({{"bus1", path}});
    ProbePacket probe;
    buildRuntime({{"a", TQL::Input, QString(), {path}, &probe}});
    TQLScriptConnection conn;
    conn.logToDebug = false;
    conn.assignConnection(&pool());
    conn.prepareConnection();
    NBIODevice *device = pool().deviceByName("bus1");
    QVERIFY(!conn.readStream(device));
    // A file device has no window, so chunks are not joined: the probe sees 0102 and then 03 by
    // itself, never 010203.
    conn.parseInputData({device}, hex("0102"));
    conn.parseInputData({device}, hex("03"));
    QCOMPARE(probe.offered, (QList<QByteArray>{hex("0102"), hex("03")}));
    // The full path was built once and kept on the device.
    QCOMPARE(device->NBObject::property("__TQL_fullPath__").toString(), path);
}

void TestTQLScriptConnection::filterInputReachesBoundDevices()
{
    const QString path = NBIODevice::normalizeFullPath("file://" + m_dir.filePath("filtered.bin"));
    NBConnectionModel::Filter filter;
    // The filter frames packets of the header d0 and one payload byte, so d001 is one complete
    // packet. The name ties the signal below to the filter's device list.
    filter.name = "frames";
    filter.devices = QStringList{"bus1"};
    filter.header = hex("d0");
    filter.payloadSize = 1;
    loadPool({{"bus1", path}}, {filter});
    ProbePacket probe;
    // Raises an event without consuming.
    probe.result = 2;
    buildRuntime({{"a", TQL::Input, QString(), {path}, &probe}});

    TQLScriptConnection conn;
    conn.logToDebug = false;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    QSignalSpy events(&conn, &TQLScriptConnection::received);
    conn.assignConnection(&pool());
    conn.prepareConnection();
    // As the pool's read thread would raise it; handled on the connection's
    // thread once the event loop runs.
    emit pool().qPacketReceivedEvent("frames", hex("d001"));
    // Zero right after the emit shows that the signal is queued and not handled in the emitting
    // call.
    QCOMPARE(events.count(), 0);
    QTRY_COMPARE(events.count(), 1);
    QCOMPARE(probe.offered, QList<QByteArray>{hex("d001")});
    // The signal carries only the filter's name; the line names the device the filter is bound to.
    QCOMPARE(log.at(0).at(0).toString(), QString("rcv: <bus1> - 2 bytes (d001)"));
}

void TestTQLScriptConnection::unassignedOrUnnamedPoolIsNotHeard()
{
    // Declared before the connection, so it is still there when the connection lets go of it.
    QNBConnection unnamed;
    ProbePacket probe;
    TQLScriptConnection conn;
    QSignalSpy log(&conn, &TQLScriptConnection::logIOEvent);
    conn.assignConnection(&unnamed);
    conn.prepareConnection();
    emit unnamed.qDataReceivedEvent("file:///x", hex("01"));
    QCoreApplication::processEvents();  // input would be queued by now
    QCOMPARE(log.count(), 0);

    // A named pool is heard; assigning another pool stops listening to the
    // first.
    loadPool({{"bus1", "file://" + m_dir.filePath("heard.bin")}});
    conn.logToDebug = false;
    conn.assignConnection(&pool());
    conn.assignConnection(&pool());  // once only
    emit pool().qDataReceivedEvent("file:///x", hex("02"));
    // A second connection to the same pool would add another line for the one signal. The path
    // belongs to no device of the pool, yet the chunk is logged.
    QTRY_COMPARE(log.count(), 1);
    conn.assignConnection(nullptr);
    emit pool().qDataReceivedEvent("file:///x", hex("03"));
    QCoreApplication::processEvents();
    // Still the one line from before, so assigning null has ended the listening.
    QCOMPARE(log.count(), 1);
}

QTEST_GUILESS_MAIN(TestTQLScriptConnection)
#include "tst_tqlscriptconnection.moc"
