/*
 * Registers plug-ins from a process-wide built-in list and from library files, and answers
 * look-ups by key or by id. loadPlugins() first empties the loader, then passes the built-ins to
 * insertPlugin() and hands each file found to loadPlugin(), which turns the library's factories
 * into objects and passes these to insertPlugin() too. The two maps hold copies of the same
 * PluginInfo, so the pointers in them, and in anything a getter returned, go stale for library
 * plug-ins once unloadPlugins() has run.
 */
#include "tqpluginsloader.h"

#include "tqpluginfactory.h"
#include "tqruntime.h"
#include <neb/nbpluginloader.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMetaEnum>

namespace {

// Gives the enumerator's name for log lines, or null for a number that PluginType does not list.
const char *typeKey(int type)
{
    return QMetaEnum::fromType<TQPluginBase::PluginType>().valueToKey(type);
}

// Tells built-ins from library plug-ins: unloadPlugins() deletes only entries whose file differs
// from this mark.
const QString BuiltinFile = QStringLiteral("-");

}  // namespace

TQPluginsLoader::TQPluginsLoader() = default;

TQPluginsLoader::~TQPluginsLoader()
{
    unloadPlugins();
}

QList<TQPluginsLoader::PluginInfo> &TQPluginsLoader::builtinPlugins()
{
    // Built-in plug-ins live as long as the process: the list is never
    // destroyed, so they stay reachable to the end instead of being lost
    // (or deleted after what they use) at static destruction.
    static auto *list = new QList<PluginInfo>;
    return *list;
}

// Only extends the shared list; a loader sees the new plug-in at its next loadPlugins().
void TQPluginsLoader::addBuiltinPlugin(TQPluginBase *plugin)
{
    if (!plugin)
        return;
    for (const PluginInfo &info : builtinPlugins()) {
        if (info.plugin && info.plugin->name() == plugin->name() && info.plugin->type() == plugin->type()) {
            delete plugin;
            return;
        }
    }
    plugin->runtime = TQRuntime::instance();
    builtinPlugins().append(PluginInfo{BuiltinFile, plugin, plugin->type(), plugin->flags()});
}

bool TQPluginsLoader::loadPlugins()
{
    unloadPlugins();
    // Built-ins go in before any library, since insertPlugin() refuses a key that is already
    // taken.
    for (const PluginInfo &info : builtinPlugins())
        insertPlugin(info);

    // The working directory is process-wide, so both exits restore it, the successful one only
    // after the loop, because relative paths resolve against it until then.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    const QStringList directories = NBPluginLoader::pluginsDirectories(QStringLiteral("TQ_Plugins"));
    if (directories.isEmpty()) {
        QDir::setCurrent(previous);
        qDebug() << "[TQPluginsLoader::loadPlugins] Can`t find \"TQ_Plugins\" directory!";
        return false;
    }
    for (const QString &directory : directories) {
        // Unsorted means file system order: when two libraries offer the same name and kind, which
        // one wins is not fixed.
        const QFileInfoList entries =
            QDir(directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : entries)
            loadPlugin(entry.absoluteFilePath());
    }
    QDir::setCurrent(previous);
    return true;
}

