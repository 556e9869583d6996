// The device types page on a real SQLite project database made by the
// designer core: adding, copying, committing and removing types, the save
// prompt, the values the page keeps as stored, failed statements (made to
// fail by a trigger) and the pins tab with its sides.

#include <common/blocktyperows.h>
#include <common/boxanswerer.h>
#include <common/messagecapture.h>
#include <kel/blockitem.h>
#include <kel/nbqt.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <shared/tqpacketwidgetbase.h>
#include <tql_architect/core.h>
#include <tql_architect/database_devices.h>
#include <tql_architect/model_delegates.h>
#include <tql_architect/object_editor.h>
#include <tql_architect/properties_editor.h>

#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace BlockTypeRows;

namespace {

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

// Runs one statement on the default connection, the one the designer core opened for the project.
// The SQL text and the database's error go to the log, since the QVERIFY around a call would
// otherwise show only that it returned false.
bool exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql)) {
        qWarning() << sql << query.lastError().text();
        return false;
    }
    return true;
}

// Reads the table itself and not the page's model, so the tests compare what was really written.
// The order is ascending, and callers take last() as the row just added, which relies on a new row
// getting the highest id. A failed query gives an empty list.
QList<int> ids()
{
    QList<int> list;
    QSqlQuery query(QSqlDatabase::database());
    query.exec(QStringLiteral("SELECT id FROM block_types ORDER BY id"));
    while (query.next())
        list << query.value(0).toInt();
    return list;
}

// Looks up the row by the id shown in column 0, since a row's position says nothing about its id.
// Returns -1 when no row has the id; model.index() then yields an invalid index.
int rowOf(const DatabaseDevices &page, int id)
{
    for (int r = 0; r < page.model.rowCount(); ++r) {
        if (page.model.index(r, 0).data().toInt() == id)
            return r;
    }
    return -1;
}

// Changes the tree's current row the way a click would, so the page's own reaction to leaving a
// type runs, save prompt included. showID() is the other way to switch types and asks nothing, so
// the two can't be swapped in the tests.
void choose(DatabaseDevices &page, int id)
{
    page.tree->setCurrentIndex(page.model.index(rowOf(page, id), 0));
}

// Searches only the children of the side groups, so an item lying at the top level of the tree,
// between the groups, isn't found and gives nullptr. Column 0 holds the pin's name.
QTreeWidgetItem *pinItem(DatabaseDevices &page, const QString &name)
{
    for (QTreeWidgetItem *group : page.pinGroups) {
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->text(0) == name)
                return group->child(i);
        }
    }
    return nullptr;
}

// Keeps the order of the block's own pin list while picking one side, so a comparison covers the
// order within the side as well as the names. The reordering case of pinsArrange() depends on
// that.
QStringList pinNames(const BlockItem *block, Qt::Alignment side)
{
    QStringList names;
    for (const BlockItemPin *pin : block->pins()) {
        if (pin->alignment() == side)
            names << pin->text();
    }
    return names;
}

}  // namespace

// Qt Test finds the private slots by name: initTestCase() runs once, init() before each test and
// again before each data row, and a slot ending in _data supplies the rows for the test it is
// named after. With a new database from init(), a row can't see types left by an earlier one.
class tst_DatabaseDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void addEditCommitReload();
    void copyKeepsName();
    void savePrompt_data();
    void savePrompt();
    void storedValuesKept();
    void unknownVendorAndPlugin();
    void pluginPropertiesOfMissingPlugin();
    void failedStatements_data();
    void failedStatements();
    void removeThenCommit();
    void filter_data();
    void filter();
    void resaveAll();
    void pinsAddRenameClone();
    void pinsArrange_data();
    void pinsArrange();
    void pinProperties();
    void previewShown();
    void addWhileFilteredAndContextMenu();
    void pluginReload();

private:
    // Holds the database files of all cases; QTemporaryDir deletes the folder with its contents
    // when the test object goes.
    QTemporaryDir m_dir;
    // Number of the database file last opened. A counter, unlike the test's name, also gives each
    // data row of one test a file of its own.
    int m_file = 0;
};

void tst_DatabaseDevices::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The plug-ins are loaded once into the designer core, a single instance shared by all cases.
    // A page gets its lists from there through reloadPlugins() or when the core itself reloads.
    QVERIFY(core()->pluginsLoader.loadPlugins());
}

// Each case on a fresh project database with two vendors, a group and two
// bus types served by the test's bus plug-ins.
void tst_DatabaseDevices::init()
{
    // The counter is raised before use, so the first case opens db_case1_v1.dat. This has to come
    // before any SQL, because the helpers work on whatever default connection is open.
    core()->setDatabaseFile(m_dir.filePath(QStringLiteral("db_case%1_v1.dat").arg(++m_file)));
    QVERIFY(TQDesignerCore::isDefaultDBOpened());
    // The ids 1 and 4 leave a gap, so a test that expects vendor 4 can tell the stored id from the
    // vendor's position in the combo box.
    QVERIFY(exec(QStringLiteral("INSERT INTO vendors (id,name) VALUES (1,'Acme'),(4,'Relays Ltd')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO groups (id,name) VALUES (2,'Outputs')")));
    BusType a;
    a.id = 3;
    a.name = QStringLiteral("RS-485");
    a.plugin = QStringLiteral("LineA");
    BusType b;
    b.id = 5;
    b.name = QStringLiteral("Ethernet");
    b.plugin = QStringLiteral("LineB");
    // A bus type is stored twice over: id and name as columns, and the whole object serialized in
    // the data column. The values are bound and not written into the SQL because the serialized
    // part is binary.
    for (const BusType &bus : {a, b}) {
        QSqlQuery query(QSqlDatabase::database());
        query.prepare(QStringLiteral("INSERT INTO bus_types (id,name,data) VALUES (:i,:n,:d)"));
        query.bindValue(QStringLiteral(":i"), bus.id);
        query.bindValue(QStringLiteral(":n"), bus.name);
        query.bindValue(QStringLiteral(":d"), nbqSerialize(bus));
        QVERIFY(query.exec());
    }
    // The rows above were inserted without the core knowing, so it has to read the database again
    // before a test creates a page.
    core()->reloadDB();
}

