/*
 * Holds the state shared by the whole designer: the open project and its database, the device
 * types of the project and of the plug-ins, the plug-ins themselves and their editors.
 * reloadPlugins() fills the plug-in types and editors and ends in reloadDB(); setCurrentProject()
 * opens the project's database, which also leads to reloadDB(), and that gives each plug-in type a
 * source block matched to the project's buses. Scheme items are served by looking up their type,
 * then the plug-in it names. release() takes everything down in a fixed order while the
 * application object still exists.
 */
#include "core.h"

#include "schemeprocess.h"
#include "server_data_generator.h"

#include <kel/blockbusitem.h>
#include <kel/connectionedit.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <shared/blockconnectionmodel.h>
#include <shared/tqblockwidgetbase.h>

#include <kel/blockitem.h>
#include <neb/nbconnection.h>
#include <shared/blocktype.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <shared/tqpackets.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>
#include <QSqlError>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#ifndef TQL_CLOUD_DISPATCHER_HOST
#define TQL_CLOUD_DISPATCHER_HOST "localhost"
#endif

namespace {

// Item data keys that reloadDB() sets and the lookups below read: the id of the block's type and
// the kind of storage that holds the type.
constexpr int DataTypeId = 2000;
constexpr int DataStorageKind = 2001;
constexpr int PluginPropertiesVersion = 1;
constexpr int FileWatcherDelayMs = 500;

}  // namespace

TQDesignerCore *TQDesignerCore::instance()
{
    static TQDesignerCore core;
    return &core;
}

TQDesignerCore::TQDesignerCore()
    : schemeProcess(new TQSchemeProcess)
    , generator(new TQServerDataGenerator)
{
    // Plug-ins of the designer build connection models to show and
    // generate them; none of them may reach a device.
    NBConnection::setFakeMode(true);
    connect(&fileWatcher, &QFileSystemWatcher::fileChanged, this, &TQDesignerCore::fileChanged);
    // Qt runs post routines while the application object is being destroyed. The static instance
    // dies later, when widgets and plug-ins could no longer be taken down properly.
    qAddPostRoutine(&TQDesignerCore::release);
}

TQDesignerCore::~TQDesignerCore()
{
    // Usually release() has closed the database already; closeDatabase() then finds an invalid
    // handle and returns.
    closeDatabase();
}

void TQDesignerCore::release()
{
    TQDesignerCore *core = instance();
    core->closeDatabase();
    core->projectStorage.unload();
    core->pluginStorage.unload();
    // Editors are the plug-ins' widgets: gone before the plug-ins, and
    // before the style they use.
    core->deleteEditors();
    core->pluginsLoader.unloadPlugins();
    delete core->m_fusion;
    core->m_fusion = nullptr;
    // Deleted after the plug-ins, whose messages are connected to it. The pointer is nulled
    // because reportGenerateError() tests it.
    delete core->schemeProcess;
    core->schemeProcess = nullptr;
    delete core->generator;
    core->generator = nullptr;
}

void TQDesignerCore::showError(const QString &text)
{
    qWarning().noquote() << "[TQDesignerCore] Error:" << text;
    // A message box needs a QApplication; under a plain QCoreApplication the text goes only to the
    // log.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, tr("TQ Architect"), text);
}

void TQDesignerCore::showNotice(const QString &text)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::information(nullptr, tr("TQ Architect"), text);
}

// ---- Folders and project ------------------------------------------------------------

void TQDesignerCore::setProjectsDir(QString dir)
{
    dir = parsePath(dir);
    QDir().mkpath(dir);
    projectsDir = dir;
}

