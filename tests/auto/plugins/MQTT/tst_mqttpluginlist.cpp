// libtql_mqtt as the loader opens it: its plug-in list, one factory per
// plug-in class in the library's order, each making the plug-in of its
// name and kind.

#include <neb/nbpluginloader.h>
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QtTest>

#include <memory>

#ifndef TQL_MQTT_LIBRARY
#error "TQL_MQTT_LIBRARY must name libtql_mqtt"
#endif

// Loads the library from its path, resolves its two entry points by symbol name and calls them
// through casts, then has the listed factories build plug-ins. The names and types are collected
// in list order and compared in one go, so a missing, extra or reordered plug-in fails too.
class tst_MQTTPluginList : public QObject
{
    Q_OBJECT

private slots:
    void factories();
};

void tst_MQTTPluginList::factories()
{
    NBPluginLoader library;
    QVERIFY2(library.load(NBString(QStringLiteral(TQL_MQTT_LIBRARY))), qPrintable(library.errorString()));
    auto version = reinterpret_cast<int (*)()>(library.resolve("neb_loader_version"));
    auto list = reinterpret_cast<TQPluginListFunction>(library.resolve("getPluginList"));
    QVERIFY(version && list);
    QCOMPARE(version(), 2);
    const QList<TQPluginFactoryBase *> factories = list();
    // Asking again must give the same factory pointers; a list built anew on each call would fail
    // here.
    QCOMPARE(list(), factories);

    QList<QPair<QString, int>> plugins;
    for (TQPluginFactoryBase *factory : factories) {
        // The plug-in has no parent to delete it, so the unique_ptr does at the end of the pass.
        std::unique_ptr<TQPluginBase> plugin(factory->createPlugin());
        QVERIFY(plugin && !plugin->parent());
        plugins.append({plugin->name(), int(plugin->type())});
    }
    const QList<QPair<QString, int>> expected{
        {"MQTT", TQPluginBase::Script},
        {"ZigBee2MQTT packet plugin", TQPluginBase::Packet},
        {"ZigBee2MQTT block plugin", TQPluginBase::Block},
        {"ZigBee2MQTT", TQPluginBase::Script},
    };
    QCOMPARE(plugins, expected);
}

QTEST_GUILESS_MAIN(tst_MQTTPluginList)
#include "tst_mqttpluginlist.moc"
