// The Ethernet bus plug-in: the properties it gives buses and device pins,
// its actions on a scheme of two devices (the editor answered from a
// timer), socket numbering, the paths it hands the generator, its dialogs
// on the offscreen platform, and the library as the programs load it.

#include <common/dialogdriver.h>

#include <Ethernet/eth_block_properties.h>
#include <Ethernet/ethernet_editor.h>
#include <Ethernet/ethernetplugin.h>
#include <common/ethernetviews.h>
#include <common/pluginlibrary.h>
#include <kel/alignedtextitem.h>
#include <kel/blockview.h>
#include <kel/qvariantedit.h>
#include <neb/nbiodevice.h>
#include <shared/tqpluginsloader.h>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QtTest>

using EV = EthernetView;

namespace {

// Runs the Ethernet plug-in on small schemes: device blocks are put on a BlockView, their Eth pins
// joined by a bus, and the plug-in's calls made on that bus while a DialogDriver answers any
// dialog they open. Results land in two places, the pins' socket properties and the view saved in
// the bus's _ethernet_view_ property, from which the generator's paths are computed. One plug-in
// object, and with it one editor view, serves nearly all tests, so tests that fill that view
// directly empty it again before they end.
KEL::Enum enumOf(const QVariant &v)
{
    return v.value<KEL::Enum>();
}

// Presses the real button, so the dialog's own handling of it runs. The button must be one the box
// has. A failed QVERIFY in here returns from this helper alone, and the caller carries on.
void click(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    box->button(which)->click();
}

// A device block with one pin "Eth" on the view, its pin given the
// plug-in's properties as the designer merges them.
struct Device
{
    // Plain pointers for reaching the parts later. The block is handed to the view by addItem, and
    // nothing in these tests deletes it.
    BlockItem *block;
    BlockItemPin *pin;
};

}  // namespace

class tst_EthernetPlugin : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void library();
    void pinProperties_data();
    void pinProperties();
    void busPropertyAndActions();
    void editAccepted();
    void editCancelledWritesNothing();
    void buildCancelledKeepsTheView();
    void numberingIsKept_data();
    void numberingIsKept();
    void variablePinsWrittenAsTexts();
    void variableSocketTexts_data();
    void variableSocketTexts();
    void pathesForTheGenerator();
    void renamedBlockUntilRefreshed();
    void checkBusRefreshesTheView();
    void editorForm();
    void escapeAndEnterLeaveTheEditorOpen();
    void blockDialog();
    void blockDialogCancelStillRefreshes();
    void blockDialogApplyAndReset();
    void addAndRemoveSocket();

private:
    // x sets the block's horizontal position on the scheme, which the Ethernet view takes over for
    // its own block.
    Device addDevice(BlockView &view, const QString &name, const PropertyStorage &stored, qreal x = 0);
    PropertyStorage fixed(const QString &ip, const QList<QPair<int, int>> &sockets) const;
    PropertyStorage variable(const QString &ip, const QStringList &entries) const;
    // Shared by the tests, including its lazily made editor and that editor's view.
    EthernetPlugin m_plugin;
};

// Puts a block on the scheme with its pin filled in the way a stored project would have it. The
// name must be set because the Ethernet view's block is called after it and the pin, as in "plc
// (Eth)".
Device tst_EthernetPlugin::addDevice(BlockView &view, const QString &name, const PropertyStorage &stored,
                                     qreal x)
{
    auto *block = new BlockItem;
    block->addProperty(QStringLiteral("name"), name);
    BlockItemPin *pin = block->addPin(Qt::AlignLeft, 1, QStringLiteral("Eth"));
    block->setPos(x, 0);
    // The designer's merge: the plug-in's list shaped by what is stored,
    // stored values kept.
    PropertyStorage merged(m_plugin.addPropertiesToPin(pin, stored));
    // The plug-in's list has the right set of properties but default values, so it can't be used
    // as it is. With one stored TCP server on 502 the list offers "Socket 0 Port" as 1000, and the
    // merge keeps the 502.
    PropertyStorage values = stored;
    values.updateProperties(merged, PropertyStorage::DropExtra);
    for (const PropertyStorage::Property &p : qAsConst(values))
        pin->addProperty(p);
    view.addItem(block);
    return {block, pin};
}

// Stored properties of a pin in fixed mode, selected by index 0 of the enum. A socket's place in
// the list becomes its number: {{TCP_Server, 502}} gives a count of 1, "Socket 0 Type" and "Socket
// 0 Port" 502.
PropertyStorage tst_EthernetPlugin::fixed(const QString &ip, const QList<QPair<int, int>> &sockets) const
{
    PropertyStorage s;
    s.addProperty(QStringLiteral("Socket parameters"),
                  QVariant::fromValue(
                      KEL::Enum({QStringLiteral("Fixed sockets (for static TCP or UDP connection numbers)"),
                                 QStringLiteral("Variable sockets (for dynamic configuration)")},
                                0)));
    s.addProperty(QStringLiteral("IP Address"), ip);
    // The count has to agree with the numbered properties below, since the plug-in decides from it
    // how many sockets the pin gets.
    s.addProperty(QStringLiteral("Sockets count"), sockets.size());
    for (int i = 0; i < sockets.size(); ++i) {
        s.addProperty(QStringLiteral("Socket %1 Type").arg(i),
                      QVariant::fromValue(KEL::Enum(EV::portTypeNames(), sockets.at(i).first)));
        s.addProperty(QStringLiteral("Socket %1 Port").arg(i), sockets.at(i).second);
    }
    return s;
}

