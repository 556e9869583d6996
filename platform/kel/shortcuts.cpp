/*
 * Edits QAction shortcuts through a tree and a key field, with the actions themselves holding the
 * truth. Input reaches assign() from takeTyped() or the clear button; assign() changes the action,
 * whose changed signal makes fillList() rebuild the rows, and that ends in showCurrent(), which
 * refreshes the field. Rows refer to m_actions by index, so whoever changes that list has to call
 * fillList() afterwards, as setActions() does.
 */
#include "shortcuts.h"

#include <QAction>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Shortcuts::Shortcuts(QWidget *parent, bool collectWindowActions)
    : QWidget(parent)
    , m_collect(collectWindowActions)
    , m_list(new QTreeWidget(this))
    , m_keys(new QKeySequenceEdit(this))
    , m_clear(new QToolButton(this))
{
    m_list->setObjectName(QStringLiteral("actionList"));
    m_list->setHeaderLabels({tr("Action"), tr("Shortcut")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_keys->setObjectName(QStringLiteral("keys"));
    m_clear->setObjectName(QStringLiteral("clear"));
    m_clear->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, this));
    m_clear->setToolTip(tr("No shortcut"));

    auto *field = new QHBoxLayout;
    field->addWidget(m_keys, 1);
    field->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    layout->addLayout(field);

    connect(m_list, &QTreeWidget::currentItemChanged, this, &Shortcuts::showCurrent);
    connect(m_keys, &QKeySequenceEdit::editingFinished, this, &Shortcuts::takeTyped);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (QAction *action = currentAction())
            assign(action, QKeySequence());
    });
    // No row is current yet, so this starts with the field and the button disabled.
    showCurrent();
}

void Shortcuts::setActions(const QList<QAction *> &actions)
{
    // Actions dropped from the list must stop calling fillList(). Those already destroyed are null
    // here and need no disconnecting.
    for (const QPointer<QAction> &action : qAsConst(m_actions)) {
        if (action)
            disconnect(action, nullptr, this, nullptr);
    }
    m_actions.clear();
    for (QAction *action : actions) {
        if (!action)
            continue;
        m_actions.append(action);
        connect(action, &QAction::changed, this, &Shortcuts::fillList);
        // Pointers to it are cleared before destroyed comes, so the list
        // can be filled again at once.
        connect(action, &QObject::destroyed, this, &Shortcuts::fillList);
    }
    m_collect = false;  // what was handed over stays
    fillList();
}

QList<QAction *> Shortcuts::editedActions() const
{
    QList<QAction *> actions;
    for (const QPointer<QAction> &action : m_actions) {
        if (action)
            actions.append(action);
    }
    return actions;
}

bool Shortcuts::assign(QAction *action, const QKeySequence &keys)
{
    const QList<QAction *> actions = editedActions();
    if (!action || !actions.contains(action)) {
        qWarning().noquote() << "[Shortcuts::assign] Error: the action is not in the list";
        return false;
    }
    // An empty sequence skips the search, since any number of actions may be without a shortcut.
    // Otherwise whole primary shortcuts are compared: Ctrl+K and the two-step Ctrl+K, Ctrl+C count
    // as different.
    if (!keys.isEmpty()) {
        for (QAction *other : actions) {
            if (other != action && other->shortcut() == keys) {
                qWarning().noquote() << "[Shortcuts::assign] Warning:" << keys.toString()
                                     << "is the shortcut of" << other->iconText() << "already; refused";
                return false;
            }
        }
    }
    // Succeeds without a signal, so confirming an unchanged combination in the field causes no
    // shortcutChanged.
    if (action->shortcut() == keys)
        return true;
    action->setShortcut(keys);  // the list follows through QAction::changed
    emit shortcutChanged(action);
    return true;
}

void Shortcuts::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Waits for the first show because window() then gives the window the editor was finally
    // placed in. setActions() below turns m_collect off, so actions created later are not picked
    // up by showing again.
    if (!m_collect)
        return;
    QList<QAction *> found;
    for (QAction *action : window()->findChildren<QAction *>()) {
        const QObject *owner = action->parent();
        // An owner that is no widget is cast to null, for which isAncestorOf() gives false, so its
        // action stays a candidate.
        if (owner == this || isAncestorOf(qobject_cast<const QWidget *>(owner)))
            continue;  // the editor's own
        if (!action->isSeparator() && !action->menu() && !action->text().isEmpty())
            found.append(action);
    }
    setActions(found);
}

void Shortcuts::fillList()
{
    // Must be read before the next two lines, while the old rows and indexes still match. With A,
    // B, C listed and A destroyed, C's row says 2, but after removeAll() C sits at 1.
    QAction *current = currentAction();
    m_actions.removeAll(QPointer<QAction>());
    m_list->clear();
    for (int i = 0; i < m_actions.size(); ++i) {
        QAction *action = m_actions.at(i);
        auto *item = new QTreeWidgetItem(
            m_list, {action->iconText(), action->shortcut().toString(QKeySequence::NativeText)});
        item->setIcon(0, action->icon());
        item->setData(0, Qt::UserRole, i);
        // Selects the same action again after the rebuild. If it is gone, current is null and
        // matches no row.
        if (action == current)
            m_list->setCurrentItem(item);
    }
    showCurrent();
}

// setKeySequence() does not emit editingFinished, so refreshing the field never leads back into
// takeTyped().
void Shortcuts::showCurrent()
{
    QAction *action = currentAction();
    m_keys->setEnabled(action);
    m_clear->setEnabled(action);
    m_keys->setKeySequence(action ? action->shortcut() : QKeySequence());
}

void Shortcuts::takeTyped()
{
    QAction *action = currentAction();
    // A refused combination is replaced in the field by the shortcut the action still has.
    if (action && !assign(action, m_keys->keySequence()))
        m_keys->setKeySequence(action->shortcut());
}

QAction *Shortcuts::currentAction() const
{
    // Items name their action by its place in m_actions, whose guarded
    // pointers turn null when an action goes.
    const QTreeWidgetItem *item = m_list->currentItem();
    // value() gives a null pointer for an index outside the list, where at() would assert.
    return item ? m_actions.value(item->data(0, Qt::UserRole).toInt()).data() : nullptr;
}
