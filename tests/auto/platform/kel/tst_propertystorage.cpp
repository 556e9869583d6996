/*
 * Checks a list of named properties: adding, finding, removing and merging by name, its shared
 * copies, the enum, file and folder values it carries, and its byte form in a QDataStream. Several
 * tests start from sample(), while the merge test and the tests of single records build their own
 * input. In the stream a count comes first, then one byte array per property, which holds numbered
 * chunks: 1 name, 2 comment, 3 value, 4 flags. Where values are streamed, writer and reader set
 * the same stream version, because the encoding of a QVariant depends on it.
 */
#include <QtTest>

#include <kel/chunkstream.h>
#include <kel/keltypes.h>
#include <kel/propertystorage.h>

// Qt Test runs the private slots in the order declared and calls a slot ending in _data first to
// supply the rows for its namesake, so such a pair must be renamed together.
class tst_PropertyStorage : public QObject
{
    Q_OBJECT
private slots:
    void addReplacesByName();
    void twoOfOneName();
    void lookups();
    void removeByFlag();
    void sharing();
    void updateProperties_data();
    void updateProperties();
    void parsePropertyLine_data();
    void parsePropertyLine();
    void enumSelection();
    void variantTypes();
    void streamRoundTrip();
    void streamForm();
    void streamSkipsUnknownChunks();
    void streamDamaged_data();
    void streamDamaged();
    void streamHostileValue_data();
    void streamHostileValue();
    void qlistForm();
};

// The order of the adds matters: lookups() expects these six names in just this order when it
// iterates.
static PropertyStorage sample()
{
    PropertyStorage s;
    s.addProperty("name", QStringLiteral("lamp"), "block name", 0);
    s.addProperty("id", 7);
    // The second argument is the selected index, counted from 0, so this selects "USB 2.0", which
    // streamRoundTrip() looks for after reading.
    KEL::Enum e({"USB 1.1", "USB 2.0", "USB 3.0"}, 1);
    s.addProperty("USB Version", QVariant::fromValue(e), "USB Version", 1);
    s.addProperty("tql studio", QVariant::fromValue(KEL::File("tqlstudio", QString(), true, false)),
                  "Tql studio path", 3);
    s.addProperty("folder", QVariant::fromValue(KEL::Dir("/tmp/x")));
    s.addProperty("__id__", 12, QString(), 6);
    return s;
}

void tst_PropertyStorage::addReplacesByName()
{
    PropertyStorage s;
    s.addProperty("a", 1);
    s.addProperty("b", 2);
    // Adding a name that exists overwrites value, comment and flags in place: the count stays 2
    // and "a" keeps index 0, ahead of "b".
    s.addProperty("a", "x", "c", 4);
    QCOMPARE(s.count(), 2);
    QCOMPARE(s.at(0).name, QStringLiteral("a"));
    QCOMPARE(s.at(0).value, QVariant("x"));
    QCOMPARE(s.at(0).comment, QStringLiteral("c"));
    QCOMPARE(s.at(0).flags, 4);
    QCOMPARE(s.at(1).name, QStringLiteral("b"));
}

void tst_PropertyStorage::twoOfOneName()
{
    // A stored property kept beside an offered one of its name: both stay,
    // name lookups act on the first.
    const PropertyStorage s(
        QList<PropertyStorage::Property>{{"level", "high"}, {"b", 2}, {"level", 7, "offered", 0x1000}});
    QCOMPARE(s.count(), 3);
    QCOMPARE(s.propertyValueByName("level"), QVariant("high"));
    QCOMPARE(s.indexOf("level"), 0);
    // A map has room for one value per key, so the first "level" must win here as it does in the
    // lookups. Plain inserts in list order would leave 7.
    QCOMPARE(s.toVariantMap().value("level"), QVariant("high"));
    PropertyStorage changed = s;
    QVERIFY(changed.setPropertyValue("level", "low"));
    QCOMPARE(changed.at(0).value, QVariant("low"));
    QCOMPARE(changed.at(2).value, QVariant(7));
    // appendProperty() does not look for the name, so "b" now stands at index 1 and index 3. The
    // addProperty() that follows replaces only the first of them.
    changed.appendProperty({"b", 3});
    QCOMPARE(changed.count(), 4);
    changed.addProperty("b", 4);
    QCOMPARE(changed.at(1).value, QVariant(4));
    QCOMPARE(changed.at(3).value, QVariant(3));
    // Only the first "level" goes, and the one holding 7 then becomes the one found by name.
    QVERIFY(changed.removeProperty("level"));
    QCOMPARE(changed.propertyValueByName("level"), QVariant(7));
}

