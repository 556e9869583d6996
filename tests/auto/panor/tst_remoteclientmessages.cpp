/*
 * Runs RemoteClientMessages against a FakePanelServer in the same process and follows a connection
 * from identification through the access key to the popups in DesktopLayer. The other path ends
 * before the key, when the server's identity is not the remembered one. What the client remembers
 * stays in QSettings from one test function to the next, and Qt Test runs them in the order they
 * are declared, so that order matters.
 */
#include "fakepanelserver.h"
#include <common/messagecapture.h>
#include <common/scratchhome.h>

#include <panor/desktoplayer.h>
#include <panor/keystore.h>
#include <panor/remoteclientmessages.h>

#include <neb/nbbinarystream.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace TQProtocol;

namespace {

constexpr int Timeout = 10000;

// Gives the body alone; the packet id is passed to send() separately, so the same kind of body can
// also go out under a wrong id.
QByteArray message(const QString &text)
{
    NBBinaryStream<> out;
    out << PacketMessage(1, text, NBDateTime(QDateTime::currentDateTime()));
    return out.data();
}

}  // namespace

class tst_RemoteClientMessages : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;
    QWidget mainWindow;

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
        DesktopLayer::instance()->mainWindow = &mainWindow;
    }

    // Has to stay ahead of messagesBecomePopups(), which leaves messages.last_server in the
    // settings: a client created after that connects by itself.
    void noServerNoAttempt()
    {
        RemoteClientMessages messages;
        QVERIFY(!messages.channel().isConnecting());
        QVERIFY(!messages.channel().isConnected());
        QVERIFY(!messages.server().isValid());
    }

    // Identifies in the messages role with the panel's key for that server,
    // remembers the server and turns each message into a popup.
    void messagesBecomePopups()
    {
        FakePanelServer server;
        QVERIFY(server.listen());
        {
            // This store object is gone before the client exists, so the client has to find the
            // key itself by project name and address.
            KeyStore keys;
            keys.load();
            keys.setKey("Plant", server.address(), "k1");
        }
        PacketServerInfo info;
        // RoleNone goes in here, yet the server must see RoleMessages below: the client puts in
        // its own role.
        info.identification = PacketIdentification::makeLocal(TQServer::RoleNone, 1, 3);
        info.projectName = "Plant";
        info.addressText = server.address();

        RemoteClientMessages messages;
        QSignalSpy status(&messages, &RemoteClientMessages::status);
        messages.connectedToServer(info);
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(DataPacket::AccessKey).size(), 1, Timeout);
        QCOMPARE(server.roleOf(0), int(TQServer::RoleMessages));
        QCOMPARE(server.received().at(0).id, packetId(DataPacket::Identification));
        NBString key;
        NBBinaryStream<>(server.receivedWithId(DataPacket::AccessKey).at(0).body) >> key;
        QCOMPARE(QString(key), QString("k1"));
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), Timeout);
        QCOMPARE(status.last().at(0).toString(),
                 QString("Connected to \"Plant\" (%1)").arg(server.address()));
        QCOMPARE(PacketServerInfo::fromByteArray(
                     QSettings("TQL", "Panor").value("messages.last_server").toByteArray()),
                 info);

        // Of these three packets only the first may give a popup: the second has an empty text,
        // the third a message body under another packet id.
        server.send(0, DataPacket::Message, message("Door open"));
        server.send(0, DataPacket::Message, message(QString()));
        server.send(0, DataPacket::IdentificationRequest, message("not a message"));
        QTRY_COMPARE_WITH_TIMEOUT(DesktopLayer::instance()->popups().size(), 1, Timeout);
        QVERIFY(DesktopLayer::instance()->popups().at(0)->text().endsWith(" - Door open"));
        // The first popup may appear before the other two packets are handled, so a late second
        // one gets time to show up.
        QTest::qWait(200);
        QCOMPARE(DesktopLayer::instance()->popups().size(), 1);

        // A new instance connects to the remembered server by itself.
        server.closeConnection(0);
        QTRY_COMPARE_WITH_TIMEOUT(status.last().at(0).toString(), QString("Idle"), Timeout);
        RemoteClientMessages again;
        QCOMPARE(again.server(), info);
        // The server's list spans both connections: one key from the first client, one from the
        // second.
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedWithId(DataPacket::AccessKey).size(), 2, Timeout);
    }

    // A server of another identity than the one known for it, or of none,
    // gets no key: the client says so and asks for no messages.
    void keyOnlyToTheKnownIdentity_data()
    {
        QTest::addColumn<bool>("proves");
        QTest::newRow("another identity") << true;
        QTest::newRow("none") << false;
    }
    void keyOnlyToTheKnownIdentity()
    {
        QFETCH(bool, proves);
        FakePanelServer server;
        if (!proves)
            server.identitySeed.clear();
        QVERIFY(server.listen());
        {
            KeyStore keys;
            keys.load();
            keys.setKey("Plant", server.address(), "k1");
        }
        // Both rows start with a remembered identity that the server cannot match, either because
        // its own differs or because it has none.
        TQKnownServers().remember("Plant", server.address(), QByteArray(32, 'o'));
        PacketServerInfo info;
        info.identification = PacketIdentification::makeLocal(TQServer::RoleNone, 1, 3);
        info.projectName = "Plant";
        info.addressText = server.address();
        MessageCapture log;
        RemoteClientMessages messages;
        messages.connectedToServer(info);
        // The warning marks the end of the identity check; only after it does the absence of an
        // AccessKey packet prove anything.
        QTRY_VERIFY_WITH_TIMEOUT(
            !log.matching("[RemoteClientMessages::identityP] Warning: Server \"Plant\"").isEmpty(), Timeout);
        QVERIFY(!log.matching("No messages are asked for").isEmpty());
        QCOMPARE(server.receivedWithId(DataPacket::IdentityRequest).size(), 1);
        QVERIFY(server.receivedWithId(DataPacket::AccessKey).isEmpty());
    }
};

QTEST_MAIN(tst_RemoteClientMessages)
#include "tst_remoteclientmessages.moc"
