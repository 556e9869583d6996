// The main-server block plug-in: its device type, properties and actions,
// the names of the files it generates, and "Edit server", which starts a
// stub designer program that records its arguments and working folder.

#include <MainServer/mainserverplugin.h>
#include <common/blockfixture.h>
#include <common/dialogdriver.h>
#include <common/pluginlibrary.h>
#include <common/recordingprogram.h>
#include <kel/blockitem.h>
#include <kel/connectionedit.h>
#include <kel/connectioneditdialog.h>
#include <kel/keltypes.h>
#include <shared/blocktype.h>
#include <shared/tqruntime.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the file values the tests expect. The third constructor argument is true in all of them,
// so only path, filter and save flag are left to the caller.
KEL::File file(const QString &path, const QString &filter = QString(), bool save = false)
{
    return KEL::File(path, filter, true, save);
}

// A block as the designer makes it: the plug-in's properties merged in.
void prepare(BlockItem &block, MainServerPlugin &plugin, const QString &studio, const QString &project,
             const QString &name = QStringLiteral("tq_MS"))
{
    // These have to be in the block first: the lines below read each file value, change only its
    // path and write it back, which keeps the filter and the save flag the plug-in gave it.
    for (const PropertyStorage::Property &p : plugin.addProperties(&block, PropertyStorage()))
        block.addProperty(p);
    block.addProperty(QStringLiteral("name"), name);
    KEL::File s = block.propertyValueByName(QStringLiteral("tql studio")).value<KEL::File>();
    s.path = studio;
    block.setPropertyValue(QStringLiteral("tql studio"), QVariant::fromValue(s));
    KEL::File p = block.propertyValueByName(QStringLiteral("project file")).value<KEL::File>();
    p.path = project;
    block.setPropertyValue(QStringLiteral("project file"), QVariant::fromValue(p));
}

// Only the name is filled in, so the tests reach an action by its name without the text, flags or
// icon that addActions() lists.
TQPluginBase::PluginAction action(const QString &name)
{
    TQPluginBase::PluginAction a;
    a.name = name;
    return a;
}

}  // namespace

// Runs the plug-in in a temporary project folder that is the current folder for the whole test,
// because project paths are relative to it. The designer is replaced by stubs that write down
// their working folder and arguments, so a started program shows by its record and one that was
// not started by the lack of it. Tests that need a plug-in and a block make their own; the folder,
// the application's stub and the runtime's file names are shared.
class tst_MainServerPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void identity();
    void library();
    void blockType();
    void propertiesAndActions();
    void generatedNames_data();
    void generatedNames();
    void check_data();
    void check();
    void editStartsTheDesigner_data();
    void editStartsTheDesigner();
    void editWithoutProject();
    void editWithoutProgram_data();
    void editWithoutProgram();
    void connectionEditor_data();
    void connectionEditor();

private:
    QTemporaryDir m_dir;
    // Lies beside the test program and outside m_dir, so it is not removed with that folder and
    // cleanupTestCase() has to delete it.
    QString m_appStub;
    // Set back in cleanupTestCase(), before m_dir is destroyed, so that the process does not stay
    // in a folder about to be deleted.
    QString m_oldCwd;
};

void tst_MainServerPlugin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_oldCwd = QDir::currentPath();
    // A subfolder of its own keeps project files apart from the stubs and records beside it.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("project"))));
    QVERIFY(QDir::setCurrent(m_dir.filePath(QStringLiteral("project"))));
    // "Edit server" passes this name and the next one on to the designer after -tql and -tql_db,
    // where editStartsTheDesigner() finds them.
    TQRuntime::instance()->schemeFile = QStringLiteral("house.tqsh");
    TQRuntime::instance()->databaseFile = QStringLiteral("db/devices.dat");
    // A program of this name in the application's folder, found by a
    // relative name.
    m_appStub = QDir(QCoreApplication::applicationDirPath())
                    .filePath(QStringLiteral("tqlstudio-stub-%1").arg(QCoreApplication::applicationPid()));
    // The process id in the name keeps test runs going on at the same time from sharing one stub.
    // Its record path is fixed here, so the row that uses this stub has to read app-record.
    QVERIFY(RecordingProgram::write(m_appStub, m_dir.filePath(QStringLiteral("app-record"))));
}

