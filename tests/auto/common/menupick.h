#pragma once
// A context menu chosen from as a user chooses from it (header only;
// needs Qt Widgets and Qt Test): asked for at a point of a widget with a
// right click (and the context-menu event the window system sends with
// it), and an entry of it, named by its text as the menu shows it, taken
// with the keyboard once it shows. Ribbon tabs and their buttons: see
// ribbonkeys.h.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

namespace MenuPick {

inline QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Takes the entry of the next context menu that shows (the menu runs its
// own loop): it is made the active entry and Return pressed. `taken` tells
// whether it was there.
class ContextEntry : public QObject
{
public:
    explicit ContextEntry(QString text)
        : m_text(std::move(text))
    {
        qApp->installEventFilter(this);
    }
    bool taken = false;
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (menu && event->type() == QEvent::Show) {
            ++shown;
            QPointer<QMenu> guard(menu);
            QMetaObject::invokeMethod(
                menu,
                [this, guard] {
                    if (!guard)
                        return;
                    QAction *chosen = entry(guard, m_text);
                    if (!chosen || !chosen->isVisible() || !chosen->isEnabled()) {
                        guard->close();
                        return;
                    }
                    taken = true;
                    guard->setActiveAction(chosen);
                    QTest::keyClick(guard, Qt::Key_Return);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_text;
};

// The context menu of `widget` at `at` (its coordinates), as a right click
// asks for it, and its entry `text` taken; false when the entry was not
// there.
inline bool fromContextMenu(QWidget *widget, const QPoint &at, const QString &text)
{
    ContextEntry pick(text);
    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return pick.taken;
}

}  // namespace MenuPick
