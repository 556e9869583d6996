#pragma once
// The reading of SQL script text: comments taken out and the text cut into
// statements at the ";" characters, both outside quoted text only. Quoted
// text is '...', "..." or `...`, a doubled quote character standing for
// one inside it; on MySQL a backslash inside '...' and "..." also takes the
// next character as it is (as MySQL reads it). An unterminated quote runs
// to the end of the text, an unterminated "/*" ends it.
//
// Plain functions of the text, linear in its length; the script functions
// of SQLTableWidget run what they give.

#include <kel_sql_table/kel_sql_table_export.h>

#include <QString>
#include <QStringList>

class QSqlDriver;

class KEL_SQL_TABLE_EXPORT SQLScript
{
public:
    enum Dialect {
        Standard,  // quotes are ended by themselves only (SQLite and most others)
        MySQL      // backslash escapes inside quoted text
    };

    // The dialect of the connection the script runs on.
    static Dialect dialectOf(const QSqlDriver *driver);

    // The text without "--" (to the end of the line, the line end kept) and
    // "/* */" comments.
    static QString stripComments(const QString &text, Dialect dialect);
    // The statements of comment-free text, each ending in its ";" and
    // trimmed; rest, when given, gets the text after the last ";".
    static QStringList split(const QString &text, Dialect dialect, QString *rest = nullptr);
    // Every from outside quoted text replaced by to (case-sensitive).
    static QString replaceOutsideQuotes(const QString &text, const QString &from, const QString &to,
                                        Dialect dialect);

    // The file name of an "exec <name>" or "execute <name>" statement
    // (the name trimmed, one trailing ";" and one pair of enclosing quotes
    // dropped); false for any other statement.
    static bool execTarget(const QString &statement, QString *name);

    // Nested script files at most.
    static constexpr int MaxDepth = 32;
    // Largest script file read.
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024;
};
