// The project's variables: the table of the "Variables" dock and the
// variables file.
#include "serverscriptedit.h"
#include "tql_studio.h"
#include "variable_duration_dialog.h"
#include <kel/clineedit.h>
#include <kel/kelutils.h>
#include <shared/tqbase.h>
#include <shared/tqruntime.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// Read limit of 16 * 1024 * 1024 = 16777216 bytes, handed to readRegularFile. When that read fails
// on an existing file, loadVAR marks the file as unread.
constexpr qint64 MaxVarFile = 16 * 1024 * 1024;
// An edit in the table replaces the row's text, so this second copy is what a refused rename is
// restored from.
constexpr int NameRole = Qt::UserRole;  // the accepted name of a row

// Stored and unread paths are compared as plain strings, so both sides must pass through here
// first. An empty path stays empty.
QString absolute(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}
}  // namespace

// Accepts "inf", or exactly two parts separated by spaces: a count of zero or more, and a part
// that begins with a unit letter. "1.5 h" passes, "-1 d" and "5" do not. Case matters, as "m" and
// "M" are different units.
bool TqlStudio::keepTextParses(const QString &text)
{
    if (text == QLatin1String("inf"))
        return true;
    // Skipping empty parts guarantees that the second part has a first character, so at(0) below
    // is valid once the size is 2.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = false;
    return parts.size() == 2 && parts.at(0).toDouble(&ok) >= 0 && ok
           && QStringLiteral("zsmhdMy").contains(parts.at(1).at(0));
}

// The column order here is the one variables() reads back: name, keep time, display name,
// description. Callers hold m_fillingVariables while they add rows.
void TqlStudio::addVariableRow(const TQL::ScriptVariable &v)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, v.name);
    item->setText(1, v.storeText);
    item->setText(2, v.displayName);
    item->setText(3, v.description);
    item->setData(0, NameRole, v.name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    treeVariables->addTopLevelItem(item);
}

void TqlStudio::loadVAR(const QString &path)
{
    TQRuntime::instance()->project.varFile = relative(path);
    ScriptEdit *editor = widgetScripts->editor();
    editor->setVariables({});
    if (path.isEmpty())
        return;
    treeVariables->clear();
    m_unreadVarPath.clear();
    QByteArray bytes;
    QList<TQL::ScriptVariable> list;
    // A missing file leaves read false without counting as unread, since the check below asks for
    // existence again. A later save may then simply create it.
    const bool read = QFileInfo::exists(path) && readRegularFile(path, MaxVarFile, &bytes);
    if (read && TQL::ScriptVariable::isTextForm(bytes))
        list = TQL::ScriptVariable::loadFromText(bytes);
    // Reached by files that are not in text form, and also by text that gave no variable.
    if (list.isEmpty() && read)
        list = TQL::ScriptVariable::loadFromFile(path, 1);
    // A file that holds something, is not the empty list and gave no
    // variable did not read: it is kept, never overwritten.
    static const QByteArray EmptyList = QByteArray::fromHex("0000000100000000");
    if (QFileInfo::exists(path) && list.isEmpty() && (!read || (!bytes.isEmpty() && bytes != EmptyList))) {
        m_unreadVarPath = absolute(path);
        qWarning().noquote() << "[TqlStudio::loadVAR] Can`t read the variables of" << path;
    }
    // While this is set, on_treeVariables_itemChanged returns at once, so a half-filled table is
    // never saved over the file.
    m_fillingVariables = true;
    for (const TQL::ScriptVariable &v : qAsConst(list)) {
        // Only a warning: the row is added with its text as it stands.
        if (!keepTextParses(v.storeText))
            qWarning().noquote() << "[TqlStudio::loadVAR] Variable" << v.name << "has the keep time"
                                 << v.storeText << "that does not parse; it keeps" << v.storeMs << "ms";
        addVariableRow(v);
    }
    m_fillingVariables = false;
    // The snapshot is read back from the table rather than taken from the loaded list. It has then
    // gone through the same conversion as the list saveVAR compares, for instance an empty keep
    // time turned into "inf", so an untouched table does not cause a write.
    m_storedVariables = variables();
    m_storedVarPath = absolute(path);
    editor->setVariables(variableNames());
}

