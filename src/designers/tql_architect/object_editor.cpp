/*
 * Keeps a tree widget and the nested objects of rootObject in step. Choosing a row looks up its
 * object by the path of names and fills the property list and the command table from it; user
 * edits travel back through the slots, and the command table is written over the object's commands
 * as a whole. No object pointer is kept between calls, so a row's text and the key of its object
 * must change together. Where code rather than the user changes the widgets, signals are mostly
 * blocked and the needed slots are called by hand afterwards.
 */
#include "object_editor.h"

#include "core.h"
#include "model_delegates.h"
#include <kel/kelutils.h>
#include <shared/tqlflags.h>
#include <shared/tqpacketwidgetbase.h>
#include <shared/tqpluginbase.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Set outright on added and duplicated rows, which leaves out the drag and drop flags a
// QTreeWidgetItem has by default.
constexpr Qt::ItemFlags CommandRowFlags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;

// The full record travels in the user data of column 0, since the columns show only part of it. A
// row without one yields a default-constructed command.
TQL::Command rowCommand(const QTreeWidgetItem *row)
{
    return row->data(0, Qt::UserRole).value<TQL::Command>();
}

// The user data repeats the name as the key under which the parent holds the object. When the user
// renames the row, the text is already the new name and this is the only trace of the old one.
QTreeWidgetItem *objectRow(const QString &name)
{
    auto *row = new QTreeWidgetItem(QStringList{name});
    row->setData(0, Qt::UserRole, name);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    return row;
}

}  // namespace

// The dialog is declared before its layout and labels in the class, so it exists when they are
// built on it. The pins tree is not set here: until the owner sets it through pinDelegate(), new
// commands get no pin and commandEditor finds only the default plug-in's editor.
ObjectEditor::ObjectEditor(QWidget *parent)
    : QWidget(parent)
    , commandDialog(new QDialog(this))
    , m_flagsDelegate(new FlagsDelegate)
    , m_pinDelegate(new PacketPinDelegate)
    , m_replyByDelegate(new PacketReplyByDelegate)
    , m_dialogLayout(new QVBoxLayout(commandDialog))
    , m_dialogHeading(new QLabel(commandDialog))
    , m_hexLangHint(new QLabel(commandDialog))
{
    // This also connects the on_<widget>_<signal> slots by name, so they have no connect call
    // here. Renaming a widget or such a slot drops its connection without a compile error.
    setupUi(this);
    qRegisterMetaType<TQL::Command>("TQL::Command");
    TQDesignerCore *core = TQDesignerCore::instance();
    connect(core, &TQDesignerCore::changedPlugins, this, &ObjectEditor::changedPlugins);
    // The editors' code belongs to the plug-ins, so they have to be destroyed while the plug-ins
    // are still loaded.
    connect(&core->pluginsLoader, &TQPluginsLoader::aboutUnload, this, &ObjectEditor::deleteEditors);

    m_flagsDelegate->singleChoice = true;
    const QMetaObject &meta = TQL::staticMetaObject;
    // The enumeration is found by its name at run time: a name that does not match gives an
    // invalid QMetaEnum with no keys, not a compile error.
    m_flagsDelegate->enumeration = meta.enumerator(meta.indexOfEnumerator("PacketFlags"));
    m_replyByDelegate->tree = treeCommands;
    treeCommands->setItemDelegateForColumn(2, m_flagsDelegate);
    treeCommands->setItemDelegateForColumn(3, m_pinDelegate);
    treeCommands->setItemDelegateForColumn(4, m_replyByDelegate);
    // The read-only columns stay so when reached with the keyboard too.
    connect(treeCommands->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // The table is flat, so the row number alone finds the item. The signal comes from
                // the selection model, a separate object, so blocking the signals of treeCommands
                // does not hold it back.
                if (QTreeWidgetItem *row =
                        current.isValid() ? treeCommands->topLevelItem(current.row()) : nullptr)
                    on_treeCommands_itemClicked(row, current.column());
            });
    treeCommands->header()->resizeSection(1, 250);
    treeCommands->header()->resizeSection(2, 200);
    // Commands and events share the table and differ by their flag only:
    // the flag's words say which is which.
    const QString input = tr("Input: a command, which the server sends to the device");
    const QString output = tr("Output: an event, which the device sends to the server");
    m_flagsDelegate->keyToolTips.insert(TQL::Input, input);
    m_flagsDelegate->keyToolTips.insert(TQL::Output, output);
    treeCommands->headerItem()->setToolTip(2, input + QLatin1Char('\n') + output);

    commandDialog->setObjectName(QStringLiteral("CommandDialog"));
    commandDialog->setModal(true);
    commandDialog->setWindowTitle(tr("Command"));
    commandDialog->setWindowIcon(QIcon(QStringLiteral(":/icons/tql_architect.png")));
    // Room for a packet of a few dozen bytes on one line.
    commandDialog->setMinimumWidth(640);
    m_dialogHeading->setObjectName(QStringLiteral("labelPacketHeading"));
    m_dialogHeading->setWordWrap(true);
    m_dialogHeading->setTextFormat(Qt::PlainText);  // names are the user's text
    QFont bold = m_dialogHeading->font();
    bold.setBold(true);
    m_dialogHeading->setFont(bold);
    // The heading takes index 0 of the layout; on_treeCommands_itemDoubleClicked inserts the
    // packet editor at index 1, right below it.
    m_dialogLayout->addWidget(m_dialogHeading);
    // The built-in editor is one bare line that says nothing of its
    // language: the tokens a template is made of, as the help gives them.
    m_hexLangHint->setObjectName(QStringLiteral("labelTemplateHint"));
    m_hexLangHint->setWordWrap(true);
    m_hexLangHint->setText(tr("Bytes in hexadecimal, separated by blanks. %0 is the command's first "
                              "argument (%0[level] names it \"level\", %1 is the second one); "
                              "%address is the value of the block's property \"address\"; "
                              "\".\" is any byte. Example: A1 %address %0[level]. "
                              "Help > Content lists every token."));
    m_dialogLayout->addWidget(m_hexLangHint);
    m_dialogLayout->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, commandDialog);
    connect(buttons, &QDialogButtonBox::accepted, commandDialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, commandDialog, &QDialog::reject);
    m_dialogLayout->addWidget(buttons);
}