bool TQPluginsLoader::loadPlugin(const QString &path)
{
    // Judges by the file name's suffix alone, so other files in the directory are passed over
    // without a log line.
    if (!QLibrary::isLibrary(path))
        return false;
    auto *library = new NBPluginLoader;
    if (!library->load(path)) {
        delete library;
        return false;
    }
    auto getPluginList = reinterpret_cast<TQPluginListFunction>(library->resolve("getPluginList"));
    if (!getPluginList) {
        qDebug() << "[TQPluginsLoader::loadPlugin] Can`t resolve \"getPluginList()\" function in plugin"
                 << QString(library->libPath()) << "! Maybe you forgot \"TQL_PLUGIN\" macro?";
        delete library;
        return false;
    }
    m_libraries.append(library);

    const QString file = QFileInfo(path).fileName();
    const QList<TQPluginFactoryBase *> factories = getPluginList();
    for (TQPluginFactoryBase *factory : factories) {
        if (!factory)
            continue;
        TQPluginBase *plugin = factory->createPlugin();
        if (!plugin)
            continue;
        // Set only after construction, so a plug-in's constructor still finds runtime null.
        plugin->runtime = TQRuntime::instance();
        // A refused plug-in is used by nobody; it goes now, while its
        // library is still open.
        if (!insertPlugin(PluginInfo{file, plugin, plugin->type(), plugin->flags()}))
            delete plugin;
    }
    // True means the library was opened and asked for its list, even if each of its plug-ins was
    // refused.
    return true;
}

bool TQPluginsLoader::insertPlugin(const PluginInfo &info)
{
    if (!info.plugin)
        return false;
    const QString name = info.plugin->name();
    // The kind is part of the key, so a Block (1) and a Packet (3) may both be called "Relay":
    // their keys are "Relay1" and "Relay3".
    const QString key = TQPluginBase::makeKey(name, info.type);
    if (m_byKey.contains(key)) {
        qDebug() << "[TQPluginsLoader::loadPlugin] Plugin with name " << name << " and type \""
                 << typeKey(info.type) << "\" already loaded! " << info.file << " ignored";
        return false;
    }
    const quint32 id = info.plugin->id();
    const auto clash = m_byId.constFind(id);
    if (clash != m_byId.constEnd()) {
        // Plug-in properties are stored by id: both plug-ins would share them.
        qWarning() << "[TQPluginsLoader::insertPlugin] Plugin ids collide:" << key << "and"
                   << TQPluginBase::makeKey(clash->plugin->name(), clash->type) << "share id" << id;
    }
    m_byKey.insert(key, info);
    // After an id clash the later plug-in replaces the earlier one here, while both stay reachable
    // in m_byKey.
    m_byId.insert(id, info);
    qDebug() << "[TQPluginsLoader::loadPlugins]" << info.file << ": loaded" << name << "("
             << typeKey(info.type) << ")";
    return true;
}

void TQPluginsLoader::unloadPlugins()
{
    // Logs only when library plug-ins are registered: 5 entries with 3 built-ins log, a fresh
    // loader with 0 does not.
    if (m_byKey.size() > builtinPlugins().size())
        qDebug() << "[TQPluginsLoader::unloadPlugins]";
    emit aboutUnload();
    // Walks m_byKey because m_byId may have lost an entry to an id clash, and that plug-in would
    // leak.
    for (const PluginInfo &info : qAsConst(m_byKey))
        if (info.plugin && info.file != BuiltinFile)
            delete info.plugin;
    // Releases the loader's hold only: the libraries stay mapped.
    for (NBPluginLoader *library : qAsConst(m_libraries))
        delete library;
    m_byKey.clear();
    m_byId.clear();
    m_libraries.clear();
}

TQPluginsLoader::PluginInfo TQPluginsLoader::getPlugin(unsigned int id) const
{
    // An unknown id gives a default PluginInfo, so callers test its plugin for null.
    return m_byId.value(id);
}

TQPluginsLoader::PluginInfo TQPluginsLoader::getPlugin(const QString &name,
                                                       TQPluginBase::PluginType type) const
{
    return m_byKey.value(TQPluginBase::makeKey(name, type));
}

QList<TQPluginsLoader::PluginInfo> TQPluginsLoader::getPlugins(TQPluginBase::PluginType type) const
{
    QList<PluginInfo> list;
    for (const PluginInfo &info : m_byKey)
        if (info.type == type && info.plugin)
            list.append(info);
    return list;
}

QList<TQPluginsLoader::PluginInfo> TQPluginsLoader::loadedPlugins() const
{
    return m_byKey.values();
}