void tst_PropertyStorage::lookups()
{
    PropertyStorage s = sample();
    QVERIFY(s.isPropertyExists("id"));
    QVERIFY(!s.isPropertyExists("missing"));
    // A missing name gives an invalid value or property, so callers can tell it from a stored one
    // with isValid().
    QVERIFY(!s.propertyValueByName("missing").isValid());
    QVERIFY(!s.propertyByName("missing").isValid());
    QCOMPARE(s.propertyByName("name").comment, QStringLiteral("block name"));
    QVERIFY(s.setPropertyValue("id", 9));
    QCOMPARE(s.propertyValueByName("id").toInt(), 9);
    // Setting a value never adds a property: an unknown name returns false and the list stays as
    // it was.
    QVERIFY(!s.setPropertyValue("missing", 1));
    QVERIFY(!s.isPropertyExists("missing"));
    QVariantMap map = s.toVariantMap();
    QCOMPARE(map.value("id").toInt(), 9);
    // The map hands over its entries in key order, so "a" comes first although it is written
    // second.
    PropertyStorage fromMap(QVariantMap{{"b", 2}, {"a", 1}});
    QCOMPARE(fromMap.count(), 2);
    QCOMPARE(fromMap.at(0).name, QStringLiteral("a"));
    QCOMPARE(fromMap.at(0).flags, 0);
    QStringList names;
    for (const PropertyStorage::Property &p : s)
        names << p.name;
    QCOMPARE(names, QStringList({"name", "id", "USB Version", "tql studio", "folder", "__id__"}));
}

void tst_PropertyStorage::removeByFlag()
{
    PropertyStorage s;
    s.addProperty("a", 1, QString(), 0x1000);
    s.addProperty("b", 1, QString(), 4);
    s.addProperty("c", 1, QString(), 0x1004);
    s.addProperty("d", 1);
    // The match is by bit, not by the whole number: 0x1004 contains 0x1000 and goes, while 4 and a
    // property added without flags stay.
    s.removePropertiesByFlag(0x1000);
    QCOMPARE(s.count(), 2);
    QCOMPARE(s.at(0).name, QStringLiteral("b"));
    QCOMPARE(s.at(1).name, QStringLiteral("d"));
}

// A copy shares its data until one side is changed. The add separates b first, so a does not see
// the new property.
void tst_PropertyStorage::sharing()
{
    PropertyStorage a = sample();
    PropertyStorage b = a;
    QVERIFY(a.isSharedWith(b));
    b.addProperty("new", 1);
    QVERIFY(!a.isSharedWith(b));
    QVERIFY(!a.isPropertyExists("new"));
}

void tst_PropertyStorage::updateProperties_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("names");
    // The result follows the order of the source: id, mode, name. The property that only the
    // stored side has comes last, or is dropped.
    QTest::newRow("keep extra") << int(PropertyStorage::KeepExtra)
                                << QStringList({"id", "mode", "name", "user"});
    QTest::newRow("drop extra") << int(PropertyStorage::DropExtra) << QStringList({"id", "mode", "name"});
}

