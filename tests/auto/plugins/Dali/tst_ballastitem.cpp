// One ballast of the DALI designer's room plan: its scenes and groups, what
// it shows, drops of found ballasts, and the "_parameters" record that
// carries it through the clipboard, including records a hostile program
// put there.

#include <Dali/ballast_item.h>
#include <neb/nbbinarystream.h>

#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QtTest>

#include <memory>

using Item = BallastItem;

namespace {

// The values differ from one another, so a test that reads a field from the wrong place sees a
// wrong number rather than a lucky match. The expected numbers in the tests below refer back to
// these.
BallastData record()
{
    BallastData data;
    data.type = Item::LEDModule;
    // Becomes the item's real address. The planned address is a constructor argument of its own,
    // 12 in makeItem().
    data.address = 9;
    data.level = 127;
    // Bits 0 and 2, which the info text shows as groups 1 and 3.
    data.groups = 0x0005;
    data.fadeTime = 3;
    data.fadeRate = 7;
    data.failureLevel = 200;
    data.powerOnLevel = 180;
    data.minLevel = 10;
    data.maxLevel = 250;
    return data;
}

// The three levels fill the first three scenes, which then carry default names; the other thirteen
// keep level 255 and no name. The caller owns the item, which matters in drops(), where a graphics
// scene takes it as well.
std::unique_ptr<Item> makeItem(int id = 4, int address = 12)
{
    auto item = std::make_unique<Item>(id, address, record());
    item->setScenes(QList<int>{10, 20, 30});
    return item;
}

QList<int> levels(const Item &item)
{
    QList<int> out;
    for (const Item::Scene &s : item.scenes)
        out.append(s.level);
    return out;
}

QStringList names(const Item &item)
{
    QStringList out;
    for (const Item::Scene &s : item.scenes)
        out.append(s.name);
    return out;
}

// Both ends are included, so range(100, 114) has 15 values. With from above to the list is empty.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out.append(i);
    return out;
}

// Pads with empty names up to count, because an item holds 16 scenes whatever number of levels it
// was given. sceneNames(1, 0) skips the first loop and yields 16 empty names.
QStringList sceneNames(int from, int to, int count = 16)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QStringLiteral("scene %1").arg(i));
    while (out.size() < count)
        out.append(QString());
    return out;
}

// A record as a writer of another program might make it.
struct Forged
{
    // Each pair says where in values the value of a key stands; {1, 8} gives key 8 the second
    // value. Nothing ties the positions to the size of values, so a record can point outside them.
    QList<QPair<qint32, qint32>> index;  // value index, key
    QList<qint32> values;
    // Kept apart from scenes.size(), so a record can promise more scenes than it brings.
    qint32 sceneCount = 0;
    QList<QPair<QString, qint32>> scenes;
    qint32 nameLength = -1;  // >= 0: written instead of the name's length
    // Off, the record ends after its scenes, two bytes short of a full one.
    bool groups = true;

    // Writes the fields in the order the reader takes them: index, values, scenes, groups mask.
    // Names go out as a length and single UTF-16 units instead of as one string, since only then
    // can the length disagree with the text.
    QByteArray bytes() const
    {
        NBBinaryStream<NBByteArray> out;
        // The cast fixes the count at 32 bits, whatever type size() returns.
        out << qint32(index.size());
        for (const auto &e : index)
            out << e.first << e.second;
        out << qint32(values.size());
        for (qint32 v : values)
            out << v;
        out << sceneCount;
        for (const auto &s : scenes) {
            out << (nameLength >= 0 ? nameLength : qint32(s.first.size()));
            for (QChar c : s.first)
                out << quint16(c.unicode());
            out << s.second;
        }
        if (groups)
            out << quint16(0xFFFF);
        return out.data();
    }
};

}  // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for the test of the same name, which then runs once for each row.
class tst_BallastItem : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void setScenes_data();
    void setScenes();
    void setSceneLevels();
    void groupsText_data();
    void groupsText();
    void infoText_data();
    void infoText();
    void display_data();
    void display();
    void warningsAreStates();
    void drops_data();
    void drops();
    void parametersRecordLayout();
    void parametersRoundTrip();
    void forgedRecords_data();
    void forgedRecords();
    void boundedValues_data();
    void boundedValues();
};

