#pragma once
// The main window's widgets, menus, actions and docks, built in code.
// Object names are those the window's slots are connected by.

#include <QString>

class CLineEdit;
class EDockWidget;
class FormWidget;
class LogView;
class ObjectTree;
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class ProjectTree;
class ServerManager;
class ServerScriptEdit;

// Makes the designer's own pictures (":/icons/...") available; they live
// in this static library, which a program only keeps when asked. Any
// number of calls.
void loadStudioIcons();

class Ui_TqlStudio
{
public:
    QWidget *centerWidget = nullptr;
    ServerScriptEdit *widgetScripts = nullptr;
    QMenuBar *mainMenu = nullptr;
    QMenu *menuProject = nullptr;
    QMenu *menuOpen_recent = nullptr;
    QMenu *menuScript = nullptr;
    QMenu *menuEdit = nullptr;
    QMenu *menuHelp = nullptr;

    QAction *actionNew = nullptr;
    QAction *actionOpen = nullptr;
    QAction *actionSave_project_as = nullptr;
    QAction *actionLoad_assembly = nullptr;
    QAction *actionExtract_assembly = nullptr;
    QAction *actionBuild_assembly = nullptr;
    QAction *actionUpload_assembly = nullptr;
    QAction *actionDownload_assembly = nullptr;
    QAction *actionExit = nullptr;
    QAction *actionNew_script = nullptr;
    QAction *actionOpen_script = nullptr;
    QAction *actionSave_script = nullptr;
    QAction *actionSave_all_scripts = nullptr;
    QAction *actionSave_script_as = nullptr;
    QAction *actionClose_script = nullptr;
    QAction *actionAdd_script_to_project = nullptr;
    QAction *actionReload = nullptr;
    QAction *actionEdit_with_Qt_Designer = nullptr;
    QAction *actionConnection_editor = nullptr;
    QAction *actionDevice_streams = nullptr;
    QAction *actionTest_with_form = nullptr;
    QAction *actionPreferences = nullptr;
    QAction *actionAbout = nullptr;

    EDockWidget *dockDebug = nullptr;
    LogView *logView = nullptr;
    EDockWidget *dockBlocks = nullptr;
    ObjectTree *objectTree = nullptr;
    EDockWidget *dockWidget = nullptr;
    CLineEdit *lineNewVar = nullptr;
    QToolButton *buttonVarAdd = nullptr;
    QToolButton *buttonVarClone = nullptr;
    QToolButton *buttonVarDel = nullptr;
    QTreeWidget *treeVariables = nullptr;
    EDockWidget *dockForm = nullptr;
    FormWidget *widgetForm = nullptr;
    EDockWidget *dockProject = nullptr;
    ProjectTree *treeProject = nullptr;
    EDockWidget *dockServer = nullptr;
    ServerManager *widgetServer = nullptr;

    // Builds everything onto the window; slots named on_<object>_<signal>
    // are connected afterwards by the window (connectSlotsByName).
    void setupUi(QMainWindow *window);
};

namespace Ui {
class TqlStudio : public Ui_TqlStudio
{};
}  // namespace Ui
