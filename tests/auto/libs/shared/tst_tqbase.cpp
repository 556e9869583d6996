/*
 * Checks the helper functions declared in shared/tqbase.h: name and path handling, text
 * conversion, password hashes, relay names, server addresses, file search and copying, property
 * merging and the version table. Qt Test calls initTestCase() once, then the test slots in the
 * order declared; a slot with a _data() partner runs once for each row of that table. The file
 * tests build their trees below one shared scratch directory, and two of them also change the
 * working directory. cleanup() undoes both after every run, so no run may count on files left by
 * another.
 */
#include <QtTest>

#include <common/scratchhome.h>
#include <kel/keltypes.h>
#include <neb/nbsysteminfo.h>
#include <shared/tqbase.h>

#include <sys/stat.h>

// Qt Test finds tests by their slots, so a new test has to be declared under "private slots", and
// its table must bear the same name with _data added. A table is filled once, before the first run
// of its test, while the files a row needs are made anew inside the test itself.
class tst_TQBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void organisation();
    void toCName_data();
    void toCName();
    void isCName_data();
    void isCName();
    void findExecutable_data();
    void findExecutable();
    void parsePath_data();
    void parsePath();
    void replaceStringToHex_data();
    void replaceStringToHex();
    void generateID();
    void passwordHash_data();
    void passwordHash();
    void cloudName();
    void parseServerAddress_data();
    void parseServerAddress();
    void isFullpathValid_data();
    void isFullpathValid();
    void findFile_data();
    void findFile();
    void readRegularFile_data();
    void readRegularFile();
    void dirContent();
    void copyDir();
    void copyDirFailures();
    void mergeProperties();
    void mergePropertiesEdges();
    void aboutTable();

private:
    // Makes the files (and their folders) below the scratch directory.
    void makeFiles(const QStringList &paths);

    // Its path stays the same for the whole program run, though cleanup() deletes and recreates
    // the directory behind it.
    QTemporaryDir m_scratch;
    // Applied in initTestCase(), before parsePath_data() and the tests ask for any of the user's
    // folders.
    ScratchHome m_home;
    // Working directory at the start, to which cleanup() returns after findExecutable() and
    // findFile() have moved into the scratch directory.
    QString m_startDir;
};

namespace {

using Property = PropertyStorage::Property;

// Lists the names in storage order and keeps duplicates, so one comparison checks the order, the
// count and any name that occurs twice.
QStringList names(const PropertyStorage &storage)
{
    QStringList out;
    for (const Property &p : storage)
        out << p.name;
    return out;
}

}  // namespace

// If a check fails in here, Qt Test runs none of the tests.
void tst_TQBase::initTestCase()
{
    QVERIFY(m_home.apply());
    QVERIFY(m_scratch.isValid());
    m_startDir = QDir::currentPath();
}

void tst_TQBase::cleanup()
{
    // Every test works inside a fresh scratch directory.
    QDir::setCurrent(m_startDir);
    // The working directory has been moved out first, since a process left in a deleted directory
    // can no longer resolve relative paths. removeRecursively() deletes the directory itself too,
    // hence the mkpath() after it. It removes links without following them, so the loop that
    // dirContent() makes is no trouble.
    QDir(m_scratch.path()).removeRecursively();
    QDir().mkpath(m_scratch.path());
}

// Each file holds its own relative path as content: "src/a/one.txt" contains the text
// src/a/one.txt. copyDir() uses this to tell which file a copy came from. A failing QVERIFY leaves
// only this function; the test is marked as failed, but its caller goes on.
void tst_TQBase::makeFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString full = m_scratch.path() + '/' + path;
        // Opening a QFile for writing creates no folders, so the parent has to be there first.
        // mkpath() also succeeds when it already exists.
        QVERIFY(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(path.toUtf8());
    }
}

void tst_TQBase::organisation()
{
    // Set during static initialisation, before any application object.
    QVERIFY(__TQ_Base_Initializer__::inited);
    // Qt puts these two names into the paths of settings and application data, so another value
    // would make programs look for their stored files elsewhere.
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("TQL"));
    QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("org"));
}

