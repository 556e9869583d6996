/*
 * Sorts a declared type name into a kind, converts typed text into the value a statement binds,
 * and builds the names that go into its text. The qualified names switch to the related column
 * when a relation is set, and both escaped forms are put together by escapeIdentifier. The driver
 * is asked only for its database type, which decides the quote character.
 */
#include "columnproperties.h"

#include <QSqlDriver>

ColumnProperties::ColumnProperties(const QString &table, const QString &typeName, const QString &name,
                                   const QString &defaultValue, bool autoValue, bool primaryKey,
                                   bool optional)
    : type(typeFromString(typeName.toLower()))
    , autoValue(autoValue)
    , primaryKey(primaryKey)
    , optional(optional)
    , isText(type == Chars || type == Text)
    , table(table)
    , name(name)
    , defaultValue(defaultValue)
{}

ColumnProperties::DataType ColumnProperties::typeFromString(const QString &type)
{
    auto has = [&](const char *part) { return type.contains(QLatin1String(part)); };
    // The order matters: "datetime" also holds "date" and "time", and "timestamp" holds "time", so
    // both must be caught before the shorter words.
    if (has("datetime") || has("timestamp"))
        return DateTime;
    if (has("date"))
        return Date;
    if (has("time"))
        return Time;
    if (has("int"))
        return Int;
    if (has("char"))
        return Chars;
    if (has("dec") || has("numeric") || has("real") || has("float") || has("double"))
        return Float;
    if (has("text"))
        return Text;
    if (has("blob"))
        return Blob;
    return Other;
}

QVariant ColumnProperties::boundValue(const QString &text, DataType type)
{
    bool ok = false;
    if (type == Int) {
        // For Int, " 42 " binds the integer 42, while "4x" or a number beyond 64 bits leaves ok
        // false and falls through to the untrimmed text.
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (ok)
            return v;
    } else if (type == Float) {
        const double v = text.trimmed().toDouble(&ok);
        if (ok)
            return v;
    }
    // Text, and numbers that are none: the database judges them as typed.
    return text;
}

QString ColumnProperties::fullName() const
{
    if (hasRelation())
        return relationTable.isEmpty() ? relationColumn : relationTable + QLatin1Char('.') + relationColumn;
    return table + QLatin1Char('.') + name;
}

QString ColumnProperties::escapedFullName(const QSqlDriver *driver) const
{
    if (hasRelation())
        return relationTable.isEmpty() ? escapeIdentifier(relationColumn, driver)
                                       : escapeIdentifier(relationTable, driver) + QLatin1Char('.')
                                             + escapeIdentifier(relationColumn, driver);
    return escapedOwnName(driver);
}

QString ColumnProperties::escapedOwnName(const QSqlDriver *driver) const
{
    return escapeIdentifier(table, driver) + QLatin1Char('.') + escapeIdentifier(name, driver);
}

QString escapeIdentifier(const QString &name, const QSqlDriver *driver)
{
    // Qt's MySQL driver wraps a name in backticks without doubling the ones
    // inside, and its SQLite driver splits a name at every dot: neither is
    // a safe quoting of a name that holds those characters.
    const QChar quote =
        driver && driver->dbmsType() == QSqlDriver::MySqlServer ? QLatin1Char('`') : QLatin1Char('"');
    QString inner = name;
    // Doubling must come before the outer quotes are added, or those would be doubled too: a"b
    // becomes "a""b". A null driver gets double quotes.
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}
