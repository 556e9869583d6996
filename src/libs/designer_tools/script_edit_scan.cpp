// The scanner of the script editor: functions, top-level variables and
// classes of the shown script and of the scripts it includes.

#include "script_edit.h"

#include <script_engine/tqlscriptengine.h>
#include <shared/tqbase.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

QRegularExpression pattern(const QString &text)
{
    QRegularExpression re(text);
    re.optimize();
    return re;
}

// A capture with its line breaks removed, then trimmed.
QString flat(QString text)
{
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    return text.trimmed();
}

QStringList entryNames(const QList<QCodeEdit::ACEntry> &entries)
{
    QStringList out;
    out.reserve(entries.size());
    for (const QCodeEdit::ACEntry &entry : entries)
        out.append(entry.name);
    return out;
}

// The comment of a declaration that starts a line: the line before it
// (from the end of the previous declaration found, when that ends on it),
// less a leading "//" and the blanks after it; empty for a declaration
// that does not start a line. The declarations themselves are found on
// their own, so that a declaration on the line before one is never taken
// for the other's comment, and long lines cost one pass.
QString lineBefore(const QString &text, int declaration, int from)
{
    if (declaration <= 0 || text.at(declaration - 1) != QLatin1Char('\n'))
        return QString();
    const int lineStart = declaration >= 2 ? text.lastIndexOf(QLatin1Char('\n'), declaration - 2) + 1 : 0;
    const int start = qMax(lineStart, from);
    QString line = text.mid(start, declaration - 1 - start);
    if (line.startsWith(QLatin1String("//"))) {
        int i = 2;
        while (i < line.size() && QStringLiteral(" \t\n\v\f\r").contains(line.at(i)))
            ++i;
        line.remove(0, i);
    }
    return flat(line);
}

// Each match of a declaration pattern: the name (capture 1) with the
// parameter list (capture 2, when the pattern has one) without its line
// breaks, the line before as the hint.
QList<QCodeEdit::ACEntry> declarations(const QRegularExpression &re, const QString &type, const QString &text,
                                       const QString &path)
{
    QList<QCodeEdit::ACEntry> out;
    int from = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QCodeEdit::ACEntry entry(type, m.captured(1) + flat(m.captured(2)),
                                 lineBefore(text, m.capturedStart(), from));
        entry.pos = m.capturedStart(1);
        entry.path = path;
        out.append(entry);
        from = m.capturedEnd();
    }
    return out;
}

// The runs outside braces and the balanced brace groups. The quantifiers
// are possessive: the split of balanced text has only one form, so this
// matches what the plain pattern would, without trying every other cut of
// a run when a brace stays open.
const QRegularExpression &braceSplit()
{
    static const QRegularExpression re = pattern(QStringLiteral("[^{}]++|({(?R)*+})"));
    return re;
}

}  // namespace

void ScriptEdit::parse()
{
    if (!document())
        return;
    parsedPaths.clear();
    parsedFiles.clear();
    parsedDocuments = 0;
    docVariables.clear();
    docFunctions.clear();
    docClasses.clear();
    parseDocument(document());

    replaceRule(globalsRule, entryNames(docVariables), QColor(100, 20, 20), QTextCharFormat());
    replaceRule(functionsRule, entryNames(docFunctions), highlighter->functionFormat.foreground().color(),
                QTextCharFormat());
    QStringList classes = entryNames(docClasses);
    for (const QMetaObject *type : qAsConst(creatableTypes))
        classes.append(QString::fromLatin1(type->className()));
    replaceRule(classesRule, classes, QColor(Qt::darkMagenta), QTextCharFormat());
    rehighlight();
}

void ScriptEdit::parseDocument(const QTextDocument *document)
{
    if (!document)
        return;
    const QString path = docPath(document);
    if (parsedPaths.contains(path) || parsedDocuments >= MaxDocuments)
        return;
    // Its file counts as read: an include that names it in other words (or
    // through a link) is not read again.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (!file.isEmpty() && parsedFiles.contains(file))
        return;
    parsedPaths.insert(path);
    parsedFiles.insert(file);
    ++parsedDocuments;

    const QString text = document->toPlainText();
    bool complete = true;
    docVariables.append(findVariables(text, path, &complete));
    if (!complete) {
        qDebug().noquote() << "[ScriptEdit::parseDocument] Braces nested too deep in" << path
                           << "- the rest of it is not scanned";
        return;
    }
    docFunctions.append(findFunctions(text, path));
    docClasses.append(findClasses(text, path));

    QRegularExpressionMatchIterator it = TQLScriptEngine::includePattern().globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        QTextDocument *open = nullptr;
        emit requestDocByPath(name, &open);
        if (open) {
            parseDocument(open);
            continue;
        }
        const QString found = findFile(name, QStringLiteral("qs"), path);
        QString content;
        if (found.isEmpty() || parsedFiles.contains(QFileInfo(found).canonicalFilePath())
            || !readInclude(found, &content))
            continue;
        QTextDocument included;
        included.setPlainText(content);
        setDocPath(&included, QDir::current().relativeFilePath(found));
        parseDocument(&included);
    }
}

