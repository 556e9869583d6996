#pragma once
// curl as the HTTP client of tests and benchmarks: one request per run of
// the program, its reply taken apart (the last response when curl shows
// interim ones), while this process's event loop keeps turning, so a
// server in this process answers meanwhile.
//
//   CurlReply r = CurlClient::run({"-X", "POST", "--data-binary", "@f", url});
//   QCOMPARE(r.status, 200);
//   QCOMPARE(r.header("content-type"), "application/json; charset=utf-8");

#include "testprocess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStandardPaths>
#include <QStringList>

struct CurlReply
{
    int exitCode = -1;  // curl's: 0 a reply, 52 an empty reply (closed), 7 no connection, ...
    int status = 0;     // the HTTP status; 0 without a reply
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case, in order
    QByteArray body;
    QByteArray error;      // what curl printed on standard error
    qint64 elapsedMs = 0;  // curl's own time from start to the end of the reply

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first == name)
                return h.second;
        return QByteArray();
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first == name)
                return true;
        return false;
    }
};

namespace CurlClient {

inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty();
}

// curl -sS -i --max-time <seconds> plus the arguments (which name the URL).
inline CurlReply run(const QStringList &arguments, int timeoutMs = 15000)
{
    CurlReply reply;
    TestProcess curl;
    // curl's time goes to standard error, after its messages: this
    // process's event loop may be late to see curl end.
    const QStringList all =
        QStringList{QStringLiteral("-sS"),        QStringLiteral("-i"),
                    QStringLiteral("--max-time"), QString::number(timeoutMs / 1000),
                    QStringLiteral("-w"),         QStringLiteral("%{stderr}\n@time %{time_total}\n")}
        + arguments;
    if (!curl.startAndWait(QStringLiteral("curl"), all) || !curl.waitForExit(timeoutMs + 5000)) {
        reply.error = "curl did not run: " + curl.errorString().toLocal8Bit();
        return reply;
    }
    reply.exitCode = curl.exitCode();
    reply.error = curl.errorOutput();
    const int time = reply.error.lastIndexOf("\n@time ");
    if (time >= 0) {
        reply.elapsedMs = qint64(reply.error.mid(time + 7).trimmed().toDouble() * 1000);
        reply.error.truncate(time);
    }
    QByteArray rest = curl.output();
    // Interim responses (100 Continue) come first, each with its own head.
    while (rest.startsWith("HTTP/")) {
        const int end = rest.indexOf("\r\n\r\n");
        const QByteArray head = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QByteArray() : rest.mid(end + 4);
        const QList<QByteArray> lines = head.split('\n');
        reply.status = lines.first().split(' ').value(1).toInt();
        reply.headers.clear();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                reply.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        }
        if (reply.status >= 200)
            break;
    }
    reply.body = rest;
    return reply;
}

}  // namespace CurlClient
