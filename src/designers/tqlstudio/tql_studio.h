#pragma once
// The server project designer's main window and the relay between its
// parts. The window opens a server project with its form, server data,
// variables, connection model and scripts, keeps the runtime's project
// record, builds and opens project packages and runs the project locally.

#include "tql_studio_ui.h"
#include <designer_tools/designer_mainwindow.h>
#include <kel/connectionedit.h>
#include <kel/connectioneditdialog.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqassembly.h>
#include <shared/tqlobject.h>

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QPointer>

class DeviceStreamsDialog;
class ServerScriptEdit;
class VariableDurationDialog;

// The process-wide relay between the main window, the project tree, the
// form view and the script tabs.
class TqlStudioCore : public QObject
{
    Q_OBJECT

public:
    static TqlStudioCore *instance();

    QPointer<ServerScriptEdit> scriptEdit;

signals:
    void projectChanged();
    void loadFile(QString path);
    void loadScript(QString path);
    void saveProject();
    void stopTest();

private:
    TqlStudioCore() = default;
};

class TqlStudio : public DesignerMainWindow, public Ui::TqlStudio
{
    Q_OBJECT

public:
    explicit TqlStudio(QWidget *parent = nullptr);
    ~TqlStudio() override;

    void reset(bool full) override;
    bool load(const QString &path) override;
    bool save(const QString &path) override;
    void loadingSession(QNBConfig &config) override;
    void savingSession(QNBConfig &config) override;
    QString loadFilter() override;
    QString saveFilter() override;
    void procArguments(const QStringList &arguments) override;

    void loadFiles(const QStringList &paths);
    void loadDB(const QString &path);
    void loadCM(const QString &path);
    void addDevices();
    void loadVAR(const QString &path);
    void saveVAR(const QString &path);
    QList<TQL::ScriptVariable> variables() const;
    QStringList variableNames() const;
    // Unpacks a package to open it (the window's package object keeps the
    // files until the next one).
    QStringList unpackPackage(const QString &path);
    // Copies the unpacked files changed since into the user's data folder
    // ("unpacked/<time>") before they go; the copies' paths.
    QStringList keepEditedUnpacked();
    // Writes the project package of the open project to target; false when
    // it could not be written. *note: why not, or what the package lacks
    // (empty when nothing is to be said).
    bool makeAssembly(const QString &target, QString *note = nullptr);
    // A line in the designer's log (the "Debug" dock, brought to front).
    void report(const QString &text);

    ConnectionEdit &connectionEdit() { return m_connectionEdit; }
    ConnectionEditDialog *connectionEditDialog() const { return m_connectionDialog; }
    TQLScriptEngine &scriptEngine() { return m_engine; }
    TQAssembly &assembly() { return m_assembly; }
    DeviceStreamsDialog *deviceStreamsDialog() const { return m_streamsDialog; }
    QMap<QString, TQL::Object> pluginObjects() const { return m_pluginObjects; }
    QStringList watchedFiles() const { return m_watcher.files(); }
    // The HTML the error bar shows for a script error.
    static QString errorHtml(int line, const QString &file, const QString &message, const QString &stack);

    // Keep texts of loaded variables that do not parse (warned once each).
    static bool keepTextParses(const QString &text);

private slots:
    void saveProject();
    void loadFile(QString path);
    void stopTest();
    void requestBAF(QByteArray *content);
    void on_widgetScripts_titleChangeRequest(QString title);
    void on_actionAbout_triggered();
    void on_actionNew_script_triggered();
    void on_actionSave_all_scripts_triggered();
    void on_actionReload_triggered();
    void on_actionEdit_with_Qt_Designer_triggered();
    void on_actionTest_with_form_triggered();
    void on_actionUpload_assembly_triggered();
    void on_actionDevice_streams_triggered();
    void on_actionConnection_editor_triggered();
    void on_actionLoad_assembly_triggered();
    void on_actionBuild_assembly_triggered();
    void on_actionExtract_assembly_triggered();
    void on_actionDownload_assembly_triggered();
    void on_actionPreferences_triggered();
    void on_actionAdd_script_to_project_triggered();
    void on_treeVariables_itemChanged(QTreeWidgetItem *item, int col);
    void on_treeVariables_itemClicked(QTreeWidgetItem *item, int col);
    void on_treeVariables_itemDoubleClicked(QTreeWidgetItem *item, int col);
    void on_treeVariables_itemSelectionChanged();
    void on_buttonVarAdd_clicked();
    void on_buttonVarDel_clicked();
    void on_buttonVarClone_clicked();
    void on_widgetScripts_documentsChanged(bool yes);
    void on_objectTree_propertyDoubleClicked(QStringList path);
    void on_objectTree_commandDoubleClicked(TQL::Command cmd);
    void currentScriptChanged(QString path);
    void watchUI();
    void noWatchUI();
    void scriptError(int line, QString file, QString message, QString stack);
    void variablesChanged();

private:
    void addVariableRow(const TQL::ScriptVariable &variable);
    // Why the name cannot be that of a variable (item's, or a new one's:
    // null): empty, not an identifier, taken; empty when it can.
    QString variableNameProblem(QTreeWidgetItem *item, const QString &name) const;
    bool checkVariableName(QTreeWidgetItem *item, const QString &name);
    QString relative(const QString &path) const;

    ConnectionEdit m_connectionEdit;
    // The user's editor of the model; the model itself stays in the builder.
    ConnectionEditDialog *m_connectionDialog;
    VariableDurationDialog *m_durationDialog;
    DeviceStreamsDialog *m_streamsDialog;
    QFileSystemWatcher m_watcher;
    TQLScriptEngine m_engine;
    TQAssembly m_assembly;
    QMap<QString, TQL::Object> m_pluginObjects;
    // The variables as last read from or written to the variables file: a
    // table equal to them writes nothing.
    QList<TQL::ScriptVariable> m_storedVariables;
    QString m_storedVarPath;
    // A variables file that held something but did not read: it is moved
    // aside before the first write, never overwritten.
    QString m_unreadVarPath;
    QHash<QString, QPair<QDateTime, qint64>> m_unpackedStamps;  // as unpacked
    bool m_loading = false;
    bool m_fillingVariables = false;
};
