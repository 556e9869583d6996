// The upload dialog against the real server (in a private network
// namespace), as a user meets it: the server picked in the list with the
// mouse, the password typed at once or only 15 s after the prompt showed
// (longer than a server waits for a connection to identify itself). The
// right password puts the new package in place and the server restarts
// with it; a wrong one is refused and the old package stays; and a large
// package goes through while peers that know no key announce huge frames,
// which the server holds nothing of. Against a scripted server: a reply the
// dialog does not know ends the step it shows, before the password was
// taken and after, and a connection that ends or never comes says so.
#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/dialogdriver.h>
#include <common/fakeserver.h>
#include <common/netnsrig.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <neb/nbcrypt.h>
#include <shared/tqserverstreewidget.h>
#include <tqlstudio/upload_dialog.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

using TQProtocol::AdminPacket;

namespace {
const QString AdminPhrase = QStringLiteral("studio-admin");

// A panel that identified itself (with no more than the stream's key) and
// then announced a frame of `announced` bytes, of which it sent `sent`;
// null when it could not identify.
std::unique_ptr<PanelLink> panelHolding(int announced, int sent)
{
    auto link = std::make_unique<PanelLink>();
    link->setRecording(false);
    if (!link->connect())
        return nullptr;
    link->identify();
    link->send(TQProtocol::DataPacket::ServerInfoRequest);
    if (!waitUntil(
            [&] {
                return link->receivedIds().contains(TQProtocol::packetId(TQProtocol::DataPacket::ServerInfo));
            },
            10000))
        return nullptr;
    // The packer's frame header (length, counter), then that much of it.
    QByteArray header(12, '\0');
    qToLittleEndian(quint32(announced), reinterpret_cast<uchar *>(header.data()));
    link->socket().write(header);
    const QByteArray chunk = NBCrypt::generateRandomBuff(64 * 1024);
    for (int left = sent; left > 0 && !link->isLost(); left -= chunk.size())
        if (link->socket().write(left >= chunk.size() ? chunk : chunk.left(left)) <= 0)
            break;
    return link;
}
}  // namespace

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

    // As a user uploads: the server picked in the list with the mouse,
    // Upload clicked, the password typed into the prompt at once or only
    // 15 s after it showed (the server closes a connection that does not
    // identify within 10 s, so one made before the prompt would be gone).
    void upload_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("typingDelayMs");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("right password") << AdminPhrase << 0 << QStringList{"Success :-)"} << true;
        QTest::newRow("wrong password") << "guess" << 0 << QStringList{"Invalid admin password"} << false;
        QTest::newRow("right password typed after 15 s")
            << AdminPhrase << 15000 << QStringList{"Success :-)"} << true;
        QTest::newRow("wrong password typed after 15 s")
            << "guess" << 15000 << QStringList{"Invalid admin password"} << false;
    }
    void upload()
    {
        QFETCH(QString, password);
        QFETCH(int, typingDelayMs);
        QFETCH(bool, replaced);
        const QString running = m_rig->path("running.baf");
        QVERIFY(TestFiles::writeFile(running, m_first));
        QString error;
        QVERIFY2(m_rig->startServer(running, &error), qPrintable(error));
        BoxAnswerer answerer;
        answerer.setInput(password);
        answerer.setTypingDelay(typingDelayMs);
        UploadDialog dialog;
        QCOMPARE(dialog.state(), QStringLiteral("Waiting for your click"));
        bool picked = false;
        DialogDriver<UploadDialog> user([&](UploadDialog *shown) {
            if (shown != &dialog)
                return;
            // The server this machine runs, once it has answered its probe
            // (the list is rebuilt when it does).
            auto *tree = dialog.treeServers->findChild<QTreeWidget *>(QStringLiteral("tree"));
            QTreeWidgetItem *row = nullptr;
            waitUntil(
                [&] {
                    row = nullptr;
                    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
                        if (tree->topLevelItem(i)->text(4) == QLatin1String("127.0.0.1:13361"))
                            row = tree->topLevelItem(i);
                    return row && dialog.treeServers->answeringServers() > 0
                           && row->data(0, Qt::UserRole).value<PacketServerInfo>().isValid();
                },
                30000);
            if (!row)
                return;
            picked = true;
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                              tree->visualItemRect(row).center());
            QTest::mouseClick(dialog.buttonUpload, Qt::LeftButton);
        });
        // A refused password leaves the dialog open: the user closes it once
        // the box has been answered.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &dialog, [&] {
            if (!answerer.texts.isEmpty() && dialog.state() == "Waiting for your click")
                QTest::mouseClick(dialog.buttonCancel, Qt::LeftButton);
        });
        closer.start(50);
        QTimer::singleShot(90000, &dialog, &QDialog::reject);
        int result = -1;
        connect(&dialog, &QDialog::finished, [&result](int r) { result = r; });
        dialog.exec(m_second);
        QVERIFY2(picked, "the dialog listed no server on this machine");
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

    // A server that ends the connection before it answers, and one that
    // is not there: the state line says so instead of a send under way.
    void connectionEndsUnanswered_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("closed after the identification") << true;
        QTest::newRow("nothing listens") << false;
    }
    void connectionEndsUnanswered()
    {
        QFETCH(bool, listening);
        BoxAnswerer answerer;
        answerer.setInput(AdminPhrase);
        UploadDialog dialog;
        dialog.show();
        PacketServerInfo info = localServer();
        quint16 port = 0;
        std::unique_ptr<FakeServer> server;
        {
            // A port that was free a moment ago, when nothing is to listen.
            FakeServer probe;
            QVERIFY(probe.listen());
            port = probe.port();
            if (listening)
                server = std::make_unique<FakeServer>();
        }
        if (server) {
            QVERIFY(server->listen());
            port = server->port();
        }
        info.address.port = port;
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_treeServers_serverSelected",
                                          Q_ARG(PacketServerInfo, info)));
        if (server) {
            QTRY_COMPARE_WITH_TIMEOUT(server->receivedCount(TQProtocol::DataPacket::Identification), 1,
                                      10000);
            server->closeConnections();
            QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), UploadDialog::connectionLostText(info), 20000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(dialog.state(), UploadDialog::notReachedText(info), 20000);
        }
        QCOMPARE(answerer.texts, QStringList());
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

    // Four peers that identified as panels (the stream's key is all they
    // know) announce 64 MiB frames and send nearly all of it; four more hold
    // smaller frames half sent. The server keeps none of the large ones and
    // the administrator's 25 MB package goes through meanwhile.
    void largeUploadWhileKeylessPeersHoldFrames()
    {
        const QString running = m_rig->path("running.baf");
        QVERIFY(TestFiles::writeFile(running, m_first));
        const QString big = m_rig->path("big.baf");
        const QString work = m_rig->path("big");
        QVERIFY(TestFiles::writeFile(work + "/res/big.bin", NBCrypt::generateRandomBuff(25 * 1000 * 1000)));
        QVERIFY(CounterProject::make(big, work, "Big", "k3", {}, {}, CounterProject::countingScript(),
                                     TQL::ServerData(), {"big.bin"}));
        const QByteArray package = TestFiles::readFile(big);
        QVERIFY2(package.size() >= 25 * 1000 * 1000, qPrintable(QString::number(package.size())));
        QString error;
        QVERIFY2(m_rig->startServer(running, &error), qPrintable(error));
        const qint64 pid = m_rig->serverPid();
        const qint64 before = ServerRig::residentKiB(pid);

        // Frames of 60 KiB, half sent, within what such a peer may send; then
        // 64 MiB frames that would together (were they let in) fill the
        // input that all connections may hold but for a little.
        std::vector<std::unique_ptr<PanelLink>> small;
        for (int i = 0; i < 4; ++i) {
            small.push_back(panelHolding(60 * 1024, 30 * 1024));
            QVERIFY(small.back());
        }
        std::vector<std::unique_ptr<PanelLink>> huge;
        for (int i = 0; i < 4; ++i) {
            huge.push_back(panelHolding(64 * 1024 * 1024, 64 * 1024 * 1024 - 64 * 1024));
            QVERIFY(huge.back());
        }
        // Cut off, or (were they let in) taken in by now.
        waitUntil(
            [&] {
                return std::all_of(huge.begin(), huge.end(),
                                   [](const std::unique_ptr<PanelLink> &l) { return l->isLost(); });
            },
            10000);
        const qint64 during = ServerRig::residentKiB(pid);
        qInfo() << "server memory" << before << "KiB before," << during << "KiB with the frames announced";
        for (const auto &link : small)
            QVERIFY2(!link->isLost(), "a peer within the bounds was cut");

        BoxAnswerer answerer;
        answerer.setInput(AdminPhrase);
        UploadDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            QMetaObject::invokeMethod(&dialog, "on_treeServers_serverSelected",
                                      Q_ARG(PacketServerInfo, localServer()));
        });
        // A connection the server ends leaves the dialog waiting: it is
        // given up after a while.
        QTimer::singleShot(60000, &dialog, &QDialog::reject);
        dialog.exec(package);
        QCOMPARE(answerer.texts, QStringList{"Success :-)"});
        QVERIFY(waitUntil([&] { return TestFiles::readFile(running) == package; }, 30000));
        QVERIFY2(during - before < 8 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(during - before)));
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
