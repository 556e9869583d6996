/*
 * Fills a tree widget from a TQL::Object and hides the rows that the filter line and the three
 * buttons exclude. create() builds the items recursively, stores kind and data in them under the
 * item roles, and then filters. A change of the text or of a button runs the same filter over the
 * existing items without rebuilding them. The click slots read only what the items hold. Session
 * data covers the buttons, not the filter text.
 */
#include "objecttree.h"

#include "ui_objecttree.h"
#include <kel/chunkstream.h>

#include <QHeaderView>
#include <QTreeWidgetItemIterator>

namespace {

bool hidden(const QString &name)
{
    return name.startsWith(QLatin1Char('_'));
}

}  // namespace

ObjectTree::ObjectTree(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ObjectTree)
    , iconEvent(QStringLiteral(":/icons/code-signal.png"))
    , iconCommand(QStringLiteral(":/icons/code-function.png"))
    , iconProperty(QStringLiteral(":/icons/code-variable.png"))
    , iconObject(QStringLiteral(":/icons/code-struct.png"))
{
    qRegisterMetaType<TQL::Command>("TQL::Command");
    // setupUi() connects the on_tree_... slots by their names, so renaming one of them cuts its
    // connection without a compile error.
    ui->setupUi(this);
    ui->tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tree->addAction(ui->actionExpand);
    ui->tree->addAction(ui->actionCollapse);
    connect(ui->lineFilter, &QLineEdit::textChanged, this, &ObjectTree::filterBlocks);
    for (QToolButton *button :
         {ui->buttonShowBlocksProperties, ui->buttonShowBlocksEvents, ui->buttonShowBlocksCommands})
        connect(button, &QToolButton::toggled, this, &ObjectTree::filterBlocks);
}

ObjectTree::~ObjectTree()
{
    delete ui;
}

void ObjectTree::create(const TQL::Object &object)
{
    ui->tree->clear();
    createObjectsTree(ui->tree->invisibleRootItem(), object);
    // Spanning takes effect only on items that are in the tree already.
    QTreeWidgetItemIterator it(ui->tree);
    for (; *it; ++it)
        if ((*it)->data(0, KindRole).toInt() == CommandItem)
            (*it)->setFirstColumnSpanned(true);
    ui->tree->expandAll();
    // New items start out visible, so the current text and buttons have to be applied again.
    filterBlocks();
}

void ObjectTree::clear()
{
    ui->tree->clear();
}

// A hidden button keeps its checked state, and the filter goes on using it.
void ObjectTree::setFilterButtonsVisible(bool visible)
{
    ui->buttonShowBlocksProperties->setVisible(visible);
    ui->buttonShowBlocksEvents->setVisible(visible);
    ui->buttonShowBlocksCommands->setVisible(visible);
}

// setChecked() emits toggled only on a change, and that signal runs filterBlocks(); the same holds
// for the events and commands buttons.
void ObjectTree::setPropertiesVisible(bool visible)
{
    ui->buttonShowBlocksProperties->setChecked(visible);
}

void ObjectTree::setEventsVisible(bool visible)
{
    ui->buttonShowBlocksEvents->setChecked(visible);
}

void ObjectTree::setCommandsVisible(bool visible)
{
    ui->buttonShowBlocksCommands->setChecked(visible);
}

// Paths come from the name and parentPath stored in each object, not from this walk: parentPath
// {"panel"} and name "led" give its properties the path {"panel", "led"}.
void ObjectTree::createObjectsTree(QTreeWidgetItem *parent, const TQL::Object &object)
{
    // The root of a tree has no name of its own: its properties have an
    // empty object path rather than one empty name.
    QStringList path = object.parentPath;
    if (!object.name.isEmpty())
        path << object.name;
    for (auto it = object.properties.cbegin(); it != object.properties.cend(); ++it)
        if (!hidden(it.key()))
            addBlockPropertyItem(parent, path, it.key(), it.value());
    for (auto it = object.commands.cbegin(); it != object.commands.cend(); ++it)
        if (!hidden(it.key()) && it.value().flags.testFlag(TQL::Output))
            addBlockPacketItem(parent, it.value(), TQL::Output, iconCommand);
    for (auto it = object.commands.cbegin(); it != object.commands.cend(); ++it)
        if (!hidden(it.key()) && it.value().flags.testFlag(TQL::Input))
            addBlockPacketItem(parent, it.value(), TQL::Input, iconEvent);
    for (auto it = object.children.cbegin(); it != object.children.cend(); ++it) {
        auto *item = new QTreeWidgetItem;
        item->setData(0, KindRole, int(ObjectItem));
        item->setIcon(0, iconObject);
        item->setText(0, it.key());
        // The item is filled before it joins its parent, so a top-level object reaches the view as
        // one insertion with its whole subtree.
        createObjectsTree(item, it.value());
        parent->addChild(item);
    }
}

// PathRole holds the path of the object alone; the click slots append the text of column 0, so
// that text has to stay the exact property name.
void ObjectTree::addBlockPropertyItem(QTreeWidgetItem *parent, const QStringList &path, const QString &name,
                                      const QVariant &value)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setData(0, KindRole, int(PropertyItem));
    item->setData(0, PathRole, path);
    item->setIcon(0, iconProperty);
    item->setText(0, name);
    item->setText(1, value.toString());
}

