/*
 * Stores device types as chunked records in table block_types and drives the page that lists,
 * previews and edits them. Choosing a row runs treeClicked, which decodes the record into the
 * widgets and a preview block; editedType gathers them back and updateQuery turns the result into
 * an UPDATE statement. That statement, taken right after loading, is the baseline for finding
 * unsaved edits, so it must be built after the last widget is filled. The pins live in the preview
 * block, and the items of the pin tree refer to them by pointer, so tree and block have to change
 * together.
 */
#include "database_devices.h"

#include "core.h"
#include "model_delegates.h"
#include <kel/blockitem.h>
#include <kel/drawtools.h>
#include <kel/kelutils.h>
#include <kel/nbqt.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>

#include <QApplication>
#include <QDataStream>
#include <QDebug>
#include <QEvent>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QToolBar>

namespace {

// Gives the object as a byte block of its own, so that it fits into one chunk of the record. The
// stream keeps its default settings here and in objectFromBytes; a change to them on one side has
// to be made on the other too.
QByteArray objectBytes(const TQL::Object &object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << object;
    return bytes;
}

// An empty block is the default object; a damaged one gives what the
// object reader made of it.
TQL::Object objectFromBytes(const QByteArray &bytes, bool &damaged)
{
    // The status is checked after reading because the stream operator reports trouble there and
    // not by a return value. The flag is raised here but not lowered, so damage found earlier in
    // the record stays known.
    TQL::Object object;
    if (!bytes.isEmpty()) {
        QDataStream in(bytes);
        in >> object;
        if (in.status() != QDataStream::Ok)
            damaged = true;
    }
    return object;
}

}  // namespace

// The chunk numbers are the stored format: readRecord finds a field by its number and not by its
// position. A new field needs a number not used before, with a matching case in readRecord, and an
// existing number must keep its field and its value kind.
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BlockType &type)
{
    NBChunkStream chunks;
    using DatabaseRecord::put;
    put(chunks, 1, qint32(type.id));
    put(chunks, 2, type.name);
    put(chunks, 3, type.description);
    put(chunks, 4, qint32(type.vendor_id));
    put(chunks, 5, type.vendor_name);
    put(chunks, 6, type.vendor_desc);
    put(chunks, 7, qint32(type.group_id));
    put(chunks, 8, type.group_name);
    put(chunks, 9, type.group_desc);
    put(chunks, 10, type.block_plugin);
    put(chunks, 11, type.script_plugin);
    put(chunks, 12, type.gateway_plugin);
    put(chunks, 13, type.packet_plugin);
    put(chunks, 14, type.properties);
    put(chunks, 15, type.pins_properties);
    put(chunks, 16, objectBytes(type.object));
    put(chunks, 17, quint32(type.flags));
    put(chunks, 18, type.width);
    put(chunks, 19, type.height);
    put(chunks, 20, type.pins_margin);
    put(chunks, 21, type.color);
    put(chunks, 22, type.model);
    DatabaseRecord::close(s, chunks);
    return s;
}

// Reads chunk by chunk and goes on after a damaged one, so the rest of the record is still
// recovered. A field whose chunk is missing keeps what the caller had in it, which is why the
// callers here pass a freshly constructed type. The result is false when opening, a field, the
// embedded object or the chunk stream itself reported damage.
bool readRecord(NBBinaryStream<> &s, BlockType &type)
{
    NBChunkStream chunks;
    bool damaged = !DatabaseRecord::open(s, chunks);
    using DatabaseRecord::get;
    while (chunks.read()) {
        switch (chunks.id()) {
        case 1:
            get(chunks, type.id, damaged);
            break;
        case 2:
            get(chunks, type.name, damaged);
            break;
        case 3:
            get(chunks, type.description, damaged);
            break;
        case 4:
            get(chunks, type.vendor_id, damaged);
            break;
        case 5:
            get(chunks, type.vendor_name, damaged);
            break;
        case 6:
            get(chunks, type.vendor_desc, damaged);
            break;
        case 7:
            get(chunks, type.group_id, damaged);
            break;
        case 8:
            get(chunks, type.group_name, damaged);
            break;
        case 9:
            get(chunks, type.group_desc, damaged);
            break;
        case 10:
            get(chunks, type.block_plugin, damaged);
            break;
        case 11:
            get(chunks, type.script_plugin, damaged);
            break;
        case 12:
            get(chunks, type.gateway_plugin, damaged);
            break;
        case 13:
            get(chunks, type.packet_plugin, damaged);
            break;
        case 14:
            get(chunks, type.properties, damaged);
            break;
        case 15:
            get(chunks, type.pins_properties, damaged);
            break;
        case 16: {
            // The bytes start out empty, so a chunk without content leads to a default object.
            // Unlike the plain fields, the object is assigned here whatever the bytes gave.
            QByteArray bytes;
            get(chunks, bytes, damaged);
            type.object = objectFromBytes(bytes, damaged);
            break;
        }
        case 17:
            get(chunks, type.flags, damaged);
            break;
        case 18:
            get(chunks, type.width, damaged);
            break;
        case 19:
            get(chunks, type.height, damaged);
            break;
        case 20:
            get(chunks, type.pins_margin, damaged);
            break;
        case 21:
            get(chunks, type.color, damaged);
            break;
        case 22:
            get(chunks, type.model, damaged);
            break;
        default:
            break;  // written by a newer program
        }
    }
    return !damaged && !chunks.hasError();
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BlockType &type)
{
    readRecord(s, type);
    return s;
}

// Decodes into a local record first, so nothing of the caller's earlier content remains, also
// where chunks are absent. The row's own id and name are set last and so win over those in the
// record: a row with id 5 whose record says 3 gives a type with id 5.
void BlockType_load(BlockType &type, const QSqlRecord &record)
{
    const QByteArray bytes = record.value(QStringLiteral("data")).toByteArray();
    BlockType read;
    const int id = record.value(QStringLiteral("id")).toInt();
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        if (!readRecord(s, read))
            qWarning().noquote() << "[BlockType_load] Warning: the record of device type" << id
                                 << "is damaged; read as far as it went";
    }
    type = read;
    type.id = id;
    type.name = record.value(QStringLiteral("name")).toString();
}

