// The sanitized suite's leak check as the programs on an X screen meet it:
// a program of ours (tql_leak_probe) on a screen of its own, ended by
// closing its window, under the suite's own settings (the preload that
// keeps libraries mapped, its suppressions) with either unwinder.
//
// A library that is not ours and is closed before the process ends (as
// Mesa's GLX closes its driver with the X connection) neither fails the
// check with the blocks it kept in its globals nor with one it lost, as long
// as its code stays mapped: the stand-in, tql_foreign_leak, is built without
// frame pointers as such libraries are, and the suppressions name it as they
// name the libraries the suite only uses. A record our own code loses fails
// the check whatever the settings. Without the preload the stand-in's blocks
// fail it, its frames without its name: the fault this guards against, shown
// on any processor.

#include <common/testprocess.h>
#include <common/xscreen.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQL_HAS_ASAN
#endif
#endif

class tst_LeakCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void probe_data();
    void probe();

private:
    QTemporaryDir m_dir;
    QString m_suppressions;
    XScreen m_screen;
};

void tst_LeakCheck::initTestCase()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(TQL_HAS_ASAN)
    QSKIP("the leak check runs in the sanitized build (scripts/test-sanitize)");
#endif
    if (!XScreen::available())
        QSKIP("Xvfb or xwd is not installed");
    if (qEnvironmentVariable("LD_PRELOAD").isEmpty())
        QSKIP("not started by CTest: the suite's preload is not there");
    QVERIFY(m_dir.isValid());
    // The suite's suppressions, and the stand-in among the libraries the
    // suite only uses.
    QFile suite(qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/../lsan.supp"));
    QVERIFY2(suite.open(QIODevice::ReadOnly), qPrintable(suite.fileName()));
    m_suppressions = m_dir.filePath(QStringLiteral("lsan.supp"));
    QFile own(m_suppressions);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write(suite.readAll() + "\nleak:libtql_foreign_leak.so\n");
    own.close();
    QString error;
    QVERIFY2(m_screen.start(&error, 640, 480), qPrintable(error));
}

void tst_LeakCheck::probe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("keepMapped");
    QTest::addColumn<bool>("fastUnwinder");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QByteArray>("reportNames");

    const QStringList foreign{QStringLiteral("--foreign"), QStringLiteral(TQL_FOREIGN_LEAK)};
    const QStringList own{QStringLiteral("--own")};
    QTest::newRow("nothing lost, fast") << QStringList() << true << true << true << QByteArray();
    QTest::newRow("nothing lost, full") << QStringList() << true << false << true << QByteArray();
    QTest::newRow("foreign library closed, fast") << foreign << true << true << true << QByteArray();
    QTest::newRow("foreign library closed, full") << foreign << true << false << true << QByteArray();
    QTest::newRow("own record lost, fast") << own << true << true << false << QByteArray("leakOwnRecord");
    QTest::newRow("own record lost, full") << own << true << false << false << QByteArray("leakOwnRecord");
    QTest::newRow("own and foreign, fast")
        << foreign + own << true << true << false << QByteArray("leakOwnRecord");
    // Unmapped, the stand-in's frames are nameless, or named after whatever
    // library was mapped at their addresses since: the rule cannot match
    // the block it lost.
    QTest::newRow("foreign library unmapped, fast")
        << foreign << false << true << false << QByteArray("Direct leak of 96 byte(s)");
    QTest::newRow("foreign library unmapped, full")
        << foreign << false << false << false << QByteArray("Direct leak of 96 byte(s)");
}

void tst_LeakCheck::probe()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, keepMapped);
    QFETCH(bool, fastUnwinder);
    QFETCH(bool, passes);
    QFETCH(QByteArray, reportNames);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_screen.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=%1:print_suppressions=0").arg(m_suppressions));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               QStringLiteral("detect_leaks=1:fast_unwind_on_malloc=%1").arg(fastUnwinder ? 1 : 0));
    if (!keepMapped)
        env.remove(QStringLiteral("LD_PRELOAD"));
    TestProcess probe;
    probe.setProcessEnvironment(env);
    QVERIFY2(probe.startAndWait(QStringLiteral(TQL_LEAK_PROBE), arguments), qPrintable(probe.errorString()));
    // A user closes the window once it shows and its program is waiting for
    // input.
    QVERIFY2(probe.waitFor([&] { return m_screen.windows().contains(QStringLiteral("Leak probe")); }, 60000),
             probe.errorOutput().constData());
    QVERIFY2(probe.waitUntilIdle(60000), probe.errorOutput().constData());
    QString error;
    QVERIFY2(m_screen.closeWindow(QStringLiteral("Leak probe"), &error, 60000), qPrintable(error));
    QVERIFY2(probe.waitForExit(60000), "the probe did not end after its window closed");
    const QByteArray report = probe.errorOutput();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    if (passes) {
        QVERIFY2(probe.exitCode() == 0, report.constData());
        QVERIFY2(!report.contains("LeakSanitizer"), report.constData());
    } else {
        QVERIFY2(probe.exitCode() != 0, report.constData());
        QVERIFY2(report.contains("ERROR: LeakSanitizer: detected memory leaks"), report.constData());
        QVERIFY2(report.contains(reportNames), report.constData());
    }
}

QTEST_GUILESS_MAIN(tst_LeakCheck)
#include "tst_leakcheck.moc"
