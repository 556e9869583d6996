// Script text: include expansion and its table, the rewrites of older
// idioms, and error lines mapped back through nested includes.

#include <script_engine/tqlscriptengine.h>

#include <common/testfiles.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using IncPart = TQLScriptEngine::IncPart;

// Feeds script text to TQLScriptEngine and checks the expanded text, the include table, and the
// file and line that errors are reported at. Most cases load text from a string, with small
// include files written to one temporary directory; the nested-include cases run a project from
// the test data and provoke real runtime errors. Tests that need an engine build their own, so
// what carries over between them is the files in that directory.
class TestScriptText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void workedExample();
    void noInclude();
    void mapsBeforeLoad();
    void selfInclude();
    void includeLeadingText_data();
    void includeLeadingText();
    void nestedIncludesMapErrors_data();
    void nestedIncludesMapErrors();
    void missingInclude();

    void prepareScriptPrefix();
    void rewrites_data();
    void rewrites();

private:
    // Shared by all tests and removed with the test object. A file written by one test stays
    // visible to later ones, so a new test needs a file name of its own or must rewrite the file.
    QTemporaryDir m_dir;
};

void TestScriptText::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, which could not write their include
    // files.
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<TQLScriptEngine::IncPart>();
}

void TestScriptText::workedExample()
{
    // main.qs: a, include of lib, b; lib.qs: x, y.
    QVERIFY(TestFiles::writeFile(m_dir.filePath("lib.qs"), "x\ny"));
    TQLScriptEngine engine;
    engine.scriptDirectory = QDir(m_dir.path());
    engine.loadFromText("a\ninclude(\"lib\")\nb", "main.qs");

    // The found path depends on the temporary directory, so it is taken from the table and only
    // its end is checked. With too short a table, value() gives a default entry and the next check
    // fails instead of an index going out of range.
    const QString lib = engine.includeTable().value(1).file;
    QVERIFY(lib.endsWith("/lib.qs"));
    const QVector<IncPart> expected{{1, 0, "main.qs"}, {2, 1, lib}, {4, 1, "main.qs"}};
    QCOMPARE(engine.includeTable(), expected);
    // Only the end is compared, which leaves room for a prefix such as the one prepareScript puts
    // on the first line.
    QVERIFY(engine.scriptText().endsWith("a\nx\ny\nb"));
    QCOMPARE(engine.mapLine(3), qMakePair(lib, 2));
    QCOMPARE(engine.mapLine(4), qMakePair(QStringLiteral("main.qs"), 3));
    QCOMPARE(engine.mapLine(1), qMakePair(QStringLiteral("main.qs"), 1));
    // The included text is kept under the path it was found at.
    QCOMPARE(engine.scripts().value(lib), QStringLiteral("x\ny"));
    // The main script is kept as it was given, with its include statement unexpanded.
    QCOMPARE(engine.scripts().value("main.qs"), QStringLiteral("a\ninclude(\"lib\")\nb"));
}

void TestScriptText::noInclude()
{
    TQLScriptEngine engine;
    engine.loadFromText("var a = 1;\n", "plain.qs");
    QCOMPARE(engine.includeTable(), (QVector<IncPart>{{1, 0, "plain.qs"}}));
    QCOMPARE(engine.mapLine(7), qMakePair(QStringLiteral("plain.qs"), 7));
}

void TestScriptText::mapsBeforeLoad()
{
    TQLScriptEngine engine;
    // With an empty include table the line comes back unchanged, under the file name "?".
    QCOMPARE(engine.mapLine(5), qMakePair(QStringLiteral("?"), 5));

    QSignalSpy errors(&engine, &TQLScriptEngine::error);
    engine.emitError(5, "boom", QString());
    QCOMPARE(errors.count(), 0);  // delivered through the event queue
    // Runs the event loop until the signal comes or two seconds pass. The signal's arguments are
    // line, file and message, in that order.
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.at(0).at(0).toInt(), 5);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("?"));
}

void TestScriptText::selfInclude()
{
    QVERIFY(TestFiles::writeFile(m_dir.filePath("self.qs"), "include(\"self\")\n"));
    TQLScriptEngine engine;
    engine.scriptDirectory = QDir(m_dir.path());
    const QString expanded = engine.processScriptIncludes("include(\"self\")\n", "self.qs");
    // The file includes itself, so only a limit ends the expansion; the statement reached at the
    // limit stays in the text.
    QCOMPARE(expanded.count("include(\"self\")"), 1);
    // 100 expansions, each adding the file's line end after the statement.
    QCOMPARE(expanded.count('\n'), 101);
    // Each expansion adds two entries, one for the included file and one for the return to the
    // file around it: 201 in all.
    QCOMPARE(engine.includeTable().size(), 1 + 2 * 100);
}

// A statement is expanded when nothing but blanks or tabs stands before it on its line.
void TestScriptText::includeLeadingText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("expanded");
    QTest::newRow("blanks") << "   include(\"inc\")" << true;
    QTest::newRow("tabs") << "\t\tinclude(\"inc\")" << true;
    QTest::newRow("trailing text stays") << "include(\"inc\") // note" << true;
    QTest::newRow("comment") << "// include(\"inc\")" << false;
    QTest::newRow("code before") << "x; include(\"inc\")" << false;
    QTest::newRow("other word") << "myinclude(\"inc\")" << false;
}

