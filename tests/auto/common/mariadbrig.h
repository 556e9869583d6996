#pragma once
// A real MariaDB server for tests and benchmarks: mariadb-install-db makes
// a fresh data folder in a temporary folder, mariadbd serves it on a Unix
// socket there and on 127.0.0.1 (a free port; run the test inside a private
// network namespace, as TQL_NETNS_TEST_MAIN does, and nothing else on the
// machine can reach it), and everything goes when the rig does.
//
//   MariaDbRig server;
//   QString why;
//   if (!MariaDbRig::available()) QSKIP(...);
//   if (!server.start(&why)) QFAIL(qPrintable(why));
//   QSqlDatabase db = server.addConnection("conn", MariaDbRig::Tcp, &why);
//
// start() makes the database database() and the user user() with the
// password password(), who may do everything on it; root is reached over
// the socket only. The targets that include this header link Qt5::Sql.

#include "testports.h"
#include "testprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

class MariaDbRig
{
public:
    enum Transport {
        Socket,  // the Unix socket in the rig's folder
        Tcp      // 127.0.0.1 and port()
    };

    ~MariaDbRig() { stop(); }

    static QString installProgram()
    {
        return QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db"));
    }
    static QString serverProgram()
    {
        QString p = QStandardPaths::findExecutable(QStringLiteral("mariadbd"));
        if (p.isEmpty())
            p = QStandardPaths::findExecutable(QStringLiteral("mariadbd"), {QStringLiteral("/usr/sbin")});
        return p;
    }
    // The server, its installer and Qt's MySQL driver are all there.
    static bool available()
    {
        return !installProgram().isEmpty() && !serverProgram().isEmpty()
               && QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL"));
    }

    QString socketPath() const { return m_dir.path() + QStringLiteral("/sock"); }
    quint16 port() const { return m_port; }
    QString database() const { return QStringLiteral("tql_test"); }
    QString user() const { return QStringLiteral("tql"); }
    QString password() const { return QStringLiteral("tql-rig-secret"); }
    // The folder of the rig (data, socket, logs), for files a test wants
    // removed with it.
    QString folder() const { return m_dir.path(); }

    // Makes the next start offer TLS with that server certificate and key
    // (PEM files) signed by the authority of caFile.
    void setTls(const QString &caFile, const QString &certificateFile, const QString &keyFile)
    {
        m_tls =
            QStringList{QStringLiteral("--ssl-ca=") + caFile, QStringLiteral("--ssl-cert=") + certificateFile,
                        QStringLiteral("--ssl-key=") + keyFile};
    }

    // Installs the data folder, starts the server and waits until it takes
    // connections; false with the reason in *why.
    bool start(QString *why)
    {
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        if (!available()) {
            *why = QStringLiteral("mariadb-server or Qt's MySQL driver is not installed");
            return false;
        }
        const QString data = m_dir.path() + QStringLiteral("/data");
        // Temporary tables of a server of its own: in a private PID
        // namespace two rigs' processes can share a PID, and MariaDB names
        // its temporary files by it (in /tmp they delete each other's).
        const QString tmp = m_dir.path() + QStringLiteral("/tmp");
        if (!QDir().mkpath(tmp)) {
            *why = QStringLiteral("cannot make ") + tmp;
            return false;
        }
        // The server refuses to run as root unless told to.
        const QStringList asUser =
            ::geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList();
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(installProgram(),
                      QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                                  QStringLiteral("--auth-root-authentication-method=normal"),
                                  QStringLiteral("--skip-test-db"), QStringLiteral("--tmpdir=") + tmp}
                          + asUser);
        if (!install.waitForFinished(120000) || install.exitStatus() != QProcess::NormalExit
            || install.exitCode() != 0) {
            *why = QStringLiteral("mariadb-install-db failed: ")
                   + QString::fromLocal8Bit(install.readAll().right(2000));
            return false;
        }

