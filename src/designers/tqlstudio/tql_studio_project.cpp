// Opening, creating and saving projects, server data and the connection
// model, and the project package.
#include "form_widget.h"
#include "serverscriptedit.h"
#include "tql_studio.h"
#include <kel/kelutils.h>
#include <kel/logview.h>
#include <kel/qnbconfig.h>
#include <shared/objecttree.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <set>

namespace {
// Shows the wait cursor while the object lives, so every way out of a scope puts the previous one
// back. Qt stacks override cursors, which lets requestBAF hold one while makeAssembly adds and
// removes its own.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Walks the object tree depth first and collects the device paths of every command. The set drops
// duplicates and returns the paths sorted; empty paths go in too and are skipped by addDevices.
void gatherPath(const TQL::Object &object, std::set<QString> &paths)
{
    for (const TQL::Command &command : object.commands)
        for (const QString &path : command.devicePaths)
            paths.insert(path);
    for (const TQL::Object &child : object.children)
        gatherPath(child, paths);
}

// The names of the record that are files, for rebasing them.
QList<QString *> fileNames(TQL::ServerProject &p)
{
    // The pointers lead into p itself, so writing through them changes that record. They hold only
    // while p lives and its scriptFiles list is not resized.
    QList<QString *> names{&p.uiFile,     &p.datFile,    &p.varFile,     &p.cmFile,
                           &p.mainScript, &p.schemeFile, &p.databaseFile};
    // Looping over the non-const list detaches it from any copy sharing its data. In save() this
    // keeps rebased script names out of runtime->project until the record has been written.
    for (QString &s : p.scriptFiles)
        names.append(&s);
    return names;
}

// Writes the connection model file in full, keeping keys of its own that
// this program does not know; nothing is written when nothing changed.
bool writeConfig(const QString &path, const QNBConfig &config, const QString &before)
{
    const QString text = config.writeAll();
    if (text == before)
        return true;
    // QSaveFile writes to a temporary file and replaces the old one only on commit(), so a failure
    // at any of these steps leaves the file on disk as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        qWarning().noquote() << "[TqlStudio::loadCM] Can`t write" << path;
        return false;
    }
    return true;
}
}  // namespace

void TqlStudio::reset(bool)
{
    // closeAll() can refuse. It stays ahead of the other steps so that a refusal leaves the open
    // project whole.
    if (!widgetScripts->closeAll())
        return;
    TQRuntime *runtime = TQRuntime::instance();
    runtime->setFormObjects({});
    setCurrentFile(QString());
    treeVariables->clear();
    widgetForm->reset();
    m_storedVariables.clear();
    m_storedVarPath.clear();
    m_unreadVarPath.clear();
    widgetScripts->editor()->form = nullptr;
    widgetScripts->editor()->setBlockObjects();
    watchUI();
    // An empty path makes loadDB install empty server data everywhere. It also writes
    // project.datFile, so the fresh project record is assigned only afterwards.
    loadDB(QString());
    runtime->project = TQL::ServerProject();
    watchUI();
    emit TqlStudioCore::instance()->projectChanged();
}

