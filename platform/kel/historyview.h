#pragma once
// Undo history of a document kept as snapshots: every entry holds the whole
// document as it was right after that step. addEntry asks the owner for the
// present snapshot (commandRequest) and lists the step; undo and redo hand
// an earlier or later snapshot back (commandExecute), which the owner then
// loads. Steps are described by registered actions: an icon and a text in
// which "%count" stands for the entry's item count.
//
// At most limit() entries are kept (the oldest go first); a limit under 1
// counts as 1. Entries after the present one can be redone until a new
// entry replaces them. The present entry shows in historyColor.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QVector>
#include <kel/kel_export.h>

class KEL_EXPORT HistoryView : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(int limit READ limit WRITE setLimit)
    Q_PROPERTY(QColor historyColor READ historyColor WRITE setHistoryColor)

public:
    explicit HistoryView(QWidget *parent = nullptr);

    // Registers (or replaces) the action of an id.
    void registerAction(int id, const QString &text, const QIcon &icon = QIcon());
    // Records a step: the snapshot the owner gives through commandRequest,
    // labelled with the action's text ("%count" = count) followed by text.
    // An unregistered id is listed with text alone.
    void addEntry(int id, int count = 0, const QString &text = QString());

    int limit() const { return m_limit; }
    void setLimit(int limit);
    QColor historyColor() const { return m_historyColor; }
    void setHistoryColor(const QColor &color);

    int entryCount() const { return m_entries.size(); }
    // Index of the present entry; -1 when the history is empty.
    int currentEntry() const { return m_current; }
    QByteArray snapshot(int entry) const;
    bool canUndo() const { return m_current > 0; }
    bool canRedo() const { return m_current + 1 < m_entries.size(); }

public slots:
    void undo();
    void redo();
    // Without all the present entry stays as the only one (nothing left to
    // undo or redo); with all the history is empty.
    void clear(bool all = false);

signals:
    // The owner fills data with the present snapshot (direct connection).
    void commandRequest(QByteArray &data);
    // The owner loads this snapshot.
    void commandExecute(const QByteArray &data);
    // A step was added, undone or redone.
    void changed();
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void clearAvailable(bool available);

private:
    struct Action
    {
        QString text;
        QIcon icon;
    };
    struct Entry
    {
        QByteArray data;
        QString label;
        QIcon icon;
    };
    void rebuild();
    void announce();

    QHash<int, Action> m_actions;
    QVector<Entry> m_entries;
    int m_current = -1;
    int m_limit = 64;
    QColor m_historyColor = QColor(206, 92, 255, 128);
};
