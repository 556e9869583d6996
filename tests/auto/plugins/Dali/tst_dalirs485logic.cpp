// The DALI commissioning logic against the gateway and ballast simulator at
// the far end of a pty pair: the bus scan on its thread, its stop, parameter
// writes through the DTR (and what happens when the DTR does not read
// back), short addresses, queries whose answers get lost, and the random-
// address search.

#include <Dali/dalirs485driver.h>
#include <Dali/dalirs485logic.h>
#include <common/daligatewayline.h>
#include <common/dalisimulator.h>
#include <common/messagecapture.h>
#include <common/ptypair.h>
#include <common/testwait.h>

#include <QMutex>
#include <QtTest>

#include <functional>
#include <memory>

using Driver = DALIRS485Driver;
using Logic = DALIRS485Logic;
using Ballast = DaliSimulator::Ballast;

namespace {

// The simulator, the driver and the frames built by frame() share this gateway number, so an
// expected frame matches a sent one byte for byte.
constexpr int Gateway = 3;

// What the scan thread reported, in order.
class ScanRecorder
{
public:
    // The lambdas run on whichever thread emits the signal. A queued connection would instead need
    // an event loop on the receiver's thread and would lose the interleaving with the scan.
    explicit ScanRecorder(Logic &logic)
    {
        // Direct: recorded on the scan thread as it happens.
        QObject::connect(
            &logic, &Logic::searchProgress, &logic, [this](int a) { add(QString::number(a)); },
            Qt::DirectConnection);
        QObject::connect(
            &logic, &Logic::searchFinished, &logic, [this] { add(QStringLiteral("finished")); },
            Qt::DirectConnection);
        QObject::connect(
            &logic, &Logic::addressFound, &logic,
            [this](const BallastData &data) {
                // One lock covers both lists, so a reader that sees the "found" event also finds
                // its data in m_found.
                QMutexLocker lock(&m_mutex);
                m_found.append(data);
                m_events.append(QStringLiteral("found %1").arg(data.address));
            },
            Qt::DirectConnection);
    }
    QStringList events() const
    {
        // Returns a copy taken under the lock, so the test thread can poll while the scan thread
        // keeps appending.
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QList<BallastData> found() const
    {
        QMutexLocker lock(&m_mutex);
        return m_found;
    }
    // Counts ended scans rather than giving a yes or no, so that a test with two scans can wait
    // for the second one.
    int finished() const { return events().count(QStringLiteral("finished")); }

private:
    void add(const QString &event)
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(event);
    }
    mutable QMutex m_mutex;
    QStringList m_events;
    QList<BallastData> m_found;
};

// The progress events expected for from..to, both ends included: progress(0, 10) gives eleven
// strings, "0" to "10".
QStringList progress(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QString::number(i));
    return list;
}

// Builds a frame as the simulator logs it. Type is byte 3, address byte 4 and data byte 5,
// positions that searchFindsOneBallast() relies on. The address is the raw bus byte, not the short
// address: a command to short address a goes out as 2 * a + 1, so 12 becomes 25.
QByteArray frame(int type, int address, int data)
{
    // The char casts are needed because values above 127 would be a narrowing error in a braced
    // list where char is signed.
    const char bytes[] = {char(0xda),    char(0x71), char(Gateway), char(type),
                          char(address), char(data), char(0xef)};
    // The length is given explicitly, since a data byte may be 0 and the array has no terminator.
    return QByteArray(bytes, 7);
}

}  // namespace

// Each test function, and each data row, runs between its own init() and cleanup(), so the
// ballasts, the frame log and the settings of one case don't reach the next. The usual pattern is
// to add ballasts to the simulator, call the logic, then compare both its result and the exact
// frames that went over the line.
class tst_DALIRS485Logic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scanEmptyBus();
    void scanReportsBallasts_data();
    void scanReportsBallasts();
    void scanStopsAfterAddress10();
    void findAllWaitsForTheRunningScan();
    void lampCommands();
    void parameterWrites_data();
    void parameterWrites();
    void writeDTRWithoutReadBack();
    void setAddr();
    void setAddrWithBadReadBack();
    void lostAnswers_data();
    void lostAnswers();
    void searchFindsOneBallast();
    void searchOnAnEmptyBus();
    void searchSteps_data();
    void searchSteps();
    void searchStops();
    void searchAddressesNewBallasts();

