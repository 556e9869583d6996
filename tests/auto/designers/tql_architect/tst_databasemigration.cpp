// Device databases of the old layout, in both generations of their device
// table, converted in place on their first load. The fixtures are written
// by the sqlite3 shell with blobs from the project's own stream writers;
// what the conversion left is read back through the shell.

#include <common/devicedbfixture.h>
#include <common/messagecapture.h>
#include <common/sqliteshell.h>
#include <hexlang/hexlang.h>
#include <kel/nbqt.h>
#include <shared/tqlflags.h>
#include <tql_architect/database_storage.h>

#include <QBuffer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace DeviceDbFixture;

namespace {

// sqlite_master also lists indexes and triggers, so the type filter keeps tables alone. The
// ordering gives the shell's reply a fixed text that can be compared whole.
const QByteArray TableList = "select name from sqlite_master where type='table' order by name;";

// Paints one solid colour and lets QImage encode it into a byte array through a QBuffer, which
// gives the same bytes a picture file would hold. Callers use png and bmp, both lossless, so a
// pixel can be compared for exact equality after the conversion has decoded it.
QByteArray imageFile(const QColor &colour, const char *format)
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A drawing of two pins: "bus" names no packet plug-in, "aux" names one.
QByteArray drawing(int pinsMargin)
{
    // The margin given here travels inside the saved model. A caller that chooses a value unlike
    // the device row's own margin column can therefore tell which of the two sources a conversion
    // used.
    BlockItem item;
    item.setPinsMargin(pinsMargin);
    item.addPin(Qt::AlignLeft, 3, QStringLiteral("bus"));
    BlockItemPin *aux = item.addPin(Qt::AlignRight, 3, QStringLiteral("aux"));
    aux->addProperty(QStringLiteral("__plugin__"), QStringLiteral("Modbus"), QString(), 6);
    return item.saveModel();
}

// Holds one property, one command and one child object, so a comparison of its streamed bytes
// covers more than a flat record would.
TQL::Object relayObject()
{
    TQL::Object object;
    object.properties.insert(QStringLiteral("model"), QStringLiteral("R8"));
    TQL::Command on;
    on.argumentValues.insert(QStringLiteral("__text__"), QStringLiteral("01 05"));
    object.addCommand(QStringLiteral("on"), on);
    TQL::Object channel;
    channel.properties.insert(QStringLiteral("n"), 1);
    object.addObject(QStringLiteral("ch1"), channel);
    return object;
}

// Streams an object so that two of them can be compared by everything their stream operator
// writes. Both sides of a comparison have to go through this function, since the bytes depend on
// the QDataStream settings.
QByteArray objectBytes(const TQL::Object &object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << object;
    return bytes;
}

// Vendors, groups and two bus types common to both generations.
QByteArray commonRows()
{
    // The ids matter: laterDevice() refers to vendor 1 and group 2, and the tests expect these
    // names to appear in the converted device type.
    QByteArray sql = row("vendors", 1, QStringLiteral("Acme"), QStringLiteral("maker"))
                     + row("groups", 2, QStringLiteral("Relays"), QStringLiteral("outputs"));
    // Every value set here is read back in laterGeneration(). The two pictures use different
    // formats on purpose, and the colour 0x80FF0000 is red with alpha 128, which a bus type has to
    // keep.
    BusRow half;
    half.id = 3;
    half.name = QStringLiteral("RS-485");
    half.description = QStringLiteral("field bus");
    half.ioClasses = QStringLiteral("NBSerial;NBEthernet");
    half.endpoints = 32;
    half.width = 3.5;
    half.color = 0x80FF0000;
    half.plugin = QStringLiteral("LineA");
    half.imageBus = imageFile(Qt::green, "png");
    half.imageEndpoint = imageFile(Qt::blue, "bmp");
    half.imageBusScale = 0.5;
    half.imageEndpointScale = 2;
    half.properties.addProperty(QStringLiteral("baud"), 19200, QStringLiteral("speed"));
    // Only id and name are set, so the other columns take the defaults of BusRow. After the
    // conversion this row's colour is expected to be plain black.
    BusRow bare;
    bare.id = 4;
    bare.name = QStringLiteral("Wire");
    return sql + insert(half) + insert(bare);
}

// Describes the device row that most tests convert. The drawing carries a margin of 25 while the
// margin column says 15: the later generation must yield 15, from the column, and the earlier one
// 25, from the drawing.
DeviceRow laterDevice()
{
    DeviceRow d;
    d.id = 5;
    d.vendor = 1;
    d.group = 2;
    d.name = QStringLiteral("Relay 8");
    d.description = QStringLiteral("eight outputs");
    d.width = 140;
    d.height = 90;
    d.color = 0x80FF0000;
    // These two flags together make the value 20 that the converted record is checked for.
    d.flags = TQL::Gateway | TQL::AlwaysConnected;
    d.model = drawing(25);
    d.object = relayObject();
    d.properties.addProperty(QStringLiteral("address"), 17, QStringLiteral("bus address"));
    // Pin properties are keyed by the pin's text. The drawing itself has no "device" property on
    // "bus", so finding one on the loaded block proves that this map was applied to it.
    d.pins[QStringLiteral("bus")].addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS0"));
    d.blockPlugin = QStringLiteral("Probe");
    d.scriptPlugin = QStringLiteral("Script");
    d.gatewayPlugin = QStringLiteral("Gate");
    d.packetPlugin = QStringLiteral("Modbus");
    d.pinsMargin = 15;
    return d;
}

// Reuses the later row and adds packets. In each entry the number gives the direction, 1 becoming
// TQL::Input and 2 becoming TQL::Output; then come the command's name, its text and the value that
// ends up in the command's packet field. "on" occurs twice, with different texts, to show which
// entry survives.
DeviceRow earlierDevice()
{
    DeviceRow d = laterDevice();
    d.packets = {
        {1, QStringLiteral("on"), QStringLiteral("01 05 %0[level]"), QStringLiteral("out")},
        {2, QStringLiteral("state"), QStringLiteral("02 %0(word)[value] %1[flag]"), QStringLiteral("in")},
        {1, QStringLiteral("on"), QStringLiteral("01 06"), QStringLiteral("later")}};
    return d;
}

// A device of neither vendor nor group.
DeviceRow orphanDevice()
{
    // Vendor, group and colour stay at the defaults of DeviceRow. The converted type is expected
    // to have vendor_id -1, empty vendor and group names and the colour 0xFFCCCCCC.
    DeviceRow d;
    d.id = 6;
    d.name = QStringLiteral("Sensor");
    return d;
}

}  // namespace

