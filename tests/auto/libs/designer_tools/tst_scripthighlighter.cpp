// The script highlighter on real documents: the colour of every character
// of the lines (see highlightcodes.h for the letters), block comments
// carried over lines, and custom word groups by id.

#include "highlightcodes.h"
#include <designer_tools/script_highlighter.h>

#include <QPlainTextDocumentLayout>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using namespace HighlightCodes;

namespace {

// A document laid out as the editor lays it out (edits re-colour only a
// document with a layout), with its own highlighter.
struct Fixture
{
    // Has to stay the first member: the layout below is constructed on it by its initialiser,
    // before the constructor body runs.
    QTextDocument document;
    // The document is the parent of its layout and deletes it, so there is no destructor here.
    QPlainTextDocumentLayout *layout = new QPlainTextDocumentLayout(&document);
    ScriptHighlighter *highlighter = nullptr;

    Fixture()
    {
        document.setDocumentLayout(layout);
        // Made after the layout is in place, so the highlighter starts on a document that is
        // already set up the way the editor's is.
        highlighter = new ScriptHighlighter(&document);
    }

    // A new QSyntaxHighlighter queues its first pass for the event loop, which does not run in
    // these tests. The direct call does the pass at once, so the formats can be read as soon as
    // this returns.
    void show(const QString &text)
    {
        document.setPlainText(text);
        highlighter->rehighlight();
    }
};

// A format that sets the weight and nothing else. It lets a test see that the caller's format
// reaches the text, independent of the code letter.
QTextCharFormat bold()
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    return format;
}

}  // namespace

// Each test makes its own Fixture, so rule ids start again from 1 and no groups are left over from
// the test before.
class tst_ScriptHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void colours_data();
    void colours();
    void commentAcrossThreeLines();
    void customGroupsById();
    void customRuleReturnsAndRemoval();
    void customWords_data();
    void customWords();
    void wordSetsMatchPatterns();
};

