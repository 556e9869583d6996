#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/boxanswerer.h>
#include <common/scratchhome.h>

#include <panor/formcache.h>
#include <panor/keyform.h>
#include <panor/keystore.h>

#include <widgets/tqlbutton.h>
#include <widgets/tqlgraphic.h>

#include <neb/nbbinarystream.h>
#include <neb/nbethernet.h>
#include <neb/nbstreampacker.h>
#include <shared/tqprotocol.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QtEndian>

using namespace TQProtocol;

namespace {

constexpr int Timeout = 10000;

QByteArray text(const QString &s)
{
    NBBinaryStream<> out;
    out << NBString(s);
    return out.data();
}

}  // namespace

class tst_RemoteClient : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    void prepare(FakePanelServer &server)
    {
        server.form = panelForm();
        server.resources = panelResources();
        server.loadForm();
        QVERIFY(server.listen());
    }

    // Connects, answers the key page when asked and waits for the form.
    void admit(Panel &panel, FakePanelServer &server, const QString &typedKey = QString())
    {
        panel.client.connect(server.address());
        if (!typedKey.isNull()) {
            QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageKeyForm), Timeout);
            auto *line = panel.window.findChild<QLineEdit *>("lineKey");
            QVERIFY(line);
            QTest::keyClicks(line, typedKey);
            QTest::keyClick(line, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(server.isReady(server.connectionOfRole(TQServer::RoleGui)), Timeout);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    void init()
    {
        QSettings s("TQL", "Panor");
        s.clear();
        s.sync();
        QSettings known("TQL", "KnownServers");
        known.clear();
        known.sync();
        QFile::remove(FormCache::filePath(FormCache::sTypeUI));
        QFile::remove(FormCache::filePath(FormCache::sTypeRCC));
    }

    // The first start: nothing cached, no key. The server refuses the empty
    // key, the operator types it, the form and resources arrive, a button
    // press reaches the server's copy and the server's changes come back.
    void firstSession()
    {
        FakePanelServer server;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        admit(panel, server, "k1");

        const int conn = server.connectionOfRole(TQServer::RoleGui);
        QCOMPARE(conn, 0);
        const PacketIdentification ident = server.identOf(conn);
        QCOMPARE(ident.networkVersion, 1);
        QCOMPARE(ident.syncVersion, 3);
        QCOMPARE(ident.hashes.formHash, 0u);
        QCOMPARE(ident.hashes.resourcesHash, 0u);
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(PackagePacket::RemotePanorPackageNameRequest).size(),
                                  1, Timeout);
        QList<int> ids;
        for (const auto &p : server.received()) {
            if (p.connection == conn && p.id != packetId(DataPacket::KeepAlive))
                ids << p.id;
        }
        // Ready (5), then once a run per server the question for a package
        // (200); keep-alives (after ten idle seconds) left out.
        QCOMPARE(ids, (QList<int>{1, 19, 15, 2, 2, 5, 200}));
        const auto keys = server.receivedWithId(DataPacket::AccessKey, TQServer::RoleGui);
        QCOMPARE(keys.at(0).body, QByteArray(4, '\0'));
        QCOMPARE(keys.at(1).body, text("k1"));
        QCOMPARE(server.sentCount(DataPacket::Resources), 1);
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        QVERIFY(boxes.texts.isEmpty());

        // What the window shows and keeps.
        QCOMPARE(panel.window.statusText(), QString("Connected to \"Plant\" (%1)").arg(server.address()));
        QVERIFY(panel.window.resourcesRegistered());
        QVERIFY(QFile::exists(":/panel/lamp.png"));
        QVERIFY(!panel.find<TQLButton>("hallLight")->icon().isNull());
        QCOMPARE(QSettings("TQL", "Panor").value("last_address").toString(), server.address());
        KeyStore store;
        store.load();
        QCOMPARE(store.key("Plant", server.address()), QString("k1"));
        QCOMPARE(FormCache::restoreData(FormCache::sTypeUI), server.form);
        QCOMPARE(FormCache::restoreData(FormCache::sTypeRCC), server.resources);

        // A press on the panel runs the button on the server's copy.
        QSignalSpy serverClicks(server.find<TQLButton>("hallLight"), &QAbstractButton::clicked);
        QTest::mouseClick(panel.find<TQLButton>("hallLight"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(serverClicks.count(), 1, Timeout);
        QVERIFY(!server.receivedWithId(DataPacket::WidgetEvent, TQServer::RoleGui).isEmpty());

        // The server's changes come back as a diff.
        server.find<QSlider>("dimmer")->setValue(42);
        server.find<QLabel>("title")->setText("Evening");
        server.find<TQLButton>("hallLight")->setState(TQLButton::Yes);
        server.pushDiff();
        QTRY_COMPARE_WITH_TIMEOUT(panel.find<QSlider>("dimmer")->value(), 42, Timeout);
        QCOMPARE(panel.find<QLabel>("title")->text(), QString("Evening"));
        QCOMPARE(panel.find<TQLButton>("hallLight")->state(), TQLButton::Yes);

        // The plot channel: graphics role, the panel's key, ready, the
        // request for every plotted variable, on the data link's port.
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.receivedWithId(PlotPacket::GraphicRequest, TQServer::RoleGraphics).isEmpty(), Timeout);
        const int plot = server.connectionOfRole(TQServer::RoleGraphics);
        QList<int> plotIds;
        for (const auto &p : server.received()) {
            if (p.connection == plot)
                plotIds << p.id;
        }
        QCOMPARE(plotIds, (QList<int>{1, 19, 15, 2, 5, 300}));
        QCOMPARE(server.receivedWithId(DataPacket::AccessKey, TQServer::RoleGraphics).at(0).body, text("k1"));
        QCOMPARE(server.receivedWithId(PlotPacket::GraphicRequest, TQServer::RoleGraphics).at(0).body,
                 QByteArray::fromHex("010000000200000074003100"));
    }

    // The plot channel feeds the form's plots: the history of each variable,
    // then its end, then live points.
    void plotFeed()
    {
        FakePanelServer server;
        prepare(server);
        server.accessKey.clear();
        Panel panel;
        admit(panel, server);
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.receivedWithId(PlotPacket::GraphicRequest, TQServer::RoleGraphics).isEmpty(), Timeout);
        const int plotConn = server.connectionOfRole(TQServer::RoleGraphics);
        auto *plot = panel.find<TQLGraphic>("plot");
        QVERIFY(plot);
        QVERIFY(plot->isLoading());

        auto points = [](const QString &name, const QList<QPair<quint64, double>> &list) {
            NBBinaryStream<> out;
            out << NBString(name) << quint32(list.size());
            for (const auto &p : list)
                out << p.first << p.second;
            return out.data();
        };
        const quint64 late = (quint64(1) << 63) + 4096;
        server.send(plotConn, PlotPacket::GraphicPoints,
                    points("t1", {{1700000000000ull, 21.5}, {1700000001000ull, 22.0}}));
        server.send(plotConn, PlotPacket::GraphicPoints, points("elsewhere", {{1, 1.0}}));
        server.send(plotConn, PlotPacket::GraphicDone, text("t1"));
        server.send(plotConn, PlotPacket::GraphicPoints, points("t1", {{late, -3.0}}));
        QTRY_COMPARE_WITH_TIMEOUT(plot->points(0).size(), 3, Timeout);
        QCOMPARE(plot->points(0).at(0), QPointF(1700000000000.0, 21.5));
        QCOMPARE(plot->points(0).at(1), QPointF(1700000001000.0, 22.0));
        QVERIFY(plot->points(0).at(2).x() > 9.2e18);
        QCOMPARE(plot->points(0).at(2).y(), -3.0);
        QVERIFY(!plot->isLoading());
    }

    // The second start sends the hashes of its cache and the stored key: the
    // server answers "use your cache" and no key is asked for.
    void secondStartUsesCache()
    {
        FakePanelServer server;
        prepare(server);
        {
            Panel first;
            admit(first, server, "k1");
        }
        Panel panel;
        QCOMPARE(panel.client.formText(), server.form);
        QCOMPARE(panel.client.resources(), server.resources);
        auto *pages = panel.window.findChild<QStackedWidget *>("stackedWidget");
        QVERIFY(pages);
        QSignalSpy pageChanges(pages, &QStackedWidget::currentChanged);
        admit(panel, server);

        const int conn = server.connectionOfRole(TQServer::RoleGui) >= 0 ? server.connectionCount() - 1 : -1;
        int second = -1;
        for (int i = 0; i < server.connectionCount(); ++i) {
            if (server.roleOf(i) == TQServer::RoleGui)
                second = i;
        }
        QVERIFY(conn >= 0 && second > 0);
        const PacketIdentification ident = server.identOf(second);
        QCOMPARE(ident.hashes.formHash, NBByteArray::hash(server.form));
        QCOMPARE(ident.hashes.resourcesHash, NBByteArray::hash(server.resources));
        QCOMPARE(server.sentCount(DataPacket::Resources), 1);
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedResources), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedForm), 1);
        for (const QList<QVariant> &change : qAsConst(pageChanges))
            QVERIFY(change.at(0).toInt() != PanorWindowBase::PageKeyForm);
        QVERIFY(!pageChanges.isEmpty());  // the spy sees the pages the window went through
        QVERIFY(panel.find<TQLButton>("hallLight"));
        QVERIFY(QFile::exists(":/panel/lamp.png"));
    }

    // A server that is not up yet is tried again until it answers.
    void serverStartedLater()
    {
        quint16 port = 0;
        {
            FakePanelServer probe;
            QVERIFY(probe.listen());
            port = probe.port();
        }
        Panel panel;
        panel.client.connect(QString("127.0.0.1:%1").arg(port));
        // It says whom it connects to, and why no server answered yet.
        QTRY_VERIFY2_WITH_TIMEOUT(
            panel.window.statusText().startsWith(
                QString("Connecting to 127.0.0.1:%1 ... Connection refused; trying again in ").arg(port)),
            qPrintable(panel.window.statusText()), Timeout);
        FakePanelServer server;
        server.form = panelForm();
        server.resources = panelResources();
        server.accessKey.clear();
        server.loadForm();
        QVERIFY(server.listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
    }

    // What the ended connection still had queued (here its "disconnected")
    // must not reach the next one.
    void lateEventsOfAnEndedConnection()
    {
        FakePanelServer first;
        prepare(first);
        first.accessKey.clear();
        FakePanelServer second;
        prepare(second);
        second.accessKey.clear();
        Panel panel;
        admit(panel, first);

        first.closeConnection(first.connectionOfRole(TQServer::RoleGui));
        QElapsedTimer clock;
        clock.start();
        while (panel.client.queuedEventCount() == 0 && clock.elapsed() < Timeout)
            QThread::msleep(5);
        QVERIFY(panel.client.queuedEventCount() > 0);
        panel.client.disconnectRequest();
        panel.client.connectRequest(second.address());
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(second.isReady(second.connectionOfRole(TQServer::RoleGui)), Timeout);
        QTest::qWait(300);
        QCOMPARE(panel.page(), int(PanorWindowBase::PageForm));
        QVERIFY(panel.client.dataChannel().isConnected());
    }

    // A key typed wrongly: the field is emptied and the form says why; the
    // form first shows without a word (the refused key was the stored
    // one, never typed), and the right key takes the panel on.
    void wrongKeyIsSaid()
    {
        FakePanelServer server;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        panel.client.connect(server.address());
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageKeyForm), Timeout);
        auto *form = panel.window.findChild<KeyForm *>();
        QVERIFY(form);
        auto *message = form->findChild<QLabel *>("labelMessage");
        QVERIFY(message);
        QVERIFY(!message->isVisibleTo(form));
        auto *line = form->findChild<QLineEdit *>("lineKey");
        QTest::keyClicks(line, "nope");
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(form->message(), KeyForm::refusedText(), Timeout);
        QVERIFY(message->isVisibleTo(form));
        QCOMPARE(panel.page(), int(PanorWindowBase::PageKeyForm));
        QVERIFY(line->text().isEmpty());
        QTest::keyClicks(line, "k1");
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
        QCOMPARE(form->message(), QString());
        QVERIFY(boxes.texts.isEmpty());
    }

    // At the address where it was admitted before, the panel gives its
    // stored key only to the identity it was admitted with: another one,
    // or none where one is known, is refused with a box that names the
    // server, and gets no key; a server that proves none and is known by
    // none (an older one) is asked of the operator, not given the stored
    // key.
    void identityDecides_data()
    {
        QTest::addColumn<bool>("firstProves");
        QTest::addColumn<QString>("second");  // "same", "other", "none"
        QTest::addColumn<QString>("box");     // empty: admitted or asked, no box
        QTest::newRow("the same identity") << true << "same" << QString();
        QTest::newRow("another identity") << true << "other"
                                          << "is not the server known by that name and address";
        QTest::newRow("none where one is known") << true << "none"
                                                 << "does not prove its identity";
        QTest::newRow("none, and none known") << false << "none" << QString();
    }
    void identityDecides()
    {
        QFETCH(bool, firstProves);
        QFETCH(QString, second);
        QFETCH(QString, box);
        quint16 port = 0;
        QByteArray seed;
        {
            FakePanelServer first;
            if (!firstProves)
                first.identitySeed.clear();
            prepare(first);
            port = first.port();
            seed = first.identitySeed;
            Panel panel;
            admit(panel, first, "k1");
        }
        FakePanelServer server;
        server.identitySeed = second == "same"    ? seed
                              : second == "other" ? NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize)
                                                  : QByteArray();
        server.form = panelForm();
        server.resources = panelResources();
        server.loadForm();
        QVERIFY(server.listen(port));
        Panel panel;
        BoxAnswerer boxes;
        panel.client.connect(server.address());
        if (second == "same") {
            QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
            QCOMPARE(server.receivedWithId(DataPacket::AccessKey).at(0).body, text("k1"));
            return;
        }
        if (box.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageKeyForm), Timeout);
            QVERIFY(server.receivedWithId(DataPacket::AccessKey).isEmpty());
            QVERIFY(panel.window.statusText().contains(QLatin1String("does not prove its identity")));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts.isEmpty(), Timeout);
        QVERIFY2(
            boxes.texts.at(0).startsWith(QStringLiteral("Server \"Plant\" at %1 ").arg(server.address())),
            qPrintable(boxes.texts.at(0)));
        QVERIFY2(boxes.texts.at(0).contains(box), qPrintable(boxes.texts.at(0)));
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageConnect), Timeout);
        QVERIFY(server.receivedWithId(DataPacket::AccessKey).isEmpty());
        QVERIFY(server.receivedWithId(DataPacket::IdentityRequest).size() == 1);
    }

    // Another host announcing the same project name is not handed the key.
    void keyStaysWithItsAddress()
    {
        FakePanelServer first;
        prepare(first);
        {
            Panel panel;
            admit(panel, first, "k1");
        }
        FakePanelServer impostor;
        prepare(impostor);
        Panel panel;
        panel.client.connect(impostor.address());
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageKeyForm), Timeout);
        const auto keys = impostor.receivedWithId(DataPacket::AccessKey);
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys.at(0).body, QByteArray(4, '\0'));
    }

    // Packets that are too short for what they announce, or that claim more
    // than the client accepts, are dropped; the session goes on.
    // A link that breaks under the panel (a frame that does not decrypt, a
    // server that falls silent) is dropped: the status says why, and the
    // panel connects again on its own and is back on its form.
    void brokenConnectionComesBack_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged frame") << false << "came where frame";
        QTest::newRow("silent server") << true << "nothing came from the server for 1 s";
    }
    void brokenConnectionComesBack()
    {
        QFETCH(bool, silent);
        QFETCH(QString, why);
        FakePanelServer server;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        admit(panel, server, "k1");
        const int first = server.connectionOfRole(TQServer::RoleGui);
        QSignalSpy status(&panel.client, &RemoteClient::statusChanged);
        if (silent)
            panel.client.dataChannel().setSilenceTimeout(1);  // the stand-in answers no keep-alive
        else
            server.sendDamaged(first);
        QTRY_VERIFY_WITH_TIMEOUT(panel.page() == int(PanorWindowBase::PageStatus), Timeout);
        QVERIFY2(panel.window.statusText().contains(QLatin1String("lost")),
                 qPrintable(panel.window.statusText()));
        QVERIFY2(panel.window.statusText().contains(why), qPrintable(panel.window.statusText()));
        QVERIFY(!status.isEmpty());
        // Back with the key it had, without the operator.
        panel.client.dataChannel().setSilenceTimeout(30);
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
        const auto readyPanels = [&server] {
            int n = 0;
            for (int i = 0; i < server.connectionCount(); ++i)
                n += server.roleOf(i) == TQServer::RoleGui && server.isReady(i) ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(readyPanels(), 2, Timeout);
    }

    // A server whose stream pass phrase differs: the status says so (not
    // "Idle"), and the panel keeps trying after its back-off.
    // The server, full, closes the panel's connection to make room for a
    // newcomer while its operator types the key: the key form stays, with
    // what was typed and a line that says why, the panel connects again by
    // itself and asks the key again without trying its refused stored one
    // (a wrong guess more for the server's guard), and the key goes on the
    // new connection, whether it was given there or while away.
    void serverFullAtTheKeyForm_data()
    {
        QTest::addColumn<bool>("whileAway");
        QTest::newRow("key given once back") << false;
        QTest::newRow("key given while away") << true;
    }
    void serverFullAtTheKeyForm()
    {
        QFETCH(bool, whileAway);
        FakePanelServer server;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        panel.client.connect(server.address());
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageKeyForm), Timeout);
        auto *line = panel.window.findChild<QLineEdit *>("lineKey");
        auto *notice = panel.window.findChild<QLabel *>("labelNotice");
        QVERIFY(line && notice);
        QVERIFY(!notice->isVisible());
        QTest::keyClicks(line, "k");
        server.send(0, DataPacket::ServerFull);
        server.closeConnection(0);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), Timeout);
        QCOMPARE(notice->text(), QString("Connection to %1 closed: the server is full; connecting again ...")
                                     .arg(server.address()));
        QCOMPARE(panel.page(), int(PanorWindowBase::PageKeyForm));
        QCOMPARE(line->text(), QString("k"));
        if (whileAway) {
            QTest::keyClicks(line, "1");
            QTest::keyClick(line, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, Timeout);
        if (!whileAway) {
            // Asked again: the line goes, what was typed stays.
            QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), Timeout);
            QCOMPARE(panel.page(), int(PanorWindowBase::PageKeyForm));
            QCOMPARE(line->text(), QString("k"));
            QTest::keyClicks(line, "1");
            QTest::keyClick(line, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);
        QList<QPair<int, QByteArray>> keys;
        for (const auto &p : server.receivedWithId(DataPacket::AccessKey, TQServer::RoleGui))
            keys.append({p.connection, p.body});
        // The stored (empty) key on the first connection, the operator's on
        // the second, nothing else.
        QCOMPARE(keys, (QList<QPair<int, QByteArray>>{{0, QByteArray(4, '\0')}, {1, text("k1")}}));
        QVERIFY(boxes.texts.isEmpty());
    }

    void otherStreamPhrase()
    {
        NBEthernet listener(NBEthernet::TcpServer);
        std::vector<std::unique_ptr<NBEthernet>> sockets;
        std::vector<std::unique_ptr<NBStreamPacker>> streams;
        QMutex mutex;
        listener.connectEvent(QStringLiteral("newConnection"), [&](NBEthernet *socket) {
            auto stream = std::make_unique<NBStreamPacker>(socket);
            stream->setCryptKey(QByteArrayLiteral("another installation's phrase"));
            socket->startThreadedRead();
            QMutexLocker lock(&mutex);
            sockets.emplace_back(socket);
            streams.push_back(std::move(stream));
        });
        QVERIFY(listener.listen(QStringLiteral("127.0.0.1"), 0, true));
        {
            Panel panel;
            panel.client.connect(QStringLiteral("127.0.0.1:%1").arg(listener.localAddress().port()));
            QTRY_VERIFY_WITH_TIMEOUT(panel.window.statusText().contains(QLatin1String("stream pass phrase")),
                                     Timeout);
            QCOMPARE(panel.page(), int(PanorWindowBase::PageStatus));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    QMutexLocker lock(&mutex);
                    return sockets.size() >= 2;
                }(),
                Timeout);
        }
        listener.stopAndWait();
        listener.close();
        QMutexLocker lock(&mutex);
        for (auto &socket : sockets) {
            socket->stopAndWait();
            socket->close();
        }
        streams.clear();
    }

    void damagedPacketsAreDropped()
    {
        FakePanelServer server;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        admit(panel, server, "k1");
        const int conn = server.connectionOfRole(TQServer::RoleGui);
        // What the panel sent, its keep-alives left out: one leaves after
        // ten idle seconds, which a slow run of this test may reach.
        auto panelPackets = [&server, conn] {
            int n = 0;
            for (const auto &p : server.received())
                n += p.connection == conn && p.id != packetId(DataPacket::KeepAlive);
            return n;
        };
        // The panel's last packet of its admission, the question for a
        // package, may come after the server saw it ready.
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(PackagePacket::RemotePanorPackageNameRequest).size(),
                                  1, Timeout);
        const int sentBefore = panelPackets();

        QTest::ignoreMessage(
            QtWarningMsg, "[RemoteClient::keyVerdictReceived] Warning: key verdict without a body dropped");
        QTest::ignoreMessage(QtWarningMsg,
                             "[RemoteClient::receiveEvent] Warning: short version mismatch packet dropped");
        // A form claiming 2 GiB, and one too short to claim a size.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, "[RemoteClient::formReceived] Warning: damaged or oversized "
                                               "form packet dropped (limit 67108864 bytes)");
        QTest::ignoreMessage(QtWarningMsg,
                             "[RemoteClient::receiveEvent] Warning: damaged package packet dropped");
        server.sendRaw(conn, QByteArray("\x03\x00", 2));  // no whole packet id
        server.send(conn, DataPacket::KeyVerdict);        // verdict without its byte
        server.send(conn, DataPacket::SyncVersionMismatch,
                    QByteArray("\x02\x00", 2));  // version without its int
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(0x7fffffffu, huge.data());
        server.send(conn, DataPacket::Form, huge + QByteArray(32, 'x'));  // form claiming 2 GiB
        server.send(conn, DataPacket::Form, QByteArray("\x00\x00\x01\x00garbage", 11));
        server.send(conn, DataPacket::Form, QByteArray("\x01", 1));
        server.send(conn, PackagePacket::RemotePanorPackage,
                    text("p.deb") + QByteArray("\xff\xff\xff\x7f", 4));
        server.send(conn, DataPacket::ServerInfo,
                    QByteArray("\xff\xff\xff\x7f", 4));  // a second record is ignored
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.receivedWithId(PlotPacket::GraphicRequest, TQServer::RoleGraphics).isEmpty(), Timeout);
        server.send(server.connectionOfRole(TQServer::RoleGraphics), PlotPacket::GraphicPoints,
                    text("t1") + QByteArray("\x00\x00\x00\x10", 4) + QByteArray(16, '\0'));
        server.send(server.connectionOfRole(TQServer::RoleGraphics), PlotPacket::GraphicDone,
                    QByteArray("\x05", 1));

        // Still the same session: a diff applies and nothing was answered.
        server.find<QSlider>("dimmer")->setValue(7);
        server.pushDiff();
        QTRY_COMPARE_WITH_TIMEOUT(panel.find<QSlider>("dimmer")->value(), 7, Timeout);
        QCOMPARE(panel.page(), int(PanorWindowBase::PageForm));
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(panelPackets(), sentBefore);
        QCOMPARE(panel.client.formText(), server.form);
    }

    void tooOldServerIsReported()
    {
        FakePanelServer server;
        server.version = "1.0.9";
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        panel.client.connect(server.address());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, Timeout);
        QCOMPARE(boxes.texts.at(0), QString("Too old server (\"1.0.9\")!"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageConnect), Timeout);
        QCOMPARE(panel.window.statusText(), QString("Idle"));
        QVERIFY(server.receivedWithId(DataPacket::AccessKey).isEmpty());
    }

    void syncVersionMismatch()
    {
        FakePanelServer server;
        server.syncVersion = 2;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes;
        panel.client.connect(server.address());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, Timeout);
        QCOMPARE(boxes.texts.at(0), QString("Mismatch version!\nMy 3 != 2 server!"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageConnect), Timeout);
    }

    // A package is fetched only after the operator agreed; it is written
    // whole or not at all, and only shown, never opened.
    void packageUpdate()
    {
        FakePanelServer server;
        prepare(server);
        Panel panel;
        BoxAnswerer boxes(QMessageBox::Yes);
        admit(panel, server, "k1");
        const int conn = server.connectionOfRole(TQServer::RoleGui);
        QSignalSpy ready(&panel.client, &RemoteClient::packageReady);
        const QString folder = panel.client.downloadFolder();
        QCOMPARE(folder, env.path() + "/home/Downloads/TQL/packages/Panor/");

        // Once ready the panel asked for a package; an answer that there is
        // none is no error for the operator (packets are handled in order,
        // so the diff after it shows it was handled).
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(PackagePacket::RemotePanorPackageNameRequest).size(),
                                  1, Timeout);
        server.send(conn, PackagePacket::RemotePanorPackageName, text(""));
        server.find<QSlider>("dimmer")->setValue(5);
        server.pushDiff();
        QTRY_COMPARE_WITH_TIMEOUT(panel.find<QSlider>("dimmer")->value(), 5, Timeout);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(panel.page(), int(PanorWindowBase::PageForm));

        server.send(conn, PackagePacket::RemotePanorPackageName, text("p.deb"));
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(PackagePacket::RemotePanorPackageRequest).size(), 1,
                                  Timeout);
        QCOMPARE(boxes.texts.value(0), QString("New package available, download from server?"));
        QCOMPARE(panel.page(), int(PanorWindowBase::PageDownload));
        NBBinaryStream<> body;
        body << NBString("p.deb") << QByteArray("package bytes");
        server.send(conn, PackagePacket::RemotePanorPackage, body.data());
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, Timeout);
        QCOMPARE(ready.at(0).at(0).toString(), folder + "p.deb");
        QCOMPARE(TestFiles::readFile(folder + "p.deb"), QByteArray("package bytes"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, Timeout);
        QCOMPARE(boxes.texts.at(1),
                 QString("New package downloaded to\n\"%1p.deb\"\nPlease, install new package").arg(folder));
        QTRY_COMPARE_WITH_TIMEOUT(panel.page(), int(PanorWindowBase::PageForm), Timeout);

        // Already there: shown again without a download.
        server.send(conn, PackagePacket::RemotePanorPackageName, text("p.deb"));
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, Timeout);
        QCOMPARE(server.receivedWithId(PackagePacket::RemotePanorPackageRequest).size(), 1);

        // Declined: nothing asked for, and a package nobody asked for is dropped.
        boxes.setAnswer(QMessageBox::Cancel);
        server.send(conn, PackagePacket::RemotePanorPackageName, text("q.deb"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 4, Timeout);
        NBBinaryStream<> unasked;
        unasked << NBString("q.deb") << QByteArray("pushed");
        server.send(conn, PackagePacket::RemotePanorPackage, unasked.data());
        server.find<QSlider>("dimmer")->setValue(3);
        server.pushDiff();
        QTRY_COMPARE_WITH_TIMEOUT(panel.find<QSlider>("dimmer")->value(), 3, Timeout);
        QCOMPARE(server.receivedWithId(PackagePacket::RemotePanorPackageRequest).size(), 1);
        QVERIFY(!QFile::exists(folder + "q.deb"));
        QCOMPARE(ready.count(), 2);

        // A package without content is no package: nothing is written.
        boxes.setAnswer(QMessageBox::Yes);
        server.send(conn, PackagePacket::RemotePanorPackageName, text("e.deb"));
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(PackagePacket::RemotePanorPackageRequest).size(), 2,
                                  Timeout);
        NBBinaryStream<> empty;
        empty << NBString("e.deb") << QByteArray();
        QTest::ignoreMessage(QtWarningMsg,
                             "[RemoteClient::packageReceived] Warning: package e.deb came without content; "
                             "nothing written");
        server.send(conn, PackagePacket::RemotePanorPackage, empty.data());
        server.find<QSlider>("dimmer")->setValue(4);
        server.pushDiff();
        QTRY_COMPARE_WITH_TIMEOUT(panel.find<QSlider>("dimmer")->value(), 4, Timeout);
        QVERIFY(!QFile::exists(folder + "e.deb"));
        QCOMPARE(ready.count(), 2);

        // A package that cannot be saved is reported, not announced.
        boxes.setAnswer(QMessageBox::Yes);
        QVERIFY(QDir().mkpath(folder + "r.deb"));
        QSignalSpy status(&panel.client, &RemoteClient::statusChanged);
        server.send(conn, PackagePacket::RemotePanorPackageName, text("r.deb"));
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(PackagePacket::RemotePanorPackageRequest).size(), 3,
                                  Timeout);
        NBBinaryStream<> blocked;
        blocked << NBString("r.deb") << QByteArray("bytes");
        server.send(conn, PackagePacket::RemotePanorPackage, blocked.data());
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), Timeout);
        QCOMPARE(status.last().at(0).toString(), QString("Can`t save package \"r.deb\""));
        QCOMPARE(ready.count(), 2);
        QVERIFY(QFileInfo(folder + "r.deb").isDir());
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"p.deb"});
    }

    void plainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("file") << "panor_1.1.6_amd64.deb" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dots") << ".." << false;
        QTest::newRow("climb") << "../x" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
    }
    void plainFileNames()
    {
        QFETCH(QString, name);
        QTEST(RemoteClient::isPlainFileName(name), "plain");
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("equal") << "1.1.5"
                               << "1.1.5" << 0;
        QTest::newRow("third part ignored") << "1.1.0"
                                            << "1.1.5" << 0;
        QTest::newRow("older minor") << "1.0.9"
                                     << "1.1.5" << -1;
        QTest::newRow("newer major") << "2.0"
                                     << "1.1.5" << 1;
        QTest::newRow("numeric") << "1.10"
                                 << "1.9" << 1;
        QTest::newRow("garbage") << "abc"
                                 << "1.1.5" << -1;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(RemoteClient::versionCompare(a, b), "result");
    }
};

QTEST_MAIN(tst_RemoteClient)
#include "tst_remoteclient.moc"