        m_port = TestPorts::freeTcpPort();
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments =
            QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                        QStringLiteral("--socket=") + socketPath(), QStringLiteral("--port=%1").arg(m_port),
                        QStringLiteral("--bind-address=127.0.0.1"),
                        QStringLiteral("--pid-file=") + m_dir.path() + QStringLiteral("/pid"),
                        QStringLiteral("--log-error=") + logPath(), QStringLiteral("--skip-name-resolve"),
                        QStringLiteral("--skip-log-bin"), QStringLiteral("--tmpdir=") + tmp,
                        // A test's data need not outlive a power cut.
                        QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                        QStringLiteral("--innodb-buffer-pool-size=32M")}
            + m_tls + asUser;
        if (!m_server.startAndWait(serverProgram(), arguments)) {
            *why = QStringLiteral("mariadbd did not start: ") + m_server.errorString();
            return false;
        }
        if (!waitForServer(why))
            return false;
        return setUp(why);
    }

    // Ends the server (a clean shutdown, a kill when it takes too long).
    void stop()
    {
        if (m_server.state() != QProcess::NotRunning)
            m_server.stop(30000);
    }

    // A QMYSQL connection of the test user to the test database under name,
    // opened; invalid (with the reason in *why) when it does not open.
    QSqlDatabase addConnection(const QString &name, Transport transport, QString *why) const
    {
        return addConnection(name, transport, user(), password(), why);
    }

    // The same for another account (addUser), with its password (empty for
    // an account without one).
    QSqlDatabase addConnection(const QString &name, Transport transport, const QString &user,
                               const QString &password, QString *why) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        configure(db, transport);
        db.setDatabaseName(database());
        if (!db.open(user, password)) {
            *why = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        return db;
    }

    // Adds an account that reaches the test database from 127.0.0.1 and
    // the socket with these privileges ("SELECT", "ALL", ...); an empty
    // password makes an account that logs in without one. False with the
    // reason in *why.
    // With tlsOnly the account logs in over TLS only (setTls).
    bool addUser(const QString &user, const QString &password, const QString &privileges, QString *why,
                 bool tlsOnly = false)
    {
        QStringList statements;
        for (const char *host : {"127.0.0.1", "localhost"}) {
            statements << QStringLiteral("CREATE USER '%1'@'%2' IDENTIFIED BY '%3'%4")
                              .arg(user, QLatin1String(host), password,
                                   tlsOnly ? QStringLiteral(" REQUIRE SSL") : QString())
                       << QStringLiteral("GRANT %1 ON %2.* TO '%3'@'%4'")
                              .arg(privileges, database(), user, QLatin1String(host));
        }
        return asRoot(statements, why);
    }

    // The address the server listens on besides its socket.
    QString host() const { return QStringLiteral("127.0.0.1"); }

private:
    QString logPath() const { return m_dir.path() + QStringLiteral("/error.log"); }

    void configure(QSqlDatabase &db, Transport transport) const
    {
        if (transport == Socket) {
            db.setHostName(QStringLiteral("localhost"));
            db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
        } else {
            db.setHostName(host());
            db.setPort(m_port);
        }
    }

    QString logTail() const
    {
        QFile log(logPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString();
    }

    // Polls the socket with the root account until it answers.
    bool waitForServer(QString *why)
    {
        const QString name = QStringLiteral("mariadbrig-wait");
        QDeadlineTimer deadline(60000);
        bool ok = false;
        QString error;
        while (!ok && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
            if (QFileInfo::exists(socketPath())) {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
                configure(db, Socket);
                ok = db.open(QStringLiteral("root"), QString());
                if (!ok)
                    error = db.lastError().text();
                db.close();
            }
            if (!ok)
                m_server.waitForReadyRead(50);
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            *why = QStringLiteral("mariadbd does not answer (%1): %2").arg(error, logTail());
        return ok;
    }

    bool setUp(QString *why)
    {
        // Text columns of a binary collation come to Qt as byte arrays: the
        // database takes the collation most installations have.
        return asRoot(
            QStringList{
                QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                    .arg(database()),
                QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'").arg(user(), password()),
                QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY '%2'").arg(user(), password()),
                QStringLiteral("GRANT ALL ON %1.* TO '%2'@'127.0.0.1'").arg(database(), user()),
                QStringLiteral("GRANT ALL ON %1.* TO '%2'@'localhost'").arg(database(), user())},
            why);
    }

    // Runs the statements in turn as root over the socket; false, with the
    // failing statement and its error in *why, at the first that fails.
    bool asRoot(const QStringList &statements, QString *why) const
    {
        const QString name = QStringLiteral("mariadbrig-root");
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            configure(db, Socket);
            ok = db.open(QStringLiteral("root"), QString());
            if (!ok)
                *why = db.lastError().text();
            QSqlQuery q(db);
            for (const QString &s : statements) {
                if (!ok)
                    break;
                ok = q.exec(s);
                if (!ok)
                    *why = s + QStringLiteral(": ") + q.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    QTemporaryDir m_dir;
    TestProcess m_server;
    quint16 m_port = 0;
    QStringList m_tls;
};
