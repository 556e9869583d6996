// SQL scripts and script files on SQLite (and a settings file that opens
// the real MariaDB server): comments and statement ends outside quoted
// text, nested files in their own folders, one transaction for the whole
// run, and connections opened from settings files without losing another
// connection or showing the password.

#include "sqlbackends.h"

#include <common/messagecapture.h>
#include <common/netnsrig.h>
#include <kel_sql_table/sqlscript.h>
#include <kel_sql_table/sqltablewidget.h>

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// The trailing slash matters, as callers append a file name or use the result as _dir. With the
// variable unset the path starts at /data, which the check for main.sql in initTestCase() catches.
QString scripts()
{
    return qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/data/scripts/");
}

// Replaces the file's content and then sets its permissions. A short or failed write counts as
// failure, because QFile::write() returns the number of bytes written or -1. Tests reuse a path
// with other settings or permissions.
bool writeFile(const QString &path, const QByteArray &text, QFileDevice::Permissions permissions)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(permissions);
}

// connectToDatabase() warns about a settings file that others can read, so tests that expect no
// warnings write theirs with these permissions.
const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

// Each test or data row gets its own SQLite connection from init(). The static
// SQLTableWidget::_dir is the other shared state: it names the folder in which relative script
// names are looked up, and a test that sets it must clear it again before its first check can
// return.
class tst_SQLScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void preprocess_data();
    void preprocess();
    void split_data();
    void split();
    void execTarget_data();
    void execTarget();
    void nestedFilesRunFromTheirOwnFolder();
    void scriptsThatFailLeaveNothing_data();
    void scriptsThatFailLeaveNothing();
    void sqliteKeyword();
    void scriptsWithoutStatements_data();
    void scriptsWithoutStatements();
    void connectToDatabase_data();
    void connectToDatabase();
    void connectKeepsOthersConnection();
    void connectToMariaDb();

private:
    SqlBackends m_backends;
    QTemporaryDir m_dir;
    // The connection of the current row, opened in init() and given up in cleanup().
    QSqlDatabase m_db;
};

void tst_SQLScript::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(scripts() + QStringLiteral("main.sql")));
    m_backends.start();
}

void tst_SQLScript::init()
{
    // The database starts without tables; scriptsWithoutStatements() depends on that when it
    // checks that nothing was created.
    m_db = m_backends.open(QStringLiteral("sqlite"));
    QVERIFY(m_db.isOpen());
}

void tst_SQLScript::cleanup()
{
    // Qt warns when a connection is removed while a QSqlDatabase still refers to it, so the member
    // has to let go before closeAll().
    m_db = QSqlDatabase();
    SqlBackends::closeAll();
    // Outside a file run the folder is empty again.
    QCOMPARE(SQLTableWidget::_dir, QString());
}

// Comments disappear and all other characters stay, including blanks and the newline that ends a
// line comment. Quoted text of all three kinds passes unchanged, so comment marks in it don't
// count.
void tst_SQLScript::preprocess_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::newRow("line comment") << "a; -- b\nc;"
                                  << "a; \nc;";
    QTest::newRow("comment at the end") << "a; -- b"
                                        << "a; ";
    // The blanks on both sides of the comment remain, which gives two in a row.
    QTest::newRow("block comment") << "a /* x; y */ b;"
                                   << "a  b;";
    // The newline belongs to the comment and goes with it, so a and b end up on one line.
    QTest::newRow("block over lines") << "a /* x\n y */b;\nc;"
                                      << "a b;\nc;";
    QTest::newRow("dashes in single quotes") << "'a--b';"
                                             << "'a--b';";
    QTest::newRow("dashes in double quotes") << "\"a--b\";"
                                             << "\"a--b\";";
    QTest::newRow("dashes in backticks") << "`a--b`;"
                                         << "`a--b`;";
    QTest::newRow("block marker in quotes") << "'/*' x '*/';"
                                            << "'/*' x '*/';";
    // The doubled quote doesn't end the literal, so the first dashes are still inside it and only
    // the second pair starts a comment.
    QTest::newRow("doubled quote") << "'it''s -- here'; -- gone"
                                   << "'it''s -- here'; ";
    // A backslash keeps the next quote from closing the literal, as in MySQL. Otherwise the text
    // from the first dashes on would be lost.
    QTest::newRow("escaped quote") << "'a\\' -- b'; -- c"
                                   << "'a\\' -- b'; ";
    QTest::newRow("unterminated block ends the text") << "a; /* b; c;"
                                                      << "a; ";
    // Without a closing quote everything up to the end counts as quoted, so the dashes remain.
    QTest::newRow("unterminated quote runs to the end") << "a 'b -- c"
                                                        << "a 'b -- c";
    QTest::newRow("single dash") << "a - b;"
                                 << "a - b;";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_SQLScript::preprocess()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QCOMPARE(SQLTableWidget::preprocessScript(text), plain);
}

