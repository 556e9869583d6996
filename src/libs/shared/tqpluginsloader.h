#pragma once
// Finds, registers and unloads plug-ins: the built-in plug-ins that programs
// register during static initialisation, then every library in the
// TQ_Plugins directories next to the application. Each plug-in is kept under
// its key (name followed by the decimal kind) and under its id; the first
// plug-in of a key keeps it, so a library can never replace a built-in.
//
// The loader owns the plug-in objects it created from libraries; unloading
// deletes them and forgets them and their libraries. Built-in plug-ins
// belong to the process-wide list and live until the program ends.
//
// Plug-in lifetime: no code, text, timer, object or registered name of a
// plug-in library is used after its library is closed, because a library
// is never closed while the process runs: it stays mapped until the process
// ends (NBPluginLoader). An unload releases the plug-in objects and the
// lists, never the code, so texts a plug-in gave to widgets, Qt's caches or
// containers, slot objects of its pending timers and the names it
// registered stay valid for everyone who still holds them. What hosts must
// still drop at aboutUnload are the pointers to the plug-in objects. A
// reload opens the libraries again: an unchanged file gives the library
// already mapped (its factories create new objects), a new or replaced file
// is mapped and its plug-ins are registered.
//
// Everything runs on the thread that owns the loader; loading changes the
// working directory for its duration.

#include "tqpluginbase.h"
#include <shared/tql_shared_export.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class NBPluginLoader;

class TQL_SHARED_EXPORT TQPluginsLoader : public QObject
{
    Q_OBJECT

public:
    struct PluginInfo
    {
        QString file;  // library file name; "-" for a built-in; empty when not found
        TQPluginBase *plugin = nullptr;
        int type = 0;   // its type() when taken
        int flags = 0;  // its flags() when taken
    };

    TQPluginsLoader();
    ~TQPluginsLoader() override;

    // Unloads, registers the built-ins, then loads every library of every
    // TQ_Plugins directory. False when there is no such directory (the
    // built-ins are registered all the same).
    bool loadPlugins();
    // Loads one library and registers its plug-ins. False when the file is
    // not a library, cannot be loaded or exports no getPluginList.
    bool loadPlugin(const QString &path);
    // Registers a plug-in unless its name and kind are registered already.
    // Returns whether it was registered.
    bool insertPlugin(const PluginInfo &info);
    // Emits aboutUnload, deletes the library plug-ins, then forgets every
    // entry and library (whose code stays mapped). Built-in plug-ins stay
    // alive.
    void unloadPlugins();

    PluginInfo getPlugin(unsigned int id) const;
    PluginInfo getPlugin(const QString &name, TQPluginBase::PluginType type) const;
    // Entries of that kind with a plug-in, in key order.
    QList<PluginInfo> getPlugins(TQPluginBase::PluginType type) const;
    QList<PluginInfo> loadedPlugins() const;

    static QList<PluginInfo> &builtinPlugins();
    // Takes ownership. A second plug-in with the name and kind of a built-in
    // already listed is deleted (a registration compiled into several
    // translation units must give one plug-in).
    static void addBuiltinPlugin(TQPluginBase *plugin);

signals:
    // Before any plug-in object is deleted: hosts drop their pointers.
    void aboutUnload();

private:
    QMap<QString, PluginInfo> m_byKey;
    QMap<quint32, PluginInfo> m_byId;
    QVector<NBPluginLoader *> m_libraries;
};
