// The designer core's plug-in hooks: loading the plug-ins (editors, device
// types of block plug-ins, messages), the lookups of the plug-ins that
// serve scheme items, object templates named for a block, block and bus
// actions, and the connection model file of a generate action. Plug-ins:
// the scheme test plug-ins in TQ_Plugins beside this test.

#include <common/schemerig.h>

#include <common/messagecapture.h>
#include <kel/connectionedit.h>
#include <kel/qnbconfig.h>
#include <kel/qnbconnection.h>
#include <neb/nbiodevice.h>
#include <shared/blockconnectionmodel.h>
#include <shared/tqbase.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqlserverdata.h>
#include <shared/tqruntime.h>
#include <tql_architect/schemeprocess.h>
#include <tql_architect/server_data_generator.h>

#include <QAction>
#include <QDockWidget>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

using namespace SchemeRig;

namespace {

TQPluginBase *serverPlugin()
{
    return core()->blockPlugin(QStringLiteral("Server"));
}

TQPluginBase::PluginAction action(const QString &name, int flags)
{
    TQPluginBase::PluginAction a;
    a.name = name;
    a.flags = flags;
    return a;
}

QString readModel(const QString &path, bool *ok)
{
    QNBConfig config;
    *ok = config.open(path, QIODevice::ReadOnly);
    return config.value(QStringLiteral("model"));
}

}  // namespace

class tst_DesignerHooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reloadTwiceKeepsOneSet();
    void editorRecord();
    void lookups();
    void pluginMessagesReachTheList();
    void prepareText_data();
    void prepareText();
    void prepareObjectNamesChildren();
    void mergeObject();
    void blockActions_data();
    void blockActions();
    void busActionWithoutPlugin();
    void connectionFile_data();
    void connectionFile();
    void connectionFileRewritten();

private:
    QTemporaryDir m_dir;
    BlockView *m_view = nullptr;
    QListWidget m_list;
};

void tst_DesignerHooks::initTestCase()
{
    QVERIFY(m_dir.isValid());
    core()->projectDir = m_dir.path();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    core()->schemeProcess->setErrorsList(&m_list);
}

void tst_DesignerHooks::init()
{
    m_view = new BlockView;
    core()->generator->view = m_view;
    core()->schemeProcess->view = m_view;
    m_list.clear();
}

void tst_DesignerHooks::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

void tst_DesignerHooks::reloadTwiceKeepsOneSet()
{
    MessageCapture log;
    core()->reloadPlugins();
    core()->reloadPlugins();
    QVERIFY(serverPlugin());
    QCOMPARE(core()->editors.size(), 1);
    QVERIFY(core()->editors.contains(serverPlugin()->id()));
    QCOMPARE(core()->pluginStorage.blockTypes.size(), 3);
    // Ids are formed from the plug-in's and the type's names, whatever the
    // plug-in put in.
    const int relay = int(NBString(QStringLiteral("Server_Relay")).hash());
    QVERIFY(core()->pluginStorage.blockTypes.contains(relay));
    QCOMPARE(core()->pluginStorage.blockTypes.value(relay).name, QStringLiteral("Relay"));
    QVERIFY(!core()->pluginStorage.blockTypes.contains(99));
    QVERIFY(core()->pluginStorage.srcBlocks.value(relay));
    // The plug-in's project properties reach the runtime, once.
    const PropertyStorage own = TQRuntime::instance()->pluginProperties.value(serverPlugin()->id());
    QCOMPARE(own.size(), 1);
    QCOMPARE(own.propertyValueByName(QStringLiteral("server_port")).toInt(), 13361);
    const QStringList lines =
        log.lines().filter(QRegularExpression(QStringLiteral("^\\[TQDesignerCore\\] .*: loaded")));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(QStringLiteral("[TQDesignerCore] \"")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("tst_architect_scheme_plugins")),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().endsWith(QStringLiteral(": loaded 3 blocks")), qPrintable(lines.first()));

    // A block of a plug-in type finds its plug-in in storage kind 1, and
    // its pins get the project database's bus type of the name the type
    // gives them.
    fillStorage();
    auto *block = new BlockItem;
    block->addPin(Qt::AlignLeft, 0, QStringLiteral("bus"));
    block->setData(2000, relay);
    block->setData(2001, 1);
    m_view->addItem(block);
    core()->prepareBlock(block);
    QCOMPARE(core()->blockPlugin(block), serverPlugin());
    QCOMPARE(pin(block, QStringLiteral("bus"))->busType(), int(Plain));
    QCOMPARE(block->propertyValueByName(QStringLiteral("__id__")).toInt(), relay);
}

