#pragma once
// The system designer's main window: the block scheme of the open project
// with the device types to drag onto it, the project properties, the undo
// history, the selected block's object, the scheme check's findings and
// the plug-ins' project properties, and the secondary windows. It keeps
// the scheme file (".tql", version 1 written, version 0 read), creates and
// switches projects, and carries the two exports.
//
// Scheme file, version 1: the 32-bit header 0xAB000001, then one byte
// array holding a chunk stream of 1 the scheme bytes, 2 the view's
// transform, 3 the scene point at the viewport's centre. Version 0 has no
// header: the byte array's chunks are 1 the view data, 2 the transform, 3
// the centre, 4 the project properties. The scheme bytes (also the undo
// history's states) are a chunk stream of 1 the view data and 2 the
// project properties.

#include "block_properties.h"
#include "bus_properties.h"
#include "database_window.h"
#include "export_to_pdf.h"
#include "external_database.h"
#include "help_window.h"
#include "plugins_window.h"
#include "preferences_window.h"
#include "ui_tql_architect.h"

#include <kel/emainwindow.h>
#include <kel/qnbconfig.h>

#include <QFileInfo>
#include <QPointer>

class DrawTools;
class QVariantEdit;
class Ribbon;

class TQDesigner : public EMainWindow, private Ui::TQDesigner
{
    Q_OBJECT

public:
    explicit TQDesigner(QWidget *parent = nullptr);
    ~TQDesigner() override;

    void reset(bool full) override;
    bool load(const QString &path) override;
    bool save(const QString &path) override;
    void loadingSession(QNBConfig &config) override;
    void savingSession(QNBConfig &config) override;
    QString loadFilter() override;
    QString saveFilter() override;

    // Asks for a project name (proposal preset, the answer trimmed) and
    // makes that project current; false when cancelled, empty, no plain
    // folder name or an overwrite is refused. existing: whether the chosen
    // project was there already.
    bool newProject(const QString &proposal, bool *existing = nullptr);
    void checkAllowEditDB();

    // For tests and the session: the form's widgets.
    TQDesignerView *schemeView() const { return blockView; }
    QTreeWidget *typeTree() const { return treeBlocks; }
    HistoryView *history() const { return historyView; }
    PropertiesEditor *projectProperties() const { return propertiesProject; }
    QLineEdit *typeFilter() const { return lineFilterBlocks; }
    QAction *databaseAction() const { return actionEdit_database; }
    QAction *removeAction() const { return actionRemove; }
    QDockWidget *objectDock() const { return dockObject; }
    TQDesignerDatabase *database() { return &databaseWindow; }

    // The window's Save keeps its meaning beside saveFile(QString).
    using EMainWindow::saveFile;

public slots:
    void loadFile(QString fp);
    void saveFile(QString fp);

private slots:
    void loadScheme_v0(QByteArray data);
    void loadScheme(QByteArray data);
    void saveScheme(QByteArray &data);
    int schemeVersion(QDataStream &s);
    void setTitle();
    void applyPreferences();
    void reloadDB();
    void filterBlocks();
    void selectionChanged();
    void generateKey();
    void decorChanged(QGraphicsItem *item);
    void addDecor(QGraphicsItem *item);
    void decorZChanged(QGraphicsItem *item);
    void editDatabaseBlock(int id);
    void editDatabaseBus(int id);

    void on_actionPreferences_triggered();
    void on_actionEdit_database_triggered();
    void on_actionReload_triggered();
    void on_actionLoaded_Plugins_triggered();
    void on_actionReveal_all_triggered();
    void on_actionEnable_resize_toggled(bool on);
    void on_actionContent_triggered();
    void on_actionGenerate_key_triggered();
    void on_actionGenerate_specification_triggered();
    void on_actionExport_to_PDF_triggered();
    void on_actionShow_project_in_file_manager_triggered();
    void on_actionAbout_TQL_triggered();
    void on_blockView_newBlockRequest(int id, int source, QPoint view_pos);
    void on_blockView_changedScheme();
    void on_blockView_blockDoubleClicked(BlockItem *block);
    void on_blockView_busDoubleClicked(BlockBusItem *bus);
    void on_blockView_schemeAction(BlockItemBase::Action action, QList<QGraphicsItem *> items);
    void on_propertiesProject_propertiesChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Empties the view for another scheme, keeping the draw tools' frame
    // off every item.
    void clearScheme();
    void setProjectProperties(const PropertyStorage &properties);
    // The scheme file and the project's device database as the runtime
    // hands them to plug-ins (the project designer's "-tql" and "-tql_db"),
    // relative to the scheme's folder; set whenever the window's scheme
    // gets its file, by opening or by saving.
    void setRuntimePaths(const QFileInfo &scheme);
    // The present state is the one saved or opened: the history keeps it
    // as its clean state and the title loses its mark.
    void markSaved();

    QNBConfig configuration;
    TQDesignerPreferences preferences;
    TQDesignerDatabase databaseWindow;
    TQDesignerPlugins pluginsWindow;
    HelpWindow helpWindow;
    BlockProperties blockProperties;
    BusProperties busProperties;
    ExportToPDF exportToPdf;
    DrawTools *drawTools = nullptr;
    Ribbon *ribbon = nullptr;
    // The project property row whose typing the present history step holds.
    QPointer<QVariantEdit> m_editedProperty;
    // Ends that step when the row's field loses the focus.
    QMetaObject::Connection m_focusWatch;
    QString lastPdfFile;
    QString lastSpecificationFile;
};
