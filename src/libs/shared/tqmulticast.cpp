/*
 * Puts a small header with a magic number and an id in front of discovery payloads and hands them
 * to the platform broadcast, which encrypts and sends them. Incoming frames take the reverse path:
 * received() checks and strips the header, then passes payload and id to the subclass hook and to
 * the event listeners.
 */
#include "tqmulticast.h"

#include <neb/nbethutilbase.h>
#include <neb/nbpassphrases.h>

#include <QtEndian>

#include <cstring>

TQMulticast::TQMulticast(bool sendOnly)
    : NBBroadcast(sendOnly)
{
    registerClass(QStringLiteral("TQMulticast"), QStringLiteral("NBBroadcast"));
    registerEvent<NBByteArray, uint>(QStringLiteral("receiveEventTQ"),
                                     {QStringLiteral("data"), QStringLiteral("id")});
    // Peers can read each other only when their keys come from the same discovery phrase.
    setCryptKey(NBEthUtilBase::createCryptKey(NBPassPhrases::instance().discoveryPhrase()));
    setMulticastGroup(QLatin1String(Group));
    setMulticastPort(MulticastPort);
    setBroadcastPort(BroadcastPort);
    setLoopbackPorts(LoopbackPort, LoopbackPortsCount);
}

TQMulticast::~TQMulticast()
{
    // The read thread calls this object's hooks: stop it while they exist.
    stopRead();
    disconnectAll();
}

bool TQMulticast::send(const NBByteArray &payload, uint id)
{
    if (payload.isEmpty())
        return false;
    // Left uninitialized because the three writes below cover it fully: ten payload bytes make a
    // 16-byte frame, two of magic, four of id, ten of payload.
    NBByteArray frame(HeaderSize + payload.size(), Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(frame.data());
    qToLittleEndian(Magic, p);
    qToLittleEndian(quint32(id), p + 2);
    std::memcpy(p + HeaderSize, payload.constData(), size_t(payload.size()));
    return NBBroadcast::send(frame);
}

void TQMulticast::received(const NBByteArray &data)
{
    if (data.size() < HeaderSize)
        return;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    if (qFromLittleEndian<quint16>(p) != Magic)
        return;
    const uint id = qFromLittleEndian<quint32>(p + 2);
    const NBByteArray payload(data.mid(HeaderSize));
    receivedTQ(payload, id);
    // Listeners get the payload as it arrived, whatever receivedTQ did with its copy.
    raiseEvent(QStringLiteral("receiveEventTQ"), payload, id);
}

void TQMulticast::receivedTQ(NBByteArray, uint) {}
