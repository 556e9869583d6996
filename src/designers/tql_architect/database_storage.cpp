/*
 * Moves a device database between SQL tables and in-memory maps of buses, block types, vendors and
 * groups, and applies the loaded types to the items of a scheme. Loading empties the maps, then
 * either reads the current tables or converts an old layout inside one transaction. For block
 * types it also builds a source block: an item with the type's drawing, its stored properties and
 * those its plug-ins add. Scheme blocks carry a type id and are refreshed from that source block,
 * then prepared, which expands their texts. The maps are shared state, so a load must come before
 * types are applied to items. The source blocks belong to the storage and are deleted with it or
 * by the next load.
 */
#include "database_storage.h"
#include "architect_resources.h"

#include "core.h"
#include <kel/alignedtextitem.h>
#include <kel/nbqt.h>
#include <kel/qnbconfig.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <shared/tqpluginbase.h>

#include <QDebug>
#include <QGraphicsSimpleTextItem>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Keys for QGraphicsItem::setData on a block item. The value under DataTypeId is how loadBlock,
// loadBlockModel and prepareBlock find the type, so it has to be set on the item before they are
// called.
constexpr int DataTypeId = 2000;
constexpr int DataStorageKind = 2001;
// Data keys on the items of a block's drawing. The template key holds the text with its
// placeholders, kept apart from the displayed text so that the text can be expanded again later.
constexpr int DataDecorPrepared = 1002;
constexpr int DataDecorTemplate = 1003;
// The Internal bit is what lets the properties added by prepareBlock survive a later loadBlock,
// because updateProperties sets internal ones aside and puts them back.
constexpr int HiddenInternal = TQL::Hidden | TQL::Internal;

// Written by prepareBlock and read by srcBlock, which goes by this property and not by the item
// data under DataTypeId.
const QString IdProperty = QStringLiteral("__id__");
const QString FlagsProperty = QStringLiteral("__flags__");
const QString NameProperty = QStringLiteral("name");

// Null when the core's plug-in of that name is not a block plug-in. The callers take null as "adds
// no properties" and go on, so a type can be loaded without its plug-in.
TQPluginBaseBlock *blockPluginNamed(const QString &name)
{
    return qobject_cast<TQPluginBaseBlock *>(TQDesignerCore::instance()->blockPlugin(name));
}

TQPluginBaseBus *busPluginNamed(const QString &name)
{
    return qobject_cast<TQPluginBaseBus *>(TQDesignerCore::instance()->busPlugin(name));
}

TQPluginBaseBus *busPluginOfType(int busType)
{
    return qobject_cast<TQPluginBaseBus *>(TQDesignerCore::instance()->busPlugin(busType));
}

bool exec(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qWarning().noquote() << "[TQDatabaseStorage] Error:" << statement << ":" << query.lastError().text();
    return false;
}

// Replaces rows by id: each one is deleted and inserted again, so new and existing ids take the
// same path. Table rows whose id is not in the map are left alone. The first failure ends the loop
// with earlier rows already written, so the caller must hold a transaction and roll it back. The
// table name is spliced into the statement because SQL cannot bind identifiers.
bool writeRows(QSqlDatabase &database, const QString &table, const NBMap<int, TableRow> &rows)
{
    QSqlQuery query(database);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE id=:i").arg(table));
        query.bindValue(QStringLiteral(":i"), it.key());
        bool ok = query.exec();
        if (ok) {
            query.prepare(
                QStringLiteral("INSERT INTO %1 (id,name,description) VALUES (:i,:n,:d)").arg(table));
            query.bindValue(QStringLiteral(":i"), it.key());
            query.bindValue(QStringLiteral(":n"), it->name);
            query.bindValue(QStringLiteral(":d"), it->description);
            ok = query.exec();
        }
        if (!ok) {
            qWarning().noquote() << "[TQDatabaseStorage::save] Error: row" << it.key() << "of" << table
                                 << "not saved:" << query.lastError().text();
            return false;
        }
    }
    return true;
}

