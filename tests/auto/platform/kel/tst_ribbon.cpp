// The ribbon: one tab per menu of the menu bar, the menus' own actions as
// buttons, rebuilt by init.

#include <kel/ribbon.h>

#include <QMainWindow>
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
};

QTEST_MAIN(tst_Ribbon)
#include "tst_ribbon.moc"
