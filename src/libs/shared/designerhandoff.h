#pragma once
// The hand-off to Qt Designer: a small key/value file naming the project's
// server data file ("dat") and variables file ("var"), which the panel
// widgets' Designer plug-in reads through TQRuntime::openFromCmdFile to
// offer the project's commands and variables.
//
// Designer reads "_ui_config_" in the folder it was started in, and, when
// TQL_UI_CONFIG is set, the file that variable names, in a folder only its
// user can enter: there no other user can swap the file between writing
// and reading.

#include <shared/tql_shared_export.h>

#include <QString>

class TQL_SHARED_EXPORT DesignerHandOff
{
public:
    static constexpr const char *FileName = "_ui_config_";
    static constexpr const char *EnvironmentVariable = "TQL_UI_CONFIG";
    // Folders of earlier private hand-offs older than this are removed when
    // a new one is made: Designer reads its hand-off as it starts.
    static constexpr int StaleSeconds = 600;

    // Writes "dat = <dat>\nvar = <var>\n" to path, names as given.
    static bool write(const QString &path, const QString &dat, const QString &var);
    // Writes the hand-off into a fresh folder of mode 0700 under the user's
    // runtime folder (the temporary folder when there is none), with the
    // names made absolute against base (empty names stay empty). The file's
    // path, or an empty text when it cannot be made. The folder outlives
    // the caller, which may end before Designer has read it.
    static QString writePrivate(const QString &base, const QString &dat, const QString &var);
};
