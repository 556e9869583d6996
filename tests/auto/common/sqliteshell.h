#pragma once
// SQLite's own command-line shell (the sqlite3 program) on a database file:
// tests write fixtures with it and look at what the program under test
// left, through a second, independent reader. Header only, Qt Core.
//
//   SqliteShell db(path);
//   db.run("create table t (x blob); insert into t values (" + SqliteShell::blob(bytes) + ");");
//   QCOMPARE(db.run(".tables"), "t\n");

#include <QByteArray>
#include <QProcess>
#include <QString>

class SqliteShell
{
public:
    explicit SqliteShell(const QString &file)
        : m_file(file)
    {}

    // Runs the script (SQL and dot commands) on the file and returns what
    // the shell printed; error() tells what went wrong. The shell gets
    // 10 s at most.
    QByteArray run(const QByteArray &script)
    {
        m_error.clear();
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), m_file});
        if (!shell.waitForStarted(10000)) {
            m_error = QStringLiteral("sqlite3 did not start: ") + shell.errorString();
            return QByteArray();
        }
        shell.write(script);
        shell.closeWriteChannel();
        if (!shell.waitForFinished(10000)) {
            shell.kill();
            shell.waitForFinished(1000);
            m_error = QStringLiteral("sqlite3 did not finish");
            return QByteArray();
        }
        const QByteArray errors = shell.readAllStandardError();
        if (shell.exitCode() != 0 || !errors.isEmpty())
            m_error = QString::fromUtf8(errors);
        return shell.readAllStandardOutput();
    }
    // The text of the last run's failure; empty when it went well.
    QString error() const { return m_error; }
    bool ok() const { return m_error.isEmpty(); }

    // A blob literal of SQLite: X'...'.
    static QByteArray blob(const QByteArray &bytes) { return "X'" + bytes.toHex() + "'"; }
    // A text literal with its quotes doubled.
    static QByteArray text(const QString &value)
    {
        QByteArray utf8 = value.toUtf8();
        utf8.replace('\'', "''");
        return '\'' + utf8 + '\'';
    }

private:
    QString m_file;
    QString m_error;
};
