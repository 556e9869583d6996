// The script editor widget on the offscreen platform: its completion groups
// and their icons, the document properties, the colour rules that follow
// the project's word lists, include links and the completion pop-up.

#include "highlightcodes.h"
#include "scriptedittestaccess.h"
#include <common/scratchhome.h>
#include <designer_tools/script_common.h>
#include <designer_tools/script_edit.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

namespace {

// A script plug-in object as the plug-in loader hands it over.
class Pump : public TQPluginBaseScript
{
public:
    // blockAndPluginRules() expects this text to be coloured in the script once the object is in
    // edit.plugins and updateACPlugins() has run.
    QString name() const override { return QStringLiteral("Pump"); }
};

// The part of a character format that these tests compare. A default-constructed value stands for
// text without a foreground, so callers test colour.isValid() before they rely on bold.
struct Colour
{
    QColor colour;  // invalid: no colour
    bool bold = false;
};

// Line and column count from 0. The property is tested before the brush is read because
// foreground() on a format without one returns a default brush whose colour is black and valid.
// Uncoloured text would then pass for black text, and the isValid() checks in the tests would
// fail.
Colour colourAt(const ScriptEdit &edit, int line, int column)
{
    const QTextCharFormat format = HighlightCodes::formatAt(edit.document()->findBlockByNumber(line), column);
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return {};
    return {format.foreground().color(), format.fontWeight() == QFont::Bold};
}

// Replaces the text of the document the editor shows now and colours it with the rules known at
// this moment. Some tests set their words first and call this afterwards. Others call it first, to
// check that the setter re-colours text that is already there.
void show(ScriptEdit &edit, const QString &text)
{
    edit.document()->setPlainText(text);
    edit.rehighlight();
}

// Looks the tree up by object name among the editor's descendants and returns null if there is
// none. popupText() uses the result unchecked, so a test has to open the completion before it asks
// for the text.
QTreeWidget *popup(ScriptEdit &edit)
{
    return edit.findChild<QTreeWidget *>(QStringLiteral("_q_completion"));
}

// The pop-up as "Header: name, name; Header: ...".
QString popupText(ScriptEdit &edit)
{
    QStringList groups;
    QTreeWidget *tree = popup(edit);
    // The tree is flat: group headers and entries are both top-level items, and an entry belongs
    // to the header last seen above it. The order of the items is therefore part of the result.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tree->topLevelItem(i);
        // An item without user data is a header and starts a new string. Another item is appended
        // to the last string, so the first item has to be a header, or last() is called on an
        // empty list. The header "Project variables" followed by the entry "level" gives "Project
        // variables: level".
        if (!item->data(0, Qt::UserRole).isValid())
            groups << item->text(0) + QStringLiteral(":");
        else
            groups.last() += QLatin1Char(' ') + item->text(0).trimmed();
    }
    return groups.join(QStringLiteral("; "));
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() before each
// test function and data row. The tests make their own editor but share the TQRuntime singleton,
// so what one of them puts there has to be cleared for the next.
class tst_ScriptEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void groupIcons();
    void documentProperties_data();
    void documentProperties();
    void variablesRule();
    void projectWordsAreLiteral();
    void blockAndPluginRules();
    void formObjects();
    void deletedFormWidgetsAreSkipped();
    void scannedNamesAreColoured();
    void oneHighlighterForEveryDocument();
    void linkValidate();
    void includeLink_data();
    void includeLink();
    void ctrlClickFollowsLinks();
    void typingMathDotOpensThePopup();

private:
    // Held as a member so that it lives through all test functions and not just through
    // initTestCase(), which applies it.
    ScratchHome m_home;
};

void tst_ScriptEdit::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
    // unless the scratch home was applied.
    QVERIFY(m_home.apply());
}

// Puts the shared runtime back to an empty state. Without this the "Lamp" and "Sensor" objects or
// the project properties of one test would still be found by the editors of later ones. A test
// that stops early at a failed check is cleaned up after here too.
void tst_ScriptEdit::init()
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->formObjects.clear();
    runtime->serverData = TQL::ServerData();
    runtime->connection.setObjectName(QString());
}

