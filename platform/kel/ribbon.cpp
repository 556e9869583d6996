/*
 * Turns a window's menu bar into tabs of tool buttons that share the menus' own actions. init
 * takes back the actions added to the window by the last run, deletes the old pages, then goes
 * through the visible top-level menus: makePage builds the buttons and addToWindow registers the
 * actions for their shortcuts. m_added links one run to the next, as it records which of the
 * window's actions came from the ribbon.
 */
#include "ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>
#include <QWidgetAction>

Ribbon::Ribbon(QMainWindow *window)
    : QToolBar(window)
    , m_window(window)
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("ribbon"));
    setWindowTitle(tr("Ribbon"));
    setMovable(false);
    setFloatable(false);
    m_tabs->setObjectName(QStringLiteral("ribbonTabs"));
    m_tabs->setDocumentMode(true);
    addWidget(m_tabs);
    window->addToolBar(Qt::TopToolBarArea, this);
    init();
}

QWidget *Ribbon::makePage(QMenu *menu)
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        // Visibility is read only while the page is built, so an action shown later gets its
        // button at the next init().
        if (!action->isVisible() || qobject_cast<QWidgetAction *>(action))
            continue;
        if (action->isSeparator()) {
            auto *line = new QFrame(page);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            layout->addWidget(line);
            continue;
        }
        auto *button = new QToolButton(page);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(iconSize());
        if (action->menu())
            button->setPopupMode(QToolButton::InstantPopup);
        layout->addWidget(button);
    }
    layout->addStretch();
    return page;
}

void Ribbon::addToWindow(QMenu *menu, QSet<QMenu *> &seen)
{
    // A menu that holds itself, directly or further down, is walked once.
    if (seen.contains(menu))
        return;
    seen.insert(menu);
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator() || qobject_cast<QWidgetAction *>(action))
            continue;
        if (action->menu()) {
            // A sub-menu's own entry is no shortcut; its actions may be.
            addToWindow(action->menu(), seen);
            continue;
        }
        // One the window shows already stays the window's own.
        if (m_window->actions().contains(action))
            continue;
        m_window->addAction(action);
        // Only actions added here are recorded, so init() never removes one the window already
        // had.
        m_added.append(action);
    }
}

QList<QAction *> Ribbon::windowActions() const
{
    QList<QAction *> list;
    // The pointers turn null when an action is deleted elsewhere, and such entries are skipped.
    for (const QPointer<QAction> &action : m_added)
        if (action)
            list.append(action);
    return list;
}

void Ribbon::init()
{
    for (const QPointer<QAction> &action : qAsConst(m_added))
        if (action)
            m_window->removeAction(action);
    m_added.clear();
    // The title is kept rather than the index, since menus may have been added or moved.
    const QString current = m_tabs->count() ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
    while (m_tabs->count()) {
        QWidget *page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        // removeTab only takes the page out of the tabs, so it must be deleted here; the actions
        // belong elsewhere and survive its buttons.
        delete page;
    }
    QMenuBar *bar = m_window->menuBar();
    const QList<QAction *> menus = bar->actions();
    // One set serves all the tabs, so a sub-menu reached from two menus is walked once.
    QSet<QMenu *> seen;
    for (QAction *entry : menus) {
        if (!entry->menu() || !entry->isVisible())
            continue;
        QString title = entry->text();
        // Drops the mnemonic mark, so "&File" becomes "File".
        title.remove(QLatin1Char('&'));
        const int index = m_tabs->addTab(makePage(entry->menu()), entry->icon(), title);
        addToWindow(entry->menu(), seen);
        if (title == current)
            m_tabs->setCurrentIndex(index);
    }
    // With no menu to show, the menu bar comes back and the ribbon hides.
    bar->setVisible(m_tabs->count() == 0);
    setVisible(m_tabs->count() > 0);
}
