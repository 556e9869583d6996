// Script text of the engine: include expansion with its include table, the
// rewrites of older script idioms, and the mapping of error lines back to
// the files the text came from.

#include "tqlscriptengine.h"

#include <shared/tqbase.h>

#include <QDebug>
#include <QFile>
#include <QQmlEngine>
#include <QRegularExpression>

#include <algorithm>

// Compiled on first use and then shared. Only blanks may stand before include on its line, so a
// call behind // or behind other code is left alone; group 1 is the file name without its quotes.
const QRegularExpression &TQLScriptEngine::includePattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression re(QStringLiteral("(?:^[ \\t]*\\binclude\\b\\(\")([^()]*)(?:\"\\))"),
                              QRegularExpression::MultilineOption);
        re.optimize();
        return re;
    }();
    return pattern;
}

QString TQLScriptEngine::processScriptIncludes(const QString &text, const QString &fileName)
{
    m_includeTable.clear();
    m_includeTable.append(IncPart{1, 0, fileName});

    const QString directory =
        m_engine ? m_engine->property("_dir").toString() : scriptDirectory.absolutePath();
    auto fail = [this](const QString &message) {
        // No script runs now: the error stays pending in the JavaScript
        // engine and the next evaluation (the one in start) returns it.
        if (m_engine)
            m_engine->throwError(QJSValue::URIError, message);
        qDebug().noquote() << message;
    };

    QString result = text;
    // Each round searches from the start again, so includes inside inserted text are expanded too.
    // The limit ends files that include each other.
    for (int expanded = 0; expanded < MaxIncludes; ++expanded) {
        const QRegularExpressionMatch match = includePattern().match(result);
        if (!match.hasMatch())
            break;
        const QString name = match.captured(1);
        const QString path = findFile(name, QStringLiteral("qs"), directory);
        if (path.isEmpty()) {
            fail(QStringLiteral("Can`t find file \"%1\"").arg(name));
            break;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("Can`t open file \"%1\"").arg(path));
            break;
        }
        const QString content = QString::fromUtf8(file.readAll());
        // Stored as read, with its own includes not yet expanded.
        m_scripts.insert(path, content);

        const int added = content.count(QLatin1Char('\n'));
        const int line = result.leftRef(match.capturedStart()).count(QLatin1Char('\n')) + 1;
        int w = 0;
        while (w < m_includeTable.size() && m_includeTable.at(w).startLine <= line)
            ++w;
        // Later parts move down by the added lines. Start and shift grow together, so the line
        // numbers within their files stay the same.
        for (int i = w; i < m_includeTable.size(); ++i) {
            m_includeTable[i].startLine += added;
            m_includeTable[i].lineShift += added;
        }
        // The part that contains the include. It is copied first, because the inserts below move
        // the entries.
        const IncPart before = m_includeTable.at(w > 0 ? w - 1 : 0);
        // Both go in at the same index, the remainder first, so the included file ends up in front
        // of it.
        m_includeTable.insert(w, IncPart{line + added + 1, before.lineShift + added, before.file});
        m_includeTable.insert(w, IncPart{line, line - 1, path});

        result.replace(match.capturedStart(), match.capturedLength(), content);
    }
    return result;
}

QString TQLScriptEngine::prepareScript(const QString &text)
{
    // On the first line: line numbers must stay those of the include table.
    QString script = QStringLiteral("'use strict'; var global = this; ") + text;

    // The history functions take a variable's name; scripts write it bare.
    for (const QString &name :
         {QStringLiteral("historyAll"), QStringLiteral("historyLast"), QStringLiteral("historyPredict")}) {
        // Turns historyAll(temp, 5) into historyAll("temp", 5): the quotes enclose the text from
        // the bracket to the first comma, or to the closing bracket if no comma comes before it.
        for (int h = script.indexOf(name); h >= 0; h = script.indexOf(name, h + 1)) {
            // Nine characters hold the word function and one blank, so the definition of such a
            // function is left unquoted.
            const int from = std::max(0, h - 9);
            if (script.mid(from, h - from).trimmed() == QLatin1String("function"))
                continue;
            const int open = script.indexOf(QLatin1Char('('), h + 1);
            const int close = script.indexOf(QLatin1Char(')'), h + 1);
            const int comma = script.indexOf(QLatin1Char(','), h + 1);
            const int end = (comma <= 0 || comma >= close) ? close : comma;
            if (open < 0 || end < 0)
                break;
            // The rear quote goes in first; the other way round, end would be one character short.
            script.insert(end, QLatin1Char('"'));
            script.insert(open + 1, QLatin1Char('"'));
        }
    }
    return updateScript(script);
}

QString TQLScriptEngine::updateScript(const QString &text)
{
    QString script = text;
    script.replace(QLatin1String("TQL.newTimer()"), QLatin1String("new QTimer()"));

    // obj["clicked(bool)"].connect(f) becomes obj["clicked"].connect(f): a
    // signal is found by its name alone.
    const QLatin1String connectCall("\"].connect(");
    int off = script.indexOf(connectCall);
    while (off > 0) {
        int next = off + 1;
        // Walks back from the closing quote. Meeting a bracket first means a signature, which is
        // cut out up to the quote; meeting the opening quote first means a bare name, which stays.
        for (int i = off - 2; i >= 0; --i) {
            const QChar c = script.at(i);
            if (c == QLatin1Char('(')) {
                script.remove(i, off - i);
                next = off + 11;
                break;
            }
            if (c == QLatin1Char('"')) {
                next = off + 11;
                break;
            }
        }
        off = script.indexOf(connectCall, next);
    }
    return script;
}

QPair<QString, int> TQLScriptEngine::mapLine(int line) const
{
    if (m_includeTable.isEmpty())
        return {QStringLiteral("?"), line};
    int i = 0;
    while (i < m_includeTable.size() && m_includeTable.at(i).startLine <= line)
        ++i;
    const IncPart &part = m_includeTable.at(i > 0 ? i - 1 : 0);
    return {part.file, line - part.lineShift};
}
