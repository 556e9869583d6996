// The script editor's scanner: the functions, top-level variables and
// classes of a script and of the scripts it includes, open documents before
// files, include cycles, and files it must not read or cannot read whole.

#include "scriptedittestaccess.h"
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <designer_tools/script_edit.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Entries = QList<QCodeEdit::ACEntry>;

// "type|name|hint|pos|path" per entry.
QStringList describe(const Entries &entries)
{
    // The scan order is kept, so tests that compare this list also check the order in which the
    // documents were scanned.
    QStringList out;
    for (const QCodeEdit::ACEntry &e : entries)
        out << QStringLiteral("%1|%2|%3|%4|%5").arg(e.type, e.name, e.hint).arg(e.pos).arg(e.path);
    return out;
}

QStringList names(const Entries &entries)
{
    QStringList out;
    for (const QCodeEdit::ACEntry &e : entries)
        out << e.name + QLatin1Char('@') + e.path;
    return out;
}

// A folder of script files that is the working directory while it lives.
class ScriptFolder
{
public:
    // The old working directory is read in the initialiser list, before the body changes it. The
    // canonical path has no symbolic links in it, so paths the tests build from the current
    // directory have one spelling.
    ScriptFolder()
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(QDir(m_dir.path()).canonicalPath());
    }
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time QTemporaryDir removes it.
    ~ScriptFolder() { QDir::setCurrent(m_previous); }

    // A relative name is resolved against the working directory and so lands in this folder while
    // the object lives. includes() also passes absolute names.
    bool write(const QString &name, const QByteArray &text) const { return TestFiles::writeFile(name, text); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// The editor showing a document of its own with the text and path given.
struct Shown
{
    ScriptEdit edit;
    QTextDocument document;

    // The path is set before the editor gets the document, and the entries of the scan carry it.
    // parse() is left to the test, which may first want to connect to the editor's signals.
    explicit Shown(const QString &text, const QString &path = QStringLiteral("main.qs"))
    {
        document.setPlainText(text);
        ScriptEdit::setDocPath(&document, path);
        edit.setDocument(&document);
    }
};

}  // namespace

// The results are read through ScriptEditTestAccess after parse(). Tests that need files on disk
// make a ScriptFolder first, since includes are looked up from the working directory.
class tst_ScriptScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finders_data();
    void finders();
    void sameAsOneWholePattern_data();
    void sameAsOneWholePattern();
    void noDocumentNoScan();
    void includes_data();
    void includes();
    void openDocumentWinsOverItsFile();
    void filesThatAreNotRead();
    void deepNestingEndsTheScan();
    void longLineBeforeADeclaration();

private:
    ScratchHome m_home;
};

void tst_ScriptScan::initTestCase()
{
    QVERIFY(m_home.apply());
}

