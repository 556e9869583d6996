#pragma once
// The saved widget state of the server's form: what scripts and operators set
// on its widgets, kept in the file "ui_state" of the per-user data folder so
// that a restarted server, or a reserve that takes over, shows panels what
// they showed before.
//
// The state is the widget-state mirror's full diff (every synchronised
// property whose value differs from the loaded form's). File, written with a
// Qt data stream of version 19 (big-endian):
//     int32 format version 3 | QByteArray diff (uint32 length, 0xFFFFFFFF
//     for a null array, then the bytes)
// A form whose state never changed gives 00 00 00 03 00 00 00 04 00 00 00 00.
//
// Saving writes "ui_state_new" beside the file, checks that every byte
// reached the disk and only then renames it over "ui_state", so a failed or
// interrupted save leaves the previous state in place. Restoring falls back
// to "ui_state_new" when "ui_state" is missing (a file left by a save that
// stopped between its steps).
//
// Threads: the owner (the core, on the main thread) calls everything. The
// periodic save (saveLater) is written by a writer thread of this object
// ("ServerUiState"), which lives as long as the object: waiting for the disk
// (a busy one can take seconds to take the bytes) holds that thread, never
// the script's. A state
// handed over while the one before it is still being written waits in one
// slot, replaced by a newer one. `m_fileLock` serialises the writes of the
// two files (the writer's and save()'s); `m_slotLock` guards the slot and
// the stop flag. Destroying the object writes what waits in the slot and
// ends the writer; the files outlive it.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class TQUISync;

class ServerUiState
{
public:
    static constexpr int FormatVersion = 3;
    static constexpr int StreamVersion = 19;

    // The files in the per-user data folder.
    ServerUiState();
    // Any two files (tests, tools).
    ServerUiState(const QString &stateFile, const QString &stateFileNew);
    ~ServerUiState();
    ServerUiState(const ServerUiState &) = delete;
    ServerUiState &operator=(const ServerUiState &) = delete;

    const QString &stateFile() const { return m_stateFile; }
    const QString &stateFileNew() const { return m_stateFileNew; }

    // The file's bytes for a diff.
    static QByteArray encode(const QByteArray &diff);

    // Replaces the saved state by this diff; false (logged) when it could not
    // be written, the old state then stays. Waits for a write of the writer
    // thread under way and drops the state waiting for it (this one is newer).
    bool save(const QByteArray &diff);
    // Hands the diff to the writer thread and returns at once; a failure is
    // logged there, and the old state then stays.
    void saveLater(const QByteArray &diff);
    // The saved diff; empty when there is none, the file is shorter than 8
    // bytes, damaged or of another format version (the last two logged).
    QByteArray load() const;
    // Applies the saved state to the mirror's form without echoing the
    // widgets' signals; false when there was nothing to apply.
    bool restore(TQUISync &mirror) const;

private:
    // Writes the state numbered sequence unless a newer one was written
    // (a save() that overtook the writer); true then.
    bool write(const QByteArray &diff, quint64 sequence);
    void runWriter();

    QString m_stateFile;
    QString m_stateFileNew;

    std::mutex m_fileLock;
    quint64 m_written = 0;  // the newest state written; under m_fileLock
    std::mutex m_slotLock;
    std::condition_variable m_slotFilled;
    quint64 m_sequence = 0;  // states handed over so far
    QByteArray m_waiting;    // the state for the writer, numbered m_waitingSequence
    quint64 m_waitingSequence = 0;
    bool m_hasWaiting = false;
    bool m_stopping = false;
    std::thread m_writer;
};
