// The dry-contact block plug-in: the block type, the object tree it builds
// from a designer document, and the mirror of group states into that tree
// when frames decoded by the packet plug-in arrive.

#include <Tavik/tavikdesigner.h>
#include <Tavik/tavikpluginblock.h>
#include <Tavik/tavikpluginpacket.h>
#include <common/blockfixture.h>
#include <common/moduledocuments.h>
#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QtTest>

namespace {

using ModuleDocuments::TavikGroup;

// One line per entry: name, command or event, argument names, type, event
// and id of its values.
QStringList entries(const TQL::Object &o)
{
    // Lines follow the order of the keys, so the expected lists in the tests are alphabetical and
    // must stay so when an entry is added.
    QStringList out;
    for (auto it = o.commands.cbegin(); it != o.commands.cend(); ++it) {
        const TQL::Command &c = it.value();
        // Only flags equal to Input alone make a command; any other combination is listed as an
        // event.
        QString line = it.key()
                       + (c.flags == TQL::PacketFlags(TQL::Input) ? QStringLiteral(" command")
                                                                  : QStringLiteral(" event"));
        line += QStringLiteral(" (%1)").arg(c.argumentNames.join(QLatin1Char(',')));
        // A type or event that is not set prints as 0, because an empty QVariant converts to 0.
        line += QStringLiteral(" %1 %2")
                    .arg(c.argumentValues.value("type").toInt())
                    .arg(c.argumentValues.value("event").toInt());
        // Only entries of a group have a fixed id. Those of the block list id among their argument
        // names instead, so the line shows which kind it is.
        if (c.argumentValues.contains("id"))
            line += QStringLiteral(" id %1").arg(c.argumentValues.value("id").toInt());
        out.append(line);
    }
    return out;
}

// Takes the way a saved drawing takes: the document is put into the item's "__configuration__"
// property and the plug-in builds the tree from there.
TQL::Object objectOf(const QByteArray &document)
{
    BlockItem item;
    item.addProperty(QStringLiteral("__configuration__"), document);
    TavikPluginBlock plugin;
    return plugin.createObject(&item);
}

// The first number is the code byte of the frame in decimal: 49 is 0x31 and 28 is 0x1c, as in the
// frames of mirroring_data(). The second tells apart the events that share code 49.
const QStringList BlockEntries{
    "changed event (id,value) 49 1", "clicked event (id) 49 6",           "double_pressed event (id) 49 4",
    "get command (id) 27 0",         "long_long_pressed event (id) 49 7", "long_pressed event (id) 49 5",
    "pressed event (id) 49 2",       "released event (id) 49 3",          "state event (id,value) 28 0"};

// One set pin. A group without pins gets no object, so tests that need the object use this mask.
const QByteArray Pins("\x01", 1);

}  // namespace

class tst_TavikPluginBlock : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void blockType();
    void objectTree_data();
    void objectTree();
    void groupEntries_data();
    void groupEntries();
    void laterGroupTakesTheName();
    void emptyConfiguration();
    void mirroring_data();
    void mirroring();
    void editorIsTheWindow();
};

void tst_TavikPluginBlock::identity()
{
    TavikPluginBlock plugin;
    // The same string has to turn up in the block type, as block_plugin and as "__plugin__" of
    // each pin; blockType() checks those.
    QCOMPARE(plugin.name(), QStringLiteral("TavikDesigner"));
    QCOMPARE(plugin.type(), TQPluginBase::Block);
    QCOMPARE(plugin.description(),
             QStringLiteral("Read Tavik Designer save file and create list with acceptable responses"));
    QCOMPARE(plugin.version(), QStringLiteral("0.1"));
}