bool ScriptEdit::readInclude(const QString &path, QString *text) const
{
    QByteArray bytes;
    if (!readRegularFile(path, MaxIncludeBytes, &bytes)) {
        qDebug().noquote() << "[ScriptEdit::readInclude] Can`t read" << path
                           << "(not a regular file of at most" << MaxIncludeBytes << "bytes)";
        return false;
    }
    // The text ends at the first zero byte.
    *text = QString::fromUtf8(bytes.constData());
    return true;
}

QList<QCodeEdit::ACEntry> ScriptEdit::findFunctions(const QString &text, const QString &path) const
{
    static const QRegularExpression re =
        pattern(QStringLiteral(R"((?:\bfunction\b)\s*(\b\w+\b)\s*(\((?:[^;()]*?)\)))"));
    return declarations(re, QStringLiteral("function"), text, path);
}

QList<QCodeEdit::ACEntry> ScriptEdit::findClasses(const QString &text, const QString &path) const
{
    static const QRegularExpression re = pattern(QStringLiteral(R"((?:\bclass\b)\s*(\b\w+\b))"));
    return declarations(re, QStringLiteral("class"), text, path);
}

QList<QCodeEdit::ACEntry> ScriptEdit::findVariables(const QString &text, const QString &path,
                                                    bool *complete) const
{
    static const QRegularExpression declaration = pattern(QStringLiteral(
        R"((?<=(?:\bvar\b)|(?:\blet\b)|(?:\bconst\b))\s*(\b\w+\b)(?:\s*=?\s*))"
        R"(({|\[|"|'|`|[0-9.\-+]|\btrue\b|\bfalse\b|\bTQL\.newTimer\b|\bTQL\.newSingleTimer\b|\bTQL\.newQuery\b|\bTQL\.newTimeMeasurer\b)?)"
        R"((?:new)?(?:\s*(\b[A-Za-z]+\b)(?:[(.]))?)"));
    static const QMap<QString, QString> types{
        {QStringLiteral("{"), QStringLiteral("Object")},
        {QStringLiteral("["), QStringLiteral("Array")},
        {QStringLiteral("\""), QStringLiteral("String")},
        {QStringLiteral("'"), QStringLiteral("String")},
        {QStringLiteral("`"), QStringLiteral("String")},
        {QStringLiteral("true"), QStringLiteral("Boolean")},
        {QStringLiteral("false"), QStringLiteral("Boolean")},
        {QStringLiteral("TQL.newTimer"), QStringLiteral("QTimer")},
        {QStringLiteral("TQL.newSingleTimer"), QStringLiteral("TQLScriptSingleTimer")},
        {QStringLiteral("TQL.newQuery"), QStringLiteral("TQLScriptQuery")},
        {QStringLiteral("TQL.newTimeMeasurer"), QStringLiteral("TQLScriptTimeMeasurer")},
    };

    QList<ACEntry> out;
    int covered = 0;
    QRegularExpressionMatchIterator runs = braceSplit().globalMatch(text);
    while (runs.hasNext()) {
        const QRegularExpressionMatch run = runs.next();
        covered = run.capturedEnd();
        if (run.capturedLength(1) > 0)
            continue;  // a brace group: not the top level
        // The brace group that followed the run was split off.
        const QString s = run.captured(0) + QLatin1Char('{');
        QRegularExpressionMatchIterator it = declaration.globalMatch(s);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            QString type;
            if (m.capturedLength(2) > 0)
                type = types.value(m.captured(2), QStringLiteral("Number"));
            else
                type = m.captured(3);
            if (type.isEmpty())
                type = QStringLiteral("???");
            ACEntry entry(type, m.captured(1), QString());
            entry.pos = run.capturedStart() + m.capturedStart(1);
            entry.path = path;
            out.append(entry);
        }
    }
    // What no match covered can only be braces that never close; anything
    // else there means the split gave up (a match or depth limit of the
    // pattern engine).
    *complete = true;
    for (int i = covered; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('{') && text.at(i) != QLatin1Char('}')) {
            *complete = false;
            break;
        }
    }
    return out;
}
