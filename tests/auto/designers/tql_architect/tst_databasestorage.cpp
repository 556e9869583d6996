// The device database on SQLite files: tables made and upgraded from the
// compiled-in schema, the current layout loaded into the storage's maps
// with a prepared item per device type, and the maps saved back. The
// sqlite3 shell writes fixtures and reads what the storage left.

#include <common/devicedbfixture.h>
#include <common/messagecapture.h>
#include <common/sqliteshell.h>
#include <kel/alignedtextitem.h>
#include <kel/nbqt.h>
#include <shared/tqlflags.h>
#include <tql_architect/database_storage.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using DeviceDbFixture::Connection;

namespace {

// Sorted by name so that the shell's output, one name to a line, can be compared with fixed text
// whatever order the tables were created in.
const QByteArray TableList = "select name from sqlite_master where type='table' order by name;";
// In the alphabetical order TableList asks for, not the order in which the schema makes the
// tables. The final newline is there because the shell ends its last row with one too.
const QByteArray CurrentTables = "block_types\nbus_types\ncommon\ngroups\nvendors\n";

// A device type whose drawing has two pins and a text made from a template.
BlockType relayType(int id, int vendor, int group)
{
    // Nothing here depends on anything but the three arguments, so a second call with the same
    // ones builds an equal type. saveAndLoad counts on that when it compares a stored record with
    // the bytes of a freshly built relayType(10, 1, 2).
    BlockType type;
    type.id = id;
    type.name = QStringLiteral("Relay %1").arg(id);
    type.description = QStringLiteral("eight outputs");
    type.vendor_id = vendor;
    type.group_id = group;
    type.properties.addProperty(QStringLiteral("address"), 17, QStringLiteral("bus address"));
    type.pins_properties[QStringLiteral("in")].addProperty(QStringLiteral("device"),
                                                           QStringLiteral("ser:///x"));
    type.flags = TQL::Gateway;
    type.object.properties.insert(QStringLiteral("kind"), QStringLiteral("relay"));
    // The drawing is a local and goes away on return. What leaves the function is the saved model,
    // and a load has to rebuild the pins and the text from that.
    BlockItem drawing;
    drawing.addPin(Qt::AlignLeft, 3, QStringLiteral("in"));
    drawing.addPin(Qt::AlignRight, 3, QStringLiteral("out"));
    auto *text = new AlignedTextItem(QStringLiteral("%block_name"));
    text->setData(1003, QStringLiteral("%block_name"));
    drawing.addDecor(text);
    type.model = drawing.saveModel();
    return type;
}

BusType lineType(int id)
{
    BusType bus;
    bus.id = id;
    bus.name = QStringLiteral("RS-485 %1").arg(id);
    bus.width = 3;
    // Half transparent on purpose: a record that lost the alpha channel would read back as 255,
    // and the alpha check in saveAndLoad would notice.
    bus.color = QColor(255, 0, 0, 128);
    bus.properties.addProperty(QStringLiteral("baud"), 9600);
    return bus;
}

// A storage with two vendors, a group, two bus types and two device types.
void fill(TQDatabaseStorage &storage)
{
    // The ids leave gaps (vendors 1 and 4, bus types 3 and 8), so a save or load that numbered the
    // rows afresh would show up in the key comparisons.
    storage.vendors.insert(1, TableRow{1, QStringLiteral("Acme"), QStringLiteral("first vendor")});
    storage.vendors.insert(4, TableRow{4, QStringLiteral("Relays Ltd"), QString()});
    storage.groups.insert(2, TableRow{2, QStringLiteral("Outputs"), QStringLiteral("switching")});
    storage.buses.insert(3, lineType(3));
    storage.buses.insert(8, lineType(8));
    storage.blockTypes.insert(10, relayType(10, 1, 2));
    // The two device types differ in vendor: type 11 points to vendor 4, "Relays Ltd", so a lookup
    // that took the first vendor would give "Acme" and be caught.
    storage.blockTypes.insert(11, relayType(11, 4, 2));
}

// Gives an empty array for a missing row, for a NULL record and for a failed query alike, so it
// proves something only when compared with a record that is not empty.
QByteArray blockRecord(const QSqlDatabase &db, int id)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT data FROM block_types WHERE id=%1").arg(id));
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

}  // namespace

