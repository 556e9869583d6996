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

// Translations of the programs' user texts. The install's translations
// folder is "translations" beside the programs' folder (bin/../translations),
// where the build puts the ".qm" files that lrelease makes of the ".ts"
// files; each is named "<component>_<language>.qm" (tql_panor_de.qm).
KEL_EXPORT QString translationsPath();
// Installs, for the language (a locale name such as "de" or "pt_BR"; empty:
// the user's), one translator per component that the folder (empty: the
// install's) holds a file of that language for, and Qt's own translation of
// the language when Qt has one. Earlier ones are removed first. Returns how
// many files of the folder were installed: 0 when it has none for the
// language, and then every text stays as written. Main thread, with the
// application object in place.
KEL_EXPORT int loadTranslations(const QString &language = QString(), const QString &folder = QString());
// Removes and deletes every translator loadTranslations installed.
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