// The rows fix this order: trim, turn blanks, dots, colons, commas and tabs into underscores, then
// put an underscore in front unless the text starts with a letter or underscore. " 1 a.b " becomes
// "1 a.b", "1_a_b" and at last "_1_a_b". As the replacing comes first, ".x" gives "_x" and not
// "__x".
void tst_TQBase::toCName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("digit first, dots and blanks") << " 1 a.b "
                                                  << "_1_a_b";
    QTest::newRow("minus stays") << "a-b"
                                 << "a-b";
    QTest::newRow("empty") << ""
                           << "";
    // Trimming leaves nothing, and an empty text gets no underscore in front.
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("colon, comma, tab") << "a:b,c\td"
                                       << "a_b_c_d";
    QTest::newRow("underscore first") << "_x"
                                      << "_x";
    QTest::newRow("dot first") << ".x"
                               << "_x";
    QTest::newRow("Cyrillic letter first") << QString::fromUtf8("Сцена 1") << QString::fromUtf8("Сцена_1");
    QTest::newRow("Arabic-Indic digit first") << QString::fromUtf8("٣x") << QString::fromUtf8("_٣x");
    // A minus is kept but may not come first. The result "_-a" is therefore still no name that
    // isCName() accepts, as its "a-b" row shows.
    QTest::newRow("minus first") << "-a"
                                 << "_-a";
}

void tst_TQBase::toCName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    // The leading :: is needed in these tests: inside the class the plain name means the test
    // slot, which takes no arguments.
    QCOMPARE(::toCName(text), name);
}

// Outer blanks are ignored, inner ones are not. Letters and decimal digits of any script count, as
// long as a digit does not come first.
void tst_TQBase::isCName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::newRow("_a1") << "_a1" << true;
    QTest::newRow("trimmed first") << " ab " << true;
    QTest::newRow("digit first") << "1a" << false;
    QTest::newRow("minus") << "a-b" << false;
    QTest::newRow("blanks") << "   " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("inner blank") << "a b" << false;
    QTest::newRow("quote") << "a\"b" << false;
    QTest::newRow("Cyrillic") << QString::fromUtf8("ключ1") << true;
    QTest::newRow("Arabic-Indic digit after") << QString::fromUtf8("a٣") << true;
    QTest::newRow("Arabic-Indic digit first") << QString::fromUtf8("٣a") << false;
    // QChar::isNumber() accepts a superscript two, QChar::isDigit() does not; the row tells the
    // two apart.
    QTest::newRow("superscript two is no decimal digit") << QString::fromUtf8("a²") << false;
}

void tst_TQBase::isCName()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QCOMPARE(::isCName(text), result);
}

void tst_TQBase::findExecutable_data()
{
    // The test program itself serves as the file that is sure to lie in the application's
    // directory.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString selfPath = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");  // "<scratch>/" stands for the scratch directory
    QTest::newRow("next to the application") << self << selfPath;
    QTest::newRow("with .exe") << self + ".exe" << selfPath;
    // Both suffixes are dropped here, not just the last one.
    QTest::newRow("with two suffixes") << self + ".tar.gz" << selfPath;
    // The test creates "tool" and makes its folder the working directory, yet the bare name must
    // not be found there. Only a name with a path, such as "./tool" in the next row, is looked up
    // relative to it.
    QTest::newRow("bare name only in the working directory") << "tool"
                                                             << "";
    QTest::newRow("explicitly relative") << "./tool"
                                         << "<scratch>/tool";
    QTest::newRow("explicitly relative with suffix") << "bin/tool.exe"
                                                     << "<scratch>/bin/tool";
    QTest::newRow("absolute") << "<scratch>/tool.exe"
                              << "<scratch>/tool";
    QTest::newRow("missing") << "no_such_program"
                             << "";
    // "bin" does exist, because makeFiles() creates it for "bin/tool"; it is turned down for being
    // a directory.
    QTest::newRow("a directory") << "./bin"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_TQBase::findExecutable()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    makeFiles({"tool", "bin/tool"});
    QVERIFY(QDir::setCurrent(m_scratch.path()));
    // The temporary path may run through a link, while the system reports the working directory
    // with links resolved. Without the canonical form the relative rows could differ in spelling
    // only. It has to be taken while the directory exists, since canonicalFilePath() is empty
    // otherwise.
    const QString scratch = QFileInfo(m_scratch.path()).canonicalFilePath() + '/';
    name.replace("<scratch>/", scratch);
    found.replace("<scratch>/", scratch);
    QCOMPARE(::findExecutable(name), found);
}

