// Project package: packing a project with its resources and unpacking it byte
// for byte, the stored layout and key, foreign and hostile packages, and what
// clear() and the private unpacking folder leave behind.

#include <common/testfiles.h>
#include <kel/chunkstream.h>
#include <neb/nbcrypt.h>
#include <shared/tqassembly.h>

#include <QDataStream>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Goes both into the key file written by initTestCase() and into key(), so that packages made by
// hand here and those made by TQAssembly use the same key.
const QString kPhrase = QStringLiteral("h12-test-package-phrase");

QByteArray key()
{
    return NBCrypt::hash(kPhrase);
}

// Content as a package stores it: compressed first, then encrypted. The order matters, because
// unpacking decrypts and then decompresses; the damaged members below break one step or the other.
QByteArray seal(const QByteArray &bytes)
{
    return NBCrypt::crypt(qCompress(bytes), key());
}

// Every file and folder below dir, relative, sorted; folders end in "/".
QStringList tree(const QString &dir)
{
    // Hidden and system entries are asked for so that leftovers such as dot files or dangling
    // links show up too. Links are listed but not entered, and carry no "/" even when they point
    // to a folder. A folder that does not exist gives an empty list, the same as an empty one.
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(dir).relativeFilePath(it.filePath());
        out << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? rel + "/" : rel);
    }
    out.sort();
    return out;
}

// A package written chunk by chunk, for layouts the packer never makes.
struct RawChunk
{
    // 1 is the name of a top-level member, 4 the name of a resource and 3 a folder to make; 2 is
    // the sealed content that belongs to the name before it. layout() checks this against a real
    // package.
    quint32 id;
    QVariant value;  // QString or QByteArray
};

// The type of the value picks the encoding: a plain literal becomes a QString, the result of
// seal() stays a QByteArray. The stream puts a four-byte length before the record, and the file is
// complete on disk once f goes out of scope. A QVERIFY that fails here leaves only this helper,
// while the calling test runs on, already marked as failed.
void writePackage(const QString &path, const QVector<RawChunk> &chunks, const QByteArray &header = "TQA")
{
    ChunkStream record;
    for (const RawChunk &c : chunks) {
        if (c.value.userType() == QMetaType::QString)
            record.add(c.id, c.value.toString());
        else
            record.add(c.id, c.value.toByteArray());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(header);
    QDataStream s(&f);
    s << record;
}

}  // namespace

// Every test function and every data row runs in a fresh temporary folder that is also the working
// directory, so relative names such as "main.qs" and "res/..." resolve inside it. Only the key
// file is shared by the whole run. Expected warnings are announced with QTest::ignoreMessage,
// which also fails the test if the message does not come.
class TestTQAssembly : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roundTrip();
    void layout();
    void emptyResources();
    void foreignFile_data();
    void foreignFile();
    void hostilePackage();
    void symlinkedFolder();
    void damagedMembers();
    void truncatedPackage();
    void clearRemovesOnlyListedFiles();
    void privateFolderLifetime();
    void staleFoldersRemoved();
    void duplicateNames();
    void packFailures();
    void refusedMemberNames_data();
    void refusedMemberNames();

private:
    // Builds the fixture project in m_work and packs it; returns the package path.
    QString packFixture();

    // Has to last for the whole run, since the environment variable set in initTestCase() names a
    // file inside it.
    QTemporaryDir m_keys;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_previousCwd;
    // Both maps are refilled by packFixture() and serve as the expected content afterwards. They
    // are sorted by name, which is not the order in which the files are packed.
    QMap<QString, QByteArray> m_files;      // top-level name -> content
    QMap<QString, QByteArray> m_resources;  // "res/..." -> content
};

void TestTQAssembly::initTestCase()
{
    // The package key comes from the pass phrase setting, never from $HOME.
    QVERIFY(m_keys.isValid());
    const QString keys = m_keys.filePath("keys.conf");
    QVERIFY(
        TestFiles::writeFile(keys, "package_phrase = " + kPhrase.toUtf8()
                                       + "\nstream_phrase = s\ndiscovery_phrase = d\ncache_phrase = c\n"));
    QFile::setPermissions(keys, QFile::ReadOwner | QFile::WriteOwner);
    qputenv("TQL_KEYS_FILE", QFile::encodeName(keys));
}

