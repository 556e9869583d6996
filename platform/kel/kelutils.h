#pragma once
// Small helpers of the toolkit: per-user paths, translations, unique names
// and the text conversions that configuration readers use.

#include <QPointF>
#include <QString>
#include <QStringList>
#include <kel/kel_export.h>

namespace KEL {

enum UserLocation {
    UserConfig = 0,  // per-user configuration folder (QStandardPaths::AppConfigLocation)
    UserData = 1,    // per-user data folder (QStandardPaths::AppDataLocation)
};

// The path of name inside the per-user folder of that location (0 config,
// 1 data; any other value is taken as data). The folder is created when
// missing. An empty name gives the folder itself. Tests point both folders
// into a scratch area with QStandardPaths::setTestModeEnabled(true).
KEL_EXPORT QString userPath(int location, const QString &name = QString());

// Installs Qt's own translations ("qtbase") for the language (a locale
// name such as "de"; empty: the system's locale), so that the standard
// dialogs and buttons speak it. A second call replaces the first; false when
// no translation of that language is installed on the system.
KEL_EXPORT bool loadTranslations(const QString &language = QString());
// Removes and deletes what loadTranslations installed.
KEL_EXPORT void unloadTranslations();

}  // namespace KEL

// name itself when it is not taken, otherwise name (less a "_<number>" it
// ends in) followed by "_2", "_3", ... : the first that is not taken.
KEL_EXPORT QString uniqueName(const QString &name, const QStringList &taken);

// Integer from text: trimmed, decimal, or hexadecimal with a "0x" prefix;
// 0 when the text is no integer.
KEL_EXPORT int QString2int(const QString &text);
// Point from "x;y" (blanks allowed); (0, 0) when the text is not one.
KEL_EXPORT QPointF QString2QPointF(const QString &text);
KEL_EXPORT QString QPointF2QString(const QPointF &point);
