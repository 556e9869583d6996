// SQL script text, as a script file brings it: the comment removal, the
// statement splitter, the keyword rewrite and the reading of "exec"
// statements, in both quoting dialects.
//
// What must hold for any text: no step reads past the text or loops; the
// comment removal never makes a text longer; every statement the splitter
// gives ends in its ";", and statements plus the rest never hold more than
// the text did.

#include "fuzzcommon.h"

#include <kel_sql_table/sqlscript.h>
#include <kel_sql_table/sqltablewidget.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(TqlFuzz::bytes(data, size));
    for (const SQLScript::Dialect dialect : {SQLScript::Standard, SQLScript::MySQL}) {
        const QString plain = SQLScript::stripComments(text, dialect);
        if (plain.size() > text.size())
            abort();
        QString rest;
        const QStringList statements = SQLScript::split(plain, dialect, &rest);
        int total = rest.size();
        for (QString statement : statements) {
            if (!statement.endsWith(QLatin1Char(';')))
                abort();
            total += statement.size();
            statement = SQLScript::replaceOutsideQuotes(statement, QStringLiteral("auto_increment"),
                                                        QStringLiteral("autoincrement"), dialect);
            QString name;
            if (SQLScript::execTarget(statement, &name) && name.size() >= statement.size())
                abort();
        }
        if (total > plain.size())
            abort();
    }
    if (SQLTableWidget::preprocessScript(text).size() > text.size())
        abort();
    return 0;
}
