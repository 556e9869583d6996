// The sketch colouring and completion: lines coloured as a sketch shows
// them (the formats the highlighter leaves on each character), block
// comments across lines, the custom rule sets, and the completion groups
// for the scope before the cursor.
#include <Arduino/arduinocodeedit.h>
#include <Arduino/arduinohighlighter.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// The format the highlighter left on the character at position pos of
// line block.
QTextCharFormat formatAt(QTextDocument &document, int block, int pos)
{
    // A syntax highlighter puts its formats in the layout of each line and leaves the document's
    // own character formats alone, so this is the place to look for them.
    const QTextBlock line = document.findBlockByNumber(block);
    for (const QTextLayout::FormatRange &range : line.layout()->formats())
        if (pos >= range.start && pos < range.start + range.length)
            return range.format;
    // A character outside all ranges gets an empty format, which the callers recognise by its
    // missing properties.
    return QTextCharFormat();
}

// Gives the text colour as #rrggbb, or an empty string where none is set. The property has to be
// asked for first: an unset brush reports black, which is also the real colour of the constants.
QString colourAt(QTextDocument &document, int block, int pos)
{
    const QTextCharFormat format = formatAt(document, block, pos);
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name() : QString();
}

}  // namespace

// Runs the highlighter on plain documents without a window and reads back the formats it leaves,
// then asks the code editor for its completion groups. The colour tests share one order: attach
// the highlighter, set the text, rehighlight, look. The two halves meet in the highlighter's word
// tables, which are also the source of some of the expected completion lists.
class tst_ArduinoHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void tables()
    {
        // The sizes are fixed so that a word lost or added by accident is noticed. A deliberate
        // change to a table has to be made here as well.
        QCOMPARE(ArduinoHighlighter::typeWords().size(), 30);
        QCOMPARE(ArduinoHighlighter::keywordWords().size(), 85);
        QCOMPARE(ArduinoHighlighter::constantWords().size(), 41);
        QCOMPARE(ArduinoHighlighter::functionWords().size(), 34);
        const QStringList constants = ArduinoHighlighter::constantWords();
        // The order counts too: indexes 17 to 20 hold the N1 settings from 5 to 8 bits, and the N2
        // group starts at 21.
        QCOMPARE(constants.mid(17, 5),
                 (QStringList{"SERIAL_5N1", "SERIAL_6N1", "SERIAL_7N1", "SERIAL_8N1", "SERIAL_5N2"}));
        QCOMPARE(constants.last(), QStringLiteral("SERIAL_8O2"));
    }

    // Each row: a line, the text to look at in it (its first occurrence
    // from the column given), the colour expected there ("" for none) and
    // the weight (-1: not set).
    void colours_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<int>("weight");
        QTest::newRow("type") << "int x = 0x1F;"
                              << "int" << 0 << "#0057ae" << -1;
        QTest::newRow("hex number") << "int x = 0x1F;"
                                    << "0x1F" << 0 << "#b18102" << -1;
        // Weights are on QFont's scale, where 50 is normal and 75 bold. A 50 means that the normal
        // weight was set on purpose, unlike -1.
        QTest::newRow("function word") << "digitalWrite(13, HIGH);"
                                       << "digitalWrite" << 0 << "#4040c0" << 50;
        QTest::newRow("constant") << "digitalWrite(13, HIGH);"
                                  << "HIGH" << 0 << "#000000" << 75;
        QTest::newRow("Qt class") << "QString s;"
                                  << "QString" << 0 << "#800080" << -1;
        // The word begins with the keyword "if" but must stay plain, since words match only as a
        // whole.
        QTest::newRow("no part of a word") << "int iffy = 1;"
                                           << "iffy" << 0 << "" << -1;
        // The name gets its colour from the word "function" before it; "blink" is in none of the
        // rules by itself.
        QTest::newRow("definition") << "function blink(x)"
                                    << "blink" << 0 << "#000060" << 75;
        QTest::newRow("binary") << "byte b = 0b101;"
                                << "0b101" << 0 << "#b18102" << -1;
        QTest::newRow("string") << "Serial.print(\"a\\n\");"
                                << "\"a" << 0 << "#c00000" << -1;
        // The sketch holds a backslash and an n here. The escape takes its own colour inside the
        // string, over the one the string gave it.
        QTest::newRow("escape in a string") << "Serial.print(\"a\\n\");"
                                            << "\\n"
                                            << 0 << "#924c9d" << -1;
        QTest::newRow("char literal") << "char c = 'x';"
                                      << "'x'" << 0 << "#b18102" << -1;
        // A quote that is never closed on the line colours nothing.
        QTest::newRow("open string") << "print(\"abc);"
                                     << "abc" << 0 << "" << -1;
        QTest::newRow("escaped quote opens nothing") << "x = \\\"abc\\\";"
                                                     << "abc" << 0 << "" << -1;
        // A quote with no character before it still opens a string, even though an escaping
        // backslash is looked for in front of a quote.
        QTest::newRow("string in column one") << "\"abc\" + y"
                                              << "abc\"" << 0 << "#c00000" << -1;
        QTest::newRow("preprocessor") << "#include <EEPROM.h>"
                                      << "EEPROM" << 0 << "#006e28" << -1;
        // HIGH is bold as a constant, but here no weight is set: the comment's format replaces the
        // earlier one and is not merged with it.
        QTest::newRow("line comment") << "x = 1; // int HIGH"
                                      << "HIGH" << 0 << "#a0a0a4" << -1;
        QTest::newRow("comment inside a string") << "s = \"http://x.org\";"
                                                 << "x.org" << 0 << "#a0a0a4" << -1;
        QTest::newRow("block comment") << "a /* int */ b"
                                       << "int" << 0 << "#a0a0a4" << -1;
        // Normal colouring starts again behind the closing mark; the type is found at column 10.
        QTest::newRow("after block comment") << "a /* x */ int"
                                             << "int" << 6 << "#0057ae" << -1;
        // Blanks have a colour of their own, so they are not left without a format.
        QTest::newRow("blank") << "int  x"
                               << " " << 0 << "#d2d2d2" << -1;
    }
    void colours()
    {
        QFETCH(QString, line);
        QFETCH(QString, word);
        QFETCH(int, from);
        QTextDocument document;
        ArduinoHighlighter highlighter(&document);
        document.setPlainText(line);
        // Colours the whole document before it returns, so the formats can be read without running
        // an event loop.
        highlighter.rehighlight();
        // Only the first character of the word is looked at. A row that is about the middle or end
        // of something must therefore choose its word to start there.
        const int at = line.indexOf(word, from);
        QVERIFY(at >= 0);
        QTEST(colourAt(document, 0, at), "colour");
        QFETCH(int, weight);
        const QTextCharFormat format = formatAt(document, 0, at);
        QCOMPARE(format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : -1, weight);
    }

    void blockComments()
    {
        QTextDocument document;
        ArduinoHighlighter highlighter(&document);
        document.setPlainText(QStringLiteral("int a; /* open\nint b;\nend */ int c;\nint d;"));
        highlighter.rehighlight();
        QCOMPARE(document.findBlockByNumber(0).userState(), 1);
        QCOMPARE(document.findBlockByNumber(1).userState(), 1);
        QCOMPARE(document.findBlockByNumber(2).userState(), 0);
        QCOMPARE(colourAt(document, 0, 0), QStringLiteral("#0057ae"));
        QCOMPARE(colourAt(document, 1, 0), QStringLiteral("#a0a0a4"));
        QCOMPARE(colourAt(document, 2, 4), QStringLiteral("#a0a0a4"));  // the closing "*/"
        QCOMPARE(colourAt(document, 2, 7), QStringLiteral("#0057ae"));
        QCOMPARE(colourAt(document, 3, 0), QStringLiteral("#0057ae"));
        QVERIFY(formatAt(document, 1, 0).fontItalic());
    }

    void customRules()
    {
        QTextDocument document;
        ArduinoHighlighter highlighter(&document);
        // A set without words still uses up a number: it gets 0, and the next set gets 1.
        QCOMPARE(highlighter.addCustomRule({}, Qt::red, QTextCharFormat()), 0);
        QCOMPARE(highlighter.nextId(), 1);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        // Of "ledOn(x)" only the part before the bracket is matched, so ledOn(1) is coloured too.
        // The empty entry must match nothing.
        QCOMPARE(highlighter.addCustomRule({"ledOn(x)", "", "blinker"}, QColor(0x12, 0x34, 0x56), bold), 1);
        QCOMPARE(highlighter.addCustomRule({"blinker"}, QColor(0x65, 0x43, 0x21), QTextCharFormat()), 2);
        document.setPlainText(QStringLiteral("ledOn(1); blinker; ledOnce;"));
        highlighter.rehighlight();
        QCOMPARE(colourAt(document, 0, 0), QStringLiteral("#123456"));
        QCOMPARE(formatAt(document, 0, 0).fontWeight(), int(QFont::Bold));
        QCOMPARE(colourAt(document, 0, 10), QStringLiteral("#654321"));  // the later set wins
        // Column 19 is the start of ledOnce, which contains ledOn but is another word and stays
        // plain.
        QCOMPARE(colourAt(document, 0, 19), QString());
        // With set 2 gone, the colour of set 1 shows again on blinker, as that set has the word
        // too. A number that was never given out, such as 99, must be ignored.
        highlighter.removeCustomRule(2);
        highlighter.removeCustomRule(99);
        highlighter.rehighlight();
        QCOMPARE(colourAt(document, 0, 10), QStringLiteral("#123456"));
    }

    void completionWithoutScope_data()
    {
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing") << "";
        QTest::newRow("d") << "d";
        QTest::newRow("SERIAL_8") << "SERIAL_8";
        // Nothing matches, yet all six groups must still be returned, just without entries.
        QTest::newRow("none") << "zzz";
    }
    void completionWithoutScope()
    {
        QFETCH(QString, written);
        ArduinoCodeEdit edit;
        const auto groups = edit.autoCompletitionList({}, written);
        QList<int> ids;
        for (const auto &group : groups)
            ids << group.first;
        // These are the group numbers in the order they are returned. A position in the list is
        // not its number: position 1 holds group 0, and position 5 holds group 2.
        QCOMPARE(ids, (QList<int>{4, 0, 1, 3, 5, 2}));
        QVERIFY(groups.at(0).second.isEmpty());
        // Indexed by position in the result, not by group number. Positions 0 and 4 are empty
        // here: the first group has no entries, and the functions are checked on their own below.
        // Of the 30 type words only the first 24 are offered.
        const QList<QStringList> tables{
            {},
            {"as",        "break",  "case",      "catch",    "class",    "continue", "default",
             "delete",    "do",     "else",      "enum",     "explicit", "false",    "friend",
             "in",        "inline", "namespace", "new",      "null",     "operator", "private",
             "protected", "public", "return",    "struct",   "template", "this",     "throw",
             "true",      "try",    "typedef",   "typename", "typeof",   "union",    "virtual"},
            ArduinoHighlighter::typeWords().mid(0, 24),
            ArduinoHighlighter::constantWords(),
            {},
            {"EEPROM", "Serial", "String"}};
        for (int g : {0, 1, 2, 3, 5}) {
            QStringList expected;
            // The expected names are filtered with the editor's own matchWritten(), so this checks
            // the words and their order but not the matching rule itself.
            for (const QString &word : tables.at(g))
                if (QCodeEdit::matchWritten(word, written))
                    expected << word;
            QStringList names;
            for (const auto &entry : groups.at(g).second) {
                names << entry.name;
                // Each entry carries a name and nothing else: no position, link, type or hint.
                QCOMPARE(entry.pos, -1);
                QVERIFY(entry.link.isEmpty() && entry.type.isEmpty() && entry.hint.isEmpty());
            }
            if (g != 4)
                QCOMPARE(names, expected);
        }
        // Functions: sorted by character code, so the loops come last.
        QStringList functions;
        for (const auto &entry : groups.at(4).second)
            functions << entry.name;
        // The function list is compared only when nothing is written. Its 38 entries are four more
        // than functionWords() holds.
        if (written.isEmpty()) {
            QCOMPARE(functions.size(), 38);
            QCOMPARE(functions.first(), QStringLiteral("abs(x)"));
            QCOMPARE(functions.last(), QStringLiteral("while ( )"));
        }
    }

    void completionAfterScope_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("entries");
        // A numbered port such as Serial2 gets members just as Serial does: 18 in full, and 5 once
        // "r" has been written.
        QTest::newRow("Serial2") << QStringList{"Serial2"} << "" << 18;
        QTest::newRow("Serial, r") << QStringList{"Serial"} << "r" << 5;
        QTest::newRow("EEPROM") << QStringList{"EEPROM"} << "" << 5;
        // An entry count of -1 stands for no group at all, which is expected for an object without
        // a member list and for a scope of more than one word.
        QTest::newRow("Wire") << QStringList{"Wire"} << "" << -1;
        QTest::newRow("two words") << QStringList{"Serial", "x"} << "" << -1;
    }
    void completionAfterScope()
    {
        QFETCH(QStringList, scope);
        QFETCH(QString, written);
        QFETCH(int, entries);
        ArduinoCodeEdit edit;
        const auto groups = edit.autoCompletitionList(scope, written);
        if (entries < 0) {
            QVERIFY(groups.isEmpty());
            // Stops here because first() must not be called on an empty list.
            return;
        }
        QCOMPARE(groups.size(), 1);
        // Members of an object come back as group 5, the number the functions have when there is
        // no scope.
        QCOMPARE(groups.first().first, 5);
        QCOMPARE(groups.first().second.size(), entries);
        // The first name shows which member list was chosen. The "r" row is left out, as its first
        // entry depends on the filter.
        if (scope.first() == QLatin1String("EEPROM"))
            QCOMPARE(groups.first().second.first().name, QStringLiteral("read(address)"));
        else if (written.isEmpty())
            QCOMPARE(groups.first().second.first().name, QStringLiteral("available()"));
    }
};

QTEST_MAIN(tst_ArduinoHighlighter)
#include "tst_arduinohighlighter.moc"