void tst_ScriptEdit::groupIcons()
{
    ScriptEdit edit;
    for (const char *icon :
         {"code-keyword", "code-widget", "code-struct", "code-glob-var", "code-local-var", "code-var",
          "code-variable", "code-block", "code-union", "code-property", "code-function", "code-signal",
          "nbconnection", "code-project", "code-qt", "plugin"}) {
        const QString path = QStringLiteral(":/icons/%1.png").arg(QLatin1String(icon));
        // The pixmap is rendered because a QIcon made from a file name that does not exist need
        // not be null itself. The path is the failure message, so the missing icon is named.
        QVERIFY2(!QIcon(path).pixmap(16).isNull(), qPrintable(path));
    }
    // The pop-up shows the groups under their names.
    edit.setVariables({QStringLiteral("level")});
    show(edit, QStringLiteral("le"));
    // The cursor has to stand behind the two letters for them to count as the word being
    // completed. The names then offered begin with "le": the variable level and the keywords let
    // and length.
    edit.textEdit()->moveCursor(QTextCursor::End);
    edit.showCompletion();
    QVERIFY(edit.isCompletionVisible());
    QCOMPARE(popupText(edit), QStringLiteral("Project variables: level; Keywords: let length"));
    QTreeWidget *tree = popup(edit);
    // Item 0 is the header "Project variables", so this checks the icon of a group and not that of
    // an entry.
    QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());
}

void tst_ScriptEdit::documentProperties_data()
{
    // The column names and types have to agree with the QFETCH lines of documentProperties(). The
    // plain string literals in the rows are converted to QString by the stream operator of
    // QTestData.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("relative") << "lib/x.qs"
                              << "x";
    QTest::newRow("title up to the first dot") << "/p/main.test.qs"
                                               << "main";
    QTest::newRow("no suffix") << "scripts/boot"
                               << "boot";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ScriptEdit::documentProperties()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QTextDocument document;
    // A document that was never given a path reports an empty one, which cannot be told from a
    // path set to "" as in the last row.
    QCOMPARE(ScriptEdit::docPath(&document), QString());
    ScriptEdit::setDocPath(&document, path);
    QCOMPARE(ScriptEdit::docPath(&document), path);
    QCOMPARE(ScriptEdit::docTitle(&document), title);
    // The path is kept as a dynamic property of the document itself, so it goes with the document
    // from one editor to another. Renaming the property breaks this check.
    QCOMPARE(document.property("_path").toString(), path);
    // A null document is accepted by all three functions: setting does nothing and both getters
    // return an empty string. Callers can pass an editor's document on without testing it first.
    ScriptEdit::setDocPath(nullptr, path);
    QCOMPARE(ScriptEdit::docPath(nullptr), QString());
    QCOMPARE(ScriptEdit::docTitle(nullptr), QString());
}

void tst_ScriptEdit::variablesRule()
{
    ScriptEdit edit;
    show(edit, QStringLiteral("level = 1;"));
    // The text is already on show when the words arrive, and no rehighlight() follows. The colour
    // checked below therefore has to come from setVariables() itself.
    edit.setVariables({QStringLiteral("level")});
    // A rule number above 0 stands for a group that exists in the highlighter and 0 for no group,
    // in line with addCustomRule(), which returns 0 for an empty list.
    QVERIFY(ScriptEditTestAccess::rule(edit, QStringLiteral("variables")) > 0);
    const Colour c = colourAt(edit, 0, 0);
    QCOMPARE(c.colour, QColor(140, 80, 140));
    QVERIFY(c.bold);

    // An empty list has to take the old group away and re-colour the text. Otherwise names deleted
    // from the project would keep their colour.
    edit.setVariables({});
    QCOMPARE(ScriptEditTestAccess::rule(edit, QStringLiteral("variables")), 0);
    QVERIFY(!colourAt(edit, 0, 0).colour.isValid());
}