// Expands %key marks in a copy of the text, variables before properties, so a variable wins over a
// property of the same name. For example, "Unit %name" with the property name set to "U1" becomes
// "Unit U1". Empty names are skipped, since they would match each bare percent sign.
QString replacePlaceholders(QString text, const QMap<QString, QVariant> &variables,
                            const PropertyStorage &properties)
{
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        if (!it.key().isEmpty())
            text.replace(QLatin1Char('%') + it.key(), it.value().toString());
    for (const PropertyStorage::Property &p : properties)
        if (!p.name.isEmpty())
            text.replace(QLatin1Char('%') + p.name, p.value.toString());
    return text;
}

}  // namespace

// Brings dst in line with src but keeps the internal properties of dst. They are copied out first
// because the update with DropExtra is not meant to keep what src lacks. Without this a scheme
// block would lose, for instance, the __id__ that prepareBlock gave it. Does nothing when either
// pointer is null.
void updateProperties(PropertyStorage *dst, const PropertyStorage *src)
{
    if (!dst || !src)
        return;
    QList<PropertyStorage::Property> internal;
    for (const PropertyStorage::Property &p : qAsConst(*dst))
        if (p.flags & TQL::Internal)
            internal.append(p);
    dst->updateProperties(*src, PropertyStorage::DropExtra);
    for (const PropertyStorage::Property &p : qAsConst(internal))
        dst->addProperty(p);
}

TQDatabaseStorage::~TQDatabaseStorage()
{
    unload();
}

// ---- Schema ------------------------------------------------------------------

QList<QPair<QString, QString>> TQDatabaseStorage::schema(const QString &section)
{
    initArchitectResources();
    QList<QPair<QString, QString>> out;
    QNBConfig config;
    // Failure gives an empty list, which createTables reports as failure, so a conversion does not
    // go on without a schema.
    if (!config.open(QStringLiteral(":/sql_tql_architect.conf"))) {
        qWarning() << "[TQDatabaseStorage::schema] Error: no schema resource";
        return out;
    }
    const QList<QNBConfig::Entry> entries = config.getValue(section).children();
    for (const QNBConfig::Entry &entry : entries)
        out.append(qMakePair(entry.name(), entry.value()));
    return out;
}

// A table name as the driver quotes it: "groups" is a reserved word on
// MySQL 8, and a database exported to a server must take it all the same.
static QString quotedTable(const QSqlDatabase &database, const QString &table)
{
    return database.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

// Adds the columns of a CREATE statement to an existing table, one ALTER per column. The text
// between the first opening and the last closing parenthesis is cut at commas: "(id INTEGER, name
// TEXT)" gives one ALTER for "id INTEGER" and one for "name TEXT". A column definition in the
// schema must therefore contain no comma of its own, as DECIMAL(10,2) would.
void TQDatabaseStorage::checkTable(QSqlDatabase &database, const QString &table, QString statement)
{
    statement = statement.mid(statement.indexOf(QLatin1Char('(')) + 1);
    statement = statement.left(statement.lastIndexOf(QLatin1Char(')')));
    QSqlQuery query(database);
    const QStringList columns = statement.split(QLatin1Char(','));
    // A column that exists already fails and is thereby skipped.
    for (const QString &column : columns)
        query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quotedTable(database, table), column));
}

// Creates the missing tables and extends the existing ones. The table name comes from the schema
// entry's name, and of the statement just the part from its first parenthesis is used. A failure
// does not end the loop, so further failures are logged too. An empty schema also counts as
// failure.
bool TQDatabaseStorage::createTables(QSqlDatabase &database)
{
    const QStringList tables = database.tables(QSql::Tables);
    bool ok = true;
    QSqlQuery query(database);
    const QList<QPair<QString, QString>> statements = schema(QStringLiteral("v1"));
    for (const auto &table : statements) {
        if (tables.contains(table.first))
            checkTable(database, table.first, table.second);
        else if (!query.exec(QStringLiteral("CREATE TABLE %1 %2")
                                 .arg(quotedTable(database, table.first),
                                      table.second.mid(table.second.indexOf(QLatin1Char('(')))))) {
            qWarning().noquote() << "[TQDatabaseStorage::initDatabase] Error: table" << table.first
                                 << "not created:" << query.lastError().text();
            ok = false;
        }
    }
    return ok && !statements.isEmpty();
}

// Runs in a transaction of its own, which ends before the caller starts another. A table that
// could not be created is logged and does not hold back the commit of the others.
void TQDatabaseStorage::initDatabase(QSqlDatabase &database)
{
    if (!database.isOpen())
        return;
    database.transaction();
    createTables(database);
    if (!database.commit())
        qWarning().noquote() << "[TQDatabaseStorage::initDatabase] Error: commit failed:"
                             << database.lastError().text();
}

