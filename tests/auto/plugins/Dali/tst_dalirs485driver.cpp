// The DALI gateway driver on its own: the frames its commands become, the
// frame type each forward frame travels as, how answers are judged, what it
// refuses, and that two threads never mix their exchanges.

#include <Dali/dalirs485driver.h>

#include <QThread>
#include <QtTest>

#include <functional>
#include <mutex>

using Driver = DALIRS485Driver;

namespace {

// The driver's listener: keeps what was written and answers each query
// with the next of the given answers (nothing once they are used up).
class Listener
{
public:
    // The handlers keep a pointer to this listener, so it must stay where it is while the driver
    // is in use. The slots declare the driver first and the listener after it, in the same scope.
    explicit Listener(Driver &driver)
    {
        driver.connectEvent(QStringLiteral("writeRequest"),
                            [this](const QByteArray &frame) { written.append(frame); });
        // The answer travels back through the pointer. The read is counted before the answers are
        // looked at, so a query that gets none still shows up; the driver's buffer is then left as
        // it was.
        driver.connectEvent(QStringLiteral("readRequest"), [this](NBByteArray *answer) {
            ++reads;
            if (!answers.isEmpty())
                *answer = answers.takeFirst();
        });
    }
    QList<QByteArray> written;
    // To be filled before the call under test, since the driver asks for the answer during that
    // call.
    QList<QByteArray> answers;
    int reads = 0;
};

using Call = std::function<int(Driver &)>;

// The commands of the family by name, for the tables below.
const QMap<QString, Call> &calls()
{
    // Rows carry just the name, and commands() looks the call up here. Where a call has three
    // arguments, they are the ballast or group, the group or scene number, and the base command.
    // Broadcast calls leave out the first.
    static const QMap<QString, Call> map = {
        {"ballast power 5 128", [](Driver &d) { return d.DALIsendBallastPower(5, 128); }},
        {"ballast power 63 0", [](Driver &d) { return d.DALIsendBallastPower(63, 0); }},
        {"ballast query status 5", [](Driver &d) { return d.DALIsendBallastComand(5, Driver::QueryStatus); }},
        {"ballast store actual level in DTR 5",
         [](Driver &d) { return d.DALIsendBallastComand(5, Driver::StoreActualLevelInDtr); }},
        {"ballast recall max 5",
         [](Driver &d) { return d.DALIsendBallastComand(5, Driver::RecallMaxLevel); }},
        {"ballast add to group 5 3",
         [](Driver &d) { return d.DALIsendBallastComand(5, 3, Driver::AddToGroup); }},
        {"ballast query scene 5 15",
         [](Driver &d) { return d.DALIsendBallastComand(5, 15, Driver::QuerySceneLevel); }},
        {"group power 3 0", [](Driver &d) { return d.DALIsendGroupBallastPower(3, 0); }},
        {"group off 15", [](Driver &d) { return d.DALIsendGroupBallastComand(15, Driver::Off); }},
        {"group remove group 2 from 4",
         [](Driver &d) { return d.DALIsendGroupBallastComand(4, 2, Driver::RemoveFromGroup); }},
        {"group store DTR as scene 1 7",
         [](Driver &d) { return d.DALIsendGroupBallastComand(1, 7, Driver::StoreDtrAsScene); }},
        {"broadcast power 254", [](Driver &d) { return d.DALIsendBroadcastBallastPower(254); }},
        {"broadcast store DTR as short address",
         [](Driver &d) { return d.DALIsendBroadcastBallastComand(Driver::StoreDtrAsShortAddress); }},
        {"broadcast add to group 9",
         [](Driver &d) { return d.DALIsendBroadcastBallastComand(9, Driver::AddToGroup); }},
        {"broadcast go to scene 2",
         [](Driver &d) { return d.DALIsendBroadcastBallastComand(2, Driver::GoToScene); }},
        {"special terminate", [](Driver &d) { return d.DALIsendSpecialComand(Driver::Terminate, 0); }},
        {"special DTR 0x0b",
         [](Driver &d) { return d.DALIsendSpecialComand(Driver::DataTransferRegister, 0x0b); }},
        {"special initialise 0", [](Driver &d) { return d.DALIsendSpecialComand(Driver::Initialise, 0); }},
        {"special randomise 0", [](Driver &d) { return d.DALIsendSpecialComand(Driver::Randomise, 0); }},
        {"special compare", [](Driver &d) { return d.DALIsendSpecialComand(Driver::Compare, 0); }},
        {"special withdraw", [](Driver &d) { return d.DALIsendSpecialComand(Driver::Withdraw, 0); }},
        {"special search H 0x12",
         [](Driver &d) { return d.DALIsendSpecialComand(Driver::SearchAddrH, 0x12); }},
        {"special search M 0x34",
         [](Driver &d) { return d.DALIsendSpecialComand(Driver::SearchAddrM, 0x34); }},
        {"special search L 0x56",
         [](Driver &d) { return d.DALIsendSpecialComand(Driver::SearchAddrL, 0x56); }},
        {"special program short address 9",
         [](Driver &d) { return d.DALIsendSpecialComand(Driver::ProgramShortAddress, 0x13); }},
        {"special verify short address 9",
         [](Driver &d) { return d.DALIsendSpecialComand(Driver::VerifyShortAddress, 0x13); }},
        // Refused: nothing goes out.
        {"ballast power level 255", [](Driver &d) { return d.DALIsendBallastPower(5, 255); }},
        {"ballast power address 64", [](Driver &d) { return d.DALIsendBallastPower(64, 10); }},
        {"ballast power address -1", [](Driver &d) { return d.DALIsendBallastPower(-1, 10); }},
        {"ballast command address 64", [](Driver &d) { return d.DALIsendBallastComand(64, Driver::Off); }},
        {"ballast group 16", [](Driver &d) { return d.DALIsendBallastComand(1, 16, Driver::AddToGroup); }},
        {"ballast scene 16", [](Driver &d) { return d.DALIsendBallastComand(1, 16, Driver::GoToScene); }},
        {"group power group 16", [](Driver &d) { return d.DALIsendGroupBallastPower(16, 10); }},
        {"group power level 255", [](Driver &d) { return d.DALIsendGroupBallastPower(1, 255); }},
        {"group command group 16", [](Driver &d) { return d.DALIsendGroupBallastComand(16, Driver::Off); }},
        {"group of groups 16",
         [](Driver &d) { return d.DALIsendGroupBallastComand(1, 16, Driver::AddToGroup); }},
        {"group scene 16", [](Driver &d) { return d.DALIsendGroupBallastComand(1, 16, Driver::GoToScene); }},
        {"broadcast power level 255", [](Driver &d) { return d.DALIsendBroadcastBallastPower(255); }},
        {"broadcast group 16",
         [](Driver &d) { return d.DALIsendBroadcastBallastComand(16, Driver::AddToGroup); }},
        {"broadcast scene -1",
         [](Driver &d) { return d.DALIsendBroadcastBallastComand(-1, Driver::GoToScene); }},
    };
    return map;
}

}  // namespace

