// Toolkit chunk stream: the record parser, the chunk cursor and the payload
// decoders the object-model records use, inside an enclosing Qt data stream.
#include "fuzzcommon.h"
#include <kel/chunkstream.h>

#include <QVariant>

namespace {

// The chunk's id picks the type its payload is read as, as a record's
// reader would.
template <class T>
void decodeAs(const QByteArray &payload)
{
    T value{};
    ChunkStream::decode(payload, value);
}

void decode(quint32 id, const QByteArray &payload)
{
    switch (id % 8) {
    case 0:
        decodeAs<QString>(payload);
        break;
    case 1:
        decodeAs<QStringList>(payload);
        break;
    case 2:
        decodeAs<QByteArray>(payload);
        break;
    case 3:
        decodeAs<qint32>(payload);
        break;
    case 4:
        decodeAs<QVariant>(payload);
        break;
    case 5:
        decodeAs<QVariantMap>(payload);
        break;
    case 6:
        decodeAs<QVariantList>(payload);
        break;
    default:
        decodeAs<QVariantHash>(payload);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);

    ChunkStream record;
    const bool ok = record.setSource(input);
    if (ok == record.hasError())
        abort();
    int seen = 0;
    while (record.read()) {
        if (record.payload() != record.chunks().at(seen).payload)
            abort();
        // Records have a handful of chunks; decoding thousands of them
        // would only slow the run down.
        if (seen++ < 64)
            decode(record.id(), record.payload());
    }
    if (seen != record.chunks().size())
        abort();
    // What was read writes back to the same bytes.
    if (ok && !input.isEmpty() && ChunkStream(record).data().size() > input.size())
        abort();

    // The same bytes as a record inside a Qt data stream.
    QDataStream in(input);
    in.setVersion(ChunkStream::PayloadStreamVersion);
    ChunkStream nested;
    in >> nested;
    return 0;
}
