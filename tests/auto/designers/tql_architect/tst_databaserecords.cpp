// The device database's records: bus types (15 chunks), device types (22
// chunks, the object template in chunk 16), the information row, and the
// text variables of a device type. Byte tables pin the stored form, which
// every project's database file holds.

#include <kel/blockitem.h>
#include <kel/nbqt.h>
#include <neb/nbchunkstream.h>
#include <shared/tqlflags.h>
#include <shared/tqpluginbase.h>
#include <tql_architect/database_buses.h>
#include <tql_architect/database_devices.h>

#include <QtTest>

namespace {

using Chunks = QList<QPair<quint32, QByteArray>>;

// The chunks of record bytes, in stream order; fails the test on a wrong
// envelope.
Chunks chunksOf(const QByteArray &record)
{
    // A record is a block with its length in front, and inside it a stream of chunks. The outer
    // layer is removed first, and bytes left over after the block count as an error too. In that
    // case a single chunk with id 0 is returned, which makes the callers' comparisons fail with a
    // readable value.
    NBBinaryStream<> s(record);
    QByteArray block;
    s >> block;
    if (s.hasError() || !s.atEnd())
        return {{0, "bad envelope"}};
    NBChunkStream cs(block);
    Chunks out;
    while (cs.read())
        out.append(qMakePair(cs.id(), cs.payload()));
    return out;
}

// The reverse of chunksOf(). Ids and payloads are written as given and in the given order, without
// any check, so tests can build records with chunks that are absent, repeated, unknown or damaged.
QByteArray record(const Chunks &chunks)
{
    NBChunkStream cs;
    for (const auto &c : chunks)
        cs.appendChunk(c.first, c.second);
    NBBinaryStream<> s;
    s << QByteArray(cs.data());
    return QByteArray(s.data());
}

// An object is stored in two layers: QDataStream bytes, then a length-prefixed block around them.
// This builds the expected payload of chunk 16 without using the record code under test.
QByteArray objectBlock(const TQL::Object &object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << object;
    NBBinaryStream<> s;
    s << bytes;
    return QByteArray(s.data());
}

// Encodes one value as a chunk's payload. The argument's type decides the width, which is why
// callers write qint32(7) and not a bare number; that gives the four bytes 07 00 00 00, lowest
// byte first.
template <class T>
QByteArray payload(const T &value)
{
    NBBinaryStream<> s;
    s << value;
    return QByteArray(s.data());
}

// Returns the record even when reading fails, holding whatever was read up to then and defaults
// elsewhere, so that damagedRecords() can check how far it got. The result flag is optional;
// callers that pass no pointer look at the fields alone.
BusType readBus(const QByteArray &bytes, bool *ok = nullptr)
{
    BusType type;
    NBBinaryStream<> s(bytes);
    const bool read = readRecord(s, type);
    if (ok)
        *ok = read;
    return type;
}

// Same contract as readBus(), for device types.
BlockType readDevice(const QByteArray &bytes, bool *ok = nullptr)
{
    BlockType type;
    NBBinaryStream<> s(bytes);
    const bool read = readRecord(s, type);
    if (ok)
        *ok = read;
    return type;
}

// ARGB32 keeps an alpha channel, which the round trip of a half-transparent picture depends on.
QImage picture(const QColor &colour)
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// An object template with a nested child and commands that carry plug-in
// commands: every field the object record keeps.
TQL::Object sampleObject()
{
    TQL::Object relay;
    relay.comment = QStringLiteral("channel");
    relay.text = QStringLiteral("second text");
    relay.properties.insert(QStringLiteral("channel"), 3);
    TQL::Command on;
    on.comment = QStringLiteral("switch on");
    on.argumentNames = QStringList{QStringLiteral("level")};
    on.argumentValues.insert(QStringLiteral("__text__"), QStringLiteral("01 %level"));
    on.boundProperty = QStringLiteral("state");
    on.devicePaths = NBStringList{QStringLiteral("ser:///dev/ttyS0:9600:8:N:1")};
    on.packet = QStringLiteral("out");
    TQL::PluginCommand coded;
    coded.values.insert(QStringLiteral("frame"), QByteArray("\x01\x02", 2));
    coded.pluginId = 0x1234;
    on.pluginCommands = {coded};
    relay.addCommand(QStringLiteral("on"), on);
    // The event carries a default command, so an entry with nothing but its name is also covered.
    relay.addEvent(QStringLiteral("changed"), TQL::Command());

    TQL::Object device;
    device.properties.insert(QStringLiteral("model"), QStringLiteral("R8"));
    device.pluginId = 77;
    // The name is stored as plain text with its placeholder; fullRoundTrip() looks the child up by
    // the same "relay_%n".
    device.addObject(QStringLiteral("relay_%n"), relay);
    return device;
}

// The plain QDataStream form, without the length in front that objectBlock() adds. It serves to
// compare two objects by all that their stream operator writes.
QByteArray objectBytes(const TQL::Object &object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << object;
    return bytes;
}

}  // namespace