void tst_ScriptHighlighter::colours_data()
{
    // The expected string has as many characters as the text, with "|" for a line break. A dot is
    // a character without a code, and blanks have a code of their own, "w", even inside comments.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // one code per character, lines joined by "|"
    // One number for each line: 1 if the line ends inside a block comment and 0 if not. This is
    // what the highlighter hands to the next line.
    QTest::addColumn<QString>("states");

    QTest::newRow("closed comment, word, open comment") << "/*a*/ x /*b\nc*/ y /*d*/"
                                                        << "cccccw.wccc|cccw.wccccc"
                                                        << "1,0";
    QTest::newRow("/* inside a string opens a comment") << "s = \"a/*b\";\nt"
                                                        << ".w.wssccccc|c"
                                                        << "1,1";
    QTest::newRow("/* after // opens a comment") << "x // a /* b\ny"
                                                 << ".wccwcwccwc|c"
                                                 << "1,1";
    // The first six characters, from the quote to the colon, have the string code, and the five
    // from "//" on have the comment code. A line comment does not carry over, so the state is 0.
    QTest::newRow("// inside a string is a comment") << "u = \"http://x\";"
                                                     << ".w.wssssssccccc"
                                                     << "0";
    // The string needs its closing quote on the same line. Without one the quote and the "b" stay
    // plain.
    QTest::newRow("quote never closed") << "a = \"b"
                                        << ".w.w.."
                                        << "0";
    // A quote directly after a backslash does not end the string, so here it runs on to the quote
    // before "b". The plus sign gets the string code and the rest of the line stays plain.
    QTest::newRow("two backslashes before the closing quote") << "x = \"a\\\\\" + \"b\";"
                                                              << ".w.wssssswsws..."
                                                              << "0";
    QTest::newRow("string at the start of the line") << "\"ab\" + c"
                                                     << "ssssw.w."
                                                     << "0";
    // Strings carry no state from line to line, so neither half of this one is coloured and both
    // states are 0.
    QTest::newRow("backtick string over two lines") << "a = `x\ny`"
                                                    << ".w.w..|.."
                                                    << "0,0";
    // "S" marks the substitution from "$" to "}", and "s" the backticks around it. The digits
    // inside take "S" and not the number code, while the blanks keep "w".
    QTest::newRow("substitution with name, dot, bracket, sign") << "`${a.b[0] + 1}`"
                                                                << "sSSSSSSSSwSwSSs"
                                                                << "0";
    // The same form with quotes inside the braces falls back to the plain string code for all
    // eight characters.
    QTest::newRow("substitution with a quote is not bold") << "`${\"q\"}`"
                                                           << "ssssssss"
                                                           << "0";
    // A sign, a leading dot, an exponent and the suffix belong to the number. The 1 in "a1" does
    // not count, as it is part of a word.
    QTest::newRow("numbers") << "a1 -5 .5 1.5e3f 0x1F"
                             << "..wnnwnnwnnnnnnwnnnn"
                             << "0";
    QTest::newRow("binary number") << "b = 0b101;"
                                   << ".w.wnnnnn."
                                   << "0";
    QTest::newRow("regular expression with flags") << "r = /a+b/g;"
                                                   << ".w.wrrrrrr."
                                                   << "0";
    // The same text as the row above without the "g". The flag is what marks it as a regular
    // expression, so here it stays plain and cannot be mixed up with two divisions.
    QTest::newRow("regular expression without flags") << "r = /a+b/;"
                                                      << ".w.w......"
                                                      << "0";
    // The name after "function" has its own code, "F". The blank before the bracket does not keep
    // it from being seen as a declaration.
    QTest::newRow("declared function, blank before the bracket") << "function f (x) {"
                                                                 << "llllllllwFw...w."
                                                                 << "0";
    // The dot is coloured together with the method name: ".run" is four characters of "f".
    QTest::newRow("method call, blank before the bracket") << "a.run (1)"
                                                           << ".ffffw.n."
                                                           << "0";
    QTest::newRow("global function") << "print(v)"
                                     << "fffff..."
                                     << "0";
    // Strings are applied after the "#" comment, so "c" with its quotes has the string code
    // although it stands behind the mark.
    QTest::newRow("hash to the end, strings over it") << "a # b \"c\""
                                                      << ".whwhwsss"
                                                      << "0";
    QTest::newRow("keywords and language words") << "if (x) return new Map;"
                                                 << "kkw...wkkkkkkwkkkwlll."
                                                 << "0";
    QTest::newRow("tab is marked") << "\tvar"
                                   << "wlll"
                                   << "0";
    QTest::newRow("empty line after an open comment") << "/*\n\n*/"
                                                      << "cc||cc"
                                                      << "1,1,0";
}

// The colours and the states are compared separately because a wrong state on the last line would
// not show in the colours.
void tst_ScriptHighlighter::colours()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, states);
    Fixture f;
    f.show(text);
    QCOMPARE(HighlightCodes::document(f.document), expected);
    QCOMPARE(HighlightCodes::states(f.document), states);
}

void tst_ScriptHighlighter::commentAcrossThreeLines()
{
    Fixture f;
    f.show(QStringLiteral("a /* b\nc\nd */ e"));
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral(".wccwc|c|cwccw."));
    QCOMPARE(HighlightCodes::states(f.document), QStringLiteral("1,1,0"));

    // Closing the comment on the first line re-colours the lines after it.
    QTextCursor cursor(f.document.begin());
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral(" */"));
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral(".wccwcwcc|.|.w..w."));
    QCOMPARE(HighlightCodes::states(f.document), QStringLiteral("0,0,0"));
}

void tst_ScriptHighlighter::customGroupsById()
{
    Fixture f;
    // The word code and the format are separate arguments. The empty formats here leave the code
    // as the one difference between the two groups.
    const int a =
        f.highlighter->addCustomRule(QStringList{QStringLiteral("lamp")}, CustomA, QTextCharFormat());
    const int b = f.highlighter->addCustomRule(QStringList{QStringLiteral("lamp"), QStringLiteral("pump")},
                                               CustomB, QTextCharFormat());
    QCOMPARE(a, 1);
    QCOMPARE(b, 2);
    f.show(QStringLiteral("lamp pump print"));
    // The later group wins on a shared word; a built-in word beats both.
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral("BBBBwBBBBwfffff"));

    // Without the second group "lamp" falls back to the first one, which was there all the time,
    // and "pump" loses its code because no other group holds it.
    f.highlighter->removeCustomRule(b);
    f.highlighter->rehighlight();
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral("AAAAw....wfffff"));

    // Added again, the group gets a new, higher id and wins again.
    const int again =
        f.highlighter->addCustomRule(QStringList{QStringLiteral("lamp")}, CustomB, QTextCharFormat());
    QCOMPARE(again, 3);
    f.highlighter->rehighlight();
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral("BBBBw....wfffff"));

    // Group 3 still holds "lamp" at this point, so the new group with id 4 has to win over it. It
    // shares the code of the removed group 1, but nothing is taken over from that.
    f.highlighter->removeCustomRule(a);
    const int last = f.highlighter->addCustomRule(QStringList{QStringLiteral("lamp")}, CustomA, bold());
    QCOMPARE(last, 4);
    f.highlighter->rehighlight();
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral("AAAAw....wfffff"));
    // The weight comes from the format passed in, so it is applied along with the code and not in
    // place of it.
    QCOMPARE(formatAt(f.document.begin(), 0).fontWeight(), int(QFont::Bold));
}

