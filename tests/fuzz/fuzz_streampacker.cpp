// Stream packer: the session handshake, frame lengths, counters and
// authentication on a byte stream. The packer under test talks to a genuine
// peer through two in-memory queues; the input is a list of operations:
// hostile bytes at any point, genuine frames (delivered whole or cut
// anywhere), altered bytes, sends, limits, key switches (both ends, or the
// peer alone, whose marker the target did not arm) and new sessions. As
// long as no hostile or altered byte reached it, the packer must deliver
// exactly the peer's frames in order.
#include "fuzzcommon.h"
#include <neb/nbstreampacker.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <QVector>

namespace {

const QByteArray &sharedKey()
{
    static const QByteArray key(32, 'k');
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    NBStreamPacker target;
    NBStreamPacker peer;
    target.setCryptKey(sharedKey());
    peer.setCryptKey(sharedKey());
    QByteArray toTarget;
    QByteArray toPeer;
    target.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &b) { toPeer += b; });
    peer.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &b) { toTarget += b; });
    QVector<QByteArray> sent;
    QVector<QByteArray> got;
    target.connectEvent(QStringLiteral("packetReceived"), [&](const NBByteArray &f) { got.append(f); });
    bool tainted = false;

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:  // hostile bytes
            target.received(NBByteArray(QByteArray::fromStdString(in.ConsumeRandomLengthString(256))));
            tainted = true;
            break;
        case 1: {  // a genuine frame from the peer
            const std::string frame = in.ConsumeRandomLengthString(512);
            if (peer.send(NBByteArray(QByteArray::fromStdString(frame))))
                sent.append(QByteArray::fromStdString(frame));
            break;
        }
        case 2: {  // part of what the peer wrote reaches the target
            const int n = qMin(toTarget.size(), int(in.ConsumeIntegral<uint16_t>()));
            const QByteArray part = toTarget.left(n);
            toTarget.remove(0, n);
            target.received(NBByteArray(part));
            break;
        }
        case 3:  // the peer reads what the target wrote
            peer.received(NBByteArray(toPeer));
            toPeer.clear();
            break;
        case 4:  // one byte altered on the way
            if (!toTarget.isEmpty()) {
                const int at = int(in.ConsumeIntegral<uint16_t>() % uint(toTarget.size()));
                const char x = char(in.ConsumeIntegralInRange<int>(1, 255));
                toTarget[at] = char(toTarget.at(at) ^ x);
                tainted = true;
            }
            break;
        case 5:
            target.send(NBByteArray(QByteArray::fromStdString(in.ConsumeRandomLengthString(64))));
            break;
        case 6:
            target.setMaximumFrameSize(in.ConsumeIntegralInRange(1, 4096));
            tainted = true;  // frames above the limit fail the session
            break;
        case 8: {  // both ends switch keys with one exchange's secret
            const QByteArray secret = QByteArray::fromStdString(in.ConsumeBytesAsString(32));
            const bool peerSwitched = peer.switchKeys(secret);
            const bool targetSwitched = target.switchKeys(secret);
            // A marker the other end did not arm fails that end's session.
            if (peerSwitched != targetSwitched)
                tainted = true;
            break;
        }
        case 9:  // the peer alone switches: the target was never asked
            if (peer.switchKeys(QByteArray(32, 's')))
                tainted = true;
            break;
        default:  // a new connection: both ends start over
            target.clear();
            target.setMaximumFrameSize(NBStreamPacker::DefaultMaximumFrameSize);
            peer.clear();
            toTarget.clear();
            toPeer.clear();
            sent.clear();
            got.clear();
            tainted = false;
            break;
        }
    }
    // Everything still in flight arrives.
    for (int round = 0; round < 3; ++round) {
        target.received(NBByteArray(toTarget));
        toTarget.clear();
        peer.received(NBByteArray(toPeer));
        toPeer.clear();
    }
    if (!tainted) {
        if (target.hasFailed() || got != sent)
            abort();
    } else if (got.size() > sent.size()) {
        abort();  // nothing hostile ever comes out as a frame
    }
    for (int i = 0; i < got.size(); ++i)
        if (got.at(i) != sent.at(i))
            abort();
    return 0;
}