// Reads the record before touching the open project, then loads each member through loadFile and
// copies the record into the runtime. A path with no file means a new project, which is saved at
// the end. Returns false when the path is empty, the record cannot be read or updated, or the
// scripts do not close.
bool TqlStudio::load(const QString &path)
{
    if (path.isEmpty())
        return false;
    TQRuntime *runtime = TQRuntime::instance();
    TQL::ServerProject record;
    const bool exists = QFileInfo::exists(path);
    if (exists && !record.load(path))
        return false;
    if (!widgetScripts->closeAll())
        return false;
    // Scheme and database names already set in the runtime win over those in the file, which is
    // rewritten only if one of them differs.
    if (exists) {
        bool changed = false;
        if (!runtime->schemeFile.isEmpty() && runtime->schemeFile != record.schemeFile) {
            record.schemeFile = runtime->schemeFile;
            changed = true;
        }
        if (!runtime->databaseFile.isEmpty() && runtime->databaseFile != record.databaseFile) {
            record.databaseFile = runtime->databaseFile;
            changed = true;
        }
        if (changed && !record.save(path))
            return false;
    }
    WaitCursor wait;
    // Raised for the member loads and lowered before saveFile(). No return lies in between, so the
    // flag cannot stay set.
    m_loading = true;
    const QFileInfo info(path);
    // The record's names are relative to the project folder, so the working directory moves there
    // before any member is loaded. save() later takes this directory as the project's old folder.
    QDir::setCurrent(info.absolutePath());
    QDir(info.absolutePath()).mkpath(QStringLiteral("res"));
    runtime->project = TQL::ServerProject();
    setCurrentFile(path);
    record.makeEmptyNames(relative(info.absoluteFilePath()));
    loadFile(record.uiFile);
    // The server data must come before the connection model, because loadCM collects its device
    // paths from it.
    loadFile(record.datFile);
    loadFile(record.varFile);
    loadFile(record.cmFile);
    for (const QString &script : qAsConst(record.scriptFiles))
        loadFile(script);
    loadFile(record.mainScript);
    // The loaders set only some of these names, and loadFile skips a missing .dat or .cm, so the
    // names are copied from the record in full. A member absent from disk thus stays listed in the
    // project.
    TQL::ServerProject &p = runtime->project;
    p.version = record.version;
    p.scriptFiles = record.scriptFiles;
    p.resourceDirs = record.resourceDirs;
    p.schemeFile = record.schemeFile;
    p.databaseFile = record.databaseFile;
    p.uiFile = record.uiFile;
    p.datFile = record.datFile;
    p.varFile = record.varFile;
    p.cmFile = record.cmFile;
    p.mainScript = record.mainScript;
    p.deviceParameters = record.deviceParameters;
    watchUI();
    emit TqlStudioCore::instance()->projectChanged();
    m_loading = false;
    if (!exists)
        saveFile(false);
    // Comes last, so a changed mark set by any step above does not outlive the load.
    setChanged(false);
    return true;
}

void TqlStudio::loadFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        loadFile(path);
}

// Picks the loader by lower-cased suffix. Form and variable files are passed on even when missing;
// .baf, .dat, .cm and .qs need a file on disk, and other suffixes load nothing.
void TqlStudio::loadFile(QString path)
{
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).completeSuffix().toLower();
    if (suffix == QLatin1String("tqproj")) {
        // load() comes back here for each member and emits projectChanged itself, hence the return
        // before the emit below.
        load(path);
        return;
    }
    const bool exists = QFileInfo::exists(path);
    TQRuntime *runtime = TQRuntime::instance();
    if (suffix == QLatin1String("ui")) {
        runtime->project.uiFile = relative(path);
        noWatchUI();
        widgetForm->loadFile(path);
        watchUI();
    } else if (suffix == QLatin1String("var")) {
        loadVAR(path);
    } else if (exists && suffix == QLatin1String("baf")) {
        // Each unpacked file goes through loadFile again, so a project file inside the package
        // opens as a project from the unpack folder.
        loadFiles(unpackPackage(path));
    } else if (exists && suffix == QLatin1String("dat")) {
        loadDB(path);
    } else if (exists && suffix == QLatin1String("cm")) {
        loadCM(path);
    } else if (exists && suffix == QLatin1String("qs")) {
        widgetScripts->loadFile(relative(path));
    }
    if (exists)
        emit TqlStudioCore::instance()->projectChanged();
}

