// Device types and bus types put onto scheme items: prepared items merged
// with what the test plug-ins (TQ_Plugins beside this test: block plug-in
// Probe, bus plug-ins LineA and LineB) add, decoration texts filled from
// their templates, blocks refreshed from their types. The project database
// is a real file, loaded through the designer core.

#include <common/devicedbfixture.h>
#include <kel/alignedtextitem.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <shared/tqruntime.h>
#include <tql_architect/core.h>

#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The type ids double as map keys, and the tests compare keys() with 10, 11, 12 in this order, so
// a new type needs its place in those lists too.
constexpr int LineABus = 1;
constexpr int LineBBus = 2;
constexpr int RelayId = 10;
constexpr int ReverseId = 11;
constexpr int PlainId = 12;

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

TQDatabaseStorage *project()
{
    return &core()->projectStorage;
}

// The pattern goes in twice: as the text shown and as data 1003, the template prepareBlock() fills
// from. The selectable and movable flags give decorationsMarked() something to see cleared.
QGraphicsSimpleTextItem *simpleText(const QString &pattern)
{
    auto *text = new QGraphicsSimpleTextItem(pattern);
    text->setData(1003, pattern);
    text->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    text->setPos(30, 40);
    return text;
}

// Pins in the given order: (text, bus type); a plain text made from a
// template, a centred aligned text and a rectangle.
QByteArray drawing(const QList<QPair<QString, int>> &pins,
                   const QString &pattern = QStringLiteral("%block_name (%addr)"))
{
    // Pin order is part of the result: the first pin's bus plug-in decides a block property that
    // two plug-ins offer, so the list must not be sorted.
    BlockItem item;
    for (const auto &pin : pins) {
        BlockItemPin *p =
            item.addPin(pin.second == LineABus ? Qt::AlignLeft : Qt::AlignRight, pin.second, pin.first);
        // Marks the pin with its own text, so a test can tell a list that came from the drawing
        // from one that came from the type.
        p->addProperty(QStringLiteral("drawn"), pin.first);
    }
    item.addDecor(simpleText(pattern));
    // The second template sits on an aligned text, which keeps its place in another way than the
    // simple text; textsKeepTheirPlace() checks both.
    auto *aligned = new AlignedTextItem(QStringLiteral("%block_id"), Qt::AlignHCenter | Qt::AlignVCenter);
    aligned->setData(1003, QStringLiteral("%block_id"));
    aligned->setPos(60, 20);
    item.addDecor(aligned);
    item.addDecor(new QGraphicsRectItem(0, 0, 10, 10));
    return item.saveModel();
}

// The base type of most cases. It names a block plug-in, and its pins a and b lie on buses of
// different plug-ins, so one item shows every source of properties being merged.
BlockType relay()
{
    BlockType type;
    type.id = RelayId;
    type.name = QStringLiteral("Relay");
    type.block_plugin = QStringLiteral("Probe");
    type.flags = TQL::Gateway | TQL::AlwaysConnected;
    // This name is a prefix of the "address" that the block plug-in adds, and it comes first in
    // the list. The placeholder row "shorter name first" depends on both: "%address" becomes
    // "17ess".
    type.properties.addProperty(QStringLiteral("addr"), 17, QStringLiteral("address"));
    type.properties.addProperty(QStringLiteral("__serial__"), QStringLiteral("type's"), QString(),
                                TQL::Internal);
    // Only pin a gets a list from the type. Pin b is left without one on purpose, to show that it
    // keeps the list of its drawing.
    type.pins_properties[QStringLiteral("a")].addProperty(QStringLiteral("device"),
                                                          QStringLiteral("ser:///dev/ttyUSB0"));
    type.pins_properties[QStringLiteral("a")].addProperty(
        QStringLiteral("__plugin__"), QStringLiteral("HexLang"), QString(), TQL::Hidden | TQL::Internal);
    type.model = drawing({{"a", LineABus}, {"b", LineBBus}});
    return type;
}