// A type with pins on two sides, an object tree and a hex-language command
// goes into the database and comes back byte for byte.
void tst_DatabaseDevices::addEditCommitReload()
{
    // The answerer replies to message boxes and records their texts. Here it mainly serves the
    // checks that the list stays empty: neither the commit nor leaving an untouched type may ask
    // or report anything.
    BoxAnswerer boxes(QMessageBox::Yes);
    DatabaseDevices page;
    page.reloadPlugins();
    page.widgetObject->changedPlugins();
    page.reload();
    page.on_actionAddDevice_triggered();
    // Adding writes a row at once, before any commit, and shows it. The defaults checked below are
    // therefore read from the database and not from the editors.
    QCOMPARE(ids().size(), 1);
    const int id = ids().first();
    QCOMPARE(page.currentId, id);
    QCOMPARE(page.lineName->text(), QStringLiteral("new device"));
    QVERIFY(page.widgetBlock->isEnabled());
    const BlockType fresh = stored(id);
    QCOMPARE(fresh.width, 120.0);
    QCOMPARE(fresh.height, 160.0);
    QCOMPARE(fresh.pins_margin, 20.0);
    QCOMPARE(fresh.color, QColor(Qt::lightGray));
    QCOMPARE(page.comboVendor->currentText(), QString());

    page.lineName->setText(QStringLiteral("Relay 8"));
    page.comboVendor->setCurrentIndex(page.comboVendor->findText(QStringLiteral("Relays Ltd")));
    page.flagsEdit->setFlags(TQL::Gateway);
    // Both pins start on the left side. The names are made unique by a number, so the two calls
    // give "pin" and "pin_2".
    page.on_buttonPinAdd_clicked();
    page.on_buttonPinAdd_clicked();
    QTreeWidgetItem *second = pinItem(page, QStringLiteral("pin_2"));
    // Moving the item by hand stands for a drag in the tree. It changes only the tree; the drawn
    // block takes over the new side in arrangePins(), which is called directly here because no
    // drop event is sent.
    page.pinGroups.value(Qt::AlignLeft)->removeChild(second);
    page.pinGroups.value(Qt::AlignRight)->addChild(second);
    page.arrangePins();
    // Column 1 takes the bus type's id as text. The change reaches the block through the item, so
    // "3" ends up as busType() 3 in the checks after the commit.
    second->setText(1, QStringLiteral("3"));
    page.widgetObject->on_buttonObjectAdd_clicked();
    page.widgetObject->on_buttonPacketAdd_clicked();
    QTreeWidgetItem *command = page.widgetObject->treeCommands->topLevelItem(0);
    // The double click further down opens the command dialog, and the test can't type into it
    // while that call is waiting. The input is therefore queued first and runs once the event loop
    // turns. Queueing it after the double click would leave nobody to close the dialog.
    QMetaObject::invokeMethod(
        &page,
        [&page] {
            page.widgetObject->commandDialog->findChild<QLineEdit *>()->setText(
                QStringLiteral("01 05 %0[level]"));
            page.widgetObject->commandDialog->accept();
        },
        Qt::QueuedConnection);
    page.widgetObject->on_treeCommands_itemDoubleClicked(command, 1);
    page.on_buttonCommit_clicked();
    QVERIFY(boxes.texts.isEmpty());

    // From here on the checks use the stored record. The argument name "level" was not entered
    // separately: it was taken out of the %0[level] placeholder in the command's text.
    const BlockType saved = stored(id);
    QCOMPARE(saved.name, QStringLiteral("Relay 8"));
    QCOMPARE(saved.vendor_id, 4);
    QCOMPARE(saved.flags, uint(TQL::Gateway));
    QCOMPARE(saved.object.children.keys(), QStringList{QStringLiteral("object")});
    QCOMPARE(saved.object.commands.value(QStringLiteral("command")).argumentNames,
             QStringList{QStringLiteral("level")});
    QCOMPARE(saved.object.commands.value(QStringLiteral("command")).packet, QStringLiteral("pin"));
    // The drawing is loaded into a separate block, so the comparison tests the saved model and not
    // the page's own block, which would agree with itself even if nothing had been saved.
    BlockItem check;
    check.loadModel(saved.model);
    QCOMPARE(pinNames(&check, Qt::AlignLeft), QStringList{QStringLiteral("pin")});
    QCOMPARE(pinNames(&check, Qt::AlignRight), QStringList{QStringLiteral("pin_2")});
    QCOMPARE(check.pinByText(QStringLiteral("pin_2"))->busType(), 3);
    QCOMPARE(saved.pins_properties.keys(), (QStringList{"pin", "pin_2"}));

    // Shown again and committed untouched: the same bytes, and leaving the
    // type asks nothing. (The first load merges in what the bus plug-in of
    // pin_2's new bus type adds to its pin.)
    page.reload();
    page.on_buttonCommit_clicked();
    const QByteArray bytes = record(id);
    page.reload();
    QCOMPARE(page.lineName->text(), QStringLiteral("Relay 8"));
    page.on_buttonCommit_clicked();
    QCOMPARE(record(id), bytes);
    // A second page, which knows the type only from the database, has to write the same bytes.
    // This rules out that the first page matched only thanks to something it still remembered.
    DatabaseDevices other;
    other.reloadPlugins();
    other.reload();
    other.showID(id);
    other.on_buttonCommit_clicked();
    QCOMPARE(record(id), bytes);
    // Adding leaves the type shown so far. Had the page taken it for edited, "Save changes?" would
    // now be in the recorded texts.
    page.on_actionAddDevice_triggered();
    QVERIFY(boxes.texts.isEmpty());
}

