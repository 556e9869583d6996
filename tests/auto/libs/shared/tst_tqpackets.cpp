/*
 * Pins the byte form in which peers exchange their records, and the small conversions around it.
 * Values go through an in-memory stream and come back for comparison, or are matched against bytes
 * written out by hand. A record is a 4-byte little-endian count, the marker 0x82 and a run of
 * chunks made of id, length and payload. Much of the code forges such bytes to show which damage
 * fails a whole record, leaving the default value and an error flag, and which costs a single
 * field. The tests share helper functions but no state.
 */
#include <QtTest>

#include <neb/nbchunkstream.h>
#include <neb/nbiodevice.h>
#include <neb/nbsysteminfo.h>
#include <neb/nbvariant.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <memory>

class tst_TQPackets : public QObject
{
    Q_OBJECT
private slots:
    void makeHeader();
    void takeHeader_data();
    void takeHeader();
    void byteForm();
    void roundTrips();
    void identificationChunkOrder();
    void identificationPartial();
    void unknownChunksIgnored_data();
    void unknownChunksIgnored();
    void damagedRecords_data();
    void damagedRecords();
    void forgedFieldCounts_data();
    void forgedFieldCounts();
    void forgedListCount();
    void serverInfoValidity();
    void serverInfoByteArray();
    void addressTexts();
    void messages();
    void dateTimeKeepsMilliseconds();
    void serverDevice();
    void makeLocal();
    void osByName_data();
    void osByName();
    void hostTypes();
    void enumsKnownByName();
    void recordsInVariants();
};

namespace {

template <class T>
QByteArray bytesOf(const T &value)
{
    NBBinaryStream<> s;
    s << value;
    return s.data();
}

// The value is returned even after a failed read, so callers can check both the error flag and
// what the read left behind.
template <class T>
T readBack(const QByteArray &bytes, bool *error = nullptr)
{
    NBBinaryStream<> s(bytes);
    T value;
    s >> value;
    if (error)
        *error = s.hasError();
    return value;
}

// A record's bytes with one more chunk at the end of its chunk stream.
QByteArray withExtraChunk(const QByteArray &record, quint32 id, const QByteArray &payload)
{
    NBChunkStream chunks;
    chunks.appendChunk(id, payload);
    QByteArray body = record.mid(4) + chunks.data().mid(1);  // one 0x82 only
    // Writing the body as a byte array puts a fresh count in front, replacing the one mid(4)
    // removed. With a 4-byte payload under id 13 the count grows by 6: id, length and payload.
    NBBinaryStream<> s;
    s << body;
    return s.data();
}

// Sets a value for each of the eleven chunks an identification is written as, so a field lost or
// swapped on the way breaks the comparison in the round trips.
PacketIdentification sampleIdentification()
{
    PacketIdentification id;
    id.networkVersion = 1;
    id.syncVersion = 3;
    id.os = TQPlatform::Android;
    id.role = TQServer::RoleAdmin;
    id.machineID = 0xdeadbeef;
    id.osVersion = NBString(QStringLiteral("Android 13"));
    id.arch = NBString(QStringLiteral("arm64"));
    id.hostname = NBString(QString::fromUtf8("пульт-1"));
    id.version = NBString(QStringLiteral("1.1.5"));
    // The length is given because the data starts with a zero byte; taken as a C string it would
    // be empty.
    id.passwordHash = NBByteArray(QByteArray("\x00\x01\xfe\xff", 4));
    id.hashes.formHash = 0x01020304;
    id.hashes.resourcesHash = 0xa0b0c0d0;
    return id;
}

PacketServerInfo sampleServerInfo()
{
    PacketServerInfo info;
    info.identification = sampleIdentification();
    info.identification.role = TQServer::RoleNone;
    info.addressText = NBString(QStringLiteral("relay.example:13600@house"));
    info.projectName = NBString(QStringLiteral("Villa"));
    info.channelType = TQNetworkTypes::Cloud;
    info.address.type = TQNetworkTypes::Cloud;
    info.address.host = QStringLiteral("relay.example");
    info.address.cloudName = QStringLiteral("house");
    info.address.port = 13600;
    return info;
}

// A failed check returns from this helper only, so the calling test goes on to its next record;
// the text in what tells which one failed.
template <class T>
void checkRoundTrip(const T &value, const char *what)
{
    bool error = true;
    const T back = readBack<T>(bytesOf(value), &error);
    QVERIFY2(!error, what);
    QVERIFY2(back == value, what);
}

}  // namespace