// Builds the whole project in a local storage and saves it, so the tests see only what survives
// the trip through the database file. The P in the file name is also the name of the folder init()
// makes; change them together.
void writeProject(const QString &folder)
{
    TQDatabaseStorage storage;
    BusType a;
    a.id = LineABus;
    a.name = QStringLiteral("Line A");
    a.plugin = QStringLiteral("LineA");
    // These values differ from the fallback that unknownBusType() expects (width 2, one endpoint,
    // black), so a bus that shows them must have taken them from this record.
    a.width = 4;
    a.color = QColor(0, 0, 255, 128);
    a.max_endpoints = 16;
    a.image_bus_scale = 0.5;
    a.properties.addProperty(QStringLiteral("length"), 100);
    BusType b;
    b.id = LineBBus;
    b.name = QStringLiteral("Line B");
    b.plugin = QStringLiteral("LineB");
    storage.buses.insert(a.id, a);
    storage.buses.insert(b.id, b);
    storage.blockTypes.insert(RelayId, relay());
    // A copy of the relay with another id, name and pin order. Plug-in, flags and pin lists stay
    // equal, so a difference in the prepared items comes from the order b, a alone.
    BlockType reverse = relay();
    reverse.id = ReverseId;
    reverse.name = QStringLiteral("Reverse");
    reverse.model = drawing({{"b", LineBBus}, {"a", LineABus}});
    storage.blockTypes.insert(ReverseId, reverse);
    // The bare case: no block plug-in, no properties and no pins, though its drawing still holds
    // the texts and the rectangle.
    BlockType plain;
    plain.id = PlainId;
    plain.name = QStringLiteral("Plain");
    plain.model = drawing({});
    storage.blockTypes.insert(PlainId, plain);
    DeviceDbFixture::Connection c(folder + QStringLiteral("/db_P_v1.dat"));
    storage.save(c.db);
}

// A scheme block as the main window places it: a copy of the prepared
// item with its type and storage kind.
std::unique_ptr<BlockItem> place(int id)
{
    // The two-argument value() adds nothing to the map for an unknown id; such an id gives an
    // empty block. Tests change the copy, never the prepared item that later lookups return.
    BlockItem *source = project()->srcBlocks.value(id, nullptr);
    std::unique_ptr<BlockItem> block(source ? source->copy() : new BlockItem);
    // Data 2000 ties the block to its type: srcBlock() and loadBlock() go by it, as
    // unknownDeviceType() shows by setting it to 999.
    block->setData(2000, id);
    block->setData(2001, 0);
    return block;
}

// Keeps the order of the storage, because the tests check the order in which the merge appends
// names, not just which names are there.
QStringList names(const PropertyStorage &storage)
{
    QStringList out;
    for (const PropertyStorage::Property &p : storage)
        out << p.name;
    return out;
}

// Compares the exact type, so an aligned text is passed over. Null means no simple text; drawing()
// puts one on every type here, which is why most callers use the result unchecked.
QGraphicsSimpleTextItem *firstText(BlockItem *block)
{
    for (QGraphicsItem *decor : block->decors())
        if (decor->type() == QGraphicsSimpleTextItem::Type)
            return static_cast<QGraphicsSimpleTextItem *>(decor);
    return nullptr;
}

AlignedTextItem *alignedText(BlockItem *block)
{
    for (QGraphicsItem *decor : block->decors())
        if (decor->type() == AlignedTextItem::Type)
            return static_cast<AlignedTextItem *>(decor);
    return nullptr;
}

}  // namespace

// Qt Test runs initTestCase() once, then init() before every test function and again before every
// data row. A slot ending in _data only supplies rows to the slot of the same name.
class tst_SchemeItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void preparedItemsMergePlugins();
    void firstPinsPluginWins_data();
    void firstPinsPluginWins();
    void busTypesOntoBuses();
    void unknownBusType();
    void placeholders_data();
    void placeholders();
    void textsKeepTheirPlace();
    void nameCaption_data();
    void nameCaption();
    void preparedAgainAfterChange();
    void decorationsMarked();
    void refreshKeepsInternalProperties();
    void rebuildKeepsPinProperties();
    void unknownDeviceType();
    void namedPluginsMerge_data();
    void namedPluginsMerge();

private:
    // Owns the folder on disk: everything the tests write goes when the test object is destroyed.
    QTemporaryDir m_dir;
};

