/*
 * Offers the block's properties, actions and device type to the host and carries out the chosen
 * action in runAction. One path rule serves two uses: projectPath decides which project file
 * "edit" opens, and generatedBase cuts the suffix off that same path to name the .dat and .cm
 * files. The generated names rely on projectPropertyStorage, while runEdit takes the properties
 * passed with the action, so both must hold the same "name". Both connection actions go through
 * runConnectionEdit, which changes the block only when its dialog is accepted.
 */
#include "mainserverplugin.h"

#include <kel/connectioneditdialog.h>

#include <kel/keltypes.h>
#include <shared/blockconnectionmodel.h>
#include <shared/blocktype.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <shared/tqruntime.h>

#include <kel/blockitem.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initMainServerResources()
{
    // Called from the constructor, so the resources are registered before an instance opens any
    // ":/" path for its icons or block model.
    Q_INIT_RESOURCE(mainserver);
    Q_INIT_RESOURCE(tql_mainhost_core_model);
}

namespace {

constexpr char StudioProperty[] = "tql studio";
constexpr char ProjectProperty[] = "project file";
constexpr char ConnectionProperty[] = "_connection_";
constexpr char ProjectSuffix[] = ".tqproj";

KEL::File fileOf(const BlockItem *block, const char *name)
{
    // A null block, a missing property and a value of another type all give a default KEL::File,
    // so callers need no checks of their own.
    return block ? block->propertyValueByName(QString::fromLatin1(name)).value<KEL::File>() : KEL::File();
}

KEL::Enum usbVersions()
{
    return KEL::Enum({QStringLiteral("USB 1.1"), QStringLiteral("USB 2.0"), QStringLiteral("USB 3.0")}, 1);
}

// The path without the complete suffix of its file name (all after the
// file name's first dot) and without a trailing dot.
QString withoutCompleteSuffix(const QString &path)
{
    // Without a slash lastIndexOf gives -1 and the search starts at 0. Starting after the last
    // slash keeps dots in folder names: "my.rooms/house.v2.tqproj" becomes "my.rooms/house", and
    // "rooms/.tqproj" becomes "rooms/".
    const int start = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = path.indexOf(QLatin1Char('.'), start);
    QString base = dot < 0 ? path : path.left(dot);
    while (base.endsWith(QLatin1Char('.')))
        base.chop(1);
    return base;
}

}  // namespace

MainServerPlugin::MainServerPlugin()
{
    initMainServerResources();
}

QList<PropertyStorage::Property> MainServerPlugin::addProperties(const BlockItem *, PropertyStorage)
{
    return {
        {QString::fromLatin1(StudioProperty),
         QVariant::fromValue(KEL::File(QStringLiteral("tqlstudio"), QString(), true, false)),
         QStringLiteral("Tql studio path"), 3},
        {QString::fromLatin1(ProjectProperty),
         QVariant::fromValue(
             KEL::File(QString(), QStringLiteral("Tql Studio project(*.tqproj)"), true, true)),
         QStringLiteral("Tql studio project"), 0},
        {QString::fromLatin1(ConnectionProperty), QByteArray(),
         QStringLiteral("QNBConnection, for internal use only"), 6},
    };
}

QList<TQPluginBase::PluginAction> MainServerPlugin::addActions(const BlockItem *)
{
    PluginAction edit;
    // The action names set here are the strings runAction compares, so change them in both places.
    edit.name = QStringLiteral("edit");
    edit.text = QStringLiteral("Edit server");
    edit.flags = GenerateDatabase | CloseDialog | ApplyProperties;
    edit.icon = EditIcon;
    edit.tooltip = QStringLiteral("Run Tql Studio");
    PluginAction conn;
    conn.name = QStringLiteral("conn");
    conn.text = QStringLiteral("Edit connections");
    conn.flags = ApplyProperties;
    conn.icon = CustomIcon;
    conn.customIcon = QIcon(QStringLiteral(":/icons/nbconnection.png"));
    conn.tooltip = QStringLiteral("Run Connection Editor");
    PluginAction create;
    create.name = QStringLiteral("create_conn");
    create.text = QStringLiteral("Auto connection");
    create.flags = ApplyProperties;
    create.icon = CustomIcon;
    create.customIcon = QIcon(QStringLiteral(":/icons/quickopen.png"));
    create.tooltip = QStringLiteral("Automaticaly create connections");
    PluginAction generate;
    generate.name = QStringLiteral("generate_db");
    generate.text = QStringLiteral("Generate DB");
    generate.flags = GenerateDatabase | CloseDialog;
    generate.icon = ConfigureIcon;
    return {edit, conn, create, generate};
}

