// The integrator's road with the real programs, from a system scheme to a
// press on a real panel:
//
//   Design: a project of the system designer whose device database holds
//   the demo's lamp and sensor types, a scheme built in the designer's own
//   window (the main server block, its RS-485 line to a simple gateway,
//   the lamp and the sensor, a USB link to the gateway), checked, and the
//   server block's "Edit server" action, which writes the server data and
//   the connection model and starts the project designer (here a stand-in
//   that records how it was started).
//   Server project: the project designer's window, in this process, opened
//   exactly as started, takes the demo's script and form, gets the variable
//   lamp_level and builds the package through its Build action.
//   Upload: the upload dialog sends it as administrator to the real server,
//   which runs another package; it is accepted and the server restarts on it.
//   Run: the demo's device simulator on a pty pair, the real panel under
//   Xvfb clicked on "Lamp on", the frame at the simulator, the state on a
//   scripted panel and the variable's history.
//
// Each broken input fails at the stage it belongs to, and the failure
// names that stage.

#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/devicedbfixture.h>
#include <common/dialogdriver.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/realpanel.h>
#include <common/recordingprogram.h>
#include <common/schemerig.h>
#include <common/scriptedpanel.h>
#include <common/serverhistory.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>

#include <hexlang/hexlang.h>
#include <kel/keltypes.h>
#include <neb/nbiodevice.h>
#include <shared/tqassembly.h>
#include <shared/tqlserverdata.h>
#include <shared/tqruntime.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/schemeprocess.h>
#include <tql_architect/tql_architect.h>
#include <tqlstudio/tql_studio.h>
#include <tqlstudio/upload_dialog.h>
#include <tqlstudio/variable_duration_dialog.h>

#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace SchemeRig;