void tst_MainServerPlugin::cleanupTestCase()
{
    QFile::remove(m_appStub);
    QDir::setCurrent(m_oldCwd);
}

void tst_MainServerPlugin::identity()
{
    MainServerPlugin plugin;
    QCOMPARE(plugin.name(), QStringLiteral("Main TQL server"));
    QCOMPARE(plugin.type(), TQPluginBase::Block);
    QCOMPARE(plugin.description(), QStringLiteral("Using Tql Studio"));
    QCOMPARE(plugin.version(), QStringLiteral("0.1"));
    // The plug-in has no packet editor, so null is the expected answer.
    QVERIFY(!plugin.createEditor());
    BlockItem block;
    QVERIFY(plugin.checkAction(&block, action(QStringLiteral("edit"))));
}

void tst_MainServerPlugin::library()
{
    // An empty list skips the comparison of symbols; the library is then checked only by loading
    // it below.
    const QStringList symbols = PluginLibrary::exports(TQL_MAINHOST_LIBRARY);
    if (!symbols.isEmpty())
        QCOMPARE(symbols, QStringList({"collection", "getPluginList", "neb_loader_version"}));
    TQPluginsLoader loader;
    QVERIFY(loader.loadPlugin(TQL_MAINHOST_LIBRARY));
    // The same name and version as identity() finds on an instance built directly.
    QCOMPARE(PluginLibrary::plugins(loader), QStringList{"Main TQL server 1 0.1"});
    // Comes last, since nothing that belongs to the library's plug-ins may be used after
    // unloading.
    loader.unloadPlugins();
}

void tst_MainServerPlugin::blockType()
{
    MainServerPlugin plugin;
    const QList<BlockType> types = plugin.createBlockTypes();
    QCOMPARE(types.size(), 1);
    // A reference into the list, which therefore has to stay alive to the end of the test.
    const BlockType &t = types.first();
    QCOMPARE(t.name, QStringLiteral("TQL-MH-1"));
    QCOMPARE(t.description, QStringLiteral("Main server"));
    // The type names its plug-in by text, so this has to equal what name() returns in identity().
    QCOMPARE(t.block_plugin, QStringLiteral("Main TQL server"));
    QCOMPARE(int(t.flags), 8);
    QCOMPARE(t.properties.propertyValueByName(QStringLiteral("id")).toInt(), 1);
    QCOMPARE(t.properties.propertyValueByName(QStringLiteral("name")).toString(), QStringLiteral("tq_MS"));
    QCOMPARE(t.properties.propertyByName(QStringLiteral("USB Host")).flags, 3);
    QVERIFY(t.properties.propertyValueByName(QStringLiteral("USB Host")).toBool());
    // The drawing carries the six pins the type configures.
    QCOMPARE(BlockFixture::drawnPins(t.model), (QStringList{"Eth", "485", "USB0", "USB1", "USB2", "USB3"}));
    // The settings are looked up under the names of the drawn pins. A name missing from the map
    // gives an empty storage, so a misspelt pin shows up here as an empty bus type.
    QCOMPARE(t.pins_properties.value("Eth").propertyValueByName(TQ_Pin_Bus_type).toString(),
             QStringLiteral("Ethernet"));
    QCOMPARE(t.pins_properties.value("485").propertyValueByName(TQ_Pin_Bus_type).toString(),
             QStringLiteral("RS-485"));
    QCOMPARE(t.pins_properties.value("485").propertyValueByName("device").toString(),
             QStringLiteral("ser://"));
    // The four USB pins are alike but for their names, so one loop checks them all.
    for (const char *usb : {"USB0", "USB1", "USB2", "USB3"}) {
        const PropertyStorage p = t.pins_properties.value(usb);
        QCOMPARE(p.propertyValueByName(TQ_Pin_Bus_type).toString(), QStringLiteral("USB"));
        QCOMPARE(p.propertyValueByName(TQ_Pin_Plugin_name).toString(), QString());
        const KEL::Enum version = p.propertyValueByName("USB Version").value<KEL::Enum>();
        QCOMPARE(version.names(), (QStringList{"USB 1.1", "USB 2.0", "USB 3.0"}));
        QCOMPARE(version.selectedValue(), 1);
        QCOMPARE(p.propertyByName("USB Version").flags, 1);
    }
}

