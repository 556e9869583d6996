#pragma once
// The two databases the SQL widgets' tests run on: a SQLite file of the
// test's own and the real MariaDB server of the rig (over 127.0.0.1), and
// the small device-database tables they share:
//
//   groups  (id, name)              1 Lights, 2 Sensors, 3 Meters
//   vendors (id, name, group_id)    five vendors, the last in no group
//
// A test adds a `backend` column to its data (addBackendRows), asks for a
// fresh connection in the row's database (open) and drops what it made at
// the end (the SQLite files go with the temporary folder, the MariaDB
// tables are dropped by the next open).

#include <common/mariadbrig.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class SqlBackends
{
public:
    // Starts the MariaDB server (once); its rows are skipped when it is not
    // installed, and fail when it is but does not start.
    void start()
    {
        QVERIFY(m_dir.isValid());
        if (!MariaDbRig::available()) {
            m_mariaDbMissing = QStringLiteral("MariaDB or Qt's MySQL driver is not installed");
            return;
        }
        m_mariaDb = std::make_unique<MariaDbRig>();
        QString why;
        QVERIFY2(m_mariaDb->start(&why), qPrintable(why));
    }

    MariaDbRig *mariaDb() const { return m_mariaDb.get(); }

    static void addBackendRows(const char *prefix = "")
    {
        QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QStringLiteral("sqlite")))
            << QStringLiteral("sqlite");
        QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QStringLiteral("mariadb")))
            << QStringLiteral("mariadb");
    }

    // An open connection of a new name to the backend's database, emptied
    // of the tables the tests make; invalid (the test skipped or failed)
    // when the backend is not there.
    QSqlDatabase open(const QString &backend)
    {
        const QString name = QStringLiteral("%1-%2").arg(backend).arg(++m_connections);
        QSqlDatabase db;
        if (backend == QLatin1String("sqlite")) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_dir.filePath(name + QStringLiteral(".db")));
            if (!db.open())
                qWarning() << "[SqlBackends::open]" << db.lastError().text();
        } else {
            if (!m_mariaDb) {
                qWarning() << "[SqlBackends::open]" << m_mariaDbMissing;
                return QSqlDatabase();
            }
            QString why;
            db = m_mariaDb->addConnection(name, MariaDbRig::Tcp, &why);
            if (!db.isOpen()) {
                qWarning() << "[SqlBackends::open]" << why;
                return QSqlDatabase();
            }
            QSqlQuery q(db);
            for (const QString &table : db.tables())
                q.exec(QStringLiteral("DROP TABLE `%1`").arg(table));
        }
        return db;
    }

    // Closes and removes every connection the tests opened.
    static void closeAll()
    {
        for (const QString &name : QSqlDatabase::connectionNames()) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    bool mariaDbMissing() const { return !m_mariaDb; }

    // Runs each statement; false with the failing one in *why.
    static bool run(QSqlDatabase db, const QStringList &statements, QString *why)
    {
        QSqlQuery q(db);
        for (const QString &s : statements)
            if (!q.exec(s)) {
                *why = s + QStringLiteral(": ") + q.lastError().text();
                return false;
            }
        return true;
    }

    static bool createVendors(QSqlDatabase db, QString *why)
    {
        return run(db,
                   {QStringLiteral("CREATE TABLE groups (id INTEGER PRIMARY KEY, name VARCHAR(40))"),
                    QStringLiteral(
                        "CREATE TABLE vendors (id INTEGER PRIMARY KEY, name VARCHAR(80), group_id INTEGER)"),
                    QStringLiteral("INSERT INTO groups VALUES (1, 'Lights'), (2, 'Sensors'), (3, 'Meters')"),
                    QStringLiteral("INSERT INTO vendors VALUES (1, 'Alpha Lights', 1), (2, 'Beta Sense', 2), "
                                   "(3, 'Gamma Meters', 3), (4, 'Alpha Sense', 2), (5, 'Orphan', 99)")},
                   why);
    }

    // The first column of every row of a statement, as text.
    static QStringList column(QSqlDatabase db, const QString &statement)
    {
        QStringList out;
        QSqlQuery q(db);
        if (!q.exec(statement))
            out << QStringLiteral("error: ") + q.lastError().text();
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<MariaDbRig> m_mariaDb;
    QString m_mariaDbMissing;
    int m_connections = 0;
};

// The backend column of a test's data row, skipping rows of a database
// that is not there.
#define SQL_OPEN_BACKEND(backends, db)                                                                       \
    QFETCH(QString, backend);                                                                                \
    if (backend == QLatin1String("mariadb") && (backends).mariaDbMissing())                                  \
        QSKIP("MariaDB is not installed");                                                                   \
    QSqlDatabase db = (backends).open(backend);                                                              \
    QVERIFY(db.isOpen())
