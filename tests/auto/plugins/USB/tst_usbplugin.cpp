// The USB bus plug-in: the properties it gives blocks and pins, which
// pairs of blocks a USB bus connects, and the messages of its bus check
// for two-block buses of hosts, devices and gateways.

#include <USB/usbplugin.h>
#include <common/pluginlibrary.h>
#include <kel/blockview.h>
#include <kel/keltypes.h>
#include <shared/tqlflags.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

// Block kinds of the cases: h host, d device, g gateway (not a host).
BlockItem *addBlock(BlockView &view, char kind, const QString &name, int version = 1)
{
    // Sets on the block and its pin the properties that the plug-in looks at, under the same names
    // as addPropertiesToBlock() and addPropertiesToPin() give them. A renamed property has to be
    // changed here too.
    auto *block = new BlockItem;
    block->addProperty(QStringLiteral("name"), name);
    block->addProperty(QStringLiteral("USB Host"), kind == 'h');
    // Only a gateway gets the Gateway flag. Its "USB Host" property stays false, so the plug-in
    // can tell it from a device by the flags alone.
    block->addProperty(QStringLiteral("__flags__"), kind == 'g' ? int(TQL::Gateway) : (kind == 'h' ? 8 : 0));
    BlockItemPin *pin = block->addPin(Qt::AlignLeft, 3, QStringLiteral("USB"));
    // The version is an index into the names: 0 is USB 1.1, 1 is USB 2.0 and 2 is USB 3.0. The
    // default of 1 is also the plug-in's own default.
    pin->addProperty(QStringLiteral("USB Version"),
                     QVariant::fromValue(KEL::Enum({"USB 1.1", "USB 2.0", "USB 3.0"}, version)));
    view.addItem(block);
    return block;
}

}  // namespace

// The first two tests ask the plug-in directly; the others build small block views with addBlock()
// and check its verdict on a pair of pins or a whole bus.
class tst_USBPlugin : public QObject
{
    Q_OBJECT

private slots:
    void identityAndLibrary();
    void properties();
    void isConnected_data();
    void isConnected();
    void checkBus_data();
    void checkBus();
    void checkSkipsOtherSizes();
};

void tst_USBPlugin::identityAndLibrary()
{
    USBPlugin plugin;
    QCOMPARE(plugin.name(), QStringLiteral("USB bus plugin"));
    QCOMPARE(plugin.type(), TQPluginBase::Bus);
    QCOMPARE(plugin.description(), QStringLiteral("Plugin for USB bus"));
    QCOMPARE(plugin.version(), QStringLiteral("alpha"));
    QVERIFY(plugin.addActions(nullptr).isEmpty());
    const QStringList symbols = PluginLibrary::exports(TQL_USB_LIBRARY);
    // The list may come back empty, and then the names are not compared. Otherwise the library
    // must export exactly these three symbols.
    if (!symbols.isEmpty())
        QCOMPARE(symbols, QStringList({"collection", "getPluginList", "neb_loader_version"}));
    // Loads the built library through the real plug-in loader, which the directly constructed
    // object above does not exercise.
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_USB_LIBRARY));
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"USB bus plugin 2 alpha"});
    loader.unloadPlugins();
}

void tst_USBPlugin::properties()
{
    USBPlugin plugin;
    // The plug-in adds nothing at the general level. The properties come only from the block and
    // pin calls, which here also have to work with a null item and an empty storage.
    QVERIFY(plugin.addProperties(nullptr, PropertyStorage()).isEmpty());
    const QList<PropertyStorage::Property> block = plugin.addPropertiesToBlock(nullptr, PropertyStorage());
    QCOMPARE(block.size(), 1);
    QCOMPARE(block.first(),
             PropertyStorage::Property(QStringLiteral("USB Host"), false, QStringLiteral("USB Host"), 3));
    const QList<PropertyStorage::Property> pin = plugin.addPropertiesToPin(nullptr, PropertyStorage());
    QCOMPARE(pin.size(), 2);
    QCOMPARE(pin.at(0).name, QStringLiteral("USB Version"));
    QCOMPARE(pin.at(0).comment, QStringLiteral("USB Version"));
    QCOMPARE(pin.at(0).flags, 1);
    const KEL::Enum version = pin.at(0).value.value<KEL::Enum>();
    QCOMPARE(version.names(), (QStringList{"USB 1.1", "USB 2.0", "USB 3.0"}));
    // Index 1, so a new pin starts as USB 2.0.
    QCOMPARE(version.selectedValue(), 1);
    QCOMPARE(pin.at(1),
             PropertyStorage::Property(QStringLiteral("device"), QStringLiteral("ser://"), QString(), 0));
}

