// The room-sensor block plug-in: the block type, the fixed object tree of
// a block, and the mirror of sent commands and received answers into its
// properties.

#include <Vemla/vemladesigner.h>
#include <Vemla/vemlapluginblock.h>
#include <Vemla/vemlapluginpacket.h>
#include <common/blockfixture.h>
#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QtTest>

namespace {

// Builds the object tree of a block whose item has the given id. An invalid QVariant leaves the
// property out altogether, which is the case missingId() needs and differs from an id of 0.
TQL::Object objectOf(const QVariant &id)
{
    BlockItem item;
    if (id.isValid())
        item.addProperty(QStringLiteral("id"), id);
    VemlaPluginBlock plugin;
    return plugin.createObject(&item);
}

// "path name command|event (arguments) values" of every entry of the tree.
void collect(const TQL::Object &o, const QString &path, QStringList *out)
{
    // The expected list in tree() depends on the order of iteration: commands by name, then
    // children by name, with an object's own entries ahead of those of its children.
    for (auto it = o.commands.cbegin(); it != o.commands.cend(); ++it) {
        const TQL::Command &c = it.value();
        QStringList values;
        for (auto v = c.argumentValues.cbegin(); v != c.argumentValues.cend(); ++v)
            values.append(v.key() + QLatin1Char('=') + v.value().toString());
        // Only an entry whose flags are exactly TQL::Input is printed as a command; any other
        // combination comes out as an event. The set command of ref_T, for example, reads
        // "ref_T.set command (value) id=5 type=24".
        out->append(QStringLiteral("%1%2 %3 (%4) %5")
                        .arg(path, it.key(), c.flags == TQL::PacketFlags(TQL::Input) ? "command" : "event",
                             c.argumentNames.join(QLatin1Char(',')), values.join(QLatin1Char(' '))));
    }
    for (auto it = o.children.cbegin(); it != o.children.cend(); ++it)
        collect(it.value(), path + it.key() + QLatin1Char('.'), out);
}

}  // namespace

// The tests build a block's object tree through createObject() and then look at it in two ways.
// Some dump or read the fresh tree to pin down its names, codes and default values. Others take an
// entry from it, merge values into the entry's arguments and hand it to applyCommand(), which
// writes them into the properties of the object that owns the entry. One test gets those values
// from the packet plug-in, so that both plug-ins have to agree on the argument names.
class tst_VemlaPluginBlock : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void blockType();
    void tree();
    void missingId();
    void mirroring_data();
    void mirroring();
    void statusAnswerThroughThePacketPlugin();
    void editorIsTheWindow();
};

void tst_VemlaPluginBlock::identity()
{
    VemlaPluginBlock plugin;
    QCOMPARE(plugin.name(), QStringLiteral("VemlaDesigner"));
    QCOMPARE(plugin.type(), TQPluginBase::Block);
    QCOMPARE(plugin.description(), QStringLiteral("Accept Vemla data"));
    QCOMPARE(plugin.version(), QStringLiteral("0.2"));
}

void tst_VemlaPluginBlock::blockType()
{
    VemlaPluginBlock plugin;
    const QList<BlockType> types = plugin.createBlockTypes();
    QCOMPARE(types.size(), 1);
    const BlockType &t = types.first();
    // The drawing carries the pins the type configures, so blocks of the
    // type can be wired in the scheme.
    QCOMPARE(BlockFixture::drawnPins(t.model), (QStringList{"485", "USB"}));
    QCOMPARE(t.name, QStringLiteral("Vemla"));
    QCOMPARE(t.description, QStringLiteral("Room sensors controller"));
    // Has to equal the plug-in's own name() as checked in identity(), since the type refers to its
    // plug-in by this string. The pins below name the packet plug-in in the same way.
    QCOMPARE(t.block_plugin, QStringLiteral("VemlaDesigner"));
    QCOMPARE(t.properties.propertyValueByName("id"), QVariant(1));
    QCOMPARE(t.properties.propertyValueByName("name"), QVariant(QStringLiteral("vemla")));
    QCOMPARE(t.pins_properties.keys(), (QStringList{"485", "USB"}));
    QCOMPARE(t.pins_properties.value("485").propertyValueByName("__bus__").toString(),
             QStringLiteral("RS-485"));
    QCOMPARE(t.pins_properties.value("USB").propertyValueByName("__bus__").toString(), QStringLiteral("USB"));
    for (const PropertyStorage &pin : t.pins_properties)
        QCOMPARE(pin.propertyValueByName("__plugin__").toString(), QStringLiteral("VemlaPacket"));
}

