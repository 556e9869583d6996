/*
 * Runs the main window of the designer: it wires the script tabs, form view, server manager and
 * script engine together and drives a local test run. The parts talk through the signals of one
 * process-wide relay, and this window's slots act on them, while the project record itself lives
 * in the shared TQRuntime instance. A test run saves the scripts, fills the engine with objects,
 * form, connection and variables, prepares it, then loads the scripts and starts. Script errors
 * and failed starts both end in the relay's stopTest signal, which is delivered only once control
 * is back in the event loop.
 */
#include "tql_studio.h"

#include "device_streams_dialog.h"
#include "form_widget.h"
#include "project_tree.h"
#include "server_manager.h"
#include "serverscriptedit.h"
#include "upload_dialog.h"
#include "variable_duration_dialog.h"
#include <hexlang/pluginhexlang.h>
#include <kel/clineedit.h>
#include <kel/kelutils.h>
#include <kel/logview.h>
#include <kel/qnbconfig.h>
#include <kel/ribbon.h>
#include <shared/objecttree.h>
#include <shared/tqbase.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

TqlStudioCore *TqlStudioCore::instance()
{
    static TqlStudioCore *core = new TqlStudioCore;  // lives until the program ends
    return core;
}

TqlStudio::TqlStudio(QWidget *parent)
    : DesignerMainWindow(QStringLiteral("Tql Studio"), parent)
    , m_durationDialog(new VariableDurationDialog(this))
    , m_streamsDialog(new DeviceStreamsDialog(this))
{
    m_connectionDialog = new ConnectionEditDialog(this);
    setupUi(this);
    // Slots named on_object_signal are matched to widgets by object name, so the widgets must
    // exist by now. Renaming a widget or such a slot breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
    m_connectionDialog->setWindowTitle(tr("Tql Studio - Connection editor"));
    m_connectionDialog->setWindowIcon(actionConnection_editor->icon());
    setRecentMenu(menuOpen_recent);
    TqlStudioCore *core = TqlStudioCore::instance();
    // The relay outlives this window; its guarded pointer turns null by itself when the script
    // panel is destroyed.
    core->scriptEdit = widgetScripts;
    actionDownload_assembly->setEnabled(false);
    new Ribbon(this);
    ScriptEdit *editor = widgetScripts->editor();
    editor->setCreatableObjects(m_engine.creatableObjects());

    connect(widgetServer, &ServerManager::scriptError, this, &TqlStudio::scriptError);
    connect(&m_engine, &TQLScriptEngine::error, this, &TqlStudio::scriptError);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &TqlStudio::on_actionReload_triggered);
    // Queued, so the project tree is updated after the tab switch has finished, with the path as
    // it was when the signal was emitted.
    connect(widgetScripts, &ServerScriptEdit::currentScriptChanged, this, &TqlStudio::currentScriptChanged,
            Qt::QueuedConnection);
    connect(widgetServer, &ServerManager::requestBAF, this, &TqlStudio::requestBAF);
    connect(actionOpen_script, &QAction::triggered, widgetScripts, &ServerScriptEdit::openScript);
    connect(actionSave_script, &QAction::triggered, widgetScripts, &ServerScriptEdit::saveCurrentScript);
    connect(actionSave_script_as, &QAction::triggered, widgetScripts, &ServerScriptEdit::saveAsCurrentScript);
    connect(actionClose_script, &QAction::triggered, widgetScripts, &ServerScriptEdit::closeCurrentScript);
    // Stopping a run from inside the engine's own error signal would delete
    // the engine under its stack: the stop waits for the event loop.
    connect(core, &TqlStudioCore::stopTest, this, &TqlStudio::stopTest, Qt::QueuedConnection);
    connect(core, &TqlStudioCore::saveProject, this, &TqlStudio::saveProject);
    connect(core, &TqlStudioCore::loadFile, this, &TqlStudio::loadFile);
    connect(core, &TqlStudioCore::loadScript, widgetScripts, &ServerScriptEdit::loadFile);

    // The device templates of test runs need the built-in packet plug-in:
    // naming it keeps its library (and its registration) in the program.
    qDebug().noquote() << "[TqlStudio] built-in packet plug-in"
                       << PluginHexLang::staticMetaObject.className();
    m_engine.setLogView(logView);
    m_engine.loadPlugins();
    // The editor borrows these pointers for completion; the loader keeps ownership, which is why
    // the destructor clears the list before unloading.
    for (const TQPluginsLoader::PluginInfo &info : m_engine.pluginsLoader.getPlugins(TQPluginBase::Script))
        editor->plugins.append(info.plugin);
    editor->updateACPlugins();

    // The session file must be named before it is read, and the script panel must exist because
    // the stored font is applied to its editor.
    session().setFile(KEL::userPath(0, QStringLiteral("session")));
    loadSession();
    emit core->projectChanged();
}

