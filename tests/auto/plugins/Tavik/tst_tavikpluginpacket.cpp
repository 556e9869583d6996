// The dry-contact packet plug-in: request frames of the block's commands,
// and which module frames its entries take (0 not ours, 1 consumed, 3
// raise the event) with the values they decode.

#include <Tavik/tavikpluginpacket.h>

#include <QtTest>

namespace {

// Builds the command a test hands to the plug-in; the map stands in for the arguments a configured
// entry would hold, such as type, event and id.
TQL::Command entry(const QVariantMap &values)
{
    TQL::Command c;
    c.argumentValues = values;
    return c;
}

// Builds an object from a property map. A block gets just an id this way, while an owner can also
// carry the "_group" marker that makes its id count.
TQL::Object object(const QVariantMap &properties)
{
    TQL::Object o;
    // Explicit iterators are used because a range-for over a QVariantMap yields the values without
    // their keys.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        o.addProperty(it.key(), it.value());
    return o;
}

}  // namespace

class tst_TavikPluginPacket : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void sendPacket_data();
    void sendPacket();
    void receivePacket_data();
    void receivePacket();
};

void tst_TavikPluginPacket::identity()
{
    TavikPluginPacket p;
    QCOMPARE(p.name(), QStringLiteral("TavikDesigner"));
    QCOMPARE(p.type(), TQPluginBase::Packet);
    QCOMPARE(p.version(), QStringLiteral("0.1"));
    QCOMPARE(p.description(),
             QStringLiteral("Read Tavik Designer save file and create list with acceptable responses"));
    // Nine bytes is the length of a full frame in both tables: d0 c0, module, code, group id,
    // three more bytes and the end byte ef.
    QCOMPARE(p.receiveSize(), 9);
    QVERIFY(!p.createEditor());
}

// Expected request layout: d0 c0, the block's id as module, the command's type, its id, three zero
// bytes, ef.
void tst_TavikPluginPacket::sendPacket_data()
{
    QTest::addColumn<QVariant>("blockId");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QByteArray>("frame");
    // Type 27 is 1b and id 3 is 03, so module 5 gives d0 c0 05 1b 03 00 00 00 ef.
    QTest::newRow("get group 3 of module 5")
        << QVariant(5) << QVariantMap{{"type", 27}, {"event", 0}, {"id", 3}}
        << QByteArray::fromHex("d0c0051b03000000ef");
    // 200 is c8, a module number above 127 that must still go out as one unsigned byte.
    QTest::newRow("module 200") << QVariant(200) << QVariantMap{{"type", 27}, {"id", 1}}
                                << QByteArray::fromHex("d0c0c81b01000000ef");
    QTest::newRow("no type and no id send 0")
        << QVariant(5) << QVariantMap{} << QByteArray::fromHex("d0c0050000000000ef");
    // An invalid QVariant as block id gives module byte 00; the frame is still built.
    QTest::newRow("no block id") << QVariant() << QVariantMap{{"type", 27}, {"id", 2}}
                                 << QByteArray::fromHex("d0c0001b02000000ef");
    // Ids and types held as text are converted to numbers: "27" gives 1b, not its characters.
    QTest::newRow("values as text") << QVariant("7") << QVariantMap{{"type", "27"}, {"id", "4"}}
                                    << QByteArray::fromHex("d0c0071b04000000ef");
}

void tst_TavikPluginPacket::sendPacket()
{
    QFETCH(QVariant, blockId);
    QFETCH(QVariantMap, values);
    QFETCH(QByteArray, frame);
    TavikPluginPacket p;
    TQL::Object block = object({{"id", blockId}});
    TQL::Object owner;
    TQL::Command c = entry(values);
    // Comparing spaced hex text makes a failure show both frames byte by byte.
    QCOMPARE(p.sendPacket(block, owner, c).toHex(' '), frame.toHex(' '));
}

