// The client package catalogue over a real package folder beside the test
// program (the test has a program folder of its own, see CMakeLists.txt).

#include <shared/tqpackages.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

// Qt Test runs these slots in declared order against one process-wide catalogue and one folder on
// disk. Tests that need certain files empty the folder, write the files and then rescan;
// unknownHost() just rescans what the slot before it left.
class TestTQPackages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostTypes_data();
    void hostTypes();
    void ignoredEntries();
    void lastFileOfAHostTypeWins();
    void unknownHost();
    void packageBytesReadOnce();
    void unreadableFile();
    void tooLargeToHandOut();
    void missingFolder();
    void generatedNames_data();
    void generatedNames();
    void concurrentRequests();

private:
    void writePackage(const QString &name, const QByteArray &bytes = "pkg");
    void rescan();

    QString m_dir;
};

// Opening for writing truncates, so a second call with the same name replaces the file. A failed
// check leaves just this helper: the calling test runs on with the failure recorded.
void TestTQPackages::writePackage(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir + name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.fileName()));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Called after a test's disk changes, so that the answers come from the current folder and not
// from entries an earlier slot left in the shared catalogue.
void TestTQPackages::rescan()
{
    TQPackages::instance()->reloadPackages();
}

void TestTQPackages::initTestCase()
{
    m_dir = QCoreApplication::applicationDirPath() + QStringLiteral("/packages/Panor_remote/");
    QDir(m_dir).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir));
    // The tests write through m_dir and the catalogue reads packageDir(), so the two texts must be
    // equal, final slash included. A failure here makes Qt Test skip the test slots.
    QCOMPARE(TQPackages::instance()->packageDir(), m_dir);
}

void TestTQPackages::cleanupTestCase()
{
    QDir(m_dir).removeRecursively();
}

void TestTQPackages::hostTypes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("host");
    // A host type is the OS number followed by the architecture. After the version comes the OS up
    // to the next underscore, then the rest up to the first dot, so Linux_x86_64.bin gives 1 and
    // x86_64, whose own underscore is kept.
    QTest::newRow("linux") << "TQL_Panor_1.1.5_Linux_x86_64.bin"
                           << "1x86_64";
    QTest::newRow("windows") << "TQL_Panor_1.1.5_Windows_x86.exe"
                             << "2x86";
    QTest::newRow("darwin") << "TQL_Panor_1.1.5_Darwin_arm64.dmg"
                            << "6arm64";
    QTest::newRow("android") << "TQL_Panor_1.1.5_Android_all.apk"
                             << "5all";
    // Without extension the dots of the version must not make one.
    QTest::newRow("unknown os, no extension") << "TQL_Panor_1.1.5_Plan9_x86"
                                              << "0x86";
    // A hyphen may stand between version and OS; Linux is still read as 1.
    QTest::newRow("other separator") << "TQL_Panor_1.1.5-Linux_armv7.bin"
                                     << "1armv7";
    // With no underscore after it, the word Linux counts as the architecture and the OS number
    // becomes 0, giving 0Linux.
    QTest::newRow("no os") << "TQL_Panor_1.1.5_Linux.bin"
                           << "0Linux";
    QTest::newRow("double extension") << "TQL_Panor_1.1.5_FreeBSD_amd64.tar.gz"
                                      << "4amd64";
    // Neither the leading blank nor the lower case keeps qnx from being read as 3.
    QTest::newRow("os case and blanks") << "TQL_Panor_1.1.5_ qnx_sh4.run"
                                        << "3sh4";
}

void TestTQPackages::hostTypes()
{
    QFETCH(QString, file);
    QFETCH(QString, host);
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    writePackage(file);
    rescan();
    const TQPackages::Package package = TQPackages::instance()->packageForHost(host);
    QCOMPARE(QString(package.name), file);
    QCOMPARE(QString(package.path), m_dir + file);
    // A scan leaves the bytes empty; they come in only with loadPackageForHost().
    QVERIFY(package.data.isEmpty());
    QCOMPARE(QString(TQPackages::instance()->packageNameForHost(host)), file);
}

