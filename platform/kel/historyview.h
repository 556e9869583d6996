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
//
// The saved state: setClean() marks the present entry as the one the
// document was saved (or opened) at; the document is clean exactly while
// that entry is the present one again, so undoing back to it clears the
// owner's changed mark. An entry that is dropped or replaced takes the mark
// with it: nothing is clean until the next setClean().
//
// One edit, one entry: amendEntry() lets a step that goes on (typing in one
// field) update the entry it began instead of listing a row per keystroke.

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
    // With single, the text for a count of 1 ("%count block moved").
    void registerAction(int id, const QString &text, const QIcon &icon = QIcon(),
                        const QString &single = QString());
    // Records a step: the snapshot the owner gives through commandRequest,
    // labelled with the action's text ("%count" = count) followed by text.
    // An unregistered id is listed with text alone.
    void addEntry(int id, int count = 0, const QString &text = QString());
    // Takes the present snapshot into the present entry when that entry is
    // the newest, was made with this id, has not been undone to or redone,
    // and is not the saved state; true then. Otherwise nothing changes and
    // the caller adds an entry.
    bool amendEntry(int id);

    // Marks the present entry as the saved state.
    void setClean();
    bool isClean() const { return m_current >= 0 && m_current == m_clean; }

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
    // The document came to or left its saved state.
    void cleanChanged(bool clean);

private:
    struct Action
    {
        QString text;
        QIcon icon;
        QString single;
    };
    struct Entry
    {
        QByteArray data;
        QString label;
        QIcon icon;
        int id;
    };
    void rebuild();
    void announce();
    // Emits cleanChanged when the state differs from the last one told.
    void announceClean();

    QHash<int, Action> m_actions;
    QVector<Entry> m_entries;
    int m_current = -1;
    int m_clean = -1;  // the saved entry; -1 when none is kept
    bool m_wasClean = false;
    bool m_amendable = false;
    int m_limit = 64;
    QColor m_historyColor = QColor(206, 92, 255, 128);
};