class tst_DatabaseStorage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and before each data row of the functions that
    // have a _data partner, so no two rows share a file.
    void init();
    void schemaSections_data();
    void schemaSections();
    void initDatabaseMakesTables();
    void initDatabaseTwiceChangesNothing();
    void missingColumnAdded();
    void newFileIsConverted();
    void saveAndLoad();
    void rowColumnsWin_data();
    void rowColumnsWin();
    void emptyRecordLoadsDefaults();
    void damagedRecordLoadsAsFarAsItReads();
    void unknownVendorLeavesMapAlone();
    void rowsOutsideTheMapsStay();
    void failedSaveLeavesTheFile();
    void closedConnection();

private:
    std::unique_ptr<QTemporaryDir> m_dir;  // a fresh folder per test, gone after the last
    // Only builds a path in the current folder and creates nothing. The file appears once a
    // connection or the shell writes to that path, so a name not used before in the test means a
    // new database.
    QString file(const QString &name) const { return m_dir->filePath(name); }
};

void tst_DatabaseStorage::init()
{
    // The new folder is made before the assignment destroys the old one, and destroying a
    // QTemporaryDir removes its folder with all files in it. Connections to those files must be
    // gone by then.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_DatabaseStorage::schemaSections_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("tables");
    // The list is in schema order, which schemaSections compares before it sorts a copy.
    QTest::newRow("current") << "v1"
                             << QStringList{"common", "vendors", "groups", "bus_types", "block_types"};
    // The older layout has no common table and keeps its device types in devices instead of
    // block_types.
    QTest::newRow("old") << "v0" << QStringList{"vendors", "groups", "bus_types", "devices"};
}

// Every statement of the schema is valid SQL that makes its table.
void tst_DatabaseStorage::schemaSections()
{
    QFETCH(QString, section);
    QFETCH(QStringList, tables);
    const auto schema = TQDatabaseStorage::schema(section);
    QStringList names;
    QByteArray script;
    for (const auto &entry : schema) {
        names << entry.first;
        // Ties the entry's key to its statement: a statement that makes some other table than its
        // key says would still run in the shell.
        QVERIFY2(entry.second.startsWith("create table " + entry.first + " ("), qPrintable(entry.second));
        // The semicolon is added here so that the shell can run all the statements as a single
        // script.
        script += entry.second.toUtf8() + ";\n";
    }
    QCOMPARE(names, tables);
    SqliteShell shell(file("schema.dat"));
    shell.run(script);
    QVERIFY2(shell.ok(), qPrintable(shell.error()));
    // TableList answers in alphabetical order, so the expected names are sorted too: for "v0" they
    // become bus_types, devices, groups, vendors. The final newline is added because join puts one
    // only between names.
    QStringList sorted = tables;
    sorted.sort();
    QCOMPARE(shell.run(TableList), sorted.join('\n').toUtf8() + '\n');
}

void tst_DatabaseStorage::initDatabaseMakesTables()
{
    Connection c(file("db.dat"));
    TQDatabaseStorage::initDatabase(c.db);
    SqliteShell shell(file("db.dat"));
    QCOMPARE(shell.run(TableList), CurrentTables);
    // A table_info row reads position, name, type, not-null flag, default and place in the primary
    // key. "0|id|INTEGER|0||1" is therefore a first column without a default that is the whole
    // key.
    QCOMPARE(shell.run("pragma table_info(block_types);"),
             QByteArray("0|id|INTEGER|0||1\n1|name|varchar(256)|0||0\n2|data|BLOB|0||0\n"));
    // Making the tables does not fill them. The row in common comes with a save, as saveAndLoad
    // checks.
    QCOMPARE(shell.run("select count(*) from common;"), QByteArray("0\n"));
}

void tst_DatabaseStorage::initDatabaseTwiceChangesNothing()
{
    Connection c(file("db.dat"));
    TQDatabaseStorage::initDatabase(c.db);
    SqliteShell shell(file("db.dat"));
    // The dump holds the definitions and the rows as SQL text, so comparing two dumps covers both
    // at once.
    const QByteArray first = shell.run(".dump");
    TQDatabaseStorage::initDatabase(c.db);
    QCOMPARE(shell.run(".dump"), first);
}

