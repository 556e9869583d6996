// The panel button's and the panel plot's context-menu actions in an
// in-process Qt Designer: a real form editor with a form window, the
// collection loaded from the build's plug-in folder and the project handed
// over as the server project designer leaves it. Dialogs and prompts are
// answered from the event loop.

#include <common/boxanswerer.h>
#include <common/testfiles.h>
#include <shared/tqruntime.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlgraphic.h>

#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <QAction>
#include <QPluginLoader>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

#include <functional>

namespace {

// Shorthand for a command with the Output flag. The argument names end up in the text of the
// command's tree item: "pair" with {"a", "b"} is listed as "pair(a, b)", which is the text the
// tests search for.
TQL::Command command(const QStringList &arguments)
{
    TQL::Command c;
    c.flags = TQL::Output;
    c.argumentNames = arguments;
    return c;
}

// The project: Lamp with four commands, Hall holding another lamp.
TQL::ServerData project()
{
    TQL::Object lamp;
    lamp.addCommand("set", command({"level"}));
    lamp.addCommand("pair", command({"a", "b"}));
    lamp.addCommand("tri", command({"a", "b", "c"}));
    lamp.addCommand("off", command({}));
    TQL::Object inner;
    // Both lamps have the same object name, so the command names have to differ. An exact search
    // for "set(level)" or "setLevel(level)" then finds one item only.
    inner.addCommand("setLevel", command({"level"}));
    TQL::Object hall;
    hall.addObject("Lamp", inner);
    TQL::ServerData data;
    data.root.addObject("Lamp", lamp).addObject("Hall", hall);
    return data;
}

// The tests rely on this order: lamp_level is row 0 of the variables dialog and temperature is row
// 1. Only the first has a display name, so temperature shows what happens without a default title.
QList<TQL::ScriptVariable> variables()
{
    TQL::ScriptVariable level;
    level.name = "lamp_level";
    level.storeText = "10 d";
    level.displayName = "Lamp level";
    TQL::ScriptVariable temperature;
    temperature.name = "temperature";
    temperature.storeText = "1 h";
    return {level, temperature};
}

// The object names here are the ones initTestCase looks up. The TQL classes come from the plug-in
// collection, so the form can be loaded only after that is initialised.
const char form[] = R"(<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <widget class="TQLButton" name="button"/>
  <widget class="TQLButton" name="button_2"/>
  <widget class="TQLGraphic" name="graphic"/>
 </widget>
</ui>)";

// Runs `inside` on the modal dialog of that name once it shows, from the
// dialog's own loop, after starting it with the action.
void runDialog(QAction *action, const QString &name, const std::function<void(QDialog *)> &inside)
{
    auto *poll = new QTimer;
    QElapsedTimer clock;
    // Started before the lambda copies it, so the copy measures the time from here.
    clock.start();
    QObject::connect(poll, &QTimer::timeout, [poll, name, inside, clock] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == name) {
            // The timer is still emitting its timeout, so it is only marked for deletion here.
            poll->deleteLater();
            inside(dialog);
        } else if (clock.elapsed() > 10000) {
            // After ten seconds the wait is given up. A modal dialog with another name is
            // rejected, because trigger() would not return while it stays open.
            poll->deleteLater();
            if (dialog)
                dialog->reject();
        }
    });
    // Polling has to run before the action is triggered: trigger() blocks in the dialog's own
    // event loop, and only a timer served by that loop can reach the dialog.
    poll->start(10);
    action->trigger();
}

// Searches the whole tree, nested items included, for an item whose first column is exactly the
// text. Gives the first match, or null when there is none.
QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> items = tree->findItems(text, Qt::MatchRecursive | Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

}  // namespace

// All tests share one form editor, one form window and one undo stack. Each test therefore sets
// the widget properties and the selection it depends on, and compares undo positions relative to
// where it started.
class tst_TaskMenus : public QObject
{
    Q_OBJECT

    QTemporaryDir handOff;
    QPluginLoader loader;
    QDesignerFormEditorInterface *core = nullptr;
    // These pointers are null until initTestCase has run. The three widgets are found inside the
    // form's main container and are not deleted separately.
    QDesignerFormWindowInterface *formWindow = nullptr;
    TQLButton *button = nullptr;
    TQLButton *button2 = nullptr;
    TQLGraphic *graphic = nullptr;

