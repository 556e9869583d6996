// Packet filter of a device pool: cuts frames out of the bytes a device
// reads. The first bytes set the filter (split mode, header length and
// bytes, payload size, chunk size), the rest is fed in chunks.
#include "fuzzcommon.h"
#include <neb/nbbytearray.h>
#include <neb/nbpacketextractor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const int splitMode = data[0] % 3;
    const int headerSize = data[1] % 8;
    const int payloadSize = int(data[2]) - 8;
    const int chunk = 1 + data[3] % 64;
    size_t pos = 4;
    if (size < pos + size_t(headerSize))
        return 0;
    const QByteArray header = TqlFuzz::bytes(data + pos, size_t(headerSize));
    pos += size_t(headerSize);

    NBPacketExtractor extractor(splitMode, header, payloadSize);
    const bool valid = extractor.isValid();
    int frames = 0;
    extractor.connectEvent(QStringLiteral("packetReceived"), [&](const NBByteArray &frame) {
        if (frame.size() != header.size() + payloadSize || !frame.startsWith(header))
            abort();
        ++frames;
    });
    // The settings also travel as a full path.
    NBPacketExtractor copy;
    copy.configureFromFullPathDevice(extractor.constructFullPathDevice());
    if (copy.isValid() != valid)
        abort();
    while (pos < size) {
        const size_t n = qMin(size - pos, size_t(chunk));
        extractor.feed(TqlFuzz::bytes(data + pos, n));
        pos += n;
    }
    if (!valid && frames)
        abort();
    return 0;
}
