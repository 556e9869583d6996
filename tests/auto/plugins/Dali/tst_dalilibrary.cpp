// The DALI plug-in library as the programs load it: its exports, its
// factory list and the plug-ins the loader creates from it.

#include <neb/nbpluginloader.h>
#include <shared/blocktype.h>
#include <shared/tqpluginfactory.h>
#include <shared/tqpluginsloader.h>

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#ifndef TQL_DALI_LIBRARY
#error "TQL_DALI_LIBRARY must name libtql_dali"
#endif

// Three slots look at the same library from the outside in: the symbol names nm prints for it, the
// raw symbols resolved by hand, and the finished plug-ins the loader hands out. Each slot starts
// again from the library's path and keeps its objects local, so none depends on what another left
// behind.
class tst_DALILibrary : public QObject
{
    Q_OBJECT

private slots:
    void exports();
    void factories();
    void loadedPlugins();
};

// Exactly the loader's three symbols leave the library.
void tst_DALILibrary::exports()
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty())
        QSKIP("nm (binutils) is not installed");
    QProcess p;
    // -D reads the dynamic symbol table and --defined-only drops what the library merely imports,
    // so the names left are those it offers to others.
    p.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(TQL_DALI_LIBRARY)});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QStringList defined;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A defined symbol prints as address, type letter and name. The empty piece after the last
        // newline has a single field and is passed over.
        if (fields.size() == 3)
            defined.append(QString::fromLatin1(fields.at(2)));
    }
    defined.sort();
    QCOMPARE(defined, QStringList({"collection", "getPluginList", "neb_loader_version"}));
}

void tst_DALILibrary::factories()
{
    NBPluginLoader library;
    QVERIFY2(library.load(NBString(QStringLiteral(TQL_DALI_LIBRARY))), qPrintable(library.errorString()));
    // The casts must match the library's own declarations, since the compiler cannot check a
    // symbol found by name.
    auto version = reinterpret_cast<int (*)()>(library.resolve("neb_loader_version"));
    auto list = reinterpret_cast<TQPluginListFunction>(library.resolve("getPluginList"));
    auto collection = static_cast<QList<TQPluginFactoryBase *> *>(library.resolve("collection"));
    QVERIFY(version && list && collection);
    QCOMPARE(version(), 2);
    const QList<TQPluginFactoryBase *> first = list();
    QCOMPARE(first.size(), 3);
    // Equal lists mean equal pointers: a second call neither builds new factories nor appends to
    // the list.
    QCOMPARE(list(), first);
    QCOMPARE(*collection, first);
    // Each factory makes a new parentless plug-in of its class.
    for (TQPluginFactoryBase *factory : first) {
        std::unique_ptr<TQPluginBase> a(factory->createPlugin());
        std::unique_ptr<TQPluginBase> b(factory->createPlugin());
        QVERIFY(a && b && a.get() != b.get());
        QVERIFY(!a->parent());
        QVERIFY(!a->runtime);
        QCOMPARE(a->name(), b->name());
    }
}

void tst_DALILibrary::loadedPlugins()
{
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(QStringLiteral(TQL_DALI_LIBRARY)));
    QList<QPair<QString, int>> plugins;
    for (const TQPluginsLoader::PluginInfo &info : loader.loadedPlugins()) {
        if (info.file == QLatin1String("-"))
            continue;  // built-ins of this program, if any
        QVERIFY(info.plugin);
        QCOMPARE(info.type, int(info.plugin->type()));
        plugins.append({info.plugin->name(), info.type});
    }
    // Sorted so that the order of loading does not matter. Pairs sort by name, then type.
    std::sort(plugins.begin(), plugins.end());
    // Type 1 is the block, 3 the packet and 6 the extra plug-in. Two share a name, so getPlugin
    // needs the type as well.
    QCOMPARE(plugins,
             (QList<QPair<QString, int>>{{"DALIDesigner", 1}, {"DALIDesigner", 3}, {"DALIExtra", 6}}));

    // The kinds answer through the host's interface.
    auto *packet =
        qobject_cast<TQPluginBasePacket *>(loader.getPlugin("DALIDesigner", TQPluginBase::Packet).plugin);
    QVERIFY(packet);
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), 1);
    TQL::Object object;
    TQL::Command command;
    command.argumentValues = {{"address", 6}, {"cmd_type", 1}, {"level", 50}};
    // Half of 254 is 127, or 0x7f.
    QCOMPARE(packet->sendPacket(block, object, command), QByteArray::fromHex("da710112067fef"));
    auto *extra =
        qobject_cast<TQPluginBaseExtra *>(loader.getPlugin("DALIExtra", TQPluginBase::Extra).plugin);
    QVERIFY(extra);
    QVERIFY(!extra->deviceWatcherDesignerIcon().isNull());
    auto *blockPlugin =
        qobject_cast<TQPluginBaseBlock *>(loader.getPlugin("DALIDesigner", TQPluginBase::Block).plugin);
    QVERIFY(blockPlugin);
    QCOMPARE(blockPlugin->createBlockTypes().value(0).name, QStringLiteral("DALI_RS485"));
    loader.unloadPlugins();
    // Built-in plug-ins may outlast the unloading, so a list without extra plug-ins is enough.
    QVERIFY(loader.loadedPlugins().isEmpty() || loader.getPlugins(TQPluginBase::Extra).isEmpty());
}

QTEST_MAIN(tst_DALILibrary)
#include "tst_dalilibrary.moc"