private:
    QVector<QByteArray> sent() const { return m_simulator->frames(); }
    // Frames without an answer are taken in on the simulator's thread:
    // waits until it has n frames before its state is looked at.
    bool received(int n) const
    {
        // Gives up after 10 seconds and returns false, so callers wrap it in QVERIFY. It waits for
        // at least n frames; the exact number has to be compared separately.
        return waitUntil([&] { return m_simulator->receivedCount() >= n; }, 10000);
    }
    int countSent(const QByteArray &frameBytes) const { return sent().count(frameBytes); }

    // Declared in dependency order: destruction runs backwards, so the logic goes first and the
    // pty pair last, just as in cleanup().
    PtyPair m_pty;
    std::unique_ptr<DaliSimulator> m_simulator;
    std::unique_ptr<Driver> m_driver;
    std::unique_ptr<DaliGatewayLine> m_line;
    std::unique_ptr<Logic> m_logic;
};

// Builds the chain from the far end inwards: the simulator on the second end of the pty pair, then
// the driver, the line that joins the driver to the first end, and the logic on top of the driver.
void tst_DALIRS485Logic::init()
{
    // Without a pty pair the test is reported as skipped, with the reason, and not as failed.
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    m_simulator = std::make_unique<DaliSimulator>(Gateway);
    QString error;
    // Paced as a 115200 baud line, so that the answers take their time.
    QVERIFY2(m_simulator->open(m_pty.second(), 115200, &error), qPrintable(error));
    m_driver = std::make_unique<Driver>(Gateway);
    m_driver->writeDelayMs = 0;
    m_line = std::make_unique<DaliGatewayLine>();
    // The window is the longest wait for an answer. lostAnswers() shortens it because there it
    // really runs out.
    m_line->answerWindowMs = 2000;
    QVERIFY2(m_line->open(m_pty.first(), m_driver.get(), &error), qPrintable(error));
    m_logic = std::make_unique<Logic>(m_driver.get());
}

// Takes things down in the reverse order of init(): the logic and the line were both given a raw
// pointer to the driver, so they have to go before it.
void tst_DALIRS485Logic::cleanup()
{
    m_logic.reset();
    m_line.reset();
    m_driver.reset();
    m_simulator.reset();
    m_pty.stop();
}

// With nobody answering, the scan still has to ask each of the 64 short addresses once, in order,
// and nothing more.
void tst_DALIRS485Logic::scanEmptyBus()
{
    ScanRecorder recorder(*m_logic);
    QVERIFY(m_logic->findAll());
    QVERIFY(waitUntil([&] { return recorder.finished() == 1; }, 30000));
    // There are 65 progress values for 64 addresses: 64 is reported at the end and has no query of
    // its own.
    QCOMPARE(recorder.events(), progress(0, 64) << QStringLiteral("finished"));
    QVector<QByteArray> queries;
    for (int i = 0; i < 64; ++i)
        queries.append(frame(0x13, 2 * i + 1, 0x90));
    QCOMPARE(sent(), queries);
}

void tst_DALIRS485Logic::scanReportsBallasts_data()
{
    QTest::addColumn<bool>("allOptions");
    QTest::newRow("no options") << false;
    QTest::newRow("every option") << true;
}