// Replaces the row by deleting it and inserting it again; a type that has no row yet passes
// through the delete unharmed, since deleting nothing is no error. A failed delete skips the
// insert. Both statements use the same query object, so its last error belongs to the one that
// failed.
bool BlockType_save(const BlockType &type, const QSqlDatabase &database)
{
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM block_types WHERE id=:i"));
    query.bindValue(QStringLiteral(":i"), type.id);
    bool ok = query.exec();
    if (ok) {
        query.prepare(QStringLiteral("INSERT INTO block_types (id,name,data) VALUES (:i,:n,:d)"));
        query.bindValue(QStringLiteral(":i"), type.id);
        query.bindValue(QStringLiteral(":n"), type.name);
        query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << "[BlockType_save] Error: device type" << type.id
                             << "not saved:" << query.lastError().text();
    return ok;
}

// ---- DatabaseDevices ------------------------------------------------------------

namespace {

// Item flags of a pin row. Dropping onto a pin is left out, so a dragged pin can land in a side
// group but not become the child of another pin.
constexpr int PinItemFlags =
    Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
// Holds the pin's address as a number. The side groups use the same role for their alignment
// value, so a valid value alone does not prove that the item is a pin; itemPin makes that check.
constexpr int PinRole = Qt::UserRole;
// Remembers the side a pin item belongs to, so that arrangePins can put it back when it was
// dropped outside the groups.
constexpr int SideRole = Qt::UserRole + 1;
const char PluginProperty[] = "__plugin__";

// The enumeration is looked up by its name at run time and must therefore be registered with the
// meta-object system under exactly this name. An unknown name gives index -1 and an invalid
// enumerator, with no error at build time.
QMetaEnum blockFlags()
{
    const QMetaObject &meta = TQL::staticMetaObject;
    return meta.enumerator(meta.indexOfEnumerator("BlockFlags"));
}

// Whether a plug-in the type names or its pins' bus types name is not
// loaded: what such a plug-in contributed cannot be merged anew.
bool pluginMissing(const QString &blockPlugin, const BlockItem *block)
{
    // An empty name means that no plug-in is wanted and does not count as missing. A pin whose bus
    // type is unknown to the project storage does not count either, as there is no plug-in name to
    // check.
    TQDesignerCore *core = TQDesignerCore::instance();
    if (!blockPlugin.isEmpty() && !core->blockPlugin(blockPlugin))
        return true;
    for (const BlockItemPin *pin : block->pins()) {
        const auto bus = core->projectStorage.buses.constFind(pin->busType());
        if (bus != core->projectStorage.buses.cend() && !bus->plugin.isEmpty()
            && !core->busPlugin(bus->plugin))
            return true;
    }
    return false;
}

}  // namespace

// Wires the page once; the list itself stays empty until reload runs. The side groups of the pin
// tree are created at the end, and later pin operations rely on finding them in pinGroups.
DatabaseDevices::DatabaseDevices(QWidget *parent)
    : QWidget(parent)
    , block(new BlockItem)
    , busDelegate(new PinBusDelegate)
    , pluginDelegate(new PinPluginDelegate)
    , drawTools(nullptr)
{
    setupUi(this);
    TQDesignerCore *core = TQDesignerCore::instance();
    // The second argument false fetches the connection without opening it. The query has no text
    // yet, which shownTypeChanged takes as a sign that nothing was loaded to compare with.
    savedQuery = QSqlQuery(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));

    properties->defaultProperties = core->defaultBlockProperties;
    propertiesPins->defaultProperties = core->defaultPinProperties;
    treePins->setItemDelegateForColumn(1, busDelegate);
    treePins->setItemDelegateForColumn(2, pluginDelegate);
    widgetObject->pinDelegate()->tree = treePins;

    flagsEdit->setEnum(blockFlags());
    flagsEdit->setToolTip(TQL::Gateway, tr("Device can translate packets from one pin to another"));
    flagsEdit->setToolTip(TQL::AlwaysConnected,
                          tr("No need to connect pins, device always \"connected\" to server"));

    menu.addAction(actionAddDevice);
    menu.addAction(actionRemoveDevice);
    menu.addAction(actionCopyDevice);
    // Adding is the first thing a new database needs: not only in the menu.
    buttonAddDevice->setDefaultAction(actionAddDevice);
    tree->setModel(&model);
    tabWidget->setCurrentIndex(0);

    // The two signals have separate jobs: a changed selection shows or hides the preview and
    // enables the editor, while a changed current row loads the type and may ask to save the
    // previous one.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DatabaseDevices::treeSelectionChanged);
    connect(tree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DatabaseDevices::treeClicked);
    connect(tree, &QWidget::customContextMenuRequested, this, &DatabaseDevices::popupMenu);
    // After the slot wired by name, so that a pin edit reaches the pin first.
    connect(treePins, &QTreeWidget::itemChanged, this, &DatabaseDevices::updateBlock);
    connect(treePins->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DatabaseDevices::treePinsSelectionChanged);
    connect(core, &TQDesignerCore::changed, busDelegate, &PinBusDelegate::updateDB);
    connect(core, &TQDesignerCore::changedPlugins, this, &DatabaseDevices::reloadPlugins);

    blockView->setPostMoveConnect(false);
    blockView->setConnectByMouse(false);
    blockView->setMiniMap(false);
    blockView->setViewAnimation(true);
    connect(blockView->scene(), &QGraphicsScene::selectionChanged, this, &DatabaseDevices::selectionChanged);
    // Without item flags the preview block itself can be neither moved nor selected, so selecting
    // in the scene is left to other items such as its decors. It stays hidden until a type is
    // chosen.
    block->setFlags(QGraphicsItem::GraphicsItemFlags());
    block->hide();
    blockView->addItem(block, true);
    // The viewports are watched and not the views, because Qt delivers a scroll area's resize and
    // drop events to the viewport.
    blockView->viewport()->installEventFilter(this);
    treePins->viewport()->installEventFilter(this);

    drawTools = new DrawTools(blockView);
    drawTools->setAlignCompact(true);
    connect(drawTools, &DrawTools::itemCreated, this, &DatabaseDevices::addItem);
    drawTools->textEditCombo()->addItems(
        {QStringLiteral("%block_id"), QStringLiteral("%block_name"), QStringLiteral("%block_desc"),
         QStringLiteral("%vendor_id"), QStringLiteral("%vendor_name"), QStringLiteral("%vendor_desc"),
         QStringLiteral("%group_id"), QStringLiteral("%group_name"), QStringLiteral("%group_desc")});
    layoutProperties->addWidget(drawTools->widget());
    actionRemove_items->setEnabled(false);

    auto *bar = new QToolBar(widgetBar);
    bar->setOrientation(Qt::Vertical);
    bar->addActions(drawTools->actions());
    widgetBar->setMinimumSize(bar->sizeHint());
    auto *barZ = new QToolBar(widgetBarZ);
    barZ->setOrientation(Qt::Vertical);
    barZ->addActions({drawTools->actionToFront(), drawTools->actionForward(), drawTools->actionBackward(),
                      drawTools->actionToBack()});
    barZ->addSeparator();
    barZ->addAction(actionRemove_items);
    barZ->addAction(actionReset);
    widgetBarZ->setMinimumSize(barZ->sizeHint());

    treePinsClear();
}

