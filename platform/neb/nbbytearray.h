#pragma once
// Platform byte array: a QByteArray with the platform's stable content hash.

#include <QByteArray>
#include <QMetaType>

class NBByteArray : public QByteArray
{
public:
    using QByteArray::QByteArray;
    NBByteArray() = default;
    NBByteArray(const QByteArray &other)
        : QByteArray(other)
    {
    }

    // 32-bit FNV-1a over the bytes. Plug-in ids, stored plug-in properties,
    // form and resource hashes and saved widget state depend on these exact
    // values, so the function must never change (pinned by tests); unlike
    // qHash it is not seeded per process.
    quint32 hash() const { return hash(*this); }
    static quint32 hash(const QByteArray &bytes);
    static quint32 hash(const char *data, int size);
};

Q_DECLARE_METATYPE(NBByteArray)
