// The InfluxDB store's own HTTP client and text forms, against a scripted
// HTTP peer on loopback that answers with exactly the bytes a row gives.

#include <script_engine/tqlhistorydatabaseinfluxdb.h>

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace influxdb_client;
using Row = TQLHistoryDatabaseBase::HistoryRow;
using Variable = TQLHistoryDatabaseBase::Variable;

// An HTTP peer on its own thread, so that blocking requests can be made from
// the test thread. Connection n is handled by script n (the last script
// serves all further connections).
class ScriptedPeer : public QThread
{
public:
    enum Mode {
        Answer,      // reads the whole request, writes the answer, closes
        Silent,      // reads the request and never answers
        CloseAtOnce  // closes without reading
    };
    // Naming just the answer is enough for the usual case, since the mode then stays Answer.
    struct Script
    {
        QByteArray answer;
        Mode mode = Answer;
    };

    explicit ScriptedPeer(const QList<Script> &scripts)
        : m_scripts(scripts)
    {}
    ~ScriptedPeer() override
    {
        // quit() ends the event loop in run(), and wait() keeps the members alive until the thread
        // has stopped using them.
        quit();
        wait();
    }

    // Blocks until run() has either stored the port or failed, so port() is valid as soon as this
    // returns true. A port of 0 means that listening failed.
    bool listen()
    {
        start();
        m_started.acquire();
        return m_port != 0;
    }
    quint16 port() const { return m_port; }

    QList<QByteArray> requests() const
    {
        // The peer thread appends while the test thread reads, so a copy is handed out under the
        // lock.
        QMutexLocker locker(&m_lock);
        return m_requests;
    }
    int connections() const
    {
        QMutexLocker locker(&m_lock);
        return m_connections;
    }

protected:
    void run() override
    {
        // Created inside run() so that the server and its sockets belong to the peer thread, whose
        // event loop serves them while the test thread is blocked in a request.
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, 0))
            m_port = server.serverPort();
        // Released on failure too; otherwise listen() would wait for ever.
        m_started.release();
        if (!m_port)
            return;
        // A client may connect between listen() and this line. Its connection waits in the
        // system's queue and is announced once exec() runs.
        QObject::connect(&server, &QTcpServer::newConnection, [this, &server] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *socket = server.nextPendingConnection())
                handle(socket);
        });
        exec();
    }

private:
    void handle(QTcpSocket *socket)
    {
        Script script;
        {
            QMutexLocker locker(&m_lock);
            // With two scripts, connections 0, 1 and 2 get scripts 0, 1 and 1. The count goes up
            // before the mode is looked at, so connections() also includes those that are closed
            // at once or left without an answer.
            script = m_scripts.value(qMin(m_connections, m_scripts.size() - 1));
            ++m_connections;
        }
        if (script.mode == CloseAtOnce) {
            socket->abort();
            return;
        }
        // The request may arrive in several pieces, so the buffer has to outlive one readyRead
        // call. It is freed with the socket, which is a child of the server and so goes at the
        // latest when run() returns.
        auto *received = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, script] {
            received->append(socket->readAll());
            // Until the blank line has arrived the body length is unknown, so the handler returns
            // and looks at the whole buffer again with the next piece.
            const int headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QRegularExpressionMatch length =
                QRegularExpression(QStringLiteral("Content-Length: (\\d+)"))
                    .match(QString::fromLatin1(received->left(headEnd)));
            // The 4 is the size of the blank-line mark. For a body of "hello" the request is
            // complete at headEnd + 4 + 5 bytes. Without a Content-Length the capture is empty,
            // toInt() gives 0 and the request ends with its headers.
            if (received->size() < headEnd + 4 + length.captured(1).toInt())
                return;
            {
                // Recorded before the answer is written, so a client that has read its answer can
                // rely on finding the request in requests(). Some tests look there without
                // waiting.
                QMutexLocker locker(&m_lock);
                m_requests.append(*received);
            }
            received->clear();
            if (script.mode == Answer) {
                socket->write(script.answer);
                // Bytes still waiting to be written are sent before the connection closes. In
                // Silent mode the socket is left open, so the client has to run into its own
                // time-out.
                socket->disconnectFromHost();
            }
        });
    }

    const QList<Script> m_scripts;
    QSemaphore m_started;
    // Written by the peer thread and read by the test thread without the lock, hence atomic.
    std::atomic<quint16> m_port{0};
    mutable QMutex m_lock;
    QList<QByteArray> m_requests;
    int m_connections = 0;
};