void tst_DesignerHooks::editorRecord()
{
    core()->reloadPlugins();
    const TQDesignerCore::Editor editor = core()->editors.value(serverPlugin()->id());
    QVERIFY(editor.base);
    QCOMPARE(editor.base->plugin, qobject_cast<TQPluginBaseBlock *>(serverPlugin()));
    auto *window = qobject_cast<QMainWindow *>(editor.widget);
    QVERIFY(window);
    QCOMPARE(editor.central, window->centralWidget());
    QCOMPARE(editor.central->objectName(), QStringLiteral("editorCentral"));
    QCOMPARE(editor.actions.size(), 2);
    QCOMPARE(editor.actions.first()->text(), QStringLiteral("Read"));
    QCOMPARE(editor.docks.size(), 1);
    QCOMPARE(editor.docks.first()->property("_area_").toInt(), int(Qt::RightDockWidgetArea));
    // One style, owned by the core, for every editor of every load.
    QStyle *style = core()->fusionStyle();
    QVERIFY(style);
    QCOMPARE(editor.central->style(), style);
    QVERIFY(window->style() != style);
    core()->reloadPlugins();
    QCOMPARE(core()->fusionStyle(), style);
    QCOMPARE(core()->editors.value(serverPlugin()->id()).central->style(), style);

    fillStorage();
    BlockItem *server = addBlock(*m_view, Server, QStringLiteral("S"), {});
    BlockItem *device = addBlock(*m_view, Device, QStringLiteral("D"), {});
    QVERIFY(core()->blockEditor(server));
    QCOMPARE(core()->blockEditor(server)->widget, core()->editors.value(serverPlugin()->id()).widget);
    QVERIFY(!core()->blockEditor(device));
    QVERIFY(!core()->blockEditor(nullptr));

    // A dialog that borrowed the central widget loses it when the editors go:
    // it is put back and deleted with its window.
    QWidget dialog;
    QPointer<QWidget> central = core()->blockEditor(server)->central;
    QPointer<QWidget> editorWindow = core()->blockEditor(server)->widget;
    central->setParent(&dialog);
    core()->deleteEditors();
    QVERIFY(core()->editors.isEmpty());
    QVERIFY(!editorWindow);
    QVERIFY(!central);
    QVERIFY(dialog.findChildren<QWidget *>().isEmpty());
}

void tst_DesignerHooks::lookups()
{
    core()->reloadPlugins();
    fillStorage();
    BlockItem *g =
        addBlock(*m_view, Gateway, QStringLiteral("G"), {QStringLiteral("a"), QStringLiteral("b")});
    pin(g, QStringLiteral("a"))
        ->addProperty(QStringLiteral("__plugin__"), QStringLiteral("Frame"), QString(), 6);
    QCOMPARE(core()->packetPluginID(pin(g, QStringLiteral("a"))),
             int(TQPluginBase::makeId(QStringLiteral("Frame"), TQPluginBase::Packet)));
    QCOMPARE(core()->packetPluginID(pin(g, QStringLiteral("b"))), 0);
    QCOMPARE(core()->packetPluginID(nullptr), 0);
    QCOMPARE(core()->packetGatewayID(g),
             int(TQPluginBase::makeId(QStringLiteral("Gate"), TQPluginBase::Gateway)));
    QCOMPARE(core()->packetGatewayID(nullptr), 0);
    QVERIFY(core()->defaultPacketPlugin());

    // A type id the storage lacks finds nothing and adds no record.
    auto *stray = new BlockItem;
    stray->setData(2000, 777);
    m_view->addItem(stray);
    const int types = core()->projectStorage.blockTypes.size();
    QVERIFY(!core()->blockPlugin(stray));
    QVERIFY(!core()->scriptPlugin(stray));
    QCOMPARE(core()->packetGatewayID(stray), 0);
    QCOMPARE(core()->projectStorage.blockTypes.size(), types);

    BlockBusItem bus;
    bus.setBusType(Traced);
    QCOMPARE(core()->busPlugin(&bus), core()->busPlugin(QStringLiteral("Trace")));
    bus.setBusType(Plain);
    QVERIFY(!core()->busPlugin(&bus));
    bus.setBusType(55);
    QVERIFY(!core()->busPlugin(&bus));
    QCOMPARE(core()->projectStorage.buses.size(), 2);
}

