/*
 * Colours a script line by line in a fixed sequence of passes, where a later setFormat replaces an
 * earlier one. The constructor compiles the patterns and fills the built-in word groups;
 * addCustomRule and removeCustomRule change the map of project groups at run time. highlightBlock
 * cuts a line into identifiers once and looks them up in the word sets, while the other rules run
 * their pattern over the whole line. Only block comments reach across lines, through the block
 * state that Qt keeps with each block.
 */
#include "script_highlighter.h"

#include <QDebug>
#include <QFont>
#include <QTextBlock>

namespace {

QTextCharFormat colourFormat(int r, int g, int b, bool bold = false, bool italic = false)
{
    QTextCharFormat format;
    format.setForeground(QBrush(QColor(r, g, b)));
    if (bold)
        format.setFontWeight(QFont::Bold);
    if (italic)
        format.setFontItalic(true);
    return format;
}

QRegularExpression pattern(const QString &text)
{
    QRegularExpression re(text);
    re.optimize();
    return re;
}

// Agrees with \w as the patterns here use it, without Unicode properties: an accented letter ends
// an identifier.
bool isAsciiWordChar(QChar c)
{
    const ushort u = c.unicode();
    return u < 128
           && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_');
}

// A leading digit is accepted, so "9a" passes; highlightBlock cuts lines by the same character
// test, so a set lookup still finds it.
bool isAsciiIdentifier(const QString &word)
{
    for (const QChar c : word)
        if (!isAsciiWordChar(c))
            return false;
    return !word.isEmpty();
}

}  // namespace

// The function name pattern looks behind for the keyword and ahead for the bracket, so neither
// gets the bold format. The regular-expression pattern needs at least one flag after the closing
// slash: "(/a/g)" is coloured, "(/a/)" is not.
ScriptHighlighter::ScriptHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , stringFormat(colourFormat(192, 0, 0))
    , substitutionFormat(colourFormat(192, 0, 0, true))
    , functionFormat(colourFormat(0, 0, 96))
    , commentFormat(colourFormat(60, 160, 60, false, true))
    , hashLineFormat(colourFormat(0, 110, 40))
    , whitespaceFormat(colourFormat(210, 210, 210))
    , functionNameFormat(colourFormat(0, 0, 96, true))
    , regExpFormat(colourFormat(240, 40, 140))
    , m_functionName(pattern(QStringLiteral(R"((?<=\bfunction\b)\s*\b\w+\b(?=\s*\())")))
    , m_hashLine(pattern(QStringLiteral("#[^\\n]*")))
    , m_substitution(pattern(QStringLiteral(R"(\${[\w.()+\-\*\/ \t\[\],]+})")))
    , m_regExp(pattern(QStringLiteral(R"((?<=\(|=|,)\s*\/.*\/\w+)")))
    , m_lineComment(pattern(QStringLiteral("//[^\\n]*")))
    , m_whitespace(pattern(QStringLiteral("[ \\t]")))
{
    auto add = [this](const QString &text, const QTextCharFormat &format) {
        highlightingRules.append({pattern(text), format});
    };
    // Fills sets only, with no pattern to fall back on, so a word added to these lists must be a
    // plain ASCII identifier or it is never found.
    auto words = [this](std::initializer_list<const char *> list, const QTextCharFormat &format) {
        WordGroup group;
        group.format = format;
        for (const char *word : list)
            group.words.insert(QLatin1String(word));
        builtinWords.append(group);
    };

    methodRule = {pattern(QStringLiteral(R"(\.\b\w+\b(?=\s*\())")), functionFormat};
    words({"function", "var", "let", "const", "class", "typeof", "this", "undefined", "RegExp", "Number",
           "String", "Object", "Error", "TypeError", "Array", "Date", "Boolean", "Map", "Set"},
          colourFormat(0, 87, 174));
    words({"true",       "false",    "null",       "new",         "extends", "if",      "for",
           "foreach",    "do",       "while",      "until",       "else",    "break",   "return",
           "as",         "continue", "throw",      "constructor", "catch",   "switch",  "case",
           "instanceof", "with",     "try",        "in",          "of",      "default", "finally",
           "ReadOnly",   "DontEnum", "DontDelete", "Internal",    "include"},
          colourFormat(0, 0, 0, true));
    words({"print", "eval", "connect", "disconnect", "call", "usleep", "msleep", "sleep", "callee",
           "server_started"},
          functionFormat);
    const QTextCharFormat number = colourFormat(177, 129, 2);
    // On "0x1F" this rule colours just the 0, since x ends its digits; the hexadecimal rule after
    // it covers the whole. A sign is taken in, so "a-1" colours "-1".
    add(QStringLiteral(R"([-+]?(?:\b[0-9]+(?:\.[0-9]*)?|\.[0-9]+\b)(?:[eE][-+]?[0-9]+(f)?\b)?(f)?)"), number);
    add(QStringLiteral("0x([0-9a-fA-F]*)[slL]?"), number);
    add(QStringLiteral("0b([0-1]*)?"), number);
}