// Two kinds of test work together here. Some pin the exact bytes of each chunk, so that files
// already stored stay readable; others build records by hand to fix how the reader treats absent,
// repeated, unknown and damaged chunks.
class tst_DatabaseRecords : public QObject
{
    Q_OBJECT

private slots:
    void busDefaultChunks_data();
    void busDefaultChunks();
    void deviceDefaultChunks_data();
    void deviceDefaultChunks();
    void colours_data();
    void colours();
    void unknownChunksSkipped_data();
    void unknownChunksSkipped();
    void missingChunksKeepDefaults();
    void booleanByte();
    void laterChunkWins();
    void fullRoundTrip();
    void emptyObjectBlock();
    void damagedRecords_data();
    void damagedRecords();
    void databaseInfo();
    void textVariables();
    void textVariablesNotStored();
};

void tst_DatabaseRecords::busDefaultChunks_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("payload");
    // Four zero bytes serve several kinds of value: a 32-bit zero as well as the zero length or
    // count of an empty text, list or picture.
    const QByteArray none = QByteArray::fromHex("00000000");
    QTest::newRow("1 id") << 1u << none;
    QTest::newRow("2 name") << 2u << none;
    QTest::newRow("3 description") << 3u << none;
    QTest::newRow("4 plugin") << 4u << none;
    QTest::newRow("5 properties") << 5u << none;
    QTest::newRow("6 io_classes") << 6u << none;
    // Doubles are stored lowest byte first: 2.0 is 0x4000000000000000, so its 40 comes last. In
    // the same way 1.0, which is 0x3FF0000000000000, ends in f03f.
    QTest::newRow("7 width 2.0") << 7u << QByteArray::fromHex("0000000000000040");
    QTest::newRow("8 max_endpoints 1") << 8u << QByteArray::fromHex("01000000");
    QTest::newRow("9 reserved_int") << 9u << none;
    QTest::newRow("10 reserved_flag") << 10u << QByteArray::fromHex("00");
    // The colour is one 32-bit ARGB word, lowest byte first: opaque black, 0xFF000000, becomes 00
    // 00 00 ff.
    QTest::newRow("11 color black") << 11u << QByteArray::fromHex("000000ff");
    QTest::newRow("12 image_bus") << 12u << none;
    QTest::newRow("13 image_endpoint") << 13u << none;
    QTest::newRow("14 image_bus_scale 1.0") << 14u << QByteArray::fromHex("000000000000f03f");
    QTest::newRow("15 image_endpoint_scale 1.0") << 15u << QByteArray::fromHex("000000000000f03f");
}

void tst_DatabaseRecords::busDefaultChunks()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, payload);
    const QByteArray bytes = nbqSerialize(BusType());
    const Chunks chunks = chunksOf(bytes);
    // The count is checked before any chunk is accessed, because QCOMPARE leaves the function on
    // failure and so protects the at() calls. Chunk ids run from 1 without gaps, so chunk n sits
    // at index n - 1.
    QCOMPARE(chunks.size(), 15);
    QCOMPARE(chunks.at(int(id) - 1).first, id);
    QCOMPARE(chunks.at(int(id) - 1).second.toHex(), payload.toHex());
    // Read back, the default record writes the same bytes again.
    bool ok = false;
    const BusType read = readBus(bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(nbqSerialize(read), bytes);
    QCOMPARE(read.color, QColor(Qt::black));
    QVERIFY(read.image_bus.isNull());
}