// Writes the table only if it differs from the last stored state, and first moves a file that
// could not be read out of the way. Called after every table change, so the early returns are the
// usual case.
void TqlStudio::saveVAR(const QString &path)
{
    if (path.isEmpty())
        return;
    const QList<TQL::ScriptVariable> list = variables();
    const QString target = absolute(path);
    // Both must match: the same list under a new path still has to be written there.
    if (target == m_storedVarPath && list == m_storedVariables)
        return;
    if (target == m_unreadVarPath && QFileInfo::exists(target)) {
        // Picks the first free name, so earlier copies survive: with "a.var.unread" present,
        // "a.var" becomes "a.var.unread1", then "a.var.unread2".
        QString aside = target + QStringLiteral(".unread");
        for (int i = 1; QFileInfo::exists(aside); ++i)
            aside = target + QStringLiteral(".unread%1").arg(i);
        // On failure m_unreadVarPath stays set, so the next save tries the move again before it
        // writes anything.
        if (!QFile::rename(target, aside)) {
            qWarning().noquote() << "[TqlStudio::saveVAR] Can`t move the unread file" << target
                                 << "aside; not written";
            return;
        }
        qWarning().noquote() << "[TqlStudio::saveVAR] The unread variables file was kept as" << aside;
        m_unreadVarPath.clear();
    }
    // The snapshot moves on only after a successful write. After a failed one the list still
    // differs from it, and the next change tries again.
    if (TQL::ScriptVariable::saveToFile(target, list, 1)) {
        m_storedVariables = list;
        m_storedVarPath = target;
    }
}

// The table is the only store of the current variables; the list is rebuilt from its rows on each
// call.
QList<TQL::ScriptVariable> TqlStudio::variables() const
{
    QList<TQL::ScriptVariable> list;
    for (int i = 0; i < treeVariables->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = treeVariables->topLevelItem(i);
        TQL::ScriptVariable v;
        v.name = item->text(0);
        // A cleared keep time means infinite, and is set before parseStore() runs.
        v.storeText = item->text(1).isEmpty() ? QStringLiteral("inf") : item->text(1);
        v.description = item->text(3);
        v.parseStore();
        v.displayName = item->text(2);
        list.append(v);
    }
    return list;
}

QStringList TqlStudio::variableNames() const
{
    QStringList names;
    for (int i = 0; i < treeVariables->topLevelItemCount(); ++i)
        names << treeVariables->topLevelItem(i)->text(0);
    return names;
}

// Common end of the add, clone, delete and edit handlers: the script editor learns the names and
// the file is brought up to date.
void TqlStudio::variablesChanged()
{
    widgetScripts->editor()->setVariables(variableNames());
    saveVAR(TQRuntime::instance()->project.varFile);
}

// Returns an empty string if the name is acceptable, otherwise the text to show. The given item is
// left out of the duplicate check so that a row does not clash with itself; nullptr, for a row not
// yet made, compares with every row.
QString TqlStudio::variableNameProblem(QTreeWidgetItem *item, const QString &name) const
{
    // Variable names become script globals and the server's history
    // tables: identifiers only, each once.
    if (name.isEmpty())
        return tr("A variable needs a name.");
    if (!isCName(name))
        return tr("\"%1\" is not a variable name: it must begin with a letter or \"_\" and hold only "
                  "letters, digits and \"_\".")
            .arg(name);
    for (int i = 0; i < treeVariables->topLevelItemCount(); ++i) {
        QTreeWidgetItem *other = treeVariables->topLevelItem(i);
        if (other != item && other->text(0) == name)
            return tr("A variable named \"%1\" is in the list already.").arg(name);
    }
    return QString();
}

bool TqlStudio::checkVariableName(QTreeWidgetItem *item, const QString &name)
{
    const QString problem = variableNameProblem(item, name);
    if (!problem.isEmpty())
        qWarning().noquote() << "[TqlStudio::checkVariableName]" << problem;
    return problem.isEmpty();
}