void TestTQAssembly::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_previousCwd = QDir::currentPath();
    // Resources are packed relative to the working directory.
    QVERIFY(QDir::setCurrent(m_work->path()));
}

void TestTQAssembly::cleanup()
{
    // The process leaves the temporary folder before that folder is deleted, so no later test
    // starts in a directory that is gone. This runs after a failed test as well.
    QDir::setCurrent(m_previousCwd);
    m_work.reset();
}

QString TestTQAssembly::packFixture()
{
    // Since 7 and 256 have no common factor, the sequence 0, 7, 14 and so on passes through all
    // 256 byte values, zero included, before it repeats. Text handling or a stop at a zero byte
    // would therefore damage the content visibly.
    QByteArray binary;
    for (int i = 0; i < 5000; ++i)
        binary.append(char(i * 7 % 256));
    m_files = {{"project.tqproj", "TQPF" + binary},
               {"main.qs", "function server_started() { TQLConsole.log(\"ok\"); }\n"},
               {"form.ui", "<ui version=\"4.0\"/>\n"},
               {"empty.dat", QByteArray()}};
    m_resources = {{"res/img/logo.png", binary.left(1234)},
                   {"res/img/icons/on.png", "on"},
                   {"res/img/icons/off.png", "off"},
                   {"res/a.txt", "hello resources\n"}};
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
        TestFiles::writeFile(m_work->filePath("project/" + it.key()), it.value());
    for (auto it = m_resources.cbegin(); it != m_resources.cend(); ++it)
        TestFiles::writeFile(m_work->filePath(it.key()), it.value());
    // Not packed: only "img/" and "a.txt" are asked for.
    TestFiles::writeFile(m_work->filePath("res/other.txt"), "not asked for");

    const QString package = m_work->filePath("out/project.baf");
    QDir().mkpath(m_work->filePath("out"));
    QStringList files;
    // The order is spelled out because the package keeps it: roundTrip() and layout() both expect
    // the members in just this sequence.
    for (const char *name : {"project.tqproj", "main.qs", "form.ui", "empty.dat"})
        files << m_work->filePath("project/" + QString(name));
    TQAssembly assembly;
    // A folder with everything below it, an empty entry that must add nothing, and a single file,
    // all relative to "res". An empty string is returned on failure, which the callers check
    // before going on.
    if (!assembly.pack(package, files, {"img/", "", "a.txt"}))
        return QString();
    return package;
}

void TestTQAssembly::roundTrip()
{
    const QString package = packFixture();
    QVERIFY(!package.isEmpty());

    const QString dest = m_work->filePath("dest");
    TQAssembly assembly;
    // With false the files are unpacked to stay: they go straight into dest, and neither the list
    // of extracted files nor a private folder is set. The returned list names the top-level
    // members only, in package order, while the resources are written without being listed.
    const QStringList got = assembly.unpack_(package, dest, false);
    QCOMPARE(got, QStringList(
                      {dest + "/project.tqproj", dest + "/main.qs", dest + "/form.ui", dest + "/empty.dat"}));
    QVERIFY(assembly.extracted.isEmpty());
    QVERIFY(assembly.privateDirectory().isEmpty());
    QCOMPARE(tree(dest), QStringList({"empty.dat", "form.ui", "main.qs", "project.tqproj", "res/",
                                      "res/a.txt", "res/img/", "res/img/icons/", "res/img/icons/off.png",
                                      "res/img/icons/on.png", "res/img/logo.png"}));
    // An empty file among them: the file must be there, not only read as empty.
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        QVERIFY(QFileInfo(dest + "/" + it.key()).isReadable());
        QCOMPARE(TestFiles::readFile(dest + "/" + it.key()), it.value());
    }
    for (auto it = m_resources.cbegin(); it != m_resources.cend(); ++it)
        QCOMPARE(TestFiles::readFile(dest + "/" + it.key()), it.value());

    // For use, the package goes into a private folder of its own.
    const QString shared = m_work->filePath("shared-tmp");
    const QStringList temp = assembly.unpack_(package, shared, true);
    const QString priv = assembly.privateDirectory();
    QVERIFY(!priv.isEmpty());
    QCOMPARE(QFileInfo(priv).absolutePath(), QFileInfo(shared).absoluteFilePath());
    // The mask keeps the permission bits alone, which must give the owner full access and
    // everybody else none.
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(priv).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(temp.size(), 4);
    QCOMPARE(assembly.extracted, temp);
    for (const QString &file : temp) {
        QCOMPARE(QFileInfo(file).absolutePath(), priv);
        QVERIFY(QFileInfo(file).isReadable());
        QCOMPARE(TestFiles::readFile(file), m_files.value(QFileInfo(file).fileName()));
    }
    QCOMPARE(tree(priv), tree(dest));
    // dest holds 11 entries, so 12 are expected here: the private folder itself and its 11. A lock
    // or helper file left beside or inside it would show up in this or the previous check.
    QCOMPARE(tree(shared).size(), tree(dest).size() + 1);  // only the private folder
}