void tst_DALIRS485Logic::scanReportsBallasts()
{
    QFETCH(bool, allOptions);
    // Both ends of the short address range and one in between.
    const int addresses[] = {0, 7, 63};
    for (int a : addresses) {
        Ballast b;
        b.shortAddress = a;
        b.deviceType = quint8(a == 7 ? 6 : 4);
        b.level = quint8(100 + a);
        // 0x0105 has bits in both bytes and 0x8000 just the top bit, so swapped or dropped halves
        // of the group mask would show.
        b.groups = quint16(a == 7 ? 0x0105 : 0x8000);
        b.fadeTime = 3;
        b.fadeRate = 7;
        b.powerOnLevel = 200;
        b.failureLevel = 150;
        b.minLevel = 20;
        b.maxLevel = 240;
        b.scenes[0] = 10;
        b.scenes[15] = quint8(a);
        m_simulator->addBallast(b);
    }
    // These differ from the ballasts' own 3 and 7, so the comparison below tells whether a fade
    // value was queried or taken from the defaults.
    m_logic->defaultFadeTime = 5;
    m_logic->defaultFadeRate = 9;
    for (std::atomic<bool> *option :
         {&m_logic->queryLevel, &m_logic->queryGroups, &m_logic->queryScenes, &m_logic->queryFade,
          &m_logic->queryPowerOnLevel, &m_logic->queryFailureLevel, &m_logic->queryMinLevel,
          &m_logic->queryMaxLevel})
        *option = allOptions;

    ScanRecorder recorder(*m_logic);
    QVERIFY(m_logic->findAll());
    QVERIFY(waitUntil([&] { return recorder.finished() == 1; }, 30000));
    // Ballasts are reported in address order, one event each; the filter drops the progress
    // numbers and "finished".
    QCOMPARE(recorder.events().filter(QStringLiteral("found")),
             QStringList({"found 0", "found 7", "found 63"}));
    const QList<BallastData> found = recorder.found();
    QCOMPARE(found.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const BallastData &d = found.at(i);
        const int a = addresses[i];
        QCOMPARE(d.address, a);
        QCOMPARE(d.type, a == 7 ? 6 : 4);
        if (allOptions) {
            QCOMPARE(d.level, 100 + a);
            QCOMPARE(int(d.groups), a == 7 ? 0x0105 : 0x8000);
            QCOMPARE(d.fadeTime, 3);
            QCOMPARE(d.fadeRate, 7);
            QCOMPARE(d.powerOnLevel, 200);
            QCOMPARE(d.failureLevel, 150);
            QCOMPARE(d.minLevel, 20);
            QCOMPARE(d.maxLevel, 240);
            QList<int> scenes;
            // Scenes that were not set are expected as 255.
            for (int s = 0; s < 16; ++s)
                scenes.append(s == 0 ? 10 : s == 15 ? a : 255);
            QCOMPARE(d.scenes, scenes);
        } else {
            // With the options off, the fields hold fixed fallbacks, and the fade values come from
            // defaultFadeTime and defaultFadeRate.
            QCOMPARE(d.level, 0);
            QCOMPARE(int(d.groups), 0);
            QCOMPARE(d.fadeTime, 5);
            QCOMPARE(d.fadeRate, 9);
            QCOMPARE(d.powerOnLevel, 254);
            QCOMPARE(d.failureLevel, 254);
            QCOMPARE(d.minLevel, 0);
            QCOMPARE(d.maxLevel, 254);
            QVERIFY(d.scenes.isEmpty());
        }
    }
    // 64 status queries, a type query per ballast and 24 more with every
    // option.
    QCOMPARE(sent().size(), 64 + 3 * (allOptions ? 25 : 1));
}

void tst_DALIRS485Logic::scanStopsAfterAddress10()
{
    ScanRecorder recorder(*m_logic);
    // Connected directly, so stopScan is set on the scan thread while address 10 is being handled.
    // A queued call would arrive at some later address, if at all.
    QObject::connect(
        m_logic.get(), &Logic::searchProgress, m_logic.get(),
        [this](int a) {
            if (a == 10)
                m_logic->stopScan = true;
        },
        Qt::DirectConnection);
    QVERIFY(m_logic->findAll());
    QVERIFY(waitUntil([&] { return recorder.finished() == 1; }, 30000));
    QCOMPARE(recorder.events(), progress(0, 10) << QStringLiteral("finished"));
    // Addresses 0 to 10 are eleven queries: the address under way is still asked, and the stop
    // takes effect before 11. The last address byte is 2 * 10 + 1 = 21.
    QCOMPARE(sent().size(), 11);
    QCOMPARE(sent().last(), frame(0x13, 21, 0x90));
}

