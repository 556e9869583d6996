/*
 * Colours a document line by line by laying passes of formats over one another. The constructor
 * builds the tables once: a hash from whole words to formats, and lists of pattern rules for
 * names, numbers, character literals and escapes. highlightBlock then runs those passes on the
 * line it is given, and the order of its calls is the precedence, because setFormat replaces the
 * format of a range instead of merging with it. The block state carries what one line must tell
 * the next: 1 while a block comment is open, else 0. Custom rule sets live in a map by id and are
 * read again at each call.
 */
#include "arduinohighlighter.h"

namespace {

// Builds 3 parities x 2 stop-bit counts x 4 data-bit counts = 24 names. The number of data bits
// changes fastest, so the list starts SERIAL_5N1, SERIAL_6N1 and ends with SERIAL_8O2.
QStringList serialFormats()
{
    QStringList formats;
    for (const char parity : {'N', 'E', 'O'})
        for (int stop = 1; stop <= 2; ++stop)
            for (int bits = 5; bits <= 8; ++bits)
                formats << QStringLiteral("SERIAL_%1%2%3").arg(bits).arg(QLatin1Char(parity)).arg(stop);
    return formats;
}

// 17 fixed names plus the 24 serial formats give the 41 constants. constantWords() returns this
// list alone, while keywordWords() appends it to its own words.
QStringList constants()
{
    return QStringList{"INPUT",       "OUTPUT",  "LOW",      "HIGH",        "CHANGE",       "INPUT_PULLUP",
                       "LED_BUILTIN", "DEFAULT", "INTERNAL", "INTERNAL1V1", "INTERNAL2V56", "EXTERNAL",
                       "PROGMEM",     "BIN",     "OCT",      "DEC",         "HEX"}
           + serialFormats();
}

// With the default weight of -1 the format carries no font weight at all. Since a later format
// replaces the earlier one whole, such a format also takes away the bold of a pass before it.
QTextCharFormat coloured(const QColor &colour, int weight = -1)
{
    QTextCharFormat format;
    format.setForeground(colour);
    if (weight >= 0)
        format.setFontWeight(weight);
    return format;
}

}  // namespace

// The list is built on the first call and shared by later ones, so the returned reference stays
// valid. "function" is in it on purpose of the word pass: it recolours that word after the
// definition rule has coloured it.
const QStringList &ArduinoHighlighter::typeWords()
{
    static const QStringList words{"char",     "const",  "static",  "float",    "double",  "int",
                                   "llong",    "long",   "short",   "signed",   "void",    "volatile",
                                   "function", "uchar",  "ushort",  "unsigned", "uint",    "ulong",
                                   "ullong",   "var",    "string",  "bool",     "byte",    "word",
                                   "String",   "Serial", "Serial1", "Serial2",  "Serial3", "EEPROM"};
    return words;
}

const QStringList &ArduinoHighlighter::constantWords()
{
    static const QStringList words = constants();
    return words;
}

// The constants are part of this table, so HIGH or SERIAL_8N1 gets the same bold black as "if". A
// change to constants() therefore changes this table as well as constantWords().
const QStringList &ArduinoHighlighter::keywordWords()
{
    static const QStringList words =
        QStringList{"class",    "enum",     "explicit", "friend",    "inline", "sizeof",  "namespace",
                    "operator", "virtual",  "private",  "protected", "public", "slots",   "signals",
                    "struct",   "template", "typedef",  "typename",  "union",  "true",    "false",
                    "null",     "new",      "delete",   "if",        "for",    "foreach", "continue",
                    "do",       "while",    "until",    "else",      "break",  "return",  "as",
                    "this",     "typeof",   "throw",    "catch",     "switch", "case",    "try",
                    "in",       "default"}
        + constants();
    return words;
}

const QStringList &ArduinoHighlighter::functionWords()
{
    static const QStringList words{"delay",
                                   "delayMicroseconds",
                                   "pinMode",
                                   "analogReference",
                                   "digitalRead",
                                   "digitalWrite",
                                   "analogRead",
                                   "analogWrite",
                                   "attachInterrupt",
                                   "detachInterrupt",
                                   "noInterrupts",
                                   "interrupts",
                                   "millis",
                                   "micros",
                                   "lowByte",
                                   "highByte",
                                   "bitRead",
                                   "bitWrite",
                                   "bitSet",
                                   "bitClear",
                                   "bit",
                                   "min",
                                   "max",
                                   "abs",
                                   "constrain",
                                   "map",
                                   "pow",
                                   "sqrt",
                                   "sin",
                                   "cos",
                                   "tan",
                                   "randomSeed",
                                   "random",
                                   "digitalPinToInterrupt"};
    return words;
}

