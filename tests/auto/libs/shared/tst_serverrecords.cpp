// The records a server sends administrators (log 111, lists 112, parameters
// 113 and 114, script errors 115): their bytes, which the project designer
// reads, and damaged input.

#include <neb/nbbinarystream.h>
#include <neb/nbchunkstream.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <QtTest>

namespace {

// Serialises a record through its stream operator. Together with read() it gives the round trips,
// and its result can be taken apart by chunkPayload().
template <class T>
QByteArray bytes(const T &value)
{
    NBBinaryStream<> s;
    s << value;
    return s.data();
}

template <class T>
T read(const QByteArray &data, bool *ok = nullptr)
{
    // On damaged input the value keeps whatever the stream operator left in it, which is why the
    // short-body test also checks the fields. ok is optional and reports the error state of the
    // stream after the read.
    T value;
    NBBinaryStream<> s(data);
    s >> value;
    if (ok)
        *ok = !s.hasError();
    return value;
}

// The payload of one chunk of a record written on a binary stream.
QByteArray chunkPayload(const QByteArray &record, quint32 id)
{
    // A record is one length-prefixed block, and the chunks lie inside it. read() gives the id of
    // the next chunk and 0 at the end, so id 0 cannot be searched for. A chunk that is absent and
    // one with no payload both give an empty array.
    NBBinaryStream<> s(record);
    QByteArray block;
    s >> block;
    NBChunkStream chunks(block);
    while (const quint32 got = chunks.read())
        if (got == id)
            return chunks.payload();
    return QByteArray();
}

}  // namespace

class tst_ServerRecords : public QObject
{
    Q_OBJECT

private slots:
    void logEntryBytes();
    void roundTrips();
    void emptyLists();
    void parameterWithIdOnly();
    void parameterFromShortBody_data();
    void parameterFromShortBody();
    void forgedListCount();
};

void tst_ServerRecords::logEntryBytes()
{
    // Each part of the time is a 32-bit little-endian number: 2024 is 0x7e8, stored as e8070000,
    // and the 250 milliseconds are fa000000. The text is a count of characters, 3, followed by
    // UTF-16 units of two bytes each.
    const LogEntry entry{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250)), QStringLiteral("abc"), 2};
    const QByteArray record = bytes(entry);
    QCOMPARE(chunkPayload(record, 1), QByteArray::fromHex("e8070000 03000000 05000000 0e000000 07000000"
                                                          "09000000 fa000000"));
    QCOMPARE(chunkPayload(record, 2), QByteArray::fromHex("03000000 610062006300"));
    QCOMPARE(chunkPayload(record, 3), QByteArray::fromHex("02000000"));
}

void tst_ServerRecords::roundTrips()
{
    PacketServerLog log;
    log.entries = {{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)), QStringLiteral("Loaded form"), 1},
                   {QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 7)), QStringLiteral("rcv: 3 bytes"), 5}};
    QCOMPARE(read<PacketServerLog>(bytes(log)).entries, log.entries);

    PacketServerLists lists;
    ServerClientInfo client;
    // Has the highest of its 32 bits set, so it must not be narrowed or clipped to the positive
    // signed range.
    client.id = 0xdeadbeef;
    client.role = TQServer::RoleAdmin;
    client.hostname = QStringLiteral("tools");
    lists.clients = {client};
    // 1700000000123 does not fit in 32 bits, so the time stamp has to travel as 64 bits. The
    // second row covers zeros.
    lists.variables = {{QStringLiteral("t"), QStringLiteral("7 d"), 1700000000123ull, 21.5},
                       {QStringLiteral("never"), QStringLiteral("inf"), 0, 0}};
    ServerDeviceInfo device;
    device.type = QStringLiteral("NBSerial");
    device.path = QStringLiteral("/dev/ttyS0");
    device.mode = 3;
    lists.devices = {device};
    const PacketServerLists back = read<PacketServerLists>(bytes(lists));
    QCOMPARE(back.clients, lists.clients);
    QCOMPARE(back.variables, lists.variables);
    QCOMPARE(back.devices, lists.devices);
    // 21.5 is 1.34375 times 16, as a double 0x4035800000000000, here with the lowest byte first.
    QCOMPARE(chunkPayload(bytes(lists.variables.at(0)), 4), QByteArray::fromHex("0000000000803540"));

    const PacketParameters parameters{{{1, QStringLiteral("Log IO"), QVariant(false)}}};
    const PacketParameters readBack = read<PacketParameters>(bytes(parameters));
    QCOMPARE(readBack.parameters.size(), 1);
    QCOMPARE(readBack.parameters.at(0).id, 1);
    QCOMPARE(readBack.parameters.at(0).name, QStringLiteral("Log IO"));
    QCOMPARE(readBack.parameters.at(0).value, QVariant(false));

    const PacketScriptError error{QStringLiteral("TypeError"), QStringLiteral("f@main.qs:3"),
                                  QStringLiteral("main.qs"), 3, QStringLiteral("Plant")};
    const PacketScriptError e = read<PacketScriptError>(bytes(error));
    QCOMPARE(e.message, error.message);
    QCOMPARE(e.stack, error.stack);
    QCOMPARE(e.file, error.file);
    QCOMPARE(e.line, 3);
    QCOMPARE(e.projectName, error.projectName);
}

void tst_ServerRecords::emptyLists()
{
    // A server without clients, variables and devices: three counts of 0.
    const QByteArray record = bytes(PacketServerLists());
    // Comparing with four zero bytes also shows that each chunk is present, since a missing one
    // would read as an empty array.
    for (quint32 id : {10u, 11u, 12u})
        QCOMPARE(chunkPayload(record, id), QByteArray(4, 0));
}

void tst_ServerRecords::parameterWithIdOnly()
{
    // Built by hand with the id chunk alone and then wrapped as a byte array, the block form that
    // a record reader expects. Missing name and value chunks are no error and leave the fields at
    // their defaults.
    NBChunkStream chunks;
    chunks << NBChunkStream::ChunkConst<qint32>(10, 7);
    NBBinaryStream<> s;
    s << QByteArray(chunks.data());
    bool ok = false;
    const PacketParameter p = read<PacketParameter>(s.data(), &ok);
    QVERIFY(ok);
    QCOMPARE(p.id, 7);
    QVERIFY(p.name.isEmpty());
    QVERIFY(!p.value.isValid());
}

void tst_ServerRecords::parameterFromShortBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    // Too short for the four-byte length itself. The next row has a whole length, 255, but only
    // one byte behind it.
    QTest::newRow("three bytes") << QByteArray::fromHex("050000");
    QTest::newRow("length beyond the data") << QByteArray::fromHex("ff000000 82");
}

void tst_ServerRecords::parameterFromShortBody()
{
    QFETCH(QByteArray, body);
    // Starts as true, so the check below passes only if the read itself reports the error.
    bool ok = true;
    const PacketParameter p = read<PacketParameter>(body, &ok);
    QVERIFY(!ok);
    QCOMPARE(p.id, 0);
    QVERIFY(!p.value.isValid());
}

void tst_ServerRecords::forgedListCount()
{
    // A list that claims far more entries than the bytes hold reads empty.
    NBChunkStream chunks;
    // Little-endian 0x7fffffff, a count of 2147483647 entries with no entry behind it.
    chunks.appendChunk(10, QByteArray::fromHex("ffffff7f"));
    NBBinaryStream<> s;
    s << QByteArray(chunks.data());
    const PacketServerLog log = read<PacketServerLog>(s.data());
    QVERIFY(log.entries.isEmpty());
}

QTEST_MAIN(tst_ServerRecords)
#include "tst_serverrecords.moc"