// A second findAll() while a scan runs ends the first and starts afresh
// only once the first has finished: the two runs never overlap.
void tst_DALIRS485Logic::findAllWaitsForTheRunningScan()
{
    // Slows the bus down so that the first scan is still running when the second findAll() comes.
    m_driver->writeDelayMs = 5;
    ScanRecorder recorder(*m_logic);
    QVERIFY(m_logic->findAll());
    QVERIFY(waitUntil([&] { return recorder.events().contains(QStringLiteral("5")); }, 30000));
    QVERIFY(m_logic->findAll());
    QVERIFY(waitUntil([&] { return recorder.finished() == 2; }, 60000));
    const QStringList events = recorder.events();
    const int firstEnd = events.indexOf(QStringLiteral("finished"));
    // Events "0" to "5" take the indexes 0 to 5, so the first "finished" can't come earlier than
    // index 6.
    QVERIFY(firstEnd > 5);
    // A first run that had reached 64 would have completed instead of being cut short.
    QVERIFY(!events.mid(0, firstEnd).contains(QStringLiteral("64")));
    QCOMPARE(events.mid(firstEnd + 1), progress(0, 64) << QStringLiteral("finished"));
}

// Follows one ballast through a chain of commands, where each getLevel() or similar query checks
// the command before it. The query also serves as a barrier: the commands get no answer, but once
// the query behind them is answered they have been taken in. The steps build on each other, so
// their order matters.
void tst_DALIRS485Logic::lampCommands()
{
    Ballast b;
    b.shortAddress = 4;
    b.groups = 0x0004;
    b.minLevel = 10;
    b.maxLevel = 200;
    b.scenes[3] = 77;
    m_simulator->addBallast(b);

    QCOMPARE(m_logic->setLevel(4, 100), -1);
    QCOMPARE(m_logic->getLevel(4), 100);
    m_logic->execComand(4, Logic::RecallMaxLevel);
    QCOMPARE(m_logic->getLevel(4), 200);
    m_logic->execBroadcastComand(Logic::Off);
    QCOMPARE(m_logic->getLevel(4), 0);
    // The ballast is in group 2 because its mask 0x0004 has bit 2 set.
    QCOMPARE(m_logic->setGroupLevel(2, 50), -1);
    QCOMPARE(m_logic->getLevel(4), 50);
    QCOMPARE(m_logic->setScene(4, 3), -1);
    QCOMPARE(m_logic->getLevel(4), 77);
    // Group 9 adds bit 9, 0x0200, to the existing 0x0004, which gives 0x0204.
    m_logic->addToGroup(4, 9);
    QCOMPARE(m_logic->getGroups(4), 0x0204);
    // Takes no level: it stores the level the lamp has at that moment, 77 from the scene recalled
    // above.
    m_logic->addScene(4, 5);
    QCOMPARE(m_logic->getSceneLevel(4, 5), 77);
    m_logic->removeAllScene(5);
    QCOMPARE(m_logic->getSceneLevel(4, 5), 255);

    // No lamp command beyond Off, and refused addresses send nothing.
    m_simulator->clearLog();
    m_logic->execComand(4, 9);
    m_logic->execBroadcastComand(-1);
    // Two results are told apart here: -1 for a level that was sent, -111 for an address outside
    // 0..63.
    QCOMPARE(m_logic->setLevel(64, 1), -111);
    m_logic->addScene(4, 16);
    m_logic->getLevel(4);  // marks the end
    QCOMPARE(sent(), QVector<QByteArray>{frame(0x13, 9, 160)});
}

