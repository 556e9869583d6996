// The server console. Against the real server (in a private network
// namespace, password set with --passwd, a device on a pty): admission, the
// log, clients, variables and devices views, "Apply" switching the
// session's I/O lines on, script errors of the open project, "Restart" and
// "Upload project" coming back to the control page unasked (the server
// list then naming the project the server runs now), a wrong
// password forgotten without a reconnect, and reconnecting with back-off
// after the server went away. Without a server: the replies the real one
// never sends to a well-behaved console (version refusals), the variables
// table, log categories and the keying of the kept passwords.
#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <kel/logview.h>
#include <neb/nbbinarystream.h>
#include <neb/nbiodevice.h>
#include <shared/propertiesusereditor.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <shared/tqserverstreewidget.h>
#include <tqlstudio/server_manager.h>
#include <ui_tools/clientslist.h>
#include <ui_tools/deviceslist.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// Tests the ServerManager console in two ways: connected to a real TQL_Server process, and by
// handing packets straight to receiveEvent with no connection at all. initTestCase builds two
// packages and sets the admin password once. init then puts the first package back as the one to
// run, and a test that needs the server starts it itself; cleanup stops it. Prompts and message
// boxes are answered by a BoxAnswerer, which must exist before the console can open one. Message
// lines are collected during a test through a global pointer, so that they can be searched for the
// password.
Q_DECLARE_METATYPE(ServerVariable)

using TQProtocol::AdminPacket;
using TQProtocol::packetId;

namespace {
// The same phrase is set on the server, typed into the prompt and searched for in the message
// lines, so the three must stay in step.
const QString AdminPhrase = QStringLiteral("console-admin");

// Every message line of the process while a test runs.
QStringList *messages = nullptr;
// While installed, this takes the place of Qt's normal message output. With a null pointer a line
// is dropped.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (messages)
        messages->append(text);
}

// Builds what receiveEvent expects: the header for the id, followed by the body. Without a body it
// is the header alone.
QByteArray packet(int id, const QByteArray &body = QByteArray())
{
    return QByteArray(TQNetworkTypes::makeHeader(id)) + body;
}

// Writes a value with its own stream operator, so a test body has the same layout as one written
// for the network.
template <typename Record>
QByteArray record(const Record &value)
{
    NBBinaryStream<> s;
    s << value;
    return s.data();
}

// Errors that differ from one to the next, one a second: the server
// reports each of them.
const QByteArray FailingScript = "var n = 0;\n"
                                 "var late = TQL.newSingleTimer(function() {\n"
                                 "    n++;\n"
                                 "    late.start();\n"
                                 "    if (n % 2) throw new Error('odd ' + n);\n"
                                 "    throw new Error('even ' + n);\n"
                                 "});\n"
                                 "function server_started() {\n"
                                 "    late.start();\n"
                                 "}\n";
}  // namespace

