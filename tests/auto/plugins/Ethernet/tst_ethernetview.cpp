// The socket view: device paths between two blocks, the mirror sockets of
// variable devices, block sizes, automatic connections and the stored form.

#include <common/ethernetviews.h>
#include <kel/alignedtextitem.h>
#include <kel/blockitem.h>
#include <neb/nbiodevice.h>

#include <QtTest>

using EV = EthernetView;
using namespace EthernetViews;

// Checks how EthernetView turns blocks with typed sockets into buses, device paths and a stored
// byte form. The tests build views with the socket, block, pair and network helpers, then read the
// result back through getPathes, ethBlockProperties or the block items themselves. Blocks go in
// before connectBlocks or addPinsToVariableBlocks is called, since both work on what the view
// already holds. The stored form is checked by loading saved bytes into a second view and
// comparing the two. Each test that needs a view makes its own, so no state passes from one to the
// next.
Q_DECLARE_METATYPE(QList<EthernetView::EthernetPin>)

class tst_EthernetView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name: the _data slot fills a table first, then
    // the test runs once per row, with QFETCH reading the columns. Renaming one of the two breaks
    // the pair.
    void socketNames_data();
    void socketNames();
    void pathes_data();
    void pathes();
    void pathesOfMissingBlocks();
    void twoBusesGiveTwoPathes();
    void sameNameTakesTheLaterBlock();
    void mirrorSockets_data();
    void mirrorSockets();
    void mirrorsFollowTheFixedSockets();
    void blockHeight_data();
    void blockHeight();
    void portZeroIsNoSocket();
    void connectBlocksKeepsFamiliesApart();
    void editedPortReplacesThePin();
    void storedFormRoundTrips();
    void blocksOfOneDeviceKeepTheirBuses();
    void loadAddsBesideExistingItems();
    void damagedStoredForm_data();
    void damagedStoredForm();
};

void tst_EthernetView::socketNames_data()
{
    // The column is an int, so the rows cast the enum values: Qt Test checks the type of each
    // value put into a row against its column.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("busType");
    // A TCP socket's bus type is its port plus 4096, so 502 gives 4598. A UDP socket's is the port
    // itself.
    QTest::newRow("tcp server") << int(EV::TCP_Server) << 502 << "TCP_Server:502" << 4598;
    QTest::newRow("tcp client") << int(EV::TCP_Client) << 502 << "TCP_Client:502" << 4598;
    QTest::newRow("udp sender") << int(EV::UDP_Sender) << 5000 << "UDP_Sender:5000" << 5000;
    QTest::newRow("udp receiver") << int(EV::UDP_Receiver) << 5000 << "UDP_Receiver:5000" << 5000;
    // A kind outside the four gets an empty name before the colon, and its port is taken as it is,
    // without the TCP offset.
    QTest::newRow("no kind") << 9 << 5000 << ":5000" << 5000;
}

void tst_EthernetView::socketNames()
{
    QFETCH(int, type);
    QFETCH(int, port);
    const EV::EthernetPin p = socket(type, port);
    QTEST(p.name(), "name");
    QTEST(p.busType(), "busType");
    QCOMPARE(socket(type, port), socket(type, port));
    EV::EthernetPin flagged = socket(type, port);
    // Equality rests on kind and port: a pin that differs just in editable and variable must still
    // compare equal.
    flagged.editable = false;
    flagged.variable = true;
    QCOMPARE(flagged, p);
}

void tst_EthernetView::pathes_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("tcp read") << int(EV::TCP_Client) << int(EV::TCP_Server) << 502 << false
                              << "eth://TCP:10.0.0.5:502"
                              << "";
    QTest::newRow("tcp write") << int(EV::TCP_Client) << int(EV::TCP_Server) << 502 << true
                               << "eth://TCP:10.0.0.5:502"
                               << "";
    QTest::newRow("tcp, server side listens")
        << int(EV::TCP_Server) << int(EV::TCP_Client) << 502 << false << "eth://TCP:10.0.0.5:502"
        << "";
    QTest::newRow("udp read") << int(EV::UDP_Receiver) << int(EV::UDP_Sender) << 5000 << false
                              << "eth://UDP:10.0.0.2:5000"
                              << "(ro)";
    QTest::newRow("udp write") << int(EV::UDP_Sender) << int(EV::UDP_Receiver) << 5000 << true
                               << "eth://UDP:10.0.0.5:5000:10.0.0.5:5000"
                               << "(wo)";
}