void TestTQPackages::ignoredEntries()
{
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    // The prefix is matched with its case and its version, so neither this name nor the 1.1.4 one
    // below counts as a package.
    writePackage(QStringLiteral("tql_panor_1.1.5_Linux_x86.bin"));
    writePackage(QStringLiteral("TQL_Panor_1.1.4_Linux_x86.bin"));
    QVERIFY(QDir().mkpath(m_dir + QStringLiteral("TQL_Panor_1.1.5_Linux_arm64")));
    rescan();
    QVERIFY(TQPackages::instance()->packageNameForHost(QStringLiteral("1x86")).isEmpty());
    QVERIFY(TQPackages::instance()->packageNameForHost(QStringLiteral("1arm64")).isEmpty());
    // The rejected names must not end up under the unknown OS number 0 instead.
    QVERIFY(TQPackages::instance()->packageNameForHost(QStringLiteral("0x86")).isEmpty());
}

void TestTQPackages::lastFileOfAHostTypeWins()
{
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    // Both names lead to 1x86_64, because the OS name's case and the extension play no part in the
    // host type.
    writePackage(QStringLiteral("TQL_Panor_1.1.5_Linux_x86_64.bin"));
    writePackage(QStringLiteral("TQL_Panor_1.1.5_linux_x86_64.run"));
    rescan();
    // Listed by name: the lower-case "linux" sorts last.
    QCOMPARE(QString(TQPackages::instance()->packageNameForHost(QStringLiteral("1x86_64"))),
             QStringLiteral("TQL_Panor_1.1.5_linux_x86_64.run"));
}

void TestTQPackages::unknownHost()
{
    rescan();
    TQPackages *catalogue = TQPackages::instance();
    QVERIFY(catalogue->packageNameForHost(QStringLiteral("7arm64")).isEmpty());
    const TQPackages::Package none = catalogue->packageForHost(QStringLiteral("7arm64"));
    QVERIFY(none.path.isEmpty() && none.name.isEmpty() && none.data.isEmpty());
    catalogue->loadPackageForHost(QStringLiteral("7arm64"));
    QVERIFY(catalogue->packageForHost(QStringLiteral("7arm64")).data.isEmpty());
}

void TestTQPackages::packageBytesReadOnce()
{
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    const QString name = QStringLiteral("TQL_Panor_1.1.5_Linux_aarch64.bin");
    // More than 65536 bytes, in a pattern that runs through all 256 byte values (7 is odd, so i *
    // 7 repeats only after 256 steps). A copy cut at a zero byte or at 64 KiB would differ.
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    writePackage(name, bytes);
    rescan();
    TQPackages *catalogue = TQPackages::instance();
    catalogue->loadPackageForHost(QStringLiteral("1aarch64"));
    QCOMPARE(QByteArray(catalogue->packageForHost(QStringLiteral("1aarch64")).data), bytes);
    // A changed file is not read again: the first bytes are kept.
    writePackage(name, "changed");
    catalogue->loadPackageForHost(QStringLiteral("1aarch64"));
    QCOMPARE(QByteArray(catalogue->packageForHost(QStringLiteral("1aarch64")).data), bytes);
}

void TestTQPackages::tooLargeToHandOut()
{
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    const QString name = QStringLiteral("TQL_Panor_1.1.5_Linux_ppc64.bin");
    QFile big(m_dir + name);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(TQPackages::MaxPackageSize + 1));  // sparse: no disk space used
    big.close();
    // The message is announced before the call that prints it. Qt Test fails the test if it never
    // comes, so the warning itself is checked too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[TQPackages::reloadPackages\\] Warning: "
                                                          "TQL_Panor_1.1.5_Linux_ppc64.bin is larger than"));
    rescan();
    TQPackages *catalogue = TQPackages::instance();
    // The name is still known, while the path is withheld and the bytes cannot be loaded.
    QCOMPARE(QString(catalogue->packageNameForHost(QStringLiteral("1ppc64"))), name);
    QVERIFY(catalogue->packageForHost(QStringLiteral("1ppc64")).path.isEmpty());
    catalogue->loadPackageForHost(QStringLiteral("1ppc64"));
    QVERIFY(catalogue->packageForHost(QStringLiteral("1ppc64")).data.isEmpty());

    // One that grew past the limit after the folder was read is not read.
    const QString grown = QStringLiteral("TQL_Panor_1.1.5_Linux_s390x.bin");
    // Small at scan time, so the entry is accepted; the size then has to be checked again on
    // loading.
    writePackage(grown, "small");
    rescan();
    QFile file(m_dir + grown);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(TQPackages::MaxPackageSize + 1));
    file.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[TQPackages::loadPackageForHost\\] Warning: "
                                                          ".*s390x.bin is larger than"));
    catalogue->loadPackageForHost(QStringLiteral("1s390x"));
    QVERIFY(catalogue->packageForHost(QStringLiteral("1s390x")).data.isEmpty());
}