    // Asks Designer's extension manager for the object's task menu, the same way Designer does for
    // its context menu. The result is null if no factory offers one, so the collection must be
    // initialised first.
    QDesignerTaskMenuExtension *taskMenu(QObject *object) const
    {
        return qt_extension<QDesignerTaskMenuExtension *>(core->extensionManager(), object);
    }
    // Replaces the form's selection. The dialogs write their result to the selected widgets, so
    // this has to come before the action is triggered. Passing false holds back the selection
    // signal for the short moment when nothing is selected.
    void select(const QList<QWidget *> &widgets)
    {
        formWindow->clearSelection(false);
        for (QWidget *w : widgets)
            formWindow->selectWidget(w, true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(project().save(handOff.filePath("p.dat")));
        QVERIFY(TQL::ScriptVariable::saveToFile(handOff.filePath("p.var"), variables()));
        QVERIFY(TestFiles::writeFile(handOff.filePath("_ui_config_"), "dat = p.dat\nvar = p.var\n"));
        // The configuration names p.dat and p.var without a folder, so the current folder must be
        // this one before the collection is initialised and reads them.
        QDir::setCurrent(handOff.path());

        // Has to precede createFormEditor, since Designer looks for widget plug-ins in the
        // designer folder below the library paths.
        QCoreApplication::addLibraryPath(qEnvironmentVariable("TQL_BINARY_DIR") + "/plugins");
        // Made without a parent, so cleanupTestCase has to delete it.
        core = QDesignerComponents::createFormEditor(nullptr);
        QDesignerComponents::initializePlugins(core);
        new QDesignerIntegration(core, core);  // form windows ask it what they may do
        loader.setFileName(qEnvironmentVariable("TQL_BINARY_DIR")
                           + "/plugins/designer/libtql_widgets_designer.so");
        // Goes to the collection directly, which gives a readable load error if the library is
        // missing or does not fit.
        auto *collection = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(loader.instance());
        QVERIFY2(collection, qPrintable(loader.errorString()));
        for (QDesignerCustomWidgetInterface *w : collection->customWidgets())
            w->initialize(core);  // as Designer does; a no-op once done
        // Hall exists only in the saved project, so finding it proves that the hand-off was read.
        QVERIFY(TQRuntime::instance()->serverData.root.children.contains("Hall"));

        formWindow = core->formWindowManager()->createFormWindow(nullptr);
        QVERIFY(formWindow->setContents(QString::fromLatin1(form)));
        button = formWindow->mainContainer()->findChild<TQLButton *>("button");
        button2 = formWindow->mainContainer()->findChild<TQLButton *>("button_2");
        graphic = formWindow->mainContainer()->findChild<TQLGraphic *>("graphic");
        // Later tests use these pointers unchecked. A class the collection could not supply would
        // show up here as null.
        QVERIFY(button && button2 && graphic);
        // Made by the collection inside Designer: previews.
        QVERIFY(button->designMode);
    }
    void cleanupTestCase()
    {
        // The form window was created by the core's window manager and works with the core, so it
        // goes first.
        delete formWindow;
        delete core;
    }

    void oneExtensionPerButton()
    {
        QDesignerTaskMenuExtension *first = taskMenu(button);
        QVERIFY(first);
        // Asking again gives the same object, while the second button gets its own. An action
        // therefore stays tied to the button it was requested for.
        QCOMPARE(taskMenu(button), first);
        QVERIFY(taskMenu(button2) && taskMenu(button2) != first);
        // The menu consists of one action, which is also the preferred one, so triggering the
        // preferred action in the other tests covers the menu entry too.
        QCOMPARE(first->taskActions(), QList<QAction *>{first->preferredEditAction()});
        QCOMPARE(first->preferredEditAction()->text(), QString("Assign command ..."));
        QCOMPARE(taskMenu(graphic)->preferredEditAction()->text(), QString("Assign variables ..."));
    }

    void assignCommand_data()
    {
        QTest::addColumn<QString>("item");         // the command picked; empty: the dialog is cancelled
        QTest::addColumn<QStringList>("answers");  // a null text cancels its prompt
        QTest::addColumn<QString>("expected");     // empty: the command stays
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("warnings");
        QTest::newRow("one argument") << "set(level)" << QStringList{"100"} << "Lamp.set(100)" << 1 << 0;
        // The command is written with its full object path, here Hall.Lamp, and not just with the
        // name of the object that holds it.
        QTest::newRow("nested object")
            << "setLevel(level)" << QStringList{"50"} << "Hall.Lamp.setLevel(50)" << 1 << 0;
        // Commas separate arguments in the written command, so "1,5" has to become 1.5. Left
        // alone, it would read as two arguments: Lamp.pair(1,5,abc) has three instead of two.
        QTest::newRow("decimal comma, text")
            << "pair(a, b)" << QStringList{"1,5", "abc"} << "Lamp.pair(1.5,abc)" << 2 << 0;
        // The result is 0.0 and not 0: the answer keeps its digits and only the comma changes. A
        // value of zero is accepted like other numbers.
        QTest::newRow("zero with a comma") << "set(level)" << QStringList{"0,0"} << "Lamp.set(0.0)" << 1 << 0;
        QTest::newRow("no arguments") << "off()" << QStringList() << "Lamp.off()" << 0 << 0;
        // "a,b" is no decimal number, so its comma cannot be converted. One warning follows, the
        // same argument is asked for again and "7" is taken: two prompts, one warning.
        QTest::newRow("comma asked again")
            << "set(level)" << QStringList{"a,b", "7"} << "Lamp.set(7)" << 2 << 1;
        // Both answers are refused, since a parenthesis would break the written command. The test
        // adds a null answer as the third, which gives three prompts and two warnings.
        QTest::newRow("parenthesis asked again") << "set(level)" << QStringList{"x)", "(8"} << "" << 3 << 2;
        // Cancelling the second prompt ends the whole assignment: c is not asked for, and the "1"
        // already given is dropped.
        QTest::newRow("second of three cancelled")
            << "tri(a, b, c)" << QStringList{"1", QString()} << "" << 2 << 0;
        // An empty text is a given answer, unlike the null one that cancels, yet it also leaves
        // the command unchanged, without a warning or a second prompt.
        QTest::newRow("empty answer") << "set(level)" << QStringList{""} << "" << 1 << 0;
        QTest::newRow("dialog cancelled") << "" << QStringList() << "" << 0 << 0;
    }
    void assignCommand()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, answers);
        QFETCH(QString, expected);
        QFETCH(int, prompts);
        QFETCH(int, warnings);
        if (QByteArray(QTest::currentDataTag()) == "parenthesis asked again")
            answers << QString();  // refused twice, then cancelled
        // A known starting value, set on the widget directly. Both the cancelled rows and the undo
        // check expect to find it again.
        button->setCommand("Old.cmd()");
        select({button});
        // The stack is shared by all rows, so only the difference from this index counts.
        const int undoDepth = formWindow->commandHistory()->index();

