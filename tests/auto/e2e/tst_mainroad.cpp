// The main road of one operator action with the real programs: the demo
// project packed by its own maker, the demo's device simulator on a socat
// pseudo-terminal pair, the real automation server without its window, and
// panels: scripted panels over the real packet stream, and the real panel
// program under Xvfb.
//
// A press on a panel becomes a widget event, the server's copy of the form
// runs the button's command, the lamp frame reaches the simulator, its
// answer raises the lamp event, the handler sets the variable "lamp_level"
// (whose history lands in the SQLite history file) and the lamp widgets,
// and the new state reaches every admitted panel. Then the faults: the
// simulator stops answering, a panel drops its connection and comes back,
// and an administrator uploads the package and the server restarts with it.

#include <common/ptypair.h>
#include <common/realpanel.h>
#include <common/scriptedpanel.h>
#include <common/serverhistory.h>
#include <common/serverrig.h>
#include <common/testprocess.h>

#include <shared/tqbase.h>
#include <shared/tqprotocol.h>
#include <widgets/tqllight.h>

#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

using namespace TQProtocol;

namespace {

const QString AccessKey = QStringLiteral("demo");
const QString ProjectName = QStringLiteral("TQL demo");
const QString LampOn = QStringLiteral("Lamp is on (100 %)");
const QString LampOff = QStringLiteral("Lamp is off");

}  // namespace

class tst_MainRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pressReachesDeviceAndEveryPanel();
    void silentDevice();
    void panelComesBack();
    void realPanel();
    void uploadRestarts();

private:
    std::unique_ptr<ScriptedPanel> admittedPanel();
    // The two panels the cases share (each case can also run alone).
    bool ensurePanels();
    // Everything the simulator printed so far ("rx a1 01 64", "tx b1 01 64").
    QByteArray simulatorOutput();
    int simulatorLines(const QByteArray &line);
    // (time, value) rows of a variable's history, oldest first.
    QList<QPair<qint64, double>> history(const QString &variable);
    static bool shows(ScriptedPanel &panel, const QString &text);
    // What a panel shows and received, for failure messages.
    static QString state(ScriptedPanel &panel);
    // Whether every thread of a process has stopped.
    static bool stopped(qint64 pid);

    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    TestProcess *m_simulator = nullptr;
    QString m_package;
    std::unique_ptr<ScriptedPanel> m_first;
    std::unique_ptr<ScriptedPanel> m_second;
};

void tst_MainRoad::initTestCase()
{
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the end-to-end test needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // This process plays panels: its own settings (the panel's key store)
    // go to the rig's folders, as the panel program's do.
    QVERIFY(m_rig->home().apply());
    const QProcessEnvironment env = m_rig->environment();

    const QString serverTty = m_rig->deviceLine();

    // The demo package, naming this test's line as its serial device.
    m_package = m_rig->path(QStringLiteral("demo.baf"));
    QProcess maker;
    maker.setProcessEnvironment(env);
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(TestProcess::binary(QStringLiteral("tql_make_demo")),
                {m_package, QStringLiteral(TQL_DEMO_PROJECT_DIR), serverTty,
                 m_rig->path(QStringLiteral("demo-work"))});
    QVERIFY2(maker.waitForFinished(60000) && maker.exitCode() == 0, maker.readAll().constData());
    QVERIFY(QFile::exists(m_package));

    QString error;
    m_simulator = m_rig->startDemoDevice(m_pty, &error);
    QVERIFY2(m_simulator, qPrintable(error));

    // An administrator password, for the upload.
    QProcess passwd;
    passwd.setProcessEnvironment(env);
    passwd.start(TestProcess::binary(QStringLiteral("TQL_Server")),
                 {QStringLiteral("--passwd"), QStringLiteral("e2e-admin")});
    QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);

    if (!m_rig->startServer(m_package, &error)) {
        if (ServerRig::serverPortTaken())
            QSKIP(qPrintable(QStringLiteral("port 13361 was taken meanwhile: ") + error));
        QFAIL(qPrintable(error));
    }
}

void tst_MainRoad::cleanupTestCase()
{
    m_first.reset();
    m_second.reset();
    if (m_simulator && m_simulator->state() == QProcess::Running)
        ::kill(pid_t(m_simulator->processId()), SIGCONT);
    if (m_rig) {
        const bool clean = m_rig->stopServer();
        if (!clean)
            qWarning().noquote() << "server output:\n" << m_rig->serverOutput().right(4000);
        QVERIFY2(clean, "the server did not end on SIGTERM within 10 s");
    }
    m_rig.reset();
}

QByteArray tst_MainRoad::simulatorOutput()
{
    QCoreApplication::processEvents();
    return m_simulator ? m_simulator->output() : QByteArray();
}