// ---- Loading and saving ----------------------------------------------------------

void TQDatabaseStorage::unload()
{
    // The map holds plain pointers that this storage owns, so the items must be deleted before the
    // map is cleared.
    for (BlockItem *item : qAsConst(srcBlocks))
        delete item;
    srcBlocks.clear();
    buses.clear();
    blockTypes.clear();
    vendors.clear();
    groups.clear();
}

// Takes ownership of item and deletes the block it replaces. The same pointer given again must
// change nothing, otherwise the map would keep a deleted item.
void TQDatabaseStorage::setSrcBlock(int id, BlockItem *item)
{
    BlockItem *old = srcBlocks.value(id, nullptr);
    if (old == item)
        return;
    delete old;
    srcBlocks.insert(id, item);
}

// The earlier content is dropped even when the database turns out to be closed. True means that
// the database was open; a conversion that failed is logged and still gives true, with the old
// content in the maps.
bool TQDatabaseStorage::load(QSqlDatabase &database)
{
    unload();
    if (!database.isOpen())
        return false;
    // The presence of the table "common" tells the current layout from the old one.
    if (!database.tables(QSql::Tables).contains(QStringLiteral("common")))
        convertOldLayout(database);
    else
        load_v1(database);
    return true;
}

void TQDatabaseStorage::convertOldLayout(QSqlDatabase &database)
{
    qDebug() << "Loading old SQL version ...";
    // Reading, rewriting and reading back are one transaction, so that a
    // file is either converted whole or left as it was for the next load.
    const bool transaction = database.transaction();
    load_v0(database);
    qDebug() << "Resaving old SQL version ...";
    // Without a transaction nothing is written, because a half-finished conversion could not be
    // undone. The old content is then shown from memory.
    bool ok = transaction && createTables(database) && writeRows(database);
    if (ok) {
        // The read-back sees the rows not yet committed. It also does what the later use of the
        // types needs: it merges plug-in properties, builds the source blocks and prepares the
        // types. Entries read from the old tables are replaced under the same ids.
        load_v1(database);
        ok = database.commit();
    }
    if (ok) {
        qDebug() << "Resaving old SQL version done";
        return;
    }
    // The rollback concerns the file alone; the maps keep what was read.
    if (transaction)
        database.rollback();
    qWarning().noquote() << "[TQDatabaseStorage::load] Error: the database" << database.databaseName()
                         << "was not converted and keeps its old layout:" << database.lastError().text();
    // What the old tables hold is shown all the same.
    for (BlockType &type : blockTypes)
        type.prepare();
}

// The schema is brought up to date and committed first, so when writing the rows fails, the
// rollback undoes the rows but not the tables or columns just added.
bool TQDatabaseStorage::save(QSqlDatabase &database)
{
    if (!database.isOpen())
        return false;
    initDatabase(database);
    database.transaction();
    if (writeRows(database) && database.commit())
        return true;
    database.rollback();
    qWarning().noquote() << "[TQDatabaseStorage::save] Error: nothing saved:" << database.lastError().text();
    return false;
}

// Opens no transaction: save and convertOldLayout each hold one around the call and roll back on
// false.
bool TQDatabaseStorage::writeRows(QSqlDatabase &database)
{
    // The leading colons pick the file's own function; inside the class the member of the same
    // name would hide it.
    if (!::writeRows(database, QStringLiteral("vendors"), vendors)
        || !::writeRows(database, QStringLiteral("groups"), groups))
        return false;
    for (const BusType &type : qAsConst(buses))
        if (!BusType_save(type, database))
            return false;
    for (const BlockType &type : qAsConst(blockTypes))
        if (!BlockType_save(type, database))
            return false;
    // The common row marks the current layout: written only once everything
    // else is in.
    QSqlQuery query(database);
    // Emptying the table first keeps it at a single row however often the database is saved.
    if (!exec(query, QStringLiteral("DELETE FROM common")))
        return false;
    query.prepare(QStringLiteral("INSERT INTO common (base_info) VALUES (:d)"));
    query.bindValue(QStringLiteral(":d"), nbqSerialize(DatabaseInfo()));
    if (!query.exec()) {
        qWarning().noquote() << "[TQDatabaseStorage::save] Error: common row not saved:"
                             << query.lastError().text();
        return false;
    }
    return true;
}