// Merges a stored list with a source that defines what should exist. Order, comment and flags come
// from the source; the stored value is kept when its type still matches.
void tst_PropertyStorage::updateProperties()
{
    QFETCH(int, mode);
    QFETCH(QStringList, names);
    PropertyStorage stored;
    stored.addProperty("user", "mine");
    stored.addProperty("name", "kitchen", "old comment", 0);
    // The source has an int under this name, so the stored text cannot be kept and the result is
    // the source's 0.
    stored.addProperty("id", QStringLiteral("text now"));  // type changed in source
    KEL::Enum oldEnum({"a", "b", "c"});
    oldEnum.selectName("c");
    stored.addProperty("mode", QVariant::fromValue(oldEnum));

    PropertyStorage source;
    source.addProperty("id", 0, "address", 1);
    // Here "a" is selected and the names differ from the stored list, so the test can tell whether
    // the user's choice or the source's survives.
    source.addProperty("mode", QVariant::fromValue(KEL::Enum({"c", "a"}, 1)));
    source.addProperty("name", QString(), "new comment", 2);

    stored.updateProperties(source, mode);
    QStringList got;
    for (const auto &p : stored)
        got << p.name;
    QCOMPARE(got, names);
    QCOMPARE(stored.propertyValueByName("id"), QVariant(0));  // other type: source value
    QCOMPARE(stored.propertyByName("id").flags, 1);
    QCOMPARE(stored.propertyValueByName("name"), QVariant("kitchen"));
    QCOMPARE(stored.propertyByName("name").comment, QStringLiteral("new comment"));
    QCOMPARE(stored.propertyByName("name").flags, 2);
    // The selection is carried over by name, not by index: "c" was index 2 in the stored list and
    // is index 0 in the new one. Keeping the number 2 would point past the two names.
    const KEL::Enum e = stored.propertyValueByName("mode").value<KEL::Enum>();
    QCOMPARE(e.names(), QStringList({"c", "a"}));
    QCOMPARE(e.selectedName(), QStringLiteral("c"));
}

// The letter in brackets picks the type of the value: s text, n int, f double, b bool, l string
// list. Without brackets the type is text, and spaces around the line are dropped.
void tst_PropertyStorage::parsePropertyLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("text") << "name(s)"
                          << "name" << int(QMetaType::QString);
    QTest::newRow("int") << "id(n)"
                         << "id" << int(QMetaType::Int);
    QTest::newRow("real") << " length(f) "
                          << "length" << int(QMetaType::Double);
    QTest::newRow("bool") << "on(b)"
                          << "on" << int(QMetaType::Bool);
    QTest::newRow("list") << "items(l)"
                          << "items" << int(QMetaType::QStringList);
    QTest::newRow("no type") << "plain"
                             << "plain" << int(QMetaType::QString);
    // A blank line is not an error: it gives an empty name and an invalid value, whose type is
    // UnknownType.
    QTest::newRow("blank") << "  "
                           << "" << int(QMetaType::UnknownType);
}

void tst_PropertyStorage::parsePropertyLine()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(int, type);
    const PropertyStorage::Property p = PropertyStorage::parsePropertyLine(line);
    QCOMPARE(p.name, name);
    QCOMPARE(p.value.userType(), type);
    QCOMPARE(p.flags, 0);
}

// append() returns the index of the new entry but selects nothing, so the selection stays -1 until
// a select call succeeds. A failed selectName() leaves the previous selection in place.
void tst_PropertyStorage::enumSelection()
{
    KEL::Enum e;
    QCOMPARE(e.append("pack"), 0);
    QCOMPARE(e.append("unpack"), 1);
    QCOMPARE(e.selectedValue(), -1);
    QVERIFY(e.selectedName().isEmpty());
    QVERIFY(e.selectName("unpack"));
    QCOMPARE(e.selectedValue(), 1);
    QVERIFY(!e.selectName("other"));
    QCOMPARE(e.selectedValue(), 1);
    // With two entries the valid indexes are 0 and 1, so 5 is refused.
    QVERIFY(!e.selectValue(5));
    QVERIFY(e.selectValue(0));
    // QVariant can turn a custom type into text only through a registered converter, which here
    // gives the selected name.
    QCOMPARE(QVariant::fromValue(e).toString(), QStringLiteral("pack"));
}

