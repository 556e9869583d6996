/*
 * Unpacks a project package and installs its members, partly in this object and partly in the
 * shared TQRuntime instance that the script engine also works from. load() sorts the unpacked
 * files by ending and runs the loaders in a fixed order, because loadQS() hands the engine the
 * form and connection that earlier loaders made. Loaders report through the log sink and return
 * nothing, so a failure shows only in the log and in the fields left unset. release() undoes the
 * form and resource registration and has to run before another package is loaded into the same
 * object.
 */
#include "server_project.h"

#include <script_engine/tqlscriptengine.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>
#include <widgets/tqlwidgets.h>

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QWidget>

namespace {

// Ending of the device database's file name, which a package may carry and
// which is no server data.
const QString DeviceDatabaseEnding = QStringLiteral("_v1.dat");

}  // namespace

// The engine is kept by reference and used by the loaders, so it must outlive each load.
LoadedProject::LoadedProject(TQLScriptEngine &engine, LogSink log)
    : engine(engine)
    , log(std::move(log))
{}

LoadedProject::~LoadedProject()
{
    // The core releases before its engine goes; this only catches a
    // project whose owner did not.
    if (formWidget || resourceRegistered)
        release();
}

NBByteArray LoadedProject::statePacket(bool full)
{
    const QByteArray diff = mirror.buildDiff(full);
    // No diff means no packet at all, rather than a bare header; callers can test the result for
    // emptiness.
    if (diff.isEmpty())
        return NBByteArray();
    return TQNetworkTypes::makeHeader(TQProtocol::DataPacket::StateDiff) + diff;
}

// The runtime's form objects and the mirror let go of the form before it is deleted, so neither is
// left pointing at dead widgets. Resetting the pointer and the flag is what makes a second call
// harmless.
void LoadedProject::release()
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->formObjects.clear();
    runtime->formJson.clear();
    mirror.assign(nullptr, false);
    delete formWidget;
    formWidget = nullptr;
    // Qt finds the registration by this data pointer and reads the bytes in place, so resourceData
    // must not be changed or reallocated between loadRCC() and this call.
    if (resourceRegistered)
        QResource::unregisterResource(reinterpret_cast<const uchar *>(resourceData.constData()));
    resourceRegistered = false;
}

void LoadedProject::load(const NBString &path)
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->project = TQL::ServerProject();
    if (path.isEmpty())
        return;

    // A private folder (0700) of this core: no other user can plant or swap
    // files between unpacking and loading.
    const QStringList files = assembly.unpack_(path, QDir::tempPath(), true);
    const QString resourceDir = assembly.privateDirectory().isEmpty()
                                    ? QString()
                                    : assembly.privateDirectory() + QStringLiteral("/res");
    // Set already here so that the resource, form and connection loaders run with the folder in
    // place.
    runtime->serverData.resourceDir = resourceDir;

    QString rcc, uip, dat, cm, var, project;
    QStringList scripts;
    // For the single-file kinds the last match wins when a package holds several. Scripts are
    // collected instead, because their number decides below how the main script is found.
    for (const QString &file : files) {
        // Endings are compared with case. "plant.dat" is taken as server data, while
        // "plant_v1.dat" fails the extra test, matches no later branch and is ignored.
        if (file.endsWith(QLatin1String(".rcc")))
            rcc = file;
        else if (file.endsWith(QLatin1String(".uip")))
            uip = file;
        else if (file.endsWith(QLatin1String(".dat")) && !file.endsWith(DeviceDatabaseEnding))
            dat = file;
        else if (file.endsWith(QLatin1String(".qs")))
            scripts.append(file);
        else if (file.endsWith(QLatin1String(".cm")))
            cm = file;
        else if (file.endsWith(QLatin1String(".var")))
            var = file;
        else if (file.endsWith(QLatin1String(".tqproj")))
            project = file;
    }

    // Order: the form before the script adopts it, the connection and the
    // server data before the block objects are built from them.
    if (!rcc.isEmpty())
        loadRCC(rcc);
    // Called even without a .uip member: the empty path makes fileMissing() log an error, whereas
    // an absent .rcc, .cm, .dat or .var is passed over silently.
    loadUI(uip);
    if (!cm.isEmpty())
        loadCM(cm);
    if (!dat.isEmpty())
        loadDAT(dat);
    runtime->serverData.resourceDir = resourceDir;  // installing server data replaced it
    if (!var.isEmpty())
        loadVAR(var);
    // Exactly one script is the main script, and a .tqproj beside it is not read. With none or
    // several, the server project has to name the main one.
    if (scripts.size() == 1) {
        loadQS(scripts.first());
        // loadQS() sets scriptFile only once the file could be opened, so a failed script is not
        // entered in the project.
        if (!scriptFile.isEmpty()) {
            runtime->project.mainScript = scriptFile;
            runtime->project.scriptFiles.append(scriptFile);
        }
    } else {
        loadProject(project);
    }
    // Runs after a failed script or project too; only an empty package path skips it.
    engine.prepare();
}

