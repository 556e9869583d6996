/*
 * Checks the binary stream's exact byte layout, its round trips and its handling of short, forged
 * or damaged input. Values are written to one stream, and a second stream reads them back from the
 * bytes of the first. Plain values carry no type tag, so reads must follow the order and types of
 * the writes. Input that runs out or contradicts itself sets an error flag that stays set, and the
 * target is reset instead of keeping its old value. Variants differ: content that cannot be turned
 * into a value gives an invalid variant without an error, and reading goes on behind it.
 */
#include <QtTest>

#include <neb/nbbinarystream.h>
#include <neb/nbcontainers.h>
#include <neb/nbvariant.h>

class tst_NBBinaryStream : public QObject
{
    Q_OBJECT
private slots:
    void byteForms_data();
    void byteForms();
    void roundTrip();
    void shortInput_data();
    void shortInput();
    void partialNumber();
    void forgedCounts_data();
    void forgedCounts();
    void textCutAtNul();
    void mapForm();
    void mapDamaged_data();
    void mapDamaged();
    void variant_data();
    void variant();
    void variantUnknownType();
    void variantRefused_data();
    void variantRefused();
};

// Writes one value to a fresh stream and gives back its bytes. The local stream ends with the
// call, so the result is a byte array of its own.
template <class T>
static QByteArray bytesOf(const T &value)
{
    NBBinaryStream<> s;
    s << value;
    return QByteArray(s.data());
}

void tst_NBBinaryStream::byteForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    // Numbers are written low byte first: 13 is 0x0000000d and gives 0d 00 00 00.
    QTest::newRow("int32") << bytesOf(qint32(13)) << QByteArray::fromHex("0d000000");
    QTest::newRow("int32 -2") << bytesOf(qint32(-2)) << QByteArray::fromHex("feffffff");
    QTest::newRow("uint16") << bytesOf(quint16(0x1234)) << QByteArray::fromHex("3412");
    QTest::newRow("uint64") << bytesOf(quint64(0x0102030405060708ull))
                            << QByteArray::fromHex("0807060504030201");
    QTest::newRow("bool") << bytesOf(true) << QByteArray::fromHex("01");
    // The eight bytes of an IEEE double, also low byte first: 1.0 is 0x3ff0000000000000, so 3f
    // comes last.
    QTest::newRow("double 1.0") << bytesOf(1.0) << QByteArray::fromHex("000000000000f03f");
    // Text is a 32-bit count followed by UTF-16 units. The count is in units, not bytes: "Ab" has
    // count 2 and then takes four bytes.
    QTest::newRow("text") << bytesOf(QStringLiteral("Ab"))
                          << QByteArray::fromHex("020000004100"
                                                 "6200");
    // The letter is U+044F, one unit stored as 4f 04, so the count is 1 although UTF-8 would need
    // two bytes.
    QTest::newRow("text non-ASCII") << bytesOf(QString::fromUtf8("я")) << QByteArray::fromHex("010000004f04");
    QTest::newRow("empty text") << bytesOf(QString()) << QByteArray::fromHex("00000000");
    // A character literal is written as text, with the same bytes as the QString row above, and
    // not as a byte array.
    QTest::newRow("literal") << bytesOf("Ab")
                             << QByteArray::fromHex("020000004100"
                                                    "6200");
    // Here the count is in bytes, and the bytes follow as they are.
    QTest::newRow("byte array") << bytesOf(QByteArray("xy")) << QByteArray::fromHex("020000007879");
    // The first number counts the strings; each string then brings its own count and units.
    QTest::newRow("string list") << bytesOf(QStringList({"a"}))
                                 << QByteArray::fromHex("01000000"
                                                        "01000000"
                                                        "6100");
    // A date-time is seven 32-bit numbers from year to millisecond. 2024 is 0x7e8, hence e8 07 00
    // 00, and 999 is 0x3e7, hence e7 03 00 00. The seven values differ, so a swapped pair of
    // fields would show.
    NBDateTime dt;
    dt.year = 2024;
    dt.month = 2;
    dt.day = 29;
    dt.hour = 23;
    dt.minute = 59;
    dt.second = 58;
    dt.msec = 999;
    QTest::newRow("date-time") << bytesOf(dt)
                               << QByteArray::fromHex("e8070000"
                                                      "02000000"
                                                      "1d000000"
                                                      "17000000"
                                                      "3b000000"
                                                      "3a000000"
                                                      "e7030000");
    QTest::newRow("vector") << bytesOf(NBVector<qint32>({1, 2}))
                            << QByteArray::fromHex("02000000"
                                                   "01000000"
                                                   "02000000");
    // A pair has neither a count nor padding: one byte for the first value is followed directly by
    // two for the second.
    QTest::newRow("pair") << bytesOf(NBPair<quint8, quint16>(1, 2)) << QByteArray::fromHex("010200");
}