namespace {

const QString ProjectName = QStringLiteral("House");
const QString AccessKey = QStringLiteral("house-key");
const QString AdminPassword = QStringLiteral("road-admin");
const QString LampOn = QStringLiteral("Lamp is on (100 %)");
// How long the road waits for the lamp's state after the press.
const int StateTimeoutMs = 8000;

// Device database of the project: bus types and the demo's device types.
enum BusId { Rs485 = 1, Usb = 2, Ethernet = 3 };
enum TypeId { GatewayType = 1, LampType = 2, SensorType = 3 };

enum Fault { NoFault, LineWithoutDevice, NoForm, WrongPassword, SilentDevice };

// A drawing whose pins, on the left, have their own bus types.
QByteArray modelWith(const QList<QPair<QString, int>> &pins)
{
    BlockItem block;
    block.setSize(QSizeF(100, 20 * (pins.size() + 1)));
    for (const auto &pin : pins)
        block.addPin(Qt::AlignLeft, pin.second, pin.first, false);
    block.arrangePins();
    return block.saveModel();
}

TQL::Command hex(TQL::PacketFlag flag, const QString &text)
{
    TQL::Command command;
    command.flags = flag;
    command.argumentValues.insert(QStringLiteral("__text__"), text);
    command.argumentNames = HexLang::getUserArguments(text);
    return command;
}

// A device on the RS-485 line spoken to in the hex language: a command
// and an event of one child object, as the demo's lamp and sensor are.
BlockType deviceType(int id, const QString &name, int address, const QString &command,
                     const QString &commandText, const QString &child, const QString &eventText)
{
    BlockType type;
    type.id = id;
    type.name = name;
    type.model = modelWith({{QStringLiteral("485"), Rs485}});
    type.properties.addProperty(QStringLiteral("name"), name);
    type.properties.addProperty(QStringLiteral("address"), address);
    TQPluginBaseBlock::configurePin(type, QStringLiteral("485"), QStringLiteral("RS-485"),
                                    QStringLiteral("HexLang"));
    type.object.commands.insert(command, hex(TQL::Input, commandText));
    TQL::Object event;
    event.commands.insert(QStringLiteral("changed"), hex(TQL::Output, eventText));
    type.object.addObject(child, event);
    return type;
}

bool writeDeviceDatabase(const QString &file)
{
    TQDatabaseStorage storage;
    const QList<QPair<int, QPair<QString, QString>>> buses{
        {Rs485, {QStringLiteral("RS-485"), QString()}},
        {Usb, {QStringLiteral("USB"), QStringLiteral("USB bus plugin")}},
        {Ethernet, {QStringLiteral("Ethernet"), QString()}}};
    for (const auto &b : buses) {
        BusType bus;
        bus.id = b.first;
        bus.name = b.second.first;
        bus.plugin = b.second.second;
        storage.buses.insert(bus.id, bus);
    }
    BlockType gateway;
    gateway.id = GatewayType;
    gateway.name = QStringLiteral("USB-485");
    gateway.block_plugin = QStringLiteral("Simple gateway");
    gateway.flags = TQL::Gateway;
    gateway.model = modelWith({{QStringLiteral("USB"), Usb}, {QStringLiteral("485"), Rs485}});
    gateway.properties.addProperty(QStringLiteral("name"), QStringLiteral("Adapter"));
    TQPluginBaseBlock::configurePin(gateway, QStringLiteral("USB"), QStringLiteral("USB"), QString());
    TQPluginBaseBlock::configurePin(gateway, QStringLiteral("485"), QStringLiteral("RS-485"), QString());
    storage.blockTypes.insert(gateway.id, gateway);
    storage.blockTypes.insert(LampType,
                              deviceType(LampType, QStringLiteral("Lamp"), 1, QStringLiteral("set"),
                                         QStringLiteral("A1 %address %0[level]"), QStringLiteral("State"),
                                         QStringLiteral("B1 %address %0[level]")));
    storage.blockTypes.insert(SensorType,
                              deviceType(SensorType, QStringLiteral("Sensor"), 2, QStringLiteral("read"),
                                         QStringLiteral("A2 %address"), QStringLiteral("Temperature"),
                                         QStringLiteral("B2 %address %0[degrees]")));
    DeviceDbFixture::Connection c(file);
    return storage.save(c.db);
}

void setFile(BlockItem *block, const QString &property, const QString &path)
{
    KEL::File file = block->propertyValueByName(property).value<KEL::File>();
    file.path = path;
    block->setPropertyValue(property, QVariant::fromValue(file));
}

// What the upload dialog's boxes say, as the server's answer packets.
QString answerOf(const QStringList &boxes)
{
    static const QList<QPair<QString, QString>> answers{
        {QStringLiteral("Success :-)"), QStringLiteral("101 (accepted)")},
        {QStringLiteral("Something goes wrong :-("), QStringLiteral("102 (refused)")},
        {QStringLiteral("Invalid admin password"), QStringLiteral("108 (wrong password)")},
        {QStringLiteral("Invalid network version"), QStringLiteral("17 (network version)")}};
    for (const auto &a : answers)
        if (boxes.contains(a.first))
            return a.second;
    return QStringLiteral("nothing (boxes: %1)").arg(boxes.join(QStringLiteral(", ")));
}

}  // namespace

class tst_DesignRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void road_data();
    void road();

private:
    // One road's files: the designer's project folder, how the project
    // designer was started, the package it built.
    struct Road
    {
        QString folder;
        QStringList started;  // working folder, then the arguments
        QString package;
    };
    QString design(Fault fault, Road &road);
    QString serverProject(Fault fault, Road &road);
    QString upload(Fault fault, const Road &road);
    QString run(Fault fault);

    QByteArray simulatorOutput();
    int simulatorLines(const QByteArray &line);
    // A screenshot kept under the build's tests folder for a look, named
    // after the road and the moment ("designroad-whole-road-form.png").
    void keep(const QImage &shot, const QString &name);

    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    TestProcess *m_simulator = nullptr;
    QString m_line;    // the serial device path of the server's end
    QString m_served;  // the package the server runs
    QString m_studio;  // the stand-in of the project designer
    QString m_lampPicture;
    int m_roads = 0;
};

