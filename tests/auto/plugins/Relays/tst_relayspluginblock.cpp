// The relay block plug-in: the block type, the object tree it builds from a
// relay designer document, and the mirror of commanded and reported relay
// states into that tree (as the server calls it after a command's frame
// and after a state answer the packet plug-in decoded).

#include <Relays/relaysdesigner.h>
#include <Relays/relayspluginblock.h>
#include <Relays/relayspluginpacket.h>
#include <common/blockfixture.h>
#include <common/moduledocuments.h>
#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QtTest>

namespace {

using ModuleDocuments::Relay;
using ModuleDocuments::RelayGroup;

// One line per entry: name, command or event, argument names, then its
// values in key order.
QStringList entries(const TQL::Object &o)
{
    QStringList out;
    // The entries come in key order, which is why the expected lists below are sorted by name.
    for (auto it = o.commands.cbegin(); it != o.commands.cend(); ++it) {
        const TQL::Command &c = it.value();
        QStringList values;
        // Values are compared as text, so the boolean true prints as "true" and the number 1 as
        // "1".
        for (auto v = c.argumentValues.cbegin(); v != c.argumentValues.cend(); ++v)
            values.append(v.key() + QLatin1Char('=') + v.value().toString());
        // Only flags equal to exactly Input print as "command"; any other combination prints as
        // "event".
        out.append(QStringLiteral("%1 %2 (%3) %4")
                       .arg(it.key(), c.flags == TQL::PacketFlags(TQL::Input) ? "command" : "event",
                            c.argumentNames.join(QLatin1Char(',')), values.join(QLatin1Char(' '))));
    }
    return out;
}

// Takes the path a scheme takes: the document sits in the item's "__configuration__" property and
// the plug-in reads it from there. The object is returned by value, so it outlives the item and
// the plug-in.
TQL::Object objectOf(const QByteArray &document)
{
    BlockItem item;
    item.addProperty(QStringLiteral("__configuration__"), document);
    RelaysPluginBlock plugin;
    return plugin.createObject(&item);
}

// "name=value" of each relay child's "value".
QStringList relayValues(const TQL::Object &block)
{
    QStringList out;
    // Group children have no "value" and are left out, so a state written to a group by mistake
    // would appear as an extra entry in the result.
    for (auto it = block.children.cbegin(); it != block.children.cend(); ++it)
        if (it->properties.contains("value"))
            out.append(it.key() + QLatin1Char('=') + it->property("value").toString());
    return out;
}

}  // namespace

// Has no members: each test builds its own tree and plug-in, so the order of the tests does not
// matter.
class tst_RelaysPluginBlock : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void blockType();
    void example();
    void entriesOfTheTree();
    void leftOut_data();
    void leftOut();
    void groupAndRelayOfOneName();
    void emptyDocument();
    void mirroring_data();
    void mirroring();
    void stateAnswers_data();
    void stateAnswers();
    void editorIsTheWindow();
};

void tst_RelaysPluginBlock::identity()
{
    RelaysPluginBlock plugin;
    QCOMPARE(plugin.name(), QStringLiteral("RelaysDesigner"));
    QCOMPARE(plugin.type(), TQPluginBase::Block);
    QCOMPARE(plugin.description(),
             QStringLiteral("Read Relays Designer save file and create list with acceptable commands"));
    QCOMPARE(plugin.version(), QStringLiteral("0.1"));
    // Packet and block plug-in share the name; the kind tells them apart.
    QVERIFY(plugin.id() != RelaysPluginPacket().id());
}

