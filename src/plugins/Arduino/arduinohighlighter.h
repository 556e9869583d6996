#pragma once
// Colouring of Arduino sketches, one line (text block) at a time, from fixed
// word tables of the Arduino language: function definitions, type words,
// keywords and constants, the core functions, Qt class names and number
// literals first; then string literals (a quote after a backslash neither
// opens nor closes one; a string left open on its line stays plain),
// character literals and escapes; then the custom rule sets in ascending
// id order; then "#" lines, "//" comments (inside strings too), block
// comments across lines (block state 1 while one is open) and a mark on
// every blank and tab. A later pass wins where passes overlap.
//
// Custom rule sets take words as given into "\b" + word + "\b" (cut at the
// first "("): callers pass words, not outside text. Adding or removing one
// does not re-colour; the next highlighted line sees it. GUI thread only.

#include <QColor>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class ArduinoHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    struct HighlightingRule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };

    // The word tables.
    static const QStringList &typeWords();      // 30
    static const QStringList &keywordWords();   // 85: keywords, constants, serial formats
    static const QStringList &constantWords();  // 41: constants and serial formats
    static const QStringList &functionWords();  // 34

    explicit ArduinoHighlighter(QTextDocument *document);
    ~ArduinoHighlighter() override;

    // A rule set of the words in the colour on format; its id, or 0 (and
    // nothing stored) for an empty list.
    int addCustomRule(const QStringList &words, const QColor &colour, const QTextCharFormat &format);
    // An unknown id changes nothing.
    void removeCustomRule(int id);
    int nextId() const { return nextCustomId; }

protected:
    void highlightBlock(const QString &text) override;

private:
    void apply(const QString &text, const QVector<HighlightingRule> &rules);
    void colourStrings(const QString &text);

    int nextCustomId = 1;
    HighlightingRule definitionRule;
    QHash<QString, QTextCharFormat> wordFormats;  // the word tables
    QVector<HighlightingRule> highlightingRules;  // after the words
    QVector<HighlightingRule> literalRules;
    QMap<int, QVector<HighlightingRule>> customRules;
    QRegularExpression commentStartExpression;
    QRegularExpression commentEndExpression;
    QRegularExpression preprocessorExpression;
    QRegularExpression lineCommentExpression;
    QRegularExpression whitespaceExpression;
    QRegularExpression wordExpression;
    QTextCharFormat keywordFormat;
    QTextCharFormat classFormat;
    QTextCharFormat quotationFormat;
    QTextCharFormat functionFormat;
    QTextCharFormat numberFormat;
    QTextCharFormat commentFormat;
    QTextCharFormat preprocessorFormat;
    QTextCharFormat whitespaceFormat;
};
