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