// Returns true when the loader has to stop. An empty path counts as missing, and the caller
// chooses the severity: an error for the resources and the form, a warning for the other members.
bool LoadedProject::fileMissing(const QString &file, TQServer::LogEntryType type)
{
    if (!file.isEmpty() && QFileInfo::exists(file))
        return false;
    log(QStringLiteral("File \"") + QFileInfo(file).absoluteFilePath() + QStringLiteral("\" doesn`t exists!"),
        type);
    return true;
}

namespace {

QString quoted(const QString &prefix, const QString &file, const QString &suffix)
{
    return prefix + QFileInfo(file).absoluteFilePath() + suffix;
}

}  // namespace

void LoadedProject::loadRCC(const QString &file)
{
    if (fileMissing(file, TQServer::LogError))
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        log(quoted(QStringLiteral("Can`t open resource \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    // The bytes go into the member, not a local, because registerResource() does not copy them.
    // The hash is taken from the same bytes.
    resourceData = f.readAll();
    resourcesHash = resourceData.hash();
    f.close();
    if (resourceData.isEmpty())
        return;
    resourceRegistered =
        QResource::registerResource(reinterpret_cast<const uchar *>(resourceData.constData()));
    if (resourceRegistered)
        log(quoted(QStringLiteral("Loaded resource \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    else
        log(quoted(QStringLiteral("Can`t open resource \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
}

void LoadedProject::loadUI(const QString &file)
{
    TQRuntime *runtime = TQRuntime::instance();
    // Cleared before the first check, so a missing or unreadable form leaves no objects of an
    // earlier one in the runtime.
    runtime->formObjects.clear();
    if (fileMissing(file, TQServer::LogError))
        return;
    QFile f(file);
    // The form names the panel widgets; the loader finds them registered.
    TQLWidgets::registerClasses();
    TQLUiLoader loader;
    if (f.open(QIODevice::ReadOnly))
        formWidget = loader.load(&f, nullptr, false);
    // Covers both a file that could not be opened, where the loader never ran, and a form the
    // loader refused; limitError() supplies text only for the latter.
    if (!formWidget) {
        // A form past the loader's bounds says which.
        const QString why = loader.limitError();
        log(quoted(QStringLiteral("Can`t load form \""), file,
                   why.isEmpty() ? QStringLiteral("\"!") : QStringLiteral("\": ") + why),
            TQServer::LogError);
        return;
    }
    // The loader has read from the file, so it is rewound to get the whole form again. The hash is
    // of these plain bytes, while formData holds them compressed.
    f.seek(0);
    const QByteArray bytes = f.readAll();
    formHash = NBByteArray::hash(bytes);
    formData = qCompress(bytes, -1);

    // The mirror is assigned before formJson() is asked for, and the loader is a local, so its
    // widget list is handed to the runtime before this function ends.
    mirror.assign(&loader, true);
    runtime->formJson = mirror.formJson();
    runtime->setFormObjects(loader.createdWidgets);
    formWidget->setWindowTitle(QFileInfo(file).baseName());
    TQLUiLoader::adjust(formWidget);
    log(quoted(QStringLiteral("Loaded form \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    emit loadedUI();
}

void LoadedProject::loadCM(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    // The file is read straight into the runtime's connection, the same object whose address
    // loadQS() later gives the engine.
    QNBConnection &connection = TQRuntime::instance()->connection;
    if (!connection.loadFromCMFile(file)) {
        log(quoted(QStringLiteral("Can`t load connection \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded connection \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    emit loadedCM();
}

void LoadedProject::loadDAT(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    TQRuntime *runtime = TQRuntime::instance();
    // A file that cannot be read installs empty server data: no blocks, no
    // name and no key, rather than what an earlier project left behind.
    TQL::ServerData data;
    const bool read = data.load(file);
    runtime->setServerData(data);
    // The cache pointed into the tree just replaced.
    runtime->cache.clear();
    // Built from the runtime's own tree, not from the local data object, which goes at the end of
    // this function.
    runtime->cache.build(runtime->serverData.root, QString());
    const PropertyStorage &properties = runtime->serverData.projectProperties;
    projectName = properties.propertyValueByName(QStringLiteral("name")).toString();
    accessKey = properties.propertyValueByName(QStringLiteral("key")).toString();
    if (read)
        log(quoted(QStringLiteral("Loaded database \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    else
        log(quoted(QStringLiteral("Can`t load database \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
    // Emitted after a failed read as well; receivers then find the empty server data installed
    // above.
    emit loadedDAT();
}

namespace {

// Whether a variables file is readable at the version: the list reader
// gives an empty list for both an empty file and a bad one.
bool variablesFileReadable(const QString &file, qint32 version)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&f);
    qint32 fileVersion = 0;
    quint32 count = 0;
    in >> fileVersion >> count;
    // A valid empty file of version 1 starts with the big-endian bytes 00 00 00 01 00 00 00 00. A
    // shorter file fails the status test, and a count of 3 with an empty list means the entries
    // could not be read.
    return in.status() == QDataStream::Ok && fileVersion == version && count == 0;
}

}  // namespace

void LoadedProject::loadVAR(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    projectVariables = TQL::ScriptVariable::loadFromFile(file, 1);
    // The file is opened a second time only when the list is empty; a list with entries is proof
    // enough that it was readable.
    if (projectVariables.isEmpty() && !variablesFileReadable(file, 1)) {
        log(quoted(QStringLiteral("Can`t load variables \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded variables \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    TQRuntime::instance()->variables = projectVariables;
    engine.assignVariables(projectVariables);
    // Rebuilt from scratch in the order of projectVariables, so both lists share their indexes
    // after a load.
    variableInfos.clear();
    for (const TQL::ScriptVariable &v : qAsConst(projectVariables))
        variableInfos.append(ServerVariable{v.name, v.storeText, 0, 0});
    emit loadedVAR();
}

void LoadedProject::loadQS(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        log(quoted(QStringLiteral("Can`t open script \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded script \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    projectDir = QFileInfo(file).absoluteDir();
    scriptFile = file;

    // Receivers must be connected directly: a queued call would run only after
    // createBlockObjects() below, too late to see what the engine signals while building.
    emit scriptRead();
    // The form and the connection are assigned before the block objects are created. formWidget is
    // null here when the form failed to load.
    engine.assignForm(formWidget);
    engine.assignConnection(&TQRuntime::instance()->connection);
    engine.createBlockObjects();
}

void LoadedProject::loadProject(const QString &file)
{
    if (fileMissing(file, TQServer::LogWarning))
        return;
    TQL::ServerProject &project = TQRuntime::instance()->project;
    if (!project.load(file, false)) {
        log(quoted(QStringLiteral("Can`t load project \""), file, QStringLiteral("\"!")),
            TQServer::LogWarning);
        return;
    }
    log(quoted(QStringLiteral("Loaded server project \""), file, QStringLiteral("\"")), TQServer::LogSuccess);
    // mainScript is taken relative to the folder of the project file, whatever the working
    // directory. If that script does not exist, loadQS() logs the warning.
    loadQS(QFileInfo(file).absoluteDir().filePath(project.mainScript));
}