// A statement keeps its semicolon and loses the white space in front; blanks before the semicolon
// stay, as in "b ;". What follows the last semicolon is handed back untrimmed as the rest.
void tst_SQLScript::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("rest");
    QTest::newRow("two") << "a;\n b ;" << QStringList{"a;", "b ;"} << "";
    QTest::newRow("rest after the last") << "a; b" << QStringList{"a;"} << " b";
    QTest::newRow("semicolon in quotes") << "insert 'x;y'; z;" << QStringList{"insert 'x;y';", "z;"} << "";
    QTest::newRow("semicolon in a name") << "select `a;b`;" << QStringList{"select `a;b`;"} << "";
    // A semicolon on its own is a statement too. Running such a script is still harmless, see the
    // empty statements in scriptsWithoutStatements_data().
    QTest::newRow("leading semicolon") << ";a;" << QStringList{";", "a;"} << "";
    QTest::newRow("none") << "no end" << QStringList{} << "no end";
}

void tst_SQLScript::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, statements);
    QFETCH(QString, rest);
    QString left;
    // Text without any semicolon gives no statements and comes back whole in left.
    QCOMPARE(SQLScript::split(text, SQLScript::Standard, &left), statements);
    QCOMPARE(left, rest);
}

// exec and execute are recognised in any case, with the file name in either kind of quotes or
// bare.
void tst_SQLScript::execTarget_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("isExec");
    QTest::addColumn<QString>("name");
    QTest::newRow("single quotes") << "exec 'a.sql';" << true << "a.sql";
    QTest::newRow("double quotes") << "EXECUTE \"sub/b.sql\";" << true << "sub/b.sql";
    // For a bare name the blanks around it and the semicolon are cut off.
    QTest::newRow("bare") << "Exec  c.sql ;" << true << "c.sql";
    QTest::newRow("blank in the name") << "exec 'my file.sql';" << true << "my file.sql";
    // The keyword must be a whole word; this name merely begins with the same letters.
    QTest::newRow("other statement") << "execution_log;" << false << "";
    QTest::newRow("insert") << "insert into t values ('exec');" << false << "";
}

void tst_SQLScript::execTarget()
{
    QFETCH(QString, statement);
    QFETCH(bool, isExec);
    QFETCH(QString, name);
    QString found;
    QCOMPARE(SQLScript::execTarget(statement, &found), isExec);
    // For other statements only the return value counts, and found is not looked at.
    if (isExec)
        QCOMPARE(found, name);
}

void tst_SQLScript::nestedFilesRunFromTheirOwnFolder()
{
    // Started from another working folder: names go by the files' folders.
    const QString previous = QDir::currentPath();
    // The temporary folder holds none of the scripts, so a lookup by working folder would fail and
    // show itself.
    QDir::setCurrent(m_dir.path());
    SQLTableWidget::_dir = scripts();
    // The third argument skips errors, the fourth turns on the rewriting for SQLite.
    const bool ok = SQLTableWidget::executeScriptFile(QStringLiteral("main.sql"), m_db, false, true);
    // Folder and working directory are restored before the result is checked, since a failing
    // QVERIFY returns at once and would leave them changed for the following tests.
    SQLTableWidget::_dir.clear();
    QDir::setCurrent(previous);
    QVERIFY(ok);
    // Ordering by id shows the order of execution: the main file's rows first, then those of the
    // nested file and of the one nested deeper.
    QCOMPARE(SqlBackends::column(m_db, QStringLiteral("SELECT body FROM notes ORDER BY id")),
             (QStringList{"semi;colon", "dash -- dash", "slash /* star */ end", "it's \"quoted\"",
                          "from nested", "from deeper"}));
    // No transaction is left open.
    QVERIFY(m_db.transaction());
    QVERIFY(m_db.rollback());
}

void tst_SQLScript::scriptsThatFailLeaveNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("skipErrors");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("origins");
    QTest::addColumn<QString>("logged");
    // The whole run is one transaction: a failure anywhere takes all back.
    QTest::newRow("file that runs itself")
        << "self.sql" << false << false << QStringList{} << "is run by itself";
    QTest::newRow("failing nested file")
        << "failing.sql" << false << false << QStringList{} << "no such table";
    // With errors skipped the run goes on and is committed: rows from before and after the failure
    // stay, and the nested file's row lies between the two of the outer one. The error is still
    // logged.
    QTest::newRow("failing nested file, errors skipped")
        << "failing.sql" << true << true << QStringList{"failing", "broken", "failing"} << "no such table";
    QTest::newRow("missing file") << "missing.sql" << false << false << QStringList{} << "Can`t open file";
    // An unterminated comment ends the text; a file of comments runs nothing.
    QTest::newRow("unterminated comment")
        << "unterminated.sql" << false << true << QStringList{"unterminated"} << "";
    QTest::newRow("comments only") << "comments.sql" << false << true << QStringList{} << "";
}