void TestTQPackages::unreadableFile()
{
    if (::geteuid() == 0)
        QSKIP("root reads files whatever their permissions");
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    const QString name = QStringLiteral("TQL_Panor_1.1.5_Linux_mips.bin");
    writePackage(name);
    // No permission bits at all, so opening the file fails for a normal user.
    QFile::setPermissions(m_dir + name, QFileDevice::Permissions());
    rescan();
    TQPackages *catalogue = TQPackages::instance();
    QCOMPARE(QString(catalogue->packageNameForHost(QStringLiteral("1mips"))), name);
    QVERIFY(catalogue->packageForHost(QStringLiteral("1mips")).path.isEmpty());
    catalogue->loadPackageForHost(QStringLiteral("1mips"));
    QVERIFY(catalogue->packageForHost(QStringLiteral("1mips")).data.isEmpty());
}

void TestTQPackages::missingFolder()
{
    // Scanning a folder that does not exist must simply leave nothing to find.
    QDir(m_dir).removeRecursively();
    rescan();
    QVERIFY(TQPackages::instance()->packageNameForHost(QStringLiteral("1x86_64")).isEmpty());
    QVERIFY(QDir().mkpath(m_dir));
}

void TestTQPackages::generatedNames_data()
{
    QTest::addColumn<int>("os");
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("name");
    QTest::newRow("darwin") << 6 << "arm64"
                            << "TQL_Panor_1.1.5_Darwin_arm64";
    QTest::newRow("linux") << 1 << "x86_64"
                           << "TQL_Panor_1.1.5_Linux_x86_64";
    QTest::newRow("android") << 5 << "all"
                             << "TQL_Panor_1.1.5_Android_all";
    // A number without an OS name leaves that part empty, hence the two underscores in a row.
    QTest::newRow("outside") << 42 << "x86"
                             << "TQL_Panor_1.1.5__x86";
}

void TestTQPackages::generatedNames()
{
    QFETCH(int, os);
    QFETCH(QString, arch);
    QFETCH(QString, name);
    QCOMPARE(QString(TQPackages::instance()->genPackageNameForHost(os, arch)), name);
}

// Sessions ask from their read threads, several at a time, while others
// load the bytes of a package.
void TestTQPackages::concurrentRequests()
{
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    writePackage(QStringLiteral("TQL_Panor_1.1.5_Linux_x86_64.bin"), QByteArray(200000, 'x'));
    writePackage(QStringLiteral("TQL_Panor_1.1.5_Windows_x86.exe"), QByteArray(100000, 'w'));
    rescan();
    TQPackages *catalogue = TQPackages::instance();
    QList<QThread *> threads;
    for (int t = 0; t < 8; ++t) {
        threads << QThread::create([catalogue, t] {
            for (int i = 0; i < 200; ++i) {
                // The sum shifts the sequence by thread: at i = 0 thread 0 asks for 1x86_64,
                // thread 1 for 2x86 and thread 2 for 9none0. Threads 0, 3 and 6 thus start with
                // the same package and compete for its first load.
                const QString host = (i + t) % 3 == 0   ? QStringLiteral("1x86_64")
                                     : (i + t) % 3 == 1 ? QStringLiteral("2x86")
                                                        : QStringLiteral("9none%1").arg(i);
                // Results are ignored here: loading and lookups only have to overlap without harm,
                // and the contents are checked after the threads end.
                catalogue->loadPackageForHost(host);
                catalogue->packageForHost(host);
                catalogue->packageNameForHost(host);
            }
        });
        threads.last()->start();
    }
    for (QThread *thread : qAsConst(threads)) {
        // QThread::create() leaves the object to the caller, who may delete it only once the
        // thread has finished, hence the wait first.
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    // One copy of the bytes: two threads loading at once must not add them twice, which would give
    // 400000.
    QCOMPARE(catalogue->packageForHost(QStringLiteral("1x86_64")).data.size(), 200000);
    QCOMPARE(catalogue->packageForHost(QStringLiteral("2x86")).data.size(), 100000);
}

// The application object made by this macro is what applicationDirPath() in initTestCase() needs.
QTEST_GUILESS_MAIN(TestTQPackages)
#include "tst_tqpackages.moc"
