// The DALI packet plug-in (command templates to gateway frames, gateway
// frames recognised) and the device-watcher plug-in's constants.

#include <Dali/dalipluginextra.h>
#include <Dali/dalipluginpacket.h>

#include <QtTest>

// The sending rows pair a gateway id and a map of argument values with the frame they must become;
// the receiving rows pair an id and raw bytes with a verdict. A frame is da 71, the gateway, a
// type, the address byte, the data byte and ef. Both directions take the id modulo 256, so an
// answer is matched against the same byte that was sent. The last slot checks the extra plug-in,
// whose request and answer texts use the same frame form.
class tst_DALIPluginPacket : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void sendPacket_data();
    void sendPacket();
    void receivePacket_data();
    void receivePacket();
    void watcher();
};

void tst_DALIPluginPacket::identity()
{
    DALIPluginPacket packet;
    QCOMPARE(packet.name(), QStringLiteral("DALIDesigner"));
    QCOMPARE(int(packet.type()), 3);
    QCOMPARE(packet.description(),
             QStringLiteral("Read DALI Designer save file and create list with acceptable responses"));
    QCOMPARE(packet.version(), QStringLiteral("0.1"));
    // The length of one whole gateway frame, from da to ef.
    QCOMPARE(packet.receiveSize(), 7);
    QVERIFY(!packet.createEditor());
}

void tst_DALIPluginPacket::sendPacket_data()
{
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QByteArray>("frame");

    // Address byte 6 is ballast 3 at a direct level. The level is a QVariant so that rows can pass
    // text, reals and values that are no number.
    const auto level = [](QVariant l) { return QVariantMap{{"address", 6}, {"cmd_type", 1}, {"level", l}}; };
    QTest::newRow("level 100") << QVariant(1) << level(100) << QByteArray::fromHex("da710112 06feef");
    // Above 100 percent the level is held at 0xfe, which is 254; 255 is not sent as a level.
    QTest::newRow("level 150") << QVariant(1) << level(150) << QByteArray::fromHex("da710112 06feef");
    QTest::newRow("level 50") << QVariant(1) << level(50) << QByteArray::fromHex("da710112 067fef");
    QTest::newRow("level -5") << QVariant(1) << level(-5) << QByteArray::fromHex("da710112 0600ef");
    // 33.3 percent of 254 is 84.58, rounded to 85, or 0x55.
    QTest::newRow("level 33.3") << QVariant(1) << level(33.3) << QByteArray::fromHex("da710112 0655ef");
    // 0.2 percent is 0.508 of a step and rounds up to 1, while 0.1 percent in the next row is
    // 0.254 and rounds to 0.
    QTest::newRow("level 0.2") << QVariant(1) << level(0.2) << QByteArray::fromHex("da710112 0601ef");
    QTest::newRow("level 0.1") << QVariant(1) << level(0.1) << QByteArray::fromHex("da710112 0600ef");
    // Text holding a number counts as that number: 25 percent is 63.5, rounded up to 64, or 0x40.
    QTest::newRow("level as text") << QVariant(1) << level("25") << QByteArray::fromHex("da710112 0640ef");
    QTest::newRow("level no number") << QVariant(1) << level("bright")
                                     << QByteArray::fromHex("da710112 0600ef");
    // NaN goes out as level 0, whereas infinity below counts as more than 100 and goes out as
    // 0xfe.
    QTest::newRow("level NaN") << QVariant(1) << level(qQNaN()) << QByteArray::fromHex("da710112 0600ef");
    QTest::newRow("level infinite") << QVariant(1) << level(qInf()) << QByteArray::fromHex("da710112 06feef");
    QTest::newRow("level missing") << QVariant(1) << QVariantMap{{"address", 6}, {"cmd_type", 1}}
                                   << QByteArray::fromHex("da710112 0600ef");
    QTest::newRow("scene 0 to all") << QVariant(1)
                                    << QVariantMap{{"address", 0xff}, {"cmd_type", 2}, {"cmd", 16}}
                                    << QByteArray::fromHex("da710112 ff10ef");
    // 261 - 256 leaves 5.
    QTest::newRow("cmd modulo 256") << QVariant(1)
                                    << QVariantMap{{"address", 7}, {"cmd_type", 2}, {"cmd", 261}}
                                    << QByteArray::fromHex("da710112 0705ef");
    // With a cmd_type other than 1 or 2 the address is still sent, but cmd is ignored and the data
    // byte stays 0.
    QTest::newRow("cmd_type 3") << QVariant(1) << QVariantMap{{"address", 7}, {"cmd_type", 3}, {"cmd", 5}}
                                << QByteArray::fromHex("da710112 0700ef");
    // Missing values count as 0, and the frame keeps its full length.
    QTest::newRow("nothing") << QVariant(1) << QVariantMap() << QByteArray::fromHex("da710112 0000ef");
    // 300 is 0x12c, of which the low byte 0x2c is sent.
    QTest::newRow("id 300") << QVariant(300) << level(100) << QByteArray::fromHex("da712c12 06feef");
    QTest::newRow("id -1") << QVariant(-1) << level(100) << QByteArray::fromHex("da71ff12 06feef");
    QTest::newRow("id as text") << QVariant("200") << level(100) << QByteArray::fromHex("da71c812 06feef");
    // A real id is rounded, not cut: 2.6 becomes 3. One too large for an integer, as in the next
    // row, becomes 0.
    QTest::newRow("id real") << QVariant(2.6) << level(100) << QByteArray::fromHex("da710312 06feef");
    QTest::newRow("id huge real") << QVariant(1e300) << level(100) << QByteArray::fromHex("da710012 06feef");
    QTest::newRow("no id") << QVariant() << level(100) << QByteArray::fromHex("da710012 06feef");
    QTest::newRow("address 0x181") << QVariant(1)
                                   << QVariantMap{{"address", 0x181}, {"cmd_type", 2}, {"cmd", 1}}
                                   << QByteArray::fromHex("da710112 8101ef");
}