// Exposes the store's text forms and parsed address.
class InspectableStore : public TQLHistoryDatabaseInfluxDB
{
public:
    using TQLHistoryDatabaseInfluxDB::databaseName;
    using TQLHistoryDatabaseInfluxDB::host;
    using TQLHistoryDatabaseInfluxDB::lineProtocol;
    using TQLHistoryDatabaseInfluxDB::names;
    using TQLHistoryDatabaseInfluxDB::port;
    using TQLHistoryDatabaseInfluxDB::quoteIdentifier;
    using TQLHistoryDatabaseInfluxDB::TQLHistoryDatabaseInfluxDB;
};

namespace {

// A result without an "error" entry, which the store takes as a created database. The length is
// that of the body, 32 bytes, and has to follow any change to it.
const QByteArray createOk = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 32\r\n\r\n"
                            "{\"results\":[{\"statement_id\":0}]}";

server_info peerInfo(quint16 port)
{
    server_info info("127.0.0.1", port, "TQL_plant_history", "", "", "ns");
    // Short, so that the row with the silent peer ends quickly, yet ample for an answer over
    // loopback.
    info.timeoutMs = 300;
    return info;
}

Variable variable(int id, const QString &name)
{
    Variable v;
    v.id = id;
    v.name = name;
    return v;
}

}  // namespace

