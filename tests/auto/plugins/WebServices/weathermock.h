#pragma once
// A loopback stand-in for the current-weather service: a QTcpServer on
// 127.0.0.1 that takes HTTP requests, records each request line, and
// answers them in turn from a list of canned answers (status and body), or
// keeps silent, holding the connection open, to see when the client gives
// up. Runs on the test's thread.

#include <common/testwait.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class WeatherMock : public QObject
{
public:
    struct Answer
    {
        int status = 200;  // 0: say nothing
        QByteArray body;
    };

    // Canned bodies, as the service sends them.
    static QByteArray moscow()
    {
        return R"({"coord":{"lon":37.6173,"lat":55.7558},"main":{"temp":21.5,"temp_min":19.25,)"
               R"("temp_max":23.75,"humidity":41,"pressure":1013},"sys":{"sunrise":1718326540,)"
               R"("sunset":1718389670},"cod":200})";
    }
    static QByteArray invalidKey() { return R"({"cod":401,"message":"Invalid API key."})"; }

    explicit WeatherMock(QObject *parent = nullptr)
        : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Answers for the coming requests, in order; a request without one
    // gets silence.
    void queue(const Answer &answer) { m_answers.append(answer); }
    // Request lines ("GET /path?query HTTP/1.1") in the order they came.
    QList<QByteArray> requests() const { return m_requests; }
    // Milliseconds from a silent request to the client's closing, per
    // silent request that was closed.
    QList<qint64> silentClosedAfter() const { return m_silentClosed; }

private:
    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            if (buffer.size() > 65536)
                socket->abort();
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_requests.append(buffer.left(buffer.indexOf("\r\n")));
            buffer.clear();
            const Answer answer = m_answers.isEmpty() ? Answer{0, QByteArray()} : m_answers.takeFirst();
            if (answer.status == 0) {
                auto *clock = new QElapsedTimer;
                clock->start();
                connect(socket, &QTcpSocket::disconnected, this, [this, clock] {
                    m_silentClosed.append(clock->elapsed());
                    delete clock;
                });
                return;
            }
            socket->write("HTTP/1.1 " + QByteArray::number(answer.status)
                          + " X\r\n"
                            "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QList<Answer> m_answers;
    QList<QByteArray> m_requests;
    QList<qint64> m_silentClosed;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
