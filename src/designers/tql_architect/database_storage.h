#pragma once
// The in-memory copy of a project's device database (an SQLite file, or
// another database through QtSql): vendors, groups, bus types and device
// types by id, and one prepared block item per device type from which
// scheme blocks are copied. It creates and upgrades the tables from the
// schema compiled into the program (":/sql_tql_architect.conf", sections
// [v0] and [v1]), reads the current layout, converts a file of the old
// layout in place on its first load, writes the maps back, and puts types
// onto the scheme's block and bus items, merged with what the block and bus
// plug-ins add (found through TQDesignerCore).
//
// Tables of the current layout: common (base_info blob: DatabaseInfo, one
// row; its presence marks the layout), vendors and groups (id, name,
// description), bus_types and block_types (id, name, data: the record).
//
// Item data of scheme blocks: 2000 the device type id, 2001 the kind of
// storage the type comes from (0 the project database, 1 plug-in types).
// On their decorations: 1002 set by prepareBlock, 1003 the text template.
// prepareBlock also shows a block's "name" as its caption under the body
// (BlockItem::setCaption), unless a text template of its drawing holds
// "%name"; a block of no name has no caption.
// Properties put on scheme items carry Hidden and Internal (6): "__flags__"
// and "__id__" on blocks, "__plugin__" (packet plug-in) on pins.
//
// Lookups never insert: asking for an id the maps lack gives a default
// record and leaves the maps as the database holds them.
//
// GUI thread only. The storage owns its prepared items and deletes an item
// that leaves srcBlocks; scheme items are copies owned by the scheme view.

#include "database_buses.h"
#include "database_devices.h"
#include "database_structs.h"
#include <kel/blockitem.h>
#include <neb/nbcontainers.h>

#include <QSqlDatabase>
#include <QString>

class QSqlQuery;

class TQDatabaseStorage
{
public:
    TQDatabaseStorage() = default;
    ~TQDatabaseStorage();
    TQDatabaseStorage(const TQDatabaseStorage &) = delete;
    TQDatabaseStorage &operator=(const TQDatabaseStorage &) = delete;

    // Brings an open database to the current layout in one transaction:
    // creates the missing tables and adds missing columns to the existing
    // ones (checkTable). A table that cannot be created is logged; the
    // others are still handled.
    static void initDatabase(QSqlDatabase &database);
    // Adds to table every column of its CREATE TABLE statement that it
    // lacks. Table and columns come only from the compiled-in schema.
    static void checkTable(QSqlDatabase &database, const QString &table, QString statement);
    // The schema's (table, statement) pairs of a section ("v0", "v1"), in
    // file order.
    static QList<QPair<QString, QString>> schema(const QString &section);

    // Replaces the whole content by the database's, converting a database
    // of the old layout first (load_v0, then save and reload, in one
    // transaction: any failed statement rolls the file back to its old
    // layout and is logged, and the storage shows what the old tables
    // hold). False, with an empty storage, when the database is not open.
    bool load(QSqlDatabase &database);
    // Adds what the old-layout tables hold (both generations of table
    // devices) to the maps.
    void load_v0(QSqlDatabase &database);
    // Adds what the current-layout tables hold to the maps.
    void load_v1(QSqlDatabase &database);
    // Writes every map into the database in one transaction (after
    // initDatabase), the common row last; false, with the transaction
    // rolled back and the error logged, when a statement failed. Rows whose
    // id the maps lack stay.
    bool save(QSqlDatabase &database);
    // Deletes the prepared items and empties every map.
    void unload();

    // Stores item as the prepared item of the type id, deleting the item
    // stored there before; the storage owns it from now on.
    void setSrcBlock(int id, BlockItem *item);

    // ---- Types on scheme items ----------------------------------------------

    // The prepared item of the block's type (its property "__id__"); null
    // for a null block or an id without one.
    BlockItem *srcBlock(const BlockItem *block) const;
    // A copy of the bus item's bus type, or a default bus type.
    BusType srcBus(const BlockBusItem *bus) const;
    // The bus type's look and properties on the item; its type id stays.
    void loadBus(BlockBusItem *bus);
    // The block model of the type of item data 2000 into the block (the
    // empty model of a default type for an unknown id).
    void loadBlockModel(BlockItem *block);
    // Refreshes a block's properties and pin properties from the prepared
    // item of its type, keeping its internal ones. With rebuild the block
    // model is loaded again first, and pins keep their own properties by
    // pin text.
    void loadBlock(BlockItem *block, bool rebuild);
    // Marks the block with its type's flags and id and fills the texts of
    // its decorations from their templates: the type's text variables
    // first, then the block's property values.
    void prepareBlock(BlockItem *block);

    // A property list merged (mergeProperties) with what the block plug-in
    // of that name adds for the block and what the bus plug-ins of its pins
    // add to blocks (the first pin's plug-in wins a name).
    PropertyStorage loadBlockProperties(BlockItem *block, const PropertyStorage &properties,
                                        const QString &blockPlugin);
    // Sets each named pin's properties to its list merged with what the
    // bus plug-in of the pin's bus type adds, keeping the pin's internal
    // properties that the list lacks; names without a pin are left.
    void loadBlockPinsProperties(BlockItem *block, const QMap<QString, PropertyStorage> &pins);
    // A property list merged with what that bus plug-in adds for the pin.
    PropertyStorage loadPinProperties(BlockItemPin *pin, PropertyStorage properties,
                                      const QString &busPlugin);
    // A property list merged with what that bus plug-in adds for the bus.
    PropertyStorage loadBusProperties(BlockBusItem *bus, const PropertyStorage &properties,
                                      const QString &busPlugin);

    NBMap<int, BusType> buses;
    NBMap<int, BlockType> blockTypes;
    NBMap<int, BlockItem *> srcBlocks;
    NBMap<int, TableRow> vendors;
    NBMap<int, TableRow> groups;

private:
    // Table creation and row writing inside a transaction of the caller;
    // false when a statement failed (logged).
    static bool createTables(QSqlDatabase &database);
    // A vendors or groups table into its map.
    static void loadTableRows(QSqlQuery &query, const QString &table, NBMap<int, TableRow> &rows);
    bool writeRows(QSqlDatabase &database);
    // The converted content of an old-layout database, kept when the file
    // could not be converted.
    void convertOldLayout(QSqlDatabase &database);
    // The prepared item of a type: its model, its properties and pin
    // properties merged with the plug-ins' additions.
    BlockItem *buildSrcBlock(const BlockType &type, int kind);
};

// Updates dst from src (PropertyStorage::updateProperties, DropExtra) and
// keeps dst's internal properties (flag Internal) with their values: an
// item refreshed from its type keeps what the designer put on it.
void updateProperties(PropertyStorage *dst, const PropertyStorage *src);
