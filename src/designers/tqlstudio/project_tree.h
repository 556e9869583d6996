#pragma once
// The project dock's tree: the project's form, server data, variables and
// connection files, its scripts and its resources, rebuilt from the
// runtime's project record whenever it changes. Its context menu assigns
// files, creates a form, hands the form to Qt Designer, copies resources
// into "res", includes scripts, chooses the main script and removes
// entries. Every rebuild asks for the project to be saved.
//
// Each action that asks the user something is split: the slot asks, a
// public operation does the work with the answer.

#include <QIcon>
#include <QWidget>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class ProjectTree : public QWidget
{
    Q_OBJECT

public:
    // The kind of an item, in column 0 under Qt::UserRole.
    enum ProjectItemKind {
        None = 0,
        Form = 1,
        Database = 2,
        Variables = 3,
        Connection = 4,
        Script = 5,
        Resources = 6,
        Resource = 7,
    };

    explicit ProjectTree(QWidget *parent = nullptr);

    // Shows for the current item the actions that apply to it.
    void updateActions();
    // Copies the files into "res" of the project directory (the working
    // directory) and lists them as resources; a file that is its own target
    // is listed without copying. The names that could not be copied.
    QStringList addFiles(const QStringList &files);
    // Copies the directory tree into "res" and lists it; false (and the
    // project unchanged) when the copy failed.
    bool addDirectory(const QString &directory);
    // Creates the form file unless it exists (".ui" appended when missing)
    // and assigns it; a new form goes to Qt Designer afterwards. The path.
    QString newForm(QString path);
    // Writes the hand-off file beside the project's form and starts Qt
    // Designer on it; nothing without a form.
    void editForm();

    QAction *actionAssign_file;
    QAction *actionNew_form;
    QAction *actionAdd_files;
    QAction *actionAdd_directory;
    QAction *actionRemove_from_project;
    QAction *actionSet_as_main;
    QAction *actionEdit_form;
    QAction *actionIncludeScript;
    QVBoxLayout *verticalLayout;
    QTreeWidget *treeProject;

public slots:
    void setCurrentFile(QString path);

private slots:
    void on_actionAdd_files_triggered();
    void on_actionAdd_directory_triggered();
    void on_actionRemove_from_project_triggered();
    void on_actionAssign_file_triggered();
    void on_actionNew_form_triggered();
    void on_actionSet_as_main_triggered();
    void on_actionIncludeScript_triggered();
    void on_actionEdit_form_triggered();
    void on_treeProject_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void projectChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeWidgetItem *addItem(QTreeWidgetItem *parent, int kind, const QString &label, const QString &path);
    static int kindOf(const QTreeWidgetItem *item);
    static QString pathOf(const QTreeWidgetItem *item);
    static QString resourceDir();

    QIcon m_scriptIcon;
    QIcon m_formIcon;
    QIcon m_databaseIcon;
    QIcon m_variablesIcon;
    QIcon m_connectionIcon;
    QIcon m_objectIcon;
    QIcon m_resourcesIcon;
    QIcon m_folderIcon;
};