// The planned address comes from the second argument and the real one from the record, hence 12
// against 9. Groups live in a member of their own and not among the parameters.
void tst_BallastItem::construction()
{
    Item item(4, 12, record());
    QCOMPARE(item.parameter(Item::ID), 4);
    QCOMPARE(item.parameter(Item::Address), 12);
    QCOMPARE(item.parameter(Item::RealAddress), 9);
    QCOMPARE(item.parameter(Item::DeviceType), int(Item::LEDModule));
    QCOMPARE(item.parameter(Item::Level), 127);
    QCOMPARE(item.parameter(Item::FadeTime), 3);
    QCOMPARE(item.parameter(Item::FadeRate), 7);
    QCOMPARE(item.parameter(Item::PowerOnLevel), 180);
    QCOMPARE(item.parameter(Item::FailureLevel), 200);
    QCOMPARE(item.parameter(Item::MinLevel), 10);
    QCOMPARE(item.parameter(Item::MaxLevel), 250);
    QCOMPARE(item.groups, quint16(0x0005));
    QVERIFY(!item.active);
    QCOMPARE(item.state, int(Item::Inactive));
    // The 16 scenes exist from the start, before setScenes() is called.
    QCOMPARE(item.scenes.size(), 16);
    QCOMPARE(item.size(), QSizeF(140, 140));
    QVERIFY(item.acceptDrops());
    // A parameter the item does not hold reads as 0.
    QCOMPARE(item.parameter(Item::Groups), 0);
}

// The expected lists have 16 entries in each row: a short input is filled up with unnamed scenes
// at level 255, a long one is cut.
void tst_BallastItem::setScenes_data()
{
    QTest::addColumn<QList<int>>("given");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("levels");

    QList<int> fifteen = range(100, 114);
    QList<int> unset;
    for (int i = 0; i < 16; ++i)
        unset.append(255);
    QTest::newRow("none") << QList<int>() << sceneNames(1, 0) << unset;
    // The copy in parentheses takes the 255 as a sixteenth level. Without the parentheses the 255
    // would go to the row as a further column.
    QTest::newRow("15") << fifteen << sceneNames(1, 15) << (QList<int>(fifteen) << 255);
    // Twenty levels are given and the last four, 116 to 119, are dropped.
    QTest::newRow("20") << range(100, 119) << sceneNames(1, 16) << range(100, 115);
}

// QFETCH declares local variables called names and levels, which hide the helper functions. The
// leading :: reaches the helpers.
void tst_BallastItem::setScenes()
{
    QFETCH(QList<int>, given);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, levels);
    Item item(0, 0, record());
    item.setScenes(given);
    QCOMPARE(::names(item), names);
    QCOMPARE(::levels(item), levels);
}

// Unlike setScenes(), this leaves scenes beyond the end of a short list alone: 15 levels arrive,
// and the sixteenth scene keeps its 15 instead of going to 255.
void tst_BallastItem::setSceneLevels()
{
    Item item(0, 0, record());
    item.setScenes(range(0, 15));
    item.setSceneLevels(range(100, 114));
    QList<int> expected = range(100, 114);
    expected.append(15);
    QCOMPARE(levels(item), expected);
}

// Bit n is shown as group n + 1, so 0x0100, bit 8, reads 9. In the full mask the line breaks
// follow 2, 7 and 12, and the next line starts with a space.
void tst_BallastItem::groupsText_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one") << 0x0100 << QStringLiteral("9");
    QTest::newRow("0, 1, 2") << 0x0007 << QStringLiteral("1,2,\n 3");
    QTest::newRow("all") << 0xFFFF << QStringLiteral("1,2,\n 3,4,5,6,7,\n 8,9,10,11,12,\n 13,14,15,16");
}