        // Prepared before the action starts, because the prompts appear while runDialog is still
        // blocked in trigger().
        BoxAnswerer answerer;
        answerer.setInputs(answers);
        runDialog(taskMenu(button)->preferredEditAction(), "TQLButtonMenuExtension", [item](QDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Select block and command"));
            if (item.isEmpty()) {
                dialog->reject();
                return;
            }
            auto *tree = dialog->findChild<QTreeWidget *>();
            // If the item is missing, the selection in the tree stays as it is, but the dialog is
            // still accepted so that trigger() can return.
            QTreeWidgetItem *picked = tree ? findItem(tree, item) : nullptr;
            if (picked)
                tree->setCurrentItem(picked);
            dialog->accept();
        });
        QCOMPARE(answerer.prompts.size(), prompts);
        QCOMPARE(answerer.texts.size(), warnings);
        // Rows without prompts leave these lists empty, and first() must not be called on an empty
        // list.
        if (prompts > 0) {
            QCOMPARE(answerer.promptTitles.first(), QString("Input argument"));
            QVERIFY(answerer.prompts.first().startsWith("Input value for argument \""));
        }
        // Besides the command, the undo index has to be unchanged: a cancelled assignment must not
        // leave an empty step on the stack.
        if (expected.isEmpty()) {
            QCOMPARE(button->command(), QString("Old.cmd()"));
            QCOMPARE(formWindow->commandHistory()->index(), undoDepth);
            return;
        }
        QCOMPARE(button->command(), expected);
        // One change of the form, which undo takes back.
        QCOMPARE(formWindow->commandHistory()->index(), undoDepth + 1);
        formWindow->commandHistory()->undo();
        QCOMPARE(button->command(), QString("Old.cmd()"));
    }

    // The change goes to the form's selection: every selected button.
    void selectionGetsTheCommand()
    {
        // Both commands are cleared, so whatever they hold afterwards comes from the dialog.
        button->setCommand(QString());
        button2->setCommand(QString());
        // The menu is opened on the first button only. The second gets the command because it is
        // selected too, and the one answer "3" serves both.
        select({button, button2});
        BoxAnswerer answerer;
        answerer.setInputs({"3"});
        runDialog(taskMenu(button)->preferredEditAction(), "TQLButtonMenuExtension", [](QDialog *dialog) {
            auto *tree = dialog->findChild<QTreeWidget *>();
            tree->setCurrentItem(findItem(tree, "set(level)"));
            dialog->accept();
        });
        QCOMPARE(button->command(), QString("Lamp.set(3)"));
        QCOMPARE(button2->command(), QString("Lamp.set(3)"));
    }

    // Project order, the plot's own titles kept, names no longer in the
    // project dropped; an edited title checks its variable.
    void assignVariables()
    {
        // "old" is not a project variable, and "Temp" is a title of the plot's own, since the
        // project gives temperature no display name.
        graphic->setVariables({"old=Old", "temperature=Temp"});
        select({graphic});
        QStringList rows;
        runDialog(taskMenu(graphic)->preferredEditAction(), "TQLGraphicMenuExtension",
                  [&rows](QDialog *dialog) {
                      auto *tree = dialog->findChild<QTreeWidget *>("treeVars");
                      for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                          QTreeWidgetItem *it = tree->topLevelItem(i);
                          // Name and title are filled in by one arg() call, so a percent sign in
                          // the first cannot be taken for a placeholder. The check state becomes 0
                          // or 1.
                          rows << QString("%1|%2|%3")
                                      .arg(it->text(0), it->text(1))
                                      .arg(it->checkState(0) == Qt::Checked);
                      }
                      tree->topLevelItem(0)->setText(1, "Level");  // checks it
                      dialog->accept();
                  });
        // lamp_level is not in the plot, so it is unchecked and offers its display name.
        // temperature is checked and shows the plot's "Temp". "old" has no row.
        QCOMPARE(rows, (QStringList{"lamp_level (10 d)|Lamp level|0", "temperature (1 h)|Temp|1"}));
        QCOMPARE(graphic->variables(), (QStringList{"lamp_level=Level", "temperature=Temp"}));
        // One undo restores the complete former list, including the entry the dialog had dropped.
        formWindow->commandHistory()->undo();
        QCOMPARE(graphic->variables(), (QStringList{"old=Old", "temperature=Temp"}));

        // Cancel writes nothing; a checked variable without any title is
        // written as its bare name and "=".
        runDialog(taskMenu(graphic)->preferredEditAction(), "TQLGraphicMenuExtension",
                  [](QDialog *dialog) { dialog->reject(); });
        QCOMPARE(graphic->variables(), (QStringList{"old=Old", "temperature=Temp"}));
        graphic->setVariables({});
        runDialog(taskMenu(graphic)->preferredEditAction(), "TQLGraphicMenuExtension", [](QDialog *dialog) {
            auto *tree = dialog->findChild<QTreeWidget *>("treeVars");
            // Row 1 is temperature, which has no display name, and the plot was just emptied, so
            // there is no title to write.
            tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
            dialog->accept();
        });
        QCOMPARE(graphic->variables(), QStringList{"temperature="});
    }

    // Designer started without a hand-off: OK keeps the plot's entries.
    void variablesWithoutHandOff()
    {
        // The runtime object is shared by the whole process, so its variable list is set aside
        // here and put back below.
        const QList<TQL::ScriptVariable> kept = TQRuntime::instance()->variables;
        TQRuntime::instance()->variables.clear();
        graphic->setVariables({"a=A", "b=B"});
        select({graphic});
        int checked = 0;
        runDialog(taskMenu(graphic)->preferredEditAction(), "TQLGraphicMenuExtension",
                  [&checked](QDialog *dialog) {
                      auto *tree = dialog->findChild<QTreeWidget *>("treeVars");
                      for (int i = 0; i < tree->topLevelItemCount(); ++i)
                          checked += tree->topLevelItem(i)->checkState(0) == Qt::Checked;
                      dialog->accept();
                  });
        // Restored before the comparisons, because a failing QCOMPARE leaves the function at once
        // and later tests would find no variables.
        TQRuntime::instance()->variables = kept;
        // With no project variables to compare against, the plot's own entries fill the tree, both
        // checked. In assignVariables, where the project does have variables, an unknown name was
        // dropped instead.
        QCOMPARE(checked, 2);
        QCOMPARE(graphic->variables(), (QStringList{"a=A", "b=B"}));
    }
};

QTEST_MAIN(tst_TaskMenus)
#include "tst_taskmenus.moc"