void TQDesignerCore::setDatabasesDir(QString dir)
{
    const QString beside = parsePath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + dir);
    // The folder beside the program is used only if it exists or can be made, and can be written
    // to as well.
    if (QDir().mkpath(beside) && QFileInfo(beside).isWritable()) {
        databasesDir = beside;
        return;
    }
    // An installed program's folder belongs to the system: the user's own
    // data folder takes the databases.
    const QString own = parsePath(KEL::userPath(KEL::UserData, dir));
    // Asked before mkpath() creates the folder, as it decides about the notice: the user sees it
    // when the folder is new, while the log line appears once per run.
    const bool first = !QFileInfo(own).isDir();
    QDir().mkpath(own);
    databasesDir = own;
    if (!m_databasesMovedLogged) {
        m_databasesMovedLogged = true;
        qInfo().noquote() << "[TQDesignerCore::setDatabasesDir] The program's folder cannot be written;"
                          << "databases folder:" << own;
    }
    if (first)
        showNotice(tr("The program's folder %1 cannot be written.\n\nDevice databases are kept in %2.")
                       .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()),
                            QDir::toNativeSeparators(own)));
}

void TQDesignerCore::setCurrentProject(const QString &path)
{
    projectDir = path;
    projectName = QFileInfo(path).fileName();
    const QDir folder(path);
    // For a project folder "Demo" the older file is "db_Demo.dat"; the current one has
    // TQFileSuffix between the name and ".dat". The older file is only copied, and only while
    // there is no current one, so later changes are never overwritten by it.
    const QString old = folder.filePath(QStringLiteral("db_") + projectName + QStringLiteral(".dat"));
    const QString current = folder.filePath(QStringLiteral("db_") + projectName + QLatin1String(TQFileSuffix)
                                            + QStringLiteral(".dat"));
    bool seedFailed = false;
    if (QFileInfo::exists(old) && !QFileInfo::exists(current)) {
        if (QFile::copy(old, current)) {
            // Queued, so the request is emitted from the event loop, after this method has opened
            // the copied database.
            QMetaObject::invokeMethod(this, &TQDesignerCore::databaseResaveRequest, Qt::QueuedConnection);
        } else {
            // Opening the missing file would make an empty database that
            // hides the older one for good.
            QFile::remove(current);
            seedFailed = true;
            showError(tr("Can`t copy the device database \"%1\" to \"%2\"!").arg(old, current));
        }
    }
    if (seedFailed) {
        // Without this the types of the project open before would stay in use under the new
        // project's name.
        closeDatabase();
        projectStorage.unload();
        emit changed();
    } else {
        setDatabaseFile(current);
    }
    // Runs after the database step whether or not that succeeded: the plug-ins' properties come
    // from a separate file.
    loadPropertiesFromFile(folder.filePath(QStringLiteral("plugins.user")),
                           TQRuntime::instance()->pluginProperties);
    // Relative paths resolve inside the project folder from here on; projectFilePath() also falls
    // back to the current folder when no project is set.
    QDir::setCurrent(QFileInfo(path).absoluteFilePath());
    emit changedPluginsProperties();
}