// When the query fails, rows stays as it was and the load goes on, so types may then have no
// vendor or group text.
void TQDatabaseStorage::loadTableRows(QSqlQuery &query, const QString &table, NBMap<int, TableRow> &rows)
{
    if (!query.exec(QStringLiteral("SELECT * FROM ") + table))
        return;
    while (query.next()) {
        const TableRow row = TableRow_fromRecord(query.record());
        rows.insert(row.id, row);
    }
}

// Builds the item that scheme blocks of this type are refreshed from. The model has to be loaded
// first because it brings the pins: the property step asks the bus plug-in of each pin, and the
// last step finds pins by their text. The caller owns the result; load_v1 hands it to setSrcBlock.
BlockItem *TQDatabaseStorage::buildSrcBlock(const BlockType &type, int kind)
{
    auto *item = new BlockItem;
    item->setData(DataTypeId, type.id);
    item->setData(DataStorageKind, kind);
    if (!item->loadModel(type.model))
        qWarning().noquote() << "[TQDatabaseStorage] Warning: the block model of device type" << type.id
                             << "is damaged; read as far as it went";
    // Assigning through the base class replaces the property list alone and leaves the drawing and
    // the pins as loaded.
    static_cast<PropertyStorage &>(*item) = loadBlockProperties(item, type.properties, type.block_plugin);
    loadBlockPinsProperties(item, type.pins_properties);
    return item;
}

// Vendors and groups are read before the block types, which copy their names and descriptions.
// Nothing is cleared here, so it can run over maps already filled by a conversion.
void TQDatabaseStorage::load_v1(QSqlDatabase &database)
{
    if (!database.isOpen())
        return;
    QSqlQuery query(database);
    // The rows are walked with next() alone, so the driver need not keep earlier ones.
    query.setForwardOnly(true);
    loadTableRows(query, QStringLiteral("vendors"), vendors);
    loadTableRows(query, QStringLiteral("groups"), groups);

    if (query.exec(QStringLiteral("SELECT * FROM bus_types"))) {
        BlockBusItem scratch(false);
        while (query.next()) {
            BusType type;
            BusType_load(type, query.record());
            // The type goes into the map twice. loadBus looks it up there by id to set up the
            // scratch bus, and the bus plug-in is then asked with that bus. The second insert
            // stores the merged properties over the first entry.
            buses.insert(type.id, type);
            scratch.setBusType(type.id);
            loadBus(&scratch);
            type.properties = loadBusProperties(&scratch, type.properties, type.plugin);
            buses.insert(type.id, type);
        }
    }

    if (query.exec(QStringLiteral("SELECT * FROM block_types"))) {
        while (query.next()) {
            BlockType type;
            BlockType_load(type, query.record());
            // An id without a row gives an empty TableRow, so the type then has empty texts. These
            // texts are not part of the stored record and must be filled on each load.
            const TableRow vendor = vendors.value(type.vendor_id);
            const TableRow group = groups.value(type.group_id);
            type.vendor_name = vendor.name;
            type.vendor_desc = vendor.description;
            type.group_name = group.name;
            type.group_desc = group.description;
            // The plug-ins' additions go into the source block's list; unlike for buses, the
            // type's own property list is not changed by this step.
            setSrcBlock(type.id, buildSrcBlock(type, 0));
            type.prepare();
            blockTypes.insert(type.id, type);
        }
    }
}

// ---- Types on scheme items ---------------------------------------------------------

BlockItem *TQDatabaseStorage::srcBlock(const BlockItem *block) const
{
    if (!block)
        return nullptr;
    // The pointer stays the storage's own and is valid until the block is replaced or the storage
    // is unloaded.
    return srcBlocks.value(block->propertyValueByName(IdProperty).toInt(), nullptr);
}

BusType TQDatabaseStorage::srcBus(const BlockBusItem *bus) const
{
    return bus ? buses.value(bus->busType()) : BusType();
}

