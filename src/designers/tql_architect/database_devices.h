#pragma once
// Device type records (BlockType, <shared/blocktype.h>) and their rows of
// table block_types (columns id, name, data). The record's chunks (value
// kinds of nbqt.h and nbbinarystream.h):
//    1 id (int32)                 12 gateway_plugin (text)
//    2 name (text)                13 packet_plugin (text)
//    3 description (text)         14 properties (storage)
//    4 vendor_id (int32)          15 pins_properties (map of storages by pin)
//    5 vendor_name (text)         16 object (byte block, below)
//    6 vendor_desc (text)         17 flags (uint32, TQL::BlockFlag bits)
//    7 group_id (int32)           18 width (double)
//    8 group_name (text)          19 height (double)
//    9 group_desc (text)          20 pins_margin (double)
//   10 block_plugin (text)        21 color (ARGB word)
//   11 script_plugin (text)       22 model (byte block, the block view's model)
// Chunk 16 holds the object template exactly as its Qt data stream writer
// puts it (one QByteArray with the object's ChunkStream record), the same
// bytes as in server data files. The text variables are not stored.

#include "database_structs.h"
#include <shared/blocktype.h>

#include <QSqlDatabase>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BlockType &type);
// Reads into type, which the caller has default-constructed: fields whose
// chunk is absent or damaged keep their value; the text variables are not
// touched.
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BlockType &type);
// The same, telling whether the record was damaged (read as far as it went).
bool readRecord(NBBinaryStream<> &s, BlockType &type);

// Decodes a row into type (nothing of its earlier content stays): the
// record of column data, or the defaults for empty bytes, then id and name
// from the row's own columns, which win over the record's. A damaged record
// is logged with the row id.
void BlockType_load(BlockType &type, const QSqlRecord &record);
// Replaces the row of the type's id with the type's id, name and record.
// False (logged) when a statement failed or the database is closed.
bool BlockType_save(const BlockType &type, const QSqlDatabase &database);

// ---- The device types page ---------------------------------------------------

#include "ui_database_devices.h"

#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QWidget>

class BlockItem;
class DrawTools;
class PinBusDelegate;
class PinPluginDelegate;
class QComboBox;
class QGraphicsItem;
class QTreeWidgetItem;

// The page of the device database window that lists, adds, copies, removes
// and edits the device types of the project database (Qt's default
// connection, table block_types): name, description, vendor, group, size,
// pin spacing, colour, flags, plug-ins, the drawn preview with its pins,
// the property list and the object template. Edits live in the widgets;
// Commit writes the whole record with one bound UPDATE. Leaving a type
// whose editors differ from what was loaded asks "Save changes?". A copy
// is made from the stored record, under the same name.
//
// Stored data is not rewritten behind the user: fields the editors do not
// show keep their stored values, sizes outside the spin boxes' ranges stay
// until edited, an unknown vendor or group id stays as a warning entry,
// and the properties a plug-in that is not loaded contributed stay as
// stored. A statement that fails shows its error and keeps the editors as
// they are. GUI thread only.
class DatabaseDevices : public QWidget, public Ui::DatabaseDevices
{
    Q_OBJECT

public:
    explicit DatabaseDevices(QWidget *parent = nullptr);
    ~DatabaseDevices() override;

    // Loads and writes back every type in one transaction; asks once about
    // the shown type's edits first. False when the user cancelled or a
    // statement failed (the transaction is then rolled back).
    bool resaveAll();

    bool eventFilter(QObject *watched, QEvent *event) override;

    QSqlQueryModel model;
    QMenu menu;
    BlockItem *block;
    QMap<int, QTreeWidgetItem *> pinGroups;
    QSqlQuery savedQuery;
    int currentId = -1;
    int shownId = -1;
    bool askSave = true;
    PinBusDelegate *busDelegate;
    PinPluginDelegate *pluginDelegate;
    DrawTools *drawTools;

    // The prepared update statement of the editors for an id; not executed.
    QSqlQuery updateQuery(int id);
    // The record the editors hold, under that id.
    BlockType editedType(int id) const;
    QStringList pinsNames(QTreeWidgetItem *except) const;

public slots:
    void reload();
    void reloadPlugins();
    void showID(int id);

    void popupMenu(const QPoint &pos);
    void updateBlock();
    void filterList();
    void addItem(QGraphicsItem *item);
    void selectionChanged();
    void treeSelectionChanged();
    void selectLastDevice();
    void treeClicked(const QModelIndex &index);
    void on_actionAddDevice_triggered();
    void on_actionRemoveDevice_triggered();
    void on_actionCopyDevice_triggered();
    void on_actionReset_triggered();
    void on_actionRemove_items_triggered();
    void on_buttonReset_clicked();
    void on_buttonCommit_clicked();

    void arrangePins();
    void treePinsSelectionChanged();
    void treePinsClear();
    void on_buttonPinAdd_clicked();
    void on_buttonPinDup_clicked();
    void on_buttonPinDelete_clicked();
    void on_buttonPinClear_clicked();
    void on_treePins_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void on_treePins_itemChanged(QTreeWidgetItem *item, int column);
    void on_propertiesPins_propertiesChanged();

private:
    void reloadTable(QComboBox *combo, const QString &table);
    void reloadPluginsByType(QComboBox *combo, int type);
    void setPluginByName(QComboBox *combo, const QString &name);
    // Makes the entry of that id current, or adds a warning entry for it.
    static void setComboId(QComboBox *combo, int id);
    void fillPinsTree();
    QTreeWidgetItem *pinItem(BlockItemPin *pin, const QString &name, int bus, const QString &plugin);
    BlockItemPin *itemPin(const QTreeWidgetItem *item) const;
    // Runs a statement; on failure shows its error and gives false.
    bool run(QSqlQuery &query, const QString &what);
    void selectRowOfId(int id);
    // Inserts the type as a new row (its id given by the database), then
    // shows it.
    void appendType(BlockType type, const QString &what);
    // Whether the shown type's editors differ from what was loaded; query
    // gets the statement that would store them.
    bool shownTypeChanged(QSqlQuery &query);
    QMessageBox::StandardButton askSaveChanges();
    // After a type was stored, added or removed: the designer core loads
    // the types again (the scheme, its type tree and its drops follow).
    void typesStored();

    BlockType m_loaded;  // the record as read for the shown type
    double m_shownWidth = 0;
    double m_shownHeight = 0;
    double m_shownMargin = 0;
};