// A driver has no port of its own: it raises writeRequest with a finished frame and, for queries,
// readRequest to have an answer filled in. The slots play the other side and check both the bytes
// and the returned number. That number is the data byte of a good answer, from 0 to 255, or
// negative: -1 after a command that expects no answer, -111 for a refused call, and other codes
// for answers that do not fit.
class tst_DALIRS485Driver : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void frameTypes_data();
    void frameTypes();
    void answers_data();
    void answers();
    void gatewayAddress();
    void twoThreadsKeepTheirAnswers();
};

void tst_DALIRS485Driver::commands_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("frame");  // empty: nothing is sent
    QTest::addColumn<int>("result");

    // An empty hex text becomes an empty frame, which commands() takes as the sign of a refused
    // call.
    const auto row = [](const char *call, const char *hex, int result) {
        QTest::newRow(call) << QString::fromLatin1(call) << QByteArray::fromHex(hex) << result;
    };
    // Gateway 0x21 (fromHex skips the blanks); queries are answered with
    // da 71 21 13 .. 00 ef.
    row("ballast power 5 128", "da712112 0a80ef", -1);
    // 63 is the highest ballast address, and doubled it gives 0x7e. Groups begin right after, at
    // 0x80.
    row("ballast power 63 0", "da712112 7e00ef", -1);
    // Ballast 5 as a command is 2 * 5 + 1 = 0x0b. The result is 0 because commands() prepares an
    // answer whose data byte is 0.
    row("ballast query status 5", "da712113 0b90ef", 0);
    row("ballast store actual level in DTR 5", "da712115 0b21ef", -1);
    row("ballast recall max 5", "da712112 0b05ef", -1);
    // The group number is added to the base command: 0x60 + 3 = 0x63.
    row("ballast add to group 5 3", "da712115 0b63ef", -1);
    // 0xb0 + 15 is 0xbf, which falls into the queries, so this call reads an answer.
    row("ballast query scene 5 15", "da712113 0bbfef", 0);
    row("group power 3 0", "da712112 8600ef", -1);
    // Group 15 as a command is 0x80 + 2 * 15 + 1 = 0x9f, the highest group byte.
    row("group off 15", "da712112 9f00ef", -1);
    // The first number is the group addressed, 4, giving 0x89; the second is the group to leave,
    // 0x70 + 2 = 0x72.
    row("group remove group 2 from 4", "da712115 8972ef", -1);
    row("group store DTR as scene 1 7", "da712115 8347ef", -1);
    // Broadcast follows the same rule of the lowest bit: 0xfe for a level, 0xff in the next rows
    // for a command.
    row("broadcast power 254", "da712112 fefeef", -1);
    row("broadcast store DTR as short address", "da712115 ff80ef", -1);
    row("broadcast add to group 9", "da712115 ff69ef", -1);
    row("broadcast go to scene 2", "da712112 ff12ef", -1);
    // A special command has a fixed address byte of its own, and its parameter fills the data
    // byte.
    row("special terminate", "da712112 a100ef", -1);
    row("special DTR 0x0b", "da712112 a30bef", -1);
    row("special initialise 0", "da712115 a500ef", -1);
    row("special randomise 0", "da712115 a700ef", -1);
    row("special compare", "da712113 a900ef", 0);
    row("special withdraw", "da712112 ab00ef", -1);
    row("special search H 0x12", "da712112 b112ef", -1);
    row("special search M 0x34", "da712112 b334ef", -1);
    row("special search L 0x56", "da712112 b556ef", -1);
    // The driver sends the parameter as it gets it, so the caller has already turned address 9
    // into 2 * 9 + 1 = 0x13.
    row("special program short address 9", "da712112 b713ef", -1);
    row("special verify short address 9", "da712113 b913ef", 0);
    // 254 is the highest level accepted. From here on each row exceeds one range: levels 0 to 254,
    // ballasts 0 to 63, groups and scenes 0 to 15.
    row("ballast power level 255", "", -111);
    row("ballast power address 64", "", -111);
    row("ballast power address -1", "", -111);
    row("ballast command address 64", "", -111);
    row("ballast group 16", "", -111);
    row("ballast scene 16", "", -111);
    row("group power group 16", "", -111);
    row("group power level 255", "", -111);
    row("group command group 16", "", -111);
    row("group of groups 16", "", -111);
    row("group scene 16", "", -111);
    row("broadcast power level 255", "", -111);
    row("broadcast group 16", "", -111);
    row("broadcast scene -1", "", -111);
}