void TQDatabaseStorage::loadBus(BlockBusItem *bus)
{
    if (!bus)
        return;
    // A bus type id that is not in the map gives a default BusType, whose values are then applied
    // to the bus like any other.
    const BusType type = buses.value(bus->busType());
    bus->setName(type.name);
    bus->setMaxEndpoints(type.max_endpoints);
    bus->setWidth(type.width);
    bus->setColor(type.color);
    bus->setBusImage(type.image_bus);
    bus->setEndpointImage(type.image_endpoint);
    bus->setBusImageScale(type.image_bus_scale);
    bus->setEndpointImageScale(type.image_endpoint_scale);
    // Unlike for blocks, internal properties of the bus are not set aside before the update.
    bus->updateProperties(type.properties, PropertyStorage::DropExtra);
    bus->update();
}

void TQDatabaseStorage::loadBlockModel(BlockItem *block)
{
    if (!block)
        return;
    const int id = block->data(DataTypeId).toInt();
    if (!block->loadModel(blockTypes.value(id).model))
        qWarning().noquote() << "[TQDatabaseStorage::loadBlockModel] Warning: the block model of device type"
                             << id << "is damaged; read as far as it went";
}

// Refreshes a scheme block from its type. With rebuild the drawing is read again from the type's
// model first; without it just the properties of the block and its pins are updated. The texts are
// not expanded here, that is the work of prepareBlock.
void TQDatabaseStorage::loadBlock(BlockItem *block, bool rebuild)
{
    if (!block)
        return;
    if (rebuild) {
        // Reloading the model brings new pins, so the properties are saved by pin text and put
        // back by the same text. If the block had VCC and GND and the model now has VCC and OUT,
        // VCC gets its list back, that of GND is dropped, and OUT keeps what the model gave it.
        QMap<QString, PropertyStorage> own;
        for (const BlockItemPin *pin : block->pins())
            own.insert(pin->text(), *pin);
        loadBlockModel(block);
        for (BlockItemPin *pin : block->pins()) {
            const auto it = own.constFind(pin->text());
            if (it != own.cend())
                static_cast<PropertyStorage &>(*pin) = *it;
        }
    }
    // A type without a source block leaves the properties alone, though a rebuild has already
    // taken place by then.
    const BlockItem *source = srcBlocks.value(block->data(DataTypeId).toInt(), nullptr);
    if (!source)
        return;
    updateProperties(block, source);
    const QString plugin = QString::fromLatin1(TQ_Pin_Plugin_name);
    for (BlockItemPin *pin : block->pins()) {
        // Pins are matched by text; one that the type does not have keeps its properties
        // unchanged.
        const BlockItemPin *sourcePin = source->pinByText(pin->text());
        if (!sourcePin)
            continue;
        updateProperties(pin, sourcePin);
        // The type decides the pin's packet plug-in, internal or not; a type
        // that names none leaves the pin's own.
        if (sourcePin->isPropertyExists(plugin))
            pin->setPropertyValue(plugin, sourcePin->propertyValueByName(plugin));
    }
}

// Makes a block ready for display in the scheme. The id and flags are added before the texts are
// expanded, because the expansion reads the block's properties. It can be called again after a
// property changed, since the texts are made from the templates and not from what is displayed.
void TQDatabaseStorage::prepareBlock(BlockItem *block)
{
    if (!block)
        return;
    const int id = block->data(DataTypeId).toInt();
    const BlockType type = blockTypes.value(id);
    block->addProperty(FlagsProperty, type.flags, QString(), HiddenInternal);
    block->addProperty(IdProperty, id, QString(), HiddenInternal);
    for (QGraphicsItem *decor : block->decors()) {
        decor->setData(DataDecorPrepared, true);
        // Clearing the flags keeps the parts of the drawing from being selected or moved on their
        // own.
        decor->setFlags(QGraphicsItem::GraphicsItemFlags());
        const bool simple = decor->type() == QGraphicsSimpleTextItem::Type;
        if (!simple && decor->type() != AlignedTextItem::Type)
            continue;
        // A text without a template was not made from one: it stays as it is.
        const QVariant pattern = decor->data(DataDecorTemplate);
        if (!pattern.isValid())
            continue;
        const QString text = replacePlaceholders(pattern.toString(), type.text_variables, *block);
        if (simple) {
            auto *item = static_cast<QGraphicsSimpleTextItem *>(decor);
            const QRectF before = item->boundingRect();
            item->setText(text);
            const QRectF after = item->boundingRect();
            // A simple text grows to the right and downwards, so it is shifted by half the
            // difference to keep its centre. From width 40 to width 60 the shift is (40 - 60) / 2
            // = -10, which is 10 to the left.
            item->moveBy((before.width() - after.width()) / 2, (before.height() - after.height()) / 2);
        } else {
            auto *item = static_cast<AlignedTextItem *>(decor);
            item->textItem()->setText(text);
            item->updatePlace();
        }
    }
    // The block's name stands under it, where the scheme needs it to tell
    // blocks of one type apart, unless a text of the drawing shows it.
    const QString namePlaceholder = QLatin1Char('%') + NameProperty;
    // The templates are searched, not the displayed texts, in which the placeholder is already
    // replaced. A template "Unit %name" leaves the caption empty; with no such template the
    // caption is the name property.
    bool drawn = false;
    for (const QGraphicsItem *decor : block->decors())
        drawn = drawn || decor->data(DataDecorTemplate).toString().contains(namePlaceholder);
    block->setCaption(drawn ? QString() : block->propertyValueByName(NameProperty).toString());
}