// A view does not take ownership of the delegates set for its columns, and these two were created
// without a parent, so they are deleted here.
DatabaseDevices::~DatabaseDevices()
{
    treePins->clear();
    delete busDelegate;
    delete pluginDelegate;
}

// Runs a prepared query and, on failure, both logs the error and shows it to the user. Callers
// only need to stop on false and must not report the same error again.
bool DatabaseDevices::run(QSqlQuery &query, const QString &what)
{
    if (query.exec())
        return true;
    const QString error = query.lastError().text();
    qWarning().noquote() << "[DatabaseDevices::run] Error:" << what << "failed:" << error;
    QMessageBox::critical(this, tr("TQ Architect"), tr("%1 failed: %2").arg(what, error));
    return false;
}

// ---- List -------------------------------------------------------------------

void DatabaseDevices::reload()
{
    busDelegate->updateDB();
    const int scroll = tree->verticalScrollBar()->value();
    // The row position is remembered and not the id. If the second of three types was removed, the
    // third has moved up to that position and is selected next; if the last one was removed, the
    // position no longer exists and the index is invalid.
    const int row = tree->currentIndex().isValid() ? tree->currentIndex().row() : -1;
    {
        // Setting the query resets the model and with it the selection. With the signals blocked,
        // treeClicked does not run in the middle of that, while the list is being replaced.
        const QSignalBlocker blocker(tree->selectionModel());
        model.setQuery(QStringLiteral("SELECT id,name FROM block_types"), QSqlDatabase::database());
        // The model may fetch a large result in portions, and rowCount counts just the rows
        // fetched so far. Filtering, searching by id and selecting the last row walk up to
        // rowCount, so the whole result is fetched first.
        while (model.canFetchMore())
            model.fetchMore();
    }
    filterList();
    tree->verticalScrollBar()->setValue(scroll);
    widgetBlock->setEnabled(false);
    // The combos have to be filled before a row is selected below: setComboId looks for the type's
    // vendor and group there and would otherwise add an entry marked as unknown.
    reloadTable(comboVendor, QStringLiteral("vendors"));
    reloadTable(comboGroup, QStringLiteral("groups"));
    // With no row to select again, this stays -1 and Commit does nothing.
    currentId = -1;
    if (row >= 0)
        tree->setCurrentIndex(model.index(row, 0));
}

// Matches the filter text in the id or the name, ignoring case: "1" shows the ids 1, 10 and 21 as
// well as a name such as "Relay 1". Rows are hidden and not removed, so view rows and model rows
// keep the same numbers. The hiding has to be redone after a new query, as reload does.
void DatabaseDevices::filterList()
{
    const QString filter = lineFilter->text();
    for (int r = 0; r < model.rowCount(); ++r) {
        const bool shown = filter.isEmpty()
                           || model.index(r, 0).data().toString().contains(filter, Qt::CaseInsensitive)
                           || model.index(r, 1).data().toString().contains(filter, Qt::CaseInsensitive);
        tree->setRowHidden(r, QModelIndex(), !shown);
    }
}

// Leaves the current row as it is when the list has no such id.
void DatabaseDevices::selectRowOfId(int id)
{
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.record(r).value(QStringLiteral("id")).toInt() == id) {
            tree->setCurrentIndex(model.index(r, 0));
            return;
        }
    }
}

void DatabaseDevices::showID(int id)
{
    // Selecting the row runs treeClicked directly, before selectRowOfId returns, so the flag needs
    // to be off just for this call. Unsaved edits of the type shown before are dropped.
    askSave = false;
    selectRowOfId(id);
    askSave = true;
}

// Used by appendType right after reload, when the list has been fetched completely and its bottom
// row is known.
void DatabaseDevices::selectLastDevice()
{
    const QModelIndex index = model.index(model.rowCount() - 1, 0);
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                       | QItemSelectionModel::Current
                                                       | QItemSelectionModel::Rows);
    tree->setCurrentIndex(index);
}

void DatabaseDevices::treeSelectionChanged()
{
    const bool selected = tree->selectionModel()->hasSelection();
    block->setVisible(selected);
    widgetBlock->setEnabled(selected);
}

