/*
 * Turns the packet records into bytes and back, and names the host they describe. A writer
 * collects its fields as numbered chunks and puts them on the stream as one byte block; a reader
 * takes that block, walks the chunks and fills a fresh record through a switch on the chunk id.
 * Missing chunks leave defaults, unknown ids are skipped, and a damaged block gives a default
 * record and sets the stream's error flag. Writer and reader of a type must agree on ids and value
 * types, because the bytes carry no field names.
 */
#include "tqpackets.h"

#include <neb/nbchunkstream.h>
#include <neb/nbiodevice.h>
#include <neb/nbsysteminfo.h>
#include <neb/nbvariant.h>

#include <QSysInfo>
#include <QtEndian>

namespace {

using Chunk = NBChunkStream;

// The type is deduced from the argument, so what the writer passes decides the encoding. That is
// why fields such as os and role are cast to qint32 where they are written.
template <class T>
Chunk::ChunkConst<T> chunk(quint32 id, const T &value)
{
    return Chunk::ChunkConst<T>(id, value);
}

// A record on the stream: its chunk stream as one byte block.
NBBinaryStream<> &writeRecord(NBBinaryStream<> &s, const Chunk &chunks)
{
    // The block's own length lets a reader step over the record as a whole, whatever chunks it
    // holds.
    return s << QByteArray(chunks.data());
}

// Reads one record's byte block and hands every chunk to take(id, chunks).
// On a short block or a damaged chunk stream the stream's error flag is set
// and false returned; the caller then keeps the default record, so a forged
// peer never gets a half-read record past this point.
template <class Take>
bool readRecord(NBBinaryStream<> &s, const char *record, Take take)
{
    // The block is taken from the stream before its chunks are looked at, so after a record with
    // unknown or damaged chunks the stream already stands behind it.
    QByteArray block;
    s >> block;
    if (s.hasError())
        return false;
    Chunk chunks(block);
    // An id of 0 ends the loop, so no record may use 0 as a chunk id. Chunks that take() doesn't
    // know are simply passed over.
    while (const quint32 id = chunks.read())
        take(id, chunks);
    // The loop ends in the same way at the end of the data and at damage; only this flag tells the
    // two apart.
    if (chunks.hasError()) {
        s.setError(record);
        return false;
    }
    return true;
}

// A chunk too short for its value leaves the field at its default (a text
// reads empty), as a missing chunk would.
template <class T>
void field(const Chunk &chunks, T &value)
{
    // The value is decoded into a local first, so a decode that fails midway leaves nothing
    // half-read in the record. T{} is the type's zero or empty value; a field with another default
    // needs its own handling, as the type of PacketMessage has with -1.
    T read{};
    value = chunks.get(read) ? read : T{};
}

// Shared body of the record readers. The chunks fill a local record that is copied to out only
// when the whole block was sound; otherwise out becomes a default record, so values it held before
// the call don't survive either way.
template <class Record, class Take>
NBBinaryStream<> &readInto(NBBinaryStream<> &s, Record &out, const char *name, Take take)
{
    Record read;
    out = readRecord(s, name, [&](quint32 id, const Chunk &c) { take(read, id, c); }) ? read : Record();
    return s;
}

// Runs once during static initialization, before main(), so the types are known by name to
// variants and queued connections from the start. ServerAddress and PacketServerInfo also register
// stream operators, as they are the two types here with QDataStream operators.
[[maybe_unused]] const bool metaTypesRegistered = [] {
    qRegisterMetaType<PacketHashes>("PacketHashes");
    qRegisterMetaType<PacketIdentification>("PacketIdentification");
    qRegisterMetaType<ServerAddress>("ServerAddress");
    qRegisterMetaTypeStreamOperators<ServerAddress>("ServerAddress");
    qRegisterMetaType<PacketServerInfo>("PacketServerInfo");
    qRegisterMetaTypeStreamOperators<PacketServerInfo>("PacketServerInfo");
    qRegisterMetaType<PacketMessage>("PacketMessage");
    qRegisterMetaType<ServerDevice>("ServerDevice");
    qRegisterMetaType<ServerClientInfo>("ServerClientInfo");
    qRegisterMetaType<ServerDeviceInfo>("ServerDeviceInfo");
    qRegisterMetaType<LogEntry>("LogEntry");
    return true;
}();

}  // namespace

