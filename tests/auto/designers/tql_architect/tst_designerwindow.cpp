// The system designer's main window in-process: its form, the scheme file
// (version 1 written and read back, version 0 and later versions read,
// the ".tql" suffix, unreadable files), projects made and reused, the
// device-type tree with its groups and filter, dropped types on the grid,
// the selection, the project key and the session's recent files, the keys
// of the ribbon's actions whatever tab shows, and the history as a user
// makes it (one step per typed value, the saved state, counts). Device
// types come from the scheme rig; the per-user folders are a scratch home.

#include <common/boxanswerer.h>
#include <common/dialogdriver.h>
#include <common/mousedrag.h>
#include <common/propertydialog.h>
#include <common/ribbonkeys.h>
#include <common/schemerig.h>
#include <common/scratchhome.h>

#include <kel/chunkstream.h>
#include <kel/historyview.h>
#include <kel/qvariantedit.h>
#include <shared/tqruntime.h>
#include <tql_architect/block_properties.h>
#include <tql_architect/database_devices.h>
#include <tql_architect/database_window.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/properties_editor.h>
#include <tql_architect/tql_architect.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtEndian>
#include <QtTest>

using namespace SchemeRig;

namespace {

QStringList entriesOf(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-")
                : a->menu()      ? a->menu()->objectName()
                                 : a->objectName());
    return out;
}

QStringList namesOf(const PropertyStorage &storage)
{
    QStringList out;
    for (const PropertyStorage::Property &p : storage.toList())
        out << p.name;
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The scheme of a version-0 file: one byte array of chunks 1 view data,
// 2 transform, 3 centre, 4 project properties.
QByteArray versionZero(const QByteArray &view, const QTransform &transform, const PropertyStorage &properties)
{
    ChunkStream body;
    body.add(1, view);
    body.add(2, transform);
    body.add(3, QPointF(0, 0));
    body.add(4, properties);
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(12);
    s << body.data();
    return bytes;
}

}  // namespace

class tst_DesignerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void titleWithoutProject();
    void saveAndLoad();
    void suffix_data();
    void suffix();
    void versionZero();
    void laterVersion();
    void unwritable();
    void existingProjectKeepsScheme();
    void unreadable();
    void twoFilesOneEntry();
    void missingCloudEntries();
    void emptyBodyGivesTheFixedProperties();
    void newProject_data();
    void newProject();
    void saveWithoutFile();
    void newThenSave();
    void typeTree();
    void filter_data();
    void filter();
    void droppedOnGrid();
    void droppedWhereTheGhostShowed();
    void selection();
    void generateKey();
    void undoRedo();
    void blockDialog_data();
    void blockDialog();
    void editDatabaseBlock();
    void firstTypeOfANewDatabase();
    void recentFiles();
    void keysOnEveryTab_data();
    void keysOnEveryTab();
    void historyStepsAsEdited();

private:
    ScratchHome m_home;
    TQDesigner *m_window = nullptr;
    QString m_projects;
    // A project "plant" made current with the rig's device types.
    void openPlant();
};

void tst_DesignerWindow::initTestCase()
{
    QVERIFY(m_home.apply());
    m_projects = m_home.path(QStringLiteral("projects"));
    QDir().mkpath(m_projects);
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    QFile prefs(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                + QStringLiteral("/tql_architect"));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write("projects dir:s = " + m_projects.toUtf8() + "\n");
}

void tst_DesignerWindow::init()
{
    m_window = new TQDesigner;
}

void tst_DesignerWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void tst_DesignerWindow::openPlant()
{
    const QString folder = QDir(m_projects).filePath(QStringLiteral("plant"));
    QDir().mkpath(folder);
    core()->setCurrentProject(folder);
    // The rig's types written into the project's own database file, so a
    // scheme opened later in this folder finds them again.
    QVERIFY(openDatabase(core()->database.databaseName()));
    TQDatabaseStorage &storage = core()->projectStorage;
    storage.blockTypes[Device].group_name = QStringLiteral("Lights");
    storage.blockTypes[Always].group_name = QStringLiteral("Lights");
    storage.blockTypes[Server].group_name = QStringLiteral("Computers");
    storage.blockTypes[Gateway].group_name = QStringLiteral("Computers");
    emit core()->changed();
}