void tst_MainServerPlugin::propertiesAndActions()
{
    MainServerPlugin plugin;
    // Called without a block, so the defaults may not depend on one.
    const PropertyStorage props(plugin.addProperties(nullptr, PropertyStorage()));
    QCOMPARE(props.size(), 3);
    // The properties are compared by position, which makes their order part of the check.
    QCOMPARE(props.at(0).name, QStringLiteral("tql studio"));
    // The default is a bare program name, which "edit" looks for in the application's folder.
    QCOMPARE(props.at(0).value.value<KEL::File>(), file(QStringLiteral("tqlstudio")));
    QCOMPARE(props.at(0).flags, 3);
    QCOMPARE(props.at(1).name, QStringLiteral("project file"));
    // There is no path at first. "Edit server" fills it in from the project's name and keeps this
    // filter and save flag.
    QCOMPARE(props.at(1).value.value<KEL::File>(),
             file(QString(), QStringLiteral("Tql Studio project(*.tqproj)"), true));
    QCOMPARE(props.at(1).flags, 0);
    // Holds the connection model as bytes; connectionEditor() shows how the dialog reads and
    // replaces it.
    QCOMPARE(props.at(2).name, QStringLiteral("_connection_"));
    QCOMPARE(props.at(2).flags, 6);
    QCOMPARE(props.at(2).comment, QStringLiteral("QNBConnection, for internal use only"));
    const QList<TQPluginBase::PluginAction> actions = plugin.addActions(nullptr);
    QStringList got;
    // Each action is folded into one line of text, so the order and all fields are compared in one
    // go. Of a custom icon only its presence is noted.
    for (const TQPluginBase::PluginAction &a : actions)
        got.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(a.name, a.text)
                       .arg(a.flags)
                       .arg(a.icon)
                       .arg(a.customIcon.isNull() ? "-" : "icon", a.tooltip));
    QCOMPARE(got, (QStringList{"edit|Edit server|7|1|-|Run Tql Studio",
                               "conn|Edit connections|4|5|icon|Run Connection Editor",
                               "create_conn|Auto connection|4|5|icon|Automaticaly create connections",
                               "generate_db|Generate DB|3|2|-|"}));
}

// The base is the path that the generated files share: "rooms/house" stands for rooms/house.cm and
// rooms/house.dat. An empty base means that no file name can be made.
void tst_MainServerPlugin::generatedNames_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QString>("base");
    QTest::newRow("project in a folder") << "rooms/house.tqproj"
                                         << "villa"
                                         << "rooms/house";
    // Without a dot there is nothing to cut off, and the name is used as it is.
    QTest::newRow("no suffix") << "house"
                               << "villa"
                               << "house";
    // The name is cut at its first dot, not at its last, so house.v2.tqproj gives "house" and not
    // "house.v2".
    QTest::newRow("complete suffix") << "house.v2.tqproj"
                                     << "villa"
                                     << "house";
    // Only the file name is cut. Looking for the first dot in the whole path would leave just
    // "my".
    QTest::newRow("dotted folder") << "my.rooms/house.tqproj"
                                   << "villa"
                                   << "my.rooms/house";
    QTest::newRow("trailing dot") << "house."
                                  << "villa"
                                  << "house";
    // No project file of the block's own: the project's, as "edit" opens
    // it (generation runs before "edit" fills the property in).
    QTest::newRow("empty: the project's name") << ""
                                               << "villa"
                                               << "villa";
    // Nothing stands before the first dot, so this counts as having no name and the project's name
    // steps in.
    QTest::newRow("only a suffix") << ".tqproj"
                                   << "villa"
                                   << "villa";
    // The folder is kept and only the missing file name is replaced.
    QTest::newRow("only a suffix, in a folder") << "rooms/.tqproj"
                                                << "villa"
                                                << "rooms/villa";
    // The project's name goes through the same cut at the first dot.
    QTest::newRow("a dotted project name") << ""
                                           << "my.villa"
                                           << "my";
    // With no name from either side both methods return an empty string.
    QTest::newRow("nothing at all") << ""
                                    << ""
                                    << "";
    // The name comes with the scheme: never a path out of the folder.
    QTest::newRow("a name with a folder") << ""
                                          << "../villa"
                                          << "";
    // Cut at its first dot this name leaves nothing, so it cannot lead to the parent folder
    // either.
    QTest::newRow("a name of dots") << ""
                                    << ".."
                                    << "";
}