void tst_RelaysPluginBlock::blockType()
{
    RelaysPluginBlock plugin;
    const QList<BlockType> types = plugin.createBlockTypes();
    QCOMPARE(types.size(), 1);
    const BlockType &t = types.first();
    // The drawing carries the pins the type configures, so blocks of the
    // type can be wired in the scheme.
    QCOMPARE(BlockFixture::drawnPins(t.model), (QStringList{"485", "USB"}));
    QCOMPARE(t.name, QStringLiteral("Relays"));
    QCOMPARE(t.description, QStringLiteral("Relays controller"));
    QCOMPARE(t.block_plugin, QStringLiteral("RelaysDesigner"));
    QCOMPARE(t.properties.size(), 2);
    // The id is the module address in the frames; a new block starts with 1.
    QCOMPARE(t.properties.propertyValueByName("id"), QVariant(1));
    QCOMPARE(t.properties.propertyValueByName("name"), QVariant(QStringLiteral("relays")));
    QCOMPARE(t.pins_properties.keys(), (QStringList{"485", "USB"}));
    QCOMPARE(t.pins_properties.value("485").propertyValueByName("__bus__").toString(),
             QStringLiteral("RS-485"));
    QCOMPARE(t.pins_properties.value("USB").propertyValueByName("__bus__").toString(), QStringLiteral("USB"));
    // Each pin names the plug-in, a name that the packet and the block plug-in both bear.
    for (const PropertyStorage &pin : t.pins_properties)
        QCOMPARE(pin.propertyValueByName("__plugin__").toString(), QStringLiteral("RelaysDesigner"));
}

// The document holds lamp (relay 0, type 1, mask 0x0005), pump (relay 1, type 2, mask 0x0001) and
// spare (relay 2, no type). Groups 0 and 2 are "all" and "hall".
void tst_RelaysPluginBlock::example()
{
    const TQL::Object root = objectOf(ModuleDocuments::lampPumpSpare());
    // The relay "spare" is missing because it has no type. Relays and groups are children side by
    // side, which is why their names can clash.
    QCOMPARE(root.children.keys(), (QStringList{"all", "hall", "lamp", "pump"}));
    const QVariantMap ids = root.property("_id_map").toMap();
    // Maps a relay index, written as text, to the name of its child; a state that arrives with a
    // bare index finds its object this way.
    QCOMPARE(ids, (QVariantMap{{"0", "lamp"}, {"1", "pump"}}));
    const QVariantMap groups = root.property("_group_map").toMap();
    QCOMPARE(groups.keys(), (QStringList{"0", "2"}));
    // The masks turned round: 0x0005 puts relay 0 in groups 0 and 2, 0x0001 puts relay 1 in group
    // 0, so group 0 lists 0 and 1 and group 2 lists only 0.
    QCOMPARE(groups.value("0").toList(), (QVariantList{0, 1}));
    QCOMPARE(groups.value("2").toList(), QVariantList{0});
    // Comparing QVariants converts between number types, so the list above would also match other
    // integers; the stored type is checked apart.
    QCOMPARE(groups.value("0").toList().first().userType(), int(QMetaType::Int));

    const TQL::Object lamp = root.children.value("lamp");
    QCOMPARE(lamp.comment, QStringLiteral("hall light"));
    QCOMPARE(lamp.property("id"), QVariant(0));
    QCOMPARE(lamp.property("_relay"), QVariant(true));
    // A relay counts as off until a command or an answer says otherwise.
    QCOMPARE(lamp.property("value"), QVariant(false));
    QCOMPARE(lamp.commands.value("set").boundProperty, QStringLiteral("value"));
    const TQL::Object all = root.children.value("all");
    QCOMPARE(all.comment, QStringLiteral("everything"));
    QCOMPARE(all.property("_group"), QVariant(true));
    // A group has no state of its own; a group command changes the values of its member relays.
    QVERIFY(!all.properties.contains("value"));
}

