// The DALI plug-in library as the headless server loads it, in a program
// without a GUI: loading it and using what the server uses (the block
// type, the objects of a designer document, gateway frames) builds no
// window and no picture. Either would end this program, since a
// QCoreApplication has no GUI to make them with.

#include <common/dalidocument.h>
#include <kel/blockitem.h>
#include <shared/blocktype.h>
#include <shared/tqpluginsloader.h>

#include <QGuiApplication>
#include <QtTest>

#ifndef TQL_DALI_LIBRARY
#error "TQL_DALI_LIBRARY must name libtql_dali"
#endif

class tst_DALIHeadless : public QObject
{
    Q_OBJECT

private slots:
    void serverUse();
};

void tst_DALIHeadless::serverUse()
{
    QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(QStringLiteral(TQL_DALI_LIBRARY)));
    auto *block =
        qobject_cast<TQPluginBaseBlock *>(loader.getPlugin("DALIDesigner", TQPluginBase::Block).plugin);
    auto *packet =
        qobject_cast<TQPluginBasePacket *>(loader.getPlugin("DALIDesigner", TQPluginBase::Packet).plugin);
    QVERIFY(block && packet);
    const QList<BlockType> types = block->createBlockTypes();
    QCOMPARE(types.size(), 1);
    QVERIFY(!types.first().model.isEmpty());

    DaliDocument::Ballast hall;
    hall.id = 7;
    hall.address = 3;
    hall.name = QStringLiteral("Hall");
    BlockItem item;
    item.addProperty(QStringLiteral("__configuration__"), DaliDocument::write({hall}));
    TQL::Object root = block->createObject(&item);
    QCOMPARE(root.children.keys(), QStringList{"Hall"});
    TQL::Object gateway;
    gateway.addProperty(QStringLiteral("id"), 1);
    QCOMPARE(packet->sendPacket(gateway, root.children["Hall"], root.children["Hall"].commands["on"]),
             QByteArray::fromHex("da710112 06feef"));
    // The loader goes last and unloads the library: the texts it made
    // point into it.
}

QTEST_GUILESS_MAIN(tst_DALIHeadless)
#include "tst_daliheadless.moc"
