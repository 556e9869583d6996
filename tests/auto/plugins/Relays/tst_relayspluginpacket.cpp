// The relay packet plug-in: switch and state-read frames of the block's
// commands, and which frames a state event takes (0 not ours, 1 consumed,
// 3 raise the event) with the relay and state it decodes.

#include <Relays/relayspluginpacket.h>

#include <QtTest>

namespace {

// Builds a bare object with the given properties, so the packet plug-in is tested without a block
// plug-in or a document.
TQL::Object object(const QVariantMap &properties)
{
    TQL::Object o;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        o.addProperty(it.key(), it.value());
    return o;
}

}  // namespace

class tst_RelaysPluginPacket : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void sendPacket_data();
    void sendPacket();
    void receivePacket_data();
    void receivePacket();
};

void tst_RelaysPluginPacket::identity()
{
    RelaysPluginPacket p;
    QCOMPARE(p.name(), QStringLiteral("RelaysDesigner"));
    QCOMPARE(p.type(), TQPluginBase::Packet);
    QCOMPARE(p.version(), QStringLiteral("0.1"));
    QCOMPARE(p.description(),
             QStringLiteral("Read Relays Designer save file and create list with acceptable commands"));
    // The length of one complete frame, from the two header bytes to the closing ef.
    QCOMPARE(p.receiveSize(), 9);
}

// The type chooses code and action: 1, 2 and 4 send code 0x20 with action 00, 01 and 02, 3 takes
// the action from "value", and 5 sends code 0x17. Target 2 adds 0x80 to the id.
void tst_RelaysPluginPacket::sendPacket_data()
{
    QTest::addColumn<int>("blockId");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("relay 3 on") << 5 << QVariantMap{{"target", 1}, {"type", 2}, {"id", 3}, {"value", true}}
                                << QByteArray::fromHex("e0a0052003010000ef");
    QTest::newRow("relay 3 off") << 5 << QVariantMap{{"target", 1}, {"type", 1}, {"id", 3}, {"value", false}}
                                 << QByteArray::fromHex("e0a0052003000000ef");
    // fromHex() skips the blank. Group 2 becomes 82, and 1500 ms becomes 05dc.
    QTest::newRow("group 2 on and off 1500 ms")
        << 5 << QVariantMap{{"target", 2}, {"type", 4}, {"id", 2}, {"ms", 1500}}
        << QByteArray::fromHex("e0a005208202 05dcef");
    QTest::newRow("get_all") << 5 << QVariantMap{{"target", 1}, {"type", 5}, {"id", 255}}
                             << QByteArray::fromHex("e0a00517ff000000ef");
    QTest::newRow("get relay 2") << 5 << QVariantMap{{"target", 1}, {"type", 5}, {"id", 2}}
                                 << QByteArray::fromHex("e0a0051702000000ef");
    QTest::newRow("set true") << 5 << QVariantMap{{"target", 1}, {"type", 3}, {"id", 1}, {"value", true}}
                              << QByteArray::fromHex("e0a0052001010000ef");
    QTest::newRow("set false") << 5 << QVariantMap{{"target", 1}, {"type", 3}, {"id", 1}, {"value", false}}
                               << QByteArray::fromHex("e0a0052001000000ef");
    // 70000 is 0x11170; the two delay bytes keep 0x1170, which is 4464 ms.
    QTest::newRow("on and off 70000 ms sends the low 16 bits")
        << 5 << QVariantMap{{"target", 1}, {"type", 4}, {"id", 0}, {"ms", 70000}}
        << QByteArray::fromHex("e0a0052000021170ef");
    QTest::newRow("group 15 on") << 5 << QVariantMap{{"target", 2}, {"type", 2}, {"id", 15}}
                                 << QByteArray::fromHex("e0a005208f010000ef");
    // Missing values are read as 0, which makes this a valid frame that switches relay 0 off.
    QTest::newRow("nothing: relay 0 off") << 5 << QVariantMap{} << QByteArray::fromHex("e0a0052000000000ef");
    QTest::newRow("module 200") << 200 << QVariantMap{{"target", 1}, {"type", 2}, {"id", 7}}
                                << QByteArray::fromHex("e0a0c82007010000ef");
    // 300 is 0x12c, so 2c is sent, the address of module 44.
    QTest::newRow("module 300 sends its low byte")
        << 300 << QVariantMap{{"target", 1}, {"type", 2}, {"id", 7}}
        << QByteArray::fromHex("e0a02c2007010000ef");
}