void tst_DesignerWindow::form()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("TQDesigner"));
    // The form's actions are the window's own children.
    QCOMPARE(m_window
                 ->findChildren<QAction *>(QRegularExpression(QStringLiteral("^action")),
                                           Qt::FindDirectChildrenOnly)
                 .size(),
             29);
    const auto menu = [this](const char *name) { return m_window->findChild<QMenu *>(QLatin1String(name)); };
    QCOMPARE(entriesOf(menu("menuFile")),
             (QStringList{"actionNew", "actionOpen", "menuOpen_recent", "actionSave", "actionSave_as",
                          "actionShow_project_in_file_manager", "-", "actionExport_to_PDF",
                          "actionGenerate_specification", "-", "actionExit"}));
    QCOMPARE(entriesOf(menu("menuEdit")).last(), QStringLiteral("actionEdit_database"));
    QStringList bar;
    for (const QAction *a : m_window->menuBar()->actions())
        bar << a->menu()->objectName();
    QCOMPARE(bar, (QStringList{"menuFile", "menuView", "menuEdit", "menuDraw", "menuHelp"}));
    const QStringList docks{"dockBlocks", "dockHistory",       "dockObject",
                            "dockErrors", "dockTQLProperties", "dockPluginsProperties"};
    const QList<Qt::DockWidgetArea> areas{Qt::LeftDockWidgetArea,  Qt::LeftDockWidgetArea,
                                          Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea,
                                          Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea};
    for (int i = 0; i < docks.size(); ++i) {
        auto *dock = m_window->findChild<QDockWidget *>(docks.at(i));
        QVERIFY2(dock, qPrintable(docks.at(i)));
        QCOMPARE(m_window->dockWidgetArea(dock), areas.at(i));
    }
    // Undo, redo and clear (actions and buttons) follow the history.
    auto *undo = m_window->findChild<QAction *>(QStringLiteral("actionUndo"));
    auto *undoButton = m_window->findChild<QPushButton *>(QStringLiteral("buttonHistoryUndo"));
    QVERIFY(!undo->isEnabled());
    QVERIFY(!undoButton->isEnabled());
    m_window->history()->addEntry(48, 0, QString());
    QVERIFY(undo->isEnabled());
    QVERIFY(undoButton->isEnabled());
    QCOMPARE(m_window->findChild<QAction *>(QStringLiteral("actionEnable_resize"))->text(),
             QStringLiteral("Enable\nresize"));
    // With the default preferences buses are drawn without the trace.
    QVERIFY(!m_window->schemeView()->busTrace());
    QVERIFY(m_window->schemeView()->blockAnimation());
}

void tst_DesignerWindow::titleWithoutProject()
{
    core()->projectName.clear();
    m_window->reset(false);
    QCoreApplication::processEvents();
    QVERIFY(!m_window->databaseAction()->isEnabled());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TQ Architect - projects ()[*]"));
}

void tst_DesignerWindow::saveAndLoad()
{
    openPlant();
    TQDesignerView *view = m_window->schemeView();
    // Blocks as a drop makes them, so loading gives them the same types.
    BlockItem *a = dropped(*view, Device, QPointF(0, 0));
    BlockItem *b = dropped(*view, Device, QPointF(200, 0));
    BlockBusItem *bus = join(*view, {pin(a, QStringLiteral("bus")), pin(b, QStringLiteral("bus"))});
    QVERIFY(bus);
    view->loadBus(bus);
    view->resize(400, 300);
    view->setTransform(QTransform::fromScale(1.5, 1.5));
    view->centerOn(QPointF(120, 40));
    const QPointF centre = view->mapToScene(view->viewport()->rect().center());
    const QStringList properties = namesOf(m_window->projectProperties()->properties());
    QVERIFY(properties.contains(QStringLiteral("cloud_address")));

    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("plant.tql"));
    QVERIFY(m_window->save(path));
    QCOMPARE(m_window->currentFile(), path);
    QVERIFY(!m_window->isChanged());
    QVERIFY(QFileInfo::exists(QDir(core()->projectDir).filePath(QStringLiteral("plugins.user"))));
    QCOMPARE(fileBytes(path).left(4), QByteArray::fromHex("ab000001"));
    const QByteArray viewBytes = view->save();

    TQDesigner other;
    QVERIFY(other.load(path));
    other.schemeView()->resize(400, 300);
    QCOMPARE(other.schemeView()->save(), viewBytes);
    QCOMPARE(other.schemeView()->transform(), QTransform::fromScale(1.5, 1.5));
    const QPointF shown = other.schemeView()->mapToScene(other.schemeView()->viewport()->rect().center());
    QVERIFY2((shown - centre).manhattanLength() < 4,
             qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));
    QCOMPARE(namesOf(other.projectProperties()->properties()), properties);
    QCOMPARE(other.history()->entryCount(), 1);
    QCOMPARE(other.currentFile(), path);
}

void tst_DesignerWindow::suffix_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("none") << "plant"
                          << "plant.tql";
    QTest::newRow("upper case") << "plant.TQL"
                                << "plant.TQL.tql";
    QTest::newRow("own") << "plant.tql"
                         << "plant.tql";
}

void tst_DesignerWindow::suffix()
{
    QFETCH(QString, given);
    QFETCH(QString, written);
    openPlant();
    const QDir folder(core()->projectDir);
    QFile::remove(folder.filePath(written));
    QVERIFY(m_window->save(folder.filePath(given)));
    QVERIFY(QFileInfo::exists(folder.filePath(written)));
    QCOMPARE(m_window->currentFile(), folder.filePath(written));
}

void tst_DesignerWindow::versionZero()
{
    openPlant();
    TQDesignerView source;
    addBlock(source, Device, QStringLiteral("old"), {});
    PropertyStorage properties;
    properties.addProperty(QStringLiteral("name"), QStringLiteral("old plant"));
    const QByteArray bytes = ::versionZero(source.save(), QTransform::fromScale(2, 2), properties);
    // Its first word is the body's length, never a versioned header.
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData()), quint32(bytes.size() - 4));
    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("old.tql"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(m_window->load(path));
    QCOMPARE(m_window->schemeView()->blocks().size(), 1);
    QCOMPARE(m_window->schemeView()->transform(), QTransform::fromScale(2, 2));
    const PropertyStorage shown = m_window->projectProperties()->properties();
    QCOMPARE(shown.propertyValueByName(QStringLiteral("name")).toString(), QStringLiteral("old plant"));
    QVERIFY(shown.isPropertyExists(QStringLiteral("cloud_enabled")));
}