// The tests build on one another. First http_request() is called directly against scripted
// answers, then the text forms are checked without a network, and at last a whole store is started
// against the peer. Every test that needs a peer creates its own, so connection numbers start at 0
// each time.
class tst_InfluxDBClient : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("requestBodySize");
        QTest::addColumn<qint64>("maxAnswer");
        // 0 stands for success, 404 is the server's own status passed through, and the named codes
        // are the client's. The expected body is also given for failures, because the bytes read
        // before the error stay in the caller's buffer.
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("body");

        const int answer = ScriptedPeer::Answer;
        // One mebibyte, far above the bodies used here, so the bound matters just in the rows that
        // are about size.
        const qint64 big = 1 << 20;
        QTest::newRow("204 without body")
            << answer << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 5 << big << 0 << QByteArray();
        QTest::newRow("404 with body")
            << answer << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found") << 5
            << big << 404 << QByteArray("not found");
        QTest::newRow("200 with length")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nX-Other: 1\r\nContent-Length: 4\r\n\r\n{}\r\n") << 0
            << big << 0 << QByteArray("{}\r\n");
        // Chunk sizes are hexadecimal: a is 10 digits and 1a is 26 letters. The body is both
        // joined, without the size lines and line ends.
        QTest::newRow("chunked lower-case hex")
            << answer
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "a\r\n0123456789\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n")
            << 0 << big << 0 << QByteArray("0123456789abcdefghijklmnopqrstuvwxyz");
        // The size line may hold nothing but the number. Anything after the digits is refused
        // before data is taken, so the body stays empty.
        QTest::newRow("chunk size with extension")
            << answer
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\n\r\n")
            << 0 << big << int(BadChunkSize) << QByteArray();
        // Announces 0x10, that is 16 bytes, and delivers 3. Those are kept, and the failure is
        // reported at the line end that should follow the chunk.
        QTest::newRow("answer ends inside a chunk")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc") << 0
            << big << int(BadLineEnd) << QByteArray("abc");
        QTest::newRow("chunk without its line end")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX") << 0
            << big << int(BadLineEnd) << QByteArray("abc");
        // The blank line has its carriage return but then an X, so the headers do not end properly
        // and the {} after it does not reach the body.
        QTest::newRow("no line feed after the headers")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\rX{}") << 0 << big
            << int(BadLineEnd) << QByteArray();
        QTest::newRow("closed before the status")
            << answer << QByteArray() << 0 << big << int(AnswerEnded) << QByteArray();
        QTest::newRow("closed inside the status")
            << answer << QByteArray("HTTP/1.1 20") << 0 << big << int(AnswerEnded) << QByteArray();
        // Once the status line is complete, a break in a header counts as a bad header, while the
        // two rows above, cut off earlier, give AnswerEnded.
        QTest::newRow("closed inside a header name")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nConte") << 0 << big << int(BadHeader) << QByteArray();
        // The length 26 is passed because a QByteArray made from the bare literal would stop at
        // the zero byte and lose the rest of the answer.
        QTest::newRow("zero byte starts a header line")
            << answer << QByteArray("HTTP/1.1 200 OK\r\n\0X: y\r\n\r\n", 26) << 0 << big << int(BadHeader)
            << QByteArray();
        // Content-Length is not held against the peer: the connection's end also ends the body,
        // and what has arrived counts as a success.
        QTest::newRow("shorter body than announced")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc") << 0 << big << 0
            << QByteArray("abc");
        // Nothing is allocated from the count: the body is what arrives.
        QTest::newRow("absurd content length")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc")
            << 0 << big << 0 << QByteArray("abc");
        // The number has more than the 16 hex digits that fit 64 bits. It has to be caught as too
        // large and must not wrap around to a small size.
        QTest::newRow("absurd chunk size")
            << answer
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\n")
            << 0 << big << int(AnswerTooLarge) << QByteArray();
        // With a bound of 16 and 32 bytes sent, the first 16 are kept and the request then fails,
        // so the buffer does not grow past the bound.
        QTest::newRow("body beyond the bound")
            << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n") + QByteArray(32, 'x')
            << 0 << qint64(16) << int(AnswerTooLarge) << QByteArray(16, 'x');
        QTest::newRow("peer never answers")
            << int(ScriptedPeer::Silent) << QByteArray() << 5 << big << int(AnswerEnded) << QByteArray();
        // The peer's socket closes with the request unread; a large body
        // cannot be sent in full then.
        QTest::newRow("peer closes without reading")
            << int(ScriptedPeer::CloseAtOnce) << QByteArray() << 32 * 1024 * 1024 << big << int(SendFailed)
            << QByteArray();
    }

    void answers()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, answer);
        QFETCH(int, requestBodySize);
        QFETCH(qint64, maxAnswer);
        QFETCH(int, result);
        QFETCH(QByteArray, body);

        ScriptedPeer peer({{answer, ScriptedPeer::Mode(mode)}});
        QVERIFY(peer.listen());
        server_info info = peerInfo(peer.port());
        info.maxAnswerBytes = maxAnswer;
        // Rows that expect an empty body pass only if http_request() drops the old contents of the
        // buffer, even when it fails early.
        QByteArray received = "stale";
        QCOMPARE(
            http_request("POST", "write", QByteArray(), QByteArray(requestBodySize, 'b'), info, &received),
            result);
        QCOMPARE(received, body);
    }

    void requestText()
    {
        // The single script serves both requests, as each one opens a connection of its own.
        ScriptedPeer peer({{"HTTP/1.1 204 No Content\r\n\r\n"}});
        QVERIFY(peer.listen());
        QCOMPARE(http_request("POST", "write", QByteArray(), "hello", peerInfo(peer.port())), 0);
        // The database name is encoded by http_request() itself, so a b&c arrives as a+b%26c. The
        // extra parameters are added as given, which is why the caller encodes the statement
        // first.
        QCOMPARE(http_request("GET", "query", "&q=" + urlEncode("SHOW DATABASES"), QByteArray(),
                              server_info("127.0.0.1", peer.port(), "a b&c", "", "", "ms")),
                 0);
        // The peer records requests on its own thread, so the test waits for the count before it
        // indexes into the list.
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 2, 5000);
        QCOMPARE(peer.requests().at(0),
                 QByteArray("POST /write?db=TQL_plant_history&u=&p=&epoch=ns HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello"));
        QCOMPARE(peer.requests().at(1),
                 QByteArray("GET /query?db=a+b%26c&u=&p=&epoch=ms&q=SHOW+DATABASES HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
    }

    void credentialsTravelInAHeaderOnly()
    {
        ScriptedPeer peer({{"HTTP/1.1 204 No Content\r\n\r\n"}});
        QVERIFY(peer.listen());
        // User and password go out as one base64 value in the Authorization header, as Basic
        // authentication prescribes. The u and p parameters of the URL stay empty even then, so
        // the password does not turn up in the request line.
        server_info info("127.0.0.1", peer.port(), "db", "admin", "s3cret", "ns");
        QCOMPARE(http_request("POST", "write", QByteArray(), QByteArray(), info), 0);
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 5000);
        const QByteArray request = peer.requests().at(0);
        QVERIFY(request.startsWith("POST /write?db=db&u=&p=&epoch=ns HTTP/1.1\r\n"));
        QVERIFY(request.contains("\r\nAuthorization: Basic YWRtaW46czNjcmV0\r\n"));
        QVERIFY(!request.contains("s3cret"));
    }

    void connectFailures_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("result");
        // The host must be a full dotted IPv4 address. Names are not looked up, not even
        // localhost, and the short form with two parts is refused.
        QTest::newRow("host name") << QByteArray("localhost") << 8086 << int(BadHost);
        QTest::newRow("short address") << QByteArray("127.1") << 8086 << int(BadHost);
        QTest::newRow("empty host") << QByteArray() << 8086 << int(BadHost);
        // Port numbers that cannot be used are reported as a failed connect, the same as a port
        // where nobody listens.
        QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0 << int(ConnectFailed);
        QTest::newRow("port out of range") << QByteArray("127.0.0.1") << 70000 << int(ConnectFailed);
        // The -1 is a mark for the test function, which replaces it by a real port.
        QTest::newRow("nobody listening") << QByteArray("127.0.0.1") << -1 << int(ConnectFailed);
    }

    void connectFailures()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(int, result);
        if (port < 0) {
            // Listening briefly lets the system pick a free port. The server is closed at the end
            // of this block, so nothing answers there when the request is made.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
        }
        QCOMPARE(http_request("GET", "ping", QByteArray(), QByteArray(),
                              server_info(host, port, "", "", "", "ns")),
                 result);
    }

    void urlEncoding_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("unreserved") << QByteArray("AZaz09-_.~") << QByteArray("AZaz09-_.~");
        // A space becomes a plus sign, and so a real plus has to be written as %2B, as the
        // separators row shows.
        QTest::newRow("space") << QByteArray("a b") << QByteArray("a+b");
        QTest::newRow("statement") << QByteArray("SELECT \"x\" FROM \"x\"")
                                   << QByteArray("SELECT+%22x%22+FROM+%22x%22");
        QTest::newRow("separators") << QByteArray("a&b=c+d%") << QByteArray("a%26b%3Dc%2Bd%25");
        // Encoding works byte by byte: the letter takes two bytes in UTF-8, C3 and BC, and gives
        // two escapes. The line feed keeps its leading zero as %0A.
        QTest::newRow("utf-8") << QString::fromUtf8("ü\n").toUtf8() << QByteArray("%C3%BC%0A");
    }

    void urlEncoding()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(urlEncode(value), encoded);
    }

    void address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        // The default port 8086 applies just when there is no colon at all. After a colon, an
        // empty or unreadable number gives 0, which connectFailures() shows to end in
        // ConnectFailed.
        QTest::newRow("no port") << "10.0.0.5" << QByteArray("10.0.0.5") << 8086;
        // Spaces are removed around both parts, and further down a third part after a second colon
        // is ignored.
        QTest::newRow("spaces and port") << " 10.0.0.5 :8087" << QByteArray("10.0.0.5") << 8087;
        QTest::newRow("port not a number") << "10.0.0.5:abc" << QByteArray("10.0.0.5") << 0;
        QTest::newRow("further parts") << "10.0.0.5:8087:x" << QByteArray("10.0.0.5") << 8087;
        QTest::newRow("empty port") << "10.0.0.5:" << QByteArray("10.0.0.5") << 0;
    }

    void address()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        InspectableStore store(address);
        QCOMPARE(store.host, host);
        QCOMPARE(store.port, port);
        QCOMPARE(store.objectName(), QStringLiteral("TQLHistoryDatabaseInfluxDB"));
    }

    void lineProtocol_data()
    {
        QTest::addColumn<QString>("name");           // null: the id is not known
        QTest::addColumn<QVector<QPointF>>("rows");  // x = time, y = value
        QTest::addColumn<QByteArray>("body");

        // The name is written twice, as measurement and as field key. Spaces and commas separate
        // parts of a line, so both places escape them. Values have ten decimals.
        QTest::newRow("space and comma") << "room 1,a" << QVector<QPointF>{{1000, 21.5}}
                                         << QByteArray("room\\ 1\\,a room\\ 1\\,a=21.5000000000 1000");
        // An equals sign ends a field key but has no meaning in a measurement, so one name takes
        // two forms in the same line.
        QTest::newRow("equals in the field key only")
            << "a=b" << QVector<QPointF>{{2000, -3}} << QByteArray("a=b a\\=b=-3.0000000000 2000");
        QTest::newRow("three rows") << "x" << QVector<QPointF>{{1, 1}, {2, 2}, {3, 0.25}}
                                    << QByteArray(
                                           "x x=1.0000000000 1\nx x=2.0000000000 2\nx x=0.2500000000 3");
        // Without a known name the variable's id is used, so id 7 is stored as var7 and its rows
        // are not lost.
        QTest::newRow("unknown id") << QString() << QVector<QPointF>{{5, 0}}
                                    << QByteArray("var7 var7=0.0000000000 5");
        // The time needs more than 32 bits and must be printed as a whole number, without an
        // exponent. The value is smaller than ten decimals can show and becomes zero.
        QTest::newRow("millisecond times") << "t" << QVector<QPointF>{{1700000000123.0, 1e-11}}
                                           << QByteArray("t t=0.0000000000 1700000000123");
        // Line protocol has no form for NaN or infinity. Such rows are left out one by one, and
        // the valid one after them is still written.
        QTest::newRow("not a number skipped")
            << "n"
            << QVector<QPointF>{{1, std::numeric_limits<double>::quiet_NaN()},
                                {2, std::numeric_limits<double>::infinity()},
                                {3, 1}}
            << QByteArray("n n=1.0000000000 3");
        // When no row is left the body is empty, without a stray name or line end.
        QTest::newRow("only non-finite") << "n" << QVector<QPointF>{{1, std::nan("")}} << QByteArray();
        // A raw line break would end the line and turn the rest of the name into a new one. The
        // carriage return and the line feed each become an escaped space, so two spaces follow the
        // a.
        QTest::newRow("line break") << "a\r\nb" << QVector<QPointF>{{1, 1}}
                                    << QByteArray("a\\ \\ b a\\ \\ b=1.0000000000 1");
        QTest::newRow("inner backslash kept")
            << "a\\b" << QVector<QPointF>{{1, 1}} << QByteArray("a\\b a\\b=1.0000000000 1");
        // A backslash at the end would escape the separator that comes next, so it is replaced by
        // a slash. Inside a name, before an ordinary letter, it can stay.
        QTest::newRow("trailing backslash")
            << "a\\" << QVector<QPointF>{{1, 1}} << QByteArray("a/ a/=1.0000000000 1");
        // The name is a\,b\=c. Both backslashes stand before a character that is escaped somewhere
        // and become slashes, in the measurement too, although the equals sign itself is escaped
        // in the field key alone.
        QTest::newRow("backslash before escaped")
            << "a\\,b\\=c" << QVector<QPointF>{{1, 1}} << QByteArray("a/\\,b/=c a/\\,b/\\=c=1.0000000000 1");
        QTest::newRow("quote and utf-8") << QString::fromUtf8("q\"ü") << QVector<QPointF>{{1, 1}}
                                         << QString::fromUtf8("q\"ü q\"ü=1.0000000000 1").toUtf8();
    }

    void lineProtocol()
    {
        QFETCH(QString, name);
        QFETCH(QVector<QPointF>, rows);
        QFETCH(QByteArray, body);
        InspectableStore store(QStringLiteral("127.0.0.1"));
        // A null name leaves id 7 out of the map, which is how the "unknown id" row reaches the
        // fallback.
        if (!name.isNull())
            store.names.insert(7, name.toUtf8());
        QVector<Row> historyRows;
        // Points carry the time in x, as a double. Whole numbers of this size are held exactly, so
        // the conversion to qint64 loses nothing.
        for (const QPointF &p : rows)
            historyRows.append(Row{7, p.y(), qint64(p.x())});
        QCOMPARE(store.lineProtocol(7, historyRows), body);
    }

    void identifiers_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("quoted");
        QTest::newRow("plain") << QByteArray("TQL_plant_history") << QByteArray("\"TQL_plant_history\"");
        // Quote and backslash each get a backslash in front, so a name cannot end its own quotes
        // inside a statement.
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        // The line feed becomes the two characters backslash and n, which keeps the statement on
        // one line.
        QTest::newRow("line break") << QByteArray("a\nb") << QByteArray("\"a\\nb\"");
    }

    void identifiers()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, quoted);
        QCOMPARE(InspectableStore::quoteIdentifier(name), quoted);
    }

    void initNeedsACreatedDatabase_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("running");
        QTest::newRow("created") << createOk << int(ScriptedPeer::Answer) << true;
        // The HTTP status is 200, so http_request() reports success. The store has to look into
        // the JSON and find the "error" entry to know that the database was not created.
        QTest::newRow("statement error")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 56\r\n\r\n"
                          "{\"results\":[{\"statement_id\":0,\"error\":\"invalid name\"}]}\n")
            << int(ScriptedPeer::Answer) << false;
        QTest::newRow("unauthorized") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")
                                      << int(ScriptedPeer::Answer) << false;
        QTest::newRow("silent server") << QByteArray() << int(ScriptedPeer::Silent) << false;
    }

    void initNeedsACreatedDatabase()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, mode);
        QFETCH(bool, running);
        ScriptedPeer peer({{answer, ScriptedPeer::Mode(mode)}});
        QVERIFY(peer.listen());
        InspectableStore store(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        // Has to be set before the start: start() does not return until the database is created or
        // given up, and the silent row would otherwise take the store's default time-out.
        store.setRequestTimeout(200);
        store.setTimeLimits(0.3, 10.0, 10.0);
        store.setVariables({variable(1, QStringLiteral("x"))});
        if (!running) {
            // Both messages are announced before start(), which prints them: one from the InfluxDB
            // store, one from its base class. They are the same for the three failing rows.
            QTest::ignoreMessage(QtDebugMsg,
                                 "[TQLHistoryDatabaseInfluxDB] Error while open database TQL_plant_history");
            QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Error: can`t init database!");
        }
        store.start(QStringLiteral("plant"));
        QCOMPARE(store.running(), running);
        // The name is made from the argument of start(), here plant, and is set even when the
        // server refuses.
        QCOMPARE(store.databaseName, QByteArray("TQL_plant_history"));
        QVERIFY(!peer.requests().isEmpty());
        // The statement travels in the URL of a POST with an empty body, with the database name in
        // double quotes inside it.
        QCOMPARE(peer.requests().at(0), QByteArray("POST /query?db=TQL_plant_history&u=&p=&epoch=ms"
                                                   "&q=CREATE+DATABASE+%22TQL_plant_history%22 HTTP/1.1\r\n"
                                                   "Host: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
    }

    void historyAnswers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVector<QPointF>>("points");
        // The number of progress signals: none for an answer that cannot be used, one for a usable
        // result, even if it has no series.
        QTest::addColumn<int>("ticks");
        QTest::newRow("no results") << QByteArray("{\"results\":[]}") << QVector<QPointF>() << 0;
        QTest::newRow("not json") << QByteArray("<html>") << QVector<QPointF>() << 0;
        QTest::newRow("no series") << QByteArray("{\"results\":[{\"statement_id\":0}]}") << QVector<QPointF>()
                                   << 1;
        // An entry counts if it is an array of exactly two elements. [3], [4,5,6] and the bare
        // string are dropped, and null is read as 0, so three of the six entries are left.
        QTest::newRow("odd values skipped") << QByteArray(
            "{\"results\":[{\"statement_id\":0,\"series\":[{\"name\":\"x\",\"columns\":[\"time\",\"x\"],"
            "\"values\":[[1700000000123,2.5],[3],[4,5,6],\"s\",[7,null],[8,-9]]}]}]}")
                                            << QVector<QPointF>{{1700000000123.0, 2.5}, {7, 0}, {8, -9}} << 1;
    }

    void historyAnswers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVector<QPointF>, points);
        QFETCH(int, ticks);
        // The history answer comes chunked, as InfluxDB sends large ones.
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   + QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n\r\n";
        // The first connection creates the database and the second asks for the history, so the
        // order of the scripts must match the order of the store's requests.
        ScriptedPeer peer({{createOk}, {chunked}});
        QVERIFY(peer.listen());
        InspectableStore store(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        store.setVariables({variable(1, QStringLiteral("x"))});
        QVector<QPointF> read;
        // The direct connection runs readHistory() inside the signal's emission, so the result is
        // there when start() returns. A queued call would wait for an event loop that does not run
        // here.
        connect(
            &store, &TQLHistoryDatabaseBase::readHistoryRequest, &store, [&] { read = store.readHistory(1); },
            Qt::DirectConnection);
        QSignalSpy progress(&store, &TQLHistoryDatabaseBase::readHistoryProgress);
        store.start(QStringLiteral("plant"));
        QVERIFY(store.running());
        QCOMPARE(read, points);
        QCOMPARE(progress.count(), ticks);
        // value() returns an empty array if there was no second request, so a missing one shows up
        // as a failed comparison and not as an index out of range.
        QCOMPARE(
            peer.requests().value(1),
            QByteArray(
                "GET /query?db=TQL_plant_history&u=&p=&epoch=ns&q=SELECT+%22x%22+FROM+%22x%22 HTTP/1.1\r\n"
                "Host: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
    }

    void writesOneRequestPerVariable()
    {
        ScriptedPeer peer({{createOk}, {"HTTP/1.1 204 No Content\r\n\r\n"}});
        QVERIFY(peer.listen());
        InspectableStore store(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        // Set before the values are added, so that both ids have names when the lines are written.
        // The space in the first name lets the escaping be seen in a real request.
        store.setVariables({variable(1, QStringLiteral("a b")), variable(2, QStringLiteral("c"))});
        store.add(2, 20, 2.0);  // queued before the start: one cycle
        store.add(1, 10, 1.0);
        store.add(1, 11, 1.5);
        store.start(QStringLiteral("plant"));
        // One request creates the database and two write. The last script serves both writes.
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 3, 5000);
        store.stop();
        const QByteArray head =
            "POST /write?db=TQL_plant_history&u=&p=&epoch=ns HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // The rows of id 1 come in one body, and before those of id 2, although id 2 was added
        // first. Each line has 25 bytes, and with the line feed between them that makes 51. No
        // line feed follows the last row.
        QCOMPARE(peer.requests().at(1), head
                                            + "Content-Length: 51\r\n\r\n"
                                              "a\\ b a\\ b=1.0000000000 10\na\\ b a\\ b=1.5000000000 11");
        QCOMPARE(peer.requests().at(2), head + "Content-Length: 19\r\n\r\nc c=2.0000000000 20");
    }

    void hungServerDoesNotHoldTheStop()
    {
        // The database is created, then the server stops answering.
        ScriptedPeer peer({{createOk}, {QByteArray(), ScriptedPeer::Silent}});
        QVERIFY(peer.listen());
        InspectableStore store(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        store.setRequestTimeout(300);
        QList<Variable> list;
        for (int id = 1; id <= 20; ++id)
            list << variable(id, QStringLiteral("v%1").arg(id));
        store.setVariables(list);
        store.start(QStringLiteral("plant"));
        // Creating the database has to succeed first, or no writes would be tried and the test
        // would prove nothing about a hung server.
        QVERIFY(store.running());
        for (int id = 1; id <= 20; ++id)
            store.add(id, 1, 1.0);
        // Waits for the second connection, the first write, so that stop() is called with the
        // server already hanging.
        QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 2, 5000);

        // A time-out per variable would take 6 s; after one failed request
        // the rest is given up.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                             "^\\[TQLHistoryDatabaseInfluxDB::writeRows\\] Warning: "
                                             "server unreachable")));
        QElapsedTimer clock;
        clock.start();
        store.stop();
        // Half of the 6 s that twenty time-outs of 300 ms would take. The time measured is printed
        // if the check fails.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // The store's thread must have ended by itself, and not be left running after a wait that
        // was cut short.
        QVERIFY(store.isFinished());
        // One connection per variable would make 21 with the one that created the database, so a
        // count under 20 shows that the remaining writes were dropped without a connection.
        QVERIFY(peer.connections() < 20);
    }
};

// Sockets and threads need an application object but no display, so the variant without a GUI is
// enough.
QTEST_GUILESS_MAIN(tst_InfluxDBClient)
#include "tst_influxdbclient.moc"
