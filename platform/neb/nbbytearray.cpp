/*
 * Computes a content hash that is the same on every machine, and unpacks qCompress data after
 * checking the size it states. The two parts share no state.
 */
#include "nbbytearray.h"

quint32 NBByteArray::hash(const QByteArray &bytes)
{
    return hash(bytes.constData(), bytes.size());
}

quint32 NBByteArray::hash(const char *data, int size)
{
    // MurmurHash3, x86 32-bit variant, seed 0. Blocks and tail are read as
    // little-endian bytes, so the value is the same on every machine.
    constexpr quint32 c1 = 0xcc9e2d51u;
    constexpr quint32 c2 = 0x1b873593u;
    const auto rotl = [](quint32 x, int r) { return (x << r) | (x >> (32 - r)); };
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    // A negative size counts as empty. Seven bytes make one block and a tail of three.
    const int length = size > 0 ? size : 0;
    const int blocks = length / 4;
    quint32 h = 0;
    for (int i = 0; i < blocks; ++i) {
        const quint8 *b = bytes + 4 * i;
        quint32 k = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    const quint8 *tail = bytes + 4 * blocks;
    quint32 k = 0;
    // The cases fall through from the last byte to the first, so the tail packs little-endian like
    // a block.
    switch (length & 3) {
    case 3:
        k ^= quint32(tail[2]) << 16;
        Q_FALLTHROUGH();
    case 2:
        k ^= quint32(tail[1]) << 8;
        Q_FALLTHROUGH();
    case 1:
        k ^= quint32(tail[0]);
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= quint32(length);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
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
    // Ten packed bytes leave 6 of stream, so at most 6 * 1032 + 64 = 6256 is accepted, maxSize
    // permitting. The 64-bit arithmetic keeps the product from overflowing.
    if (stated > maxSize || quint64(stated) > quint64(packed.size() - 4) * 1032 + 64)
        return false;
    *bytes = qUncompress(packed);
    // qUncompress() returns an empty array on damage, and `stated` is not 0 here, so that failure
    // also shows as a mismatch.
    if (quint32(bytes->size()) == stated)
        return true;
    bytes->clear();
    return false;
}