// Each test writes an old database with the shell, loads it through TQDatabaseStorage, then checks
// three things where they apply: the storage in memory, the messages logged, and the file as the
// shell sees it afterwards.
class tst_DatabaseMigration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void laterGeneration();
    void earlierGeneration();
    void ioClasses_data();
    void ioClasses();
    void withoutDevices();
    void damagedBlobsConverted_data();
    void damagedBlobsConverted();
    void failedStatementLeavesFileOld();

private:
    // Writes the fixture, loads it once and returns the storage's log.
    QStringList convert(const QByteArray &sql, TQDatabaseStorage &storage);

    std::unique_ptr<QTemporaryDir> m_dir;  // a fresh folder per test, gone after the last
    // Only a path until the shell first writes to it. It is set anew by init(), so no test or data
    // row finds tables left by another.
    QString m_file;
};

// Qt Test calls this before every test function and again before every data row. Assigning a new
// folder destroys the previous QTemporaryDir, which removes its database file from disk.
void tst_DatabaseMigration::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("db_P.dat"));
}

// The order of steps matters. The fixture is written and its errors reported before the capture
// starts, so that a faulty fixture shows in the test output and does not mix with the storage's
// log. The result of load() is not returned; callers judge by the log and by the storage, which
// they own and can read after the connection has gone.
QStringList tst_DatabaseMigration::convert(const QByteArray &sql, TQDatabaseStorage &storage)
{
    SqliteShell shell(m_file);
    shell.run(sql);
    if (!shell.ok())
        qWarning().noquote() << "fixture:" << shell.error();
    MessageCapture log(MessageCapture::Quiet);
    Connection c(m_file);
    storage.load(c.db);
    return log.lines();
}