TqlStudio::~TqlStudio()
{
    // Virtual calls still reach this class's overrides here; from a base class destructor they
    // would not, and savingSession would be skipped.
    saveSession();
    keepEditedUnpacked();
    // The run's script uses the plug-in objects and the editor points at
    // them: both let go before the loader deletes them.
    m_engine.remove();
    widgetScripts->editor()->plugins.clear();
    m_engine.pluginsLoader.unloadPlugins();
}

QString TqlStudio::loadFilter()
{
    return tr("Tql Studio project(*.tqproj)");
}

QString TqlStudio::saveFilter()
{
    return loadFilter();
}

void TqlStudio::loadingSession(QNBConfig &config)
{
    if (config.hasEntry(QStringLiteral("recent_files")))
        setRecentFiles(config.value(QStringLiteral("recent_files")).split(QNBConfig::ListSeparator));
    const QString font = config.value(QStringLiteral("editor_font"));
    if (!font.isEmpty()) {
        // The stored text is parsed into a copy of the current font, so an unreadable entry leaves
        // the editor's font as it is.
        QFont f = widgetScripts->editor()->editorFont();
        if (f.fromString(font))
            widgetScripts->editor()->setEditorFont(f);
    }
}

void TqlStudio::savingSession(QNBConfig &config)
{
    // Joined with the same separator that loadingSession splits on; the two must change together.
    config.setValue(QStringLiteral("recent_files"), recentFiles().join(QNBConfig::ListSeparator),
                    QStringLiteral("l"));
    config.setValue(QStringLiteral("editor_font"), widgetScripts->editor()->editorFont().toString(),
                    QStringLiteral("s"));
}

void TqlStudio::procArguments(const QStringList &arguments)
{
    TQRuntime *runtime = TQRuntime::instance();
    bool scheme = false;
    bool database = false;
    // An option applies to the next entry that is not an option: "-tql a -tql_db b" sets
    // schemeFile to a and databaseFile to b. Two options in a row both take the entry that
    // follows, and an entry with no option before it is ignored.
    for (const QString &entry : arguments) {
        if (entry == QLatin1String("-tql")) {
            scheme = true;
        } else if (entry == QLatin1String("-tql_db")) {
            database = true;
        } else {
            if (scheme)
                runtime->schemeFile = entry;
            if (database)
                runtime->databaseFile = entry;
            scheme = database = false;
        }
    }
}

QString TqlStudio::relative(const QString &path) const
{
    // With /p as the working folder, /p/a.qs becomes a.qs and /q/a.qs becomes ../q/a.qs. An empty
    // path stays empty, so "no file" keeps its meaning.
    return path.isEmpty() ? QString() : QDir(QDir::currentPath()).relativeFilePath(path);
}

// ---- Relay slots and small actions ------------------------------------------

void TqlStudio::saveProject()
{
    // While a project opens its record is incomplete: writing it then would
    // store a project without its scripts and resources.
    if (m_loading || currentFile().isEmpty())
        return;
    save(currentFile());
}

void TqlStudio::on_widgetScripts_titleChangeRequest(QString title)
{
    const QString base = QFileInfo(currentFile()).baseName();
    // Without a project and a script the title stays the plain one.
    if (base.isEmpty() && title.isEmpty()) {
        setWindowTitle(tr("Tql Studio () [*]"));
        return;
    }
    // Qt shows the modified mark in place of [*]; without that placeholder setWindowModified would
    // have no visible effect.
    setWindowTitle(QStringLiteral("Tql Studio - %1[*] (\"%2\")").arg(base, title));
}

