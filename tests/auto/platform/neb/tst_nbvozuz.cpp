// The cloud relay end to end: the real relay program, a server registered
// as "plant" and clients that ask for it, exchanging packed frames.

#include <common/netpeers.h>
#include <common/relayprocess.h>
#include <neb/nbcrypt.h>
#include <neb/nbstreampacker.h>
#include <neb/nbvozuz.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Both ends of a pipe need the same key, so every Endpoint sets this one.
const QByteArray kKey(32, '\x44');

// Keeps the relay's clients as the automation server would.
class RelayServer
{
public:
    // An empty seed makes the server register its name without proof; otherwise the seed is the
    // key it claims the name with. The handlers are attached here, before a test can call connect,
    // so that no early event is missed.
    explicit RelayServer(const QString &relay, const QString &name, const QByteArray &seed = QByteArray())
        : endpoint(relay)
    {
        endpoint.setServerName(name);
        endpoint.setIdentity(seed);
        endpoint.connectEvent("refused", [this](const NBString &reason) { refusals.add(reason.toUtf8()); });
        endpoint.connectEvent("newConnection", [this](DOVozuzServer::Client *c) {
            QMutexLocker lock(&mutex);
            clients.emplace_back(c);
        });
        recordEvents(&endpoint, {"connected", "disconnected"}, &events);
    }
    // The endpoint is stopped and closed before the clients are destroyed, so that newConnection
    // does not add to the list while it is being cleared.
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
    // The pointer stays owned by this object and is valid until its destructor clears the list.
    // at() throws for an index out of range, so tests wait for count() first.
    DOVozuzServer::Client *client(int i)
    {
        QMutexLocker lock(&mutex);
        return clients.at(size_t(i)).get();
    }

    DOVozuzServer endpoint;
    Inbox events;
    Inbox refusals;
    QMutex mutex;
    // Owns the accepted clients in order of arrival, so index 0 is the first to come. Guarded by
    // mutex, since the handler that adds to it may run outside the test's thread.
    std::vector<std::unique_ptr<DOVozuzServer::Client>> clients;
};

class Endpoint : public NBStreamPacker
{
public:
    // The tests declare an Endpoint after the device or server it uses, so it is destroyed before
    // them.
    explicit Endpoint(NBIODevice *device)
        : NBStreamPacker(device)
    {
        setCryptKey(kKey);
    }
    // Gets unpacked frames, not pieces of the stream, so tests can compare the Inbox with what was
    // sent.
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
    void claimedName_data();
    void claimedName();
    void stateFile_data();
    void stateFile();
    void olderRelay();
    void protocolMessages();
    void names_data();
    void names();

private:
    // One relay serves most tests, so a name claimed in one stays bound in those that follow.
    // stateFile starts its own relay and olderRelay plays one itself.
    RelayProcess m_relay;
    QString m_address;
};

// Qt Test runs this before the other slots and skips them if it fails, so they can rely on
// m_address.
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
    // Without reopening, the client stays away once it is closed, and the event list at the end
    // holds a single connect and disconnect.
    client.setReopenEnabled(false);
    Endpoint clientEnd(&client);
    Inbox clientEvents;
    recordEvents(&client, {"connected", "disconnected"}, &clientEvents);
    QVERIFY(client.startThreadedRead());  // connects
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
    // The client being connected does not yet mean that the server has handled newConnection, so
    // the count is waited for before client(0) is used.
    QTRY_COMPARE_WITH_TIMEOUT(server.count(), 1, 10000);

    DOVozuzServer::Client *peer = server.client(0);
    QCOMPARE(peer->className(), QString("DOVozuzServer::Client"));
    QVERIFY(peer->inherits("NBEthernet"));
    QVERIFY(peer->property("path").toString().startsWith("127.0.0.1:"));
    Endpoint serverEnd(peer);
    QVERIFY(peer->startThreadedRead());

    // Large enough to arrive in many pieces; it must still come out as one frame, after the short
    // one sent before it.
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
    // Still the two frames from before: "second" did not leak into the first client's pipe.
    QCOMPARE(serverEnd.frames.count(), 2);

    // The client leaves: the server's side of its pipe sees the end.
    client.stopAndWait(-1);
    client.close();
    QCOMPARE(clientEvents.items(), (QList<QByteArray>{"connected", "disconnected"}));
    QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 10000);
    // The end of one pipe must not close the other one.
    QVERIFY(server.client(1)->isConnected());
}