void TestTQAssembly::layout()
{
    const QString package = packFixture();
    QVERIFY(!package.isEmpty());
    const QByteArray bytes = TestFiles::readFile(package);
    QCOMPARE(bytes.left(3), QByteArray("TQA"));
    // After the three letters comes the length, big-endian as QDataStream writes it. It counts
    // what follows itself, so the record starts at offset 3 + 4 = 7.
    QDataStream s(bytes.mid(3));
    quint32 length = 0;
    s >> length;
    QCOMPARE(int(length), bytes.size() - 7);
    QCOMPARE(uchar(bytes.at(7)), uchar(0x82));

    ChunkStream record;
    QVERIFY(record.setSource(bytes.mid(7)));
    QVector<quint32> ids;
    QStringList names;
    QStringList folders;
    // The last name read. A content chunk carries no name of its own, so it is matched to this
    // one.
    QString current;
    while (record.read()) {
        ids << record.id();
        QString text;
        QByteArray sealed;
        switch (record.id()) {
        case 1:
        case 4:
            QVERIFY(record.get(text));
            names << text;
            current = text;
            break;
        case 3:
            QVERIFY(record.get(text));
            folders << text;
            break;
        case 2: {
            QVERIFY(record.get(sealed));
            // Compressed with qCompress, then sealed with the hash of the
            // configured pass phrase.
            bool ok = false;
            const QByteArray packed = NBCrypt::decrypt(sealed, key(), &ok);
            QVERIFY(ok);
            const QByteArray expected =
                m_files.contains(current) ? m_files.value(current) : m_resources.value(current);
            // The compressed bytes are compared, not the unpacked ones, which also pins down the
            // compression level. The call after it uses another key and must return nothing and
            // turn ok, just found true, back to false.
            QCOMPARE(packed, qCompress(expected));
            QVERIFY(!NBCrypt::decrypt(sealed, NBCrypt::hash(QStringLiteral("QXW_packfile")), &ok).size());
            QVERIFY(!ok);
            break;
        }
        default:
            QFAIL("unexpected chunk id");
        }
    }
    // Four name and content pairs for the files, three folders, then four pairs for the resources,
    // 19 chunks in all. Folders stand before the resources, parents first, so that each exists by
    // the time something is written into it.
    QCOMPARE(ids, QVector<quint32>({1, 2, 1, 2, 1, 2, 1, 2, 3, 3, 3, 4, 2, 4, 2, 4, 2, 4, 2}));
    QCOMPARE(names.mid(0, 4), QStringList({"project.tqproj", "main.qs", "form.ui", "empty.dat"}));
    QCOMPARE(folders, QStringList({"res", "res/img", "res/img/icons"}));
    // The order of the files found inside "img/" is left open, so the names are sorted before the
    // comparison. Only the place of "res/a.txt" is fixed, as it was asked for after the folder.
    QStringList resources = names.mid(4);
    resources.sort();
    QCOMPARE(resources, QStringList(m_resources.keys()));
    QCOMPARE(names.last(), QString("res/a.txt"));  // in the order asked for
}