void tst_DesignerWindow::laterVersion()
{
    openPlant();
    dropped(*m_window->schemeView(), Device, QPointF(0, 0));
    const QString before = m_window->currentFile();
    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("future.tql"));
    const QByteArray future = QByteArray::fromHex("ab00000200000000");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(future);
    file.close();
    // Refused before anything changes, so no save overwrites it.
    BoxAnswerer answerer;
    QVERIFY(!m_window->load(path));
    QCOMPARE(answerer.texts.size(), 1);
    QCOMPARE(m_window->schemeView()->blocks().size(), 1);
    QCOMPARE(m_window->currentFile(), before);
    QCOMPARE(fileBytes(path), future);
}

void tst_DesignerWindow::unwritable()
{
    openPlant();
    dropped(*m_window->schemeView(), Device, QPointF(0, 0));
    const QString target = QDir(core()->projectDir).filePath(QStringLiteral("taken.tql"));
    QVERIFY(QDir().mkpath(target));  // a folder stands where the file goes
    m_window->setChanged(true);
    const QString before = m_window->currentFile();
    BoxAnswerer answerer;
    QVERIFY(!m_window->save(target));
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Can`t open file \"%1\"!").arg(target)});
    QVERIFY(m_window->isChanged());
    QCOMPARE(m_window->currentFile(), before);
}

void tst_DesignerWindow::unreadable()
{
    openPlant();
    addBlock(*m_window->schemeView(), Device, QStringLiteral("kept"), {});
    const QString before = m_window->currentFile();
    BoxAnswerer answerer;
    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("missing.tql"));
    QVERIFY(!m_window->load(path));
    QCOMPARE(answerer.texts, QStringList{QStringLiteral("Can`t open file \"%1\"!").arg(path)});
    QCOMPARE(answerer.titles, QStringList{"TQ Architect"});
    QCOMPARE(m_window->schemeView()->blocks().size(), 1);
    QCOMPARE(m_window->currentFile(), before);
    QVERIFY(!m_window->load(QString()));
    QCOMPARE(answerer.texts.size(), 1);
}

void tst_DesignerWindow::twoFilesOneEntry()
{
    openPlant();
    const QDir folder(core()->projectDir);
    addBlock(*m_window->schemeView(), Device, QStringLiteral("a"), {});
    QVERIFY(m_window->save(folder.filePath(QStringLiteral("one.tql"))));
    addBlock(*m_window->schemeView(), Device, QStringLiteral("b"), {});
    QVERIFY(m_window->save(folder.filePath(QStringLiteral("two.tql"))));
    TQDesigner other;
    QVERIFY(other.load(folder.filePath(QStringLiteral("one.tql"))));
    QVERIFY(other.load(folder.filePath(QStringLiteral("two.tql"))));
    QCOMPARE(other.schemeView()->blocks().size(), 2);
    QCOMPARE(other.history()->entryCount(), 1);
    QVERIFY(!other.history()->canUndo());
}

// A version-1 file with an empty body: no scheme, and the project
// properties of the scheme shown before give way to the two every project
// has.
void tst_DesignerWindow::emptyBodyGivesTheFixedProperties()
{
    openPlant();
    addBlock(*m_window->schemeView(), Device, QStringLiteral("kept"), {});
    PropertyStorage shown;
    shown.addProperty(QStringLiteral("name"), QStringLiteral("earlier"));
    m_window->projectProperties()->addProperties(shown);
    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("empty.tql"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("ab00000100000000"));
    file.close();
    QVERIFY(m_window->load(path));
    QVERIFY(m_window->schemeView()->blocks().isEmpty());
    QCOMPARE(namesOf(m_window->projectProperties()->properties()),
             (QStringList{"cloud_address", "cloud_enabled"}));
    QCOMPARE(namesOf(core()->projectProperties), (QStringList{"cloud_address", "cloud_enabled"}));
}

void tst_DesignerWindow::missingCloudEntries()
{
    openPlant();
    PropertyStorage properties;
    properties.addProperty(QStringLiteral("name"), QStringLiteral("p"));
    ChunkStream scheme;
    scheme.add(1, TQDesignerView().save());
    scheme.add(2, properties);
    ChunkStream body;
    body.add(1, scheme.data());
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(12);
        s << quint32(0xAB000001) << body.data();
    }
    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("bare.tql"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(m_window->load(path));
    QCOMPARE(namesOf(m_window->projectProperties()->properties()),
             (QStringList{"name", "cloud_address", "cloud_enabled"}));
    // Cut inside the body: what is read stays, the properties are completed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes.left(bytes.size() - 10));
    file.close();
    QVERIFY(m_window->load(path));
    QVERIFY(namesOf(m_window->projectProperties()->properties()).contains(QStringLiteral("cloud_enabled")));
}

void tst_DesignerWindow::newProject_data()
{
    QTest::addColumn<QString>("name");
    // The answer to the overwrite question: No is not offered, so the box's
    // default (Cancel) is pressed while the name prompt is still accepted.
    QTest::addColumn<int>("overwrite");
    QTest::addColumn<bool>("made");
    QTest::newRow("new") << "house" << int(QMessageBox::Yes) << true;
    QTest::newRow("existing, Yes") << "plant" << int(QMessageBox::Yes) << true;
    QTest::newRow("existing, Cancel") << "plant" << int(QMessageBox::No) << false;
    QTest::newRow("empty") << "" << int(QMessageBox::Yes) << false;
    QTest::newRow("separator") << "../x" << int(QMessageBox::Yes) << false;
    QTest::newRow("trimmed") << " yard " << int(QMessageBox::Yes) << true;
}