void TestNBVozuz::takenNameIsRefused()
{
    RelayServer first(m_address, "plant");
    QVERIFY(first.endpoint.connect(true));
    QTRY_VERIFY_WITH_TIMEOUT(first.endpoint.isConnected(), 10000);

    RelayServer second(m_address, "plant");
    second.endpoint.setReopenEnabled(false);
    // True here does not mean that the name was accepted: the relay's refusal comes later, as a
    // "disconnected" event.
    QVERIFY(second.endpoint.connect(true));
    // The list has no "connected": a refused registration at no point counts as a connection.
    QTRY_COMPARE_WITH_TIMEOUT(second.events.items(), QList<QByteArray>{"disconnected"}, 10000);
    QVERIFY(!second.endpoint.isConnected());
    QVERIFY2(second.endpoint.lastError().contains("taken"), qPrintable(second.endpoint.lastError()));

    // Once the first leaves, the name is free again.
    first.endpoint.stopAndWait();
    first.endpoint.close();
    RelayServer third(m_address, "plant");
    third.endpoint.setReopenEnabled(false);
    // The relay may notice a moment later that the first server left, so an attempt can still be
    // refused. The comma expression connects anew at each poll, as reopening is off.
    QTRY_VERIFY_WITH_TIMEOUT((third.endpoint.connect(true), third.endpoint.isConnected()), 10000);
}

// A name claimed with a key is that key's: against registrations without
// proof and claims of other keys, also after the relay restarted; the same
// key takes it over from a connection that holds it.
void TestNBVozuz::claimedName_data()
{
    QTest::addColumn<QString>("first");   // "A": claimed with key A; empty: registered without proof
    QTest::addColumn<bool>("restart");    // the relay restarts in between
    QTest::addColumn<QString>("second");  // the same for the second server
    QTest::addColumn<bool>("secondTakes");
    QTest::newRow("a claim, then a registration without proof") << "A" << false << "" << false;
    QTest::newRow("a claim, then a claim with another key") << "A" << false << "B" << false;
    QTest::newRow("a claim, then the same key again") << "A" << false << "A" << true;
    // A registration without proof binds the name to no key, so a claim takes it even from a live
    // connection.
    QTest::newRow("a registration without proof, then a claim") << "" << false << "A" << true;
    QTest::newRow("a claim, a restart, then a registration without proof") << "A" << true << "" << false;
    QTest::newRow("a claim, a restart, then a claim with another key") << "A" << true << "B" << false;
    QTest::newRow("a claim, a restart, then the same key") << "A" << true << "A" << true;
}

