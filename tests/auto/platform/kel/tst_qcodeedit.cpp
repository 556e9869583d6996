// The code editor: scope and matching, the grouped completion pop-up and
// what it inserts, the link gesture, documents, parse after an idle pause.

#include <kel/qcodeedit.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

namespace {

// A small language: two objects with members, a function, a keyword.
class Editor : public QCodeEdit
{
public:
    // The ids given here are the ones the groups from autoCompletitionList refer to. The kind
    // decides what an insert adds: an ACFunction entry goes in with brackets, an ACNamespace entry
    // with a dot.
    Editor()
    {
        registerAutoCompletitionClass(0, ACPlain, "Keywords", QIcon());
        registerAutoCompletitionClass(1, ACNamespace, "Objects", QIcon());
        registerAutoCompletitionClass(2, ACFunction, "Functions", QIcon());
    }

    // Hands back the whole list whatever was written, so narrowing it to the written word is the
    // editor's work. Id 0 comes twice at the top level to show that groups with the same id are
    // merged under one header.
    QList<ACGroup> autoCompletitionList(const QStringList &scope, const QString &written) const override
    {
        asked.append({scope, written});
        if (scope.isEmpty())
            return {{2, {ACEntry("function", "setup(pin, mode)", ""), ACEntry("function", "stop()", "")}},
                    {0, {ACEntry("", "set", "keyword"), ACEntry("", "return", "")}},
                    {1, {ACEntry("object", "ui", ""), ACEntry("object", "serial", "")}},
                    {0, {ACEntry("", "select", "")}}};
        // The only scope with members. The position given to button1 is what makes linkValidate
        // accept it; "return" keeps the default position and is turned down in linkGesture.
        if (scope == QStringList{"ui"}) {
            ACEntry button("QPushButton", "button1", "");
            button.pos = 12;
            return {{1, {button}}};
        }
        return {};
    }
    void parse() override { ++parses; }
    void documentUnset() override { calls << "unset"; }
    void documentChanged(QTextDocument *document) override
    {
        calls << (document ? QStringLiteral("changed") : QStringLiteral("changed to none"));
    }
    bool linkValidate(const ACEntry &entry) override
    {
        calls << "validate " + entry.name;
        return entry.pos >= 0;
    }
    void linkClicked(const ACEntry &entry) override { calls << "clicked " + entry.name; }

    void type(const QString &text) { QTest::keyClicks(textEdit(), text); }
    // Finds the tree by its object name, so the name here must match the one the editor sets.
    // popupTexts uses the result directly and needs the pop-up to exist.
    QTreeWidget *popup() const { return findChild<QTreeWidget *>("_q_completion"); }
    // Headers and entries are both top-level rows, so one flat loop gives them in the order shown.
    QStringList popupTexts() const
    {
        QStringList texts;
        for (int i = 0; i < popup()->topLevelItemCount(); ++i)
            texts << popup()->topLevelItem(i)->text(0).trimmed();
        return texts;
    }

