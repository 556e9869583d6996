// The server starter in this process: configuration file, start-failure
// counter, stand-by and in-place restarts. Every start listens on the
// server's fixed port, so these tests run alone.

#include "serverprobe.h"
#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <kel/qnbconfig.h>
#include <neb/nbbroadcast.h>
#include <server/admin_password.h>
#include <server/server.h>
#include <server/server_core.h>
#include <server/server_starter.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace TQProtocol;

// Drives a ServerStarter inside the test process and judges it by two files, the configuration and
// the failure counter, and by the core it makes. Constructing a starter already reads the
// configuration, so a test writes its files first; restart() then completes the configuration,
// counts the start and creates the core or goes to stand-by. The two paths are learnt once before
// the first test, and both files are deleted before each test row, so that no row inherits a count
// or a setting. Later tests emit the core's signals, click the window's button or connect a client
// to follow restarts and the password upgrade.
class tst_ServerStarter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void freshConfiguration();
    void missingKeysAppended_data();
    void missingKeysAppended();
    void booleanEntries_data();
    void booleanEntries();
    void logSizeLimit_data();
    void logSizeLimit();
    void valuesThatDoNotParse_data();
    void valuesThatDoNotParse();
    void failureCounter_data();
    void failureCounter();
    void failuresInARowLeadToStandby();
    void zeroFailureResetsCounter();
    void pathGivenToRestart();
    void restartRequestOfTheCore();
    void windowOwnsTheCore_data();
    void windowOwnsTheCore();
    void oldPasswordFormUpgraded();

private:
    static QString configText();

    // Declared before m_home and so destroyed after it: the folder outlives the object whose
    // per-user folders lie inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    QString m_config;
    QString m_failures;
};

// The order matters: the scratch home has to be applied before the first ServerStarter is
// constructed, because the paths taken from that starter are used by every later test.
void tst_ServerStarter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    // A skip here skips the whole test class, since no start could listen on the port while
    // another program holds it.
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    ServerStarter probe;
    m_config = probe.configFile;
    m_failures = probe.failuresFile;
    // init() deletes both files before each row. If the scratch home had not taken effect, these
    // would be the user's real files, so the run stops here.
    QVERIFY(m_config.startsWith(m_dir.path()));
    QVERIFY(m_failures.startsWith(m_dir.path()));
}

// Qt Test calls this before each data row, but after the test's _data function. A file that does
// not exist makes remove() return false, which is fine here.
void tst_ServerStarter::init()
{
    QFile::remove(m_config);
    QFile::remove(m_failures);
}

// A static function cannot use m_config, so it asks a temporary starter for the path.
QString tst_ServerStarter::configText()
{
    return QString::fromUtf8(TestFiles::readFile(ServerStarter().configFile));
}

void tst_ServerStarter::freshConfiguration()
{
    ServerStarter starter;
    starter.restart();
    QVERIFY(starter.serverCore());
    QVERIFY(!starter.isStandby());
    // The whole text is compared, so a new key, another order or a changed default in the starter
    // needs a change here too.
    const QString expected = QStringLiteral("baf_path = %1\nmax_failures = 3\nlog_add_time = 0\n"
                                            "log_add_dev = 1\nlog_io = 1\nreservation = 0\nmax_log_kb = 65\n")
                                 .arg(starter.bafPath);
    QCOMPARE(configText(), expected);
    QVERIFY(starter.bafPath.endsWith(QLatin1String("/data.baf")));
    // It may come to hold the administrator password's verifier.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Only the bits of group and others are masked in and must all be clear; the owner's own bits
    // are left open.
    QCOMPARE(QFile::permissions(m_config) & others, QFile::Permissions());
    // A start counts itself at once, before it is known whether it will last; the count goes back
    // to 0 only after ten seconds of uptime.
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("1"));
    // 65 KB times 1024 gives 66560.
    QCOMPARE(starter.serverCore()->logs.maxLogSize, 66560u);
}