void TQDesignerCore::closeDatabase()
{
    if (!database.isValid())
        return;
    // The name is copied and the member handle reset before removeDatabase(), because Qt requires
    // that no QSqlDatabase object still refers to a connection being removed.
    const QString name = database.connectionName();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void TQDesignerCore::setDatabaseFile(QString file)
{
    // addDatabase() without a name uses Qt's default connection, so the previous one has to be
    // closed and removed first.
    closeDatabase();
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    if (file.isEmpty())
        file = QStringLiteral(".");
    database.setDatabaseName(file);
    if (database.open()) {
        reloadDB();
        return;
    }
    qDebug() << "[TQDesignerCore::addDatabase] Open" << file << "error:" << database.lastError().text();
    // A failed open leaves no types behind, and the signal lets the views drop those of the
    // previous database.
    projectStorage.unload();
    emit changed();
    showError(tr("Can`t open the device database \"%1\"!\n%2").arg(file, database.lastError().text()));
}

bool TQDesignerCore::isDefaultDBOpened()
{
    // The second argument keeps the question from opening the connection by itself.
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen();
}

TQDatabaseStorage *TQDesignerCore::getStorage(int kind)
{
    // Callers use the result without a null test, so an unknown kind gets a shared storage of its
    // own instead of null.
    static TQDatabaseStorage spare;
    if (kind == 0)
        return &projectStorage;
    if (kind == 1)
        return &pluginStorage;
    return &spare;
}

TQDatabaseStorage *TQDesignerCore::getStorage(BlockItem *block)
{
    // A null block, like one without the data, is answered with the project's storage.
    return getStorage(block ? block->data(DataStorageKind).toInt() : 0);
}

void TQDesignerCore::reloadDB()
{
    // The project's buses must be loaded before the loop, since assignPinTypes() looks up the bus
    // names of the plug-ins' types among them. That is also why the source blocks are rebuilt with
    // every database.
    projectStorage.load(database);
    for (auto it = pluginStorage.blockTypes.cbegin(); it != pluginStorage.blockTypes.cend(); ++it) {
        const BlockType &type = it.value();
        auto *item = new BlockItem;
        if (!item->loadModel(type.model))
            qWarning().noquote() << "[TQDesignerCore::reloadDB] Warning: the block model of plug-in type"
                                 << type.name << "is damaged; read as far as it went";
        // Set before the block is given to the storage and the hooks: getStorage() and the plug-in
        // lookups rely on both values.
        item->setData(DataTypeId, it.key());
        item->setData(DataStorageKind, 1);
        // The bus plug-in hooks below are chosen by the pins' bus types.
        assignPinTypes(item, type);
        pluginStorage.loadBlockPinsProperties(item, type.pins_properties);
        static_cast<PropertyStorage &>(*item) =
            pluginStorage.loadBlockProperties(item, type.properties, type.block_plugin);
        // Added after the assignment above, which replaces the block's whole property list and
        // would drop it.
        item->addProperty(QStringLiteral("block_name"), type.name, QString(), TQL::Hidden);
        pluginStorage.setSrcBlock(it.key(), item);
    }
    emit changed();
}

// ---- Plug-in properties ---------------------------------------------------------------

void TQDesignerCore::loadPropertiesFromFile(const QString &path,
                                            QMap<unsigned int, PropertyStorage> &properties)
{
    // The values from the file are the base for each loaded plug-in, and the current entry is
    // merged into them, so properties that the file does not know yet are still there. A plug-in
    // missing from the file starts with an empty entry.
    QMap<unsigned int, PropertyStorage> stored =
        loadFromFile<QMap<unsigned int, PropertyStorage>>(path, PluginPropertiesVersion);
    QSet<unsigned int> loaded;
    const QList<TQPluginsLoader::PluginInfo> plugins = pluginsLoader.loadedPlugins();
    for (const TQPluginsLoader::PluginInfo &info : plugins) {
        if (!info.plugin)
            continue;
        const unsigned int id = info.plugin->id();
        loaded.insert(id);
        PropertyStorage &entry = stored[id];
        entry.updateProperties(properties[id], PropertyStorage::KeepExtra);
        properties[id] = entry;
    }
    // Entries of plug-ins that are not loaded are set aside for savePropertiesToFile(). With ids 5
    // and 9 in the file and only 5 loaded, 9 is kept here and written back, so its settings
    // survive a session without that plug-in.
    m_otherPluginProperties.clear();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!loaded.contains(it.key()))
            m_otherPluginProperties.insert(it.key(), it.value());
}

bool TQDesignerCore::savePropertiesToFile(const QString &path,
                                          QMap<unsigned int, PropertyStorage> &properties)
{
    QMap<unsigned int, PropertyStorage> all = properties;
    // The caller's entries win; the ones set aside only fill ids that are absent.
    for (auto it = m_otherPluginProperties.cbegin(); it != m_otherPluginProperties.cend(); ++it)
        if (!all.contains(it.key()))
            all.insert(it.key(), it.value());
    if (saveToFile(path, all, PluginPropertiesVersion))
        return true;
    qWarning().noquote() << "[TQDesignerCore::savePropertiesToFile] Error: can`t write" << path;
    return false;
}

