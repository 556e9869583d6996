// The DALI block plug-in: the device type it declares and the object tree
// it builds from a DALI designer document (written here by the document
// writer of the test support), including documents a careless or hostile
// hand made.

#include <Dali/dalipluginblock.h>
#include <common/dalidocument.h>
#include <common/messagecapture.h>
#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QtTest>

using Document = DaliDocument::Ballast;

namespace {

// Gives both sides of a QCOMPARE the type QVariantMap, which the templates below return too.
QVariantMap values(const TQL::Command &command)
{
    return command.argumentValues;
}

// An invalid level leaves the key out, as the "set" template must have it, because its level comes
// as an argument. Level 0 is a valid QVariant and is stored, so "off" and "set" stay different
// maps.
QVariantMap levelTemplate(int address, QVariant level = QVariant())
{
    QVariantMap map{{"cmd_type", 1}, {"address", address}};
    if (level.isValid())
        map.insert("level", level);
    return map;
}

// The cmd of a scene is 16 plus its number: scene 0 is 16, scene 4 is 20.
QVariantMap commandTemplate(int address, int cmd)
{
    return {{"cmd_type", 2}, {"address", address}, {"cmd", cmd}};
}

// Runs the whole path from document to tree with a fresh block and plug-in. Both are gone when the
// caller looks at the result, so the tree has to stand without them.
TQL::Object objects(const QByteArray &document)
{
    BlockItem block;
    block.addProperty(QStringLiteral("__configuration__"), document);
    DALIPluginBlock plugin;
    return plugin.createObject(&block);
}

// The document of the Part's example: Hall at address 3, id 7, groups 0 and
// 2, scene 0 "Evening" at level 127; groups North (0) and South (2).
QByteArray hallDocument()
{
    Document hall;
    hall.id = 7;
    hall.address = 3;
    // 5 is binary 101, which sets the bits of groups 0 and 2. Group 1 still needs its empty place
    // in the list of names below, or South would move to index 1.
    hall.groups = 5;
    hall.name = QStringLiteral("Hall");
    hall.scenes[0] = {QStringLiteral("Evening"), 127};
    return DaliDocument::write({hall}, {QStringLiteral("North"), QString(), QStringLiteral("South")});
}

// The lamp commands of a ballast or group reached at these address bytes.
void checkLampCommands(const TQL::Object &object, int power, int command)
{
    // The two address bytes differ in the lowest bit alone: clear for a direct level, set for a
    // command. Ballast 3 has 6 and 7, group 2 has 0x84 and 0x85.
    QCOMPARE(values(object.command("set")), levelTemplate(power));
    QCOMPARE(object.command("set").argumentNames, QStringList{"level"});
    QCOMPARE(object.command("set").boundProperty, QStringLiteral("level"));
    // Off and on travel as direct levels in percent, to the power address, while the four commands
    // that follow go to the command address with a command number.
    QCOMPARE(values(object.command("off")), levelTemplate(power, 0));
    QCOMPARE(values(object.command("on")), levelTemplate(power, 100));
    QCOMPARE(values(object.command("up")), commandTemplate(command, 1));
    QCOMPARE(values(object.command("down")), commandTemplate(command, 2));
    QCOMPARE(values(object.command("min")), commandTemplate(command, 6));
    QCOMPARE(values(object.command("max")), commandTemplate(command, 5));
    QCOMPARE(object.property("level"), QVariant(0.0));
}

}  // namespace

// Apart from the block type, the slots work on one path: a document goes through objects(), and
// the names, properties and command templates of the resulting tree are compared. Expected key
// lists are in alphabetical order, not in the order of the document. Slots that count or compare
// warnings create their MessageCapture before the document is read.
class tst_DALIPluginBlock : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void blockType();
    void hallNorthSouth();
    void leftOut_data();
    void leftOut();
    void sceneNumbersPerBallast();
    void sceneLevels_data();
    void sceneLevels();
    void hugeBallastCount();
    void damagedDocuments_data();
    void damagedDocuments();
};

void tst_DALIPluginBlock::identity()
{
    DALIPluginBlock plugin;
    QCOMPARE(plugin.name(), QStringLiteral("DALIDesigner"));
    QCOMPARE(int(plugin.type()), 1);
    QCOMPARE(plugin.description(),
             QStringLiteral("Read DALI Designer save file and create list with acceptable commands"));
    QCOMPARE(plugin.version(), QStringLiteral("0.2"));
    // An empty document still yields a root object, just one without commands.
    QVERIFY(!objects(QByteArray()).commands.size());
}

