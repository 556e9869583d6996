// Platform chunk stream (packets, device database records): the chunk
// reader and the payload decoders of the value types records use.
#include "fuzzcommon.h"
#include <neb/nbchunkstream.h>
#include <neb/nbvariant.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    NBChunkStream chunks(input);
    int guard = 0;
    while (const quint32 id = chunks.read()) {
        if (++guard > input.size())
            abort();  // every chunk takes at least one byte
        switch (id % 6) {
        case 0: {
            qint32 v = 0;
            chunks.get(v);
            break;
        }
        case 1: {
            NBString v;
            chunks.get(v);
            break;
        }
        case 2: {
            QByteArray v;
            chunks.get(v);
            break;
        }
        case 3: {
            QStringList v;
            chunks.get(v);
            break;
        }
        case 4: {
            NBDateTime v;
            chunks.get(v);
            break;
        }
        default: {
            QVariant v;
            chunks.get(v);
            break;
        }
        }
    }
    if (!chunks.hasError() && chunks.bytesAvailable() != 0)
        abort();

    // The record as a byte block inside a binary stream.
    NBBinaryStream<> s(input);
    QByteArray block;
    s >> block;
    NBChunkStream nested(block);
    while (nested.read()) {}
    return 0;
}