void tst_SchemeItems::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The plug-ins must be loaded before the first init(), since opening a project already merges
    // their properties into the prepared items. A failure here makes Qt Test skip all the cases.
    QVERIFY(core()->pluginsLoader.loadPlugins());
    QVERIFY(core()->blockPlugin(QStringLiteral("Probe")));
    QVERIFY(core()->busPlugin(QStringLiteral("LineA")));
}

// Each case starts from the project as stored.
void tst_SchemeItems::init()
{
    const QString folder = m_dir.filePath(QStringLiteral("P"));
    // rebuildKeepsPinProperties() saves a changed relay, so the old database must go, or a later
    // case would start from that change. On the first run there is no folder yet, and the result
    // is not looked at.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    writeProject(folder);
    core()->setCurrentProject(folder);
    // Shows that the types really came back from the file before a case relies on them.
    QCOMPARE(project()->blockTypes.keys(), QList<int>({RelayId, ReverseId, PlainId}));
}

void tst_SchemeItems::preparedItemsMergePlugins()
{
    // No prepareBlock() call is needed here: the items in srcBlocks are put together when the
    // project is loaded.
    BlockItem *item = project()->srcBlocks.value(RelayId);
    QVERIFY(item);
    // The type's own properties first, then what the block plug-in adds,
    // then what the pins' bus plug-ins add to blocks (each name once).
    QCOMPARE(names(*item),
             QStringList({"addr", "__serial__", "address", "echo", "speed", "line_a", "line_b"}));
    QCOMPARE(item->propertyValueByName("echo").toInt(), 2);  // Probe saw the type's two properties
    // 0x1000 marks a property that a plug-in added. A later merge uses the mark to drop the
    // property once no plug-in offers it, as namedPluginsMerge() checks.
    QCOMPARE(item->propertyByName("address").flags, 0x1000);
    // Pins: their type's list merged with their bus plug-in's additions;
    // a value the type gave wins over the plug-in's default.
    const BlockItemPin *a = item->pinByText("a");
    QCOMPARE(a->propertyValueByName("device").toString(), QStringLiteral("ser:///dev/ttyUSB0"));
    // The LineA plug-in sets this value from the pin's own text, so pin c in
    // rebuildKeepsPinProperties() gets "c" in the same way.
    QCOMPARE(a->propertyValueByName("pin_a").toString(), QStringLiteral("a"));
    QCOMPARE(a->propertyValueByName("__plugin__").toString(), QStringLiteral("HexLang"));
    // A pin the type gives no list keeps what its drawing holds.
    const BlockItemPin *b = item->pinByText("b");
    QCOMPARE(b->propertyValueByName("drawn").toString(), QStringLiteral("b"));
    // LineB does offer "device" for pins, as the row "pin, LineB" below shows. That it is absent
    // here means a pin without a list from the type gets no plug-in additions either.
    QVERIFY(!b->isPropertyExists("device"));
    // The type's records stay as they were read.
    QCOMPARE(names(project()->blockTypes.value(RelayId).properties), QStringList({"addr", "__serial__"}));
}

void tst_SchemeItems::firstPinsPluginWins_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("speed");
    // The two defaults differ in type as well as value, a number against a string, so the winning
    // plug-in cannot be mistaken.
    QTest::newRow("LineA pin first") << RelayId << QVariant(9600);
    QTest::newRow("LineB pin first") << ReverseId << QVariant(QStringLiteral("fast"));
}

// Two bus plug-ins offer a block property of one name: the plug-in of the
// first pin, in pin order, defines it.
void tst_SchemeItems::firstPinsPluginWins()
{
    QFETCH(int, type);
    QFETCH(QVariant, speed);
    const QVariant value = project()->srcBlocks.value(type)->propertyValueByName("speed");
    QCOMPARE(value, speed);
    // Variants of different types can compare equal, an int and a double for example, so the type
    // is checked on its own.
    QCOMPARE(value.userType(), speed.userType());
}