void tst_DALIPluginBlock::blockType()
{
    DALIPluginBlock plugin;
    const QList<BlockType> types = plugin.createBlockTypes();
    QCOMPARE(types.size(), 1);
    const BlockType &type = types.first();
    QCOMPARE(type.name, QStringLiteral("DALI_RS485"));
    QCOMPARE(type.description, QStringLiteral("DALI control device with RS-485 and USB-Serial interfaces"));
    QCOMPARE(type.block_plugin, QStringLiteral("DALIDesigner"));
    QCOMPARE(type.properties.size(), 2);
    // This id is what the packet plug-in puts into a frame as the gateway's address, so a newly
    // placed block talks to gateway 1.
    QCOMPARE(type.properties.at(0), PropertyStorage::Property("id", 1, QString(), 0));
    QCOMPARE(type.properties.at(1), PropertyStorage::Property("name", QStringLiteral("dali"), QString(), 0));
    // The drawing: a block with the two line pins the pin properties name.
    BlockItem drawn;
    // The model is the stored form of the drawing. Loading it into a real item shows that it can
    // be read back and which pins it makes.
    QVERIFY(drawn.loadModel(type.model));
    QStringList pins;
    for (const BlockItemPin *pin : drawn.pins())
        pins.append(pin->text());
    QCOMPARE(pins, QStringList({"485", "USB"}));
    // Pin properties are found by the pin's text, so renaming a pin in the drawing means renaming
    // its key here too.
    QCOMPARE(type.pins_properties.keys(), QStringList({"485", "USB"}));
    const PropertyStorage rs485 = type.pins_properties.value("485");
    QCOMPARE(rs485.size(), 2);
    QCOMPARE(rs485.at(0), PropertyStorage::Property("__bus__", QStringLiteral("RS-485"), QString(), 2));
    QCOMPARE(rs485.at(1),
             PropertyStorage::Property("__plugin__", QStringLiteral("DALIDesigner"), QString(), 6));
    const PropertyStorage usb = type.pins_properties.value("USB");
    QCOMPARE(usb.at(0).value, QVariant(QStringLiteral("USB")));
    QCOMPARE(usb.at(1).value, QVariant(QStringLiteral("DALIDesigner")));
    // Everything else as a fresh record has it.
    QCOMPARE(type.width, 120.0);
    QCOMPARE(type.height, 160.0);
    QCOMPARE(type.color, QColor(Qt::lightGray));
    QVERIFY(type.packet_plugin.isEmpty());
}

void tst_DALIPluginBlock::hallNorthSouth()
{
    const TQL::Object root = objects(hallDocument());
    QCOMPARE(root.children.keys(), QStringList({"Hall", "North", "South"}));
    QVERIFY(root.properties.isEmpty());
    QCOMPARE(root.commands.keys(), QStringList{"goto_Evening"});
    // 255 is the command address of the whole building, and 16 recalls scene 0.
    QCOMPARE(values(root.command("goto_Evening")), commandTemplate(255, 16));

    const TQL::Object hall = root.object("Hall");
    QCOMPARE(hall.properties.keys(), QStringList({"id", "level", "scene_Evening_level"}));
    QCOMPARE(hall.property("id"), QVariant(7));
    // 127 of 254 is 50 percent.
    QCOMPARE(hall.property("scene_Evening_level").toFloat(), 50.0f);
    QCOMPARE(hall.commands.keys(),
             QStringList({"down", "goto_Evening", "max", "min", "off", "on", "set", "up"}));
    // Address 3 doubled is 6 for levels, and one more is 7 for commands.
    checkLampCommands(hall, 6, 7);
    QCOMPARE(values(hall.command("goto_Evening")), commandTemplate(7, 16));
    QVERIFY(hall.children.isEmpty());

    const TQL::Object north = root.object("North");
    // A group has no id and no scene level of its own; both belong to a single ballast.
    QCOMPARE(north.properties.keys(), QStringList{"level"});
    // Groups start at 0x80 and lie two apart: group 0 has 0x80 and 0x81, and group 2 further down
    // has 0x84 and 0x85.
    checkLampCommands(north, 0x80, 0x81);
    QCOMPARE(values(north.command("goto_Evening")), commandTemplate(0x81, 16));
    const TQL::Object south = root.object("South");
    checkLampCommands(south, 0x84, 0x85);
    QCOMPARE(values(south.command("goto_Evening")), commandTemplate(0x85, 16));
    // Every entry is a command: no event.
    for (const TQL::Object &o : {root, hall, north, south})
        for (const TQL::Command &c : o.commands)
            QCOMPARE(int(c.flags), int(TQL::Input));
}