void tst_TQPackets::makeHeader()
{
    // Four bytes, lowest first: 13 is 0d 00 00 00, and -2 is written in two's complement as fe ff
    // ff ff.
    QCOMPARE(QByteArray(TQNetworkTypes::makeHeader(13)), QByteArray::fromHex("0d000000"));
    QCOMPARE(QByteArray(TQNetworkTypes::makeHeader(-2)), QByteArray::fromHex("feffffff"));
    QCOMPARE(QByteArray(TQNetworkTypes::makeHeader(0x01020304)), QByteArray::fromHex("04030201"));
}

void tst_TQPackets::takeHeader_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("exactly 4 bytes") << QByteArray::fromHex("0d000000") << 13 << QByteArray();
    QTest::newRow("with body") << QByteArray::fromHex("6f000000aabb") << 111 << QByteArray::fromHex("aabb");
    // Too short for a header: the result is -1 and the three bytes stay where they are.
    QTest::newRow("3 bytes") << QByteArray::fromHex("0d0000") << -1 << QByteArray::fromHex("0d0000");
    QTest::newRow("empty") << QByteArray() << -1 << QByteArray();
}

void tst_TQPackets::takeHeader()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, id);
    QFETCH(QByteArray, rest);
    // takeHeader() cuts the id off the payload itself, so the remainder is compared after the
    // call.
    QCOMPARE(TQNetworkTypes::takeHeader(payload), id);
    QCOMPARE(payload, rest);
}

void tst_TQPackets::byteForm()
{
    // Peers of every version read these bytes: the record form is fixed.
    ServerAddress address;
    address.type = TQNetworkTypes::TCP;
    address.host = QStringLiteral("h");
    address.port = 13361;
    // The count 0x19 is 25: marker 1, type 2 + 4, host 2 + 6, cloud name 2 + 4, port 2 + 2. The
    // text h is a character count of 1 and the UTF-16 unit 68 00, an empty text is just a count of
    // 0, and port 13361 is 0x3431, so 31 34 in two bytes.
    QCOMPARE(bytesOf(address).toHex(), QByteArray("19000000"
                                                  "82"
                                                  "0104"
                                                  "01000000"
                                                  "0206"
                                                  "01000000"
                                                  "6800"
                                                  "0304"
                                                  "00000000"
                                                  "0402"
                                                  "3134"));

    PacketHashes hashes;
    hashes.formHash = 1;
    hashes.resourcesHash = 0x11223344;
    QCOMPARE(bytesOf(hashes).toHex(), QByteArray("0d000000"
                                                 "82"
                                                 "0104"
                                                 "01000000"
                                                 "0204"
                                                 "44332211"));
}

void tst_TQPackets::roundTrips()
{
    checkRoundTrip(PacketHashes(), "default hashes");
    checkRoundTrip(sampleIdentification(), "identification");
    checkRoundTrip(PacketIdentification(), "default identification");
    checkRoundTrip(sampleServerInfo(), "server info");
    checkRoundTrip(PacketServerInfo(), "default server info");
    checkRoundTrip(sampleServerInfo().address, "address");

    // Milliseconds other than zero would show up a time cut to whole seconds.
    const QDateTime when(QDate(2023, 11, 28), QTime(13, 17, 5, 987));
    checkRoundTrip(PacketMessage(2, NBString(QStringLiteral("Door open")), NBDateTime(when)), "message");
    checkRoundTrip(PacketMessage(), "default message");

    ServerDevice device;
    device.names = QStringList{QStringLiteral("dali"), QStringLiteral("bus 1")};
    device.fullPath = NBString(QStringLiteral("ser:///dev/ttyUSB0:9600:8:N:1"));
    checkRoundTrip(device, "device");

    ServerClientInfo client;
    client.id = 77;
    client.channelType = TQNetworkTypes::TCP;
    client.role = TQServer::RoleGui;
    client.os = TQPlatform::Linux;
    client.osVersion = QStringLiteral("Debian 12");
    client.arch = QStringLiteral("x86_64");
    client.hostname = QStringLiteral("panel");
    client.ip = QStringLiteral("10.0.0.7");
    client.connectedTime = when;
    // Needs more than 32 bits, so a counter narrowed on the way would not compare equal.
    client.bytesSent = 0x1122334455667788ull;
    client.bytesReceived = 5;
    client.sendSpeed = QStringLiteral("1.5 KB/s");
    client.receiveSpeed = QStringLiteral("12 B/s");
    checkRoundTrip(client, "client info");

    ServerDeviceInfo info;
    info.type = QStringLiteral("NBSerial");
    info.path = QStringLiteral("/dev/ttyS0");
    info.mode = 3;
    info.bytesSent = 10;
    info.bytesReceived = 20;
    info.sendSpeed = QStringLiteral("1 B/s");
    info.receiveSpeed = QStringLiteral("2 B/s");
    checkRoundTrip(info, "device info");

    // Lists of records: a count, then each record.
    const QVector<ServerClientInfo> clients{client, ServerClientInfo()};
    // A default record after the filled one shows that reading resumes at the right byte once the
    // first is done.
    checkRoundTrip(clients, "client list");
}

