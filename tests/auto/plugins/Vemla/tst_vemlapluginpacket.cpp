// The room-sensor packet plug-in: request frames (set temperature rounding,
// display, time of day), and which 13-byte answers an entry takes (0 not
// ours, 1 consumed, 3 raise the event) with the values they decode.

#include <Vemla/vemlapluginpacket.h>

#include <QtTest>

#include <limits>

// Frames are checked in both directions without a serial line. Sending takes the address from the
// block's id and the code and value from the command's arguments, and gives a 9-byte request.
// Receiving takes a 13-byte answer and returns how far it matched, storing decoded values in a map
// the caller supplies. The expected bytes are written out in full, so a change of byte order,
// scaling or rounding shows up here.
class tst_VemlaPluginPacket : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void sendPacket_data();
    void sendPacket();
    void timeOfDay_data();
    void timeOfDay();
    void receivePacket_data();
    void receivePacket();
};

void tst_VemlaPluginPacket::identity()
{
    VemlaPluginPacket p;
    QCOMPARE(p.name(), QStringLiteral("VemlaPacket"));
    QCOMPARE(p.type(), TQPluginBase::Packet);
    QCOMPARE(p.version(), QStringLiteral("0.1"));
    QCOMPARE(p.description(), QString());
    // The length of the answers in receivePacket_data(), from the start bytes 20 5e to the closing
    // ef.
    QCOMPARE(p.receiveSize(), 13);
}

void tst_VemlaPluginPacket::sendPacket_data()
{
    QTest::addColumn<int>("blockId");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("set temperature 21.5")
        << 3 << QVariantMap{{"type", 24}, {"value", 21.5}} << QByteArray::fromHex("205e031800d70000ef");
    // 22.25 is 222.5 tenths and goes to 223, or 00df. The negative counterpart below is -2.5
    // tenths and goes to -3, or fffd, so halves move away from zero on both sides.
    QTest::newRow("22.25 rounds up") << 3 << QVariantMap{{"type", 24}, {"value", 22.25}}
                                     << QByteArray::fromHex("205e031800df0000ef");
    QTest::newRow("-5.0") << 3 << QVariantMap{{"type", 24}, {"value", -5.0}}
                          << QByteArray::fromHex("205e0318ffce0000ef");
    QTest::newRow("-0.25 rounds away from zero")
        << 3 << QVariantMap{{"type", 24}, {"value", -0.25}} << QByteArray::fromHex("205e0318fffd0000ef");
    QTest::newRow("a temperature as text")
        << 3 << QVariantMap{{"type", 24}, {"value", "21.5"}} << QByteArray::fromHex("205e031800d70000ef");
    // Text that is no number, and infinity in the next row, have no tenths to send; the frame
    // still goes out, with zero as its value.
    QTest::newRow("no number sends 0")
        << 3 << QVariantMap{{"type", 24}, {"value", "warm"}} << QByteArray::fromHex("205e031800000000ef");
    QTest::newRow("infinity sends 0")
        << 3 << QVariantMap{{"type", 24}, {"value", std::numeric_limits<double>::infinity()}}
        << QByteArray::fromHex("205e031800000000ef");
    QTest::newRow("display on") << 3 << QVariantMap{{"type", 30}, {"visible", true}}
                                << QByteArray::fromHex("205e031e01000000ef");
    QTest::newRow("display off") << 3 << QVariantMap{{"type", 30}, {"visible", false}}
                                 << QByteArray::fromHex("205e031e00000000ef");
    QTest::newRow("status request") << 3 << QVariantMap{{"type", 16}, {"id", 3}}
                                    << QByteArray::fromHex("205e031000000000ef");
    // Address 200 is c8, which shows that the id is written as an unsigned byte. A code without a
    // special case gets four zero data bytes.
    QTest::newRow("get of a code the block does not use")
        << 200 << QVariantMap{{"type", 0x34}} << QByteArray::fromHex("205ec83400000000ef");
}

void tst_VemlaPluginPacket::sendPacket()
{
    QFETCH(int, blockId);
    QFETCH(QVariantMap, values);
    QFETCH(QByteArray, frame);
    VemlaPluginPacket p;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), blockId);
    // Left empty on purpose: the frame must not depend on the object that owns the command.
    TQL::Object owner;
    TQL::Command c;
    c.argumentValues = values;
    // Compared as spaced hex text so that a failure prints readable bytes.
    QCOMPARE(p.sendPacket(block, owner, c).toHex(' '), frame.toHex(' '));
}