void tst_DesignerWindow::newProject()
{
    QFETCH(QString, name);
    QFETCH(int, overwrite);
    QFETCH(bool, made);
    openPlant();
    const QString kept = QDir(core()->projectDir).filePath(QStringLiteral("keep.txt"));
    QFile marker(kept);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    core()->setCurrentProject(m_projects);  // away from plant
    BoxAnswerer answerer{QMessageBox::StandardButton(overwrite)};
    answerer.setInput(name);
    QCOMPARE(m_window->newProject(QStringLiteral("proposal")), made);
    QCOMPARE(answerer.prompts, QStringList{"Enter name for new project:"});
    if (name == QLatin1String("plant"))
        QCOMPARE(answerer.texts, QStringList{"Project \"plant\" already exists. Overwrite?"});
    if (made) {
        QCOMPARE(core()->projectName, name.trimmed());
        QVERIFY(QFileInfo(QDir(m_projects).filePath(name.trimmed())).isDir());
    }
    QVERIFY(QFileInfo::exists(kept));
    QVERIFY(!QFileInfo::exists(QDir(m_projects).filePath(QStringLiteral("../x"))));
}

void tst_DesignerWindow::existingProjectKeepsScheme()
{
    openPlant();
    dropped(*m_window->schemeView(), Device, QPointF(0, 0));
    const QString scheme = QDir(core()->projectDir).filePath(QStringLiteral("plant.tql"));
    QVERIFY(m_window->save(scheme));
    const QByteArray stored = fileBytes(scheme);
    // New project, answered with the existing one: its scheme file stays.
    BoxAnswerer answerer(QMessageBox::Yes);
    answerer.setInput(QStringLiteral("plant"));
    m_window->reset(true);
    QCOMPARE(core()->projectName, QStringLiteral("plant"));
    QVERIFY(m_window->schemeView()->blocks().isEmpty());
    QCOMPARE(fileBytes(scheme), stored);
    // A new project gets its scheme file at once.
    answerer.setInput(QStringLiteral("field"));
    m_window->reset(true);
    QVERIFY(QFileInfo::exists(QDir(m_projects).filePath(QStringLiteral("field/field.tql"))));
}

void tst_DesignerWindow::saveWithoutFile()
{
    openPlant();
    m_window->reset(false);
    m_window->setCurrentFile(core()->projectsDir);
    BoxAnswerer answerer(QMessageBox::Yes);
    answerer.setInput(QStringLiteral("garden"));
    QVERIFY(!m_window->save(core()->projectsDir));
    const QString expected = QDir(m_projects).filePath(QStringLiteral("garden/garden.tql"));
    QTRY_VERIFY(QFileInfo::exists(expected));
    QCOMPARE(m_window->currentFile(), expected);
}

// File -> New, then Ctrl+S, through the window's actions: the window keeps
// the new scheme's file, shows it in the title, and saves it there without
// asking for a name. The scheme and the project's database are what the
// runtime hands to the project designer from then on.
void tst_DesignerWindow::newThenSave()
{
    auto *newAction = m_window->findChild<QAction *>(QStringLiteral("actionNew"));
    auto *saveAction = m_window->findChild<QAction *>(QStringLiteral("actionSave"));
    auto *keyAction = m_window->findChild<QAction *>(QStringLiteral("actionGenerate_key"));
    QVERIFY(newAction && saveAction && keyAction);
    QCOMPARE(saveAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    BoxAnswerer answerer(QMessageBox::Yes);
    answerer.setInput(QStringLiteral("porch"));
    newAction->trigger();
    const QString scheme = QDir(m_projects).filePath(QStringLiteral("porch/porch.tql"));
    QCOMPARE(m_window->currentFile(), scheme);
    QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("TQ Architect - porch.tql (porch)[*]"));
    QVERIFY(QFileInfo::exists(scheme));
    QCOMPARE(TQRuntime::instance()->schemeFile, QStringLiteral("porch.tql"));
    QCOMPARE(TQRuntime::instance()->databaseFile, QStringLiteral("db_porch_v1.dat"));

    // A change, then Ctrl+S (the action that holds the shortcut).
    keyAction->trigger();
    QVERIFY(m_window->isChanged());
    const QString key =
        m_window->projectProperties()->properties().propertyValueByName(QStringLiteral("key")).toString();
    saveAction->trigger();
    QVERIFY2(answerer.fileTitles.isEmpty(), qPrintable(answerer.fileTitles.join(QStringLiteral(", "))));
    QVERIFY(!m_window->isChanged());
    QCOMPARE(m_window->currentFile(), scheme);
    TQDesigner reopened;
    QVERIFY(reopened.load(scheme));
    QCOMPARE(reopened.projectProperties()->properties().propertyValueByName(QStringLiteral("key")).toString(),
             key);
}