void tst_DALIRS485Driver::commands()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    // A row name without a call would give an empty std::function, and calling that throws. This
    // check names the culprit instead.
    QVERIFY2(calls().contains(call), qPrintable(call));

    Driver driver(0x21);
    Listener listener(driver);
    if (!frame.isEmpty()) {
        // The answer is the sent frame with the backward type 0x13 and data 0, so it carries the
        // right gateway. It is queued for commands that expect none as well: a driver that read it
        // by mistake would return 0 instead of -1 and raise the read count.
        QByteArray answer = frame;
        answer[3] = char(0x13);
        answer[5] = 0;
        listener.answers.append(answer);
    }
    QCOMPARE(calls().value(call)(driver), result);
    // A refused call must not write even part of a frame.
    QCOMPARE(listener.written, frame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{frame});
    // Only queries are read.
    QCOMPARE(listener.reads, !frame.isEmpty() && quint8(frame.at(3)) == 0x13 ? 1 : 0);
    // The driver keeps the frame it sent last, and its type must be the one that went out.
    if (!frame.isEmpty())
        QCOMPARE(driver.frame().type, quint8(frame.at(3)));
}

void tst_DALIRS485Driver::frameTypes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("type");

    // Commands to ballasts, groups and all.
    QTest::newRow("command 0") << 0x01 << 0x00 << 0x12;
    // 31 is the last plain command and 32 the first configuration command. The rows for 143 and
    // 144 mark the other border, between configuration and query.
    QTest::newRow("command 31") << 0x81 << 0x1f << 0x12;
    QTest::newRow("configuration 32") << 0xff << 0x20 << 0x15;
    QTest::newRow("configuration 143") << 0x0b << 0x8f << 0x15;
    QTest::newRow("query 144") << 0x0b << 0x90 << 0x13;
    QTest::newRow("query 255") << 0x9f << 0xff << 0x13;
    // Direct arc power never expects an answer, whatever the level.
    QTest::newRow("power 0x90") << 0x0a << 0x90 << 0x12;
    // 0xfe has its lowest bit clear, so the data byte is a level and not command 254, which would
    // be a query.
    QTest::newRow("broadcast power") << 0xfe << 0xfe << 0x12;
    // Special commands go by their address byte.
    QTest::newRow("terminate") << 0xa1 << 0x00 << 0x12;
    QTest::newRow("initialise") << 0xa5 << 0x00 << 0x15;
    QTest::newRow("randomise") << 0xa7 << 0x00 << 0x15;
    QTest::newRow("compare") << 0xa9 << 0x00 << 0x13;
    // As a ballast command, data 0xff would be a query. Here the address byte decides, and the
    // data does not change the type.
    QTest::newRow("withdraw") << 0xab << 0xff << 0x12;
    QTest::newRow("program short address") << 0xb7 << 0x03 << 0x12;
    QTest::newRow("verify short address") << 0xb9 << 0x03 << 0x13;
    QTest::newRow("query short address") << 0xbb << 0x00 << 0x13;
    QTest::newRow("physical selection") << 0xbd << 0x00 << 0x12;
    // 0x90 here and 0x20 in the next row would mean a query and a configuration command for a
    // ballast; behind these address bytes they do not.
    QTest::newRow("extended special 0xc1") << 0xc1 << 0x90 << 0x12;
    QTest::newRow("extended special 0xdf") << 0xdf << 0x20 << 0x12;
}