void tst_TQPackets::identificationChunkOrder()
{
    const QByteArray bytes = bytesOf(sampleIdentification());
    NBBinaryStream<> s(bytes);
    quint32 count = 0;
    s >> count;
    // The count leaves out its own four bytes.
    QCOMPARE(int(count), bytes.size() - 4);
    QCOMPARE(quint8(bytes.at(4)), quint8(0x82));
    NBChunkStream chunks(bytes.mid(4));
    QList<quint32> ids;
    // read() gives 0 when no chunk is left, which ends the loop.
    while (const quint32 id = chunks.read())
        ids << id;
    // Chunk 20 sits between 13 and 14: the order is that of writing, not of the numbers, and must
    // stay so for the bytes to remain the same.
    QCOMPARE(ids, (QList<quint32>{10, 11, 12, 13, 20, 14, 15, 16, 17, 18, 19}));
}

void tst_TQPackets::identificationPartial()
{
    NBChunkStream chunks;
    // Just the two version numbers. Chunks that are absent leave their fields at the defaults and
    // are no error.
    chunks << NBChunkStream::ChunkConst(10, qint32(1)) << NBChunkStream::ChunkConst(11, qint32(3));
    NBBinaryStream<> s;
    s << QByteArray(chunks.data());
    bool error = true;
    const PacketIdentification id = readBack<PacketIdentification>(s.data(), &error);
    QVERIFY(!error);
    QCOMPARE(id.networkVersion, 1);
    QCOMPARE(id.syncVersion, 3);
    QCOMPARE(id.os, 0);
    QVERIFY(id.osVersion.isEmpty());
    QVERIFY(id.hostname.isEmpty());
    QVERIFY(id.passwordHash.isEmpty());
    QCOMPARE(id.hashes, PacketHashes());
}

void tst_TQPackets::unknownChunksIgnored_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("payload");
    // Id 13 is in use inside an identification, but ids belong to their record type, so at the
    // level of the server info it is unknown.
    QTest::newRow("chunk 13") << 13u << QByteArray::fromHex("05000000");
    QTest::newRow("chunk 99") << 99u << QByteArray("anything a newer peer adds");
    QTest::newRow("empty chunk 1000") << 1000u << QByteArray();
}

void tst_TQPackets::unknownChunksIgnored()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, payload);
    const PacketServerInfo info = sampleServerInfo();
    bool error = true;
    const PacketServerInfo back =
        readBack<PacketServerInfo>(withExtraChunk(bytesOf(info), id, payload), &error);
    QVERIFY(!error);
    QCOMPARE(back, info);
}

void tst_TQPackets::damagedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = bytesOf(sampleServerInfo());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("count cut") << QByteArray::fromHex("0500");
    // Only the count is false: mid(5) keeps the original bytes after its count and marker.
    QTest::newRow("forged count") << QByteArray::fromHex("ffffffff"
                                                         "82")
                                         + good.mid(5);
    // The count now promises one byte more than there is.
    QTest::newRow("count past end") << good.left(good.size() - 1);
    // Count 7 is right for marker, id, length and four payload bytes, so the marker 81 is the only
    // error.
    QTest::newRow("wrong marker") << QByteArray::fromHex("07000000"
                                                         "81"
                                                         "0a04"
                                                         "01000000");
    // The chunk claims 0x7f, that is 127 bytes, where four are left.
    QTest::newRow("chunk length past end") << QByteArray::fromHex("07000000"
                                                                  "82"
                                                                  "0a7f"
                                                                  "01000000");
    // The count 9 matches the bytes given; the damage is in the length of chunk 0b.
    QTest::newRow("forged chunk length") << QByteArray::fromHex("09000000"
                                                                "82"
                                                                "0bffffffff0f"
                                                                "0000");
}