void tst_DatabaseRecords::deviceDefaultChunks_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray none = QByteArray::fromHex("00000000");
    // The row name doubles as data: the part before the space is the chunk id, so "12
    // gateway_plugin" tests chunk 12. All of these are texts, which are empty by default.
    const char *texts[] = {
        "2 name",       "3 description",   "5 vendor_name",    "6 vendor_desc",     "8 group_name",
        "9 group_desc", "10 block_plugin", "11 script_plugin", "12 gateway_plugin", "13 packet_plugin"};
    for (const char *row : texts)
        QTest::newRow(row) << QByteArray(row).split(' ').first().toUInt() << none;
    QTest::newRow("1 id") << 1u << none;
    QTest::newRow("4 vendor_id") << 4u << none;
    QTest::newRow("7 group_id") << 7u << none;
    QTest::newRow("14 properties") << 14u << none;
    QTest::newRow("15 pins_properties") << 15u << QByteArray::fromHex("0000000000000000");
    QTest::newRow("16 object") << 16u << objectBlock(TQL::Object());
    QTest::newRow("17 flags") << 17u << none;
    QTest::newRow("18 width 120") << 18u << QByteArray::fromHex("0000000000005e40");
    QTest::newRow("19 height 160") << 19u << QByteArray::fromHex("0000000000006440");
    QTest::newRow("20 pins_margin 20") << 20u << QByteArray::fromHex("0000000000003440");
    // Light grey is 0xFFC0C0C0, stored lowest byte first as c0 c0 c0 ff.
    QTest::newRow("21 color light grey") << 21u << QByteArray::fromHex("c0c0c0ff");
    QTest::newRow("22 model") << 22u << none;
}

void tst_DatabaseRecords::deviceDefaultChunks()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, payload);
    const QByteArray bytes = nbqSerialize(BlockType());
    const Chunks chunks = chunksOf(bytes);
    // As with bus types, the number of chunks is checked first and chunk n is then found at index
    // n - 1. The test fails as soon as a field is added, removed or moved.
    QCOMPARE(chunks.size(), 22);
    QCOMPARE(chunks.at(int(id) - 1).first, id);
    QCOMPARE(chunks.at(int(id) - 1).second.toHex(), payload.toHex());
    bool ok = false;
    const BlockType read = readDevice(bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(nbqSerialize(read), bytes);
    // No bytes at all give a default device type, which in turn writes the same bytes as a newly
    // constructed one.
    QCOMPARE(nbqDeserialize<BlockType>(QByteArray()).width, 120.0);
    QCOMPARE(nbqSerialize(nbqDeserialize<BlockType>(QByteArray())), bytes);
}

void tst_DatabaseRecords::colours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("opaque black") << QColor(Qt::black) << QByteArray::fromHex("000000ff");
    // Red with alpha 128 is the word 0x80FF0000 and is stored as 00 00 ff 80.
    QTest::newRow("red, alpha 128") << QColor(255, 0, 0, 128) << QByteArray::fromHex("0000ff80");
    // A fully transparent colour keeps its red, green and blue: 0x00123456 becomes 56 34 12 00.
    QTest::newRow("transparent") << QColor(0x12, 0x34, 0x56, 0) << QByteArray::fromHex("56341200");
}

void tst_DatabaseRecords::colours()
{
    QFETCH(QColor, colour);
    QFETCH(QByteArray, word);
    BusType bus;
    bus.color = colour;
    BlockType device;
    device.color = colour;
    const QByteArray busBytes = nbqSerialize(bus);
    const QByteArray deviceBytes = nbqSerialize(device);
    // Index 10 is chunk 11, the colour of a bus type; below, index 20 is chunk 21, the colour of a
    // device type. Both store the same word, alpha included.
    QCOMPARE(chunksOf(busBytes).at(10).second.toHex(), word.toHex());
    QCOMPARE(chunksOf(deviceBytes).at(20).second.toHex(), word.toHex());
    QCOMPARE(readBus(busBytes).color.rgba(), colour.rgba());
    QCOMPARE(readDevice(deviceBytes).color.rgba(), colour.rgba());
}