void tst_ServerStarter::missingKeysAppended_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray six = "# kept as it is\nbaf_path = /p/x.baf\nmax_failures = 5\nlog_add_time = 1\n"
                           "log_add_dev = 0\nlog_io = 0\nreservation = 1\n";
    QTest::newRow("max_log_kb only") << six << six + "max_log_kb = 65\n";
    // The expected text still has the line end, so the starter must add it before appending.
    // Otherwise the result would read "reservation = 1max_log_kb = 65".
    QByteArray noLineEnd = six;
    noLineEnd.chop(1);
    QTest::newRow("last line without line end") << noLineEnd << six + "max_log_kb = 65\n";
    // Nothing is missing, so the file must stay the same byte for byte, with 0.5 neither rounded
    // nor rewritten.
    const QByteArray complete = six + "max_log_kb = 0.5\n";
    QTest::newRow("complete") << complete << complete;
    // The two keys present keep their place and values; the five missing ones follow in the order
    // of a fresh file. The baf_path expected is the one a starter has while this function runs,
    // which is before init() clears the configuration.
    QTest::newRow("in force values")
        << QByteArray("max_failures = 7\nmax_log_kb = 2.5\n")
        << QByteArray("max_failures = 7\nmax_log_kb = 2.5\nbaf_path = ") + ServerStarter().bafPath.toUtf8()
               + "\nlog_add_time = 0\nlog_add_dev = 1\nlog_io = 1\nreservation = 0\n";
}

void tst_ServerStarter::missingKeysAppended()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(TestFiles::writeFile(m_config, before));
    ServerStarter starter;
    starter.restart();
    QCOMPARE(TestFiles::readFile(m_config), after);
}

void tst_ServerStarter::booleanEntries_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("expected");
    // Case and surrounding blanks do not matter, and a number above zero such as 2 counts as true.
    for (const char *v : {"Yes", " on ", "2", "true"})
        QTest::newRow(v) << QString::fromLatin1(v) << true;
    // -1 is false: a number is not true merely because it differs from zero.
    for (const char *v : {"no", "0", "-1", "off"})
        QTest::newRow(v) << QString::fromLatin1(v) << false;
}

void tst_ServerStarter::booleanEntries()
{
    QFETCH(QString, value);
    QFETCH(bool, expected);
    QVERIFY(TestFiles::writeFile(
        m_config, QStringLiteral("log_io = %1\nlog_add_time = %1\nlog_add_dev = %1\nreservation = %1\n")
                      .arg(value)
                      .toUtf8()));
    // No restart() is needed, as the constructor has parsed the entries.
    ServerStarter starter;
    QCOMPARE(starter.logIO, expected);
    QCOMPARE(starter.logAddTime, expected);
    QCOMPARE(starter.logAddDev, expected);
    QCOMPARE(starter.reservation, expected);
}

void tst_ServerStarter::logSizeLimit_data()
{
    QTest::addColumn<QString>("kb");
    QTest::addColumn<quint32>("size");
    QTest::newRow("65") << "65" << 66560u;
    QTest::newRow("0.5") << "0.5" << 512u;
    QTest::newRow("1") << "1" << 1024u;
    // 0.00048828125 times 1024 is 0.5, which must become 1. Rounded down it would be 0, the same
    // as the row that sets 0.
    QTest::newRow("half a character rounds up") << "0.00048828125" << 1u;
    QTest::newRow("0") << "0" << 0u;
    QTest::newRow("negative") << "-3" << 0u;
    QTest::newRow("no number keeps 65") << "lots" << 66560u;
    // 1e30 KB does not fit 32 bits, so the size stops at the largest quint32 instead of wrapping
    // around.
    QTest::newRow("huge") << "1e30" << 4294967295u;
}

void tst_ServerStarter::logSizeLimit()
{
    QFETCH(QString, kb);
    QFETCH(quint32, size);
    QVERIFY(TestFiles::writeFile(m_config, QStringLiteral("max_log_kb = %1\n").arg(kb).toUtf8()));
    ServerStarter starter;
    starter.restart();
    QCOMPARE(starter.serverCore()->logs.maxLogSize, size);
}

