#pragma once
// Packet header and the records that packet bodies carry, shared by every
// program of the suite (server, panel, designers, device widget) over the TCP
// packet stream, the discovery channel and the cloud relay.
//
// Payload: the packet id as a little-endian int32 (makeHeader/takeHeader),
// then the body the id announces.
//
// Record form on the platform binary stream: a uint32 byte count N, then N
// bytes of a version-2 NBChunkStream (0x82, then id, size, payload per
// chunk). Writers write every chunk in a fixed order; readers take chunks in
// any order, skip ids they do not know and leave absent fields at their
// defaults. The same form makes a record a chunk value of another record.
// docs/packets.md lists the chunks of every record.
//
// Damaged input: a record whose byte count runs past the data, or whose
// chunk stream is damaged, reads as the default record and sets the stream's
// error flag; a chunk too short for its value leaves that field at its
// default (a text reads empty). Counts and lengths are checked against the
// bytes that remain before anything is allocated, so a forged count costs
// nothing.

#include <neb/nbbinarystream.h>
#include <neb/nbbytearray.h>
#include <neb/nbdatetime.h>
#include <neb/nbstring.h>
#include <shared/tql_shared_export.h>

#include <QDataStream>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QVector>

class NBIODevice;

// The suite's version as peers see it in their identification.
inline constexpr char TQLVersionText[] = "1.1.5";
inline constexpr int TQLBuildNumber = 318;

namespace TQNetworkTypes {
Q_NAMESPACE_EXPORT(TQL_SHARED_EXPORT)

// Kinds of discovery packets; a discovery packet carries its kind as its id.
enum MulticastType {
    Request = 1,
    Reply = 2,
    ServerNew = 16,
    ServerRemove = 17,
    ServerPing = 18,
    ServerAlreadyMain = 19,
};
Q_ENUM_NS(MulticastType)

enum ChannelType { None = 0, TCP = 1, Cloud = 2 };
Q_ENUM_NS(ChannelType)

// Versions every program of this suite speaks.
inline constexpr int NetworkVersion = 1;
inline constexpr int SyncVersion = 3;

// Default ports of a server and of the cloud relay.
inline constexpr quint16 DefaultTcpPort = 13361;
inline constexpr quint16 DefaultCloudPort = 13561;

// A new 4-byte array holding the packet id; the caller appends the body.
TQL_SHARED_EXPORT NBByteArray makeHeader(int id);
// The leading packet id, removed from data; -1 (data unchanged) when data
// holds fewer than 4 bytes. No packet uses the id -1.
TQL_SHARED_EXPORT int takeHeader(QByteArray &data);

}  // namespace TQNetworkTypes

namespace TQPlatform {
Q_NAMESPACE_EXPORT(TQL_SHARED_EXPORT)

enum OSType {
    Unknown = 0,
    Linux = 1,
    Windows = 2,
    QNX = 3,
    FreeBSD = 4,
    Android = 5,
    MacOS = 6,
    iOS = 7,
    Blackberry = 8,
    OS_Count = 9,
};
Q_ENUM_NS(OSType)

}  // namespace TQPlatform

// ---- Host description ---------------------------------------------------

// The operating system this program is built for.
TQL_SHARED_EXPORT TQPlatform::OSType thisOS();
// The processor architecture of the build ("x86_64" on x86-64).
TQL_SHARED_EXPORT NBString thisArch();
// The key under which client packages are filed: the OS number in decimal
// followed directly by the architecture ("5armv7").
TQL_SHARED_EXPORT NBString hostType(int os, const NBString &arch);
TQL_SHARED_EXPORT NBString thisHostType();
// OS type of a name, trimmed and compared without regard to case: windows,
// blackberry, darwin/macos, android, freebsd, ios/iphone, qnx, linux;
// Unknown for anything else.
TQL_SHARED_EXPORT TQPlatform::OSType OSByName(const NBString &name);

// ---- Records --------------------------------------------------------------

// The one-field record behind makeHeader/takeHeader: 4 bytes, no byte count.
struct TQL_SHARED_EXPORT PacketHeader
{
    qint32 id = -1;
};

// Content hashes (NBByteArray::hash) of the panel form (.ui) and compiled
// resource package (.rcc) a peer holds; 0 when it holds none.
struct TQL_SHARED_EXPORT PacketHashes
{
    quint32 formHash = 0;       // chunk 1
    quint32 resourcesHash = 0;  // chunk 2

    bool operator==(const PacketHashes &o) const
    {
        return formHash == o.formHash && resourcesHash == o.resourcesHash;
    }
    bool operator!=(const PacketHashes &o) const { return !(*this == o); }
};