// The view does not own its delegates and they have no parent, so they are deleted here. The trees
// they refer to are child widgets, which live until the base class destructor runs.
ObjectEditor::~ObjectEditor()
{
    deleteEditors();
    treeCommands->clear();
    delete m_flagsDelegate;
    delete m_pinDelegate;
    delete m_replyByDelegate;
}

// ---- Object tree --------------------------------------------------------------

void ObjectEditor::setObject(const TQL::Object &object)
{
    // Blocked, because a change of the current row would run the slots while the tree is half
    // emptied and rootObject still holds the previous object.
    const bool blocked = treeObject->blockSignals(true);
    treeObject->clear();
    treeObject->blockSignals(blocked);
    rootObject = object;
    createObjectTree(rootObject, treeObject->invisibleRootItem());
    treeObject->blockSignals(true);
    treeObject->setCurrentItem(nullptr);
    treeObject->blockSignals(blocked);
    // No row is current now, which stands for the root object: the panels are filled from it by
    // hand, as the blocked signals did not do it.
    on_treeObject_currentItemChanged(nullptr, nullptr);
}

// Calls itself for each child. The inner call finds the signals already blocked and restores that
// state, so only the outermost call lets them through again.
void ObjectEditor::createObjectTree(const TQL::Object &object, QTreeWidgetItem *parent)
{
    const bool blocked = treeObject->blockSignals(true);
    for (auto it = object.children.cbegin(); it != object.children.cend(); ++it) {
        QTreeWidgetItem *row = objectRow(it.key());
        // The row joins the tree before its children are built: the expanded state is kept by the
        // view, and setExpanded does nothing for a row outside one.
        parent->addChild(row);
        createObjectTree(it.value(), row);
        row->setExpanded(true);
    }
    treeObject->blockSignals(blocked);
}