// Tests that call startServer need the rig, the packages and the password from initTestCase. The
// others exercise the console alone and pass packets or values to it directly.
class tst_ServerManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerRig> m_rig;
    // A pair of connected terminals: the server opens the first end as its device, and the test
    // writes into the second.
    PtyPair m_pty;
    // The packages are held in memory, since the file the server runs is overwritten by an upload
    // and has to be restored from here.
    QByteArray m_first;
    QByteArray m_second;
    // Path of the package the server runs. An upload replaces the content of this file, not its
    // name.
    QString m_running;
    QStringList m_messages;

    // Describes the local server by hand, so that a test can select it without waiting for the
    // server list to find it.
    PacketServerInfo localServer() const
    {
        PacketServerInfo info;
        info.identification = PacketIdentification::makeLocal(0, 1, 3);
        info.projectName = QStringLiteral("First");
        info.address.type = TQNetworkTypes::TCP;
        info.address.host = QStringLiteral("127.0.0.1");
        info.address.port = TQNetworkTypes::DefaultTcpPort;
        return info;
    }
    // Calls the slot by name, as the signal of the server list would. In the same thread this is a
    // direct call, so a password prompt has been opened and answered by the time it returns.
    static void select(ServerManager &console, const PacketServerInfo &info)
    {
        QMetaObject::invokeMethod(&console, "on_treeServers_serverSelected", Q_ARG(PacketServerInfo, info));
    }
    // Page 0 is the server list, 1 the control page of an admitted session, and 2 the page shown
    // while waiting for the server.
    static int page(ServerManager &console) { return console.stackedWidget->currentIndex(); }
    // Empty lines are skipped, so a cleared log gives an empty list. The index of a line is also
    // used with lineCategory, which holds as long as the log has no blank lines.
    static QStringList logLines(ServerManager &console)
    {
        return console.logView->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool startServer()
    {
        QString error;
        const bool ok = m_rig->startServer(m_running, &error);
        if (!ok)
            qWarning().noquote() << error;
        return ok;
    }
    // Selects the local server with the right password and waits for the
    // control page.
    bool administer(ServerManager &console, BoxAnswerer &answerer)
    {
        // The answer must be set first, because the prompt opens inside select.
        answerer.setInput(AdminPhrase);
        select(console, localServer());
        return waitUntil([&] { return page(console) == 1; }, 30000);
    }

private slots:
    void initTestCase()
    {
        // In a private namespace no other program can hold the port, so the check is needed
        // outside one only.
        if (!NetnsRig::inside() && ServerRig::serverPortTaken())
            QSKIP("another program holds the server port; this test needs it");
        qRegisterMetaType<PacketServerInfo>();
        m_rig = std::make_unique<ServerRig>();
        QVERIFY(m_rig->isValid());
        QVERIFY(m_rig->home().apply());
        // The terminals come before the package, because the name of the first end is written into
        // the package as the device address.
        QVERIFY2(m_pty.start(), qPrintable(m_pty.error()));
        const QString device = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                                             + QStringLiteral(":9600:8:N:1"));
        // The first package has one variable, one device and the failing script, which the counts
        // in administering rely on. The second has none of these.
        QVERIFY(CounterProject::make(m_rig->path("first.baf"), m_rig->path("first"), "First", "k1",
                                     {QStringLiteral("temp")}, {qMakePair(QStringLiteral("bus1"), device)},
                                     FailingScript));
        QVERIFY(CounterProject::make(m_rig->path("second.baf"), m_rig->path("second"), "Second", "k2"));
        m_first = TestFiles::readFile(m_rig->path("first.baf"));
        m_second = TestFiles::readFile(m_rig->path("second.baf"));
        m_running = m_rig->path("running.baf");
        TestProcess passwd;
        // The password must be set under the same environment that the rig's server runs in, or
        // that server would not find it.
        passwd.setProcessEnvironment(m_rig->environment());
        QVERIFY(passwd.startAndWait(TestProcess::binary(QStringLiteral("TQL_Server")),
                                    {QStringLiteral("--passwd"), AdminPhrase}));
        QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);
    }
    // Restores what a test may have changed: the collected lines, the name of the open project,
    // which administering changes, and the package to run, which an upload replaces.
    void init()
    {
        m_messages.clear();
        messages = &m_messages;
        qInstallMessageHandler(recordMessage);
        TQRuntime::instance()->serverData.projectProperties.addProperty(QStringLiteral("name"),
                                                                        QStringLiteral("First"));
        QVERIFY(TestFiles::writeFile(m_running, m_first));
    }
    void cleanup()
    {
        // Qt's own handler comes back first, so that the server output printed below is shown
        // instead of being collected.
        qInstallMessageHandler(nullptr);
        messages = nullptr;
        if (m_rig && !m_rig->stopServer())
            qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
    }

    void startsOnServerList()
    {
        ServerManager console;
        QCOMPARE(page(console), 0);
        QCOMPARE(console.tabWidgetServer->currentIndex(), 0);
        QVERIFY(console.logView->isFilterVisible());
        // The order matters: a log entry of type 0 is shown as "info", type 1 as "ok", and so on
        // up to type 5, "io", as logCategories checks.
        QCOMPARE(console.logView->categories(), (QStringList{"info", "ok", "warn", "error", "qs", "io"}));
        QVERIFY(!console.isReconnecting());
    }

    // Admission, the four views, "Apply", script errors; nothing of the
    // password in any message line.
    void administering()
    {
        QVERIFY(startServer());
        BoxAnswerer answerer;
        ServerManager console;
        // The script fails from its first second on, so the spy has to be in place before the
        // console is admitted.
        QSignalSpy errors(&console, &ServerManager::scriptError);
        QVERIFY(administer(console, answerer));
        QCOMPARE(answerer.prompts, QStringList{"Input admin password:"});
        QCOMPARE(answerer.promptTitles, QStringList{"Connecting to server"});
        // While a session is up this is true as well: it says that the console will try again if
        // the connection is lost, not that it is trying now.
        QVERIFY(console.isReconnecting());

        QVERIFY(
            waitUntil([&] { return logLines(console).filter("Server started as main").size() == 1; }, 10000));
        // "<date> - <text>", under the category of the entry's type.
        const QStringList lines = logLines(console);
        // indexOf compares the expression with the whole line, hence the ".*" at the end as well
        // as the part before the dash.
        const int started = lines.indexOf(QRegularExpression(".+ - .*Server started as main.*"));
        QVERIFY(started >= 0);
        // For clients just a lower bound is checked. Variables and devices must be exactly one,
        // since the first package declares one of each.
        QVERIFY(waitUntil([&] { return console.widgetClients->topLevelItemCount() >= 1; }, 10000));
        QVERIFY(waitUntil([&] { return console.treeVariables->topLevelItemCount() == 1; }, 10000));
        QCOMPARE(console.treeVariables->topLevelItem(0)->text(0), QStringLiteral("temp"));
        QVERIFY(waitUntil([&] { return console.widgetDevices->topLevelItemCount() == 1; }, 10000));
        QVERIFY(console.widgetDevices->topLevelItem(0)->text(1).contains(m_pty.first()));
        QCOMPARE(console.parameters().count(), 1);
        QCOMPARE(console.parameters().at(0).name, QStringLiteral("Log IO"));
        QCOMPARE(console.parameters().at(0).value, QVariant(false));

        // The server's script fails once a second, a new error each time:
        // each reaches the console for the project open here.
        QVERIFY(errors.wait(10000));
        // The signal carries line, file, message and backtrace in this order, so index 1 is the
        // file and index 2 the message.
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("main.qs"));
        QVERIFY(errors.at(0).at(2).toString().contains(QRegularExpression("odd|even")));
        // The server still runs "First", so from here on its errors no longer belong to the open
        // project.
        TQRuntime::instance()->serverData.projectProperties.addProperty(QStringLiteral("name"),
                                                                        QStringLiteral("Another"));
        const int seen = errors.size();
        // The log goes on taking script errors whichever project is open. With one signal seen,
        // this waits for three such lines, and the number of signals must still be one.
        QVERIFY(
            waitUntil([&] { return logLines(console).filter("Script error").size() >= seen + 2; }, 10000));
        QCOMPARE(errors.size(), seen);

        // "Log IO" on: what the server reads from its device shows as I/O
        // lines of this session's log.
        auto *box = console.widgetParameters->findChild<QCheckBox *>();
        QVERIFY(box);
        // Ticking the box changes the widget alone; "Apply" sends the value to the server.
        box->setChecked(true);
        console.buttonParametersApply->click();
        // The hexadecimal form of the two bytes 0xa1 0x5a that are written to the terminal below.
        const QString io = QStringLiteral("a15a");
        QElapsedTimer sent;
        QVERIFY(waitUntil(
            [&] {
                // Again every half second until a line shows: the flag may
                // reach the server after the first bytes.
                if (!sent.isValid() || sent.elapsed() >= 500) {
                    // The timer is invalid at first, so the first write happens at once and later
                    // ones are at least 500 ms apart.
                    sent.start();
                    // O_NOCTTY keeps the terminal from becoming the controlling one of the test
                    // process. If opening fails, this round writes nothing and the next one tries
                    // again.
                    const int fd = ::open(QFile::encodeName(m_pty.second()).constData(), O_WRONLY | O_NOCTTY);
                    if (fd >= 0) {
                        (void)!::write(fd, "\xa1\x5a", 2);
                        ::close(fd);
                    }
                }
                return !logLines(console).filter(io).isEmpty();
            },
            15000));
        // The text alone is not enough: at least one line with these bytes must also be filed
        // under "io", or the log filter could not pick it out.
        bool tagged = false;
        const QStringList all = logLines(console);
        for (int i = 0; i < all.size(); ++i)
            tagged = tagged || (all.at(i).contains(io) && console.logView->lineCategory(i) == "io");
        QVERIFY(tagged);

        // The hash is as sensitive as the phrase, so the lines are searched for both, the hash in
        // lower-case hexadecimal.
        const QByteArray hash = QByteArray(passwordHash(NBString(AdminPhrase)));
        for (const QString &line : qAsConst(m_messages)) {
            QVERIFY2(!line.contains(AdminPhrase), qPrintable(line));
            QVERIFY2(!line.contains(QString::fromLatin1(hash.toHex())), qPrintable(line));
        }
        // Leaving on purpose ends the session for good: the log is emptied and no new attempt
        // follows. The variables table keeps its last rows.
        console.disconnect();
        QCOMPARE(page(console), 0);
        QVERIFY(console.logView->toPlainText().isEmpty());
        QVERIFY(!console.isReconnecting());
        QCOMPARE(console.treeVariables->topLevelItemCount(), 1);
    }

    // After the verdict the wait page shows; the console comes back to the
    // control page by itself, asks nothing, and keeps the old log lines.
    void comesBack_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("wait");
        QTest::newRow("restart") << false << "Restarting, wait for server ...";
        QTest::newRow("upload") << true << "Upload done, wait for server ...";
    }
    void comesBack()
    {
        QFETCH(bool, upload);
        QVERIFY(startServer());
        BoxAnswerer answerer;
        ServerManager console;
        // The console asks for the package through a signal with a pointer to fill in. The slot
        // runs directly, so the content is there when the emit returns.
        connect(&console, &ServerManager::requestBAF, this,
                [this](QByteArray *content) { *content = m_second; });
        QVERIFY(administer(console, answerer));
        QVERIFY(waitUntil([&] { return !logLines(console).isEmpty(); }, 10000));
        // Kept for comparison: the log after the restart must begin with exactly these lines, with
        // new ones added behind them.
        const QStringList before = logLines(console);
        (upload ? console.buttonUploadBAF : console.buttonRestart)->click();
        QVERIFY(waitUntil([&] { return page(console) == 2; }, 10000));
        QTEST(console.labelWait->text(), "wait");
        // A second start line in the server's output shows that the server really came up again,
        // apart from what the console displays.
        QVERIFY(
            waitUntil([&] { return m_rig->serverOutput(true).count("Server started as main") >= 2; }, 60000));
        QVERIFY(waitUntil([&] { return page(console) == 1; }, 60000));
        // Still the one prompt of the first admission: the kept password was used for the new
        // connection.
        QCOMPARE(answerer.prompts.size(), 1);
        QVERIFY(waitUntil([&] { return logLines(console).size() > before.size(); }, 10000));
        QCOMPARE(logLines(console).mid(0, before.size()), before);
        // An upload must replace the package file on disk, whereas a restart must leave it as it
        // was.
        QCOMPARE(TestFiles::readFile(m_running), upload ? m_second : m_first);

        // Back on the list, the server goes by the project it runs now.
        const QString project = upload ? QStringLiteral("Second") : QStringLiteral("First");
        QTest::mouseClick(console.buttonDisconnect, Qt::LeftButton);
        QCOMPARE(page(console), 0);
        auto *tree = console.treeServers->findChild<QTreeWidget *>(QStringLiteral("tree"));
        QVERIFY(tree);
        QString shown;
        // The row is looked up by its address in column 4, and its project name in column 0 is
        // compared. The list learns the new name by itself, so this may take a while.
        QVERIFY2(waitUntil(
                     [&] {
                         for (int i = 0; i < tree->topLevelItemCount(); ++i)
                             if (tree->topLevelItem(i)->text(4) == QLatin1String("127.0.0.1:13361"))
                                 shown = tree->topLevelItem(i)->text(0);
                         return shown == project;
                     },
                     15000),
                 qPrintable(shown));
        // The console was handed a description with the name "First". After an upload it must say
        // "Second", so the name is taken from the server and not from that old description.
        QCOMPARE(console.selectedServer().projectName, project);
    }

    // A refused password is forgotten and asked again; cancelling that
    // prompt ends it all, with no further attempt.
    void wrongPassword()
    {
        QVERIFY(startServer());
        BoxAnswerer answerer;
        ServerManager console;
        answerer.setInput(QStringLiteral("guess"));
        // Stores the wrong password without connecting. select below then finds one and asks
        // nothing, so the second prompt can come only from the refusal.
        QVERIFY(console.askPassword(localServer()));
        // Must be set before select, as it is the answer to the prompt that follows the refusal.
        answerer.setAnswer(QMessageBox::Cancel);
        select(console, localServer());
        QVERIFY(waitUntil([&] { return answerer.prompts.size() == 2; }, 30000));
        QVERIFY(waitUntil([&] { return !console.isReconnecting(); }, 5000));
        QCOMPARE(page(console), 0);
        QVERIFY(!console.hasPassword(localServer()));
        QCOMPARE(console.connectionAttempts(), 1);
        // The server also closes the session: that is no reason to try again.
        QVERIFY(waitUntil([&] { return !console.channel().isConnected(); }, 10000));
        // Lets a queued attempt run, if there were one, before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(console.connectionAttempts(), 1);

        // No prompt, no connection when the first prompt is cancelled.
        select(console, localServer());
        // Checked without waiting, as the prompt opens inside select. The three are the first
        // entry, the one after the refusal and this one.
        QCOMPARE(answerer.prompts.size(), 3);
        QCOMPARE(console.connectionAttempts(), 1);
    }

    // The server goes away: the server list shows, the attempts wait 1 s,
    // 2 s, 4 s ...; the server back, the console is admitted unasked and
    // the wait starts over at 1 s.
    void reconnectsWithBackOff()
    {
        QVERIFY(startServer());
        BoxAnswerer answerer;
        ServerManager console;
        QVERIFY(administer(console, answerer));
        QCOMPARE(console.reconnectDelay(), ServerManager::FirstReconnectDelayMs);
        QVERIFY(m_rig->stopServer());
        QVERIFY(waitUntil([&] { return page(console) == 0; }, 30000));
        QElapsedTimer clock;
        // Started when the console has noticed the loss, which is where the first wait begins.
        clock.start();
        QVERIFY(waitUntil([&] { return console.connectionAttempts() >= 3; }, 20000));
        // Two waits (1 s, then 2 s) lie behind the third attempt.
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
        // The delay goes 1000, 2000, 4000, 8000, so this is reached after about 1 + 2 + 4 = 7 s of
        // waiting at the latest.
        QVERIFY(waitUntil([&] { return console.reconnectDelay() >= 8000; }, 20000));
        QVERIFY(startServer());
        // The next attempt may still be many seconds away when the server is back, hence the long
        // limit.
        QVERIFY(waitUntil([&] { return page(console) == 1; }, 60000));
        QCOMPARE(answerer.prompts.size(), 1);
        QCOMPARE(console.reconnectDelay(), ServerManager::FirstReconnectDelayMs);
    }

    void backOffSteps_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("next");
        QTest::newRow("first") << 1000 << 2000;
        QTest::newRow("doubles") << 8000 << 16000;
        // Doubling 16000 would give 32000, which is cut to 30000. From 30000 the result stays the
        // same, so the delay cannot grow further.
        QTest::newRow("capped") << 16000 << 30000;
        QTest::newRow("stays at the cap") << 30000 << 30000;
    }
    void backOffSteps()
    {
        QFETCH(int, delay);
        QTEST(ServerManager::nextReconnectDelay(delay), "next");
    }

    // Replies a well-behaved console never gets from this server.
    void refusals_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QStringList>("boxes");
        // Tells whether the console keeps trying after the reply. A version mismatch would come
        // back on each new attempt, so it ends the retries; a refused upload or an unknown id does
        // not.
        QTest::addColumn<bool>("reconnecting");
        QTest::newRow("network version") << 17 << QStringList{"Invalid network version"} << false;
        QTest::newRow("sync version") << 12 << QStringList{} << false;
        QTest::newRow("upload refused") << 102 << QStringList{"Something goes wrong :-("} << true;
        QTest::newRow("unknown id") << 4711 << QStringList{} << true;
    }
    void refusals()
    {
        QFETCH(int, id);
        BoxAnswerer answerer;
        ServerManager console;
        // Puts the console on the wait page with reconnecting on, so that a refusal has a state to
        // end.
        console.waitForReconnect(QStringLiteral("wait"));
        console.receiveEvent(packet(id, record(qint32(1))));
        QTEST(answerer.texts, "boxes");
        QTEST(console.isReconnecting(), "reconnecting");
        // Page and state must agree: the wait page while it still tries, the server list once it
        // has given up.
        QCOMPARE(page(console), console.isReconnecting() ? 2 : 0);
        // Shorter than an id: nothing at all.
        const int boxes = answerer.texts.size();
        const int shown = page(console);
        // The length is given because the second byte is zero; without it the array would end
        // after the first.
        console.receiveEvent(QByteArray("\x6d\x00", 2));
        QCOMPARE(answerer.texts.size(), boxes);
        QCOMPARE(page(console), shown);
    }

    void logCategories()
    {
        ServerManager console;
        PacketServerLog log;
        const QDateTime at(QDate(2024, 3, 1), QTime(8, 30, 15));
        // Types 0 to 5 have a category. Type 6 is one beyond them: its line must still be shown,
        // with an empty category.
        for (int type = 0; type <= 6; ++type)
            log.entries.append(LogEntry{at, QStringLiteral("entry %1").arg(type), type});
        console.receiveEvent(packet(packetId(AdminPacket::AdminLog), record(log)));
        const QStringList lines = logLines(console);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(2), at.toString(Qt::TextDate) + QStringLiteral(" - entry 2"));
        const QStringList keywords{"info", "ok", "warn", "error", "qs", "io", ""};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(console.logView->lineCategory(i), keywords.at(i));
        // A damaged batch adds nothing.
        console.receiveEvent(packet(packetId(AdminPacket::AdminLog), QByteArray("\xff\xff\xff\x7f", 4)));
        QCOMPARE(logLines(console).size(), 7);
    }

    void variables_data()
    {
        // ServerVariable has to be declared as a metatype, as done at the top, for this vector to
        // be a column type.
        QTest::addColumn<QVector<ServerVariable>>("variables");
        QTest::addColumn<QStringList>("rows");
        const qint64 t = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15)).toMSecsSinceEpoch();
        // Computed instead of written out, because the table shows local time: one hour east of
        // UTC the epoch reads 01:00:00. The other times start as local time and so come back
        // unchanged.
        const QString epoch = QDateTime::fromMSecsSinceEpoch(0).toString("dd.MM.yyyy  hh:mm:ss");
        QTest::newRow("value and time") << QVector<ServerVariable>{{"temp", "1 d", quint64(t), 21.5}}
                                        << QStringList{"temp|21.5|01.03.2024  08:30:15"};
        // A variable without a value has time 0 and value 0, and is shown as such, not as blank
        // cells.
        QTest::newRow("no value yet")
            << QVector<ServerVariable>{{"fresh", "inf", 0, 0}} << QStringList{"fresh|0|" + epoch};
        // Values are shown with six significant digits: 1234567 becomes 1.23457e+06, and
        // 0.000123456789 becomes 0.000123457.
        QTest::newRow("six digits") << QVector<ServerVariable>{{"big", "inf", quint64(t), 1234567.0},
                                                               {"small", "inf", quint64(t), 0.000123456789}}
                                    << QStringList{"big|1.23457e+06|01.03.2024  08:30:15",
                                                   "small|0.000123457|01.03.2024  08:30:15"};
        QTest::newRow("none") << QVector<ServerVariable>{} << QStringList{};
    }
    void variables()
    {
        QFETCH(QVector<ServerVariable>, variables);
        ServerManager console;
        // Rows of an earlier, longer list: reused, the surplus deleted.
        console.setVariables(QVector<ServerVariable>(3, ServerVariable{"old", "inf", 0, 1}));
        QTreeWidgetItem *first = console.treeVariables->topLevelItem(0);
        PacketServerLists lists;
        lists.variables = variables;
        console.receiveEvent(packet(packetId(AdminPacket::AdminLists), record(lists)));
        QStringList rows;
        for (int i = 0; i < console.treeVariables->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = console.treeVariables->topLevelItem(i);
            rows << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
        }
        QTEST(rows, "rows");
        // The same item must still be there, not a new one with equal text. With an empty list it
        // has been deleted, so there is nothing to compare.
        if (!variables.isEmpty())
            QCOMPARE(console.treeVariables->topLevelItem(0), first);
    }

    void scriptErrorFilter_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("shown");
        QTest::newRow("this project") << "First" << true;
        QTest::newRow("another project") << "Second" << false;
        // An error without a project name cannot be matched to the open project "First" and is not
        // passed on.
        QTest::newRow("no name") << "" << false;
    }
    void scriptErrorFilter()
    {
        QFETCH(QString, project);
        ServerManager console;
        QSignalSpy errors(&console, &ServerManager::scriptError);
        // The fields are message, backtrace, file path, line and project. The signal checked below
        // has another order and carries the file name without its folders:
        // "/srv/first/lib/main.qs" arrives as "main.qs".
        const PacketScriptError error{"TypeError", "f@main.qs:3", "/srv/first/lib/main.qs", 3, project};
        console.receiveEvent(packet(packetId(AdminPacket::AdminScriptError), record(error)));
        QFETCH(bool, shown);
        QCOMPARE(errors.size(), shown ? 1 : 0);
        if (shown)
            QCOMPARE(errors.at(0), (QVariantList{3, "main.qs", "TypeError", "f@main.qs:3"}));
    }

    // Kept hashes belong to a server's machine and address, not to the name
    // any server may announce.
    void passwordKeys_data()
    {
        // 0 changes nothing, 1 the project name, 2 the machine id, 3 the port and 4 the host.
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("known");
        QTest::newRow("same server") << 0 << true;
        QTest::newRow("another name") << 1 << true;
        QTest::newRow("another machine") << 2 << false;
        QTest::newRow("another port") << 3 << false;
        QTest::newRow("another host") << 4 << false;
    }
    void passwordKeys()
    {
        QFETCH(int, change);
        BoxAnswerer answerer;
        answerer.setInput(QStringLiteral("x"));
        ServerManager console;
        const PacketServerInfo kept = localServer();
        QVERIFY(console.askPassword(kept));
        PacketServerInfo other = kept;
        // One field is changed per row, so a failure points at the part of the key that is wrong.
        // Flipping the lowest bit of the machine id is sure to give another id.
        if (change == 1)
            other.projectName = QStringLiteral("Impostor");
        else if (change == 2)
            other.identification.machineID ^= 1;
        else if (change == 3)
            other.address.port = 13362;
        else if (change == 4)
            other.address.host = QStringLiteral("127.0.0.2");
        QTEST(console.hasPassword(other), "known");
        // A cancelled prompt keeps what was kept.
        answerer.setAnswer(QMessageBox::Cancel);
        // Cancelling returns false but must not drop the password kept earlier. It is a refusal by
        // the server that does, as wrongPassword shows.
        QVERIFY(!console.askPassword(kept));
        QVERIFY(console.hasPassword(kept));
    }
};

// The tests may also run outside a private namespace, which is why initTestCase looks at the port
// itself.
TQL_NETNS_TEST_MAIN(tst_ServerManager)
#include "tst_servermanager.moc"
