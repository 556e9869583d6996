/*
 * Hosts the plug-ins' editors by moving parts of their windows in and out of this one. The
 * constructor creates every editor up front and records its central widget, docks and menus;
 * assignEditor() then does all the switching, for a new document, a loaded one and the shutdown
 * alike. m_current points at the active record, and saving, resetting and the device events go
 * through it, doing nothing while it is null. Closing first puts the borrowed parts back and then
 * deletes the editors' windows, with the plug-in loader going last.
 */
#include "tql_devbench.h"

#include <device_widget/devicewidget.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <kel/ribbon.h>
#include <shared/tqblockwidgetbase.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>

// Outside any namespace, as Q_INIT_RESOURCE requires: the window's icons
// live in its library's resources.
static void initDevbenchResources()
{
    Q_INIT_RESOURCE(devbench);
}

const char TqlDevbench::SessionFile[] = "session_tql_devbench";

TqlDevbench::Editor TqlDevbench::Editor::make(TQBlockWidgetBase *editor)
{
    Editor record;
    record.editor = editor;
    record.widget = editor->widget();
    if (!record.widget)
        return record;
    record.central = record.widget;
    // Only a main window is taken apart. Any other widget is shown whole, with `central` equal to
    // `widget` and no docks or menus.
    if (auto *window = qobject_cast<QMainWindow *>(record.widget)) {
        record.central = window->centralWidget();
        record.docks = window->findChildren<QDockWidget *>();
        // The area is noted while the dock is still in its own window; assignEditor() needs it for
        // each move, in both directions.
        for (QDockWidget *dock : qAsConst(record.docks))
            dock->setProperty("_area_", int(window->dockWidgetArea(dock)));
        record.actions = window->menuBar()->actions();
    }
    return record;
}

TqlDevbench::TqlDevbench(QSingleApplication *single, QWidget *parent)
    : DesignerMainWindow(single, QStringLiteral("TqlDevbench"), KEL::userPath(0, QLatin1String(SessionFile)),
                         EveryDocument, parent)
    , NBObject(QString())
    , m_loader(new TQPluginsLoader)
{
    registerClass(QStringLiteral("TqlDevbench"));
    initDevbenchResources();
    setupUi(this);
    setObjectName(QStringLiteral("TqlDevbench"));
    setRecentMenu(menuOpen_recent);
    // The device widget moves to the status bar, which leaves layoutCenter to the active editor's
    // central widget.
    layoutCenter->removeWidget(widgetDevice);
    mainStatusBar->addPermanentWidget(widgetDevice, 1);
    connect(actionNew, &QAction::triggered, this, &TqlDevbench::newFile);
    connect(actionOpen, &QAction::triggered, this, &TqlDevbench::openFile);
    connect(actionSave, &QAction::triggered, this, [this] { saveFile(); });
    connect(actionSave_as, &QAction::triggered, this, &TqlDevbench::saveAsFile);
    connect(actionExit, &QAction::triggered, this, &TqlDevbench::close);
    connect(actionAbout, &QAction::triggered, this, &TqlDevbench::showAbout);
    loadSession();

    // The menu must exist before createEditors(), which adds an entry to it for each editor.
    m_newFor = new QMenu(this);
    createEditors();
    actionNew_for->setMenu(m_newFor);
    m_ribbon = new Ribbon(this);
    m_ribbon->init();
}

TqlDevbench::~TqlDevbench()
{
    // After an accepted close this finds no widgets left to delete. The loader is deleted at the
    // end because the active editor, made by a plug-in, is still called here to save its session.
    releaseEditors();
    saveSession();
    session().clear(true);
    m_current = nullptr;
    m_editors.clear();
    delete m_loader;
}