// A row "led" under "panel" gives ("panel", "led"). A null row and the invisible root both give an
// empty list, which the callers take as the root object.
QStringList ObjectEditor::objectPath(QTreeWidgetItem *row) const
{
    QStringList path;
    for (; row && row != treeObject->invisibleRootItem(); row = row->parent())
        path.prepend(row->text(0));
    return path;
}

// A name that an object lacks is skipped and the search goes on from the same object, so the
// result is never null but may be an ancestor of what the row shows.
TQL::Object *ObjectEditor::objectByTreeItem(QTreeWidgetItem *row)
{
    TQL::Object *object = &rootObject;
    for (const QString &name : objectPath(row)) {
        auto it = object->children.find(name);
        if (it != object->children.end())
            object = &it.value();
    }
    return object;
}

void ObjectEditor::on_treeObject_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    // For "led" under "panel" the label ends in "<block>.panel.led"; for no row it ends in
    // "<block>".
    QString path = objectPath(current).join(QLatin1Char('.'));
    if (!path.isEmpty())
        path.prepend(QLatin1Char('.'));
    labelCurrent->setText(tr("Current object: <block>%1").arg(path));
    const TQL::Object *object = objectByTreeItem(current);
    groupProperties->setEnabled(true);
    groupCommands->setEnabled(true);
    // Without the block, clearing the list would report a change and
    // on_propertiesObject_propertiesChanged would write the emptied set back into the object being
    // shown.
    const bool blocked = propertiesObject->blockSignals(true);
    propertiesObject->on_buttonPropClear_clicked();
    propertiesObject->addProperties(PropertyStorage(object->properties));
    propertiesObject->blockSignals(blocked);
    fillCommands(*object);
}

// Qt can keep a current row although nothing is selected. Resetting it makes the root object
// current, which is how its own properties and commands are reached again.
void ObjectEditor::on_treeObject_itemSelectionChanged()
{
    if (treeObject->selectedItems().isEmpty())
        treeObject->setCurrentItem(nullptr);
}

// The new object goes below the current one, or to the top level when there is none. It does not
// become current; the panels are refilled for the row that was.
void ObjectEditor::on_buttonObjectAdd_clicked()
{
    QTreeWidgetItem *parentRow = treeObject->currentItem();
    if (!parentRow)
        parentRow = treeObject->invisibleRootItem();
    TQL::Object *parent = objectByTreeItem(parentRow);
    const QString name = uniqueName(QStringLiteral("object"), parent->children.keys());
    parent->addObject(name, TQL::Object());
    const bool blocked = treeObject->blockSignals(true);
    parentRow->addChild(objectRow(name));
    parentRow->setExpanded(true);
    treeObject->blockSignals(blocked);
    on_treeObject_currentItemChanged(treeObject->currentItem(), nullptr);
}

void ObjectEditor::on_buttonObjectDup_clicked()
{
    QTreeWidgetItem *current = treeObject->currentItem();
    if (!current)
        return;
    // A copy, not a reference: adding to the parent's children below changes the container the
    // source lives in.
    const TQL::Object source = *objectByTreeItem(current);
    QTreeWidgetItem *parentRow = current->parent() ? current->parent() : treeObject->invisibleRootItem();
    TQL::Object *parent = objectByTreeItem(parentRow);
    const QString name = uniqueName(current->text(0), parent->children.keys());
    parent->addObject(name, source);
    const bool blocked = treeObject->blockSignals(true);
    // The clone brings the rows of all nested objects along, matching the children inside the
    // copied object. It also carries the old name, as text and as key, so both are replaced.
    QTreeWidgetItem *copy = current->clone();
    copy->setText(0, name);
    copy->setData(0, Qt::UserRole, name);
    copy->setFlags(copy->flags() | Qt::ItemIsEditable);
    parentRow->addChild(copy);
    parentRow->setExpanded(true);
    copy->setExpanded(true);
    treeObject->blockSignals(blocked);
    // Done after the block is lifted and the object is in rootObject, so that the signal fills the
    // panels from the copy.
    treeObject->setCurrentItem(copy);
}

