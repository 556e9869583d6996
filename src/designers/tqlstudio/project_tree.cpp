/*
 * Shows the runtime's project record as a tree and turns menu choices into changes of that record.
 * Edits to scripts and resources write to the shared record and then emit the core's
 * projectChanged, which rebuilds the tree and asks for a save. Assigning or creating a file goes
 * the other way: the path is handed out with loadFile and the record is not touched here. Items
 * carry a kind and a path, and the slots read both from the current item, so a path has to be
 * taken before a rebuild deletes the items.
 */
#include "project_tree.h"

#include "form_widget.h"
#include "serverscriptedit.h"
#include "tql_studio.h"
#include "tql_studio_ui.h"
#include <shared/tqbase.h>
#include <shared/tqruntime.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QAction *makeAction(QWidget *parent, const char *name, const QString &text, const char *icon)
{
    auto *action = new QAction(QIcon(QLatin1String(icon)), text, parent);
    // connectSlotsByName() pairs this name with a slot, so actionNew_form reaches
    // on_actionNew_form_triggered(); renaming one without the other breaks the link.
    action->setObjectName(QLatin1String(name));
    return action;
}

// Returns a reference to the shared record, so callers change it in place and have to emit
// projectChanged themselves.
TQL::ServerProject &project()
{
    return TQRuntime::instance()->project;
}

// Resolves links and relative parts so that two spellings of one file compare equal.
// canonicalFilePath() is empty for a path that does not exist, hence the cleaned absolute path as
// a fallback.
QString canonicalOrAbsolute(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
}  // namespace

ProjectTree::ProjectTree(QWidget *parent)
    : QWidget(parent)
    // The pictures are loaded before the first of them is made.
    , m_scriptIcon((loadStudioIcons(), QStringLiteral(":/icons/code-union.png")))
    , m_formIcon(QStringLiteral(":/icons/designer-qt5.png"))
    , m_databaseIcon(QStringLiteral(":/icons/database.png"))
    , m_variablesIcon(QStringLiteral(":/icons/code-var.png"))
    , m_connectionIcon(QStringLiteral(":/icons/nbconnection.png"))
    , m_objectIcon(QStringLiteral(":/icons/application-x-object.png"))
    , m_resourcesIcon(QStringLiteral(":/icons/utilities-file-archiver.png"))
    , m_folderIcon(QStringLiteral(":/icons/document-open.png"))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ProjectTree"));
    resize(272, 244);
    actionAssign_file =
        makeAction(this, "actionAssign_file", tr("Assign file ..."), ":/icons/document-open.png");
    actionNew_form = makeAction(this, "actionNew_form", tr("New form ..."), ":/icons/document-new.png");
    actionAdd_files = makeAction(this, "actionAdd_files", tr("Add files ..."), ":/icons/document-new.png");
    actionAdd_directory =
        makeAction(this, "actionAdd_directory", tr("Add directory ..."), ":/icons/folder-new.png");
    actionRemove_from_project =
        makeAction(this, "actionRemove_from_project", tr("Remove"), ":/icons/edit-delete.png");
    actionSet_as_main = makeAction(this, "actionSet_as_main", tr("Set as main"), ":/icons/run-build.png");
    actionEdit_form = makeAction(this, "actionEdit_form", tr("Edit form ..."), ":/icons/designer-qt5.png");
    actionIncludeScript =
        makeAction(this, "actionIncludeScript", tr("Include this file"), ":/icons/code-union.png");

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    treeProject = new QTreeWidget(this);
    treeProject->setObjectName(QStringLiteral("treeProject"));
    // The tree builds its context menu from its own action list; updateActions() hides what does
    // not apply.
    treeProject->setContextMenuPolicy(Qt::ActionsContextMenu);
    treeProject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeProject->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    treeProject->setRootIsDecorated(false);
    treeProject->setHeaderLabels({QStringLiteral("type"), QStringLiteral("path")});
    treeProject->header()->setVisible(false);
    treeProject->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    verticalLayout->addWidget(treeProject);
    treeProject->addActions({actionAssign_file, actionNew_form, actionAdd_files, actionAdd_directory,
                             actionRemove_from_project, actionSet_as_main, actionEdit_form,
                             actionIncludeScript});
    // Runs after the actions and the tree have their names, because it finds the children by name
    // and connects only those that exist by now.
    QMetaObject::connectSlotsByName(this);

    // Context menu events reach the viewport rather than the tree itself, so the filter is
    // installed there.
    treeProject->viewport()->installEventFilter(this);
    TqlStudioCore *core = TqlStudioCore::instance();
    connect(core, &TqlStudioCore::projectChanged, this, &ProjectTree::projectChanged);
    // Comes after the connection, since this emission is what fills the tree for the first time.
    emit core->projectChanged();
}