void TqlDevbench::createEditors()
{
    m_loader->loadPlugins();
    QStringList patterns;
    QStringList filters;
    const QList<TQPluginsLoader::PluginInfo> plugins = m_loader->getPlugins(TQPluginBase::Block);
    for (const TQPluginsLoader::PluginInfo &info : plugins) {
        auto *plugin = qobject_cast<TQPluginBaseBlock *>(info.plugin);
        if (!plugin)
            continue;
        TQBlockWidgetBase *editor = plugin->createEditor();
        if (!editor)
            continue;
        editor->plugin = plugin;
        editor->deviceWidget = widgetDevice;
        // Taken before the append, so it is the new record's position; the extension map and the
        // menu entry both refer to the editor by it.
        const int index = m_editors.size();
        // m_current points at an element of this list, so the list is filled only here and cleared
        // only after the destructor has reset m_current.
        m_editors.append(Editor::make(editor));
        connect(editor->changeNotifier, &TQBlockWidgetBaseInterface::changed, this, &TqlDevbench::changed);
        const QString extension = editor->fileExtension();
        const QString key = extension.toLower();
        if (!extension.isEmpty()) {
            // "Abc" and "abc" give the same key, so the second plug-in loses the extension; it
            // still gets its "New for" entry below.
            if (m_extensions.contains(key)) {
                qDebug() << "Extension" << extension << "conflict," << plugin->name() << "ignored";
            } else {
                m_extensions.insert(key, index);
                patterns.append(QStringLiteral("*.") + extension);
                filters.append(tr("%1(*.%2)").arg(plugin->name(), extension));
            }
        }
        QAction *entry = m_newFor->addAction(plugin->name() + QStringLiteral(" ..."));
        entry->setShortcut(QKeySequence());
        entry->setProperty("_index", index);
        connect(entry, &QAction::triggered, this,
                [this, entry] { newFor(entry->property("_index").toInt()); });
    }
    // Plug-ins P and Q with extensions a and b give "All(*.a *.b);;P(*.a);;Q(*.b)"; without any
    // extension only "All()" is left.
    m_loadFilter = filters.join(QStringLiteral(";;"));
    if (!m_loadFilter.isEmpty())
        m_loadFilter.prepend(QStringLiteral(";;"));
    m_loadFilter.prepend(QStringLiteral("%1(%2)").arg(tr("All"), patterns.join(QLatin1Char(' '))));
}

int TqlDevbench::currentIndex() const
{
    for (int i = 0; i < m_editors.size(); ++i)
        if (&m_editors.at(i) == m_current)
            return i;
    return -1;
}

void TqlDevbench::newFor(int index)
{
    // The index is checked first, so a wrong one does not bring up the question about saving.
    if (index < 0 || index >= m_editors.size() || !maybeSave())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The editor is switched before reset(), which works on whichever editor is active.
    assignEditor(index);
    reset(false);
    QApplication::restoreOverrideCursor();
}

// Takes the old editor's parts out, then puts the new one's in. An index out of range, not just a
// negative one, leaves no editor active and the save actions disabled.
void TqlDevbench::assignEditor(int index)
{
    Editor *next = index >= 0 && index < m_editors.size() ? &m_editors[index] : nullptr;
    actionSave->setEnabled(next != nullptr);
    actionSave_as->setEnabled(next != nullptr);
    if (m_current) {
        // Choosing the active editor again only saves its session; its widgets stay in place and
        // its session is not loaded again.
        m_current->editor->saveSession();
        if (next == m_current)
            return;
        if (m_current->central) {
            layoutCenter->removeWidget(m_current->central);
            m_current->central->hide();
        }
        // The docks go back to their own window, which keeps them hidden
        // until the editor is chosen again.
        auto *window = qobject_cast<QMainWindow *>(m_current->widget);
        for (QDockWidget *dock : qAsConst(m_current->docks)) {
            removeDockWidget(dock);
            if (window)
                window->addDockWidget(Qt::DockWidgetArea(dock->property("_area_").toInt()), dock);
        }
        for (QAction *action : qAsConst(m_current->actions))
            menuBar()->removeAction(action);
    }
    m_current = next;
    if (!m_current) {
        // The ribbon lets go of the menus taken out.
        m_ribbon->init();
        return;
    }
    // Device events reach only the active editor, so one that was inactive may have missed a
    // change and is told the present state.
    if (widgetDevice->isOpened())
        m_current->editor->deviceOpened();
    else
        m_current->editor->deviceClosed();
    if (m_current->central) {
        layoutCenter->addWidget(m_current->central);
        m_current->central->show();
    }
    for (QDockWidget *dock : qAsConst(m_current->docks)) {
        addDockWidget(Qt::DockWidgetArea(dock->property("_area_").toInt()), dock);
        dock->show();
    }
    // Each menu is inserted before Help, which keeps the editor's own order and leaves Help behind
    // them.
    for (QAction *action : qAsConst(m_current->actions))
        menuBar()->insertAction(menuHelp->menuAction(), action);
    // Runs after the menus have changed, so that the ribbon is set up from the new set.
    m_ribbon->init();
    m_current->editor->loadSession();
}

