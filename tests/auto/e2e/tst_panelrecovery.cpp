// The real panel program under Xvfb, connected to the real server through a
// relay that flips one bit of the server's stream: the panel drops the
// broken connection, says why, connects again after its back-off and is
// back on its form.

#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/realpanel.h>
#include <common/serverrig.h>
#include <common/tcprelay.h>
#include <common/xscreen.h>

#include <QtTest>

class tst_PanelRecovery : public QObject
{
    Q_OBJECT

private slots:
    void flippedByteInTheStream();
    void serverStopped();
};

void tst_PanelRecovery::flippedByteInTheStream()
{
    if (!XScreen::available())
        QSKIP("needs Xvfb and xwd (x11-apps)");
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("recovery.baf"));
    // No access key: the panel gets in without an operator.
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")), QStringLiteral("Recovery"),
                                 QString()));
    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    TcpRelay relay(TQNetworkTypes::DefaultTcpPort);
    QVERIFY(relay.start());
    XScreen screen;
    QVERIFY2(screen.start(&error, 800, 600), qPrintable(error));

    QProcessEnvironment env = rig.environment();
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    TestProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY2(
        panel.startAndWait(TestProcess::binary(QStringLiteral("TQL_Panor")),
                           {QStringLiteral("--address"), QStringLiteral("127.0.0.1:%1").arg(relay.port())}),
        qPrintable(panel.errorString()));
    QVERIFY2(panel.waitForOutput("recv ui", 60000), panel.output().right(3000).constData());
    // Its data channel came first (the plot channel follows the form).
    QVERIFY(waitUntil([&] { return relay.connections() >= 2; }, 20000));
    const int before = relay.connections();

    // The server sends the panel a state every 100 ms: its next frame
    // reaches the panel with one bit changed.
    relay.flipNextByteTo(0);
    QVERIFY(waitUntil([&] { return relay.flipped(); }, 10000));
    QVERIFY2(panel.waitForOutput("[RemoteClient::connectionBroken] Warning: connection to", 10000),
             panel.output().right(3000).constData());
    QVERIFY(panel.output().contains("does not authenticate"));
    QVERIFY(panel.output().contains("connecting again in 1000 ms"));
    // Back, with the form it has cached.
    QVERIFY2(panel.waitForOutput("restore ui", 30000), panel.output().right(3000).constData());
    QVERIFY(relay.connections() > before);
    QVERIFY(panel.state() == QProcess::Running);
    panel.stop();
}

// The real panel on the real server's form, the server stopped as a
// service manager stops it: the panel goes back to its server selection,
// says why, and shows the server as not answering (no green in its list);
// started again, the server is shown as answering once it answers
// discovery; stopped while the panel waits on that page, it is shown as
// not answering once it has been silent to discovery.
void tst_PanelRecovery::serverStopped()
{
    if (!XScreen::available())
        QSKIP("needs Xvfb and xwd (x11-apps)");
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("stopped.baf"));
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")), QStringLiteral("Stopped"),
                                 QString()));
    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    RealPanel panel;
    QVERIFY2(panel.start(rig, QStringLiteral("Stopped"), QString(), &error), qPrintable(error));
    QVERIFY2(panel.waitForForm(60000), panel.output().right(3000).constData());
    const QString shots = qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/tests/shots");
    const auto keep = [&](const QImage &shot, const QString &name) {
        if (!qEnvironmentVariableIsEmpty("TQL_BINARY_DIR") && QDir().mkpath(shots))
            shot.save(QStringLiteral("%1/panelrecovery-%2.png").arg(shots, name));
    };
    const auto settledShot = [&] { return XScreen::settled(panel.screen().display()); };

    QVERIFY(rig.stopServer());
    const QByteArray said = "[RemoteClient::reportServerEnded] Warning: connection to \"Stopped\" "
                            "(127.0.0.1:13361) closed by the server";
    QVERIFY2(waitUntil([&] { return panel.output().contains(said); }, 20000),
             panel.output().right(3000).constData());
    // The selection page. The green of a server shown as answering is
    // measured against this shot, where the list shows the stopped server
    // (the page's other green, the "+" of "Add server ...", is in both).
    const QImage stopped = settledShot();
    QVERIFY(!stopped.isNull());
    keep(stopped, QStringLiteral("server-stopped"));
    const int baseline = RealPanel::greenPixels(stopped);
    // An answering server's light is a disc of green some 30 pixels wide.
    const int light = 200;

    // Back: shown as answering once it answers discovery again (so it was
    // not shown so while stopped).
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    QImage shot;
    QVERIFY2(waitUntil(
                 [&] {
                     shot = settledShot();
                     return !shot.isNull() && RealPanel::greenPixels(shot) > baseline + light;
                 },
                 30000),
             qPrintable(QStringLiteral("green pixels: %1 stopped, %2 now")
                            .arg(baseline)
                            .arg(RealPanel::greenPixels(shot))));
    keep(shot, QStringLiteral("server-back"));

    // Stopped again while the panel waits on its selection page.
    QVERIFY(rig.stopServer());
    QVERIFY2(waitUntil([&] { return panel.output().contains("stopped answering discovery"); }, 30000),
             panel.output().right(3000).constData());
    QVERIFY2(waitUntil(
                 [&] {
                     shot = settledShot();
                     return !shot.isNull() && RealPanel::greenPixels(shot) < baseline + light / 4;
                 },
                 20000),
             qPrintable(QStringLiteral("green pixels: %1 stopped, %2 now")
                            .arg(baseline)
                            .arg(RealPanel::greenPixels(shot))));
    keep(shot, QStringLiteral("server-silent"));
    panel.stop();
}

TQL_NETNS_TEST_MAIN(tst_PanelRecovery)
#include "tst_panelrecovery.moc"