// A null item counts as None, so callers can pass currentItem() without checking it.
int ProjectTree::kindOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : None;
}

// The text shown in column 1 is also the key used to look up, remove and load entries, so it has
// to stay exactly as the project lists it.
QString ProjectTree::pathOf(const QTreeWidgetItem *item)
{
    return item ? item->text(1) : QString();
}

// Follows the process's working directory and ends in a slash, so a name can be appended directly:
// in /work/demo it gives /work/demo/res/.
QString ProjectTree::resourceDir()
{
    return QDir::current().absolutePath() + QStringLiteral("/res/");
}

// Without a parent the item becomes a top-level row. Either way the tree owns it, and clear()
// deletes it.
QTreeWidgetItem *ProjectTree::addItem(QTreeWidgetItem *parent, int kind, const QString &label,
                                      const QString &path)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeProject);
    item->setText(0, label);
    item->setText(1, path);
    item->setData(0, Qt::UserRole, kind);
    return item;
}

void ProjectTree::projectChanged()
{
    // Read before clear(), which empties the tree and loses the position; it is set again once the
    // rows are back.
    const int scroll = treeProject->verticalScrollBar()->value();
    treeProject->clear();
    const TQL::ServerProject &p = project();
    addItem(nullptr, Form, tr("Form"), p.uiFile)->setIcon(0, m_formIcon);
    addItem(nullptr, Database, tr("Database"), p.datFile)->setIcon(0, m_databaseIcon);
    addItem(nullptr, Variables, tr("Variables"), p.varFile)->setIcon(0, m_variablesIcon);
    addItem(nullptr, Connection, tr("Connection"), p.cmFile)->setIcon(0, m_connectionIcon);

    // The heading has kind None, so updateActions() offers nothing for it.
    QTreeWidgetItem *scripts = addItem(nullptr, None, tr("Scripts"), QString());
    scripts->setIcon(0, m_scriptIcon);
    for (const QString &file : p.scriptFiles) {
        const QFileInfo info(file);
        QTreeWidgetItem *item = addItem(scripts, Script, info.baseName(), file);
        const QString suffix = info.completeSuffix();
        item->setIcon(0, suffix == QLatin1String("qs") || suffix == QLatin1String("js") ? m_scriptIcon
                                                                                        : m_objectIcon);
        // Italic marks the main script; bold is left to setCurrentFile().
        if (file == p.mainScript) {
            QFont italic = item->font(0);
            italic.setItalic(true);
            item->setFont(0, italic);
            item->setFont(1, italic);
        }
    }
    scripts->setExpanded(true);

    QTreeWidgetItem *resources = addItem(nullptr, Resources, tr("Resources"), QString());
    resources->setIcon(0, m_resourcesIcon);
    for (const QString &entry : p.resourceDirs) {
        QTreeWidgetItem *item = addItem(resources, Resource, QFileInfo(entry).baseName(), entry);
        // The trailing slash is what tells a directory from a file: addDirectory() appends it,
        // addFiles() stores bare names.
        item->setIcon(0, entry.endsWith(QLatin1Char('/')) ? m_folderIcon : m_objectIcon);
    }
    resources->setExpanded(true);

    treeProject->verticalScrollBar()->setValue(scroll);
    // A slot on saveProject must not emit projectChanged in turn, or the rebuild would repeat
    // without end.
    emit TqlStudioCore::instance()->saveProject();
}