// Stored properties of a pin in variable mode, selected by index 1. Its sockets are texts of the
// form kind:port in one list, with no count and no numbered properties.
PropertyStorage tst_EthernetPlugin::variable(const QString &ip, const QStringList &entries) const
{
    PropertyStorage s;
    s.addProperty(QStringLiteral("Socket parameters"),
                  QVariant::fromValue(
                      KEL::Enum({QStringLiteral("Fixed sockets (for static TCP or UDP connection numbers)"),
                                 QStringLiteral("Variable sockets (for dynamic configuration)")},
                                1)));
    s.addProperty(QStringLiteral("IP Address"), ip);
    s.addProperty(QStringLiteral("Sockets pathes"), entries);
    return s;
}

void tst_EthernetPlugin::identity()
{
    // A fresh plug-in rather than the shared one, whose editor may already have been made by
    // another test.
    EthernetPlugin plugin;
    QCOMPARE(plugin.name(), QStringLiteral("Ethernet bus plugin"));
    QCOMPARE(plugin.type(), TQPluginBase::Bus);
    QCOMPARE(plugin.description(), QStringLiteral("Plugin for complex Ethernet TCP/IP UDP and more..."));
    QCOMPARE(plugin.version(), QStringLiteral("alpha"));
    QCOMPARE(plugin.flags(), 0);
    // Every program loads the plug-in: no window until one is needed.
    QVERIFY(!plugin.hasEditor());
    // The first call creates the editor, which is why hasEditor() changes its answer between the
    // two checks around it.
    QVERIFY(plugin.editor());
    QVERIFY(plugin.hasEditor());
    QVERIFY(!plugin.editor()->parent());
}

void tst_EthernetPlugin::library()
{
    const QStringList symbols = PluginLibrary::exports(TQL_ETHERNET_LIBRARY);
    // The export list is compared only when it could be read; an empty one skips this check and
    // the loading below still runs.
    if (!symbols.isEmpty())
        QCOMPARE(symbols, QStringList({"collection", "getPluginList", "neb_loader_version"}));
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_ETHERNET_LIBRARY));
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"Ethernet bus plugin 2 alpha"});
    auto *bus =
        qobject_cast<EthernetPlugin *>(loader.getPlugin("Ethernet bus plugin", TQPluginBase::Bus).plugin);
    Q_UNUSED(bus);  // a copy of the class of its own, not this program's
    // Comes last, because the plug-in objects and their code live in the library that is unloaded
    // here.
    loader.unloadPlugins();
}

// Names and flags run in parallel, one flag per property in list order. Two sockets give the three
// common entries, the count and two entries per socket, so eight of each.
void tst_EthernetPlugin::pinProperties_data()
{
    QTest::addColumn<PropertyStorage>("stored");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("flags");
    const QStringList common{"Socket parameters", "fixed properties", "IP Address"};
    PropertyStorage two;
    two.addProperty(QStringLiteral("Sockets count"), 2);
    QTest::newRow("nothing stored") << PropertyStorage() << (common + QStringList{"Sockets count"})
                                    << QList<int>{3, 3, 0, 3};
    QTest::newRow("two sockets") << two
                                 << (common
                                     + QStringList{"Sockets count", "Socket 0 Type", "Socket 0 Port",
                                                   "Socket 1 Type", "Socket 1 Port"})
                                 << QList<int>{3, 3, 0, 3, 0, 0, 0, 0};
    // Locking changes the flags of the numbered socket entries from 0 to 2 and leaves the first
    // four entries as they were.
    PropertyStorage locked = two;
    locked.addProperty(QStringLiteral("fixed properties"), true);
    QTest::newRow("locked") << locked
                            << (common
                                + QStringList{"Sockets count", "Socket 0 Type", "Socket 0 Port",
                                              "Socket 1 Type", "Socket 1 Port"})
                            << QList<int>{3, 3, 0, 3, 2, 2, 2, 2};
    // Variable mode replaces the count and the numbered sockets with the single list of texts.
    QTest::newRow("variable") << variable(QStringLiteral("1.2.3.4"), {})
                              << (common + QStringList{"Sockets pathes"}) << QList<int>{3, 3, 0, 0};
    // A count below zero gives the same list as no count at all.
    PropertyStorage negative;
    negative.addProperty(QStringLiteral("Sockets count"), -3);
    QTest::newRow("negative count") << negative << (common + QStringList{"Sockets count"})
                                    << QList<int>{3, 3, 0, 3};
}