void tst_ServerStarter::valuesThatDoNotParse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("problem");  // what the log says; empty: nothing
    QTest::addColumn<int>("stores");       // history stores made
    QTest::newRow("max_failures no number")
        << QByteArray("max_failures = abc")
        << "max_failures = \"abc\" is no whole number; the default 3 is used" << 1;
    QTest::newRow("max_failures negative")
        << QByteArray("max_failures = -2")
        << "max_failures = -2 lies outside 0 .. 2147483647; the default 3 is used" << 1;
    // Hexadecimal is accepted. The value 3 equals the default, so only the empty problem text
    // tells this row from one that was rejected.
    QTest::newRow("max_failures hexadecimal") << QByteArray("max_failures = 0x3") << QString() << 1;
    QTest::newRow("max_clients no number")
        << QByteArray("max_clients = many")
        << "max_clients = \"many\" is no whole number; the default 1000 is used" << 1;
    QTest::newRow("idle_timeout 0") << QByteArray("idle_timeout = 0")
                                    << "idle_timeout = 0 lies outside 1 .. 2147483; the default 60 is used"
                                    << 1;
    QTest::newRow("max_log_kb no number")
        << QByteArray("max_log_kb = lots") << "max_log_kb = \"lots\" is no number; the default 65 is used"
        << 1;
    // An unknown first database leaves no store at all, while in the next row an unknown second
    // one leaves the first store standing.
    QTest::newRow("unknown history database") << QByteArray("variables_database = mysql")
                                              << "variables_database = \"mysql\" is no history database "
                                                 "(known: sqlite, influxdb); no history is stored"
                                              << 0;
    QTest::newRow("unknown second history database")
        << QByteArray("variables_database_second = influx")
        << "variables_database_second = \"influx\" is no history database (known: sqlite, influxdb); there "
           "is "
           "no second store"
        << 1;
}

void tst_ServerStarter::valuesThatDoNotParse()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, problem);
    QFETCH(int, stores);
    QVERIFY(TestFiles::writeFile(m_config, line + '\n'));
    ServerStarter starter;
    // A typing error is not taken as 0: the defaults stand.
    QCOMPARE(starter.maxFailures, 3);
    QCOMPARE(starter.limits.maxClients, ServerLimits().maxClients);
    QCOMPARE(starter.maxLogKb, 65.0);
    starter.restart();
    // (After the engine's own message handler is in place; the window
    // writes the log entries out with its next look.)
    MessageCapture log;
    QVERIFY(!starter.isStandby());
    QCOMPARE(starter.serverCore()->engine.variablesDatabase().historyStores().size(), stores);
    // The server's log (which administrators get) has it before the line
    // on the administrator password.
    QTRY_VERIFY(!log.matching(QStringLiteral("Administrator password not set")).isEmpty());
    // The password line has arrived by now and comes after the configuration lines, so an empty
    // list means that nothing was reported, not that it is still to come.
    const QStringList logged = log.matching(QStringLiteral("Configuration: "));
    if (problem.isEmpty())
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
    else
        QVERIFY2(logged.size() == 1 && logged.first().endsWith(problem), qPrintable(log.lines().join('\n')));
}