// Sets the given script in bold and all other scripts back to normal. Paths are compared as text,
// so the path must be spelled as in the project; one that is not listed leaves no script bold.
void ProjectTree::setCurrentFile(QString path)
{
    for (QTreeWidgetItemIterator it(treeProject); *it; ++it) {
        if (kindOf(*it) != Script)
            continue;
        // Starting from the item's present font keeps the main script's italic.
        QFont font = (*it)->font(0);
        font.setWeight(pathOf(*it) == path ? QFont::Bold : QFont::Normal);
        (*it)->setFont(0, font);
    }
}

void ProjectTree::updateActions()
{
    const QTreeWidgetItem *item = treeProject->currentItem();
    const int kind = kindOf(item);
    const QString path = pathOf(item);
    // The main script can neither be made main again nor be included from this menu.
    const bool otherScript = kind == Script && path != project().mainScript;
    // Relies on the order of the enum: Form to Connection are 1 to 4, so Variables (3) passes and
    // Script (5) does not.
    actionAssign_file->setVisible(kind >= Form && kind <= Connection);
    actionNew_form->setVisible(kind == Form);
    actionAdd_files->setVisible(kind == Resources);
    actionAdd_directory->setVisible(kind == Resources);
    actionRemove_from_project->setVisible(kind == Script || kind == Resource);
    actionSet_as_main->setVisible(otherScript);
    actionEdit_form->setVisible(kind == Form && !path.isEmpty());
    actionIncludeScript->setVisible(otherScript);
}

bool ProjectTree::eventFilter(QObject *watched, QEvent *event)
{
    // The filter installed last runs first, so the actions are up to date before the tree opens
    // its menu. The event is passed on, since the tree still has to open it.
    if (watched == treeProject->viewport() && event->type() == QEvent::ContextMenu)
        updateActions();
    return QWidget::eventFilter(watched, event);
}

void ProjectTree::on_actionAssign_file_triggered()
{
    const QTreeWidgetItem *item = treeProject->currentItem();
    QString filter;
    switch (kindOf(item)) {
    case Form:
        filter = tr("Qt UI(*.ui)");
        break;
    case Database:
        filter = tr("Database files(*.dat)");
        break;
    case Variables:
        filter = tr("Variables file(*.var)");
        break;
    case Connection:
        filter = tr("Connection files(*.cm)");
        break;
    default:
        return;
    }
    // The item's path is read before the dialog opens; while the dialog's event loop runs, a
    // rebuild could delete the item. A cancelled dialog returns an empty name.
    const QString name = QFileDialog::getOpenFileName(this, tr("Select file"), pathOf(item), filter);
    if (!name.isEmpty())
        emit TqlStudioCore::instance()->loadFile(name);
}

void ProjectTree::on_actionNew_form_triggered()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Select file"),
                                                      pathOf(treeProject->currentItem()), tr("Qt UI(*.ui)"));
    if (!name.isEmpty())
        newForm(name);
}

// For "panel" the file is panel.ui and the skeleton's name is made from "panel". A file that
// already exists is left as it is and only assigned.
QString ProjectTree::newForm(QString path)
{
    if (!path.endsWith(QLatin1String(".ui")))
        path += QStringLiteral(".ui");
    if (!QFileInfo::exists(path)) {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
        // leaves no half-written form under this path.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(FormWidget::skeleton(toCName(QFileInfo(path).baseName()))) < 0 || !file.commit()) {
            qWarning().noquote() << "[ProjectTree::newForm] Can`t create" << path;
        } else {
            // After the new form has been assigned and loaded.
            QTimer::singleShot(0, this, &ProjectTree::editForm);
        }
    }
    emit TqlStudioCore::instance()->loadFile(path);
    return path;
}

void ProjectTree::on_actionEdit_form_triggered()
{
    editForm();
}

// The form is taken from the project and not passed along, which is why newForm() delays this call
// until the new form is assigned.
void ProjectTree::editForm()
{
    FormWidget::startDesigner();
}

void ProjectTree::on_actionAdd_files_triggered()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Select files"));
    if (files.isEmpty())
        return;
    const QStringList failed = addFiles(files);
    // The separator closes and reopens the quotes of the message, so the files a and b read as
    // "a", "b".
    if (!failed.isEmpty())
        QMessageBox::critical(this, tr("Tql studio"),
                              tr("Can`t copy \"%1\"!").arg(failed.join(QStringLiteral("\", \""))));
}