    // Mutable because the list query is const. Each query appends its scope and written word, so
    // last() is the newest one.
    mutable QList<QPair<QStringList, QString>> asked;
    int parses = 0;
    // One shared log for all the callbacks, so a test can check their order as well as their
    // number.
    QStringList calls;
};

}  // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class tst_QCodeEdit : public QObject
{
    Q_OBJECT

private slots:
    void splitScope_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QString>("written");
        QTest::newRow("member chain") << "ui.button1.se" << QStringList{"ui", "button1"} << "se";
        // The text ends in a dot, so the word being written is empty and all of the name before
        // the dot is scope. The "x = " in front does not belong to the chain.
        QTest::newRow("after a dot") << "x = Math." << QStringList{"Math"} << "";
        QTest::newRow("top level") << "var a = ab" << QStringList() << "ab";
        QTest::newRow("nothing") << "" << QStringList() << "";
        // What stands before the dot is a bracket, not a name. The scope is then one empty string,
        // which differs from the empty list of the top level: the word is a member of something
        // unknown, so top-level entries must not be offered.
        QTest::newRow("after a call") << "f().le" << QStringList{""} << "le";
        QTest::newRow("blank ends the chain") << "a .b" << QStringList{""} << "b";
        // Letters, digits, underscores and the dollar sign all belong to a name; the dots alone
        // split this text, into two scope parts and the word "c_3".
        QTest::newRow("digits and underscores") << "_a1.$b2.c_3" << QStringList{"_a1", "$b2"} << "c_3";
    }
    void splitScope()
    {
        QFETCH(QString, text);
        QString written;
        // The call also fills written, so this check has to come before the one on written.
        QTEST(QCodeEdit::splitScope(text, &written), "scope");
        QTEST(written, "written");
    }

    void matchWritten_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("match");
        QTest::newRow("prefix") << "setup(pin)"
                                << "se" << true;
        QTest::newRow("any case") << "digitalWrite"
                                  << "DIGITALw" << true;
        // An empty word matches everything, which is what lets the members of "ui" show right
        // after the dot.
        QTest::newRow("empty written") << "loop"
                                       << "" << true;
        // The word has to stand at the start of the candidate: "reset" holds "set", but only from
        // its third letter.
        QTest::newRow("inside is no match") << "reset"
                                            << "set" << false;
        QTest::newRow("longer written") << "set"
                                        << "setup" << false;
    }
    void matchWritten()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, written);
        QTEST(QCodeEdit::matchWritten(candidate, written), "match");
    }

    // Typing a word opens the pop-up with the matching entries, one group
    // per id in the order the ids first came, empty groups left out.
    void popupGroupsAndInserts()
    {
        Editor editor;
        editor.resize(400, 300);
        editor.show();
        // Waits until the window is really on screen, since the checks below ask what is visible.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.type("s");
        // One letter is too little to open the pop-up by typing; the second one opens it.
        QVERIFY(!editor.isCompletionVisible());
        editor.type("e");
        QVERIFY(editor.isCompletionVisible());
        QCOMPARE(editor.asked.last(), qMakePair(QStringList(), QString("se")));
        // Of the full list "stop()", "return" and "ui" do not start with "se" and drop out.
        // "select" came in a later group but shares id 0 with "set", so it lands under the same
        // Keywords header, ahead of Objects.
        QCOMPARE(editor.popupTexts(), QStringList({"Functions", "setup(pin, mode)", "Keywords", "set",
                                                   "select", "Objects", "serial"}));
        // Row 0 is a header, so the selection starts on the first real entry below it.
        QCOMPARE(editor.currentCompletion().name, QStringLiteral("setup(pin, mode)"));

        // A function goes in with its brackets, the cursor inside.
        QTest::keyClick(editor.textEdit(), Qt::Key_Return);
        QVERIFY(!editor.isCompletionVisible());
        QCOMPARE(editor.textEdit()->toPlainText(), QStringLiteral("setup()"));
        // "setup(" is six characters long, so position 6 lies between the brackets. The typed "se"
        // was replaced and the parameter names were not inserted.
        QCOMPARE(editor.textCursor().position(), 6);

        // Down steps over the group header to the next entry.
        editor.textEdit()->clear();
        editor.type("se");
        // The selection starts on "setup(pin, mode)"; the next row is the Keywords header, which
        // cannot be selected, so one key press reaches "set".
        QTest::keyClick(editor.textEdit(), Qt::Key_Down);
        QCOMPARE(editor.currentCompletion().name, QStringLiteral("set"));
        // From "set" the first press goes to "select", the second over the Objects header to
        // "serial", and the third has nowhere to go and does not wrap round.
        QTest::keyClick(editor.textEdit(), Qt::Key_Down);
        QTest::keyClick(editor.textEdit(), Qt::Key_Down);
        QTest::keyClick(editor.textEdit(), Qt::Key_Down);  // stops at the last
        QCOMPARE(editor.currentCompletion().name, QStringLiteral("serial"));
        QTest::keyClick(editor.textEdit(), Qt::Key_Up);
        QCOMPARE(editor.currentCompletion().name, QStringLiteral("select"));
        // Tab takes the entry just as Return does. A plain keyword goes in with nothing added.
        QTest::keyClick(editor.textEdit(), Qt::Key_Tab);
        QCOMPARE(editor.textEdit()->toPlainText(), QStringLiteral("select"));

        // An object goes in with a dot and offers its members at once.
        editor.textEdit()->clear();
        editor.type("ui");
        QCOMPARE(editor.currentCompletion().name, QStringLiteral("ui"));
        QTest::keyClick(editor.textEdit(), Qt::Key_Return);
        QCOMPARE(editor.textEdit()->toPlainText(), QStringLiteral("ui."));
        QVERIFY(editor.isCompletionVisible());
        // The insert itself caused a new query, now with "ui" as the scope and nothing written
        // yet; no further key was needed.
        QCOMPARE(editor.asked.last(), qMakePair(QStringList{"ui"}, QString()));
        QCOMPARE(editor.currentCompletion().name, QStringLiteral("button1"));

        // Escape closes the pop-up but leaves "ui." in the text, so the "zz" typed next is looked
        // up among the members of "ui".
        QTest::keyClick(editor.textEdit(), Qt::Key_Escape);
        QVERIFY(!editor.isCompletionVisible());
        // Nothing matches: no pop-up.
        editor.type("zz");
        QVERIFY(!editor.isCompletionVisible());
    }

    // Ctrl+click asks whether the entry under the word is a link, then
    // follows it; an entry that is no link is not followed.
    void linkGesture()
    {
        Editor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.textEdit()->setPlainText("ui.button1.text\nreturn");
        // Mouse events go to the viewport because cursorRect gives its rectangle in viewport
        // coordinates.
        QWidget *viewport = editor.textEdit()->viewport();
        QTextCursor at(editor.document());
        // In "ui.button1.text" the word button1 begins at position 3, so 5 lies behind its second
        // letter.
        at.setPosition(5);  // inside "button1"
        const QPoint onButton = editor.textEdit()->cursorRect(at).center();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, onButton);
        // Starts at the first validate call, so anything logged earlier does not matter. After it
        // there must be exactly the click, in this order.
        QCOMPARE(editor.calls.mid(editor.calls.indexOf("validate button1")),
                 QStringList({"validate button1", "clicked button1"}));
        QCOMPARE(editor.textCursor().position(), 5);  // the click put the cursor there

        editor.calls.clear();
        // Block 1 is the second line; two characters further on is inside "return".
        at.setPosition(editor.document()->findBlockByNumber(1).position() + 2);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier,
                          editor.textEdit()->cursorRect(at).center());
        // The entry is found and offered for checking, but linkValidate answers false, so
        // linkClicked is not called.
        QCOMPARE(editor.calls, QStringList({"validate return"}));

        // A plain click is no gesture.
        editor.calls.clear();
        // The text has not changed since onButton was worked out, so the point still lies on a
        // word that is a valid link; only the missing Ctrl key makes the difference.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onButton);
        QVERIFY(editor.calls.isEmpty());

        // Ctrl+click on an entry of the pop-up is the gesture too.
        editor.textEdit()->clear();
        editor.type("ui.");
        QVERIFY(editor.isCompletionVisible());
        QTreeWidget *popup = editor.popup();
        // Item 0 is the Objects header, so button1 is item 1.
        const QRect entry = popup->visualItemRect(popup->topLevelItem(1));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::ControlModifier, entry.center());
        QCOMPARE(editor.calls, QStringList({"validate button1", "clicked button1"}));
        // The gesture follows the link and does not insert the entry.
        QCOMPARE(editor.textEdit()->toPlainText(), QStringLiteral("ui."));
    }

    void documents()
    {
        Editor editor;
        // A new editor already has a document of its own.
        QTextDocument *own = editor.document();
        QVERIFY(own);
        QTextDocument doc;
        doc.setPlainText("shown");
        editor.setDocument(&doc);
        QCOMPARE(editor.document(), &doc);
        QCOMPARE(editor.textEdit()->toPlainText(), QStringLiteral("shown"));
        // For each change documentUnset comes before documentChanged, so a subclass can let go of
        // the old document first.
        QCOMPARE(editor.calls, QStringList({"unset", "changed"}));

        // No document is a valid state: the view is empty and read-only, both callbacks still run,
        // and a request for completion opens nothing.
        editor.setDocument(nullptr);
        QVERIFY(!editor.document());
        QVERIFY(editor.textEdit()->isReadOnly());
        QVERIFY(editor.textEdit()->toPlainText().isEmpty());
        QCOMPARE(editor.calls, QStringList({"unset", "changed", "unset", "changed to none"}));
        editor.showCompletion();
        QVERIFY(!editor.isCompletionVisible());
        // Without a document nothing is a link.
        editor.setDocument(&doc);
        QVERIFY(!editor.textEdit()->isReadOnly());

        // A document deleted while shown leaves the editor empty.
        auto *gone = new QTextDocument;
        // The editor has to notice the deletion by itself, as no setDocument call follows. It ends
        // in the same state as after setDocument(nullptr).
        editor.setDocument(gone);
        delete gone;
        QVERIFY(!editor.document());
        QVERIFY(editor.textEdit()->isReadOnly());
        QCOMPARE(editor.calls.last(), QStringLiteral("changed to none"));
    }

    void parseAfterIdle()
    {
        Editor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // A new document brings a parse of its own. It is waited for here so that the counts below
        // come from typing alone.
        QTRY_COMPARE_WITH_TIMEOUT(editor.parses, 1, 5000);  // the new document
        editor.type("a");
        // Each pause is shorter than the idle time, so no parse may come between the letters.
        // Taking it from ParseDelayMs keeps that true if the delay changes.
        QTest::qWait(QCodeEdit::ParseDelayMs / 4);
        editor.type("b");
        QTest::qWait(QCodeEdit::ParseDelayMs / 4);
        editor.type("c");
        QCOMPARE(editor.parses, 1);  // typing keeps it waiting
        // Three key presses bring the count from 1 to 2: a burst of typing is parsed once, after
        // it ends.
        QTRY_COMPARE_WITH_TIMEOUT(editor.parses, 2, 5000);
    }

    void cursorAndView()
    {
        Editor editor;
        // Connected before anything is typed, so the first signal recorded is the one from the
        // first change, and it must carry true.
        QSignalSpy undo(&editor, &QCodeEdit::undoAvailable);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.type("ui.button1.se");
        QCOMPARE(editor.cursorScope(), QStringList({"ui", "button1"}));
        QCOMPARE(editor.cursorWritten(), QStringLiteral("se"));
        QVERIFY(editor.isUndoAvailable());
        QVERIFY(undo.count() >= 1 && undo.first().at(0).toBool());
        editor.undo();
        editor.scrollToTop();
        QCOMPARE(editor.textCursor().position(), 0);
        QFont font("DejaVu Sans Mono", 9);
        editor.setEditorFont(font);
        // QFont::family gives the name that was asked for, so this holds even where the font is
        // not installed.
        QCOMPARE(editor.editorFont().family(), font.family());

        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(editor.document());
        mark.format.setBackground(QColor(255, 210, 210));
        editor.setCustomExtraSelection({mark});
        // One in all: the view shows the custom selection and nothing besides it.
        QCOMPARE(editor.textEdit()->extraSelections().size(), 1);
        // A cursor of another document is not taken.
        QTextDocument other;
        QTextCursor foreign(&other);
        editor.setTextCursor(foreign);
        QCOMPARE(editor.textCursor().document(), editor.document());
    }
};

QTEST_MAIN(tst_QCodeEdit)
#include "tst_qcodeedit.moc"