// Takes the working directory as the old project folder and works on a copy of the record. If the
// project file cannot be written, it returns before the runtime record, the variables or the
// scripts are touched.
bool TqlStudio::save(const QString &path)
{
    TQRuntime *runtime = TQRuntime::instance();
    const QDir oldDir(QDir::currentPath());
    const QDir newDir(QFileInfo(path).absolutePath());
    TQL::ServerProject record = runtime->project;
    // Canonical paths resolve symbolic links, so two spellings of one folder do not count as a
    // move.
    const bool moved = oldDir.canonicalPath() != newDir.canonicalPath();
    // Going from /a/p to /a/q, for example, "main.qs" becomes "../p/main.qs". Empty and absolute
    // names stay as they are.
    if (moved) {
        // Saved into another folder: the names are made relative to it, so
        // the project still finds its files where they are.
        for (QString *name : fileNames(record))
            if (!name->isEmpty() && QDir::isRelativePath(*name))
                *name = newDir.relativeFilePath(oldDir.absoluteFilePath(*name));
    }
    // Every rebuild of the project tree saves: a record equal to the file's
    // leaves the file alone (an unpacked package's member stays unedited).
    TQL::ServerProject stored;
    const bool unchanged = QFileInfo(path).isFile() && stored.load(path, false) && stored == record;
    if (!unchanged && !record.save(path))
        return false;
    setCurrentFile(path);
    // The runtime's name is still relative to the old folder, so it is resolved against oldDir.
    // Variables and scripts are saved before the working directory changes, or relative names
    // would point into the new folder.
    saveVAR(oldDir.absoluteFilePath(runtime->project.varFile));
    widgetScripts->saveAllScripts();
    setChanged(false);
    QDir::setCurrent(newDir.absolutePath());
    if (moved) {
        // The rebased names take over only now, when the file is written and the working directory
        // matches them.
        runtime->project = record;
        m_storedVarPath =
            m_storedVarPath.isEmpty() ? QString() : QFileInfo(m_storedVarPath).absoluteFilePath();
        widgetScripts->rebase(oldDir, newDir);
        watchUI();
        emit TqlStudioCore::instance()->projectChanged();
    }
    return true;
}

// ---- Server data and connection model ---------------------------------------

void TqlStudio::loadDB(const QString &path)
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->project.datFile = relative(path);
    objectTree->clear();
    // No file gives empty server data: the block objects of a project
    // opened before must not stay in the engine and the word lists.
    TQL::ServerData data;
    // A failed load may leave the data half filled, so a fresh object replaces it.
    if (!path.isEmpty() && QFileInfo::exists(path) && !data.load(path))
        data = TQL::ServerData();
    data.resourceDir.clear();
    runtime->setServerData(data);
    m_engine.createBlockObjects();
    m_engine.prepare();
    ScriptEdit *editor = widgetScripts->editor();
    editor->setBlockObjects();
    m_pluginObjects.clear();
    for (const TQPluginsLoader::PluginInfo &info : m_engine.pluginsLoader.getPlugins(TQPluginBase::Script)) {
        auto *plugin = qobject_cast<TQPluginBaseScript *>(info.plugin);
        if (!plugin)
            continue;
        // The flags are swapped on a copy, so the plugin's own scriptObject keeps its values.
        TQL::Object object = plugin->scriptObject;
        object.swapIOFlags();
        m_pluginObjects.insert(plugin->name(), object);
    }
    editor->setPlugins(m_pluginObjects);
    editor->updateACObjects();
    objectTree->create(runtime->serverData.root);
}

// Numbers the devices in sorted path order. Empty paths use up no number: from "", "COM1" and
// "COM2" come auto0 for COM1 and auto1 for COM2.
void TqlStudio::addDevices()
{
    std::set<QString> paths;
    gatherPath(TQRuntime::instance()->serverData.root, paths);
    int n = 0;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        m_connectionEdit.addDevice(QStringLiteral("auto%1").arg(n++), path);
    }
}

