#pragma once
// Bus type records and their rows of table bus_types (columns id, name,
// data). The record's chunks (value kinds of nbqt.h and nbbinarystream.h):
//    1 id (int32)             6 io_classes (string list)  11 color (ARGB word)
//    2 name (text)            7 width (double)            12 image_bus (PNG block)
//    3 description (text)     8 max_endpoints (int32)     13 image_endpoint (PNG block)
//    4 plugin (text)          9 reserved_int (int32)      14 image_bus_scale (double)
//    5 properties (storage)  10 reserved_flag (bool)      15 image_endpoint_scale (double)

#include "database_structs.h"

#include <QSqlDatabase>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BusType &type);
// Reads into type, which the caller has default-constructed: fields whose
// chunk is absent or damaged keep their value.
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BusType &type);
// The same, telling whether the record was damaged (read as far as it went).
bool readRecord(NBBinaryStream<> &s, BusType &type);

// Decodes a row into type (nothing of its earlier content stays): the
// record of column data, or the defaults for empty bytes, then id and name
// from the row's own columns, which win over the record's. A damaged record
// is logged with the row id.
void BusType_load(BusType &type, const QSqlRecord &record);
// Replaces the row of the type's id with the type's id, name and record.
// False (logged) when a statement failed; nothing happens on a closed
// database, which also gives false.
bool BusType_save(const BusType &type, const QSqlDatabase &database);

// ---- The bus types page ------------------------------------------------------

#include "ui_database_buses.h"

#include <QModelIndex>
#include <QSqlQueryModel>
#include <QVariantList>
#include <QWidget>

class BlockBusItem;
class ImageView;
class QMenu;

// The first page of the device database window: the bus types of the
// project database with a filter, and an editor of one bus type at a time.
// Commit writes the whole record (and the name column) of the shown type;
// leaving an edited type asks whether to save it. A statement the database
// refuses is shown with its error and the editor keeps what the user typed.
//
// What the user did not touch is written back as it was stored: values
// outside a spin box's range, I/O classes this machine does not offer and
// the properties of a bus plug-in that is not loaded.
class DatabaseBuses : public QWidget, public Ui::DatabaseBuses
{
    Q_OBJECT

public:
    explicit DatabaseBuses(QWidget *parent = nullptr);
    ~DatabaseBuses() override;

    // The id of the bus type in the editor; -1 when none.
    int currentBusId() const { return currentId; }

public slots:
    void reload();
    void reloadPlugins();
    // Selects the bus type without asking to save the shown one.
    void showID(int id);

private slots:
    void popupMenuBus(const QPoint &p);
    void filterList();
    void treeSelectionChanged();
    void treeClicked(const QModelIndex &index);
    void on_actionAddBus_triggered();
    void on_actionRemoveBus_triggered();
    void on_buttonImageBLoad_clicked();
    void on_buttonImageELoad_clicked();
    void on_buttonImageBClear_clicked();
    void on_buttonImageEClear_clicked();
    void on_buttonReset_clicked();
    void on_buttonCommit_clicked();

private:
    // An update statement: its text and its bound values, compared whole to
    // find unsaved edits.
    struct Statement
    {
        QString text;
        QVariantList values;
        bool isEmpty() const { return text.isEmpty(); }
        bool operator==(const Statement &o) const { return text == o.text && values == o.values; }
        bool operator!=(const Statement &o) const { return !(*this == o); }
    };

    Statement updateQuery(int id) const;
    // Runs the statement; false, with the error shown, when it fails.
    bool execute(const Statement &statement, const QString &what);
    bool execute(const QString &text, const QString &what);
    void loadImageIntoLabel(ImageView *view);
    // The record the editor describes; fields the user left as they were
    // loaded keep the stored value.
    BusType editedType(int id) const;
    // The row of the model whose id is id; -1 when none.
    int rowOf(int id) const;
    void setPluginByName(const QString &name);
    void showError(const QString &what, const QString &error);

    QSqlQueryModel *model;
    QMenu *popupMenu;
    BlockBusItem *sampleBus;
    Statement savedQuery;
    int currentId = -1;
    int shownId = -1;
    bool askSave = true;
    // The record as loaded, and as the widgets gave it right after loading.
    BusType loaded;
    BusType shownAtLoad;
    QStringList unofferedClasses;
};