void TestScriptText::includeLeadingText()
{
    QFETCH(QString, line);
    QFETCH(bool, expanded);
    QVERIFY(TestFiles::writeFile(m_dir.filePath("inc.qs"), "var included = 1;"));
    TQLScriptEngine engine;
    engine.scriptDirectory = QDir(m_dir.path());
    const QString text = engine.processScriptIncludes("var a;\n" + line + "\n", "m.qs");
    QCOMPARE(text.contains("var included = 1;"), expanded);
    // An expanded statement must also vanish from the text, not merely have the file's content
    // added beside it.
    QCOMPARE(text.contains("include(\"inc\")"), !expanded);
}

// Rows give the function to call and the place in its own source file where it fails. They cover
// the text before, inside and after each level of include, so a wrong subtraction after a return
// from a nested file shows up.
void TestScriptText::nestedIncludesMapErrors_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::newRow("main before includes") << "failMainTop"
                                          << "main.qs" << 3;
    QTest::newRow("first include") << "failUtil"
                                   << "util.qs" << 4;
    QTest::newRow("nested include") << "failDeep"
                                    << "deep.qs" << 3;
    QTest::newRow("first include after nested") << "failUtilLate"
                                                << "util.qs" << 7;
    QTest::newRow("main after includes") << "failMainEnd"
                                         << "main.qs" << 9;
}

void TestScriptText::nestedIncludesMapErrors()
{
    QFETCH(QString, function);
    QFETCH(QString, file);
    QFETCH(int, line);

    const QString data = TestFiles::dataFile(QStringLiteral("includes"));
    TQLScriptEngine engine;
    engine.scriptDirectory = QDir(data);
    TQL::ServerProject project;
    project.mainScript = "main.qs";
    engine.loadFromProject(project);
    // Connected before start(), so an error while starting would also be counted and break the
    // count of one below.
    QSignalSpy errors(&engine, &TQLScriptEngine::error);
    QVERIFY(engine.start());
    QCOMPARE(engine.call("sum", {2, 3}).toInt(), 5);  // defined in the nested file

    engine.call(function, {});
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.count(), 1);
    // Only the name is compared, since an included file is reported under the path it was found
    // at.
    QCOMPARE(QFileInfo(errors.at(0).at(1).toString()).fileName(), file);
    QCOMPARE(errors.at(0).at(0).toInt(), line);
    // The rest of the message is worded by the JavaScript engine, so only the error type is
    // checked.
    QVERIFY(errors.at(0).at(2).toString().startsWith("TypeError"));
}

void TestScriptText::missingInclude()
{
    TQLScriptEngine engine;
    engine.scriptDirectory = QDir(m_dir.path());
    engine.loadFromText("var a = 1;\ninclude(\"nope\")\ninclude(\"inc\")\n", "main.qs");
    // Expansion stops at the missing file.
    QVERIFY(engine.scriptText().contains("include(\"inc\")"));

    // Made after loading, yet it still receives the error about the missing file. That error names
    // the file as the statement wrote it, and is reported against the script holding the
    // statement.
    QSignalSpy errors(&engine, &TQLScriptEngine::error);
    QVERIFY(!engine.start());
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("URIError: Can`t find file \"nope\""));
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("main.qs"));
}

void TestScriptText::prepareScriptPrefix()
{
    // The prefix contains no line break, so the script's own line numbers do not shift.
    QCOMPARE(TQLScriptEngine::prepareScript("a\nb"), QStringLiteral("'use strict'; var global = this; a\nb"));
}

// The rewrites work on plain text, so they also apply inside comments and string literals. The
// history functions get quotes round their first argument even when it has them already, but a
// definition after "function" is left alone.
void TestScriptText::rewrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("newTimer") << "var t = TQL.newTimer(); // TQL.newTimer()"
                              << "var t = new QTimer(); // new QTimer()";
    QTest::newRow("newTimer in string") << "s = \"TQL.newTimer()\""
                                        << "s = \"new QTimer()\"";
    QTest::newRow("signature removed") << "ui.s[\"valueChanged(int)\"].connect(f);"
                                       << "ui.s[\"valueChanged\"].connect(f);";
    QTest::newRow("two signatures") << "a[\"clicked(bool)\"].connect(f); b[\"toggled(bool)\"].connect(g);"
                                    << "a[\"clicked\"].connect(f); b[\"toggled\"].connect(g);";
    QTest::newRow("plain name unchanged") << "ui.b[\"clicked\"].connect(f);"
                                          << "ui.b[\"clicked\"].connect(f);";
    QTest::newRow("history bare argument") << "historyAll(v);"
                                           << "historyAll(\"v\");";
    QTest::newRow("history two arguments") << "historyLast(t, 10);"
                                           << "historyLast(\"t\", 10);";
    QTest::newRow("history quoted twice") << "historyPredict(\"t\")"
                                          << "historyPredict(\"\"t\"\")";
    QTest::newRow("history definition") << "function historyAll(v) {}"
                                        << "function historyAll(v) {}";
    QTest::newRow("history without parenthesis") << "var historyAll = 1;"
                                                 << "var historyAll = 1;";
}

void TestScriptText::rewrites()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString prefix = QStringLiteral("'use strict'; var global = this; ");
    QCOMPARE(TQLScriptEngine::prepareScript(text), prefix + expected);
}

QTEST_MAIN(TestScriptText)
#include "tst_tqlscripttext.moc"
