// The integrator's road with the real programs, from a new project to a
// press on a real panel, as the README's "From scheme to panel" takes it,
// each step with the mouse and keys on the windows' own widgets:
//
//   Design: File -> New names the project in the system designer; its
//   device database takes the demo's lamp and sensor types from an export
//   through the database window's import; the types are dragged from the
//   type tree onto the scheme (the main server block, a simple gateway,
//   the lamp and the sensor), the blocks named and the server's line pin
//   given its device in the block dialog (a double click), the buses
//   drawn by dragging from pin to pin: the RS-485 line from the server to
//   the gateway, the lamp's pin let go on that line, the sensor's on the
//   server's pin, the USB link; Ctrl+S saves, the scheme check lists
//   nothing, and the server block's "Edit server" button writes the server
//   data, holding every device, and the connection model named after the
//   project and starts the project designer: the real program, behind a
//   stand-in for the installed "tqlstudio" link that records how it was
//   started and then becomes tql_studio. Its Server pane finds the running
//   server by itself.
//   Server project: the project designer's window, in this process, opened
//   exactly as started, takes the demo's form through the Project dock's
//   "Assign file ..." and its script through the "Script" tab's "Open
//   script ..." and "Add to project", gets the variable lamp_level typed
//   into the name line and "+", and builds the package through the
//   "Project" tab's "Build assembly ...", whose report names the package.
//   Upload: its "Upload assembly ..." dialog lists the server it found by
//   itself on this machine; chosen there, the server takes the package as
//   administrator and restarts on it.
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
#include <common/menupick.h>
#include <common/mousedrag.h>
#include <common/netnsrig.h>
#include <common/propertydialog.h>
#include <common/ptypair.h>
#include <common/realpanel.h>
#include <common/recordingprogram.h>
#include <common/ribbonkeys.h>
#include <common/schemerig.h>
#include <common/scriptedpanel.h>
#include <common/serverhistory.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>

#include <hexlang/hexlang.h>
#include <kel/keltypes.h>
#include <kel/logview.h>
#include <kel/qvariantedit.h>
#include <neb/nbiodevice.h>
#include <shared/tqassembly.h>
#include <shared/tqlserverdata.h>
#include <shared/tqruntime.h>
#include <shared/tqserverstreewidget.h>
#include <tql_architect/block_properties.h>
#include <tql_architect/database_window.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/external_database.h>
#include <tql_architect/schemeprocess.h>
#include <tql_architect/tql_architect.h>
#include <tqlstudio/project_tree.h>
#include <tqlstudio/tql_studio.h>
#include <tqlstudio/upload_dialog.h>
#include <tqlstudio/variable_duration_dialog.h>

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace SchemeRig;

namespace {

const QString AdminPassword = QStringLiteral("road-admin");
const QString LampOn = QStringLiteral("Lamp is on (100 %)");
// How long the road waits for the lamp's state after the press.
const int StateTimeoutMs = 8000;

// Device database of the project: bus types and the demo's device types.
enum BusId { Rs485 = 1, Usb = 2, Ethernet = 3 };
enum TypeId { GatewayType = 1, LampType = 2, SensorType = 3 };

enum Fault { NoFault, LineWithoutDevice, LetGoBesideTheLine, NoForm, WrongPassword, SilentDevice };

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
    // Blocks of the type start with its name in lower case; the user names
    // them in the block dialog.
    type.properties.addProperty(QStringLiteral("name"), name.toLower());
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

// Types into a row editor of a properties panel as the user does (the row
// takes keyboard edits only); false without a text field.
bool typeInto(QVariantEdit *row, const QString &text)
{
    auto *line = row ? row->findChild<QLineEdit *>() : nullptr;
    if (!line)
        return false;
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, text);
    return line->text() == text;
}