void tst_MainServerPlugin::generatedNames()
{
    QFETCH(QString, project);
    QFETCH(QString, projectName);
    QFETCH(QString, base);
    MainServerPlugin plugin;
    BlockItem block;
    prepare(block, plugin, QStringLiteral("tqlstudio"), project);
    PropertyStorage projectProperties;
    projectProperties.addProperty(QStringLiteral("name"), projectName);
    // The two generator methods get only the block and take the project's name from this member,
    // so it has to be set before they are called. projectPath() is given the same properties as an
    // argument.
    plugin.projectPropertyStorage = projectProperties;
    // No base must give no name at all, and not a bare ".cm".
    QCOMPARE(plugin.generatedConnectionFile(&block), base.isEmpty() ? QString() : base + ".cm");
    QCOMPARE(plugin.generatedDatabaseFile(&block), base.isEmpty() ? QString() : base + ".dat");
    // The project designer opens the project file of the same name.
    const QString opened = MainServerPlugin::projectPath(&block, projectProperties);
    // Generator and designer have to agree also on whether there is a project file at all.
    QCOMPARE(opened.isEmpty(), base.isEmpty());
    // Compared up to the dot after the base, because the rest may differ: house.v2.tqproj is
    // opened under its full name, while the files made from it are named after "house".
    if (!opened.isEmpty())
        QVERIFY2(opened.startsWith(base + QLatin1Char('.')), qPrintable(opened));
}

// Only an empty path is reported. Whether the program exists is not looked at, so
// /nowhere/tqlstudio gives no message here; editWithoutProgram() shows that it fails when it is to
// be started.
void tst_MainServerPlugin::check_data()
{
    QTest::addColumn<QString>("studio");
    QTest::addColumn<int>("messages");
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("missing file") << "/nowhere/tqlstudio" << 0;
    QTest::newRow("default") << "tqlstudio" << 0;
}

void tst_MainServerPlugin::check()
{
    QFETCH(QString, studio);
    MainServerPlugin plugin;
    BlockItem block;
    prepare(block, plugin, studio, QString());
    // Created after prepare(), so it counts only what checkBlock() sends.
    QSignalSpy spy(&plugin, &TQPluginBase::__message);
    plugin.checkBlock(&block);
    // Compares with the "messages" column of the current row, which is why that column is not
    // fetched above.
    QTEST(spy.count(), "messages");
    if (!spy.isEmpty()) {
        QCOMPARE(spy.first().at(0).toInt(), 1);
        QCOMPARE(spy.first().at(1).toString(),
                 QStringLiteral("\"tql studio\" property is empty! Fix it in database!"));
    }
}

// "argument" is the path the designer is started with, "stored" the path in the block afterwards.
// They differ where the path is only completed for the call.
void tst_MainServerPlugin::editStartsTheDesigner_data()
{
    QTest::addColumn<bool>("inAppFolder");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("stored");
    QTest::newRow("project in a folder") << false << "rooms/house.tqproj"
                                         << "villa"
                                         << "rooms/house.tqproj"
                                         << "rooms/house.tqproj";
    // The suffix is added for the call only: the designer gets house.tqproj, while the block keeps
    // "house" as it was entered.
    QTest::newRow("suffix added") << false << "house"
                                  << "villa"
                                  << "house.tqproj"
                                  << "house";
    // The block has no path of its own, so the one made from the project's name is also stored in
    // it.
    QTest::newRow("empty: the project's name") << false << ""
                                               << "villa"
                                               << "villa.tqproj"
                                               << "villa.tqproj";
    // Treated like an empty path: the stored value is replaced and not merely completed.
    QTest::newRow("only a suffix: the project's name") << false << ".tqproj"
                                                       << "villa"
                                                       << "villa.tqproj"
                                                       << "villa.tqproj";
    // A path that begins with a dash would look like an option on the command line. The "./" in
    // front names the same file without that, and the block keeps the path as entered.
    QTest::newRow("never an option") << false << "-exec"
                                     << "villa"
                                     << "./-exec.tqproj"
                                     << "-exec";
    // The current folder is the project's, so a bare program name is found here only by looking in
    // the application's folder.
    QTest::newRow("relative name, application folder") << true << "house.tqproj"
                                                       << "villa"
                                                       << "house.tqproj"
                                                       << "house.tqproj";
}