void tst_PropertyStorage::variantTypes()
{
    // QVariant writes a custom type to a stream by its name, so these names must lead back to the
    // same types or stored values could not be read.
    QVERIFY(QMetaType::type("KEL::Enum") == qMetaTypeId<KEL::Enum>());
    QVERIFY(QMetaType::type("KEL::File") == qMetaTypeId<KEL::File>());
    QVERIFY(QMetaType::type("KEL::Dir") == qMetaTypeId<KEL::Dir>());
    // The two variants hold separate objects with equal fields, so they must compare by content.
    // Comparing whole storages in the stream tests relies on this.
    const QVariant a = QVariant::fromValue(KEL::File("a.ino", "*.ino", false, true));
    QVERIFY(a == QVariant::fromValue(KEL::File("a.ino", "*.ino", false, true)));
    QVERIFY(a != QVariant::fromValue(KEL::File("b.ino", "*.ino", false, true)));
}

void tst_PropertyStorage::streamRoundTrip()
{
    const PropertyStorage s = sample();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << s;
    }
    PropertyStorage read;
    // Reading must replace what the storage held; if this entry survived, the comparison with s
    // would fail.
    read.addProperty("stale", 1);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // The reader must use up exactly the bytes written, or data that follows a storage in the same
    // stream would be misread.
    QVERIFY(in.atEnd());
    QCOMPARE(read, s);
    QCOMPARE(read.propertyValueByName("USB Version").value<KEL::Enum>().selectedName(),
             QStringLiteral("USB 2.0"));
    QCOMPARE(read.propertyValueByName("tql studio").value<KEL::File>().path, QStringLiteral("tqlstudio"));
    QVERIFY(read.propertyValueByName("tql studio").value<KEL::File>().relative);

    // Empty storage: the count 0 alone.
    QByteArray empty;
    {
        QDataStream out(&empty, QIODevice::WriteOnly);
        // No version is set because a qint32 takes the same four bytes in each stream version.
        out << PropertyStorage();
    }
    QCOMPARE(empty, QByteArray(4, '\0'));
}

// Takes the bytes apart without the storage's own reader, so a change of format shows even when
// writer and reader change together.
void tst_PropertyStorage::streamForm()
{
    PropertyStorage s;
    s.addProperty("n", 5, "c", 2);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << s;
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    qint32 count = 0;
    QByteArray record;
    in >> count >> record;
    QCOMPARE(count, 1);
    // Each record opens with this byte. The casts matter because char may be signed, and 0x82
    // would then compare as -126.
    QCOMPARE(quint8(record.at(0)), quint8(0x82));
    ChunkStream cs;
    QVERIFY(cs.setSource(record));
    QList<quint32> ids;
    // Walking the chunks checks their order in the record. The value() calls below find a chunk by
    // id, so they still work after the walk has reached the end.
    while (cs.read())
        ids << cs.id();
    QCOMPARE(ids, QList<quint32>({1, 2, 3, 4}));
    QString name;
    QVariant value;
    qint32 flags = 0;
    QVERIFY(cs.value(1, name));
    QVERIFY(cs.value(3, value));
    QVERIFY(cs.value(4, flags));
    QCOMPARE(name, QStringLiteral("n"));
    QCOMPARE(value, QVariant(5));
    QCOMPARE(flags, 2);
}

void tst_PropertyStorage::streamSkipsUnknownChunks()
{
    // One property written by a newer program: an unknown chunk in the middle
    // and a repeated flags chunk whose later value counts.
    ChunkStream cs;
    // The comment chunk stands after value and flags, so the reader may not rely on the order in
    // which the storage writes. Chunk 4 appears with 1 and then with 6, and 6 is the result.
    cs.add(1, QStringLiteral("mode"))
        .add(9, QStringLiteral("from the future"))
        .add(3, QVariant::fromValue(KEL::Enum({"x", "y"}, 1)))
        .add(4, qint32(1))
        .add(2, QStringLiteral("comment"))
        .add(4, qint32(6));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << qint32(1) << cs.data();
    }
    PropertyStorage read;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).name, QStringLiteral("mode"));
    QCOMPARE(read.at(0).comment, QStringLiteral("comment"));
    QCOMPARE(read.at(0).flags, 6);
    QCOMPARE(read.at(0).value.value<KEL::Enum>().selectedName(), QStringLiteral("y"));
}

