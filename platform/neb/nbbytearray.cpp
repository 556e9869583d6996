#include "nbbytearray.h"

quint32 NBByteArray::hash(const QByteArray &bytes)
{
    return hash(bytes.constData(), bytes.size());
}

quint32 NBByteArray::hash(const char *data, int size)
{
    quint32 h = 0x811c9dc5u;  // FNV offset basis
    for (int i = 0; i < size; ++i) {
        h ^= quint8(data[i]);
        h *= 0x01000193u;  // FNV prime
    }
    return h;
}

bool NBByteArray::uncompress(const QByteArray &packed, QByteArray *bytes, quint32 maxSize)
{
    bytes->clear();
    if (packed.size() < 4)
        return false;
    const quint32 stated = (quint32(uchar(packed[0])) << 24) | (quint32(uchar(packed[1])) << 16)
                           | (quint32(uchar(packed[2])) << 8) | quint32(uchar(packed[3]));
    if (stated == 0)  // qCompress writes an empty input as four zero bytes and nothing else
        return packed.size() == 4;
    if (stated > maxSize || quint64(stated) > quint64(packed.size() - 4) * 1032 + 64)
        return false;
    *bytes = qUncompress(packed);
    if (quint32(bytes->size()) == stated)
        return true;
    bytes->clear();
    return false;
}
