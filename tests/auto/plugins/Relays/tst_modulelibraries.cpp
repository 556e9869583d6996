// The three module libraries (dry contacts, relays, room sensors) as the
// programs load them: only the loader's exports, the plug-ins with their
// names, kinds and versions (the block plug-in first), and the
// device-watcher values.

#include <common/pluginlibrary.h>

#include <shared/tqpluginfactory.h>

#include <QIcon>
#include <QLibrary>
#include <QtTest>

#include <memory>

// Runs one data-driven check per library, with a fresh loader for each row. The data slot supplies
// the library path, the expected plug-in strings, the name of the extra plug-in and its expected
// watcher values. The check slot then works inward: exported symbols, the loader's listing, the
// factories taken straight from the library, and last the extra plug-in's answers.
class tst_ModuleLibraries : public QObject
{
    Q_OBJECT

private slots:
    void library_data();
    void library();
};

void tst_ModuleLibraries::library_data()
{
    QTest::addColumn<QString>("library");
    // Compared as an ordered list, so position matters: the room sensor row has "VemlaExtra 6 0.1"
    // before "VemlaPacket 3 0.1", by name and not by kind.
    QTest::addColumn<QStringList>("plugins");
    QTest::addColumn<QString>("extra");
    // Four strings in a fixed order: request, answer, designer name, designer path. library()
    // builds its list in the same order.
    QTest::addColumn<QStringList>("watcher");
    QTest::newRow("contacts") << TQL_CONTACTS_LIBRARY
                              << QStringList{"TavikDesigner 1 0.1", "TavikDesigner 3 0.1", "TavikExtra 6 0.1"}
                              << "TavikExtra"
                              << QStringList{"d0 c0 ff 22 0 0 0 0 ef", "d0 c0 %0 23 0 0 0 0 ef",
                                             "Tavik Designer", "tavik_designer"};
    QTest::newRow("relays") << TQL_RELAYS_LIBRARY
                            << QStringList{"RelaysDesigner 1 0.1", "RelaysDesigner 3 0.1",
                                           "RelaysExtra 6 0.1"}
                            << "RelaysExtra"
                            << QStringList{"e0 a0 ff 22 0 0 0 0 ef", "e0 a0 %0 23 0 0 0 0 ef",
                                           "Relays Designer", "relays_designer"};
    QTest::newRow("room sensors") << TQL_RCM_LIBRARY
                                  << QStringList{"VemlaDesigner 1 0.2", "VemlaExtra 6 0.1",
                                                 "VemlaPacket 3 0.1"}
                                  << "VemlaExtra"
                                  << QStringList{"20 5e ff 22 0 0 0 0 ef", "20 5e %0 23 0 0 0 0 0 0 0 0 ef",
                                                 "Vemla Designer", "vemla_designer"};
}

void tst_ModuleLibraries::library()
{
    QFETCH(QString, library);
    QFETCH(QStringList, plugins);
    QFETCH(QString, extra);
    QFETCH(QStringList, watcher);
    const QStringList symbols = PluginLibrary::exports(library);
    if (!symbols.isEmpty())  // nm may be missing
        QCOMPARE(symbols, QStringList({"collection", "getPluginList", "neb_loader_version"}));

    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(library));
    QCOMPARE(PluginLibrary::plugins(loader), plugins);
    // The library's own order, in which the loader creates them: the block
    // plug-in first.
    QLibrary file(library);
    // resolve() returns an untyped pointer, null when the symbol is absent, so it is checked
    // before the call.
    const auto list = reinterpret_cast<TQPluginListFunction>(file.resolve("getPluginList"));
    QVERIFY(list);
    const QList<TQPluginFactoryBase *> factories = list();
    // Each row expects three plug-ins, so this also rules out an empty list before first() is
    // called.
    QCOMPARE(factories.size(), plugins.size());
    std::unique_ptr<TQPluginBase> first(factories.first()->createPlugin());
    QCOMPARE(first->type(), TQPluginBase::Block);
    // Destroyed here because the plug-in's code lives in the library; left to the end of the
    // scope, its destructor would run after unloadPlugins().
    first.reset();
    // The cast gives null for a missing plug-in as well as for one of another class.
    auto *watcherPlugin =
        qobject_cast<TQPluginBaseExtra *>(loader.getPlugin(extra, TQPluginBase::Extra).plugin);
    QVERIFY(watcherPlugin);
    QCOMPARE(watcherPlugin->description(), QString());
    QCOMPARE(
        (QStringList{watcherPlugin->deviceWatcherRequest(), watcherPlugin->deviceWatcherAnswer(),
                     watcherPlugin->deviceWatcherDesignerName(), watcherPlugin->deviceWatcherDesignerPath()}),
        watcher);
    // The icon comes from the library's own resources.
    QVERIFY(!watcherPlugin->deviceWatcherDesignerIcon().pixmap(16).isNull());
    // Comes last, since watcherPlugin belongs to the loaded library and must not be used
    // afterwards.
    loader.unloadPlugins();
}

QTEST_MAIN(tst_ModuleLibraries)
#include "tst_modulelibraries.moc"