void ObjectEditor::on_buttonObjectDelete_clicked()
{
    const QList<QTreeWidgetItem *> selected = treeObject->selectedItems();
    const QSet<QTreeWidgetItem *> set(selected.begin(), selected.end());
    // A row whose ancestor is selected goes with that ancestor.
    QList<QTreeWidgetItem *> tops;
    for (QTreeWidgetItem *row : selected) {
        bool inside = false;
        for (QTreeWidgetItem *up = row->parent(); up && !inside; up = up->parent())
            inside = set.contains(up);
        // Only the topmost rows are kept: deleting a row deletes its children, and a selected
        // child in the list as well would be deleted twice.
        if (!inside)
            tops << row;
    }
    for (QTreeWidgetItem *row : qAsConst(tops)) {
        const QStringList path = objectPath(row);
        TQL::Object *object = &rootObject;
        bool found = true;
        // Walks to the parent of the object to remove: for ("panel", "led") it steps into "panel",
        // then "led" is removed there. Unlike objectByTreeItem it stops at a missing name, so a
        // broken path removes nothing instead of hitting another object.
        for (int i = 0; i + 1 < path.size() && found; ++i) {
            auto it = object->children.find(path.at(i));
            found = it != object->children.end();
            if (found)
                object = &it.value();
        }
        if (found && !path.isEmpty())
            object->children.remove(path.last());
    }
    // Rows go after the objects, since objectPath needs them in place. Their signals are not
    // blocked, and a slot run by a change of the current row then finds rootObject already without
    // the removed objects.
    qDeleteAll(tops);
    on_treeObject_currentItemChanged(treeObject->currentItem(), nullptr);
}

void ObjectEditor::on_buttonObjectClear_clicked()
{
    const bool blocked = treeObject->blockSignals(true);
    treeObject->clear();
    treeObject->blockSignals(blocked);
    // Only the sub-objects go; the root object keeps its properties and commands.
    rootObject.children.clear();
    on_treeObject_currentItemChanged(nullptr, nullptr);
}

// Renames by taking the object out and adding it again under the new key. The copy holds the whole
// subtree, so nested objects, properties and commands move with it.
void ObjectEditor::on_treeObject_itemChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0)
        return;
    QTreeWidgetItem *parentRow = item->parent() ? item->parent() : treeObject->invisibleRootItem();
    TQL::Object *parent = objectByTreeItem(parentRow);
    const QString old = item->data(0, Qt::UserRole).toString();
    const TQL::Object child = parent->object(old);
    parent->children.remove(old);
    // Asked after the old key is removed, so the object's own name does not count as taken and
    // confirming "led" as "led" leaves it unchanged.
    const QString name = uniqueName(item->text(0), parent->children.keys());
    const bool blocked = treeObject->blockSignals(true);
    item->setText(0, name);
    item->setData(0, Qt::UserRole, name);
    treeObject->blockSignals(blocked);
    parent->addObject(name, child);
    on_treeObject_currentItemChanged(item, nullptr);
}

// Replaces the whole property map of the current object, or of the root object when no row is
// current.
void ObjectEditor::on_propertiesObject_propertiesChanged()
{
    objectByTreeItem(treeObject->currentItem())->properties = propertiesObject->properties().toVariantMap();
}

// ---- Commands -----------------------------------------------------------------

void ObjectEditor::fillCommands(const TQL::Object &object)
{
    // Rows added here must not reach on_treeCommands_itemChanged, which would save a partly filled
    // table over the object's commands.
    const bool blocked = treeCommands->blockSignals(true);
    treeCommands->clear();
    for (auto it = object.commands.cbegin(); it != object.commands.cend(); ++it) {
        const TQL::Command &command = it.value();
        TQPacketWidgetBase *editor = commandEditor(command);
        // Column 2 holds the flags as a number, which the delegate shows by name. Columns 4 and 5
        // start empty, as the record has nothing for them.
        auto *row =
            new QTreeWidgetItem(QStringList{it.key(), editor ? editor->commandToString(command) : QString(),
                                            QString::number(int(command.flags)), command.packet});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setData(0, Qt::UserRole, QVariant::fromValue(command));
        treeCommands->addTopLevelItem(row);
    }
    treeCommands->blockSignals(blocked);
    refreshCommandNames();
}