void tst_PropertyStorage::streamDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << sample();
    }
    // The count takes four bytes, and only two are there.
    QTest::newRow("short count") << QByteArray::fromHex("0000");
    // Read as a signed 32-bit number, this count is -1.
    QTest::newRow("negative count") << QByteArray::fromHex("ffffffff");
    // The count claims 2147483647 records and none follows.
    QTest::newRow("forged count") << QByteArray::fromHex("7fffffff");
    // The cut falls in the last record, whose stated length then reaches past the end of the data.
    QTest::newRow("cut record") << good.left(good.size() - 3);
    QTest::newRow("forged record length") << QByteArray::fromHex("00000001"
                                                                 "7ffffff0"
                                                                 "82");
    QTest::newRow("wrong leading byte") << QByteArray::fromHex("00000001"
                                                               "00000003"
                                                               "810100");
    QTest::newRow("chunk past end") << QByteArray::fromHex("00000001"
                                                           "00000003"
                                                           "820105");
}

// Damage anywhere empties the whole storage. In the cut record row five whole properties come
// before the damaged one, and they must go too, along with the entry that was there before
// reading.
void tst_PropertyStorage::streamDamaged()
{
    QFETCH(QByteArray, bytes);
    PropertyStorage read;
    read.addProperty("stale", 1);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    in >> read;
    QVERIFY(in.status() != QDataStream::Ok);
    QVERIFY(read.isEmpty());
}

void tst_PropertyStorage::streamHostileValue_data()
{
    // Value chunks that Qt's readers would not survive.
    QTest::addColumn<QByteArray>("value");
    // Type id 0x4000007f - 97, found by the fuzz harnesses (tests/fuzz): Qt
    // looks it up in its type table without a bound.
    QTest::newRow("type id that no type has") << QByteArray::fromHex("4000007f00"
                                                                     "0000000000000000");
    // An enumeration by name whose name list states 0x7fffffff entries:
    // Qt's list reader reserves room for them first.
    QTest::newRow("enumeration with a forged name count") << QByteArray::fromHex("0000007f00"
                                                                                 "0000000a"
                                                                                 "4b454c3a3a456e756d00"
                                                                                 "7fffffff"
                                                                                 "0000000000000000");
}

void tst_PropertyStorage::streamHostileValue()
{
    // The property is kept, with an invalid value; the storage reads on.
    QFETCH(QByteArray, value);
    ChunkStream cs;
    cs.add(1, QStringLiteral("p"));
    // addRaw() puts the bytes into the chunk as they stand, so the reader meets a malformed value
    // inside an otherwise well-formed record.
    cs.addRaw(3, value);
    cs.add(4, qint32(2));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << qint32(1) << cs.data();
    }
    PropertyStorage read;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    in >> read;
    // Unlike the damaged streams above, the record and its chunks are whole here, so a bad value
    // costs only itself and the stream stays usable.
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).name, QStringLiteral("p"));
    // The flags chunk follows the bad value, so reading 2 shows that the reader found the next
    // chunk by the stated length and not by where decoding stopped.
    QCOMPARE(read.at(0).flags, 2);
    QVERIFY(!read.at(0).value.isValid());
}

void tst_PropertyStorage::qlistForm()
{
    // A list of properties has the storage's byte form.
    const PropertyStorage s = sample();
    QByteArray a, b;
    {
        QDataStream out(&a, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_12);
        out << s;
        QDataStream out2(&b, QIODevice::WriteOnly);
        out2.setVersion(QDataStream::Qt_5_12);
        out2 << s.toList();
    }
    // Equal bytes let a property list and a storage be written as one and read as the other.
    QCOMPARE(a, b);
    QList<PropertyStorage::Property> list;
    QDataStream in(b);
    in.setVersion(QDataStream::Qt_5_12);
    in >> list;
    QCOMPARE(PropertyStorage(list), s);

    // The list reader has to treat a false count as the storage reader does: set an error status
    // and leave the list empty.
    QList<PropertyStorage::Property> forged;
    QDataStream bad(QByteArray::fromHex("7fffffff"));
    bad >> forged;
    QVERIFY(bad.status() != QDataStream::Ok);
    QVERIFY(forged.isEmpty());
}

// Runs without an application object, which is enough because no test here uses widgets or an
// event loop.
QTEST_APPLESS_MAIN(tst_PropertyStorage)
#include "tst_propertystorage.moc"
