/*
 * Cuts SQL script text into statements, runs them on a QSqlDatabase connection, and opens such a
 * connection from a settings file. executeScriptFile checks and reads a file and hands its text to
 * executeScript, which strips the comments, splits the text at semicolons and sends each statement
 * to the driver or, for an exec line, calls executeScriptFile again. This recursion shares _dir,
 * g_files and g_scriptDepth, which are put back as the calls unwind. Stripping has to come before
 * splitting, because split knows nothing of comments and would cut at a semicolon inside one.
 */
#include "sqlscript.h"

#include "sqltablewidget.h"

#include <kel/kelutils.h>
#include <kel/qnbconfig.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

// Put in front of each script file name as it stands, so it carries its own trailing slash. It
// starts empty, which leaves a name as given.
QString SQLTableWidget::_dir;

namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`');
}

// The position just after the quoted text that starts at start.
int quoteEnd(const QString &text, int start, SQLScript::Dialect dialect)
{
    // start must be the index of a quote character. Only the same character can close the text, so
    // a double quote inside '...' is plain content.
    const QChar quote = text.at(start);
    const bool backslash = dialect == SQLScript::MySQL && quote != QLatin1Char('`');
    const int n = text.size();
    int i = start + 1;
    while (i < n) {
        const QChar c = text.at(i);
        // A backslash as the very last character moves i past n; the loop then ends and n is
        // returned, so the result never lies beyond the text.
        if (backslash && c == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (c == quote) {
            // For 'it''s' the quote at 3 has a twin at 4, so i jumps to 5; the quote at 6 has
            // none, and 7 is returned.
            if (i + 1 < n && text.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

// The script files being run, outermost first (canonical paths), and how
// deep executeScript calls are nested: the outermost call alone owns the
// transaction. Scripts run on one thread at a time, as _dir implies.
QStringList g_files;
int g_scriptDepth = 0;

// Counts in its constructor and destructor, so every return from executeScript, the early ones on
// failure included, lowers the depth again.
class DepthGuard
{
public:
    DepthGuard() { ++g_scriptDepth; }
    ~DepthGuard() { --g_scriptDepth; }
};

}  // namespace

SQLScript::Dialect SQLScript::dialectOf(const QSqlDriver *driver)
{
    // A null driver counts as Standard, where a backslash is an ordinary character.
    return driver && driver->dbmsType() == QSqlDriver::MySqlServer ? MySQL : Standard;
}

QString SQLScript::stripComments(const QString &text, Dialect dialect)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (isQuote(c)) {
            // Quoted text is copied whole, so the dashes in 'a--b' are not taken for a comment.
            const int end = quoteEnd(text, i, dialect);
            out += text.midRef(i, end - i);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            // i stays on the line end, which the next round copies: without it the last word
            // before the comment and the first word of the next line would run together.
            const int end = text.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                break;
            i = end;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const int end = text.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                break;
            i = end + 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QStringList SQLScript::split(const QString &text, Dialect dialect, QString *rest)
{
    QStringList statements;
    const int n = text.size();
    int start = 0;
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (isQuote(c)) {
            i = quoteEnd(text, i, dialect);
            continue;
        }
        if (c == QLatin1Char(';')) {
            // "a; b;c" gives "a;" and "b;" and leaves "c" for rest. A lone semicolon becomes a
            // statement of its own, which executeScript skips.
            statements << text.mid(start, i + 1 - start).trimmed();
            start = i + 1;
        }
        ++i;
    }
    if (rest)
        *rest = text.mid(start);
    return statements;
}

QString SQLScript::replaceOutsideQuotes(const QString &text, const QString &from, const QString &to,
                                        Dialect dialect)
{
    // An empty from would match at every position without moving i on, and the loop would not end.
    if (from.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (isQuote(text.at(i))) {
            const int end = quoteEnd(text, i, dialect);
            out += text.midRef(i, end - i);
            i = end;
        } else if (text.midRef(i, from.size()) == from) {
            // The scan goes on behind the match in the source text, so a from contained in to is
            // not replaced again.
            out += to;
            i += from.size();
        } else {
            out += text.at(i);
            ++i;
        }
    }
    return out;
}

bool SQLScript::execTarget(const QString &statement, QString *name)
{
    static const QRegularExpression blank(QStringLiteral("\\s"));
    // Empty sections are skipped, so leading blanks do not matter. For "exec 'b.sql';" the word is
    // "exec" and the name becomes b.sql; in "exec;" the semicolon belongs to the word, so that is
    // no exec statement.
    const QString word = statement.section(blank, 0, 0, QString::SectionSkipEmpty).trimmed();
    const QString lower = word.toLower();
    if (lower != QLatin1String("exec") && lower != QLatin1String("execute"))
        return false;
    QString rest = statement.trimmed().mid(word.size()).trimmed();
    // The semicolon goes first because it stands behind the closing quote; the trim after it
    // covers blanks between the two.
    if (rest.endsWith(QLatin1Char(';')))
        rest.chop(1);
    rest = rest.trimmed();
    if (rest.endsWith(QLatin1Char('\'')))
        rest.chop(1);
    else if (rest.endsWith(QLatin1Char('"')))
        rest.chop(1);
    if (rest.startsWith(QLatin1Char('\'')))
        rest.remove(0, 1);
    else if (rest.startsWith(QLatin1Char('"')))
        rest.remove(0, 1);
    *name = rest;
    return true;
}

QString SQLTableWidget::preprocessScript(QString text)
{
    // Without a connection the library's default database, MySQL, decides
    // how quoted text ends.
    return SQLScript::stripComments(text, SQLScript::MySQL);
}

bool SQLTableWidget::executeScript(const QString &text, QSqlDatabase db, bool skip_errors, bool sqlite)
{
    // Has to be read before the guard on the next line raises the counter, or no call would ever
    // see 0.
    const bool outermost = g_scriptDepth == 0;
    const DepthGuard depth;
    const SQLScript::Dialect dialect = SQLScript::dialectOf(db.driver());
    QString rest;
    const QStringList statements = SQLScript::split(SQLScript::stripComments(text, dialect), dialect, &rest);
    if (!rest.trimmed().isEmpty())
        qDebug() << "[SQLTableWidget::executeScript] Warning: the text after the last \";\" is not run";

    // Nested files run inside the outermost script's transaction: a
    // failure anywhere takes back everything the script did. A connection
    // already inside a transaction of its owner stays in it.
    const bool own = outermost && db.transaction();
    // Rolls back only what this call began. A nested call just returns false and leaves the
    // undoing to the outermost one; where no transaction could be started, there is nothing to
    // roll back.
    auto failed = [&] {
        if (own)
            db.rollback();
        return false;
    };
    QSqlQuery query(db);
    for (QString statement : statements) {
        // Each statement ends in its semicolon, so taking off one character is sound. What is
        // empty then, as from ";;" or a commented-out statement, is not sent to the driver.
        if (statement.chopped(1).trimmed().isEmpty())
            continue;
        // The loop variable is a copy, so the rewriting does not touch the list. The caller's flag
        // decides here, not the driver.
        if (sqlite)
            statement = SQLScript::replaceOutsideQuotes(statement, QStringLiteral("auto_increment"),
                                                        QStringLiteral("autoincrement"), dialect);
        QString file;
        // Nested files go through executeScriptFile, not straight back here, so that the folder,
        // cycle and depth handling applies to them too.
        if (SQLScript::execTarget(statement, &file)) {
            if (!executeScriptFile(file, db, skip_errors, sqlite) && !skip_errors)
                return failed();
            continue;
        }
        if (!query.exec(statement)) {
            qDebug().noquote() << query.lastError().text();
            if (!skip_errors)
                return failed();
        }
    }
    // The error text is fetched before the rollback, which could replace it.
    if (own && !db.commit()) {
        qDebug().noquote() << "[SQLTableWidget::executeScript] Error:" << db.lastError().text();
        db.rollback();
        return false;
    }
    // With skip_errors set, failed statements and files have only been logged, so true does not
    // mean that each of them ran.
    return true;
}

bool SQLTableWidget::executeScriptFile(const QString &file, QSqlDatabase db, bool skip_errors, bool sqlite)
{
    const QString path = _dir + file;
    const QFileInfo info(path);
    QFile f(path);
    // A regular file only: a pipe or a device would be read without end.
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
        qDebug() << "Can`t open file" << file << "!";
        return false;
    }
    // Tested before reading, so that an oversized file is never loaded into memory.
    if (f.size() > SQLScript::MaxFileSize) {
        qDebug() << "[SQLTableWidget::executeScriptFile] Error: the script" << file << "is larger than"
                 << SQLScript::MaxFileSize << "bytes";
        return false;
    }
    // The canonical path has links and ".." resolved, so a script reached under two names is still
    // recognised as the same file.
    const QString canonical = info.canonicalFilePath();
    if (g_files.contains(canonical)) {
        qDebug() << "[SQLTableWidget::executeScriptFile] Error: the script" << file
                 << "is run by itself or by a script it runs";
        return false;
    }
    // g_files holds the enclosing scripts, not yet this one: with 31 entries this file becomes the
    // 32nd and runs, with 32 it is refused.
    if (g_files.size() >= SQLScript::MaxDepth) {
        qDebug() << "[SQLTableWidget::executeScriptFile] Error: the script" << file << "nests more than"
                 << SQLScript::MaxDepth << "script files";
        return false;
    }
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    // Nested names are relative to the script that holds them: while /s/main.sql runs, _dir is
    // "/s/", so "exec sub/a.sql" opens /s/sub/a.sql. The old value must come back afterwards for
    // the caller's next exec line.
    const QString previous = _dir;
    _dir = info.absolutePath() + QLatin1Char('/');
    g_files << canonical;
    const bool ok = executeScript(text, db, skip_errors, sqlite);
    // Nested calls have already removed their own entries, so the last one is the entry added
    // above.
    g_files.removeLast();
    _dir = previous;
    return ok;
}

bool SQLTableWidget::connectToDatabase(const QString &config, const QString &connection_name)
{
    // An unreadable file changes nothing: a connection of that name that
    // exists is someone's and stays.
    QNBConfig settings;
    if (!settings.open(config, QIODevice::ReadOnly))
        return false;
    const QString driver = settings.value(QStringLiteral("driver"), QStringLiteral("QMYSQL"));
    const QString password = settings.value(QStringLiteral("password"));
    if (!password.isEmpty()) {
        const QFileDevice::Permissions p = QFileInfo(config).permissions();
        if (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            qWarning() << "[SQLTableWidget::connectToDatabase] Warning: the settings file" << config
                       << "holds a password and can be read by others than its owner";
    }
    // Tested before addDatabase, which replaces an existing connection of the same name even when
    // the driver cannot be loaded.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        qDebug().noquote() << "[QSqlDatabase::addDatabase] Error:"
                           << QStringLiteral("Driver not loaded: \"%1\"").arg(driver);
        return false;
    }
    bool ok = false;
    {
        // db lives in a block of its own so that it is gone before removeDatabase below; Qt
        // requires that no QSqlDatabase object still uses the connection then.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_name);
        if (!db.isValid()) {
            qDebug().noquote() << "[QSqlDatabase::addDatabase] Error:" << db.lastError().text();
        } else {
            db.setHostName(settings.value(QStringLiteral("host")));
            // A missing port becomes -1, with which QSqlDatabase leaves the choice to the driver.
            db.setPort(QString2int(settings.value(QStringLiteral("port"), QStringLiteral("-1"))));
            db.setDatabaseName(settings.value(QStringLiteral("database")));
            // Given to the open call only: the connection keeps no copy.
            ok = db.open(settings.value(QStringLiteral("login")), password);
            if (!ok)
                qDebug().noquote() << "[QSqlDatabase::open] Error:" << db.lastError().text();
        }
    }
    // After a failed open the name is taken out again, so that no closed connection stays
    // registered under it.
    if (!ok)
        QSqlDatabase::removeDatabase(connection_name);
    return ok;
}