void tst_TQBase::parsePath_data()
{
    // Read when the table is filled, which is after initTestCase() has applied the scratch home,
    // so table and test see the same folders.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("home") << "$home/x" << home + "/x/";
    QTest::newRow("ends in slash") << "a/b/"
                                   << "a/b/";
    // Every occurrence is replaced, and the colon does not split the text into several paths: a
    // single slash is added, at the very end.
    QTest::newRow("documents twice") << "$documents:$documents" << docs + ":" + docs + "/";
    QTest::newRow("case-sensitive") << "$HOME/x"
                                    << "$HOME/x/";
    QTest::newRow("downloads") << "$downloads"
                               << QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/";
    QTest::newRow("desktop") << "$desktop/a"
                             << QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/a/";
}

void tst_TQBase::parsePath()
{
    QFETCH(QString, path);
    QFETCH(QString, result);
    QCOMPARE(::parsePath(path), result);
}

// Text outside quotes is copied unchanged. A quoted string becomes one blank, then two hex digits
// and a blank for each character. So 01 "A" 02 is put together from "01 ", " 41 " and " 02", which
// explains the double blanks in the result.
void tst_TQBase::replaceStringToHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("one letter") << "01 \"A\" 02"
                                << "01  41  02";
    QTest::newRow("two letters") << "\"AB\""
                                 << " 41 42 ";
    QTest::newRow("empty string") << "\"\""
                                  << " ";
    QTest::newRow("no string") << "01 02 ff"
                               << "01 02 ff";
    QTest::newRow("escapes") << "\"\\\"\\'\\\\\\0\\n\\r\\t\""
                             << " 22 27 5c 00 0a 0d 09 ";
    // An unknown escape loses its backslash and stands for the character itself, here q, which is
    // 71.
    QTest::newRow("other escaped character") << "\"\\q\""
                                             << " 71 ";
    QTest::newRow("Latin-1 letter") << QString::fromUtf8("\"é\"") << " e9 ";
    // The letter is U+0416. A character that does not fit into one byte gives 00, not its low byte
    // 16.
    QTest::newRow("above 255") << QString::fromUtf8("\"Ж\"") << " 00 ";
    QTest::newRow("two strings") << "\"a\"00\"b\""
                                 << " 61 00 62 ";
    // Without a closing quote everything from the opening quote on is dropped, including the 02
    // that was perhaps meant as plain hex.
    QTest::newRow("unclosed") << "01 \"AB 02"
                              << "01 ";
    QTest::newRow("lone backslash at the end") << "01 \"A\\"
                                               << "01 ";
    // The text reads 01 "A\" 02: the escaped quote belongs to the string, which is therefore never
    // closed.
    QTest::newRow("escaped quote is no end") << "01 \"A\\\" 02"
                                             << "01 ";
}

void tst_TQBase::replaceStringToHex()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    QCOMPARE(::replaceStringToHex(text), hex);
}

void tst_TQBase::generateID()
{
    QSet<quint32> ids;
    for (int i = 0; i < 8; ++i)
        ids.insert(::generateID());
    // Asks only that eight calls do not all return the same value. A few equal ones are allowed,
    // so this is no promise that IDs are unique.
    QVERIFY(ids.size() > 1);
}

void tst_TQBase::passwordHash_data()
{
    // Stored administrator passwords and every tool that logs in depend on
    // these values: they must never change.
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("hash");
    QTest::newRow("admin") << "admin"
                           << QByteArray("780d7eb4591987251bf589e8f8ebde39f84e315802f0b728217a0801cd2300d1");
    QTest::newRow("empty") << ""
                           << QByteArray("e0da16cbf85fab4c1f1b283cfe5c2bf285c057120ab14febf8bacd3c8abded7c");
    // Fixes the encoding as well: text outside ASCII must be turned into the same bytes before
    // hashing.
    QTest::newRow("Cyrillic") << QString::fromUtf8(
        "пароль") << QByteArray("8c2603da9dba948033f8c481c0ef7de7d75633827f80b9c1498ed3623b002b18");
}

void tst_TQBase::passwordHash()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, hash);
    // toHex() writes two lower-case digits per byte, so the 64 digits of a row stand for a hash of
    // 32 bytes.
    QCOMPARE(QByteArray(::passwordHash(NBString(password))).toHex(), hash);
}

