#pragma once
// What a plug-in library provides, and the macro that provides it.
//
// A plug-in library names its plug-in classes once, in one source file:
//
//     #include "tqpluginfactory.h"
//     TQL_PLUGIN(MyBlockPlugin, MyPacketPlugin, MyExtraPlugin)
//
// which defines, under plain (unmangled) symbol names:
//   collection           the library's factories, one per class, in the
//                        order given, filled during static initialisation;
//   getPluginList()      a copy of collection;
//   neb_loader_version() the loading interface version the platform's
//                        library loader checks (2).
// The loader calls getPluginList() once, creates one object per factory,
// owns it and deletes it before it closes the library. Factories are objects
// of the library and go with it.

#include <neb/nbpluginloader.h>
#include <shared/tql_shared_export.h>

#include <QList>

#include <tuple>

class TQPluginBase;

class TQL_SHARED_EXPORT TQPluginFactoryBase
{
public:
    virtual TQPluginBase *createPlugin() = 0;

protected:
    ~TQPluginFactoryBase() = default;  // factories live as long as their library
};

template <class T>
class TQPluginFactory final : public TQPluginFactoryBase
{
public:
    // A new parentless plug-in; the caller owns it.
    TQPluginBase *createPlugin() override { return new T(); }
};

// The factories of one library, as an object of that library: none of them
// is on the heap, where a leak check at the end would find it.
template <class... Plugins>
struct TQPluginFactories
{
    std::tuple<TQPluginFactory<Plugins>...> factories;

    QList<TQPluginFactoryBase *> list()
    {
        return std::apply([](auto &...f) { return QList<TQPluginFactoryBase *>{&f...}; }, factories);
    }
};

using TQPluginListFunction = QList<TQPluginFactoryBase *> (*)();

// One use per library, naming every plug-in class of the library in order.
// A second use in the same library fails to link (collection is defined
// twice).
#define TQL_PLUGIN(...)                                                                                      \
    namespace {                                                                                              \
    TQPluginFactories<__VA_ARGS__> tqlPluginFactories;                                                       \
    }                                                                                                        \
    Q_DECL_EXPORT QList<TQPluginFactoryBase *> collection = tqlPluginFactories.list();                       \
    extern "C" Q_DECL_EXPORT QList<TQPluginFactoryBase *> getPluginList()                                    \
    {                                                                                                        \
        return collection;                                                                                   \
    }                                                                                                        \
    extern "C" Q_DECL_EXPORT int neb_loader_version()                                                        \
    {                                                                                                        \
        return NBPluginLoader::InterfaceVersion;                                                             \
    }