// A table of the current layout that lacks a column gets it, with NULL in
// the rows it had; every other definition fails and is skipped.
void tst_DatabaseStorage::missingColumnAdded()
{
    SqliteShell shell(file("db.dat"));
    // Only bus_types is short of a column; vendors, groups and block_types are missing altogether.
    // One call thus has to add a column to one table and create three others.
    shell.run("create table common (base_info blob);"
              "create table bus_types (id integer primary key, name varchar(256));"
              "insert into bus_types values (5, 'old bus');");
    QVERIFY(shell.ok());
    {
        Connection c(file("db.dat"));
        TQDatabaseStorage::initDatabase(c.db);
    }
    QCOMPARE(shell.run("pragma table_info(bus_types);"),
             QByteArray("0|id|INTEGER|0||1\n1|name|varchar(256)|0||0\n2|data|BLOB|0||0\n"));
    // A NULL and an empty blob both print as nothing, so typeof is asked to tell them apart. The
    // old id and name must have survived the change.
    QCOMPARE(shell.run("select id, name, typeof(data) from bus_types;"), QByteArray("5|old bus|null\n"));
    QCOMPARE(shell.run(TableList), CurrentTables);
}

// A new file has no common table: it takes the conversion road, which
// finds nothing to convert and leaves an empty database of the current
// layout.
void tst_DatabaseStorage::newFileIsConverted()
{
    // Has to exist before the load, because the test follows the road taken through the messages
    // logged on the way.
    MessageCapture log(MessageCapture::Quiet);
    TQDatabaseStorage storage;
    {
        Connection c(file("new.dat"));
        QVERIFY(storage.load(c.db));
    }
    const QStringList lines = log.lines();
    const int loading = lines.indexOf("Loading old SQL version ...");
    QVERIFY2(loading >= 0, qPrintable(lines.join('\n')));
    // Exactly one message may stand between the two headings. The next check makes sure that it is
    // the failed query on devices, a table that a new file does not have.
    QCOMPARE(lines.indexOf("Resaving old SQL version ..."), loading + 2);
    QVERIFY(lines.at(loading + 1).contains("FROM devices") && lines.at(loading + 1).contains("Error:"));
    QVERIFY(lines.indexOf("Resaving old SQL version done") > loading + 2);
    SqliteShell shell(file("new.dat"));
    QCOMPARE(shell.run(TableList), CurrentTables);
    // The single row in common comes from the resave at the end of the conversion, as initDatabase
    // alone leaves that table empty.
    QCOMPARE(shell.run("select count(*) from common; select count(*) from vendors; "
                       "select count(*) from bus_types; select count(*) from block_types;"),
             QByteArray("1\n0\n0\n0\n"));
    QCOMPARE(shell.run("select hex(base_info) from common;"), QByteArray("0700000082010401000000\n"));
    QVERIFY(storage.blockTypes.isEmpty() && storage.buses.isEmpty() && storage.vendors.isEmpty());
}

