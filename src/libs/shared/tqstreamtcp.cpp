/*
 * Turns payloads into numbered frames for NBStreamPacker, and received frames back into events.
 * The send paths take sendLock, have writeFrame() number and copy the payload, and call the base
 * class while still holding the lock. send() and trySend() share one member buffer, while
 * sendAll() gives each frame its own, because the whole list must exist at once. Receiving takes
 * no lock and works on the atomics.
 */
#include "tqstreamtcp.h"

#include <neb/nbethutilbase.h>
#include <neb/nbpassphrases.h>

#include <QtEndian>

#include <cstring>

TQStreamTCP::TQStreamTCP(NBIODevice *device)
    : NBStreamPacker(device)
{
    registerClass(QStringLiteral("TQStreamTCP"), QStringLiteral("NBStreamPacker"));
    registerEvent<NBByteArray>(QStringLiteral("packetReceivedTQ"), {QStringLiteral("data")});
    setCryptKey(NBEthUtilBase::createCryptKey(NBPassPhrases::instance().streamPhrase()));
}

TQStreamTCP::~TQStreamTCP()
{
    disconnectAll();
}

NBByteArray TQStreamTCP::frameOf(const NBByteArray &payload)
{
    NBByteArray frame(HeaderSize + payload.size(), Qt::Uninitialized);
    writeFrame(payload, frame.data());
    return frame;
}

// Needs sendLock and room for HeaderSize + payload.size() bytes at to. The counter is raised
// before it is used, so a fresh stream numbers its first frame 1, the number after the receiver's
// initial lastSequence of 0.
void TQStreamTCP::writeFrame(const NBByteArray &payload, char *to)
{
    auto *p = reinterpret_cast<uchar *>(to);
    qToLittleEndian(Magic, p);
    qToLittleEndian(quint32(streamId.load()), p + 2);
    qToLittleEndian(quint32(++sendCounter), p + 6);
    std::memcpy(p + HeaderSize, payload.constData(), size_t(payload.size()));
}

const NBByteArray &TQStreamTCP::framed(const NBByteArray &payload)
{
    constexpr int KeptBytes = 64 * 1024;
    if (frame.capacity() < 256)
        frame.reserve(256);  // a reserved capacity survives resizing
    // A buffer grown past 64 KiB by a large payload is given up on the next call, so one big
    // packet does not hold its memory for the stream's lifetime.
    if (frame.capacity() > KeptBytes)
        frame = NBByteArray();
    frame.resize(HeaderSize + payload.size());
    writeFrame(payload, frame.data());
    return frame;
}

bool TQStreamTCP::send(const NBByteArray &payload)
{
    if (payload.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(sendLock);
    return NBStreamPacker::send(framed(payload));
}

bool TQStreamTCP::trySend(const NBByteArray &payload)
{
    if (payload.isEmpty())
        return false;
    std::unique_lock<std::mutex> lock(sendLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    NBStreamPacker::send(framed(payload));
    return true;
}

bool TQStreamTCP::sendAll(const QVector<NBByteArray> &payloads)
{
    std::lock_guard<std::mutex> lock(sendLock);
    QVector<NBByteArray> frames;
    frames.reserve(payloads.size());
    for (const NBByteArray &payload : payloads) {
        if (!payload.isEmpty())
            frames.append(frameOf(payload));
    }
    // A list without any non-empty payload counts as success, unlike send(), which returns false
    // for an empty payload.
    return frames.isEmpty() || NBStreamPacker::sendAll(frames);
}

void TQStreamTCP::packetReceived(const NBByteArray &frame)
{
    if (frame.size() < HeaderSize)
        return;
    const auto *p = reinterpret_cast<const uchar *>(frame.constData());
    const quint16 magic = qFromLittleEndian<quint16>(p);
    const quint32 id = qFromLittleEndian<quint32>(p + 2);
    const quint32 sequence = qFromLittleEndian<quint32>(p + 6);
    // Stored before the checks, so it also tells the id of a frame that is then dropped.
    lastReceivedId.store(id);
    if (magic != Magic)
        return;
    // The sum wraps, so 0 is accepted after 0xFFFFFFFF. A frame dropped here leaves lastSequence
    // where it was.
    if (strict.load() && (id != streamId.load() || sequence != quint32(lastSequence.load() + 1))) {
        error.store(true);
        return;
    }
    lastSequence.store(sequence);
    raiseEvent(QStringLiteral("packetReceivedTQ"), NBByteArray(frame.mid(HeaderSize)));
}