// Names from the project are escaped (a "." matches only a "."), while the
// editor's own ".log" rule keeps its pattern.
void tst_ScriptEdit::projectWordsAreLiteral()
{
    ScriptEdit edit;
    edit.setVariables({QStringLiteral("a.b"), QStringLiteral("c(d")});
    // The words start at columns 0 (a.b), 4 (axb), 8 (c(d), 12 (cxd), 16 (x.log) and 22 (xlog).
    // The checks below read single columns, so a change of this text moves their numbers.
    show(edit, QStringLiteral("a.b axb c(d cxd x.log xlog"));
    QCOMPARE(colourAt(edit, 0, 0).colour, QColor(140, 80, 140));
    QVERIFY(!colourAt(edit, 0, 4).colour.isValid());
    QCOMPARE(colourAt(edit, 0, 8).colour, QColor(140, 80, 140));  // cut at "(": "c"
    QVERIFY(!colourAt(edit, 0, 12).colour.isValid());
    // Column 17 is the dot and not the "x" before it: the pattern takes one character and then
    // "log", so in "x.log" the match covers columns 17 to 20.
    QCOMPARE(colourAt(edit, 0, 17).colour, QColor(114, 114, 222));  // "x.log"
    QCOMPARE(colourAt(edit, 0, 22).colour, QColor(114, 114, 222));  // "xlog" too
    QVERIFY(!colourAt(edit, 0, 22).bold);
}

void tst_ScriptEdit::blockAndPluginRules()
{
    TQRuntime *runtime = TQRuntime::instance();
    // The object names under the server data root are what setBlockObjects() turns into coloured
    // words. They are read when it is called, so the tree has to be filled before.
    runtime->serverData.root.addObject(QStringLiteral("Lamp"), TQL::Object());
    runtime->serverData.root.addObject(QStringLiteral("Sensor"), TQL::Object());
    ScriptEdit edit;
    Pump pump;
    edit.plugins.append(&pump);
    show(edit, QStringLiteral("Lamp Sensor Pump Math abs log\nlog"));
    edit.setBlockObjects();
    edit.updateACPlugins();
    QCOMPARE(colourAt(edit, 0, 0).colour, QColor(21, 130, 117));
    QCOMPARE(colourAt(edit, 0, 5).colour, QColor(21, 130, 117));
    QCOMPARE(colourAt(edit, 0, 12).colour, QColor(180, 30, 90));
    QVERIFY(colourAt(edit, 0, 12).bold);
    // The permanent rules: namespaces, Math functions, log.
    QCOMPARE(colourAt(edit, 0, 17).colour, QColor(130, 40, 180));
    QCOMPARE(colourAt(edit, 0, 22).colour, QColor(64, 128, 128));
    // "log" is bold, but the ".log" rule (any character, then "log")
    // takes it back to normal weight after a word and a blank.
    QCOMPARE(colourAt(edit, 0, 26).colour, QColor(114, 114, 222));
    QVERIFY(!colourAt(edit, 0, 26).bold);
    QCOMPARE(colourAt(edit, 1, 0).colour, QColor(114, 114, 222));
    QVERIFY(colourAt(edit, 1, 0).bold);

    // Rules are replaced, not added: the old names lose their colour.
    runtime->serverData.root.children.remove(QStringLiteral("Lamp"));
    edit.setBlockObjects();
    QVERIFY(!colourAt(edit, 0, 0).colour.isValid());
    // Sensor keeps its colour although the group was rebuilt, so the call replaces the word list
    // as a whole and does not just drop the group.
    QCOMPARE(colourAt(edit, 0, 5).colour, QColor(21, 130, 117));
}