// Gives each parameter two rows, one with a good and one with a spoiled DTR read back. The names
// are also keys in the three maps of parameterWrites(), so a new parameter has to be added there
// under the same spelling.
void tst_DALIRS485Logic::parameterWrites_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("storeCommand");
    QTest::addColumn<bool>("spoiled");

    const QList<QPair<QString, int>> parameters = {
        {"fade time", 46}, {"fade rate", 47}, {"power on level", 45},  {"failure level", 44},
        {"min level", 43}, {"max level", 42}, {"scene 6 level", 0x46},
    };
    for (const auto &p : parameters) {
        QTest::addRow("%s", qPrintable(p.first)) << p.first << p.second << false;
        QTest::addRow("%s, DTR read back wrong", qPrintable(p.first)) << p.first << p.second << true;
    }
}

// A parameter is written in three steps: the value goes into the DTR, the DTR is read back from
// the ballast, and only if it matches is the store command sent. The test checks the return value,
// the ballast's state and the frames.
void tst_DALIRS485Logic::parameterWrites()
{
    QFETCH(QString, parameter);
    QFETCH(int, storeCommand);
    QFETCH(bool, spoiled);

    Ballast before;
    before.shortAddress = 12;
    // With a min level of 5, the value 9 is usable as a new min level and as a new max level
    // alike.
    before.minLevel = 5;
    m_simulator->addBallast(before);
    m_simulator->spoilDtrReadBack(spoiled);
    const int value = 9;

    // A name that is not in this map yields an empty std::function, and calling it throws
    // std::bad_function_call.
    const QMap<QString, std::function<bool()>> writes = {
        {"fade time", [&] { return m_logic->setFadeTime(12, value); }},
        {"fade rate", [&] { return m_logic->setFadeRate(12, value); }},
        {"power on level", [&] { return m_logic->setPowerOnLevel(12, value); }},
        {"failure level", [&] { return m_logic->setFailureLevel(12, value); }},
        {"min level", [&] { return m_logic->setMinLevel(12, value); }},
        {"max level", [&] { return m_logic->setMaxLevel(12, value); }},
        {"scene 6 level", [&] { return m_logic->addSceneLevel(12, 6, value); }},
    };
    QCOMPARE(writes.value(parameter)(), !spoiled);
    // Written once and read back once when it works; three times each, and
    // no store, when it does not.
    const int tries = spoiled ? 3 : 1;
    // The store command has no answer, so the setter can return before the simulator has handled
    // it. A good write makes 2 * 1 + 1 = 3 frames, a spoiled one 2 * 3 = 6.
    QVERIFY(received(2 * tries + (spoiled ? 0 : 1)));

    const Ballast after = m_simulator->ballast(0);
    const QMap<QString, int> stored = {
        {"fade time", after.fadeTime},          {"fade rate", after.fadeRate},
        {"power on level", after.powerOnLevel}, {"failure level", after.failureLevel},
        {"min level", after.minLevel},          {"max level", after.maxLevel},
        {"scene 6 level", after.scenes[6]},
    };
    const QMap<QString, int> old = {
        {"fade time", before.fadeTime},          {"fade rate", before.fadeRate},
        {"power on level", before.powerOnLevel}, {"failure level", before.failureLevel},
        {"min level", before.minLevel},          {"max level", before.maxLevel},
        {"scene 6 level", before.scenes[6]},
    };
    QCOMPARE(stored.value(parameter), spoiled ? old.value(parameter) : value);

    // The DTR write carries no ballast address, unlike the read back and the store, which go to 2
    // * 12 + 1 = 25.
    QCOMPARE(countSent(frame(0x12, 0xa3, value)), tries);
    QCOMPARE(countSent(frame(0x13, 25, 152)), tries);
    QCOMPARE(countSent(frame(0x15, 25, storeCommand)), spoiled ? 0 : 1);
    QCOMPARE(sent().size(), 2 * tries + (spoiled ? 0 : 1));
}