void tst_ScriptScan::finders_data()
{
    // The rows hold the place of a name as text and not as a number. finders() turns it into an
    // index, so a row can be edited without counting characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");  // "type|name|hint|pos" with pos "@text" = index of that text

    // The hint is the line before without the slashes and blanks in front. The position is that of
    // the name: 19 characters of comment, a line break and "function " put "add" at 29.
    QTest::newRow("comment line gives the hint")
        << "// Adds two numbers\nfunction add(a, b) {\n  return a + b;\n}"
        << "functions" << QStringList{"function|add(a, b)|Adds two numbers|@add(a, b) {"};
    // The line before is taken just when the declaration starts its own line. The two blanks here
    // leave the hint empty.
    QTest::newRow("blanks before function: no hint") << "var x;\n  function f(x) {}"
                                                     << "functions" << QStringList{"function|f(x)||@f(x) {"};
    // The line is taken as a whole, code included. The slashes are dropped only where the line
    // starts with them.
    QTest::newRow("the line before, whatever it holds")
        << "x = 1; // one\nfunction g() {}"
        << "functions" << QStringList{"function|g()|x = 1; // one|@g()"};
    // The line break is removed from the parameter list, so the name is the single line "h(a, b)",
    // while the position is still that of "h" in the original text.
    QTest::newRow("parameter list over two lines") << "function h(a,\n b) {}"
                                                   << "functions" << QStringList{"function|h(a, b)||@h(a"};
    QTest::newRow("blank between name and bracket") << "function k (v) {}"
                                                    << "functions" << QStringList{"function|k(v)||@k (v)"};
    // The hint of b() is "{}", which is what is left of the line before after a() and its
    // brackets. The part that was already matched does not come back as a hint.
    QTest::newRow("declarations on consecutive lines are all found")
        << "function a() {}\nfunction b() {}\nfunction c() {}"
        << "functions" << QStringList{"function|a()||@a()", "function|b()|{}|@b()", "function|c()|{}|@c()"};
    // "functional" begins with the keyword but is a longer word, and "f(1)" has no keyword at all.
    QTest::newRow("a call is no declaration") << "f(1);\nfunctional(2);"
                                              << "functions" << QStringList{};
    QTest::newRow("class with comment") << "// A box\nclass Box extends Base {}"
                                        << "classes" << QStringList{"class|Box|A box|@Box"};
    QTest::newRow("class after blanks") << "x;\n  class Pair {}"
                                        << "classes" << QStringList{"class|Pair||@Pair"};
    QTest::newRow("variable types")
        << "var t = TQL.newTimer();\nlet n = -5;\nconst s = 'x';\nvar o = {a: 1};\nvar w = new Widget(1);\n"
           "var z;\nvar q"
        << "variables" << QStringList{"QTimer|t||@t =", "Number|n||@n =", "String|s||@s =", "Object|o||@o =",
                                      "Widget|w||@w =", "???|z||@z;",     "Object|q||@q"};
    // The known TQL calls give the type of the object they make. For another call the word before
    // the dot stands in, so "other.make()" gives "other".
    QTest::newRow("more variable types")
        << "var a = [1];\nvar d = \"x\";\nvar tpl = `y`;\nvar b = false;\nvar p = +2;\nvar f = .5;\n"
           "var st = TQL.newSingleTimer(g);\nvar qu = TQL.newQuery();\nvar tm = TQL.newTimeMeasurer();\n"
           "var made = other.make();"
        << "variables"
        << QStringList{"Array|a||@a =",
                       "String|d||@d =",
                       "String|tpl||@tpl =",
                       "Boolean|b||@b =",
                       "Number|p||@p =",
                       "Number|f||@f =",
                       "TQLScriptSingleTimer|st||@st =",
                       "TQLScriptQuery|qu||@qu =",
                       "TQLScriptTimeMeasurer|tm||@tm =",
                       "other|made||@made ="};
    // Text inside braces is skipped, however deep. The object literal of cfg is skipped the same
    // way, so its key "var" does not turn into a variable.
    QTest::newRow("only the top level")
        << "function f() {\n  var inner = 1;\n  if (x) { let deeper = 2; }\n}\nvar outer = true;\n"
           "var cfg = {\n  var: 1\n};"
        << "variables" << QStringList{"Boolean|outer||@outer", "Object|cfg||@cfg"};
    // A brace without its partner encloses nothing, so the text behind it counts as top level and
    // "b" is found.
    QTest::newRow("brace never closed") << "var a = 1;\nfunction f() {\n  var b = 2;"
                                        << "variables" << QStringList{"Number|a||@a =", "Number|b||@b ="};
}

void tst_ScriptScan::finders()
{
    QFETCH(QString, text);
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    Shown shown(text);
    shown.edit.parse();
    // A list name other than "functions" or "classes" selects the variables, so a misspelt one in
    // a row shows as a wrong result and not as an error.
    const Entries entries = list == QLatin1String("functions") ? ScriptEditTestAccess::functions(shown.edit)
                            : list == QLatin1String("classes") ? ScriptEditTestAccess::classes(shown.edit)
                                                               : ScriptEditTestAccess::variables(shown.edit);
    QStringList want;
    for (const QString &row : qAsConst(expected)) {
        // The fields are split at "|", so neither a name nor a hint in the rows may contain that
        // character.
        QStringList fields = row.split(QLatin1Char('|'));
        const QString needle = fields.at(3).mid(1);
        // indexOf() finds the first place, so a text that occurs twice could point to the wrong
        // one. This is why some rows give more than the bare name, such as "z;" or "g()".
        QVERIFY2(text.count(needle) == 1, qPrintable(needle));
        fields[3] = QString::number(text.indexOf(needle));
        // The path is the default one that Shown gives its document.
        want << fields.join(QLatin1Char('|')) + QStringLiteral("|main.qs");
    }
    QCOMPARE(describe(entries), want);
}