// The list holds the names by row number as they were before an edit, so that
// on_treeCommands_itemChanged can tell the old name. It has to be taken anew whenever rows are
// added, removed or moved.
void ObjectEditor::refreshCommandNames()
{
    commandNames = commandRowNames();
}

QStringList ObjectEditor::commandRowNames(const QTreeWidgetItem *except) const
{
    QStringList names;
    for (int i = 0; i < treeCommands->topLevelItemCount(); ++i) {
        if (treeCommands->topLevelItem(i) != except)
            names << treeCommands->topLevelItem(i)->text(0);
    }
    return names;
}

// Groups without pins are passed over: with an empty first group and "tx", "rx" in the second, the
// result is "tx". Empty when the tree is not set or has no pins.
QString ObjectEditor::firstPin() const
{
    const QTreeWidget *pins = m_pinDelegate->tree;
    for (int g = 0; pins && g < pins->topLevelItemCount(); ++g) {
        if (pins->topLevelItem(g)->childCount())
            return pins->topLevelItem(g)->child(0)->text(0);
    }
    return QString();
}

// Goes from the pin's name to the plug-in named in column 2 of the pins tree, then to that
// plug-in's editor. No pin, an unknown pin or a plug-in without an editor all lead to the default
// one, which may itself be null.
TQPacketWidgetBase *ObjectEditor::commandEditor(const TQL::Command &command) const
{
    TQPluginBase *hexlang = TQDesignerCore::instance()->defaultPacketPlugin();
    TQPacketWidgetBase *fallback = hexlang ? packetEditors.value(hexlang->name()) : nullptr;
    if (command.packet.isEmpty())
        return fallback;
    QString plugin;
    bool found = false;
    const QTreeWidget *pins = m_pinDelegate->tree;
    for (int g = 0; pins && g < pins->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *group = pins->topLevelItem(g);
        for (int p = 0; p < group->childCount(); ++p) {
            if (group->child(p)->text(0) == command.packet) {
                plugin = group->child(p)->text(2);
                found = true;
                // Leaves only the inner loop; the remaining groups are still searched, so a pin of
                // the same name in a later group takes precedence.
                break;
            }
        }
    }
    TQPacketWidgetBase *editor = found ? packetEditors.value(plugin) : nullptr;
    return editor ? editor : fallback;
}

// Rebuilds the table from the rows, which also drops deleted commands and old names. The values
// come from the stored records, not from the visible cells, so an edit has to reach the record
// before this is called.
void ObjectEditor::saveCurrentCommands()
{
    TQL::Object *target = objectByTreeItem(treeObject->currentItem());
    target->commands.clear();
    for (int i = 0; i < treeCommands->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = treeCommands->topLevelItem(i);
        target->commands.insert(row->text(0), rowCommand(row));
    }
}

// Hides rows and removes none, so hidden commands are still saved. The flags are matched by their
// displayed names because the cell holds only the number: "out" finds rows shown as Output.
void ObjectEditor::filterPackets()
{
    const QString filter = linePacketFilter->text();
    for (int i = 0; i < treeCommands->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = treeCommands->topLevelItem(i);
        const bool shown =
            filter.isEmpty() || row->text(0).contains(filter, Qt::CaseInsensitive)
            || row->text(1).contains(filter, Qt::CaseInsensitive)
            || m_flagsDelegate->displayText(row->text(2), locale()).contains(filter, Qt::CaseInsensitive)
            || row->text(3).contains(filter, Qt::CaseInsensitive);
        row->setHidden(!shown);
    }
}