void tst_SQLScript::scriptsThatFailLeaveNothing()
{
    QFETCH(QString, file);
    QFETCH(bool, skipErrors);
    QFETCH(bool, result);
    QFETCH(QStringList, origins);
    QFETCH(QString, logged);
    QString why;
    // The table is created before the run and outside its transaction, so a rollback leaves it in
    // place and the query for origins works even after a failure.
    QVERIFY2(
        SqlBackends::run(m_db,
                         {QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY autoincrement, body "
                                         "VARCHAR(200), origin VARCHAR(40))")},
                         &why),
        qPrintable(why));
    MessageCapture log;
    SQLTableWidget::_dir = scripts();
    const bool ok = SQLTableWidget::executeScriptFile(file, m_db, skipErrors, true);
    SQLTableWidget::_dir.clear();
    QCOMPARE(ok, result);
    QCOMPARE(SqlBackends::column(m_db, QStringLiteral("SELECT origin FROM notes ORDER BY id")), origins);
    // An empty text means that this row makes no statement about the log, not that the log must be
    // empty.
    if (!logged.isEmpty())
        QVERIFY2(!log.matching(logged).isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // No transaction is left open.
    QVERIFY(m_db.transaction());
    QVERIFY(m_db.rollback());
}

void tst_SQLScript::sqliteKeyword()
{
    // Only the keyword as written in lower case is rewritten, and not
    // inside quoted text.
    const QString lower = QStringLiteral("CREATE TABLE a (id INTEGER PRIMARY KEY auto_increment, t TEXT);"
                                         "INSERT INTO a (t) VALUES ('auto_increment');");
    // With the flag, auto_increment in the column definition becomes SQLite's autoincrement. The
    // same word as a value in the insert is stored as it was.
    QVERIFY(SQLTableWidget::executeScript(lower, m_db, false, true));
    QCOMPARE(SqlBackends::column(m_db, QStringLiteral("SELECT t FROM a")), QStringList{"auto_increment"});
    const QString upper = QStringLiteral("CREATE TABLE b (id INTEGER PRIMARY KEY AUTO_INCREMENT);");
    // In upper case the word reaches SQLite unchanged and is a syntax error there, so the script
    // fails and table b doesn't exist.
    QVERIFY(!SQLTableWidget::executeScript(upper, m_db, false, true));
    QVERIFY(!m_db.tables().contains(QStringLiteral("b")));
    // Without the flag nothing is rewritten.
    QVERIFY(!SQLTableWidget::executeScript(QString(lower).replace(QLatin1String(" a "), QLatin1String(" c ")),
                                           m_db));
}

void tst_SQLScript::scriptsWithoutStatements_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("comments only") << "-- one\n/* two; */\n";
    // Text after the last semicolon is not run, and the script still counts as successful.
    QTest::newRow("no semicolon") << "CREATE TABLE never (id INTEGER)";
    QTest::newRow("empty statements") << ";;  ;\n";
    QTest::newRow("empty") << "";
}

// Nothing to run is a success: the result is true, no table appears and no transaction stays open.
void tst_SQLScript::scriptsWithoutStatements()
{
    QFETCH(QString, text);
    QVERIFY(SQLTableWidget::executeScript(text, m_db));
    QVERIFY(m_db.tables().isEmpty());
    QVERIFY(m_db.transaction());
    QVERIFY(m_db.rollback());
}

// @DIR@ stands for the temporary folder, whose path is known only at run time; connectToDatabase()
// puts it in before writing the file.
void tst_SQLScript::connectToDatabase_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("logged");
    QTest::newRow("sqlite") << QByteArray("driver = QSQLITE\ndatabase = @DIR@/c.db\n") << true << "";
    QTest::newRow("unknown driver") << QByteArray("driver = QNOSUCH\n") << false
                                    << "[QSqlDatabase::addDatabase] Error:";
    // SQLite creates a missing database file but not the folders above it, so this one fails on
    // opening and not on the driver.
    QTest::newRow("sqlite in a missing folder")
        << QByteArray("driver = QSQLITE\ndatabase = @DIR@/no/such/folder/c.db\n") << false
        << "[QSqlDatabase::open] Error:";
}

void tst_SQLScript::connectToDatabase()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, opens);
    QFETCH(QString, logged);
    const QString file = m_dir.filePath(QStringLiteral("db.conf"));
    QVERIFY(writeFile(file, settings.replace("@DIR@", m_dir.path().toUtf8()), OwnerOnly));
    MessageCapture log;
    QCOMPARE(SQLTableWidget::connectToDatabase(file, QStringLiteral("settings")), opens);
    // A failed attempt must not leave its name registered, whether it failed at the driver or on
    // opening.
    QCOMPARE(QSqlDatabase::contains(QStringLiteral("settings")), opens);
    if (!logged.isEmpty())
        QVERIFY2(!log.matching(logged).isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // Holds for the failing rows too: their error is logged, but must not turn up among the
    // warnings.
    QVERIFY(log.warnings().isEmpty());
}

