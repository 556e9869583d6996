/*
 * Relays between one owning session and the devices of a connection. The shared state is the pair
 * m_owner and m_device: requestDevices() sets the first and clears the second, select() fills the
 * second, and deviceData() sends only when both are set and the path matches. A selection
 * therefore has to follow the request, since one made earlier is forgotten. sessionRemoved()
 * clears both and gives the devices back through the hook.
 */
#include "server_forwarding.h"

#include "server_client.h"
#include "server_helpers.h"
#include <neb/nbbinarystream.h>
#include <neb/nbconnection.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqstreamtcp.h>

#include <QDebug>

DeviceForwarding::DeviceForwarding(NBConnection &connection, OwnershipHook hook)
    : m_connection(connection)
    , m_hook(std::move(hook))
{}

NBByteArray DeviceForwarding::deviceListPacket(const NBConnection &connection)
{
    const QList<NBIODevice *> devices = connection.boundedDevices();
    NBBinaryStream<> s;
    s << qint32(devices.size());
    for (NBIODevice *device : devices)
        s << ServerDevice(device, connection.deviceNames(device));
    return TQNetworkTypes::makeHeader(TQProtocol::AdminPacket::AdminDeviceForwardingList) + s.data();
}

bool DeviceForwarding::mayForward(ServerClient &session)
{
    if (session.role() == TQServer::RoleDeviceForward)
        return true;
    qDebug().noquote() << ServerHelpers::printable(session.info.hostname)
                       << "is not in DeviceForward role, ignore";
    return false;
}

void DeviceForwarding::requestDevices(ServerClient &session)
{
    qDebug() << "AdminDeviceForwardingRequest";
    // Built before m_mutex is taken, so the calls into the connection run outside that lock.
    const NBByteArray list = deviceListPacket(m_connection);
    if (!mayForward(session))
        return;
    bool taken = false;
    {
        NBMutexLocker lock(m_mutex);
        // True only when nobody owned the devices. A takeover from another session, or a second
        // request of the owner, does not call the hook again, but it does drop the selection.
        taken = m_owner == nullptr;
        m_owner = &session;
        m_device.clear();
    }
    // The scripts let go of the devices before the tool learns it has them.
    if (taken && m_hook)
        m_hook(true);
    NBMutexLocker lock(m_mutex);
    if (session.stream)
        session.stream->send(list);
}

void DeviceForwarding::select(ServerClient &session, const QByteArray &body)
{
    if (!mayForward(session))
        return;
    NBBinaryStream<> in(body);
    // An empty path gives an empty m_device, which deviceData() treats as no selection, so it
    // stops the forwarding.
    NBString path;
    in >> path;
    // Devices report their input under the canonical form of their path.
    const QString device = path.isEmpty() ? QString() : NBIODevice::normalizeFullPath(path);
    qDebug().noquote() << "AdminDeviceForwardingSelect" << ServerHelpers::printable(device);
    NBMutexLocker lock(m_mutex);
    m_device = device;
}

void DeviceForwarding::write(ServerClient &session, const QByteArray &body)
{
    if (session.role() != TQServer::RoleDeviceForward)
        return;
    NBBinaryStream<> in(body);
    NBString path;
    QByteArray data;
    in >> path >> data;
    qDebug().noquote() << "AdminDeviceForwardingWrite" << ServerHelpers::printable(path) << data.toHex(' ');
    if (path.isEmpty() || data.isEmpty())
        return;
    m_connection.writeByFullPath(path, data);
}

void DeviceForwarding::deviceData(const QString &fullPath, const QByteArray &data)
{
    NBMutexLocker lock(m_mutex);
    if (!m_owner || m_device.isEmpty() || fullPath != m_device || !m_owner->stream)
        return;
    NBBinaryStream<> s;
    s << data;
    m_owner->stream->send(TQNetworkTypes::makeHeader(TQProtocol::AdminPacket::AdminDeviceForwardingData)
                          + s.data());
}

void DeviceForwarding::sessionRemoved(ServerClient *session)
{
    {
        NBMutexLocker lock(m_mutex);
        // The null test matters while nobody owns the devices: a null session would equal m_owner
        // and the hook would report a release that never happened. An earlier owner that lost the
        // devices also ends here, so the scripts stay held off for the present one.
        if (!session || session != m_owner)
            return;
        m_owner = nullptr;
        m_device.clear();
    }
    if (m_hook)
        m_hook(false);
}

bool DeviceForwarding::isOwned() const
{
    NBMutexLocker lock(m_mutex);
    return m_owner != nullptr;
}

// The lock covers reading the pointer, not the lifetime of the session after the return.
ServerClient *DeviceForwarding::owner() const
{
    NBMutexLocker lock(m_mutex);
    return m_owner;
}

QString DeviceForwarding::forwardedDevice() const
{
    NBMutexLocker lock(m_mutex);
    return m_device;
}