void tst_EthernetView::pathes()
{
    QFETCH(int, server);
    QFETCH(int, device);
    QFETCH(int, port);
    QFETCH(bool, write);
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    EV view;
    pair(view, server, device, port);
    QCOMPARE(view.buses().size(), 1);
    // The suffix is added after normalizing, because getPathes appends it to a path that is
    // already in normal form.
    QCOMPARE(view.getPathes(QStringLiteral("srv (Eth)"), QStringLiteral("dev (Eth)"), write),
             QStringList{NBIODevice::normalizeFullPath(path) + suffix});
}

void tst_EthernetView::pathesOfMissingBlocks()
{
    EV view;
    pair(view, EV::TCP_Client, EV::TCP_Server, 502);
    // The two arguments are not treated alike: an unknown first block gives no path at all, an
    // unknown second one still gives a path.
    QVERIFY(view.getPathes(QStringLiteral("nobody"), QStringLiteral("dev (Eth)"), false).isEmpty());
    // The partner is not in the view: the block's own address and ports,
    // the kind as a whole, no suffix.
    QCOMPARE(view.getPathes(QStringLiteral("srv (Eth)"), QStringLiteral("nobody"), false),
             QStringList{NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP_Client:10.0.0.2:502"))});
    // Both blocks exist here, but ports 502 and 503 do not match, so connectBlocks makes no bus
    // between them and there is no path to give.
    EV apart;
    apart.addNewBlock(block(QStringLiteral("a"), QStringLiteral("10.0.0.2"), {socket(EV::TCP_Client, 502)}));
    apart.addNewBlock(block(QStringLiteral("b"), QStringLiteral("10.0.0.5"), {socket(EV::TCP_Server, 503)}));
    apart.connectBlocks();
    QVERIFY(apart.getPathes(QStringLiteral("a"), QStringLiteral("b"), false).isEmpty());
}

void tst_EthernetView::twoBusesGiveTwoPathes()
{
    EV view;
    view.addNewBlock(block(QStringLiteral("srv"), QStringLiteral("10.0.0.2"),
                           {socket(EV::TCP_Client, 502), socket(EV::TCP_Client, 503)}));
    view.addNewBlock(block(QStringLiteral("dev"), QStringLiteral("10.0.0.5"),
                           {socket(EV::TCP_Server, 502), socket(EV::TCP_Server, 503)}, false,
                           QPointF(300, 0)));
    view.connectBlocks();
    // One path comes back per shared bus, in the order of the sockets. The parentheses around the
    // list are needed: the preprocessor would otherwise split the macro's arguments at the comma
    // inside the braces.
    QCOMPARE(view.getPathes(QStringLiteral("srv"), QStringLiteral("dev"), false),
             (QStringList{NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP:10.0.0.5:502")),
                          NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP:10.0.0.5:503"))}));
}

void tst_EthernetView::sameNameTakesTheLaterBlock()
{
    EV view;
    BlockItem *first = view.addNewBlock(block(QStringLiteral("x"), QStringLiteral("10.0.0.1"), {}));
    BlockItem *second = view.addNewBlock(block(QStringLiteral("x"), QStringLiteral("10.0.0.9"), {}));
    QCOMPARE(view.findBlock(QStringLiteral("x")), second);
    QCOMPARE(view.ethBlockProperties(QStringLiteral("x")).ip, QStringLiteral("10.0.0.9"));
    // Passing the name "x" does not keep both of its blocks: the earlier one goes and the one
    // findBlock returns stays. The pointer to the first must not be used after this call.
    view.removeRedundantBlocks({QStringLiteral("x")});
    QCOMPARE(view.blocks(), QList<BlockItem *>{second});
    Q_UNUSED(first);
}

void tst_EthernetView::mirrorSockets_data()
{
    QTest::addColumn<int>("fixed");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("mirror");
    QTest::newRow("tcp server") << int(EV::TCP_Server) << 502 << "TCP_Client:502";
    // A TCP client is mirrored by another client, not by a server; in the UDP rows sender and
    // receiver change places.
    QTest::newRow("tcp client") << int(EV::TCP_Client) << 502 << "TCP_Client:502";
    QTest::newRow("udp sender") << int(EV::UDP_Sender) << 5000 << "UDP_Receiver:5000";
    QTest::newRow("udp receiver") << int(EV::UDP_Receiver) << 5000 << "UDP_Sender:5000";
}

void tst_EthernetView::mirrorSockets()
{
    QFETCH(int, fixed);
    QFETCH(int, port);
    QFETCH(QString, mirror);
    EV view;
    view.addNewBlock(block(QStringLiteral("dev"), QStringLiteral("10.0.0.5"), {socket(fixed, port)}));
    // The last argument makes the panel a variable block. It starts without pins and gets its
    // sockets from the fixed blocks in the view.
    BlockItem *panel = view.addNewBlock(block(QStringLiteral("panel"), QStringLiteral("10.0.0.7"), {}, true));
    view.addPinsToVariableBlocks();
    QCOMPARE(panel->pins().size(), 1);
    BlockItemPin *pin = panel->pins().first();
    QCOMPARE(pin->text(), mirror);
    QCOMPARE(BlockItemPin::side(pin->alignment()), Qt::AlignRight);
    QCOMPARE(pin->propertyByName(QStringLiteral("port")).flags, 3);  // read-only and hidden
    QCOMPARE(pin->propertyByName(QStringLiteral("Auto socket")).flags, 1);
    // A variable block is twice as wide as a fixed one. The height follows the usual rule, 20 plus
    // 20 for its one pin.
    QCOMPARE(panel->size(), QSizeF(2 * EV::blockWidth, 40));
    // Mirrors get no mirrors of their own.
    view.addPinsToVariableBlocks();
    QCOMPARE(panel->pins().size(), 1);
}

void tst_EthernetView::mirrorsFollowTheFixedSockets()
{
    EV view;
    network(view);
    BlockItem *panel = view.findBlock(QStringLiteral("panel (Eth)"));
    QStringList texts;
    for (const BlockItemPin *pin : panel->pins())
        texts.append(pin->text());
    // The order of the mirrors is part of the check, not just which ones there are.
    QCOMPARE(texts, (QStringList{"TCP_Client:502", "UDP_Sender:5000", "UDP_Receiver:5000"}));
    // Deleting the item is enough to take the block out of the view. The next
    // addPinsToVariableBlocks call must then drop the mirror that answered the meter's sender, not
    // just add new ones.
    delete view.findBlock(QStringLiteral("meter (Eth)"));
    view.addPinsToVariableBlocks();
    texts.clear();
    for (const BlockItemPin *pin : panel->pins())
        texts.append(pin->text());
    // The server's receiver still asks for a sender; the meter's sender
    // has gone with its block.
    QCOMPARE(texts, (QStringList{"TCP_Client:502", "UDP_Sender:5000"}));
}

void tst_EthernetView::blockHeight_data()
{
    // A list of pins can be a column because its type is declared to the metatype system above,
    // which addColumn and QFETCH go through.
    QTest::addColumn<QList<EthernetView::EthernetPin>>("pins");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<qreal>("height");
    // The height is 20 plus 20 for each pin on the side: none gives 20, one gives 40, three give
    // 20 + 3 * 20 = 80. The literals are doubles to match the qreal column.
    QTest::newRow("no pins") << QList<EV::EthernetPin>{} << false << 20.0;
    QTest::newRow("one") << QList<EV::EthernetPin>{socket(EV::TCP_Server, 1)} << false << 40.0;
    QTest::newRow("three left") << QList<EV::EthernetPin>{socket(EV::TCP_Server, 1),
                                                          socket(EV::TCP_Server, 2),
                                                          socket(EV::UDP_Sender, 3)}
                                << false << 80.0;
}

void tst_EthernetView::blockHeight()
{
    QFETCH(QList<EthernetView::EthernetPin>, pins);
    QFETCH(bool, variable);
    EV view;
    BlockItem *b = view.addNewBlock(block(QStringLiteral("b"), QStringLiteral("1.2.3.4"), pins, variable));
    QTEST(b->size().height(), "height");
    QCOMPARE(b->size().width(), qreal(EV::blockWidth));
    // The cast is unchecked, so the caption has to be the last of the block's decorations; a
    // decoration added after it would break this test and the one on edited ports.
    auto *caption = static_cast<AlignedTextItem *>(b->decors().last());
    QCOMPARE(caption->text(), QStringLiteral("b\n1.2.3.4"));
    // As Qt alignment flags, 36 is 32 + 4: top and horizontally centred.
    QCOMPARE(int(caption->alignment()), 36);
    // The property's key includes the colon and the space after it; a lookup has to spell it the
    // same way.
    QCOMPARE(b->propertyByName(QStringLiteral("name: ")).flags, 9);
    QCOMPARE(b->propertyByName(QStringLiteral("ip")).flags, 0);
}

void tst_EthernetView::portZeroIsNoSocket()
{
    EV view;
    view.addNewBlock(block(QStringLiteral("dev"), QStringLiteral("10.0.0.5"),
                           {socket(EV::TCP_Server, 0), socket(EV::TCP_Server, 80)}));
    BlockItem *panel = view.addNewBlock(block(QStringLiteral("panel"), QStringLiteral("10.0.0.7"), {}, true));
    view.addPinsToVariableBlocks();
    // Port 0 is dropped when the block is made, so it is missing from the properties read back and
    // also gets no mirror in the panel.
    QCOMPARE(view.ethBlockProperties(QStringLiteral("dev")).pins,
             QList<EV::EthernetPin>{socket(EV::TCP_Server, 80)});
    QCOMPARE(panel->pins().size(), 1);
}

void tst_EthernetView::connectBlocksKeepsFamiliesApart()
{
    EV view;
    // The port is the same but the bus types differ, 700 + 4096 = 4796 for TCP against 700 for
    // UDP, so connectBlocks must not join the two.
    view.addNewBlock(block(QStringLiteral("a"), QStringLiteral("10.0.0.2"), {socket(EV::TCP_Client, 700)}));
    view.addNewBlock(block(QStringLiteral("b"), QStringLiteral("10.0.0.5"), {socket(EV::UDP_Sender, 700)}));
    view.connectBlocks();
    QVERIFY(view.buses().isEmpty());
    QVERIFY(view.getPathes(QStringLiteral("a"), QStringLiteral("b"), false).isEmpty());
}

void tst_EthernetView::editedPortReplacesThePin()
{
    EV view;
    pair(view, EV::TCP_Client, EV::TCP_Server, 502);
    BlockItem *dev = view.findBlock(QStringLiteral("dev (Eth)"));
    // Setting the properties is only the first half of an edit: updateEthBlock then reads them and
    // rebuilds the pins and the caption.
    dev->pins().first()->setPropertyValue(QStringLiteral("port"), 503);
    dev->setPropertyValue(QStringLiteral("ip"), QStringLiteral("10.0.0.8"));
    view.updateEthBlock(dev);
    // The pin is fetched again from here on, since the update replaces the old one and a pointer
    // kept from before would dangle.
    QCOMPARE(dev->pins().size(), 1);
    QCOMPARE(dev->pins().first()->text(), QStringLiteral("TCP_Server:503"));
    QVERIFY(dev->pins().first()->buses().isEmpty());
    QVERIFY(view.buses().isEmpty());  // the bus went with the old pin
    QCOMPARE(static_cast<AlignedTextItem *>(dev->decors().last())->text(),
             QStringLiteral("dev (Eth)\n10.0.0.8"));
    // The update keeps the block where pair put it.
    QCOMPARE(dev->pos(), QPointF(300, 0));
}

void tst_EthernetView::storedFormRoundTrips()
{
    EV view;
    network(view);
    const QByteArray saved = view.save();
    EV again;
    again.load(saved);
    QCOMPARE(again.blocks().size(), 4);
    QCOMPARE(again.buses().size(), view.buses().size());
    // Saving the loaded view must give the same bytes, so the order of blocks and buses has to
    // survive a load as well as their contents.
    QCOMPARE(again.save(), saved);
    // Automatic connections join each socket to the last one met of its
    // family and port: here the variable panel's mirrors.
    for (const QString &name :
         {QStringLiteral("plc (Eth)"), QStringLiteral("meter (Eth)"), QStringLiteral("srv (Eth)")}) {
        const QStringList pathes = view.getPathes(QStringLiteral("panel (Eth)"), name, false);
        // Without this check two empty lists would count as equal and the comparison below would
        // prove nothing.
        QVERIFY(!pathes.isEmpty());
        QCOMPARE(again.getPathes(QStringLiteral("panel (Eth)"), name, false), pathes);
    }
    const EV::EthernetBlock panel = again.ethBlockProperties(QStringLiteral("panel (Eth)"));
    QVERIFY(panel.variable);
    QCOMPARE(panel.ip, QStringLiteral("10.0.0.7"));
    // The three mirrors come back with the stored form; addPinsToVariableBlocks is not called on
    // the loaded view.
    QCOMPARE(panel.pins.size(), 3);
}

void tst_EthernetView::blocksOfOneDeviceKeepTheirBuses()
{
    // Two Ethernet pins of one device give two blocks at the device's
    // position; stored and loaded, each socket must keep its own bus.
    EV view;
    view.addNewBlock(block(QStringLiteral("srv (Eth)"), QStringLiteral("10.0.0.2"),
                           {socket(EV::TCP_Client, 502), socket(EV::TCP_Client, 503)}, false, QPointF(0, 0)));
    BlockItem *a = view.addNewBlock(block(QStringLiteral("plc (Eth1)"), QStringLiteral("10.0.0.5"),
                                          {socket(EV::TCP_Server, 502)}, false, QPointF(300, 0)));
    BlockItem *b = view.addNewBlock(block(QStringLiteral("plc (Eth2)"), QStringLiteral("10.0.0.6"),
                                          {socket(EV::TCP_Server, 503)}, false, QPointF(300, 0)));
    // Both blocks were asked for at (300, 0), so the view has to move one of them aside.
    // Rectangles that just touch do not count as intersecting.
    QVERIFY(!QRectF(a->pos(), a->size()).intersects(QRectF(b->pos(), b->size())));
    view.connectBlocks();
    EV again;
    again.load(view.save());
    // The two devices differ in address and port, so a bus attached to the wrong socket after
    // loading would show up in these paths.
    QCOMPARE(again.getPathes(QStringLiteral("srv (Eth)"), QStringLiteral("plc (Eth1)"), false),
             QStringList{NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP:10.0.0.5:502"))});
    QCOMPARE(again.getPathes(QStringLiteral("srv (Eth)"), QStringLiteral("plc (Eth2)"), false),
             QStringList{NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP:10.0.0.6:503"))});
}

void tst_EthernetView::loadAddsBesideExistingItems()
{
    EV source;
    pair(source, EV::TCP_Client, EV::TCP_Server, 502);
    const QByteArray saved = source.save();
    EV view;
    view.addNewBlock(block(QStringLiteral("other"), QStringLiteral("10.0.0.9"), {}));
    view.load(saved);
    // One block that was there plus the two loaded: load adds to the view and does not clear it
    // first.
    QCOMPARE(view.blocks().size(), 3);
    QCOMPARE(view.buses().size(), 1);
}

void tst_EthernetView::damagedStoredForm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The rows cover a missing form, a wrong start, and counts, lengths or contents that the bytes
    // do not back up.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("wrong lead byte") << QByteArray::fromHex("00010203");
    QTest::newRow("huge bus count") << QByteArray::fromHex("820104ffffffff");
    QTest::newRow("chunk runs past the end") << QByteArray::fromHex("8203ff01");
    QTest::newRow("block that is no record") << QByteArray::fromHex("8203080000000401020304");
}

void tst_EthernetView::damagedStoredForm()
{
    QFETCH(QByteArray, bytes);
    EV view;
    // The view is new, so finding it empty afterwards means that load returned and added nothing
    // from the damaged bytes.
    view.load(bytes);
    QVERIFY(view.blocks().isEmpty());
    QVERIFY(view.buses().isEmpty());
    // A good record followed by damage keeps what came before.
    EV source;
    pair(source, EV::TCP_Client, EV::TCP_Server, 502);
    EV partial;
    // The stray bytes follow a complete stored form, so both blocks of the pair must be there
    // although the load ends in damage.
    partial.load(source.save() + QByteArray::fromHex("03ff"));
    QCOMPARE(partial.blocks().size(), 2);
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(tst_EthernetView)
#include "tst_ethernetview.moc"