void tst_ServerStarter::failureCounter_data()
{
    QTest::addColumn<QByteArray>("counter");  // "<missing>": no file
    QTest::addColumn<int>("maxFailures");
    QTest::addColumn<bool>("standby");
    QTest::addColumn<QByteArray>("after");
    // The count the start found, as its line says it ("" for stand-by).
    QTest::addColumn<QString>("line");
    const QString counted =
        QStringLiteral("[ServerStarter] Earlier starts that ended within 10 s, in a row: %1 "
                       "(stand-by at %2)");
    QTest::newRow("missing") << QByteArray("<missing>") << 3 << false << QByteArray("1")
                             << counted.arg(0).arg(3);
    QTest::newRow("empty") << QByteArray() << 3 << false << QByteArray("1") << counted.arg(0).arg(3);
    QTest::newRow("abc") << QByteArray("abc") << 3 << false << QByteArray("1") << counted.arg(0).arg(3);
    // 2 is below the limit of 3, so the project loads and the count rises to 3; the next start
    // would find the limit reached.
    QTest::newRow("2") << QByteArray("2") << 3 << false << QByteArray("3") << counted.arg(2).arg(3);
    QTest::newRow("2 with line end") << QByteArray("2\n") << 3 << false << QByteArray("3")
                                     << counted.arg(2).arg(3);
    // Stand-by begins when the count equals the limit, and a stand-by start leaves the counter as
    // it found it.
    QTest::newRow("3 at the limit") << QByteArray("3") << 3 << true << QByteArray("3") << QString();
    QTest::newRow("above the limit") << QByteArray("9") << 3 << true << QByteArray("9") << QString();
    // With a limit of 0 even a count of 0 has reached it, so every start is a stand-by.
    QTest::newRow("limit 0") << QByteArray("0") << 0 << true << QByteArray("0") << QString();
    // A negative count is taken as 0, so the file holds 1 afterwards rather than -3.
    QTest::newRow("negative") << QByteArray("-4") << 3 << false << QByteArray("1") << counted.arg(0).arg(3);
}

void tst_ServerStarter::failureCounter()
{
    QFETCH(QByteArray, counter);
    QFETCH(int, maxFailures);
    QFETCH(bool, standby);
    QFETCH(QByteArray, after);
    QFETCH(QString, line);
    QVERIFY(TestFiles::writeFile(m_config, QStringLiteral("max_failures = %1\n").arg(maxFailures).toUtf8()));
    // The "empty" row does write a file, one of no bytes, which is a different case from no file.
    if (counter != "<missing>")
        QVERIFY(TestFiles::writeFile(m_failures, counter));
    // Set up before the starter, so that lines from its construction are caught as well.
    MessageCapture log;
    ServerStarter starter;
    starter.restart();
    QCOMPARE(starter.isStandby(), standby);
    QCOMPARE(TestFiles::readFile(m_failures), after);
    const QStringList starterLines = log.matching(QStringLiteral("[ServerStarter]"));
    if (standby) {
        QVERIFY2(log.contains(QStringLiteral("[ServerStarter] Error: too many failures, standby ...")),
                 qPrintable(starterLines.join('\n')));
    } else {
        // One line says what was counted, and nothing of an ordinary start
        // reads as a failure.
        QCOMPARE(log.matching(QStringLiteral("Earlier starts")), QStringList(line));
        QVERIFY2(starterLines.filter(QStringLiteral("fail"), Qt::CaseInsensitive).isEmpty(),
                 qPrintable(starterLines.join('\n')));
    }
    // Stand-by or not, the core listens.
    ServerProbe probe;
    QVERIFY(probe.connect());
}

void tst_ServerStarter::failuresInARowLeadToStandby()
{
    ServerStarter starter;
    // The three starts must follow each other within ten seconds, or the uptime reset would set
    // the count back in between.
    for (int start = 1; start <= 3; ++start) {
        starter.restart();
        QVERIFY(!starter.isStandby());
        QCOMPARE(TestFiles::readFile(m_failures), QByteArray::number(start));
    }
    starter.restart();
    QVERIFY(starter.isStandby());
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("3"));
    // The stand-by start's own reset lets the next start load again.
    emit starter.serverCore()->zeroFailure();
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("0"));
    starter.restart();
    QVERIFY(!starter.isStandby());
}

void tst_ServerStarter::zeroFailureResetsCounter()
{
    // Ten seconds of uptime reset the counter: the real timer, once.
    ServerStarter starter;
    starter.restart();
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("1"));
    // The limit of 15 s leaves five seconds beyond the ten the timer needs.
    QTRY_COMPARE_WITH_TIMEOUT(TestFiles::readFile(m_failures), QByteArray("0"), 15000);
}

