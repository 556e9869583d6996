#pragma once
// The system designer's core: the one object that holds the open project.
// Every window reaches it through TQDesignerCore::instance().
//
// A project is a folder; its name is the folder's last component. It holds
//   "db_" + name + "_v1.dat"  the device database (SQLite, current layout)
//   "db_" + name + ".dat"     an older file of that name: copied once to the
//                             current name when that one is missing
//   "plugins.user"            the plug-in properties of the project
//   scheme files and the files generated from them (relative names resolve
//   in the project folder, which becomes the current directory).
//
// The project database is Qt's default SQL connection (QSQLITE), loaded
// into projectStorage (storage kind 0); the device types that block
// plug-ins contribute live in pluginStorage (kind 1).
//
// "plugins.user", big-endian, a QDataStream of version 19: qint32 format
// version 1, then a quint32 count and the plug-ins from the largest id down,
// each its quint32 id and its PropertyStorage in the toolkit's data stream
// form (one ChunkStream record per property: 1 name, 2 comment, 3 value,
// 4 flags). Entries of plug-ins that
// are not loaded are kept aside and written back unchanged, so a library
// that failed to load costs no settings.
//
// GUI thread only. Database failures go to the log; file errors the user
// can act on are also shown in a message box titled "TQ Architect".

#include "database_storage.h"
#include <kel/propertystorage.h>
#include <shared/tqpluginsloader.h>

#include <QDataStream>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <neb/nbsavefile.h>

class BlockBusItem;
class BlockItem;
class BlockItemPin;
class BlockType;
class QAction;
class QDockWidget;
class QStyle;
class QWidget;
class TQBlockWidgetBase;
class TQSchemeProcess;
class TQServerDataGenerator;

class TQDesignerCore : public QObject
{
    Q_OBJECT

public:
    // The single core, made on first use and gone with the process. Its
    // database connection and prepared items are released when the
    // application object is destroyed.
    static TQDesignerCore *instance();

    // The suffix of the current device database file name.
    static constexpr char TQFileSuffix[] = "_v1";

    QList<PropertyStorage::Property> defaultProjectProperties;
    QList<PropertyStorage::Property> defaultBlockProperties;
    QList<PropertyStorage::Property> defaultBusProperties;
    QList<PropertyStorage::Property> defaultPinProperties;
    PropertyStorage projectProperties;  // the open project's properties
    TQPluginsLoader pluginsLoader;
    QFileSystemWatcher fileWatcher;  // files that blocks name in InstallFileWatcher properties
    QString projectName;             // last component of projectDir
    QString projectDir;              // as given to setCurrentProject
    TQDatabaseStorage projectStorage;
    TQDatabaseStorage pluginStorage;
    QSqlDatabase database;  // the project database, Qt's default connection
    QString databasesDir;   // where the database import and export dialogs begin
    QString projectsDir;    // where new projects are made

    // The folder with "$home", "$documents", "$downloads" and "$desktop"
    // expanded, made with its missing parents (relative: from the current
    // directory). The path is kept even when it cannot be made.
    void setProjectsDir(QString dir);
    // The same below the program's folder. Where that folder cannot be
    // written (an installed program), the folder of that name in the
    // user's data folder instead; the designer says so when it first makes
    // that folder, and logs it once a run.
    void setDatabasesDir(QString dir);
    // Makes the folder the open project: seeds the current database file
    // from the older one when only that exists (databaseResaveRequest()
    // follows once control is back in the event loop), opens the database,
    // reads "plugins.user" into the runtime's plug-in properties, makes the
    // folder the current directory and emits changedPluginsProperties().
    // A seed copy that fails is shown and leaves no current file behind: the
    // project then has an empty device database until the next opening
    // tries again.
    void setCurrentProject(const QString &path);
    // Opens the file as the project database and reloads the device types
    // (an empty name is "."). A database that does not open is shown and
    // logged and leaves projectStorage empty, with changed() emitted, so no
    // window keeps the types of the project before.
    void setDatabaseFile(QString file);
    // Whether Qt's default connection is open (without opening it).
    static bool isDefaultDBOpened();