void TqlStudio::on_widgetScripts_documentsChanged(bool yes)
{
    setChanged(yes);
}

void TqlStudio::on_actionAbout_triggered()
{
    showAbout();
}

void TqlStudio::on_actionSave_all_scripts_triggered()
{
    widgetScripts->saveAllScripts();
}

void TqlStudio::on_actionDownload_assembly_triggered() {}

// Also runs when the file watcher reports a change; the reported path is dropped and the form file
// named in the project record is loaded.
void TqlStudio::on_actionReload_triggered()
{
    loadFile(TQRuntime::instance()->project.uiFile);
}

void TqlStudio::on_actionNew_script_triggered()
{
    TQL::ServerProject &project = TQRuntime::instance()->project;
    // Only an open project that has no main script yet gets a script file named after it.
    // Otherwise the new script is a plain tab and the project record stays untouched.
    if (currentFile().isEmpty() || !project.mainScript.isEmpty()) {
        widgetScripts->newScript();
        return;
    }
    const QFileInfo info(currentFile());
    // For /p/shop.tqproj this gives /p/shop.qs. baseName stops at the first dot, so
    // /p/shop.v2.tqproj gives the same path.
    const QString path = info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral(".qs");
    if (QFileInfo::exists(path)) {
        // The project's script file exists already (its entry was removed
        // from the list): it is opened, never overwritten with an empty one.
        widgetScripts->loadFile(relative(path));
    } else {
        widgetScripts->newScript();
        widgetScripts->saveCurrentScriptTo(path);
    }
    // Both branches rely on the script being the current tab by now, since its path is taken from
    // there.
    if (project.addScriptFile(widgetScripts->currentFile()))
        emit TqlStudioCore::instance()->projectChanged();
}

void TqlStudio::on_actionAdd_script_to_project_triggered()
{
    if (TQRuntime::instance()->project.addScriptFile(widgetScripts->currentFile()))
        emit TqlStudioCore::instance()->projectChanged();
}

void TqlStudio::on_actionPreferences_triggered()
{
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, widgetScripts->editor()->editorFont(), this, tr("Select editor font"));
    if (ok)
        widgetScripts->editor()->setEditorFont(font);
}

void TqlStudio::on_objectTree_propertyDoubleClicked(QStringList path)
{
    widgetScripts->insertText(path.join(QLatin1Char('.')));
    widgetScripts->editor()->centerCursor();
    widgetScripts->editor()->setFocus();
}

void TqlStudio::on_objectTree_commandDoubleClicked(TQL::Command cmd)
{
    const QString arguments = cmd.argumentNames.join(QStringLiteral(", "));
    // The flags are tested separately, so a command that has both inserts a handler and a call.
    // For the path form, button1 and the name clicked without arguments, the handler head is
    // "function on_form_button1_clicked()" and the call "form.button1.clicked()".
    if (cmd.flags & TQL::Input)
        widgetScripts->insertEvent(QStringLiteral("function on_%1_%2(%3)")
                                       .arg(cmd.objectPath.join(QLatin1Char('_')), cmd.name, arguments));
    if (cmd.flags & TQL::Output)
        widgetScripts->insertFunction(
            QStringLiteral("%1.%2(%3)").arg(cmd.objectPath.join(QLatin1Char('.')), cmd.name, arguments));
    widgetScripts->editor()->centerCursor();
    widgetScripts->editor()->setFocus();
}

void TqlStudio::currentScriptChanged(QString path)
{
    treeProject->setCurrentFile(path);
}

void TqlStudio::watchUI()
{
    // Old watches go first, so only the current form file is watched. Calling this again also
    // renews a watch that Qt dropped because the file was removed or renamed.
    noWatchUI();
    const QString ui = TQRuntime::instance()->project.uiFile;
    if (!ui.isEmpty() && QFileInfo::exists(ui))
        m_watcher.addPath(ui);
}

void TqlStudio::noWatchUI()
{
    const QStringList files = m_watcher.files();
    // Qt prints a warning when asked to remove an empty list.
    if (!files.isEmpty())
        m_watcher.removePaths(files);
}