void tst_ScriptEdit::formObjects()
{
    // The form is a local object and the parent of the four widgets below, which it deletes when
    // the function ends.
    QWidget form;
    auto *first = new QLabel(&form);
    first->setObjectName(QStringLiteral("title"));
    auto *second = new QLabel(&form);
    second->setObjectName(QStringLiteral("status"));
    auto *plain = new QWidget(&form);
    plain->setObjectName(QStringLiteral("panel"));
    auto *internal = new QWidget(&form);
    internal->setObjectName(QStringLiteral("qt_spacer"));
    TQRuntime *runtime = TQRuntime::instance();
    // Two labels are passed so that a class that occurs twice can be told from one that is
    // collected twice. The plain widgets and the form contribute no class with enumerators.
    runtime->setFormObjects({&form, first, second, plain, internal});
    runtime->serverData.projectProperties.addProperty(QStringLiteral("name"), QStringLiteral("Plant"));
    runtime->serverData.projectProperties.addProperty(QStringLiteral("floors"), 3);

    ScriptEdit edit;
    QObject &project = ScriptEditTestAccess::project(edit);
    // A property left from an earlier project. updateACObjects() has to remove it as well as add
    // the new ones, which is checked with "stale" further down.
    project.setProperty("stale", 1);
    show(edit, QStringLiteral("title qt_spacer Project"));
    edit.updateACObjects();

    // One entry per class with enumerators, collected once.
    QCOMPARE(ScriptEditTestAccess::widgetEnumClasses(edit), QStringList{QStringLiteral("QLabel")});
    // enumeratorCount() includes the enumerators of base classes, so the editor has to collect the
    // inherited ones too for the numbers to agree.
    QCOMPARE(ScriptEditTestAccess::widgetEnumCount(edit, QStringLiteral("QLabel")),
             QLabel::staticMetaObject.enumeratorCount());
    QCOMPARE(colourAt(edit, 0, 0).colour, QColor(100, 100, 10));
    QVERIFY(!colourAt(edit, 0, 6).colour.isValid());  // "qt_" names get no colour
    QCOMPARE(colourAt(edit, 0, 16).colour, QColor(0, 100, 0));
    QVERIFY(colourAt(edit, 0, 16).bold);
    QCOMPARE(project.property("name").toString(), QStringLiteral("Plant"));
    QCOMPARE(project.property("floors").toInt(), 3);
    QVERIFY(!project.property("stale").isValid());
    // ... but completion still offers them by name.
    const QList<QCodeEdit::ACGroup> answer = edit.autoCompletitionList({}, QStringLiteral("qt_"));
    // The group's number is checked along with its place in the list, so a changed group order
    // shows here and not as a puzzling difference in the entries.
    QCOMPARE(answer.at(1).first, 1);
    QCOMPARE(answer.at(1).second.size(), 1);
    QCOMPARE(answer.at(1).second.first().name, QStringLiteral("qt_spacer"));
    // The widgets die with the local form while the runtime lives on, so its list is emptied
    // before they go. If a check above fails and returns early, init() does this before the next
    // test.
    runtime->formObjects.clear();
}

// A form deleted before its widgets left the runtime's list (a closed
// window) leaves nothing to read.
void tst_ScriptEdit::deletedFormWidgetsAreSkipped()
{
    // Made with new so that it can be deleted in the middle of the test. The label is its child
    // and is deleted with it.
    auto *form = new QWidget;
    auto *label = new QLabel(form);
    label->setObjectName(QStringLiteral("gone"));
    // The list is filled while both widgets exist and is not touched after the deletion, so
    // updateACObjects() meets entries whose widgets are gone.
    TQRuntime::instance()->setFormObjects({form, label});
    ScriptEdit edit;
    edit.form = form;
    delete form;
    // The editor's form member becomes null by itself when the widget is deleted, so the code can
    // test it before use.
    QVERIFY(!edit.form);
    edit.updateACObjects();
    QVERIFY(ScriptEditTestAccess::widgetEnumClasses(edit).isEmpty());
    const QList<QCodeEdit::ACGroup> answer = edit.autoCompletitionList({}, QString());
    // The group for form objects stays in the answer with its number even when it has no entries.
    // The two calls below differ: asked for the members of a name that leads nowhere, the editor
    // returns no groups at all.
    QCOMPARE(answer.at(1).first, 1);
    QVERIFY(answer.at(1).second.isEmpty());
    QVERIFY(edit.autoCompletitionList({QStringLiteral("gone")}, QString()).isEmpty());
    QVERIFY(edit.autoCompletitionList({QStringLiteral("ui")}, QString()).isEmpty());
}