void tst_DatabaseStorage::saveAndLoad()
{
    TQDatabaseStorage written;
    fill(written);
    {
        Connection c(file("db.dat"));
        QVERIFY(written.save(c.db));
    }
    SqliteShell shell(file("db.dat"));
    QCOMPARE(shell.run("select id, name, description from vendors;"),
             QByteArray("1|Acme|first vendor\n4|Relays Ltd|\n"));
    QCOMPARE(shell.run("select id, name from bus_types; select id, name from block_types;"),
             QByteArray("3|RS-485 3\n8|RS-485 8\n10|Relay 10\n11|Relay 11\n"));
    QCOMPARE(shell.run("select count(*) from common;"), QByteArray("1\n"));
    // The shell's hex() prints capitals and toHex small letters, hence toUpper; trimmed takes off
    // the newline that ends the shell's row. The comparison then covers the record byte for byte.
    QCOMPARE(shell.run("select hex(data) from bus_types where id=8;").trimmed(),
             nbqSerialize(lineType(8)).toHex().toUpper());

    MessageCapture log(MessageCapture::Quiet);
    TQDatabaseStorage read;
    // Stays open to the end of the test, since blockRecord reads through it after the load.
    Connection c(file("db.dat"));
    QVERIFY(read.load(c.db));
    // A saved file must load directly. A message about the old version would mean that the
    // conversion ran and wrote the file again, and the checks below would then look at converted
    // data.
    QVERIFY(log.matching("old SQL version").isEmpty());
    QCOMPARE(blockRecord(c.db, 10), nbqSerialize(relayType(10, 1, 2)));
    QCOMPARE(read.vendors.keys(), QList<int>({1, 4}));
    QCOMPARE(read.groups.value(2).name, QStringLiteral("Outputs"));
    QCOMPARE(read.buses.keys(), QList<int>({3, 8}));
    QCOMPARE(nbqSerialize(read.buses.value(8)), nbqSerialize(lineType(8)));
    QCOMPARE(read.buses.value(3).color.alpha(), 128);

    QCOMPARE(read.blockTypes.keys(), QList<int>({10, 11}));
    const BlockType relay = read.blockTypes.value(11);
    // relayType sets only the ids, so the names must have been looked up while loading: type 11
    // has vendor 4 and group 2, which gives "Relays Ltd" and "Outputs".
    QCOMPARE(relay.vendor_name, QStringLiteral("Relays Ltd"));
    QCOMPARE(relay.group_name, QStringLiteral("Outputs"));
    QCOMPARE(relay.group_desc, QStringLiteral("switching"));
    QCOMPARE(relay.text_variables.value("vendor_name").toString(), QStringLiteral("Relays Ltd"));
    // TQL::Gateway is the only flag relayType sets, and the text variable carries it as the plain
    // number 4.
    QCOMPARE(relay.text_variables.value("block_flags").toUInt(), 4u);
    // Fixes the size of the whole set, so a variable added or dropped by the loader needs a change
    // here as well.
    QCOMPARE(relay.text_variables.size(), 14);

    // One prepared item per type, built from its model and properties.
    QCOMPARE(read.srcBlocks.keys(), QList<int>({10, 11}));
    // value() gives a null pointer for an id without an item, so the pointer is checked before the
    // lines below follow it.
    BlockItem *item = read.srcBlocks.value(11);
    QVERIFY(item);
    QCOMPARE(item->pins().size(), 2);
    QCOMPARE(item->propertyValueByName("address").toInt(), 17);
    QCOMPARE(item->pinByText("in")->propertyValueByName("device").toString(), QStringLiteral("ser:///x"));
    // The prepared item carries the id of its device type in this slot, which leads from the item
    // back to blockTypes.
    QCOMPARE(item->data(2000).toInt(), 11);
    QCOMPARE(item->data(2001).toInt(), 0);
}

void tst_DatabaseStorage::rowColumnsWin_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("bus type") << "bus_types";
    QTest::newRow("device type") << "block_types";
}

// The row's id and name are the ones the editors and exchange keep up to
// date; the copies inside a record may be stale.
void tst_DatabaseStorage::rowColumnsWin()
{
    QFETCH(QString, table);
    {
        Connection c(file("db.dat"));
        TQDatabaseStorage::initDatabase(c.db);
    }
    // The record says id 7 and "new bus" while the row will say 9 and 'Field bus'. The width of 5
    // and the height of 50 stand in the record alone, so finding them under id 9 shows that the
    // record was read and only its id and name were overruled.
    BusType bus;
    bus.id = 7;
    bus.name = QStringLiteral("new bus");
    bus.width = 5;
    BlockType device;
    device.id = 7;
    device.name = QStringLiteral("new bus");
    device.height = 50;
    const QByteArray data = table == "bus_types" ? nbqSerialize(bus) : nbqSerialize(device);
    SqliteShell shell(file("db.dat"));
    // The common table gets a row as well, as it has in a file that a save wrote.
    shell.run("insert into common values (NULL); insert into " + table.toUtf8() + " values (9, 'Field bus', "
              + SqliteShell::blob(data) + ");");
    QVERIFY(shell.ok());
    TQDatabaseStorage storage;
    Connection c(file("db.dat"));
    QVERIFY(storage.load(c.db));
    if (table == "bus_types") {
        QCOMPARE(storage.buses.keys(), QList<int>({9}));
        QCOMPARE(storage.buses.value(9).id, 9);
        QCOMPARE(storage.buses.value(9).name, QStringLiteral("Field bus"));
        QCOMPARE(storage.buses.value(9).width, 5.0);
    } else {
        QCOMPARE(storage.blockTypes.keys(), QList<int>({9}));
        QCOMPARE(storage.blockTypes.value(9).id, 9);
        QCOMPARE(storage.blockTypes.value(9).name, QStringLiteral("Field bus"));
        QCOMPARE(storage.blockTypes.value(9).height, 50.0);
        // The text variables must be worked out after the row's id has replaced the record's; done
        // earlier, this one would still be 7.
        QCOMPARE(storage.blockTypes.value(9).text_variables.value("block_id").toInt(), 9);
    }
}

