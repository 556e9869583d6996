// From a design on an Ethernet bus to a running server: a scheme of the
// main server block (TQL-MH-1, from its plug-in library), an Ethernet bus
// and a device at 127.0.0.1 with a TCP_Server socket. The bus's socket
// view is built by the bus plug-in's "Build view" (its editor accepted),
// the server's connection model holds the path that view computes, and
// the main server block's "Edit server" generates the server data and
// connection files next to its project file and starts the project
// designer (a stub) on it. Packed with a script that calls the device's
// command, the project runs in the real server, which loads the bus and
// gateway libraries from its TQ_Plugins folder, and the command's frame
// must reach the test's TCP device simulator.

#include <common/dialogdriver.h>

#include <common/counterproject.h>
#include <common/devicedbfixture.h>
#include <common/netnsrig.h>
#include <common/projectfixture.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <kel/connectionedit.h>
#include <kel/keltypes.h>
#include <shared/blocktype.h>
#include <shared/tqlflags.h>
#include <shared/tqlserverdata.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>
#include <tql_architect/core.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/server_data_generator.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int EthernetBus = 1;
constexpr int EthDevice = 2;

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

const QStringList PortKinds{"TCP_Server", "TCP_Client", "UDP_Sender", "UDP_Receiver"};

// What a device type (or the user) sets on an Ethernet pin: one fixed
// socket of the kind on port, at ip.
void setSocket(PropertyStorage &pin, const QString &ip, int kind, int port)
{
    const KEL::Enum sockets({QStringLiteral("Fixed sockets (for static TCP or UDP connection numbers)"),
                             QStringLiteral("Variable sockets (for dynamic configuration)")},
                            0);
    pin.addProperty(QStringLiteral("Socket parameters"), QVariant::fromValue(sockets), QString(), 3);
    pin.addProperty(QStringLiteral("IP Address"), ip);
    pin.addProperty(QStringLiteral("Sockets count"), 1, QString(), 3);
    pin.addProperty(QStringLiteral("Socket 0 Type"), QVariant::fromValue(KEL::Enum(PortKinds, kind)));
    pin.addProperty(QStringLiteral("Socket 0 Port"), port);
}

// The project database: the Ethernet bus type served by the bus plug-in
// and a device type on it whose command "set" is the frame 01 07 64.
bool openDatabase(const QString &file, int port)
{
    {
        TQDatabaseStorage storage;
        BusType ethernet;
        ethernet.id = EthernetBus;
        ethernet.name = QStringLiteral("Ethernet");
        ethernet.plugin = QStringLiteral("Ethernet bus plugin");
        storage.buses.insert(ethernet.id, ethernet);
        BlockType device;
        device.id = EthDevice;
        device.name = QStringLiteral("EthDevice");
        TQL::Command set;
        set.flags = TQL::Input;
        set.argumentValues.insert(QStringLiteral("__text__"), QStringLiteral("01 07 64"));
        device.object.commands.insert(QStringLiteral("set"), set);
        BlockItem drawing;
        drawing.setSize(QSizeF(80, 40));
        drawing.addPin(Qt::AlignLeft, EthernetBus, QStringLiteral("Eth"), false);
        drawing.arrangePins();
        device.model = drawing.saveModel();
        device.properties.addProperty(QStringLiteral("name"), QStringLiteral("dev"));
        TQPluginBaseBlock::configurePin(device, QStringLiteral("Eth"), QStringLiteral("Ethernet"),
                                        QStringLiteral("HexLang"));
        setSocket(device.pins_properties[QStringLiteral("Eth")], QStringLiteral("127.0.0.1"), 0, port);
        storage.blockTypes.insert(device.id, device);
        DeviceDbFixture::Connection c(file);
        if (!storage.save(c.db))
            return false;
    }
    core()->setDatabaseFile(file);
    return core()->projectStorage.srcBlocks.contains(EthDevice);
}

}  // namespace

class tst_EthernetServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void designedNetworkDrivesTheDevice();

private:
    std::unique_ptr<ServerRig> m_rig;
    QTcpServer m_device;
};

void tst_EthernetServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; this test needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    QVERIFY(m_rig->home().apply());
    // The device simulator: a TCP server on loopback, as the device's
    // TCP_Server socket.
    QVERIFY(m_device.listen(QHostAddress::LocalHost, 0));
}

void tst_EthernetServer::cleanupTestCase()
{
    if (m_rig && !m_rig->stopServer())
        qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
}