void tst_ScriptEdit::scannedNamesAreColoured()
{
    ScriptEdit edit;
    // QTimer becomes a coloured word through this list and Box through the scan of the text. Both
    // are expected in the same colour below.
    edit.setCreatableObjects({&QTimer::staticMetaObject});
    show(edit, QStringLiteral("function add(a, b) {}\nvar g = 1;\nclass Box {}\nadd(g); new QTimer; Box;"));
    // show() coloured the text before the declarations were known. parse() scans it, makes the
    // three groups and re-colours the text, as no other call stands between it and the checks.
    edit.parse();
    for (const QString &rule :
         {QStringLiteral("functions"), QStringLiteral("globals"), QStringLiteral("classes")})
        QVERIFY(ScriptEditTestAccess::rule(edit, rule) > 0);
    QCOMPARE(colourAt(edit, 3, 0).colour, QColor(0, 0, 96));
    QVERIFY(!colourAt(edit, 3, 0).bold);
    QCOMPARE(colourAt(edit, 3, 4).colour, QColor(100, 20, 20));
    QCOMPARE(colourAt(edit, 3, 12).colour, QColor(Qt::darkMagenta));
    QCOMPARE(colourAt(edit, 3, 20).colour, QColor(Qt::darkMagenta));
}

void tst_ScriptEdit::oneHighlighterForEveryDocument()
{
    ScriptEdit edit;
    edit.setVariables({QStringLiteral("level")});
    QTextDocument other;
    other.setPlainText(QStringLiteral("level"));
    // The word group was added while another document was on show. It has to work on the new one
    // too, since the rules belong to the highlighter and the highlighter moves with setDocument().
    edit.setDocument(&other);
    edit.rehighlight();
    QCOMPARE(ScriptEditTestAccess::highlighter(edit)->document(), &other);
    QCOMPARE(colourAt(edit, 0, 0).colour, QColor(140, 80, 140));
    // A null document does not detach the highlighter: it stays on the last real document with its
    // rules.
    edit.setDocument(nullptr);
    QCOMPARE(ScriptEditTestAccess::highlighter(edit)->document(), &other);
}

void tst_ScriptEdit::linkValidate()
{
    ScriptEdit edit;
    // This test and includeLink() rely on the include function being the first entry of
    // acFunctions(). The last entry serves as a built-in function that has no place in a script to
    // go to.
    QCodeEdit::ACEntry include = ScriptCommon::acFunctions().first();
    QCodeEdit::ACEntry plain = ScriptCommon::acFunctions().last();
    QCodeEdit::ACEntry scanned(QStringLiteral("function"), QStringLiteral("f()"), QString());
    // A position in the text is what makes a scanned entry a link. The include entry needs none,
    // because its target is read from the line.
    scanned.pos = 12;
    QVERIFY(edit.linkValidate(include));
    QVERIFY(edit.linkValidate(scanned));
    QVERIFY(!edit.linkValidate(plain));
    // Without a document there is no line to read and no text to jump in, so even the two entries
    // accepted above are refused.
    edit.setDocument(nullptr);
    for (const QCodeEdit::ACEntry &entry : {include, plain, scanned})
        QVERIFY(!edit.linkValidate(entry));
}

void tst_ScriptEdit::includeLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("path");
    QTest::newRow("include line") << "var a;\ninclude(\"lib/x.qs\")\n" << 1 << "lib/x.qs";
    QTest::newRow("indented include") << "  \tinclude(\"y.qs\")" << 0 << "y.qs";
    // "%1" is replaced by the temporary folder when the test runs. The folder is also the working
    // directory then, and a path inside it is expected back relative to it.
    QTest::newRow("absolute path inside the folder") << "include(\"%1/lib/z.qs\")" << 0 << "lib/z.qs";
    QTest::newRow("no include on the line") << "include(\"x.qs\")\nprint(1)" << 1 << "";
}