// Adds the devices used by the server data to the stored model, writes the result back and
// configures the runtime connection. Merely opening a project can therefore rewrite its .cm file.
void TqlStudio::loadCM(const QString &path)
{
    TQRuntime *runtime = TQRuntime::instance();
    runtime->project.cmFile = relative(path);
    if (path.isEmpty())
        return;
    QNBConfig config;
    // Keeps the text as read, for writeConfig to compare with. It stays empty when there is no
    // file.
    QString before;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[TqlStudio::loadCM] Can`t read" << path;
            return;
        }
        before = QString::fromUtf8(file.readAll());
        config.parse(before);
    }
    bool ok = true;
    const QByteArray model = ConnectionEdit::decodeCMValue(config.value(QStringLiteral("model")), &ok);
    m_connectionEdit.clear();
    m_connectionEdit.setModel(model);
    addDevices();
    // The default name has to be set before configuration() is taken and the name is stored.
    if (m_connectionEdit.name().isEmpty())
        m_connectionEdit.setName(QStringLiteral("conn"));
    const QString configuration = m_connectionEdit.configuration();
    if (ok) {
        config.setValue(QStringLiteral("name"), m_connectionEdit.name(), QStringLiteral("s"));
        config.setValue(QStringLiteral("model"), ConnectionEdit::encodeCMValue(m_connectionEdit.model()),
                        QStringLiteral("s"));
        config.setValue(QStringLiteral("config"), ConnectionEdit::encodeCMValue(configuration.toLatin1()),
                        QStringLiteral("s"));
        writeConfig(path, config, before);
    } else {
        // A model that does not decode is kept as it is on disk: the file
        // may be from a newer designer, and rewriting it would lose it.
        qWarning().noquote() << "[TqlStudio::loadCM] Damaged model in" << path << "- file kept";
    }
    // Reached for a damaged model too; the connection then gets what the decoded bytes and the
    // added devices yield.
    runtime->connection.configureFromString(configuration, m_connectionEdit.name());
}

// Reads the .cm file afresh, lets the user edit the model in the dialog, then stores it and
// reconfigures the running connection. Does nothing without a shown form or a model file name.
void TqlStudio::on_actionConnection_editor_triggered()
{
    TQRuntime *runtime = TQRuntime::instance();
    const QString path = runtime->project.cmFile;
    if (!widgetForm->shownForm() || path.isEmpty())
        return;
    QNBConfig config;
    QString before;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[TqlStudio::on_actionConnection_editor_triggered] Can`t read" << path;
            return;
        }
        before = QString::fromUtf8(file.readAll());
        config.parse(before);
    }
    bool ok = true;
    const QByteArray model = ConnectionEdit::decodeCMValue(config.value(QStringLiteral("model")), &ok);
    if (!ok) {
        // As when it loads: a model that does not decode is not replaced.
        qWarning().noquote() << "[TqlStudio::on_actionConnection_editor_triggered] Damaged model in" << path
                             << "- file kept";
        return;
    }
    m_connectionEdit.clear();
    m_connectionEdit.setModel(model);
    addDevices();
    m_connectionDialog->setModel(m_connectionEdit.model());
    // On cancel the file and the running connection stay as they were, though m_connectionEdit
    // already holds the model just read.
    if (m_connectionDialog->exec() != QDialog::Accepted)
        return;
    m_connectionEdit.clear();
    m_connectionEdit.setModel(m_connectionDialog->model());
    const QString configuration = m_connectionEdit.configuration();
    config.setValue(QStringLiteral("name"), m_connectionEdit.name(), QStringLiteral("s"));
    config.setValue(QStringLiteral("model"), ConnectionEdit::encodeCMValue(m_connectionEdit.model()),
                    QStringLiteral("s"));
    config.setValue(QStringLiteral("config"), ConnectionEdit::encodeCMValue(configuration.toLatin1()),
                    QStringLiteral("s"));
    writeConfig(path, config, before);
    runtime->connection.configureFromString(configuration, m_connectionEdit.name());
}

// ---- Project package ----------------------------------------------------------

