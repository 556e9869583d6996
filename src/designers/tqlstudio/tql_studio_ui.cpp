/*
 * Builds the designer's main window in code: the script editor in the centre, the actions and
 * menus, and the docks around it. Small helpers make icons, actions and docks in one uniform way,
 * and setupUi calls them in dependency order, actions before the menus that list them and docks
 * before they are resized. The object names are part of the contract: Qt uses them to save and
 * restore the dock layout, and its by-name connection matches them with slots such as
 * on_actionBuild_assembly_triggered. Only four actions are connected explicitly, at the end.
 */
#include "tql_studio_ui.h"

#include "form_widget.h"
#include "project_tree.h"
#include "server_manager.h"
#include "serverscriptedit.h"
#include <kel/clineedit.h>
#include <kel/emainwindow.h>
#include <kel/logview.h>
#include <shared/objecttree.h>

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Outside any namespace, as Q_INIT_RESOURCE requires.
void loadStudioIcons()
{
    // The static initialiser runs the lambda once, however often the function is called.
    // Q_INIT_RESOURCE makes sure the icons are registered even when they are linked from a static
    // library, where the linker could otherwise drop them.
    static const bool done = [] {
        Q_INIT_RESOURCE(tqlstudio);
        return true;
    }();
    (void)done;
}

namespace {
// A wrong path raises no error: the icon simply shows no picture.
QIcon icon(const char *path)
{
    return QIcon(QLatin1String(path));
}

// The window becomes the action's parent and deletes it. Without a shortcut argument the key
// sequence is empty, which means none. A shortcut works only once the action has been added to a
// widget, here through the menus.
QAction *action(QMainWindow *window, const char *name, const QString &text, const char *iconPath,
                const QKeySequence &shortcut = QKeySequence())
{
    auto *a = new QAction(icon(iconPath), text, window);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(shortcut);
    return a;
}

// Wraps content in a holder widget inside a new dock and adds the dock to the given area. The
// caller passes a single widget, or a layout already filled with several and a null content, as
// the Variables dock does.
EDockWidget *dock(QMainWindow *window, const char *name, const QString &title, const char *iconPath,
                  Qt::DockWidgetArea area, QWidget *content, bool margins, QBoxLayout *layout = nullptr)
{
    auto *d = new EDockWidget(title, window);
    // QMainWindow finds docks by this name when it restores a saved layout, so renaming one loses
    // its stored place.
    d->setObjectName(QLatin1String(name));
    d->setWindowIcon(icon(iconPath));
    auto *holder = new QWidget(d);
    if (!layout)
        layout = new QHBoxLayout;
    // Installing the layout gives the holder ownership of it and of widgets already in it. Content
    // added below is adopted the same way, which is why the callers create their widgets without a
    // parent.
    holder->setLayout(layout);
    if (!margins)
        layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    d->setWidget(holder);
    window->addDockWidget(area, d);
    return d;
}
}  // namespace