void DatabaseDevices::popupMenu(const QPoint &pos)
{
    // A click below the rows gives an invalid index, so with nothing selected Remove and Copy are
    // disabled, while Add stays available for an empty list.
    if (!tree->selectionModel()->hasSelection())
        tree->setCurrentIndex(tree->indexAt(pos));
    treeClicked(tree->currentIndex());
    const bool selected = tree->selectionModel()->hasSelection();
    actionRemoveDevice->setEnabled(selected);
    actionCopyDevice->setEnabled(selected);
    actionAddDevice->setEnabled(true);
    menu.popup(tree->viewport()->mapToGlobal(pos));
}

// ---- Loading and storing a type -------------------------------------------------

void DatabaseDevices::treeClicked(const QModelIndex &index)
{
    TQDesignerCore *core = TQDesignerCore::instance();
    properties->defaultProperties = core->defaultBlockProperties;
    propertiesPins->defaultProperties = core->defaultPinProperties;
    // Id 0 stands for no row here; shownTypeChanged treats ids up to 0 as nothing shown.
    currentId = index.isValid() ? model.record(index.row()).value(QStringLiteral("id")).toInt() : 0;

    QSqlQuery pending;
    if (currentId != shownId && askSave && shownTypeChanged(pending)) {
        const auto answer = askSaveChanges();
        // Cancel, and a save that failed, keep the shown type with its edits.
        if (answer == QMessageBox::Cancel
            || (answer == QMessageBox::Yes && !run(pending, tr("Saving the device type")))) {
            {
                // Going back to the old row must not run this method again, which would ask the
                // same question a second time or load the stored record over the edits being kept.
                const QSignalBlocker blocker(tree->selectionModel());
                selectRowOfId(shownId);
            }
            currentId = shownId;
            return;
        }
    }
    shownId = currentId;

    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("SELECT * FROM block_types WHERE id=%1").arg(currentId))
        || !query.next()) {
        widgetBlock->setEnabled(false);
        block->hide();
        return;
    }
    block->show();
    widgetBlock->setEnabled(true);
    BlockType type;
    const QByteArray bytes = query.value(QStringLiteral("data")).toByteArray();
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        if (!readRecord(s, type))
            qWarning().noquote() << "[DatabaseDevices::treeClicked] Warning: the record of device type"
                                 << currentId << "is damaged; shown as far as it was read";
    }
    // The row's id wins over the one in the record, so that later statements address the row that
    // was read.
    type.id = currentId;
    m_loaded = type;

    lineName->setText(type.name);
    lineDescription->setText(type.description);
    setComboId(comboVendor, type.vendor_id);
    setComboId(comboGroup, type.group_id);
    spinWidth->setValue(type.width);
    spinHeight->setValue(type.height);
    spinPinSpacing->setValue(type.pins_margin);
    // Read back from the boxes and not taken from the record, because a box limits and rounds what
    // it is given. editedType compares with these values to see whether the user changed a size.
    m_shownWidth = spinWidth->value();
    m_shownHeight = spinHeight->value();
    m_shownMargin = spinPinSpacing->value();
    colorButton->setColor(type.color);
    flagsEdit->setFlags(int(type.flags));
    setPluginByName(comboBlockPlugin, type.block_plugin);
    setPluginByName(comboGatewayPlugin, type.gateway_plugin);

    TQDatabaseStorage *storage = core->databaseStorage();
    // The steps build on each other: the model brings the pins, updateBlock applies the sizes from
    // the widgets, then the pins receive their stored properties. The tree comes last because its
    // plug-in column is read from a property of the pin.
    block->loadModel(type.model);
    updateBlock();
    storage->loadBlockPinsProperties(block, type.pins_properties);
    fillPinsTree();
    for (QGraphicsItem *decor : block->decors()) {
        decor->setData(BlockItemBase::DataDecorFree, false);
        decor->setData(BlockItemBase::DataDecorEditable, true);
    }

    PropertyStorage merged =
        storage->loadBlockProperties(block, type.properties, comboBlockPlugin->currentText());
    // What a plug-in that is not loaded contributed stays as stored.
    if (pluginMissing(comboBlockPlugin->currentText(), block)) {
        // Only properties marked as coming from a plug-in are carried over, and only where the
        // merge has none of that name. For instance, a marked stored property "speed" that is
        // absent from the merge is appended; an unmarked one is left out, and one already merged
        // keeps its merged form.
        for (const PropertyStorage::Property &p : qAsConst(type.properties)) {
            if ((p.flags & PluginPropertyBit) && !merged.isPropertyExists(p.name))
                merged.appendProperty(p);
        }
    }
    // The editor still holds the previous type's properties, and they would otherwise mix with the
    // new ones.
    properties->on_buttonPropClear_clicked();
    properties->addProperties(merged);
    widgetObject->setObject(type.object);
    blockView->centerOn(block);
    // The baseline is what the widgets give back now, not the stored bytes. Whatever loading
    // itself changes, such as merged default properties, is thus on both sides of the comparison
    // and does not count as an edit.
    savedQuery = updateQuery(currentId);
}

// Collects the record from the widgets, the preview block and, for what the page does not edit,
// from the record as loaded. It changes nothing, so it can also be used just to look for edits.
BlockType DatabaseDevices::editedType(int id) const
{
    // A spin box shows a stored size within its range and its decimals:
    // while the user leaves it, the stored value is kept.
    const auto kept = [](const QDoubleSpinBox *spin, double shown, double stored) {
        // If a box with maximum 1000 is given a stored 1500, it shows 1000; left alone, 1500 is
        // written back, while an entered 800 is written as 800. Changing the value and returning
        // to 1000 also gives 1500 again.
        return spin->value() == shown ? stored : spin->value();
    };
    BlockType type;
    type.id = id;
    type.name = lineName->text();
    type.description = lineDescription->text();
    type.vendor_id = comboVendor->count() ? comboVendor->currentData().toInt() : 0;
    type.group_id = comboGroup->count() ? comboGroup->currentData().toInt() : 0;
    type.block_plugin = comboBlockPlugin->currentText();
    // Neither the script plug-in nor the packet plug-in has a widget on this page; without the
    // loaded value a commit would erase them.
    type.script_plugin = m_loaded.script_plugin;
    type.gateway_plugin = comboGatewayPlugin->currentText();
    type.packet_plugin = m_loaded.packet_plugin;
    type.properties = properties->properties();
    // The properties are stored under the pin's text, so they depend on the unique names that the
    // tree's slots keep up.
    for (BlockItemPin *pin : block->pins())
        type.pins_properties.insert(pin->text(), *pin);
    type.object = widgetObject->rootObject;
    type.flags = uint(flagsEdit->flags());
    type.width = kept(spinWidth, m_shownWidth, m_loaded.width);
    type.height = kept(spinHeight, m_shownHeight, m_loaded.height);
    type.pins_margin = kept(spinPinSpacing, m_shownMargin, m_loaded.pins_margin);
    type.color = colorButton->color();
    type.model = block->saveModel();
    return type;
}