void tst_TQBase::cloudName()
{
    // A server's relay name must survive restarts and updates.
    QCOMPARE(QString(cloudNameOfMachine(NBString(QStringLiteral("0123456789abcdef0123456789abcdef")))),
             QStringLiteral("/6nb1QpRZ7WQuUhuGZOkgHn6Ap8D2Pq9QQkRL5CzTHY="));
    // The name has to depend on the machine key alone: it equals the one derived from that key
    // directly, and a second call returns it again.
    const NBString name = getThisCloudName();
    QCOMPARE(name, cloudNameOfMachine(NBString(NBSystemInfo::machineKey())));
    QCOMPARE(getThisCloudName(), name);
    // 32 bytes in Base64 take 11 groups of four characters, padding included, which makes 44.
    QCOMPARE(name.size(), 44);
}

// The address has the form host:port@cloud name, with port and cloud name optional. A cloud name
// makes the type Cloud, otherwise it is TCP. Without a port, a direct address gets 13361 and a
// relay 13561.
void tst_TQBase::parseServerAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("cloudName");
    // Copied into ints to fit the int column; a column of the enumeration's own type would have to
    // be known to QMetaType.
    const int none = TQNetworkTypes::None, tcp = TQNetworkTypes::TCP, cloud = TQNetworkTypes::Cloud;
    QTest::newRow("empty") << "" << none << "" << 0 << "";
    QTest::newRow("plain host") << "10.0.0.5" << tcp << "10.0.0.5" << 13361 << "";
    QTest::newRow("host and port") << "10.0.0.5:2000" << tcp << "10.0.0.5" << 2000 << "";
    QTest::newRow("port with blanks") << "server.lan: 2001 " << tcp << "server.lan" << 2001 << "";
    QTest::newRow("unreadable port") << "10.0.0.5:x" << tcp << "10.0.0.5" << 0 << "";
    // 70000 is above 65535, the highest port. The result is 0, as for unreadable text, and not
    // 4464, which is what would be left after cutting it to 16 bits.
    QTest::newRow("port too large") << "10.0.0.5:70000" << tcp << "10.0.0.5" << 0 << "";
    QTest::newRow("relay, port, cloud name")
        << "10.0.0.9:13600@house" << cloud << "10.0.0.9" << 13600 << "house";
    QTest::newRow("relay and cloud name") << "10.0.0.9@house" << cloud << "10.0.0.9" << 13561 << "house";
    // A separator at the very start has no host before it, so it does not split the text: all of
    // it is taken as the host, with the default port.
    QTest::newRow("at sign first") << "@house" << tcp << "@house" << 13361 << "";
    QTest::newRow("colon first") << ":2000" << tcp << ":2000" << 13361 << "";
    QTest::newRow("host not trimmed") << " h :1" << tcp << " h " << 1 << "";
    // %3A is a colon and %40 an at sign. Once decoded and without the closing slash, this is the
    // same address as in the row "relay, port, cloud name".
    QTest::newRow("tqlserver link") << "tqlserver://10.0.0.9%3A13600%40house/" << cloud << "10.0.0.9" << 13600
                                    << "house";
    QTest::newRow("tqlserver link without slash")
        << "tqlserver://relay.example%40house" << cloud << "relay.example" << 13561 << "house";
    QTest::newRow("web link") << "https://tql.example/connect?address=10.0.0.9@house" << cloud << "10.0.0.9"
                              << 13561 << "house";
    QTest::newRow("web link, encoded")
        << "http://tql.example/c?address=10.0.0.9%3A13600%40house" << cloud << "10.0.0.9" << 13600 << "house";
    // A web link yields the type Cloud even when it carries no address, so the type alone does not
    // tell that a host is set.
    QTest::newRow("web link without query") << "https://tql.example/" << cloud << "" << 13561 << "";
    QTest::newRow("garbage") << "!!" << tcp << "!!" << 13361 << "";
    // Not recognised as a link, the text is split at its colon like any address: "HTTP" becomes
    // the host, and "//x" is no number, which gives port 0.
    QTest::newRow("scheme is case-sensitive") << "HTTP://x" << tcp << "HTTP" << 0 << "";
}

void tst_TQBase::parseServerAddress()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, cloudName);
    const ServerAddress address = ::parseServerAddress(text);
    QCOMPARE(address.type, type);
    QCOMPARE(address.host, host);
    QCOMPARE(int(address.port), port);
    QCOMPARE(address.cloudName, cloudName);
}