void tst_DatabaseMigration::laterGeneration()
{
    TQDatabaseStorage storage;
    const QStringList log = convert(
        tables(Later) + commonRows() + insert(laterDevice(), Later) + insert(orphanDevice(), Later), storage);
    // The whole filtered list is compared, so a message that is repeated, out of order or absent
    // fails the test, not just a wrong text.
    QCOMPARE(log.filter("old SQL version"),
             QStringList({"Loading old SQL version ...", "Resaving old SQL version ...",
                          "Resaving old SQL version done"}));
    QVERIFY2(log.filter("Error").isEmpty(), qPrintable(log.join('\n')));

    // Bus types: colour with its alpha, pictures of any format, scales.
    const BusType bus = storage.buses.value(3);
    QCOMPARE(bus.name, QStringLiteral("RS-485"));
    QCOMPARE(bus.description, QStringLiteral("field bus"));
    QCOMPARE(bus.plugin, QStringLiteral("LineA"));
    // The column holds "NBSerial;NBEthernet" and is split at the semicolon.
    QCOMPARE(bus.io_classes, QStringList({"NBSerial", "NBEthernet"}));
    QCOMPARE(bus.max_endpoints, 32);
    QCOMPARE(bus.width, 3.5);
    QCOMPARE(bus.color.rgba(), 0x80FF0000u);
    // Pixel (2, 2) lies inside the 6 by 4 picture, and as the fill is uniform one pixel is enough
    // to show that the picture was decoded.
    QCOMPARE(bus.image_bus.pixelColor(2, 2), QColor(Qt::green));
    QCOMPARE(bus.image_endpoint.pixelColor(2, 2), QColor(Qt::blue));
    QCOMPARE(bus.image_bus_scale, 0.5);
    QCOMPARE(bus.image_endpoint_scale, 2.0);
    QCOMPARE(bus.properties.propertyValueByName("baud").toInt(), 19200);
    QCOMPARE(storage.buses.value(4).color, QColor(Qt::black));

    // Device types: every column, the colour opaque, the stored margin.
    const BlockType device = storage.blockTypes.value(5);
    QCOMPARE(device.name, QStringLiteral("Relay 8"));
    QCOMPARE(device.description, QStringLiteral("eight outputs"));
    // The devices row stores just the numbers 1 and 2. Names and descriptions are looked up in the
    // vendors and groups tables and copied into the device type.
    QCOMPARE(device.vendor_id, 1);
    QCOMPARE(device.vendor_name, QStringLiteral("Acme"));
    QCOMPARE(device.vendor_desc, QStringLiteral("maker"));
    QCOMPARE(device.group_id, 2);
    QCOMPARE(device.group_name, QStringLiteral("Relays"));
    QCOMPARE(device.block_plugin, QStringLiteral("Probe"));
    QCOMPARE(device.script_plugin, QStringLiteral("Script"));
    QCOMPARE(device.gateway_plugin, QStringLiteral("Gate"));
    QCOMPARE(device.packet_plugin, QStringLiteral("Modbus"));
    QCOMPARE(device.flags, 20u);
    QCOMPARE(device.width, 140.0);
    QCOMPARE(device.height, 90.0);
    // 15 is the value of the column; the drawing's 25 must not replace it in this generation.
    QCOMPARE(device.pins_margin, 15.0);
    // The row holds 0x80FF0000. Unlike a bus type, a device type loses its alpha: the same red
    // comes out as 0xFFFF0000.
    QCOMPARE(device.color.rgba(), 0xFFFF0000u);
    QCOMPARE(device.properties.propertyValueByName("address").toInt(), 17);
    QCOMPARE(device.pins_properties, laterDevice().pins);
    // Compared as streamed bytes, so the nested child and the command are checked along with the
    // properties.
    QCOMPARE(objectBytes(device.object), objectBytes(relayObject()));
    // The later generation's pins keep what their model holds.
    QCOMPARE(device.model, laterDevice().model);
    // The text variables are not part of the stored record, so this shows that loading fills them
    // in.
    QCOMPARE(device.text_variables.value("group_name").toString(), QStringLiteral("Relays"));
    const BlockType orphan = storage.blockTypes.value(6);
    QCOMPARE(orphan.vendor_id, -1);
    QVERIFY(orphan.vendor_name.isEmpty() && orphan.group_name.isEmpty());
    QCOMPARE(orphan.color.rgba(), 0xFFCCCCCCu);
    // srcBlocks holds a ready drawing for each device type under the type's id, also for the
    // orphan, which brought no model of its own.
    QCOMPARE(storage.srcBlocks.keys(), QList<int>({5, 6}));
    QCOMPARE(storage.srcBlocks.value(5)->pinByText("bus")->propertyValueByName("device").toString(),
             QStringLiteral("ser:///dev/ttyS0"));

    // The file now holds the current layout beside the old devices table.
    SqliteShell shell(m_file);
    QCOMPARE(shell.run(TableList), QByteArray("block_types\nbus_types\ncommon\ndevices\ngroups\nvendors\n"));
    // One row in common marks the file as converted, and both old device rows are still there.
    // io_classes is null in bus_types even for the bus that has classes; they are kept in the
    // record instead.
    QCOMPARE(
        shell.run("select count(*) from common; select count(*) from devices; "
                  "select id, name from block_types; select id, name, typeof(io_classes) from bus_types;"),
        QByteArray("1\n2\n5|Relay 8\n6|Sensor\n3|RS-485|null\n4|Wire|null\n"));
    // The data column must equal the serialised device byte for byte. SQLite's hex() writes
    // capital letters and the shell ends its reply with a newline, hence toUpper() and trimmed().
    QCOMPARE(shell.run("select hex(data) from block_types where id=5;").trimmed(),
             nbqSerialize(device).toHex().toUpper());

    // The next load reads the current layout as it is.
    TQDatabaseStorage again;
    // A fresh storage and a fresh capture make sure that what follows comes from the second load
    // alone. Comparing serialised records then checks all stored fields at once.
    MessageCapture quiet(MessageCapture::Quiet);
    Connection c(m_file);
    QVERIFY(again.load(c.db));
    QVERIFY(quiet.matching("old SQL version").isEmpty());
    QCOMPARE(nbqSerialize(again.blockTypes.value(5)), nbqSerialize(device));
    QCOMPARE(nbqSerialize(again.buses.value(3)), nbqSerialize(bus));
}

