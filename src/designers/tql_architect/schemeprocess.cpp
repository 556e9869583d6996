/*
 * Fills a list widget with findings about the scheme in the view and leads from a selected entry
 * back to its item. checkForErrors empties the list, runs the built-in rules and then the plug-in
 * checks. An entry is made in addMessage, which takes the item it refers to from m_currentItem, so
 * that has to be set beforehand, by addItem or by the plug-in loops. Without a list nothing is
 * recorded, and without a view nothing is checked.
 */
#include "schemeprocess.h"
#include "architect_resources.h"

#include "core.h"
#include "server_data_generator.h"

#include <shared/tqbase.h>
#include <shared/tqpluginbase.h>

#include <QListWidget>
#include <QSignalBlocker>

namespace {

const QString NameProperty = QStringLiteral("name");

QString blockName(const BlockItem *block)
{
    return block->propertyValueByName(NameProperty).toString();
}

QString place(const QGraphicsItem *item, const QPointF &at)
{
    // Scene coordinates, so that the place of a block and that of a bus node, given in the bus's
    // own coordinates, can be compared.
    const QPointF p = item->mapToScene(at);
    return QStringLiteral("%1, %2").arg(qRound(p.x())).arg(qRound(p.y()));
}

// Which block an entry is about, as the scheme shows it: its name, its
// device type and where it lies, so that blocks of no name or of one name
// are told apart.
QString describe(BlockItem *block)
{
    const TQDatabaseStorage *storage = TQDesignerCore::instance()->getStorage(block);
    // An id missing from the storage gives a default type rather than a failure, and the block is
    // still described.
    QString type = storage->blockTypes.value(block->data(2000).toInt()).name;
    if (type.isEmpty())
        type = TQSchemeProcess::tr("block");
    const QString name = blockName(block);
    const QString where = place(block, QPointF());
    return name.isEmpty() ? TQSchemeProcess::tr("%1 at %2").arg(type, where)
                          : TQSchemeProcess::tr("\"%1\", %2 at %3").arg(name, type, where);
}

QString describe(BlockBusItem *bus)
{
    QStringList pins;
    // A pin of a named block reads like Lamp.in; a pin with no block, or on a nameless one, is
    // given by its text alone.
    for (BlockItemPin *pin : bus->connectedPins()) {
        const QString block = pin->block() ? blockName(pin->block()) : QString();
        pins << (block.isEmpty() ? pin->text() : block + QLatin1Char('.') + pin->text());
    }
    const QString type = bus->name().isEmpty() ? TQSchemeProcess::tr("bus") : bus->name();
    if (!pins.isEmpty())
        return TQSchemeProcess::tr("%1 on %2").arg(type, pins.join(QStringLiteral(", ")));
    return bus->nodeCount() ? TQSchemeProcess::tr("%1 at %2").arg(type, place(bus, bus->nodePos(0))) : type;
}

// Whether a bus of one of the block's pins reaches a pin of another
// block; blocks without pins and always-connected ones need no bus.
bool joinsAnotherBlock(const BlockItem *block)
{
    const QList<BlockItemPin *> pins = block->pins();
    if (pins.isEmpty() || (TQServerDataGenerator::blockFlags(block) & TQL::AlwaysConnected))
        return true;
    // A bus that only returns to pins of this same block does not count; the first foreign block
    // found settles it.
    for (const BlockItemPin *pin : pins)
        for (const BlockBusItem *bus : pin->buses())
            for (const BlockItem *other : bus->connectedBlocks())
                if (other != block)
                    return true;
    return false;
}

}  // namespace

TQSchemeProcess::TQSchemeProcess(QObject *parent)
    : QObject(parent)
{
    initArchitectResources();
    m_icons.insert(TQL::Warning, QIcon(QStringLiteral(":/icons/dialog-warning.png")));
    m_icons.insert(TQL::Error, QIcon(QStringLiteral(":/icons/dialog-error.png")));
    m_messages.insert(BlockNameEmpty, tr("Block name is empty"));
    m_messages.insert(BlockNamesEqual, tr("Some blocks has equal names"));
    m_messages.insert(BlockNameNotCName, tr("Block name is non C-identifier"));
    m_messages.insert(BlockIdsEqual, tr("Some blocks has equal ID"));
    m_messages.insert(BusWrongConnect, tr("Wrong bus connect"));
    m_messages.insert(BusDangling, tr("Dangling bus"));
    m_messages.insert(BusFreeEnd, tr("Bus has a free end"));
    m_messages.insert(BlockNotJoined, tr("Block is joined to no other block"));
}

void TQSchemeProcess::setErrorsList(QListWidget *list)
{
    // Cuts all connections from the former list to this object; otherwise a selection there would
    // still run itemSelected, which reads the new list.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (list)
        connect(list, &QListWidget::itemSelectionChanged, this, &TQSchemeProcess::itemSelected);
}

void TQSchemeProcess::checkForErrors()
{
    if (!m_list)
        return;
    {
        // Emptying the list can change its selection; with its signals blocked, itemSelected does
        // not run and the view stays where it is.
        const QSignalBlocker blocker(m_list.data());
        m_list->clear();
        checkScheme();
        checkPlugins();
        // Drops the reference left by the last check, so that a message arriving later through
        // addMessage is not tied to that item.
        m_currentItem = nullptr;
    }
}