void tst_DatabaseRecords::unknownChunksSkipped_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<quint32>("unknown");
    // The ids tested lie just outside the known range on both sides: 0 below it, and 16 or 23 one
    // past the last chunk of each record.
    QTest::newRow("bus type, id 0") << false << 0u;
    QTest::newRow("bus type, id 16") << false << 16u;
    QTest::newRow("device type, id 0") << true << 0u;
    QTest::newRow("device type, id 23") << true << 23u;
}

void tst_DatabaseRecords::unknownChunksSkipped()
{
    QFETCH(bool, device);
    QFETCH(quint32, unknown);
    // A newer program's chunk between two known ones, with a payload that
    // would not read as any of this record's kinds.
    const QByteArray bytes = record({{1, payload(qint32(7))},
                                     {unknown, QByteArray("\xff\xff\xff", 3)},
                                     {2, payload(QStringLiteral("new bus"))}});
    // Both record types keep the id in chunk 1 and the name in chunk 2, so one set of bytes serves
    // both. A correct name shows that the reader moved past the unknown chunk by its length, and
    // the result flag shows that it is no error.
    bool ok = false;
    if (device) {
        const BlockType t = readDevice(bytes, &ok);
        QCOMPARE(t.id, 7);
        QCOMPARE(t.name, QStringLiteral("new bus"));
        QCOMPARE(t.width, 120.0);
    } else {
        const BusType t = readBus(bytes, &ok);
        QCOMPARE(t.id, 7);
        QCOMPARE(t.name, QStringLiteral("new bus"));
        QCOMPARE(t.width, 2.0);
    }
    QVERIFY(ok);
}

void tst_DatabaseRecords::missingChunksKeepDefaults()
{
    const QByteArray idAndName = record({{1, payload(qint32(5))}, {2, payload(QStringLiteral("Relay"))}});
    const BlockType device = nbqDeserialize<BlockType>(idAndName);
    QCOMPARE(device.id, 5);
    QCOMPARE(device.name, QStringLiteral("Relay"));
    QCOMPARE(device.width, 120.0);
    QCOMPARE(device.height, 160.0);
    QCOMPARE(device.pins_margin, 20.0);
    QCOMPARE(device.color.rgba(), 0xFFC0C0C0u);
    QVERIFY(device.object.properties.isEmpty());

    // A bus type record without chunks 9 to 15.
    BusType full;
    // The fields from chunk 9 onwards that are set here differ from their defaults, so a default
    // found after reading can only mean that the chunk was absent.
    full.id = 3;
    full.name = QStringLiteral("RS-485");
    full.width = 4.5;
    full.max_endpoints = 32;
    full.reserved_int = 9;
    full.reserved_flag = true;
    full.color = Qt::red;
    full.image_bus = picture(Qt::blue);
    full.image_bus_scale = 0.5;
    Chunks chunks = chunksOf(nbqSerialize(full));
    // Keeps the first eight chunks, ids 1 to 8. Width (7) and max_endpoints (8) are the last to
    // survive, and everything behind them must return to its default.
    chunks = chunks.mid(0, 8);
    const BusType bus = readBus(record(chunks));
    QCOMPARE(bus.width, 4.5);
    QCOMPARE(bus.max_endpoints, 32);
    QCOMPARE(bus.reserved_int, 0);
    QCOMPARE(bus.reserved_flag, false);
    QCOMPARE(bus.color, QColor(Qt::black));
    QVERIFY(bus.image_bus.isNull());
    QCOMPARE(bus.image_bus_scale, 1.0);
    QCOMPARE(bus.image_endpoint_scale, 1.0);
}

void tst_DatabaseRecords::booleanByte()
{
    Chunks chunks = chunksOf(nbqSerialize(BusType()));
    // Index 9 is chunk 10, reserved_flag. A byte of 5 reads as true, and writing the record again
    // turns it into 1, so the bytes are not preserved here although the meaning is.
    chunks[9].second = QByteArray(1, '\x05');
    const BusType bus = readBus(record(chunks));
    QVERIFY(bus.reserved_flag);
    QCOMPARE(chunksOf(nbqSerialize(bus)).at(9).second, QByteArray(1, '\x01'));
}