void tst_DatabaseMigration::earlierGeneration()
{
    TQDatabaseStorage storage;
    const QStringList log =
        convert(tables(Earlier) + commonRows() + insert(earlierDevice(), Earlier), storage);
    QVERIFY(log.contains("Resaving old SQL version done"));
    const BlockType device = storage.blockTypes.value(5);
    // The row sets "Gate", but that value has no place in the earlier devices table, so the
    // converted type has no gateway plug-in.
    QVERIFY(device.gateway_plugin.isEmpty());
    // The margin comes from the drawing.
    QCOMPARE(device.pins_margin, 25.0);

    // Packets became commands: the later of two alike wins.
    QCOMPARE(device.object.commands.keys(), QStringList({"on", "state"}));
    const TQL::Command on = device.object.commands.value("on");
    QCOMPARE(on.flags, TQL::PacketFlags(TQL::Input));
    // The first "on" packet held "01 05" and the third entry "01 06". The text and the packet
    // value "later" both come from that third entry, so nothing of the first is mixed in.
    QCOMPARE(on.argumentValues, (QMap<QString, QVariant>{{"__text__", "01 06"}}));
    QVERIFY(on.argumentNames.isEmpty());
    QCOMPARE(on.packet, QStringLiteral("later"));
    // The command's name is its key in the map; its own name field stays empty.
    QVERIFY(on.name.isEmpty());
    const TQL::Command state = device.object.commands.value("state");
    QCOMPARE(state.flags, TQL::PacketFlags(TQL::Output));
    QCOMPARE(state.argumentValues.value("__text__").toString(),
             QStringLiteral("02 %0(word)[value] %1[flag]"));
    // The names are checked against the parser's result and, next, against a literal list, so a
    // change in the parser would be noticed too. From "%0(word)[value] %1[flag]" only the
    // bracketed words are taken, in order.
    QCOMPARE(state.argumentNames, HexLang::getUserArguments(QStringLiteral("02 %0(word)[value] %1[flag]")));
    QCOMPARE(state.argumentNames, QStringList({"value", "flag"}));
    QCOMPARE(state.packet, QStringLiteral("in"));

    // The pin that named no packet plug-in frames with HexLang, hidden and
    // internal, in the stored drawing too; the other keeps its own.
    BlockItem converted;
    // Loads the drawing from the converted record, so the check covers the bytes that get stored.
    // The block in srcBlocks is checked separately below.
    QVERIFY(converted.loadModel(device.model));
    const PropertyStorage::Property hex = converted.pinByText("bus")->propertyByName("__plugin__");
    QCOMPARE(hex.value.toString(), QStringLiteral("HexLang"));
    QCOMPARE(hex.flags, TQL::Hidden | TQL::Internal);
    QCOMPARE(converted.pinByText("aux")->propertyValueByName("__plugin__").toString(),
             QStringLiteral("Modbus"));
    QCOMPARE(storage.srcBlocks.value(5)->pinByText("bus")->propertyValueByName("__plugin__").toString(),
             QStringLiteral("HexLang"));

    SqliteShell shell(m_file);
    QCOMPARE(shell.run("select count(*) from common; select id from block_types;"), QByteArray("1\n5\n"));
}