void tst_DesignerHooks::pluginMessagesReachTheList()
{
    core()->reloadPlugins();
    core()->reloadPlugins();
    fillStorage();
    BlockItem *server = addBlock(*m_view, Server, QStringLiteral("S"), {});
    // Outside a check: the entry refers to no item.
    qobject_cast<TQPluginBaseBlock *>(serverPlugin())->checkBlock(server);
    QCOMPARE(m_list.count(), 1);
    QCOMPARE(m_list.item(0)->text(), QStringLiteral("checked S"));
    QVERIFY(!TQSchemeProcess::entryItem(m_list.item(0)));
}

void tst_DesignerHooks::prepareText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("map");  // key, value, key, value ...
    QTest::addColumn<QString>("expected");
    QTest::newRow("one character") << "%" << QStringList{"%", "x"} << "%";
    QTest::newRow("empty map") << "my-dev" << QStringList{} << "my-dev";
    QTest::newRow("placeholder") << "dev_%id" << QStringList{"%id", "7"} << "dev_7";
    // The longer name first: "%id" must not take the front of "%id2".
    QTest::newRow("longer name first") << "dev_%id2" << QStringList{"%id", "5", "%id2", "7"} << "dev_7";
    QTest::newRow("made an identifier") << "%id room" << QStringList{"%id", "3"} << "_3_room";
    QTest::newRow("no placeholder") << "relay" << QStringList{"%id", "3"} << "relay";
}

void tst_DesignerHooks::prepareText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, map);
    QFETCH(QString, expected);
    QMap<QString, QString> values;
    for (int i = 0; i + 1 < map.size(); i += 2)
        values.insert(map.at(i), map.at(i + 1));
    QCOMPARE(::prepareText(text, values), expected);
}

void tst_DesignerHooks::prepareObjectNamesChildren()
{
    BlockItem block;
    block.addProperty(QStringLiteral("id"), 5);
    block.addProperty(QStringLiteral("id2"), 7);
    TQL::Object leaf;
    leaf.addProperty(QStringLiteral("kept"), 1);
    TQL::Object child;
    child.addObject(QStringLiteral("out_%id"), leaf);
    child.addObject(QStringLiteral("x"), leaf);
    TQL::Object object;
    object.addProperty(QStringLiteral("p"), QStringLiteral("%id"));
    object.addObject(QStringLiteral("dev_%id2"), child);
    TQDesignerCore::prepareObject(object, &block);
    QCOMPARE(object.children.keys(), QStringList{QStringLiteral("dev_7")});
    const TQL::Object renamed = object.object(QStringLiteral("dev_7"));
    QCOMPARE(renamed.children.keys(), (QStringList{QStringLiteral("out_5"), QStringLiteral("x")}));
    QCOMPARE(renamed.object(QStringLiteral("out_5")).property(QStringLiteral("kept")).toInt(), 1);
    // Only child names change.
    QCOMPARE(object.property(QStringLiteral("p")).toString(), QStringLiteral("%id"));
}