void ObjectTree::addBlockPacketItem(QTreeWidgetItem *parent, const TQL::Command &command,
                                    TQL::PacketFlag flag, const QIcon &icon)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setData(0, KindRole, int(CommandItem));
    // The command's own flags may hold both directions; this records the one the row stands for,
    // which decides the button that filters it.
    item->setData(0, FlagRole, int(flag));
    item->setData(0, CommandRole, QVariant::fromValue(command));
    item->setIcon(0, icon);
    item->setText(
        0, QStringLiteral("%1(%2)").arg(command.name, command.argumentNames.join(QStringLiteral(", "))));
    item->setToolTip(0, command.name);
}

void ObjectTree::filterBlocks()
{
    QTreeWidgetItem *root = ui->tree->invisibleRootItem();
    filterBlockTree(root, false);
    root->setHidden(false);
}

// Works from the leaves up: an object's row depends on the result for its children, and the return
// value tells whether one of them is visible. `matched` means that an object further up already
// matched the text, and it is handed down the recursion.
bool ObjectTree::filterBlockTree(QTreeWidgetItem *parent, bool matched)
{
    const QString filter = ui->lineFilter->text();
    const bool showProperties = ui->buttonShowBlocksProperties->isChecked();
    const bool showEvents = ui->buttonShowBlocksEvents->isChecked();
    const bool showCommands = ui->buttonShowBlocksCommands->isChecked();
    bool anyVisible = false;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *item = parent->child(i);
        const int kind = item->data(0, KindRole).toInt();
        bool visible;
        if (kind == ObjectItem) {
            // An empty text is contained in every name; without the isEmpty() test each object
            // would match and the buttons would have no effect inside objects.
            const bool childrenMatched =
                matched || (!filter.isEmpty() && item->text(0).contains(filter, Qt::CaseInsensitive));
            // For the text "led", an object "Led1" with one property shows even with properties
            // switched off, while an empty object "Led2" stays hidden.
            visible = filterBlockTree(item, childrenMatched);
        } else if (matched) {
            visible = true;
        } else {
            bool switchedOn = false;
            if (kind == PropertyItem)
                switchedOn = showProperties;
            else if (item->data(0, FlagRole).toInt() == TQL::Input)
                switchedOn = showEvents;
            else
                switchedOn = showCommands;
            // Column 0 of a command includes its argument names, so "speed" also finds
            // "set(speed)".
            visible = switchedOn
                      && (filter.isEmpty() || item->text(0).contains(filter, Qt::CaseInsensitive)
                          || item->text(1).contains(filter, Qt::CaseInsensitive));
        }
        // Only changes: every hide or show of a row is a search of the view,
        // too dear for each of many thousand items when nothing changes.
        if (item->isHidden() == visible)
            item->setHidden(!visible);
        // No early exit: the remaining children still need their own hidden state.
        anyVisible |= visible;
    }
    return anyVisible;
}

void ObjectTree::on_tree_itemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    const int kind = item->data(0, KindRole).toInt();
    // A property "color" under {"panel", "led"} is reported as {"panel", "led", "color"}; an
    // object's row reports nothing.
    if (kind == PropertyItem)
        emit propertyDoubleClicked(item->data(0, PathRole).toStringList() << item->text(0));
    else if (kind == CommandItem)
        emit commandDoubleClicked(item->data(0, CommandRole).value<TQL::Command>());
}

void ObjectTree::on_tree_currentItemChanged(QTreeWidgetItem *item, QTreeWidgetItem *)
{
    if (!item)
        return;
    const int kind = item->data(0, KindRole).toInt();
    if (kind == PropertyItem)
        emit currentPropertyChanged(item->data(0, PathRole).toStringList() << item->text(0));
    else if (kind == CommandItem)
        emit currentCommandChanged(item->data(0, CommandRole).value<TQL::Command>());
}

void ObjectTree::sessionSave(QByteArray *data)
{
    if (!data)
        return;
    ChunkStream stream(2);
    stream.add(1, ui->buttonShowBlocksProperties->isChecked());
    stream.add(2, ui->buttonShowBlocksEvents->isChecked());
    stream.add(3, ui->buttonShowBlocksCommands->isChecked());
    *data = stream.data();
}

void ObjectTree::sessionLoad(QByteArray *data)
{
    if (!data)
        return;
    ChunkStream stream(2);
    // A damaged tail leaves the chunks before it readable.
    stream.setSource(*data);
    // The order follows the chunk numbers of sessionSave(): chunk 2 sets buttons[1], the events
    // button. A button without a readable chunk keeps its state.
    QToolButton *buttons[] = {ui->buttonShowBlocksProperties, ui->buttonShowBlocksEvents,
                              ui->buttonShowBlocksCommands};
    while (stream.read()) {
        bool checked = false;
        if (stream.id() >= 1 && stream.id() <= 3 && stream.get(checked))
            buttons[stream.id() - 1]->setChecked(checked);
    }
}