// Builds the statement without running it, both for saving and for comparing. The id is part of
// the text, so statements for different types differ even when name and record are equal. A
// negative id gives a query without text.
QSqlQuery DatabaseDevices::updateQuery(int id)
{
    QSqlQuery query(QSqlDatabase::database());
    if (id < 0)
        return query;
    query.prepare(QStringLiteral("UPDATE block_types SET name=:n,data=:d WHERE id=%1").arg(id));
    const BlockType type = editedType(id);
    query.bindValue(QStringLiteral(":n"), type.name);
    query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
    return query;
}

void DatabaseDevices::on_buttonCommit_clicked()
{
    if (currentId < 0)
        return;
    QSqlQuery query = updateQuery(currentId);
    if (!run(query, tr("Commit")))
        return;
    // Selecting the row again reads back the stored record and takes a new baseline, so the
    // committed values no longer count as edits. After a failed statement this is not reached and
    // the editor keeps its content.
    reload();
    typesStored();
}

// Callers run this after the write has succeeded; in appendType that means after the commit, so
// that the types read back include the new row.
void DatabaseDevices::typesStored()
{
    // The scheme's type tree and the blocks dropped from now on follow the
    // stored types at once, not only once the window closes: a drop while
    // the window stays open must not make a block of the type as it was.
    TQDesignerCore::instance()->reloadDB();
}

void DatabaseDevices::on_buttonReset_clicked()
{
    // The id is the one already shown, so treeClicked loads the stored record over the edits
    // without asking.
    treeClicked(tree->currentIndex());
}

void DatabaseDevices::on_actionAddDevice_triggered()
{
    // The designer's default block properties, also for the first type of
    // a new database, which no type was shown before.
    BlockType type;
    type.name = QStringLiteral("new device");
    type.properties = TQDesignerCore::instance()->defaultBlockProperties;
    appendType(type, tr("Adding a device type"));
}

// Copies the record as stored in the table, not the content of the editor, so edits that were not
// committed are not part of the copy.
void DatabaseDevices::on_actionCopyDevice_triggered()
{
    const QModelIndex index = tree->currentIndex();
    if (!index.isValid())
        return;
    const int id = model.record(index.row()).value(QStringLiteral("id")).toInt();
    QSqlQuery select(QSqlDatabase::database());
    if (!select.exec(QStringLiteral("SELECT * FROM block_types WHERE id=%1").arg(id)) || !select.next())
        return;
    BlockType type;
    const QByteArray bytes = select.value(QStringLiteral("data")).toByteArray();
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        readRecord(s, type);
    }
    // Ends the reading statement before appendType opens a transaction on the same connection.
    select.finish();
    // The copy bears its source's name; the list tells the two apart by id
    // until the user renames one.
    appendType(type, tr("Copying a device type"));
}

// Takes the type by value because its id is replaced. The id is part of the record but is known
// only after the insert, hence two statements: if the insert yields 7, the record is encoded with
// id 7 and written to row 7.
void DatabaseDevices::appendType(BlockType type, const QString &what)
{
    // The row and its record in one transaction: a failure leaves no row
    // without its record.
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO block_types (name) VALUES (:n)"));
    insert.bindValue(QStringLiteral(":n"), type.name);
    bool ok = run(insert, what);
    if (ok) {
        type.id = insert.lastInsertId().toInt();
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE block_types SET name=:n,data=:d WHERE id=%1").arg(type.id));
        update.bindValue(QStringLiteral(":n"), type.name);
        update.bindValue(QStringLiteral(":d"), nbqSerialize(type));
        ok = run(update, what);
    }
    // The failing statement was already reported by run, so there is nothing more to show here.
    if (!ok) {
        db.rollback();
        return;
    }
    db.commit();
    reload();
    selectLastDevice();
    typesStored();
}

// Removes the types of the selected rows with one statement, so they go together or not at all.
// The ids pass through int before they enter the text: rows 3 and 7 give "IN (3,7)". An empty list
// would make an empty pair of brackets and returns early.
void DatabaseDevices::on_actionRemoveDevice_triggered()
{
    QStringList ids;
    for (const QModelIndex &index : tree->selectionModel()->selectedRows(0))
        ids << QString::number(model.record(index.row()).value(QStringLiteral("id")).toInt());
    if (ids.isEmpty())
        return;
    QSqlQuery remove(QSqlDatabase::database());
    remove.prepare(
        QStringLiteral("DELETE FROM block_types WHERE id IN (%1)").arg(ids.join(QLatin1Char(','))));
    if (!run(remove, tr("Removing device types")))
        return;
    // Forgetting the shown type before reload keeps it from asking to save edits of a type that
    // was just deleted.
    currentId = shownId = -1;
    reload();
    currentId = shownId = -1;
    typesStored();
}

// Tells whether the editor differs from the baseline and hands back the statement that would save
// it, ready for run. With nothing shown or nothing loaded it returns false and leaves the query
// alone. The comparison is of encoded records, so encoding the same content twice must give the
// same bytes.
bool DatabaseDevices::shownTypeChanged(QSqlQuery &query)
{
    if (shownId <= 0 || savedQuery.lastQuery().isEmpty())
        return false;
    query = updateQuery(shownId);
    return query.lastQuery() != savedQuery.lastQuery() || query.boundValues() != savedQuery.boundValues();
}

