#pragma once
// Editor of keyboard shortcuts: a list of actions with their key
// combinations. Picking an action and typing a combination into the field
// under the list assigns it to the action at once; the button beside the
// field takes the action's shortcut away. A combination that another listed
// action answers to is refused, so one key never triggers two actions.
//
// With collectWindowActions the editor lists, when it is first shown, the
// actions of its window that carry a text (menus themselves, separators and
// the editor's own left out), unless actions were handed over with
// setActions before; without it, only the actions handed over are listed.
// An action that is destroyed leaves the list.

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <kel/kel_export.h>

class QAction;
class QKeySequenceEdit;
class QToolButton;
class QTreeWidget;

class KEL_EXPORT Shortcuts : public QWidget
{
    Q_OBJECT

public:
    explicit Shortcuts(QWidget *parent = nullptr, bool collectWindowActions = true);

    // Replaces the listed actions; the editor does not own them.
    void setActions(const QList<QAction *> &actions);
    QList<QAction *> editedActions() const;

    // Gives the action the key combination (an empty one takes its shortcut
    // away). Refused, with a log line and nothing changed, for an action not
    // listed and for a combination another listed action has.
    bool assign(QAction *action, const QKeySequence &keys);

signals:
    // After an action got another shortcut through the editor.
    void shortcutChanged(QAction *action);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillList();
    void showCurrent();
    void takeTyped();
    QAction *currentAction() const;

    QList<QPointer<QAction>> m_actions;
    bool m_collect;
    QTreeWidget *m_list;
    QKeySequenceEdit *m_keys;
    QToolButton *m_clear;
};