void tst_NBBinaryStream::byteForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // Comparing hex text makes a failure readable, as the raw bytes are mostly unprintable.
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void tst_NBBinaryStream::roundTrip()
{
    const QDateTime when(QDate(2023, 12, 31), QTime(8, 5, 3, 17));
    NBBinaryStream<> out;
    // The reads below must name the same types in the same order. One value read with the wrong
    // width would shift those after it, and the check for the end of the stream would catch a
    // difference in total length.
    out << qint8(-5) << quint8(250) << qint16(-300) << quint32(0xdeadbeef) << qint64(-1) << 2.5f << -0.125
        << false << QStringLiteral("Grüße") << NBString("raw") << QByteArray("\0\1", 2)
        << QStringList({"x", "", "z"}) << when << NBVector<QString>({"a", "b"}) << QList<double>({1.5});
    NBBinaryStream<> in(out.data());
    qint8 a;
    quint8 b;
    qint16 c;
    quint32 d;
    qint64 e;
    float f;
    double g;
    // Starts as the opposite of what was written, so a read that left it alone would be noticed.
    bool h = true;
    QString i;
    NBString j;
    QByteArray k;
    QStringList l;
    QDateTime m;
    NBVector<QString> n;
    QList<double> o;
    in >> a >> b >> c >> d >> e >> f >> g >> h >> i >> j >> k >> l >> m >> n >> o;
    QVERIFY(!in.hasError());
    QVERIFY(in.atEnd());
    QCOMPARE(a, qint8(-5));
    QCOMPARE(b, quint8(250));
    QCOMPARE(c, qint16(-300));
    QCOMPARE(d, 0xdeadbeefu);
    QCOMPARE(e, qint64(-1));
    QCOMPARE(f, 2.5f);
    QCOMPARE(g, -0.125);
    QCOMPARE(h, false);
    QCOMPARE(i, QString::fromUtf8("Grüße"));
    QCOMPARE(QString(j), QStringLiteral("raw"));
    // The explicit length keeps the leading NUL, which a plain C string would take for its end.
    QCOMPARE(k, QByteArray("\0\1", 2));
    QCOMPARE(l, QStringList({"x", "", "z"}));
    QCOMPARE(m, when);
    QCOMPARE(n, NBVector<QString>({"a", "b"}));
    QCOMPARE(o, QList<double>({1.5}));
}

void tst_NBBinaryStream::shortInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    QTest::newRow("text count cut") << QByteArray::fromHex("0200") << "text";
    // The count promises two units, or four bytes, but only one unit follows.
    QTest::newRow("text units cut") << QByteArray::fromHex("02000000"
                                                           "4100")
                                    << "text";
    // As a signed 32-bit number this count is -1. It must be refused, not taken for an empty text.
    QTest::newRow("negative text count") << QByteArray::fromHex("ffffffff") << "text";
    QTest::newRow("bytes cut") << QByteArray::fromHex("05000000"
                                                      "01")
                               << "bytes";
    // The first string "a" is complete and the second breaks off inside its count. The whole list
    // must still come back empty, so no partial result gets out.
    QTest::newRow("list element cut") << QByteArray::fromHex("02000000"
                                                             "01000000"
                                                             "6100"
                                                             "0100")
                                      << "list";
    QTest::newRow("date-time cut") << QByteArray::fromHex("e8070000"
                                                          "02000000")
                                   << "date";
}

