// Tracing a scheme over buses and gateways, the object of one block, and
// the server data file written from a scheme, read back with the server's
// own reader. Plug-ins: the scheme test plug-ins in TQ_Plugins beside this
// test (a block plug-in with its own object, a bus plug-in that judges
// connections and gives paths, a packet and a gateway plug-in).

#include <common/schemerig.h>

#include <common/boxanswerer.h>
#include <neb/nbiodevice.h>
#include <shared/tqlserverdata.h>
#include <shared/tqruntime.h>
#include <tql_architect/schemeprocess.h>
#include <tql_architect/server_data_generator.h>

#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace SchemeRig;

namespace {

// There is one generator for the whole run. Its view pointer decides which scheme it traces, and
// init() sets it anew for each test.
TQServerDataGenerator *generator()
{
    return core()->generator;
}

// Expected ids are computed from the plug-in's name and kind by the same function the plug-ins
// use, so no numbers have to be kept in step here.
quint32 pluginId(const QString &name, int type)
{
    return TQPluginBase::makeId(name, type);
}

// "name" or "name<gate,gate" per traced block, joined by "|".
QString describe(const QList<TQServerDataGenerator::TracedBlock> &trace)
{
    QStringList out;
    for (const auto &t : trace) {
        QString text = t.block->propertyValueByName(QStringLiteral("name")).toString();
        QStringList gates;
        for (BlockItem *g : t.gates)
            gates << g->propertyValueByName(QStringLiteral("name")).toString();
        // A block with no gates was reached directly over a bus of the starting block and is
        // written as its bare name.
        if (!gates.isEmpty())
            text += QLatin1Char('<') + gates.join(QLatin1Char(','));
        out << text;
    }
    return out.join(QLatin1Char('|'));
}

}  // namespace

// The view is new for each test, while the generator, the scheme process and the list of messages
// are shared. init() therefore has to reset all of them, or a message from one test would be
// counted in the next.
class tst_ServerGeneration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trace_data();
    void trace();
    void leftOutBlocksAreSaid_data();
    void leftOutBlocksAreSaid();
    void neighbourPaths_data();
    void neighbourPaths();
    void firstBusChoosesThePlugin();
    void noViewNoTrace();
    void blockObject();
    void serverDataFile();
    void alwaysConnectedAlsoTraced();
    void refusedRuns_data();
    void refusedRuns();

private:
    // The scheme of a trace case; its generating block.
    BlockItem *build(const QString &topology);

    QTemporaryDir m_dir;
    BlockView *m_view = nullptr;
    QListWidget m_list;
};

void tst_ServerGeneration::initTestCase()
{
    QVERIFY(m_dir.isValid());
    core()->reloadPlugins();
    // Without the test plug-ins, many expected results below would be wrong in confusing ways.
    // These two checks stop the run at once if they were not found.
    QVERIFY(core()->blockPlugin(QStringLiteral("Server")));
    QVERIFY(core()->busPlugin(QStringLiteral("Trace")));
    core()->projectDir = m_dir.path();
    // The list is set once and is a member of the test object, so it stays alive for all tests.
    // init() only empties it.
    core()->schemeProcess->setErrorsList(&m_list);
}

void tst_ServerGeneration::init()
{
    // The device types are filled in again for each test, so a change made by one test does not
    // reach the next.
    fillStorage();
    m_view = new BlockView;
    // The generator and the scheme process each keep their own view pointer, and both must point
    // to the same scheme.
    generator()->view = m_view;
    core()->schemeProcess->view = m_view;
    m_list.clear();
}

void tst_ServerGeneration::cleanup()
{
    // Both view pointers set in init() are given a new view there before the next test uses them.
    delete m_view;
    m_view = nullptr;
}

