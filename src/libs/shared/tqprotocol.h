#pragma once
// The packet catalogue: every packet id that a server and its clients
// exchange over a connection (TQStreamTCP, directly or through the cloud
// relay), named once. A payload is the id as a little-endian int32
// (TQNetworkTypes::makeHeader/takeHeader), then the body the id announces;
// docs/protocol.md tells, for every id, who sends it, its body, the answer
// and what happens to it before a client is admitted.
//
// The ids are grouped by what they serve: the data channel (0-20), the
// administration of a server (100-116), client packages (200-203) and the
// plot channel (300-302). They share one number space on a connection, so
// no id appears in two groups. Discovery datagrams carry a
// TQNetworkTypes::MulticastType as their id instead; the roles a client
// identifies with are TQServer::ClientRole (kept in TQServer, where the
// scripts see them).
//
// The enums are known to Qt's meta-object system (QMetaEnum), so a program
// or a test can list them by name.

#include <shared/tql_shared_export.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <QObject>

#include <type_traits>

namespace TQProtocol {
Q_NAMESPACE_EXPORT(TQL_SHARED_EXPORT)

// The role a client identifies with (packet Identification, chunk 13).
using ClientRole = TQServer::ClientRole;
// Kinds of discovery datagrams, which carry the kind as their id.
using MulticastType = TQNetworkTypes::MulticastType;

// A panel's session: admission, form delivery and widget state, plus the
// requests every client and server list may make.
enum class DataPacket : qint32 {
    KeepAlive = 0,                // both ways, no body
    Identification = 1,           // PacketIdentification record (the server's: IdentificationRequest)
    AccessKey = 2,                // client: text, the project's access key
    KeyVerdict = 3,               // server: one byte, 1 accepted, 0 refused
    ReadyRequest = 4,             // server: no body, answered with Ready
    Ready = 5,                    // client: no body
    UseCachedResources = 6,       // server: no body, the client's resource package is current
    UseCachedForm = 7,            // server: no body, the client's form is current
    Resources = 8,                // server: raw bytes of the resource package
    Form = 9,                     // server: raw qCompress bytes of the form
    StateDiff = 10,               // server: raw widget-state diff
    WidgetEvent = 11,             // client: raw widget event
    SyncVersionMismatch = 12,     // server: int32, the server's synchronisation version
    Message = 13,                 // server: PacketMessage record
    IdentificationRequest = 14,   // client: no body
    ServerInfoRequest = 15,       // client: no body
    ServerInfo = 16,              // server: PacketServerInfo record
    NetworkVersionMismatch = 17,  // server: int32, the server's network version
    ServerFull = 18,              // server: no body, the session makes way for a newcomer and is closed
    IdentityRequest = 19,         // client: its exchange key (TQIdentity)
    IdentityProof = 20,           // server: identity key, exchange key, signature (TQIdentity)
};
Q_ENUM_NS(DataPacket)

// Administrators (project upload, restart, status, parameters) and
// device-forwarding tools.
enum class AdminPacket : qint32 {
    AdminUpload = 100,                   // client: byte array, a project package
    AdminUploadAccepted = 101,           // server: no body, the server restarts
    AdminUploadRefused = 102,            // server: no body
    AdminDeviceForwardingRequest = 103,  // client: no body
    AdminDeviceForwardingList = 104,     // server: int32 count, ServerDevice records
    AdminDeviceForwardingSelect = 105,   // client: text, a device's full path
    AdminDeviceForwardingWrite = 106,    // client: text full path, byte array data
    AdminDeviceForwardingData = 107,     // server: byte array, bytes the device read
    AdminPasswordRefused = 108,          // server: no body
    AdminPasswordAccepted = 109,         // server: no body
    AdminRestart = 110,                  // client: no body
    AdminLog = 111,                      // server: PacketServerLog record
    AdminLists = 112,                    // server: PacketServerLists record
    AdminParameters = 113,               // server: PacketParameters record
    AdminParameter = 114,                // client: PacketParameter record
    AdminScriptError = 115,              // server: PacketScriptError record
    AdminRestartAccepted = 116,          // server: no body
};
Q_ENUM_NS(AdminPacket)

// Installable client programs that a server offers its panels.
enum class PackagePacket : qint32 {
    RemotePanorPackageNameRequest = 200,  // client: no body
    RemotePanorPackageName = 201,         // server: text, the file name (empty: none)
    RemotePanorPackageRequest = 202,      // client: no body
    RemotePanorPackage = 203,             // server: text file name, byte array contents
};
Q_ENUM_NS(PackagePacket)

// The plot channel: history and live samples of project variables.
enum class PlotPacket : qint32 {
    GraphicRequest = 300,  // client: string list, the variables to plot
    GraphicPoints = 301,   // server: text name, int32 n, n x (uint64 ms, double)
    GraphicDone = 302,     // server: text name, its history is complete
};
Q_ENUM_NS(PlotPacket)

template <class E>
struct IsPacketId : std::false_type
{};
template <>
struct IsPacketId<DataPacket> : std::true_type
{};
template <>
struct IsPacketId<AdminPacket> : std::true_type
{};
template <>
struct IsPacketId<PackagePacket> : std::true_type
{};
template <>
struct IsPacketId<PlotPacket> : std::true_type
{};

// The number on the wire; also a constant expression, so that one switch
// over a received id can take the ids of several groups.
template <class E, std::enable_if_t<IsPacketId<E>::value, int> = 0>
constexpr qint32 packetId(E id)
{
    return static_cast<qint32>(id);
}

}  // namespace TQProtocol

namespace TQNetworkTypes {

// The header of a catalogued packet; the caller appends the body.
template <class E, std::enable_if_t<TQProtocol::IsPacketId<E>::value, int> = 0>
NBByteArray makeHeader(E id)
{
    return makeHeader(TQProtocol::packetId(id));
}

}  // namespace TQNetworkTypes