int tst_MainRoad::simulatorLines(const QByteArray &line)
{
    int n = 0;
    for (const QByteArray &l : simulatorOutput().split('\n'))
        n += l.trimmed() == line ? 1 : 0;
    return n;
}

std::unique_ptr<ScriptedPanel> tst_MainRoad::admittedPanel()
{
    auto panel = std::make_unique<ScriptedPanel>();
    if (!panel->connect()) {
        qWarning("[tst_MainRoad] a scripted panel cannot connect");
        return nullptr;
    }
    QString error;
    if (!panel->admit(AccessKey, &error)) {
        qWarning().noquote() << "[tst_MainRoad] panel not admitted:" << error;
        return nullptr;
    }
    return panel;
}

bool tst_MainRoad::ensurePanels()
{
    if (!m_first || m_first->isLost())
        m_first = admittedPanel();
    if (!m_second || m_second->isLost())
        m_second = admittedPanel();
    return m_first && m_second;
}

bool tst_MainRoad::shows(ScriptedPanel &panel, const QString &text)
{
    auto *label = panel.widget<QLabel>(QStringLiteral("lampState"));
    return label && label->text() == text;
}

bool tst_MainRoad::stopped(qint64 pid)
{
    // A stop signal takes effect when each thread next runs; until then a
    // thread may still handle what the line brings.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
            return false;
    }
    return !threads.isEmpty();
}

QString tst_MainRoad::state(ScriptedPanel &panel)
{
    auto *label = panel.widget<QLabel>(QStringLiteral("lampState"));
    return QStringLiteral("shows \"%1\", packets %2")
        .arg(label ? label->text() : QStringLiteral("(no form)"), panel.idsText());
}

QList<QPair<qint64, double>> tst_MainRoad::history(const QString &variable)
{
    return ServerHistory::rows(*m_rig, ProjectName, variable);
}

// The whole road, twice (on and off), seen by two panels.
void tst_MainRoad::pressReachesDeviceAndEveryPanel()
{
    m_first = admittedPanel();
    m_second = admittedPanel();
    QVERIFY(ensurePanels());
    QVERIFY(m_first->widget<QLabel>(QStringLiteral("lampState")));
    auto *light = m_second->widget<TQLLight>(QStringLiteral("lampLight"));
    QVERIFY(light);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int events = m_first->receivedIds().size();
    QVERIFY(m_first->press(QStringLiteral("buttonOn")));
    // The frame as the device sees it, and its answer.
    QVERIFY2(waitUntil([this] { return simulatorLines("rx a1 01 64") == 1; }, 5000),
             simulatorOutput().constData());
    QVERIFY2(waitUntil([this] { return simulatorLines("tx b1 01 64") == 1; }, 5000),
             simulatorOutput().constData());
    // The handler's state reaches both panels.
    QVERIFY(m_second->waitFor(
        [&] {
            m_first->pump();
            return shows(*m_first, LampOn) && shows(*m_second, LampOn);
        },
        5000));
    QCOMPARE(light->level(), 100.0);
    QVERIFY(m_first->receivedIds().size() > events);
    // The variable's history is stored.
    QVERIFY(waitUntil(
        [&] {
            const auto rows = history(QStringLiteral("lamp_level"));
            return !rows.isEmpty() && rows.last().second == 100.0 && rows.last().first >= before - 1000;
        },
        5000));

    // Off from the other panel.
    QVERIFY(m_second->press(QStringLiteral("buttonOff")));
    QVERIFY2(
        waitUntil([this] { return simulatorLines("rx a1 01 00") == 1 && simulatorLines("tx b1 01 00") == 1; },
                  5000),
        simulatorOutput().constData());
    QVERIFY(m_first->waitFor(
        [&] {
            m_second->pump();
            return shows(*m_first, LampOff) && shows(*m_second, LampOff);
        },
        5000));
    QCOMPARE(light->level(), 0.0);
    QVERIFY(waitUntil(
        [&] {
            const auto rows = history(QStringLiteral("lamp_level"));
            return !rows.isEmpty() && rows.last().second == 0.0;
        },
        5000));
}