void tst_DesignRoad::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("another program holds the server port; this test needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    QVERIFY(m_rig->home().apply());

    // The designer's projects live in the private home.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(config));
    QVERIFY(QDir().mkpath(m_rig->path(QStringLiteral("designs"))));
    QVERIFY(
        TestFiles::writeFile(config + QStringLiteral("/tql_architect"),
                             "projects dir:s = " + m_rig->path(QStringLiteral("designs")).toUtf8() + "\n"));

    const QString serverTty = m_rig->deviceLine();
    m_line =
        NBIODevice::normalizeFullPath(QStringLiteral("ser://") + serverTty + QStringLiteral(":9600:8:N:1"));
    QString error;
    m_simulator = m_rig->startDemoDevice(m_pty, &error);
    QVERIFY2(m_simulator, qPrintable(error));

    // The form's lamp picture, as the demo's own maker draws it.
    TestProcess maker;
    maker.setProcessEnvironment(m_rig->environment());
    maker.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(maker.startAndWait(TestProcess::binary(QStringLiteral("tql_make_demo")),
                               {m_rig->path(QStringLiteral("demo.baf")), QStringLiteral(TQL_DEMO_PROJECT_DIR),
                                serverTty, m_rig->path(QStringLiteral("demo-work"))}));
    QVERIFY2(maker.waitForFinished(60000) && maker.exitCode() == 0, maker.output().constData());
    m_lampPicture = m_rig->path(QStringLiteral("demo-work/res/img/lamp.png"));
    QVERIFY(QFile::exists(m_lampPicture));

    // The main server block starts the project designer by its installed
    // name beside the system designer; the test's block starts a stand-in.
    QVERIFY2(!TestProcess::binary(QStringLiteral("tqlstudio")).isEmpty()
                 && TestProcess::binary(QStringLiteral("tqlstudio"))
                        == TestProcess::binary(QStringLiteral("tql_studio")),
             "no tqlstudio beside tql_architect naming tql_studio");
    m_studio = m_rig->path(QStringLiteral("tqlstudio"));
    QVERIFY(RecordingProgram::write(m_studio, m_rig->path(QStringLiteral("studio-record"))));

    TestProcess passwd;
    passwd.setProcessEnvironment(m_rig->environment());
    QVERIFY(passwd.startAndWait(TestProcess::binary(QStringLiteral("TQL_Server")),
                                {QStringLiteral("--passwd"), AdminPassword}));
    QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);

    // The server runs another project until the upload.
    QVERIFY(QDir().mkpath(m_rig->path(QStringLiteral("served"))));
    m_served = m_rig->path(QStringLiteral("served/house.baf"));
    QVERIFY(CounterProject::make(m_served, m_rig->path(QStringLiteral("counter")), QStringLiteral("Counter"),
                                 QStringLiteral("counter-key")));
    QVERIFY2(m_rig->startServer(m_served, &error), qPrintable(error));
}

void tst_DesignRoad::cleanupTestCase()
{
    if (m_simulator && m_simulator->state() == QProcess::Running)
        ::kill(pid_t(m_simulator->processId()), SIGCONT);
    if (m_rig && !m_rig->stopServer())
        qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
    m_rig.reset();
    m_pty.stop();
}

QByteArray tst_DesignRoad::simulatorOutput()
{
    QCoreApplication::processEvents();
    return m_simulator ? m_simulator->output() : QByteArray();
}

int tst_DesignRoad::simulatorLines(const QByteArray &line)
{
    int n = 0;
    for (const QByteArray &l : simulatorOutput().split('\n'))
        n += l.trimmed() == line ? 1 : 0;
    return n;
}

void tst_DesignRoad::keep(const QImage &shot, const QString &name)
{
    const QString folder = qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/tests/shots");
    if (qEnvironmentVariableIsEmpty("TQL_BINARY_DIR") || !QDir().mkpath(folder))
        return;
    const QString road =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    shot.save(QStringLiteral("%1/designroad-%2-%3.png").arg(folder, road, name));
}

