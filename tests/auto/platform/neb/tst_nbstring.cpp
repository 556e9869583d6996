/*
 * Checks string and byte-array helpers against fixed values: two hashes, UTF-8 conversion,
 * readable sizes and size-limited decompression. Qt Test pairs a slot with the one of the same
 * name ending in _data and runs it once for each row, where QFETCH reads the columns by name and
 * type. The hash slots put every row through the static and the member form, so the two must
 * agree.
 */
#include <QtTest>

#include <neb/nbbytearray.h>
#include <neb/nbstring.h>

class tst_NBString : public QObject
{
    Q_OBJECT
private slots:
    void hashVectors_data();
    void hashVectors();
    void contentHashVectors_data();
    void contentHashVectors();
    void utf8();
    void readableSize_data();
    void readableSize();
    void uncompress_data();
    void uncompress();
};

void tst_NBString::hashVectors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("hash");
    // FNV-1a of the UTF-8 bytes. Stored plug-in ids and saved widget state
    // depend on these values: they must never change.
    QTest::newRow("empty") << QString() << quint32(0x811c9dc5u);
    // One step by hand: (0x811c9dc5 ^ 0x61) * 0x01000193, kept to 32 bits, is 0xe40c292c.
    QTest::newRow("a") << QStringLiteral("a") << quint32(0xe40c292cu);
    QTest::newRow("foobar") << QStringLiteral("foobar") << quint32(0xbf9cf968u);
    // Six letters make twelve UTF-8 bytes, so hashing UTF-16 units instead would give another
    // value.
    QTest::newRow("cyrillic") << QString::fromUtf8("Привет") << quint32(0x33db115fu);
}

void tst_NBString::hashVectors()
{
    QFETCH(QString, text);
    QFETCH(quint32, hash);
    QCOMPARE(NBString::hash(text), hash);
    QCOMPARE(NBString(text).hash(), hash);
}

void tst_NBString::contentHashVectors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("hash");
    // MurmurHash3 x86 32-bit, seed 0 (the published reference vectors and
    // one two-byte tail): panels send this hash of their cached form and
    // resources, servers compare it with their own. Rows cover every tail
    // length (0 to 3 bytes after the last block) and bytes above 0x7f.
    QTest::newRow("empty") << QByteArray() << quint32(0);
    // A zero byte adds nothing to the mix; what separates this row from the empty one is the
    // length folded in at the end, 1 against 0.
    QTest::newRow("zero byte") << QByteArray(1, '\0') << quint32(0x514e28b7u);
    QTest::newRow("four 0xff") << QByteArray(4, '\xff') << quint32(0x76293b50u);
    QTest::newRow("ab") << QByteArray("ab") << quint32(0x9bbfd75fu);
    QTest::newRow("abc") << QByteArray("abc") << quint32(0xb3dd93fau);
    QTest::newRow("test") << QByteArray("test") << quint32(0xba6bd213u);
    QTest::newRow("hello") << QByteArray("hello") << quint32(0x248bfa47u);
    QTest::newRow("Hello, world!") << QByteArray("Hello, world!") << quint32(0xc0363e43u);
    QTest::newRow("quick brown fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                                     << quint32(0x2e4ff723u);
}

void tst_NBString::contentHashVectors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, hash);
    QCOMPARE(NBByteArray::hash(bytes), hash);
    QCOMPARE(NBByteArray(bytes).hash(), hash);
    // The size is passed along, so the "zero byte" row counts as one byte here and not as an empty
    // string.
    QCOMPARE(NBByteArray::hash(bytes.constData(), bytes.size()), hash);
}

void tst_NBString::utf8()
{
    const QByteArray utf8 = QString::fromUtf8("Grüße").toUtf8();
    QCOMPARE(NBString::fromUTF8(utf8.constData()), QString::fromUtf8("Grüße"));
    QCOMPARE(NBString::fromUTF8(utf8.constData()).dataUTF8(), utf8);
    // Length -1 means NUL-terminated: the text ends at the first NUL.
    QCOMPARE(NBString::fromUTF8("ab\0cd", -1), QStringLiteral("ab"));
    // With an explicit length the NUL is an ordinary character, so all five are kept.
    QCOMPARE(NBString::fromUTF8("ab\0cd", 5).size(), 5);
    // QString compares null and empty as equal, so either result passes for a null pointer.
    QCOMPARE(NBString::fromUTF8(nullptr), QString());
    QCOMPARE(NBString::fromAscii("abc"), QStringLiteral("abc"));
}

void tst_NBString::readableSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0 B";
    QTest::newRow("1023") << quint64(1023) << "1023 B";
    QTest::newRow("1024") << quint64(1024) << "1 KB";
    // 1536 / 1024 is 1.5 and, in the next row, 3407872 / 1048576 is 3.25. Unneeded decimals are
    // dropped, as in "1 KB" above.
    QTest::newRow("1536") << quint64(1536) << "1.5 KB";
    QTest::newRow("3.25 MB") << quint64(3407872) << "3.25 MB";
}

void tst_NBString::readableSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString(NBString::readableSize(bytes)), text);
}

void tst_NBString::uncompress_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<quint32>("maxSize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray text(5000, 'a');
    const QByteArray packed = qCompress(text);
    QByteArray inflated = packed;  // claims one byte more than the stream holds
    // The first four bytes hold the unpacked size, big-endian: 5000 is 00 00 13 88, so raising the
    // last one to 89 claims 5001.
    inflated[3] = char(inflated[3] + 1);
    QByteArray forged = packed.left(20);  // claims 1 GiB from 16 bytes
    forged.replace(0, 4, QByteArray::fromHex("40000000"));
    QByteArray damaged = packed;
    damaged[10] = char(damaged[10] ^ 0x55);
    QTest::newRow("packed") << packed << 5000u << true << text;
    QTest::newRow("empty input as qCompress writes it")
        << qCompress(QByteArray()) << 10u << true << QByteArray();
    QTest::newRow("nothing") << QByteArray() << 10u << false << QByteArray();
    QTest::newRow("short of a size") << QByteArray("\0\0\1", 3) << 10u << false << QByteArray();
    // The limit is inclusive: the same 5000 bytes pass with 5000 and are refused with 4999.
    QTest::newRow("over the limit") << packed << 4999u << false << QByteArray();
    // The limit is at its maximum here, so it cannot be the reason for refusal. Deflate expands
    // about 1032 to 1 at best: 16 bytes give some 16 KB, far below the claimed 0x40000000.
    QTest::newRow("beyond what deflate makes of it") << forged << 0xffffffffu << false << QByteArray();
    QTest::newRow("other size than stated") << inflated << 10000u << false << QByteArray();
    QTest::newRow("damaged stream") << damaged << 10000u << false << QByteArray();
}

void tst_NBString::uncompress()
{
    QFETCH(QByteArray, packed);
    QFETCH(quint32, maxSize);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    // Filled beforehand, so the last comparison shows that a refused input empties the output and
    // does not leave it untouched.
    QByteArray out("left over");
    // Qt itself complains of a damaged stream.
    if (QByteArray(QTest::currentDataTag()) == "damaged stream")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^qUncompress"));
    QCOMPARE(NBByteArray::uncompress(packed, &out, maxSize), ok);
    QCOMPARE(out, bytes);
}

QTEST_APPLESS_MAIN(tst_NBString)
#include "tst_nbstring.moc"