void tst_DALIRS485Driver::frameTypes()
{
    QFETCH(int, address);
    QFETCH(int, data);
    QFETCH(int, type);
    // The rule is asked directly first, then the same pair is sent through a driver, so the two
    // cannot drift apart.
    QCOMPARE(int(Driver::frameType(quint8(address), quint8(data))), type);

    Driver driver;
    Listener listener(driver);
    // The address is the low byte and the data the high byte: 0x0b with 0x90 makes 0x900b.
    driver.DALIRS485ProcessDALIComand(Driver::DALIStruct::fromValue(quint16(address | (data << 8))));
    QCOMPARE(listener.written.size(), 1);
    QCOMPARE(int(quint8(listener.written.first().at(3))), type);
    // The listener has no answers here, so the fact that a read was asked for is checked and not
    // its result.
    QCOMPARE(listener.reads, type == 0x13 ? 1 : 0);
}

void tst_DALIRS485Driver::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");

    // Type 0x13 carries a ballast's reply in the sixth byte, and that byte becomes the result. A
    // reply of 0 is therefore a value and not a failure.
    QTest::newRow("backward frame 0") << QByteArray::fromHex("da7107130b00ef") << 0;
    QTest::newRow("backward frame 255") << QByteArray::fromHex("da7107130bffef") << 255;
    // Type 0x14 is the gateway's report that no ballast replied, kept apart from a reply of 0 by
    // its own code.
    QTest::newRow("no backward frame") << QByteArray::fromHex("da7107140b00ef") << -99;
    // The frame is sound but comes from gateway 8, while the driver speaks to 7.
    QTest::newRow("other gateway") << QByteArray::fromHex("da7108130b00ef") << -22;
    // A type that is neither 0x13 nor 0x14 gives -1, the same number a command without an answer
    // returns.
    QTest::newRow("other type") << QByteArray::fromHex("da7107120b00ef") << -1;
    QTest::newRow("watcher answer type") << QByteArray::fromHex("da7107230000ef") << -1;
    // Fewer than seven bytes, down to none at all, count as an incomplete answer.
    QTest::newRow("six bytes") << QByteArray::fromHex("da7107130b00") << -199;
    QTest::newRow("nothing") << QByteArray() << -199;
    // With the full length but a wrong byte at either of the first two places or at the seventh,
    // the frame itself is rejected.
    QTest::newRow("no DA") << QByteArray::fromHex("db7107130b00ef") << -11;
    QTest::newRow("no 71") << QByteArray::fromHex("da7007130b00ef") << -11;
    QTest::newRow("no EF") << QByteArray::fromHex("da7107130b00ee") << -11;
    // Only the first seven bytes count.
    QTest::newRow("trailing bytes") << QByteArray::fromHex("da7107130b2aefda71") << 0x2a;
}