QString tst_DesignRoad::design(Fault fault, Road &road)
{
    const QString stage = QStringLiteral("Design: ");
    TQDesigner window;
    road.folder = m_rig->path(QStringLiteral("designs/house%1").arg(++m_roads));
    if (!QDir().mkpath(road.folder))
        return stage + QStringLiteral("can`t make ") + road.folder;
    core()->setCurrentProject(road.folder);
    if (!writeDeviceDatabase(core()->database.databaseName()))
        return stage + QStringLiteral("can`t write the device database");
    core()->setDatabaseFile(core()->database.databaseName());
    emit core()->changed();

    // The main server's type comes from its block plug-in.
    int serverType = -1;
    const NBMap<int, BlockType> &pluginTypes = core()->getStorage(1)->blockTypes;
    for (auto it = pluginTypes.cbegin(); it != pluginTypes.cend(); ++it)
        if (it->name == QLatin1String("TQL-MH-1"))
            serverType = it.key();
    if (serverType < 0)
        return stage + QStringLiteral("no block plug-in gives the type TQL-MH-1");

    // Drops on the window's scheme, as the type tree makes them.
    TQDesignerView *view = window.schemeView();
    auto drop = [&](int type, int source, const QPoint &at) -> BlockItem * {
        const QList<BlockItem *> before = view->blocks();
        QMetaObject::invokeMethod(&window, "on_blockView_newBlockRequest", Q_ARG(int, type),
                                  Q_ARG(int, source), Q_ARG(QPoint, at));
        for (BlockItem *block : view->blocks())
            if (!before.contains(block))
                return block;
        return nullptr;
    };
    BlockItem *server = drop(serverType, 1, QPoint(40, 40));
    BlockItem *gateway = drop(GatewayType, 0, QPoint(300, 40));
    BlockItem *lamp = drop(LampType, 0, QPoint(300, 240));
    BlockItem *sensor = drop(SensorType, 0, QPoint(500, 240));
    if (!server || !gateway || !lamp || !sensor)
        return stage + QStringLiteral("a dropped type gave no block");
    lamp->setPropertyValue(QStringLiteral("name"), QStringLiteral("Lamp"));
    sensor->setPropertyValue(QStringLiteral("name"), QStringLiteral("Sensor"));
    setFile(server, QStringLiteral("tql studio"), m_studio);
    setFile(server, QStringLiteral("project file"), QStringLiteral("house.tqproj"));
    if (fault != LineWithoutDevice)
        server->pinByText(QStringLiteral("485"))->setPropertyValue(QStringLiteral("device"), m_line);
    const QList<BlockItemPin *> line{pin(server, QStringLiteral("485")), pin(gateway, QStringLiteral("485")),
                                     pin(lamp, QStringLiteral("485")), pin(sensor, QStringLiteral("485"))};
    const QList<BlockItemPin *> usb{pin(server, QStringLiteral("USB0")), pin(gateway, QStringLiteral("USB"))};
    if (line.contains(nullptr) || usb.contains(nullptr) || !join(*view, line) || !join(*view, usb))
        return stage + QStringLiteral("the buses could not be drawn");
    // The project's name and access key, which the server and its panels use.
    for (const auto &p :
         {qMakePair(QStringLiteral("name"), ProjectName), qMakePair(QStringLiteral("key"), AccessKey)})
        if (!core()->projectProperties.setPropertyValue(p.first, p.second))
            core()->projectProperties.addProperty(p.first, p.second);
    const QString scheme = QDir(road.folder).filePath(QStringLiteral("house.tql"));
    if (!window.save(scheme))
        return stage + QStringLiteral("can`t save the scheme ") + scheme;
    // The runtime names the scheme and the database for the project
    // designer once the scheme is the window's file.
    TQRuntime::instance()->schemeFile = QStringLiteral("house.tql");
    TQRuntime::instance()->databaseFile = QDir(road.folder).relativeFilePath(core()->database.databaseName());

    // The scheme check lists nothing.
    core()->schemeProcess->checkForErrors();
    auto *errors = window.findChild<QListWidget *>(QStringLiteral("listErrors"));
    if (!errors)
        return stage + QStringLiteral("the window has no error list");
    QStringList listed;
    for (int i = 0; i < errors->count(); ++i)
        listed << errors->item(i)->text();
    if (!listed.isEmpty())
        return stage + QStringLiteral("the scheme check lists: ") + listed.join(QStringLiteral("; "));

    // "Edit server": the server data and the connection model, then the
    // project designer.
    auto *plugin = qobject_cast<TQPluginBaseBlock *>(core()->blockPlugin(server));
    if (!plugin)
        return stage + QStringLiteral("the server block has no plug-in");
    TQPluginBase::PluginAction edit;
    for (const TQPluginBase::PluginAction &a : plugin->addActions(server))
        if (a.text == QLatin1String("Edit server"))
            edit = a;
    if (edit.name.isEmpty())
        return stage + QStringLiteral("the server block offers no \"Edit server\"");
    core()->pluginBlockAction(server, edit);
    road.started = RecordingProgram::wait(m_rig->path(QStringLiteral("studio-record")));
    if (road.started.size() < 2)
        return stage + QStringLiteral("\"Edit server\" did not start the project designer");

    const QDir folder(road.folder);
    TQL::ServerData data;
    if (!QFile::exists(folder.filePath(QStringLiteral("house.cm"))))
        return stage + QStringLiteral("no connection model house.cm");
    if (!data.load(folder.filePath(QStringLiteral("house.dat"))))
        return stage + QStringLiteral("no server data house.dat");
    const QStringList objects = data.root.children.keys();
    if (objects != (QStringList{QStringLiteral("Adapter"), QStringLiteral("Lamp"), QStringLiteral("Sensor")}))
        return stage + QStringLiteral("the server data holds ") + objects.join(QStringLiteral(", "));
    for (const auto &c : {qMakePair(QStringLiteral("Lamp"), QStringLiteral("set")),
                          qMakePair(QStringLiteral("Sensor"), QStringLiteral("read"))}) {
        const TQL::Command command = data.root.object(c.first).commands.value(c.second);
        if (command.devicePaths != NBStringList{NBString(m_line)})
            return stage
                   + QStringLiteral("%1.%2 has no device path of the line (%3)")
                         .arg(c.first, c.second, command.devicePaths.join(QStringLiteral(", ")));
    }
    return QString();
}