// ---- Properties -------------------------------------------------------------------

void TQDesignerCore::actualizeProjectProperties(PropertyStorage &storage)
{
    // Both properties are added only when missing, so values already set in the project are kept.
    if (!storage.isPropertyExists(QStringLiteral("cloud_address")))
        storage.addProperty(QStringLiteral("cloud_address"),
                            QStringLiteral("%1:%2")
                                .arg(QLatin1String(TQL_CLOUD_DISPATCHER_HOST))
                                .arg(TQNetworkTypes::DefaultCloudPort),
                            QStringLiteral("DOVozuz dispatcher address (host:port)"), 0);
    if (!storage.isPropertyExists(QStringLiteral("cloud_enabled")))
        storage.addProperty(QStringLiteral("cloud_enabled"), false,
                            QStringLiteral("DOVozuz dispatcher enable"), 0);
}

QList<PropertyStorage::Property> TQDesignerCore::parseDefaultProperties(const QStringList &lines)
{
    QList<PropertyStorage::Property> out;
    for (const QString &line : lines) {
        const PropertyStorage::Property property = PropertyStorage::parsePropertyLine(line);
        // Lines that yield no property name are left out, so the result may be shorter than the
        // input.
        if (!property.name.isEmpty())
            out.append(property);
    }
    return out;
}

// ---- File watcher -------------------------------------------------------------------

void TQDesignerCore::fileChanged(const QString & /*path*/)
{
    // The request follows half a second after the change, giving a program that is still writing
    // the file some time to finish. The path is not passed on, so the receiver has to see for
    // itself what changed.
    QTimer::singleShot(FileWatcherDelayMs, this, &TQDesignerCore::updateByFileWatcher);
}

void TQDesignerCore::updateByFileWatcher()
{
    emit updateFileWatcherRequest();
}

// ---- Plug-ins ---------------------------------------------------------------------------

TQPluginBase *TQDesignerCore::blockPlugin(const QString &name) const
{
    // The loader is asked for the name together with the kind, so plug-ins of different kinds are
    // looked up apart from each other.
    return name.isEmpty() ? nullptr : pluginsLoader.getPlugin(name, TQPluginBase::Block).plugin;
}

TQPluginBase *TQDesignerCore::scriptPlugin(const QString &name) const
{
    return name.isEmpty() ? nullptr : pluginsLoader.getPlugin(name, TQPluginBase::Script).plugin;
}

TQPluginBase *TQDesignerCore::busPlugin(const QString &name) const
{
    return name.isEmpty() ? nullptr : pluginsLoader.getPlugin(name, TQPluginBase::Bus).plugin;
}

TQPluginBase *TQDesignerCore::busPlugin(int busType) const
{
    // Bus types come from the project's database alone; a number it does not contain gives no
    // plug-in.
    const auto it = projectStorage.buses.constFind(busType);
    return it == projectStorage.buses.cend() ? nullptr : busPlugin(it->plugin);
}

TQPluginBase *TQDesignerCore::defaultPacketPlugin() const
{
    return pluginsLoader.getPlugin(QStringLiteral("HexLang"), TQPluginBase::Packet).plugin;
}

void TQDesignerCore::assignPinTypes(BlockItem *block, const BlockType &type)
{
    if (!block)
        return;
    const QString busKey = QString::fromLatin1(TQ_Pin_Bus_type);
    for (BlockItemPin *pin : block->pins()) {
        // The type stores pin properties under the pin's text, and the bus by name. The number of
        // a bus differs between databases, so it is looked up in the open project: if its bus
        // "CAN" has id 3, a pin naming "CAN" gets type 3. An unknown name leaves the pin's type as
        // it was.
        const QString name = type.pins_properties.value(pin->text()).propertyValueByName(busKey).toString();
        if (name.isEmpty())
            continue;
        for (const BusType &bus : qAsConst(projectStorage.buses)) {
            if (bus.name == name) {
                pin->setBusType(bus.id);
                break;
            }
        }
    }
}