QStringList TqlStudio::unpackPackage(const QString &path)
{
    // Must run before unpack_, while the previous package's files and their stamps still exist.
    keepEditedUnpacked();
    const QStringList files = m_assembly.unpack_(path, QDir::tempPath(), true);
    m_unpackedStamps.clear();
    for (const QString &f : files) {
        const QFileInfo info(f);
        // Time and size right after unpacking are the baseline by which keepEditedUnpacked
        // recognises an edit.
        m_unpackedStamps.insert(f, qMakePair(info.lastModified(), info.size()));
    }
    return files;
}

QStringList TqlStudio::keepEditedUnpacked()
{
    // The package's private folder goes with the next package or the
    // window; what the user changed there since is copied out first.
    QStringList kept;
    QString target;
    for (auto it = m_unpackedStamps.cbegin(); it != m_unpackedStamps.cend(); ++it) {
        const QFileInfo info(it.key());
        // A deleted file has nothing to keep. A differing time or size is enough to count as
        // changed, so an edit that leaves the length at 1200 bytes is still caught by its time.
        if (!info.exists() || (info.lastModified() == it.value().first && info.size() == it.value().second))
            continue;
        // The folder is made at the first changed file, so no empty one appears when nothing was
        // edited. Its name goes down to milliseconds to keep separate rescues apart.
        if (target.isEmpty()) {
            target = KEL::userPath(
                1, QStringLiteral("unpacked/")
                       + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")));
            QDir().mkpath(target);
        }
        const QString copy = target + QLatin1Char('/') + info.fileName();
        if (QFile::copy(it.key(), copy)) {
            kept << copy;
            qWarning().noquote() << "[TqlStudio::keepEditedUnpacked] Changed since unpacking, kept as"
                                 << copy;
        } else {
            qWarning().noquote() << "[TqlStudio::keepEditedUnpacked] Can`t keep" << it.key() << "in"
                                 << target;
        }
    }
    // The stamps are dropped even where a copy failed, so a second call finds nothing to do until
    // the next unpacking.
    m_unpackedStamps.clear();
    return kept;
}

// Packs the open project into target and returns whether that worked. The note gets the error on
// failure; on success it may still tell that the form or its pictures were left out.
bool TqlStudio::makeAssembly(const QString &target, QString *note)
{
    WaitCursor wait;
    TQRuntime *runtime = TQRuntime::instance();
    const TQL::ServerProject &project = runtime->project;
    QString dummy;
    QString &said = note ? *note : dummy;
    said.clear();
    // Every intermediate file lives in one private folder of this build:
    // nobody else can plant or swap files between writing and packing.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tqlstudio-XXXXXX"));
    if (!work.isValid()) {
        said = tr("no temporary folder in %1").arg(QDir::tempPath());
        qWarning().noquote() << "[TqlStudio::makeAssembly] Error:" << said;
        return false;
    }
    noWatchUI();
    QString prepared;
    QString rcc;
    // The package takes a prepared copy of the form; the user's own form
    // file is only read.
    if (!project.uiFile.isEmpty() && QFileInfo::exists(project.uiFile)) {
        // The copy gets a "p" appended, so form.ui becomes form.uip and can be packed beside the
        // original without a name clash.
        prepared = work.filePath(QFileInfo(project.uiFile).fileName() + QLatin1Char('p'));
        QFile::copy(project.uiFile, prepared);
        rcc = TQLUiLoader::prepareUI(prepared, project.uiFile);
        if (rcc.isEmpty())
            said = tr("the form's pictures could not be compiled, the form goes without them");
    } else if (!project.uiFile.isEmpty()) {
        said = tr("the form %1 is missing, the package has none").arg(project.uiFile);
    }
    watchUI();
    // The current record is saved into the private folder, so building a package does not write
    // the user's project file.
    const QString projectCopy = work.filePath(QFileInfo(currentFile()).fileName());
    if (!currentFile().isEmpty())
        project.save(projectCopy);
    QStringList dirs = project.resourceDirs;
    dirs << QStringLiteral("img/");
    QStringList files = project.getAssFiles();
    files << rcc << prepared << (currentFile().isEmpty() ? QString() : projectCopy) << project.uiFile
          << project.schemeFile << project.databaseFile;
    // Parts that do not apply, such as rcc without a form, were added as empty strings and are
    // dropped here.
    files.removeAll(QString());
    QString error;
    const bool packed = TQAssembly().pack(target, files, dirs, &error);
    if (!rcc.isEmpty())
        QFile::remove(rcc);
    // A packing error replaces any earlier remark about the form, since it explains why there is
    // no package.
    if (!packed)
        said = error;
    return packed;
}

// Builds a package in a temporary folder and returns its bytes through content, which is left
// untouched on failure. The folder and the package vanish when the function ends.
void TqlStudio::requestBAF(QByteArray *content)
{
    if (!content)
        return;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/tqlstudio-XXXXXX"));
    const QString path = work.filePath(QStringLiteral("tq_assembly.baf"));
    {
        // The inner block ends the wait cursor before the message box opens, and closes the file
        // before its folder is removed.
        WaitCursor wait;
        QFile file(path);
        if (work.isValid() && makeAssembly(path) && file.open(QIODevice::ReadOnly)) {
            *content = file.readAll();
            return;
        }
    }
    QMessageBox::critical(this, tr("Make assembly"), tr("Can`t read assembly \"%1\"!").arg(path));
}

void TqlStudio::on_actionBuild_assembly_triggered()
{
    QString name = QFileDialog::getSaveFileName(this, tr("Select file"), QString(), tr("Assembly(*.baf)"));
    if (name.isEmpty())
        return;
    // A name typed as "plant" becomes "plant.baf".
    if (!name.endsWith(QLatin1String(".baf")))
        name += QLatin1String(".baf");
    // Said in the designer's log, where its runs report too.
    QString note;
    const QString path = QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath());
    if (makeAssembly(name, &note))
        report(note.isEmpty() ? tr("Assembly written: %1").arg(path)
                              : tr("Assembly written: %1 (%2)").arg(path, note));
    else
        report(tr("Assembly not written to %1: %2").arg(path, note));
}