// The preset values tell the packet plug-in what to send: target 1 is a relay and 2 a group, type
// 1 is off, 2 on, 3 set, 4 on and off, 5 get, and 10 marks the state event. On and off carries
// value=false, the state in which the relay ends.
void tst_RelaysPluginBlock::entriesOfTheTree()
{
    const TQL::Object root = objectOf(ModuleDocuments::lampPumpSpare());
    QCOMPARE(entries(root),
             (QStringList{
                 "get command (id) target=1 type=5", "get_all command () id=255 target=1 type=5",
                 "group_off command (id) target=2 type=1 value=false",
                 "group_on command (id) target=2 type=2 value=true",
                 "group_on_and_off command (id,ms) target=2 type=4 value=false",
                 "group_set command (id,value) target=2 type=3",
                 "off command (id) target=1 type=1 value=false", "on command (id) target=1 type=2 value=true",
                 "on_and_off command (id,ms) target=1 type=4 value=false",
                 "set command (id,value) target=1 type=3", "state event (id,value) target=1 type=10"}));
    // A relay's own entries have the id among the preset values instead of the arguments, so the
    // caller gives at most the value or the time.
    QCOMPARE(entries(root.children.value("pump")),
             (QStringList{
                 "get command () id=1 target=1 type=5", "off command () id=1 target=1 type=1 value=false",
                 "on command () id=1 target=1 type=2 value=true",
                 "on_and_off command (ms) id=1 target=1 type=4 value=false",
                 "set command (value) id=1 target=1 type=3", "state event (value) id=1 target=1 type=10"}));
    // A group has neither "get" nor "state", since states are read and reported per relay.
    QCOMPARE(entries(root.children.value("hall")),
             (QStringList{"off command () id=2 target=2 type=1 value=false",
                          "on command () id=2 target=2 type=2 value=true",
                          "on_and_off command (ms) id=2 target=2 type=4 value=false",
                          "set command (value) id=2 target=2 type=3"}));
}

void tst_RelaysPluginBlock::leftOut_data()
{
    QTest::addColumn<QList<Relay>>("relays");
    QTest::addColumn<QList<RelayGroup>>("groups");
    QTest::addColumn<QStringList>("children");
    // Relay indexes joined by commas; empty both for a group without members and for a group that
    // is not listed.
    QTest::addColumn<QString>("members");  // of group 0
    // The relay carries the bit of group 0, but without a type it becomes no child and is not
    // counted as a member either.
    QTest::newRow("name but no type")
        << QList<Relay>{{0, "lamp", 0, 1, {}}} << QList<RelayGroup>{{0, "all", true, {}}}
        << QStringList{"all"} << QString();
    QTest::newRow("type but no name")
        << QList<Relay>{{0, QString(), 1, 1, {}}, {1, "pump", 1, 1, {}}}
        << QList<RelayGroup>{{0, "all", true, {}}} << QStringList{"all", "pump"} << "1";
    // The third field of a group says whether it is used; a name alone does not make a child of
    // it.
    QTest::newRow("unused group") << QList<Relay>{{0, "lamp", 1, 1, {}}}
                                  << QList<RelayGroup>{{0, "all", false, {}}} << QStringList{"lamp"}
                                  << QString();
    QTest::newRow("group without a name")
        << QList<Relay>{{0, "lamp", 1, 1, {}}} << QList<RelayGroup>{{0, QString(), true, {}}}
        << QStringList{"lamp"} << QString();
    QTest::newRow("used group without members")
        << QList<Relay>{} << QList<RelayGroup>{{0, "all", true, {}}} << QStringList{"all"} << QString();
    // 255 is the id that "get_all" sends, so 254 is the highest index a single relay can have.
    // Groups run from 0 to 15.
    QTest::newRow("relay 255 reads every relay, group 16 is none")
        << QList<Relay>{{255, "every", 1, 1, {}}, {254, "last", 1, 1, {}}}
        << QList<RelayGroup>{{0, "all", true, {}}, {16, "none", true, {}}} << QStringList{"all", "last"}
        << "254";
}

