// Discovery channel: a datagram as the broadcast reads it (format byte,
// nonce, tag, ciphertext), which must not open without the key, and a frame
// that did authenticate (magic, frame id, payload) with the packet it
// carries: the header and, for the kinds that carry one, the server record.
#include "fuzzcommon.h"
#include <neb/nbcrypt.h>
#include <shared/tqbase.h>
#include <shared/tqmulticast.h>
#include <shared/tqpackets.h>

#include <QtEndian>

namespace {

class Channel : public TQMulticast
{
public:
    Channel()
        : TQMulticast(true)
    {}
    void receivedTQ(NBByteArray data, uint id) override
    {
        payload = data;
        frameId = id;
        ++frames;
    }
    NBByteArray payload;
    uint frameId = 0;
    int frames = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Channel *channel = new Channel;
    const QByteArray input = TqlFuzz::bytes(data, size);

    // As a datagram: forged bytes never authenticate.
    if (input.size() > 1) {
        bool ok = true;
        NBCrypt::decrypt(input.mid(1), channel->cryptKey(), &ok);
        if (ok)
            abort();
    }

    // As an authenticated frame.
    const int before = channel->frames;
    channel->received(NBByteArray(input));
    if (channel->frames == before)
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(input.constData());
    if (input.size() < TQMulticast::HeaderSize || qFromLittleEndian<quint16>(p) != TQMulticast::Magic
        || channel->frameId != qFromLittleEndian<quint32>(p + 2))
        abort();
    QByteArray packet = channel->payload;
    const int type = TQNetworkTypes::takeHeader(packet);
    NBBinaryStream<> body(packet);
    switch (type) {
    case TQNetworkTypes::Request:
        break;
    default: {
        PacketServerInfo info;
        body >> info;
        if (!body.hasError() && info.isValid())
            parseServerAddress(info.addressText);
        break;
    }
    }
    return 0;
}