void tst_DesignerHooks::mergeObject()
{
    TQL::Object target;
    target.addProperty(QStringLiteral("a"), 1);
    TQL::Object c1;
    c1.addProperty(QStringLiteral("x"), 1);
    target.addObject(QStringLiteral("c"), c1);
    target.commands.insert(QStringLiteral("go"), hexCommand(TQL::Input, QStringLiteral("01")));
    TQL::Object source;
    source.addProperty(QStringLiteral("a"), 2);
    source.addProperty(QStringLiteral("b"), 3);
    TQL::Object c2;
    c2.addProperty(QStringLiteral("y"), 2);
    source.addObject(QStringLiteral("c"), c2);
    source.addObject(QStringLiteral("d"), c2);
    source.commands.insert(QStringLiteral("go"), hexCommand(TQL::Input, QStringLiteral("02")));
    TQDesignerCore::mergeObject(target, source);
    QCOMPARE(target.property(QStringLiteral("a")).toInt(), 2);
    QCOMPARE(target.property(QStringLiteral("b")).toInt(), 3);
    const TQL::Object c = target.object(QStringLiteral("c"));
    QCOMPARE(c.property(QStringLiteral("x")).toInt(), 1);
    QCOMPARE(c.property(QStringLiteral("y")).toInt(), 2);
    QCOMPARE(target.object(QStringLiteral("d")).property(QStringLiteral("y")).toInt(), 2);
    QCOMPARE(target.commands.value(QStringLiteral("go"))
                 .argumentValues.value(QStringLiteral("__text__"))
                 .toString(),
             QStringLiteral("02"));
}

void tst_DesignerHooks::blockActions_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("namesFiles");
    QTest::addColumn<bool>("written");
    QTest::newRow("generate") << int(TQPluginBase::GenerateDatabase) << true << true;
    QTest::newRow("generate, no files named") << int(TQPluginBase::GenerateDatabase) << false << false;
    QTest::newRow("other action") << 0 << true << false;
}