// Each row lists the children and root commands that remain and the number of warnings. Missing
// names are passed over silently; an address out of range is reported.
void tst_DALIPluginBlock::leftOut_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("rootCommands");
    QTest::addColumn<int>("warnings");

    Document named;
    named.name = QStringLiteral("Lamp");
    named.address = 1;
    // Bit 1 puts Lamp into the second named group, while the unnamed ballast below has bit 0 and
    // so the first.
    named.groups = 0x0002;
    Document unnamed;
    unnamed.address = 2;
    unnamed.groups = 0x0001;

    // The unnamed ballast takes its group membership with it: no other ballast is in First, so
    // that group vanishes, while Second stays through Lamp.
    QTest::newRow("unnamed ballast and its groups")
        << DaliDocument::write({unnamed, named}, {"First", "Second"}) << QStringList({"Lamp", "Second"})
        << QStringList() << 0;
    // Group 1 has a member but no name, and First has a name but no member. A group needs both to
    // appear.
    QTest::newRow("group bit without a name")
        << DaliDocument::write({named}, {"First"}) << QStringList{"Lamp"} << QStringList() << 0;
    QTest::newRow("no ballasts, group names")
        << DaliDocument::write({}, {"First", "Second"}) << QStringList() << QStringList() << 0;
    // The third argument replaces the count the writer would put down. With 0 the ballast is in
    // the text but is not read, and its group goes with it.
    QTest::newRow("count 0 over a ballast")
        << DaliDocument::write({named}, {"First", "Second"}, 0) << QStringList() << QStringList() << 0;

    // An address beyond 63 would reach a group (64 is 0x80) or beyond.
    Document far = named;
    far.name = QStringLiteral("Far");
    far.address = 64;
    Document negative = named;
    negative.name = QStringLiteral("Negative");
    negative.address = -1;
    // Far and Negative give one warning each. Lamp stands between them and is still read, so a
    // refused ballast does not end the reading.
    QTest::newRow("addresses out of range")
        << DaliDocument::write({far, named, negative}) << QStringList{"Lamp"} << QStringList() << 2;

    // Scene names whose identifier form is empty give no command; the
    // blank one is no scene at all.
    Document blanks = named;
    blanks.scenes[0] = {QStringLiteral(" "), 10};
    blanks.scenes[1] = {QString(), 10};
    blanks.scenes[2] = {QStringLiteral("a.b"), 10};
    // Of the three names only "a.b" leaves an identifier, with the dot turned into an underscore.
    QTest::newRow("blank scene names")
        << DaliDocument::write({blanks}) << QStringList{"Lamp"} << QStringList{"goto_a_b"} << 0;
}

void tst_DALIPluginBlock::leftOut()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, children);
    QFETCH(QStringList, rootCommands);
    QFETCH(int, warnings);
    // Has to exist before objects() runs, or the warnings given while reading would be missed.
    MessageCapture log(MessageCapture::Quiet);
    const TQL::Object root = objects(document);
    QCOMPARE(root.children.keys(), children);
    QCOMPARE(root.commands.keys(), rootCommands);
    QCOMPARE(log.warnings().size(), warnings);
}

// Night is scene 3 on one ballast and scene 4 on the other: each ballast
// recalls its own, group and building-wide commands the last one read, and
// the generator says so.
void tst_DALIPluginBlock::sceneNumbersPerBallast()
{
    Document first;
    first.name = QStringLiteral("First");
    first.address = 1;
    first.groups = 1;
    first.scenes[3] = {QStringLiteral("Night"), 20};
    Document second;
    second.name = QStringLiteral("Second");
    second.address = 2;
    second.scenes[4] = {QStringLiteral("Night"), 30};
    MessageCapture log(MessageCapture::Quiet);
    const TQL::Object root = objects(DaliDocument::write({first, second}, {"Room"}));
    // Address 1 gives command byte 3, and scene 3 gives 16 + 3 = 19.
    QCOMPARE(values(root.object("First").command("goto_Night")), commandTemplate(3, 19));
    QCOMPARE(values(root.object("Second").command("goto_Night")), commandTemplate(5, 20));
    // Room holds First alone, whose Night is scene 3, yet it recalls 16 + 4 = 20. The number for
    // groups is kept by scene name over the whole document, so Second, read last, decides it.
    QCOMPARE(values(root.object("Room").command("goto_Night")), commandTemplate(0x81, 20));
    QCOMPARE(values(root.command("goto_Night")), commandTemplate(255, 20));
    // The complete list is compared, so this must be the one warning: one for the scene name, not
    // one for each command it touches.
    QCOMPARE(log.warnings(),
             QStringList("[DALIPluginBlock::createObject] scene \"Night\" has the numbers 3, 4 on different "
                         "ballasts; group and building-wide commands recall scene 4"));
}

