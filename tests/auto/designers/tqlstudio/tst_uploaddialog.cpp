// The upload dialog against the real server (in a private network
// namespace): the right password puts the new package in place and the
// server restarts with it; a wrong one is refused and the old package
// stays. Against a scripted server: a reply the dialog does not know ends
// the step it shows, before the password was taken and after.
#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/fakeserver.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <tqlstudio/upload_dialog.h>

#include <QLabel>
#include <QTimer>
#include <QtTest>

using TQProtocol::AdminPacket;

namespace {
const QString AdminPhrase = QStringLiteral("studio-admin");
}

class tst_UploadDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerRig> m_rig;
    QByteArray m_first;
    QByteArray m_second;

    PacketServerInfo localServer() const
    {
        PacketServerInfo info;
        info.identification = PacketIdentification::makeLocal(3, 1, 3);
        info.projectName = QStringLiteral("First");
        info.address.type = TQNetworkTypes::TCP;
        info.address.host = QStringLiteral("127.0.0.1");
        info.address.port = TQNetworkTypes::DefaultTcpPort;
        return info;
    }

private slots:
    void initTestCase()
    {
        if (!NetnsRig::inside() && ServerRig::serverPortTaken())
            QSKIP("another program holds the server port; this test needs it");
        m_rig = std::make_unique<ServerRig>();
        QVERIFY(m_rig->isValid());
        QVERIFY(m_rig->home().apply());
        QVERIFY(CounterProject::make(m_rig->path("first.baf"), m_rig->path("first"), "First", "k1"));
        QVERIFY(CounterProject::make(m_rig->path("second.baf"), m_rig->path("second"), "Second", "k2"));
        m_first = TestFiles::readFile(m_rig->path("first.baf"));
        m_second = TestFiles::readFile(m_rig->path("second.baf"));
        TestProcess passwd;
        passwd.setProcessEnvironment(m_rig->environment());
        QVERIFY(passwd.startAndWait(TestProcess::binary(QStringLiteral("TQL_Server")),
                                    {QStringLiteral("--passwd"), AdminPhrase}));
        QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);
    }
    void cleanup()
    {
        if (m_rig && !m_rig->stopServer())
            qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
    }

    void upload_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("right password") << AdminPhrase << QStringList{"Success :-)"} << true;
        QTest::newRow("wrong password") << "guess" << QStringList{"Invalid admin password"} << false;
    }
    void upload()
    {
        QFETCH(QString, password);
        QFETCH(bool, replaced);
        const QString running = m_rig->path("running.baf");
        QVERIFY(TestFiles::writeFile(running, m_first));
        QString error;
        QVERIFY2(m_rig->startServer(running, &error), qPrintable(error));
        BoxAnswerer answerer;
        answerer.setInput(password);
        UploadDialog dialog;
        QCOMPARE(dialog.state(), QStringLiteral("Waiting for your click"));
        int result = -1;
        QTimer::singleShot(0, &dialog, [&] {
            QMetaObject::invokeMethod(&dialog, "on_treeServers_serverSelected",
                                      Q_ARG(PacketServerInfo, localServer()));
        });
        // A refused password leaves the dialog open: it is closed once the
        // box has been answered.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &dialog, [&] {
            if (!answerer.texts.isEmpty() && dialog.state() == "Waiting for your click")
                dialog.reject();
        });
        closer.start(50);
        connect(&dialog, &QDialog::finished, [&result](int r) { result = r; });
        dialog.exec(m_second);
        QTEST(answerer.texts, "boxes");
        QCOMPARE(answerer.prompts, QStringList{"Input admin password:"});
        QCOMPARE(result, replaced ? 1 : 0);
        if (replaced) {
            QVERIFY(waitUntil([&] { return TestFiles::readFile(running) == m_second; }, 30000));
            // The server takes the new package and starts again with it.
            QVERIFY(waitUntil([&] { return m_rig->serverOutput(true).count("Server started as main") >= 2; },
                              60000));
        } else {
            QCOMPARE(TestFiles::readFile(running), m_first);
        }
    }

    // The scripted server takes the identification, answers 109 where the
    // row says so (the dialog then sends the package) and then a packet the
    // dialog does not list.
    void unlistedReplyEndsTheStep_data()
    {
        QTest::addColumn<bool>("admitted");
        QTest::newRow("before the password was taken") << false;
        QTest::newRow("after the password was taken") << true;
    }
    void unlistedReplyEndsTheStep()
    {
        QFETCH(bool, admitted);
        FakeServer server;
        QVERIFY(server.listen());
        BoxAnswerer answerer;
        answerer.setInput(AdminPhrase);
        UploadDialog dialog;
        dialog.show();
        PacketServerInfo info = localServer();
        info.address.port = server.port();
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_treeServers_serverSelected",
                                          Q_ARG(PacketServerInfo, info)));
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedCount(TQProtocol::DataPacket::Identification), 1, 10000);
        QCOMPARE(dialog.state(), QStringLiteral("Send identification ..."));
        if (admitted) {
            server.sendToAll(TQNetworkTypes::makeHeader(AdminPacket::AdminPasswordAccepted));
            QTRY_COMPARE_WITH_TIMEOUT(server.receivedCount(AdminPacket::AdminUpload), 1, 10000);
            QCOMPARE(dialog.state(), QStringLiteral("Send .baf ..."));
        }
        server.sendToAll(TQNetworkTypes::makeHeader(55));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), QStringLiteral("Waiting for your click"), 10000);
        QCOMPARE(answerer.texts, QStringList());
        QCOMPARE(server.receivedCount(AdminPacket::AdminUpload), admitted ? 1 : 0);
    }

    void emptyPackageShowsNothing()
    {
        UploadDialog dialog;
        dialog.exec(QByteArray());
        QVERIFY(!dialog.isVisible());
    }
};

TQL_NETNS_TEST_MAIN(tst_UploadDialog)
#include "tst_uploaddialog.moc"