// A path needs two things: a colon somewhere, and "//" followed by more than blanks. The colon
// need not come before the slashes, as the last row shows.
void tst_TQBase::isFullpathValid_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("nothing after //") << "x://" << false;
    QTest::newRow("blanks after //") << "x://   " << false;
    QTest::newRow("x://y") << "x://y" << true;
    QTest::newRow("no colon") << "x//y" << false;
    QTest::newRow("serial") << "ser:///dev/ttyUSB0:9600:8:N:1" << true;
    QTest::newRow("colon only after //") << "x//y:1" << true;
}

void tst_TQBase::isFullpathValid()
{
    QFETCH(QString, path);
    QFETCH(bool, valid);
    QCOMPARE(::isFullpathValid(path), valid);
}

void tst_TQBase::findFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("found");
    // Row i creates the files from position i on and expects the first of them. Row 3, for
    // instance, makes d/main.qs, include/main and include/main.qs, and has to find d/main.qs.
    // Changing the search order means changing this list.
    const QStringList all{"main", "main.qs", "d/main", "d/main.qs", "include/main", "include/main.qs"};
    // The search order: each row removes the candidate the row before found.
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable("finds " + all.at(i))) << QStringList(all.mid(i)) << "main"
                                                        << "d" << all.at(i);
    QTest::newRow("none") << QStringList() << "main"
                          << "d"
                          << "";
    // d/main.qs exists, but with no directory given only the working directory and "include" are
    // searched.
    QTest::newRow("no directory given") << QStringList{"d/main.qs", "include/main.qs"} << "main"
                                        << ""
                                        << "include/main.qs";
    QTest::newRow("suffix replaced") << QStringList{"d/lib.qs"} << "lib.js"
                                     << "d"
                                     << "d/lib.qs";
    // The dot at the end counts as an empty suffix, so the name tried is "lib.qs" and not
    // "lib..qs".
    QTest::newRow("trailing dot") << QStringList{"lib.qs"} << "lib."
                                  << "d"
                                  << "lib.qs";
    QTest::newRow("sub-folder") << QStringList{"d/sub/x.qs"} << "sub/x"
                                << "d"
                                << "d/sub/x.qs";
    QTest::newRow("leading slash is absolute") << QStringList{"d/x.qs"} << "/x"
                                               << "d"
                                               << "";
    // "main" comes first in the search order but is a folder here, so the search has to go on to
    // the next candidates.
    QTest::newRow("directory is not a file") << QStringList{"main/inner", "d/main.qs"} << "main"
                                             << "d"
                                             << "d/main.qs";
    // Seen from a/b, "../c" leads to a/c.qs, which does exist. An empty result therefore means it
    // was refused, not that it was missing.
    QTest::newRow("may not climb out of the directory") << QStringList{"a/c.qs"} << "../c"
                                                        << "a/b"
                                                        << "";
    // The ".." stays within d, so this is allowed, and the path comes back as it was put together,
    // not shortened to "d/c.qs".
    QTest::newRow("may move inside the directory") << QStringList{"d/c.qs"} << "x/../c"
                                                   << "d"
                                                   << "d/x/../c.qs";
}

void tst_TQBase::findFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, file);
    QFETCH(QString, directory);
    QFETCH(QString, found);
    makeFiles(files);
    // The system resolves "x/.." only if the folder x exists, and likewise "a/b/..". Without these
    // folders the allowed row would fail, and the forbidden one would pass for the wrong reason.
    QVERIFY(QDir().mkpath(m_scratch.path() + "/d/x"));
    QVERIFY(QDir().mkpath(m_scratch.path() + "/a/b"));
    // File names and results are relative, so the search has to start from the scratch directory.
    QVERIFY(QDir::setCurrent(m_scratch.path()));
    QCOMPARE(::findFile(file, "qs", directory), found);
}

// The limit is inclusive: "hello" has five bytes, so it is read with a limit of 5 and refused with
// 4.
void tst_TQBase::readRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("ok");
    QTest::newRow("file within the limit") << "file" << qint64(5) << true;
    QTest::newRow("empty file") << "empty" << qint64(5) << true;
    QTest::newRow("file over the limit") << "file" << qint64(4) << false;
    QTest::newRow("missing") << "missing" << qint64(100) << false;
    QTest::newRow("directory") << "directory" << qint64(100) << false;
    // A plain open for reading waits until some process opens the FIFO for writing. Here none
    // does, so a missing check would show as a test that hangs.
    QTest::newRow("FIFO without a writer") << "fifo" << qint64(100) << false;
    // /dev/zero reports a size of 0 but never comes to an end, so comparing the size with the
    // limit would not keep it out.
    QTest::newRow("device") << "device" << qint64(100) << false;
    QTest::newRow("link to a file") << "link" << qint64(100) << true;
    QTest::newRow("empty path") << "" << qint64(100) << false;
}