void TqlStudio::on_treeVariables_itemChanged(QTreeWidgetItem *item, int col)
{
    if (m_fillingVariables || !item)
        return;
    if (col == 0) {
        const QString name = item->text(0);
        if (name != item->data(0, NameRole).toString()) {
            // setText() and setData() below raise itemChanged again; the flag stops that nested
            // call.
            m_fillingVariables = true;
            if (checkVariableName(item, name))
                item->setData(0, NameRole, name);
            else
                item->setText(0, item->data(0, NameRole).toString());
            m_fillingVariables = false;
        }
    }
    // Also runs after a refused rename. The old name is back by then, so saveVAR finds nothing new
    // to write on that account.
    variablesChanged();
}

void TqlStudio::on_buttonVarAdd_clicked()
{
    // The name first: without one there is nothing to keep a time for.
    QString name = lineNewVar->text();
    if (name.isEmpty()) {
        bool ok = false;
        name = QInputDialog::getText(this, tr("New variable"), tr("Name of the new variable:"),
                                     QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return;
        // Left in the field, so that after a refused name or a cancelled duration dialog the user
        // can correct it or click again.
        lineNewVar->setText(name);
    }
    const QString problem = variableNameProblem(nullptr, name);
    if (!problem.isEmpty()) {
        QMessageBox::information(this, tr("New variable"),
                                 problem + QLatin1Char('\n') + tr("Nothing added."));
        return;
    }
    m_durationDialog->set(QStringLiteral("1 d"));
    if (m_durationDialog->exec() != QDialog::Accepted)
        return;
    TQL::ScriptVariable v;
    v.name = name;
    v.storeText = m_durationDialog->get();
    m_fillingVariables = true;
    addVariableRow(v);
    m_fillingVariables = false;
    variablesChanged();
}

void TqlStudio::on_buttonVarClone_clicked()
{
    // Grows with each copy made below, so that clones of several selected rows are also checked
    // against each other's names.
    QStringList names = variableNames();
    m_fillingVariables = true;
    for (QTreeWidgetItem *item : treeVariables->selectedItems()) {
        QTreeWidgetItem *copy = item->clone();
        const QString name = uniqueName(item->text(0), names);
        copy->setText(0, name);
        // clone() copies the accepted name of the original too. Without this line a refused rename
        // of the copy would give it the original's name.
        copy->setData(0, NameRole, name);
        names << name;
        treeVariables->addTopLevelItem(copy);
    }
    m_fillingVariables = false;
    variablesChanged();
}

void TqlStudio::on_buttonVarDel_clicked()
{
    // Deleting an item takes it out of the tree. selectedItems() returned a separate list, so the
    // removals do not disturb the loop.
    qDeleteAll(treeVariables->selectedItems());
    variablesChanged();
}

void TqlStudio::on_treeVariables_itemSelectionChanged()
{
    const bool any = !treeVariables->selectedItems().isEmpty();
    buttonVarClone->setEnabled(any);
    buttonVarDel->setEnabled(any);
}

// Qt keeps the editable flag per row, not per column, so it is switched by the column clicked:
// keep times are changed through the duration dialog, the other columns in place.
void TqlStudio::on_treeVariables_itemClicked(QTreeWidgetItem *item, int col)
{
    if (!item)
        return;
    // setFlags() raises itemChanged as well, which would otherwise start a save on a mere click.
    m_fillingVariables = true;
    if (col == 1)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    else
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_fillingVariables = false;
}

void TqlStudio::on_treeVariables_itemDoubleClicked(QTreeWidgetItem *item, int col)
{
    if (!item || col != 1)
        return;
    m_durationDialog->set(item->text(1));
    // The new text raises itemChanged, and that handler saves it, so no call to variablesChanged()
    // is needed here.
    if (m_durationDialog->exec() == QDialog::Accepted)
        item->setText(1, m_durationDialog->get());
}