void tst_SQLScript::connectKeepsOthersConnection()
{
    // An unreadable settings file leaves a connection of that name alone.
    const QString name = m_db.connectionName();
    QVERIFY(!SQLTableWidget::connectToDatabase(m_dir.filePath(QStringLiteral("missing.conf")), name));
    QVERIFY(QSqlDatabase::contains(name));
    // The second argument keeps database() from opening a closed connection, so isOpen() tells the
    // state that the call above left behind.
    QVERIFY(QSqlDatabase::database(name, false).isOpen());
    // So does an unknown driver.
    const QString file = m_dir.filePath(QStringLiteral("unknown.conf"));
    QVERIFY(writeFile(file, "driver = QNOSUCH\n", OwnerOnly));
    // QSqlDatabase::addDatabase() replaces a connection of the same name, so the driver has to be
    // checked before it is called.
    QVERIFY(!SQLTableWidget::connectToDatabase(file, name));
    QVERIFY(QSqlDatabase::database(name, false).isOpen());
}

void tst_SQLScript::connectToMariaDb()
{
    // Has to come before the rig is dereferenced below.
    if (m_backends.mariaDbMissing())
        QSKIP("MariaDB is not installed");
    const MariaDbRig &rig = *m_backends.mariaDb();
    // No driver named: MySQL's is the default.
    const QByteArray settings =
        QStringLiteral("host = %1\nport = %2\ndatabase = %3\nlogin = %4\npassword = %5\n")
            .arg(rig.host())
            .arg(rig.port())
            .arg(rig.database(), rig.user(), rig.password())
            .toUtf8();
    const QString file = m_dir.filePath(QStringLiteral("maria.conf"));

    QVERIFY(writeFile(file, settings, OwnerOnly));
    {
        // The block ends this capture before the next one begins, so each sees only the messages
        // of its own connection.
        MessageCapture log;
        QVERIFY(SQLTableWidget::connectToDatabase(file, QStringLiteral("maria")));
        QCOMPARE(QSqlDatabase::database(QStringLiteral("maria"), false).driverName(),
                 QStringLiteral("QMYSQL"));
        QVERIFY(log.warnings().isEmpty());
        // A script runs on it too, with MySQL's backslash in a literal.
        QVERIFY(SQLTableWidget::executeScript(
            QStringLiteral("CREATE TABLE s (t VARCHAR(20));\nINSERT INTO s VALUES ('a\\';b');\n"),
            QSqlDatabase::database(QStringLiteral("maria"), false)));
        QCOMPARE(SqlBackends::column(QSqlDatabase::database(QStringLiteral("maria"), false),
                                     QStringLiteral("SELECT t FROM s")),
                 QStringList{"a';b"});
        // CREATE TABLE can't be rolled back in MariaDB, so the table would stay in the server's
        // database for later tests.
        QSqlQuery(QSqlDatabase::database(QStringLiteral("maria"), false))
            .exec(QStringLiteral("DROP TABLE s"));
    }

    // Readable by others: a warning that names no password.
    QVERIFY(writeFile(file, settings, OwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        MessageCapture log;
        QVERIFY(SQLTableWidget::connectToDatabase(file, QStringLiteral("maria-shared")));
        // The exact count comes first: first() needs a non-empty list, and a second warning would
        // go unread.
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY(log.warnings().first().contains(QStringLiteral("can be read by others")));
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(rig.password()));
    }

    // A wrong password fails with the server's error and without either
    // password in any line.
    const QString wrong = QStringLiteral("not-the-secret-4711");
    QVERIFY(
        writeFile(file, QByteArray(settings).replace(rig.password().toUtf8(), wrong.toUtf8()), OwnerOnly));
    MessageCapture log;
    QVERIFY(!SQLTableWidget::connectToDatabase(file, QStringLiteral("maria-wrong")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("maria-wrong")));
    QVERIFY(!log.matching(QStringLiteral("[QSqlDatabase::open] Error:")).isEmpty());
    // All captured lines are searched, not just the error, since a password could slip into any of
    // them.
    const QString all = log.lines().join(QLatin1Char('\n'));
    QVERIFY(!all.contains(wrong));
    QVERIFY(!all.contains(rig.password()));
}

// Supplies main(). As the class is declared in this source file, its moc output follows at the
// end.
TQL_NETNS_TEST_MAIN(tst_SQLScript)

#include "tst_sqlscript.moc"