void tst_DALIPluginPacket::sendPacket()
{
    QFETCH(QVariant, id);
    QFETCH(QVariantMap, values);
    QFETCH(QByteArray, frame);
    TQL::Object block;
    // Without a valid id the property is not added at all, so the "no id" row tests a block that
    // lacks it.
    if (id.isValid())
        block.addProperty(QStringLiteral("id"), id);
    TQL::Object object;
    TQL::Command command;
    command.argumentValues = values;
    DALIPluginPacket packet;
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(packet.sendPacket(block, object, command).toHex(' '), frame.toHex(' '));
}

void tst_DALIPluginPacket::receivePacket_data()
{
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");

    // 3 stands for a frame of the block's own gateway, 1 for a frame of another gateway and 0 for
    // bytes that are no DALI frame.
    QTest::newRow("own gateway") << QVariant(1) << QByteArray::fromHex("da7101130bffef") << 3;
    QTest::newRow("other gateway") << QVariant(2) << QByteArray::fromHex("da7101130bffef") << 1;
    // 200 is 0xc8, above 127, so the byte has to be compared unsigned; as a signed char it would
    // be -56.
    QTest::newRow("gateway 200") << QVariant(200) << QByteArray::fromHex("da71c8130000ef") << 3;
    // Type 0x23 is accepted like 0x13: the type byte plays no part in the recognition.
    QTest::newRow("watcher answer") << QVariant(5) << QByteArray::fromHex("da7105230000ef") << 3;
    QTest::newRow("no DALI frame") << QVariant(1) << QByteArray::fromHex("010203") << 0;
    QTest::newRow("no EF") << QVariant(1) << QByteArray::fromHex("da7101130bffee") << 0;
    QTest::newRow("no 71") << QVariant(1) << QByteArray::fromHex("da7001130bffef") << 0;
    QTest::newRow("empty") << QVariant(1) << QByteArray() << 0;
    QTest::newRow("two bytes") << QVariant(1) << QByteArray::fromHex("da71") << 0;
    // The third byte of the shortest frame is its EF.
    QTest::newRow("three bytes") << QVariant(0xef) << QByteArray::fromHex("da71ef") << 3;
    QTest::newRow("three bytes, other id") << QVariant(1) << QByteArray::fromHex("da71ef") << 1;
    // Compared as sent: modulo 256.
    QTest::newRow("id 300 answered from 0x2c") << QVariant(300) << QByteArray::fromHex("da712c130000ef") << 3;
    // A missing id counts as 0 here too, just as in sending.
    QTest::newRow("no id") << QVariant() << QByteArray::fromHex("da7100130000ef") << 3;
}

void tst_DALIPluginPacket::receivePacket()
{
    QFETCH(QVariant, id);
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    TQL::Object block;
    if (id.isValid())
        block.addProperty(QStringLiteral("id"), id);
    TQL::Object object;
    TQL::Command command;
    QMap<QString, QVariant> values;
    DALIPluginPacket packet;
    QCOMPARE(packet.receivePacket(block, object, command, bytes, values), result);
    // Whatever the verdict, no values are handed out: the plug-in recognises frames but does not
    // decode them.
    QVERIFY(values.isEmpty());
}

void tst_DALIPluginPacket::watcher()
{
    DALIPluginExtra extra;
    QCOMPARE(extra.name(), QStringLiteral("DALIExtra"));
    QCOMPARE(int(extra.type()), 6);
    QCOMPARE(extra.description(), QString());
    QCOMPARE(extra.version(), QStringLiteral("0.1"));
    QCOMPARE(extra.deviceWatcherRequest(), QStringLiteral("da 71 ff 22 0 0 ef"));
    // %0 stands where a frame carries the gateway's address.
    QCOMPARE(extra.deviceWatcherAnswer(), QStringLiteral("da 71 %0 23 0 0 ef"));
    QCOMPARE(extra.deviceWatcherDesignerName(), QStringLiteral("DALI Designer"));
    QCOMPARE(extra.deviceWatcherDesignerPath(), QStringLiteral("dali_designer"));
    const QIcon icon = extra.deviceWatcherDesignerIcon();
    QVERIFY(!icon.isNull());
    // An icon made from a file that cannot be read is not null either, so a picture is drawn from
    // it as well.
    QVERIFY(!icon.pixmap(32, 32).isNull());
}

// Making a pixmap needs a GUI application, which the guiless main would not provide.
QTEST_MAIN(tst_DALIPluginPacket)
#include "tst_dalipluginpacket.moc"
