#pragma once
// The menu bar of a main window presented as a ribbon: a tool bar at the
// window's top holding a tab widget with one tab per top-level menu, each a
// row of buttons for the menu's actions (sub-menus as pop-up buttons). The
// actions stay the menu's own, so enabling, checking and triggering work as
// through the menu. The window's menu bar is hidden while the ribbon shows
// it; init() reads it again after menus or actions changed.
//
// Shortcuts: Qt fires an action's shortcut only while a widget that shows
// the action is visible, and neither the hidden menu bar nor the buttons of
// the tabs not shown are. So the ribbon also adds every action of its
// menus (sub-menus included) to the window itself: each shortcut works
// whatever tab shows. An action holds one shortcut however many widgets
// show it, so none fires twice. init() takes back the actions it added
// before, so an action whose menu left the bar no longer answers its keys.
//
// The ribbon is a child of the window, which owns it.

#include <QList>
#include <QPointer>
#include <QSet>
#include <QToolBar>
#include <kel/kel_export.h>

class QAction;
class QMainWindow;
class QMenu;
class QTabWidget;

class KEL_EXPORT Ribbon : public QToolBar
{
    Q_OBJECT

public:
    explicit Ribbon(QMainWindow *window);

    // The tabs; object name "ribbonTabs", for sessions that keep the
    // current tab.
    QTabWidget *tabWidget() const { return m_tabs; }

public slots:
    // Rebuilds the tabs from the window's menu bar, keeping the current tab
    // when a menu of the same title is still there.
    void init();

    // The actions the ribbon added to the window for their shortcuts.
    QList<QAction *> windowActions() const;

private:
    QWidget *makePage(QMenu *menu);
    void addToWindow(QMenu *menu, QSet<QMenu *> &seen);

    QMainWindow *m_window;
    QTabWidget *m_tabs;
    QList<QPointer<QAction>> m_added;
};