// The pin is passed as null, so the list depends on the stored properties alone.
void tst_EthernetPlugin::pinProperties()
{
    QFETCH(PropertyStorage, stored);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, flags);
    const QList<PropertyStorage::Property> list = m_plugin.addPropertiesToPin(nullptr, stored);
    QStringList gotNames;
    QList<int> gotFlags;
    for (const PropertyStorage::Property &p : list) {
        gotNames.append(p.name);
        gotFlags.append(p.flags);
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotFlags, flags);
    const PropertyStorage s(list);
    // These defaults are expected in every row, even the variable one that stores index 1 and the
    // address 1.2.3.4. The stored values decide which properties are listed but are not copied
    // into the list; the merge in addDevice brings them back.
    QCOMPARE(enumOf(s.propertyValueByName(QStringLiteral("Socket parameters"))).selectedValue(), 0);
    QCOMPARE(s.propertyValueByName(QStringLiteral("IP Address")).toString(), QStringLiteral("127.0.0.1"));
    // Holds just for the rows with two sockets. Default ports count up from 1000 by socket number,
    // so a new pin's sockets don't collide.
    if (s.isPropertyExists(QStringLiteral("Socket 1 Port"))) {
        QCOMPARE(s.propertyValueByName(QStringLiteral("Socket 0 Port")).toInt(), 1000);
        QCOMPARE(s.propertyValueByName(QStringLiteral("Socket 1 Port")).toInt(), 1001);
        const KEL::Enum type = enumOf(s.propertyValueByName(QStringLiteral("Socket 0 Type")));
        QCOMPARE(type.names(), EV::portTypeNames());
        // A new socket has no kind selected yet, which is -1 and not the first kind of the list.
        QCOMPARE(type.selectedValue(), -1);
    }
}

void tst_EthernetPlugin::busPropertyAndActions()
{
    // The bus offers one property, the saved Ethernet view, which starts out empty. Tests that
    // store a view add this property to their bus first.
    const QList<PropertyStorage::Property> props = m_plugin.addProperties(nullptr, PropertyStorage());
    QCOMPARE(props.size(), 1);
    QCOMPARE(props.first().name, QStringLiteral("_ethernet_view_"));
    QCOMPARE(props.first().flags, 6);
    QCOMPARE(props.first().value.toByteArray(), QByteArray());
    const QList<TQPluginBase::PluginAction> actions = m_plugin.addActions(nullptr);
    QCOMPARE(actions.size(), 2);
    // The name is what selects an action: the tests below call runAction with nothing but the name
    // filled in.
    QCOMPARE(actions.at(0).name, QStringLiteral("edit"));
    QCOMPARE(actions.at(0).text, QStringLiteral("Edit"));
    QCOMPARE(actions.at(0).flags, 12);
    QCOMPARE(actions.at(0).icon, int(TQPluginBase::EditIcon));
    QCOMPARE(actions.at(1).name, QStringLiteral("build"));
    QCOMPARE(actions.at(1).text, QStringLiteral("Build view"));
    QCOMPARE(actions.at(1).icon, int(TQPluginBase::CustomIcon));
    QVERIFY(!actions.at(1).customIcon.isNull());
    QCOMPARE(actions.at(1).tooltip, QStringLiteral("Automaticaly create connections"));
    QVERIFY(m_plugin.checkAction(nullptr, actions.at(0)));
}

// Server and device, joined on the system scheme by one Ethernet bus.
#define SCHEME(view, server, device, bus)                                                                    \
    BlockView view;                                                                                          \
    const Device server =                                                                                    \
        addDevice(view, QStringLiteral("srv"), fixed(QStringLiteral("10.0.0.2"), {{EV::TCP_Client, 502}}));  \
    const Device device = addDevice(view, QStringLiteral("plc"),                                             \
                                    fixed(QStringLiteral("10.0.0.5"), {{EV::TCP_Server, 502}}), 300);        \
    BlockBusItem *bus = view.connectPins(server.pin, device.pin);                                            \
    QVERIFY(bus);                                                                                            \
    bus->addProperty(m_plugin.addProperties(bus, PropertyStorage()).first())