// Declarations and their comments are found with the declaration patterns
// alone; on scripts whose declarations are not on consecutive lines that is
// what the one whole pattern with the line before it gives.
void tst_ScriptScan::sameAsOneWholePattern_data()
{
    QTest::addColumn<QString>("file");
    // TQL_DEMO_SCRIPT has to be defined by the build as a string literal, since QStringLiteral
    // takes nothing else.
    QTest::newRow("demo") << QStringLiteral(TQL_DEMO_SCRIPT);
    QTest::newRow("lamp") << TestFiles::dataFile(QStringLiteral("lamp.qs"));
    QTest::newRow("library") << TestFiles::dataFile(QStringLiteral("lib/util.qs"));
}

void tst_ScriptScan::sameAsOneWholePattern()
{
    QFETCH(QString, file);
    const QString text = QString::fromUtf8(TestFiles::readFixture(file));
    // Makes sure that the fixture was read and has something to find. Two empty lists would
    // compare equal.
    QVERIFY(text.contains(QLatin1String("function")));
    Shown shown(text);
    shown.edit.parse();

    // The reference: one pattern run over the whole text. The numbers name the capture groups,
    // group 1 being the line before, and 0 for the parameters means that the pattern has none.
    auto whole = [&](const QString &pattern, int name, int parameters) {
        QStringList out;
        QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Joins a match that spans lines and trims it, the same treatment that the finders()
            // rows expect of names and hints.
            auto flat = [](QString s) { return s.remove(QLatin1Char('\n')).trimmed(); };
            out << QStringLiteral("%1%2|%3|%4")
                       .arg(m.captured(name), parameters ? flat(m.captured(parameters)) : QString(),
                            flat(m.captured(1)))
                       .arg(m.capturedStart(name));
        }
        return out;
    };
    // Brings the editor's entries into the form the lambda above produces, "name|hint|pos", so the
    // lists can be compared as they are.
    auto mine = [](const Entries &entries) {
        QStringList out;
        for (const QCodeEdit::ACEntry &e : entries)
            out << QStringLiteral("%1|%2|%3").arg(e.name, e.hint).arg(e.pos);
        return out;
    };
    // The comment slashes stand outside group 1, so the hint comes without them. Group 2 is the
    // name and group 3 the parameter list with its brackets, which may hold line breaks but no
    // semicolon.
    const QStringList functions = whole(
        QStringLiteral(R"((?:\/\/\s*)?(.*\n)?(?:\bfunction\b)\s*(\b\w+\b)\s*(\((?:[^;()]*?)\)))"), 2, 3);
    QVERIFY(!functions.isEmpty());
    QCOMPARE(mine(ScriptEditTestAccess::functions(shown.edit)), functions);
    QCOMPARE(mine(ScriptEditTestAccess::classes(shown.edit)),
             whole(QStringLiteral(R"((?:\/\/\s*)?(.*\n)?(?:\bclass\b)\s*(\b\w+\b))"), 2, 0));
}

void tst_ScriptScan::noDocumentNoScan()
{
    Shown shown(QStringLiteral("function f() {}"));
    shown.edit.parse();
    QCOMPARE(ScriptEditTestAccess::functions(shown.edit).size(), 1);
    // The first scan found f(). The same count after the second parse() shows that a missing
    // document does not empty the lists, so completion can still offer the names.
    shown.edit.setDocument(nullptr);
    shown.edit.parse();  // keeps the last scan
    QCOMPARE(ScriptEditTestAccess::functions(shown.edit).size(), 1);
}