// Who a peer is.
struct TQL_SHARED_EXPORT PacketIdentification
{
    int networkVersion = 0;  // chunk 10
    int syncVersion = 0;     // chunk 11
    int os = 0;              // chunk 12, TQPlatform::OSType
    int role = 0;            // chunk 13, TQServer::ClientRole; servers send 0
    quint32 machineID = 0;   // chunk 20
    NBString osVersion;      // chunk 14
    NBString arch;           // chunk 15
    NBString hostname;       // chunk 16
    NBString version;        // chunk 17
    // Chunk 18: passwordHash() of the administrator password, for the
    // device-forwarding and administrator roles; empty otherwise.
    NBByteArray passwordHash;
    PacketHashes hashes;  // chunk 19

    // This host with the given role and versions (every program passes 1
    // and 3); the password hash and the content hashes are left for the
    // caller to fill.
    static PacketIdentification makeLocal(int role, int networkVersion, int syncVersion);

    bool operator==(const PacketIdentification &o) const;
    bool operator!=(const PacketIdentification &o) const { return !(*this == o); }
};

// Where a server is reached.
struct TQL_SHARED_EXPORT ServerAddress
{
    int type = TQNetworkTypes::None;  // chunk 1, TQNetworkTypes::ChannelType
    QString host;                     // chunk 2: TCP the server, Cloud the relay
    QString cloudName;                // chunk 3: the server's name at the relay
    quint16 port = 0;                 // chunk 4

    // "host:port".
    NBString ipAddress() const;
    // ipAddress(), then "@" and the cloud name when there is one.
    NBString fullAddress() const;
    // NBString::hash of fullAddress(); lists of servers key entries by it.
    quint32 hash() const;

    bool operator==(const ServerAddress &o) const
    {
        return type == o.type && host == o.host && cloudName == o.cloudName && port == o.port;
    }
    bool operator!=(const ServerAddress &o) const { return !(*this == o); }
};

// What a client knows about one server.
struct TQL_SHARED_EXPORT PacketServerInfo
{
    PacketIdentification identification;  // chunk 10
    // Chunk 11: the server's address as parseServerAddress() reads it.
    NBString addressText;
    NBString projectName;                    // chunk 12
    int channelType = TQNetworkTypes::None;  // chunk 14
    // Chunk 15: the parsed addressText, filled by the receiving side.
    ServerAddress address;

    // True when the identification names an operating system.
    bool isValid() const { return identification.os != 0; }

    // The record's binary form (byte count, then the chunk stream).
    QByteArray toByteArray() const;
    // Reads one record from the start of data; the default record and *ok
    // false when data does not hold a whole record.
    static PacketServerInfo fromByteArray(const QByteArray &data, bool *ok = nullptr);

    bool operator==(const PacketServerInfo &o) const;
    bool operator!=(const PacketServerInfo &o) const { return !(*this == o); }
};

// A text message; type -1 means no message.
struct TQL_SHARED_EXPORT PacketMessage
{
    explicit PacketMessage(int type = -1, const NBString &text = NBString(),
                           const NBDateTime &time = NBDateTime())
        : type(type)
        , text(text)
        , time(time)
    {}

    int type = -1;    // chunk 10
    NBString text;    // chunk 11
    NBDateTime time;  // chunk 12

    bool isValid() const { return type >= 0; }

    bool operator==(const PacketMessage &o) const
    {
        return type == o.type && text == o.text && time == o.time;
    }
    bool operator!=(const PacketMessage &o) const { return !(*this == o); }
};

// One device of the server's device connection, offered to a
// device-forwarding client.
struct TQL_SHARED_EXPORT ServerDevice
{
    // Copies the names and, when device is given, its full path.
    explicit ServerDevice(NBIODevice *device = nullptr, const NBStringList &names = NBStringList());

    NBStringList names;  // chunk 10: names the server's connection knows it by
    NBString fullPath;   // chunk 11

    bool operator==(const ServerDevice &o) const { return names == o.names && fullPath == o.fullPath; }
    bool operator!=(const ServerDevice &o) const { return !(*this == o); }
};

// One connected client, for the clients view.
struct TQL_SHARED_EXPORT ServerClientInfo
{
    quint32 id = 0;             // chunk 1: the client's stream id
    int channelType = 0;        // chunk 2, TQNetworkTypes::ChannelType
    int role = 0;               // chunk 3, TQServer::ClientRole
    int os = 0;                 // chunk 4, TQPlatform::OSType
    QString osVersion;          // chunk 5
    QString arch;               // chunk 6
    QString hostname;           // chunk 7
    QString ip;                 // chunk 8
    QDateTime connectedTime;    // chunk 9
    quint64 bytesSent = 0;      // chunk 10
    quint64 bytesReceived = 0;  // chunk 11
    QString sendSpeed;          // chunk 12, formatted by the server
    QString receiveSpeed;       // chunk 13

    bool operator==(const ServerClientInfo &o) const;
    bool operator!=(const ServerClientInfo &o) const { return !(*this == o); }
};

