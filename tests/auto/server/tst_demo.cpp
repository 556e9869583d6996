// The demo project end to end, as scripts/run-demo runs it: a server core
// on the demo package built by this build, the demo's device simulator on
// the far end of a socat pseudo-terminal pair linked to the device path the
// package names, and a panel over the packet stream. A press on the panel's
// "Lamp on" button reaches the simulator as a frame; its answer raises the
// lamp's event, whose handler changes the form, and the panel sees the lamp
// on. The core listens on the server's fixed port and the pty links have
// fixed paths, so this test runs alone.

#include "panelcopy.h"
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testprocess.h>
#include <neb/nbbroadcast.h>
#include <server/server_core.h>
#include <server/server_starter.h>
#include <shared/tqprotocol.h>
#include <widgets/tqllight.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TQProtocol;
using namespace PanelTest;

class tst_Demo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lampGoesOnFromThePanel();

private:
    // Simulator output lines so far.
    QStringList deviceLines();

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    PtyPair m_pty;
    TestProcess m_device;
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_Demo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    QDir::setCurrent(m_dir.path());
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");

    const QString demo = QString::fromUtf8(TQL_DEMO_DIR);
    QVERIFY(QFile::exists(demo + QStringLiteral("/demo.baf")));
    QDir().mkpath(demo + QStringLiteral("/run"));
    const QString serverEnd = demo + QStringLiteral("/run/tty-server");
    const QString deviceEnd = m_dir.filePath(QStringLiteral("tty-device"));
    QFile::remove(serverEnd);
    QVERIFY2(m_pty.start(serverEnd, deviceEnd), qPrintable(m_pty.error()));

    m_device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(m_device.startAndWait(QString::fromUtf8(TQL_DEMO_DEVICE_PROGRAM), {deviceEnd}, 30000));
    QTRY_VERIFY(!deviceLines().filter(QStringLiteral("lamp 1 and sensor 2")).isEmpty());

    m_starter = std::make_unique<ServerStarter>();
    // Every start here is a good one: none may count towards stand-by.
    QFile::remove(m_starter->failuresFile);
    m_starter->restart(demo + QStringLiteral("/demo.baf"));
    QVERIFY(m_starter->serverCore());
    QTRY_COMPARE(m_starter->serverCore()->state, 2);
}

void tst_Demo::cleanupTestCase()
{
    m_starter.reset();
    m_device.killAndWait(30000);
    m_pty.stop();
}

QStringList tst_Demo::deviceLines()
{
    return QString::fromLocal8Bit(m_device.output()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_Demo::lampGoesOnFromThePanel()
{
    ServerCore *core = m_starter->serverCore();
    QCOMPARE(QString(core->project.projectName), QStringLiteral("TQL demo"));
    // The script started and asked the sensor.
    QTRY_VERIFY_WITH_TIMEOUT(deviceLines().contains(QStringLiteral("rx a2 02")), 10000);

    ServerProbe panel;
    QVERIFY(panel.connect());
    identify(panel, TQServer::RoleGui);
    panel.send(DataPacket::AccessKey, keyBody(QStringLiteral("demo")));
    const auto delivery = until(panel, DataPacket::ReadyRequest);
    QCOMPARE(delivery.size(), 5);
    QCOMPARE(delivery.at(0).second, QByteArray(1, 1));
    QCOMPARE(delivery.at(1).first, packetId(DataPacket::Resources));
    QCOMPARE(delivery.at(2).first, packetId(DataPacket::Form));
    PanelCopy copy;
    QVERIFY(copy.load(delivery.at(1).second, delivery.at(2).second));
    copy.apply(delivery.at(3).second);
    copy.sendEventsTo(&panel);
    panel.send(DataPacket::Ready);
    auto *light = copy.widget<TQLLight>(QStringLiteral("lampLight"));
    QVERIFY(light);
    QCOMPARE(light->level(), 0.0);

    copy.widget<QAbstractButton>(QStringLiteral("buttonOn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(deviceLines().contains(QStringLiteral("rx a1 01 64")), 10000);
    QVERIFY(QTest::qWaitFor(
        [&] {
            QByteArray body;
            while (panel.count() > 0)
                if (panel.next(&body, 0) == packetId(DataPacket::StateDiff))
                    copy.apply(body);
            return light->level() == 100.0;
        },
        10000));
    QCOMPARE(copy.widget<QLabel>(QStringLiteral("lampState"))->text(), QStringLiteral("Lamp is on (100 %)"));
}

QTEST_MAIN(tst_Demo)
#include "tst_demo.moc"