void tst_SchemeItems::busTypesOntoBuses()
{
    // The stored bus type with what its plug-in adds.
    QCOMPARE(names(project()->buses.value(LineABus).properties), QStringList({"length", "baud"}));
    BlockBusItem bus;
    // The type id has to be set first, because loadBus() finds the record by it. Of the two
    // properties added next, "length" is known to the type and keeps its 250 over the type's 100,
    // while "stale" is unknown and goes; "baud" comes from the plug-in.
    bus.setBusType(LineABus);
    bus.addProperty(QStringLiteral("length"), 250);
    bus.addProperty(QStringLiteral("stale"), true);
    project()->loadBus(&bus);
    QCOMPARE(bus.busType(), LineABus);
    QCOMPARE(bus.name(), QStringLiteral("Line A"));
    QCOMPARE(bus.width(), 4.0);
    // Comparing rgba() takes in the alpha of 128, so a colour stored without its transparency
    // would fail.
    QCOMPARE(bus.color().rgba(), QColor(0, 0, 255, 128).rgba());
    QCOMPARE(bus.maxEndpoints(), 16);
    QCOMPARE(bus.busImageScale(), 0.5);
    QCOMPARE(names(bus), QStringList({"length", "baud"}));
    QCOMPARE(bus.propertyValueByName("length").toInt(), 250);
    QCOMPARE(project()->srcBus(&bus).name, QStringLiteral("Line A"));
}

void tst_SchemeItems::unknownBusType()
{
    BlockBusItem bus;
    bus.setBusType(99);
    // A width unlike the fallback's 2 makes it visible that loadBus() overwrites it even for an
    // unknown type, while the bus keeps its id 99.
    bus.setWidth(7);
    const BusType type = project()->srcBus(&bus);
    QCOMPARE(type.width, 2.0);
    QCOMPARE(type.max_endpoints, 1);
    QCOMPARE(type.color, QColor(Qt::black));
    project()->loadBus(&bus);
    QCOMPARE(bus.width(), 2.0);
    QCOMPARE(bus.busType(), 99);
    // Looking up a missing key with a map's operator[] would insert an empty bus type. The check
    // is repeated after busPlugin(99), which looks the id up by another way.
    QVERIFY(!project()->buses.contains(99));
    QVERIFY(!core()->busPlugin(99));
    QVERIFY(!project()->buses.contains(99));
}

void tst_SchemeItems::placeholders_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<QString>("text");
    // "%block_name" gives "Relay" and "%addr" gives the type's 17, so the text becomes "Relay
    // (17)".
    QTest::newRow("name and property") << RelayId << "%block_name (%addr)" << QVariantMap() << "Relay (17)";
    // Replacement is by plain substring: property a turns "%ab" into "Xb", with no check that the
    // name ends there.
    QTest::newRow("no whole names") << RelayId << "%ab" << QVariantMap{{"a", "X"}} << "Xb";
    QTest::newRow("more letters after") << RelayId << "%block_names" << QVariantMap() << "Relays";
    // Gateway and AlwaysConnected combined read as the decimal number 20, the same value
    // decorationsMarked() finds in "__flags__".
    QTest::newRow("flag word") << RelayId << "flags %block_flags" << QVariantMap() << "flags 20";
    QTest::newRow("id") << RelayId << "#%block_id" << QVariantMap() << "#10";
    QTest::newRow("no block plug-in") << PlainId << "[%block_plugin]" << QVariantMap() << "[]";
    // The built-in variables are filled in first, so by the time the property block_name is tried
    // no placeholder is left for it, and "mine" never shows.
    QTest::newRow("variables before properties")
        << RelayId << "%block_name" << QVariantMap{{"block_name", "mine"}} << "Relay";
    QTest::newRow("case-sensitive") << RelayId << "%Block_name %ADDR" << QVariantMap() << "%Block_name %ADDR";
    QTest::newRow("plug-in property") << RelayId << "@%echo" << QVariantMap() << "@2";
    // Properties replace in list order: "addr" comes before "address".
    QTest::newRow("shorter name first") << RelayId << "@%address" << QVariantMap() << "@17ess";
    QTest::newRow("percent alone") << RelayId << "100 %" << QVariantMap() << "100 %";
}

