#pragma once

#include "tqlhistorydatabasebase.h"
#include <script_engine/tql_script_engine_export.h>

#include <QByteArray>
#include <QMap>

// A small blocking HTTP/1.1 client for the InfluxDB 1.x interface: one request
// per call over a fresh TCP connection to a dotted-decimal IPv4 address.
namespace influxdb_client {

// Results of http_request besides 0 (status 2xx) and other HTTP statuses.
enum Error {
    BadHost = -1,         // host is not a dotted-decimal IPv4 address
    NoSocket = -2,        // the socket failed to open
    ConnectFailed = -3,   // refused, failed or timed out
    SendFailed = -6,      // head and body not sent in full (also on time-out)
    AnswerEnded = -7,     // answer ended, failed or timed out in the status,
                          // at a line end, in the content length or a chunk size
    BadChunkSize = -8,    // a chunk size byte neither hex digit nor CR
    BadLineEnd = -9,      // missing CR LF after the headers or around a chunk,
                          // or the answer ended inside a chunk
    BadHeader = -10,      // answer ended at the start of or inside a header name
    AnswerTooLarge = -11  // the body exceeds server_info::maxAnswerBytes
};

struct TQL_SCRIPT_ENGINE_EXPORT server_info
{
    server_info(const QByteArray &host, int port, const QByteArray &database, const QByteArray &user,
                const QByteArray &password, const QByteArray &precision)
        : host(host)
        , port(port)
        , database(database)
        , user(user)
        , password(password)
        , precision(precision)
    {}

    QByteArray host;
    int port = 0;
    QByteArray database;
    // Sent as an "Authorization: Basic" header, never in the request line,
    // which servers and proxies log; nothing is sent while user is empty.
    QByteArray user;
    QByteArray password;
    QByteArray precision;  // the "epoch" parameter
    // Longest wait for a connect, a send or a receive, in milliseconds.
    int timeoutMs = 5000;
    // Bound of the answer body, however large the peer says it is.
    qint64 maxAnswerBytes = 64 * 1024 * 1024;
};

// method "GET" or "POST", path without the leading '/' ("query", "write"),
// extra query text appended after the fixed parameters (empty or starting
// with "&"). The answer body, when wanted, goes to answer (cleared first).
// Returns 0 for status 200..299, any other status as it is, or an Error.
TQL_SCRIPT_ENGINE_EXPORT int http_request(const char *method, const char *path, const QByteArray &extra,
                                          const QByteArray &body, const server_info &server,
                                          QByteArray *answer = nullptr);

// Percent-encoding of a parameter value: unreserved bytes stay, space becomes
// '+', everything else %XX.
TQL_SCRIPT_ENGINE_EXPORT QByteArray urlEncode(const QByteArray &value);

}  // namespace influxdb_client

// History store in an outside InfluxDB 1.x server: one database per project
// ("TQL_<name>_history"), one measurement per variable with a single float
// field of the same name. It deletes nothing; keep times do not apply.
//
// Timestamps are the sample times in milliseconds, stored where InfluxDB
// expects nanoseconds and read back the same way; stored data relies on that
// pairing, so other readers see the points in January 1970.
class TQL_SCRIPT_ENGINE_EXPORT TQLHistoryDatabaseInfluxDB : public TQLHistoryDatabaseBase
{
    Q_OBJECT
public:
    // address: "host[:port]", host a dotted-decimal IPv4 address, port 8086
    // when absent.
    explicit TQLHistoryDatabaseInfluxDB(const QString &address);
    ~TQLHistoryDatabaseInfluxDB() override;

    // For servers with authentication on; an empty user sends none.
    void setCredentials(const QByteArray &user, const QByteArray &password);
    // Longest wait of one connect, send or receive; bounds every request so
    // that a hung server cannot hold the writer past the stop wait.
    void setRequestTimeout(int ms) { m_timeoutMs = ms; }

    QVector<QPointF> readHistory(int id) override;

protected:
    bool init(const QString &name, const QList<Variable> &variables) override;
    void destroy() override {}
    void writeRows(int id, const QVector<HistoryRow> &rows) override;
    void removeOldRows(int) override {}

    // The measurement and field name of a variable as stored in the server.
    QByteArray seriesName(int id) const;
    // The line-protocol body for the rows of one variable.
    QByteArray lineProtocol(int id, const QVector<HistoryRow> &rows) const;
    // An InfluxQL double-quoted identifier.
    static QByteArray quoteIdentifier(const QByteArray &name);

    QByteArray host;
    int port = 8086;
    QByteArray databaseName;
    QMap<int, QByteArray> names;

private:
    influxdb_client::server_info serverInfo(const QByteArray &precision) const;

    QByteArray m_user;
    QByteArray m_password;
    int m_timeoutMs = 5000;
    int m_lastResult = 0;
    bool m_dropReported = false;
};