// A row inserted with a name only (as the editors do) is a default type.
void tst_DatabaseStorage::emptyRecordLoadsDefaults()
{
    {
        Connection c(file("db.dat"));
        TQDatabaseStorage::initDatabase(c.db);
    }
    SqliteShell shell(file("db.dat"));
    // Covers both ways of having no record: the device type's data column is left out and so is
    // NULL, while the bus type's holds a blob of length zero.
    shell.run("insert into common values (NULL); insert into block_types (id, name) values (3, 'Blank');"
              "insert into bus_types (id, name, data) values (4, 'Wire', X'');");
    TQDatabaseStorage storage;
    Connection c(file("db.dat"));
    QVERIFY(storage.load(c.db));
    const BlockType type = storage.blockTypes.value(3);
    QCOMPARE(type.name, QStringLiteral("Blank"));
    // These values stand neither in the row nor in a record, so they are the defaults of BlockType
    // itself and change with them.
    QCOMPARE(type.width, 120.0);
    QCOMPARE(type.height, 160.0);
    QCOMPARE(type.pins_margin, 20.0);
    QCOMPARE(type.color.rgba(), 0xFFC0C0C0u);
    // A type without a model still gets its prepared item, one with no pins, so every loaded type
    // can be looked up in srcBlocks.
    QVERIFY(storage.srcBlocks.value(3));
    QVERIFY(storage.srcBlocks.value(3)->pins().isEmpty());
    QCOMPARE(storage.buses.value(4).name, QStringLiteral("Wire"));
    QCOMPARE(storage.buses.value(4).max_endpoints, 1);
}

// A record cut short keeps what it holds up to the damage, and says so with
// the row's id; the row is not dropped.
void tst_DatabaseStorage::damagedRecordLoadsAsFarAsItReads()
{
    {
        Connection c(file("db.dat"));
        TQDatabaseStorage::initDatabase(c.db);
    }
    BlockType type = relayType(6, 1, 2);
    type.description = QStringLiteral("kept");
    QByteArray data = nbqSerialize(type);
    // Cut inside chunk 14 and mend the envelope's length, as a short write
    // would leave it.
    const int cut = data.indexOf(QByteArray("address").left(1) + QByteArray(1, '\0'), 40);
    // The cut falls at the first letter a followed by a zero byte, searched from byte 40 on.
    // indexOf gives -1 when there is no such pair, and then half of the record is kept instead.
    data.truncate(cut > 0 ? cut : data.size() / 2);
    // The prefix counts the bytes after its own four: a record cut to 100 bytes gets 96. Without
    // this step the length would no longer match the data, which is a different kind of damage
    // from the one tested here.
    const quint32 length = quint32(data.size() - 4);
    data.replace(0, 4, QByteArray(reinterpret_cast<const char *>(&length), 4));
    SqliteShell shell(file("db.dat"));
    shell.run("insert into common values (NULL); insert into block_types values (6, 'Relay', "
              + SqliteShell::blob(data) + ");");
    MessageCapture log(MessageCapture::Quiet);
    TQDatabaseStorage storage;
    Connection c(file("db.dat"));
    QVERIFY(storage.load(c.db));
    // The warning must name the row, since the id is what lets a user find the damaged type.
    QVERIFY2(!log.matching("[BlockType_load] Warning: the record of device type 6 is damaged").isEmpty(),
             qPrintable(log.lines().join('\n')));
    QCOMPARE(storage.blockTypes.keys(), QList<int>({6}));
    QCOMPARE(storage.blockTypes.value(6).description, QStringLiteral("kept"));
    QCOMPARE(storage.blockTypes.value(6).width, 120.0);
}