void tst_DesignerWindow::typeTree()
{
    openPlant();
    BlockType plugin;
    plugin.id = 1;
    plugin.name = QStringLiteral("TQL-MH-1");
    core()->pluginStorage.blockTypes.insert(1, plugin);
    // A type of a vendor shows it in brackets, one of none shows no empty
    // brackets; a type of no group stands under "No group".
    core()->projectStorage.blockTypes[Always].vendor_name = QStringLiteral("Acme");
    core()->projectStorage.blockTypes[Gateway].group_name.clear();
    emit core()->changed();
    core()->pluginStorage.blockTypes.remove(1);
    QTreeWidget *tree = m_window->typeTree();
    QStringList groups;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        groups << tree->topLevelItem(i)->text(0);
    // Groups in the order their first type comes (type ids ascending).
    QCOMPARE(groups, (QStringList{"Computers", "Lights", "No group", "Plugins"}));
    QTreeWidgetItem *lights = tree->topLevelItem(1);
    QCOMPARE(lights->childCount(), 2);
    QCOMPARE(lights->child(0)->text(0), QStringLiteral("Device"));
    QCOMPARE(lights->child(1)->text(0), QStringLiteral("Always (Acme)"));
    QCOMPARE(lights->child(0)->data(0, Qt::UserRole).toInt(), int(Device));
    QCOMPARE(lights->child(0)->data(0, Qt::UserRole + 1).toInt(), 0);
    QCOMPARE(tree->topLevelItem(2)->child(0)->text(0), QStringLiteral("Gateway"));
    QTreeWidgetItem *plugins = tree->topLevelItem(3);
    QCOMPARE(plugins->child(0)->text(0), QStringLiteral("TQL-MH-1"));
    QCOMPARE(plugins->child(0)->data(0, Qt::UserRole + 1).toInt(), 1);
    QVERIFY(lights->isExpanded());
}

void tst_DesignerWindow::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");  // shown groups
    QTest::newRow("empty") << "" << QStringList{"Computers", "Lights"};
    QTest::newRow("tool tip, any case") << "abc" << QStringList{"Lights"};
    QTest::newRow("type id") << "3" << QStringList{"Computers"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void tst_DesignerWindow::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    openPlant();
    core()->projectStorage.blockTypes[Always].description = QStringLiteral("the ABC relay");
    emit core()->changed();
    m_window->typeFilter()->setText(text);
    QTreeWidget *tree = m_window->typeTree();
    QStringList visible;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!tree->topLevelItem(i)->isHidden())
            visible << tree->topLevelItem(i)->text(0);
    QCOMPARE(visible, shown);
}

void tst_DesignerWindow::droppedOnGrid()
{
    openPlant();
    TQDesignerView *view = m_window->schemeView();
    view->resize(400, 300);
    view->setGridStep(10);
    BlockItem *prototype = core()->projectStorage.srcBlocks.value(Device);
    prototype->setSize(QSizeF(80, 160));
    const QPoint at = view->mapFromScene(QPointF(42, 100));
    QVERIFY(QMetaObject::invokeMethod(m_window, "on_blockView_newBlockRequest", Q_ARG(int, Device),
                                      Q_ARG(int, 0), Q_ARG(QPoint, at)));
    QCOMPARE(view->blocks().size(), 1);
    BlockItem *block = view->blocks().first();
    QCOMPARE(block->pos().y(), 30.0);  // round((100 - 75) / 10) * 10
    QCOMPARE(block->data(2000).toInt(), int(Device));
    // A type the storage lacks, and a storage kind other than 0 and 1.
    QVERIFY(QMetaObject::invokeMethod(m_window, "on_blockView_newBlockRequest", Q_ARG(int, 99), Q_ARG(int, 0),
                                      Q_ARG(QPoint, at)));
    QVERIFY(QMetaObject::invokeMethod(m_window, "on_blockView_newBlockRequest", Q_ARG(int, Device),
                                      Q_ARG(int, 5), Q_ARG(QPoint, at)));
    QCOMPARE(view->blocks().size(), 1);
}

// A device type dragged from the type tree onto the scheme: the block the
// window makes lands where the ghost showed it, halves rounded upwards
// (scene x -25 on a grid of 10 is -20, not -30).
void tst_DesignerWindow::droppedWhereTheGhostShowed()
{
    openPlant();
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    TQDesignerView *view = m_window->schemeView();
    view->setGridStep(10);
    core()->projectStorage.srcBlocks.value(Device)->setSize(QSizeF(80, 40));
    view->centerOn(QPointF(0, 0));
    const QPoint at = view->mapFromScene(QPointF(-25, 15));
    QCOMPARE(view->mapToScene(at), QPointF(-25, 15));
    QVERIFY(view->viewport()->rect().contains(at));

    QTreeWidget *tree = m_window->typeTree();
    QTreeWidgetItem *device = tree->topLevelItem(1)->child(0);
    QCOMPARE(device->data(0, Qt::UserRole).toInt(), int(Device));
    // What the tree hands to a drag of that row.
    tree->setCurrentItem(device);
    std::unique_ptr<QMimeData> mime(tree->model()->mimeData({tree->currentIndex()}));
    QVERIFY(mime);
    QVERIFY(TestMouse::dragOver(view->viewport(), mime.get(), {at + QPoint(40, 30), at}));
    QVERIFY(view->ghost());
    const QPointF shown = view->ghost()->pos();
    QCOMPARE(shown, QPointF(-20, 0));
    QCOMPARE(TestMouse::drop(view->viewport(), mime.get(), at), Qt::CopyAction);
    QVERIFY(!view->ghost());
    QCOMPARE(view->blocks().size(), 1);
    QCOMPARE(view->blocks().first()->pos(), shown);
    QCOMPARE(view->blocks().first()->data(2000).toInt(), int(Device));
}