// ---- Header ---------------------------------------------------------------

NBByteArray TQNetworkTypes::makeHeader(int id)
{
    // Gives the header alone; the packet's body has to follow it.
    NBBinaryStream<> s;
    s << PacketHeader{qint32(id)};
    return s.data();
}

// Reads the id and cuts its four bytes off data in place, leaving the body. The bytes 05 00 00 00
// 41 give id 5 and leave the single byte 41. With fewer than four bytes the result is -1 and data
// is untouched.
int TQNetworkTypes::takeHeader(QByteArray &data)
{
    if (data.size() < 4)
        return -1;
    const int id = qFromLittleEndian<qint32>(data.constData());
    data.remove(0, 4);
    return id;
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketHeader &v)
{
    // Unlike the records below, the header is a bare number without block or chunks, which is what
    // lets takeHeader() cut it off at a fixed size.
    return s << v.id;
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketHeader &v)
{
    return s >> v.id;
}

// ---- Host description -----------------------------------------------------

TQPlatform::OSType thisOS()
{
#if defined(Q_OS_ANDROID)
    // Android has to be tested before Linux: Qt defines Q_OS_LINUX there as well, so the other
    // order would report Linux.
    return TQPlatform::Android;
#elif defined(Q_OS_LINUX)
    return TQPlatform::Linux;
#elif defined(Q_OS_WIN)
    return TQPlatform::Windows;
#elif defined(Q_OS_QNX)
    return TQPlatform::QNX;
#elif defined(Q_OS_FREEBSD)
    return TQPlatform::FreeBSD;
#elif defined(Q_OS_IOS)
    return TQPlatform::iOS;
#elif defined(Q_OS_MACOS)
    return TQPlatform::MacOS;
#else
    return TQPlatform::Unknown;
#endif
}

// This is the architecture the program was built for, not that of the processor: a 32-bit build on
// a 64-bit machine reports the 32-bit name. It is worked out on the first call and kept.
NBString thisArch()
{
    // Qt names the build's architecture; "x86_64" on x86-64.
    static const NBString arch(QSysInfo::buildCpuArchitecture());
    return arch;
}

// Joins the two parts without a separator: OS number 1 and "x86_64" give "1x86_64". The package
// catalogue uses this string as its key, so a changed OS number or architecture spelling makes
// lookups miss.
NBString hostType(int os, const NBString &arch)
{
    return NBString(QString::number(os) + arch);
}

NBString thisHostType()
{
    return hostType(thisOS(), thisArch());
}

// Turns an OS name, such as the one in a package file name, into its number. Case and outer blanks
// don't count, so " Darwin " and "macos" both give MacOS. The number must be the one thisOS()
// returns on that system, or the host types would not meet. A name that isn't listed, the empty
// one included, gives Unknown.
TQPlatform::OSType OSByName(const NBString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("windows"))
        return TQPlatform::Windows;
    if (n == QLatin1String("blackberry"))
        return TQPlatform::Blackberry;
    if (n == QLatin1String("darwin") || n == QLatin1String("macos"))
        return TQPlatform::MacOS;
    if (n == QLatin1String("android"))
        return TQPlatform::Android;
    if (n == QLatin1String("freebsd"))
        return TQPlatform::FreeBSD;
    if (n == QLatin1String("ios") || n == QLatin1String("iphone"))
        return TQPlatform::iOS;
    if (n == QLatin1String("qnx"))
        return TQPlatform::QNX;
    if (n == QLatin1String("linux"))
        return TQPlatform::Linux;
    return TQPlatform::Unknown;
}

// ---- PacketHashes -----------------------------------------------------------

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketHashes &v)
{
    Chunk c;
    c << chunk(1, v.formHash) << chunk(2, v.resourcesHash);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketHashes &v)
{
    // With chunk 1 alone the read still succeeds: formHash is set and resourcesHash keeps its
    // default. Just a damaged block counts as failure.
    return readInto(s, v, "damaged PacketHashes", [](PacketHashes &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 1:
            field(c, r.formHash);
            break;
        case 2:
            field(c, r.resourcesHash);
            break;
        }
    });
}

// ---- PacketIdentification -------------------------------------------------