// Refreshing a type's vendor and group texts only looks up: an id without
// a row gives empty texts and no invented row.
void tst_DatabaseStorage::unknownVendorLeavesMapAlone()
{
    TQDatabaseStorage written;
    // Vendor -1 and group 77 have no rows, as both maps of this storage are empty. The save has to
    // accept such ids and the load has to keep them.
    written.blockTypes.insert(5, relayType(5, -1, 77));
    {
        Connection c(file("db.dat"));
        QVERIFY(written.save(c.db));
    }
    TQDatabaseStorage storage;
    Connection c(file("db.dat"));
    QVERIFY(storage.load(c.db));
    QCOMPARE(storage.blockTypes.value(5).vendor_id, -1);
    QVERIFY(storage.blockTypes.value(5).vendor_name.isEmpty());
    QVERIFY(storage.blockTypes.value(5).group_desc.isEmpty());
    // Indexing a Qt map with [] inserts a default entry for a missing key. The maps staying empty
    // shows that the refresh does not look up that way.
    QVERIFY(storage.vendors.isEmpty());
    QVERIFY(storage.groups.isEmpty());
}

void tst_DatabaseStorage::rowsOutsideTheMapsStay()
{
    TQDatabaseStorage storage;
    fill(storage);
    Connection c(file("db.dat"));
    QVERIFY(storage.save(c.db));
    // Taken out of the maps only. The second save must write what the maps hold and not treat an
    // absent id as an order to delete its row.
    storage.blockTypes.remove(11);
    storage.vendors.remove(4);
    BlockType changed = storage.blockTypes.value(10);
    changed.name = QStringLiteral("Renamed");
    storage.blockTypes.insert(10, changed);
    QVERIFY(storage.save(c.db));
    SqliteShell shell(file("db.dat"));
    // Row 10 was overwritten in place while row 11 and vendor 4 are still there. The count of
    // common remains 1, so saving twice does not add a second row to it.
    QCOMPARE(
        shell.run("select id, name from block_types; select id from vendors; select count(*) from common;"),
        QByteArray("10|Renamed\n11|Relay 11\n1\n4\n1\n"));
}

// A statement that fails part-way through a save takes the whole save back.
void tst_DatabaseStorage::failedSaveLeavesTheFile()
{
    TQDatabaseStorage storage;
    fill(storage);
    Connection c(file("db.dat"));
    QVERIFY(storage.save(c.db));
    SqliteShell shell(file("db.dat"));
    // Refuses one id and lets the others pass, so the save has valid work to do and to take back
    // besides the failing insert.
    shell.run("create trigger refuse before insert on block_types when new.id = 11 "
              "begin select raise(abort, 'refused'); end;");
    QVERIFY(shell.ok());
    // Taken after the trigger is made, because the dump lists triggers too and would otherwise
    // differ for that reason alone.
    const QByteArray before = shell.run(".dump");
    // These two changes are what a save without a rollback could leave behind, and the second dump
    // would show them.
    storage.vendors[1].name = QStringLiteral("Changed");
    storage.blockTypes[10].name = QStringLiteral("Changed");
    MessageCapture log(MessageCapture::Quiet);
    QVERIFY(!storage.save(c.db));
    QVERIFY(!log.matching("refused").isEmpty());
    QCOMPARE(shell.run(".dump"), before);
}

void tst_DatabaseStorage::closedConnection()
{
    TQDatabaseStorage storage;
    fill(storage);
    {
        // The storage is first filled from a good load, prepared items included, so that the
        // failed load further down has something to clear.
        Connection c(file("db.dat"));
        QVERIFY(storage.save(c.db));
        QVERIFY(storage.load(c.db));
        QVERIFY(!storage.srcBlocks.isEmpty());
    }
    // addDatabase only registers the connection. It is never opened, though it names a file that
    // exists and holds data.
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("closed"));
    closed.setDatabaseName(file("db.dat"));
    // A failed load does not keep the former contents: it returns false and leaves the maps empty,
    // so callers cannot go on with data of another database.
    QVERIFY(!storage.load(closed));
    QVERIFY(storage.blockTypes.isEmpty() && storage.srcBlocks.isEmpty() && storage.buses.isEmpty()
            && storage.vendors.isEmpty() && storage.groups.isEmpty());
    QVERIFY(!storage.save(closed));
    // Returns nothing to check. The call is here to show that a closed connection is survived, and
    // the row count at the end shows that the file was not touched.
    TQDatabaseStorage::initDatabase(closed);
    // The handle is let go first, since Qt warns about a connection that is removed while a
    // QSqlDatabase still refers to it.
    closed = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("closed"));
    SqliteShell shell(file("db.dat"));
    QCOMPARE(shell.run("select count(*) from block_types;"), QByteArray("2\n"));
}

QTEST_MAIN(tst_DatabaseStorage)
#include "tst_databasestorage.moc"