void tst_ScriptScan::includes_data()
{
    QTest::addColumn<QStringList>("files");  // "name=text", "\n" written as "\\n"
    QTest::addColumn<QString>("path");       // of the shown script; "/" first: inside the folder
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("functions");  // name@path in scan order

    // The shown script includes b.qs, which includes a.qs again. The path is already known as
    // scanned, so fa() is listed once and the scan ends.
    QTest::newRow("include cycle: each scanned once")
        << QStringList{"b.qs=include(\"a.qs\")\\nfunction fb() {}"} << "a.qs"
        << "include(\"b.qs\")\nfunction fa() {}" << QStringList{"fa()@a.qs", "fb()@b.qs"};
    // The shown script has an absolute path here and the include a relative one. They have to be
    // recognised as one file, or fa() would appear a second time.
    QTest::newRow("the shown script's file is not read again")
        << QStringList{"b.qs=include(\"a.qs\")\\nfunction fb() {}"} << "/a.qs"
        << "include(\"b.qs\")\nfunction fa() {}" << QStringList{"fa()@/a.qs", "fb()@b.qs"};
    // The entries carry the path of the file that was found, with the suffix and the folder, and
    // not the text in the include. The second include is indented and is followed too.
    QTest::newRow("suffix added, include folder searched")
        << QStringList{"lib.qs=function fl() {}", "include/deep.qs=function fd() {}"} << "main.qs"
        << "include(\"lib\")\n  include(\"deep\")" << QStringList{"fl()@lib.qs", "fd()@include/deep.qs"};
    QTest::newRow("missing include skipped, the next one read")
        << QStringList{"b.qs=function fb() {}"} << "main.qs"
        << "include(\"none.qs\")\ninclude(\"b.qs\")" << QStringList{"fb()@b.qs"};
    // Order: main.qs itself, then b.qs, then a.qs, which b.qs includes. The second include of b.qs
    // adds nothing, and "./a.qs" is reported as "a.qs".
    QTest::newRow("one file under two path texts is read once")
        << QStringList{"b.qs=include(\"./a.qs\")\\nfunction fb() {}", "a.qs=function fa() {}"} << "main.qs"
        << "include(\"b.qs\")\ninclude(\"./b.qs\")\nfunction fm() {}"
        << QStringList{"fm()@main.qs", "fb()@b.qs", "fa()@a.qs"};
    // An include counts at the start of a line, after blanks at most, and with its path in quotes.
    // b.qs exists, so an include followed by mistake would show up as fb().
    QTest::newRow("not an include: inside a line, or without quotes")
        << QStringList{"b.qs=function fb() {}"} << "main.qs"
        << "x; include(\"b.qs\")\ninclude(b.qs)" << QStringList{};
    QTest::newRow("text ends at a zero byte")
        << QStringList{"b.qs=function fb() {}\\0function hidden() {}"} << "main.qs"
        << "include(\"b.qs\")" << QStringList{"fb()@b.qs"};
}

void tst_ScriptScan::includes()
{
    QFETCH(QStringList, files);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QFETCH(QStringList, functions);
    ScriptFolder folder;
    for (const QString &file : qAsConst(files)) {
        // The first "=" separates the name from the text, which may have more of them.
        const int eq = file.indexOf(QLatin1Char('='));
        QByteArray text = file.mid(eq + 1).toUtf8();
        // The zero byte is given as a byte array of length 1, because the literal "\0" would be
        // read as an empty C string and the mark would just vanish.
        text.replace("\\n", "\n").replace("\\0", QByteArray(1, '\0'));
        QVERIFY(folder.write(file.left(eq), text));
    }
    // The shown script is on disk too, as saved.
    const QString here = QDir::currentPath();
    const QString shownPath = path.startsWith(QLatin1Char('/')) ? here + path : path;
    // If this file did not exist, the rows that include the shown script could not tell a file
    // that is recognised and skipped from one that is missing.
    QVERIFY(folder.write(shownPath, shown.toUtf8()));
    // The folder is not known before the test runs, so "fa()@/a.qs" in a row becomes "fa()@" with
    // the folder and "/a.qs" behind it.
    for (QString &f : functions)
        f.replace(QLatin1String("@/"), QLatin1Char('@') + here + QLatin1Char('/'));
    Shown s(shown, shownPath);
    s.edit.parse();
    QCOMPARE(names(ScriptEditTestAccess::functions(s.edit)), functions);
}