void tst_TavikPluginBlock::blockType()
{
    TavikPluginBlock plugin;
    const QList<BlockType> types = plugin.createBlockTypes();
    QCOMPARE(types.size(), 1);
    const BlockType &t = types.first();
    // The drawing carries the pins the type configures, so blocks of the
    // type can be wired in the scheme.
    QCOMPARE(BlockFixture::drawnPins(t.model), (QStringList{"485", "USB"}));
    QCOMPARE(t.name, QStringLiteral("Tavik"));
    QCOMPARE(t.description, QStringLiteral("Dry contacts controller"));
    QCOMPARE(t.block_plugin, QStringLiteral("TavikDesigner"));
    QCOMPARE(t.properties.size(), 2);
    QCOMPARE(t.properties.propertyValueByName("id"), QVariant(1));
    QCOMPARE(t.properties.propertyValueByName("name"), QVariant(QStringLiteral("tavik")));
    QCOMPARE(t.properties.propertyByName("id").flags, 0);
    QCOMPARE(t.pins_properties.keys(), (QStringList{"485", "USB"}));
    QCOMPARE(t.pins_properties.value("485").propertyValueByName("__bus__").toString(),
             QStringLiteral("RS-485"));
    QCOMPARE(t.pins_properties.value("USB").propertyValueByName("__bus__").toString(), QStringLiteral("USB"));
    // Both pins must name this plug-in, so the loop covers a pin added later too.
    for (const PropertyStorage &pin : t.pins_properties)
        QCOMPARE(pin.propertyValueByName("__plugin__").toString(), QStringLiteral("TavikDesigner"));
    QCOMPARE(t.flags, 0u);
    QCOMPARE(t.width, 120.0);
}

void tst_TavikPluginBlock::objectTree_data()
{
    QTest::addColumn<QList<TavikGroup>>("groups");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("names");  // the block object's "_idm" properties, "group=name"
    // The bell has a name and a mask byte, but no bit in it is set, so it gets neither a child nor
    // an "_idm" property.
    QTest::newRow("door with pins, bell without")
        << QList<TavikGroup>{{2, "door", 0, Pins, "front"}, {5, "bell", 1, QByteArray(1, '\0'), {}}}
        << QStringList{"door"} << QStringList{"_idm2=door"};
    // Pins alone are not enough either: children are keyed by name, and this group has none.
    QTest::newRow("no name") << QList<TavikGroup>{{1, QString(), 0, Pins, {}}} << QStringList{}
                             << QStringList{};
    // The only set bit is in the third byte, index 2 * 8 + 2 = 18. Testing just the first byte
    // would drop the group.
    QTest::newRow("pins beyond the first byte")
        << QList<TavikGroup>{{0, "a", 1, QByteArray("\x00\x00\x04", 3), {}}} << QStringList{"a"}
        << QStringList{"_idm0=a"};
    // The group number travels in one byte, so 255 is the upper limit. 256 and -1 are left out,
    // each with a warning.
    QTest::newRow("group 255 is the last a frame carries")
        << QList<TavikGroup>{{255, "last", 0, Pins, {}}, {256, "past", 0, Pins, {}}, {-1, "neg", 0, Pins, {}}}
        << QStringList{"last"} << QStringList{"_idm255=last"};
}

void tst_TavikPluginBlock::objectTree()
{
    QFETCH(QList<TavikGroup>, groups);
    QFETCH(QStringList, children);
    QFETCH(QStringList, names);
    // The messages must be announced before the tree is built, and an announced message that does
    // not come fails the test. The row is found by its tag, so both texts have to change together.
    if (QTest::currentDataTag() == QLatin1String("group 255 is the last a frame carries")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("group 256 of \"past\" is no group number"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("group -1 of \"neg\" is no group number"));
    }
    const TQL::Object root = objectOf(ModuleDocuments::tavik(groups));
    QCOMPARE(root.children.keys(), children);
    QStringList found;
    // Lists all properties of the block object, so the comparison also fails on one that is not
    // expected, not only on a lost "_idm".
    for (auto it = root.properties.cbegin(); it != root.properties.cend(); ++it)
        found.append(it.key() + QLatin1Char('=') + it.value().toString());
    QCOMPARE(found, names);
    QCOMPARE(entries(root), BlockEntries);
    // Only the first row has a door; the others stop at the names and the entries.
    if (children.contains("door")) {
        const TQL::Object door = root.children.value("door");
        QCOMPARE(door.comment, QStringLiteral("front"));
        QCOMPARE(door.property("id"), QVariant(2));
        QCOMPARE(door.property("_group"), QVariant(true));
        // The value starts at 0, which mirroring() relies on to tell a group that was left alone.
        QCOMPARE(door.property("value"), QVariant(0));
    }
}