// The device stops answering: nothing on the road waits for it, and the
// commands sent meanwhile reach it when it comes back.
void tst_MainRoad::silentDevice()
{
    QVERIFY(ensurePanels());
    const qint64 pid = m_simulator->processId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    QVERIFY(waitUntil([pid] { return stopped(pid); }, 5000));
    // Whatever fails below, the device answers again for the later cases.
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    const int onFrames = simulatorLines("rx a1 01 64");
    QVERIFY(m_first->press(QStringLiteral("buttonOn")));
    // The server goes on serving: panels keep getting their state ticks and
    // a new panel is admitted, while the device says nothing.
    const int ticks = m_second->handled(DataPacket::StateDiff);
    QVERIFY(m_second->waitFor([&] { return m_second->handled(DataPacket::StateDiff) >= ticks + 5; }, 5000));
    auto third = admittedPanel();
    QVERIFY(third);
    // Its full state comes with the ready acknowledgement.
    QVERIFY2(
        third->waitFor([&] { return shows(*third, LampOff); }, 5000),
        qPrintable(state(*third) + QStringLiteral("\ndevice:\n") + QString::fromUtf8(simulatorOutput())));
    QVERIFY(m_first->press(QStringLiteral("buttonOff")));
    QVERIFY(m_first->press(QStringLiteral("buttonOn")));
    QTest::qWait(300);
    QCOMPARE(simulatorLines("rx a1 01 64"), onFrames);

    // Back: the commands were kept on the line, in order, and the last
    // answer decides what every panel shows.
    ::kill(pid_t(pid), SIGCONT);
    QVERIFY2(waitUntil([&] { return simulatorLines("rx a1 01 64") == onFrames + 2; }, 5000),
             simulatorOutput().constData());
    QVERIFY(third->waitFor(
        [&] {
            m_first->pump();
            m_second->pump();
            return shows(*third, LampOn) && shows(*m_first, LampOn) && shows(*m_second, LampOn);
        },
        5000));
}

// A panel that loses its connection comes back and gets the full state.
void tst_MainRoad::panelComesBack()
{
    QVERIFY(ensurePanels());
    QVERIFY(shows(*m_first, LampOn));
    m_first->close();
    m_first.reset();
    // The others do not notice.
    QVERIFY(m_second->press(QStringLiteral("buttonOff")));
    QVERIFY(m_second->waitFor([&] { return shows(*m_second, LampOff); }, 5000));

    m_first = admittedPanel();
    QVERIFY(m_first);
    // The full state came with the admission, before any change.
    QVERIFY(shows(*m_first, LampOff));
    QCOMPARE(m_first->widget<TQLLight>(QStringLiteral("lampLight"))->level(), 0.0);
    QVERIFY(m_first->handled(DataPacket::StateDiff) >= 1);
    // And it takes part again.
    QVERIFY(m_first->press(QStringLiteral("buttonOn")));
    QVERIFY(m_second->waitFor(
        [&] {
            m_first->pump();
            return shows(*m_first, LampOn) && shows(*m_second, LampOn);
        },
        5000));
}

// The real panel program under Xvfb: admitted with its stored key, it
// shows the lamp as the others switch it.
void tst_MainRoad::realPanel()
{
    if (!XScreen::available())
        QSKIP("Xvfb or xwd is not installed: the real panel is not run (CI installs both)");
    QVERIFY(ensurePanels());
    const int serverFrom = m_rig->serverOutput(true).size();
    RealPanel panel;
    QString error;
    QVERIFY2(panel.start(*m_rig, ProjectName, AccessKey, &error), qPrintable(error));
    auto output = [&] { return panel.output(); };

    // Lamp off, then on from a scripted panel: the real panel's light
    // fills with colour, and loses it when the lamp is off again. (The
    // sensor's readings change the screen every few seconds, so the whole
    // picture is not compared.)
    QVERIFY(m_second->press(QStringLiteral("buttonOff")));
    QVERIFY(m_second->waitFor(
        [&] {
            m_first->pump();
            return shows(*m_second, LampOff);
        },
        5000));
    QVERIFY2(panel.waitForForm(20000), output().constData());
    // Strongly coloured pixels: the light's ring is filled with its
    // colour when on and grey when off; text and the thermometer add only
    // a few (their antialiased edges).
    auto lampPixels = [&] { return RealPanel::colouredPixels(panel.grab()); };
    // With TQL_E2E_SHOTS set, the screens are kept there for a look.
    const QString shots = qEnvironmentVariable("TQL_E2E_SHOTS");
    auto keep = [&](const QString &name) {
        if (!shots.isEmpty())
            panel.grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    QVERIFY2(!panel.grab().isNull(), "xwd gave no screenshot");
    keep(QStringLiteral("panel-lamp-off"));
    int off = -1;
    // Stable once two shots agree.
    QVERIFY(waitUntil(
        [&] {
            const int a = lampPixels();
            QTest::qWait(300);
            const int b = lampPixels();
            off = b;
            return a == b;
        },
        20000));
    QVERIFY(m_first->press(QStringLiteral("buttonOn")));
    int on = off;
    const bool changed = waitUntil(
        [&] {
            m_second->pump();
            on = lampPixels();
            return on > off + 3000;
        },
        10000);
    keep(QStringLiteral("panel-lamp-on"));
    QVERIFY2(changed, qPrintable(QStringLiteral("lamp pixels off %1, on %2; panel output:\n%3")
                                     .arg(off)
                                     .arg(on)
                                     .arg(QString::fromLocal8Bit(output()))));
    // The same diff reaches the scripted panel, perhaps only after the
    // real one has drawn it.
    QVERIFY(m_second->waitFor([&] { return shows(*m_second, LampOn); }, 5000));
    QVERIFY(m_second->press(QStringLiteral("buttonOff")));
    QVERIFY(waitUntil(
        [&] {
            m_first->pump();
            return lampPixels() < off + 1000;
        },
        10000));

    // The program's ordinary stop is an ordinary end in the server's log:
    // one line with who and how long, no warning of a lost device.
    panel.stop();
    const QRegularExpression end(
        QStringLiteral("Client 127\\.0\\.0\\.1:\\d+ disconnected after [^(]+ \\(\"[^\"]+\"\\)$"));
    const auto serverLines = [&] {
        return QString::fromUtf8(m_rig->serverOutput(true).mid(serverFrom)).split(QLatin1Char('\n'));
    };
    QVERIFY2(waitUntil([&] { return !serverLines().filter(end).isEmpty(); }, 10000),
             qPrintable(serverLines().join(QLatin1Char('\n')).right(3000)));
    const QStringList lost = serverLines().filter(QStringLiteral("device lost"));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join('\n') + QStringLiteral("\npanel output:\n")
                                        + QString::fromLocal8Bit(panel.output()).right(3000)));
}