QString TqlStudio::errorHtml(int line, const QString &file, const QString &message, const QString &stack)
{
    // File, message and stack may come from a remote server: escaped, so
    // they can add no markup and no links; the one link is built here.
    const QString place = file.toHtmlEscaped() + QLatin1Char(':') + QString::number(line);
    // Line breaks become tags only after escaping; in the other order the tags would be escaped
    // and shown as text.
    QString trace = stack.trimmed().toHtmlEscaped();
    trace.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // The link target is file and line, such as main.qs:12. All three texts go into one arg call,
    // so a "%2" inside a message is not taken for a placeholder.
    return QStringLiteral(
               "<html><body><a href=\"%1\"><span style=\"text-decoration: underline; color:#0000ff;\">%1"
               "</span></a> %2<br>%3</body></html>")
        .arg(place, message.toHtmlEscaped(), trace);
}

void TqlStudio::scriptError(int line, QString file, QString message, QString stack)
{
    // The raw line and file are passed beside the HTML, which holds them only in escaped form.
    widgetScripts->scriptError(line, file, errorHtml(line, file, message, stack));
    emit TqlStudioCore::instance()->stopTest();
}

void TqlStudio::on_actionEdit_with_Qt_Designer_triggered()
{
    widgetForm->editForm();
}

void TqlStudio::on_actionDevice_streams_triggered()
{
    TQL::ServerProject &project = TQRuntime::instance()->project;
    // The dialog lives as long as the window, so it is refilled at each opening and cancelled
    // edits do not come back. The project record changes only on acceptance.
    m_streamsDialog->setDeviceStreams(project.deviceParameters);
    if (m_streamsDialog->exec() != QDialog::Accepted)
        return;
    project.deviceParameters = m_streamsDialog->deviceStreams();
    saveProject();
}

void TqlStudio::on_actionUpload_assembly_triggered()
{
    QByteArray package;
    // The package comes back through the pointer; if it stays empty, no dialog opens.
    requestBAF(&package);
    if (!package.isEmpty()) {
        UploadDialog dialog;
        dialog.exec(package);
    }
}

void TqlStudio::on_actionTest_with_form_triggered()
{
    // The engine is given the project record, not the editor's tabs, so edits have to be on disk
    // before the run.
    widgetScripts->saveAllScripts();
    if (!widgetForm->loadForTest())
        return;
    TQRuntime *runtime = TQRuntime::instance();
    runtime->testMode = true;
    runtime->serverData.resourceDir = QDir::currentPath() + QStringLiteral("/res");
    const TQL::ServerProject &project = runtime->project;
    // The connection was configured when the project opened; it is read
    // again only when the project names its model file.
    if (!project.cmFile.isEmpty() && QFileInfo::exists(project.cmFile))
        runtime->connection.loadFromCMFile(project.cmFile);
    // The order matters: objects, form, connection and variables are handed over before prepare,
    // and the scripts that use them are loaded last.
    m_engine.createBlockObjects();
    m_engine.assignForm(widgetForm->testForm());
    m_engine.assignConnection(&runtime->connection);
    m_engine.assignVariables(variables());
    m_engine.prepare();
    // Completion is refreshed only now, when the objects of this run exist.
    widgetScripts->editor()->setBlockObjects();
    widgetScripts->editor()->updateACObjects();
    widgetScripts->clearError();
    runtime->connection.startAllThreadedReads();
    m_engine.loadFromProject(project);
    if (m_engine.start()) {
        widgetForm->startTest();
        m_engine.started();
    } else {
        // The threaded reads are already running at this point, so a failed start needs the full
        // stop as well.
        emit TqlStudioCore::instance()->stopTest();
    }
}

void TqlStudio::stopTest()
{
    TQRuntime *runtime = TQRuntime::instance();
    // Reads end before their devices are closed, and the engine lets go of the test form before
    // the form view ends the test. The engine is removed only if it is the one registered in the
    // runtime.
    runtime->connection.stopAllThreadedReads();
    for (NBIODevice *device : runtime->connection.boundedDevices())
        device->close();
    // Idle (an error of a remote server, a second stop): nothing to remove.
    if (runtime->jsEngine && runtime->scriptEngine == &m_engine)
        m_engine.remove();
    widgetForm->stopTest();
}
