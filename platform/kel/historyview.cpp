/*
 * Keeps a list of document snapshots with an index for the present one, and rebuilds the rows from
 * that list when entries or the index change. addEntry() cuts the redo tail, appends and trims the
 * front; undo() and redo() only move m_current and hand out the snapshot there. m_clean is an
 * index into the same list, so code that removes entries at the front must shift it as well.
 * announce() then tells listeners what is possible now.
 */
#include "historyview.h"

#include <QBrush>
#include <QPalette>

HistoryView::HistoryView(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(32, 32));
}

void HistoryView::registerAction(int id, const QString &text, const QIcon &icon, const QString &single)
{
    // Labels are composed when an entry is added, so replacing an action affects later entries
    // only.
    m_actions.insert(id, {text, icon, single});
}

void HistoryView::addEntry(int id, int count, const QString &text)
{
    QByteArray data;
    emit commandRequest(data);
    const Action action = m_actions.value(id);
    // The count is filled in before text is appended, so a literal "%count" in text survives. With
    // a count of 3, "%count blocks moved" reads "3 blocks moved".
    QString label = count == 1 && !action.single.isEmpty() ? action.single : action.text;
    label.replace(QLatin1String("%count"), QString::number(count));
    label += text;

    // A new step replaces whatever could have been redone, the saved state
    // among it.
    m_entries.resize(m_current + 1);
    if (m_clean > m_current)
        m_clean = -1;
    m_entries.append({data, label, action.icon, id});
    // Each removal at the front moves the saved index down too: with a limit of 3 and the saved
    // entry at 0, a fourth entry takes it to -1.
    while (m_entries.size() > m_limit) {
        m_entries.removeFirst();
        --m_clean;
    }
    if (m_clean < 0)
        m_clean = -1;
    m_current = m_entries.size() - 1;
    m_amendable = true;
    rebuild();
    emit changed();
    announce();
}

bool HistoryView::amendEntry(int id)
{
    // The saved entry is refused because overwriting its snapshot would leave isClean() true for
    // changed content.
    if (!m_amendable || m_current < 0 || m_current + 1 != m_entries.size() || m_current == m_clean
        || m_entries.at(m_current).id != id)
        return false;
    QByteArray data;
    emit commandRequest(data);
    m_entries[m_current].data = data;
    emit changed();
    return true;
}

void HistoryView::setClean()
{
    m_clean = m_current;
    m_amendable = false;
    announceClean();
}

void HistoryView::setLimit(int limit)
{
    m_limit = qMax(1, limit);
    if (m_entries.size() <= m_limit)
        return;
    // Drop the oldest, keeping the present entry where there is room.
    const int drop = qMin(m_entries.size() - m_limit, qMax(0, m_current));
    // With 10 entries, a new limit of 4 and the present at 3, drop is min(6, 3) = 3: the present
    // moves to 0 and resize() cuts three redo entries from the end.
    m_entries.remove(0, drop);
    m_current -= drop;
    m_clean -= drop;
    m_entries.resize(m_limit);
    m_current = qMin(m_current, m_entries.size() - 1);
    if (m_clean < 0 || m_clean >= m_entries.size())
        m_clean = -1;
    rebuild();
    announce();
}

void HistoryView::setHistoryColor(const QColor &color)
{
    m_historyColor = color;
    rebuild();
}

QByteArray HistoryView::snapshot(int entry) const
{
    return entry >= 0 && entry < m_entries.size() ? m_entries.at(entry).data : QByteArray();
}

void HistoryView::undo()
{
    if (!canUndo())
        return;
    // The index moves before commandExecute, so a receiver that asks currentEntry() already sees
    // the restored entry.
    --m_current;
    m_amendable = false;
    rebuild();
    emit commandExecute(m_entries.at(m_current).data);
    emit changed();
    announce();
}

void HistoryView::redo()
{
    if (!canRedo())
        return;
    ++m_current;
    m_amendable = false;
    rebuild();
    emit commandExecute(m_entries.at(m_current).data);
    emit changed();
    announce();
}

void HistoryView::clear(bool all)
{
    if (all || m_current < 0) {
        m_entries.clear();
        m_current = -1;
        m_clean = -1;
    } else {
        const Entry present = m_entries.at(m_current);
        m_clean = m_clean == m_current ? 0 : -1;
        m_entries = {present};
        m_current = 0;
    }
    m_amendable = false;
    rebuild();
    announce();
}

void HistoryView::rebuild()
{
    // Qualified, since a plain clear() would pick this class's clear(bool), which calls rebuild()
    // again without end.
    QListWidget::clear();
    const QBrush undone = palette().brush(QPalette::Disabled, QPalette::Text);
    for (int i = 0; i < m_entries.size(); ++i) {
        auto *item = new QListWidgetItem(m_entries.at(i).icon, m_entries.at(i).label, this);
        if (i == m_current)
            item->setBackground(m_historyColor);
        else if (i > m_current)
            item->setForeground(undone);
    }
    if (m_current >= 0)
        scrollToItem(item(m_current));
}

void HistoryView::announce()
{
    emit undoAvailable(canUndo());
    emit redoAvailable(canRedo());
    emit clearAvailable(m_entries.size() > 1);
    announceClean();
}

void HistoryView::announceClean()
{
    const bool clean = isClean();
    if (clean == m_wasClean)
        return;
    m_wasClean = clean;
    emit cleanChanged(clean);
}