void tst_VemlaPluginBlock::tree()
{
    const TQL::Object root = objectOf(5);
    QCOMPARE(root.properties,
             (QMap<QString, QVariant>{{"id", 5}, {"status", 0}, {"H", 0}, {"T", 0}, {"CO2", 0}, {"L", 0}}));
    QCOMPARE(root.children.keys(), (QStringList{"display", "ref_T"}));
    QStringList all;
    // One flat list checks names, direction, arguments and codes together, so an entry added or
    // lost anywhere in the tree fails the comparison. Codes print in decimal: 24, 25 and 26 are
    // the bytes 18, 19 and 1a of the frames. The entries on, off and set of display share code 30;
    // the first two bring their value along, the third takes it as an argument.
    collect(root, QString(), &all);
    // Eleven entries, every one carrying the block's address.
    QCOMPARE(all, (QStringList{
                      "get command () id=5 type=16", "sendTime command () id=5 type=54",
                      "state event (status,H,T,CO2,L) id=5 type=17", "display.get command () id=5 type=31",
                      "display.off command () id=5 type=30 visible=false",
                      "display.on command () id=5 type=30 visible=true",
                      "display.set command (visible) id=5 type=30",
                      "display.state event (visible) id=5 type=32", "ref_T.get command () id=5 type=25",
                      "ref_T.set command (value) id=5 type=24", "ref_T.state event (value) id=5 type=26"}));
    QCOMPARE(root.children.value("ref_T").properties, (QMap<QString, QVariant>{{"value", 0}}));
    QCOMPARE(root.children.value("ref_T").commands.value("set").boundProperty, QStringLiteral("value"));
    QCOMPARE(root.children.value("display").properties, (QMap<QString, QVariant>{{"visible", 0}}));
    QCOMPARE(root.children.value("display").commands.value("set").boundProperty, QStringLiteral("visible"));
    // The dump above prints the text "true" for a boolean and for a string alike, so the type is
    // checked on its own.
    QCOMPARE(root.children.value("display").commands.value("on").argumentValues.value("visible").userType(),
             int(QMetaType::Bool));
}

// An item without an id and no item at all both fall back to address 0, and the commands must
// carry that same 0 rather than an invalid value.
void tst_VemlaPluginBlock::missingId()
{
    const TQL::Object root = objectOf(QVariant());
    QCOMPARE(root.property("id"), QVariant(0));
    QCOMPARE(root.commands.value("get").argumentValues.value("id"), QVariant(0));
    VemlaPluginBlock plugin;
    QCOMPARE(plugin.createObject(nullptr).property("id"), QVariant(0));
}

// The property column lists expectations separated by spaces; a name starting with a dot belongs
// to the block object. Rows that send a value or receive an answer expect it in the property. The
// get and sendTime rows expect the initial zeros to stay.
void tst_VemlaPluginBlock::mirroring_data()
{
    QTest::addColumn<QString>("object");  // empty: the block object
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QVariantMap>("values");  // merged into the entry's
    QTest::addColumn<QString>("property");    // "object.property=value" expected
    QTest::newRow("status answer")
        << QString() << "state" << QVariantMap{{"status", 1}, {"H", 40}, {"T", 21.3}, {"CO2", 600}, {"L", 10}}
        << ".status=1 .H=40 .T=21.3 .CO2=600 .L=10";
    QTest::newRow("set temperature sent") << "ref_T"
                                          << "set" << QVariantMap{{"value", 21.5}} << "ref_T.value=21.5";
    QTest::newRow("set temperature answered") << "ref_T"
                                              << "state" << QVariantMap{{"value", -5.0}} << "ref_T.value=-5";
    // No values are merged here: the true must come from the argument the entry already has.
    QTest::newRow("display on") << "display"
                                << "on" << QVariantMap{} << "display.visible=true";
    QTest::newRow("display answered") << "display"
                                      << "state" << QVariantMap{{"visible", 1}} << "display.visible=1";
    QTest::newRow("get 16") << QString() << "get" << QVariantMap{} << ".T=0 ref_T.value=0 display.visible=0";
    // The stray value 9 would show up in ref_T if a get were mirrored like a set; the next row
    // does the same with visible.
    QTest::newRow("get 25") << "ref_T"
                            << "get" << QVariantMap{{"value", 9}} << "ref_T.value=0";
    QTest::newRow("get 31") << "display"
                            << "get" << QVariantMap{{"visible", 1}} << "display.visible=0";
    QTest::newRow("sendTime 54") << QString() << "sendTime" << QVariantMap{} << ".T=0 .H=0";
}