void tst_RelaysPluginPacket::sendPacket()
{
    QFETCH(int, blockId);
    QFETCH(QVariantMap, values);
    QFETCH(QByteArray, frame);
    RelaysPluginPacket p;
    TQL::Object block = object({{"id", blockId}});
    // Left empty for every row: the frame depends on the block's id and the command's values, not
    // on the owner.
    TQL::Object owner;
    TQL::Command c;
    c.argumentValues = values;
    QCOMPARE(p.sendPacket(block, owner, c).toHex(' '), frame.toHex(' '));
}

void tst_RelaysPluginPacket::receivePacket_data()
{
    QTest::addColumn<int>("blockId");
    QTest::addColumn<QVariantMap>("owner");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariantMap>("decoded");
    // Module 5 reports relay 2 with state 1. The first three rows differ only in the object that
    // is asked.
    const QByteArray state2 = QByteArray::fromHex("e0a0051802010000ef");
    QTest::newRow("block takes relay 2")
        << 5 << QVariantMap{} << state2 << 3 << QVariantMap{{"id", 2}, {"value", 1}};
    QTest::newRow("relay object 2") << 5 << QVariantMap{{"_relay", true}, {"id", 2}} << state2 << 3
                                    << QVariantMap{{"id", 2}, {"value", 1}};
    // The frame belongs to this module but to another relay: it is consumed, so the result is 1
    // and not 0, and nothing is decoded.
    QTest::newRow("relay object 3") << 5 << QVariantMap{{"_relay", true}, {"id", 3}} << state2 << 1
                                    << QVariantMap{};
    QTest::newRow("another module") << 5 << QVariantMap{} << QByteArray::fromHex("e0a0061802010000ef") << 1
                                    << QVariantMap{};
    // Code 0x11 is an answer of the same module but not a relay state, so it raises no event.
    QTest::newRow("status answer") << 5 << QVariantMap{} << QByteArray::fromHex("e0a0051108000000ef") << 1
                                   << QVariantMap{};
    // With a foreign header the frame is not claimed, even though address and code would fit.
    QTest::newRow("dry-contact header")
        << 5 << QVariantMap{} << QByteArray::fromHex("d0c0051802010000ef") << 0 << QVariantMap{};
    QTest::newRow("room-sensor header")
        << 5 << QVariantMap{} << QByteArray::fromHex("205e051802010000ef") << 0 << QVariantMap{};
    QTest::newRow("module 200") << 200 << QVariantMap{} << QByteArray::fromHex("e0a0c81805000000ef") << 3
                                << QVariantMap{{"id", 5}, {"value", 0}};
    // Bytes from 0x80 up must be read as unsigned: 0x82 is relay 130, which as a signed char would
    // be -126. The state is passed on as the raw 255.
    QTest::newRow("relay 130") << 5 << QVariantMap{{"_relay", true}, {"id", 130}}
                               << QByteArray::fromHex("e0a0051882ff0000ef") << 3
                               << QVariantMap{{"id", 130}, {"value", 255}};
    // Has the right header but is too short to hold an address, a code or a relay; it is consumed
    // without being decoded.
    QTest::newRow("three bytes") << 5 << QVariantMap{} << QByteArray::fromHex("e0a0ef") << 1 << QVariantMap{};
}

void tst_RelaysPluginPacket::receivePacket()
{
    QFETCH(int, blockId);
    QFETCH(QVariantMap, owner);
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(QVariantMap, decoded);
    RelaysPluginPacket p;
    TQL::Object block = object({{"id", blockId}});
    TQL::Object o = object(owner);
    TQL::Command c;
    QMap<QString, QVariant> out;
    // An empty owner stands for the block's own event, for which the same object is passed as
    // block and owner.
    QCOMPARE(p.receivePacket(block, owner.isEmpty() ? block : o, c, bytes, out), result);
    // For the results 0 and 1 the expected map is empty, so a refused frame must leave no partly
    // decoded values behind.
    QCOMPARE(QVariantMap(out), decoded);
}

QTEST_MAIN(tst_RelaysPluginPacket)
#include "tst_relayspluginpacket.moc"