void tst_ServerStarter::pathGivenToRestart()
{
    QVERIFY(TestFiles::writeFile(m_config, "max_failures = 3\n"));
    {
        ServerStarter starter;
        starter.restart(QStringLiteral("/somewhere/given.baf"));
        QCOMPARE(starter.serverCore()->bafPath, NBString(QStringLiteral("/somewhere/given.baf")));
        // A null path keeps the one in force.
        starter.restart();
        QCOMPARE(starter.serverCore()->bafPath, NBString(QStringLiteral("/somewhere/given.baf")));
    }
    // The leading line end holds because baf_path was missing and is appended below the
    // max_failures line.
    QVERIFY(configText().contains(QLatin1String("\nbaf_path = /somewhere/given.baf\n")));
    ServerStarter later;
    QCOMPARE(later.bafPath, QStringLiteral("/somewhere/given.baf"));
}

void tst_ServerStarter::restartRequestOfTheCore()
{
    ServerStarter starter;
    starter.restart();
    QPointer<ServerCore> first = starter.serverCore();
    emit first->restart(QString());
    // Queued: the core that asked is still alive when the signal returns.
    QVERIFY(first);
    QTRY_VERIFY(!first);
    QVERIFY(starter.serverCore());
    // The count goes from 1 to 2: a restart the core asks for does not reset it, unlike the
    // window's button.
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("2"));
}

void tst_ServerStarter::windowOwnsTheCore_data()
{
    QTest::addColumn<bool>("noGraphics");
    QTest::newRow("graphics") << false;
    QTest::newRow("no graphics") << true;
}

void tst_ServerStarter::windowOwnsTheCore()
{
    QFETCH(bool, noGraphics);
    ServerStarter starter;
    starter.noGraphics = noGraphics;
    starter.restart();
    QPointer<Server> first = starter.serverWindow();
    QVERIFY(first);
    // The core is a member of the window, so deleting the window ends the core too.
    QCOMPARE(starter.serverCore(), &first->core);
    QCOMPARE(first->isVisible(), !noGraphics);
    QCOMPARE(first->core.logs.windowReadsLog, true);

    // The window's Restart button: counter set back, then a new window
    // (queued, the button's window is still alive when the click returns).
    QVERIFY(TestFiles::writeFile(m_failures, "2"));
    auto *button = first->findChild<QPushButton *>(QStringLiteral("buttonRestart"));
    QVERIFY(button);
    button->click();
    QVERIFY(first);
    QTRY_VERIFY(!first);
    QVERIFY(starter.serverWindow());
    QCOMPARE(TestFiles::readFile(m_failures), QByteArray("1"));

    starter.destroy();
    QVERIFY(!starter.serverWindow());
    QVERIFY(!starter.serverCore());
}

void tst_ServerStarter::oldPasswordFormUpgraded()
{
    const NBByteArray hash = passwordHash(NBString(QStringLiteral("old secret")));
    QVERIFY(TestFiles::writeFile(m_config, "admin_passwd = " + hash.toHex() + "\n"));
    ServerStarter starter;
    QVERIFY(starter.adminPassword.isLegacy());
    starter.restart();
    const QString stored = QNBConfig(m_config).value(QStringLiteral("admin_passwd"));
    QVERIFY2(stored.startsWith(QLatin1String("v1$")), qPrintable(stored));
    QVERIFY(!configText().contains(QString::fromLatin1(hash.toHex())));
    // The new form is made from the stored hash alone, so the administrator's password stays valid
    // without being typed again.
    QVERIFY(AdminPassword::fromConfigText(stored).matches(hash));

    ServerProbe admin;
    QVERIFY(admin.connect());
    admin.identify(TQServer::RoleAdmin, hash);
    QCOMPARE(admin.next(), packetId(AdminPacket::AdminPasswordAccepted));
}

// The starter makes widgets, which need the QApplication that this macro creates when Qt Widgets
// is in use.
QTEST_MAIN(tst_ServerStarter)
#include "tst_serverstarter.moc"