void tst_BallastItem::groupsText()
{
    QFETCH(int, mask);
    QFETCH(QString, text);
    QCOMPARE(Item::groupsText(quint16(mask)), text);
}

// The address line shows the planned address with the real one in brackets. Type -1 has a word of
// its own, while a type without a name, such as 9, leaves the field empty and keeps its label.
void tst_BallastItem::infoText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("LED module") << 6
                                << QStringLiteral(
                                       "Type: LEDModule\nID: 4\nAddr: 12 (9)\nGroups: 1,3\nLevel: 127\n"
                                       "Fade t/r: 3/7");
    QTest::newRow("unknown") << -1
                             << QStringLiteral("Type: Unknown\nID: 4\nAddr: 12 (9)\nGroups: 1,3\nLevel: 127\n"
                                               "Fade t/r: 3/7");
    QTest::newRow("no name") << 9
                             << QStringLiteral("Type: \nID: 4\nAddr: 12 (9)\nGroups: 1,3\nLevel: 127\n"
                                               "Fade t/r: 3/7");
}

// A fresh item for each row keeps the name and comment set at the end out of the next row's info
// text. The name stands alone until there is a comment, which follows on a new line.
void tst_BallastItem::infoText()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    auto item = makeItem();
    item->setParameter(Item::DeviceType, type);
    QCOMPARE(item->infoText(), text);
    item->setName(QStringLiteral("Hall"));
    QCOMPARE(item->nameText(), QStringLiteral("Hall"));
    item->setComment(QStringLiteral("by the door"));
    QCOMPARE(item->nameText(), QStringLiteral("Hall\nby the door"));
}

void tst_BallastItem::display_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("key");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("picture");
    QTest::newRow("inactive shows the disabled lamp") << false << 127 << -1 << QColor(212, 212, 212) << true;
    QTest::newRow("active at its level") << true << 127 << 127 << QColor(192, 212, 255) << true;
    // The key is still the level, but display() registers no picture under 255, so the lamp
    // decoration exists with a null pixmap.
    QTest::newRow("active, level 255: no picture") << true << 255 << 255 << QColor(192, 212, 255) << false;
}

void tst_BallastItem::display()
{
    QFETCH(bool, active);
    QFETCH(int, level);
    QFETCH(int, key);
    QFETCH(QColor, color);
    QFETCH(bool, picture);
    QPixmap disabled(8, 8);
    disabled.fill(Qt::gray);
    QPixmap half(8, 8);
    half.fill(Qt::yellow);
    // The pictures are shared by the items rather than held by one, so they are emptied at the end
    // and later tests start without them.
    ballast_pixmaps = {{-1, disabled}, {127, half}};
    auto item = makeItem();
    item->setParameter(Item::Level, level);
    item->setActive(active);
    QCOMPARE(item->lampKey(), key);
    QCOMPARE(item->color(), color);
    QCOMPARE(item->state, int(active ? Item::Active : Item::Inactive));
    // The lamp picture is the first decoration.
    auto *lamp = qgraphicsitem_cast<QGraphicsPixmapItem *>(item->decors().value(0));
    // value(0) gives null for an empty list and the cast gives null for another kind of item; both
    // end here, before the pointer is used.
    QVERIFY(lamp);
    QCOMPARE(!lamp->pixmap().isNull(), picture);
    ballast_pixmaps.clear();
}