    TQDatabaseStorage *databaseStorage() { return &projectStorage; }
    // Kind 0 projectStorage, 1 pluginStorage, any other a spare storage
    // that is never loaded.
    TQDatabaseStorage *getStorage(int kind);
    // The storage of the block's item data 2001 (kind 0 without it, and for
    // a null block).
    TQDatabaseStorage *getStorage(BlockItem *block);

    // Reads a "plugins.user" file into properties for the loaded plug-ins:
    // each loaded plug-in's stored list brought up to date with its list in
    // properties (PropertyStorage::updateProperties, KeepExtra), then put
    // into properties. Entries of other plug-ins are kept aside for the
    // next save. A missing, foreign or damaged file counts as empty.
    void loadPropertiesFromFile(const QString &path, QMap<unsigned int, PropertyStorage> &properties);
    // Writes the map and the kept-aside entries of plug-ins that are not
    // loaded; false, logged, when the file could not be written (an
    // earlier file is then left as it was).
    bool savePropertiesToFile(const QString &path, QMap<unsigned int, PropertyStorage> &properties);
    // The file format: a qint32 version, then the map. An empty map for a
    // file that cannot be read, of another version or damaged.
    template <class T>
    static T loadFromFile(const QString &path, int version);
    template <class T>
    static bool saveToFile(const QString &path, const T &map, int version);

    // Adds the cloud properties a project must have ("cloud_address", the
    // relay dispatcher's host and port 13561; "cloud_enabled", false),
    // leaving ones that exist.
    static void actualizeProjectProperties(PropertyStorage &storage);
    // One property per preference line such as "name(s)"; lines that give
    // no name are dropped.
    static QList<PropertyStorage::Property> parseDefaultProperties(const QStringList &lines);

    // ---- Plug-ins ------------------------------------------------------------

    // The designer window of one block plug-in, made once per plug-in load.
    // The core deletes widget in deleteEditors; the block editor dialog
    // borrows central and actions while it shows a block of the plug-in.
    struct Editor
    {
        TQBlockWidgetBase *base = nullptr;
        QWidget *widget = nullptr;   // the editor's widget; null when it has none
        QWidget *central = nullptr;  // what a dialog shows: a main window's central widget, else widget
        QList<QAction *> actions;    // a main window's menu bar actions
        QList<QDockWidget *> docks;  // a main window's docks, each with "_area_" (its dock area)

        // Every widget below the editor's gets the core's one Fusion style.
        static Editor make(TQBlockWidgetBase *base);
    };
    QMap<unsigned int, Editor> editors;  // by plug-in id

    // The check list and the server data generator of the open scheme;
    // the main window sets their view.
    TQSchemeProcess *schemeProcess;
    TQServerDataGenerator *generator;

    // The one Fusion style of plug-in editors, owned by the core.
    QStyle *fusionStyle();

    // Loaded plug-ins of a kind by name; null when there is none.
    TQPluginBase *blockPlugin(const QString &name) const;
    TQPluginBase *scriptPlugin(const QString &name) const;
    TQPluginBase *busPlugin(const QString &name) const;
    // The bus plug-in of the project database's bus type of that id; null
    // for an unknown id.
    TQPluginBase *busPlugin(int busType) const;
    // The built-in hex-language packet plug-in.
    TQPluginBase *defaultPacketPlugin() const;
    // Gives each pin of the block the id of the project database's bus type
    // named by the pin's "__bus__" in the type's pin properties (the
    // smallest id of that name); pins without a match keep theirs.
    void assignPinTypes(BlockItem *block, const BlockType &type);

    // The plug-ins that serve scheme items; null for a null item or a type
    // the storages do not hold (the lookups leave the storages unchanged).
    TQPluginBase *blockPlugin(BlockItem *block);
    TQPluginBase *scriptPlugin(BlockItem *block);
    // The gateway plug-in of the project database's type of the block's id.
    TQPluginBase *packetGateway(BlockItem *block) const;
    TQPluginBase *busPlugin(BlockBusItem *bus) const;
    // The packet plug-in named by the pin's "__plugin__".
    TQPluginBase *packetPlugin(BlockItemPin *pin) const;
    int packetPluginID(BlockItemPin *pin) const;
    int packetGatewayID(BlockItem *block) const;
    // The editor of the block's plug-in; null without one.
    Editor *blockEditor(BlockItem *block);
    // Deletes every plug-in editor (a borrowed central widget is put back
    // into its window first).
    void deleteEditors();