// ---- Plug-ins that serve scheme items -------------------------------------------------

TQPluginBase *TQDesignerCore::blockPlugin(BlockItem *block)
{
    if (!block)
        return nullptr;
    // The storage must be the one the block came from, because the same id may mean different
    // types in the project's and the plug-ins' storage.
    const NBMap<int, BlockType> &types = getStorage(block)->blockTypes;
    const auto it = types.constFind(block->data(DataTypeId).toInt());
    return it == types.cend() ? nullptr : blockPlugin(it->block_plugin);
}

TQPluginBase *TQDesignerCore::scriptPlugin(BlockItem *block)
{
    if (!block)
        return nullptr;
    const NBMap<int, BlockType> &types = getStorage(block)->blockTypes;
    const auto it = types.constFind(block->data(DataTypeId).toInt());
    return it == types.cend() ? nullptr : scriptPlugin(it->script_plugin);
}

TQPluginBase *TQDesignerCore::packetGateway(BlockItem *block) const
{
    if (!block)
        return nullptr;
    const auto it = projectStorage.blockTypes.constFind(block->data(DataTypeId).toInt());
    if (it == projectStorage.blockTypes.cend() || it->gateway_plugin.isEmpty())
        return nullptr;
    return pluginsLoader.getPlugin(it->gateway_plugin, TQPluginBase::Gateway).plugin;
}

TQPluginBase *TQDesignerCore::busPlugin(BlockBusItem *bus) const
{
    return bus ? busPlugin(bus->busType()) : nullptr;
}

TQPluginBase *TQDesignerCore::packetPlugin(BlockItemPin *pin) const
{
    if (!pin)
        return nullptr;
    // A packet plug-in is named by the pin itself rather than by the block's type, so pins of one
    // block can use different ones.
    const QString name = pin->propertyValueByName(QString::fromLatin1(TQ_Pin_Plugin_name)).toString();
    return name.isEmpty() ? nullptr : pluginsLoader.getPlugin(name, TQPluginBase::Packet).plugin;
}

int TQDesignerCore::packetPluginID(BlockItemPin *pin) const
{
    const TQPluginBase *plugin = packetPlugin(pin);
    // 0 stands for "no plug-in" here and in packetGatewayID().
    return plugin ? int(plugin->id()) : 0;
}

int TQDesignerCore::packetGatewayID(BlockItem *block) const
{
    const TQPluginBase *plugin = packetGateway(block);
    return plugin ? int(plugin->id()) : 0;
}

void TQDesignerCore::prepareBlock(BlockItem *block)
{
    if (!block)
        return;
    // Blocks of plug-in types name their buses as text, so the numbers are set before the storage
    // prepares the block. Project blocks skip this step.
    if (block->data(DataStorageKind).toInt() == 1) {
        const auto it = pluginStorage.blockTypes.constFind(block->data(DataTypeId).toInt());
        assignPinTypes(block, it == pluginStorage.blockTypes.cend() ? BlockType() : it.value());
    }
    getStorage(block)->prepareBlock(block);
}

// ---- Editors -------------------------------------------------------------------------------

QStyle *TQDesignerCore::fusionStyle()
{
    // One style for every editor of every load: a style made per editor
    // would have no owner, and freeing it under its widgets would crash.
    if (!m_fusion)
        m_fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    return m_fusion;
}