// Returns the stored properties merged with those of the block plug-in and of the bus plug-ins of
// the pins; assigning the result is left to the caller. With a null block just the block plug-in
// is asked.
PropertyStorage TQDatabaseStorage::loadBlockProperties(BlockItem *block, const PropertyStorage &properties,
                                                       const QString &blockPlugin)
{
    PropertyStorage added;
    if (TQPluginBaseBlock *plugin = blockPluginNamed(blockPlugin))
        added = plugin->addProperties(block, properties);
    if (block) {
        for (const BlockItemPin *pin : block->pins()) {
            TQPluginBaseBus *bus = busPluginOfType(pin->busType());
            if (!bus)
                continue;
            const QList<PropertyStorage::Property> fromBus = bus->addPropertiesToBlock(block, properties);
            // The first to add a name wins, the block plug-in before the buses. Two pins on the
            // same bus type ask the same plug-in twice, and the second answer adds no duplicates.
            for (const PropertyStorage::Property &p : fromBus)
                if (!added.isPropertyExists(p.name))
                    added.appendProperty(p);
        }
    }
    return mergeProperties(properties, added);
}

// The map's keys are pin texts. An entry whose pin is not in the drawing is passed over here and
// remains in the type's record.
void TQDatabaseStorage::loadBlockPinsProperties(BlockItem *block, const QMap<QString, PropertyStorage> &pins)
{
    if (!block)
        return;
    for (auto it = pins.cbegin(); it != pins.cend(); ++it) {
        BlockItemPin *pin = block->pinByText(it.key());
        if (!pin)
            continue;
        PropertyStorage added;
        if (TQPluginBaseBus *bus = busPluginOfType(pin->busType()))
            added = bus->addPropertiesToPin(pin, *it);
        PropertyStorage merged = mergeProperties(*it, added);
        // What the drawing marked internal on the pin (the packet plug-in of
        // a converted pin) stays unless the type's list names it.
        for (const PropertyStorage::Property &own : qAsConst(*pin))
            if ((own.flags & TQL::Internal) && !merged.isPropertyExists(own.name))
                merged.appendProperty(own);
        // The assignment comes last because the loop above still reads the pin's old list.
        static_cast<PropertyStorage &>(*pin) = merged;
    }
}

// Finds the bus plug-in by the given name, not by the bus type set on the pin as
// loadBlockPinsProperties does, and leaves it to the caller to store the returned list.
PropertyStorage TQDatabaseStorage::loadPinProperties(BlockItemPin *pin, PropertyStorage properties,
                                                     const QString &busPlugin)
{
    PropertyStorage added;
    if (TQPluginBaseBus *bus = busPluginNamed(busPlugin))
        added = bus->addPropertiesToPin(pin, properties);
    return mergeProperties(properties, added);
}

// The plug-in is given the bus item itself, so load_v1 applies the type to its scratch bus before
// calling this.
PropertyStorage TQDatabaseStorage::loadBusProperties(BlockBusItem *bus, const PropertyStorage &properties,
                                                     const QString &busPlugin)
{
    PropertyStorage added;
    if (TQPluginBaseBus *plugin = busPluginNamed(busPlugin))
        added = plugin->addProperties(bus, properties);
    return mergeProperties(properties, added);
}