void TqlDevbench::setTitle(const QString &name)
{
    // Qt replaces "[*]" with an asterisk while the window is marked as modified, and with nothing
    // otherwise.
    setWindowTitle(tr("Devbench - %1[*]").arg(name));
}

// The argument makes no difference here. The current file name is emptied, so the new document is
// not tied to the previous one's file.
void TqlDevbench::reset(bool)
{
    if (!m_current)
        return;
    m_current->editor->reset();
    setWindowTitle(tr("Devbench - Untitled[*]"));
    setChanged(false);
    setCurrentFile(QString());
}

bool TqlDevbench::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // completeSuffix() takes everything after the first dot: "x.Tar.Gz" is looked up as "tar.gz".
    const QString extension = QFileInfo(path).completeSuffix().toLower();
    // Checked before the switch, so an unknown extension leaves the active editor and its document
    // alone.
    if (!m_extensions.contains(extension)) {
        QMessageBox::critical(this, tr("Devbench"),
                              tr("Can`t find plugin for extension \"%1\"!").arg(extension), QMessageBox::Ok);
        return false;
    }
    const QByteArray data = file.readAll();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The map holds only valid indexes, so m_current is set once this returns.
    assignEditor(m_extensions.value(extension));
    const bool loaded = m_current->editor->load(data);
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        // The window's file stays the one it had, so a later save cannot
        // write over a document this editor could not read.
        qWarning().noquote() << "[TqlDevbench::load] Error: the editor can`t read" << path;
        return false;
    }
    setTitle(QFileInfo(path).fileName());
    setChanged(false);
    setCurrentFile(path);
    return true;
}

bool TqlDevbench::save(const QString &path)
{
    if (!m_current)
        return false;
    // Written aside and put in place when complete: a full disk leaves the
    // old document as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = m_current->editor->save();
    // commit() runs only after a complete write. On either failure the temporary file is dropped
    // and the title, changed mark and file name stay as they were.
    if (file.write(data) != data.size() || !file.commit()) {
        qWarning().noquote() << "[TqlDevbench::save] Error: can`t write" << path << "-" << file.errorString();
        return false;
    }
    setTitle(QFileInfo(path).fileName());
    setChanged(false);
    setCurrentFile(path);
    return true;
}

void TqlDevbench::loadingSession(QNBConfig &config)
{
    // The list is stored as a single value, so this separator must match the one savingSession()
    // joins with.
    setRecentFiles(config.value(QStringLiteral("recent_files")).split(QNBConfig::ListSeparator));
}

void TqlDevbench::savingSession(QNBConfig &config)
{
    config.setValue(QStringLiteral("recent_files"), recentFiles().join(QNBConfig::ListSeparator),
                    QStringLiteral("l"), false);
}

QString TqlDevbench::loadFilter()
{
    return m_loadFilter;
}

QString TqlDevbench::saveFilter()
{
    if (!m_current)
        return QString();
    return tr("%1(*.%2)").arg(m_current->editor->plugin->name(), m_current->editor->fileExtension());
}

void TqlDevbench::closeEvent(QCloseEvent *event)
{
    // The base class decides first whether the window may close; if it refuses, the editors stay
    // usable.
    DesignerMainWindow::closeEvent(event);
    if (event->isAccepted())
        releaseEditors();
}

void TqlDevbench::releaseEditors()
{
    // Saves the active editor's session and sends its docks and menus home before any window is
    // deleted.
    assignEditor(-1);
    for (Editor &record : m_editors) {
        if (!record.widget)
            continue;
        // The central widget shown here goes back to its window first, so
        // that the window deletes it with everything else of its own.
        if (record.central && record.central != record.widget)
            static_cast<QMainWindow *>(record.widget)->setCentralWidget(record.central);
        delete record.widget;
        // Cleared so that the second call, from the destructor after a close, skips this record.
        record.widget = nullptr;
        record.central = nullptr;
        record.docks.clear();
        record.actions.clear();
    }
}

// Qt connects this slot and the next two by name in setupUi(), so renaming them or widgetDevice
// breaks the link without a compile error.
void TqlDevbench::on_widgetDevice_opened()
{
    if (m_current)
        m_current->editor->deviceOpened();
}

void TqlDevbench::on_widgetDevice_closed()
{
    if (m_current)
        m_current->editor->deviceClosed();
}

void TqlDevbench::on_widgetDevice_readed(QByteArray data)
{
    // Data that arrives while no editor is active is dropped, not kept for the next one.
    if (m_current)
        m_current->editor->deviceReaded(data);
}
