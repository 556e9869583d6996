// The output module's block properties: eight channel names, whatever the
// block, and the library as loaded.

#include <AO8/ao8pluginblock.h>
#include <common/pluginlibrary.h>
#include <kel/blockitem.h>

#include <QtTest>

// Checks the AO8 plug-in in two ways: as an object built directly, whose identity and block
// properties are compared with fixed values, and as a library that the loader opens from
// TQL_AO8_LIBRARY.
class tst_AO8PluginBlock : public QObject
{
    Q_OBJECT

private slots:
    void properties();
};

void tst_AO8PluginBlock::properties()
{
    AO8PluginBlock plugin;
    QCOMPARE(plugin.name(), QStringLiteral("AO8"));
    QCOMPARE(plugin.description(), QString());
    QCOMPARE(plugin.version(), QStringLiteral("0.1"));
    BlockItem block;
    block.addPin(Qt::AlignLeft, 1, QStringLiteral("485"));
    PropertyStorage stored;
    stored.addProperty(QStringLiteral("Channel 0 name"), QStringLiteral("lamp"));
    // A null block and a block with a pin must give the same eight entries. The "lamp" stored for
    // channel 0 must not come back either, since each entry is compared with an empty second part.
    for (const BlockItem *b :
         {static_cast<const BlockItem *>(nullptr), static_cast<const BlockItem *>(&block)}) {
        const QList<PropertyStorage::Property> list = plugin.addProperties(b, stored);
        QCOMPARE(list.size(), 8);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(list.at(i),
                     PropertyStorage::Property(QStringLiteral("Channel %1 name").arg(i), QString()));
    }
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_AO8_LIBRARY));
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"AO8 1 0.1"});
    loader.unloadPlugins();
}

QTEST_MAIN(tst_AO8PluginBlock)
#include "tst_ao8pluginblock.moc"
