/*
 * Checks how a script variable's keep text is turned into milliseconds and how lists of variables
 * are read from their binary file, written back, and read from a text form. parseStore() is at the
 * centre: the keep text is what counts, and both ways of reading derive storeMs from it. The
 * binary cases write files into a temporary directory, partly with saveToFile() and partly by hand
 * through varFile(), so that a header can promise something the records do not hold.
 */
#include <common/testfiles.h>
#include <kel/chunkstream.h>
#include <shared/tqlscriptvariable.h>

#include <QtTest>

using TQL::ScriptVariable;

namespace {
// Fills the texts differently from each other, so that two fields swapped in the file would show
// in the comparison.
ScriptVariable variable(const QString &name, const QString &store)
{
    ScriptVariable v;
    v.name = name;
    v.storeText = store;
    v.description = name + " description";
    v.displayName = name.toUpper();
    // storeMs is not set by assigning the text. Without this call the written variable would not
    // have the value that loading computes for it.
    v.parseStore();
    return v;
}

// A variables file built by hand: version word, count, records.
QByteArray varFile(qint32 version, quint32 count, const QList<ChunkStream> &records)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Two big-endian 32-bit words. The count is a parameter of its own and not taken from the
    // list, so a test can announce more records than it supplies.
    s << version << count;
    for (const ChunkStream &r : records)
        s << r;
    return bytes;
}
}  // namespace