void tst_TQBase::readRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, limit);
    QFETCH(bool, ok);
    const QString dir = m_scratch.path();
    QFile file(dir + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    // The temporary QFile creates the file and closes it again at the end of the statement.
    QFile(dir + "/empty").open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(dir + "/file", dir + "/link"));
    QVERIFY(QDir().mkpath(dir + "/directory"));
    QVERIFY(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600) == 0);
    // An empty kind must stay an empty path; joined with the directory it would name the scratch
    // directory instead.
    const QString path = kind.isEmpty()     ? QString()
                         : kind == "device" ? QStringLiteral("/dev/zero")
                                            : dir + '/' + kind;
    // Filled beforehand to show that the output is replaced every time: after a failure it has to
    // be empty, not hold what the caller left in it.
    QByteArray bytes("stale");
    QCOMPARE(::readRegularFile(path, limit, &bytes), ok);
    QCOMPARE(bytes, ok && kind != "empty" ? QByteArray("hello") : QByteArray());
}

void tst_TQBase::dirContent()
{
    makeFiles({"top.txt", "a/one.txt", "a/deep/two.txt", "b/three.txt"});
    QDir scratch(m_scratch.path());
    // Links are not followed: one back to the top would never end.
    QVERIFY(QFile::link(m_scratch.path(), m_scratch.path() + "/a/loop"));
    // A link to a plain file is left out as well: p/b/link.txt is not in the expected list.
    QVERIFY(QFile::link(m_scratch.path() + "/top.txt", m_scratch.path() + "/b/link.txt"));

    QStringList dirs, files;
    ::dirContent(m_scratch.path(), dirs, files, "p/");
    // Sorted because the order of entries within one folder is not what this part checks; the call
    // on "a" below does look at the order.
    dirs.sort();
    files.sort();
    QCOMPARE(dirs, (QStringList{"p/a", "p/a/deep", "p/b"}));
    QCOMPARE(files, (QStringList{"p/a/deep/two.txt", "p/a/one.txt", "p/b/three.txt", "p/top.txt"}));

    // Depth first: a directory comes right before what lies in it.
    QStringList ordered, unused;
    ::dirContent(m_scratch.path() + "/a", ordered, unused, QString());
    QCOMPARE(ordered, QStringList{"deep"});
    // The files lying directly in a folder come before those of its sub-folders.
    QCOMPARE(unused, (QStringList{"one.txt", "deep/two.txt"}));

    // QDir takes an empty path for the working directory. The function must list nothing instead.
    QStringList none, noFiles;
    ::dirContent(QString(), none, noFiles, QString());
    QVERIFY(none.isEmpty() && noFiles.isEmpty());
}

void tst_TQBase::copyDir()
{
    makeFiles({"src/top.txt", "src/a/one.txt", "src/a/empty/.keep", "dst/a/one.txt"});
    QFile old(m_scratch.path() + "/dst/a/one.txt");
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("old content");
    // Closing writes the buffered text to disk, so the copy really meets a file with other
    // content.
    old.close();

    const QString src = m_scratch.path() + "/src", dst = m_scratch.path() + "/dst";
    QVERIFY(::copyDir(src, dst));
    QStringList dirs, files;
    ::dirContent(dst, dirs, files, QString());
    files.sort();
    // The hidden file .keep has to be both copied and listed, and with it the folder that holds
    // nothing else.
    QCOMPARE(files, (QStringList{"a/empty/.keep", "a/one.txt", "top.txt"}));
    QFile replaced(dst + "/a/one.txt");
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    // By the rule of makeFiles() this text can only come from the source, so the existing file was
    // overwritten.
    QCOMPARE(replaced.readAll(), QByteArray("src/a/one.txt"));

    // The same directory under another name: nothing to do.
    QVERIFY(::copyDir(src, src + "/a/.."));
    QVERIFY(!::copyDir(m_scratch.path() + "/missing", dst));
}

