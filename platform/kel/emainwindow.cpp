/*
 * Runs the file commands of a document window around virtual hooks that do the actual reading and
 * writing. New, Open, a recent file and closing first pass through maybeSave, which can veto them;
 * opening and saving then go through openPath and savePath. These two touch the shared state (file
 * name, recent list, modified flag) after the hook has succeeded, so a failed load or save leaves
 * that state to the hook. Each change to the recent list rebuilds the attached menu.
 */
#include "emainwindow.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTabBar>

EMainWindow::EMainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    // The lambdas make virtual calls when the session emits, so a subclass's override runs
    // although the connection is made in this base constructor.
    connect(&m_session, &SessionManager::loading, this,
            [this](QNBConfig &config) { loadingSession(config); });
    connect(&m_session, &SessionManager::saving, this, [this](QNBConfig &config) { savingSession(config); });
}

EMainWindow::~EMainWindow() = default;

void EMainWindow::reset(bool)
{
    setCurrentFile(QString());
}

bool EMainWindow::load(const QString &)
{
    return true;
}

bool EMainWindow::save(const QString &)
{
    return true;
}

void EMainWindow::loadingSession(QNBConfig &) {}

void EMainWindow::savingSession(QNBConfig &) {}

QSize EMainWindow::dockTabsIconSize() const
{
    return iconSize();
}

QString EMainWindow::loadFilter()
{
    return QStringLiteral("All files(*)");
}

QString EMainWindow::saveFilter()
{
    return QStringLiteral("All files(*)");
}

QMessageBox::StandardButton EMainWindow::askToSave()
{
    return QMessageBox::question(
        this, windowTitle(), tr("The document has been modified.\nDo you want to save your changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
}

bool EMainWindow::loadSession()
{
    return m_session.load(false);
}

bool EMainWindow::saveSession()
{
    return m_session.save();
}

void EMainWindow::setCurrentFile(const QString &path)
{
    m_currentFile = path;
    // Qt titles a window without a title of its own after this path.
    setWindowFilePath(path);
}

void EMainWindow::setRecentMenu(QMenu *menu)
{
    m_recentMenu = menu;
    // Filling the menu at once lets the list and the menu be set in either order.
    updateRecentMenu();
}

void EMainWindow::setRecentFiles(const QStringList &files)
{
    m_recentFiles.clear();
    for (const QString &file : files) {
        // The first of several equal paths is kept, so order in the input is priority: with twelve
        // distinct paths the last two are dropped.
        if (!file.isEmpty() && !m_recentFiles.contains(file) && m_recentFiles.size() < MaxRecentFiles)
            m_recentFiles << file;
    }
    updateRecentMenu();
}

void EMainWindow::addRecentFile(const QString &path)
{
    // Works on a copy because setRecentFiles clears the member before it reads its argument.
    // Removing the path before prepending moves a known file to the top: A, B, C with C reopened
    // becomes C, A, B.
    QStringList files = m_recentFiles;
    files.removeAll(path);
    files.prepend(path);
    setRecentFiles(files);
}

void EMainWindow::updateRecentMenu()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    for (int i = 0; i < m_recentFiles.size(); ++i) {
        const QString path = m_recentFiles.at(i);
        // The file name is substituted last, so a "%1" inside it is not taken for a placeholder.
        // Doubled ampersands show as one: "a&b.txt" in second place becomes "&2 a&&b.txt", with 2
        // as its shortcut key.
        QAction *action = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
            QFileInfo(path).fileName().replace(QLatin1Char('&'), QLatin1String("&&"))));
        action->setToolTip(path);
        action->setData(path);
        // The path is captured by value, so the action does not depend on the list, which may be
        // reordered later.
        connect(action, &QAction::triggered, this, [this, path] {
            if (maybeSave())
                openPath(path);
        });
    }
    m_recentMenu->setEnabled(!m_recentFiles.isEmpty());
}

bool EMainWindow::maybeSave()
{
    if (!isWindowModified())
        return true;
    switch (askToSave()) {
    case QMessageBox::Save:
        // A failed save or a cancelled name dialog returns false, so the caller stops and the
        // unsaved document is kept.
        return saveFile();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void EMainWindow::newFile()
{
    if (!maybeSave())
        return;
    // The new document's name is reset's: a program that saves a new
    // document at once names it there, one that asks first may keep the
    // old one when the user cancels.
    reset(true);
    // Comes after reset so that modifications signalled while the document is being cleared do not
    // leave it marked as changed.
    setChanged(false);
}

void EMainWindow::openFile()
{
    if (!maybeSave())
        return;
    const QString start = m_currentFile.isEmpty() ? QString() : QFileInfo(m_currentFile).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), start, loadFilter(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        openPath(path);
}

bool EMainWindow::openPath(const QString &path)
{
    // The hook runs before any bookkeeping; on failure the previous name, recent list and modified
    // flag are not touched here.
    if (!load(path)) {
        qWarning().noquote() << "[EMainWindow::openFile] Error: can`t open" << path;
        return false;
    }
    setCurrentFile(path);
    addRecentFile(path);
    setChanged(false);
    return true;
}

bool EMainWindow::saveFile(bool askName)
{
    if (askName || m_currentFile.isEmpty())
        return saveAsFile();
    return savePath(m_currentFile);
}

bool EMainWindow::saveAsFile()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save as"), m_currentFile, saveFilter(),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    // An empty path means the dialog was cancelled, which counts as not saved.
    if (path.isEmpty())
        return false;
    return savePath(path);
}

bool EMainWindow::savePath(const QString &path)
{
    if (!save(path)) {
        qWarning().noquote() << "[EMainWindow::saveFile] Error: can`t save" << path;
        return false;
    }
    setCurrentFile(path);
    addRecentFile(path);
    setChanged(false);
    return true;
}

void EMainWindow::changed()
{
    setChanged(true);
}

void EMainWindow::setChanged(bool changed)
{
    setWindowModified(changed);
}

void EMainWindow::closeEvent(QCloseEvent *event)
{
    if (!maybeSave()) {
        // An ignored close event keeps the window open.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool EMainWindow::event(QEvent *event)
{
    // Tabbed docks get their tab bars from the window's layout as they are
    // tabified.
    if (event->type() == QEvent::ChildPolished) {
        // By the time a child is polished its constructor has finished, so the cast can recognise
        // a tab bar.
        if (auto *bar = qobject_cast<QTabBar *>(static_cast<QChildEvent *>(event)->child()))
            bar->setIconSize(dockTabsIconSize());
    }
    return QMainWindow::event(event);
}

EDockWidget::EDockWidget(QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(parent, flags)
{}

EDockWidget::EDockWidget(const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags)
{}
