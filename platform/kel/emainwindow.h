#pragma once
// Main window of the toolkit's document programs. It serves the file
// commands (New, Open, Save, Save as, the recent files) and calls the
// document hooks a program overrides: reset, load, save, the session hooks
// and the file-dialog filters. It keeps the current file name (shown in the
// title when the program sets none), the changed flag (the "[*]" marker)
// and the recent-files list, and owns the window's session manager.
//
// Before New, Open, a recent file and closing, a changed document is
// offered for saving (Save, Discard, Cancel) through one overridable
// prompt, askToSave.

#include "sessionmanager.h"
#include <kel/kel_export.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>

class QMenu;
class QNBConfig;

class KEL_EXPORT EMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int MaxRecentFiles = 10;

    explicit EMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EMainWindow() override;

    // The document hooks, in this order; the defaults do nothing and
    // succeed. reset(true) starts the new document of New and sets the
    // current file name that goes with it (the default clears it: an
    // untitled document).
    virtual void reset(bool full);
    virtual bool load(const QString &path);
    virtual bool save(const QString &path);
    virtual void loadingSession(QNBConfig &config);
    virtual void savingSession(QNBConfig &config);
    // Icon size of the tabs of tabbed docks; the tool bars' by default.
    virtual QSize dockTabsIconSize() const;
    virtual QString loadFilter();
    virtual QString saveFilter();
    // Asked before a changed document would be dropped: Save, Discard or
    // Cancel (any other answer counts as Cancel).
    virtual QMessageBox::StandardButton askToSave();

    SessionManager &session() { return m_session; }
    // Loads the session file (the session calls loadingSession) / saves it
    // (savingSession); see SessionManager::load and save.
    bool loadSession();
    bool saveSession();

    QString currentFile() const { return m_currentFile; }
    void setCurrentFile(const QString &path);
    bool isChanged() const { return isWindowModified(); }

    // The menu that lists the recent files (the window fills it).
    void setRecentMenu(QMenu *menu);
    QStringList recentFiles() const { return m_recentFiles; }
    // Empty entries and repeats are dropped; at most MaxRecentFiles stay.
    void setRecentFiles(const QStringList &files);

    // When the document is changed, asks (askToSave) and saves when told
    // to; true when the caller may go on and drop the document.
    bool maybeSave();

public slots:
    void newFile();
    void openFile();
    // Saves under the current file name, asking for one when there is none
    // (or always, with askName); false when not saved.
    bool saveFile(bool askName = false);
    bool saveAsFile();
    // The document changed.
    void changed();
    void setChanged(bool changed);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool openPath(const QString &path);
    bool savePath(const QString &path);
    void addRecentFile(const QString &path);
    void updateRecentMenu();

    SessionManager m_session;
    QString m_currentFile;
    QStringList m_recentFiles;
    QMenu *m_recentMenu = nullptr;
};

class KEL_EXPORT EDockWidget : public QDockWidget
{
    Q_OBJECT

public:
    explicit EDockWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit EDockWidget(const QString &title, QWidget *parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
};