// The order in which rules are appended here is the order in which apply() runs them, so moving a
// rule changes which colour wins where two rules match the same characters.
ArduinoHighlighter::ArduinoHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , commentStartExpression(QStringLiteral("/\\*"))
    , commentEndExpression(QStringLiteral("\\*/"))
    , preprocessorExpression(QStringLiteral("#[^\\n]*"))
    , lineCommentExpression(QStringLiteral("//[^\\n]*"))
    , whitespaceExpression(QStringLiteral("[ \\t]"))
    , wordExpression(QStringLiteral("\\b[A-Za-z0-9_]+\\b"))
{
    classFormat = coloured(Qt::darkMagenta);
    quotationFormat = coloured(QColor(0xc0, 0x00, 0x00));
    functionFormat = coloured(QColor(0x00, 0x00, 0x60), QFont::Bold);
    numberFormat = coloured(QColor(0xb1, 0x81, 0x02));
    commentFormat = coloured(Qt::gray);
    commentFormat.setFontItalic(true);
    preprocessorFormat = coloured(QColor(0x00, 0x6e, 0x28));
    whitespaceFormat = coloured(QColor(0xd2, 0xd2, 0xd2));

    // The word tables are whole words of letters, digits and "_": one
    // lookup per word of the line does what a "\bword\b" rule per table
    // word would, a later table winning as a later rule would.
    const auto words = [this](const QStringList &list, const QTextCharFormat &format) {
        // insert() overwrites an existing entry, so the order of the three calls below decides the
        // format of a word that stands in more than one table.
        for (const QString &word : list)
            wordFormats.insert(word, format);
    };
    // The bracket holds a blank, a bar and a tab, as the rule always had.
    definitionRule = {QRegularExpression(QStringLiteral("function[ |\\t]+\\b[A-Za-z0-9_]+(?=\\()")),
                      functionFormat};
    words(typeWords(), coloured(QColor(0x00, 0x57, 0xae)));
    keywordFormat = coloured(Qt::black, QFont::Bold);
    words(keywordWords(), keywordFormat);
    words(functionWords(), coloured(QColor(0x40, 0x40, 0xc0), QFont::Normal));
    // The name must start at a word boundary and hold letters only after the Q: "QString" matches,
    // "myQString" and "Q2" do not.
    highlightingRules.append({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), classFormat});
    // A sign directly before the number is coloured with it, so in "x-1" the match is "-1". The
    // word boundary before the integer part keeps the digit of "Serial1" out.
    highlightingRules.append(
        {QRegularExpression(
             QStringLiteral("[-+]?(?:\\b[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+\\b)(?:[eE][-+]?[0-9]+(f)?\\b)?(f)?")),
         numberFormat});
    // Must follow the decimal rule: in "0x1F" that rule matches just the leading "0", and this one
    // then covers all four characters. The digits are optional, so a bare "0x" is coloured while
    // it is being typed.
    highlightingRules.append({QRegularExpression(QStringLiteral("0x([0-9a-fA-F]*)[slL]?")), numberFormat});
    highlightingRules.append({QRegularExpression(QStringLiteral("0b([0-1]*)?")), numberFormat});

    const QTextCharFormat literal = coloured(QColor(0xb1, 0x81, 0x02));
    // The three rules build on one another: for '\n' the second colours all four characters, then
    // the third recolours the backslash and the "n", leaving the quotes in the literal colour. As
    // they run after colourStrings(), escapes inside strings also stand out.
    literalRules.append({QRegularExpression(QStringLiteral("'.'")), literal});
    literalRules.append({QRegularExpression(QStringLiteral("'\\\\.'")), literal});
    literalRules.append({QRegularExpression(QStringLiteral("\\\\.")), coloured(QColor(0x92, 0x4c, 0x9d))});
}

ArduinoHighlighter::~ArduinoHighlighter() = default;