void tst_RelaysPluginBlock::leftOut()
{
    QFETCH(QList<Relay>, relays);
    QFETCH(QList<RelayGroup>, groups);
    QFETCH(QStringList, children);
    QFETCH(QString, members);
    // The warnings have to be announced before the tree is built, and only for this row: an
    // announced message that never comes fails the test.
    if (QTest::currentDataTag() == QLatin1String("relay 255 reads every relay, group 16 is none")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("relay 255 of \"every\" is no relay index"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("group 16 of \"none\" is no group"));
    }
    const TQL::Object root = objectOf(ModuleDocuments::relays(relays, groups));
    QCOMPARE(root.children.keys(), children);
    QStringList listed;
    for (const QVariant &v : root.property("_group_map").toMap().value("0").toList())
        listed.append(v.toString());
    QCOMPARE(listed.join(QLatin1Char(',')), members);
    // Tells an empty group from an absent one, which both give an empty member text: a used group
    // without members still has its entry in the map.
    QCOMPARE(root.property("_group_map").toMap().contains("0"), children.contains("all"));
}

void tst_RelaysPluginBlock::groupAndRelayOfOneName()
{
    // The group, read later, takes the child; "_id_map" still names it, but
    // relay states never reach the group object, and the other members of
    // a group still follow.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the name \"lamp\" is given twice"));
    TQL::Object root = objectOf(
        ModuleDocuments::relays({{0, "lamp", 1, 1, {}}, {1, "pump", 1, 1, {}}}, {{0, "lamp", true, {}}}));
    QCOMPARE(root.children.keys(), (QStringList{"lamp", "pump"}));
    // Only groups carry "_group", so this shows which of the two took the name.
    QVERIFY(root.children.value("lamp").properties.contains("_group"));
    QCOMPARE(root.property("_id_map").toMap().value("0").toString(), QStringLiteral("lamp"));
    RelaysPluginBlock plugin;
    TQL::Command on = root.commands.value("group_on");
    // Group 0 has relays 0 and 1 as members. Relay 0 leads by way of "_id_map" to the group object
    // and is passed over, while relay 1 is switched.
    on.argumentValues.insert("id", 0);
    plugin.applyCommand(root, root, on);
    QVERIFY(!root.children.value("lamp").properties.contains("value"));
    QCOMPARE(root.children.value("pump").property("value"), QVariant(true));
}

// Without a document the block gets nothing at all, not even the commands and maps that do not
// depend on single relays.
void tst_RelaysPluginBlock::emptyDocument()
{
    const TQL::Object root = objectOf(QByteArray());
    QVERIFY(root.commands.isEmpty());
    QVERIFY(root.children.isEmpty());
    QVERIFY(root.properties.isEmpty());
}

// Values start as lamp=false and pump=false, so a row that expects the same again checks that the
// command leaves them alone.
void tst_RelaysPluginBlock::mirroring_data()
{
    QTest::addColumn<QString>("object");  // empty: the block object
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("group_on of all") << QString() << "group_on" << QVariantMap{{"id", 0}}
                                     << QStringList{"lamp=true", "pump=true"};
    // The call gives no id; the entry of "hall" brings id 2, and lamp is the only relay in that
    // group.
    QTest::newRow("hall's on") << "hall"
                               << "on" << QVariantMap{} << QStringList{"lamp=true", "pump=false"};
    QTest::newRow("get changes nothing")
        << QString() << "get" << QVariantMap{{"id", 0}} << QStringList{"lamp=false", "pump=false"};
    // Relay 2 is "spare", which has no child, so its index is not in "_id_map".
    QTest::newRow("on of a relay without object")
        << QString() << "on" << QVariantMap{{"id", 2}} << QStringList{"lamp=false", "pump=false"};
    // A number does as well as a boolean: 1 is stored as true.
    QTest::newRow("set 1") << QString() << "set" << QVariantMap{{"id", 1}, {"value", 1}}
                           << QStringList{"lamp=false", "pump=true"};
    QTest::newRow("pump's set true") << "pump"
                                     << "set" << QVariantMap{{"value", true}}
                                     << QStringList{"lamp=false", "pump=true"};
    QTest::newRow("on_and_off ends off")
        << "lamp"
        << "on_and_off" << QVariantMap{{"ms", 500}} << QStringList{"lamp=false", "pump=false"};
    // Group 5 has no entry in "_group_map".
    QTest::newRow("group 5 has no members")
        << QString() << "group_on" << QVariantMap{{"id", 5}} << QStringList{"lamp=false", "pump=false"};
}