PacketIdentification PacketIdentification::makeLocal(int role, int networkVersion, int syncVersion)
{
    // Describes the running program and its machine. The password hash and the content hashes keep
    // their defaults here; a caller that needs them sets them afterwards.
    PacketIdentification id;
    id.role = role;
    id.networkVersion = networkVersion;
    id.syncVersion = syncVersion;
    id.os = thisOS();
    id.arch = thisArch();
    id.machineID = NBSystemInfo::machineID();
    id.osVersion = NBSystemInfo::osVersion();
    id.hostname = NBSystemInfo::hostName();
    id.version = NBString(TQLVersionText);
    return id;
}

// Compares the same eleven fields that operator<< writes, the password hash included. A new field
// has to be added here, in the writer and in the reader.
bool PacketIdentification::operator==(const PacketIdentification &o) const
{
    return networkVersion == o.networkVersion && syncVersion == o.syncVersion && os == o.os && role == o.role
           && machineID == o.machineID && osVersion == o.osVersion && arch == o.arch && hostname == o.hostname
           && version == o.version && passwordHash == o.passwordHash && hashes == o.hashes;
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketIdentification &v)
{
    Chunk c;
    // The machine ID has id 20 but is written between 13 and 14. The reader goes by id, so the
    // position has no effect on it, though moving the chunk would change the bytes produced.
    c << chunk(10, qint32(v.networkVersion)) << chunk(11, qint32(v.syncVersion)) << chunk(12, qint32(v.os))
      << chunk(13, qint32(v.role)) << chunk(20, v.machineID) << chunk(14, v.osVersion) << chunk(15, v.arch)
      << chunk(16, v.hostname) << chunk(17, v.version) << chunk(18, QByteArray(v.passwordHash))
      << chunk(19, v.hashes);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketIdentification &v)
{
    // Each case relies on field() to decode into the member's own type, so changing a member's
    // type in the record also changes what is expected on the wire.
    return readInto(s, v, "damaged PacketIdentification",
                    [](PacketIdentification &r, quint32 id, const Chunk &c) {
                        switch (id) {
                        case 10:
                            field(c, r.networkVersion);
                            break;
                        case 11:
                            field(c, r.syncVersion);
                            break;
                        case 12:
                            field(c, r.os);
                            break;
                        case 13:
                            field(c, r.role);
                            break;
                        case 20:
                            field(c, r.machineID);
                            break;
                        case 14:
                            field(c, r.osVersion);
                            break;
                        case 15:
                            field(c, r.arch);
                            break;
                        case 16:
                            field(c, r.hostname);
                            break;
                        case 17:
                            field(c, r.version);
                            break;
                        case 18:
                            field(c, r.passwordHash);
                            break;
                        case 19:
                            field(c, r.hashes);
                            break;
                        }
                    });
}

// ---- ServerAddress ----------------------------------------------------------

NBString ServerAddress::ipAddress() const
{
    // Host "panel" and port 5000 give "panel:5000".
    return NBString(host + QLatin1Char(':') + QString::number(port));
}

NBString ServerAddress::fullAddress() const
{
    // The cloud name is added only when there is one: "panel:5000" becomes "panel:5000@north" for
    // the cloud "north". Without it there is no trailing "@".
    const NBString ip = ipAddress();
    return cloudName.isEmpty() ? ip : NBString(ip + QLatin1Char('@') + cloudName);
}

// Built from the full address text, so the cloud name counts but the type doesn't: two addresses
// that differ only in type have the same hash.
quint32 ServerAddress::hash() const
{
    return NBString::hash(fullAddress());
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerAddress &v)
{
    Chunk c;
    c << chunk(1, qint32(v.type)) << chunk(2, v.host) << chunk(3, v.cloudName) << chunk(4, v.port);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerAddress &v)
{
    return readInto(s, v, "damaged ServerAddress", [](ServerAddress &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 1:
            field(c, r.type);
            break;
        case 2:
            field(c, r.host);
            break;
        case 3:
            field(c, r.cloudName);
            break;
        case 4:
            field(c, r.port);
            break;
        }
    });
}

QDataStream &operator<<(QDataStream &out, const ServerAddress &v)
{
    // Reuses the packet encoding inside a QDataStream. The record then has two lengths around it,
    // the one QDataStream writes for the byte array and the one of the record's own block.
    NBBinaryStream<> s;
    s << v;
    return out << QByteArray(s.data());
}