// Turns each word into its own pattern and stores them as one set under a new id. The given colour
// replaces the foreground of format; its other attributes are kept. Ids start at 1, which leaves 0
// free as the answer for an empty list, and nextCustomId only grows, so the id of a removed set is
// not handed out again.
int ArduinoHighlighter::addCustomRule(const QStringList &words, const QColor &colour,
                                      const QTextCharFormat &format)
{
    if (words.isEmpty())
        return 0;
    QTextCharFormat ruleFormat = format;
    ruleFormat.setForeground(colour);
    QVector<HighlightingRule> rules;
    for (QString word : words) {
        if (word.isEmpty())
            continue;
        // Lets callers pass a signature: "blink (int pin)" is cut to "blink ", then trimmed to
        // "blink". A word without a bracket is not trimmed.
        const int open = word.indexOf(QLatin1Char('('));
        if (open >= 0)
            word = word.left(open).trimmed();
        rules.append({QRegularExpression(QStringLiteral("\\b%1\\b").arg(word)), ruleFormat});
    }
    // A list that holds nothing but empty words still gets an id and an empty rule set, which
    // colours nothing.
    const int id = nextCustomId++;
    customRules.insert(id, rules);
    return id;
}

void ArduinoHighlighter::removeCustomRule(int id)
{
    customRules.remove(id);
}

// Runs the rules in list order over the whole line, so the last rule that matches a character
// decides its format.
void ArduinoHighlighter::apply(const QString &text, const QVector<HighlightingRule> &rules)
{
    for (const HighlightingRule &rule : rules) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // A pattern can match without taking a character, as "\b\b" does for a custom word
            // that was cut down to nothing. Such matches are skipped.
            if (match.capturedLength() > 0)
                setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }
}

// Pairs the quotes of one line from left to right. For "a\"b" the opening quote is at 0, the one
// at 3 follows a backslash and is passed over, and the one at 5 closes, so 5 - 0 + 1 = 6
// characters are coloured, both quotes included.
void ArduinoHighlighter::colourStrings(const QString &text)
{
    const auto escaped = [&text](int at) { return at > 0 && text.at(at - 1) == QLatin1Char('\\'); };
    int open = text.indexOf(QLatin1Char('"'));
    while (open >= 0) {
        if (escaped(open)) {
            open = text.indexOf(QLatin1Char('"'), open + 1);
            continue;
        }
        int close = text.indexOf(QLatin1Char('"'), open + 1);
        while (close >= 0 && escaped(close))
            close = text.indexOf(QLatin1Char('"'), close + 1);
        // Strings already closed earlier on the line keep their colour.
        if (close < 0)
            return;
        setFormat(open, close - open + 1, quotationFormat);
        open = text.indexOf(QLatin1Char('"'), close + 1);
    }
}

// Applies the passes from weakest to strongest; a new pass belongs at the place that matches its
// precedence.
void ArduinoHighlighter::highlightBlock(const QString &text)
{
    if (!currentBlock().isValid())
        return;
    // Colours "function blink" before a "(" as a whole. The word pass then gives "function" its
    // type colour, and "blink" keeps the definition format because it is in no table.
    apply(text, {definitionRule});
    QRegularExpressionMatchIterator word = wordExpression.globalMatch(text);
    while (word.hasNext()) {
        const QRegularExpressionMatch match = word.next();
        const auto found = wordFormats.constFind(match.captured());
        if (found != wordFormats.constEnd())
            setFormat(match.capturedStart(), match.capturedLength(), *found);
    }
    apply(text, highlightingRules);
    setCurrentBlockState(0);
    colourStrings(text);
    apply(text, literalRules);
    // QMap iterates by ascending key, so a set added later wins over an earlier one. qAsConst
    // keeps the loop from detaching the map.
    for (const QVector<HighlightingRule> &rules : qAsConst(customRules))
        apply(text, rules);
    setCurrentBlockState(0);
    apply(text, {{preprocessorExpression, preprocessorFormat}});
    apply(text, {{lineCommentExpression, commentFormat}});

    int start = previousBlockState() == 1 ? 0 : text.indexOf(commentStartExpression);
    setCurrentBlockState(0);
    while (start >= 0) {
        const QRegularExpressionMatch end = commentEndExpression.match(text, start);
        int length;
        if (!end.hasMatch()) {
            // State 1 makes the next line start as a comment. An empty line inside the comment
            // also comes through here with length 0 and passes the state on.
            setCurrentBlockState(1);
            length = text.length() - start;
        } else {
            length = end.capturedStart() - start + 2;
        }
        setFormat(start, length, commentFormat);
        start = text.indexOf(commentStartExpression, start + length);
    }
    // Runs last so that blanks and tabs get the whitespace format inside comments and strings too.
    apply(text, {{whitespaceExpression, whitespaceFormat}});
}
