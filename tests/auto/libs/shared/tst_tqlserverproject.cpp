/*
 * Checks the project file as a whole: how a project's names and script list are kept, how it is
 * saved and loaded, and what the user is told when that fails. A file is the magic "TQPF" followed
 * by a length-prefixed chunk record; projectFile() builds such files by hand, and fullProject()
 * supplies a filled project to save or to protect from a failed load. Messages go through a hook
 * that init() points at recordMessage() before each test, so a test sees in messages exactly what
 * load() and save() reported.
 */
#include <common/testfiles.h>
#include <kel/chunkstream.h>
#include <shared/tqlserverproject.h>

#include <QtTest>

using TQL::DeviceParameters;
using TQL::ServerProject;

namespace {
// Kept outside the test class because the hook is a free function without an object to store into.
QStringList messages;
void recordMessage(const QString &text)
{
    messages.append(text);
}

// "TQPF" followed by a record built by hand.
QByteArray projectFile(const ChunkStream &record)
{
    QByteArray bytes("TQPF");
    // Append makes the stream write behind the magic; without it the record would take the place
    // of those four bytes.
    QDataStream s(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    s << record;
    return bytes;
}

// The fields differ from their defaults and from each other, so a field that is lost or swapped on
// the way shows in the comparison. Give a new field a value here as well.
ServerProject fullProject()
{
    ServerProject p;
    p.version = 3;
    p.scriptFiles = QStringList{"main.js", "lib/ü.js"};
    p.resourceDirs = QStringList{"img/", "sound.wav"};
    p.schemeFile = QStringLiteral("/home/a/plant.tql");
    p.databaseFile = QStringLiteral("/home/a/plant.db");
    p.uiFile = QStringLiteral("plant.ui");
    p.datFile = QStringLiteral("plant.dat");
    p.varFile = QStringLiteral("plant.var");
    p.cmFile = QStringLiteral("plant.cm");
    p.mainScript = QStringLiteral("main.js");
    // One device is enabled and one is not, and the intervals differ from the default of 20. 35.5
    // would not survive being stored as a whole number.
    p.deviceParameters = {DeviceParameters{QStringLiteral("dali"), true, 35.5},
                          DeviceParameters{QStringLiteral("relays"), false, 50}};
    return p;
}
}  // namespace

class tst_TQLServerProject : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row, so messages from an
    // earlier row cannot be mistaken for those of the current one.
    void init()
    {
        messages.clear();
        ServerProject::setMessageHook(recordMessage);
    }
    // Takes the hook out again, so recordMessage() is connected only while a test runs.
    void cleanup() { ServerProject::setMessageHook(nullptr); }