// Follows an edit through to all its results: the address typed into the editor must reach the
// device's pin, the view stored on the bus and the path given to the generator.
void tst_EthernetPlugin::editAccepted()
{
    SCHEME(view, srv, plc, bus);
    TQPluginBase::PluginAction build;
    build.name = QStringLiteral("build");
    {
        // The user changes the device's address in the editor and accepts.
        DialogDriver<EthernetEditor> answer([](EthernetEditor *editor) {
            BlockItem *b = editor->view()->findBlock(QStringLiteral("plc (Eth)"));
            QVERIFY(b);
            // Changes the block in the editor's view; the pin on the scheme is written when the
            // editor is accepted.
            b->setPropertyValue(QStringLiteral("ip"), QStringLiteral("10.0.0.9"));
            click(editor, QDialogButtonBox::Ok);
        });
        m_plugin.runAction(bus, build);
        QCOMPARE(answer.shown, 1);
    }
    QVERIFY(m_plugin.editor()->view()->blocks().isEmpty());  // emptied after the action
    QCOMPARE(plc.pin->propertyValueByName(QStringLiteral("IP Address")).toString(),
             QStringLiteral("10.0.0.9"));
    EV stored;
    stored.load(bus->propertyValueByName(QStringLiteral("_ethernet_view_")).toByteArray());
    QCOMPARE(stored.blocks().size(), 2);
    // The view's block stands where the device stands on the scheme, at the x of 300 given to
    // addDevice.
    QCOMPARE(stored.findBlock(QStringLiteral("plc (Eth)"))->pos(), QPointF(300, 0));
    QCOMPARE(m_plugin.readPathes(srv.pin, plc.pin),
             (QList<QPair<QString, QString>>{
                 {QStringLiteral("Eth"),
                  NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP:10.0.0.9:502"))}}));
}

// Builds and accepts a view first to have something stored, then cancels an edit of it. Neither
// the bus nor the pins may show any trace of the cancelled edit.
void tst_EthernetPlugin::editCancelledWritesNothing()
{
    SCHEME(view, srv, plc, bus);
    TQPluginBase::PluginAction build;
    build.name = QStringLiteral("build");
    {
        DialogDriver<EthernetEditor> answer(
            [](EthernetEditor *editor) { click(editor, QDialogButtonBox::Ok); });
        m_plugin.runAction(bus, build);
    }
    // Taken as raw bytes, so that any rewriting of the stored view would show, even one that
    // changes little.
    const QByteArray before = bus->propertyValueByName(QStringLiteral("_ethernet_view_")).toByteArray();
    // The device's address changes on the scheme; "Edit" shows it, the user
    // moves the socket to another port and cancels.
    plc.pin->setPropertyValue(QStringLiteral("IP Address"), QStringLiteral("10.0.0.7"));
    TQPluginBase::PluginAction edit;
    edit.name = QStringLiteral("edit");
    {
        DialogDriver<EthernetEditor> answer([](EthernetEditor *editor) {
            BlockItem *b = editor->view()->findBlock(QStringLiteral("plc (Eth)"));
            QVERIFY(b);
            // The editor opens on the stored view brought up to date with the scheme: the address
            // is the new one, although the stored view still has the old.
            QCOMPARE(b->propertyValueByName(QStringLiteral("ip")).toString(), QStringLiteral("10.0.0.7"));
            b->pins().first()->setPropertyValue(QStringLiteral("port"), 503);
            // The pin's text and connections follow its port only after the block is updated, so
            // the cancelled edit is a complete one.
            editor->view()->updateEthBlock(b);
            click(editor, QDialogButtonBox::Cancel);
        });
        m_plugin.runAction(bus, edit);
        QCOMPARE(answer.shown, 1);
    }
    // The refreshed address was for the editor alone. After Cancel the stored view still has the
    // one from the build.
    QCOMPARE(bus->propertyValueByName(QStringLiteral("_ethernet_view_")).toByteArray(), before);
    QCOMPARE(plc.pin->propertyValueByName(QStringLiteral("Socket 0 Port")).toInt(), 502);
    // Stays at the new address, since that change was made on the scheme and not in the editor.
    QCOMPARE(plc.pin->propertyValueByName(QStringLiteral("IP Address")).toString(),
             QStringLiteral("10.0.0.7"));
    Q_UNUSED(srv);
}

// Cancel means something else after "build" than after "edit": the freshly built view with its
// automatic connection is stored all the same, and the generator gets its path from it.
void tst_EthernetPlugin::buildCancelledKeepsTheView()
{
    SCHEME(view, srv, plc, bus);
    TQPluginBase::PluginAction build;
    build.name = QStringLiteral("build");
    {
        DialogDriver<EthernetEditor> answer(
            [](EthernetEditor *editor) { click(editor, QDialogButtonBox::Cancel); });
        m_plugin.runAction(bus, build);
        QCOMPARE(answer.shown, 1);
    }
    EV stored;
    stored.load(bus->propertyValueByName(QStringLiteral("_ethernet_view_")).toByteArray());
    QCOMPARE(stored.blocks().size(), 2);
    QCOMPARE(stored.buses().size(), 1);
    QCOMPARE(m_plugin.writePathes(srv.pin, plc.pin).size(), 1);
}

// A pin's sockets are numbered by position, and those numbers must survive a round trip through
// the view, whose pins may come in another order.
void tst_EthernetPlugin::numberingIsKept_data()
{
    // Socket kinds and ports stored on the pin, those the view leaves, and
    // the numbering written back.
    using Sockets = QList<QPair<int, int>>;
    QTest::addColumn<Sockets>("stored");
    QTest::addColumn<Sockets>("inView");
    QTest::addColumn<Sockets>("written");
    QTest::newRow("unchanged, view order differs")
        << Sockets{{EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}, {EV::TCP_Server, 80}}
        << Sockets{{EV::TCP_Server, 80}, {EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}}
        << Sockets{{EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}, {EV::TCP_Server, 80}};
    // 9000 and 502 are found among the stored sockets and keep numbers 0 and 1. 81 matches none of
    // them and takes the number left free by 80, which is 2.
    QTest::newRow("one edited keeps the others' numbers")
        << Sockets{{EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}, {EV::TCP_Server, 80}}
        << Sockets{{EV::TCP_Server, 81}, {EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}}
        << Sockets{{EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}, {EV::TCP_Server, 81}};
    // Just 502 is known and keeps number 1. The two new sockets fill the free numbers 0 and 2 in
    // sorted order, the TCP client on 600 before the UDP sender on 7000.
    QTest::newRow("new ones sorted by kind and port")
        << Sockets{{EV::UDP_Sender, 9000}, {EV::TCP_Server, 502}, {EV::TCP_Server, 80}}
        << Sockets{{EV::UDP_Sender, 7000}, {EV::TCP_Server, 502}, {EV::TCP_Client, 600}}
        << Sockets{{EV::TCP_Client, 600}, {EV::TCP_Server, 502}, {EV::UDP_Sender, 7000}};
}

void tst_EthernetPlugin::numberingIsKept()
{
    using Sockets = QList<QPair<int, int>>;
    QFETCH(Sockets, stored);
    QFETCH(Sockets, inView);
    QFETCH(Sockets, written);
    BlockView view;
    const Device dev = addDevice(view, QStringLiteral("dev"), fixed(QStringLiteral("10.0.0.5"), stored));
    // A partner without sockets, there because a bus needs a second pin.
    const Device other = addDevice(view, QStringLiteral("other"), fixed(QStringLiteral("10.0.0.6"), {}), 300);
    BlockBusItem *bus = view.connectPins(dev.pin, other.pin);
    EV *shared = m_plugin.editor()->view();
    // The view is shared with other tests, and blocks left in it would be taken for part of this
    // bus.
    shared->removeAll();
    EV::PinSet sockets;
    for (const auto &s : inView)
        sockets.append(EthernetViews::socket(s.first, s.second));
    EV::EthernetBlock d;
    // The block is tied to its pin by name, so the name must be made by the plug-in's own
    // function. Any other text would leave the pin unwritten.
    d.name = EthernetPlugin::createEthBlockName(dev.pin);
    d.ip = QStringLiteral("10.0.0.5");
    d.pins = sockets;
    shared->addNewBlock(d);
    // Copies the sockets from the shared view back to the pins of the bus, the step an accepted
    // editor goes through, here without a dialog.
    m_plugin.applyPinsProperties(bus);
    shared->removeAll();
    Sockets got;
    for (int i = 0; i < written.size(); ++i)
        got.append(
            {enumOf(dev.pin->propertyValueByName(QStringLiteral("Socket %1 Type").arg(i))).selectedValue(),
             dev.pin->propertyValueByName(QStringLiteral("Socket %1 Port").arg(i)).toInt()});
    QCOMPARE(got, written);
}

// A variable pin can take part in any connection, so its block also gets mirrors: counterpart
// sockets for those on the bus. They exist for connecting and must not end up in the pin's list of
// texts.
void tst_EthernetPlugin::variablePinsWrittenAsTexts()
{
    BlockView view;
    const Device srv =
        addDevice(view, QStringLiteral("srv"), fixed(QStringLiteral("10.0.0.2"), {{EV::TCP_Server, 502}}));
    const Device panel =
        addDevice(view, QStringLiteral("panel"),
                  variable(QStringLiteral("10.0.0.7"), {QStringLiteral("UDP_Sender:7000")}), 300);
    BlockBusItem *bus = view.connectPins(srv.pin, panel.pin);
    bus->addProperty(m_plugin.addProperties(bus, PropertyStorage()).first());
    TQPluginBase::PluginAction build;
    build.name = QStringLiteral("build");
    DialogDriver<EthernetEditor> answer([](EthernetEditor *editor) {
        BlockItem *b = editor->view()->findBlock(QStringLiteral("panel (Eth)"));
        QVERIFY(b);
        // Its own socket plus the mirrors of the server's and its own.
        QStringList texts;
        for (const BlockItemPin *pin : b->pins())
            texts.append(pin->text());
        // The server's TCP_Server:502 is mirrored as TCP_Client:502, and the panel's own
        // UDP_Sender:7000 as UDP_Receiver:7000. The pin's own socket comes first.
        QCOMPARE(texts, (QStringList{"UDP_Sender:7000", "TCP_Client:502", "UDP_Receiver:7000"}));
        QCOMPARE(b->size().width(), qreal(2 * EV::blockWidth));
        click(editor, QDialogButtonBox::Ok);
    });
    m_plugin.runAction(bus, build);
    QCOMPARE(answer.shown, 1);
    // Mirrors are never written back.
    QCOMPARE(panel.pin->propertyValueByName(QStringLiteral("Sockets pathes")).toStringList(),
             QStringList{QStringLiteral("UDP_Sender:7000")});
}

void tst_EthernetPlugin::variableSocketTexts_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("sockets");
    // A missing port after the colon reads as 0, while a text without a colon is dropped.
    QTest::newRow("kinds, empty port, no colon") << QStringList{"TCP_Server:502", "UDP_Sender:", "nonsense"}
                                                 << QStringList{"TCP_Server:502", "UDP_Sender:0"};
    // The kind falls back to TCP_Server and the port is kept.
    QTest::newRow("unknown kind is a TCP server") << QStringList{"HTTP:80"} << QStringList{"TCP_Server:80"};
    // An entry must have exactly two parts; one with three is dropped and not cut short.
    QTest::newRow("two colons") << QStringList{"TCP_Server:1:2"} << QStringList{};
    // Equal entries collapse into one socket, so kind and port together identify a socket within a
    // block.
    QTest::newRow("same socket twice")
        << QStringList{"TCP_Client:9", "TCP_Client:9"} << QStringList{"TCP_Client:9"};
}

void tst_EthernetPlugin::variableSocketTexts()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, sockets);
    BlockView view;
    const Device panel =
        addDevice(view, QStringLiteral("panel"), variable(QStringLiteral("10.0.0.7"), entries));
    const Device other = addDevice(view, QStringLiteral("other"), fixed(QStringLiteral("10.0.0.6"), {}), 300);
    BlockBusItem *bus = view.connectPins(panel.pin, other.pin);
    // Fills the shared view from the pins of the bus without opening the editor, so the parsed
    // texts can be read off the block's pins.
    m_plugin.updateBus(bus);
    BlockItem *b = m_plugin.editor()->view()->findBlock(QStringLiteral("panel (Eth)"));
    QVERIFY(b);
    QStringList got;
    for (const BlockItemPin *pin : b->pins())
        if (!pin->propertyValueByName(QStringLiteral("variable")).toBool())  // its own, not mirrors
            got.append(pin->text());
    // Emptied after the texts are copied, since the pins go with their blocks, and before the
    // comparison, since a failed QCOMPARE returns at once and would leave the blocks for the next
    // test.
    m_plugin.editor()->view()->removeAll();
    QCOMPARE(got, sockets);
}

// Two UDP links in opposite directions: 5000 from the device to the server and 6000 from the
// server to the device.
void tst_EthernetPlugin::pathesForTheGenerator()
{
    BlockView view;
    const Device srv =
        addDevice(view, QStringLiteral("srv"),
                  fixed(QStringLiteral("10.0.0.2"), {{EV::UDP_Receiver, 5000}, {EV::UDP_Sender, 6000}}));
    const Device dev =
        addDevice(view, QStringLiteral("dev"),
                  fixed(QStringLiteral("10.0.0.5"), {{EV::UDP_Sender, 5000}, {EV::UDP_Receiver, 6000}}), 300);
    const Device lone = addDevice(view, QStringLiteral("lone"), fixed(QStringLiteral("10.0.0.9"), {}), 600);
    BlockBusItem *bus = view.connectPins(srv.pin, dev.pin);
    bus->addProperty(m_plugin.addProperties(bus, PropertyStorage()).first());
    EV *shared = m_plugin.editor()->view();
    shared->removeAll();
    // Does the work of the "build" action by hand and without a dialog: build in the shared view,
    // then save the result to the bus.
    m_plugin.buildEthView(bus);
    bus->setPropertyValue(QStringLiteral("_ethernet_view_"), shared->save());
    // Must be empty before the paths are asked for, otherwise the last check could not tell
    // whether the calls had used the shared view.
    shared->removeAll();
    const QList<QPair<QString, QString>> read = m_plugin.readPathes(srv.pin, dev.pin);
    const QList<QPair<QString, QString>> write = m_plugin.writePathes(srv.pin, dev.pin);
    // Both links appear in both lists; the mark at the end of the path tells reading from writing.
    QCOMPARE(read.size(), 2);
    QCOMPARE(write.size(), 2);
    for (const auto &p : read) {
        QCOMPARE(p.first, QStringLiteral("Eth"));
        QVERIFY2(p.second.endsWith(QLatin1String("(ro)")), qPrintable(p.second));
    }
    for (const auto &p : write)
        QVERIFY2(p.second.endsWith(QLatin1String("(wo)")), qPrintable(p.second));
    // For UDP port 5000 the receiver is the server itself, so the path has the server's own
    // address and not the device's. The mark is added after normalizing.
    QCOMPARE(read.first().second, NBIODevice::normalizeFullPath(QStringLiteral("eth://UDP:10.0.0.2:5000"))
                                      + QStringLiteral("(ro)"));
    // A pin without a bus, or no pin, gives nothing.
    QVERIFY(m_plugin.writePathes(lone.pin, dev.pin).isEmpty());
    QVERIFY(m_plugin.readPathes(nullptr, dev.pin).isEmpty());
    // The computation never touches the shared view.
    QVERIFY(shared->blocks().isEmpty());
}

// Stored views refer to devices by block name, so a rename on the scheme cuts the link until the
// view is refreshed. Paths must then degrade in steps and not point to a wrong device.
void tst_EthernetPlugin::renamedBlockUntilRefreshed()
{
    SCHEME(view, srv, plc, bus);
    EV *shared = m_plugin.editor()->view();
    shared->removeAll();
    m_plugin.buildEthView(bus);
    bus->setPropertyValue(QStringLiteral("_ethernet_view_"), shared->save());
    shared->removeAll();
    // The pin now answers to "plc2 (Eth)", while the stored view still holds "plc (Eth)".
    plc.block->setPropertyValue(QStringLiteral("name"), QStringLiteral("plc2"));
    // The partner is no longer in the view: the server's own socket.
    QCOMPARE(m_plugin.readPathes(srv.pin, plc.pin).size(), 1);
    QCOMPARE(m_plugin.readPathes(srv.pin, plc.pin).first().second,
             NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP_Client:10.0.0.2:502")));
    // Now neither side is found in the stored view, so there is no socket left to describe.
    srv.block->setPropertyValue(QStringLiteral("name"), QStringLiteral("srv2"));
    QVERIFY(m_plugin.readPathes(srv.pin, plc.pin).isEmpty());
}

void tst_EthernetPlugin::checkBusRefreshesTheView()
{
    SCHEME(view, srv, plc, bus);
    // Fills the shared view from the scheme and leaves it filled, which is why this test empties
    // it itself. The bus property is not written.
    m_plugin.checkBus(bus);
    EV *shared = m_plugin.editor()->view();
    QCOMPARE(shared->blocks().size(), 2);
    QVERIFY(bus->propertyValueByName(QStringLiteral("_ethernet_view_"))
                .toByteArray()
                .isEmpty());  // nothing stored
    shared->removeAll();
    Q_UNUSED(srv);
    Q_UNUSED(plc);
}

// The object names are part of what is checked, because the tests find the dialogs' children by
// them.
void tst_EthernetPlugin::editorForm()
{
    EthernetEditor editor;
    QCOMPARE(editor.objectName(), QStringLiteral("EthernetEditor"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("Ethernet editor"));
    QVERIFY(!editor.windowIcon().isNull());
    QCOMPARE(editor.size(), QSize(962, 645));
    QVERIFY(editor.findChild<EV *>(QStringLiteral("ethView")));
    auto *autoButton = editor.findChild<QPushButton *>(QStringLiteral("buttonAuto"));
    QVERIFY(autoButton);
    QCOMPARE(autoButton->text(), QStringLiteral("Auto connect"));
    EthernetViews::pair(*editor.view(), EV::TCP_Client, EV::TCP_Server, 502);
    // Removes the connection but keeps both blocks, so the button below has a matching client and
    // server on port 502 to join again.
    qDeleteAll(editor.view()->buses());
    QVERIFY(editor.view()->buses().isEmpty());
    autoButton->click();
    QCOMPARE(editor.view()->buses().size(), 1);
    EthBlockProperties props;
    QCOMPARE(props.objectName(), QStringLiteral("EthBlockProperties"));
    QCOMPARE(props.windowTitle(), QStringLiteral("Ethernet editor - Block properties"));
    QCOMPARE(props.size(), QSize(704, 515));
    auto *box = props.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Reset
                                         | QDialogButtonBox::Cancel);
    // Without a block the dialog returns 0 at once. No driver is waiting here, so a dialog that
    // did open would hang the test.
    QCOMPARE(props.show(nullptr), 0);
}

// A plain QDialog closes on Escape and presses its default button on Enter. The editor must do
// neither, or a stray key would end the editing.
void tst_EthernetPlugin::escapeAndEnterLeaveTheEditorOpen()
{
    EthernetEditor editor;
    EthernetViews::pair(*editor.view(), EV::TCP_Client, EV::TCP_Server, 502);
    editor.show();
    // Focus and keys need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // A braced list needs one common type, hence the casts. Keys are sent to the dialog itself, to
    // the view and to a push button, since each may handle or pass them on differently.
    for (QWidget *target :
         {static_cast<QWidget *>(&editor), static_cast<QWidget *>(editor.view()),
          static_cast<QWidget *>(editor.findChild<QPushButton *>(QStringLiteral("buttonAuto")))}) {
        target->setFocus();
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, Qt::Key(key));
            QVERIFY2(editor.isVisible(), qPrintable(target->objectName()));
            // A result of 0 is also what a rejected dialog has, so the visibility check above is
            // the one that shows it stayed open.
            QCOMPARE(editor.result(), 0);
        }
    }
    click(&editor, QDialogButtonBox::Cancel);
    QVERIFY(!editor.isVisible());
}