QString tst_DesignRoad::serverProject(Fault fault, Road &road)
{
    const QString stage = QStringLiteral("Server project: ");
    const QDir folder(road.folder);
    if (!QFile::copy(QStringLiteral(TQL_DEMO_PROJECT_DIR "/main.qs"),
                     folder.filePath(QStringLiteral("main.qs"))))
        return stage + QStringLiteral("can`t copy main.qs");
    if (fault != NoForm
        && (!QFile::copy(QStringLiteral(TQL_DEMO_PROJECT_DIR "/panel.ui"),
                         folder.filePath(QStringLiteral("panel.ui")))
            || !QDir().mkpath(folder.filePath(QStringLiteral("img")))
            || !QFile::copy(m_lampPicture, folder.filePath(QStringLiteral("img/lamp.png")))))
        return stage + QStringLiteral("can`t copy the form");

    // Opened exactly as the designer's block started it, in its folder.
    TqlStudio studio;
    if (!QDir::setCurrent(road.started.first()))
        return stage + QStringLiteral("no folder ") + road.started.first();
    const QStringList arguments = road.started.mid(1);
    studio.procArguments(arguments);
    {
        // A new project names a form of its own: not made, the demo's is
        // opened instead.
        BoxAnswerer noNewForm(QMessageBox::Cancel);
        if (!studio.load(arguments.first()))
            return stage + QStringLiteral("can`t open ") + arguments.first();
    }
    if (fault != NoForm)
        studio.loadFiles({QStringLiteral("panel.ui")});
    studio.loadFiles({QStringLiteral("main.qs")});
    studio.actionAdd_script_to_project->trigger();
    DialogDriver<VariableDurationDialog> duration([](VariableDurationDialog *d) { d->accept(); });
    for (const QString &name : {QStringLiteral("lamp_level"), QStringLiteral("temperature")}) {
        studio.lineNewVar->setText(name);
        studio.buttonVarAdd->click();
    }
    if (!studio.variableNames().contains(QStringLiteral("lamp_level")))
        return stage + QStringLiteral("the variable lamp_level was not added");
    if (!studio.save(studio.currentFile()))
        return stage + QStringLiteral("can`t save ") + studio.currentFile();

    // The Build action, answering its file dialog.
    road.package = folder.filePath(QStringLiteral("house.baf"));
    {
        BoxAnswerer answerer;
        answerer.setFile(road.package);
        studio.actionBuild_assembly->trigger();
        if (!answerer.texts.isEmpty())
            return stage + QStringLiteral("the Build action said: ")
                   + answerer.texts.join(QStringLiteral("; "));
    }
    if (!QFile::exists(road.package))
        return stage + QStringLiteral("the Build action wrote no house.baf");
    QTemporaryDir unpacked;
    const QStringList members = TQAssembly().unpack_(road.package, unpacked.path(), false);
    QStringList names;
    for (const QString &m : members)
        names << QFileInfo(m).fileName();
    for (const QString &needed : {QStringLiteral("house.dat"), QStringLiteral("house.cm"),
                                  QStringLiteral("house.var"), QStringLiteral("main.qs")})
        if (!names.contains(needed))
            return stage
                   + QStringLiteral("house.baf lacks %1 (holds %2)")
                         .arg(needed, names.join(QStringLiteral(", ")));
    if (!names.contains(QStringLiteral("panel.uip")))
        return stage
               + QStringLiteral("house.baf holds no form (holds %1)").arg(names.join(QStringLiteral(", ")));
    return QString();
}