// The row of a pin's property in the block dialog's pins panel (boxes
// titled with the pin's text).
QVariantEdit *pinRow(BlockProperties &dialog, BlockItemPin *pin, const QString &name)
{
    if (!pin)
        return nullptr;
    const int index = pin->indexOf(name);
    for (QGroupBox *box : dialog.pins->findChildren<QGroupBox *>()) {
        if (box->title() != pin->text())
            continue;
        for (QVariantEdit *e : box->findChildren<QVariantEdit *>())
            if (index >= 0 && e->property("prop_index").toInt() == index)
                return e;
    }
    return nullptr;
}

// The process is gone (or no more than a zombie).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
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
    // One road: the project's name and access key, its folder, how the
    // project designer was started, the package it built, and the window
    // opened as it was started.
    struct Road
    {
        QString name;
        QString key;
        QString folder;
        QStringList started;  // working folder, then the arguments
        QString package;
        std::unique_ptr<TqlStudio> studio;
    };
    QString design(Fault fault, Road &road);
    QString startedDesigner(Road &road);
    QString serverProject(Fault fault, Road &road);
    QString upload(Fault fault, Road &road);
    QString run(Fault fault, const Road &road);

    QByteArray simulatorOutput();
    int simulatorLines(const QByteArray &line);
    // A screenshot kept under the build's tests folder for a look, named
    // after the road and the moment ("designroad-whole-road-form.png").
    void keep(const QImage &shot, const QString &name);

    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    TestProcess *m_simulator = nullptr;
    QString m_line;     // the serial device path of the server's end
    QString m_served;   // the package the server runs
    QString m_record;   // where the stand-in of "tqlstudio" records its start
    QString m_devices;  // the export of the demo's device types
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
    // name, "tqlstudio", beside the system designer. The test's program
    // folder holds a stand-in under that name that records the start and
    // then runs the real program.
    QVERIFY2(!TestProcess::binary(QStringLiteral("tqlstudio")).isEmpty()
                 && TestProcess::binary(QStringLiteral("tqlstudio"))
                        == TestProcess::binary(QStringLiteral("tql_studio")),
             "no tqlstudio beside tql_architect naming tql_studio");
    m_record = m_rig->path(QStringLiteral("studio-record"));
    QVERIFY(RecordingProgram::writeThenRun(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tqlstudio")), m_record,
        TestProcess::binary(QStringLiteral("tql_studio")), m_rig->path(QStringLiteral("studio.log"))));

    // The demo's device types as another installation exports them.
    m_devices = m_rig->path(QStringLiteral("demo-devices.tqldb"));
    QVERIFY(writeDeviceDatabase(m_devices));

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
    window.resize(1300, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return stage + QStringLiteral("the system designer's window does not show");
    BoxAnswerer answers(QMessageBox::Yes);

    // File -> New: the project's name, its folder and scheme file.
    road.name = QStringLiteral("house%1").arg(++m_roads);
    answers.setInput(road.name);
    window.findChild<QAction *>(QStringLiteral("actionNew"))->trigger();
    road.folder = m_rig->path(QStringLiteral("designs/") + road.name);
    const QDir folder(road.folder);
    const QString scheme = folder.filePath(road.name + QStringLiteral(".tql"));
    if (window.currentFile() != scheme)
        return stage
               + QStringLiteral("after New the window's file is \"%1\", not %2")
                     .arg(window.currentFile(), scheme);

    // "Edit database": the demo's types imported from the export.
    QAction *database = window.databaseAction();
    if (!database->isEnabled())
        return stage + QStringLiteral("\"Database ...\" is disabled in the new project");
    database->trigger();
    TQDesignerDatabase *databaseWindow = window.database();
    answers.setFile(m_devices);
    {
        DialogDriver<ExternalDatabase> takeAll([](ExternalDatabase *dialog) {
            dialog->buttonAll->click();
            dialog->ok();
        });
        databaseWindow->findChild<QAction *>(QStringLiteral("actionImportFile"))->trigger();
        if (takeAll.shown != 1)
            return stage
                   + QStringLiteral("the import shows no exchange dialog (boxes: %1)")
                         .arg(answers.texts.join(QStringLiteral("; ")));
    }
    databaseWindow->close();

    // The row of a type in the tree.
    auto typeRow = [&](const QString &name) -> QTreeWidgetItem * {
        QTreeWidget *tree = window.typeTree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g)
            for (int c = 0; c < tree->topLevelItem(g)->childCount(); ++c) {
                QTreeWidgetItem *item = tree->topLevelItem(g)->child(c);
                if (item->text(0) == name || item->text(0).startsWith(name + QStringLiteral(" (")))
                    return item;
            }
        return nullptr;
    };
    // A type dragged from the tree and dropped onto the scheme at a point
    // of the view, as the window system hands a drag to the view: the row
    // pressed, the data it gives, the moves over the view, the drop.
    TQDesignerView *view = window.schemeView();
    QWidget *canvas = view->viewport();
    auto drop = [&](const QString &type, const QPoint &at) -> BlockItem * {
        QTreeWidget *tree = window.typeTree();
        QTreeWidgetItem *row = typeRow(type);
        if (!row)
            return nullptr;
        tree->scrollToItem(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(row).center());
        if (tree->currentItem() != row)
            return nullptr;
        std::unique_ptr<QMimeData> mime(tree->model()->mimeData({tree->currentIndex()}));
        if (!mime)
            return nullptr;
        const QList<BlockItem *> before = view->blocks();
        TestMouse::dragOver(canvas, mime.get(), {at + QPoint(120, 90), at + QPoint(40, 30), at});
        QTest::qWait(150);
        if (TestMouse::drop(canvas, mime.get(), at) != Qt::CopyAction)
            return nullptr;
        for (BlockItem *block : view->blocks())
            if (!before.contains(block))
                return block;
        return nullptr;
    };
    // Where a point of the scheme shows in the view.
    auto onView = [&](const QPointF &scenePos) { return view->mapFromScene(scenePos); };
    BlockItem *server = drop(QStringLiteral("TQL-MH-1"), QPoint(40, 40));
    BlockItem *gateway = drop(QStringLiteral("USB-485"), QPoint(300, 40));
    BlockItem *lamp = drop(QStringLiteral("Lamp"), QPoint(300, 240));
    BlockItem *sensor = drop(QStringLiteral("Sensor"), QPoint(500, 240));
    if (!server || !gateway || !lamp || !sensor)
        return stage + QStringLiteral("a type of the tree gave no block");

    // The block dialog, opened by a double click, edited and closed with OK.
    QString editing;  // what went wrong in the last dialog
    auto edit = [&](BlockItem *block, const std::function<bool(BlockProperties *)> &step) {
        bool done = false;
        DialogDriver<BlockProperties> driver([&](BlockProperties *dialog) {
            done = step(dialog);
            if (done && dialog->isVisible())
                PropertyDialog::boxButton(*dialog, QDialogButtonBox::Ok)->click();
            else if (dialog->isVisible())
                dialog->reject();
        });
        // A double click on the block's body.
        QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier,
                           onView(block->mapToScene(block->bodyRect().center())));
        editing = QStringLiteral(" (dialog shown %1 times, field %2)")
                      .arg(driver.shown)
                      .arg(done ? QStringLiteral("taken") : QStringLiteral("not taken"));
        return driver.shown == 1 && done;
    };
    for (const auto &b :
         {qMakePair(lamp, QStringLiteral("Lamp")), qMakePair(sensor, QStringLiteral("Sensor"))})
        if (!edit(b.first, [&](BlockProperties *d) {
                return typeInto(PropertyDialog::rowEditor(*d, *b.first, QStringLiteral("name")), b.second);
            }))
            return stage + QStringLiteral("the block dialog did not take the name ") + b.second + editing;
    if (fault != LineWithoutDevice && !edit(server, [&](BlockProperties *d) {
            return typeInto(pinRow(*d, pin(server, QStringLiteral("485")), QStringLiteral("device")), m_line);
        }))
        return stage + QStringLiteral("the block dialog did not take the line of the server's 485 pin")
               + editing;
    if (lamp->propertyValueByName(QStringLiteral("name")).toString() != QLatin1String("Lamp"))
        return stage + QStringLiteral("the lamp block is named ")
               + lamp->propertyValueByName(QStringLiteral("name")).toString();

    // The buses drawn with the mouse: the line from the server's 485 pin
    // to the gateway's, the lamp's pin let go on the line, the sensor's on
    // the server's pin; then the USB link.
    const QList<BlockItemPin *> line{pin(server, QStringLiteral("485")), pin(gateway, QStringLiteral("485")),
                                     pin(lamp, QStringLiteral("485")), pin(sensor, QStringLiteral("485"))};
    const QList<BlockItemPin *> usb{pin(server, QStringLiteral("USB0")), pin(gateway, QStringLiteral("USB"))};
    if (line.contains(nullptr) || usb.contains(nullptr))
        return stage + QStringLiteral("a block lacks its 485 or USB pin");
    auto status = [&window] { return window.statusBar()->currentMessage(); };
    auto drawTo = [&](BlockItemPin *from, const QPoint &to) {
        TestMouse::dragAlong(canvas, onView(from->scenePos()), to);
        QTest::qWait(200);
    };
    drawTo(line.at(0), onView(line.at(1)->scenePos()));
    BlockBusItem *bus = view->sharedBus(line.at(0), line.at(1));
    if (!bus)
        return stage + QStringLiteral("the drag from the server's 485 pin to the gateway's drew no bus: ")
               + status();
    // The middle of the line's longest segment, away from the pins; with
    // the fault, two grid steps beside it.
    QLineF longest;
    for (const BlockBusItem::Segment &segment : bus->segments()) {
        const QLineF l(bus->mapToScene(bus->nodePos(segment.first)),
                       bus->mapToScene(bus->nodePos(segment.second)));
        if (l.length() > longest.length())
            longest = l;
    }
    QPointF onLine = longest.center();
    if (fault == LetGoBesideTheLine) {
        const QPointF along = (longest.p2() - longest.p1()) / longest.length();
        onLine += QPointF(-along.y(), along.x()) * 2 * view->gridStep();
    }
    drawTo(line.at(2), onView(onLine));
    const QString lampSaid = status();
    drawTo(line.at(3), onView(line.at(0)->scenePos()));
    const QString sensorSaid = status();
    drawTo(usb.at(0), onView(usb.at(1)->scenePos()));
    if (!view->sharedBus(usb.at(0), usb.at(1)))
        return stage + QStringLiteral("the drag from USB0 to the gateway's USB drew no bus: ") + status();
    // The window as drawn (offscreen, its own rendering), for a look.
    keep(window.grab().toImage(), QStringLiteral("scheme"));
    if (fault != LetGoBesideTheLine) {
        for (BlockItemPin *p : line)
            if (!bus->connectedPins().contains(p))
                return stage
                       + QStringLiteral(
                             "pin %1 is not on the line (the lamp's drag said \"%2\", the sensor's \"%3\")")
                             .arg(p->text(), lampSaid, sensorSaid);
        if (!lampSaid.contains(QStringLiteral("joined the bus there")))
            return stage + QStringLiteral("the lamp's drag onto the line said \"%1\"").arg(lampSaid);
    }

    // The project's name and access key, which the server and its panels
    // use, are the new project's own.
    const PropertyStorage properties = window.projectProperties()->properties();
    if (properties.propertyValueByName(QStringLiteral("name")).toString() != road.name)
        return stage + QStringLiteral("the project property \"name\" is ")
               + properties.propertyValueByName(QStringLiteral("name")).toString();
    road.key = properties.propertyValueByName(QStringLiteral("key")).toString();
    if (road.key.isEmpty())
        return stage + QStringLiteral("the new project has no access key");

    // Ctrl+S pressed with the Edit tab showing (where the blocks were
    // named), not File's: saved under the new project's file, without a
    // question.
    const int dialogs = answers.fileTitles.size();
    if (!RibbonKeys::press(&window, QStringLiteral("Edit"), QKeySequence(QStringLiteral("Ctrl+S"))))
        return stage + QStringLiteral("the window has no Edit tab, or did not become active");
    if (answers.fileTitles.size() != dialogs || window.isChanged())
        return stage
               + QStringLiteral("Ctrl+S did not save the scheme (file dialogs: %1)")
                     .arg(answers.fileTitles.join(QStringLiteral(", ")));

    // The scheme check, which the window ran on saving, lists nothing.
    auto *errors = window.findChild<QListWidget *>(QStringLiteral("listErrors"));
    if (!errors)
        return stage + QStringLiteral("the window has no error list");
    QStringList listed;
    for (int i = 0; i < errors->count(); ++i)
        listed << errors->item(i)->text();
    if (!listed.isEmpty())
        return stage + QStringLiteral("the scheme check lists: ") + listed.join(QStringLiteral("; "));

    // "Edit server" in the server block's dialog: the server data and the
    // connection model, then the project designer.
    QFile::remove(m_record);
    QFile::remove(m_record + QStringLiteral(".pid"));
    QFile::remove(m_rig->path(QStringLiteral("studio.log")));
    {
        bool pressed = false;
        DialogDriver<BlockProperties> driver([&](BlockProperties *dialog) {
            if (QPushButton *button = PropertyDialog::actionButton(*dialog, QStringLiteral("edit"))) {
                pressed = true;
                QTest::mouseClick(button, Qt::LeftButton);
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier,
                           onView(server->mapToScene(server->bodyRect().center())));
        if (!pressed)
            return stage + QStringLiteral("the server block's dialog offers no \"Edit server\"");
    }
    road.started = RecordingProgram::wait(m_record);
    if (road.started.size() < 2)
        return stage + QStringLiteral("\"Edit server\" did not start the project designer");
    // It is ended when this stage ends, so the window of this process
    // takes the project over.
    const qint64 pid = TestFiles::readFile(m_record + QStringLiteral(".pid")).trimmed().toLongLong();
    const auto end = qScopeGuard([pid] {
        if (pid <= 0)
            return;
        ::kill(pid_t(pid), SIGTERM);
        if (!waitUntil([pid] { return processGone(pid); }, 10000))
            ::kill(pid_t(pid), SIGKILL);
        waitUntil([pid] { return processGone(pid); }, 10000);
    });

    TQL::ServerData data;
    if (!QFile::exists(folder.filePath(road.name + QStringLiteral(".cm"))))
        return stage + QStringLiteral("no connection model %1.cm").arg(road.name);
    if (!data.load(folder.filePath(road.name + QStringLiteral(".dat"))))
        return stage + QStringLiteral("no server data %1.dat").arg(road.name);
    // Every device drawn, and no word of a block left out.
    const QStringList objects = data.root.children.keys();
    if (objects != (QStringList{QStringLiteral("Adapter"), QStringLiteral("Lamp"), QStringLiteral("Sensor")}))
        return stage + QStringLiteral("the server data holds ") + objects.join(QStringLiteral(", "));
    for (int i = 0; i < errors->count(); ++i)
        if (errors->item(i)->text().startsWith(QStringLiteral("No object in the server data")))
            return stage + QStringLiteral("generation says: ") + errors->item(i)->text();
    for (const auto &c : {qMakePair(QStringLiteral("Lamp"), QStringLiteral("set")),
                          qMakePair(QStringLiteral("Sensor"), QStringLiteral("read"))}) {
        const TQL::Command command = data.root.object(c.first).commands.value(c.second);
        if (command.devicePaths != NBStringList{NBString(m_line)})
            return stage
                   + QStringLiteral("%1.%2 has no device path of the line (%3)")
                         .arg(c.first, c.second, command.devicePaths.join(QStringLiteral(", ")));
    }
    return startedDesigner(road);
}

// The project designer as "Edit server" started it: in the project folder,
// on the project named after the scheme's, with the scheme and the
// project's device database; its Server pane finds the running server on
// this machine by itself.
QString tst_DesignRoad::startedDesigner(Road &road)
{
    const QString stage = QStringLiteral("Design: ");
    const QStringList expected{QFileInfo(road.folder).canonicalFilePath(),
                               road.name + QStringLiteral(".tqproj"),
                               QStringLiteral("-tql"),
                               road.name + QStringLiteral(".tql"),
                               QStringLiteral("-tql_db"),
                               QStringLiteral("db_%1_v1.dat").arg(road.name)};
    QStringList started = road.started;
    started[0] = QFileInfo(started.at(0)).canonicalFilePath();
    if (started != expected)
        return stage
               + QStringLiteral("the project designer was started as \"%1\", not \"%2\"")
                     .arg(road.started.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    const QString log = m_rig->path(QStringLiteral("studio.log"));
    const QByteArray found = "answers at \"127.0.0.1:13361\"";
    if (!waitUntil([&] { return TestFiles::readFile(log).contains(found); }, 30000))
        return stage + QStringLiteral("the project designer's Server pane found no server on this machine:\n")
               + QString::fromLocal8Bit(TestFiles::readFile(log).right(3000));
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
    road.studio = std::make_unique<TqlStudio>();
    TqlStudio &studio = *road.studio;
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
    // Its object tree holds the scheme's blocks.
    const QStringList objects = TQRuntime::instance()->serverData.root.children.keys();
    if (!objects.contains(QStringLiteral("Lamp")) || !objects.contains(QStringLiteral("Sensor")))
        return stage + QStringLiteral("the project's objects are ") + objects.join(QStringLiteral(", "));
    studio.resize(1200, 800);
    studio.show();
    if (!QTest::qWaitForWindowExposed(&studio))
        return stage + QStringLiteral("the project designer's window does not show");
    // The form: the "Project" dock's "Form" row, its right-click "Assign
    // file ...", the form chosen in the file dialog.
    if (fault != NoForm) {
        QTreeWidget *rows = studio.treeProject->treeProject;
        const QList<QTreeWidgetItem *> found = rows->findItems(QStringLiteral("Form"), Qt::MatchExactly, 0);
        if (found.isEmpty())
            return stage + QStringLiteral("the Project dock has no \"Form\" row");
        const QPoint at = rows->visualItemRect(found.first()).center();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        BoxAnswerer chooser;
        chooser.setFile(folder.filePath(QStringLiteral("panel.ui")));
        if (!MenuPick::fromContextMenu(rows->viewport(), at, QStringLiteral("Assign file ...")))
            return stage + QStringLiteral("the \"Form\" row's menu has no \"Assign file ...\"");
        if (chooser.fileTitles.size() != 1)
            return stage + QStringLiteral("\"Assign file ...\" showed no file dialog");
        if (TQRuntime::instance()->project.uiFile != QLatin1String("panel.ui"))
            return stage
                   + QStringLiteral("the project's form is \"%1\"")
                         .arg(TQRuntime::instance()->project.uiFile);
    }
    // The script: the "Script" tab's "Open script ...", then its "Add to
    // project".
    {
        BoxAnswerer chooser;
        chooser.setFile(folder.filePath(QStringLiteral("main.qs")));
        if (!RibbonKeys::click(&studio, QStringLiteral("Script"), QStringLiteral("Open script ...")))
            return stage + QStringLiteral("the \"Script\" tab has no \"Open script ...\"");
        if (chooser.fileTitles.size() != 1)
            return stage + QStringLiteral("\"Open script ...\" showed no file dialog");
    }
    if (!RibbonKeys::click(&studio, QStringLiteral("Script"), QStringLiteral("Add to project")))
        return stage + QStringLiteral("the \"Script\" tab has no \"Add to project\"");
    if (!TQRuntime::instance()->project.scriptFiles.contains(QStringLiteral("main.qs")))
        return stage + QStringLiteral("\"Add to project\" did not add main.qs");
    // The variables: each name typed into the "Name:" line, then "+" and
    // the keep time's dialog accepted.
    DialogDriver<VariableDurationDialog> duration([](VariableDurationDialog *d) {
        QTest::qWait(300);
        d->accept();
    });
    for (const QString &name : {QStringLiteral("lamp_level"), QStringLiteral("temperature")}) {
        QTest::mouseClick(studio.lineNewVar, Qt::LeftButton);
        studio.lineNewVar->selectAll();
        QTest::keyClicks(studio.lineNewVar, name, Qt::NoModifier, 60);
        QTest::mouseClick(studio.buttonVarAdd, Qt::LeftButton);
    }
    if (!studio.variableNames().contains(QStringLiteral("lamp_level")))
        return stage + QStringLiteral("the variable lamp_level was not added");
    if (!studio.save(studio.currentFile()))
        return stage + QStringLiteral("can`t save ") + studio.currentFile();

    // The Build action, answering its file dialog; its report names the
    // package.
    road.package = folder.filePath(road.name + QStringLiteral(".baf"));
    {
        BoxAnswerer answerer;
        answerer.setFile(road.package);
        if (!RibbonKeys::click(&studio, QStringLiteral("Project"), QStringLiteral("Build assembly ...")))
            return stage + QStringLiteral("the \"Project\" tab has no \"Build assembly ...\"");
        if (!answerer.texts.isEmpty())
            return stage + QStringLiteral("the Build action said: ")
                   + answerer.texts.join(QStringLiteral("; "));
    }
    const QString report = studio.logView->toPlainText().split(QLatin1Char('\n')).last();
    if (!report.startsWith(QStringLiteral("Assembly written: ") + QDir::toNativeSeparators(road.package)))
        return stage + QStringLiteral("the Build action reports \"%1\"").arg(report);
    if (!QFile::exists(road.package))
        return stage + QStringLiteral("the Build action wrote no %1.baf").arg(road.name);
    QTemporaryDir unpacked;
    const QStringList members = TQAssembly().unpack_(road.package, unpacked.path(), false);
    QStringList names;
    for (const QString &m : members)
        names << QFileInfo(m).fileName();
    for (const QString &needed : {road.name + QStringLiteral(".dat"), road.name + QStringLiteral(".cm"),
                                  road.name + QStringLiteral(".var"), QStringLiteral("main.qs")})
        if (!names.contains(needed))
            return stage
                   + QStringLiteral("%1.baf lacks %2 (holds %3)")
                         .arg(road.name, needed, names.join(QStringLiteral(", ")));
    if (!names.contains(QStringLiteral("panel.uip")))
        return stage
               + QStringLiteral("the package holds no form (holds %1)").arg(names.join(QStringLiteral(", ")));
    return QString();
}

QString tst_DesignRoad::upload(Fault fault, Road &road)
{
    const QString stage = QStringLiteral("Upload: ");
    const QByteArray before = TestFiles::readFile(m_served);
    const int starts = m_rig->serverOutput().count("Server started as main");
    BoxAnswerer answerer;
    answerer.setInput(fault == WrongPassword ? QStringLiteral("guess") : AdminPassword);
    // "Upload assembly ...": the dialog's list shows the server that runs
    // on this machine, found by itself; the user picks it and presses
    // Upload. A refusal leaves the dialog open until its box is answered.
    QString listed;
    bool chosen = false;
    DialogDriver<UploadDialog> pick([&](UploadDialog *dialog) {
        auto *tree = dialog->treeServers->findChild<QTreeWidget *>(QStringLiteral("tree"));
        QTreeWidgetItem *row = nullptr;
        waitUntil(
            [&] {
                for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
                    if (tree->topLevelItem(i)->text(4) == QLatin1String("127.0.0.1:13361")) {
                        row = tree->topLevelItem(i);
                        tree->setCurrentItem(row);
                        return dialog->treeServers->currentServer().isValid();
                    }
                return false;
            },
            30000);
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i)
            listed += tree->topLevelItem(i)->text(0) + QLatin1Char('@') + tree->topLevelItem(i)->text(4)
                      + QLatin1Char(' ');
        if (!row || !dialog->treeServers->currentServer().isValid()) {
            dialog->reject();
            return;
        }
        chosen = true;
        auto *closer = new QTimer(dialog);
        QObject::connect(closer, &QTimer::timeout, dialog, [&answerer, dialog] {
            if (!answerer.texts.isEmpty() && dialog->state() == QLatin1String("Waiting for your click"))
                dialog->reject();
        });
        closer->start(50);
        QTimer::singleShot(30000, dialog, &QDialog::reject);
        dialog->buttonUpload->click();
    });
    if (!RibbonKeys::click(road.studio.get(), QStringLiteral("Project"),
                           QStringLiteral("Upload assembly ...")))
        return stage + QStringLiteral("the \"Project\" tab has no \"Upload assembly ...\"");
    if (pick.shown != 1)
        return stage + QStringLiteral("\"Upload assembly ...\" showed no dialog");
    if (!chosen)
        return stage + QStringLiteral("the dialog lists no server on this machine (lists: %1)").arg(listed);
    const QString answer = answerOf(answerer.texts);
    if (!answer.startsWith(QLatin1String("101")))
        return stage + QStringLiteral("the server answered ") + answer
               + (TestFiles::readFile(m_served) == before ? QString()
                                                          : QStringLiteral(", yet its package changed"));
    if (!waitUntil([&] { return TestFiles::readFile(m_served) != before; }, 30000))
        return stage + QStringLiteral("the server's package did not change");
    QTemporaryDir unpacked;
    QStringList names;
    for (const QString &m : TQAssembly().unpack_(m_served, unpacked.path(), false))
        names << QFileInfo(m).fileName();
    if (!names.contains(road.name + QStringLiteral(".dat")))
        return stage
               + QStringLiteral("the server's package is not the project's (holds %1)")
                     .arg(names.join(QStringLiteral(", ")));
    if (!waitUntil([&] { return m_rig->serverOutput().count("Server started as main") > starts; }, 60000))
        return stage + QStringLiteral("the server did not restart:\n")
               + QString::fromLocal8Bit(m_rig->serverOutput(true).right(3000));
    return QString();
}

QString tst_DesignRoad::run(Fault fault, const Road &road)
{
    const QString stage = QStringLiteral("Run: ");
    ScriptedPanel watcher;
    QString error;
    if (!watcher.connect() || !watcher.admit(road.key, &error))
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
        if (!panel->start(*m_rig, road.name, road.key, &error))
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
                const auto rows = ServerHistory::rows(*m_rig, road.name, QStringLiteral("lamp_level"));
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
    // The lamp's bus let go beside the line, not on it: it joins nothing,
    // and the scheme check says so before anything is generated.
    QTest::newRow("lamp's bus let go beside the line")
        << int(LetGoBesideTheLine) << QStringLiteral("Design: the scheme check lists: Bus has a free end");
    QTest::newRow("package without the form")
        << int(NoForm) << QStringLiteral("Server project: the package holds no form");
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
        error = run(Fault(fault), road);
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