void tst_ScriptHighlighter::customRuleReturnsAndRemoval()
{
    Fixture f;
    // An empty list makes no group in either overload. The 0 it returns can be stored like an id
    // and handed to removeCustomRule() later, where it has no effect, as is the case with an id
    // that was not given out.
    QCOMPARE(f.highlighter->addCustomRule(QStringList(), CustomA, QTextCharFormat()), 0);
    QCOMPARE(f.highlighter->addCustomRule(QList<QCodeEdit::ACEntry>(), CustomA, QTextCharFormat()), 0);
    f.highlighter->removeCustomRule(0);
    f.highlighter->removeCustomRule(42);
    // A list of empty words still takes an id; ids are never reused.
    QCOMPARE(f.highlighter->addCustomRule(QStringList{QString()}, CustomA, QTextCharFormat()), 1);
    f.highlighter->removeCustomRule(1);
    // The scanner's entries carry the parameter list in the name. The word is cut at the bracket,
    // so "add(a, b)" colours "add" in the call "add(1)", where the parameters differ.
    const QList<QCodeEdit::ACEntry> entries{
        QCodeEdit::ACEntry(QStringLiteral("function"), QStringLiteral("add(a, b)"), QString())};
    QCOMPARE(f.highlighter->addCustomRule(entries, CustomA, QTextCharFormat()), 2);
    f.show(QStringLiteral("add(1)"));
    QCOMPARE(HighlightCodes::document(f.document), QStringLiteral("AAA.n."));
}

void tst_ScriptHighlighter::customWords_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // An underscore counts as a word character, so "on_" is another word, just as "one" and "xon"
    // are. The first and the last "on" have the edges of the line as their boundaries.
    QTest::newRow("whole words only") << QStringList{"on"} << "on one xon on_ on"
                                      << "AAw...w...w...wAA";
    // The blank before the bracket is cut off with the list. If it stayed, "go(x)" would not
    // match.
    QTest::newRow("cut at the parameter list") << QStringList{"go (a, b)"} << "go(x)"
                                               << "AA...";
    // The dot stands for one character of any kind: "xlog" is taken whole, and in "a.log" the
    // match starts at the dot and leaves the "a" plain.
    QTest::newRow("unescaped word keeps its meaning") << QStringList{".log"} << "xlog a.log"
                                                      << "AAAAw.AAAA";
    QTest::newRow("escaped word is literal") << QStringList{"a\\.b"} << "a.b axb"
                                             << "AAAw...";
    // The broken word is dropped by itself. The good word in the same list still gets its colour,
    // and the group gets an id.
    QTest::newRow("pattern that does not compile never matches") << QStringList{"a[", "ok"} << "a[ ok"
                                                                 << "..wAA";
    QTest::newRow("digits and underscores") << QStringList{"_x1", "b2"} << "_x1 b2"
                                            << "AAAwAA";
    // The text is "t", an e with an acute accent, "t". The accented letter ends a word, so both
    // letters "t" are whole words.
    QTest::newRow("letters beyond ASCII are no word characters")
        << QStringList{"t"} << QString::fromUtf8("t\xc3\xa9t") << "A.A";
}

void tst_ScriptHighlighter::customWords()
{
    QFETCH(QStringList, words);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Fixture f;
    QVERIFY(f.highlighter->addCustomRule(words, CustomA, QTextCharFormat()) > 0);
    f.show(text);
    QCOMPARE(HighlightCodes::document(f.document), expected);
}