bool MainServerPlugin::checkAction(const BlockItem *, const PluginAction &)
{
    return true;
}

void MainServerPlugin::checkBlock(BlockItem *block)
{
    // Tests only that a path is given. Whether the program exists is found out in runEdit, when it
    // is to be started.
    if (fileOf(block, StudioProperty).path.isEmpty())
        emit __message(TQL::Warning, QStringLiteral("\"tql studio\" property is empty! Fix it in database!"));
}

QString MainServerPlugin::projectPath(const BlockItem *block, const PropertyStorage &project)
{
    const QString path = fileOf(block, ProjectProperty).path;
    const QString base = withoutCompleteSuffix(path);
    // An empty base or one ending in "/" means the path names no file. Otherwise only a missing
    // suffix is added: "house" gives "house.tqproj", and "house.tqproj" stays as it is.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        return path.endsWith(QLatin1String(ProjectSuffix)) ? path : path + QLatin1String(ProjectSuffix);
    // No file of its own ("", ".tqproj", "rooms/"): the project's name, in
    // the folder given. The name comes with the scheme, which may be
    // someone else's: only a plain file name is taken.
    const QString name = project.propertyValueByName(QStringLiteral("name")).toString();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    // Here base is empty or ends with "/", so it can be joined directly: "rooms/" and the name
    // "house" give "rooms/house.tqproj".
    return base + name + QLatin1String(ProjectSuffix);
}

QString MainServerPlugin::generatedBase(const BlockItem *block) const
{
    return withoutCompleteSuffix(projectPath(block, projectPropertyStorage));
}

QString MainServerPlugin::generatedConnectionFile(const BlockItem *block)
{
    // An empty base must stay empty; with the suffix added it would become a file called just
    // ".cm". The database file follows the same rule.
    const QString base = generatedBase(block);
    return base.isEmpty() ? QString() : base + QStringLiteral(".cm");
}

QString MainServerPlugin::generatedDatabaseFile(const BlockItem *block)
{
    const QString base = generatedBase(block);
    return base.isEmpty() ? QString() : base + QStringLiteral(".dat");
}

QString MainServerPlugin::resolveProgram(const QString &path)
{
    // An empty path would otherwise resolve to the application folder itself.
    if (path.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(path))
        return findExecutable(path);
    // Never from the working directory (the project folder).
    const QString appDir = QCoreApplication::applicationDirPath();
    // QDir takes an empty path as the working directory, so the search must end here when the
    // application folder is unknown.
    if (appDir.isEmpty())
        return QString();
    return findExecutable(QDir(appDir).absoluteFilePath(path));
}

QStringList MainServerPlugin::editArguments(const QString &projectPath)
{
    QString project = projectPath;
    if (project.startsWith(QLatin1Char('-')))
        project.prepend(QStringLiteral("./"));
    const TQRuntime *rt = TQRuntime::instance();
    // Each list element reaches the program as one argument, so paths with spaces need no quotes.
    return {project, QStringLiteral("-tql"), rt->schemeFile, QStringLiteral("-tql_db"), rt->databaseFile};
}

