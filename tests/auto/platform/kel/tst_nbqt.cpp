/*
 * Checks how Qt values, property storages and maps of them are written to the binary and chunk
 * streams and read back. Most tests write to one stream and open a second one on its bytes. Some
 * of them read the bytes field by field, which pins the stored layout as well as the round trip.
 * Streams carry no field names, so reads have to follow the order of the writes. Damaged storages
 * must set the stream's error, while pictures that cannot be decoded only come back null.
 */
#include <QBuffer>
#include <QtTest>

#include <kel/keltypes.h>
#include <kel/nbqt.h>
#include <neb/nbchunkstream.h>
#include <neb/nbcontainers.h>

class tst_NBQt : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs each _data slot with its test by name, so the two have to be renamed together.
    void colorForm_data();
    void colorForm();
    void image();
    void propertyStorageForm();
    void propertyStorageRoundTrip();
    void propertyStorageDamaged_data();
    void propertyStorageDamaged();
    void oversizedImage_data();
    void oversizedImage();
    void imageOfAnyFormat_data();
    void imageOfAnyFormat();
    void storageMap();
    void recordOfAllKinds();
    void serializeHelpers();
};

void tst_NBQt::colorForm_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<quint32>("word");
    QTest::newRow("opaque black") << QColor(Qt::black) << quint32(0xff000000u);
    // The word is laid out as 0xAARRGGBB: alpha 128 is 0x80 and red 255 is 0xff, which gives
    // 0x80ff0000.
    QTest::newRow("half red") << QColor(255, 0, 0, 128) << quint32(0x80ff0000u);
}

// Reads the same bytes twice, first as a plain number to pin the layout and then as a colour.
void tst_NBQt::colorForm()
{
    QFETCH(QColor, color);
    QFETCH(quint32, word);
    NBBinaryStream<> out;
    out << color;
    NBBinaryStream<> in(out.data());
    quint32 read = 0;
    in >> read;
    QCOMPARE(read, word);
    NBBinaryStream<> back(out.data());
    QColor c;
    back >> c;
    // rgba() compares the 8-bit channels, which is all that the stored word holds.
    QCOMPARE(c.rgba(), color.rgba());
}

void tst_NBQt::image()
{
    NBBinaryStream<> out;
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(QColor(10, 20, 30, 40));
    // The third item is written as plain bytes but read as an image, since both share the form of
    // a byte block.
    out << QImage() << img << QByteArray("not a png");
    // A null image is stored as four zero bytes.
    QCOMPARE(out.data().left(4), QByteArray(4, '\0'));
    NBBinaryStream<> in(out.data());
    // The last image starts out non-null, so finding it null shows that the read replaced it.
    QImage a, b, c(1, 1, QImage::Format_ARGB32);
    in >> a >> b >> c;
    // Bytes that are no picture are not a stream error; the reader has still consumed their block.
    QVERIFY(!in.hasError());
    QVERIFY(a.isNull());
    QCOMPARE(b.size(), QSize(3, 2));
    QCOMPARE(b.pixelColor(1, 1).rgba(), img.pixelColor(1, 1).rgba());
    QVERIFY(c.isNull());
}

// Pins the stored order of a property: name, content, type, comment, flags, with the number of
// properties in front. Changing this order would make existing records unreadable.
void tst_NBQt::propertyStorageForm()
{
    PropertyStorage s;
    s.addProperty(QString(), 1, QString(), 9);
    NBBinaryStream<> out;
    out << s;
    NBBinaryStream<> in(out.data());
    quint32 count = 0;
    QString name, comment;
    QByteArray content;
    quint32 type = 0;
    qint32 flags = 0;
    in >> count >> name >> content >> type >> comment >> flags;
    QVERIFY(!in.hasError());
    // Nothing may follow the flags, so a field added to the form fails here.
    QVERIFY(in.atEnd());
    QCOMPARE(count, 1u);
    QVERIFY(name.isEmpty());
    QCOMPARE(type, quint32(QMetaType::Int));
    QCOMPARE(flags, 9);

    NBBinaryStream<> empty;
    // An empty storage is just its count of zero, four bytes long.
    empty << PropertyStorage();
    QCOMPARE(QByteArray(empty.data()), QByteArray(4, '\0'));
}

// Several tests share this storage, so it mixes plain Qt values, the KEL types held in variants,
// and entries with and without comment and flags. The cut row below relies on the last property
// ending with its flags.
static PropertyStorage sample()
{
    PropertyStorage s;
    s.addProperty("name", QStringLiteral("lamp"), "block name", 0);
    s.addProperty("length", 2.5, "m", 1);
    s.addProperty("on", true);
    s.addProperty("items", QStringList({"a", "b"}));
    s.addProperty("color", QColor(1, 2, 3));
    s.addProperty("USB Version", QVariant::fromValue(KEL::Enum({"USB 1.1", "USB 2.0"}, 1)), "", 1);
    s.addProperty("sketch", QVariant::fromValue(KEL::File("", "Arduino scketch (*.ino)", false, true)));
    s.addProperty("dir", QVariant::fromValue(KEL::Dir("/tmp")));
    s.addProperty("__configuration__", QByteArray("\x01\x02", 2), "", 6);
    return s;
}