void tst_TavikPluginBlock::groupEntries_data()
{
    QTest::addColumn<int>("typeIndex");
    QTest::addColumn<QStringList>("expected");
    // Type index 0 reports "changed" and none of the button events. The entries have no id
    // argument, since the group number 3 is fixed in each.
    QTest::newRow("switch") << 0
                            << QStringList{"changed event (value) 49 1 id 3", "get command () 27 0 id 3",
                                           "state event (value) 28 0 id 3"};
    // Type index 1 is the reverse: events 2 to 7 and no "changed".
    QTest::newRow("button") << 1
                            << QStringList{
                                   "clicked event () 49 6 id 3",      "double_pressed event () 49 4 id 3",
                                   "get command () 27 0 id 3",        "long_long_pressed event () 49 7 id 3",
                                   "long_pressed event () 49 5 id 3", "pressed event () 49 2 id 3",
                                   "released event () 49 3 id 3",     "state event (value) 28 0 id 3"};
    // An index that is neither type still gives an object, but only with the two entries shared by
    // both types.
    QTest::newRow("neither") << 2 << QStringList{"get command () 27 0 id 3", "state event (value) 28 0 id 3"};
}

void tst_TavikPluginBlock::groupEntries()
{
    QFETCH(int, typeIndex);
    QFETCH(QStringList, expected);
    const TQL::Object root = objectOf(ModuleDocuments::tavik({{3, "g", typeIndex, Pins, {}}}));
    QCOMPARE(entries(root.children.value("g")), expected);
}

void tst_TavikPluginBlock::laterGroupTakesTheName()
{
    // Events of group 1 must not reach the object group 4 now holds.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("groups 1 and 4 are both named \"x\""));
    // The last group in the document wins: 4 replaces 1 and then 6 replaces 4, so one child
    // remains, with id 6.
    const TQL::Object root = objectOf(
        ModuleDocuments::tavik({{1, "x", 0, Pins, {}}, {4, "x", 1, Pins, {}}, {6, "x", 0, Pins, {}}}));
    QCOMPARE(root.children.keys(), QStringList{"x"});
    QCOMPARE(root.children.value("x").property("id"), QVariant(6));
    // The replaced groups must lose their "_idm" property as well. A leftover "_idm1" would still
    // tie group 1 to the object that now has id 6.
    QVERIFY(!root.properties.contains("_idm1"));
    QVERIFY(!root.properties.contains("_idm4"));
    QCOMPARE(root.property("_idm6").toString(), QStringLiteral("x"));
}

void tst_TavikPluginBlock::emptyConfiguration()
{
    // No configuration gives an object without any entries, not even the module's own, and a null
    // item is treated the same way.
    QVERIFY(objectOf(QByteArray()).commands.isEmpty());
    QVERIFY(objectOf(QByteArray()).children.isEmpty());
    TavikPluginBlock plugin;
    QVERIFY(plugin.createObject(nullptr).commands.isEmpty());
    // Bytes that are no document still are a configuration: the module's
    // own entries, no group.
    const TQL::Object junk = objectOf("junk");
    QVERIFY(junk.children.isEmpty());
    QCOMPARE(entries(junk), BlockEntries);
}