// Each row gives an owner, an entry, the received bytes, the result and the decoded values; where
// the result is not 3, the decoded map is empty.
void tst_TavikPluginPacket::receivePacket_data()
{
    QTest::addColumn<int>("blockId");
    QTest::addColumn<QVariantMap>("owner");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariantMap>("decoded");
    // 49 is code 31 in hex; event 2 has to equal the sixth byte of the frame.
    const QVariantMap pressed{{"type", 49}, {"event", 2}};
    const QVariantMap state{{"type", 28}, {"event", 0}};
    // Module 5, code 31, group 3, event 02, then the value 0001, high byte first.
    const QByteArray press = QByteArray::fromHex("d0c0053103020001ef");
    QTest::newRow("pressed on the block")
        << 5 << QVariantMap{} << pressed << press << 3 << QVariantMap{{"id", 3}, {"value", 1}};
    QTest::newRow("pressed of its group") << 5 << QVariantMap{{"_group", true}, {"id", 3}} << pressed << press
                                          << 3 << QVariantMap{{"id", 3}, {"value", 1}};
    // The marker makes the owner's id 4 count against the frame's group 3, so the frame is
    // consumed without an event.
    QTest::newRow("pressed of another group")
        << 5 << QVariantMap{{"_group", true}, {"id", 4}} << pressed << press << 1 << QVariantMap{};
    QTest::newRow("an id without the group marker takes every group")
        << 5 << QVariantMap{{"id", 4}} << pressed << press << 3 << QVariantMap{{"id", 3}, {"value", 1}};
    // Code 1c has no event byte, so its value starts one byte earlier: 00 2a after group 03 is 42.
    QTest::newRow("state, no event byte compared")
        << 5 << QVariantMap{} << state << QByteArray::fromHex("d0c0051c03002a00ef") << 3
        << QVariantMap{{"id", 3}, {"value", 42}};
    QTest::newRow("another module") << 5 << QVariantMap{} << pressed
                                    << QByteArray::fromHex("d0c0063103020001ef") << 1 << QVariantMap{};
    QTest::newRow("another event") << 5 << QVariantMap{} << QVariantMap{{"type", 49}, {"event", 3}} << press
                                   << 1 << QVariantMap{};
    QTest::newRow("another code") << 5 << QVariantMap{} << state << press << 1 << QVariantMap{};
    // Another header means the frame is left for others (0), whereas a d0 c0 frame that merely
    // fails to match gives 1.
    QTest::newRow("relay family") << 5 << QVariantMap{} << pressed
                                  << QByteArray::fromHex("e0a0053103020001ef") << 0 << QVariantMap{};
    QTest::newRow("no end byte") << 5 << QVariantMap{} << pressed << QByteArray::fromHex("d0c0053103020001ee")
                                 << 0 << QVariantMap{};
    QTest::newRow("module 200") << 200 << QVariantMap{} << pressed
                                << QByteArray::fromHex("d0c0c83103020001ef") << 3
                                << QVariantMap{{"id", 3}, {"value", 1}};
    // fromHex skips the blank inside the string. The value is read unsigned, so ffff is 65535 and
    // not -1.
    QTest::newRow("value ffff") << 5 << QVariantMap{} << QVariantMap{{"type", 49}, {"event", 1}}
                                << QByteArray::fromHex("d0c0053102 01ffffef") << 3
                                << QVariantMap{{"id", 2}, {"value", 65535}};
    QTest::newRow("group 200 of a group object")
        << 5 << QVariantMap{{"_group", true}, {"id", 200}} << state
        << QByteArray::fromHex("d0c0051cc8000100ef") << 3 << QVariantMap{{"id", 200}, {"value", 1}};
    // Header and end byte are right, so the bytes count as ours, but three bytes hold no code or
    // group: consumed, nothing decoded.
    QTest::newRow("short bytes with the bounds")
        << 5 << QVariantMap{} << pressed << QByteArray::fromHex("d0c0ef") << 1 << QVariantMap{};
}

// A row with an empty owner map passes the block itself as owner, which is how an entry sitting
// directly on the block is tested.
void tst_TavikPluginPacket::receivePacket()
{
    QFETCH(int, blockId);
    QFETCH(QVariantMap, owner);
    QFETCH(QVariantMap, values);
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(QVariantMap, decoded);
    TavikPluginPacket p;
    TQL::Object block = object({{"id", blockId}});
    TQL::Object o = object(owner);
    TQL::Command c = entry(values);
    // Starts empty, so the last comparison also shows that a frame without an event leaves no
    // values behind.
    QMap<QString, QVariant> out;
    QCOMPARE(p.receivePacket(block, owner.isEmpty() ? block : o, c, bytes, out), result);
    QCOMPARE(QVariantMap(out), decoded);
}

QTEST_MAIN(tst_TavikPluginPacket)
#include "tst_tavikpluginpacket.moc"