void TestTQAssembly::emptyResources()
{
    TestFiles::writeFile(m_work->filePath("main.qs"), "x");
    const QString package = m_work->filePath("p.baf");
    TQAssembly assembly;
    QVERIFY(assembly.pack(package, {m_work->filePath("main.qs")}, {}));
    const QString dest = m_work->filePath("dest");
    QCOMPARE(assembly.unpack_(package, dest, false), QStringList({dest + "/main.qs"}));
    // The "res" folder is made even when no resource was asked for.
    QCOMPARE(tree(dest), QStringList({"main.qs", "res/"}));
}

void TestTQAssembly::foreignFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // The size is given because the literal contains zero bytes. Apart from the third letter the
    // head is well formed, with a length of 1 and one byte behind it, so the refusal must come
    // from the letters.
    QTest::newRow("TQB") << QByteArray("TQB\0\0\0\1\x82", 8);
    QTest::newRow("short") << QByteArray("TQ");
    QTest::newRow("empty") << QByteArray();
}

void TestTQAssembly::foreignFile()
{
    QFETCH(QByteArray, content);
    const QString file = m_work->filePath("foreign.baf");
    QVERIFY(TestFiles::writeFile(file, content));
    const QString dest = m_work->filePath("dest");
    TQAssembly assembly;
    QTest::ignoreMessage(QtDebugMsg, "[TQAssembly] Invalid header!");
    QVERIFY(assembly.unpack_(file, dest, true).isEmpty());
    QVERIFY(assembly.privateDirectory().isEmpty());
    // Whether the target folder is made before the header is checked is left open; nothing may be
    // in it.
    QVERIFY(!QFileInfo::exists(dest) || tree(dest).isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[TQAssembly::unpack_\\] Error: can`t open "));
    QVERIFY(assembly.unpack_(m_work->filePath("missing.baf"), dest, false).isEmpty());
}

void TestTQAssembly::hostilePackage()
{
    // The target sits next to a folder it must not reach.
    const QString dest = m_work->filePath("jail/dest");
    const QString beside = m_work->filePath("jail/beside");
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(QDir().mkpath(beside));
    const QString absolute = m_work->filePath("abs-target.txt");
    const QString package = m_work->filePath("hostile.baf");
    // Refused names are mixed with good ones, and the good ones come last, to show that a refusal
    // drops one member and not the rest. The backslash name would be a legal file name on Unix and
    // is refused all the same. The content that follows the content of "." has no name left to go
    // to and must produce no file.
    writePackage(package, {
                              {1, "../beside/escape.txt"},
                              {2, seal("escaped")},
                              {1, absolute},
                              {2, seal("absolute")},
                              {1, "..\\beside\\win.txt"},
                              {2, seal("backslashes")},
                              {1, "."},
                              {2, seal("the folder itself")},
                              {2, seal("content without a name")},
                              {3, "res"},
                              {3, "../beside/made"},
                              {3, m_work->filePath("absdir")},
                              {3, "res/../../beside/made2"},
                              {4, "res/../../beside/res.txt"},
                              {2, seal("resource escape")},
                              {4, absolute + ".res"},
                              {2, seal("absolute resource")},
                              {1, "good.txt"},
                              {2, seal("good")},
                              {4, "res/ok.txt"},
                              {2, seal("ok")},
                              {9, "unknown chunk"},
                          });

    TQAssembly assembly;
    // One warning is expected for each of the nine refused names, with the name quoted as the
    // package gives it. The pattern for the absolute member does not match the one ending in
    // ".res", because " lies" has to follow "txt" directly.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            "^\\[TQAssembly::unpack_\\] Warning: member \\.\\./beside/escape\\.txt lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: member /.*abs-target\\.txt lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            "^\\[TQAssembly::unpack_\\] Warning: member \\.\\.\\\\beside\\\\win\\.txt lies outside"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: member \\. lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: folder \\.\\./beside/made lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: folder /.*absdir lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            "^\\[TQAssembly::unpack_\\] Warning: folder res/\\.\\./\\.\\./beside/made2 lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            "^\\[TQAssembly::unpack_\\] Warning: member res/\\.\\./\\.\\./beside/res\\.txt lies outside"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            "^\\[TQAssembly::unpack_\\] Warning: member /.*abs-target\\.txt\\.res lies outside"));
    QCOMPARE(assembly.unpack_(package, dest, false), QStringList({dest + "/good.txt"}));

    QCOMPARE(tree(dest), QStringList({"good.txt", "res/", "res/ok.txt"}));
    QVERIFY(tree(beside).isEmpty());
    // Looks at the whole parent as well, so that a file written next to the two folders would not
    // go unnoticed.
    QCOMPARE(tree(m_work->filePath("jail")),
             QStringList({"beside/", "dest/", "dest/good.txt", "dest/res/", "dest/res/ok.txt"}));
    QVERIFY(!QFileInfo::exists(absolute));
    QVERIFY(!QFileInfo::exists(absolute + ".res"));
    QVERIFY(!QFileInfo::exists(m_work->filePath("absdir")));
}

void TestTQAssembly::symlinkedFolder()
{
    // A folder planted as a link in the target is not written through.
    const QString dest = m_work->filePath("dest");
    const QString elsewhere = m_work->filePath("elsewhere");
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(QDir().mkpath(elsewhere));
    // "res/img" and "res/a.txt" contain no ".." and look harmless as names. Only following the
    // link shows that they end up in the other folder, so a check of the text alone would not be
    // enough.
    QVERIFY(QFile::link(elsewhere, dest + "/res"));
    const QString package = m_work->filePath("p.baf");
    writePackage(
        package,
        {{3, "res"}, {3, "res/img"}, {4, "res/a.txt"}, {2, seal("a")}, {1, "main.qs"}, {2, seal("main")}});
    TQAssembly assembly;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Warning: folder res/img lies outside"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Warning: member res/a\\.txt lies outside"));
    QCOMPARE(assembly.unpack_(package, dest, false), QStringList({dest + "/main.qs"}));
    QVERIFY(tree(elsewhere).isEmpty());
}

void TestTQAssembly::damagedMembers()
{
    // A single bit changed in the last byte is enough for the decryption to report failure,
    // instead of handing out altered content.
    QByteArray flipped = seal("flipped");
    flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 1);
    // Decrypts correctly, but is no compressed data: the first four bytes state an unpacked size
    // of 5, and the rest is not a zlib stream. The 12 bytes include the zero that ends the
    // literal.
    QByteArray corrupt("\0\0\0\x05garbage", 12);
    const QString dest = m_work->filePath("dest");
    const QString package = m_work->filePath("damaged.baf");
    writePackage(package,
                 {
                     {1, "flipped.qs"},
                     {2, flipped},
                     {1, "otherkey.qs"},
                     {2, NBCrypt::crypt(qCompress("x"), NBCrypt::hash(QStringLiteral("QXW_packfile")))},
                     {1, "short.qs"},
                     {2, QByteArray("abc")},
                     {1, "notzlib.qs"},
                     {2, NBCrypt::crypt(corrupt, key())},
                     // States 2 GiB from a few bytes: refused before anything is reserved.
                     {1, "bomb.qs"},
                     {2, NBCrypt::crypt(QByteArray("\x7f\xff\xff\xff\x78\x9c\x03\x00", 8), key())},
                     {1, "nocontent.qs"},
                     {3, "res"},
                     {4, "res/bad.png"},
                     {2, flipped},
                     {1, "good.qs"},
                     {2, seal("good")},
                 });
    // A member of the same name is refused below. This shows that an existing file is not opened
    // or emptied before the new content has been decrypted.
    QVERIFY(TestFiles::writeFile(dest + "/flipped.qs", "older copy stays as it was"));
    TQAssembly assembly;
    for (const char *name : {"flipped.qs", "otherkey.qs", "short.qs"})
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(
                QString("[TQAssembly::unpack_] Warning: member %1 does not decrypt - left out").arg(name)));
    // Qt prints a warning of its own for the broken zlib data, besides the one from unpack_.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^qUncompress"));
    QTest::ignoreMessage(QtWarningMsg,
                         "[TQAssembly::unpack_] Warning: member notzlib.qs does not decompress - left out");
    QTest::ignoreMessage(QtWarningMsg,
                         "[TQAssembly::unpack_] Warning: member bomb.qs does not decompress - left out");
    QTest::ignoreMessage(QtWarningMsg,
                         "[TQAssembly::unpack_] Warning: member res/bad.png does not decrypt - left out");
    // "nocontent.qs" has a folder chunk where its content should be, so it is neither written nor
    // listed. The last member still arrives after all the damaged ones.
    QCOMPARE(assembly.unpack_(package, dest, false), QStringList({dest + "/good.qs"}));
    QCOMPARE(tree(dest), QStringList({"flipped.qs", "good.qs", "res/"}));
    QCOMPARE(TestFiles::readFile(dest + "/flipped.qs"), QByteArray("older copy stays as it was"));
}

void TestTQAssembly::truncatedPackage()
{
    // A record cut short: the members before the cut are still extracted.
    const QString package = m_work->filePath("p.baf");
    writePackage(package, {{1, "a.qs"}, {2, seal("a")}, {1, "b.qs"}, {2, seal("b")}});
    const QByteArray bytes = TestFiles::readFile(package);
    const QString cut = m_work->filePath("cut.baf");
    // The five bytes are missing from the end of the content of "b.qs", while the length at the
    // front still states the full size. "a.qs" is whole, and of "b.qs" not even an empty file may
    // appear.
    QVERIFY(TestFiles::writeFile(cut, bytes.left(bytes.size() - 5)));
    const QString dest = m_work->filePath("dest");
    TQAssembly assembly;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: .*cut\\.baf is damaged"));
    QCOMPARE(assembly.unpack_(cut, dest, false), QStringList({dest + "/a.qs"}));
    QCOMPARE(tree(dest), QStringList({"a.qs"}));

    // Only the header and part of the length.
    QVERIFY(TestFiles::writeFile(cut, bytes.left(5)));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: .*cut\\.baf is damaged"));
    QVERIFY(assembly.unpack_(cut, dest, false).isEmpty());
}

void TestTQAssembly::clearRemovesOnlyListedFiles()
{
    const QString package = packFixture();
    QVERIFY(!package.isEmpty());
    TQAssembly assembly;

    // Kept by the user: clear() has nothing to delete.
    const QString dest = m_work->filePath("dest");
    QCOMPARE(assembly.unpack_(package, dest, false).size(), 4);
    assembly.clear();
    QCOMPARE(tree(dest).size(), 11);

    const QStringList temp = assembly.unpack_(package, m_work->filePath("tmp"), true);
    const QString priv = assembly.privateDirectory();
    // clear() works from the list of extracted files, and this one is not on it. The resources are
    // not listed either, so of the unpacked files only the four top-level ones disappear.
    QVERIFY(TestFiles::writeFile(priv + "/not-from-package.txt", "mine"));
    assembly.clear();
    QVERIFY(assembly.extracted.isEmpty());
    for (const QString &file : temp)
        QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(tree(priv),
             QStringList({"not-from-package.txt", "res/", "res/a.txt", "res/img/", "res/img/icons/",
                          "res/img/icons/off.png", "res/img/icons/on.png", "res/img/logo.png"}));
    QCOMPARE(tree(dest).size(), 11);
}

void TestTQAssembly::privateFolderLifetime()
{
    const QString package = packFixture();
    QVERIFY(!package.isEmpty());
    const QString tmp = m_work->filePath("tmp");
    QString first;
    {
        // The block limits the life of the object, because its destruction is what finally removes
        // the private folder; that is checked after the closing brace.
        TQAssembly assembly;
        assembly.unpack_(package, tmp, true);
        first = assembly.privateDirectory();
        QVERIFY(QFileInfo::exists(first + "/res/a.txt"));
        // The resources outlive clear(), for the program that uses them.
        assembly.clear();
        QVERIFY(QFileInfo::exists(first + "/res/a.txt"));

        // A new unpacking gets a new folder; the old one goes.
        assembly.unpack_(package, tmp, true);
        QVERIFY(assembly.privateDirectory() != first);
        QVERIFY(!QFileInfo::exists(first));
        first = assembly.privateDirectory();

        // Extracting to keep does not touch the folder in use.
        assembly.unpack_(package, m_work->filePath("keep"), false);
        QCOMPARE(assembly.privateDirectory(), first);
        QVERIFY(QFileInfo::exists(first + "/res/a.txt"));
    }
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(tree(tmp).isEmpty());
}

void TestTQAssembly::staleFoldersRemoved()
{
    const QString package = packFixture();
    QVERIFY(!package.isEmpty());
    const QString tmp = m_work->filePath("tmp");
    TQAssembly live;  // a program that runs
    // Has to stay in scope until the end of the test: the sweep must leave this folder alone while
    // the object that unpacked it is alive.
    QVERIFY(!live.unpack_(package, tmp, true).isEmpty());
    // What a killed program left: its folder, nobody's lock on it.
    QVERIFY(TestFiles::writeFile(tmp + "/tqa-Killed/main.qs", QByteArray(1000, 'x')));
    QVERIFY(TestFiles::writeFile(tmp + "/tqa-Killed/res/icons/a.png", QByteArray(500, 'y')));
    // A folder still being made, another program's file, and a link that
    // must not lead the sweep elsewhere.
    QVERIFY(QDir().mkpath(tmp + "/tqa~Making"));
    QVERIFY(TestFiles::writeFile(tmp + "/tqa-notes.txt", "keep"));
    QVERIFY(TestFiles::writeFile(m_work->filePath("elsewhere/file"), "keep"));
    QVERIFY(QFile::link(m_work->filePath("elsewhere"), tmp + "/tqa-Link"));

    qint64 bytes = 0;
    // Returns the number of folders removed and adds up the size of their files, here 1000 + 500
    // bytes. Only "tqa-Killed" qualifies: "tqa~Making" lacks the dash, "tqa-notes.txt" is no
    // folder and "tqa-Link" is a link.
    QCOMPARE(TQAssembly::removeStaleFolders(tmp, &bytes), 1);
    QCOMPARE(bytes, 1500);
    QVERIFY(!QFileInfo::exists(tmp + "/tqa-Killed"));
    QVERIFY(QFileInfo::exists(live.privateDirectory() + "/res/a.txt"));
    QVERIFY(QFileInfo::exists(tmp + "/tqa~Making"));
    QVERIFY(QFileInfo::exists(tmp + "/tqa-notes.txt"));
    QVERIFY(QFileInfo::exists(m_work->filePath("elsewhere/file")));
    // The second sweep finds nothing more, and shows that the byte count may be left out.
    QCOMPARE(TQAssembly::removeStaleFolders(tmp), 0);
}

void TestTQAssembly::duplicateNames()
{
    TestFiles::writeFile(m_work->filePath("a/main.qs"), "first");
    TestFiles::writeFile(m_work->filePath("b/main.qs"), "second");
    const QString package = m_work->filePath("p.baf");
    TQAssembly assembly;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::pack\\] Warning: can`t read .*missing\\.qs"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::pack\\] Warning: can`t read res/nothing\\.png"));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[TQAssembly::pack\\] Warning: resource \\.\\./up\\.png lies outside res"));
    // Members are stored under their bare file name, so both files become "main.qs". Files that
    // cannot be read and resources outside "res" are left out with a warning, and the pack still
    // succeeds.
    QVERIFY(assembly.pack(
        package,
        {m_work->filePath("a/main.qs"), m_work->filePath("missing.qs"), m_work->filePath("b/main.qs")},
        {"nothing.png", "../up.png"}));
    const QString dest = m_work->filePath("dest");
    // The path is listed once for each member, although only one file exists. The later member
    // overwrites the earlier one.
    QCOMPARE(assembly.unpack_(package, dest, false), QStringList({dest + "/main.qs", dest + "/main.qs"}));
    QCOMPARE(TestFiles::readFile(dest + "/main.qs"), QByteArray("second"));
}