QDataStream &operator>>(QDataStream &in, ServerAddress &v)
{
    QByteArray bytes;
    in >> bytes;
    NBBinaryStream<> s(bytes);
    s >> v;
    // Damage inside the record is passed on to the outer stream, but only while that stream is
    // still good, so an earlier error such as a read past the end keeps its own status.
    if (in.status() == QDataStream::Ok && s.hasError())
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

// ---- PacketServerInfo -------------------------------------------------------

QByteArray PacketServerInfo::toByteArray() const
{
    // The same bytes as the packet form; the QDataStream operator below stores them too.
    NBBinaryStream<> s;
    s << *this;
    return s.data();
}

PacketServerInfo PacketServerInfo::fromByteArray(const QByteArray &data, bool *ok)
{
    // Data that can't be read gives a default record. A caller that must tell this from a real
    // record has to pass ok, since the returned value doesn't show it.
    NBBinaryStream<> s(data);
    PacketServerInfo info;
    s >> info;
    if (ok)
        *ok = !s.hasError();
    return info;
}

bool PacketServerInfo::operator==(const PacketServerInfo &o) const
{
    return identification == o.identification && addressText == o.addressText && projectName == o.projectName
           && channelType == o.channelType && address == o.address;
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketServerInfo &v)
{
    // Chunks 10 and 15 hold complete records, and the identification nests the hashes in turn.
    // Each record numbers its chunks for itself, so id 10 inside the identification has nothing to
    // do with id 10 here.
    Chunk c;
    // There has never been a chunk 13.
    c << chunk(10, v.identification) << chunk(11, v.addressText) << chunk(12, v.projectName)
      << chunk(14, qint32(v.channelType)) << chunk(15, v.address);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketServerInfo &v)
{
    // A chunk 13 would be skipped like an unknown id.
    return readInto(s, v, "damaged PacketServerInfo", [](PacketServerInfo &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 10:
            field(c, r.identification);
            break;
        case 11:
            field(c, r.addressText);
            break;
        case 12:
            field(c, r.projectName);
            break;
        case 14:
            field(c, r.channelType);
            break;
        case 15:
            field(c, r.address);
            break;
        }
    });
}

QDataStream &operator<<(QDataStream &out, const PacketServerInfo &v)
{
    return out << v.toByteArray();
}

QDataStream &operator>>(QDataStream &in, PacketServerInfo &v)
{
    QByteArray bytes;
    in >> bytes;
    // Starts as false and is set by fromByteArray(); as with ServerAddress, the outer stream's
    // status changes only if it was still good.
    bool ok = false;
    v = PacketServerInfo::fromByteArray(bytes, &ok);
    if (in.status() == QDataStream::Ok && !ok)
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

// ---- PacketMessage ----------------------------------------------------------

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketMessage &v)
{
    Chunk c;
    // The type is a plain number on the wire, and -1 stands for "no message", so the reader below
    // handles this chunk by itself instead of through field().
    c << chunk(10, qint32(v.type)) << chunk(11, v.text) << chunk(12, v.time);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketMessage &v)
{
    return readInto(s, v, "damaged PacketMessage", [](PacketMessage &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 10: {
            // A missing or short type keeps "no message" rather than 0.
            qint32 type = -1;
            r.type = c.get(type) ? type : -1;
            break;
        }
        case 11:
            field(c, r.text);
            break;
        case 12:
            field(c, r.time);
            break;
        }
    });
}

// ---- ServerDevice -----------------------------------------------------------

ServerDevice::ServerDevice(NBIODevice *device, const NBStringList &names)
    : names(names)
{
    // A null device is allowed: the names are kept and the path stays empty.
    if (device)
        fullPath = device->constructFullPath();
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerDevice &v)
{
    Chunk c;
    c << chunk(10, v.names) << chunk(11, v.fullPath);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerDevice &v)
{
    return readInto(s, v, "damaged ServerDevice", [](ServerDevice &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 10:
            field(c, r.names);
            break;
        case 11:
            field(c, r.fullPath);
            break;
        }
    });
}

// ---- ServerClientInfo -------------------------------------------------------