TQDesignerCore::Editor TQDesignerCore::Editor::make(TQBlockWidgetBase *base)
{
    Editor editor;
    editor.base = base;
    // An editor without a widget still gets a record with its base, which deleteEditors() then
    // deletes directly.
    editor.widget = base ? base->widget() : nullptr;
    if (!editor.widget)
        return editor;
    if (QStyle *style = instance()->fusionStyle()) {
        const QList<QWidget *> children = editor.widget->findChildren<QWidget *>();
        // QWidget::setStyle() does not reach child widgets, so it is set on each of them.
        for (QWidget *child : children)
            child->setStyle(style);
    }
    // A plain widget is its own central part and has no docks or actions; for a main window the
    // parts are listed separately, so that they can be shown in another window.
    editor.central = editor.widget;
    if (auto *window = qobject_cast<QMainWindow *>(editor.widget)) {
        editor.central = window->centralWidget();
        editor.docks = window->findChildren<QDockWidget *>();
        // Stored while the dock is still in its window, as the window can tell the area only of
        // docks it holds.
        for (QDockWidget *dock : qAsConst(editor.docks))
            dock->setProperty("_area_", int(window->dockWidgetArea(dock)));
        editor.actions = window->menuBar()->actions();
    }
    return editor;
}

TQDesignerCore::Editor *TQDesignerCore::blockEditor(BlockItem *block)
{
    const TQPluginBase *plugin = blockPlugin(block);
    if (!plugin)
        return nullptr;
    // The result points into "editors" and is invalid after deleteEditors(), so it must not be
    // kept across a reload of the plug-ins.
    const auto it = editors.find(plugin->id());
    return it == editors.end() ? nullptr : &it.value();
}

void TQDesignerCore::deleteEditors()
{
    for (auto it = editors.begin(); it != editors.end(); ++it) {
        Editor &editor = it.value();
        if (editor.widget) {
            // The block editor dialog may still hold the central widget.
            if (editor.central && editor.central != editor.widget)
                if (auto *window = qobject_cast<QMainWindow *>(editor.widget))
                    window->setCentralWidget(editor.central);
            delete editor.widget;
        } else {
            delete editor.base;
        }
    }
    editors.clear();
}

// ---- Loading ---------------------------------------------------------------------------------