void tst_SchemeItems::placeholders()
{
    QFETCH(int, type);
    QFETCH(QString, pattern);
    QFETCH(QVariantMap, properties);
    QFETCH(QString, text);
    std::unique_ptr<BlockItem> block = place(type);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        block->addProperty(it.key(), it.value());
    QGraphicsSimpleTextItem *decor = firstText(block.get());
    QVERIFY(decor);
    // Only the template changes; the text shown still holds the old pattern. The expected result
    // therefore proves that prepareBlock() reads data 1003 and not the text.
    decor->setData(1003, pattern);
    project()->prepareBlock(block.get());
    QCOMPARE(decor->text(), text);
    // The filled text must not replace the template, or the block could not be prepared again
    // after a property changes.
    QCOMPARE(decor->data(1003).toString(), pattern);
}

// A prepared block shows its name under it, unless a text of its drawing
// shows the name; a block of no name shows none.
void tst_SchemeItems::nameCaption_data()
{
    QTest::addColumn<QVariant>("name");  // invalid: no "name" property
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("caption");
    QTest::newRow("named") << QVariant(QStringLiteral("lamp")) << "%block_id"
                           << "lamp";
    QTest::newRow("drawing shows it") << QVariant(QStringLiteral("lamp")) << "[%name]"
                                      << "";
    // "%block_name" is the name of the type, not of the block, so it does not count as showing the
    // name and the caption stays.
    QTest::newRow("type's name only") << QVariant(QStringLiteral("lamp")) << "%block_name"
                                      << "lamp";
    QTest::newRow("empty name") << QVariant(QString()) << "%block_id"
                                << "";
    QTest::newRow("no name") << QVariant() << "%block_id"
                             << "";
}

void tst_SchemeItems::nameCaption()
{
    QFETCH(QVariant, name);
    QFETCH(QString, pattern);
    QFETCH(QString, caption);
    std::unique_ptr<BlockItem> block = place(RelayId);
    if (name.isValid())
        block->addProperty(QStringLiteral("name"), name);
    // The other text of the drawing holds only "%block_id", so this pattern alone decides whether
    // the drawing shows the name.
    firstText(block.get())->setData(1003, pattern);
    project()->prepareBlock(block.get());
    QCOMPARE(block->caption(), caption);
    // Renamed and prepared again, as after the block's dialog.
    if (!caption.isEmpty()) {
        block->setPropertyValue(QStringLiteral("name"), QStringLiteral("porch"));
        project()->prepareBlock(block.get());
        QCOMPARE(block->caption(), QStringLiteral("porch"));
    }
}