void tst_EthernetPlugin::blockDialog()
{
    EthernetEditor editor;
    EthernetViews::network(*editor.view());
    EthBlockProperties *props = editor.blockProperties();
    struct Case
    {
        const char *block;
        bool buttons;
    };
    // The plc block has fixed sockets and gets no buttons for adding or removing them; the panel's
    // sockets are variable, so it does.
    for (const Case &c : {Case{"plc (Eth)", false}, Case{"panel (Eth)", true}}) {
        DialogDriver<EthBlockProperties> answer([&](EthBlockProperties *dialog) {
            QCOMPARE(dialog->findChild<QGroupBox *>(QStringLiteral("groupProps"))->isVisibleTo(dialog), true);
            QCOMPARE(dialog->findChild<QGroupBox *>(QStringLiteral("groupPins"))->isVisibleTo(dialog), true);
            QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("buttonAddPin"))->isVisibleTo(dialog),
                     c.buttons);
            QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("buttonRemovePin"))->isVisibleTo(dialog),
                     c.buttons);
            click(dialog, QDialogButtonBox::Cancel);
        });
        // Returns after the dialog has closed, so the driver's count is final on the next line.
        editor.blockDoubleClicked(editor.view()->findBlock(QString::fromLatin1(c.block)));
        QCOMPARE(answer.shown, 1);
        QVERIFY(!props->block());  // forgotten after use
    }
    // A block with nothing the user may see shows no group.
    BlockItem bare;
    // The property carries flag 2, which keeps it out of the dialog, and the block has no pins, so
    // both groups stay hidden.
    bare.addProperty(QStringLiteral("hidden"), 1, QString(), 2);
    DialogDriver<EthBlockProperties> answer([](EthBlockProperties *dialog) {
        QVERIFY(!dialog->findChild<QGroupBox *>(QStringLiteral("groupProps"))->isVisibleTo(dialog));
        QVERIFY(!dialog->findChild<QGroupBox *>(QStringLiteral("groupPins"))->isVisibleTo(dialog));
        click(dialog, QDialogButtonBox::Cancel);
    });
    QCOMPARE(props->show(&bare), 0);
    QCOMPARE(answer.shown, 1);
}