void tst_MainServerPlugin::editStartsTheDesigner()
{
    QFETCH(bool, inAppFolder);
    QFETCH(QString, project);
    QFETCH(QString, projectName);
    QFETCH(QString, argument);
    QFETCH(QString, stored);
    // The application's stub was written once with its own record path; the other stub is written
    // anew for each row.
    const QString record =
        inAppFolder ? m_dir.filePath(QStringLiteral("app-record")) : m_dir.filePath("record");
    const QString stub = m_dir.filePath(QStringLiteral("bin/tqlstudio"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    QVERIFY(RecordingProgram::write(stub, record));
    MainServerPlugin plugin;
    BlockItem block;
    // For the application's stub only the file name goes into the property, since a full path
    // would not exercise the search.
    prepare(block, plugin, inAppFolder ? QFileInfo(m_appStub).fileName() : stub, project);
    PropertyStorage projectProperties;
    projectProperties.addProperty(QStringLiteral("name"), projectName);
    QSignalSpy messages(&plugin, &TQPluginBase::__message);
    plugin.runAction(&block, action(QStringLiteral("edit")), projectProperties);
    // Checked right after the call, because a failed start sends its message before runAction()
    // returns, as editWithoutProgram() shows.
    QVERIFY(messages.isEmpty());
    // The designer is a separate process, so its record has to be waited for.
    const QStringList got = RecordingProgram::wait(record);
    // The first entry is the working folder, followed by the arguments in their order.
    QCOMPARE(got,
             (QStringList{QDir::currentPath(), argument, "-tql", "house.tqsh", "-tql_db", "db/devices.dat"}));
    // Compares the whole file value, so storing a new path must not lose the filter or the save
    // flag.
    QCOMPARE(block.propertyValueByName(QStringLiteral("project file")).value<KEL::File>(),
             file(stored, QStringLiteral("Tql Studio project(*.tqproj)"), true));
}

// The block has no project file and the project's name leads out of the folder, so no path can be
// made and the action has to stop before it starts the program.
void tst_MainServerPlugin::editWithoutProject()
{
    const QString record = m_dir.filePath(QStringLiteral("no-project-record"));
    const QString stub = m_dir.filePath(QStringLiteral("bin/tqlstudio"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    QVERIFY(RecordingProgram::write(stub, record));
    MainServerPlugin plugin;
    BlockItem block;
    prepare(block, plugin, stub, QString());
    PropertyStorage projectProperties;
    projectProperties.addProperty(QStringLiteral("name"), QStringLiteral("../elsewhere"));
    QSignalSpy messages(&plugin, &TQPluginBase::__message);
    // Has to be announced before the action runs. QtTest also fails the test when the announced
    // warning does not come, so this line is a check as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[MainServerPlugin::runEdit\\] Error:")));
    plugin.runAction(&block, action(QStringLiteral("edit")), projectProperties);
    QCOMPARE(messages.count(), 1);
    // A refused name must not find its way into the block.
    QVERIFY(block.propertyValueByName(QStringLiteral("project file")).value<KEL::File>().path.isEmpty());
    // The stub exists and could be run, so the missing record shows that the lack of a project
    // stopped the action.
    QVERIFY(!QFile::exists(record));
}

// The rows differ only in the program's path; the outcome is the same for all of them: one
// message, one warning and no record.
void tst_MainServerPlugin::editWithoutProgram_data()
{
    QTest::addColumn<QString>("studio");
    QTest::newRow("empty") << "";
    QTest::newRow("absolute, missing") << "/nowhere/tqlstudio";
    // Searched for in the same way as the application-folder row of editStartsTheDesigner(), but
    // no file of this name is there.
    QTest::newRow("relative, missing in the application folder") << "no-such-tqlstudio";
    // A program shipped in the project folder is never run.
    QTest::newRow("relative, in the project folder") << "./tqlstudio";
}

void tst_MainServerPlugin::editWithoutProgram()
{
    QFETCH(QString, studio);
    const QString record = m_dir.filePath(QStringLiteral("project-record"));
    // Puts a working program into the current folder for every row. Resolving "./tqlstudio"
    // against that folder would start it and leave a record.
    QVERIFY(RecordingProgram::write(QDir::current().filePath(QStringLiteral("tqlstudio")), record));
    MainServerPlugin plugin;
    BlockItem block;
    // The project file is a usable one, so the program's path is the only reason left for the
    // action to fail.
    prepare(block, plugin, studio, QStringLiteral("house.tqproj"));
    QSignalSpy messages(&plugin, &TQPluginBase::__message);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[MainServerPlugin::runEdit\\] Error:")));
    // Empty project properties will do, because the block's own file leaves no need for the
    // project's name.
    plugin.runAction(&block, action(QStringLiteral("edit")), PropertyStorage());
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toInt(), 1);
    QVERIFY(!QFile::exists(record));
}

void tst_MainServerPlugin::connectionEditor_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("shown");   // devices the dialog opens with
    QTest::addColumn<QStringList>("stored");  // devices of "_connection_" afterwards
    QTest::newRow("edit, accepted") << "conn" << true << QStringList{"lamp"} << QStringList{"lamp", "added"};
    // The driver adds a device in this row too, so the result shows that cancelling throws the
    // change away.
    QTest::newRow("edit, cancelled") << "conn" << false << QStringList{"lamp"} << QStringList{"lamp"};
    // Made from the block's buses: this block has none, so it starts empty
    // and replaces the stored model when accepted.
    QTest::newRow("create, accepted") << "create_conn" << true << QStringList{} << QStringList{"added"};
}

void tst_MainServerPlugin::connectionEditor()
{
    QFETCH(QString, action);
    QFETCH(bool, accept);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, stored);
    MainServerPlugin plugin;
    BlockItem block;
    prepare(block, plugin, QStringLiteral("tqlstudio"), QStringLiteral("house.tqproj"));
    // Gives the block a stored model with one device, which tells the two actions apart: "conn"
    // opens with it, "create_conn" does not.
    ConnectionEdit model;
    model.setName(QStringLiteral("house"));
    model.addDevice(QStringLiteral("lamp"), QStringLiteral("ser:///dev/ttyS1:9600"));
    // prepare() has already put this property into the block; here only its value is replaced by
    // the model's bytes.
    QVERIFY(block.setPropertyValue(QStringLiteral("_connection_"), model.model()));
    // Keeps the order of the devices, so the lists below are compared position by position.
    const auto names = [](const ConnectionEdit &edit) {
        QStringList out;
        for (const auto &device : edit.devices())
            out << device.name;
        return out;
    };
    QStringList opened;
    // Must be in place before runAction(), which opens the dialog: nothing after that call could
    // operate it while it is open.
    DialogDriver<ConnectionEditDialog> driver([&](ConnectionEditDialog *dialog) {
        // Read before the new device is added, so it shows what the dialog started with.
        opened = names(*dialog->connectionEdit());
        dialog->addDevice(QStringLiteral("added"), QStringLiteral("ser:///dev/ttyS2:9600"));
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    // The leading :: is needed because the fetched variable of the same name hides the helper
    // function.
    plugin.runAction(&block, ::action(action), PropertyStorage());
    // Without this check a dialog that never opened could pass the cancelled row's comparison of
    // stored devices.
    QCOMPARE(driver.shown, 1);
    QCOMPARE(opened, shown);
    ConnectionEdit after;
    // Reading the bytes back through a second model also checks that what was stored is still a
    // valid one.
    QVERIFY(after.setModel(block.propertyValueByName(QStringLiteral("_connection_")).toByteArray()));
    QCOMPARE(names(after), stored);
    // The property keeps its flags: hidden and internal.
    QCOMPARE(block.at(block.indexOf(QStringLiteral("_connection_"))).flags, 6);
}

QTEST_MAIN(tst_MainServerPlugin)
#include "tst_mainserverplugin.moc"
