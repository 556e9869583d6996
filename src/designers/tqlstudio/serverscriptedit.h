#pragma once
// The scripts panel of the server project designer: one script editor under
// a tab bar showing many script documents, one per tab. The project's other
// scripts are kept in memory as unused documents, so that handler search,
// include links and completion reach every script of the project.
//
// Documents are created without a Qt parent and belong to the panel; a tab
// stores its document's address.

#include <designer_tools/script_edit.h>
#include <shared/tqlserverproject.h>

#include <QDir>
#include <QMap>
#include <QMetaMethod>
#include <QTextCursor>
#include <QTextEdit>
#include <QVector>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;
class QToolButton;

class ServerScriptEdit : public QWidget
{
    Q_OBJECT

public:
    explicit ServerScriptEdit(QWidget *parent = nullptr);
    ~ServerScriptEdit() override;

    ScriptEdit *editor() const { return m_edit; }
    QTabBar *tabBar() const { return m_tabBar; }
    QLabel *errorLabel() const { return m_labelSyntax; }

    QTextDocument *currentDocument() const;
    QString currentFile() const;
    QString currentTitle() const;
    QList<QTextDocument *> tabDocuments() const;
    QStringList unusedPaths() const { return m_unusedDocs.keys(); }
    // The Ctrl+Tab switcher over the recently used documents.
    QListWidget *switcher() const { return m_openedList; }

    void setProject(const TQL::ServerProject &project);
    // Closes every tab. Modified documents, new ones included, are offered
    // for saving first; false (nothing closed) when the user cancels.
    bool closeAll();
    void loadFiles(const QStringList &paths);
    bool saveFile(QTextDocument *document);
    bool saveAsFile(QTextDocument *document);
    void saveCurrentScriptTo(QString path);
    void setTextCursor(const QTextCursor &cursor);
    void gotoLine(const QString &path, int line);
    void scriptError(int line, const QString &path, const QString &text);
    void insertText(const QString &text);
    void insertFunction(const QString &call);
    void insertEvent(const QString &head);
    void insertInclude(const QString &include);
    void addSignal(const QMetaMethod &signal, const QString &objectName);
    // The first document holding the text (tabs in order, then unused ones
    // by path); handler heads are searched case-sensitively, so that
    // on_Button1_clicked is not taken for the handler of button1.
    QTextCursor findInDocs(const QString &text, QTextDocument *&document, bool caseSensitive = false);
    void clearForm();
    // The working folder moves from one folder to another: the documents
    // keep naming the same files.
    void rebase(const QDir &from, const QDir &to);
    void prepareUnusedDocs();

public slots:
    void loadFile(QString path);
    void newScript();
    void openScript();
    void saveCurrentScript();
    void saveAllScripts();
    void saveAsCurrentScript();
    void closeCurrentScript();
    void clearError();

signals:
    void titleChangeRequest(QString title);
    void currentScriptChanged(QString path);
    void documentsChanged(bool yes);

private slots:
    void on_codeEdit_requestDocByPath(QString path, QTextDocument **ret);
    void on_codeEdit_gotoDoc(QString path, int pos);
    void on_buttonNewTab_clicked();
    void on_labelSyntax_linkActivated(QString link);
    void tabBar_currentChanged(int index);
    void tabBar_tabCloseRequested(int index);
    void markTabs();
    void projectChanged();

protected:
    bool event(QEvent *event) override;

private:
    QTextDocument *tabDocument(int index) const;
    int tabOf(QTextDocument *document) const;
    void addDocTab(QTextDocument *document, const QString &text, const QString &toolTip);
    void setDocument(QTextDocument *document);
    void applyExtraSelection();
    void insertHandler(const QString &head, const QString &search, bool oneUndoStep);
    void showOpened();
    void moveToOpened();
    void changeOpened(bool forward);
    static QString readText(const QString &path, bool *ok = nullptr);

    QTabBar *m_tabBar;
    QListWidget *m_openedList;
    ScriptEdit *m_edit;
    QLabel *m_labelSyntax;
    QToolButton *m_buttonCancelError;
    QPushButton *m_buttonNewTab;
    QTextEdit::ExtraSelection m_errorSelection;
    QMap<QString, QTextDocument *> m_unusedDocs;
    QVector<QTextDocument *> m_openedDocs;  // most recently activated first
    QIcon m_iconMain;
    QIcon m_iconScript;
    TQL::ServerProject m_project;
};