// Returns the block to trace from: S, or T for "rejected". "chain" is not named below; it is what
// remains when no other name matches, so a misspelt topology would quietly build a chain too. The
// order in which blocks are added matters, as leftOutBlocksAreSaid() expects its messages in that
// order.
BlockItem *tst_ServerGeneration::build(const QString &topology)
{
    BlockView &v = *m_view;
    BlockItem *s = addBlock(v, Server, QStringLiteral("S"), {QStringLiteral("485"), QStringLiteral("eth")});
    pin(s, QStringLiteral("485"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS1:9600"));
    const QStringList gatePins{QStringLiteral("up"), QStringLiteral("d1"), QStringLiteral("d2")};
    // All gateways here have one pin towards the server and two away from it, on plain buses. The
    // x value only sets them apart in the scene.
    auto gate = [&](const QString &name, qreal x) { return addBlock(v, Gateway, name, gatePins, Plain, x); };
    if (topology == QLatin1String("empty"))
        return s;
    // Three blocks on no bus, for three reasons to be left out or not: L has a pin, P has none,
    // and A is of a type that is always connected and gets its object all the same.
    if (topology == QLatin1String("loose")) {
        addBlock(v, Device, QStringLiteral("L"), {QStringLiteral("bus")}, Plain, 100);
        addBlock(v, Device, QStringLiteral("P"), {}, Plain, 200);
        addBlock(v, Always, QStringLiteral("A"), {QStringLiteral("p")}, Plain, 300);
        return s;
    }
    // L is joined to S in both cases, so the trace is not empty and M is left out for its own
    // reason.
    if (topology == QLatin1String("freeEnd") || topology == QLatin1String("island")) {
        BlockItem *l = addBlock(v, Device, QStringLiteral("L"), {QStringLiteral("bus")}, Plain, 100);
        join(v, {pin(s, QStringLiteral("485")), pin(l, QStringLiteral("bus"))});
        BlockItem *m = addBlock(v, Device, QStringLiteral("M"), {QStringLiteral("bus")}, Plain, 200);
        if (topology == QLatin1String("island")) {
            BlockItem *n = addBlock(v, Device, QStringLiteral("N"), {QStringLiteral("bus")}, Plain, 300);
            join(v, {pin(m, QStringLiteral("bus")), pin(n, QStringLiteral("bus"))});
            return s;
        }
        // Drawn from M's pin and let go beside the line: an end on no pin.
        auto *bus = new BlockBusItem;
        // The bus is built by hand because join() needs pins for its ends. The first point lies
        // exactly on M's pin and the second at a place without any pin.
        bus->setBusType(Plain);
        bus->setPolyline({pin(m, QStringLiteral("bus"))->scenePos(), QPointF(150, 200)});
        v.addItem(bus, true);
        // The polyline holds positions only. This call ties the end on M's pin to that pin, so M
        // counts as being on a bus that leads nowhere and not as a block on no bus.
        v.reconnectAll();
        return s;
    }
    if (topology == QLatin1String("twoBuses") || topology == QLatin1String("selfLoop")) {
        if (topology == QLatin1String("selfLoop")) {
            join(v, {pin(s, QStringLiteral("485")), pin(s, QStringLiteral("eth"))});
        } else {
            BlockItem *d =
                addBlock(v, Device, QStringLiteral("D"), {QStringLiteral("a"), QStringLiteral("b")});
            // Two separate buses lead from different pins of S to different pins of the same
            // block, to show that the block is collected once.
            join(v, {pin(s, QStringLiteral("485")), pin(d, QStringLiteral("a"))});
            join(v, {pin(s, QStringLiteral("eth")), pin(d, QStringLiteral("b"))});
        }
        return s;
    }
    if (topology == QLatin1String("rejected")) {
        // The trace starts from T here, and S stays in the view without any bus. The pins use the
        // Traced bus type so that a bus plug-in has a say in each connection.
        BlockItem *s2 = addBlock(v, Server, QStringLiteral("T"), {QStringLiteral("x")}, Traced);
        BlockItem *a = addBlock(v, Device, QStringLiteral("A"), {QStringLiteral("bus")}, Traced);
        BlockItem *b = addBlock(v, Device, QStringLiteral("B"), {QStringLiteral("bus")}, Traced);
        // The bus plug-in refuses a pin with this property. A and B are on the same bus, so the
        // trace must pass over A and still find B.
        pin(a, QStringLiteral("bus"))->addProperty(QStringLiteral("reject"), true);
        join(v, {pin(s2, QStringLiteral("x")), pin(a, QStringLiteral("bus")), pin(b, QStringLiteral("bus"))});
        return s2;
    }
    BlockItem *g1 = gate(QStringLiteral("G1"), 100);
    join(v, {pin(s, QStringLiteral("485")), pin(g1, QStringLiteral("up"))});
    // G2 is added before the branches below, so in "sharedFar" it stands in the scheme without a
    // bus.
    BlockItem *g2 = gate(QStringLiteral("G2"), 200);
    if (topology == QLatin1String("sharedFar")) {
        BlockItem *g3 = gate(QStringLiteral("G3"), 300);
        BlockItem *g4 = gate(QStringLiteral("G4"), 400);
        // This is a second bus on the same pin of S, which makes G1 and G4 both direct neighbours.
        // G3 is then joined to each of them.
        join(v, {pin(s, QStringLiteral("485")), pin(g4, QStringLiteral("up"))});
        join(v, {pin(g1, QStringLiteral("d1")), pin(g3, QStringLiteral("up"))});
        join(v, {pin(g4, QStringLiteral("d1")), pin(g3, QStringLiteral("d1"))});
        return s;
    }
    if (topology == QLatin1String("neighbourTwice")) {
        // G2 is on a bus of S and also behind G1, so it can be reached directly and through a
        // gateway.
        join(v, {pin(s, QStringLiteral("485")), pin(g2, QStringLiteral("up"))});
        join(v, {pin(g1, QStringLiteral("d1")), pin(g2, QStringLiteral("d1"))});
        return s;
    }
    if (topology == QLatin1String("behindGateway")) {
        BlockItem *d = addBlock(v, Device, QStringLiteral("D"), {QStringLiteral("bus")});
        // The pin order matters: D comes before G2 on this bus, and the scan stops at D. With G2
        // listed first the expected trace would no longer follow from the scan's rule.
        join(v,
             {pin(g1, QStringLiteral("d1")), pin(d, QStringLiteral("bus")), pin(g2, QStringLiteral("up"))});
        return s;
    }
    // From here on the scheme is the chain S, G1, G2, G3. "tree" hangs G4 on the free pin of G1,
    // and "cycle" leads from G3 back to that pin.
    join(v, {pin(g1, QStringLiteral("d1")), pin(g2, QStringLiteral("up"))});
    BlockItem *g3 = gate(QStringLiteral("G3"), 300);
    join(v, {pin(g2, QStringLiteral("d1")), pin(g3, QStringLiteral("up"))});
    if (topology == QLatin1String("tree")) {
        BlockItem *g4 = gate(QStringLiteral("G4"), 400);
        join(v, {pin(g1, QStringLiteral("d2")), pin(g4, QStringLiteral("up"))});
    } else if (topology == QLatin1String("cycle")) {
        join(v, {pin(g3, QStringLiteral("d1")), pin(g1, QStringLiteral("d2"))});
    }
    return s;
}

void tst_ServerGeneration::trace_data()
{
    QTest::addColumn<QString>("topology");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("expected");
    // Direct neighbours come first, then the far gateways with the deepest first, so G3 stands
    // before G2. The gates list the blocks on the way: for reading from the server outwards,
    // G1,G2, and for writing from the far block back, G2,G1.
    QTest::newRow("chain read") << "chain" << true << "G1|G3<G1,G2|G2<G1";
    QTest::newRow("chain write") << "chain" << false << "G1|G3<G2,G1|G2<G1";
    // Each far gateway gets its own branch only, never G2 and G3 of the
    // other branch.
    QTest::newRow("tree read") << "tree" << true << "G1|G4<G1|G3<G1,G2|G2<G1";
    // Only G3 has more than one gate, so it is the only entry that differs from the read row.
    QTest::newRow("tree write") << "tree" << false << "G1|G4<G1|G3<G2,G1|G2<G1";
    // A cycle back to G1 never lists G1 as its own far block.
    QTest::newRow("cycle") << "cycle" << true << "G1|G3<G1,G2|G2<G1";
    QTest::newRow("unconnected") << "empty" << true << "";
    // D is reached over both buses but is listed once.
    QTest::newRow("two buses to one block") << "twoBuses" << true << "D";
    // A bus between two pins of the starting block makes that block its own neighbour, and the
    // trace does list it.
    QTest::newRow("bus between own pins") << "selfLoop" << true << "S";
    // A device behind a gateway is not collected, and ends the scan of that
    // pin's bus: the gateway after it is not found there.
    QTest::newRow("device behind gateway") << "behindGateway" << true << "G1";
    // A is missing because of the reject property on its pin. The refusal does not end the scan of
    // the bus, so B is found.
    QTest::newRow("rejected by the bus plug-in") << "rejected" << true << "B";
    // The first neighbour's far search takes the gateway both lead to (and
    // the second neighbour again, through it).
    QTest::newRow("two ways to one gateway") << "sharedFar" << true << "G1|G4|G4<G1,G3|G3<G1";
    // Being a direct neighbour does not keep G2 from also being found behind G1. It is listed
    // twice, once without gates and once through G1.
    QTest::newRow("neighbour and far block") << "neighbourTwice" << true << "G1|G2|G2<G1";
}

void tst_ServerGeneration::trace()
{
    QFETCH(QString, topology);
    QFETCH(bool, read);
    QFETCH(QString, expected);
    BlockItem *start = build(topology);
    // The trace marks blocks as visited, and those marks stay in the scheme when it is done.
    QCOMPARE(describe(generator()->gatherBlocks(start, read)), expected);
    // A second trace starts from cleared marks.
    QCOMPARE(describe(generator()->gatherBlocks(start, read)), expected);
}

// Every block of the scheme that gets no object is said in the check
// list, with why; the generating block and the blocks that get one are not.
void tst_ServerGeneration::leftOutBlocksAreSaid_data()
{
    QTest::addColumn<QString>("topology");
    QTest::addColumn<QStringList>("expected");  // "<block>: <why>"
    QTest::newRow("all traced") << "chain" << QStringList{};
    // A is on no bus either but is not expected here, since its always connected type gives it an
    // object.
    QTest::newRow("pins on no bus, no pins")
        << "loose"
        << QStringList{"L: none of its pins is on a bus",
                       "P: it has no pins, and its device type is not always connected"};
    QTest::newRow("bus ends beside the line") << "freeEnd" << QStringList{"M: its buses join no other block"};
    QTest::newRow("joined to each other only")
        << "island" << QStringList{"M: no bus leads to it from \"S\"", "N: no bus leads to it from \"S\""};
    // S is an ordinary block in this topology, as T is the generating one. It is therefore
    // reported, and T is not.
    QTest::newRow("refused by the bus plug-in")
        << "rejected"
        << QStringList{"S: none of its pins is on a bus",
                       "A: the bus plug-in of its bus does not connect it to \"T\""};
    // Both blocks on the bus behind G1 get the same reason: D because it is not a gateway, and G2
    // because the scan ended before it.
    const QString behind =
        QStringLiteral("it is reached from \"S\" only through other blocks, and beyond the "
                       "blocks on the buses of \"S\" only gateway blocks are traced");
    QTest::newRow("behind a gateway") << "behindGateway" << QStringList{"G2: " + behind, "D: " + behind};
}

void tst_ServerGeneration::leftOutBlocksAreSaid()
{
    QFETCH(QString, topology);
    QFETCH(QStringList, expected);
    BlockItem *start = build(topology);
    // Left-out blocks are reported but are no failure: the run still succeeds and writes the file.
    QVERIFY(generator()->generate(start, QStringLiteral("left.dat"), PropertyStorage()));
    QStringList said;
    // The prefix ends with the opening quote of the block name, so the text after it begins with
    // the name itself.
    const QString rule = QStringLiteral("No object in the server data: \"");
    for (int i = 0; i < m_list.count(); ++i) {
        const QString text = m_list.item(i)->text();
        QVERIFY2(text.startsWith(rule), qPrintable(text));
        // This turns an entry into "name: why". The name runs up to the closing quote, and the
        // reason is everything after the first " - ", so the text for L becomes "L: none of its
        // pins is on a bus". A later " - " in the reason would be kept.
        said << text.mid(rule.size()).section(QLatin1Char('"'), 0, 0) + QStringLiteral(": ")
                    + text.section(QStringLiteral(" - "), 1);
        // The entry leads to its block.
        const QGraphicsItem *item = TQSchemeProcess::entryItem(m_list.item(i));
        // The type is checked before the cast below, because the entry holds a general graphics
        // item and casting any other kind to BlockItem would be undefined behaviour.
        QVERIFY(item && item->type() == BlockItem::Type);
        QCOMPARE(static_cast<const BlockItem *>(item)->propertyValueByName(QStringLiteral("name")).toString(),
                 said.last().section(QLatin1Char(':'), 0, 0));
    }
    QCOMPARE(said, expected);
    TQL::ServerData data;
    QVERIFY(data.load(m_dir.filePath(QStringLiteral("left.dat"))));
    // The messages must agree with the file: no block reported as left out may have an object in
    // it.
    for (const QString &entry : expected)
        QVERIFY(!data.root.children.contains(entry.section(QLatin1Char(':'), 0, 0)));
}

void tst_ServerGeneration::neighbourPaths_data()
{
    QTest::addColumn<int>("busType");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("expected");
    // A plain bus has no plug-in to ask, so the path comes from the device property of the pin the
    // trace starts from.
    QTest::newRow("plain bus: the starting pin's device")
        << int(Plain) << "ser:///dev/ttyS1:9600" << true << QStringList{"ser:///dev/ttyS1:9600"};
    // A device value that is no valid path gives an empty list. The neighbour itself is still
    // traced.
    QTest::newRow("plain bus: no usable path") << int(Plain) << "not a path" << true << QStringList{};
    // Here the device property is empty and the plug-in supplies the path, with a different one
    // for each direction.
    QTest::newRow("bus plug-in: read") << int(Traced) << "" << true << QStringList{"tcp://read.bus:1"};
    QTest::newRow("bus plug-in: write") << int(Traced) << "" << false << QStringList{"tcp://write.bus:2"};
}

void tst_ServerGeneration::neighbourPaths()
{
    QFETCH(int, busType);
    QFETCH(QString, device);
    QFETCH(bool, read);
    QFETCH(QStringList, expected);
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")}, busType);
    pin(s, QStringLiteral("p"))->addProperty(QStringLiteral("device"), device);
    BlockItem *d = addBlock(*m_view, Device, QStringLiteral("D"), {QStringLiteral("bus")}, busType, 200);
    QVERIFY(join(*m_view, {pin(s, QStringLiteral("p")), pin(d, QStringLiteral("bus"))}));
    const auto trace = generator()->gatherBlocks(s, read);
    QCOMPARE(trace.size(), 1);
    QCOMPARE(trace.first().block, d);
    // The traced entry names the pin of the block that was found, not the pin of S the bus came
    // from.
    QCOMPARE(trace.first().pin, pin(d, QStringLiteral("bus")));
    QStringList devices;
    // The paths are converted to QString one by one, so that QCOMPARE can print both lists when
    // they differ.
    for (const QString &path : trace.first().devices())
        devices << path;
    QCOMPARE(devices, expected);
}

void tst_ServerGeneration::firstBusChoosesThePlugin()
{
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")});
    pin(s, QStringLiteral("p"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS7:9600"));
    BlockItem *a = addBlock(*m_view, Device, QStringLiteral("A"), {QStringLiteral("bus")}, Plain, 100);
    BlockItem *b = addBlock(*m_view, Device, QStringLiteral("B"), {QStringLiteral("bus")}, Traced, 200);
    // This bus is joined first and so becomes the first bus on the pin of S. The order of this
    // line and the next decides the expected path, since the first bus chooses who gives the paths
    // for the whole pin.
    QVERIFY(join(*m_view, {pin(s, QStringLiteral("p")), pin(a, QStringLiteral("bus"))}));
    BlockBusItem *traced = m_view->connectPins(pin(b, QStringLiteral("bus")), pin(s, QStringLiteral("p")));
    QVERIFY(traced);
    const auto trace = generator()->gatherBlocks(s, true);
    QCOMPARE(describe(trace), QStringLiteral("A|B"));
    // B sits on the traced bus, but the pin's first bus has no plug-in.
    QCOMPARE(trace.at(1).devices(), NBStringList{QStringLiteral("ser:///dev/ttyS7:9600")});
}

void tst_ServerGeneration::noViewNoTrace()
{
    // The scheme is complete and would give a trace, so the empty results below come from the
    // missing view alone. build() works on m_view and is not affected by the generator's pointer.
    BlockItem *s = build(QStringLiteral("chain"));
    generator()->view = nullptr;
    QVERIFY(generator()->gatherBlocks(s, true).isEmpty());
    QVERIFY(generator()->gatePin(s, s).isEmpty());
    // A run without a view must fail before it opens the file, so no empty data file is left
    // behind.
    QVERIFY(!generator()->generate(s, QStringLiteral("x.dat"), PropertyStorage()));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("x.dat"))));
}

void tst_ServerGeneration::blockObject()
{
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")});
    s->addProperty(QStringLiteral("comment"), QStringLiteral("the server"));
    // The plug-in's object has a property of the same name, so the value found later shows which
    // of the two wins.
    s->addProperty(QStringLiteral("origin"), QStringLiteral("block"));
    s->addProperty(QStringLiteral("secret"), 1, QString(), TQL::Hidden);
    const TQL::Object server = generator()->generateObject(s, 3);
    QCOMPARE(server.id, 3u);
    QCOMPARE(server.comment, QStringLiteral("the server"));
    QCOMPARE(server.pluginId, pluginId(QStringLiteral("Server"), TQPluginBase::Block));
    // The plug-in's object wins over block and database properties.
    QCOMPARE(server.property(QStringLiteral("origin")).toString(), QStringLiteral("plugin"));
    // Even the name given to the block is replaced by the plug-in's, while db_prop, which only the
    // device type has, is carried over.
    QCOMPARE(server.property(QStringLiteral("name")).toString(), QStringLiteral("from-plugin"));
    QCOMPARE(server.property(QStringLiteral("db_prop")).toString(), QStringLiteral("x"));
    // Hidden properties stay out of the object, and so do the internal __flags__ and __id__
    // entries.
    QVERIFY(!server.properties.contains(QStringLiteral("secret")));
    QVERIFY(!server.properties.contains(QStringLiteral("__flags__")));
    QVERIFY(!server.properties.contains(QStringLiteral("__id__")));

    BlockItem *d = addBlock(*m_view, Device, QStringLiteral("D"), {QStringLiteral("bus")});
    // The device type has its own value for this name. For a type without a block plug-in the type
    // wins over the block.
    d->addProperty(QStringLiteral("shared"), QStringLiteral("block"));
    d->addProperty(QStringLiteral("id"), 5);
    const TQL::Object device = generator()->generateObject(d, 1);
    // An id of 0 stands for no block plug-in.
    QCOMPARE(device.pluginId, 0u);
    // The device type has the last word; its children are named for the block.
    QCOMPARE(device.property(QStringLiteral("shared")).toString(), QStringLiteral("type"));
    // The child's name is completed with the block's id property, so id 5 gives "ch_5".
    QCOMPARE(device.children.keys(), QStringList{QStringLiteral("ch_5")});
    // The object of a single block keeps the directions as the device type has them. generate()
    // turns them round for the server, which is why serverDataFile() finds the same command as
    // Output.
    QCOMPARE(device.commands.value(QStringLiteral("set")).flags, TQL::PacketFlags(TQL::Input));
}

void tst_ServerGeneration::serverDataFile()
{
    // The scheme covers each way into the file: D1 and G1 on the bus of S, G2 behind G1, A always
    // connected but on no bus, and Loose, which gets no object.
    BlockView &v = *m_view;
    BlockItem *s = addBlock(v, Server, QStringLiteral("S"), {QStringLiteral("485")});
    pin(s, QStringLiteral("485"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS1:9600"));
    BlockItem *d1 = addBlock(v, Device, QStringLiteral("D1"), {QStringLiteral("bus")}, Plain, 100);
    // The pin names the packet plug-in that is to wrap the commands of D1. G2's pin gets none, to
    // show what the chain looks like without one.
    pin(d1, QStringLiteral("bus"))
        ->addProperty(QStringLiteral("__plugin__"), QStringLiteral("Frame"), QString(), 6);
    d1->addProperty(QStringLiteral("id"), 5);
    BlockItem *g1 = addBlock(v, Gateway, QStringLiteral("G1"), {QStringLiteral("up"), QStringLiteral("down")},
                             Plain, 200);
    g1->addProperty(QStringLiteral("address"), 9);
    BlockItem *g2 = addBlock(v, Gateway, QStringLiteral("G2"), {QStringLiteral("up")}, Plain, 300);
    g2->addProperty(QStringLiteral("address"), 10);
    join(v, {pin(s, QStringLiteral("485")), pin(d1, QStringLiteral("bus")), pin(g1, QStringLiteral("up"))});
    join(v, {pin(g1, QStringLiteral("down")), pin(g2, QStringLiteral("up"))});
    BlockItem *a = addBlock(v, Always, QStringLiteral("A"), {QStringLiteral("p")}, Plain, 400);
    pin(a, QStringLiteral("p"))
        ->addProperty(QStringLiteral("__plugin__"), QStringLiteral("Frame"), QString(), 6);
    addBlock(v, Device, QStringLiteral("Loose"), {QStringLiteral("bus")}, Plain, 500);

    PropertyStorage project;
    project.addProperty(QStringLiteral("name"), QStringLiteral("Plant"));
    // The runtime is shared by the whole process and its plug-in properties go into the file, so
    // they are cleared for the check below that finds none.
    TQRuntime::instance()->pluginProperties.clear();
    const QString file = m_dir.filePath(QStringLiteral("plant.dat"));
    QVERIFY(generator()->generate(s, QStringLiteral("plant.dat"), project));

    TQL::ServerData data;
    QVERIFY(data.load(file));
    QCOMPARE(data.projectProperties.propertyValueByName(QStringLiteral("name")).toString(),
             QStringLiteral("Plant"));
    QVERIFY(data.pluginProperties.isEmpty());
    // Traced and always-connected blocks only; the generating block is neither.
    QCOMPARE(data.root.children.keys(), (QStringList{"A", "D1", "G1", "G2"}));

    const quint32 frame = pluginId(QStringLiteral("Frame"), TQPluginBase::Packet);
    const quint32 gateId = pluginId(QStringLiteral("Gate"), TQPluginBase::Gateway);
    // The file holds paths in normalised form, so the expected value goes through the same
    // function before it is compared.
    const NBString path(NBIODevice::normalizeFullPath(QStringLiteral("ser:///dev/ttyS1:9600")));

    const TQL::Object device = data.root.object(QStringLiteral("D1"));
    // The device's command is the server's output, its event the server's input.
    const TQL::Command set = device.commands.value(QStringLiteral("set"));
    QCOMPARE(set.flags, TQL::PacketFlags(TQL::Output));
    QCOMPARE(set.devicePaths, NBStringList{path});
    QCOMPARE(set.pluginCommands.size(), 1);
    QCOMPARE(set.pluginCommands.first().pluginId, frame);
    // The packet plug-in gets the visible properties of the block as its values, here the id set
    // on D1.
    QCOMPARE(set.pluginCommands.first().values.value(QStringLiteral("id")).toInt(), 5);
    const TQL::Command state = device.commands.value(QStringLiteral("state"));
    QCOMPARE(state.flags, TQL::PacketFlags(TQL::Input));
    QCOMPARE(state.devicePaths, NBStringList{path});
    // The paths are also passed down to the commands of child objects, not only to those of the
    // block itself.
    QCOMPARE(device.object(QStringLiteral("ch_5")).commands.value(QStringLiteral("on")).devicePaths,
             NBStringList{path});

    // Behind G1: the pin's packet plug-in (none), then G1's gateway plug-in
    // with G1's visible properties.
    QVERIFY(data.root.object(QStringLiteral("G2")).commands.isEmpty());
    const auto writeTrace = generator()->gatherBlocks(s, false);
    QCOMPARE(describe(writeTrace), QStringLiteral("D1|G1|G2<G1"));
    // G2 has no commands in the file that could show its chain. An object with one command is
    // therefore put through the same step by hand, using the third trace entry, G2 behind G1.
    TQL::Object probe;
    probe.commands.insert(QStringLiteral("c"), hexCommand(TQL::Input, QStringLiteral("00")));
    generator()->applyTracedToObject(probe, writeTrace.at(2), TQL::Input);
    const TQL::Command chained = probe.commands.value(QStringLiteral("c"));
    // The first place belongs to the pin's packet plug-in and is kept with id 0 when there is
    // none, so the gateway's entry comes second.
    QCOMPARE(chained.pluginCommands.size(), 2);
    QCOMPARE(chained.pluginCommands.at(0).pluginId, 0u);
    QCOMPARE(chained.pluginCommands.at(1).pluginId, gateId);
    QCOMPARE(chained.pluginCommands.at(1).values.value(QStringLiteral("address")).toInt(), 9);
    QVERIFY(!chained.pluginCommands.at(1).values.contains(QStringLiteral("__flags__")));
    // The path is still that of the pin on S: gateways add to the plug-in chain and do not change
    // where the data is sent.
    QCOMPARE(chained.devicePaths, NBStringList{path});

    // Always connected and not traced: its packet plug-in, no paths.
    const TQL::Object always = data.root.object(QStringLiteral("A"));
    for (const QString &name : {QStringLiteral("ping"), QStringLiteral("pong")}) {
        const TQL::Command c = always.commands.value(name);
        QCOMPARE(c.pluginCommands.size(), 1);
        QCOMPARE(c.pluginCommands.first().pluginId, frame);
        QVERIFY(c.pluginCommands.first().values.isEmpty());
        QVERIFY(c.devicePaths.isEmpty());
    }
    QCOMPARE(always.commands.value(QStringLiteral("ping")).flags, TQL::PacketFlags(TQL::Output));
}

void tst_ServerGeneration::alwaysConnectedAlsoTraced()
{
    // Both pins use the Traced bus type, so the paths come from the bus plug-in and differ by
    // direction. That makes it visible which trace filled which command.
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")}, Traced);
    BlockItem *a = addBlock(*m_view, Always, QStringLiteral("A"), {QStringLiteral("bus")}, Traced, 100);
    join(*m_view, {pin(s, QStringLiteral("p")), pin(a, QStringLiteral("bus"))});
    QVERIFY(generator()->generate(s, QStringLiteral("always.dat"), PropertyStorage()));
    TQL::ServerData data;
    QVERIFY(data.load(m_dir.filePath(QStringLiteral("always.dat"))));
    // "ping" is output for the server and takes the path of the write trace, while "pong" is input
    // and takes that of the read trace.
    const TQL::Object always = data.root.object(QStringLiteral("A"));
    // The trace's paths for both directions replace the plain chain.
    QCOMPARE(always.commands.value(QStringLiteral("ping")).devicePaths,
             NBStringList{NBString(QStringLiteral("tcp://write.bus:2"))});
    QCOMPARE(always.commands.value(QStringLiteral("pong")).devicePaths,
             NBStringList{NBString(QStringLiteral("tcp://read.bus:1"))});
}

void tst_ServerGeneration::refusedRuns_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // The fault column picks the name of the second device, and the message column is a part of
    // the text that must appear. Rows with fault "none" have a sound scheme and fail by their path
    // alone.
    QTest::newRow("outside the project folder") << "none"
                                                << "../elsewhere.dat"
                                                << "outside the project folder";
    // The message has to contain the name that is used twice, so that the user can find the
    // blocks.
    QTest::newRow("equal names") << "equal"
                                 << "kept.dat"
                                 << "D1";
    QTest::newRow("empty name") << "empty"
                                << "kept.dat"
                                << "(empty name)";
    QTest::newRow("unwritable") << "none"
                                << "no-such-folder/x.dat"
                                << "Can`t write file";
}

void tst_ServerGeneration::refusedRuns()
{
    QFETCH(QString, fault);
    QFETCH(QString, path);
    QFETCH(QString, message);
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("p")});
    pin(s, QStringLiteral("p"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS1:9600"));
    BlockItem *d1 = addBlock(*m_view, Device, QStringLiteral("D1"), {QStringLiteral("bus")}, Plain, 100);
    const QString second = fault == QLatin1String("equal")   ? QStringLiteral("D1")
                           : fault == QLatin1String("empty") ? QString()
                                                             : QStringLiteral("D2");
    BlockItem *d2 = addBlock(*m_view, Device, second, {QStringLiteral("bus")}, Plain, 200);
    join(*m_view,
         {pin(s, QStringLiteral("p")), pin(d1, QStringLiteral("bus")), pin(d2, QStringLiteral("bus"))});

    const QString kept = m_dir.filePath(QStringLiteral("kept.dat"));
    // A readable file already lies at the path that two of the rows write to. A refused run must
    // leave it exactly as it was.
    QVERIFY(TQL::ServerData().save(kept));
    // The lambda closes the file before generate() runs and lets the bytes be const.
    const QByteArray before = [&] {
        QFile f(kept);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // This has to exist before generate() is called: a refused run opens a message box, which
    // would otherwise wait for a user.
    BoxAnswerer boxes;
    QVERIFY(!generator()->generate(s, path, PropertyStorage()));
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("Generate database")});
    // value(0) gives an empty string if no text was recorded, so the check fails with a message
    // where an index would be out of range.
    QVERIFY2(boxes.texts.value(0).contains(message), qPrintable(boxes.texts.value(0)));
    // The same fault is told twice, once in the box and once as a single entry in the check list.
    QCOMPARE(m_list.count(), 1);
    QVERIFY(m_list.item(0)->text().contains(message));
    QFile f(kept);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Checked in every row, also in those that write elsewhere, so no refusal may touch another
    // file in the project folder.
    QCOMPARE(f.readAll(), before);
    // The ".." leads out of the temporary directory, to the place the first row's path points to.
    QVERIFY(
        !QFileInfo::exists(QFileInfo(m_dir.path() + QStringLiteral("/../elsewhere.dat")).absoluteFilePath()));
}

// The macro creates the application object before the test object. That order is needed because
// m_list is a widget and a member of the test.
QTEST_MAIN(tst_ServerGeneration)
#include "tst_servergeneration.moc"
