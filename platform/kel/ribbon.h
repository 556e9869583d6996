#pragma once
// The menu bar of a main window presented as a ribbon: a tool bar at the
// window's top holding a tab widget with one tab per top-level menu, each a
// row of buttons for the menu's actions (sub-menus as pop-up buttons). The
// actions stay the menu's own, so enabling, checking and triggering work as
// through the menu. The window's menu bar is hidden while the ribbon shows
// it; init() reads it again after menus or actions changed.
//
// The ribbon is a child of the window, which owns it.

#include <QToolBar>
#include <kel/kel_export.h>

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

private:
    QWidget *makePage(QMenu *menu);

    QMainWindow *m_window;
    QTabWidget *m_tabs;
};
