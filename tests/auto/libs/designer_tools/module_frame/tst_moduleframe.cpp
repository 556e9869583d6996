// The frames the three RS-485 module families share: requests, module
// frame bounds and lengths, the common commands, and the device-watcher
// texts each family's watcher plug-in publishes.

#include <module_frame/moduleframe.h>
#include <module_frame/modulewatcherplugin.h>

#include <QtTest>

using ModuleFrame::Family;
// Lets Family be a test data column. The macro specializes a Qt template, so it has to stand
// outside any namespace and before the first addColumn<Family>.
Q_DECLARE_METATYPE(ModuleFrame::Family)

class tst_ModuleFrame : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void moduleFrames_data();
    void moduleFrames();
    void watcher_data();
    void watcher();
};

// A request is nine bytes: two header bytes for the family, the address, the command, four data
// bytes and the end byte ef. For "contacts ping 5" that is d0 c0, 05, 22, four zeros, ef.
void tst_ModuleFrame::requests_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("contacts ping 5") << ModuleFrame::request(Family::Contacts, 5, ModuleFrame::AddressRequest)
                                     << QByteArray::fromHex("d0c0052200000000ef");
    // The new address is not in the address byte, which holds ff, but repeated in all four data
    // bytes: 12 is 0c.
    QTest::newRow("relays set address 12")
        << ModuleFrame::setAddressRequest(Family::Relays, 12) << QByteArray::fromHex("e0a0ff250c0c0c0cef");
    QTest::newRow("room sensors address request")
        << ModuleFrame::request(Family::RoomSensors, 255, ModuleFrame::AddressRequest)
        << QByteArray::fromHex("205eff2200000000ef");
    // 200 is c8, above the range of a signed char, so this row shows that the address byte keeps
    // its value.
    QTest::newRow("address 200") << ModuleFrame::request(Family::Relays, 200, 0x10)
                                 << QByteArray::fromHex("e0a0c81000000000ef");
    QTest::newRow("clear carries the pattern, high byte first")
        << ModuleFrame::clearRequest(Family::Contacts, 7)
        << (QByteArray::fromHex("d0c00716") + QByteArray::fromHex("c1ea5e16") + QByteArray::fromHex("ef"));
}

void tst_ModuleFrame::requests()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex text, so that a failure prints readable bytes.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

// Two checks of different strictness: bounds looks at the family's header and the end byte, valid
// also demands the family's answer length. A row may therefore have bounds without being valid,
// but not the reverse.
void tst_ModuleFrame::moduleFrames_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("bounds");
    QTest::addColumn<bool>("valid");
    QTest::newRow("contacts answer") << Family::Contacts << QByteArray::fromHex("d0c0052300000000ef") << true
                                     << true;
    QTest::newRow("contacts ending EE")
        << Family::Contacts << QByteArray::fromHex("d0c0052300000000ee") << false << false;
    QTest::newRow("relay header for contacts")
        << Family::Contacts << QByteArray::fromHex("e0a0052300000000ef") << false << false;
    // Header and end byte fit, but a room sensor answer carries eight data bytes instead of four:
    // 2 + 1 + 1 + 8 + 1 = 13. Nine bytes have the right bounds and the wrong length.
    QTest::newRow("room sensor answer of 9 bytes")
        << Family::RoomSensors << QByteArray::fromHex("205e052300000000ef") << true << false;
    QTest::newRow("room sensor answer of 13 bytes")
        << Family::RoomSensors << QByteArray::fromHex("205e05230000000000000000ef") << true << true;
    // Eight bytes where relays need nine.
    QTest::newRow("relays one byte short")
        << Family::Relays << QByteArray::fromHex("e0a00523000000ef") << true << false;
    // Input too short to hold a header and an end byte must give false from both checks.
    QTest::newRow("empty") << Family::Relays << QByteArray() << false << false;
    QTest::newRow("header alone") << Family::Relays << QByteArray::fromHex("e0a0") << false << false;
}

void tst_ModuleFrame::moduleFrames()
{
    QFETCH(Family, family);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, bounds);
    QFETCH(bool, valid);
    QCOMPARE(ModuleFrame::hasFrameBounds(family, bytes), bounds);
    QCOMPARE(ModuleFrame::isModuleFrame(family, bytes), valid);
}

// These are texts, compared character by character, so the spacing and the single-digit "0" count.
// The request has ff in the address place and the answer has the placeholder %0 there. The room
// sensor answer lists eight zeros, matching the 13 bytes demanded in moduleFrames_data.
void tst_ModuleFrame::watcher_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    QTest::newRow("contacts") << Family::Contacts << "d0 c0 ff 22 0 0 0 0 ef"
                              << "d0 c0 %0 23 0 0 0 0 ef";
    QTest::newRow("relays") << Family::Relays << "e0 a0 ff 22 0 0 0 0 ef"
                            << "e0 a0 %0 23 0 0 0 0 ef";
    QTest::newRow("room sensors") << Family::RoomSensors << "20 5e ff 22 0 0 0 0 ef"
                                  << "20 5e %0 23 0 0 0 0 0 0 0 0 ef";
}

void tst_ModuleFrame::watcher()
{
    QFETCH(Family, family);
    QFETCH(QString, request);
    QFETCH(QString, answer);
    // The descriptive texts are the same for every row, so the request and answer can differ only
    // through the family.
    ModuleWatcherPlugin plugin(family, {"X", "X Designer", "x_designer", ":/none.png"});
    QCOMPARE(plugin.deviceWatcherRequest(), request);
    QCOMPARE(plugin.deviceWatcherAnswer(), answer);
    QCOMPARE(plugin.type(), TQPluginBase::Extra);
    QCOMPARE(plugin.version(), QStringLiteral("0.1"));
    QCOMPARE(plugin.description(), QString());
}

QTEST_MAIN(tst_ModuleFrame)
#include "tst_moduleframe.moc"