// A list that is not empty takes an id even if all its words are skipped. Ids rise and the map is
// sorted by them, which is what puts a newer group over an older one.
int ScriptHighlighter::addCustomRule(const QStringList &words, const QColor &colour,
                                     const QTextCharFormat &baseFormat)
{
    if (words.isEmpty())
        return 0;
    WordGroup group;
    group.format = baseFormat;
    group.format.setForeground(QBrush(colour));
    for (QString word : words) {
        if (word.isEmpty())
            continue;
        const int open = word.indexOf(QLatin1Char('('));
        if (open >= 0)
            word = word.left(open).trimmed();
        if (isAsciiIdentifier(word)) {
            group.words.insert(word);
        } else if (!word.isEmpty()) {
            const QRegularExpression re = pattern(QStringLiteral("\\b%1\\b").arg(word));
            // A rule that would never match is left out.
            if (re.isValid())
                group.rules.append({re, group.format});
            else
                qDebug().noquote() << "[ScriptHighlighter::addCustomRule] No pattern:" << word
                                   << re.errorString();
        }
    }
    const int id = nextRuleId++;
    customRules.insert(id, group);
    return id;
}

// The scanner's function entries carry their parameters in the name, such as "run(a, b)"; the
// overload called here cuts them off.
int ScriptHighlighter::addCustomRule(const QList<QCodeEdit::ACEntry> &entries, const QColor &colour,
                                     const QTextCharFormat &baseFormat)
{
    QStringList words;
    words.reserve(entries.size());
    for (const QCodeEdit::ACEntry &entry : entries)
        words.append(entry.name);
    return addCustomRule(words, colour, baseFormat);
}

void ScriptHighlighter::removeCustomRule(int id)
{
    customRules.remove(id);
}

void ScriptHighlighter::applyRule(const QString &text, const HighlightingRule &rule)
{
    QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        setFormat(match.capturedStart(), match.capturedLength(), rule.format);
    }
}

// Qt goes on to the next block when the state set here differs from the stored one, so opening or
// closing a comment recolours the lines below without a full rehighlight.
void ScriptHighlighter::highlightBlock(const QString &text)
{
    if (!currentBlock().isValid())
        return;

    // The block's identifiers, for the word sets.
    QVector<QPair<int, QString>> identifiers;
    // The loop head has no step because both branches move i on. "a1+b" gives (0, "a1") and (3,
    // "b").
    for (int i = 0; i < text.size();) {
        if (!isAsciiWordChar(text.at(i))) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < text.size() && isAsciiWordChar(text.at(i)))
            ++i;
        identifiers.append({start, text.mid(start, i - start)});
    }
    auto applyWords = [&](const WordGroup &group) {
        for (const HighlightingRule &rule : group.rules)
            applyRule(text, rule);
        if (group.words.isEmpty())
            return;
        for (const QPair<int, QString> &identifier : qAsConst(identifiers))
            if (group.words.contains(identifier.second))
                setFormat(identifier.first, identifier.second.size(), group.format);
    };

    // 1. Project words, later groups over earlier ones.
    for (const WordGroup &group : qAsConst(customRules))
        applyWords(group);

    // 2.-4. The language, declared function names, "#" lines.
    applyRule(text, methodRule);
    for (const WordGroup &group : qAsConst(builtinWords))
        applyWords(group);
    for (const HighlightingRule &rule : qAsConst(highlightingRules))
        applyRule(text, rule);
    applyRule(text, {m_functionName, functionNameFormat});
    applyRule(text, {m_hashLine, hashLineFormat});

    // 5.-7. Strings, regular-expression literals, line comments.
    setCharFormat(text, QStringLiteral("\""), false);
    setCharFormat(text, QStringLiteral("'"), false);
    setCharFormat(text, QStringLiteral("`"), true);
    applyRule(text, {m_regExp, regExpFormat});
    applyRule(text, {m_lineComment, commentFormat});

    // 8. Block comments, carried from line to line by the block state.
    int start = previousBlockState() == 1 ? 0 : text.indexOf(commentStart);
    // The block still holds the state of its last colouring; without this reset, a line whose
    // comment has since been closed would go on passing 1 to the next.
    setCurrentBlockState(0);
    while (start >= 0) {
        const int end = text.indexOf(commentEnd, start);
        int length;
        if (end < 0) {
            // An empty line inside a comment also comes here, with length 0, and hands the open
            // state on.
            setCurrentBlockState(1);
            length = text.size() - start;
        } else {
            length = end - start + commentEnd.size();
        }
        setFormat(start, length, commentFormat);
        start = text.indexOf(commentStart, start + length);
    }

    // 9. Blanks and tabs, wherever they are.
    applyRule(text, {m_whitespace, whitespaceFormat});
}

// Pairs quotes of one kind within the line, blind to the other kinds. In x="a\"b" the string opens
// at 2, the quote at 5 is skipped for its backslash and the one at 7 closes it, a length of 6. An
// unclosed quote colours nothing.
void ScriptHighlighter::setCharFormat(const QString &text, const QString &quote, bool substitutions)
{
    const QChar backslash = QLatin1Char('\\');
    int pos = text.indexOf(quote);
    while (pos >= 0) {
        if (pos > 0 && text.at(pos - 1) == backslash) {
            pos = text.indexOf(quote, pos + 1);
            continue;
        }
        int end = text.indexOf(quote, pos + 1);
        // The test end > 0 also stops the loop when indexOf returns -1, before text.at gets a
        // negative position.
        while (end > 0 && text.at(end - 1) == backslash)
            end = text.indexOf(quote, end + 1);
        if (end < 0)
            return;
        setFormat(pos, end - pos + 1, stringFormat);
        if (substitutions) {
            // Matches count from the start of the cut-out string, so pos is added back. This must
            // follow the string format, which would otherwise cover the substitutions.
            QRegularExpressionMatchIterator it = m_substitution.globalMatch(text.mid(pos, end - pos + 1));
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                setFormat(pos + match.capturedStart(), match.capturedLength(), substitutionFormat);
            }
        }
        pos = text.indexOf(quote, end + 1);
    }
}