// A repeated id is not an error. The chunks are applied in stream order and each one assigns its
// field again, so the last one stays.
void tst_DatabaseRecords::laterChunkWins()
{
    const QByteArray bytes =
        record({{2, payload(QStringLiteral("first"))}, {2, payload(QStringLiteral("second"))}});
    QCOMPARE(readBus(bytes).name, QStringLiteral("second"));
    QCOMPARE(readDevice(bytes).name, QStringLiteral("second"));
}

void tst_DatabaseRecords::fullRoundTrip()
{
    BusType bus;
    bus.id = 4;
    // Non-ASCII text shows that names are not narrowed to Latin characters on the way.
    bus.name = QStringLiteral("Шина RS-485");
    bus.description = QStringLiteral("twisted pair");
    bus.plugin = QStringLiteral("LineA");
    bus.properties.addProperty(QStringLiteral("baud"), 9600, QStringLiteral("line speed"), TQL::Fixed);
    bus.properties.addProperty(QStringLiteral("parity"),
                               QStringList{QStringLiteral("N"), QStringLiteral("E")});
    // The empty entry in the middle has to survive; a list that dropped empty texts would come
    // back with two entries.
    bus.io_classes = QStringList{QStringLiteral("NBSerial"), QString(), QStringLiteral("NBEthernet")};
    bus.width = 3.25;
    bus.max_endpoints = 999;
    bus.reserved_int = -2;
    bus.reserved_flag = true;
    bus.color = QColor(1, 2, 3, 4);
    bus.image_bus = picture(QColor(10, 200, 30));
    bus.image_endpoint = picture(QColor(0, 0, 255, 100));
    bus.image_bus_scale = 0.75;
    bus.image_endpoint_scale = 2.5;
    const QByteArray busBytes = nbqSerialize(bus);
    bool ok = false;
    const BusType busRead = readBus(busBytes, &ok);
    QVERIFY(ok);
    // Equal bytes alone would not reveal a field that is never written, since it would be absent
    // from both. For that reason the fields are also compared with the values set above.
    QCOMPARE(nbqSerialize(busRead), busBytes);
    QCOMPARE(busRead.name, bus.name);
    QCOMPARE(busRead.io_classes, bus.io_classes);
    QCOMPARE(busRead.properties, bus.properties);
    // Checks the picture with alpha 100, so a format without transparency would be noticed.
    QCOMPARE(busRead.image_endpoint.pixelColor(1, 1).rgba(), QColor(0, 0, 255, 100).rgba());

    BlockType device;
    device.id = 12;
    device.name = QStringLiteral("Relay 8");
    device.description = QStringLiteral("eight relays");
    device.vendor_id = 2;
    device.vendor_name = QStringLiteral("Acme");
    device.vendor_desc = QStringLiteral("vendor text");
    device.group_id = -1;
    device.group_name = QStringLiteral("Outputs");
    device.group_desc = QStringLiteral("group text");
    device.block_plugin = QStringLiteral("Probe");
    device.script_plugin = QStringLiteral("Script");
    device.gateway_plugin = QStringLiteral("Gate");
    device.packet_plugin = QStringLiteral("HexLang");
    device.properties.addProperty(QStringLiteral("address"), 17, QStringLiteral("bus address"));
    // One pin is configured through the plug-in helper and a second by hand, so the stored map
    // holds both what a plug-in would write and a plain property.
    TQPluginBaseBlock::configurePin(device, QStringLiteral("bus"), QStringLiteral("RS-485"),
                                    QStringLiteral("HexLang"));
    device.pins_properties[QStringLiteral("aux")].addProperty(QStringLiteral("device"), QStringLiteral("x"));
    device.object = sampleObject();
    device.flags = TQL::Gateway | TQL::AlwaysConnected;
    device.width = 200;
    device.height = 90.5;
    device.pins_margin = 15;
    device.color = QColor(0x80, 0x40, 0x20, 0x10);
    BlockItem drawing;
    drawing.addPin(Qt::AlignLeft, 4, QStringLiteral("bus"));
    // The model is an opaque block of bytes to the record, and it must return unchanged.
    device.model = drawing.saveModel();
    const QByteArray deviceBytes = nbqSerialize(device);
    const BlockType deviceRead = readDevice(deviceBytes, &ok);
    QVERIFY(ok);
    QCOMPARE(nbqSerialize(deviceRead), deviceBytes);
    QCOMPARE(deviceRead.pins_properties, device.pins_properties);
    QCOMPARE(objectBytes(deviceRead.object), objectBytes(device.object));
    const TQL::Object relay = deviceRead.object.object(QStringLiteral("relay_%n"));
    // value() yields a default for an absent key or index, so a lost command shows as a wrong
    // plug-in id and not as a crash.
    QCOMPARE(relay.commands.value(QStringLiteral("on")).pluginCommands.value(0).pluginId, 0x1234u);
    QCOMPARE(deviceRead.flags, 20u);
    QCOMPARE(deviceRead.model, device.model);
    // Chunk 16 holds the object exactly as server data files carry it.
    QCOMPARE(chunksOf(deviceBytes).at(15).second, objectBlock(device.object));
}