void MainServerPlugin::runEdit(BlockItem *block, const PropertyStorage &properties)
{
    const QString studio = fileOf(block, StudioProperty).path;
    const QString project = projectPath(block, properties);
    if (project.isEmpty()) {
        const QString text = QStringLiteral("The server block names no project file and the project's "
                                            "\"name\" is no file name: the project designer is not started");
        qWarning().noquote() << "[MainServerPlugin::runEdit] Error:" << text;
        emit __message(TQL::Warning, text);
        return;
    }
    // Works on a copy of the stored value and replaces only its path, so the other settings of the
    // file property survive.
    KEL::File projectFile = fileOf(block, ProjectProperty);
    const QString own = withoutCompleteSuffix(projectFile.path);
    // Only a path without a file name is replaced, for example "rooms/" by "rooms/house.tqproj"; a
    // stored "house" stays without its suffix. This comes before the program is looked up, so the
    // choice is kept even when the start fails.
    if (own.isEmpty() || own.endsWith(QLatin1Char('/'))) {
        // The block keeps the project it was started on, so the files
        // generated next time have the same names.
        projectFile.path = project;
        block->setPropertyValue(QString::fromLatin1(ProjectProperty), QVariant::fromValue(projectFile));
    }
    const QString program = resolveProgram(studio);
    if (program.isEmpty()) {
        const QString text = QStringLiteral("Program \"%1\" of the \"tql studio\" property not found in %2")
                                 .arg(studio, QCoreApplication::applicationDirPath());
        qWarning().noquote() << "[MainServerPlugin::runEdit] Error:" << text;
        emit __message(TQL::Warning, text);
        return;
    }
    const QStringList arguments = editArguments(project);
    // The designer runs on its own and is not waited for, so success means only that the process
    // started. It gets the current directory as its working directory, so relative paths in its
    // arguments mean the same files there as here.
    if (!QProcess::startDetached(program, arguments, QDir::currentPath())) {
        const QString text = QStringLiteral("Program \"%1\" could not be started").arg(program);
        qWarning().noquote() << "[MainServerPlugin::runEdit] Error:" << text;
        emit __message(TQL::Warning, text);
    }
}

void MainServerPlugin::runAction(BlockItem *block, const PluginAction &action,
                                 const PropertyStorage &properties)
{
    if (!block)
        return;
    // "conn" opens the stored model, while "create_conn" opens one built from the block's present
    // connections. The user can still reject that one, and the stored model then stays unchanged.
    if (action.name == QLatin1String("edit"))
        runEdit(block, properties);
    else if (action.name == QLatin1String("conn"))
        runConnectionEdit(block,
                          block->propertyValueByName(QString::fromLatin1(ConnectionProperty)).toByteArray());
    else if (action.name == QLatin1String("create_conn"))
        runConnectionEdit(block, TQL::blockConnectionModel(block).toUtf8());
    // "generate_db" has nothing left to do: the host wrote both files
    // before the action.
}

void MainServerPlugin::runConnectionEdit(BlockItem *block, const QByteArray &model)
{
    ConnectionEditDialog dialog;
    // A damaged stored model is said and the user starts from an empty one.
    if (!model.isEmpty() && !dialog.setModel(model))
        emit __message(TQL::Warning, QStringLiteral("The stored connection model is damaged"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = QString::fromLatin1(ConnectionProperty);
    // When the value cannot be set, the property is added instead. Its comment and flags repeat
    // those in addProperties and must be kept the same.
    if (!block->setPropertyValue(name, dialog.model()))
        block->addProperty(name, dialog.model(), QStringLiteral("QNBConnection, for internal use only"), 6);
}

QList<BlockType> MainServerPlugin::createBlockTypes()
{
    BlockType type;
    type.name = QStringLiteral("TQL-MH-1");
    type.description = QStringLiteral("Main server");
    type.block_plugin = name();
    type.flags = TQL::Computer;
    QFile model(QStringLiteral(":/MainServer.blockmodel"));
    // If the resource cannot be opened, the type is still returned, with its model left as
    // constructed.
    if (model.open(QIODevice::ReadOnly))
        type.model = model.readAll();
    type.properties.addProperty(QStringLiteral("id"), 1);
    type.properties.addProperty(QStringLiteral("name"), QStringLiteral("tq_MS"));
    type.properties.addProperty(QStringLiteral("USB Host"), true, QString(), 3);
    configurePin(type, QStringLiteral("Eth"), QStringLiteral("Ethernet"), QString());
    configurePin(type, QStringLiteral("485"), QStringLiteral("RS-485"), QString());
    type.pins_properties[QStringLiteral("485")].addProperty(QStringLiteral("device"),
                                                            QStringLiteral("ser://"));
    // Makes the pins "USB0" to "USB3", each with a version property of its own, so the versions
    // can differ from pin to pin.
    for (int i = 0; i < 4; ++i) {
        const QString pin = QStringLiteral("USB%1").arg(i);
        configurePin(type, pin, QStringLiteral("USB"), QString());
        type.pins_properties[pin].addProperty(QStringLiteral("USB Version"),
                                              QVariant::fromValue(usbVersions()), QString(), 1);
    }
    return {type};
}