void tst_DatabaseMigration::ioClasses_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("classes");
    // Splitting an empty text gives a list with one empty entry, not an empty list, and the
    // conversion keeps that result.
    QTest::newRow("empty") << QString() << QStringList{QString()};
    QTest::newRow("one") << "NBSerial" << QStringList{"NBSerial"};
    QTest::newRow("two") << "NBSerial;NBEthernet" << QStringList{"NBSerial", "NBEthernet"};
    // Empty parts are not dropped: the two semicolons in "a;;b" give three entries with an empty
    // one in the middle.
    QTest::newRow("empty part kept") << "a;;b" << QStringList{"a", "", "b"};
}

void tst_DatabaseMigration::ioClasses()
{
    QFETCH(QString, column);
    QFETCH(QStringList, classes);
    // A bus row is enough here, with no vendors, groups or devices, so the other tables of the
    // file are converted empty.
    BusRow bus;
    bus.id = 1;
    bus.ioClasses = column;
    TQDatabaseStorage storage;
    convert(tables(Later) + insert(bus), storage);
    QCOMPARE(storage.buses.value(1).io_classes, classes);
}

void tst_DatabaseMigration::withoutDevices()
{
    // Cuts a single statement out of the fixture, from "create table devices" up to and including
    // the newline after its semicolon; the 2 covers those two characters. This relies on tables()
    // spelling and ending the statement in exactly that way.
    QByteArray sql = tables(Later) + commonRows();
    sql.replace(sql.indexOf("create table devices"),
                sql.indexOf(";\n", sql.indexOf("create table devices")) + 2
                    - sql.indexOf("create table devices"),
                QByteArray());
    TQDatabaseStorage storage;
    const QStringList log = convert(sql, storage);
    // The failed query on devices is reported once and does not stop the load. Vendors, groups and
    // buses are still converted, and block_types is created with no rows.
    QCOMPARE(log.filter("Error:").size(), 1);
    QVERIFY(log.filter("Error:").first().contains("FROM devices"));
    QCOMPARE(storage.vendors.keys(), QList<int>({1}));
    QCOMPARE(storage.buses.keys(), QList<int>({3, 4}));
    QVERIFY(storage.blockTypes.isEmpty());
    SqliteShell shell(m_file);
    QCOMPARE(
        shell.run("select count(*) from common; select id from groups; select count(*) from block_types;"),
        QByteArray("1\n2\n0\n"));
}

void tst_DatabaseMigration::damagedBlobsConverted_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<QByteArray>("column");
    QTest::addColumn<QByteArray>("bytes");
    // Removing three bytes from the end leaves a blob that begins correctly and then breaks off
    // inside its only property.
    const QByteArray truncatedProperties = [] {
        PropertyStorage p;
        p.addProperty(QStringLiteral("address"), 17);
        const QByteArray b = blob(p);
        return b.left(b.size() - 3);
    }();
    // Generation is passed as an int, which Qt Test can hold in a column without any registration;
    // the test casts it back.
    QTest::newRow("properties cut short") << int(Later) << QByteArray("properties") << truncatedProperties;
    QTest::newRow("properties of a forged count")
        << int(Later) << QByteArray("properties") << QByteArray::fromHex("7fffffff00");
    QTest::newRow("object of no record") << int(Later) << QByteArray("object") << QByteArray("garbage!");
    QTest::newRow("pins of a forged count")
        << int(Later) << QByteArray("pins_properties") << QByteArray::fromHex("ffffffff0000");
    QTest::newRow("model of no record") << int(Later) << QByteArray("model") << QByteArray("\x01\x02\x03", 3);
    // Packets exist only in the earlier generation, so the two packets rows use that layout while
    // the others use the later one.
    QTest::newRow("packets cut short")
        << int(Earlier) << QByteArray("packets") << packetsBlob(earlierDevice().packets).left(30);
    QTest::newRow("packets of a forged count")
        << int(Earlier) << QByteArray("packets") << QByteArray::fromHex("7fffffff");
}