// Icons are registered first, since every later step uses them. The public members are set here,
// so nothing may touch them before this has run.
void Ui_TqlStudio::setupUi(QMainWindow *window)
{
    loadStudioIcons();
    // A name the caller has already given to the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("TqlStudio"));
    window->resize(1149, 687);
    window->setWindowIcon(icon(":/icons/MH_designer.png"));
    window->setDockNestingEnabled(true);
    window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                           | QMainWindow::AllowTabbedDocks);
    // Qt replaces "[*]" with an asterisk while the window is marked as modified, so a new title
    // must keep this placeholder.
    window->setWindowTitle(QObject::tr("Tql Studio () [*]"));

    centerWidget = new QWidget(window);
    centerWidget->setObjectName(QStringLiteral("centerWidget"));
    auto *layoutMain = new QVBoxLayout(centerWidget);
    layoutMain->setObjectName(QStringLiteral("layoutMain"));
    widgetScripts = new ServerScriptEdit(centerWidget);
    widgetScripts->setObjectName(QStringLiteral("widgetScripts"));
    layoutMain->addWidget(widgetScripts);
    window->setCentralWidget(centerWidget);

    // The object names follow the member names; the window's on_..._triggered slots are spelled
    // after them, so a rename has to be made in both places.
    actionNew = action(window, "actionNew", QObject::tr("New project"), ":/icons/document-new.png");
    actionOpen = action(window, "actionOpen", QObject::tr("Open project ..."), ":/icons/document-open.png");
    actionSave_project_as = action(window, "actionSave_project_as", QObject::tr("Save project as ..."),
                                   ":/icons/document-save-as.png");
    actionLoad_assembly =
        action(window, "actionLoad_assembly", QObject::tr("Load assembly ..."), ":/icons/document-open.png");
    actionExtract_assembly = action(window, "actionExtract_assembly", QObject::tr("Extract assembly ..."),
                                    ":/icons/document-open-recent.png");
    actionBuild_assembly = action(window, "actionBuild_assembly", QObject::tr("Build assembly ..."),
                                  ":/icons/database.png", QKeySequence(QStringLiteral("Ctrl+B")));
    actionUpload_assembly = action(window, "actionUpload_assembly", QObject::tr("Upload assembly ..."),
                                   ":/icons/run-build-install-root.png");
    actionDownload_assembly = action(window, "actionDownload_assembly", QObject::tr("Download assembly ..."),
                                     ":/icons/document-save-as.png");
    actionDownload_assembly->setToolTip(QObject::tr("Download assembly"));
    actionExit = action(window, "actionExit", QObject::tr("Exit"), ":/icons/application-exit.png");
    actionNew_script =
        action(window, "actionNew_script", QObject::tr("New script"), ":/icons/document-new.png");
    // The usual Ctrl+O and Ctrl+S belong to scripts; opening and saving a project have no
    // shortcut. Each key sequence is used once here, because Qt triggers neither of two actions
    // that share one in the same window.
    actionOpen_script = action(window, "actionOpen_script", QObject::tr("Open script ..."),
                               ":/icons/document-open.png", QKeySequence(QStringLiteral("Ctrl+O")));
    actionSave_script = action(window, "actionSave_script", QObject::tr("Save script"),
                               ":/icons/document-save.png", QKeySequence(QStringLiteral("Ctrl+S")));
    actionSave_all_scripts =
        action(window, "actionSave_all_scripts", QObject::tr("Save all scripts"),
               ":/icons/document-save-all.png", QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    actionSave_script_as = action(window, "actionSave_script_as", QObject::tr("Save script as ..."),
                                  ":/icons/document-save-as.png", QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    actionSave_script_as->setIconText(QObject::tr("Save script as"));
    actionSave_script_as->setToolTip(QObject::tr("Save script as"));
    actionClose_script = action(window, "actionClose_script", QObject::tr("Close script"),
                                ":/icons/dialog-close.png", QKeySequence(QStringLiteral("Ctrl+W")));
    actionAdd_script_to_project = action(window, "actionAdd_script_to_project", QObject::tr("Add to project"),
                                         ":/icons/document-new.png");
    actionReload = action(window, "actionReload", QObject::tr("Reload"), ":/icons/view-refresh.png",
                          QKeySequence(QStringLiteral("Shift+F5")));
    actionEdit_with_Qt_Designer =
        action(window, "actionEdit_with_Qt_Designer", QObject::tr("Edit with Qt Designer"),
               ":/icons/designer-qt5.png", QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    actionConnection_editor = action(window, "actionConnection_editor", QObject::tr("Connection editor ..."),
                                     ":/icons/nbconnection.png");
    actionDevice_streams =
        action(window, "actionDevice_streams", QObject::tr("Device streams ..."), ":/icons/tql-devbench.png");
    actionTest_with_form = action(window, "actionTest_with_form", QObject::tr("Test with form"),
                                  ":/icons/quickopen.png", QKeySequence(QStringLiteral("F12")));
    actionPreferences =
        action(window, "actionPreferences", QObject::tr("Preferences ..."), ":/icons/configure.png");
    actionAbout = action(window, "actionAbout", QObject::tr("About ..."), ":/icons/tql_architect.png");

    mainMenu = new QMenuBar(window);
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    menuProject = mainMenu->addMenu(icon(":/icons/TQ-MH.png"), QObject::tr("Project"));
    menuProject->setObjectName(QStringLiteral("menuProject"));
    menuScript = mainMenu->addMenu(icon(":/icons/code-union.png"), QObject::tr("Script"));
    menuScript->setObjectName(QStringLiteral("menuScript"));
    menuEdit = mainMenu->addMenu(icon(":/icons/document-edit.png"), QObject::tr("Edit"));
    menuEdit->setObjectName(QStringLiteral("menuEdit"));
    menuHelp = mainMenu->addMenu(icon(":/icons/help-contents.png"), QObject::tr("Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    // Created with menuProject as its parent but placed in it only by addMenu below, between
    // opening and saving. It is left without entries here.
    menuOpen_recent = new QMenu(QObject::tr("Open recent"), menuProject);
    menuOpen_recent->setObjectName(QStringLiteral("menuOpen_recent"));
    menuOpen_recent->setIcon(icon(":/icons/document-open-recent.png"));
    menuProject->addAction(actionNew);
    menuProject->addAction(actionOpen);
    menuProject->addMenu(menuOpen_recent);
    menuProject->addAction(actionSave_project_as);
    menuProject->addSeparator();
    // Entries appear in the order in which they are added, so the separators group project files,
    // packages and exit.
    menuProject->addActions({actionLoad_assembly, actionExtract_assembly, actionBuild_assembly,
                             actionUpload_assembly, actionDownload_assembly});
    menuProject->addSeparator();
    menuProject->addAction(actionExit);
    menuScript->addActions({actionNew_script, actionOpen_script, actionSave_script, actionSave_all_scripts,
                            actionSave_script_as});
    menuScript->addSeparator();
    menuScript->addActions({actionClose_script, actionAdd_script_to_project});
    menuEdit->addActions(
        {actionReload, actionEdit_with_Qt_Designer, actionConnection_editor, actionDevice_streams});
    menuEdit->addSeparator();
    menuEdit->addAction(actionTest_with_form);
    menuEdit->addSeparator();
    menuEdit->addAction(actionPreferences);
    menuHelp->addAction(actionAbout);
    window->setMenuBar(mainMenu);

    // Has no parent yet; dock() puts it into a holder, which then owns it.
    logView = new LogView;
    logView->setObjectName(QStringLiteral("logView"));
    dockDebug = dock(window, "dockDebug", QObject::tr("Debug"), ":/icons/applications-engineering.png",
                     Qt::BottomDockWidgetArea, logView, true);

    objectTree = new ObjectTree;
    objectTree->setObjectName(QStringLiteral("objectTree"));
    dockBlocks = dock(window, "dockBlocks", QObject::tr("Object"), ":/icons/code-block.png",
                      Qt::LeftDockWidgetArea, objectTree, true);

    // This dock holds a row of controls above a list, so its layout is built by hand and handed to
    // dock() complete.
    auto *varLayout = new QVBoxLayout;
    auto *varRow = new QHBoxLayout;
    lineNewVar = new CLineEdit;
    lineNewVar->setObjectName(QStringLiteral("lineNewVar"));
    // The line names the variable "+" adds; it filters nothing.
    lineNewVar->setPlaceholderText(QObject::tr("Name of a new variable"));
    lineNewVar->setToolTip(QObject::tr("The name of the variable that \"+\" adds"));
    // The buttons get their parent later, when the finished layout is installed in the dock. The
    // enabled argument sets the starting state only.
    auto toolButton = [](const char *name, const char *iconPath, const QString &tip, bool enabled) {
        auto *b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setIcon(icon(iconPath));
        b->setToolTip(tip);
        b->setEnabled(enabled);
        return b;
    };
    buttonVarAdd = toolButton("buttonVarAdd", ":/icons/list-add.png", QObject::tr("New variable ..."), true);
    // Clone and remove act on selected variables, so both start disabled: the list is empty at
    // this point.
    buttonVarClone =
        toolButton("buttonVarClone", ":/icons/edit-copy.png", QObject::tr("Clone selected variables"), false);
    buttonVarDel = toolButton("buttonVarDel", ":/icons/edit-delete.png",
                              QObject::tr("Remove selected variables"), false);
    auto *nameLabel = new QLabel(QObject::tr("Name:"));
    nameLabel->setObjectName(QStringLiteral("labelNewVar"));
    nameLabel->setBuddy(lineNewVar);
    varRow->addWidget(nameLabel);
    varRow->addWidget(lineNewVar);
    varRow->addWidget(buttonVarAdd);
    varRow->addWidget(buttonVarClone);
    varRow->addWidget(buttonVarDel);
    varLayout->addLayout(varRow);
    treeVariables = new QTreeWidget;
    treeVariables->setObjectName(QStringLiteral("treeVariables"));
    // Several rows can be selected at once, which the clone and remove buttons need to work on
    // more than one variable.
    treeVariables->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeVariables->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeVariables->setAlternatingRowColors(false);
    treeVariables->setRootIsDecorated(false);
    // Setting four labels also gives the tree its four columns. Code that fills the rows depends
    // on this order: name 0, store duration 1, display name 2, description 3.
    treeVariables->setHeaderLabels({QObject::tr("Name"), QObject::tr("Store duration"),
                                    QObject::tr("Display name"), QObject::tr("Desciption")});
    varLayout->addWidget(treeVariables);
    // The content is null because varLayout already carries the widgets.
    dockWidget = dock(window, "dockWidget", QObject::tr("Variables"), ":/icons/code-variable.png",
                      Qt::LeftDockWidgetArea, nullptr, true, varLayout);

    // The form goes in without margins, so it can use the whole dock.
    widgetForm = new FormWidget;
    widgetForm->setObjectName(QStringLiteral("widgetForm"));
    dockForm = dock(window, "dockForm", QObject::tr("Form"), ":/icons/qt.png", Qt::RightDockWidgetArea,
                    widgetForm, false);
    treeProject = new ProjectTree;
    treeProject->setObjectName(QStringLiteral("treeProject"));
    dockProject = dock(window, "dockProject", QObject::tr("Project"), ":/icons/code-struct.png",
                       Qt::RightDockWidgetArea, treeProject, true);
    widgetServer = new ServerManager;
    widgetServer->setObjectName(QStringLiteral("widgetServer"));
    dockServer = dock(window, "dockServer", QObject::tr("Server"), ":/icons/local_device.png",
                      Qt::BottomDockWidgetArea, widgetServer, false);

    // Left to their own size hints, the docks leave the scripts a strip
    // about 190 pixels wide: the scripts get the room, the docks what
    // their lists need. A saved session puts back the user's own layout.
    window->resizeDocks({dockBlocks, dockForm}, {240, 300}, Qt::Horizontal);
    window->resizeDocks({dockDebug, dockServer}, {170, 170}, Qt::Vertical);

    // The string form of connect is needed because window is typed as a plain QMainWindow, which
    // does not declare newFile, openFile or saveAsFile. The slots are looked up at run time in the
    // real class, so a misspelt name gives a warning on start and a dead menu entry, not a build
    // error.
    QObject::connect(actionNew, SIGNAL(triggered()), window, SLOT(newFile()));
    QObject::connect(actionOpen, SIGNAL(triggered()), window, SLOT(openFile()));
    QObject::connect(actionExit, SIGNAL(triggered()), window, SLOT(close()));
    QObject::connect(actionSave_project_as, SIGNAL(triggered()), window, SLOT(saveAsFile()));
}