void TQDesignerCore::reloadPlugins()
{
    // Editors and types come from the plug-ins' code and go before the loader runs again. The
    // scheme's pointers to editors end here too.
    deleteEditors();
    pluginStorage.unload();
    pluginsLoader.loadPlugins();
    const QList<TQPluginsLoader::PluginInfo> plugins = pluginsLoader.loadedPlugins();
    for (const TQPluginsLoader::PluginInfo &info : plugins) {
        TQPluginBase *plugin = info.plugin;
        if (!plugin)
            continue;
        const unsigned int id = plugin->id();
        // Brings the properties that the plug-in declares into the shared entry under its id;
        // KeepExtra leaves those it does not declare.
        TQRuntime::instance()->pluginProperties[id].updateProperties(
            PropertyStorage(plugin->projectProperties()), PropertyStorage::KeepExtra);
        auto *block = qobject_cast<TQPluginBaseBlock *>(plugin);
        if (!block || plugin->type() != TQPluginBase::Block)
            continue;
        if (TQBlockWidgetBase *editor = block->createEditor()) {
            // Set before the record is made, since the dialog later reads the plug-in's name from
            // here for its file filter.
            editor->plugin = block;
            editors[id] = Editor::make(editor);
        }
        const QList<BlockType> types = block->createBlockTypes();
        for (BlockType type : types) {
            // The id is computed from the names, so a type gets the same one at every load and
            // blocks that store it still find their type: "Foo" with type "Bar" hashes "Foo_Bar".
            // Two types with the same combined name would share one entry, the later one replacing
            // the earlier.
            type.id = int(NBString(QStringLiteral("%1_%2").arg(plugin->name(), type.name)).hash());
            pluginStorage.blockTypes[type.id] = type;
        }
        if (!types.isEmpty())
            qDebug() << "[TQDesignerCore]" << info.file << ": loaded" << types.size() << "blocks";
    }
    // A second run may meet plug-ins that are already connected; UniqueConnection keeps their
    // messages from arriving twice. DirectConnection calls addMessage() in the thread that emits.
    for (const TQPluginsLoader::PluginInfo &info : pluginsLoader.loadedPlugins())
        if (info.plugin)
            connect(info.plugin, &TQPluginBase::__message, schemeProcess, &TQSchemeProcess::addMessage,
                    Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    emit changedPlugins();
    emit changedPluginsProperties();
    // Comes last, as it builds the source blocks from the types collected above. It emits
    // changed() when done.
    reloadDB();
}

// ---- Objects for the server data ------------------------------------------------------------

QString prepareText(QString text, const QMap<QString, QString> &map)
{
    // A key is "%" and a name, so a text of one character cannot hold one. These early returns
    // give the text back as it is, without toCName().
    if (map.isEmpty() || text.size() < 2)
        return text;
    // Longer keys first: "%id" must not take the front of "%id2".
    QStringList keys = map.keys();
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Keys are replaced one after another: with "%id" = 7, "ch%id" becomes "ch7". A value that
    // itself contains a shorter key is expanded by a later pass.
    for (const QString &key : qAsConst(keys))
        text.replace(key, map.value(key));
    return toCName(text);
}

void TQDesignerCore::prepareObject(TQL::Object &object, BlockItem *block)
{
    if (!block)
        return;
    QMap<QString, QString> map;
    // Each property of the block becomes a placeholder, so "id" is written as "%id" in the names
    // of child objects.
    for (const PropertyStorage::Property &p : qAsConst(*block))
        map.insert(QLatin1Char('%') + p.name, p.value.toString());
    // The names are the map's keys, so renamed children go into a new map instead of changing the
    // one being walked. If two names turn out equal, the later child replaces the earlier. The
    // name of the object passed in stays unchanged.
    QMap<QString, TQL::Object> children;
    for (auto it = object.children.begin(); it != object.children.end(); ++it) {
        TQL::Object child = it.value();
        prepareObject(child, block);
        const QString name = prepareText(it.key(), map);
        child.name = name;
        children.insert(name, child);
    }
    object.children = children;
}

void TQDesignerCore::mergeObject(TQL::Object &target, const TQL::Object &source)
{
    // On equal keys the source wins for properties and commands. Children present on both sides
    // are merged in the same way, so what only the target has is kept: target {a, b} and source
    // {b, c} give a, the merged b, and c.
    for (auto it = source.properties.cbegin(); it != source.properties.cend(); ++it)
        target.properties.insert(it.key(), it.value());
    for (auto it = source.commands.cbegin(); it != source.commands.cend(); ++it)
        target.commands.insert(it.key(), it.value());
    for (auto it = source.children.cbegin(); it != source.children.cend(); ++it) {
        auto child = target.children.find(it.key());
        if (child != target.children.end())
            mergeObject(child.value(), it.value());
        else
            target.children.insert(it.key(), it.value());
    }
}

// ---- Actions -------------------------------------------------------------------------------------

void TQDesignerCore::pluginBlockAction(BlockItem *block, const TQPluginBase::PluginAction &action)
{
    auto *plugin = qobject_cast<TQPluginBaseBlock *>(blockPlugin(block));
    if (!plugin)
        return;
    // The plug-in names the generated files after the project, and it is
    // asked for them before its action runs with the properties.
    plugin->projectPropertyStorage = projectProperties;
    if (action.flags & TQPluginBase::GenerateDatabase) {
        const bool cursor = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
        if (cursor)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        QString error;
        // A failed connection file is reported but does not stop the run: the database is still
        // generated and the action still started.
        if (!writeConnectionFile(block, plugin->generatedConnectionFile(block), &error))
            reportGenerateError(error);
        generator->generate(block, plugin->generatedDatabaseFile(block), projectProperties);
        if (cursor)
            QApplication::restoreOverrideCursor();
    }
    plugin->runAction(block, action, projectProperties);
}

void TQDesignerCore::pluginBusAction(BlockBusItem *bus, const TQPluginBase::PluginAction &action)
{
    if (auto *plugin = qobject_cast<TQPluginBaseBus *>(busPlugin(bus)))
        plugin->runAction(bus, action);
}

QString TQDesignerCore::projectFilePath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const TQDesignerCore *core = instance();
    // cleanPath() resolves ".." before the comparison. In the project "/p/demo", "out/a.h" becomes
    // "/p/demo/out/a.h" and is accepted, while "../x" becomes "/p/x" and gives an empty result.
    const QString folder = QDir::cleanPath(
        QFileInfo(core->projectDir.isEmpty() ? QDir::currentPath() : core->projectDir).absoluteFilePath());
    const QString file = QDir::cleanPath(QDir(folder).absoluteFilePath(path));
    // The slash belongs to the test: without it "/p/demo2/a" would count as lying in "/p/demo".
    if (!file.startsWith(folder + QLatin1Char('/')))
        return QString();
    // A link inside the folder must not lead out of it either.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // A file directly in the project folder has that folder as its parent, which carries no
    // trailing slash; hence the separate comparison for equality.
    const QString realParent = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    if (!realFolder.isEmpty() && !realParent.isEmpty() && realParent != realFolder
        && !realParent.startsWith(realFolder + QLatin1Char('/')))
        return QString();
    const QFileInfo target(file);
    // The file may itself be a link, which the check of its parent folder does not show.
    if (target.isSymLink()) {
        const QString real = target.canonicalFilePath();
        if (!real.isEmpty() && !real.startsWith(realFolder + QLatin1Char('/')))
            return QString();
    }
    return file;
}