bool ServerClientInfo::operator==(const ServerClientInfo &o) const
{
    // The traffic figures and speeds take part, so two snapshots of one client differ as soon as
    // it has sent a byte. To find the same client again, compare the id instead.
    return id == o.id && channelType == o.channelType && role == o.role && os == o.os
           && osVersion == o.osVersion && arch == o.arch && hostname == o.hostname && ip == o.ip
           && connectedTime == o.connectedTime && bytesSent == o.bytesSent && bytesReceived == o.bytesReceived
           && sendSpeed == o.sendSpeed && receiveSpeed == o.receiveSpeed;
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerClientInfo &v)
{
    Chunk c;
    // The counters and speeds are passed without a cast, so their declared types fix the encoding,
    // while channel type, role and OS go out as qint32.
    c << chunk(1, v.id) << chunk(2, qint32(v.channelType)) << chunk(3, qint32(v.role))
      << chunk(4, qint32(v.os)) << chunk(5, v.osVersion) << chunk(6, v.arch) << chunk(7, v.hostname)
      << chunk(8, v.ip) << chunk(9, v.connectedTime) << chunk(10, v.bytesSent) << chunk(11, v.bytesReceived)
      << chunk(12, v.sendSpeed) << chunk(13, v.receiveSpeed);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerClientInfo &v)
{
    // Ids 1 to 13 follow the order of the writer, but a chunk that is absent leaves just its own
    // field at the default.
    return readInto(s, v, "damaged ServerClientInfo", [](ServerClientInfo &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 1:
            field(c, r.id);
            break;
        case 2:
            field(c, r.channelType);
            break;
        case 3:
            field(c, r.role);
            break;
        case 4:
            field(c, r.os);
            break;
        case 5:
            field(c, r.osVersion);
            break;
        case 6:
            field(c, r.arch);
            break;
        case 7:
            field(c, r.hostname);
            break;
        case 8:
            field(c, r.ip);
            break;
        case 9:
            field(c, r.connectedTime);
            break;
        case 10:
            field(c, r.bytesSent);
            break;
        case 11:
            field(c, r.bytesReceived);
            break;
        case 12:
            field(c, r.sendSpeed);
            break;
        case 13:
            field(c, r.receiveSpeed);
            break;
        }
    });
}

// ---- ServerDeviceInfo -------------------------------------------------------

ServerDeviceInfo ServerDeviceInfo::of(NBIODevice &device)
{
    // Takes a snapshot by value: the record holds no reference to the device and can be sent or
    // compared after the device is gone. The path is read as a named property, the traffic figures
    // through the device's diagnostics object.
    ServerDeviceInfo info;
    info.type = device.className();
    info.path = device.property(QStringLiteral("path")).toString();
    info.mode = device.openMode();
    NBDiagnostics &figures = device.diagnostics();
    info.bytesSent = figures.bytesSent();
    info.bytesReceived = figures.bytesReceived();
    info.sendSpeed = figures.sendSpeed();
    info.receiveSpeed = figures.receiveSpeed();
    return info;
}

bool ServerDeviceInfo::operator==(const ServerDeviceInfo &o) const
{
    // As with the client record, figures that change with traffic are compared, so equality means
    // an unchanged snapshot and not merely the same device.
    return type == o.type && path == o.path && mode == o.mode && bytesSent == o.bytesSent
           && bytesReceived == o.bytesReceived && sendSpeed == o.sendSpeed && receiveSpeed == o.receiveSpeed;
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerDeviceInfo &v)
{
    Chunk c;
    // Chunks 4 to 7 carry the four figures that of() takes from the diagnostics, in the same
    // order.
    c << chunk(1, v.type) << chunk(2, v.path) << chunk(3, qint32(v.mode)) << chunk(4, v.bytesSent)
      << chunk(5, v.bytesReceived) << chunk(6, v.sendSpeed) << chunk(7, v.receiveSpeed);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerDeviceInfo &v)
{
    return readInto(s, v, "damaged ServerDeviceInfo", [](ServerDeviceInfo &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 1:
            field(c, r.type);
            break;
        case 2:
            field(c, r.path);
            break;
        case 3:
            field(c, r.mode);
            break;
        case 4:
            field(c, r.bytesSent);
            break;
        case 5:
            field(c, r.bytesReceived);
            break;
        case 6:
            field(c, r.sendSpeed);
            break;
        case 7:
            field(c, r.receiveSpeed);
            break;
        }
    });
}