// Files go into a QTemporaryDir local to the test function, so the cases do not see each other's
// files.
class tst_TQLScriptVariable : public QObject
{
    Q_OBJECT

private slots:
    void parseStore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("ms");
        // "inf" is a word of its own, not a count with a unit, and gives 0. Zero also results from
        // a count that is negative or no number, so storeMs alone does not tell these apart.
        QTest::newRow("inf") << "inf" << quint64(0);
        QTest::newRow("seconds") << "1 s" << quint64(1000);
        QTest::newRow("minutes") << "3 m" << quint64(180000);
        QTest::newRow("hours") << "1 h" << quint64(3600000);
        QTest::newRow("days") << "2 d" << quint64(172800000);
        // A month counts as 30 days: 2 * 30 * 86400000 is 5184000000, which no longer fits into 32
        // bits.
        QTest::newRow("months") << "2 M" << quint64(5184000000ULL);
        // A year is twelve such months, 360 days and not 365: 360 * 86400000 is 31104000000.
        QTest::newRow("years") << "1 y" << quint64(31104000000ULL);
        // An unknown unit has the factor 1, so the count itself becomes the milliseconds.
        QTest::newRow("other unit counts ms") << "5 z" << quint64(5);
        QTest::newRow("unit word uses first letter") << "2 days" << quint64(172800000);
        // The fraction takes part in the multiplication and is cut off afterwards, if at all: 1.5
        // * 1000 is 1500. Cutting the count first would give 1000.
        QTest::newRow("fraction truncated") << "1.5 s" << quint64(1500);
        // Anything but two parts, the empty text included, gives 1 and not 0, which keeps it apart
        // from "inf".
        QTest::newRow("one part") << "10" << quint64(1);
        QTest::newRow("three parts") << "1 2 s" << quint64(1);
        QTest::newRow("empty") << "" << quint64(1);
        // Empty parts between spaces are not counted, so this is still a count and a unit.
        QTest::newRow("two spaces") << "1  h" << quint64(3600000);
        QTest::newRow("count not a number") << "x d" << quint64(0);
        // Held at 0; a negative number converted to an unsigned one would otherwise turn into an
        // enormous time.
        QTest::newRow("negative count") << "-1 d" << quint64(0);
        // "S" is not the second but an unknown unit, so the result is 1 * 1. Case has to matter
        // because "m" is the minute and "M" the month.
        QTest::newRow("case sensitive unit") << "1 S" << quint64(1);
    }
    void parseStore()
    {
        QFETCH(QString, text);
        QFETCH(quint64, ms);
        ScriptVariable v;
        v.storeText = text;
        // A value no row expects, so that a parseStore() which returns without setting the field
        // is noticed.
        v.storeMs = 77;
        v.parseStore();
        QCOMPARE(v.storeMs, ms);
    }

    void roundTripByteForByte()
    {
        QTemporaryDir dir;
        const QList<ScriptVariable> written = {variable("temp", "2 d"), variable("ü", "inf"),
                                               variable("c", "")};
        QVERIFY(ScriptVariable::saveToFile(dir.filePath("a.var"), written));
        const QList<ScriptVariable> read = ScriptVariable::loadFromFile(dir.filePath("a.var"), 1);
        QCOMPARE(read, written);
        QVERIFY(ScriptVariable::saveToFile(dir.filePath("b.var"), read));
        // Comparing the bytes of both files also catches a difference that the comparison of the
        // variables might not look at.
        QCOMPARE(TestFiles::readFile(dir.filePath("b.var")), TestFiles::readFile(dir.filePath("a.var")));
        // The header is the version 1 and the count 3.
        QCOMPARE(TestFiles::readFile(dir.filePath("a.var")).left(8), QByteArray::fromHex("0000000100000003"));
    }

    void storeMsIsRecomputed()
    {
        ChunkStream r;
        // Chunk 4 claims 999 ms while the keep text in chunk 2 says one second. The text wins, so
        // the variable is loaded with 1000.
        r.add(1, QStringLiteral("v")).add(2, QStringLiteral("1 s")).add(4, quint64(999));
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("v.var"), varFile(1, 1, {r})));
        const QList<ScriptVariable> list = ScriptVariable::loadFromFile(dir.filePath("v.var"), 1);
        QCOMPARE(list.size(), 1);
        // The file holds no id, so a loaded variable has -1 until somebody gives it one.
        QCOMPARE(list.at(0).id, -1);
        QCOMPARE(list.at(0).name, QString("v"));
        QCOMPARE(list.at(0).storeMs, quint64(1000));
        QVERIFY(list.at(0).description.isEmpty());
    }

    // Loading is all or nothing. A good record does not survive a wrong version or a count that
    // cannot be met; the result is an empty list.
    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        ChunkStream r;
        r.add(1, QStringLiteral("v"));
        QTest::newRow("version 2") << varFile(2, 1, {r});
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("count beyond the records") << varFile(1, 2, {r});
        // The count promises over four billion variables and nothing follows.
        QTest::newRow("forged count") << varFile(1, 0xffffffffu, {});
        // The record's own length of 3 is right, but inside it chunk 1 announces 0x70, that is 112
        // bytes, and the record ends there.
        QTest::newRow("damaged record") << varFile(1, 1, {}).append(QByteArray::fromHex("00000003"
                                                                                        "820170"));
        // Here the outer length is wrong: it promises about two gigabytes and one byte follows.
        QTest::newRow("record length past the end") << varFile(1, 1, {}).append(QByteArray::fromHex("7fffffff"
                                                                                                    "82"));
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("v.var"), bytes));
        QVERIFY(ScriptVariable::loadFromFile(dir.filePath("v.var"), 1).isEmpty());
    }

    // A missing file gives the same empty list as a damaged one, so the caller cannot tell the two
    // apart by the result.
    void missingFile() { QVERIFY(ScriptVariable::loadFromFile("/nonexistent/v.var", 1).isEmpty()); }

    // The text is split at the first opening brace, and the keep text ends at the last closing
    // one. Both kinds of brace have to occur; otherwise the whole value is the description. A
    // missing or empty keep text becomes "inf".
    void splitVar_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("store");
        QTest::newRow("description and keep") << "Boiler{2 d}"
                                              << "Boiler"
                                              << "2 d";
        QTest::newRow("no braces") << "Boiler"
                                   << "Boiler"
                                   << "inf";
        QTest::newRow("empty braces") << "Boiler{}"
                                      << "Boiler"
                                      << "inf";
        QTest::newRow("open only") << "Boiler{2 d"
                                   << "Boiler{2 d"
                                   << "inf";
        // The closing brace stands before the opening one, so it cannot end the keep text, which
        // then runs to the end of the value.
        QTest::newRow("close before open") << "a}b{2 d"
                                           << "a}b"
                                           << "2 d";
        // The first closing brace does not end the keep text, so it becomes "1 d}x", from behind
        // the opening brace up to the last closing one.
        QTest::newRow("last close wins") << "a{1 d}x}"
                                         << "a"
                                         << "1 d}x";
        QTest::newRow("braces in description") << "a{b{1 h}"
                                               << "a"
                                               << "b{1 h";
        QTest::newRow("empty") << ""
                               << ""
                               << "inf";
    }
    void splitVar()
    {
        QFETCH(QString, value);
        const QPair<QString, QString> parts = ScriptVariable::splitVar(value);
        QTEST(parts.first, "description");
        QTEST(parts.second, "store");
    }

    void textForm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");  // name|description|store|ms
        // 2 h is 2 * 3600000 = 7200000 ms. The second line has no braces, so its keep text becomes
        // "inf" and its time 0.
        QTest::newRow("two entries") << QByteArray("\nboiler = Boiler temperature{2 h}\npump = Pump\n")
                                     << QStringList{"boiler|Boiler temperature|2 h|7200000",
                                                    "pump|Pump|inf|0"};
        // 30 * 86400000 is 2592000000. The carriage returns must end up neither in the keep text
        // nor in the name, and the description in front of the brace may be empty.
        QTest::newRow("carriage return first")
            << QByteArray("\r\nt = {30 d}\r\n") << QStringList{"t||30 d|2592000000"};
        // Without a space, "30d" is a single part and counts as 1 ms, not as 30 days. The text
        // itself is kept as written.
        QTest::newRow("bad keep text") << QByteArray("\nt = x{30d}\n") << QStringList{"t|x|30d|1"};
        QTest::newRow("negative count") << QByteArray("\nt = {-5 d}\n") << QStringList{"t||-5 d|0"};
        QTest::newRow("no entries") << QByteArray("\n# only a comment\n") << QStringList{};
        // A version word and a zero count, as varFile() would write them, hold no text entries.
        QTest::newRow("binary form") << QByteArray::fromHex("0000000100000000") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }
    void textForm()
    {
        QFETCH(QByteArray, bytes);
        QStringList got;
        for (const ScriptVariable &v : ScriptVariable::loadFromText(bytes)) {
            QCOMPARE(v.id, -1);
            QVERIFY(v.displayName.isEmpty());
            // The three texts are filled in by a single arg() call, so a %2 inside a name would
            // not be taken for a place to fill. The number needs a call of its own.
            got << QStringLiteral("%1|%2|%3|%4").arg(v.name, v.description, v.storeText).arg(v.storeMs);
        }
        QTEST(got, "expected");
    }
};

QTEST_GUILESS_MAIN(tst_TQLScriptVariable)
#include "tst_tqlscriptvariable.moc"