// Only the file name is kept, so files of the same name from different directories share one
// target: the later copy replaces the earlier one, and the name is listed once.
QStringList ProjectTree::addFiles(const QStringList &files)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList failed;
    QStringList &entries = project().resourceDirs;
    QDir().mkpath(resourceDir());
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        const QString target = resourceDir() + name;
        // A file already in its place would be deleted before it is copied.
        const bool inPlace =
            QFileInfo::exists(target) && canonicalOrAbsolute(file) == canonicalOrAbsolute(target);
        if (!inPlace) {
            // Checked before the target is removed, so a missing source or a directory does not
            // cost the copy already in "res".
            if (!QFileInfo(file).isFile()) {
                failed << file;
                continue;
            }
            // QFile::copy() refuses to overwrite, so an older copy has to go first.
            QFile::remove(target);
            if (!QFile::copy(file, target)) {
                qWarning().noquote() << "[ProjectTree::addFiles] Can`t copy" << file << "to" << target;
                failed << file;
                continue;
            }
        }
        if (!entries.contains(name))
            entries.append(name);
    }
    // Override cursors are stacked, so each one set needs one restore; the loop has no early
    // return that would skip it.
    QGuiApplication::restoreOverrideCursor();
    // Emitted even when some files failed, because the others have been listed.
    emit TqlStudioCore::instance()->projectChanged();
    return failed;
}

void ProjectTree::on_actionAdd_directory_triggered()
{
    const QString directory =
        QFileDialog::getExistingDirectory(this, tr("Select directory"), QString(), QFileDialog::ShowDirsOnly);
    if (directory.isEmpty())
        return;
    if (!addDirectory(directory))
        QMessageBox::critical(this, tr("Tql studio"), tr("Can`t copy \"%1\"!").arg(directory));
}

bool ProjectTree::addDirectory(const QString &directory)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Without cleanPath() a path ending in a slash, such as /data/icons/, would give an empty file
    // name instead of "icons". The root directory still gives an empty one and is refused below,
    // as its target would be "res" itself.
    const QString name = QFileInfo(QDir::cleanPath(directory)).fileName();
    QDir().mkpath(resourceDir());
    const bool copied = !name.isEmpty() && copyDir(directory, resourceDir() + name);
    QGuiApplication::restoreOverrideCursor();
    if (!copied)
        return false;
    QStringList &entries = project().resourceDirs;
    if (!entries.contains(name + QLatin1Char('/')))
        entries.append(name + QLatin1Char('/'));
    emit TqlStudioCore::instance()->projectChanged();
    return true;
}

// Removing a resource drops only its entry in the project; the copy in "res" stays on disk.
void ProjectTree::on_actionRemove_from_project_triggered()
{
    const QTreeWidgetItem *item = treeProject->currentItem();
    if (kindOf(item) == Script)
        project().removeScriptFile(pathOf(item));
    else if (kindOf(item) == Resource)
        project().resourceDirs.removeAll(pathOf(item));
    emit TqlStudioCore::instance()->projectChanged();
}

void ProjectTree::on_actionSet_as_main_triggered()
{
    const QTreeWidgetItem *item = treeProject->currentItem();
    if (kindOf(item) != Script)
        return;
    // The path is copied into the record before the emission, because the rebuild deletes the
    // item.
    project().mainScript = pathOf(item);
    emit TqlStudioCore::instance()->projectChanged();
}

void ProjectTree::on_actionIncludeScript_triggered()
{
    const QTreeWidgetItem *item = treeProject->currentItem();
    ServerScriptEdit *scripts = TqlStudioCore::instance()->scriptEdit;
    if (kindOf(item) != Script || !scripts)
        return;
    // The path goes in as the project lists it: lib/a.qs becomes include("lib/a.qs").
    scripts->insertInclude(QStringLiteral("include(\"%1\")").arg(pathOf(item)));
}

// Only script rows react to a double click; headings and other entries have no file to open in the
// script editor.
void ProjectTree::on_treeProject_itemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (kindOf(item) == Script)
        emit TqlStudioCore::instance()->loadScript(pathOf(item));
}
