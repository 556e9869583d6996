#pragma once
// Platform byte array: a QByteArray with the platform's stable content hash.

#include <QByteArray>
#include <QMetaType>
#include <neb/neb_export.h>

class NEB_EXPORT NBByteArray : public QByteArray
{
public:
    using QByteArray::QByteArray;
    NBByteArray() = default;
    NBByteArray(const QByteArray &other)
        : QByteArray(other)
    {}

    // Content hash: MurmurHash3 (x86, 32-bit, seed 0) over the bytes, 0 for
    // an empty array. Panels send it for the form and resource package they
    // hold and servers compare it with their own, so every program, on every
    // machine and run, must give the same value (pinned by tests); unlike
    // qHash it is not seeded per process. Texts have NBString::hash.
    quint32 hash() const { return hash(*this); }
    static quint32 hash(const QByteArray &bytes);
    static quint32 hash(const char *data, int size);

    // Unpacks what qCompress wrote (a 4-byte big-endian size, then a zlib
    // stream) from an outside source. qUncompress reserves the stated size
    // before it looks at the stream, so a size above maxSize, or above what
    // deflate can expand the packed bytes to (1032 times), is refused before
    // anything is allocated; so is a stream that unpacks to another size.
    static bool uncompress(const QByteArray &packed, QByteArray *bytes, quint32 maxSize);
};

Q_DECLARE_METATYPE(NBByteArray)