void tst_DesignerHooks::blockActions()
{
    QFETCH(int, flags);
    QFETCH(bool, namesFiles);
    QFETCH(bool, written);
    core()->reloadPlugins();
    fillStorage();
    BlockItem *s = addBlock(*m_view, Server, QStringLiteral("S"), {QStringLiteral("485")});
    pin(s, QStringLiteral("485"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS3:9600"));
    BlockItem *d = addBlock(*m_view, Device, QStringLiteral("D"), {QStringLiteral("bus")}, Plain, 100);
    join(*m_view, {pin(s, QStringLiteral("485")), pin(d, QStringLiteral("bus"))});
    const QString tag = QString::fromLatin1(QTest::currentDataTag())
                            .replace(QLatin1Char(' '), QLatin1Char('_'))
                            .replace(QLatin1Char(','), QLatin1Char('_'));
    if (namesFiles) {
        s->addProperty(QStringLiteral("dat_file"), tag + QStringLiteral(".dat"));
        s->addProperty(QStringLiteral("cm_file"), tag + QStringLiteral(".cm"));
    }
    QObject *plugin = serverPlugin();
    const int ran = plugin->property("ran").toInt();
    core()->projectProperties.clear();
    core()->projectProperties.addProperty(QStringLiteral("name"), tag);
    plugin->setProperty("namedFor", QVariant());
    core()->pluginBlockAction(s, action(QStringLiteral("act"), flags));
    QCOMPARE(plugin->property("ran").toInt(), ran + 1);
    // The plug-in names the files knowing the project.
    if (flags & TQPluginBase::GenerateDatabase)
        QCOMPARE(plugin->property("namedFor").toString(), tag);
    QCOMPARE(plugin->property("lastAction").toString(), QStringLiteral("act"));
    QCOMPARE(QFileInfo::exists(m_dir.filePath(tag + QStringLiteral(".dat"))), written);
    QCOMPARE(QFileInfo::exists(m_dir.filePath(tag + QStringLiteral(".cm"))), written);
    QVERIFY(!QApplication::overrideCursor());
    if (written) {
        TQL::ServerData data;
        QVERIFY(data.load(m_dir.filePath(tag + QStringLiteral(".dat"))));
        QCOMPARE(data.root.children.keys(), QStringList{QStringLiteral("D")});
    }
    // Without a block or a plug-in nothing runs.
    core()->pluginBlockAction(d, action(QStringLiteral("act"), flags));
    core()->pluginBlockAction(nullptr, action(QStringLiteral("act"), flags));
    QCOMPARE(plugin->property("ran").toInt(), ran + 1);
}

void tst_DesignerHooks::busActionWithoutPlugin()
{
    core()->reloadPlugins();
    fillStorage();
    BlockBusItem bus;
    bus.setBusType(Plain);
    core()->pluginBusAction(&bus, action(QStringLiteral("x"), 0));
    core()->pluginBusAction(nullptr, action(QStringLiteral("x"), 0));
}

void tst_DesignerHooks::connectionFile_data()
{
    QTest::addColumn<QByteArray>("connection");  // the block's "_connection_"
    QTest::addColumn<bool>("fromPins");
    QTest::newRow("built from the pins") << QByteArray() << true;
    QTest::newRow("the block's own model")
        << QByteArray("{\"name\":\"own\",\"devices\":[{\"name\":\"x\",\"fullPath\":\"tcp://10.0.0.9:502\"}]}")
        << false;
}

void tst_DesignerHooks::connectionFile()
{
    QFETCH(QByteArray, connection);
    QFETCH(bool, fromPins);
    BlockItem block;
    block.addPin(Qt::AlignLeft, 1, QStringLiteral("485"));
    const QString device = NBIODevice::normalizeFullPath(QStringLiteral("ser:///dev/ttyS4:9600:8:N:1"));
    pin(&block, QStringLiteral("485"))->addProperty(QStringLiteral("device"), device);
    if (!connection.isEmpty())
        block.addProperty(QStringLiteral("_connection_"), connection);
    const QString path = m_dir.filePath(QStringLiteral("own.cm"));
    QFile::remove(path);
    QVERIFY(TQDesignerCore::writeConnectionFile(&block, QStringLiteral("own.cm")));
    bool ok = false;
    const QString value = readModel(path, &ok);
    QVERIFY(ok);
    const QByteArray model = ConnectionEdit::decodeCMValue(value, &ok);
    QVERIFY(ok);
    QCOMPARE(model, fromPins ? TQL::blockConnectionModel(&block).toUtf8() : connection);
    if (fromPins) {
        QNBConnection pool;
        QVERIFY(pool.loadFromCMFile(path));
        QVERIFY(pool.deviceByName(QStringLiteral("485")));
    }
    // A path outside the project folder is refused and writes nothing.
    QString error;
    QVERIFY(!TQDesignerCore::writeConnectionFile(&block, QStringLiteral("../out.cm"), &error));
    QVERIFY(error.contains(QStringLiteral("outside the project folder")));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("../out.cm"))));
    // An empty path writes nothing and is no failure.
    QVERIFY(TQDesignerCore::writeConnectionFile(&block, QString()));
}

void tst_DesignerHooks::connectionFileRewritten()
{
    const QString path = m_dir.filePath(QStringLiteral("twice.cm"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# kept\nname = plant\n");
    }
    BlockItem block;
    block.addProperty(QStringLiteral("_connection_"), QByteArray("first"));
    QVERIFY(TQDesignerCore::writeConnectionFile(&block, path));
    block.setPropertyValue(QStringLiteral("_connection_"), QByteArray("second"));
    QVERIFY(TQDesignerCore::writeConnectionFile(&block, path));
    QNBConfig config;
    QVERIFY(config.open(path, QIODevice::ReadOnly));
    QCOMPARE(config.keys().filter(QStringLiteral("model")).size(), 1);
    QCOMPARE(ConnectionEdit::decodeCMValue(config.value(QStringLiteral("model"))), QByteArray("second"));
    QCOMPARE(config.getValue(QStringLiteral("model")).type(), QStringLiteral("s"));
    QCOMPARE(config.value(QStringLiteral("name")), QStringLiteral("plant"));
}

QTEST_MAIN(tst_DesignerHooks)
#include "tst_designerhooks.moc"
