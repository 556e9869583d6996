#include "ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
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

void Ribbon::init()
{
    const QString current = m_tabs->count() ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
    while (m_tabs->count()) {
        QWidget *page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    QMenuBar *bar = m_window->menuBar();
    const QList<QAction *> menus = bar->actions();
    for (QAction *entry : menus) {
        if (!entry->menu() || !entry->isVisible())
            continue;
        QString title = entry->text();
        title.remove(QLatin1Char('&'));
        const int index = m_tabs->addTab(makePage(entry->menu()), entry->icon(), title);
        if (title == current)
            m_tabs->setCurrentIndex(index);
    }
    bar->setVisible(m_tabs->count() == 0);
    setVisible(m_tabs->count() > 0);
}
