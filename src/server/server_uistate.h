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
// Main thread; no lock of its own.

#include <QByteArray>
#include <QString>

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

    const QString &stateFile() const { return m_stateFile; }
    const QString &stateFileNew() const { return m_stateFileNew; }

    // The file's bytes for a diff.
    static QByteArray encode(const QByteArray &diff);

    // Replaces the saved state by this diff; false (logged) when it could not
    // be written, the old state then stays.
    bool save(const QByteArray &diff) const;
    // The saved diff; empty when there is none, the file is shorter than 8
    // bytes, damaged or of another format version (the last two logged).
    QByteArray load() const;
    // Applies the saved state to the mirror's form without echoing the
    // widgets' signals; false when there was nothing to apply.
    bool restore(TQUISync &mirror) const;

private:
    QString m_stateFile;
    QString m_stateFileNew;
};