void TQSchemeProcess::checkScheme()
{
    if (!view)
        return;
    const QList<BlockBusItem *> wrong = view->wrongConnectedBuses();
    for (BlockBusItem *bus : wrong)
        addItem(TQL::Error, BusWrongConnect, bus);
    for (BlockBusItem *bus : view->buses()) {
        if (wrong.contains(bus))
            continue;
        if (bus->connectedBlocks().isEmpty()) {
            addItem(TQL::Warning, BusDangling, bus);
            continue;
        }
        // An end beside a pin or a line joins nothing: the drawing looks
        // joined, the trace finds nothing there.
        for (int node : bus->endNodes()) {
            if (bus->nodePin(node))
                continue;
            addItem(TQL::Warning, m_messages.value(BusFreeEnd), bus,
                    tr("free end at %1").arg(place(bus, bus->nodePos(node))));
            // One free end is enough: a bus with two of them still gives a single entry, for the
            // first in endNodes order.
            break;
        }
    }
    const QList<BlockItem *> blocks = view->blocks();
    // Runs parallel to blocks, index for index; the grouping by name below relies on that.
    QStringList names;
    names.reserve(blocks.size());
    for (BlockItem *block : blocks) {
        const QString name = blockName(block);
        names.append(name);
        if (name.isEmpty())
            addItem(TQL::Warning, BlockNameEmpty, block);
        else if (!isCName(name))
            addItem(TQL::Error, BlockNameNotCName, block);
    }
    // Pairs in view order: a name shared by n blocks gives each n - 1
    // entries. Blocks are grouped by name first, so a large scheme of
    // distinct names costs no n-squared comparisons.
    QHash<QString, QList<int>> byName;
    for (int i = 0; i < names.size(); ++i)
        byName[names.at(i)].append(i);
    for (int i = 0; i < blocks.size(); ++i) {
        const QList<int> &same = byName[names.at(i)];
        if (same.size() < 2)
            continue;
        // The indexes in a group ascend, so taking only j above i visits a pair once. Blocks 0, 2
        // and 5 of one name give the pairs 0-2, 0-5 and 2-5, six entries in all. Empty names form
        // a group too.
        for (int j : same) {
            if (j <= i)
                continue;
            addItem(TQL::Error, BlockNamesEqual, blocks.at(i));
            addItem(TQL::Error, BlockNamesEqual, blocks.at(j));
        }
    }
    for (BlockItem *block : blocks)
        if (!joinsAnotherBlock(block))
            addItem(TQL::Warning, BlockNotJoined, block);
}

void TQSchemeProcess::checkPlugins()
{
    if (!view)
        return;
    TQDesignerCore *core = TQDesignerCore::instance();
    for (BlockItem *block : view->blocks()) {
        // Set before the call, because addMessage receives only a class and a text and looks here
        // for the item.
        m_currentItem = block;
        if (auto *plugin = qobject_cast<TQPluginBaseBlock *>(core->blockPlugin(block)))
            plugin->checkBlock(block);
    }
    for (BlockBusItem *bus : view->buses()) {
        m_currentItem = bus;
        if (auto *plugin = qobject_cast<TQPluginBaseBus *>(core->busPlugin(bus)))
            plugin->checkBus(bus);
    }
}

void TQSchemeProcess::addItem(TQL::MessageClass mc, EWType type, QGraphicsItem *item)
{
    addItem(mc, m_messages.value(type), item);
}

void TQSchemeProcess::addItem(TQL::MessageClass mc, const QString &rule, QGraphicsItem *item,
                              const QString &detail)
{
    // For a null item, or one that is no graphics object, this is null: the text is still listed,
    // but the entry leads nowhere.
    m_currentItem = item ? item->toGraphicsObject() : nullptr;
    QString text = rule;
    // The type test has to come before the static_cast, which checks nothing itself.
    if (item && item->type() == BlockItem::Type)
        text = tr("%1: %2").arg(text, describe(static_cast<BlockItem *>(item)));
    else if (item && item->type() == BlockBusItem::Type)
        text = tr("%1: %2").arg(text, describe(static_cast<BlockBusItem *>(item)));
    if (!detail.isEmpty())
        text = tr("%1 - %2").arg(text, detail);
    addMessage(mc, text);
}

void TQSchemeProcess::addMessage(int mc, QString text)
{
    if (!m_list)
        return;
    auto *entry = new QListWidgetItem(m_icons.value(mc), text);
    // Stored as a QPointer and not as a raw address, so the entry reads null once its item is
    // deleted.
    entry->setData(Qt::UserRole, QVariant::fromValue(m_currentItem));
    m_list->addItem(entry);
}

QGraphicsItem *TQSchemeProcess::entryItem(const QListWidgetItem *entry)
{
    if (!entry)
        return nullptr;
    const QPointer<QObject> ref = entry->data(Qt::UserRole).value<QPointer<QObject>>();
    auto *object = qobject_cast<QGraphicsObject *>(ref.data());
    return object;
}

void TQSchemeProcess::itemSelected()
{
    if (!m_list || !view)
        return;
    const QGraphicsItem *item = entryItem(m_list->currentItem());
    // The item must still be in this scheme's scene. It is also selected,
    // so that the user sees which of the blocks it is.
    if (item && item->scene() == view->scene()) {
        view->centerOn(item);
        // The present selection is given up only for an item that can be selected in its place.
        if (item->flags() & QGraphicsItem::ItemIsSelectable) {
            view->scene()->clearSelection();
            const_cast<QGraphicsItem *>(item)->setSelected(true);
        }
    }
}