// Yes is the default button. Escape and closing the box count as Cancel, so leaving the question
// unanswered loses nothing.
QMessageBox::StandardButton DatabaseDevices::askSaveChanges()
{
    return QMessageBox::question(this, tr("TQ Architect Database"), tr("Save changes?"),
                                 QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel,
                                 QMessageBox::Yes);
}

// Loads the listed types one by one into the editor and writes them back in the form the program
// produces now, including rows hidden by the filter. It is one transaction: the first error ends
// the loop and takes back the rows already written. False means cancelled or failed.
bool DatabaseDevices::resaveAll()
{
    // The shown type's edits are settled once, before the loop.
    QSqlQuery pending;
    if (shownTypeChanged(pending)) {
        const auto answer = askSaveChanges();
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !run(pending, tr("Saving the device type")))
            return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    // The loop goes from type to type through treeClicked, which would otherwise stop for a
    // question whenever it found a difference.
    askSave = false;
    QString error;
    for (int r = 0; r < model.rowCount() && error.isEmpty(); ++r) {
        treeClicked(model.index(r, 0));
        QSqlQuery query = updateQuery(currentId);
        if (!query.exec())
            error = query.lastError().text();
    }
    if (error.isEmpty())
        db.commit();
    else
        db.rollback();
    askSave = true;
    // The editor now holds the last type of the loop. With no shown type, treeClicked asks nothing
    // and loads the selected one anew, as stored after the commit or the rollback.
    shownId = -1;
    treeClicked(tree->currentIndex());
    // The normal cursor is back before the message box opens, since the user has to act there.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        qWarning().noquote() << "[DatabaseDevices::resaveAll] Error: nothing resaved:" << error;
        QMessageBox::critical(this, tr("TQ Architect"),
                              tr("Resaving the device types failed: %1").arg(error));
        return false;
    }
    return true;
}

// ---- Combos -------------------------------------------------------------------

void DatabaseDevices::setComboId(QComboBox *combo, int id)
{
    const int index = combo->findData(id);
    if (index >= 0) {
        combo->setCurrentIndex(index);
        return;
    }
    combo->addItem(QIcon(QStringLiteral(":/icons/dialog-warning.png")), tr("unknown (%1)").arg(id), id);
    combo->setCurrentIndex(combo->count() - 1);
}

void DatabaseDevices::reloadTable(QComboBox *combo, const QString &table)
{
    // An empty combo has no current data, which converts to 0 and so selects the empty entry. The
    // choice is found again by id, since positions may shift when the table changes. A failed
    // query leaves just the empty entry.
    const int remembered = combo->currentData().toInt();
    combo->clear();
    // An empty entry stands for no vendor or group (id 0).
    combo->addItem(QString(), 0);
    QSqlQuery query(QSqlDatabase::database());
    if (query.exec(QStringLiteral("SELECT id,name FROM %1").arg(table))) {
        while (query.next())
            combo->addItem(query.value(1).toString(), query.value(0).toInt());
    }
    const int index = combo->findData(remembered);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

void DatabaseDevices::reloadPlugins()
{
    reloadPluginsByType(comboBlockPlugin, TQPluginBase::Block);
    reloadPluginsByType(comboGatewayPlugin, TQPluginBase::Gateway);
    properties->reloadPlugins();
}

void DatabaseDevices::reloadPluginsByType(QComboBox *combo, int type)
{
    // The choice is kept by name, because the positions depend on which plug-ins are loaded. The
    // empty entry in front stands for no plug-in.
    const QString remembered = combo->currentText();
    combo->clear();
    combo->addItem(QString());
    for (const TQPluginsLoader::PluginInfo &info :
         TQDesignerCore::instance()->pluginsLoader.loadedPlugins()) {
        if (!info.plugin || info.type != type)
            continue;
        combo->addItem(info.plugin->name());
        if (info.plugin->name() == remembered)
            combo->setCurrentIndex(combo->count() - 1);
    }
}

// A name that is not in the list is added with a warning icon, so the combo's text, which
// editedType stores, still carries it while the plug-in is not loaded.
void DatabaseDevices::setPluginByName(QComboBox *combo, const QString &name)
{
    const int index = combo->findText(name);
    if (index >= 0) {
        combo->setCurrentIndex(index);
        return;
    }
    // No plug-in is no warning, also before the plug-ins were first listed.
    if (name.isEmpty()) {
        combo->insertItem(0, QString());
        combo->setCurrentIndex(0);
        return;
    }
    combo->addItem(QIcon(QStringLiteral(":/icons/dialog-warning.png")), name);
    combo->setCurrentIndex(combo->count() - 1);
}

// ---- Preview ------------------------------------------------------------------

void DatabaseDevices::updateBlock()
{
    block->setSize(QSizeF(spinWidth->value(), spinHeight->value()));
    block->setColor(colorButton->color());
    block->_resize(block->size());
    // The fraction is cut off, so 5.9 becomes 5 and 1.9 becomes 1. A value outside 2 to 255 leaves
    // the block's previous margin in the preview; the record still takes its spacing from the spin
    // box.
    const int margin = int(spinPinSpacing->value());
    if (margin >= 2 && margin <= 255)
        block->setPinsMargin(margin);
    block->arrangePins();
}

// Gives a newly drawn item the same two marks that treeClicked sets on loaded decors, so that both
// behave alike in the editor.
void DatabaseDevices::addItem(QGraphicsItem *item)
{
    block->addDecor(item);
    item->setData(BlockItemBase::DataDecorFree, false);
    item->setData(BlockItemBase::DataDecorEditable, true);
}

void DatabaseDevices::selectionChanged()
{
    actionRemove_items->setEnabled(!blockView->scene()->selectedItems().isEmpty());
}

void DatabaseDevices::on_actionRemove_items_triggered()
{
    // The scene's selection may hold items that are not decors of the block; these are skipped.
    // The list is fetched before the loop, so removing a decor does not alter what is being
    // searched.
    const QList<QGraphicsItem *> decors = block->decors();
    for (QGraphicsItem *item : blockView->scene()->selectedItems()) {
        if (decors.contains(item))
            block->removeDecor(item);
    }
}

void DatabaseDevices::on_actionReset_triggered()
{
    block->clearDecors();
}

bool DatabaseDevices::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == blockView->viewport() && event->type() == QEvent::Resize)
        blockView->centerOn(block);
    else if (watched == treePins->viewport() && event->type() == QEvent::Drop)
        QTimer::singleShot(0, this, &DatabaseDevices::arrangePins);
    return QWidget::eventFilter(watched, event);
}