void tst_TQBase::copyDirFailures()
{
    makeFiles({"src/a/one.txt", "blocker"});
    const QString src = m_scratch.path() + "/src";
    // The target lies below a plain file: nothing can be created there.
    QVERIFY(!::copyDir(src, m_scratch.path() + "/blocker/dst"));
    // A file is no tree to copy.
    QVERIFY(!::copyDir(m_scratch.path() + "/blocker", m_scratch.path() + "/dst"));
    // Into its own tree, directly, deeper, or through a link to it: refused,
    // nothing made.
    for (const QString &inside : {src + "/copy", src + "/a/copy", src + "/a/../a/deep/copy"})
        QVERIFY2(!::copyDir(src, inside), qPrintable(inside));
    // The text of this target path does not begin with the source path, so comparing strings would
    // miss it. The target does not exist yet either, and canonicalFilePath() returns an empty
    // string for such a path.
    QVERIFY(QFile::link(src, m_scratch.path() + "/link"));
    QVERIFY(!::copyDir(src, m_scratch.path() + "/link/copy"));
    // The refusal has to come before the first folder is made, otherwise an empty "copy" would be
    // left inside the source.
    QVERIFY(!QFileInfo::exists(src + "/copy"));
    QVERIFY(!QFileInfo::exists(src + "/a/copy"));
    // A neighbour whose name begins like the source is no part of it.
    QVERIFY(::copyDir(src, src + "2"));
}

void tst_TQBase::mergeProperties()
{
    PropertyStorage old;
    old.addProperty("note", QStringLiteral("kept by the user"));
    old.addProperty("speed", 5, QString(), PluginPropertyBit);
    PropertyStorage fresh;
    // Offered properties come without flags; it is the merge that marks them with
    // PluginPropertyBit in its result.
    fresh.addProperty("speed", 1);
    fresh.addProperty("mode", QStringLiteral("auto"));

    const PropertyStorage merged = ::mergeProperties(old, fresh);
    // Stored properties that the offer does not name come first, then the offered ones in the
    // order of the offer.
    QCOMPARE(names(merged), (QStringList{"note", "speed", "mode"}));
    QCOMPARE(merged.at(0).flags, 0);
    // The stored value 5 wins over the offered 1; an offered value is used only where nothing is
    // stored, as for "mode".
    QCOMPARE(merged.at(1).value, QVariant(5));
    QCOMPARE(merged.at(1).flags, PluginPropertyBit);
    QCOMPARE(merged.at(2).value, QVariant(QStringLiteral("auto")));
    QCOMPARE(merged.at(2).flags, PluginPropertyBit);
}

void tst_TQBase::mergePropertiesEdges()
{
    PropertyStorage old;
    old.addProperty("user", 1);
    old.addProperty("gone", 2, QString(), PluginPropertyBit);       // no longer offered
    old.addProperty("secret", 3, QString(), PropertyInternalFlag);  // never matched
    old.addProperty("level", QStringLiteral("high"));               // offered as a number now
    old.addProperty("bus", QVariant::fromValue(KEL::Enum({"A", "B", "C"}, 2)));

    // An empty offer only drops the earlier marks.
    const PropertyStorage unoffered = ::mergeProperties(old, PropertyStorage());
    // "gone" carries the mark of an earlier merge and is dropped. The other four are unmarked, so
    // they count as the user's own and stay.
    QCOMPARE(names(unoffered), (QStringList{"user", "secret", "level", "bus"}));

    PropertyStorage fresh;
    fresh.addProperty("secret", 30);
    fresh.addProperty("level", 7);
    // "bus" matches in name and type. Its selection is carried over by name: the stored C is kept
    // although the entry now stands first in the list, and the offered choice D gives way.
    fresh.addProperty("bus", QVariant::fromValue(KEL::Enum({"C", "D"}, 1)));
    const PropertyStorage merged = ::mergeProperties(old, fresh);
    // An internal property, and one of another type, stay in front of the
    // offered one of their name; lookups by name find the stored one.
    QCOMPARE(names(merged), (QStringList{"user", "secret", "level", "secret", "level", "bus"}));
    QCOMPARE(merged.at(0).value, QVariant(1));
    QCOMPARE(merged.at(1).value, QVariant(3));
    QCOMPARE(merged.at(1).flags, PropertyInternalFlag);
    QCOMPARE(merged.at(2).value, QVariant(QStringLiteral("high")));
    QCOMPARE(merged.at(2).flags, 0);
    QCOMPARE(merged.at(3).value, QVariant(30));
    QCOMPARE(merged.at(4).value, QVariant(7));
    QCOMPARE(merged.propertyValueByName("level"), QVariant(QStringLiteral("high")));
    // An enumeration keeps the fresh entries with the stored selection.
    const KEL::Enum bus = merged.at(5).value.value<KEL::Enum>();
    QCOMPARE(bus.names(), (QStringList{"C", "D"}));
    QCOMPARE(bus.selectedName(), QStringLiteral("C"));
    QCOMPARE(merged.at(0).flags, 0);
    // From index 3 on come the offered properties. Each must carry this bit and no other, whatever
    // flags the stored one had.
    for (int i = 3; i < merged.size(); ++i)
        QCOMPARE(merged.at(i).flags, int(PluginPropertyBit));

    // Both of a name survive the files they are stored in, and the next
    // merge with the same offer gives the same list (the marks are renewed,
    // not doubled).
    QByteArray stored;
    {
        QDataStream out(&stored, QIODevice::WriteOnly);
        // Writer and reader must set the same version, because the layout of Qt types in a stream
        // depends on it.
        out.setVersion(QDataStream::Qt_4_6);
        out << merged;
    }
    PropertyStorage reread;
    {
        QDataStream in(stored);
        in.setVersion(QDataStream::Qt_4_6);
        in >> reread;
        QCOMPARE(in.status(), QDataStream::Ok);
    }
    QCOMPARE(reread, merged);
    // "secret" and "level" are each in the list twice by now. The marked copies have to be taken
    // for the offered ones and the unmarked left in place, or the list would grow with every
    // merge.
    QCOMPARE(::mergeProperties(reread, fresh), merged);

    // An internal property the provider does not offer stays untouched.
    PropertyStorage other;
    other.addProperty("mode", 1);
    const PropertyStorage kept = ::mergeProperties(old, other);
    // With only "mode" offered, "gone" is dropped again, and "level" and "bus" stay as plain
    // stored properties.
    QCOMPARE(names(kept), (QStringList{"user", "secret", "level", "bus", "mode"}));
    QCOMPARE(kept.at(1).flags, PropertyInternalFlag);
    QCOMPARE(kept.at(1).value, QVariant(3));
}