// Each target starts with a stale value, so the checks tell a reset target from one that the
// failed read did not touch.
void tst_NBBinaryStream::shortInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    NBBinaryStream<> in(bytes);
    if (kind == "text") {
        QString v = "stale";
        in >> v;
        QVERIFY(v.isEmpty());
    } else if (kind == "bytes") {
        QByteArray v = "stale";
        in >> v;
        QVERIFY(v.isEmpty());
    } else if (kind == "list") {
        QStringList v{"stale"};
        in >> v;
        QVERIFY(v.isEmpty());
    } else {
        NBDateTime v = NBDateTime::currentDateTime();
        in >> v;
        QVERIFY(v == NBDateTime());
    }
    QVERIFY(in.hasError());
    // The flag stays: later reads give defaults.
    qint32 after = 7;
    in >> after;
    QCOMPARE(after, 0);
}

void tst_NBBinaryStream::partialNumber()
{
    // The two bytes present fill the low end and the missing ones count as zero, giving
    // 0x00000201. The start value -1 has all its bits set, so upper bytes that were not cleared
    // would show up as 0xffff0201.
    NBBinaryStream<> in(QByteArray::fromHex("0102"));
    qint32 v = -1;
    in >> v;
    QVERIFY(in.hasError());
    QCOMPARE(v, 0x0201);
    // Braces are needed here: with round brackets the line would declare a function instead of a
    // stream.
    NBBinaryStream<> empty{QByteArray()};
    double d = 3;
    bool b = true;
    // The first read already fails, and the second must still give false in place of the old true.
    empty >> d >> b;
    QCOMPARE(d, 0.0);
    QCOMPARE(b, false);
    QVERIFY(empty.hasError());
    NBBinaryStream<> two(QByteArray::fromHex("02"));
    two >> b;
    QVERIFY(b);  // any non-zero byte is true
}

void tst_NBBinaryStream::forgedCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    // Read as unsigned this count is 4294967295, and as signed it is -1.
    const QByteArray huge = QByteArray::fromHex("ffffffff") + QByteArray(16, 'x');
    // Low byte first this is 0x7fffffff, or 2147483647, the largest positive signed count. A test
    // for negative numbers alone would let it through, although only 16 bytes follow.
    const QByteArray big = QByteArray::fromHex("ffffff7f") + QByteArray(16, 'x');
    QTest::newRow("byte array") << huge << "bytes";
    QTest::newRow("text") << big << "text";
    QTest::newRow("string list") << huge << "strings";
    QTest::newRow("vector") << huge << "vector";
    QTest::newRow("list") << big << "list";
    QTest::newRow("map") << huge << "map";
}

void tst_NBBinaryStream::forgedCounts()
{
    // A forged count fails at once instead of allocating for it.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    NBBinaryStream<> in(bytes);
    // Starts at -1, so the comparison with 0 holds only if a branch has really read something.
    int size = -1;
    if (kind == "bytes") {
        QByteArray v;
        in >> v;
        size = v.size();
    } else if (kind == "text") {
        QString v;
        in >> v;
        size = v.size();
    } else if (kind == "strings") {
        QStringList v;
        in >> v;
        size = v.size();
    } else if (kind == "vector") {
        // The 16 bytes behind the count could fill two of these elements. The expected size is
        // still 0, because the count is judged before any element is read.
        NBVector<qint64> v;
        in >> v;
        size = v.size();
    } else if (kind == "list") {
        QList<QString> v;
        in >> v;
        size = v.size();
    } else {
        NBMap<QString, qint32> v;
        in >> v;
        size = v.size();
    }
    QVERIFY(in.hasError());
    QCOMPARE(size, 0);
    // Just the four count bytes are used up; the bytes behind them stay unread.
    QCOMPARE(in.position(), 4);
}

void tst_NBBinaryStream::textCutAtNul()
{
    // A Qt string passes through NUL-terminated UTF-8; a platform string not.
    const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    NBBinaryStream<> out;
    // The platform string comes second on purpose: it reads correctly only if the shortened text
    // before it leaves the stream at the right place.
    out << withNul << NBString(withNul);
    NBBinaryStream<> in(out.data());
    QString qt;
    NBString platform;
    in >> qt >> platform;
    QCOMPARE(qt, QStringLiteral("ab"));
    QCOMPARE(QString(platform), withNul);
}