void tst_TQPackets::damagedRecords()
{
    QFETCH(QByteArray, bytes);
    bool error = false;
    const PacketServerInfo info = readBack<PacketServerInfo>(bytes, &error);
    QVERIFY(error);
    // A damaged record is dropped whole: fields that came before the damage, as in the row that
    // lacks just its last byte, must not remain.
    QCOMPARE(info, PacketServerInfo());
    QVERIFY(!info.isValid());

    const PacketIdentification id = readBack<PacketIdentification>(bytes, &error);
    QVERIFY(error);
    QCOMPARE(id, PacketIdentification());
}

void tst_TQPackets::forgedFieldCounts_data()
{
    // A well-formed record whose chunk 16 (host name) holds a damaged text:
    // only that field is lost, and nothing is allocated from the count.
    QTest::addColumn<QByteArray>("payload");
    // Announces 0x7fffffff characters with a single 2-byte character present.
    QTest::newRow("count over the payload") << QByteArray::fromHex("ffffff7f"
                                                                   "4100");
    QTest::newRow("negative count") << QByteArray::fromHex("ffffffff"
                                                           "4100");
    // One character needs two bytes, and there is one.
    QTest::newRow("odd byte") << QByteArray::fromHex("01000000"
                                                     "41");
    QTest::newRow("count cut") << QByteArray::fromHex("0100");
}

void tst_TQPackets::forgedFieldCounts()
{
    QFETCH(QByteArray, payload);
    NBChunkStream chunks;
    // Intact chunks before and after the damaged one show that reading goes on at the next chunk,
    // whose place follows from the chunk length and not from the forged text count.
    chunks << NBChunkStream::ChunkConst(12, qint32(TQPlatform::Linux));
    chunks.appendChunk(16, payload);
    chunks << NBChunkStream::ChunkConst(17, NBString(QStringLiteral("1.1.5")));
    NBBinaryStream<> s;
    s << QByteArray(chunks.data());
    bool error = true;
    const PacketIdentification id = readBack<PacketIdentification>(s.data(), &error);
    QVERIFY(!error);
    QCOMPARE(id.os, int(TQPlatform::Linux));
    QVERIFY(id.hostname.isEmpty());
    QCOMPARE(QString(id.version), QStringLiteral("1.1.5"));

    // The same damage in a string list.
    NBChunkStream device;
    // Chunk 10 holds the names of a device, so the same bytes are now read as the count of a list.
    device.appendChunk(10, payload);
    device << NBChunkStream::ChunkConst(11, NBString(QStringLiteral("file:///x")));
    NBBinaryStream<> d;
    d << QByteArray(device.data());
    const ServerDevice back = readBack<ServerDevice>(d.data(), &error);
    QVERIFY(!error);
    QVERIFY(back.names.isEmpty());
    QCOMPARE(QString(back.fullPath), QStringLiteral("file:///x"));
}

void tst_TQPackets::forgedListCount()
{
    // A list of records whose count promises more than the data holds.
    QByteArray bytes = QByteArray::fromHex("ffffffff") + bytesOf(ServerDeviceInfo());
    bool error = false;
    const QVector<ServerDeviceInfo> list = readBack<QVector<ServerDeviceInfo>>(bytes, &error);
    QVERIFY(error);
    QVERIFY(list.isEmpty());

    // Two records promised, one complete record present: the list comes back empty, not with the
    // one that could be read.
    bytes = QByteArray::fromHex("02000000") + bytesOf(ServerDeviceInfo());
    const QVector<ServerDeviceInfo> cut = readBack<QVector<ServerDeviceInfo>>(bytes, &error);
    QVERIFY(error);
    QVERIFY(cut.isEmpty());
}

void tst_TQPackets::serverInfoValidity()
{
    PacketServerInfo info;
    QVERIFY(!info.isValid());
    // Setting the OS number is enough to make the record valid; a default record has 0 there.
    info.identification.os = TQPlatform::Linux;
    QVERIFY(info.isValid());
}

void tst_TQPackets::serverInfoByteArray()
{
    const PacketServerInfo info = sampleServerInfo();
    const QByteArray bytes = info.toByteArray();
    QCOMPARE(bytes, bytesOf(info));
    bool ok = false;
    QCOMPARE(PacketServerInfo::fromByteArray(bytes, &ok), info);
    QVERIFY(ok);
    // Ten bytes hold the count, the marker and a little of the first chunk, so the count runs past
    // the end.
    QCOMPARE(PacketServerInfo::fromByteArray(bytes.left(10), &ok), PacketServerInfo());
    QVERIFY(!ok);
    QCOMPARE(PacketServerInfo::fromByteArray(QByteArray(), &ok), PacketServerInfo());
    QVERIFY(!ok);
}