void tst_VemlaPluginBlock::mirroring()
{
    QFETCH(QString, object);
    QFETCH(QString, entry);
    QFETCH(QVariantMap, values);
    QFETCH(QString, property);
    TQL::Object root = objectOf(3);
    // A reference into root, not a copy: applyCommand() changes the owner, and the results are
    // read back through root further down.
    TQL::Object &owner = object.isEmpty() ? root : root.children[object];
    // The command is a copy, so merging the row's values leaves the entry in the tree as it was.
    TQL::Command command = owner.commands.value(entry);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        command.argumentValues.insert(it.key(), it.value());
    VemlaPluginBlock plugin;
    plugin.applyCommand(root, owner, command);
    for (const QString &expected : property.split(QLatin1Char(' '))) {
        // For "ref_T.value=21.5" the path is "ref_T.value", the object ref_T and the property
        // value. For ".T=21.3" the object name is empty, which selects root.
        const QString path = expected.section(QLatin1Char('='), 0, 0);
        const QString objectName = path.section(QLatin1Char('.'), 0, 0);
        const TQL::Object &o = objectName.isEmpty() ? root : root.children[objectName];
        // Compared as text, so one column can hold numbers and booleans: -5.0 reads "-5" and true
        // reads "true".
        QCOMPARE(o.property(path.section(QLatin1Char('.'), 1)).toString(),
                 expected.section(QLatin1Char('='), 1));
    }
}

void tst_VemlaPluginBlock::statusAnswerThroughThePacketPlugin()
{
    TQL::Object root = objectOf(7);
    TQL::Command state = root.commands.value("state");
    QMap<QString, QVariant> decoded;
    VemlaPluginPacket packet;
    // After the code 11 come status 07 and humidity 2d, which is 45, then three 16-bit numbers
    // with the low byte first: 0aff is ff0a, or -246 tenths, 2003 is 0320, or 800, and 6400 is
    // 0064, or 100.
    QCOMPARE(
        packet.receivePacket(root, root, state, QByteArray::fromHex("205e0711072d0aff20036400ef"), decoded),
        3);
    // receivePacket() only fills the map. Its values have to be merged into the command before
    // applyCommand(), which takes them from the arguments.
    for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
        state.argumentValues.insert(it.key(), it.value());
    VemlaPluginBlock plugin;
    plugin.applyCommand(root, root, state);
    QCOMPARE(root.property("T").toDouble(), -24.6);
    QCOMPARE(root.property("H"), QVariant(45));
    QCOMPARE(root.property("CO2"), QVariant(800));
    QCOMPARE(root.property("L"), QVariant(100));
    QCOMPARE(root.property("status"), QVariant(7));
}

void tst_VemlaPluginBlock::editorIsTheWindow()
{
    VemlaPluginBlock plugin;
    // createEditor() hands over a new editor that the caller owns, hence the unique_ptr.
    std::unique_ptr<TQBlockWidgetBase> editor(plugin.createEditor());
    QVERIFY(dynamic_cast<VemlaDesigner *>(editor.get()));
    QCOMPARE(editor->fileExtension(), QStringLiteral("vmp"));
    // windowTitle() returns the text as it was set, with Qt's [*] placeholder for the modified
    // mark still in it.
    QCOMPARE(editor->widget()->windowTitle(), QStringLiteral("Vemla Designer - Untitled[*]"));
}

QTEST_MAIN(tst_VemlaPluginBlock)
#include "tst_vemlapluginblock.moc"
