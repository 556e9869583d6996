#pragma once
// The device workbench's window: it hosts, one at a time, the designer
// window of every block plug-in that has one, outside any scheme. The
// plug-in that serves a document is chosen by the document's extension
// (compared in lower case; the first plug-in to claim one keeps it), or by
// the "New for" entry the user picks. The active editor's central widget
// fills the window, its docks and menus join the window's, and the device
// connection widget in the status bar is the editor's device: its opened(),
// closed() and readed() go to the active editor.
//
// Documents are read and written whole by their editor. A save goes
// through a temporary file that replaces the document only when complete;
// a failed save or load keeps the window's file name and title. Before
// "New for", opening a file and closing, a changed document is offered
// for saving.
//
// The window owns the plug-in loader (and through it every plug-in) and
// the editors' windows, which it deletes when it closes. GUI thread only.

#include "ui_tql_devbench.h"

#include <designer_tools/designer_mainwindow.h>
#include <neb/nbobject.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <shared/tqpluginsloader.h>

class QDockWidget;
class QAction;
class Ribbon;
class TQBlockWidgetBase;

class TqlDevbench : public DesignerMainWindow, private Ui::TqlDevbench, public NBObject
{
    Q_OBJECT

public:
    // One hosted editor.
    struct Editor
    {
        TQBlockWidgetBase *editor = nullptr;
        QWidget *widget = nullptr;   // its top-level widget; deleted when the window closes
        QWidget *central = nullptr;  // what the window shows of it
        QList<QAction *> actions;    // its menu bar's menus
        QList<QDockWidget *> docks;  // each with its dock area in "_area_"

        static Editor make(TQBlockWidgetBase *editor);
    };

    // The session file's name in the per-user settings folder.
    static const char SessionFile[];

    // With the program's single-instance object (the first instance's).
    explicit TqlDevbench(QSingleApplication *single, QWidget *parent = nullptr);
    ~TqlDevbench() override;

    void reset(bool full) override;
    bool load(const QString &path) override;
    bool save(const QString &path) override;
    void loadingSession(QNBConfig &config) override;
    void savingSession(QNBConfig &config) override;
    QString loadFilter() override;
    QString saveFilter() override;

    // Makes the editor of that index active; a negative index leaves none.
    void assignEditor(int index);
    // The "New for" entry of an editor: it becomes active with a new document.
    void newFor(int index);

    const QList<Editor> &editors() const { return m_editors; }
    // The active editor's index, -1 without one.
    int currentIndex() const;
    QMenu *newForMenu() const { return m_newFor; }
    DeviceWidget *deviceWidget() const { return widgetDevice; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_widgetDevice_opened();
    void on_widgetDevice_closed();
    void on_widgetDevice_readed(QByteArray data);

private:
    void createEditors();
    // Takes the active editor out and deletes every editor's window.
    void releaseEditors();
    void setTitle(const QString &name);

    TQPluginsLoader *m_loader;  // owned; unloads the plug-ins as the window goes
    QList<Editor> m_editors;
    QMap<QString, int> m_extensions;  // lower-case extension to editor index
    QString m_loadFilter;
    Editor *m_current = nullptr;
    QMenu *m_newFor = nullptr;
    Ribbon *m_ribbon = nullptr;
};