void TestNBVozuz::claimedName()
{
    QFETCH(QString, first);
    QFETCH(bool, restart);
    QFETCH(QString, second);
    QFETCH(bool, secondTakes);
    const QByteArray keyA = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
    const QByteArray keyB = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
    // Maps the row's letter to a key: empty gives no seed, "A" gives keyA and anything else keyB.
    auto seed = [&](const QString &k) { return k.isEmpty() ? QByteArray() : k == "A" ? keyA : keyB; };
    // Each row uses its own tag as the name. Claims outlast the connection and even a restart, and
    // the keys are new for each row, so a shared name would still be bound to an earlier row's
    // key.
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    RelayServer one(m_address, name, seed(first));
    one.endpoint.setReopenEnabled(false);
    QVERIFY(one.endpoint.connect(true));
    QTRY_VERIFY_WITH_TIMEOUT(one.endpoint.isConnected(), 10000);
    if (restart) {
        QVERIFY2(m_relay.restart(), qPrintable(m_relay.error()));
        // The second server connects to m_address as well, so the relay has to come back on the
        // same port.
        QCOMPARE(m_relay.address(), m_address);
        // With reopening off, the first server stays gone. What protects the name from here on is
        // what the relay kept over the restart, not a live connection.
        QTRY_VERIFY_WITH_TIMEOUT(!one.endpoint.isConnected(), 10000);
    }
    RelayServer two(m_address, name, seed(second));
    two.endpoint.setReopenEnabled(false);
    QVERIFY(two.endpoint.connect(true));
    if (secondTakes) {
        QTRY_VERIFY_WITH_TIMEOUT(two.endpoint.isConnected(), 10000);
        // The connection that held the name is closed.
        QTRY_VERIFY_WITH_TIMEOUT(!one.endpoint.isConnected(), 10000);
        QCOMPARE(two.refusals.count(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(two.events.items(), QList<QByteArray>{"disconnected"}, 10000);
    QVERIFY2(two.endpoint.lastError().contains("held by another server's key"),
             qPrintable(two.endpoint.lastError()));
    QCOMPARE(two.refusals.items(), QList<QByteArray>{"the name is held by another server's key"});
    // Without a restart the holder must survive the refused attempt; after one it was already cut
    // off.
    QCOMPARE(one.endpoint.isConnected(), !restart);
}

// The relay starts only with a state file that reads back whole: a name it
// forgot would be anyone's.
void TestNBVozuz::stateFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("starts");
    QTest::newRow("as written") << "" << true;
    QTest::newRow("cut short") << "cut" << false;
    QTest::newRow("a key changed") << "key" << false;
    QTest::newRow("a name removed") << "remove" << false;
    QTest::newRow("no state file") << "foreign" << false;
    QTest::newRow("empty") << "empty" << false;
}

void TestNBVozuz::stateFile()
{
    QFETCH(QString, change);
    QFETCH(bool, starts);
    // A relay of its own, so that damaging its state does not disturb the other tests.
    RelayProcess relay;
    QVERIFY2(relay.start(), qPrintable(relay.error()));
    const QByteArray key = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
    // Each server is destroyed at the end of its round, so afterwards the names are held by the
    // relay's record and not by a connection.
    for (const char *name : {"kept", "other"}) {
        RelayServer server(relay.address(), QString::fromLatin1(name), key);
        server.endpoint.setReopenEnabled(false);
        QVERIFY(server.endpoint.connect(true));
        QTRY_VERIFY_WITH_TIMEOUT(server.endpoint.isConnected(), 10000);
    }
    QFile file(relay.stateFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    QVERIFY(text.startsWith("tql_relay names 1\n"));
    QList<QByteArray> lines = text.split('\n');
    // Four lines that each end in a line feed split into five parts, the last one empty.
    QCOMPARE(lines.size(), 5);  // header, two names, end, and the last line end
    // "cut" drops the end line but keeps the line feed before it, so the names themselves are
    // intact. "key" and "remove" alter or drop the first name and leave the end line as it was, so
    // its mere presence must not be enough. "empty" must not pass for a relay that has no names
    // yet.
    if (change == "cut")
        text = text.left(text.lastIndexOf("\nend ") + 1);
    else if (change == "key")
        text.replace(lines.at(1).split(' ').at(1), QByteArray(64, 'a'));
    else if (change == "remove")
        text.replace(lines.at(1) + '\n', QByteArray());
    else if (change == "foreign")
        text = "[servers]\nkept=1\n";
    else if (change == "empty")
        text.clear();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // The relay is still running while the file is rewritten; the new content counts when it
    // starts again.
    QCOMPARE(relay.restart(), starts);
    if (!starts) {
        QVERIFY(relay.waitForOutput("is damaged", 5000));
        QVERIFY2(relay.output().contains("tql_relay: the state file " + relay.stateFile().toUtf8()
                                         + " is damaged"),
                 relay.output().constData());
        return;
    }
    // The names are still the key's.
    RelayServer stranger(relay.address(), QStringLiteral("kept"));
    // Nobody is connected as "kept" now, so this refusal can come only from the binding read back
    // from the file.
    stranger.endpoint.setReopenEnabled(false);
    QVERIFY(stranger.endpoint.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(stranger.refusals.count(), 1, 10000);
    RelayServer owner(relay.address(), QStringLiteral("kept"), key);
    owner.endpoint.setReopenEnabled(false);
    QVERIFY(owner.endpoint.connect(true));
    QTRY_VERIFY_WITH_TIMEOUT(owner.endpoint.isConnected(), 10000);
}

// A relay of the earlier protocol knows no claims (it answers them as a bad
// request): the server says so and registers without proof from its next
// attempt on.
void TestNBVozuz::olderRelay()
{
    namespace P = DOVozuzProtocol;
    QTcpServer older;
    QVERIFY(older.listen(QHostAddress::LocalHost));
    // The request types in order of arrival, to show that the claim came first and was not
    // repeated.
    QList<quint8> asked;
    // These handlers run in the test's own thread, from the event loop that the QTRY macros spin
    // while they wait.
    QObject::connect(&older, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = older.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&asked, socket] {
            quint8 version = 0, type = 0;
            QByteArray body;
            // A message may arrive in pieces. Peeking leaves the bytes in the socket, so an
            // incomplete one is parsed again from its start at the next readyRead.
            if (P::parse(socket->peek(1100), &version, &type, &body) <= 0)
                return;
            socket->readAll();
            asked << type;
            const bool known = type == P::Register;
            socket->write(P::message(P::Result, QByteArray(1, char(known ? P::Ok : P::BadRequest))));
            if (!known)
                socket->disconnectFromHost();
        });
    });
    RelayServer server(QStringLiteral("127.0.0.1:%1").arg(older.serverPort()), "plant",
                       NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize));
    // Reopening stays on here, because the first attempt is refused and the registration without
    // proof needs a second one.
    QVERIFY(server.endpoint.startThreadedRead());  // tries again every second
    QTRY_VERIFY_WITH_TIMEOUT(server.endpoint.isConnected(), 10000);
    QCOMPARE(asked, (QList<quint8>{P::Claim, P::Register}));
    QCOMPARE(server.refusals.count(), 1);
    QVERIFY2(server.refusals.joined().contains("does not bind names to keys"),
             server.refusals.joined().constData());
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
    // Without a name the failure comes straight from connect, not as a later event.
    QVERIFY(!unnamed.connect(false));
    QVERIFY(unnamed.lastError().contains("no valid server name"));
}