// The state is a set of bits. One setter adds a single error bit, setWarnings() switches three
// together, and the Active bit has to survive both.
void tst_BallastItem::warningsAreStates()
{
    auto item = makeItem();
    item->setActive(true);
    item->setWarningAddress(true);
    QCOMPARE(item->state, int(Item::Active | Item::ErrorAddress));
    item->setWarnings(true);
    QCOMPARE(item->state, int(Item::Active | Item::ErrorID | Item::ErrorAddress | Item::ErrorRealAddress));
    item->setWarnings(false);
    QCOMPARE(item->state, int(Item::Active));
}

// The dropped text is an address and a device type, joined by a semicolon. A type of -1 is
// accepted, an address of -1 or 99 is not, and there must be exactly two parts.
void tst_BallastItem::drops_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matched");
    QTest::newRow("12;6") << "12;6" << true;
    QTest::newRow("0;-1") << "0;-1" << true;
    QTest::newRow("12") << "12" << false;
    QTest::newRow("1;2;3") << "1;2;3" << false;
    QTest::newRow("99;6: no short address") << "99;6" << false;
    QTest::newRow("-1;6") << "-1;6" << false;
    QTest::newRow("words") << "Hall;lamp" << false;
    QTest::newRow("empty parts") << ";" << false;
    QTest::newRow("nothing") << "" << false;
}

void tst_BallastItem::drops()
{
    QFETCH(QString, text);
    QFETCH(bool, matched);
    QGraphicsScene scene;
    auto item = makeItem();
    // The scene now owns the item too. The item is declared after the scene and so dies first,
    // leaving its scene as it does; a check that returns early therefore does not delete it twice.
    scene.addItem(item.get());
    QMimeData mime;
    mime.setText(text);
    QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
    drop.setMimeData(&mime);
    drop.setProposedAction(Qt::CopyAction);
    drop.setPossibleActions(Qt::CopyAction | Qt::MoveAction);
    // A new event counts as accepted. Clearing that first means that an accepted drop can only be
    // the work of the handler.
    drop.ignore();
    QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
    enter.setMimeData(&mime);
    enter.setPossibleActions(Qt::CopyAction | Qt::MoveAction);
    scene.sendEvent(item.get(), &enter);
    // The move action is expected in each row, even for text that matches nothing; whether the
    // text is usable shows only at the drop.
    QCOMPARE(enter.dropAction(), Qt::MoveAction);
    scene.sendEvent(item.get(), &drop);
    QCOMPARE(drop.isAccepted(), matched);
    QCOMPARE(item->active, matched);
    if (matched) {
        const QStringList parts = text.split(';');
        QCOMPARE(item->parameter(Item::RealAddress), parts.at(0).toInt());
        QCOMPARE(item->parameter(Item::DeviceType), parts.at(1).toInt());
    } else {
        // A refused drop leaves both values as record() set them.
        QCOMPARE(item->parameter(Item::RealAddress), 9);
        QCOMPARE(item->parameter(Item::DeviceType), int(Item::LEDModule));
    }
    // Hands the item back to the unique_ptr as its only owner.
    scene.removeItem(item.get());
}

