// TQ packet stream frames as the packer hands them over: magic, stream id,
// sequence, payload; checked strictly or not. The first nine bytes set the
// stream (strict flag, stream id, last sequence), the rest is a list of
// frames, each a one-byte length and its bytes.
#include "fuzzcommon.h"
#include <shared/tqstreamtcp.h>

#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9)
        return 0;
    TQStreamTCP stream;
    stream.strict = (data[0] & 1) != 0;
    stream.streamId = qFromLittleEndian<quint32>(data + 1);
    stream.lastSequence = qFromLittleEndian<quint32>(data + 5);
    QVector<QByteArray> delivered;
    stream.connectEvent(QStringLiteral("packetReceivedTQ"),
                        [&](const NBByteArray &payload) { delivered.append(payload); });
    size_t pos = 9;
    while (pos < size) {
        const size_t n = qMin<size_t>(data[pos], size - pos - 1);
        const QByteArray frame = TqlFuzz::bytes(data + pos + 1, n);
        pos += 1 + n;
        const quint32 before = stream.lastSequence;
        const int count = delivered.size();
        stream.packetReceived(NBByteArray(frame));
        if (delivered.size() == count)
            continue;
        // A delivered frame is a whole frame with the magic, and strict
        // mode delivers only the stream's next frame.
        const auto *p = reinterpret_cast<const uchar *>(frame.constData());
        if (frame.size() < TQStreamTCP::HeaderSize || qFromLittleEndian<quint16>(p) != TQStreamTCP::Magic
            || delivered.last() != frame.mid(TQStreamTCP::HeaderSize))
            abort();
        if (stream.strict
            && (qFromLittleEndian<quint32>(p + 2) != stream.streamId
                || qFromLittleEndian<quint32>(p + 6) != quint32(before + 1)))
            abort();
    }
    return 0;
}