void tst_NBBinaryStream::mapForm()
{
    NBMap<QString, qint32> map;
    map.insert("b", 2);
    map.insert("a", 1);
    // First the number of keys, then for each key its position and its text, then the number of
    // values and the values themselves. The keys come out sorted although "b" was inserted first:
    // "a" has position 0 and value 1, "b" has position 1 and value 2.
    QCOMPARE(bytesOf(map).toHex(), QByteArray::fromHex("02000000"
                                                       "00000000"
                                                       "01000000"
                                                       "6100"
                                                       "01000000"
                                                       "01000000"
                                                       "6200"
                                                       "02000000"
                                                       "01000000"
                                                       "02000000")
                                       .toHex());
    NBBinaryStream<> in(bytesOf(map));
    NBMap<QString, qint32> read;
    in >> read;
    QVERIFY(!in.hasError());
    QCOMPARE(read, map);

    // Positions need not follow key order: each key takes its value by position.
    NBBinaryStream<> swapped;
    // Key "a" has position 1 and "b" has position 0, while the values are stored as 20, 10. So "a"
    // takes the second value, 10, and "b" the first, 20. A reader that paired keys and values in
    // the order they come would swap them.
    swapped << quint32(2) << quint32(1) << QStringLiteral("a") << quint32(0) << QStringLiteral("b")
            << quint32(2) << qint32(20) << qint32(10);
    NBBinaryStream<> in2(swapped.data());
    in2 >> read;
    QCOMPARE(read.value("a"), 10);
    QCOMPARE(read.value("b"), 20);
}

void tst_NBBinaryStream::mapDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    NBBinaryStream<> counts;
    // One key but two values: the two counts have to be equal.
    counts << quint32(1) << quint32(0) << QStringLiteral("a") << quint32(2) << qint32(1) << qint32(2);
    QTest::newRow("counts differ") << QByteArray(counts.data());
    NBBinaryStream<> position;
    // With a single value, 0 is the only valid position, and this key asks for 5.
    position << quint32(1) << quint32(5) << QStringLiteral("a") << quint32(1) << qint32(1);
    QTest::newRow("position past values") << QByteArray(position.data());
    // Key count, position and text count take 4 bytes each and the letter takes 2, so 14 bytes end
    // right after the key, before the number of values.
    QTest::newRow("ends early") << QByteArray(counts.data().left(14));
}

void tst_NBBinaryStream::mapDamaged()
{
    QFETCH(QByteArray, bytes);
    // The entry from before must be gone after the failed read, not merged with whatever was read.
    NBMap<QString, qint32> read{{"stale", 1}};
    NBBinaryStream<> in(bytes);
    in >> read;
    QVERIFY(in.hasError());
    QVERIFY(read.isEmpty());
}

void tst_NBBinaryStream::variant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("int") << QVariant(-42);
    QTest::newRow("uint") << QVariant(42u);
    QTest::newRow("double") << QVariant(2.75);
    QTest::newRow("text") << QVariant(QString::fromUtf8("ключ"));
    QTest::newRow("string list") << QVariant(QStringList({"a", "b"}));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2));
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    QTest::newRow("variant map") << QVariant(QVariantMap{{"k", 1}});
}

void tst_NBBinaryStream::variant()
{
    QFETCH(QVariant, value);
    NBBinaryStream<> out;
    out << NBVariant(value);
    NBBinaryStream<> in(out.data());
    // Starts as a text, so in the "invalid" row a read that did nothing would be noticed.
    NBVariant read(QStringLiteral("stale"));
    in >> read;
    QVERIFY(!in.hasError());
    QVERIFY(in.atEnd());
    // The type is compared separately because QVariant's own equality can convert between types,
    // so equal values alone do not prove an equal type.
    QCOMPARE(read.userType(), value.userType());
    QCOMPARE(read.toQVariant(), value);
}