void tst_TQPackets::addressTexts()
{
    ServerAddress tcp;
    tcp.type = TQNetworkTypes::TCP;
    tcp.host = QStringLiteral("10.0.0.5");
    tcp.port = 13361;
    QCOMPARE(QString(tcp.ipAddress()), QStringLiteral("10.0.0.5:13361"));
    QCOMPARE(QString(tcp.fullAddress()), QStringLiteral("10.0.0.5:13361"));
    QCOMPARE(tcp.hash(), NBString::hash(QStringLiteral("10.0.0.5:13361")));

    // The copy keeps the type TCP: the @abc suffix depends on the cloud name being set, not on the
    // type. The hash takes the cloud name in as well, so the two addresses differ.
    ServerAddress cloud = tcp;
    cloud.cloudName = QStringLiteral("abc");
    QCOMPARE(QString(cloud.ipAddress()), QStringLiteral("10.0.0.5:13361"));
    QCOMPARE(QString(cloud.fullAddress()), QStringLiteral("10.0.0.5:13361@abc"));
    QVERIFY(cloud.hash() != tcp.hash());

    QCOMPARE(QString(ServerAddress().ipAddress()), QStringLiteral(":0"));
}

void tst_TQPackets::messages()
{
    QVERIFY(!PacketMessage().isValid());
    QCOMPARE(PacketMessage().type, -1);
    // Only the default type -1 means no message here; 0 is already a valid type.
    QVERIFY(PacketMessage(0).isValid());

    // A message record without its type chunk still means "no message".
    NBChunkStream chunks;
    // Chunk 11 is the text. The type has to stay at -1 and not fall to 0, which would make the
    // message valid.
    chunks << NBChunkStream::ChunkConst(11, NBString(QStringLiteral("text")));
    NBBinaryStream<> s;
    s << QByteArray(chunks.data());
    const PacketMessage m = readBack<PacketMessage>(s.data());
    QCOMPARE(m.type, -1);
    QCOMPARE(QString(m.text), QStringLiteral("text"));
}

void tst_TQPackets::dateTimeKeepsMilliseconds()
{
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 999));
    const PacketMessage m(1, NBString(), NBDateTime(when));
    QCOMPARE(readBack<PacketMessage>(bytesOf(m)).time.toQDateTime(), when);

    ServerClientInfo client;
    // 999 - 998 leaves 1 ms, the small end of the range, where the message above tested the large
    // one.
    client.connectedTime = when.addMSecs(-998);
    QCOMPARE(readBack<ServerClientInfo>(bytesOf(client)).connectedTime, client.connectedTime);
    QCOMPARE(readBack<ServerClientInfo>(bytesOf(client)).connectedTime.time().msec(), 1);
}

void tst_TQPackets::serverDevice()
{
    // A null device is allowed: the names are kept and the path stays empty.
    const ServerDevice none(nullptr, QStringList{QStringLiteral("a")});
    QCOMPARE(none.names, QStringList{QStringLiteral("a")});
    QVERIFY(none.fullPath.isEmpty());

    std::unique_ptr<NBIODevice> file(NBIODevice::createFromFullPath(QStringLiteral("file:///tmp/x")));
    QVERIFY(file);
    const ServerDevice given(file.get(), QStringList{QStringLiteral("log")});
    QCOMPARE(QString(given.fullPath), file->constructFullPath());
}

void tst_TQPackets::makeLocal()
{
    const PacketIdentification id = PacketIdentification::makeLocal(TQServer::RoleAdmin, 1, 3);
    QCOMPARE(id.role, int(TQServer::RoleAdmin));
    QCOMPARE(id.networkVersion, 1);
    QCOMPARE(id.syncVersion, 3);
    QCOMPARE(id.os, int(thisOS()));
    QCOMPARE(id.arch, thisArch());
    // A literal, so it has to change together with the program's version.
    QCOMPARE(QString(id.version), QStringLiteral("1.1.5"));
    QCOMPARE(id.machineID, NBSystemInfo::machineID());
    QCOMPARE(QString(id.osVersion), NBSystemInfo::osVersion());
    QCOMPARE(QString(id.hostname), NBSystemInfo::hostName());
    // makeLocal() leaves the password hash and the two resource hashes at their defaults; a caller
    // that needs them has to set them afterwards.
    QVERIFY(id.passwordHash.isEmpty());
    QCOMPARE(id.hashes, PacketHashes());
}