// A blob that does not read is converted as far as it goes and named with
// its row; the row and everything else of the file are converted.
void tst_DatabaseMigration::damagedBlobsConverted()
{
    QFETCH(int, generation);
    QFETCH(QByteArray, column);
    QFETCH(QByteArray, bytes);
    const Generation g = Generation(generation);
    const DeviceRow device = g == Later ? laterDevice() : earlierDevice();
    // The row is first inserted whole and a single column is then overwritten, so whatever else
    // goes wrong in row 5 can be traced to that column. Row 6 is there to show that the rows after
    // the damaged one are still converted.
    const QByteArray sql = tables(g) + commonRows() + insert(device, g) + insert(orphanDevice(), g)
                           + "update devices set " + column + " = " + literal(bytes) + " where id = 5;\n";
    TQDatabaseStorage storage;
    const QStringList log = convert(sql, storage);
    // The message has to name both the column and the row, so that a user can find the damaged
    // value.
    QVERIFY2(!log.filter("column " + column + " of devices row 5 is damaged").isEmpty(),
             qPrintable(log.join('\n')));
    QVERIFY(log.contains("Resaving old SQL version done"));
    QCOMPARE(storage.blockTypes.keys(), QList<int>({5, 6}));
    QCOMPARE(storage.blockTypes.value(5).name, QStringLiteral("Relay 8"));
    QCOMPARE(storage.blockTypes.value(5).vendor_name, QStringLiteral("Acme"));
    SqliteShell shell(m_file);
    QCOMPARE(shell.run("select id from block_types;"), QByteArray("5\n6\n"));
}

// The conversion is one transaction: a statement that fails part-way leaves
// the file as it was, and the next load converts it.
void tst_DatabaseMigration::failedStatementLeavesFileOld()
{
    // The trigger is created after the fixture's own inserts and so does not affect them. It fires
    // when the conversion writes vendor 7 again. In SQLite, raise(abort) undoes just the failing
    // statement and leaves the transaction open, so the work done before it disappears only if the
    // conversion rolls back.
    const QByteArray sql = tables(Later) + commonRows()
                           + row("vendors", 7, QStringLiteral("Second"), QString())
                           + insert(laterDevice(), Later)
                           + "create trigger refuse before insert on vendors when new.id = 7 "
                             "begin select raise(abort, 'refused by the fixture'); end;\n";
    SqliteShell shell(m_file);
    shell.run(sql);
    QVERIFY2(shell.ok(), qPrintable(shell.error()));
    // A dump holds the schema and all rows as SQL text, so comparing it before and after covers
    // tables, data and the trigger together.
    const QByteArray before = shell.run(".dump");

    TQDatabaseStorage storage;
    {
        // The inner scope ends the connection and the capture before the shell dumps the file
        // again.
        MessageCapture log(MessageCapture::Quiet);
        Connection c(m_file);
        // load() still reports success: the old tables could be read, and just the rewriting of
        // the file failed.
        QVERIFY(storage.load(c.db));
        QVERIFY2(!log.matching("refused by the fixture").isEmpty(), qPrintable(log.lines().join('\n')));
        QVERIFY(!log.matching("keeps its old layout").isEmpty());
        QVERIFY(!log.contains("Resaving old SQL version done"));
    }
    QCOMPARE(shell.run(".dump"), before);
    // What the old tables hold is shown all the same.
    QCOMPARE(storage.blockTypes.keys(), QList<int>({5}));
    QCOMPARE(storage.blockTypes.value(5).text_variables.value("vendor_name").toString(),
             QStringLiteral("Acme"));
    QVERIFY(storage.srcBlocks.value(5));

    // With the trigger gone nothing else in the file has changed, so the next load must see an old
    // layout once more and carry out the whole conversion, into the same storage.
    shell.run("drop trigger refuse;");
    QVERIFY(shell.ok());
    {
        MessageCapture log(MessageCapture::Quiet);
        Connection c(m_file);
        QVERIFY(storage.load(c.db));
        QVERIFY(log.contains("Resaving old SQL version done"));
    }
    // One row in common, vendors 1 and 7, then device 5: the vendor refused before is now in
    // place.
    QCOMPARE(shell.run("select count(*) from common; select id from vendors; select id from block_types;"),
             QByteArray("1\n1\n7\n5\n"));
}

// The .moc file has to be included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_DatabaseMigration)
#include "tst_databasemigration.moc"
