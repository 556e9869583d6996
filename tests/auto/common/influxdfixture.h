#pragma once
// A real InfluxDB 1.x server (Debian package influxdb) for tests and
// benchmarks: one influxd process on free loopback ports, with its
// configuration and data in a temporary folder that goes with the fixture.
//
//   InfluxdFixture server;
//   server.program = InfluxdFixture::findProgram();   // empty: not installed
//   QString why;
//   if (!server.start(&why)) ...
//
// Requests go through the history store's own HTTP client, so the fixture
// needs nothing the product does not have.

#include "testports.h"
#include "testprocess.h"
#include <script_engine/tqlhistorydatabaseinfluxdb.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class InfluxdFixture
{
public:
    QString program;
    quint16 httpPort = 0;
    // With authentication on, start() creates an administrator with these
    // credentials (the server allows that one request without them), and the
    // fixture's own requests carry them.
    bool authEnabled = false;
    QByteArray user = "admin";
    QByteArray password = "fixture-secret";

    ~InfluxdFixture() { kill(); }

    // influxd on the PATH or in /usr/sbin; empty when it is not installed.
    static QString findProgram()
    {
        QString p = QStandardPaths::findExecutable(QStringLiteral("influxd"));
        if (p.isEmpty())
            p = QStandardPaths::findExecutable(QStringLiteral("influxd"), {QStringLiteral("/usr/sbin")});
        return p;
    }

    // Starts the server and waits until it answers /ping. A second start
    // after kill() reuses the ports and the data, as a restart would.
    bool start(QString *why)
    {
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        if (!httpPort) {
            httpPort = TestPorts::freeTcpPort();
            m_rpcPort = TestPorts::freeTcpPort();
        }
        const QString d = m_dir.path();
        QFile config(d + QStringLiteral("/influxdb.conf"));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *why = config.errorString();
            return false;
        }
        config.write(
            QStringLiteral(
                "reporting-disabled = true\n"
                "bind-address = \"127.0.0.1:%1\"\n"
                "[meta]\n  dir = \"%3/meta\"\n  logging-enabled = false\n"
                "[data]\n  dir = \"%3/data\"\n  wal-dir = \"%3/wal\"\n  query-log-enabled = false\n"
                "[http]\n  enabled = true\n  bind-address = \"127.0.0.1:%2\"\n  log-enabled = false\n"
                "  pprof-enabled = false\n  auth-enabled = %4\n"
                "[logging]\n  level = \"error\"\n  suppress-logo = true\n"
                "[monitor]\n  store-enabled = false\n"
                "[continuous_queries]\n  enabled = false\n"
                "[retention]\n  enabled = false\n"
                "[subscriber]\n  enabled = false\n"
                "[shard-precreation]\n  enabled = false\n"
                "[[graphite]]\n  enabled = false\n"
                "[[collectd]]\n  enabled = false\n"
                "[[opentsdb]]\n  enabled = false\n"
                "[[udp]]\n  enabled = false\n")
                .arg(m_rpcPort)
                .arg(httpPort)
                .arg(d)
                .arg(authEnabled ? QStringLiteral("true") : QStringLiteral("false"))
                .toUtf8());
        config.close();

        m_process = std::make_unique<TestProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        if (!m_process->startAndWait(program,
                                     {QStringLiteral("run"), QStringLiteral("-config"), config.fileName()})) {
            *why = m_process->errorString();
            return false;
        }
        const QDeadlineTimer deadline(30000);
        bool answered = false;
        while (!deadline.hasExpired() && !answered) {
            if (m_process->state() != QProcess::Running) {
                *why = QStringLiteral("influxd ended: ") + QString::fromLocal8Bit(m_process->output());
                return false;
            }
            answered =
                influxdb_client::http_request("GET", "ping", QByteArray(), QByteArray(), info("")) == 0;
            if (!answered)
                m_process->waitForReadyRead(50);  // a poll step that also notices output
        }
        if (!answered) {
            *why = QStringLiteral("influxd did not answer /ping: ")
                   + QString::fromLocal8Bit(m_process->output());
            return false;
        }
        if (authEnabled && !m_adminCreated) {
            const QJsonObject result = query(
                "CREATE USER \"" + user + "\" WITH PASSWORD '" + password + "' WITH ALL PRIVILEGES", "");
            if (result.contains(QLatin1String("error"))) {
                *why = QStringLiteral("can`t create the administrator: ")
                       + result.value(QLatin1String("error")).toString();
                return false;
            }
            m_adminCreated = true;
        }
        return true;
    }

    // Ends the server at once, as a crash or power cut would.
    void kill()
    {
        if (!m_process)
            return;
        m_process->killAndWait();
        m_process.reset();
    }

    influxdb_client::server_info info(const QByteArray &database, const QByteArray &precision = "ns") const
    {
        const bool withLogin = authEnabled && m_adminCreated;
        return influxdb_client::server_info("127.0.0.1", httpPort, database, withLogin ? user : QByteArray(),
                                            withLogin ? password : QByteArray(), precision);
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(httpPort); }

    // Runs an InfluxQL statement; the first statement's result object, or an
    // object with "error" when the request failed.
    QJsonObject query(const QByteArray &statement, const QByteArray &database,
                      const QByteArray &precision = "ns") const
    {
        QByteArray answer;
        const int result =
            influxdb_client::http_request("POST", "query", "&q=" + influxdb_client::urlEncode(statement),
                                          QByteArray(), info(database, precision), &answer);
        if (result != 0)
            return QJsonObject{{QStringLiteral("error"),
                                QStringLiteral("request %1: %2").arg(result).arg(QString::fromUtf8(answer))}};
        return QJsonDocument::fromJson(answer)
            .object()
            .value(QLatin1String("results"))
            .toArray()
            .at(0)
            .toObject();
    }

    // The rows of the first series of a SELECT.
    QJsonArray values(const QByteArray &statement, const QByteArray &database) const
    {
        return query(statement, database)
            .value(QLatin1String("series"))
            .toArray()
            .at(0)
            .toObject()
            .value(QLatin1String("values"))
            .toArray();
    }

    // The values of the first column of every series row.
    QStringList firstColumn(const QByteArray &statement, const QByteArray &database) const
    {
        QStringList out;
        const QJsonArray series = query(statement, database).value(QLatin1String("series")).toArray();
        for (const QJsonValue &s : series) {
            for (const QJsonValue &row : s.toObject().value(QLatin1String("values")).toArray())
                out << row.toArray().at(0).toString();
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    quint16 m_rpcPort = 0;
    bool m_adminCreated = false;
    std::unique_ptr<TestProcess> m_process;
};