void tst_DatabaseRecords::emptyObjectBlock()
{
    // Starts from a filled object so that the other chunks form a normal record, then replaces
    // chunk 16, at index 15, with a block of length zero. Such a block must read as a default
    // object with no property, child or command.
    BlockType filled;
    filled.object = sampleObject();
    Chunks chunks = chunksOf(nbqSerialize(filled));
    chunks[15].second = QByteArray::fromHex("00000000");
    const BlockType read = readDevice(record(chunks));
    QVERIFY(read.object.comment.isEmpty());
    QVERIFY(read.object.text.isEmpty());
    QVERIFY(read.object.properties.isEmpty());
    QVERIFY(read.object.children.isEmpty());
    QVERIFY(read.object.commands.isEmpty());
    QCOMPARE(read.object.pluginId, 0u);
}

void tst_DatabaseRecords::damagedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<int>("id");  // as far as it reads
    QTest::addColumn<QString>("name");
    // Envelope and chunk stream as raw hex: 32-bit length, 0x82, chunks.
    const auto raw = [](const char *inner) {
        // The argument holds just the block's content. The length in front is added by the stream
        // and is therefore always correct, which leaves the damage inside the block.
        const QByteArray bytes = QByteArray::fromHex(inner);
        NBBinaryStream<> s;
        s << bytes;
        return QByteArray(s.data());
    };
    // The length announces 255 bytes, but three follow, so no chunk is read and the id stays 0.
    QTest::newRow("block length past the end")
        << QByteArray::fromHex("ff000000820104") << true << 0 << QString();
    // A block this short does not count as damaged: reading succeeds and every field keeps its
    // default.
    QTest::newRow("block of three bytes") << raw("820100") << false << 0 << QString();
    // The chunk behind the marker is well formed and would set the id to 9. An id of 0 therefore
    // shows that a block with 0x81 in place of 0x82 is not read any further.
    QTest::newRow("no version marker") << raw("81010409000000") << true << 0 << QString();
    // Chunk 1 is complete and gives the id 9. Chunk 2 then claims 0x20, that is 32 bytes, with two
    // left, so the name stays empty.
    QTest::newRow("chunk length past the end") << raw("8201040900000002200000") << true << 9 << QString();
    // Two bytes where four are expected: what is there is still used, lowest byte first, giving
    // 0x0109. The error is reported, yet chunk 2 is read as usual, so damage in one payload does
    // not affect the next chunk.
    QTest::newRow("short id payload")
        << record({{1, QByteArray("\x09\x01", 2)}, {2, payload(QStringLiteral("ok"))}}) << true << 0x0109
        << QStringLiteral("ok");
    // The text claims far more characters than its two remaining bytes could hold. The name stays
    // empty, while the id read before it is kept.
    QTest::newRow("text count past its payload")
        << record({{1, payload(qint32(9))}, {2, QByteArray::fromHex("ffffff7f4100")}}) << true << 9
        << QString();
}

// The same bytes go through both readers, as ids and names share their chunk numbers. Width and
// height are not in any of the records, so their defaults show that damage does not spill into
// other fields.
void tst_DatabaseRecords::damagedRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, damaged);
    QFETCH(int, id);
    QFETCH(QString, name);
    bool ok = true;
    const BusType bus = readBus(bytes, &ok);
    QCOMPARE(ok, !damaged);
    QCOMPARE(bus.id, id);
    QCOMPARE(bus.name, name);
    QCOMPARE(bus.width, 2.0);
    ok = true;
    const BlockType device = readDevice(bytes, &ok);
    QCOMPARE(ok, !damaged);
    QCOMPARE(device.id, id);
    QCOMPARE(device.name, name);
    QCOMPARE(device.height, 160.0);
}

