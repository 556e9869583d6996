// The shortcut editor: what it lists, what an assignment changes, and which
// assignments it refuses.

#include <kel/shortcuts.h>

#include <QAction>
#include <QKeySequenceEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Gives the visible list as one "name=keys" text per row, such as "Open=Ctrl+O", or "Quit=" for an
// action without keys. It reads the tree widget itself, so the tests compare what the user sees
// and not the editor's own records.
QStringList rows(const Shortcuts &editor)
{
    QStringList shown;
    auto *list = editor.findChild<QTreeWidget *>("actionList");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        shown << list->topLevelItem(i)->text(0) + '=' + list->topLevelItem(i)->text(1);
    return shown;
}

}  // namespace

// Checks the editor from three sides: assign() called from code, the key field and the clear
// button used as a user would, and actions that come from a window or are destroyed while listed.
// Apart from the window test, the editors have no parent and get their actions through
// setActions().
class tst_Shortcuts : public QObject
{
    Q_OBJECT

private slots:
    // A signal spy can store only arguments whose type is known to the meta-object system.
    void initTestCase() { qRegisterMetaType<QAction *>(); }

    void assignments_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("shown");
        // The number picks the action, 0 for Open and 1 for Run; "taken" is the answer expected
        // from assign().
        QTest::newRow("free keys") << 1 << "Ctrl+R" << true << QStringList{"Open=Ctrl+O", "Run=Ctrl+R"};
        QTest::newRow("another action's keys")
            << 1 << "Ctrl+O" << false << QStringList{"Open=Ctrl+O", "Run=F5"};
        // Keys that the action already has don't count as a conflict: the call succeeds, but
        // nothing changes and no signal follows.
        QTest::newRow("its own keys") << 0 << "Ctrl+O" << true << QStringList{"Open=Ctrl+O", "Run=F5"};
        QTest::newRow("none") << 0 << "" << true << QStringList{"Open=", "Run=F5"};
    }
    void assignments()
    {
        QFETCH(int, action);
        QFETCH(QString, keys);
        QFETCH(bool, taken);
        QFETCH(QStringList, shown);
        QAction open("&Open...");
        open.setShortcut(QKeySequence("Ctrl+O"));
        QAction run("Run");
        run.setShortcut(QKeySequence("F5"));
        Shortcuts editor(nullptr, false);
        editor.setActions({&open, &run});
        QCOMPARE(rows(editor), (QStringList{"Open=Ctrl+O", "Run=F5"}));

        QAction *actions[] = {&open, &run};
        // Kept from before the call, since a refused assignment must leave these keys in place.
        const QKeySequence before = actions[action]->shortcut();
        QSignalSpy changed(&editor, &Shortcuts::shortcutChanged);
        // The warning names the holder as "Open", without the mnemonic sign and the dots of the
        // action's text. It is expected only for a refusal, as an expected message that doesn't
        // come fails the test.
        if (!taken)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("is the shortcut of Open already; refused"));
        QCOMPARE(editor.assign(actions[action], QKeySequence(keys)), taken);
        QCOMPARE(actions[action]->shortcut(), taken ? QKeySequence(keys) : before);
        // One signal for a real change, none for a refusal or for keys the action had already.
        // Clearing Ctrl+O counts as a change.
        QCOMPARE(changed.count(), taken && before != QKeySequence(keys) ? 1 : 0);
        QCOMPARE(rows(editor), shown);
    }

    void actionNotListedIsRefused()
    {
        QAction listed("Listed");
        QAction other("Other");
        Shortcuts editor(nullptr, false);
        editor.setActions({&listed});
        QTest::ignoreMessage(QtWarningMsg, "[Shortcuts::assign] Error: the action is not in the list");
        QVERIFY(!editor.assign(&other, QKeySequence("Ctrl+Q")));
        QVERIFY(other.shortcut().isEmpty());
    }

    // The field under the list edits the picked action; the button clears it.
    void typedKeysAndClearButton()
    {
        QAction save("Save");
        save.setShortcut(QKeySequence("Ctrl+S"));
        Shortcuts editor(nullptr, false);
        editor.setActions({&save});
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto *list = editor.findChild<QTreeWidget *>("actionList");
        auto *keys = editor.findChild<QKeySequenceEdit *>("keys");
        // With no row picked there is no action to edit, so the key field must be disabled.
        list->setCurrentItem(nullptr);
        QVERIFY(!keys->isEnabled());
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(keys->isEnabled());
        QCOMPARE(keys->keySequence(), QKeySequence("Ctrl+S"));

        QSignalSpy changed(&editor, &Shortcuts::shortcutChanged);
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key_W, Qt::ControlModifier);
        // The field ends its typing by itself a moment after the last key.
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(save.shortcut(), QKeySequence("Ctrl+W"));

        // The row is still the current one, so the button clears the action that was just given
        // Ctrl+W.
        editor.findChild<QToolButton *>("clear")->click();
        QVERIFY(save.shortcut().isEmpty());
        QCOMPARE(rows(editor), QStringList{"Save="});
    }

    void destroyedActionLeaves()
    {
        QAction kept("Kept");
        auto *gone = new QAction("Gone");
        Shortcuts editor(nullptr, false);
        editor.setActions({gone, &kept});
        auto *list = editor.findChild<QTreeWidget *>("actionList");
        // Picks the row of the action about to be deleted, so the editor must give up its edited
        // action along with the row.
        list->setCurrentItem(list->topLevelItem(0));
        delete gone;
        QCOMPARE(rows(editor), QStringList{"Kept="});
        QCOMPARE(editor.editedActions(), QList<QAction *>{&kept});
    }

    // Inside a window the editor can list that window's actions itself.
    void windowActions_data()
    {
        QTest::addColumn<bool>("collect");
        QTest::addColumn<QStringList>("shown");
        // The separator gets no row, nor does the File menu itself, and "&New" is shown without
        // its mnemonic sign.
        QTest::newRow("collected") << true << QStringList{"New=Ctrl+N", "Quit="};
        QTest::newRow("not collected") << false << QStringList();
    }
    void windowActions()
    {
        QFETCH(bool, collect);
        QFETCH(QStringList, shown);
        QMainWindow window;
        QMenu *file = window.menuBar()->addMenu("&File");
        file->addAction("&New")->setShortcut(QKeySequence("Ctrl+N"));
        file->addSeparator();
        file->addAction("Quit");
        // The menu is filled before the editor is made, so its actions are there to be collected
        // from the start.
        auto *editor = new Shortcuts(&window, collect);
        window.setCentralWidget(editor);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(rows(*editor), shown);
    }
};

QTEST_MAIN(tst_Shortcuts)
#include "tst_shortcuts.moc"