void tst_VemlaPluginPacket::timeOfDay_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QByteArray>("frame");
    // Milliseconds since midnight, low byte first: 13:45:30.250 is 49530250, or 02f3c58a, sent as
    // 8a c5 f3 02.
    QTest::newRow("13:45:30.250") << QTime(13, 45, 30, 250) << QByteArray::fromHex("205e03368ac5f302ef");
    QTest::newRow("midnight") << QTime(0, 0) << QByteArray::fromHex("205e033600000000ef");
    // An invalid QTime gives the same frame as midnight.
    QTest::newRow("no valid time") << QTime() << QByteArray::fromHex("205e033600000000ef");
}

void tst_VemlaPluginPacket::timeOfDay()
{
    QFETCH(QTime, time);
    QFETCH(QByteArray, frame);
    QCOMPARE(VemlaPluginPacket::timeRequest(3, time).toHex(' '), frame.toHex(' '));
    // The command itself sends the clock's time of day.
    VemlaPluginPacket p;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), 3);
    TQL::Command c;
    c.argumentValues = {{"type", 54}};
    // The clock is read on both sides of the call, since the exact moment sendPacket() reads it is
    // unknown; the value sent must lie between the two.
    const QTime before = QTime::currentTime();
    const QByteArray sent = p.sendPacket(block, block, c);
    const QTime after = QTime::currentTime();
    // The bytes go through quint8 first because a char may be signed, and a byte such as 8a would
    // otherwise spread its sign over the higher bits.
    const quint32 ms = quint32(quint8(sent.at(4))) | quint32(quint8(sent.at(5))) << 8
                       | quint32(quint8(sent.at(6))) << 16 | quint32(quint8(sent.at(7))) << 24;
    if (after >= before)  // not across midnight
        QVERIFY(int(ms) >= before.msecsSinceStartOfDay() && int(ms) <= after.msecsSinceStartOfDay());
}

void tst_VemlaPluginPacket::receivePacket_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariantMap>("decoded");
    QTest::newRow("status") << 17 << QByteArray::fromHex("205e0311072d0aff20036400ef") << 3
                            << QVariantMap{{"status", 7}, {"H", 45}, {"T", -24.6}, {"CO2", 800}, {"L", 100}};
    // The same byte pattern is read differently by field: ff as status is -1, while ffff as CO2 is
    // 65535. The temperature cd00 has its low byte first and is 205 tenths.
    QTest::newRow("status flags are signed")
        << 17 << QByteArray::fromHex("205e0311ff00cd00ffff0000ef") << 3
        << QVariantMap{{"status", -1}, {"H", 0}, {"T", 20.5}, {"CO2", 65535}, {"L", 0}};
    // Here the high byte comes first, unlike in the status answer: ffce is -50 tenths.
    QTest::newRow("set temperature answer")
        << 26 << QByteArray::fromHex("205e031affce000000000000ef") << 3 << QVariantMap{{"value", -5.0}};
    // Only the first data byte, 01, becomes a value; the bytes 05 0b b8 after it are not reported.
    QTest::newRow("display answer") << 32 << QByteArray::fromHex("205e032001050bb800000000ef") << 3
                                    << QVariantMap{{"visible", 1}};
    QTest::newRow("a code without values")
        << 0x35 << QByteArray::fromHex("205e033501f403e800000000ef") << 3 << QVariantMap{};
    // A well-formed answer for another address or, in the next row, another code gives 1 and
    // stores nothing. The last two rows break the framing itself, in the start bytes or the end
    // byte, and give 0.
    QTest::newRow("another module") << 17 << QByteArray::fromHex("205e0411072d0aff20036400ef") << 1
                                    << QVariantMap{};
    QTest::newRow("another code") << 26 << QByteArray::fromHex("205e0311072d0aff20036400ef") << 1
                                  << QVariantMap{};
    QTest::newRow("dry-contact frame")
        << 17 << QByteArray::fromHex("d0c00311072d0aff20036400ef") << 0 << QVariantMap{};
    QTest::newRow("no end byte") << 17 << QByteArray::fromHex("205e0311072d0aff20036400ee") << 0
                                 << QVariantMap{};
}

void tst_VemlaPluginPacket::receivePacket()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(QVariantMap, decoded);
    VemlaPluginPacket p;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), 3);
    TQL::Command c;
    c.argumentValues = {{"type", type}, {"id", 3}};
    QMap<QString, QVariant> out;
    out.insert(QStringLiteral("kept"), 1);  // keys it does not store stay
    QCOMPARE(p.receivePacket(block, block, c, bytes, out), result);
    // Added to the expected values as well, so the comparison covers both the decoded entries and
    // the one that was there before.
    decoded.insert(QStringLiteral("kept"), 1);
    QCOMPARE(QVariantMap(out), decoded);
}

QTEST_MAIN(tst_VemlaPluginPacket)
#include "tst_vemlapluginpacket.moc"