void tst_DesignerWindow::selection()
{
    openPlant();
    TQDesignerView *view = m_window->schemeView();
    BlockItem *a = addBlock(*view, Device, QStringLiteral("a"), {});
    BlockItem *b = addBlock(*view, Device, QStringLiteral("b"), {}, Plain, 200);
    QVERIFY(!m_window->removeAction()->isEnabled());
    a->setSelected(true);
    QVERIFY(m_window->removeAction()->isEnabled());
    QVERIFY(m_window->objectDock()->widget()->isEnabled());
    b->setSelected(true);
    QVERIFY(m_window->removeAction()->isEnabled());
    QVERIFY(!m_window->objectDock()->widget()->isEnabled());
}

void tst_DesignerWindow::generateKey()
{
    openPlant();
    m_window->reset(false);
    for (int i = 0; i < 20; ++i) {
        QVERIFY(QMetaObject::invokeMethod(m_window, "generateKey"));
        const QString key =
            m_window->projectProperties()->properties().propertyValueByName(QStringLiteral("key")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(key).hasMatch(), qPrintable(key));
        QCOMPARE(core()->projectProperties.propertyValueByName(QStringLiteral("key")).toString(), key);
    }
    // Without a key the list stays as it is, and the history still notes it.
    PropertyStorage bare;
    bare.addProperty(QStringLiteral("name"), QStringLiteral("p"));
    m_window->projectProperties()->on_buttonPropClear_clicked();
    m_window->projectProperties()->addProperties(bare);
    const int entries = m_window->history()->entryCount();
    QVERIFY(QMetaObject::invokeMethod(m_window, "generateKey"));
    QCOMPARE(namesOf(m_window->projectProperties()->properties()), QStringList{"name"});
    QCOMPARE(m_window->history()->entryCount(), entries + 1);
}

void tst_DesignerWindow::undoRedo()
{
    openPlant();
    m_window->reset(false);
    TQDesignerView *view = m_window->schemeView();
    HistoryView *history = m_window->history();
    const QTransform zoom = QTransform::fromScale(2, 2);
    view->setTransform(zoom);
    dropped(*view, Device, QPointF(0, 0));
    dropped(*view, Device, QPointF(200, 0));
    QCOMPARE(history->entryCount(), 3);  // new scheme, two blocks added
    QVERIFY(m_window->isChanged());
    history->undo();
    QCOMPARE(view->blocks().size(), 1);
    history->undo();
    QCOMPARE(view->blocks().size(), 0);
    history->redo();
    history->redo();
    QCOMPARE(view->blocks().size(), 2);
    // The view's transform is no part of a history state.
    QCOMPARE(view->transform(), zoom);
}

void tst_DesignerWindow::blockDialog_data()
{
    QTest::addColumn<bool>("apply");
    QTest::newRow("cancelled") << false;
    QTest::newRow("applied") << true;
}

void tst_DesignerWindow::blockDialog()
{
    QFETCH(bool, apply);
    openPlant();
    m_window->reset(false);
    TQDesignerView *view = m_window->schemeView();
    BlockItem *block = dropped(*view, Device, QPointF(0, 0));
    const int entries = m_window->history()->entryCount();
    DialogDriver<BlockProperties> driver([apply](BlockProperties *dialog) {
        if (apply)
            dialog->buttonBox->button(QDialogButtonBox::Apply)->click();
        dialog->reject();
    });
    emit view->blockDoubleClicked(block);
    QCOMPARE(driver.shown, 1);
    // An applied dialog is one undo step; a cancelled one none.
    QCOMPARE(m_window->history()->entryCount(), entries + (apply ? 1 : 0));
}

void tst_DesignerWindow::editDatabaseBlock()
{
    openPlant();
    QVERIFY(m_window->databaseAction()->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(m_window, "editDatabaseBlock", Q_ARG(int, Device)));
    TQDesignerDatabase *database = m_window->database();
    QVERIFY(database->isVisible());
    QCOMPARE(database->tabWidgetDB->currentIndex(), 3);
    QCOMPARE(database->tabDevices->currentId, int(Device));
    database->hide();
}