void tst_DALIRS485Driver::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    Driver driver(7);
    Listener listener(driver);
    listener.answers.append(answer);
    QCOMPARE(driver.DALIsendBallastComand(5, Driver::QueryStatus), result);
    // The judgement alone must agree with the number that came through the driver for the same
    // bytes and gateway.
    QCOMPARE(Driver::judgeAnswer(answer, 7), result);
}

void tst_DALIRS485Driver::gatewayAddress()
{
    Driver driver;
    Listener listener(driver);
    // Until told otherwise every gateway is addressed.
    QCOMPARE(driver.frame().toByteArray(), QByteArray::fromHex("da71ff220000ef"));
    // Ballast 1 at a direct level is address byte 2. The gateway byte is still 0xff.
    driver.DALIsendBallastPower(1, 1);
    QCOMPARE(listener.written.last(), QByteArray::fromHex("da71ff120201ef"));

    driver.writeDeviceAddress(300);
    // The new address, 300 modulo 256 = 0x2c, goes out twice, in both the address and the data
    // byte. The frame itself is still sent to 0xff; the driver uses the new address from the next
    // frame on.
    QCOMPARE(listener.written.last(), QByteArray::fromHex("da71ff252c2cef"));
    QCOMPARE(driver.gatewayAddress(), 0x2c);
    driver.DALIsendBallastPower(1, 1);
    QCOMPARE(listener.written.last(), QByteArray::fromHex("da712c120201ef"));

    // Changes the driver's own setting and sends nothing: the count stays at the three frames
    // written before. -1 modulo 256 is 0xff, so every gateway is addressed again.
    driver.setGatewayAddress(-1);
    QCOMPARE(driver.gatewayAddress(), 0xff);
    QCOMPARE(listener.written.size(), 3);
}

// Two threads query at once through one listener that answers each query
// with the address byte of the frame written last: each caller must get its
// own ballast's answer back.
void tst_DALIRS485Driver::twoThreadsKeepTheirAnswers()
{
    Driver driver(1);
    // Guards the variable last and nothing more. It is released between the write and the read, so
    // it cannot hide exchanges that the driver lets overlap.
    std::mutex mutex;
    QByteArray last;
    driver.connectEvent(QStringLiteral("writeRequest"), [&](const QByteArray &frame) {
        std::lock_guard<std::mutex> lock(mutex);
        last = frame;
    });
    driver.connectEvent(QStringLiteral("readRequest"), [&](NBByteArray *answer) {
        QThread::yieldCurrentThread();  // invites the other thread in
        std::lock_guard<std::mutex> lock(mutex);
        *answer = last;
        (*answer)[5] = last.at(4);
    });
    // The threads only count their mismatches; the comparison is left to the test's own thread.
    std::atomic<int> wrong{0};
    const auto work = [&](int a) {
        // The listener echoes the address byte, so ballast 3 must read 7 and ballast 40 must read
        // 81. Getting the other's number means that a second frame slipped in between a write and
        // its read. Many rounds give the threads the chance to meet there.
        for (int i = 0; i < 2000; ++i)
            if (driver.DALIsendBallastComand(a, Driver::QueryActualLevel) != 2 * a + 1)
                ++wrong;
    };
    std::unique_ptr<QThread> first(QThread::create(work, 3));
    std::unique_ptr<QThread> second(QThread::create(work, 40));
    first->start();
    second->start();
    // Both threads must have ended before the count is final and before the driver they use goes
    // away. The time limit turns a driver that locks up into a failed check.
    QVERIFY(first->wait(60000));
    QVERIFY(second->wait(60000));
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(tst_DALIRS485Driver)
#include "tst_dalirs485driver.moc"