// The copy is made from the stored record (not the unsaved edits), under
// its source's name.
void tst_DatabaseDevices::copyKeepsName()
{
    BlockType type;
    type.id = 7;
    type.name = QStringLiteral("Meter");
    type.description = QStringLiteral("three phases");
    insertType(type);
    DatabaseDevices page;
    page.reload();
    page.showID(7);
    // Left uncommitted on purpose: the copy has to carry "three phases", the stored description,
    // and not this text.
    page.lineDescription->setText(QStringLiteral("unsaved"));
    page.on_actionCopyDevice_triggered();
    const QList<int> list = ids();
    QCOMPARE(list.size(), 2);
    QCOMPARE(page.currentId, list.last());
    // The copy is appended as the last row and becomes the current one, so the tree, currentId and
    // the table have to agree on it.
    QCOMPARE(page.tree->currentIndex().row(), page.model.rowCount() - 1);
    QCOMPARE(stored(list.last()).name, QStringLiteral("Meter"));
    QCOMPARE(page.model.index(page.model.rowCount() - 1, 1).data().toString(), QStringLiteral("Meter"));
    QCOMPARE(stored(7).name, QStringLiteral("Meter"));
    // The record is copied from type 7, but the id in it has to be that of the new row. With the
    // old id, a later commit could address the source.
    QCOMPARE(stored(list.last()).id, list.last());
    QCOMPARE(stored(list.last()).description, QStringLiteral("three phases"));
}

void tst_DatabaseDevices::savePrompt_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("storedName");  // of the first type afterwards
    QTest::addColumn<bool>("stays");          // the first type stays shown
    // The edited name reaches the database only with Yes. Discard and Cancel both leave "one"
    // stored; they differ in where the page ends up, since only Cancel keeps the first type shown.
    QTest::newRow("unedited") << false << int(QMessageBox::Yes) << false << "one" << false;
    QTest::newRow("yes") << true << int(QMessageBox::Yes) << true << "edited" << false;
    QTest::newRow("discard") << true << int(QMessageBox::Discard) << true << "one" << false;
    QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << true << "one" << true;
}

void tst_DatabaseDevices::savePrompt()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(QString, storedName);
    QFETCH(bool, stays);
    for (int id : {1, 2}) {
        BlockType type;
        type.id = id;
        type.name = id == 1 ? QStringLiteral("one") : QStringLiteral("two");
        insertType(type);
    }
    // The braces matter. With parentheses, the line would be read as the declaration of a function
    // that takes a StandardButton named answer, and no object would be made.
    BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
    DatabaseDevices page;
    page.reload();
    choose(page, 1);
    if (edit)
        page.lineName->setText(QStringLiteral("edited"));
    choose(page, 2);
    // The whole list is compared, so the first choose(), made while no type was shown, has to pass
    // without a question too, and an edit has to lead to exactly one.
    QCOMPARE(boxes.texts, asked ? QStringList{QStringLiteral("Save changes?")} : QStringList());
    if (asked)
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("TQ Architect Database")});
    QCOMPARE(stored(1).name, storedName);
    QCOMPARE(page.currentId, stays ? 1 : 2);
    // By the time the question is asked the tree may have moved to the clicked row. After Cancel
    // it has to be back on type 1, or the highlighted row and the editors would belong to
    // different types.
    QCOMPARE(page.tree->currentIndex().row(), rowOf(page, stays ? 1 : 2));
    QCOMPARE(page.lineName->text(), stays ? QStringLiteral("edited") : QStringLiteral("two"));
    if (stays) {
        // Commit writes the type that stayed, not the row that was clicked.
        page.on_buttonCommit_clicked();
        QCOMPARE(stored(1).name, QStringLiteral("edited"));
        QCOMPARE(stored(2).name, QStringLiteral("two"));
    }
    // Choosing by id never asks.
    page.lineName->setText(QStringLiteral("dropped"));
    // The earlier question is cleared away, so that the check after showID() sees only what that
    // call causes.
    boxes.texts.clear();
    page.showID(stays ? 2 : 1);
    QVERIFY(boxes.texts.isEmpty());
}

// Values outside the editors' ranges and fields the page does not show are
// written back as they were stored until the user edits them.
void tst_DatabaseDevices::storedValuesKept()
{
    BlockType type;
    type.id = 9;
    type.name = QStringLiteral("Wide");
    type.width = 1500;
    type.height = 120.4;
    type.pins_margin = 5;
    type.script_plugin = QStringLiteral("Scripted");
    type.packet_plugin = QStringLiteral("Packets");
    type.flags = 0x10004;
    insertType(type);
    BoxAnswerer boxes(QMessageBox::Yes);
    DatabaseDevices page;
    page.reload();
    page.showID(9);
    // The editors clamp what they show: 1500 becomes 1000 and a spacing of 5 becomes 10.
    // Committing right after that must still write 1500 and 5, so the page can't simply store what
    // its spin boxes hold.
    QCOMPARE(page.spinWidth->value(), 1000.0);
    QCOMPARE(page.spinPinSpacing->value(), 10.0);
    page.on_buttonCommit_clicked();
    BlockType saved = stored(9);
    QCOMPARE(saved.width, 1500.0);
    QCOMPARE(saved.height, 120.4);
    QCOMPARE(saved.pins_margin, 5.0);
    QCOMPARE(saved.script_plugin, QStringLiteral("Scripted"));
    QCOMPARE(saved.packet_plugin, QStringLiteral("Packets"));
    QCOMPARE(saved.flags, 0x10004u);
    // Now the user has changed the width, so 400 replaces the stored 1500. The height was not
    // touched and stays 120.4, which shows that the choice between stored and shown value is made
    // for each field on its own.
    page.spinWidth->setValue(400);
    page.on_buttonCommit_clicked();
    saved = stored(9);
    QCOMPARE(saved.width, 400.0);
    QCOMPARE(saved.height, 120.4);
    QVERIFY(boxes.texts.isEmpty());
}