void tst_ScriptScan::openDocumentWinsOverItsFile()
{
    ScriptFolder folder;
    // The names in the file differ from those in the open document, so the result shows which of
    // the two was scanned.
    QVERIFY(folder.write(QStringLiteral("lib.qs"), "function stale() {}\nvar old = 1;"));
    QVERIFY(folder.write(QStringLiteral("other.qs"), "function fromFile() {}"));
    QTextDocument open;
    open.setPlainText(QStringLiteral("function fresh() {}\nvar unsaved = 'x';\ninclude(\"main.qs\")"));
    ScriptEdit::setDocPath(&open, QStringLiteral("lib.qs"));

    Shown shown(QStringLiteral("include(\"lib.qs\")\ninclude(\"other.qs\")"));
    QStringList asked;
    // The answer comes back through the pointer argument. The connection has to be direct, because
    // the editor reads the pointer as soon as the signal returns.
    connect(
        &shown.edit, &ScriptEdit::requestDocByPath, &shown.edit,
        [&](const QString &path, QTextDocument **ret) {
            asked << path;
            // The editor hands over a null pointer, and leaving it null means that no such
            // document is open. other.qs is left like that and is read from its file. A failed
            // check here leaves just the lambda, not the test.
            QCOMPARE(*ret, nullptr);
            if (path == ScriptEdit::docPath(&open))
                *ret = &open;
            else if (path == ScriptEdit::docPath(&shown.document))
                *ret = &shown.document;
        },
        Qt::DirectConnection);
    shown.edit.parse();
    // An include is followed before the next one in the same document: main.qs, named in lib.qs,
    // is asked for ahead of other.qs. The answer for it is the shown document, which has been
    // scanned and is not scanned again.
    QCOMPARE(asked, (QStringList{"lib.qs", "main.qs", "other.qs"}));
    QCOMPARE(names(ScriptEditTestAccess::functions(shown.edit)),
             (QStringList{"fresh()@lib.qs", "fromFile()@other.qs"}));
    // The position counts in the open document: 19 characters and a line break for the first line,
    // then "var ", which makes 24.
    QCOMPARE(describe(ScriptEditTestAccess::variables(shown.edit)),
             QStringList{QStringLiteral("String|unsaved||24|lib.qs")});
}

// Includes that name a FIFO, a device or a file larger than the editor
// reads are skipped at once; the scan goes on with the next include.
void tst_ScriptScan::filesThatAreNotRead()
{
    ScriptFolder folder;
    // Opening a FIFO for reading waits until somebody writes to it. Nobody does here, so a scan
    // that opened it the plain way would hang the test.
    QVERIFY(::mkfifo("pipe.qs", 0600) == 0);
    // One byte over the limit, the smallest size that is refused. The declaration is at the very
    // start, so reading just the allowed part of the file would find it and fail the test.
    QByteArray big(int(ScriptEdit::MaxIncludeBytes) + 1, ' ');
    // The text is 18 bytes long and replaces 18 blanks, so the size stays as it is.
    big.replace(0, 18, "function tooBig(){");
    QVERIFY(folder.write(QStringLiteral("big.qs"), big));
    // Exactly the limit, the largest size that is read.
    QByteArray fits(int(ScriptEdit::MaxIncludeBytes), ' ');
    // Line breaks at multiples of 65536 split the blanks into shorter lines. The last one is at 63
    // * 65536 = 4128768, so the limit has to stay above that number for this loop to write inside
    // the array.
    for (int i = 1; i < 64; ++i)
        fits[i * 65536] = '\n';
    fits.replace(0, 17, "function fits() {");
    QVERIFY(folder.write(QStringLiteral("fits.qs"), fits));
    QVERIFY(folder.write(QStringLiteral("last.qs"), "function last() {}"));

    Shown shown(QStringLiteral("include(\"pipe.qs\")\ninclude(\"/dev/zero\")\ninclude(\"big.qs\")\n"
                               "include(\"fits.qs\")\ninclude(\"last.qs\")"));
    shown.edit.parse();
    // The two files behind the refused ones are both listed, so a refused include does not end the
    // scan of the document that names it.
    QCOMPARE(names(ScriptEditTestAccess::functions(shown.edit)),
             (QStringList{"fits()@fits.qs", "last()@last.qs"}));
}

