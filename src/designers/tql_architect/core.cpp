#include "core.h"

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
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QSqlError>
#include <QTimer>

#ifndef TQL_CLOUD_DISPATCHER_HOST
#define TQL_CLOUD_DISPATCHER_HOST "localhost"
#endif

namespace {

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
{
    // Plug-ins of the designer build connection models to show and
    // generate them; none of them may reach a device.
    NBConnection::setFakeMode(true);
    connect(&fileWatcher, &QFileSystemWatcher::fileChanged, this, &TQDesignerCore::fileChanged);
    qAddPostRoutine(&TQDesignerCore::release);
}

TQDesignerCore::~TQDesignerCore()
{
    closeDatabase();
}

void TQDesignerCore::release()
{
    TQDesignerCore *core = instance();
    core->closeDatabase();
    core->projectStorage.unload();
    core->pluginStorage.unload();
    core->pluginsLoader.unloadPlugins();
}

void TQDesignerCore::showError(const QString &text)
{
    qWarning().noquote() << "[TQDesignerCore] Error:" << text;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, tr("TQ Architect"), text);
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
    dir = parsePath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + dir);
    QDir().mkpath(dir);
    databasesDir = dir;
}

void TQDesignerCore::setCurrentProject(const QString &path)
{
    projectDir = path;
    projectName = QFileInfo(path).fileName();
    const QDir folder(path);
    const QString old = folder.filePath(QStringLiteral("db_") + projectName + QStringLiteral(".dat"));
    const QString current = folder.filePath(QStringLiteral("db_") + projectName + QLatin1String(TQFileSuffix)
                                            + QStringLiteral(".dat"));
    bool seedFailed = false;
    if (QFileInfo::exists(old) && !QFileInfo::exists(current)) {
        if (QFile::copy(old, current)) {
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
        closeDatabase();
        projectStorage.unload();
        emit changed();
    } else {
        setDatabaseFile(current);
    }
    loadPropertiesFromFile(folder.filePath(QStringLiteral("plugins.user")),
                           TQRuntime::instance()->pluginProperties);
    QDir::setCurrent(QFileInfo(path).absoluteFilePath());
    emit changedPluginsProperties();
}

void TQDesignerCore::closeDatabase()
{
    if (!database.isValid())
        return;
    const QString name = database.connectionName();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void TQDesignerCore::setDatabaseFile(QString file)
{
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
    projectStorage.unload();
    emit changed();
    showError(tr("Can`t open the device database \"%1\"!\n%2").arg(file, database.lastError().text()));
}

bool TQDesignerCore::isDefaultDBOpened()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen();
}

TQDatabaseStorage *TQDesignerCore::getStorage(int kind)
{
    static TQDatabaseStorage spare;
    if (kind == 0)
        return &projectStorage;
    if (kind == 1)
        return &pluginStorage;
    return &spare;
}

TQDatabaseStorage *TQDesignerCore::getStorage(BlockItem *block)
{
    return getStorage(block ? block->data(DataStorageKind).toInt() : 0);
}

void TQDesignerCore::reloadDB()
{
    projectStorage.load(database);
    for (auto it = pluginStorage.blockTypes.cbegin(); it != pluginStorage.blockTypes.cend(); ++it) {
        const BlockType &type = it.value();
        auto *item = new BlockItem;
        if (!item->loadModel(type.model))
            qWarning().noquote() << "[TQDesignerCore::reloadDB] Warning: the block model of plug-in type"
                                 << type.name << "is damaged; read as far as it went";
        item->setData(DataTypeId, it.key());
        item->setData(DataStorageKind, 1);
        // The bus plug-in hooks below are chosen by the pins' bus types.
        assignPinTypes(item, type);
        pluginStorage.loadBlockPinsProperties(item, type.pins_properties);
        static_cast<PropertyStorage &>(*item) =
            pluginStorage.loadBlockProperties(item, type.properties, type.block_plugin);
        item->addProperty(QStringLiteral("block_name"), type.name, QString(), TQL::Hidden);
        pluginStorage.setSrcBlock(it.key(), item);
    }
    emit changed();
}

// ---- Plug-in properties ---------------------------------------------------------------

void TQDesignerCore::loadPropertiesFromFile(const QString &path,
                                            QMap<unsigned int, PropertyStorage> &properties)
{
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
    m_otherPluginProperties.clear();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!loaded.contains(it.key()))
            m_otherPluginProperties.insert(it.key(), it.value());
}

bool TQDesignerCore::savePropertiesToFile(const QString &path,
                                          QMap<unsigned int, PropertyStorage> &properties)
{
    QMap<unsigned int, PropertyStorage> all = properties;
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
        if (!property.name.isEmpty())
            out.append(property);
    }
    return out;
}

// ---- File watcher -------------------------------------------------------------------

void TQDesignerCore::fileChanged(const QString & /*path*/)
{
    QTimer::singleShot(FileWatcherDelayMs, this, &TQDesignerCore::updateByFileWatcher);
}

void TQDesignerCore::updateByFileWatcher()
{
    emit updateFileWatcherRequest();
}

// ---- Plug-ins ---------------------------------------------------------------------------

TQPluginBase *TQDesignerCore::blockPlugin(const QString &name) const
{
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