// A pair needs one host and one device, in either order. A gateway can take the place of either
// side.
void tst_USBPlugin::isConnected_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("connected");
    QTest::newRow("host, device") << "hd" << true;
    QTest::newRow("device, host") << "dh" << true;
    QTest::newRow("two devices") << "dd" << false;
    QTest::newRow("two hosts") << "hh" << false;
    QTest::newRow("gateway, device") << "gd" << true;
    QTest::newRow("host, gateway") << "hg" << true;
}

void tst_USBPlugin::isConnected()
{
    QFETCH(QString, kinds);
    BlockView view;
    BlockItem *a = addBlock(view, kinds.at(0).toLatin1(), QStringLiteral("a"));
    BlockItem *b = addBlock(view, kinds.at(1).toLatin1(), QStringLiteral("b"));
    USBPlugin plugin;
    QTEST(plugin.isConnected(a->pins().first(), b->pins().first()), "connected");
    // A missing pin means not connected, and must not crash.
    QVERIFY(!plugin.isConnected(nullptr, b->pins().first()));
}

// A pin is reported when its version is higher than the host's; a lower one is fine. Messages name
// the pin as "block(pin)", and the one about the connection comes first.
void tst_USBPlugin::checkBus_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QList<int>>("versions");
    QTest::addColumn<QStringList>("messages");
    const QString wrong =
        QStringLiteral("USB connection is wrong, check for right connection host to device");
    QTest::newRow("host 2.0, device 2.0") << "hd" << QList<int>{1, 1} << QStringList{};
    QTest::newRow("host 2.0, device 1.1") << "hd" << QList<int>{1, 0} << QStringList{};
    QTest::newRow("host 2.0, device 3.0")
        << "hd" << QList<int>{1, 2} << QStringList{"USB version of cam(USB) mismatch with host"};
    // With no host on the bus there is no version to match, so both pins are reported although
    // their versions are equal.
    QTest::newRow("two devices") << "dd" << QList<int>{1, 1}
                                 << QStringList{wrong, "USB version of srv(USB) mismatch with host",
                                                "USB version of cam(USB) mismatch with host"};
    // The second block, with USB 2.0, is taken as the host, so the first one's USB 3.0 is too
    // high.
    QTest::newRow("two hosts, later one counts")
        << "hh" << QList<int>{2, 1} << QStringList{wrong, "USB version of srv(USB) mismatch with host"};
    // The pair itself is allowed, so the connection message is absent. A gateway does not supply
    // the host version, though, and both pins are reported.
    QTest::newRow("gateway, device") << "gd" << QList<int>{1, 1}
                                     << QStringList{"USB version of srv(USB) mismatch with host",
                                                    "USB version of cam(USB) mismatch with host"};
    QTest::newRow("gateway, host") << "gh" << QList<int>{1, 1} << QStringList{};
}

void tst_USBPlugin::checkBus()
{
    QFETCH(QString, kinds);
    QFETCH(QList<int>, versions);
    QFETCH(QStringList, messages);
    BlockView view;
    BlockItem *a = addBlock(view, kinds.at(0).toLatin1(), QStringLiteral("srv"), versions.at(0));
    BlockItem *b = addBlock(view, kinds.at(1).toLatin1(), QStringLiteral("cam"), versions.at(1));
    BlockBusItem *bus = view.connectPins(a->pins().first(), b->pins().first());
    USBPlugin plugin;
    // The spy must be connected before checkBus(), since the messages are signals and the call
    // returns nothing that could be checked afterwards.
    QSignalSpy spy(&plugin, &TQPluginBase::__message);
    plugin.checkBus(bus);
    QStringList got;
    for (const QList<QVariant> &m : qAsConst(spy)) {
        QCOMPARE(m.at(0).toInt(), 1);
        got.append(m.at(1).toString());
    }
    // Compared unsorted: the order of the messages is part of the test.
    QCOMPARE(got, messages);
}

void tst_USBPlugin::checkSkipsOtherSizes()
{
    BlockView view;
    BlockItem *a = addBlock(view, 'd', QStringLiteral("a"));
    BlockItem *b = addBlock(view, 'd', QStringLiteral("b"));
    BlockItem *c = addBlock(view, 'd', QStringLiteral("c"));
    USBPlugin plugin;
    QSignalSpy spy(&plugin, &TQPluginBase::__message);
    BlockBusItem *three = view.connectPins(a->pins().first(), b->pins().first());
    // Three devices and no host: as a pair they would give three messages, as in the "two devices"
    // row. Silence here shows that a bus of another size is not checked at all.
    three->connectPin(c->pins().first());
    plugin.checkBus(three);
    // A null bus is accepted and gives no message either.
    plugin.checkBus(nullptr);
    QVERIFY(spy.isEmpty());
}

QTEST_MAIN(tst_USBPlugin)
#include "tst_usbplugin.moc"