// ---- Pins ---------------------------------------------------------------------

void DatabaseDevices::treePinsClear()
{
    const QSignalBlocker blocker(treePins);
    treePins->clear();
    pinGroups.clear();
    const QFont bold = [this] {
        QFont f = font();
        f.setWeight(75);
        return f;
    }();
    const QPair<const char *, int> sides[] = {{QT_TR_NOOP("Left"), Qt::AlignLeft},
                                              {QT_TR_NOOP("Right"), Qt::AlignRight},
                                              {QT_TR_NOOP("Top"), Qt::AlignTop},
                                              {QT_TR_NOOP("Bottom"), Qt::AlignBottom}};
    for (const auto &side : sides) {
        auto *group = new QTreeWidgetItem;
        // A group accepts drops but can be neither dragged nor selected, so the four sides stay in
        // place.
        group->setFlags(Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
        group->setData(0, Qt::UserRole, side.second);
        group->setData(0, Qt::DisplayRole, tr(side.first));
        group->setData(0, Qt::FontRole, bold);
        treePins->addTopLevelItem(group);
        // Spanning and expanding take effect only on an item that is already in the tree, so they
        // follow its insertion.
        group->setFirstColumnSpanned(true);
        group->setExpanded(true);
        pinGroups.insert(side.second, group);
    }
}

// Without a pin the stored address is 0 and the side is left; the caller then enters both once the
// pin exists.
QTreeWidgetItem *DatabaseDevices::pinItem(BlockItemPin *pin, const QString &name, int bus,
                                          const QString &plugin)
{
    auto *item = new QTreeWidgetItem(QStringList{name, QString::number(bus), plugin});
    item->setData(0, PinRole, quint64(quintptr(pin)));
    item->setData(0, SideRole, int(pin ? BlockItemPin::side(pin->alignment()) : Qt::AlignLeft));
    item->setFlags(Qt::ItemFlags(PinItemFlags));
    return item;
}

BlockItemPin *DatabaseDevices::itemPin(const QTreeWidgetItem *item) const
{
    if (!item || !item->data(0, PinRole).isValid())
        return nullptr;
    // The address is compared with the block's pins before it is used, and not followed until
    // then. That covers a pin already removed and also a group item: the left group holds its
    // alignment value 1 in this role, which matches no pin.
    auto *pin = reinterpret_cast<BlockItemPin *>(quintptr(item->data(0, PinRole).toULongLong()));
    // Only a pin the preview block still holds.
    return block->pins().contains(pin) ? pin : nullptr;
}

void DatabaseDevices::fillPinsTree()
{
    treePinsClear();
    const QSignalBlocker blocker(treePins);
    for (BlockItemPin *pin : block->pins()) {
        QTreeWidgetItem *group = pinGroups.value(int(pin->alignment()));
        // A pin whose alignment is none of the four sides gets no row, but it stays in the block
        // and is still saved with it.
        if (!group)
            continue;
        group->addChild(pinItem(pin, pin->text(), pin->busType(),
                                pin->propertyValueByName(QLatin1String(PluginProperty)).toString()));
    }
}

// The excepted item is the one being renamed; its own text would otherwise count as a name already
// taken.
QStringList DatabaseDevices::pinsNames(QTreeWidgetItem *except) const
{
    QStringList names;
    for (const QTreeWidgetItem *group : pinGroups) {
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i) != except)
                names << group->child(i)->text(0);
        }
    }
    return names;
}

void DatabaseDevices::on_buttonPinAdd_clicked()
{
    {
        // While the item is incomplete, itemChanged must not reach the slots that expect a pin
        // behind it. The block also hands out the pin only after the name is settled, so its
        // address is entered afterwards.
        const QSignalBlocker blocker(treePins);
        const QString name = uniqueName(QStringLiteral("pin"), pinsNames(nullptr));
        QTreeWidgetItem *item = pinItem(nullptr, name, 0, QString());
        BlockItemPin *pin = block->addPin(Qt::AlignLeft, item->text(1).toInt(), name, true);
        item->setData(0, PinRole, quint64(quintptr(pin)));
        item->setData(0, SideRole, int(Qt::AlignLeft));
        pinGroups.value(Qt::AlignLeft)->addChild(item);
        treePins->setCurrentItem(item);
    }
    updateBlock();
    propertiesPins->addDefaultProperties();
    // The new item is current by now, so this stores the property editor's list in the new pin.
    on_propertiesPins_propertiesChanged();
}

void DatabaseDevices::on_buttonPinDup_clicked()
{
    QTreeWidgetItem *current = treePins->currentItem();
    if (!current || !itemPin(current))
        return;
    QTreeWidgetItem *copy = nullptr;
    {
        const QSignalBlocker blocker(treePins);
        copy = current->clone();
        copy->setText(0, uniqueName(current->text(0), pinsNames(nullptr)));
        copy->setFlags(Qt::ItemFlags(PinItemFlags));
        const int side = copy->data(0, SideRole).toInt();
        // The clone's storage starts empty: its plug-in column shows the
        // source's text, which the pin stores once that column is edited,
        // and the editor below keeps the source's list, which the first
        // change there stores into the clone (the current pin).
        BlockItemPin *pin = block->addPin(Qt::Alignment(side), copy->text(1).toInt(), copy->text(0), true);
        // The clone still carries the address of the source pin; without this line, edits of the
        // copy would change the source.
        copy->setData(0, PinRole, quint64(quintptr(pin)));
        pinGroups.value(side, pinGroups.value(Qt::AlignLeft))->addChild(copy);
        treePins->setCurrentItem(copy);
    }
    updateBlock();
}