void tst_ScriptEdit::includeLink()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, path);
    QTemporaryDir dir;
    // The canonical path is used for both the script text and the working directory. If the
    // temporary folder were reached through a symbolic link, two spellings of it could keep the
    // absolute path from being recognised as inside.
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    ScriptEdit edit;
    // arg() is called just for the row that has a place marker, because QString::arg() prints a
    // warning when there is none.
    show(edit, text.contains(QLatin1String("%1")) ? text.arg(folder) : text);
    // A cursor made from a block stands at the start of that block. linkClicked() gets no position
    // of its own and works on the line of the editor's cursor.
    QTextCursor cursor(edit.document()->findBlockByNumber(line));
    edit.setTextCursor(cursor);
    QSignalSpy spy(&edit, &ScriptEdit::gotoDoc);
    edit.linkClicked(ScriptCommon::acFunctions().first());
    // Restored before the checks, because a failed QCOMPARE leaves the function at once and the
    // later tests would run in a folder that has been removed.
    QDir::setCurrent(previous);
    // The signal is sent once in the row without an include too, with an empty path. Receivers
    // have to expect that.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toString(), path);
    // An include leads to a document and to no place in it, which is reported as -1.
    QCOMPARE(spy.first().at(1).toInt(), -1);
}

// The gesture itself: Ctrl+click on a name in the text.
void tst_ScriptEdit::ctrlClickFollowsLinks()
{
    ScriptEdit edit;
    edit.resize(600, 300);
    edit.show();
    // The clicks below are aimed by the cursor rectangles of the laid out text, so the window has
    // to be on show first.
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTextDocument document;
    document.setPlainText(QStringLiteral("include(\"lib/x.qs\")\nfunction go(x) {}\ngo(1);"));
    ScriptEdit::setDocPath(&document, QStringLiteral("main.qs"));
    edit.setDocument(&document);
    // "go" can be followed after the scan has recorded where it is declared.
    edit.parse();
    QSignalSpy spy(&edit, &ScriptEdit::gotoDoc);

    // cursorRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // text edit around it. The rectangle is a thin bar at the left edge of the character, and two
    // pixels to the right put the click on the character itself.
    auto click = [&](int line, int column) {
        QTextCursor cursor(document.findBlockByNumber(line));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        const QRect rect = edit.textEdit()->cursorRect(cursor);
        QTest::mouseClick(edit.textEdit()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          rect.center() + QPoint(2, 0));
    };
    click(0, 2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("lib/x.qs"));
    QCOMPARE(spy.last().at(1).toInt(), -1);
    click(2, 0);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("main.qs"));
    QCOMPARE(spy.last().at(1).toInt(), document.toPlainText().indexOf(QLatin1String("go(x)")));
}

void tst_ScriptEdit::typingMathDotOpensThePopup()
{
    ScriptEdit edit;
    edit.resize(600, 400);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    // Sent as key events and not as inserted text, because the pop-up is expected to open from
    // typing the dot, without a call to showCompletion().
    QTest::keyClicks(edit.textEdit(), QStringLiteral("x = Math."));
    QVERIFY(edit.isCompletionVisible());
    // The expected names are taken from the same tables the editor uses, so a new Math function
    // needs no change here. What is pinned is the order and that the two groups hold nothing else.
    QStringList functions, constants;
    for (const QCodeEdit::ACEntry &entry : ScriptCommon::acMathFunc())
        functions << entry.name;
    for (const QCodeEdit::ACEntry &entry : ScriptCommon::acMathConst())
        constants << entry.name;
    QCOMPARE(popupText(edit), QStringLiteral("Functions: %1; Constants: %2")
                                  .arg(functions.join(QLatin1Char(' ')), constants.join(QLatin1Char(' '))));
    // The first entry is selected as soon as the list opens, so Return has something to insert
    // without a press of an arrow key.
    QCOMPARE(edit.currentCompletion().name, QStringLiteral("abs(x)"));

    // Written letters narrow the list; Return inserts the function.
    QTest::keyClicks(edit.textEdit(), QStringLiteral("sq"));
    // The letters are compared without regard to case: "sq" finds sqrt as well as SQRT1_2 and
    // SQRT2.
    QCOMPARE(popupText(edit), QStringLiteral("Functions: sqrt(x); Constants: SQRT1_2 SQRT2"));
    QTest::keyClick(edit.textEdit(), Qt::Key_Return);
    // The inserted name replaces the typed "sq", the brackets stay and the parameter name is
    // dropped. Return is used up by the pop-up and adds no line break.
    QCOMPARE(edit.document()->toPlainText(), QStringLiteral("x = Math.sqrt()"));
}

QTEST_MAIN(tst_ScriptEdit)
#include "tst_scriptedit.moc"