// One device of the server, for the devices view.
struct TQL_SHARED_EXPORT ServerDeviceInfo
{
    QString type;               // chunk 1: I/O class name (NBIODevice::availableClasses)
    QString path;               // chunk 2
    int mode = 0;               // chunk 3: 1 read, 2 write, 3 both
    quint64 bytesSent = 0;      // chunk 4
    quint64 bytesReceived = 0;  // chunk 5
    QString sendSpeed;          // chunk 6
    QString receiveSpeed;       // chunk 7

    // The record of a device as it is now: its class, its "path" property,
    // its open mode and its traffic figures (NBIODevice::diagnostics).
    static ServerDeviceInfo of(NBIODevice &device);

    bool operator==(const ServerDeviceInfo &o) const;
    bool operator!=(const ServerDeviceInfo &o) const { return !(*this == o); }
};

// ---- Server status records ------------------------------------------------
// What a server tells administrators (log 111, lists 112, parameters 113 and
// 114, script errors 115).

// One server log line.
struct TQL_SHARED_EXPORT LogEntry
{
    QDateTime time;  // chunk 1, local time when the entry was made
    QString text;    // chunk 2
    int type = 0;    // chunk 3, TQServer::LogEntryType

    bool operator==(const LogEntry &o) const { return time == o.time && text == o.text && type == o.type; }
    bool operator!=(const LogEntry &o) const { return !(*this == o); }
};

// Body of packet 111: log entries, earliest first.
struct TQL_SHARED_EXPORT PacketServerLog
{
    QVector<LogEntry> entries;  // chunk 10
};

// One project variable with its last stored value, for the variables view.
struct TQL_SHARED_EXPORT ServerVariable
{
    QString name;      // chunk 1
    QString keepTime;  // chunk 2, as in the variables file ("inf", "2 d")
    quint64 time = 0;  // chunk 3, ms since the epoch; 0 without a value
    double value = 0;  // chunk 4

    bool operator==(const ServerVariable &o) const
    {
        return name == o.name && keepTime == o.keepTime && time == o.time && value == o.value;
    }
    bool operator!=(const ServerVariable &o) const { return !(*this == o); }
};

// Body of packet 112: the server's clients, variables and devices.
struct TQL_SHARED_EXPORT PacketServerLists
{
    QVector<ServerClientInfo> clients;  // chunk 10
    QVector<ServerVariable> variables;  // chunk 11
    QVector<ServerDeviceInfo> devices;  // chunk 12
};

// One administrator parameter (packet 114; a list of them in 113).
struct TQL_SHARED_EXPORT PacketParameter
{
    int id = 0;      // chunk 10
    QString name;    // chunk 11
    QVariant value;  // chunk 12, a platform variant; invalid when missing
};

// Body of packet 113.
struct TQL_SHARED_EXPORT PacketParameters
{
    QVector<PacketParameter> parameters;  // chunk 10
};

// Body of packet 115: a script error.
struct TQL_SHARED_EXPORT PacketScriptError
{
    QString message;      // chunk 10
    QString stack;        // chunk 11
    QString file;         // chunk 12
    int line = 0;         // chunk 13
    QString projectName;  // chunk 14
};

// Platform binary stream form of every record (see the top of this file).
// Each also serves as the record's chunk value inside another record.
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketHeader &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketHeader &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketHashes &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketHashes &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketIdentification &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketIdentification &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerAddress &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerAddress &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketServerInfo &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketServerInfo &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketMessage &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketMessage &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerDevice &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerDevice &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerClientInfo &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerClientInfo &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerDeviceInfo &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerDeviceInfo &v);

TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const LogEntry &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, LogEntry &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketServerLog &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketServerLog &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const ServerVariable &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, ServerVariable &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketServerLists &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketServerLists &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketParameter &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketParameter &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketParameters &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketParameters &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PacketScriptError &v);
TQL_SHARED_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PacketScriptError &v);

// Qt data stream form, so the records travel inside QVariant and NBVariant
// (a server probe keeps its ServerAddress as a platform property): one
// QByteArray holding the binary form above. A damaged record reads as the
// default one with the status ReadCorruptData.
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const ServerAddress &v);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, ServerAddress &v);
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const PacketServerInfo &v);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, PacketServerInfo &v);

// The records are Qt meta-types under their own names ("PacketServerInfo",
// "ServerAddress", ...), ServerAddress and PacketServerInfo with stream
// operators; registered when the library loads.
Q_DECLARE_METATYPE(PacketHashes)
Q_DECLARE_METATYPE(PacketIdentification)
Q_DECLARE_METATYPE(ServerAddress)
Q_DECLARE_METATYPE(PacketServerInfo)
Q_DECLARE_METATYPE(PacketMessage)
Q_DECLARE_METATYPE(ServerDevice)
Q_DECLARE_METATYPE(ServerClientInfo)
Q_DECLARE_METATYPE(ServerDeviceInfo)
Q_DECLARE_METATYPE(LogEntry)