void tst_DALIRS485Logic::writeDTRWithoutReadBack()
{
    m_simulator->spoilDtrReadBack(true);
    // With 0 as the last argument the DTR is written once and not read back, so this succeeds even
    // though the read back is spoiled. A negative count, or a value that doesn't fit into a byte,
    // is refused before anything is sent.
    QVERIFY(m_logic->writeDTR(0x42, 5, 0));
    QVERIFY(!m_logic->writeDTR(0x42, 5, -1));
    QVERIFY(!m_logic->writeDTR(256, 5, 0));
    // A query marks the end of what they sent.
    m_logic->getLevel(5);
    QVERIFY(received(2));
    QCOMPARE(sent(), QVector<QByteArray>({frame(0x12, 0xa3, 0x42), frame(0x13, 11, 160)}));
}

void tst_DALIRS485Logic::setAddr()
{
    Ballast b;
    b.shortAddress = 5;
    m_simulator->addBallast(b);
    // Nothing to do, and a refused address: nothing is sent (the query
    // marks the end).
    QVERIFY(m_logic->setAddr(5, 5));
    QVERIFY(!m_logic->setAddr(5, 64));
    QVERIFY(!m_logic->setAddr(-1, 3));
    m_logic->getLevel(5);
    QCOMPARE(sent(), QVector<QByteArray>{frame(0x13, 11, 160)});
    m_simulator->clearLog();

    // The new address travels through the DTR in its bus form, 2 * 9 + 1 = 19. It is read back and
    // stored at the old address byte 11, and the last query goes to 19 to see that the ballast
    // answers there.
    QVERIFY(m_logic->setAddr(5, 9));
    // No received() is needed first: the closing query was answered, so the store before it has
    // been handled.
    QCOMPARE(m_simulator->ballast(0).shortAddress, 9);
    QCOMPARE(sent(), QVector<QByteArray>({frame(0x12, 0xa3, 19), frame(0x13, 11, 152), frame(0x15, 11, 128),
                                          frame(0x13, 19, 144)}));
    // Nobody answers at the old address any more.
    QVERIFY(!m_logic->setAddr(5, 20));
    QCOMPARE(m_simulator->ballast(0).shortAddress, 9);
}

// Three rounds of write and read back, then it gives up. The store command 128 must not appear, as
// it would give the ballast an unconfirmed address.
void tst_DALIRS485Logic::setAddrWithBadReadBack()
{
    Ballast b;
    b.shortAddress = 5;
    m_simulator->addBallast(b);
    m_simulator->spoilDtrReadBack(true);
    QVERIFY(!m_logic->setAddr(5, 9));
    QCOMPARE(sent(),
             QVector<QByteArray>({frame(0x12, 0xa3, 19), frame(0x13, 11, 152), frame(0x12, 0xa3, 19),
                                  frame(0x13, 11, 152), frame(0x12, 0xa3, 19), frame(0x13, 11, 152)}));
    QCOMPARE(m_simulator->ballast(0).shortAddress, 5);
}

// Each row lets answersBeforeLoss answers through and then drops as many as lost says. The results
// show what a caller gets without an answer: 254 for the levels, -1 for the type, 0 for the fade
// byte.
void tst_DALIRS485Logic::lostAnswers_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("answersBeforeLoss");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("answered");

    QTest::newRow("level") << "level" << 0 << 0 << 33 << true;
    QTest::newRow("level lost") << "level" << 0 << 1 << 254 << false;
    QTest::newRow("type lost") << "type" << 0 << 1 << -1 << false;
    QTest::newRow("min level lost") << "min" << 0 << 1 << 254 << false;
    // Fade time and rate share one byte, the time in the upper four bits: 3 and 7 give 0x37.
    QTest::newRow("fade") << "fade" << 0 << 0 << 0x37 << true;
    QTest::newRow("fade lost") << "fade" << 0 << 1 << 0 << false;
    QTest::newRow("groups") << "groups" << 0 << 0 << 0x0105 << true;
    // The low half of the groups is asked first, so letting one answer through loses the high
    // half. The half that did arrive is still returned, 0x05 out of 0x0105, and only ok tells that
    // the mask is incomplete.
    QTest::newRow("groups, high half lost") << "groups" << 1 << 1 << 0x05 << false;
    QTest::newRow("groups, low half lost") << "groups" << 0 << 1 << 0x0100 << false;
}