// Cancel drops the dialog's edits, but the block is still redrawn from its properties when the
// dialog closes.
void tst_EthernetPlugin::blockDialogCancelStillRefreshes()
{
    EthernetEditor editor;
    EthernetViews::pair(*editor.view(), EV::TCP_Client, EV::TCP_Server, 502);
    BlockItem *dev = editor.view()->findBlock(QStringLiteral("dev (Eth)"));
    // Set directly on the block, so the caption still has the old address until something
    // refreshes it.
    dev->setPropertyValue(QStringLiteral("ip"), QStringLiteral("10.0.0.8"));
    DialogDriver<EthBlockProperties> answer(
        [](EthBlockProperties *dialog) { click(dialog, QDialogButtonBox::Cancel); });
    editor.blockDoubleClicked(dev);
    QCOMPARE(answer.shown, 1);
    // The caption is the last of the block's decorations and shows the name and the address on two
    // lines.
    QCOMPARE(static_cast<AlignedTextItem *>(dev->decors().last())->text(),
             QStringLiteral("dev (Eth)\n10.0.0.8"));
}

namespace {

// The row editor of the dialog's block property editor that shows value.
QVariantEdit *rowEditor(QDialog *dialog, const QVariant &value)
{
    for (QVariantEdit *edit : dialog->findChildren<QVariantEdit *>())
        if (edit->value() == value)
            return edit;
    return nullptr;
}

}  // namespace