void tst_DatabaseDevices::unknownVendorAndPlugin()
{
    BlockType type;
    type.id = 3;
    type.name = QStringLiteral("Orphan");
    // Vendor 12 is not in the vendors table, which holds 1 and 4, while group 2 exists. One type
    // thus covers both an unknown and a known reference.
    type.vendor_id = 12;
    type.group_id = 2;
    type.block_plugin = QStringLiteral("Gone");
    insertType(type);
    BlockType plain;
    plain.id = 4;
    plain.name = QStringLiteral("Plain");
    insertType(plain);
    DatabaseDevices page;
    page.reloadPlugins();
    page.reload();
    page.showID(3);
    // The combo box still has an entry carrying 12 as its data. Falling back to an empty entry
    // would wipe the reference at the next commit.
    QCOMPARE(page.comboVendor->currentData().toInt(), 12);
    // Either sign of an unknown vendor will do: an icon on the entry or the id within its text.
    QVERIFY(!page.comboVendor->itemIcon(page.comboVendor->currentIndex()).isNull()
            || page.comboVendor->currentText().contains(QStringLiteral("12")));
    QCOMPARE(page.comboGroup->currentText(), QStringLiteral("Outputs"));
    QCOMPARE(page.comboBlockPlugin->currentText(), QStringLiteral("Gone"));
    page.on_buttonCommit_clicked();
    QCOMPARE(stored(3).vendor_id, 12);
    QCOMPARE(stored(3).group_id, 2);
    QCOMPARE(stored(3).block_plugin, QStringLiteral("Gone"));
    // The type shown after it gets no vendor or group of the one before.
    page.showID(4);
    page.on_buttonCommit_clicked();
    QCOMPARE(stored(4).vendor_id, 0);
    QCOMPARE(stored(4).group_id, 0);
    QCOMPARE(page.comboBlockPlugin->currentText(), QString());

    page.showID(3);
    // Index 0 is the empty entry. Choosing it is a real edit, so the unknown name that survived
    // the untouched commit above is now cleared.
    page.comboBlockPlugin->setCurrentIndex(0);
    page.on_buttonCommit_clicked();
    QCOMPARE(stored(3).block_plugin, QString());
}

void tst_DatabaseDevices::pluginPropertiesOfMissingPlugin()
{
    BlockType type;
    type.id = 5;
    type.name = QStringLiteral("Probed");
    type.block_plugin = QStringLiteral("Gone");
    // Two kinds of property: "user" belongs to the type itself, while "address" carries
    // PluginPropertyBit, which marks it as coming from the plug-in. With the plug-in not loaded,
    // the second kind must not be dropped as outdated.
    type.properties.addProperty(QStringLiteral("user"), 1);
    type.properties.addProperty(QStringLiteral("address"), 42, QString(), PluginPropertyBit);
    insertType(type);
    BlockType probed = type;
    probed.id = 6;
    probed.block_plugin = QStringLiteral("Probe");
    insertType(probed);
    DatabaseDevices page;
    page.reloadPlugins();
    page.reload();
    page.showID(5);
    page.on_buttonCommit_clicked();
    QCOMPARE(stored(5).properties, type.properties);
    // With the plug-in loaded, its properties are merged anew.
    page.showID(6);
    page.on_buttonCommit_clicked();
    const PropertyStorage merged = stored(6).properties;
    // Merging keeps the stored value 42 for "address" and adds "echo", which the record didn't
    // have, flagged as the plug-in's.
    QCOMPARE(merged.propertyValueByName(QStringLiteral("address")), QVariant(42));
    QVERIFY(merged.isPropertyExists(QStringLiteral("echo")));
    QVERIFY(merged.propertyByName(QStringLiteral("echo")).flags & PluginPropertyBit);
}

// A statement that fails shows the database's error and leaves the editors
// and the table as they were.
void tst_DatabaseDevices::failedStatements_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("trigger");
    // The trigger text names the kind of statement that is refused. Adding is tried with a refused
    // UPDATE, not a refused INSERT, and even so the table must hold just types 1 and 2 afterwards.
    QTest::newRow("commit") << "commit"
                            << "BEFORE UPDATE";
    QTest::newRow("add") << "add"
                         << "BEFORE UPDATE";
    QTest::newRow("copy") << "copy"
                          << "BEFORE INSERT";
    QTest::newRow("remove") << "remove"
                            << "BEFORE DELETE";
    QTest::newRow("save prompt yes") << "yes"
                                     << "BEFORE UPDATE";
}