// Sends the text to the debug output and the log panel. The dock is shown before it is raised, so
// the message is seen even if the panel was closed or behind another tab.
void TqlStudio::report(const QString &text)
{
    qDebug().noquote() << "[TqlStudio]" << text;
    logView->addText(text);
    dockDebug->show();
    dockDebug->raise();
}

void TqlStudio::on_actionLoad_assembly_triggered()
{
    const QString name =
        QFileDialog::getOpenFileName(this, tr("Select file"), QString(), tr("Assembly(*.baf)"));
    if (name.isEmpty())
        return;
    {
        WaitCursor wait;
        // Unpacking finishes before the first member is loaded, and edits to an earlier package
        // are rescued on the way.
        loadFiles(unpackPackage(name));
    }
    setChanged(false);
}

// Only unpacks to disk. A separate TQAssembly is used, so m_assembly and the open project are not
// involved.
void TqlStudio::on_actionExtract_assembly_triggered()
{
    const QString name =
        QFileDialog::getOpenFileName(this, tr("Select file"), QString(), tr("Assembly(*.baf)"));
    if (name.isEmpty())
        return;
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Select output directory"));
    if (dir.isEmpty())
        return;
    WaitCursor wait;
    // Unpacking plant.baf into /out gives /out/plant.baf.files, which keeps the members apart from
    // whatever the chosen folder holds.
    const QString out = dir + QLatin1Char('/') + QFileInfo(name).fileName() + QStringLiteral(".files");
    QDir().mkpath(out);
    TQAssembly().unpack_(name, out, false);
}
