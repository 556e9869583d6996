// The workbench's device on a running automation server: the real
// TQL_Server (in a private network namespace where the machine allows one)
// has a line in its project, one end of a pty pair; the status bar's device
// connection widget finds the server on its server tab, proves the
// administrator password and chooses that device; the active editor (the
// test plug-in Alpha) is told, and bytes go both ways between it and the
// pty's far end through the server.
#include <devbench/tql_devbench.h>

#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/deviceend.h>
#include <common/devicewidgettestaccess.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <device_widget/devicewidget.h>
#include <kel/qsingleapplication.h>
#include <neb/nbbroadcast.h>
#include <neb/nbiodevice.h>
#include <shared/tqserverstreewidget.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// One constant feeds both the server's --passwd run and the answer typed into the prompt, so the
// two cannot drift apart.
const QString Password = QStringLiteral("bench commissioning");

}  // namespace

class tst_DevbenchServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerRig> m_rig;
    // A member rather than a local, so both pty ends outlive each slot: the server holds the first
    // end until cleanupTestCase stops it, while the test opens the second.
    PtyPair m_pty;

private slots:
    void initTestCase()
    {
        // Inside a private namespace no other program can hold the port, so the check matters only
        // outside one. It skips before m_rig exists, which cleanupTestCase must allow for.
        if (!NetnsRig::inside() && ServerRig::serverPortTaken())
            QSKIP("port 13361 is taken by another program");
        m_rig = std::make_unique<ServerRig>();
        QVERIFY(m_rig->isValid());
        QVERIFY(m_rig->home().apply());
        QCoreApplication::setApplicationName(QStringLiteral("tql_devbench"));
        NBBroadcast::setLoopbackOnlyDefault(true);
        if (NetnsRig::inside()) {
            QString error;
            QVERIFY2(NetnsRig::ensureBridge(&error), qPrintable(error));
        }
        if (!m_pty.start())
            QSKIP(qPrintable(m_pty.error()));
        // The password is stored by a separate run that ends before the server starts, in the
        // rig's environment. waitForFinished comes first because the exit code means nothing while
        // the process still runs.
        QProcess passwd;
        passwd.setProcessEnvironment(m_rig->environment());
        passwd.start(TestProcess::binary(QStringLiteral("TQL_Server")),
                     {QStringLiteral("--passwd"), Password});
        QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);
        const QString path = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                                           + QStringLiteral(":9600:8:N:1"));
        const QString package = m_rig->path(QStringLiteral("bench.baf"));
        QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("Bench"),
                                     QStringLiteral("k"), {},
                                     {qMakePair(QStringLiteral("bench_line"), path)}));
        QString error;
        if (!m_rig->startServer(package, &error))
            QFAIL(qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Qt Test calls this slot even after initTestCase skipped, and m_rig is still null if the
        // port was taken.
        if (m_rig)
            QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    }

    void deviceThroughTheServer()
    {
        // Remembered servers would add rows to the tree, and the wait below accepts exactly one.
        QSettings(QStringLiteral("TQL"), QStringLiteral("ServersTreeWidget")).clear();
        DeviceEnd end;
        QVERIFY(end.open(m_pty.second()));
        BoxAnswerer boxes;
        boxes.setInput(Password);
        // Declared before the window that is given its address, so it is destroyed after it; the
        // same order keeps boxes alive for as long as the window.
        QSingleApplication single(QStringLiteral("qapp"));
        TqlDevbench w(&single);
        w.show();
        w.newFor(0);
        auto *log = w.findChild<QListWidget *>(QStringLiteral("alphaLog"));
        QVERIFY(log);
        DeviceWidget &device = *w.deviceWidget();

        formChild<QTabWidget>(device, "tabWidget")->setCurrentIndex(1);
        DeviceWidgetTestAccess::dialog(device)->show();
        auto *servers = formChild<TQServersTreeWidget>(device, "treeServers");
        auto *tree = servers->findChild<QTreeWidget *>(QStringLiteral("tree"));
        // Icons have no equality operator, so both are rendered at 16 pixels and compared as
        // images.
        const QImage unreached = QIcon(QStringLiteral(":/icons/status-off.png")).pixmap(16).toImage();
        // The count is tested first, so topLevelItem(0) is never null in the later terms. A row
        // named Bench is not enough: its icon must also have left the status-off picture. On a
        // timeout the last 2000 bytes of server output are the message.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return tree->topLevelItemCount() == 1
                                && tree->topLevelItem(0)->text(0) == QLatin1String("Bench")
                                && tree->topLevelItem(0)->icon(0).pixmap(16).toImage() != unreached;
                     },
                     20000),
                 m_rig->serverOutput().right(2000).constData());
        doubleClick(tree, 0);
        // Comparing the whole list also proves that the password was asked for only once up to
        // here.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.prompts, QStringList{"Input admin password:"}, 10000);
        auto *devices = formChild<QTreeWidget>(device, "treeDevices");
        // The project has a single line, so one device row is the full list; double-clicking row 0
        // before it arrives would choose nothing.
        QTRY_VERIFY_WITH_TIMEOUT(device.isOpened() && devices->topLevelItemCount() == 1, 10000);
        doubleClick(devices, 0);
        QCOMPARE(formChild<QLabel>(device, "labelServerState")->text(), QStringLiteral("Ready"));
        // Exactly one match is required, so an editor told twice about the same device fails as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(log->findItems(QStringLiteral("opened"), Qt::MatchExactly).size() == 1,
                                 10000);

        w.findChild<QLineEdit *>(QStringLiteral("alphaSend"))->setText(QStringLiteral("via server"));
        w.findChild<QPushButton *>(QStringLiteral("alphaSendButton"))->click();
        // "via server" is 10 bytes, hence the read length; the 10000 is the time limit.
        QCOMPARE(end.read(10, 10000), QByteArray("via server"));

        auto *received = w.findChild<QPlainTextEdit *>(QStringLiteral("alphaReceived"));
        QVERIFY(end.write(QByteArray("\x10\x20\x30", 3)));
        // The editor shows received bytes as hex digits: 0x10, 0x20 and 0x30 become "102030". The
        // text may arrive in pieces, so the comparison is retried.
        QTRY_COMPARE_WITH_TIMEOUT(received->toPlainText(), QStringLiteral("102030"), 10000);
        QVERIFY(w.close());
    }
};

TQL_NETNS_TEST_MAIN(tst_DevbenchServer)
#include "tst_devbenchserver.moc"