void tst_DatabaseDevices::failedStatements()
{
    QFETCH(QString, action);
    QFETCH(QString, trigger);
    for (int id : {1, 2}) {
        BlockType type;
        type.id = id;
        type.name = QStringLiteral("type %1").arg(id);
        insertType(type);
    }
    const QByteArray before = record(1);
    BoxAnswerer boxes(QMessageBox::Yes);
    MessageCapture log(MessageCapture::Quiet);
    DatabaseDevices page;
    page.reload();
    page.showID(1);
    page.lineName->setText(QStringLiteral("unsaved"));
    // The trigger is created only after the types have been inserted, since the "copy" row's
    // BEFORE INSERT would refuse those as well. RAISE(ABORT) undoes the statement and passes on
    // "read only" as the error text, which the check looks for in the message boxes.
    QVERIFY(exec(
        QStringLiteral("CREATE TRIGGER refuse %1 ON block_types BEGIN SELECT RAISE(ABORT,'read only'); END")
            .arg(trigger)));
    if (action == QLatin1String("commit")) {
        page.on_buttonCommit_clicked();
    } else if (action == QLatin1String("add")) {
        page.on_actionAddDevice_triggered();
    } else if (action == QLatin1String("copy")) {
        page.on_actionCopyDevice_triggered();
    } else if (action == QLatin1String("remove")) {
        page.on_actionRemoveDevice_triggered();
    } else {
        // Leaving the edited type raises the save prompt, and the Yes leads to the refused UPDATE.
        // The page then has to return to type 1 as it does after Cancel, or the unsaved name would
        // be lost.
        choose(page, 2);
        QCOMPARE(page.tree->currentIndex().row(), rowOf(page, 1));
        QCOMPARE(page.currentId, 1);
    }
    // The save prompt may be among the recorded texts too, so only those with the database's error
    // are counted. One failure has to be reported once.
    const QStringList errors = boxes.texts.filter(QStringLiteral("read only"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(page.lineName->text(), QStringLiteral("unsaved"));
    QCOMPARE(ids(), (QList<int>{1, 2}));
    QCOMPARE(record(1), before);
}

void tst_DatabaseDevices::removeThenCommit()
{
    for (int id : {1, 2, 3}) {
        BlockType type;
        type.id = id;
        type.name = QStringLiteral("type %1").arg(id);
        insertType(type);
    }
    DatabaseDevices page;
    page.reload();
    choose(page, 1);
    // Select without Clear adds row 2 to the selection that choose() made, so the removal has two
    // rows to work on and only type 3 is left.
    page.tree->selectionModel()->select(page.model.index(rowOf(page, 2), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page.on_actionRemoveDevice_triggered();
    QCOMPARE(ids(), QList<int>{3});
    // -1 means that no type is shown. The commit further down then has no target: it must neither
    // bring a removed type back nor write the typed name into type 3.
    QCOMPARE(page.currentId, -1);
    const QByteArray before = record(3);
    page.lineName->setText(QStringLiteral("not written"));
    page.on_buttonCommit_clicked();
    QCOMPARE(record(3), before);
}

void tst_DatabaseDevices::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("shown");
    // The filter looks at id and name and ignores case. "1" finds 12 and 21 by their ids and 30 by
    // its name "relay 1", whereas "30" occurs only as an id.
    QTest::newRow("empty") << "" << QList<int>{12, 21, 30};
    QTest::newRow("name in capitals") << "DEV" << QList<int>{12};
    QTest::newRow("digits of ids and names") << "1" << QList<int>{12, 21, 30};
    QTest::newRow("id") << "30" << QList<int>{30};
}

void tst_DatabaseDevices::filter()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, shown);
    const QList<QPair<int, QString>> rows{
        {12, QStringLiteral("new device")}, {21, QStringLiteral("meter")}, {30, QStringLiteral("relay 1")}};
    for (const auto &row : rows) {
        BlockType type;
        type.id = row.first;
        type.name = row.second;
        insertType(type);
    }
    DatabaseDevices page;
    page.reload();
    page.lineFilter->setText(text);
    QList<int> visible;
    // Filtering hides rows in the tree and leaves them in the model, so each row has to be asked
    // whether it is hidden. The expected lists are in the model's row order.
    for (int r = 0; r < page.model.rowCount(); ++r) {
        if (!page.tree->isRowHidden(r, QModelIndex()))
            visible << page.model.index(r, 0).data().toInt();
    }
    QCOMPARE(visible, shown);
}

// Every type passes through the editors once: the plug-in properties are
// merged in, and the shown type's edits are settled by one question.
void tst_DatabaseDevices::resaveAll()
{
    for (int id : {1, 2, 3}) {
        BlockType type;
        type.id = id;
        type.name = QStringLiteral("type %1").arg(id);
        type.block_plugin = QStringLiteral("Probe");
        insertType(type);
    }
    BoxAnswerer boxes(QMessageBox::Discard);
    DatabaseDevices page;
    page.reloadPlugins();
    page.reload();
    choose(page, 2);
    page.lineName->setText(QStringLiteral("edited"));
    // The question concerns only the edit on type 2. With Discard, "edited" is dropped and the run
    // goes on, so the name stays "type 2" while all three types gain the plug-in's "address".
    QVERIFY(page.resaveAll());
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Save changes?")});
    for (int id : {1, 2, 3}) {
        QVERIFY(stored(id).properties.isPropertyExists(QStringLiteral("address")));
        QCOMPARE(stored(id).name, QStringLiteral("type %1").arg(id));
    }
    QCOMPARE(page.currentId, 2);

    boxes.texts.clear();
    boxes.setAnswer(QMessageBox::Cancel);
    page.lineName->setText(QStringLiteral("edited"));
    const QByteArray before = record(1);
    // Cancel stops the whole run, not just the saving of the shown type, and the edit remains in
    // the name field.
    QVERIFY(!page.resaveAll());
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(page.lineName->text(), QStringLiteral("edited"));

    // A failing row rolls every row back.
    boxes.setAnswer(QMessageBox::Discard);
    QVERIFY(exec(QStringLiteral("UPDATE block_types SET data=NULL WHERE id=1")));
    // With its data emptied, type 1 reveals any rewrite. If it were saved and kept before the
    // trigger refuses type 3, record(1) would differ from this value.
    const QByteArray emptied = record(1);
    QVERIFY(exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON block_types WHEN NEW.id=3 BEGIN "
                                "SELECT RAISE(ABORT,'locked'); END")));
    MessageCapture log(MessageCapture::Quiet);
    QVERIFY(!page.resaveAll());
    QCOMPARE(record(1), emptied);
    QVERIFY(!boxes.texts.filter(QStringLiteral("locked")).isEmpty());
    Q_UNUSED(before);
}