void tst_RelaysPluginBlock::mirroring()
{
    QFETCH(QString, object);
    QFETCH(QString, command);
    QFETCH(QVariantMap, arguments);
    QFETCH(QStringList, values);
    TQL::Object root = objectOf(ModuleDocuments::lampPumpSpare());
    // A reference into the tree, not a copy, so the command is applied to the object that really
    // belongs to the root.
    TQL::Object &owner = object.isEmpty() ? root : root.children[object];
    // As the server does: a copy of the entry with the call's arguments.
    TQL::Command c = owner.commands.value(command);
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        c.argumentValues.insert(it.key(), it.value());
    // The value is false from the start, so it is first set to true; otherwise an ignored command
    // would pass as well.
    if (command == QLatin1String("on_and_off"))
        root.children["lamp"].addProperty("value", true);
    RelaysPluginBlock plugin;
    plugin.applyCommand(root, owner, c);
    QCOMPARE(relayValues(root), values);
}

// Code 0x18 is followed by the relay index and its state.
void tst_RelaysPluginBlock::stateAnswers_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("relay 1 on, block event")
        << QString() << QByteArray::fromHex("e0a0051801010000ef") << QStringList{"lamp=false", "pump=true"};
    // Any state other than 0 counts as on: 07 gives true.
    QTest::newRow("relay 1 on, pump's event")
        << "pump" << QByteArray::fromHex("e0a0051801070000ef") << QStringList{"lamp=false", "pump=true"};
    // The packet plug-in still raises the event, as the frame is valid for the block; the mirror
    // then finds no child for the index and changes nothing.
    QTest::newRow("relay 2 has no object")
        << QString() << QByteArray::fromHex("e0a0051802010000ef") << QStringList{"lamp=false", "pump=false"};
}

void tst_RelaysPluginBlock::stateAnswers()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, values);
    TQL::Object root = objectOf(ModuleDocuments::lampPumpSpare());
    // The document does not hold the module's address. It must match the 05 in the frames, or the
    // packet plug-in would consume them without raising an event.
    root.addProperty("id", 5);
    TQL::Object &owner = object.isEmpty() ? root : root.children[object];
    TQL::Command state = owner.commands.value("state");
    QMap<QString, QVariant> decoded;
    RelaysPluginPacket packet;
    QCOMPARE(packet.receivePacket(root, owner, state, frame, decoded), 3);
    // The decoded id and value have to be in the command before it is applied, because the block
    // plug-in works from the command's arguments and never sees the frame.
    for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
        state.argumentValues.insert(it.key(), it.value());
    RelaysPluginBlock plugin;
    plugin.applyCommand(root, owner, state);
    QCOMPARE(relayValues(root), values);
}

void tst_RelaysPluginBlock::editorIsTheWindow()
{
    RelaysPluginBlock plugin;
    // The caller owns the new editor, hence the unique_ptr.
    std::unique_ptr<TQBlockWidgetBase> editor(plugin.createEditor());
    QVERIFY(dynamic_cast<RelaysDesigner *>(editor.get()));
    QCOMPARE(editor->fileExtension(), QStringLiteral("rep"));
    // Qt keeps "[*]" in the title as the place for its modified mark, and windowTitle() returns it
    // unreplaced.
    QCOMPARE(editor->widget()->windowTitle(), QStringLiteral("Relays Designer - Untitled[*]"));
}

QTEST_MAIN(tst_RelaysPluginBlock)
#include "tst_relayspluginblock.moc"
