// The cloud relay end to end: the real relay program, a server registered
// as "plant" and clients that ask for it, exchanging packed frames.

#include <common/netpeers.h>
#include <common/relayprocess.h>
#include <neb/nbstreampacker.h>
#include <neb/nbvozuz.h>

#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QByteArray kKey(32, '\x44');

// Keeps the relay's clients as the automation server would.
class RelayServer
{
public:
    explicit RelayServer(const QString &relay, const QString &name)
        : endpoint(relay)
    {
        endpoint.setServerName(name);
        endpoint.connectEvent("newConnection", [this](DOVozuzServer::Client *c) {
            QMutexLocker lock(&mutex);
            clients.emplace_back(c);
        });
        recordEvents(&endpoint, {"connected", "disconnected"}, &events);
    }
    ~RelayServer()
    {
        endpoint.stopAndWait();
        endpoint.close();
        QMutexLocker lock(&mutex);
        clients.clear();
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(clients.size());
    }
    DOVozuzServer::Client *client(int i)
    {
        QMutexLocker lock(&mutex);
        return clients.at(size_t(i)).get();
    }

    DOVozuzServer endpoint;
    Inbox events;
    QMutex mutex;
    std::vector<std::unique_ptr<DOVozuzServer::Client>> clients;
};

class Endpoint : public NBStreamPacker
{
public:
    explicit Endpoint(NBIODevice *device)
        : NBStreamPacker(device)
    {
        setCryptKey(kKey);
    }
    void packetReceived(const NBByteArray &frame) override { frames.add(frame); }
    Inbox frames;
};

}  // namespace

class TestNBVozuz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverAndClientExchange();
    void takenNameIsRefused();
    void unknownNameIsRefused();
    void protocolMessages();
    void names_data();
    void names();

private:
    RelayProcess m_relay;
    QString m_address;
};

void TestNBVozuz::initTestCase()
{
    QVERIFY2(m_relay.start(), qPrintable(m_relay.error()));
    QVERIFY2(m_relay.address().startsWith("127.0.0.1:"), qPrintable(m_relay.address()));
    m_address = m_relay.address();
}

void TestNBVozuz::serverAndClientExchange()
{
    RelayServer server(m_address, "plant");
    QVERIFY(server.endpoint.startThreadedRead());
    QTRY_VERIFY_WITH_TIMEOUT(server.endpoint.isConnected(), 10000);
    QCOMPARE(server.events.items(), QList<QByteArray>{"connected"});
    QCOMPARE(server.endpoint.serverName(), QString("plant"));

    DOVozuzClient client;
    client.setProperty("path", m_address);
    client.setServerName("plant");
    client.setReadBufferSize(16 * 1024 * 1024);
    QCOMPARE(client.readBufferSize(), 16 * 1024 * 1024);
    client.setReopenEnabled(false);
    Endpoint clientEnd(&client);
    Inbox clientEvents;
    recordEvents(&client, {"connected", "disconnected"}, &clientEvents);
    QVERIFY(client.startThreadedRead());  // connects
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.count(), 1, 10000);

    DOVozuzServer::Client *peer = server.client(0);
    QCOMPARE(peer->className(), QString("DOVozuzServer::Client"));
    QVERIFY(peer->inherits("NBEthernet"));
    QVERIFY(peer->property("path").toString().startsWith("127.0.0.1:"));
    Endpoint serverEnd(peer);
    QVERIFY(peer->startThreadedRead());

    QByteArray big(200000, 'b');
    QVERIFY(clientEnd.send("identification"));
    QVERIFY(clientEnd.send(big));
    QTRY_COMPARE_WITH_TIMEOUT(serverEnd.frames.count(), 2, 10000);
    QCOMPARE(serverEnd.frames.items(), (QList<QByteArray>{"identification", big}));
    QVERIFY(serverEnd.send("welcome"));
    QTRY_COMPARE_WITH_TIMEOUT(clientEnd.frames.items(), QList<QByteArray>{"welcome"}, 10000);

    // A second client of the same server gets a pipe of its own.
    DOVozuzClient second(m_address);
    second.setServerName("plant");
    second.setReopenEnabled(false);
    Endpoint secondEnd(&second);
    QVERIFY(second.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(server.count(), 2, 10000);
    Endpoint secondServerEnd(server.client(1));
    QVERIFY(server.client(1)->startThreadedRead());
    QVERIFY(secondEnd.send("second"));
    QTRY_COMPARE_WITH_TIMEOUT(secondServerEnd.frames.items(), QList<QByteArray>{"second"}, 10000);
    QCOMPARE(serverEnd.frames.count(), 2);

    // The client leaves: the server's side of its pipe sees the end.
    client.stopAndWait(-1);
    client.close();
    QCOMPARE(clientEvents.items(), (QList<QByteArray>{"connected", "disconnected"}));
    QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 10000);
    QVERIFY(server.client(1)->isConnected());
}

