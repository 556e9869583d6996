// The ribbon: one tab per menu of the menu bar, the menus' own actions as
// buttons, rebuilt by init; every action's keys answer whatever tab shows,
// each press firing its action once.

#include <common/ribbonkeys.h>
#include <kel/ribbon.h>

#include <QKeySequence>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

class tst_Ribbon : public QObject
{
    Q_OBJECT

private slots:
    void tabsFollowTheMenus()
    {
        QMainWindow window;
        QMenu *file = window.menuBar()->addMenu("&File");
        QAction *open = file->addAction("Open ...");
        file->addSeparator();
        QMenu *recent = file->addMenu("Open recent");
        recent->addAction("one");
        QMenu *help = window.menuBar()->addMenu("Help");
        help->addAction("About ...");
        auto *ribbon = new Ribbon(&window);
        QCOMPARE(ribbon->parent(), &window);
        QTabWidget *tabs = ribbon->tabWidget();
        QCOMPARE(tabs->objectName(), QStringLiteral("ribbonTabs"));
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("File"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.menuBar()->isVisible());

        const QList<QToolButton *> buttons = tabs->widget(0)->findChildren<QToolButton *>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->defaultAction(), open);
        QCOMPARE(buttons.at(1)->popupMode(), QToolButton::InstantPopup);
        QSignalSpy triggered(open, &QAction::triggered);
        buttons.at(0)->click();
        QCOMPARE(triggered.count(), 1);
        open->setEnabled(false);
        QVERIFY(!buttons.at(0)->isEnabled());

        // A switch of menus (as an editor brings its own): the current tab
        // stays when its menu is still there.
        tabs->setCurrentIndex(1);
        QMenu *edit = new QMenu("Edit", &window);
        window.menuBar()->insertMenu(help->menuAction(), edit);
        ribbon->init();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(1), QStringLiteral("Edit"));
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Help"));
    }

    // Keys pressed with the row's tab showing, as a user presses them.
    void shortcutsOnEveryTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("fired");
        QTest::newRow("Save on its own tab") << "File" << QKeySequence("Ctrl+S") << "Save";
        QTest::newRow("Save on the Edit tab") << "Edit" << QKeySequence("Ctrl+S") << "Save";
        QTest::newRow("Save on the Help tab") << "Help" << QKeySequence("Ctrl+S") << "Save";
        QTest::newRow("Undo on the File tab") << "File" << QKeySequence("Ctrl+Z") << "Undo";
        QTest::newRow("a sub-menu's entry on the Edit tab") << "Edit" << QKeySequence("Ctrl+R") << "one";
        QTest::newRow("F1 on the File tab") << "File" << QKeySequence("F1") << "About ...";
    }
    void shortcutsOnEveryTab()
    {
        QFETCH(QString, tab);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, fired);
        QMainWindow window;
        window.setCentralWidget(new QWidget);
        QMenu *file = window.menuBar()->addMenu("&File");
        file->addAction("Save")->setShortcut(QKeySequence("Ctrl+S"));
        file->addMenu("Open recent")->addAction("one")->setShortcut(QKeySequence("Ctrl+R"));
        window.menuBar()->addMenu("Edit")->addAction("Undo")->setShortcut(QKeySequence("Ctrl+Z"));
        // An action the window shows itself stays the window's.
        QAction *about = window.menuBar()->addMenu("Help")->addAction("About ...");
        about->setShortcut(QKeySequence("F1"));
        window.addAction(about);
        auto *ribbon = new Ribbon(&window);
        QCOMPARE(ribbon->windowActions().size(), 3);
        QVERIFY(window.actions().contains(about));

        QMap<QString, int> triggered;
        for (QAction *action : window.findChildren<QAction *>())
            connect(action, &QAction::triggered, &window,
                    [&triggered, action] { ++triggered[action->text()]; });
        QVERIFY(RibbonKeys::press(&window, tab, keys));
        QCOMPARE(triggered, (QMap<QString, int>{{fired, 1}}));

        // Once its menu left the bar, an action no longer answers its keys;
        // the window's own does still.
        window.menuBar()->removeAction(file->menuAction());
        ribbon->init();
        QCOMPARE(ribbon->windowActions().size(), 1);
        QVERIFY(window.actions().contains(about));
        triggered.clear();
        QVERIFY(RibbonKeys::press(&window, QStringLiteral("Help"), QKeySequence("Ctrl+S")));
        QVERIFY(RibbonKeys::press(&window, QStringLiteral("Help"), QKeySequence("Ctrl+R")));
        QVERIFY(RibbonKeys::press(&window, QStringLiteral("Help"), QKeySequence("F1")));
        QCOMPARE(triggered, (QMap<QString, int>{{QStringLiteral("About ..."), 1}}));
    }
};

QTEST_MAIN(tst_Ribbon)
#include "tst_ribbon.moc"