void tst_DALIPluginBlock::sceneLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QVariant>("percent");  // invalid: no scene
    QTest::newRow("254") << 254 << QVariant(100.0f);
    QTest::newRow("127") << 127 << QVariant(50.0f);
    // 100 / 254 is 0.3937, which is kept to two decimals.
    QTest::newRow("1") << 1 << QVariant(0.39f);
    // Level 0 is a scene like the others. Its property is a valid 0, which must not be taken for a
    // missing one.
    QTest::newRow("0") << 0 << QVariant(0.0f);
    QTest::newRow("3 rounds half up") << 3 << QVariant(1.18f);
    // Levels outside 0 to 254 are not clamped. The scene is dropped, and neither its property nor
    // its command appears.
    QTest::newRow("255") << 255 << QVariant();
    QTest::newRow("-1") << -1 << QVariant();
    QTest::newRow("1000") << 1000 << QVariant();
}

void tst_DALIPluginBlock::sceneLevels()
{
    QFETCH(int, level);
    QFETCH(QVariant, percent);
    Document b;
    b.name = QStringLiteral("B");
    b.scenes[2] = {QStringLiteral("Dusk"), level};
    const TQL::Object ballast = objects(DaliDocument::write({b})).object("B");
    const QVariant property = ballast.property("scene_Dusk_level");
    // An absent property reads as an invalid QVariant, so validity tells whether the scene was
    // taken. The command must come and go together with the property.
    QCOMPARE(property.isValid(), percent.isValid());
    QCOMPARE(ballast.commands.contains("goto_Dusk"), percent.isValid());
    if (percent.isValid()) {
        // Checked apart from the value, because toFloat() would convert a double or an integer as
        // well.
        QCOMPARE(property.userType(), int(QMetaType::Float));
        QCOMPARE(property.toFloat(), percent.toFloat());
        // The ballast keeps the default address 0, hence command byte 1; scene 2 gives 16 + 2 =
        // 18.
        QCOMPARE(values(ballast.command("goto_Dusk")), commandTemplate(1, 18));
    }
}

// The count is read as written; a document naming 2147483647 ballasts is
// read as the 64 a bus can carry.
void tst_DALIPluginBlock::hugeBallastCount()
{
    QList<Document> ballasts;
    for (int i = 0; i < 70; ++i) {
        Document b;
        b.name = QStringLiteral("B%1").arg(i);
        // Wrapping keeps all 70 addresses within 0 to 63, so that only the limit on the count can
        // drop a ballast. B64 to B69 are the six that go.
        b.address = i % 64;
        ballasts.append(b);
    }
    MessageCapture log(MessageCapture::Quiet);
    const TQL::Object root = objects(DaliDocument::write(ballasts, {}, 2147483647));
    QCOMPARE(root.children.size(), 64);
    QVERIFY(root.children.contains("B63"));
    QVERIFY(!root.children.contains("B64"));
    // One warning covers the cut count, however many ballasts lie beyond it.
    QCOMPARE(log.warnings().size(), 1);
}

void tst_DALIPluginBlock::damagedDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("children");

    const QByteArray good = hallDocument();
    QTest::newRow("empty") << QByteArray() << QStringList();
    // The text ends at the zero byte, so here nothing of the good document is reached.
    QTest::newRow("zero byte first") << QByteArray(1, '\0') + good << QStringList();
    // What follows a zero byte is not read.
    QTest::newRow("zero byte inside")
        << good.left(good.indexOf("ballast.0.name")) + '\0' + good << QStringList();
    // Cut short: what came before the cut counts (the group names are lost).
    QTest::newRow("cut short") << good.left(good.size() / 2) << QStringList{"Hall"};
    // Neither byte can occur in UTF-8. Each becomes one replacement character, and the ballast
    // keeps this odd name instead of being dropped.
    QTest::newRow("not UTF-8") << QByteArray("ballasts_count = 1\nballast.0.name = \xff\xfe\n")
                               << QStringList{QString(QChar::ReplacementCharacter).repeated(2)};
    // A negative count reads as no ballasts, although one is written below it.
    QTest::newRow("negative count") << QByteArray("ballasts_count = -5\nballast.0.name = A\n")
                                    << QStringList();
    // The 0x prefix is understood, so the count is 1. The name alone is enough for a ballast; the
    // fields left out take their defaults.
    QTest::newRow("hex count") << QByteArray("ballasts_count = 0x1\nballast.0.name = A\n")
                               << QStringList{"A"};
    QTest::newRow("binary") << QByteArray::fromHex("8f00ff3d0a5b5d") << QStringList();
}

void tst_DALIPluginBlock::damagedDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, children);
    MessageCapture log(MessageCapture::Quiet);
    // Warnings are captured here but not counted; what matters is which children survive the
    // damage.
    QCOMPARE(objects(document).children.keys(), children);
}

QTEST_MAIN(tst_DALIPluginBlock)
#include "tst_dalipluginblock.moc"