void tst_TQPackets::osByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("os");
    // Blanks at the ends and letter case are ignored, and names may share a number: Darwin and
    // MacOS are both 6, iPhone and ios both 7.
    QTest::newRow("Darwin with blanks") << " Darwin " << 6;
    QTest::newRow("macos") << "MacOS" << 6;
    QTest::newRow("iPhone") << "iPhone" << 7;
    QTest::newRow("ios") << "ios" << 7;
    QTest::newRow("windows") << "Windows" << 2;
    QTest::newRow("blackberry") << "blackberry" << 8;
    QTest::newRow("android") << "android\n" << 5;
    QTest::newRow("freebsd") << "FreeBSD" << 4;
    QTest::newRow("qnx") << "QNX" << 3;
    QTest::newRow("linux") << "linux" << 1;
    // 0 stands for a name that is not known, the empty one included.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("solaris") << "solaris" << 0;
    // Trimming touches the ends only, so the blank inside keeps this from matching macos.
    QTest::newRow("inner blank") << "mac os" << 0;
}

void tst_TQPackets::osByName()
{
    QFETCH(QString, name);
    QFETCH(int, os);
    QCOMPARE(int(OSByName(NBString(name))), os);
}

void tst_TQPackets::hostTypes()
{
    QCOMPARE(QString(hostType(5, NBString(QStringLiteral("armv7")))), QStringLiteral("5armv7"));
    QCOMPARE(QString(hostType(0, NBString())), QStringLiteral("0"));
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    // These literals hold for one platform only, hence the condition around them. The host type
    // joins OS number 1 and x86_64 with nothing between.
    QCOMPARE(int(thisOS()), int(TQPlatform::Linux));
    QCOMPARE(QString(thisArch()), QStringLiteral("x86_64"));
    QCOMPARE(QString(thisHostType()), QStringLiteral("1x86_64"));
#endif
}

void tst_TQPackets::enumsKnownByName()
{
    // The monitor views build texts and icon names from the key names.
    const QMetaEnum multicast = QMetaEnum::fromType<TQNetworkTypes::MulticastType>();
    QCOMPARE(multicast.valueToKey(TQNetworkTypes::ServerAlreadyMain), "ServerAlreadyMain");
    QCOMPARE(multicast.keyToValue("ServerNew"), 16);
    const QMetaEnum channel = QMetaEnum::fromType<TQNetworkTypes::ChannelType>();
    QCOMPARE(channel.valueToKey(2), "Cloud");
    const QMetaEnum os = QMetaEnum::fromType<TQPlatform::OSType>();
    QCOMPARE(os.valueToKey(7), "iOS");
    // One more than the highest OS number, 8, so adding an OS moves it.
    QCOMPARE(os.keyToValue("OS_Count"), 9);
}

void tst_TQPackets::recordsInVariants()
{
    // Queued signals and tree items carry PacketServerInfo in a QVariant.
    QVERIFY(QMetaType::type("PacketServerInfo") != QMetaType::UnknownType);
    const PacketServerInfo info = sampleServerInfo();
    QCOMPARE(QVariant::fromValue(info).value<PacketServerInfo>(), info);

    // A probe keeps its ServerAddress as a platform variant property.
    const ServerAddress address = info.address;
    NBBinaryStream<> s;
    s << NBVariant(QVariant::fromValue(address));
    NBBinaryStream<> in(s.data());
    NBVariant back;
    in >> back;
    QVERIFY(!in.hasError());
    // The type has to survive along with the value, or value<ServerAddress>() would return a
    // default address.
    QCOMPARE(back.userType(), qMetaTypeId<ServerAddress>());
    QCOMPARE(back.value<ServerAddress>(), address);

    // A damaged record inside a Qt data stream reads as the default one.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // QDataStream puts its own length before the byte array, so the outer data is sound and
        // the damage lies in the record: a count of ffffffff with a lone marker behind it.
        out << QByteArray::fromHex("ffffffff82");
    }
    QDataStream damaged(bytes);
    // Starts filled, so the default record at the end shows that a failed read clears the old
    // fields.
    PacketServerInfo read = info;
    damaged >> read;
    QCOMPARE(damaged.status(), QDataStream::ReadCorruptData);
    QCOMPARE(read, PacketServerInfo());
}

// Creates no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_TQPackets)
#include "tst_tqpackets.moc"