void tst_EthernetPlugin::blockDialogApplyAndReset()
{
    EthernetEditor editor;
    EthernetViews::pair(*editor.view(), EV::TCP_Client, EV::TCP_Server, 502);
    BlockItem *dev = editor.view()->findBlock(QStringLiteral("dev (Eth)"));
    QString afterReset;
    DialogDriver<EthBlockProperties> answer([&](EthBlockProperties *dialog) {
        // Reset throws an unsaved edit away.
        QVariantEdit *ip = rowEditor(dialog, QStringLiteral("10.0.0.5"));
        QVERIFY(ip);
        ip->setValue(QStringLiteral("10.0.0.66"));
        click(dialog, QDialogButtonBox::Reset);
        // Searching for the rejected address checks what the dialog shows, and the next line
        // checks that the block was not touched either.
        QVERIFY(!rowEditor(dialog, QStringLiteral("10.0.0.66")));
        QCOMPARE(dev->propertyValueByName(QStringLiteral("ip")).toString(), QStringLiteral("10.0.0.5"));
        // Apply stores and keeps the dialog open; a new port replaces the pin.
        rowEditor(dialog, QStringLiteral("10.0.0.5"))->setValue(QStringLiteral("10.0.0.77"));
        // Searched with an int, the type the port is stored as.
        QVariantEdit *port = rowEditor(dialog, 502);
        QVERIFY(port);
        port->setValue(503);
        click(dialog, QDialogButtonBox::Apply);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dev->propertyValueByName(QStringLiteral("ip")).toString(), QStringLiteral("10.0.0.77"));
        // Cancel after Apply does not undo what was applied, as the checks after the dialog show.
        click(dialog, QDialogButtonBox::Cancel);
    });
    editor.blockDoubleClicked(dev);
    QCOMPARE(answer.shown, 1);
    // The old pin is replaced, not joined by a second one: the block still has a single socket,
    // now on 503.
    QCOMPARE(dev->pins().size(), 1);
    QCOMPARE(dev->pins().first()->text(), QStringLiteral("TCP_Server:503"));
    // The connection belonged to the pin on 502. The client is still on that port, so the new pin
    // has nothing to connect to.
    QVERIFY(dev->pins().first()->buses().isEmpty());
}