void TestNBVozuz::protocolMessages()
{
    namespace P = DOVozuzProtocol;
    const QByteArray m = P::message(P::Connect, "plant");
    // Four fixed bytes, version 01, type 02, the body length 5 as two bytes with the low one
    // first, then the body "plant".
    QCOMPARE(m.toHex(' '), QByteArray("54 51 52 4c 01 02 05 00 70 6c 61 6e 74"));
    quint8 version = 0, type = 0;
    QByteArray body;
    QCOMPARE(P::parse(m, &version, &type, &body), m.size());
    QCOMPARE(int(version), 1);
    QCOMPARE(int(type), int(P::Connect));
    QCOMPARE(body, QByteArray("plant"));
    // The header has eight bytes, so seven are not enough: 0 asks for more input, while -1 means
    // that no further bytes can make this a message.
    QCOMPARE(P::parse(m.left(7), &version, &type, &body), 0);
    QCOMPARE(P::parse("TQ", &version, &type, &body), 0);
    QCOMPARE(P::parse("GET / HTTP/1.1", &version, &type, &body), -1);
    // The length field reads 65535. It must be rejected from the header alone, rather than with 0,
    // which would make the reader wait for such a body.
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
    // Byte 4 is the version, right after the four fixed bytes.
    future[4] = 2;
    QVERIFY(raw.write(future) == future.size());
    const QByteArray answer = raw.read(64, 5000);
    // The answer itself still carries version 1; its one body byte is the status, 4.
    QCOMPARE(answer.toHex(' '), QByteArray("54 51 52 4c 01 10 01 00 04"));
}

void TestNBVozuz::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << QByteArray("plant-7") << true;
    QTest::newRow("letters of other scripts") << QByteArray("Z\xc3\xbcrich-\xd0\x9e\xd1\x81\xd1\x82") << true;
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x8f\xad") << true;
    // The limit counts bytes, not characters: 255 is the last length allowed.
    QTest::newRow("255 bytes") << QByteArray(255, 'n') << true;
    QTest::newRow("256 bytes") << QByteArray(256, 'n') << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not UTF-8 (ff fe fd)") << QByteArray("\xff\xfe\xfd") << false;
    // c0 af would decode to 2f, a slash, which has a one-byte form. UTF-8 allows only the shortest
    // form, so one character cannot be spelled in several ways.
    QTest::newRow("overlong slash (c0 af)") << QByteArray("a\xc0\xaf") << false;
    QTest::newRow("overlong in three bytes (e0 80 af)") << QByteArray("\xe0\x80\xaf") << false;
    // Would decode to U+D800, half of a UTF-16 pair and not a character.
    QTest::newRow("surrogate (ed a0 80)") << QByteArray("\xed\xa0\x80") << false;
    // Would decode to U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF (f4 90 80 80)") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short (e2 82)") << QByteArray("euro\xe2\x82") << false;
    QTest::newRow("lone continuation byte (80)") << QByteArray("a\x80") << false;
    QTest::newRow("line feed") << QByteArray("bad\nname") << false;
    // The length is given because the constructor would otherwise stop at the NUL and test the
    // valid name "bad".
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
        // Each request has a connection of its own, which closes on return and so gives up a name
        // it registered. Failures come back as text, so that the comparison shows them.
        NBEthernet raw(NBEthernet::TcpClient, m_address);
        if (!raw.connect(false))
            return QByteArray("no connection");
        const QByteArray request = P::message(type, body);
        if (raw.write(request) != request.size())
            return QByteArray("not written");
        return raw.read(64, 5000).toHex(' ');
    };
    // Ends in the middle of the status byte; the digit appended below completes it, "0" and "2"
    // making 02.
    const QByteArray result("54 51 52 4c 01 10 01 00 0");
    // Connect has to be asked before Register: a valid name gets status 2 because no server holds
    // it yet.
    QCOMPARE(ask(P::Connect, name), result + (valid ? "2" : "3"));
    QCOMPARE(ask(P::Register, name), result + (valid ? "0" : "3"));
}

QTEST_GUILESS_MAIN(TestNBVozuz)
#include "tst_nbvozuz.moc"