    void makeEmptyNames_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("stem");
        // The name is cut at the first dot of its last part, not at the last dot, so both "c" and
        // "d" go.
        QTest::newRow("complete suffix") << "a/b.c.d"
                                         << "a/b";
        QTest::newRow("project file") << "dir/plant.tqproj"
                                      << "dir/plant";
        QTest::newRow("no suffix") << "dir/plant"
                                   << "dir/plant";
        QTest::newRow("trailing dot") << "dir/plant."
                                      << "dir/plant";
        // A dot in a directory does not count. Cutting at the first dot of the whole path would
        // leave "a" and put the files into another directory.
        QTest::newRow("dotted directory") << "a.b/c"
                                          << "a.b/c";
    }
    void makeEmptyNames()
    {
        QFETCH(QString, base);
        QFETCH(QString, stem);
        ServerProject p;
        p.makeEmptyNames(base);
        QCOMPARE(p.uiFile, stem + ".ui");
        QCOMPARE(p.datFile, stem + ".dat");
        QCOMPARE(p.varFile, stem + ".var");
        QCOMPARE(p.cmFile, stem + ".cm");
    }
    void makeEmptyNamesKeepsSetNames()
    {
        ServerProject p;
        // Names that are already set are left alone; makeEmptyNames() fills in just the empty
        // ones, each on its own.
        p.datFile = "keep.dat";
        p.makeEmptyNames("x/y.tqproj");
        QCOMPARE(p.datFile, QString("keep.dat"));
        QCOMPARE(p.uiFile, QString("x/y.ui"));
    }

    void scriptFiles()
    {
        ServerProject p;
        QVERIFY(!p.addScriptFile(QString()));
        // The first script added becomes the main script by itself, and later ones do not change
        // that.
        QVERIFY(p.addScriptFile("a.js"));
        QCOMPARE(p.mainScript, QString("a.js"));
        QVERIFY(p.addScriptFile("b.js"));
        QVERIFY(p.addScriptFile("A.js"));  // case-sensitive
        QCOMPARE(p.mainScript, QString("a.js"));
        // A name already in the list is refused, and the order of adding is kept. "A.js" and
        // "a.js" count as two files.
        QVERIFY(!p.addScriptFile("b.js"));
        QCOMPARE(p.scriptFiles, QStringList({"a.js", "b.js", "A.js"}));

        // Removing a name that is not in the list changes nothing.
        p.removeScriptFile("missing.js");
        p.removeScriptFile("b.js");
        QCOMPARE(p.mainScript, QString("a.js"));
        // Removing the main script passes the role on to a script that is still there. When the
        // last one goes, the main script becomes empty and does not keep pointing at a removed
        // file.
        p.removeScriptFile("a.js");
        QCOMPARE(p.mainScript, QString("A.js"));
        p.removeScriptFile("A.js");
        QVERIFY(p.scriptFiles.isEmpty());
        QVERIFY(p.mainScript.isEmpty());
    }

    void assFilesAndDeviceLookup()
    {
        const ServerProject p = fullProject();
        // Scripts come first, in their own order, then the data, variable and cm files. The ui,
        // scheme and database files and the resources are not part of this list.
        QCOMPARE(p.getAssFiles(), QStringList({"main.js", "lib/ü.js", "plant.dat", "plant.var", "plant.cm"}));
        QCOMPARE(p.deviceParameterByName("relays").interval, 50.0);
        // The lookup is case-sensitive. A miss returns default parameters, disabled and with an
        // interval of 20, so the empty name is the sign that nothing was found.
        const DeviceParameters none = p.deviceParameterByName("Relays");
        QVERIFY(none.name.isEmpty());
        QCOMPARE(none.enabled, false);
        QCOMPARE(none.interval, 20.0);
    }

    void mainScriptText()
    {
        QTemporaryDir dir;
        ServerProject p;
        // Without a main script and with one whose file is missing, the answer is the same null
        // string.
        QVERIFY(p.mainScriptText(QDir(dir.path())).isNull());
        p.addScriptFile("main.js");
        QVERIFY(p.mainScriptText(QDir(dir.path())).isNull());  // no file
        // The length is given because a literal alone would end at the zero byte: 13 bytes of text
        // (ü takes two in UTF-8), the zero and three more make 17. The text returned has to stop
        // at the zero.
        QVERIFY(TestFiles::writeFile(dir.filePath("main.js"), QByteArray("var x = 'ü';\0tail", 17)));
        QCOMPARE(p.mainScriptText(QDir(dir.path())), QString("var x = 'ü';"));
    }

    void roundTripByteForByte()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.tqproj");
        const QString b = dir.filePath("b.tqproj");
        const ServerProject written = fullProject();
        QVERIFY(written.save(a));
        ServerProject read;
        QVERIFY(read.load(a));
        QCOMPARE(read, written);
        QVERIFY(read.save(b));
        // Saving what was loaded must reproduce the file exactly, so opening and saving a project
        // does not alter it.
        QCOMPARE(TestFiles::readFile(b), TestFiles::readFile(a));
        QVERIFY(messages.isEmpty());

        // Header and the first chunk are fixed: magic, big-endian record
        // length, 0x82, chunk 1 of four bytes holding the version.
        const QByteArray bytes = TestFiles::readFile(a);
        QCOMPARE(bytes.left(4), QByteArray("TQPF"));
        QDataStream s(bytes.mid(4));
        quint32 length = 0;
        s >> length;
        // The length counts neither itself nor the magic, 4 bytes each, hence the 8.
        QCOMPARE(int(length), bytes.size() - 8);
        QCOMPARE(bytes.mid(8, 7), QByteArray::fromHex("82010400000003"));
    }

    void deviceParameterRecord()
    {
        // Chunk 2 twice: the flag, then the interval under the same id.
        QByteArray bytes;
        {
            QDataStream s(&bytes, QIODevice::WriteOnly);
            s << DeviceParameters{QStringLiteral("d"), false, 50};
        }
        // 0x16 is 22: the marker, 2 + 6 for the name, 2 + 1 for the flag and 2 + 8 for the
        // interval, which is stored as a big-endian double (4049000000000000 is 50).
        QCOMPARE(bytes.toHex(), QByteArray("00000016"
                                           "82"
                                           "0106"
                                           "00000002"
                                           "0064"
                                           "020100"
                                           "02084049000000000000"));
        // The old values differ from the recorded ones in all three fields, so a field that is not
        // read is noticed. The two chunks with id 2 must not overwrite each other, as they would
        // in a table keyed by id.
        DeviceParameters p{QStringLiteral("x"), true, 1};
        QDataStream in(bytes);
        in >> p;
        QCOMPARE(p.name, QString("d"));
        QCOMPARE(p.enabled, false);
        QCOMPARE(p.interval, 50.0);
    }

    // There are two kinds of refusal. A file that does not begin with the magic is a foreign one;
    // behind a correct magic, anything that yields no usable version is reported as a version
    // mismatch, even if the real cause is a broken record.
    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("foreign magic")
            << QByteArray("PK\x03\x04 rest of a zip") << "This file is not Tql Studio project!";
        QTest::newRow("short file") << QByteArray("TQ") << "This file is not Tql Studio project!";
        ChunkStream noVersion;
        // The record is sound and has a ui file in it, but without chunk 1 there is no version to
        // accept.
        noVersion.add(3, QStringLiteral("x.ui"));
        QTest::newRow("no chunk 1") << projectFile(noVersion) << "File version doesn`t match!";
        ChunkStream zero;
        zero.add(1, qint32(0));
        QTest::newRow("version 0") << projectFile(zero) << "File version doesn`t match!";
        QTest::newRow("magic only") << QByteArray("TQPF") << "File version doesn`t match!";
        QTest::newRow("length past the end") << QByteArray::fromHex("54515046"
                                                                    "7fffffff"
                                                                    "8201")
                                             << "File version doesn`t match!";
        // The length of 3 fits, but the bytes do not start with the marker 82, so no chunk is read
        // and the version is missing.
        QTest::newRow("not a chunk stream") << QByteArray::fromHex("54515046"
                                                                   "00000003"
                                                                   "414243")
                                            << "File version doesn`t match!";
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("p.tqproj");
        QVERIFY(TestFiles::writeFile(path, bytes));
        // Starts from a filled project, because a refused load must leave the old one as it was,
        // without clearing or half filling it.
        ServerProject p = fullProject();
        QVERIFY(!p.load(path));
        QCOMPARE(p, fullProject());
        QCOMPARE(messages, QStringList{message});

        messages.clear();
        // The second argument turns the message off; the result is still false.
        QVERIFY(!p.load(path, false));
        QVERIFY(messages.isEmpty());
    }

    void damagedRecordKeepsWhatWasRead()
    {
        // Version 7 is accepted; the chunks before a damaged one are kept.
        QByteArray record = ChunkStream().add(1, qint32(7)).add(3, QStringLiteral("f.ui")).data();
        // The outer length will include these two bytes, so the damage is visible only when the
        // chunks are taken apart. Version and ui file have been read by then, which makes this
        // load succeed where a record damaged before chunk 1 is refused.
        record.append(QByteArray::fromHex("04ff"));  // chunk 4 claims 127 bytes
        QByteArray bytes("TQPF");
        {
            QDataStream s(&bytes, QIODevice::WriteOnly | QIODevice::Append);
            // data() has no length in front; streaming it as a byte array adds one, which gives
            // the same layout as projectFile().
            s << record;
        }
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("p.tqproj"), bytes));
        ServerProject p;
        QVERIFY(p.load(dir.filePath("p.tqproj")));
        QCOMPARE(p.version, 7);
        QCOMPARE(p.uiFile, QString("f.ui"));
        QVERIFY(p.datFile.isEmpty());
        QVERIFY(messages.isEmpty());
    }

    void forgedCountsDoNotAllocate()
    {
        // A device list and a script list that claim billions of entries.
        ChunkStream cs;
        // An accepted version is needed, or load() would refuse the file and the lists would be
        // empty for the wrong reason.
        cs.add(1, qint32(1));
        cs.addRaw(2, QByteArray::fromHex("7ffffff0"));
        // The count ffffffff is followed by just four bytes, and chunk 2 above has nothing behind
        // its count. Neither can be filled.
        cs.addRaw(11, QByteArray::fromHex("ffffffff00000001"));
        QTemporaryDir dir;
        QVERIFY(TestFiles::writeFile(dir.filePath("p.tqproj"), projectFile(cs)));
        ServerProject p;
        // Loading still succeeds: a list that cannot be read comes out empty without making the
        // whole file unreadable.
        QVERIFY(p.load(dir.filePath("p.tqproj")));
        QVERIFY(p.scriptFiles.isEmpty());
        QVERIFY(p.deviceParameters.isEmpty());
    }

    void openFailures()
    {
        ServerProject p;
        // An empty path fails quietly, unlike a path that cannot be opened, which is reported by
        // name.
        QVERIFY(!p.load(QString()));
        QVERIFY(!p.save(QString()));
        QVERIFY(messages.isEmpty());

        QTemporaryDir dir;
        const QString missing = dir.filePath("none.tqproj");
        QVERIFY(!p.load(missing));
        QCOMPARE(messages, QStringList{QString("Can`t open \"%1\"!").arg(missing)});

        messages.clear();
        const QString noDir = dir.filePath("no/such/dir.tqproj");
        // save() does not create missing directories, and its message is worded like the one for
        // loading.
        QVERIFY(!p.save(noDir));
        QCOMPARE(messages, QStringList{QString("Can`t open \"%1\"!").arg(noDir)});
    }

    void failedCommitReportsFailure()
    {
        // The rename over the old entry fails (here: it is a directory), so
        // the bytes never reach the path; save must say so and keep the old.
        QTemporaryDir dir;
        const QString path = dir.filePath("p.tqproj");
        // A directory of that name lets the data be written beside it but cannot be replaced by a
        // file, so the failure comes at the very last step.
        QVERIFY(QDir(dir.path()).mkdir("p.tqproj"));
        QVERIFY(!fullProject().save(path));
        QCOMPARE(messages, QStringList{QString("Can`t open \"%1\"!").arg(path)});
        QVERIFY(QFileInfo(path).isDir());
        // The directory is the sole entry left, so the unfinished file written for the save has
        // been removed as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"p.tqproj"});
    }
};

QTEST_MAIN(tst_TQLServerProject)
#include "tst_tqlserverproject.moc"