void tst_BallastItem::parametersRecordLayout()
{
    Item item(4, 12, record());
    item.setParameter(Item::ID, 5);  // replacing keeps the value's place
    item.setScenes(QList<BallastItem::Scene>{{QStringLiteral("Évening"), 127}});
    NBBinaryStream<NBByteArray> in(item.parametersRecord());
    qint32 n = 0;
    in >> n;
    // The groups are not counted here; their mask follows the scenes at the end of the record.
    QCOMPARE(n, 11);
    // The index in ascending key order: ID, Address, RealAddress, Level,
    // ..., DeviceType; each points at its value's place in the order the
    // parameters were first stored (ID, Address, DeviceType, RealAddress, ...).
    QList<QPair<qint32, qint32>> index;
    for (int i = 0; i < n; ++i) {
        qint32 position = 0, key = 0;
        in >> position >> key;
        index.append({position, key});
    }
    // Each pair is position, then key. RealAddress, key 4, points at position 3, because
    // DeviceType was stored before it although its key, 256, is larger.
    QCOMPARE(index.mid(0, 4), (QList<QPair<qint32, qint32>>{{0, 1}, {1, 2}, {3, 4}, {4, 8}}));
    QCOMPARE(index.at(6), (QPair<qint32, qint32>{2, 256}));
    qint32 m = 0;
    in >> m;
    QCOMPARE(m, 11);
    QList<qint32> values;
    for (int i = 0; i < m; ++i) {
        qint32 v = 0;
        in >> v;
        values.append(v);
    }
    QCOMPARE(values.mid(0, 5), (QList<qint32>{5, 12, 6, 9, 127}));
    qint32 s = 0, k = 0;
    in >> s >> k;
    // One scene was given, yet 16 are written. The name length counts UTF-16 units, 7 for this
    // name.
    QCOMPARE(s, 16);
    QCOMPARE(k, 7);
    quint16 first = 0;
    in >> first;
    QCOMPARE(first, quint16(0xC9));  // É as one UTF-16 unit
}

void tst_BallastItem::parametersRoundTrip()
{
    auto a = makeItem();
    a->setName(QStringLiteral("Hall"));
    a->setComment(QStringLiteral("near the stairs"));
    a->setGroups(0x8421);
    a->setSceneName(2, QStringLiteral("Night"));
    a->saveToProperties();

    Item b(0, 0, BallastData());
    // Assigns the property storage part alone. The parameters, scenes and groups of b stay at
    // their defaults, so the matches below can only come from loadFromProperties().
    static_cast<PropertyStorage &>(b) = static_cast<const PropertyStorage &>(*a);
    b.loadFromProperties();
    QCOMPARE(b.parameters, a->parameters);
    QCOMPARE(b.scenes, a->scenes);
    QCOMPARE(b.groups, a->groups);
    QCOMPARE(b.name, a->name);
    QCOMPARE(b.comment, a->comment);
    // Comparing the bytes also covers the order in which the values are stored, which comparing
    // the maps does not.
    QCOMPARE(b.parametersRecord(), a->parametersRecord());

    // An empty record changes the name and the comment only.
    Item c(0, 0, BallastData());
    const auto before = c.parameters;
    c.addProperty(QStringLiteral("_name"), QStringLiteral("Stairs"));
    c.addProperty(QStringLiteral("_parameters"), QByteArray());
    c.loadFromProperties();
    QCOMPARE(c.name, QStringLiteral("Stairs"));
    QCOMPARE(c.parameters, before);
}

void tst_BallastItem::forgedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    // ID 77 and level 200, one scene, and the groups. The invalid rows built from it change one
    // thing each, so each shows the refusal of that one flaw.
    Forged good;
    good.index = {{0, 1}, {1, 8}};
    good.values = {77, 200};
    good.sceneCount = 1;
    good.scenes = {{QStringLiteral("x"), 5}};
    QTest::newRow("a short but sound record") << good.bytes() << true;

    Forged f = good;
    f.index = {{2, 1}, {1, 8}};
    QTest::newRow("value index past the values") << f.bytes() << false;
    f = good;
    f.index = {{-1, 1}, {1, 8}};
    QTest::newRow("negative value index") << f.bytes() << false;
    f = good;
    f.nameLength = 0x7FFFFFFF;
    QTest::newRow("name longer than the record") << f.bytes() << false;
    f = good;
    f.nameLength = 3;  // the name has 1 unit: 2 of level and groups taken
    QTest::newRow("name length over the level") << f.bytes() << false;
    f = good;
    // The keys are single bits; 3 would be ID and Address at once.
    f.index = {{0, 3}, {1, 8}};
    QTest::newRow("no such parameter") << f.bytes() << false;
    f = good;
    f.index = {{0, 16}, {1, 8}};
    QTest::newRow("groups are no value") << f.bytes() << false;
    f = good;
    f.index = {{0, 8}, {1, 8}};
    QTest::newRow("one key twice") << f.bytes() << false;
    f = good;
    f.groups = false;
    QTest::newRow("no groups") << f.bytes() << false;
    f = good;
    f.sceneCount = 5;
    QTest::newRow("fewer scenes than counted") << f.bytes() << false;
    // Little-endian, these bytes are the count 0x7FFFFFFF, and those of the next row are -1.
    QTest::newRow("map count past the end") << QByteArray::fromHex("ffffff7f") << false;
    QTest::newRow("negative map count") << QByteArray::fromHex("ffffffff") << false;
    // The index count and two pairs take 4 + 16 = 20 bytes, so 22 bytes end inside the count of
    // the values.
    QTest::newRow("cut in the values") << good.bytes().left(22) << false;
    QTest::newRow("one byte") << QByteArray("\x01", 1) << false;
}