void ObjectEditor::on_buttonPacketAdd_clicked()
{
    const QString name = uniqueName(QStringLiteral("command"), commandRowNames());
    const QString pin = firstPin();
    TQL::Command command;
    command.flags = TQL::Input;
    command.packet = pin;
    const bool blocked = treeCommands->blockSignals(true);
    auto *row = new QTreeWidgetItem(QStringList{name, QString(), QStringLiteral("1"), pin});
    row->setFlags(CommandRowFlags);
    row->setData(0, Qt::UserRole, QVariant::fromValue(command));
    treeCommands->addTopLevelItem(row);
    treeCommands->blockSignals(blocked);
    // With the signals back on, this runs the slots for a new current row. The save follows
    // because adding the row was not reported.
    treeCommands->setCurrentItem(row);
    saveCurrentCommands();
    refreshCommandNames();
    // The filter applies to the new row too, so it is hidden at once if it does not match.
    filterPackets();
}

void ObjectEditor::on_buttonPacketDup_clicked()
{
    QTreeWidgetItem *current = treeCommands->currentItem();
    if (!current)
        return;
    const bool blocked = treeCommands->blockSignals(true);
    QTreeWidgetItem *copy = current->clone();
    // The clone is not in the table yet and the original is, so the original's name counts as
    // taken and the copy gets a variant.
    copy->setText(0, uniqueName(current->text(0), commandRowNames()));
    copy->setData(0, Qt::UserRole, current->data(0, Qt::UserRole));
    copy->setFlags(CommandRowFlags);
    treeCommands->addTopLevelItem(copy);
    treeCommands->blockSignals(blocked);
    treeCommands->setCurrentItem(copy);
    saveCurrentCommands();
    refreshCommandNames();
    filterPackets();
}

void ObjectEditor::on_buttonPacketDelete_clicked()
{
    const bool blocked = treeCommands->blockSignals(true);
    // Command rows have no children, so no row in the selection can be deleted through another
    // one.
    qDeleteAll(treeCommands->selectedItems());
    treeCommands->blockSignals(blocked);
    saveCurrentCommands();
    refreshCommandNames();
    filterPackets();
}

void ObjectEditor::on_buttonPacketClear_clicked()
{
    const bool blocked = treeCommands->blockSignals(true);
    treeCommands->clear();
    treeCommands->blockSignals(blocked);
    saveCurrentCommands();
    refreshCommandNames();
}

void ObjectEditor::on_treeCommands_itemClicked(QTreeWidgetItem *item, int column)
{
    // The packet is edited in the dialog; the working columns are not kept
    // in the record, so they are not offered for typing either.
    if (column == 1 || column == 4 || column == 5)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    else
        item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void ObjectEditor::on_treeCommands_currentItemChanged(QTreeWidgetItem *, QTreeWidgetItem *)
{
    refreshCommandNames();
}

void ObjectEditor::on_treeCommands_itemChanged(QTreeWidgetItem *item, int column)
{
    // The slot writes into the table itself; unblocked, each of those writes would call it again.
    const bool blocked = treeCommands->blockSignals(true);
    TQL::Command command = rowCommand(item);
    if (column == 0) {
        const int i = treeCommands->indexOfTopLevelItem(item);
        // Without an entry for the row the old name is unknown, so nothing is stored. The early
        // return has to restore the signals itself.
        if (i < 0 || i >= commandNames.size()) {
            treeCommands->blockSignals(blocked);
            return;
        }
        // One command per name in the table: a taken name gets a variant.
        const QString old = commandNames.at(i);
        // The row itself is left out of the taken names, otherwise an unchanged name would clash
        // with itself.
        const QString name = uniqueName(item->text(0), commandRowNames(item));
        item->setText(0, name);
        if (name != old) {
            for (int r = 0; r < treeCommands->topLevelItemCount(); ++r) {
                // Column 4 refers to commands by name, so rows pointing at the old name follow the
                // rename: after "ack" becomes "done", a cell "ack" reads "done".
                if (treeCommands->topLevelItem(r)->text(4) == old)
                    treeCommands->topLevelItem(r)->setText(4, name);
            }
        }
        commandNames[i] = name;
    } else if (column == 2) {
        command.flags = TQL::PacketFlags(item->data(2, Qt::EditRole).toInt());
    } else if (column == 3) {
        command.packet = item->text(3);
        // Another pin may mean another plug-in, so the packet text is written anew by the editor
        // that now applies.
        TQPacketWidgetBase *editor = commandEditor(command);
        item->setText(1, editor ? editor->commandToString(command) : QString());
    }
    item->setData(0, Qt::UserRole, QVariant::fromValue(command));
    saveCurrentCommands();
    treeCommands->blockSignals(blocked);
}

void ObjectEditor::on_treeCommands_itemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (column != 1)
        return;
    TQL::Command command = rowCommand(item);
    TQPacketWidgetBase *editor = commandEditor(command);
    if (!editor)
        return;
    editor->loadCommand(command);
    // Looked up from the editor rather than the pin, so the heading names the plug-in really
    // shown, also when commandEditor fell back to the default one.
    const QString plugin = packetEditors.key(editor);
    m_dialogHeading->setText(packetHeading(item->text(0), command, plugin));
    const TQPluginBase *hexlang = TQDesignerCore::instance()->defaultPacketPlugin();
    m_hexLangHint->setVisible(hexlang && plugin == hexlang->name());
    m_dialogLayout->insertWidget(1, editor);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    if (commandDialog->exec() == QDialog::Accepted) {
        const TQL::Command result = editor->saveCommand();
        // Only the arguments are taken over; flags and pin stay as the row has them, whatever the
        // editor returns for them. Cancel leaves the row and its record untouched.
        command.argumentNames = result.argumentNames;
        command.argumentValues = result.argumentValues;
        item->setText(1, editor->commandToString(command));
        item->setData(0, Qt::UserRole, QVariant::fromValue(command));
        saveCurrentCommands();
    }
    // One editor serves every command of its plug-in, and the next call may insert a different
    // one, so it is taken out after each use. Without a parent it again belongs to packetEditors
    // alone, not to the dialog.
    m_dialogLayout->removeWidget(editor);
    editor->hide();
    editor->setParent(nullptr);
}

