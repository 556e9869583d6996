#pragma once
// One column of a table as the SQL widgets see it: its kind, key and value
// flags, and the column of another table it is shown through (its
// relation). A plain value, copied by the editors, the model and the
// delegate.

#include <kel_sql_table/kel_sql_table_export.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QSqlDriver;

class KEL_SQL_TABLE_EXPORT ColumnProperties
{
public:
    // The numbers are kept: callers store and compare them.
    enum DataType {
        Other = 0,
        Int = 1,
        Float = 2,
        Chars = 3,
        Text = 4,
        Blob = 5,
        Date = 6,
        Time = 7,
        DateTime = 8,
    };

    ColumnProperties() = default;
    // The type name is lower-cased before typeFromString reads it.
    ColumnProperties(const QString &table, const QString &typeName, const QString &name,
                     const QString &defaultValue, bool autoValue, bool primaryKey, bool optional);

    // The kind a type name stands for, by the first of these substrings it
    // holds (case-sensitive): "datetime" or "timestamp", "date", "time",
    // "int", "char", "dec", "numeric", "real", "float" or "double", "text",
    // "blob"; Other when none.
    static DataType typeFromString(const QString &type);

    // The value of an editor's text as a statement binds it: an integer for
    // Int, a floating number for Float (the text itself when it is not
    // one), text for every other kind.
    static QVariant boundValue(const QString &text, DataType type);

    // Both relationKey and relationColumn are set.
    bool hasRelation() const { return !relationKey.isEmpty() && !relationColumn.isEmpty(); }
    // The qualified name statements use: relationTable.relationColumn for a
    // column with a relation (without "relationTable." when that is
    // empty), table.name otherwise.
    QString fullName() const;
    // fullName() with each part escaped for the driver.
    QString escapedFullName(const QSqlDriver *driver) const;
    // table.name escaped for the driver, the column's own value even when a
    // relation shows another.
    QString escapedOwnName(const QSqlDriver *driver) const;

    DataType type = Other;
    bool autoValue = false;
    bool primaryKey = false;
    bool optional = false;
    bool visible = true;
    bool isText = false;
    QString table;
    QString name;
    QString relationTable;
    QString relationKey;
    QString relationColumn;
    QList<QPair<QString, QString>> relationValues;  // (key text, shown text)
    DataType relationType = Other;
    QString defaultValue;
};

// An identifier (table or column name) quoted for the driver, with its
// quote character doubled inside, so that no name can end the quoting:
// `name` on MySQL, "name" elsewhere. Statements the widgets build hold
// values only as bound parameters and names only through this.
KEL_SQL_TABLE_EXPORT QString escapeIdentifier(const QString &name, const QSqlDriver *driver);
