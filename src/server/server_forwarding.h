#pragma once
// Device forwarding: a commissioning tool, connected in the device-forwarding
// role (which proved the administrator password), reaches the server's
// devices as if they were local. It asks for the device list and with it
// takes the devices over, picks the device whose input it receives, and
// writes raw bytes to any device by its full path. While a session owns the
// devices, the project's scripts send nothing to them, so that scripts and
// tool never talk to a device at the same time; the scripts drive them again
// once the owner's session is removed.
//
// Packets (TQProtocol::AdminPacket):
//   AdminDeviceForwardingRequest (103) client to server: no body; the
//       device list, and ownership
//   AdminDeviceForwardingList (104) server to client: int32 count, then
//       each device as a ServerDevice record (names under which the
//       connection knows it, full path)
//   AdminDeviceForwardingSelect (105) client to server: string, the full
//       path of the device whose input is forwarded (one selection per
//       server, whoever sends it)
//   AdminDeviceForwardingWrite (106) client to server: string full path,
//       byte array data to write
//   AdminDeviceForwardingData (107) server to client: byte array, bytes
//       read from the selected device
// The list and the data go through the owner's stream at once, ahead of
// its queue.
//
// Locks: the owner and the selected device are guarded by the object's own
// lock, which may be taken under the core lock and takes nothing itself; so
// a session that is being removed can no longer be sent to once
// sessionRemoved() returned. The ownership hook runs outside that lock.

#include <neb/nbbytearray.h>
#include <neb/nbmutex.h>

#include <QByteArray>
#include <QString>

#include <functional>

class NBConnection;
class ServerClient;

class DeviceForwarding
{
public:
    // Told whether a session owns the devices now (the scripts must not
    // drive them while it does).
    using OwnershipHook = std::function<void(bool owned)>;

    // Forwards the devices of this connection (the runtime's).
    DeviceForwarding(NBConnection &connection, OwnershipHook hook);

    // The device list packet of the connection.
    static NBByteArray deviceListPacket(const NBConnection &connection);

    // Packet 103 of a session: a forwarding session becomes the owner (an
    // earlier owner loses the devices) and gets the device list.
    void requestDevices(ServerClient &session);
    // Packet 105 (its body) of a session.
    void select(ServerClient &session, const QByteArray &body);
    // Packet 106 (its body) of a session: writes whether or not the session
    // owns the devices; the connection decides about unknown paths.
    void write(ServerClient &session, const QByteArray &body);
    // Bytes a device of the connection read (its full path).
    void deviceData(const QString &fullPath, const QByteArray &data);
    // A session goes away: when it owns the devices they are released.
    void sessionRemoved(ServerClient *session);

    bool isOwned() const;
    ServerClient *owner() const;
    QString forwardedDevice() const;

private:
    static bool mayForward(ServerClient &session);

    NBConnection &m_connection;
    const OwnershipHook m_hook;
    mutable NBMutex m_mutex;
    ServerClient *m_owner = nullptr;
    QString m_device;
};