void tst_NBBinaryStream::variantUnknownType()
{
    // A custom type this program does not know reads as an invalid value;
    // the stream stays usable for what follows.
    NBBinaryStream<> out;
    // A variant written by hand: the content as a byte array, then the type id and, for this
    // custom type, its name. The content carries its own length, so it can be skipped without
    // being understood, and the 5 behind it still reads correctly.
    out << QByteArray("abc") << quint32(255) << QStringLiteral("No::SuchType") << qint32(5);
    NBBinaryStream<> in(out.data());
    QVariant v = 1;
    qint32 next = 0;
    in >> v >> next;
    QVERIFY(!in.hasError());
    QVERIFY(!v.isValid());
    QCOMPARE(next, 5);

    // A forged list count inside the content is refused, not reserved for.
    NBBinaryStream<> forged;
    // Inside the content the numbers follow QDataStream, high byte first, unlike the stream around
    // it. This is a count of 2147483647 strings with no bytes behind it.
    forged << QByteArray::fromHex("7fffffff") << quint32(QMetaType::QStringList);
    NBBinaryStream<> in2(forged.data());
    in2 >> v;
    QVERIFY(!v.isValid());

    // The same one level deeper: a variant list holding that string list.
    NBBinaryStream<> nested;
    // A list of one element: its type id 0x0b for a string list, a null flag, and then the huge
    // count. The eight zero bytes would pass for two empty strings, so an outer check of the
    // list's own count is not enough to refuse it.
    nested << (QByteArray::fromHex("00000001"
                                   "0000000b00"
                                   "7fffffff")
               + QByteArray(8, '\0'))
           << quint32(QMetaType::QVariantList);
    NBBinaryStream<> in3(nested.data());
    v = 1;
    in3 >> v;
    QVERIFY(!in3.hasError());
    QVERIFY(!v.isValid());
}

void tst_NBBinaryStream::variantRefused_data()
{
    // Contents (stream version 19) that Qt's readers would not survive, as
    // the fuzz harnesses (tests/fuzz) found them: they read as invalid
    // values and leave the stream usable.
    QTest::addColumn<QByteArray>("content");
    // In the two date-time rows the zone name stands behind its length in bytes, high byte first.
    // 0x2a is 42, or 21 UTF-16 units, and 0x1a is 26, or 13 units.
    QTest::addColumn<quint32>("type");
    // Date 2020-06-03, midnight, in the "zone" ../../../etc/hostname: Qt
    // would open that file as a zone file.
    QTest::newRow("date-time in a zone named by a path") << QByteArray::fromHex(
        "0000000000258578"
        "00000000"
        "03"
        "0000002a"
        "002e002e002f002e002e002f002e002e002f006500740063002f0068006f00730074006e0061006d0065")
                                                         << quint32(QMetaType::QDateTime);
    // Qt reads it with an invalid zone and crashes writing it again.
    QTest::newRow("date-time in a zone the system does not know")
        << QByteArray::fromHex("0000000000258578"
                               "00000000"
                               "03"
                               "0000001a"
                               "004e006f00770068006500720065002f004e0065007600650072")
        << quint32(QMetaType::QDateTime);
    QTest::newRow("variant list holding a type id that no type has") << QByteArray::fromHex("00000001"
                                                                                            "4000001e00"
                                                                                            "00000000")
                                                                     << quint32(QMetaType::QVariantList);
    // One level takes nine bytes: a count of 1, the type id 9 for a variant list and a null flag.
    // The content is about 1.8 MB, closed by an empty list. A reader that calls itself for each
    // level would run out of stack.
    QTest::newRow("variant lists nested 200000 deep") << QByteArray::fromHex("00000001"
                                                                             "0000000900")
                                                                 .repeated(200000)
                                                             + QByteArray::fromHex("00000000")
                                                      << quint32(QMetaType::QVariantList);
}

// The marker 5 behind the variant reads correctly only if the refused content and its type id were
// used up completely. The variant starts valid, so the refusal has to replace its old value.
void tst_NBBinaryStream::variantRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(quint32, type);
    NBBinaryStream<> out;
    out << content << type << qint32(5);
    NBBinaryStream<> in(out.data());
    QVariant v = 1;
    qint32 next = 0;
    in >> v >> next;
    QVERIFY(!in.hasError());
    QVERIFY(!v.isValid());
    QCOMPARE(next, 5);
}

// These slots need no event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(tst_NBBinaryStream)
#include "tst_nbbinarystream.moc"
