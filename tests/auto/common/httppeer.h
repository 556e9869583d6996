#pragma once
// A loopback HTTP/1.1 server for tests that play an outside web service
// (chat bots, weather, map tiles, geocoding): plain HTTP, or HTTPS with the
// server certificate of a TestCertificates, on 127.0.0.1 at a free port.
//
// Every request is recorded (method, target, headers, body, and the form
// fields of multipart/form-data or url-encoded bodies) with the steady time
// (steadyNs) it arrived, and answered by the handler: at once, after a
// delay, later (a held request, answered with respond() or never: a long
// poll, or a service that keeps silent), or not at all with the connection
// dropped. Without a handler the queued answers are used in order, and a
// request beyond them is held. Connections stay open between requests
// (keep-alive) unless an answer closes them; a connection serves one
// request at a time, in order.
//
// Bounds: request headers up to 64 KiB, bodies up to 32 MiB (beyond: 413
// and the connection closed).
//
// Threads: the test's thread; the event loop must run for it to serve.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <memory>

class QSslSocket;
class TestCertificates;

class HttpPeer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        int id = 0;  // 0, 1, 2 ... in the order they came
        QByteArray method;
        QByteArray target;                     // as in the request line: path and query
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        QMap<QString, QByteArray> fields;  // form fields by name
        QMap<QString, QString> fileNames;  // multipart fields that name a file
        qint64 receivedNs = 0;
        qint64 answeredNs = 0;  // 0 until answered
        qint64 closedNs = 0;    // the client closed it before it was answered
        int status = 0;         // of the answer

        QByteArray path() const;  // the target without its query
        QByteArray query() const;
        QString field(const QString &name) const { return QString::fromUtf8(fields.value(name)); }
    };

    struct Answer
    {
        enum Mode {
            Reply,  // answer (after delayMs)
            Hold,   // keep the request open: respond() answers it later
            Drop    // close the connection without an answer
        };
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        Mode mode = Reply;
        bool close = false;  // close the connection after the answer

        static Answer held()
        {
            Answer a;
            a.mode = Hold;
            return a;
        }
        static Answer dropped()
        {
            Answer a;
            a.mode = Drop;
            return a;
        }
    };
    using Handler = std::function<Answer(const Request &)>;

    explicit HttpPeer(QObject *parent = nullptr);
    ~HttpPeer() override;

    // Plain HTTP, respectively HTTPS with the server certificate and key.
    bool listen();
    bool listen(const TestCertificates &certificates);
    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString baseUrl() const;

    void setHandler(const Handler &handler) { m_handler = handler; }
    void queue(const Answer &answer) { m_answers.append(answer); }
    // Answers a held request; false when it is not held (answered, or its
    // connection gone).
    bool respond(int id, const Answer &answer);
    // Held requests whose connections are open, in the order they came.
    QList<int> held() const;
    // Drops the connections of every held request.
    void dropHeld();

    QList<Request> requests() const { return m_requests; }
    Request request(int id) const { return m_requests.value(id); }
    int requestCount() const { return m_requests.size(); }
    // Waits, the event loop turning, until count requests came.
    bool waitForRequests(int count, int timeoutMs = 10000) const;
    // Connections that ended before their TLS handshake completed: the
    // client did not trust the certificate.
    int refusedHandshakes() const { return m_refused; }

signals:
    void requestReceived(int id);

private:
    struct Connection;
    class Server;

    void accept(QSslSocket *socket);
    void readMore(QSslSocket *socket);
    void serve(const std::shared_ptr<Connection> &connection);
    void apply(QSslSocket *socket, int id, const Answer &answer);
    void write(QSslSocket *socket, int id, const Answer &answer);
    void closed(QSslSocket *socket);
    static void parseForm(Request &request);

    std::unique_ptr<Server> m_server;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    Handler m_handler;
    QList<Answer> m_answers;
    QList<Request> m_requests;
    QHash<QSslSocket *, std::shared_ptr<Connection>> m_connections;
    int m_refused = 0;
};
