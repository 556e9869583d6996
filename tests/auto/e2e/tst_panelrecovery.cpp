// The real panel program under Xvfb, connected to the real server through a
// relay that flips one bit of the server's stream: the panel drops the
// broken connection, says why, connects again after its back-off and is
// back on its form.

#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/tcprelay.h>
#include <common/xscreen.h>

#include <QtTest>

class tst_PanelRecovery : public QObject
{
    Q_OBJECT

private slots:
    void flippedByteInTheStream();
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

TQL_NETNS_TEST_MAIN(tst_PanelRecovery)
#include "tst_panelrecovery.moc"