// Which row the dialog edits, since its title is only "Command": the row's
// name and kind, its pin and the plug-in whose editor is shown.
QString ObjectEditor::packetHeading(const QString &name, const TQL::Command &command, const QString &plugin)
{
    // Other flag bits are masked out. With both directions set, or neither, the neutral wording is
    // used.
    const int flags = command.flags & (TQL::Input | TQL::Output);
    const QString what = flags == TQL::Input    ? tr("Packet of the command \"%1\"").arg(name)
                         : flags == TQL::Output ? tr("Packet of the event \"%1\"").arg(name)
                                                : tr("Packet of \"%1\"").arg(name);
    const QString where = command.packet.isEmpty()
                              ? tr("no pin, plug-in %1").arg(plugin)
                              : tr("pin \"%1\", plug-in %2").arg(command.packet, plugin);
    // Both texts are passed in one arg call, so a name containing "%2" is not taken for a
    // placeholder. Command "reset" on pin "rx" gives: Packet of the command "reset" (pin "rx",
    // plug-in HexLang).
    return QStringLiteral("%1 (%2)").arg(what, where);
}

// ---- Packet editors -----------------------------------------------------------

void ObjectEditor::changedPlugins()
{
    // The old editors go first, since inserting under a name already in the map would lose the
    // pointer to the previous editor.
    deleteEditors();
    const auto plugins = TQDesignerCore::instance()->pluginsLoader.getPlugins(TQPluginBase::Packet);
    for (const TQPluginsLoader::PluginInfo &info : plugins) {
        auto *packet = qobject_cast<TQPluginBasePacket *>(info.plugin);
        if (!packet)
            continue;
        // A plug-in that returns no editor gets no entry, so commandEditor uses the default one
        // for its pins.
        if (TQPacketWidgetBase *editor = packet->createEditor())
            packetEditors.insert(info.plugin->name(), editor);
    }
}

// Clearing the map leaves no dangling pointers behind and makes a repeated call harmless: unload,
// reload and the destructor may each come here.
void ObjectEditor::deleteEditors()
{
    qDeleteAll(packetEditors);
    packetEditors.clear();
}