void tst_DatabaseDevices::pinsAddRenameClone()
{
    BlockType type;
    type.id = 1;
    type.name = QStringLiteral("Pins");
    insertType(type);
    DatabaseDevices page;
    page.reload();
    page.showID(1);
    for (int i = 0; i < 3; ++i)
        page.on_buttonPinAdd_clicked();
    QCOMPARE(pinNames(page.block, Qt::AlignLeft), (QStringList{"pin", "pin_2", "pin_3"}));
    QCOMPARE(page.pinGroups.value(Qt::AlignLeft)->childCount(), 3);
    // A new pin has bus type 0, which stands for no bus type chosen yet.
    for (const BlockItemPin *pin : page.block->pins())
        QCOMPARE(pin->busType(), 0);
    QCOMPARE(pinItem(page, QStringLiteral("pin"))->text(2), QString());

    QTreeWidgetItem *third = pinItem(page, QStringLiteral("pin_3"));
    // "pin" is already taken by the first pin. The item must not keep that text, and whatever name
    // it gets instead has to be the block's as well, since other parts look pins up by name.
    third->setText(0, QStringLiteral("pin"));
    QVERIFY(third->text(0) != QStringLiteral("pin"));
    QCOMPARE(page.block->pins().at(2)->text(), third->text(0));
    third->setText(0, QStringLiteral("out"));
    QCOMPARE(page.block->pins().at(2)->text(), QStringLiteral("out"));

    // A right-side pin with bus 3 and a plug-in, cloned.
    page.pinGroups.value(Qt::AlignLeft)->removeChild(third);
    page.pinGroups.value(Qt::AlignRight)->addChild(third);
    page.arrangePins();
    third->setText(1, QStringLiteral("3"));
    third->setText(2, QStringLiteral("HexLang"));
    // Making the pin current fills the property editor below the tree. Bus type 3 contributes
    // "device", so the list isn't empty although the pin was given no properties of its own.
    page.treePins->setCurrentItem(third);
    const PropertyStorage sourceList = page.propertiesPins->properties();
    QVERIFY(sourceList.isPropertyExists(QStringLiteral("device")));  // the bus plug-in's
    // The real button is clicked and not a slot called, so its connection is tested as well.
    page.buttonPinDup->click();
    QCOMPARE(pinNames(page.block, Qt::AlignRight).size(), 2);
    // A clone is added at the end of the pin list, which is how the test gets hold of it without
    // knowing its name.
    BlockItemPin *clone = page.block->pins().last();
    QVERIFY(clone->text() != QStringLiteral("out"));
    QCOMPARE(clone->busType(), 3);
    QCOMPARE(clone->alignment(), Qt::AlignRight);
    QCOMPARE(pinItem(page, clone->text())->text(2), QStringLiteral("HexLang"));
    // The clone shows the plug-in but stores nothing until that column is
    // edited; the editor still shows the source's list.
    QVERIFY2(clone->isEmpty(), qPrintable(clone->toList().value(0).name));
    QCOMPARE(page.treePins->currentItem(), pinItem(page, clone->text()));
    QCOMPARE(page.propertiesPins->properties().size(), sourceList.size());
    pinItem(page, clone->text())->setText(2, QStringLiteral("Modbus RTU"));
    // Editing the plug-in column stores one entry, "__plugin__", flagged hidden and internal. The
    // rest of the list shown below the tree is still not in the clone.
    QCOMPARE(clone->size(), 1);
    QCOMPARE(clone->propertyValueByName(QStringLiteral("__plugin__")),
             QVariant(QStringLiteral("Modbus RTU")));
    QCOMPARE(clone->propertyByName(QStringLiteral("__plugin__")).flags, int(TQL::Hidden | TQL::Internal));
    // The first change in the editor goes to the clone, not to the source.
    page.propertiesPins->on_buttonPropAdd_clicked();
    // One change writes the complete list shown: the clone receives the new "property" and also
    // "device", which until then was only displayed.
    QVERIFY(clone->isPropertyExists(QStringLiteral("property")));
    QVERIFY(clone->isPropertyExists(QStringLiteral("device")));
    QVERIFY(!page.block->pinByText(QStringLiteral("out"))->isPropertyExists(QStringLiteral("property")));

    // Deleting works on the selection, so the clone is deselected first; otherwise it could go
    // together with "pin".
    page.treePins->clearSelection();
    pinItem(page, QStringLiteral("pin"))->setSelected(true);
    page.on_buttonPinDelete_clicked();
    QVERIFY(!page.block->pinByText(QStringLiteral("pin")));
    page.on_buttonPinClear_clicked();
    QVERIFY(page.block->pins().isEmpty());
    // Clearing removes the pins but not the four side groups, which have to stay as targets for
    // new pins.
    QCOMPARE(page.treePins->topLevelItemCount(), 4);
}