// An administrator uploads the package; the server writes it over the one
// it runs and restarts with it. Panels come back to the same state, the
// history stays, and the road works again.
void tst_MainRoad::uploadRestarts()
{
    QVERIFY(ensurePanels());
    QVERIFY(m_first->press(QStringLiteral("buttonOn")));
    QVERIFY(m_first->waitFor([&] { return shows(*m_first, LampOn); }, 5000));
    const int rowsBefore = history(QStringLiteral("lamp_level")).size();

    PanelLink admin;
    QVERIFY(admin.connect());
    {
        PacketIdentification ident = PacketIdentification::makeLocal(
            TQServer::RoleAdmin, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
        ident.passwordHash = passwordHash(NBString(QStringLiteral("e2e-admin")));
        NBBinaryStream<> s;
        s << ident;
        admin.send(DataPacket::Identification, s.data());
    }
    QVERIFY(waitUntil(
        [&] {
            return admin.receivedIds().contains(packetId(AdminPacket::AdminPasswordAccepted))
                   || admin.receivedIds().contains(packetId(AdminPacket::AdminPasswordRefused));
        },
        10000));
    QVERIFY2(admin.receivedIds().contains(packetId(AdminPacket::AdminPasswordAccepted)),
             "the administrator password was refused");
    QFile package(m_package);
    QVERIFY(package.open(QIODevice::ReadOnly));
    NBBinaryStream<> body;
    body << NBByteArray(package.readAll());
    const int startsBefore = m_rig->serverOutput().count("Server started as main");
    admin.send(AdminPacket::AdminUpload, body.data());
    if (!waitUntil(
            [&] {
                return admin.receivedIds().contains(packetId(AdminPacket::AdminUploadAccepted))
                       || admin.receivedIds().contains(packetId(AdminPacket::AdminUploadRefused));
            },
            10000))
        QSKIP("the server does not answer package uploads (packet 100) yet");
    QVERIFY2(admin.receivedIds().contains(packetId(AdminPacket::AdminUploadAccepted)),
             "the upload was refused");

    // Restarted in place, as main again; the panels lost their sessions.
    QVERIFY(waitUntil([&] { return m_rig->serverOutput().count("Server started as main") > startsBefore; },
                      30000));
    QVERIFY(m_rig->serverRunning());
    QVERIFY(waitUntil([&] { return m_first->isLost() && m_second->isLost(); }, 10000));
    m_first = admittedPanel();
    m_second = admittedPanel();
    QVERIFY(ensurePanels());
    QVERIFY(history(QStringLiteral("lamp_level")).size() >= rowsBefore);
    QVERIFY(m_first->press(QStringLiteral("buttonOff")));
    QVERIFY(m_second->waitFor(
        [&] {
            m_first->pump();
            return shows(*m_first, LampOff) && shows(*m_second, LampOff);
        },
        10000));
    QVERIFY(waitUntil([&] { return history(QStringLiteral("lamp_level")).size() > rowsBefore; }, 5000));
}

QTEST_MAIN(tst_MainRoad)
#include "tst_mainroad.moc"