// The first device type of a new project's database, made as a user makes
// it in the windows: "+" on the device types page gives it the designer's
// default properties, as every later type gets them; its "Properties" tab
// takes an "address" of 1, "Commit" stores it, and a block of it dropped
// while the database window stays open carries that address and a name
// field in its dialog, where the user names it.
void tst_DesignerWindow::firstTypeOfANewDatabase()
{
    m_window->resize(1100, 750);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    BoxAnswerer answerer(QMessageBox::Yes);
    answerer.setInput(QStringLiteral("shed"));
    m_window->findChild<QAction *>(QStringLiteral("actionNew"))->trigger();
    QCOMPARE(core()->projectName, QStringLiteral("shed"));
    QVERIFY(core()->projectStorage.blockTypes.isEmpty());

    m_window->databaseAction()->trigger();
    TQDesignerDatabase *database = m_window->database();
    QVERIFY(QTest::qWaitForWindowExposed(database));
    // The window the user works in takes the keyboard.
    database->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(database));
    database->tabWidgetDB->setCurrentWidget(database->tabDevices);
    DatabaseDevices *page = database->tabDevices;
    auto *add = page->findChild<QAbstractButton *>(QStringLiteral("buttonAddDevice"));
    QVERIFY(add && add->isVisible());
    QTest::mouseClick(add, Qt::LeftButton);
    QTRY_COMPARE(page->model.rowCount(), 1);
    QCOMPARE(page->lineName->text(), QStringLiteral("new device"));
    QCOMPARE(namesOf(page->properties->properties()), (QStringList{"id", "name", "comment"}));

    // The "Properties" tab: a row added and made "address", an integer 1.
    page->tabWidget->setCurrentIndex(2);
    QTreeWidget *rows = page->properties->treeProps;
    QTRY_VERIFY(rows->isVisible());
    QTest::mouseClick(page->properties->buttonPropAdd, Qt::LeftButton);
    QCOMPARE(rows->topLevelItemCount(), 4);
    const auto cell = [rows](int column) {
        return rows->visualRect(rows->model()->index(rows->topLevelItemCount() - 1, column)).center();
    };
    // A cell is edited as a user edits it with the keyboard: clicked, then F2.
    const auto editCell = [&](int column) {
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, cell(column));
        QTest::keyClick(rows, Qt::Key_F2);
    };
    editCell(0);
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    auto *nameField = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    nameField->selectAll();
    QTest::keyClicks(nameField, QStringLiteral("address"), Qt::NoModifier, 40);
    QTest::keyClick(nameField, Qt::Key_Return);
    QTRY_COMPARE(rows->topLevelItem(3)->text(0), QStringLiteral("address"));
    editCell(2);
    QTRY_VERIFY(qobject_cast<QComboBox *>(QApplication::focusWidget()));
    auto *typeChoice = qobject_cast<QComboBox *>(QApplication::focusWidget());
    typeChoice->setCurrentIndex(typeChoice->findText(QStringLiteral("int")));
    QTest::keyClick(typeChoice, Qt::Key_Return);
    // The value editor follows the type once the edit is done.
    QSpinBox *value = nullptr;
    QTRY_VERIFY((value = page->properties->valueEditor(rows->topLevelItem(3))->findChild<QSpinBox *>()));
    QTest::mouseClick(value, Qt::LeftButton);
    value->selectAll();
    QTest::keyClicks(value, QStringLiteral("1"), Qt::NoModifier, 40);
    QCOMPARE(page->properties->properties().propertyValueByName(QStringLiteral("address")), QVariant(1));
    QTest::mouseClick(page->buttonCommit, Qt::LeftButton);
    QVERIFY2(answerer.texts.isEmpty(), qPrintable(answerer.texts.join(QStringLiteral("; "))));

    // The window stays open; the type tree already offers the stored type.
    QVERIFY(database->isVisible());
    QTreeWidget *tree = m_window->typeTree();
    QTreeWidgetItem *row = nullptr;
    QTRY_VERIFY((
        row = tree->findItems(QStringLiteral("new device"), Qt::MatchExactly | Qt::MatchRecursive).value(0)));
    tree->setCurrentItem(row);
    std::unique_ptr<QMimeData> mime(tree->model()->mimeData({tree->currentIndex()}));
    QVERIFY(mime);
    TQDesignerView *view = m_window->schemeView();
    const QPoint at = view->viewport()->rect().center();
    QVERIFY(TestMouse::dragOver(view->viewport(), mime.get(), {at + QPoint(60, 40), at}));
    QCOMPARE(TestMouse::drop(view->viewport(), mime.get(), at), Qt::CopyAction);
    QCOMPARE(view->blocks().size(), 1);
    BlockItem *block = view->blocks().first();
    QCOMPARE(block->propertyValueByName(QStringLiteral("address")), QVariant(1));
    QVERIFY(block->isPropertyExists(QStringLiteral("name")));

    // Its dialog, opened by a double click, has the name field.
    bool named = false;
    DialogDriver<BlockProperties> driver([&](BlockProperties *dialog) {
        QVariantEdit *field = PropertyDialog::rowEditor(*dialog, *block, QStringLiteral("name"));
        auto *line = field ? field->findChild<QLineEdit *>() : nullptr;
        QVERIFY2(line, "the block dialog has no name field");
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("porch_light"), Qt::NoModifier, 40);
        named = true;
        QTest::mouseClick(PropertyDialog::boxButton(*dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                       view->mapFromScene(block->mapToScene(block->bodyRect().center())));
    QTRY_COMPARE(driver.shown, 1);
    QVERIFY(named);
    QTRY_COMPARE(block->propertyValueByName(QStringLiteral("name")).toString(),
                 QStringLiteral("porch_light"));
    database->hide();
}

void tst_DesignerWindow::recentFiles()
{
    QNBConfig config;
    m_window->setRecentFiles({QStringLiteral("/a/one.tql"), QStringLiteral("/b/two.tql")});
    m_window->savingSession(config);
    QCOMPARE(config.value(QStringLiteral("recent_files")), QStringLiteral("/a/one.tql%|%/b/two.tql"));
    QCOMPARE(config.getValue(QStringLiteral("recent_files")).type(), QStringLiteral("l"));
    TQDesigner other;
    other.loadingSession(config);
    QCOMPARE(other.recentFiles(), (QStringList{"/a/one.tql", "/b/two.tql"}));
}

// The keys of File and Edit with another tab showing, as a user presses
// them; each does its work once.
void tst_DesignerWindow::keysOnEveryTab_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("blocks");  // after the keys; -1: saved
    QTest::newRow("Save with the View tab") << "View" << QKeySequence("Ctrl+S") << -1;
    QTest::newRow("Save with the Edit tab") << "Edit" << QKeySequence("Ctrl+S") << -1;
    QTest::newRow("Save with the Draw tab") << "Draw" << QKeySequence("Ctrl+S") << -1;
    QTest::newRow("Undo with the File tab") << "File" << QKeySequence("Ctrl+Z") << 2;
    QTest::newRow("Undo with the Help tab") << "Help" << QKeySequence("Ctrl+Z") << 2;
    QTest::newRow("Redo with the File tab") << "File" << QKeySequence("Ctrl+Shift+Z") << 3;
}