void tst_DALIRS485Logic::lostAnswers()
{
    QFETCH(QString, query);
    QFETCH(int, answersBeforeLoss);
    QFETCH(int, lost);
    QFETCH(int, result);
    QFETCH(bool, answered);

    m_line->answerWindowMs = 500;  // a lost answer waits the window out
    Ballast b;
    b.shortAddress = 2;
    b.level = 33;
    b.fadeTime = 3;
    b.fadeRate = 7;
    b.groups = 0x0105;
    m_simulator->addBallast(b);
    m_simulator->loseAnswers(lost, answersBeforeLoss);
    // Starts out as the opposite of what is expected, so the test fails if the query leaves ok
    // untouched.
    bool ok = !answered;
    int got = 0;
    if (query == QLatin1String("level"))
        got = m_logic->getLevel(2, &ok);
    else if (query == QLatin1String("type"))
        got = m_logic->getType(2, &ok);
    else if (query == QLatin1String("min"))
        got = m_logic->getMinLevel(2, &ok);
    else if (query == QLatin1String("fade"))
        got = m_logic->getFadeTimeRate(2, &ok);
    else if (query == QLatin1String("groups"))
        got = m_logic->getGroups(2, &ok);
    QCOMPARE(got, result);
    QCOMPARE(ok, answered);
}

// Follows the search for a single random address: coarse steps upwards until a ballast answers,
// then a finer search inside the last step.
void tst_DALIRS485Logic::searchFindsOneBallast()
{
    Ballast b;
    b.randomAddress = 0x123456;
    b.initialised = true;
    m_simulator->addBallast(b);
    QList<int> progressed;
    connect(m_logic.get(), &Logic::searchAddrProgress, this, [&](int a) { progressed.append(a); });
    QCOMPARE(m_logic->findSearchAddr(0), 0x123456);

    // The coarse probes: search address 0, then high bytes 0x08, 0x10 and
    // 0x18, the first at or above the ballast.
    QVector<int> high;
    // Picks out the frames that set the high byte of the search address; bytes 4 and 5 are the
    // address and data of frame().
    for (const QByteArray &f : sent())
        if (quint8(f.at(4)) == 0xb1)
            high.append(quint8(f.at(5)));
    QCOMPARE(high.mid(0, 4), QVector<int>({0x00, 0x08, 0x10, 0x18}));
    // Progress is reported as the last address below each step: 0x080000 - 1 = 0x07FFFF, then
    // 0x0FFFFF and 0x17FFFF.
    QCOMPARE(progressed.mid(0, 3), QList<int>({0x08 * 65536 - 1, 0x10 * 65536 - 1, 0x18 * 65536 - 1}));
    // Afterwards only 0x10..0x18 is searched.
    for (int h : high.mid(4))
        QVERIFY2(h >= 0x10 && h <= 0x18, qPrintable(QString::number(h, 16)));
    // The search address held on the bus is left at the ballast that was found.
    QCOMPARE(m_simulator->searchAddress(), 0x123456u);
}

// 0xFFFFFF is the result for nothing found, so it can't be told from a ballast with that random
// address.
void tst_DALIRS485Logic::searchOnAnEmptyBus()
{
    QCOMPARE(m_logic->findSearchAddr(0), 0xFFFFFF);
    // 31 coarse probes and the one at 0xFFFFFF.
    QCOMPARE(countSent(frame(0x13, 0xa9, 0)), 32);
}