void tst_TavikPluginBlock::mirroring_data()
{
    // A frame from module 5, offered to an entry of the tree as the server
    // does; what the packet plug-in decodes is merged into the entry.
    QTest::addColumn<QString>("object");  // empty: the block object
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("frame");
    // The value of the door after the frame. 0 is also its starting value, so in the last two rows
    // it means nothing was written.
    QTest::addColumn<int>("doorValue");
    // The data 02 0001 00 reads group 2, value 1, with the high byte first.
    QTest::newRow("state of group 2 sets door") << "door"
                                                << "state" << QByteArray::fromHex("d0c0051c02000100ef") << 1;
    // The value spans two bytes: 0x012c is 300. The frame comes in through the block's entry, yet
    // it is the door that must change.
    QTest::newRow("the block's state event too")
        << QString() << "state" << QByteArray::fromHex("d0c0051c02012c00ef") << 300;
    // Code 31 has the event number before the value: 02 01 0005 is group 2, event 1, value 5.
    QTest::newRow("changed of group 2") << "door"
                                        << "changed" << QByteArray::fromHex("d0c0053102010005ef") << 5;
    // The frame does carry a value of 1, but event 2 is a press and not a new state, so the door
    // must not take it.
    QTest::newRow("pressed leaves it")
        << QString() << "pressed" << QByteArray::fromHex("d0c0053102020001ef") << 0;
    // A well-formed frame for a group without an "_idm" property must be decoded and then change
    // no child.
    QTest::newRow("changed of group 9 has no object")
        << QString() << "changed" << QByteArray::fromHex("d0c0053109010001ef") << 0;
}

void tst_TavikPluginBlock::mirroring()
{
    QFETCH(QString, object);
    QFETCH(QString, entry);
    QFETCH(QByteArray, frame);
    QFETCH(int, doorValue);
    TQL::Object block =
        objectOf(ModuleDocuments::tavik({{2, "door", 0, Pins, {}}, {5, "bell", 1, Pins, {}}}));
    // The builder does not set the id of the module. 5 is the address in the third byte of the
    // frames above.
    block.addProperty("id", 5);
    // A reference into the tree, not a copy, so that block and owner stay parts of one tree when
    // both are passed on.
    TQL::Object &owner = object.isEmpty() ? block : block.children[object];
    TQL::Command command = owner.commands.value(entry);
    TavikPluginPacket packet;
    TavikPluginBlock plugin;
    QMap<QString, QVariant> values;
    const int result = packet.receivePacket(block, owner, command, frame, values);
    QCOMPARE(result, 3);
    // The decoded values are merged into the command first, because applyCommand() gets nothing
    // else that holds the group and value of the frame.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        command.argumentValues.insert(it.key(), it.value());
    plugin.applyCommand(block, owner, command);
    QCOMPARE(block.children.value("door").property("value"), QVariant(doorValue));
    // The bell has pins and so an object too, but no frame is for group 5. It guards against a
    // value written to every child.
    QCOMPARE(block.children.value("bell").property("value"), QVariant(0));
}

void tst_TavikPluginBlock::editorIsTheWindow()
{
    TavikPluginBlock plugin;
    // The caller owns the editor, so it is held in a unique_ptr and deleted at the end of the
    // test.
    std::unique_ptr<TQBlockWidgetBase> editor(plugin.createEditor());
    QVERIFY(dynamic_cast<TavikDesigner *>(editor.get()));
    QCOMPARE(editor->fileExtension(), QStringLiteral("tvp"));
    // The "[*]" is Qt's place for the mark of unsaved changes; windowTitle() returns it as
    // written.
    QCOMPARE(editor->widget()->windowTitle(), QStringLiteral("Tavik Designer - Untitled[*]"));
}

// The editor test creates a widget, which needs the application object that this macro sets up.
QTEST_MAIN(tst_TavikPluginBlock)
#include "tst_tavikpluginblock.moc"