void tst_DesignerWindow::keysOnEveryTab()
{
    QFETCH(QString, tab);
    QFETCH(QKeySequence, keys);
    QFETCH(int, blocks);
    openPlant();
    m_window->reset(false);
    const QString path = QDir(core()->projectDir).filePath(QStringLiteral("keys.tql"));
    QVERIFY(m_window->save(path));
    m_window->show();
    TQDesignerView *view = m_window->schemeView();
    for (int i = 0; i < 3; ++i)
        dropped(*view, Device, QPointF(200 * i, 0));
    // Redo needs a step undone first.
    if (keys == QKeySequence("Ctrl+Shift+Z"))
        m_window->history()->undo();
    const int before = view->blocks().size();
    const QByteArray saved = fileBytes(path);
    QVERIFY(m_window->isChanged());
    QVERIFY(RibbonKeys::press(m_window, tab, keys));
    if (blocks < 0) {
        QVERIFY(!m_window->isChanged());
        QVERIFY(fileBytes(path) != saved);
        QCOMPARE(view->blocks().size(), before);
    } else {
        QCOMPARE(view->blocks().size(), blocks);
        QCOMPARE(fileBytes(path), saved);
    }
}

// As the user makes history: typing a value is one step, however many keys
// it takes; another field is another step; the saved state clears the
// title's mark, also when undone back to; one moved block says so.
void tst_DesignerWindow::historyStepsAsEdited()
{
    openPlant();
    m_window->reset(false);
    m_window->resize(1400, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    HistoryView *history = m_window->history();
    PropertiesEditor *properties = m_window->projectProperties();
    const auto field = [properties](const QString &name) -> QLineEdit * {
        QTreeWidget *tree = properties->treeProps;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == name)
                if (QVariantEdit *row = properties->valueEditor(tree->topLevelItem(i)))
                    return row->findChild<QLineEdit *>();
        return nullptr;
    };
    const auto present = [history] { return history->item(history->currentEntry())->text(); };
    QVERIFY(!m_window->isChanged());
    const int start = history->entryCount();

    QLineEdit *name = field(QStringLiteral("name"));
    QVERIFY(name);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("plant two"));
    QCOMPARE(history->entryCount(), start + 1);
    QCOMPARE(present(), QStringLiteral("Project property changed"));
    QVERIFY(m_window->isChanged());
    QLineEdit *cloud = field(QStringLiteral("cloud_address"));
    QVERIFY(cloud);
    cloud->setFocus();
    cloud->selectAll();
    QTest::keyClicks(cloud, QStringLiteral("relay.example"));
    QCOMPARE(history->entryCount(), start + 2);

    // Saved: no mark. A key more is a step of its own, which the saved
    // state does not take in; undone, the window is as saved again.
    QVERIFY(m_window->save(QDir(core()->projectDir).filePath(QStringLiteral("history.tql"))));
    QVERIFY(!m_window->isChanged());
    QTest::keyClicks(cloud, QStringLiteral("x"));
    QCOMPARE(history->entryCount(), start + 3);
    QVERIFY(m_window->isChanged());
    auto *undo = m_window->findChild<QPushButton *>(QStringLiteral("buttonHistoryUndo"));
    auto *redo = m_window->findChild<QPushButton *>(QStringLiteral("buttonHistoryRedo"));
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(!m_window->isChanged());
    QCOMPARE(core()->projectProperties.propertyValueByName(QStringLiteral("cloud_address")).toString(),
             QStringLiteral("relay.example"));
    QTest::mouseClick(redo, Qt::LeftButton);
    QVERIFY(m_window->isChanged());
    QTest::mouseClick(undo, Qt::LeftButton);
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(m_window->isChanged());

    // One block dragged with the mouse.
    TQDesignerView *view = m_window->schemeView();
    BlockItem *block = dropped(*view, Device, QPointF(0, 0));
    QVERIFY(block);
    view->centerOn(block);
    const QPoint at = view->mapFromScene(block->sceneBoundingRect().center());
    TestMouse::drag(view->viewport(), at, {at + QPoint(10, 0), at + QPoint(50, 10), at + QPoint(100, 20)});
    QTRY_COMPARE(present(), QStringLiteral("1 block moved"));
}

QTEST_MAIN(tst_DesignerWindow)
#include "tst_designerwindow.moc"
