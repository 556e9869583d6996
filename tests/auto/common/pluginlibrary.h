#pragma once
// A plug-in library file as the programs load it, for the tests of plug-in
// libraries: the symbols it exports (nm -D) and the plug-ins the host's
// loader creates from it.

#include <shared/tqpluginbase.h>
#include <shared/tqpluginsloader.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace PluginLibrary {

// The defined dynamic symbols, sorted; empty when nm (binutils) is missing
// or fails.
inline QStringList exports(const QString &library)
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty())
        return {};
    QProcess p;
    p.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), library});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList defined;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            defined.append(QString::fromLatin1(fields.at(2)));
    }
    defined.sort();
    return defined;
}

// "name kind version" of every plug-in the library brought, sorted.
inline QStringList plugins(TQPluginsLoader &loader)
{
    QStringList out;
    for (const TQPluginsLoader::PluginInfo &info : loader.loadedPlugins()) {
        if (info.file == QLatin1String("-") || !info.plugin)
            continue;  // built-ins of this program, if any
        out.append(
            QStringLiteral("%1 %2 %3").arg(info.plugin->name()).arg(info.type).arg(info.plugin->version()));
    }
    out.sort();
    return out;
}

}  // namespace PluginLibrary