void tst_NBQt::propertyStorageRoundTrip()
{
    const PropertyStorage s = sample();
    NBBinaryStream<> out;
    out << s;
    NBBinaryStream<> in(out.data());
    PropertyStorage read;
    // Reading has to replace what the storage held; a leftover entry would make the comparison
    // fail.
    read.addProperty("stale", 1);
    in >> read;
    QVERIFY(!in.hasError());
    QCOMPARE(read, s);
    // QVariant can call values of different types equal, such as the int 1 and the double 1.0, so
    // the types are compared separately.
    for (int i = 0; i < s.count(); ++i)
        QCOMPARE(read.at(i).value.userType(), s.at(i).value.userType());
}

void tst_NBQt::propertyStorageDamaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    NBBinaryStream<> out;
    out << sample();
    // The count claims 4294967295 properties and no data follows it.
    QTest::newRow("forged count") << QByteArray::fromHex("ffffffff");
    // Two bytes less cut the last property's four-byte flags in half, while all the properties
    // before it are whole.
    QTest::newRow("cut") << QByteArray(out.data().left(out.data().size() - 2));
}

// Reading is all or nothing: after an error neither the old entry nor the properties read before
// the damage may remain.
void tst_NBQt::propertyStorageDamaged()
{
    QFETCH(QByteArray, bytes);
    NBBinaryStream<> in(bytes);
    PropertyStorage read;
    read.addProperty("stale", 1);
    in >> read;
    QVERIFY(in.hasError());
    QVERIFY(read.isEmpty());
}

void tst_NBQt::oversizedImage_data()
{
    // PNG decoders allocate the size the header states before they read a
    // row; images arrive as platform images and inside variants.
    QTest::addColumn<QByteArray>("png");
    // 69 bytes of 20000 x 20000 pixels with one short row: Qt would
    // allocate 1.6 GB before finding the rows missing.
    QTest::newRow("20000 by 20000 pixels")
        << QByteArray::fromHex("89504e470d0a1a0a"
                               "0000000d4948445200004e2000004e200806000000e3704639"
                               "0000000c49444154789c6360a03d00000064000186643c35"
                               "0000000049454e44ae426082");
}

// The refused picture comes first as an image and then inside a variant, with a plain number
// behind them to show that the stream is still in step.
void tst_NBQt::oversizedImage()
{
    QFETCH(QByteArray, png);
    NBBinaryStream<> out;
    out << png;  // the platform image form: a byte block of PNG data
    // In a variant the picture's block has four bytes before the PNG data, and the type id comes
    // after the block.
    out << QByteArray(QByteArray::fromHex("00000001") + png) << quint32(QMetaType::QImage);  // a variant
    out << qint32(5);
    NBBinaryStream<> in(out.data());
    // Both targets start with a usable value, so the checks below can tell a refused picture from
    // a target left untouched.
    QImage image(1, 1, QImage::Format_ARGB32);
    QVariant v = 1;
    qint32 next = 0;
    in >> image >> v >> next;
    QVERIFY(!in.hasError());
    QVERIFY(image.isNull());
    QVERIFY(!v.isValid());
    // Getting 5 here proves that both refused values were consumed to their last byte.
    QCOMPARE(next, 5);
    QVERIFY(imageFromData(png).isNull());
}

// Pictures of older records are file bytes of whatever format they were
// loaded from; the format is taken from the data.
void tst_NBQt::imageOfAnyFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("png") << QByteArray("png") << true;
    QTest::newRow("bmp") << QByteArray("bmp") << true;
    QTest::newRow("ppm") << QByteArray("ppm") << true;
    // The empty format makes the test keep its plain text instead of saving a picture.
    QTest::newRow("no picture") << QByteArray() << false;
}

void tst_NBQt::imageOfAnyFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, decodes);
    QImage img(5, 3, QImage::Format_RGB32);
    img.fill(QColor(200, 10, 30));
    QByteArray bytes = "not a picture";
    if (!format.isEmpty()) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(img.save(&buffer, format.constData()));
    }
    // No format is passed along, so it has to be recognised from the bytes.
    const QImage read = imageFromData(bytes);
    QCOMPARE(!read.isNull(), decodes);
    if (decodes) {
        QCOMPARE(read.size(), img.size());
        // The three formats are lossless, so the pixel has to match exactly.
        QCOMPARE(read.pixelColor(2, 1).rgb(), img.pixelColor(2, 1).rgb());
    }
    QVERIFY(imageFromData(QByteArray()).isNull());
}