// ---- Server status records --------------------------------------------------

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const LogEntry &v)
{
    Chunk c;
    // The entry is a full record with its own block, so it can stand alone on a stream.
    c << chunk(1, v.time) << chunk(2, v.text) << chunk(3, qint32(v.type));
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, LogEntry &v)
{
    return readInto(s, v, "damaged LogEntry", [](LogEntry &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 1:
            field(c, r.time);
            break;
        case 2:
            field(c, r.text);
            break;
        case 3:
            field(c, r.type);
            break;
        }
    });
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketServerLog &v)
{
    Chunk c;
    // The list is wrapped in a chunk instead of being written bare, so further chunks can join it
    // without upsetting readers that look only for id 10.
    c << chunk(10, v.entries);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketServerLog &v)
{
    return readInto(s, v, "damaged PacketServerLog", [](PacketServerLog &r, quint32 id, const Chunk &c) {
        // An absent chunk 10 gives an empty log without an error, the same result as a log that
        // has no entries.
        if (id == 10)
            field(c, r.entries);
    });
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerVariable &v)
{
    Chunk c;
    // Chunk 2 is keepTime and chunk 3 is time; swapping the ids on one side only would exchange
    // the two values without raising an error, if both have the same type.
    c << chunk(1, v.name) << chunk(2, v.keepTime) << chunk(3, v.time) << chunk(4, v.value);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerVariable &v)
{
    return readInto(s, v, "damaged ServerVariable", [](ServerVariable &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 1:
            field(c, r.name);
            break;
        case 2:
            field(c, r.keepTime);
            break;
        case 3:
            field(c, r.time);
            break;
        case 4:
            field(c, r.value);
            break;
        }
    });
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketServerLists &v)
{
    Chunk c;
    // The three lists travel in one record and are replaced together on reading, so a receiver
    // doesn't mix clients of one report with devices of another.
    c << chunk(10, v.clients) << chunk(11, v.variables) << chunk(12, v.devices);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketServerLists &v)
{
    // A damaged chunk stream drops the three lists at once, while a list chunk that merely fails
    // to decode empties that list and leaves the others.
    return readInto(s, v, "damaged PacketServerLists", [](PacketServerLists &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 10:
            field(c, r.clients);
            break;
        case 11:
            field(c, r.variables);
            break;
        case 12:
            field(c, r.devices);
            break;
        }
    });
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketParameter &v)
{
    Chunk c;
    // Carries both a number and a name beside the value; the record itself doesn't demand that
    // either is set.
    c << chunk(10, qint32(v.id)) << chunk(11, v.name) << chunk(12, v.value);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketParameter &v)
{
    return readInto(s, v, "damaged PacketParameter", [](PacketParameter &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 10:
            field(c, r.id);
            break;
        case 11:
            field(c, r.name);
            break;
        case 12:
            field(c, r.value);
            break;
        }
    });
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketParameters &v)
{
    Chunk c;
    // Follows the pattern of the server log: one list under id 10.
    c << chunk(10, v.parameters);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketParameters &v)
{
    return readInto(s, v, "damaged PacketParameters", [](PacketParameters &r, quint32 id, const Chunk &c) {
        if (id == 10)
            field(c, r.parameters);
    });
}

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketScriptError &v)
{
    Chunk c;
    // The line number is cast to qint32 like the other plain numbers, and the project name comes
    // last under id 14.
    c << chunk(10, v.message) << chunk(11, v.stack) << chunk(12, v.file) << chunk(13, qint32(v.line))
      << chunk(14, v.projectName);
    return writeRecord(s, c);
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketScriptError &v)
{
    // A report without some chunks is still accepted: with the message alone, the stack, file,
    // line and project name keep their defaults.
    return readInto(s, v, "damaged PacketScriptError", [](PacketScriptError &r, quint32 id, const Chunk &c) {
        switch (id) {
        case 10:
            field(c, r.message);
            break;
        case 11:
            field(c, r.stack);
            break;
        case 12:
            field(c, r.file);
            break;
        case 13:
            field(c, r.line);
            break;
        case 14:
            field(c, r.projectName);
            break;
        }
    });
}