void DatabaseDevices::on_buttonPinDelete_clicked()
{
    const QSignalBlocker blocker(treePins);
    for (QTreeWidgetItem *item : treePins->selectedItems()) {
        // Side groups have no parent and must stay. For a pin row the pin goes first, because its
        // address is known only through the item.
        if (!item->parent())
            continue;
        if (BlockItemPin *pin = itemPin(item))
            block->removePin(pin);
        delete item;
    }
}

void DatabaseDevices::on_buttonPinClear_clicked()
{
    treePinsClear();
    block->clearPins();
}

// Passes an edit in the tree on to the pin behind the item; group items have none and end here. A
// bus text that is not a number becomes 0.
void DatabaseDevices::on_treePins_itemChanged(QTreeWidgetItem *item, int column)
{
    BlockItemPin *pin = itemPin(item);
    if (!pin)
        return;
    if (column == 0) {
        // Correcting the text would raise itemChanged again and re-enter this slot. If another pin
        // is already called "in", typing "in" here gives a name made unique, and the pin takes
        // that corrected text from the item.
        const QSignalBlocker blocker(treePins);
        item->setText(0, uniqueName(item->text(0), pinsNames(item)));
        pin->setText(item->text(0));
    } else if (column == 1) {
        pin->setBusType(item->text(1).toInt());
    } else if (column == 2) {
        pin->addProperty(QLatin1String(PluginProperty), item->text(2), QString(),
                         TQL::Hidden | TQL::Internal);
    }
}

void DatabaseDevices::on_treePins_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    groupPinProperties->setEnabled(current != nullptr);
    BlockItemPin *pin = itemPin(current);
    if (!pin)
        return;
    TQDatabaseStorage *storage = TQDesignerCore::instance()->databaseStorage();
    // An unknown bus id gives a default bus type here instead of an error.
    const BusType bus = storage->buses.value(pin->busType());
    // The cast replaces just the property part of the pin; its text, side and bus type stay.
    static_cast<PropertyStorage &>(*pin) = storage->loadPinProperties(pin, *pin, bus.plugin);
    // Clearing the editor would otherwise report a change, and on_propertiesPins_propertiesChanged
    // would store the empty list in the pin that is now current, just before its properties are
    // read for display.
    const QSignalBlocker blocker(propertiesPins);
    propertiesPins->on_buttonPropClear_clicked();
    propertiesPins->addProperties(*pin);
}

void DatabaseDevices::treePinsSelectionChanged()
{
    const bool selected = !treePins->selectedItems().isEmpty();
    groupPinProperties->setEnabled(selected);
    if (!selected) {
        // The tree can still have a current item when nothing is selected. Blocking keeps the
        // clearing from being stored as an empty property list in that item's pin.
        const QSignalBlocker blocker(propertiesPins);
        propertiesPins->on_buttonPropClear_clicked();
    }
}

void DatabaseDevices::on_propertiesPins_propertiesChanged()
{
    if (BlockItemPin *pin = itemPin(treePins->currentItem()))
        static_cast<PropertyStorage &>(*pin) = propertiesPins->properties();
}

// Rebuilds the block's pins from the tree after a drop. They are taken out and added again group
// by group, so within a side they follow the rows from top to bottom. While they are out, itemPin
// finds none of them, so items and pins are matched by name, which relies on the names being
// unique.
void DatabaseDevices::arrangePins()
{
    const QSignalBlocker blocker(treePins);
    QList<BlockItemPin *> taken = block->takePins();
    // A pin found is also removed from the list, so it cannot be placed twice, and what remains at
    // the end are the pins without an item.
    const auto take = [&taken](const QString &text) -> BlockItemPin * {
        for (int i = 0; i < taken.size(); ++i) {
            if (taken.at(i)->text() == text)
                return taken.takeAt(i);
        }
        return nullptr;
    };
    const auto place = [this](QTreeWidgetItem *item, BlockItemPin *pin, int side) {
        item->setData(0, SideRole, side);
        if (!pin)
            return;
        pin->setAlignment(Qt::Alignment(side));
        // A drop may create the item anew, so the address is entered again along with the side.
        item->setData(0, PinRole, quint64(quintptr(pin)));
        block->addPin(pin, false);
    };
    for (auto it = pinGroups.cbegin(); it != pinGroups.cend(); ++it) {
        for (int i = 0; i < it.value()->childCount(); ++i) {
            QTreeWidgetItem *child = it.value()->child(i);
            place(child, take(child->text(0)), it.key());
        }
    }
    // Items dropped between the groups go back to the side they came from.
    const QList<QTreeWidgetItem *> groups = pinGroups.values();
    // The counter moves on only past a group. When a stray item at position 1 is taken out, the
    // next one slides into position 1 and has to be looked at in the next round.
    for (int i = 0; i < treePins->topLevelItemCount();) {
        QTreeWidgetItem *item = treePins->topLevelItem(i);
        if (groups.contains(item)) {
            ++i;
            continue;
        }
        treePins->takeTopLevelItem(i);
        int side = item->data(0, SideRole).toInt();
        if (!pinGroups.contains(side))
            side = Qt::AlignLeft;
        pinGroups.value(side)->addChild(item);
        place(item, take(item->text(0)), side);
    }
    // A pin no item names stays on the block rather than being lost.
    for (BlockItemPin *pin : qAsConst(taken))
        block->addPin(pin, false);
    block->arrangePins();
}