void tst_TQBase::aboutTable()
{
    // If the second call added its rows again, the list of versions below would have twelve names
    // instead of six.
    initAbout();
    initAbout();  // a second call changes nothing
    const QList<TQAboutTable::Row> versions = TQAboutTable::versions();
    QStringList versionNames;
    for (const TQAboutTable::Row &row : versions)
        versionNames << row.first;
    QCOMPARE(versionNames, (QStringList{"TQL", "Ui sync", "KEL", "Qt", "NEB", "sodium"}));
    // The fixed texts here have to be changed along with the version numbers they repeat. Qt is
    // compared with qVersion(), the library in use at run time, and for sodium it is enough that
    // there is some text.
    QCOMPARE(versions.at(0).second, QStringLiteral("1.1.5 (build 318)"));
    QCOMPARE(versions.at(1).second, QStringLiteral("3"));
    QCOMPARE(versions.at(2).second, QStringLiteral("2.21.1 (build 345)"));
    QCOMPARE(versions.at(3).second, QString::fromLatin1(qVersion()));
    QCOMPARE(versions.at(4).second, QStringLiteral("3.14.1 (build 345)"));
    QVERIFY(!versions.at(5).second.isEmpty());

    const QList<TQAboutTable::Row> build = TQAboutTable::buildInfo();
    // Has to be checked before addBuildInfo() below, because the table is shared by the whole
    // program and an added row stays in it.
    QCOMPARE(build.size(), 4);
    QCOMPARE(build.at(0), TQAboutTable::Row("Arch", thisArch()));
    QCOMPARE(build.at(1).first, QStringLiteral("Compiler"));
    QVERIFY(!build.at(1).second.isEmpty());
    QCOMPARE(build.at(2).first, QStringLiteral("CMake"));
    QVERIFY(QRegularExpression("^\\d+\\.\\d+").match(build.at(2).second).hasMatch());
    QCOMPARE(build.at(3).first, QStringLiteral("Date"));
    // Only the form can be checked, as the value changes with the build.
    QVERIFY(
        QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").match(build.at(3).second).hasMatch());

    TQAboutTable::addBuildInfo("Program", "x");
    QCOMPARE(TQAboutTable::buildInfo().last(), TQAboutTable::Row("Program", "x"));
}

// Creates a QCoreApplication, which applicationFilePath() needs, but no GUI. The .moc file has to
// be included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_TQBase)
#include "tst_tqbase.moc"