// Pins moved in the tree: into another side, within a side, and dropped
// between the groups (back to where they came from).
void tst_DatabaseDevices::pinsArrange_data()
{
    QTest::addColumn<QString>("move");  // "top", "reorder" or "between"
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("top");
    QTest::newRow("into top") << "top" << QStringList{"a", "c"} << QStringList{"b"};
    QTest::newRow("reordered") << "reorder" << QStringList{"c", "a", "b"} << QStringList();
    // Here "a" and then "c" are put at top-level position 1, so "c" ends up ahead of "a". Only "b"
    // is still in the left group, and the strays return behind it in tree order, giving b, c, a.
    QTest::newRow("between groups") << "between" << QStringList{"b", "c", "a"} << QStringList();
}

void tst_DatabaseDevices::pinsArrange()
{
    QFETCH(QString, move);
    QFETCH(QStringList, left);
    QFETCH(QStringList, top);
    BlockType type;
    type.id = 1;
    BlockItem drawing;
    for (const char *name : {"a", "b", "c"})
        drawing.addPin(Qt::AlignLeft, 0, QString::fromLatin1(name));
    type.model = drawing.saveModel();
    insertType(type);
    DatabaseDevices page;
    page.reload();
    page.showID(1);
    QTreeWidgetItem *leftGroup = page.pinGroups.value(Qt::AlignLeft);
    if (move == QLatin1String("top")) {
        QTreeWidgetItem *b = pinItem(page, QStringLiteral("b"));
        leftGroup->removeChild(b);
        page.pinGroups.value(Qt::AlignTop)->addChild(b);
    } else if (move == QLatin1String("reorder")) {
        QTreeWidgetItem *c = pinItem(page, QStringLiteral("c"));
        leftGroup->removeChild(c);
        leftGroup->insertChild(0, c);
    } else {
        for (const char *name : {"a", "c"}) {
            QTreeWidgetItem *item = pinItem(page, QString::fromLatin1(name));
            leftGroup->removeChild(item);
            page.treePins->insertTopLevelItem(1, item);
        }
    }
    // The page arranges the pins after a drop on the tree, once the drop
    // has been handled (the tree's own drop handling goes first).
    QMimeData mime;
    // The event is made by hand and given straight to the page's filter. The filter must return
    // false, or the tree would not get to carry out its own drop.
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!page.eventFilter(page.treePins->viewport(), &drop));
    // Nothing may have been arranged yet: in the "between" case, the two stray items still stand
    // next to the four groups, six in all.
    QCOMPARE(page.treePins->topLevelItemCount(), move == QLatin1String("between") ? 6 : 4);
    // Puts left pins, top pins and the number of top-level items into one string, for example
    // "a,c/b/4" or "b,c,a//4". A single value can be polled as a whole, so no half-arranged state
    // passes.
    const auto arranged = [&page] {
        return pinNames(page.block, Qt::AlignLeft).join(QLatin1Char(',')) + QLatin1Char('/')
               + pinNames(page.block, Qt::AlignTop).join(QLatin1Char(',')) + QLatin1Char('/')
               + QString::number(page.treePins->topLevelItemCount());
    };
    // QTRY_COMPARE keeps the event loop running and calls the lambda again until it matches, which
    // gives the postponed arranging its chance to run.
    QTRY_COMPARE(arranged(),
                 left.join(QLatin1Char(',')) + QLatin1Char('/') + top.join(QLatin1Char(',')) + "/4");
    page.on_buttonCommit_clicked();
    BlockItem check;
    check.loadModel(stored(1).model);
    QCOMPARE(pinNames(&check, Qt::AlignTop), top);
}

// A pin's own properties, merged with what its bus plug-in adds, are
// edited below the tree and stored with the pin.
void tst_DatabaseDevices::pinProperties()
{
    BlockType type;
    type.id = 1;
    BlockItem drawing;
    drawing.addPin(Qt::AlignLeft, 3, QStringLiteral("rs"));
    type.model = drawing.saveModel();
    // Pin properties are kept in the type under the pin's name, apart from the drawing. The name
    // has to equal the one given to addPin() for the two to meet when the type is loaded.
    type.pins_properties[QStringLiteral("rs")].addProperty(QStringLiteral("own"), 5);
    insertType(type);
    DatabaseDevices page;
    page.reload();
    page.showID(1);
    QTreeWidgetItem *rs = pinItem(page, QStringLiteral("rs"));
    page.treePins->setCurrentItem(rs);
    QVERIFY(page.groupPinProperties->isEnabled());
    const PropertyStorage shown = page.propertiesPins->properties();
    QVERIFY(shown.isPropertyExists(QStringLiteral("own")));
    QVERIFY(shown.isPropertyExists(QStringLiteral("device")));
    page.propertiesPins->on_buttonPropAdd_clicked();
    page.on_buttonCommit_clicked();
    const PropertyStorage saved = stored(1).pins_properties.value(QStringLiteral("rs"));
    QVERIFY(saved.isPropertyExists(QStringLiteral("property")));
    QVERIFY(saved.isPropertyExists(QStringLiteral("device")));

    // The item is looked up again by name, as the pointer from before the commit need not still be
    // valid.
    page.treePins->setCurrentItem(pinItem(page, QStringLiteral("rs")));
    pinItem(page, QStringLiteral("rs"))->setSelected(true);
    page.treePins->clearSelection();
    // With no pin selected the editor is emptied and disabled. That emptying must not count as an
    // edit: the last check makes sure that the pin still has its property.
    QVERIFY(!page.groupPinProperties->isEnabled());
    QVERIFY(page.propertiesPins->properties().isEmpty());
    QVERIFY(page.block->pinByText(QStringLiteral("rs"))->isPropertyExists(QStringLiteral("property")));
}