// Two sockets are added and one removed before accepting. New ones get ports 1000 and 1001, and
// removing takes the last, so 1000 is what remains.
void tst_EthernetPlugin::addAndRemoveSocket()
{
    EthernetEditor editor;
    EthernetViews::network(*editor.view());
    BlockItem *panel = editor.view()->findBlock(QStringLiteral("panel (Eth)"));
    DialogDriver<EthBlockProperties> answer([](EthBlockProperties *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("buttonAddPin"))->click();
        dialog->findChild<QPushButton *>(QStringLiteral("buttonAddPin"))->click();
        dialog->findChild<QPushButton *>(QStringLiteral("buttonRemovePin"))->click();
        click(dialog, QDialogButtonBox::Ok);
    });
    editor.blockDoubleClicked(panel);
    QCOMPARE(answer.shown, 1);
    QStringList own;
    QStringList mirrors;
    // The pin's "variable" property tells the mirrors from the block's own sockets, and the
    // conditional picks the list to append to.
    for (const BlockItemPin *pin : panel->pins())
        (pin->propertyValueByName(QStringLiteral("variable")).toBool() ? mirrors : own).append(pin->text());
    QCOMPARE(own, QStringList{QStringLiteral("TCP_Server:1000")});
    // Its own socket is mirrored with the others' after the refresh.
    QVERIFY(mirrors.contains(QStringLiteral("TCP_Client:1000")));
    // The removed socket must leave no mirror behind either.
    QVERIFY(!mirrors.contains(QStringLiteral("TCP_Client:1001")));
}

QTEST_MAIN(tst_EthernetPlugin)
#include "tst_ethernetplugin.moc"