// Braces nested deeper than the pattern engine follows end the scan of that
// document: what was found before stays, nothing crashes, and the other
// documents are scanned.
void tst_ScriptScan::deepNestingEndsTheScan()
{
    ScriptFolder folder;
    QVERIFY(folder.write(QStringLiteral("b.qs"), "var fromB = 1;"));
    // This many opening braces followed by as many closing ones form one balanced block, so the
    // text has a correct end and the depth is the one difficulty in it.
    const int depth = 200000;
    const QString deep = QString(depth, QLatin1Char('{')) + QString(depth, QLatin1Char('}'));
    QTextDocument nested;
    nested.setPlainText(QStringLiteral("var before = 1;\n") + deep
                        + QStringLiteral("\nvar after = 2;\nfunction f() {}"));
    ScriptEdit::setDocPath(&nested, QStringLiteral("nested.qs"));

    Shown shown(QStringLiteral("include(\"nested.qs\")\ninclude(\"b.qs\")\nvar top = 'x';"));
    // Supplies the nested document without a file. For b.qs the pointer is left null, so that one
    // is read from the folder.
    connect(
        &shown.edit, &ScriptEdit::requestDocByPath, &shown.edit,
        [&](const QString &path, QTextDocument **ret) {
            if (path == QLatin1String("nested.qs"))
                *ret = &nested;
        },
        Qt::DirectConnection);
    shown.edit.parse();
    // Where the pattern engine follows that deep (no JIT stack limit), the
    // document is scanned whole.
    const QStringList variables = names(ScriptEditTestAccess::variables(shown.edit));
    // The variable behind the braces tells which of the two outcomes applies. If it is found, the
    // function behind it has to be found as well. If not, both are missing. "before" and "fromB"
    // are expected either way.
    if (variables.contains(QStringLiteral("after@nested.qs"))) {
        QCOMPARE(variables,
                 (QStringList{"top@main.qs", "before@nested.qs", "after@nested.qs", "fromB@b.qs"}));
        QCOMPARE(names(ScriptEditTestAccess::functions(shown.edit)), QStringList{"f()@nested.qs"});
    } else {
        QCOMPARE(variables, (QStringList{"top@main.qs", "before@nested.qs", "fromB@b.qs"}));
        QVERIFY(ScriptEditTestAccess::functions(shown.edit).isEmpty());
    }

    // Shallow nesting is followed.
    nested.setPlainText(QStringLiteral("var before = 1;\n") + QString(1000, QLatin1Char('{'))
                        + QString(1000, QLatin1Char('}')) + QStringLiteral("\nvar after = 2;"));
    // The same document is scanned again with other text. The exact list below also shows that a
    // scan replaces the earlier results and does not add to them.
    shown.edit.parse();
    QCOMPARE(names(ScriptEditTestAccess::variables(shown.edit)),
             (QStringList{"top@main.qs", "before@nested.qs", "after@nested.qs", "fromB@b.qs"}));
}

// The line before a declaration is its comment however long it is (a
// packed library).
void tst_ScriptScan::longLineBeforeADeclaration()
{
    QString line;
    // Gives 40000 * 5 = 200000 characters without a line break.
    for (int i = 0; i < 40000; ++i)
        line += QStringLiteral("x(y) ");
    Shown shown(line + QStringLiteral("\nfunction after(z) {}\nclass C {}"));
    shown.edit.parse();
    QCOMPARE(names(ScriptEditTestAccess::functions(shown.edit)), QStringList{"after(z)@main.qs"});
    // The hint is the complete line, not shortened. Just the blank at its end is trimmed.
    QCOMPARE(ScriptEditTestAccess::functions(shown.edit).first().hint, line.trimmed());
    // The class after the function is still found, so the long line does not end the scan.
    QCOMPARE(names(ScriptEditTestAccess::classes(shown.edit)), QStringList{"C@main.qs"});
}

QTEST_MAIN(tst_ScriptScan)
#include "tst_scriptscan.moc"