    // A block of the plug-in types gets its pins' bus types from its type;
    // then its storage prepares it.
    void prepareBlock(BlockItem *block);

    // Renames the child objects of the tree (at every depth) with the
    // block's property values: "%<property>" becomes the value, then the
    // name is made an identifier (prepareText).
    static void prepareObject(TQL::Object &object, BlockItem *block);
    // Properties and commands of source replace those of target; children
    // are merged recursively or copied.
    static void mergeObject(TQL::Object &target, const TQL::Object &source);

    // Runs a block action of the block's plug-in. An action with
    // GenerateDatabase first writes the connection model file and the
    // server data file that the plug-in names (see writeConnectionFile and
    // TQServerDataGenerator::generate).
    void pluginBlockAction(BlockItem *block, const TQPluginBase::PluginAction &action);
    void pluginBusAction(BlockBusItem *bus, const TQPluginBase::PluginAction &action);

    // The connection model file (".cm", a QNBConfig text) of the generating
    // block: the entry "model" (type "s") holds the block's "_connection_"
    // bytes, or else the model built from its pins' "device" properties, as
    // ConnectionEdit::encodeCMValue writes them. Other entries of an
    // existing file stay. Written to a temporary file renamed on success.
    // Nothing is written for an empty path; false, with the reason in
    // *error, for a path outside the project folder or a failed write.
    static bool writeConnectionFile(const BlockItem *block, const QString &path, QString *error = nullptr);
    // The absolute path of a file a plug-in names, relative ones from the
    // project folder; empty when it lies outside the project folder (the
    // current directory while no project is open).
    static QString projectFilePath(const QString &path);
    // A failure of generation: a box titled "Generate database" (where there
    // is a screen) and an error in the check list.
    void reportGenerateError(const QString &text);

public slots:
    // Loads the plug-ins anew and collects what they contribute: project
    // properties, editors, device types of block plug-ins (pluginStorage,
    // under the hash of "<plug-in>_<type>"); connects their messages to the
    // check list; then changedPlugins(), changedPluginsProperties() and
    // reloadDB().
    void reloadPlugins();
    // Reloads projectStorage from the database, rebuilds the prepared items
    // of the plug-in device types and emits changed().
    void reloadDB();
    // A watched file changed: updateFileWatcherRequest() follows 500 ms
    // later, once per report.
    void fileChanged(const QString &path);

signals:
    void changed();
    void changedPlugins();
    void changedBlockPackets();
    void changedPluginsProperties();
    void updateFileWatcherRequest();
    void databaseResaveRequest();

private slots:
    void updateByFileWatcher();

private:
    TQDesignerCore();
    ~TQDesignerCore() override;
    // Closes the project database and removes its connection.
    void closeDatabase();
    // Logged, and shown where there is a screen to show it on.
    static void showError(const QString &text);
    static void showNotice(const QString &text);
    // Called once as the application object goes: the connection and the
    // prepared items need Qt's drivers and fonts, which go with it.
    static void release();

    QMap<unsigned int, PropertyStorage> m_otherPluginProperties;
    QStyle *m_fusion = nullptr;
    bool m_databasesMovedLogged = false;
};

// The text with every key of the map replaced by its value (longer keys
// first, so "%id2" is never spoilt by "%id"), then made an identifier; a
// text of fewer than two characters, or an empty map, comes back as it is.
QString prepareText(QString text, const QMap<QString, QString> &map);

template <class T>
T TQDesignerCore::loadFromFile(const QString &path, int version)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return T();
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_5_15);
    qint32 stored = 0;
    in >> stored;
    if (in.status() != QDataStream::Ok || stored != version)
        return T();
    T map;
    in >> map;
    if (in.status() != QDataStream::Ok)
        return T();
    return map;
}

template <class T>
bool TQDesignerCore::saveToFile(const QString &path, const T &map, int version)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    // The largest id first: the order files of this format have always had
    // (Qt's map writer has turned it round since).
    out << qint32(version) << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << it.key() << it.value();
    }
    if (out.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return NBSaveFile::commit(file);
}