void TestTQAssembly::refusedMemberNames_data()
{
    // Member names (UTF-8) that must not be written.
    QTest::addColumn<QByteArray>("name");
    // Found by the fuzz harness (tests/fuzz): "plant.t", NUL, "pqroj". The
    // file system ends the name at the NUL, so the file listed as
    // extracted was not the one written.
    QTest::newRow("NUL inside a name") << QByteArray::fromHex("706c616e742e7400707172 6f6a");
}

void TestTQAssembly::refusedMemberNames()
{
    QFETCH(QByteArray, name);
    // The size is passed because the conversion would otherwise stop at the zero byte and leave
    // the ordinary name "plant.t", which is not the case to be tested.
    const QString member = QString::fromUtf8(name.constData(), name.size());
    const QString package = m_work->filePath("p.baf");
    writePackage(package, {{1, member}, {2, seal("refused")}, {1, "good.txt"}, {2, seal("good")}});
    const QString dest = m_work->filePath("dest");
    TQAssembly assembly;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::unpack_\\] Warning: member .* lies outside"));
    QCOMPARE(assembly.unpack_(package, dest, false), QStringList({dest + "/good.txt"}));
    QCOMPARE(tree(dest), QStringList({"good.txt"}));
}

void TestTQAssembly::packFailures()
{
    TestFiles::writeFile(m_work->filePath("main.qs"), "x");
    TQAssembly assembly;
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^\\[TQAssembly::pack\\] Error: can`t create .*no/such/folder/p\\.baf"));
    // The missing parent folders are not made for the caller: the listing further down shows no
    // "no/" entry.
    QVERIFY(!assembly.pack(m_work->filePath("no/such/folder/p.baf"), {"main.qs"}, {}));

    // A folder in the package's place stays a folder.
    QVERIFY(QDir().mkpath(m_work->filePath("dir.baf")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::pack\\] Error: can`t create .*dir\\.baf"));
    QVERIFY(!assembly.pack(m_work->filePath("dir.baf"), {"main.qs"}, {}));
    QCOMPARE(tree(m_work->path()), QStringList({"dir.baf/", "main.qs"}));

    // A package is replaced only by a complete new one: a pack onto it that
    // fails while writing (here the process may not write files past 16 KiB,
    // which holds for root too) leaves the old package as it was and no
    // partial file beside it.
    const QString package = m_work->filePath("p.baf");
    QVERIFY(assembly.pack(package, {"main.qs"}, {}));
    const QByteArray old = TestFiles::readFile(package);
    // A precondition of the case below: the limit must lie above the old package and below the new
    // one, which holds 262144 bytes that do not compress.
    QVERIFY(old.size() < 16 * 1024);
    // Random bytes, so that compression does not bring them under the limit.
    QVERIFY(TestFiles::writeFile(m_work->filePath("big.bin"), NBCrypt::generateRandomBuff(256 * 1024)));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[TQAssembly::pack\\] Error: can`t write .*p\\.baf"));
    bool packed = true;
    {
        // Kept in a block of its own so that the limit is gone before the checks, whose output may
        // itself go to a file.
        TestFiles::FileSizeLimit limit(16 * 1024);
        QVERIFY(limit.ok());
        packed = assembly.pack(package, {"main.qs", "big.bin"}, {});
    }
    QVERIFY(!packed);
    QCOMPARE(TestFiles::readFile(package), old);
    // A temporary file left by the failed pack would appear in this listing.
    QCOMPARE(tree(m_work->path()), QStringList({"big.bin", "dir.baf/", "main.qs", "p.baf"}));
}

QTEST_GUILESS_MAIN(TestTQAssembly)
#include "tst_tqassembly.moc"
