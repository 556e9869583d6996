#pragma once
// Keys pressed in a designer window as a user presses them, with a chosen
// ribbon tab showing: the tab is picked by its title, the window made the
// active one (shortcuts answer only in the active window), and the key
// sequence typed at the window; a button of a tab clicked as a user
// clicks it; and a count of the actions that fired.
// Needs Qt Widgets and Qt Test.

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace RibbonKeys {

// Shows the tab of this title; false when the window has no ribbon or no
// such tab.
inline bool showTab(QMainWindow *window, const QString &title)
{
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("ribbonTabs"));
    if (!tabs)
        return false;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            tabs->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// The tab shown, then the keys at the window once it is active; false when
// the tab is missing or the window did not become active.
inline bool press(QMainWindow *window, const QString &tab, const QKeySequence &keys)
{
    if (!showTab(window, tab))
        return false;
    if (!window->isVisible())
        window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    QTest::keySequence(window, keys);
    // The keyboard state the application keeps is the last press's: a
    // real keyboard releases Ctrl and clears it, a simulated release does
    // not. A press of Shift alone clears it, so that a later double click
    // is not taken for Ctrl+double-click.
    QTest::keyClick(window, Qt::Key_Shift);
    return true;
}

// The tab of this title clicked on the ribbon's tab bar, then the button
// of the action shown as `text` clicked on it, as a user clicks them;
// false when the tab or the button is missing or disabled.
inline bool click(QMainWindow *window, const QString &tab, const QString &text)
{
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("ribbonTabs"));
    if (!tabs)
        return false;
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == tab)
            index = i;
    if (index < 0)
        return false;
    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    if (tabs->currentIndex() != index)
        return false;
    QTest::qWait(200);  // a person finds the button
    for (QToolButton *button : tabs->widget(index)->findChildren<QToolButton *>()) {
        QAction *action = button->defaultAction();
        if (!action || action->text() != text)
            continue;
        if (!button->isEnabled() || !button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    return false;
}

// How often each named action fired (by object name) while this lives.
class Triggers : public QObject
{
public:
    explicit Triggers(const QList<QAction *> &actions)
    {
        for (QAction *action : actions)
            if (!action->objectName().isEmpty())
                connect(action, &QAction::triggered, this,
                        [this, action] { ++counts[action->objectName()]; });
    }
    QMap<QString, int> counts;
};

}  // namespace RibbonKeys
