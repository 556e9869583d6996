#pragma once
// Syntax colouring of server scripts (JavaScript), one text block (line) at
// a time: a fixed table of rules for the language and the server script's
// global functions, quoted strings with ${...} substitutions in backtick
// strings, regular-expression literals with flags, line comments, block
// comments across lines (the block state is 1 while one is open), and a
// mark on every blank and tab. On top of the table, groups of whole-word
// rules for the open project's names, each under an id of its own.
//
// Passes per block, each replacing what an earlier one set where they
// overlap: custom groups in ascending id order, the built-in table,
// declared function names, "#" to the end of the line, strings (double,
// single, backtick quotes, each kind on its own), regular-expression
// literals, line comments, block comments, blanks and tabs. So a built-in
// word beats a project word of the same text, a later group beats an
// earlier one, and a "//" or "/*" inside a string still starts a comment.
//
// Custom words go into their patterns as given ("\b" + word + "\b"); callers
// that pass names taken from outside escape them first. A word that does
// not compile gives a rule that never matches. Neither addCustomRule nor
// removeCustomRule re-colours: the caller calls rehighlight().
//
// One highlighter may serve several documents in turn (setDocument), with
// one set of custom groups. GUI thread only.

#include <designer_tools/tql_designer_tools_export.h>
#include <kel/qcodeedit.h>

#include <QColor>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class TQL_DESIGNER_TOOLS_EXPORT ScriptHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    struct HighlightingRule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };

    explicit ScriptHighlighter(QTextDocument *document = nullptr);

    // One group of whole-word rules in the colour on the base format; its
    // id (ids start at 1 and are never reused), or 0 for an empty list.
    // Words are cut at their first "(" ("print(v)" colours "print"); empty
    // words are skipped.
    int addCustomRule(const QStringList &words, const QColor &colour, const QTextCharFormat &baseFormat);
    // The names of the entries.
    int addCustomRule(const QList<QCodeEdit::ACEntry> &entries, const QColor &colour,
                      const QTextCharFormat &baseFormat);
    // An id that is not stored (0 included) changes nothing.
    void removeCustomRule(int id);

    QTextCharFormat stringFormat;
    QTextCharFormat substitutionFormat;
    QTextCharFormat functionFormat;
    QTextCharFormat commentFormat;
    QTextCharFormat hashLineFormat;
    QTextCharFormat whitespaceFormat;
    QTextCharFormat functionNameFormat;
    QTextCharFormat regExpFormat;

protected:
    void highlightBlock(const QString &text) override;

private:
    // Words of one format. Those that are plain ASCII identifiers are
    // looked up in a set, identifier by identifier of the block (found once
    // per block): "\bword\b" matches exactly the identifiers equal to the
    // word, so one pass colours what one rule per word would. Other words
    // keep a pattern.
    struct WordGroup
    {
        QTextCharFormat format;
        QSet<QString> words;
        QVector<HighlightingRule> rules;
    };

    void applyRule(const QString &text, const HighlightingRule &rule);
    void setCharFormat(const QString &text, const QString &quote, bool substitutions);

    int nextRuleId = 1;
    // The built-in table: the method call rule, the three word lists, then
    // the number rules.
    HighlightingRule methodRule;
    QVector<WordGroup> builtinWords;
    QVector<HighlightingRule> highlightingRules;
    QMap<int, WordGroup> customRules;
    QString commentStart = QStringLiteral("/*");
    QString commentEnd = QStringLiteral("*/");
    QRegularExpression m_functionName;
    QRegularExpression m_hashLine;
    QRegularExpression m_substitution;
    QRegularExpression m_regExp;
    QRegularExpression m_lineComment;
    QRegularExpression m_whitespace;
};