// The page as the user sees it, with a type's drawn preview: the block's
// colour is on screen inside the preview. TQL_SCREENSHOT_DIR keeps the
// picture for a look.
void tst_DatabaseDevices::previewShown()
{
    const QColor body(200, 60, 60);
    BlockType type;
    type.id = 1;
    type.name = QStringLiteral("Relay 8");
    type.color = body;
    BlockItem drawing;
    drawing.addPin(Qt::AlignLeft, 3, QStringLiteral("in"));
    drawing.addPin(Qt::AlignRight, 3, QStringLiteral("out"));
    drawing.addPin(Qt::AlignTop, 5, QStringLiteral("eth"));
    type.model = drawing.saveModel();
    insertType(type);
    DatabaseDevices page;
    page.resize(1100, 700);
    page.show();
    // The window has to be on screen before anything is read from it, since the view paints and
    // scrolls only once it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.reload();
    page.showID(1);
    QVERIFY(page.block->isVisible());
    // The lambda grabs a new picture on each retry, as the block may not be painted at the first
    // one. Looking at every second pixel both ways is enough to hit a filled area, and a single
    // pixel of exactly the body colour counts as found.
    QTRY_VERIFY([&] {
        const QImage shot = page.blockView->viewport()->grab().toImage();
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                if (QColor(shot.pixel(x, y)) == body)
                    return true;
            }
        }
        return false;
    }());
    // The view glides onto the block.
    QTRY_VERIFY(page.block->sceneBoundingRect().contains(
        page.blockView->mapToScene(page.blockView->viewport()->rect().center())));
    const QString folder = qEnvironmentVariable("TQL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(page.grab().save(QDir(folder).filePath(QStringLiteral("device_types_page.png"))));
}

// A new type is shown even when the filter hides it; the context menu
// reloads the shown type, dropping its edits without a question.
void tst_DatabaseDevices::addWhileFilteredAndContextMenu()
{
    BlockType type;
    type.id = 1;
    type.name = QStringLiteral("meter");
    insertType(type);
    BoxAnswerer boxes(QMessageBox::Yes);
    DatabaseDevices page;
    page.reload();
    page.lineFilter->setText(QStringLiteral("meter"));
    page.on_actionAddDevice_triggered();
    QCOMPARE(page.currentId, ids().last());
    QCOMPARE(page.lineName->text(), QStringLiteral("new device"));
    // The new row is current and hidden at once: "new device" doesn't contain "meter", and the
    // filter isn't reset for it.
    QVERIFY(page.tree->isRowHidden(page.tree->currentIndex().row(), QModelIndex()));

    page.lineName->setText(QStringLiteral("edited"));
    // The call returns while the menu is open, so the test can check the editors and the actions
    // before it closes the menu itself.
    page.popupMenu(QPoint(2, 2));
    QCOMPARE(page.lineName->text(), QStringLiteral("new device"));
    QVERIFY(page.actionRemoveDevice->isEnabled());
    page.menu.close();
    QVERIFY(boxes.texts.isEmpty());
}

// A reload of the plug-ins through the designer core: the packet editors go
// before the libraries and come back after, the plug-in lists refill and
// keep the shown choice.
void tst_DatabaseDevices::pluginReload()
{
    BlockType type;
    type.id = 1;
    type.block_plugin = QStringLiteral("Probe");
    insertType(type);
    DatabaseDevices page;
    page.reload();
    page.showID(1);
    QCOMPARE(page.comboBlockPlugin->currentText(), QStringLiteral("Probe"));
    // No packet editors exist yet, as this page has not been told about plug-ins. The reload of
    // the core then reaches it without any call on the page.
    QVERIFY(page.widgetObject->packetEditors.isEmpty());
    core()->reloadPlugins();
    QVERIFY(page.widgetObject->packetEditors.contains(QStringLiteral("HexLang")));
    // QPointer becomes null when the widget is deleted. After the second reload this proves that
    // the old editor was destroyed and that the one found under the same name is new; keeping it
    // would leave a widget whose library has been unloaded.
    QPointer<QWidget> hexlang = page.widgetObject->packetEditors.value(QStringLiteral("HexLang"));
    QStringList blocks;
    for (int i = 0; i < page.comboBlockPlugin->count(); ++i)
        blocks << page.comboBlockPlugin->itemText(i);
    // The refilled list holds the empty entry and "Probe" once each, so refilling neither repeats
    // entries nor adds the shown choice a second time.
    QCOMPARE(blocks, (QStringList{"", "Probe"}));
    QCOMPARE(page.comboBlockPlugin->currentText(), QStringLiteral("Probe"));
    QVERIFY(page.comboBlockPlugin->itemIcon(page.comboBlockPlugin->currentIndex()).isNull());
    core()->reloadPlugins();
    QVERIFY(hexlang.isNull());
    QVERIFY(page.widgetObject->packetEditors.contains(QStringLiteral("HexLang")));
    // Refilling a combo box changes its current index along the way. The commit shows that this
    // was not taken for a choice by the user, which would have stored an empty plug-in name.
    page.on_buttonCommit_clicked();
    QCOMPARE(stored(1).block_plugin, QStringLiteral("Probe"));
}

// Creates the application object before the test object, which the widgets need. The class is
// declared in a .cpp file, so the moc output has to be included here, after the declaration.
QTEST_MAIN(tst_DatabaseDevices)
#include "tst_databasedevices.moc"