void tst_DatabaseRecords::databaseInfo()
{
    const QByteArray bytes = nbqSerialize(DatabaseInfo());
    // Read from the left: 07000000 is the block length, 82 the marker, 01 the chunk id, 04 the
    // payload length and 01000000 the version, 1. Four bytes of length and seven of content make
    // eleven.
    QCOMPARE(bytes.toHex(), QByteArray("0700000082010401000000"));
    DatabaseInfo read;
    // A new DatabaseInfo already has version 1, so it is set to 0 first; otherwise the check below
    // would pass even if nothing were read.
    read.version = 0;
    NBBinaryStream<> s(bytes);
    s >> read;
    QCOMPARE(read.version, 1);
}

void tst_DatabaseRecords::textVariables()
{
    BlockType type;
    type.prepare();
    // QMap returns its keys sorted, so this list has to stay in alphabetical order. A default
    // record already gets all of the keys, with zeros and empty texts as values.
    const QStringList keys{"block_desc",     "block_flags", "block_id",  "block_name", "block_plugin",
                           "gateway_plugin", "group_desc",  "group_id",  "group_name", "packet_plugin",
                           "script_plugin",  "vendor_desc", "vendor_id", "vendor_name"};
    QCOMPARE(type.text_variables.keys(), keys);
    // The ids must be stored as numbers and not as text; the flags, checked after the loop, are
    // unsigned.
    for (const char *number : {"block_id", "vendor_id", "group_id"}) {
        QCOMPARE(type.text_variables.value(number).userType(), int(QMetaType::Int));
        QCOMPARE(type.text_variables.value(number).toInt(), 0);
    }
    QCOMPARE(type.text_variables.value("block_flags").userType(), int(QMetaType::UInt));
    for (const QString &key : keys)
        if (type.text_variables.value(key).userType() == QMetaType::QString)
            QVERIFY(type.text_variables.value(key).toString().isEmpty());

    type.id = 31;
    type.name = QStringLiteral("Relay");
    type.vendor_name = QStringLiteral("Acme");
    type.flags = TQL::Gateway | TQL::AlwaysConnected;
    // A key that prepare() does not know. It must survive, which means that prepare() updates the
    // map and does not clear it first.
    type.text_variables.insert(QStringLiteral("own"), QStringLiteral("kept"));
    type.prepare();
    const QMap<QString, QVariant> once = type.text_variables;
    // A second call with unchanged fields must change nothing, so callers may run prepare() as
    // often as they like.
    type.prepare();
    QCOMPARE(type.text_variables, once);
    // The fourteen standard keys plus "own".
    QCOMPARE(once.size(), 15);
    QCOMPARE(once.value("own").toString(), QStringLiteral("kept"));
    QCOMPARE(once.value("block_flags"), QVariant(20u));
    QCOMPARE(once.value("block_flags").toString(), QStringLiteral("20"));
    QCOMPARE(once.value("block_id").toString(), QStringLiteral("31"));
    QCOMPARE(once.value("vendor_name").toString(), QStringLiteral("Acme"));
    QCOMPARE(once.value("block_plugin").toString(), QString());
}

void tst_DatabaseRecords::textVariablesNotStored()
{
    BlockType type;
    type.name = QStringLiteral("Relay");
    type.prepare();
    const QByteArray bytes = nbqSerialize(type);
    // Compares a prepared record with one that never was. Equal bytes show that the text variables
    // leave no trace in the file, so after reading they are empty until prepare() is called again.
    QCOMPARE(bytes, nbqSerialize([] {
                 BlockType t;
                 t.name = QStringLiteral("Relay");
                 return t;
             }()));
    QVERIFY(nbqDeserialize<BlockType>(bytes).text_variables.isEmpty());
}

QTEST_MAIN(tst_DatabaseRecords)
#include "tst_databaserecords.moc"