QString tst_DesignRoad::upload(Fault fault, const Road &road)
{
    const QString stage = QStringLiteral("Upload: ");
    const QByteArray package = TestFiles::readFile(road.package);
    const QByteArray before = TestFiles::readFile(m_served);
    const int starts = m_rig->serverOutput().count("Server started as main");
    BoxAnswerer answerer;
    answerer.setInput(fault == WrongPassword ? QStringLiteral("guess") : AdminPassword);
    UploadDialog dialog;
    PacketServerInfo server;
    server.identification = PacketIdentification::makeLocal(3, 1, 3);
    server.projectName = QStringLiteral("Counter");
    server.address.type = TQNetworkTypes::TCP;
    server.address.host = QStringLiteral("127.0.0.1");
    server.address.port = TQNetworkTypes::DefaultTcpPort;
    // The server as chosen in the dialog's list; a refusal leaves the
    // dialog open until its box is answered.
    QTimer::singleShot(0, &dialog, [&] {
        QMetaObject::invokeMethod(&dialog, "on_treeServers_serverSelected", Q_ARG(PacketServerInfo, server));
    });
    QTimer closer;
    connect(&closer, &QTimer::timeout, &dialog, [&] {
        if (!answerer.texts.isEmpty() && dialog.state() == QLatin1String("Waiting for your click"))
            dialog.reject();
    });
    closer.start(50);
    QTimer::singleShot(30000, &dialog, &QDialog::reject);
    dialog.exec(package);
    const QString answer = answerOf(answerer.texts);
    if (!answer.startsWith(QLatin1String("101")))
        return stage + QStringLiteral("the server answered ") + answer
               + (TestFiles::readFile(m_served) == before ? QString()
                                                          : QStringLiteral(", yet its package changed"));
    if (!waitUntil([&] { return TestFiles::readFile(m_served) == package; }, 30000))
        return stage + QStringLiteral("the server's package is not house.baf");
    if (!waitUntil([&] { return m_rig->serverOutput().count("Server started as main") > starts; }, 60000))
        return stage + QStringLiteral("the server did not restart:\n")
               + QString::fromLocal8Bit(m_rig->serverOutput(true).right(3000));
    return QString();
}