// Identifier words are looked up by word, other words keep a pattern: the
// same text coloured through patterns only must come out the same. "w{1}"
// is not an identifier, so it takes the pattern path with "\bw{1}\b",
// which matches what "\bw\b" matches.
void tst_ScriptHighlighter::wordSetsMatchPatterns()
{
    // The fixed seed gives the same words and lines in each run, so a failure can be repeated.
    QRandomGenerator random(40);
    // The words overlap on purpose: some are parts of others, one differs just in case, "1x"
    // starts with a digit, and "var" is a word the highlighter knows itself.
    const QStringList vocabulary{"lamp", "Lamp", "lamp2", "la",  "amp", "_p",
                                 "x1",   "1x",   "pump",  "p_u", "var"};
    // The last two separators, "1" and "_", are word characters. They join neighbours into longer
    // words, such as "lamp_pump", in which neither name may be coloured.
    const QStringList separators{" ", ".", "(", ")", "-", "+", "\t", ", ", QString::fromUtf8("\xc3\xa9"),
                                 "1", "_"};
    QStringList words1, words2, wrapped1, wrapped2;
    for (const QString &w : vocabulary) {
        (random.bounded(2) ? words1 : words2) << w;
    }
    for (const QString &w : qAsConst(words1))
        wrapped1 << w + QStringLiteral("{1}");
    for (const QString &w : qAsConst(words2))
        wrapped2 << w + QStringLiteral("{1}");
    // Puts "lamp" into the second group whichever group the random split chose. If it is in the
    // first as well, both highlighters have to let the later group win. If it is already in the
    // second, it is there twice, which must make no difference.
    words2 << QStringLiteral("lamp");
    wrapped2 << QStringLiteral("lamp{1}");

    // Both fixtures get their groups in the same order with the same codes and formats, so the way
    // the words are looked up is the one thing that differs.
    Fixture bySet, byPattern;
    bySet.highlighter->addCustomRule(words1, CustomA, QTextCharFormat());
    bySet.highlighter->addCustomRule(words2, CustomB, bold());
    byPattern.highlighter->addCustomRule(wrapped1, CustomA, QTextCharFormat());
    byPattern.highlighter->addCustomRule(wrapped2, CustomB, bold());

    QStringList lines;
    for (int l = 0; l < 200; ++l) {
        QString line;
        // bounded(12) gives 0 to 11, so a line has 1 to 12 words and no line is empty.
        const int tokens = 1 + random.bounded(12);
        for (int t = 0; t < tokens; ++t)
            line += vocabulary.at(random.bounded(vocabulary.size()))
                    + separators.at(random.bounded(separators.size()));
        lines << line;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    bySet.show(text);
    byPattern.show(text);
    int coloured = 0;
    QTextBlock a = bySet.document.begin();
    QTextBlock b = byPattern.document.begin();
    for (; a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
        // The length of a block counts its closing separator, which is no character of the line,
        // hence the minus one.
        for (int i = 0; i < a.length() - 1; ++i) {
            const QTextCharFormat fa = formatAt(a, i);
            const QTextCharFormat fb = formatAt(b, i);
            // The whole formats are compared, so a difference in weight is found even where the
            // code letters agree. The message gives both for each side.
            if (fa != fb)
                QFAIL(qPrintable(QStringLiteral("line %1 column %2 of \"%3\": %4 %5 / %6 %7")
                                     .arg(a.blockNumber())
                                     .arg(i)
                                     .arg(a.text())
                                     .arg(code(fa))
                                     .arg(fa.fontWeight())
                                     .arg(code(fb))
                                     .arg(fb.fontWeight())));
            coloured += code(fa) == QLatin1Char('A') || code(fa) == QLatin1Char('B') ? 1 : 0;
        }
    }
    // The loop stops when either document runs out of lines. Both have to be at their end, or the
    // rest of the longer one was not compared.
    QVERIFY(!a.isValid() && !b.isValid());
    // Guards against an empty success: two highlighters that colour nothing would agree on every
    // character.
    QVERIFY2(coloured > 100, "the text holds project words");
}

QTEST_MAIN(tst_ScriptHighlighter)
#include "tst_scripthighlighter.moc"
