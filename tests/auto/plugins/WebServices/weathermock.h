#pragma once
// A loopback stand-in for the current-weather service, on the tests' HTTP
// peer: it records each request line, and answers the requests in turn from
// a list of canned answers (status and body), or keeps silent, holding the
// connection open, to see when the client gives up. Plain HTTP, or HTTPS
// with a test authority's certificate. Runs on the test's thread.

#include <common/httppeer.h>
#include <common/testcertificates.h>

#include <QByteArray>
#include <QList>

class WeatherMock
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

    WeatherMock() { m_listening = m_peer.listen(); }
    explicit WeatherMock(const TestCertificates &certificates) { m_listening = m_peer.listen(certificates); }

    bool isListening() const { return m_listening; }
    QString baseUrl() const { return m_peer.baseUrl(); }
    HttpPeer &peer() { return m_peer; }

    // Answers for the coming requests, in order; a request without one
    // gets silence.
    void queue(const Answer &answer)
    {
        if (answer.status == 0) {
            m_peer.queue(HttpPeer::Answer::held());
            return;
        }
        HttpPeer::Answer a;
        a.status = answer.status;
        a.body = answer.body;
        m_peer.queue(a);
    }
    // Request lines ("GET /path?query HTTP/1.1") in the order they came.
    QList<QByteArray> requests() const
    {
        QList<QByteArray> lines;
        for (const HttpPeer::Request &r : m_peer.requests())
            lines.append(r.method + ' ' + r.target + " HTTP/1.1");
        return lines;
    }
    // Milliseconds from a silent request to the client's closing, per
    // silent request that was closed.
    QList<qint64> silentClosedAfter() const
    {
        QList<qint64> after;
        for (const HttpPeer::Request &r : m_peer.requests())
            if (r.closedNs > 0)
                after.append((r.closedNs - r.receivedNs) / 1000000);
        return after;
    }

private:
    HttpPeer m_peer;
    bool m_listening = false;
};