void TestNBVozuz::takenNameIsRefused()
{
    RelayServer first(m_address, "plant");
    QVERIFY(first.endpoint.connect(true));
    QTRY_VERIFY_WITH_TIMEOUT(first.endpoint.isConnected(), 10000);

    RelayServer second(m_address, "plant");
    second.endpoint.setReopenEnabled(false);
    QVERIFY(second.endpoint.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(second.events.items(), QList<QByteArray>{"disconnected"}, 10000);
    QVERIFY(!second.endpoint.isConnected());
    QVERIFY2(second.endpoint.lastError().contains("taken"), qPrintable(second.endpoint.lastError()));

    // Once the first leaves, the name is free again.
    first.endpoint.stopAndWait();
    first.endpoint.close();
    RelayServer third(m_address, "plant");
    third.endpoint.setReopenEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT((third.endpoint.connect(true), third.endpoint.isConnected()), 10000);
}

void TestNBVozuz::unknownNameIsRefused()
{
    DOVozuzClient client(m_address);
    client.setServerName("nobody");
    client.setReopenEnabled(false);
    Inbox events;
    recordEvents(&client, {"connected", "disconnected"}, &events);
    QVERIFY(client.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(events.items(), QList<QByteArray>{"disconnected"}, 10000);
    QVERIFY2(client.lastError().contains("no server of that name"), qPrintable(client.lastError()));

    DOVozuzClient unnamed(m_address);
    unnamed.setReopenEnabled(false);
    QVERIFY(!unnamed.connect(false));
    QVERIFY(unnamed.lastError().contains("no valid server name"));
}

void TestNBVozuz::protocolMessages()
{
    namespace P = DOVozuzProtocol;
    const QByteArray m = P::message(P::Connect, "plant");
    QCOMPARE(m.toHex(' '), QByteArray("54 51 52 4c 01 02 05 00 70 6c 61 6e 74"));
    quint8 version = 0, type = 0;
    QByteArray body;
    QCOMPARE(P::parse(m, &version, &type, &body), m.size());
    QCOMPARE(int(version), 1);
    QCOMPARE(int(type), int(P::Connect));
    QCOMPARE(body, QByteArray("plant"));
    QCOMPARE(P::parse(m.left(7), &version, &type, &body), 0);
    QCOMPARE(P::parse("TQ", &version, &type, &body), 0);
    QCOMPARE(P::parse("GET / HTTP/1.1", &version, &type, &body), -1);
    QByteArray huge = m.left(6) + QByteArray("\xff\xff", 2);
    QCOMPARE(P::parse(huge, &version, &type, &body), -1);
    QVERIFY(P::isValidName("plant"));
    QVERIFY(!P::isValidName(""));
    QVERIFY(!P::isValidName(QByteArray(256, 'a')));
    QVERIFY(!P::isValidName("bad\nname"));

    // The relay answers a request of another version and closes.
    NBEthernet raw(NBEthernet::TcpClient, m_address);
    QVERIFY(raw.connect(false));
    QByteArray future = P::message(P::Register, "plant");
    future[4] = 2;
    QVERIFY(raw.write(future) == future.size());
    const QByteArray answer = raw.read(64, 5000);
    QCOMPARE(answer.toHex(' '), QByteArray("54 51 52 4c 01 10 01 00 04"));
}

void TestNBVozuz::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << QByteArray("plant-7") << true;
    QTest::newRow("letters of other scripts") << QByteArray("Z\xc3\xbcrich-\xd0\x9e\xd1\x81\xd1\x82") << true;
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x8f\xad") << true;
    QTest::newRow("255 bytes") << QByteArray(255, 'n') << true;
    QTest::newRow("256 bytes") << QByteArray(256, 'n') << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not UTF-8 (ff fe fd)") << QByteArray("\xff\xfe\xfd") << false;
    QTest::newRow("overlong slash (c0 af)") << QByteArray("a\xc0\xaf") << false;
    QTest::newRow("overlong in three bytes (e0 80 af)") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("surrogate (ed a0 80)") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF (f4 90 80 80)") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short (e2 82)") << QByteArray("euro\xe2\x82") << false;
    QTest::newRow("lone continuation byte (80)") << QByteArray("a\x80") << false;
    QTest::newRow("line feed") << QByteArray("bad\nname") << false;
    QTest::newRow("NUL") << QByteArray("bad\0name", 8) << false;
    QTest::newRow("DEL") << QByteArray("bad\x7fname") << false;
    QTest::newRow("C1 control (c2 85)") << QByteArray("bad\xc2\x85name") << false;
}

void TestNBVozuz::names()
{
    namespace P = DOVozuzProtocol;
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QCOMPARE(P::isValidName(name), valid);

    // The relay holds to the same rule: a name it refuses gets status 3.
    const auto ask = [this](quint8 type, const QByteArray &body) {
        NBEthernet raw(NBEthernet::TcpClient, m_address);
        if (!raw.connect(false))
            return QByteArray("no connection");
        const QByteArray request = P::message(type, body);
        if (raw.write(request) != request.size())
            return QByteArray("not written");
        return raw.read(64, 5000).toHex(' ');
    };
    const QByteArray result("54 51 52 4c 01 10 01 00 0");
    QCOMPARE(ask(P::Connect, name), result + (valid ? "2" : "3"));
    QCOMPARE(ask(P::Register, name), result + (valid ? "0" : "3"));
}

QTEST_GUILESS_MAIN(TestNBVozuz)
#include "tst_nbvozuz.moc"