void tst_EthernetServer::designedNetworkDrivesTheDevice()
{
    const int port = m_device.serverPort();
    const QString project = m_rig->path(QStringLiteral("project"));
    QVERIFY(QDir().mkpath(project + QStringLiteral("/rooms")));
    core()->projectDir = project;
    QVERIFY(QDir::setCurrent(project));
    core()->reloadPlugins();
    QVERIFY(openDatabase(QDir(project).filePath(QStringLiteral("db_project_v1.dat")), port));
    core()->projectProperties = PropertyStorage();
    core()->projectProperties.addProperty(QStringLiteral("name"), QStringLiteral("House"));
    core()->projectProperties.addProperty(QStringLiteral("key"), QStringLiteral("house-key"));

    // The main server's type comes from its plug-in library.
    int serverType = 0;
    for (auto it = core()->pluginStorage.blockTypes.cbegin(); it != core()->pluginStorage.blockTypes.cend();
         ++it)
        if (it->name == QLatin1String("TQL-MH-1"))
            serverType = it.key();
    QVERIFY2(serverType, "TQL-MH-1 is not among the plug-ins' device types");

    TQDesignerView view;
    core()->generator->view = &view;
    auto place = [&](TQDatabaseStorage &storage, int kind, int type, const QPointF &pos) {
        BlockItem *block = storage.srcBlocks.value(type)->copy();
        view.setUniqueName(block);
        block->setPos(pos);
        block->setData(2000, type);
        block->setData(2001, kind);
        core()->prepareBlock(block);
        view.addItem(block, true);
        return block;
    };
    BlockItem *server = place(core()->pluginStorage, 1, serverType, QPointF(0, 0));
    BlockItem *device = place(core()->projectStorage, 0, EthDevice, QPointF(300, 0));
    device->setPropertyValue(QStringLiteral("name"), QStringLiteral("Dev"));
    BlockItemPin *serverEth = server->pinByText(QStringLiteral("Eth"));
    BlockItemPin *deviceEth = device->pinByText(QStringLiteral("Eth"));
    QVERIFY(serverEth && deviceEth);
    QCOMPARE(serverEth->busType(), EthernetBus);
    // The server side of the link: a TCP client of the device's port.
    setSocket(*serverEth, QStringLiteral("127.0.0.1"), 1, port);
    BlockBusItem *bus = view.connectPins(serverEth, deviceEth);
    QVERIFY(bus);
    auto *ethernet = qobject_cast<TQPluginBaseBus *>(core()->busPlugin(bus));
    QVERIFY(ethernet);
    for (const PropertyStorage::Property &p : ethernet->addProperties(bus, PropertyStorage()))
        bus->addProperty(p);

    // "Build view", the editor accepted as it shows.
    TQPluginBase::PluginAction build;
    for (const TQPluginBase::PluginAction &a : ethernet->addActions(bus))
        if (a.name == QLatin1String("build"))
            build = a;
    {
        DialogDriver<QDialog> answer(
            [](QDialog *editor) {
                editor->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                    ->button(QDialogButtonBox::Ok)
                    ->click();
            },
            10000, QStringLiteral("EthernetEditor"));
        core()->pluginBusAction(bus, build);
        QCOMPARE(answer.shown, 1);
    }
    QVERIFY(!bus->propertyValueByName(QStringLiteral("_ethernet_view_")).toByteArray().isEmpty());
    const QList<QPair<QString, QString>> pathes = ethernet->writePathes(serverEth, deviceEth);
    QCOMPARE(pathes.size(), 1);
    const QString path = pathes.first().second;
    QCOMPARE(path, NBIODevice::normalizeFullPath(QStringLiteral("eth://TCP:127.0.0.1:%1").arg(port)));

    // The server's connection model: the device on that path.
    ConnectionEdit connections;
    connections.setName(QStringLiteral("conn"));
    connections.addDevice(QStringLiteral("Dev"), path);
    QVERIFY(server->setPropertyValue(QStringLiteral("_connection_"), connections.model()));

    auto *mainServer = qobject_cast<TQPluginBaseBlock *>(core()->blockPlugin(server));
    QVERIFY(mainServer);
    TQPluginBase::PluginAction generate;
    for (const TQPluginBase::PluginAction &a : mainServer->addActions(server))
        if (a.name == QLatin1String("generate_db"))
            generate = a;
    QVERIFY(generate.flags & TQPluginBase::GenerateDatabase);
    auto setProject = [&](const QString &file) {
        KEL::File p = server->propertyValueByName(QStringLiteral("project file")).value<KEL::File>();
        p.path = file;
        server->setPropertyValue(QStringLiteral("project file"), QVariant::fromValue(p));
    };
    // "Edit server" on a project in a folder: its files beside it, then the
    // project designer (a stub that records what it was given) on it.
    setProject(QStringLiteral("rooms/house.tqproj"));
    const QString stub = m_rig->path(QStringLiteral("tqlstudio"));
    const QString record = stub + QStringLiteral("-record");
    QVERIFY(TestFiles::writeFile(stub,
                                 "#!/bin/sh\npwd > \"$0-record.part\"\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0-record.part\"; done\n"
                                 "mv \"$0-record.part\" \"$0-record\"\n"));
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    KEL::File studio = server->propertyValueByName(QStringLiteral("tql studio")).value<KEL::File>();
    studio.path = stub;
    server->setPropertyValue(QStringLiteral("tql studio"), QVariant::fromValue(studio));
    TQRuntime::instance()->schemeFile = QStringLiteral("house.tqsh");
    TQRuntime::instance()->databaseFile = QStringLiteral("db_project_v1.dat");
    TQPluginBase::PluginAction edit;
    for (const TQPluginBase::PluginAction &a : mainServer->addActions(server))
        if (a.name == QLatin1String("edit"))
            edit = a;
    core()->pluginBlockAction(server, edit);
    QVERIFY(QFile::exists(QDir(project).filePath(QStringLiteral("rooms/house.cm"))));
    QVERIFY(QFile::exists(QDir(project).filePath(QStringLiteral("rooms/house.dat"))));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 15000);
    QCOMPARE(QString::fromLocal8Bit(TestFiles::readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QDir::currentPath(), "rooms/house.tqproj", "-tql", "house.tqsh", "-tql_db",
                          "db_project_v1.dat"}));

    setProject(QStringLiteral("house.tqproj"));
    core()->pluginBlockAction(server, generate);
    TQL::ServerData data;
    QVERIFY(data.load(QDir(project).filePath(QStringLiteral("house.dat"))));
    QCOMPARE(data.root.children.keys(), QStringList{QStringLiteral("Dev")});
    const TQL::Command set = data.root.object(QStringLiteral("Dev")).commands.value(QStringLiteral("set"));
    QCOMPARE(set.devicePaths, NBStringList{NBString(path)});

    const QString script = QDir(project).filePath(QStringLiteral("main.qs"));
    const QString form = QDir(project).filePath(QStringLiteral("house.uip"));
    QVERIFY(TestFiles::writeFile(script, "function server_started() {\n    Dev.set();\n}\n"));
    QVERIFY(TestFiles::writeFile(form, CounterProject::form()));
    const QString package = m_rig->path(QStringLiteral("house.baf"));
    QVERIFY(ProjectFixture::pack(package, project,
                                 {script, form, QDir(project).filePath(QStringLiteral("house.dat")),
                                  QDir(project).filePath(QStringLiteral("house.cm"))}));

    QString error;
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));
    auto output = [&] {
        const QByteArray all = m_rig->serverOutput(true);
        if (qEnvironmentVariableIsSet("TQL_SERVER_LOG"))
            TestFiles::writeFile(qEnvironmentVariable("TQL_SERVER_LOG"), all);
        return QString::fromLocal8Bit(all.right(4000));
    };
    // The server may have connected while the rig waited for its start.
    QVERIFY2(m_device.hasPendingConnections() || m_device.waitForNewConnection(15000), qPrintable(output()));
    std::unique_ptr<QTcpSocket> socket(m_device.nextPendingConnection());
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < 3 && clock.elapsed() < 15000) {
        got += socket->readAll();
        if (got.size() < 3 && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForReadyRead(100);
        else if (got.size() < 3)
            break;
    }
    got += socket->readAll();
    QVERIFY2(got == QByteArray::fromHex("010764"), qPrintable(got.toHex(' ') + "\n" + output()));
    // The server took the bus and gateway libraries from its plug-in folder.
    const QString all = QString::fromLocal8Bit(m_rig->serverOutput(true));
    for (const char *library :
         {"libtql_mainhost", "libtql_ethernet", "libtql_usb", "libtql_gateway", "libtql_ao8"})
        QVERIFY2(all.contains(QLatin1String(library)), library);
}

TQL_NETNS_TEST_MAIN(tst_EthernetServer)
#include "tst_ethernetserver.moc"
