// The DALI designer's bus scan through a running automation server: the
// real TQL_Server (in a private network namespace where the machine
// allows one) has the DALI line in its project, one end of a pty pair
// with the gateway simulator at the other; the test host's device
// connection widget finds the server on its server tab, proves the
// administrator password, chooses that device, and the designer scans
// the bus through it, finding what a scan on the local port finds.

#include <Dali/ballast_collection.h>
#include <Dali/dalidesigner.h>
#include <Dali/dalipluginblock.h>
#include <common/blockeditorhost.h>
#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/dalisimulator.h>
#include <common/devicewidgettestaccess.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <kel/kelutils.h>
#include <neb/nbbroadcast.h>
#include <neb/nbiodevice.h>
#include <shared/tqserverstreewidget.h>

#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int Gateway = 1;
const QString Password = QStringLiteral("dali commissioning");

QStringList foundList(const DALIDesigner &w)
{
    QStringList out;
    for (int i = 0; i < w.listBallasts->count(); ++i)
        out.append(w.listBallasts->item(i)->text() + QLatin1Char(';')
                   + w.listBallasts->item(i)->data(Qt::UserRole).toString());
    return out;
}

}  // namespace

class tst_DALIDesignerServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scanThroughTheServer();

private:
    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    DaliSimulator m_simulator{Gateway};
};

void tst_DALIDesignerServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // This process plays the installer's tool on the rig's machine.
    QVERIFY(m_rig->home().apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    if (NetnsRig::inside()) {
        // Discovery answers carry the server's address on the asker's
        // network: loopback alone is no network, so the namespace gets one.
        QString error;
        QVERIFY2(NetnsRig::ensureBridge(&error), qPrintable(error));
    }
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    QString error;
    QVERIFY2(m_simulator.open(m_pty.second(), 115200, &error), qPrintable(error));
    const int types[] = {6, 4, 6};
    for (int i = 0; i < 3; ++i) {
        DaliSimulator::Ballast b;
        b.shortAddress = i + 1;
        b.deviceType = quint8(types[i]);
        m_simulator.addBallast(b);
    }

    QProcess passwd;
    passwd.setProcessEnvironment(m_rig->environment());
    passwd.start(TestProcess::binary(QStringLiteral("TQL_Server")), {QStringLiteral("--passwd"), Password});
    QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);

    const QString path = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                                       + QStringLiteral(":115200:8:N:1"));
    const QString package = m_rig->path(QStringLiteral("dali.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("DALI"),
                                 QStringLiteral("k"), {}, {qMakePair(QStringLiteral("dali_bus"), path)}));
    if (!m_rig->startServer(package, &error))
        QFAIL(qPrintable(error));
    QVERIFY(TestFiles::writeFile(KEL::userPath(0, QStringLiteral("dali_designer")), "write_delay_ms = 0\n"));
}

void tst_DALIDesignerServer::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    m_simulator.close();
}

void tst_DALIDesignerServer::scanThroughTheServer()
{
    QSettings(QStringLiteral("TQL"), QStringLiteral("ServersTreeWidget")).clear();
    BoxAnswerer boxes;
    boxes.setInput(Password);
    DALIPluginBlock plugin;
    BlockEditorHost host(&plugin);
    auto *w = static_cast<DALIDesigner *>(host.editor()->widget());
    host.editor()->setAddress(Gateway);
    DeviceWidget &device = *host.device();

    // The server tab: the server listed by discovery, then reachable.
    formChild<QTabWidget>(device, "tabWidget")->setCurrentIndex(1);
    DeviceWidgetTestAccess::dialog(device)->show();
    auto *servers = formChild<TQServersTreeWidget>(device, "treeServers");
    auto *tree = servers->findChild<QTreeWidget *>(QStringLiteral("tree"));
    const QImage unreached = QIcon(QStringLiteral(":/icons/status-off.png")).pixmap(16).toImage();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return tree->topLevelItemCount() == 1
                            && tree->topLevelItem(0)->text(0) == QLatin1String("DALI")
                            && tree->topLevelItem(0)->icon(0).pixmap(16).toImage() != unreached;
                 },
                 20000),
             m_rig->serverOutput().right(2000).constData());
    doubleClick(tree, 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.prompts, QStringList{"Input admin password:"}, 10000);
    auto *devices = formChild<QTreeWidget>(device, "treeDevices");
    QTRY_VERIFY_WITH_TIMEOUT(device.isOpened() && devices->topLevelItemCount() == 1, 10000);
    QCOMPARE(devices->topLevelItem(0)->text(0), QStringLiteral("dali_bus"));
    // Admitted is not yet a device: the bus parts wait for the choice.
    doubleClick(devices, 0);
    QCOMPARE(formChild<QLabel>(device, "labelServerState")->text(), QStringLiteral("Ready"));
    QTRY_VERIFY(w->tabWidget->isTabEnabled(0));

    // The scan, through the server to the line and back.
    QTest::mouseClick(w->buttonSearch, Qt::LeftButton);
    QCOMPARE(w->buttonSearch->text(), QStringLiteral("Stop"));
    QVERIFY2(waitUntil([w] { return w->buttonSearch->text() == QLatin1String("Search"); }, 60000),
             m_rig->serverOutput().right(2000).constData());
    QCOMPARE(foundList(*w), (QStringList{"1;6", "2;4", "3;6"}));
    BallastCollection &ballasts = DALICore::instance()->ballasts;
    QCOMPARE(ballasts.count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ballasts.item(i)->parameter(BallastItem::RealAddress), i + 1);
        QVERIFY(ballasts.item(i)->active);
    }
    // Every short address was asked at the gateway, once.
    int statusQueries = 0;
    for (const QByteArray &frame : m_simulator.frames())
        statusQueries += quint8(frame.at(3)) == 0x13 && quint8(frame.at(5)) == 0x90 ? 1 : 0;
    QCOMPARE(statusQueries, 64);
    host.closeEditor();
}

TQL_NETNS_TEST_MAIN(tst_DALIDesignerServer)
#include "tst_dalidesignerserver.moc"