bool TQDesignerCore::writeConnectionFile(const BlockItem *block, const QString &path, QString *error)
{
    // An empty path means that the plug-in wants no connection file, so this counts as success.
    if (path.isEmpty() || !block)
        return true;
    const QString file = projectFilePath(path);
    // Logs the text, passes it on if the caller gave a place for it, and returns false, so each
    // failure is a single return statement.
    auto fail = [&](const QString &text) {
        qWarning().noquote() << "[TQDesignerCore::writeConnectionFile] Error:" << text;
        if (error)
            *error = text;
        return false;
    };
    if (file.isEmpty())
        return fail(tr("The file \"%1\" lies outside the project folder: not written!").arg(path));
    QNBConfig config;
    // An existing file is read first, so its other values are written back and only "model"
    // changes. One that exists but cannot be read ends the call before anything is overwritten.
    if (QFileInfo::exists(file) && !config.open(file, QIODevice::ReadOnly))
        return fail(tr("Can`t read file \"%1\"!").arg(file));
    config.close();
    // A connection stored with the block takes precedence; without one the model is built from the
    // block.
    QByteArray model = block->propertyValueByName(QStringLiteral("_connection_")).toByteArray();
    if (model.isEmpty())
        model = TQL::blockConnectionModel(block).toUtf8();
    config.setValue(QStringLiteral("model"), ConnectionEdit::encodeCMValue(model), QStringLiteral("s"),
                    false);
    // QSaveFile writes to a temporary file and renames it on commit(), so a failure leaves the
    // previous connection file whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(config.writeAll().toUtf8()) < 0 || !out.commit())
        return fail(tr("Can`t write file \"%1\"!").arg(file));
    return true;
}

void TQDesignerCore::reportGenerateError(const QString &text)
{
    qWarning().noquote() << "[TQDesignerCore::reportGenerateError] Error:" << text;
    // The scheme's message list gets the error as well, unless release() has already deleted it.
    if (schemeProcess)
        schemeProcess->addMessage(TQL::Error, text);
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, tr("Generate database"), text);
}