QString tst_DesignRoad::run(Fault fault)
{
    const QString stage = QStringLiteral("Run: ");
    ScriptedPanel watcher;
    QString error;
    if (!watcher.connect() || !watcher.admit(AccessKey, &error))
        return stage + QStringLiteral("a scripted panel is not admitted with the project's key: ") + error;
    auto shown = [&watcher] {
        auto *label = watcher.widget<QLabel>(QStringLiteral("lampState"));
        return label ? label->text() : QStringLiteral("(no form)");
    };
    if (!watcher.widget<QLabel>(QStringLiteral("lampState")))
        return stage + QStringLiteral("the scripted panel got no form");
    const qint64 pid = m_simulator->processId();
    if (fault == SilentDevice) {
        ::kill(pid_t(pid), SIGSTOP);
        waitUntil(
            [pid] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T ");
            },
            5000);
    }
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    const int frames = simulatorLines("rx a1 01 64");
    const int answers = simulatorLines("tx b1 01 64");
    const qint64 pressed = QDateTime::currentMSecsSinceEpoch();

    std::unique_ptr<RealPanel> panel;
    int dark = 0;
    if (XScreen::available()) {
        panel = std::make_unique<RealPanel>();
        if (!panel->start(*m_rig, ProjectName, AccessKey, &error))
            return stage + error;
        if (!panel->waitForForm(20000))
            return stage + QStringLiteral("the real panel shows no form:\n")
                   + QString::fromLocal8Bit(panel->output());
        // The form drawn and settled: two shots alike.
        QImage shot;
        waitUntil(
            [&] {
                const QImage a = panel->grab();
                QTest::qWait(300);
                shot = panel->grab();
                return !shot.isNull() && a == shot;
            },
            10000);
        if (shot.isNull())
            return stage + QStringLiteral("xwd gave no screenshot");
        keep(shot, QStringLiteral("form"));
        dark = RealPanel::colouredPixels(shot);
        // The form sits in the screen's top-left corner, the rest of the
        // screen is black. Laid out at that size, the scripted panel's copy
        // of the same form says where "Lamp on" is.
        QRect area;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != qRgb(0, 0, 0))
                    area |= QRect(x, y, 1, 1);
        QWidget *form = watcher.form();
        auto *button = watcher.widget<QWidget>(QStringLiteral("buttonOn"));
        if (area.isEmpty() || !button)
            return stage + QStringLiteral("the real panel's screen shows no form");
        form->resize(area.size());
        if (form->layout())
            form->layout()->activate();
        const QPoint at = area.topLeft() + button->mapTo(form, button->rect().center());
        if (!panel->click(at))
            return stage + QStringLiteral("xdotool could not click \"Lamp on\"");
    } else {
        if (!watcher.press(QStringLiteral("buttonOn")))
            return stage + QStringLiteral("the scripted panel could not press \"Lamp on\"");
    }

    // The state is the device's answer: the server keeps its form's state
    // over a restart, so what the panel showed before proves nothing.
    if (!watcher.waitFor([&] { return simulatorLines("tx b1 01 64") > answers && shown() == LampOn; },
                         StateTimeoutMs))
        return stage
               + QStringLiteral("no lamp state within %1 ms: the panel shows \"%2\"; device:\n%3")
                     .arg(StateTimeoutMs)
                     .arg(shown(), QString::fromUtf8(simulatorOutput()));
    if (simulatorLines("rx a1 01 64") != frames + 1 || simulatorLines("tx b1 01 64") != answers + 1)
        return stage + QStringLiteral("the simulator did not see a1 01 64 once and answer b1 01 64 once:\n")
               + QString::fromUtf8(simulatorOutput());
    if (panel) {
        int lit = dark;
        const bool changed = waitUntil(
            [&] {
                watcher.pump();
                lit = RealPanel::colouredPixels(panel->grab());
                return lit > dark + 3000;
            },
            10000);
        keep(panel->grab(), QStringLiteral("lamp-on"));
        if (!changed)
            return stage
                   + QStringLiteral("the real panel's lamp did not light (coloured pixels %1, then %2)")
                         .arg(dark)
                         .arg(lit);
    }
    if (!waitUntil(
            [&] {
                const auto rows = ServerHistory::rows(*m_rig, ProjectName, QStringLiteral("lamp_level"));
                return !rows.isEmpty() && rows.last().second == 100.0 && rows.last().first >= pressed - 1000;
            },
            5000))
        return stage + QStringLiteral("lamp_level has no history row of 100");
    return QString();
}

void tst_DesignRoad::road_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("failure");
    QTest::newRow("line pin without a device path")
        << int(LineWithoutDevice) << QStringLiteral("Design: Lamp.set has no device path of the line");
    QTest::newRow("package without the form")
        << int(NoForm) << QStringLiteral("Server project: house.baf holds no form");
    QTest::newRow("wrong administrator password")
        << int(WrongPassword) << QStringLiteral("Upload: the server answered 108 (wrong password)");
    QTest::newRow("whole road") << int(NoFault) << QString();
    // Last: the server keeps the frame for the stopped device, which reads
    // it once it runs again.
    QTest::newRow("silent simulator") << int(SilentDevice) << QStringLiteral("Run: no lamp state within");
}

void tst_DesignRoad::road()
{
    QFETCH(int, fault);
    QFETCH(QString, failure);
    const QString cwd = QDir::currentPath();
    const auto back = qScopeGuard([&cwd] { QDir::setCurrent(cwd); });
    Road road;
    QString error = design(Fault(fault), road);
    if (error.isEmpty())
        error = serverProject(Fault(fault), road);
    if (error.isEmpty())
        error = upload(Fault(fault), road);
    if (error.isEmpty())
        error = run(Fault(fault));
    if (failure.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (!XScreen::available())
            QSKIP("Xvfb or xwd is not installed: the real panel was not run, a scripted panel pressed "
                  "(CI installs both)");
    } else {
        QVERIFY2(error.startsWith(failure),
                 qPrintable(QStringLiteral("expected \"%1...\", got \"%2\"")
                                .arg(failure, error.isEmpty() ? QStringLiteral("no failure") : error)));
    }
}

TQL_NETNS_TEST_MAIN(tst_DesignRoad)
#include "tst_designroad.moc"