void tst_SchemeItems::textsKeepTheirPlace()
{
    std::unique_ptr<BlockItem> block = place(RelayId);
    QGraphicsSimpleTextItem *simple = firstText(block.get());
    AlignedTextItem *aligned = alignedText(block.get());
    // Taken before preparing, in the block's coordinates. The filled text is shorter than its
    // pattern, so the item's own position has to shift for the centre to stay; hence the centre is
    // compared and not pos().
    const QPointF centre = simple->mapToParent(simple->boundingRect().center());
    const QPointF anchor = aligned->pos();
    project()->prepareBlock(block.get());
    QCOMPARE(simple->text(), QStringLiteral("Relay (17)"));
    const QPointF after = simple->mapToParent(simple->boundingRect().center());
    QVERIFY2(qAbs(after.x() - centre.x()) < 0.01 && qAbs(after.y() - centre.y()) < 0.01,
             qPrintable(QStringLiteral("centre moved from %1,%2 to %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(after.x())
                            .arg(after.y())));
    QCOMPARE(aligned->text(), QStringLiteral("10"));
    QCOMPARE(aligned->pos(), anchor);
    // An aligned text keeps pos() as its anchor. The change of size is taken up by the inner text
    // item, whose offset must be worked out again for the new text.
    QCOMPARE(aligned->textItem()->pos(), -aligned->_point(aligned->alignment()));
}

// The template stays, so a block shows its properties anew each time.
void tst_SchemeItems::preparedAgainAfterChange()
{
    std::unique_ptr<BlockItem> block = place(RelayId);
    project()->prepareBlock(block.get());
    QCOMPARE(firstText(block.get())->text(), QStringLiteral("Relay (17)"));
    block->setPropertyValue(QStringLiteral("addr"), 42);
    project()->prepareBlock(block.get());
    QCOMPARE(firstText(block.get())->text(), QStringLiteral("Relay (42)"));
}

void tst_SchemeItems::decorationsMarked()
{
    std::unique_ptr<BlockItem> block = place(RelayId);
    // It has a placeholder in its text but no data 1003, and it must still be marked and lose its
    // flags like the other decorations.
    auto *untemplated = new QGraphicsSimpleTextItem(QStringLiteral("typed by hand %addr"));
    block->addDecor(untemplated);
    project()->prepareBlock(block.get());
    for (QGraphicsItem *decor : block->decors()) {
        QCOMPARE(decor->data(1002).toBool(), true);
        // With no flags left, a decoration can be neither selected nor moved apart from its block.
        QCOMPARE(int(decor->flags()), 0);
    }
    // A text that was not made from a template stays as it is.
    QCOMPARE(untemplated->text(), QStringLiteral("typed by hand %addr"));
    const PropertyStorage::Property flags = block->propertyByName("__flags__");
    QCOMPARE(flags.value, QVariant(20u));
    QCOMPARE(flags.flags, TQL::Hidden | TQL::Internal);
    const PropertyStorage::Property id = block->propertyByName("__id__");
    QCOMPARE(id.value, QVariant(RelayId));
    QCOMPARE(id.flags, TQL::Hidden | TQL::Internal);
    // Compares pointers: srcBlock() returns the prepared item itself, not a copy of it.
    QCOMPARE(project()->srcBlock(block.get()), project()->srcBlocks.value(RelayId));
}

// A refresh from the type keeps what the designer keeps on the block: its
// internal properties with their values, and the values of the type's
// properties; what the type no longer has goes.
void tst_SchemeItems::refreshKeepsInternalProperties()
{
    std::unique_ptr<BlockItem> block = place(RelayId);
    // Preparing first puts "__flags__" and "__id__" on the block, so the refresh has internal
    // properties to keep that the type's own list lacks.
    project()->prepareBlock(block.get());
    block->setPropertyValue(QStringLiteral("__serial__"), QStringLiteral("block's"));
    block->setPropertyValue(QStringLiteral("addr"), 99);
    block->addProperty(QStringLiteral("extra"), 1);
    // Like "extra", this name is unknown to the type. Only the Internal flag differs, and it
    // decides that "__mark__" stays while "extra" goes.
    block->addProperty(QStringLiteral("__mark__"), QStringLiteral("kept"), QString(), TQL::Internal);
    BlockItemPin *a = block->pinByText("a");
    a->setPropertyValue(QStringLiteral("__plugin__"), QStringLiteral("Other"));
    a->setPropertyValue(QStringLiteral("device"), QStringLiteral("ser:///dev/mine"));
    // With false the pins are refreshed in place, so the pointer a is still used below. After a
    // rebuild with true, pins have to be looked up again by text.
    project()->loadBlock(block.get(), false);
    QCOMPARE(block->propertyValueByName("__serial__").toString(), QStringLiteral("block's"));
    QCOMPARE(block->propertyValueByName("__mark__").toString(), QStringLiteral("kept"));
    QCOMPARE(block->propertyValueByName("__id__").toInt(), RelayId);
    QCOMPARE(block->propertyValueByName("addr").toInt(), 99);
    QVERIFY(!block->isPropertyExists("extra"));
    // The type decides the pin's packet plug-in.
    QCOMPARE(a->propertyValueByName("__plugin__").toString(), QStringLiteral("HexLang"));
    QCOMPARE(a->propertyValueByName("device").toString(), QStringLiteral("ser:///dev/mine"));
}

// Rebuilding a block from a changed drawing keeps the pins' own properties
// by pin text; a pin new to the drawing starts from the drawing and its
// prepared counterpart.
void tst_SchemeItems::rebuildKeepsPinProperties()
{
    std::unique_ptr<BlockItem> block = place(RelayId);
    block->pinByText("a")->setPropertyValue(QStringLiteral("device"), QStringLiteral("ser:///dev/mine"));
    BlockType changed = project()->blockTypes.value(RelayId);
    // Pin a stays, b goes and c is new, which covers the three things that can happen to a pin in
    // a rebuild.
    changed.model = drawing({{"a", LineABus}, {"c", LineABus}});
    changed.pins_properties[QStringLiteral("c")].addProperty(QStringLiteral("device"),
                                                             QStringLiteral("eth://c"));
    project()->blockTypes.insert(RelayId, changed);
    // Save before reloading: reloadDB() reads the file again and prepares the items anew, and
    // without the save it would bring back the old drawing. The rebuild needs the new prepared
    // item for the values of pin c.
    QVERIFY(project()->save(core()->database));
    core()->reloadDB();

    project()->loadBlock(block.get(), true);
    QCOMPARE(block->pins().size(), 2);
    QCOMPARE(block->pinByText("a")->propertyValueByName("device").toString(),
             QStringLiteral("ser:///dev/mine"));
    QVERIFY(!block->pinByText("b"));
    const BlockItemPin *c = block->pinByText("c");
    QVERIFY(c);
    QCOMPARE(c->propertyValueByName("device").toString(), QStringLiteral("eth://c"));
    QCOMPARE(c->propertyValueByName("pin_a").toString(), QStringLiteral("c"));
}

void tst_SchemeItems::unknownDeviceType()
{
    std::unique_ptr<BlockItem> block = place(RelayId);
    block->setData(2000, 999);
    // Rebuilding from a type that does not exist leaves an empty block and not the old drawing.
    // Preparing it still works and records flags 0 and the unknown id 999.
    project()->loadBlock(block.get(), true);
    QVERIFY(block->pins().isEmpty());
    QVERIFY(block->decors().isEmpty());
    project()->prepareBlock(block.get());
    QCOMPARE(block->propertyValueByName("__flags__").toUInt(), 0u);
    QCOMPARE(block->propertyValueByName("__id__").toInt(), 999);
    QVERIFY(!project()->srcBlock(block.get()));
    QVERIFY(!project()->srcBlock(nullptr));
    // Asking about an id the database lacks adds nothing to the storage.
    QCOMPARE(project()->blockTypes.keys(), QList<int>({RelayId, ReverseId, PlainId}));
    QCOMPARE(project()->srcBlocks.keys(), QList<int>({RelayId, ReverseId, PlainId}));
}

void tst_SchemeItems::namedPluginsMerge_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("pin, LineA") << "pin"
                                << "LineA" << QStringList{"speed", "device", "pin_a"};
    QTest::newRow("pin, LineB") << "pin"
                                << "LineB" << QStringList{"speed", "device"};
    QTest::newRow("pin, no plug-in") << "pin"
                                     << "Nothing" << QStringList{"speed"};
    // The name is looked up among bus plug-ins only, so a block plug-in's name counts as no
    // plug-in and the marked "device" is dropped.
    QTest::newRow("pin, a block plug-in's name") << "pin"
                                                 << "Probe" << QStringList{"speed"};
    // For a bus LineB offers "mtu" but no "device", so the same list ends differently than it does
    // for a pin.
    QTest::newRow("bus, LineB") << "bus"
                                << "LineB" << QStringList{"speed", "mtu"};
    QTest::newRow("bus, no plug-in") << "bus" << QString() << QStringList{"speed"};
}

void tst_SchemeItems::namedPluginsMerge()
{
    QFETCH(QString, kind);
    QFETCH(QString, plugin);
    QFETCH(QStringList, names);
    PropertyStorage list;
    list.addProperty(QStringLiteral("speed"), 1200);
    // An earlier merge's mark on a property no plug-in offers now.
    list.addProperty(QStringLiteral("device"), QStringLiteral("stale"), QString(), 0x1000);
    PropertyStorage merged;
    if (kind == "pin") {
        // Neither the pin nor the bus is given a bus type here, so the plug-in can only be found
        // by the name passed in.
        BlockItemPin pin(QStringLiteral("p"));
        merged = project()->loadPinProperties(&pin, list, plugin);
    } else {
        BlockBusItem bus;
        merged = project()->loadBusProperties(&bus, list, plugin);
    }
    // The fetched local variable hides the helper of the same name; the leading :: reaches the
    // helper.
    QCOMPARE(::names(merged), names);
    QCOMPARE(merged.propertyValueByName("speed").toInt(), 1200);
}

// Supplies main() with the application object, which the text items need for their fonts.
QTEST_MAIN(tst_SchemeItems)
#include "tst_schemeitems.moc"