void tst_NBQt::storageMap()
{
    QMap<QString, PropertyStorage> pins;
    PropertyStorage b, a;
    b.addProperty("__bus__", "RS-485", "", 2);
    a.addProperty("__bus__", "USB", "", 2);
    // Inserted in reverse, but QMap keeps its keys sorted, so "a" is expected at position 0 and
    // "b" at position 1.
    pins.insert("b", b);
    pins.insert("a", a);
    NBBinaryStream<> out;
    out << pins;
    NBBinaryStream<> check(out.data());
    // The positions start at 9 so that the 0 expected for the first key has to come from the
    // stream.
    quint32 count = 0, pos0 = 9, pos1 = 9;
    QString key0, key1;
    // The count is followed by a table of positions and keys; the storages themselves come only
    // after the whole table.
    check >> count >> pos0 >> key0 >> pos1 >> key1;
    QCOMPARE(count, 2u);
    QCOMPARE(pos0, 0u);
    QCOMPARE(key0, QStringLiteral("a"));
    QCOMPARE(pos1, 1u);
    QCOMPARE(key1, QStringLiteral("b"));

    NBBinaryStream<> in(out.data());
    // Written from a QMap and read into an NBMap, which has to compare equal to it.
    NBMap<QString, PropertyStorage> read;
    in >> read;
    QVERIFY(!in.hasError());
    QCOMPARE(read, pins);
}

void tst_NBQt::recordOfAllKinds()
{
    // Every chunk value kind of the device database records, written with
    // ChunkConst and read back with get().
    const int i = -3;
    const unsigned u = 7;
    const double d = 120.0;
    const bool b = true;
    const QString s = QStringLiteral("new device");
    const QStringList l{"NBSerial"};
    const QColor c(Qt::lightGray);
    QImage img(2, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray bytes("model");
    const PropertyStorage props = sample();
    QMap<QString, PropertyStorage> pins;
    pins.insert("485", props);
    NBChunkStream w;
    // The ids have to differ from zero, because the reading loop takes zero as the end of the
    // record.
    w << NBChunkStream::ChunkConst(1, i) << NBChunkStream::ChunkConst(2, u) << NBChunkStream::ChunkConst(3, d)
      << NBChunkStream::ChunkConst(4, b) << NBChunkStream::ChunkConst(5, s) << NBChunkStream::ChunkConst(6, l)
      << NBChunkStream::ChunkConst(7, c) << NBChunkStream::ChunkConst(8, img)
      << NBChunkStream::ChunkConst(9, bytes) << NBChunkStream::ChunkConst(10, props)
      << NBChunkStream::ChunkConst(11, pins);
    NBChunkStream r(w.data());
    int ri = 0;
    unsigned ru = 0;
    double rd = 0;
    bool rb = false;
    QString rs;
    QStringList rl;
    QColor rc;
    QImage rimg;
    QByteArray rbytes;
    PropertyStorage rprops;
    NBMap<QString, PropertyStorage> rpins;
    int n = 0;
    while (quint32 id = r.read()) {
        ++n;
        // An id without a case leaves this false, so an unexpected chunk fails the check after the
        // switch.
        bool ok = false;
        switch (id) {
        case 1:
            ok = r.get(ri);
            break;
        case 2:
            ok = r.get(ru);
            break;
        case 3:
            ok = r.get(rd);
            break;
        case 4:
            ok = r.get(rb);
            break;
        case 5:
            ok = r.get(rs);
            break;
        case 6:
            ok = r.get(rl);
            break;
        case 7:
            ok = r.get(rc);
            break;
        case 8:
            ok = r.get(rimg);
            break;
        case 9:
            ok = r.get(rbytes);
            break;
        case 10:
            ok = r.get(rprops);
            break;
        case 11:
            ok = r.get(rpins);
            break;
        }
        QVERIFY2(ok, qPrintable(QString::number(id)));
    }
    // Catches chunks that were lost or read twice, which the check inside the loop cannot see.
    QCOMPARE(n, 11);
    QCOMPARE(ri, i);
    QCOMPARE(ru, u);
    QCOMPARE(rd, d);
    QCOMPARE(rb, b);
    QCOMPARE(rs, s);
    QCOMPARE(rl, l);
    QCOMPARE(rc, c);
    QCOMPARE(rimg.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(rbytes, bytes);
    QCOMPARE(rprops, props);
    QCOMPARE(rpins, pins);
}

void tst_NBQt::serializeHelpers()
{
    const PropertyStorage s = sample();
    const QByteArray bytes = nbqSerialize(s);
    QCOMPARE(nbqDeserialize<PropertyStorage>(bytes), s);
    // Empty input gives an empty storage.
    QVERIFY(nbqDeserialize<PropertyStorage>(QByteArray()).isEmpty());
    // Turns a QVariant into the other variant type and back without going through a stream in the
    // test.
    QCOMPARE(NB2QVariant(Q2NBVariant(QVariant(5))), QVariant(5));
}

QTEST_MAIN(tst_NBQt)
#include "tst_nbqt.moc"