// Varies how finely the coarse pass divides the range. The high byte has 256 values, so 32
// intervals are 8 apart, while 300 would be less than one apart and have to count as a step of 1.
// The address found must not depend on the setting. 0xFFFFFE is the highest address used, as
// 0xFFFFFF stands for no result.
void tst_DALIRS485Logic::searchSteps_data()
{
    QTest::addColumn<int>("intervals");
    QTest::addColumn<int>("random");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("found");

    QTest::newRow("32 intervals") << 32 << 0x000000 << 0 << 0x000000;
    QTest::newRow("top address") << 32 << 0xFFFFFE << 0 << 0xFFFFFE;
    QTest::newRow("1 interval") << 1 << 0x7F0001 << 0 << 0x7F0001;
    QTest::newRow("0 intervals counts as 1") << 0 << 0x000001 << 0 << 0x000001;
    QTest::newRow("negative intervals count as 1") << -5 << 0x000000 << 0 << 0x000000;
    QTest::newRow("300 intervals: step 1") << 300 << 0x030303 << 0 << 0x030303;
    QTest::newRow("from a start address") << 32 << 0xA00000 << 0x900000 << 0xA00000;
}

void tst_DALIRS485Logic::searchSteps()
{
    QFETCH(int, intervals);
    QFETCH(int, random);
    QFETCH(int, start);
    QFETCH(int, found);
    Ballast b;
    b.randomAddress = quint32(random);
    b.initialised = true;
    m_simulator->addBallast(b);
    m_logic->rbsIntervals = intervals;
    QCOMPARE(m_logic->findSearchAddr(start), found);
}

void tst_DALIRS485Logic::searchStops()
{
    Ballast b;
    // Far above the point where the search is stopped, so an ignored stop would find it and return
    // 0xF00000 instead.
    b.randomAddress = 0xF00000;
    b.initialised = true;
    m_simulator->addBallast(b);
    connect(m_logic.get(), &Logic::searchAddrProgress, this, [this](int a) {
        // The first progress value, 0x07FFFF, lies below this limit; the second, 0x0FFFFF, meets
        // it and stops the search.
        if (a >= 0x100000 - 1)
            m_logic->stopSearch = true;
    });
    QCOMPARE(m_logic->findSearchAddr(0), 0xFFFFFF);
    // Stopped before the third coarse probe.
    QCOMPARE(countSent(frame(0x13, 0xa9, 0)), 2);
}

// The sequence the special-commands dialog drives: initialise and
// randomise, then per ballast search, program, verify and withdraw.
void tst_DALIRS485Logic::searchAddressesNewBallasts()
{
    m_simulator->addBallasts(3);
    m_logic->driver->DALIsendSpecialComand(Driver::Terminate, 0);
    m_logic->setRandomAddrs();
    int next = 0;
    // The next search can start at the address just found because that ballast has been withdrawn
    // and no longer answers. Without the withdrawal the same one would turn up again until next
    // reached 64, the number of short addresses.
    for (int found = m_logic->findSearchAddr(0); found != Logic::NoSearchAddress && next < 64;
         found = m_logic->findSearchAddr(found)) {
        // Program and verify act on the ballast selected by the search address, so it is set to
        // the found one first.
        m_logic->writeSearchAddr(found);
        m_driver->DALIsendSpecialComand(Driver::ProgramShortAddress, quint8(2 * next + 1));
        // The short address is sent as 2 * next + 1, the same form as in setAddr(): 1, 3 and 5 for
        // the three ballasts.
        QCOMPARE(m_driver->DALIsendSpecialComand(Driver::VerifyShortAddress, quint8(2 * next + 1)), 0xFF);
        m_driver->DALIsendSpecialComand(Driver::Withdraw, 0);
        ++next;
    }
    QCOMPARE(next, 3);
    QList<int> addresses;
    for (const Ballast &b : m_simulator->ballasts())
        addresses.append(b.shortAddress);
    std::sort(addresses.begin(), addresses.end());
    QCOMPARE(addresses, QList<int>({0, 1, 2}));
    // Ordered by their random addresses.
    QVector<Ballast> ballasts = m_simulator->ballasts();
    // The search returns the lowest remaining random address, so after sorting by it the short
    // addresses must run 0, 1, 2.
    std::sort(ballasts.begin(), ballasts.end(),
              [](const Ballast &x, const Ballast &y) { return x.randomAddress < y.randomAddress; });
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ballasts.at(i).shortAddress, i);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DALIRS485Logic)
#include "tst_dalirs485logic.moc"