void tst_BallastItem::forgedRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    auto item = makeItem();
    // Differs from the 0xFFFF in the forged record, so groups taken from a refused record would
    // show.
    item->setGroups(0x0102);
    const auto parameters = item->parameters;
    const auto scenes = item->scenes;
    QVERIFY(Item::readParameters(bytes, nullptr) == valid);
    item->addProperty(QStringLiteral("_parameters"), bytes);
    // Must come before the load that warns. QtTest also fails the test if the announced message
    // never arrives, so the warning itself is checked.
    if (!valid)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[BallastItem::loadFromProperties\\] Warning: damaged"));
    item->loadFromProperties();
    if (valid) {
        QCOMPARE(item->parameter(Item::ID), 77);
        QCOMPARE(item->parameter(Item::Level), 200);
        // A valid record replaces the whole parameter map: of the eleven parameters only the two
        // it carries remain. Scenes beyond its count are kept, though.
        QCOMPARE(item->parameters.size(), 2);
        QCOMPARE(item->scenes.at(0), (Item::Scene{QStringLiteral("x"), 5}));
        QCOMPARE(item->scenes.mid(1), scenes.mid(1));
        QCOMPARE(item->groups, quint16(0xFFFF));
    } else {
        // A damaged record must change nothing, not even the fields that stood before the damage.
        QCOMPARE(item->parameters, parameters);
        QCOMPARE(item->scenes, scenes);
        QCOMPARE(item->groups, quint16(0x0102));
    }
}

// Level stops at 254 while the power-on and maximum levels may reach 255, so the same number is
// cut for one parameter and kept for another. An ID has a lower limit of 0 and passes 1000
// unchanged.
void tst_BallastItem::boundedValues_data()
{
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bounded");
    QTest::newRow("level 300") << int(Item::Level) << 300 << 254;
    QTest::newRow("level 255") << int(Item::Level) << 255 << 254;
    QTest::newRow("level -3") << int(Item::Level) << -3 << 0;
    QTest::newRow("address 64") << int(Item::Address) << 64 << 63;
    QTest::newRow("address -1") << int(Item::Address) << -1 << 0;
    QTest::newRow("ID -1") << int(Item::ID) << -1 << 0;
    QTest::newRow("ID 1000") << int(Item::ID) << 1000 << 1000;
    QTest::newRow("fade time 16") << int(Item::FadeTime) << 16 << 15;
    QTest::newRow("power-on 255 (keep the last level)") << int(Item::PowerOnLevel) << 255 << 255;
    QTest::newRow("max level 400") << int(Item::MaxLevel) << 400 << 255;
}

void tst_BallastItem::boundedValues()
{
    QFETCH(int, parameter);
    QFETCH(int, value);
    QFETCH(int, bounded);
    QCOMPARE(Item::bounded(Item::BallastParameter(parameter), value), bounded);
}

// Supplies the application object, which must exist before display() makes its pixmaps.
QTEST_MAIN(tst_BallastItem)
#include "tst_ballastitem.moc"
