#pragma once
// Platform binary stream over a byte array: every number little-endian,
// independent of the host.
//
//   bool                  1 byte, 1 or 0 (any non-zero byte reads as true)
//   8/16/32/64-bit ints   1/2/4/8 bytes
//   float, double         IEEE 754, 4 / 8 bytes
//   text                  int32 count of UTF-16 code units, then the units
//   byte array            uint32 length, then the bytes (also the form of a
//                         nested record: uint32 N, then N bytes)
//   string list, vector,  uint32 count, then the elements
//   list
//   pair                  first, then second
//   map                   uint32 count N, N index entries (uint32 position,
//                         key) in ascending key order, uint32 count, then the
//                         values in the same order (entry i has position i)
//   date-time             28 bytes: seven int32 (see NBDateTime)
//
// A QString passes through NUL-terminated UTF-8 on its way to the platform
// string (so it ends at its first NUL character); an NBString is written as
// it is.
//
// Reading past the end sets the error flag: a number keeps the bytes that
// were there (the rest zero), a text, byte array, list or map reads empty.
// Every count and length is checked against the bytes that remain before
// anything is allocated, so a forged count fails at once. Once the flag is
// set, later reads give default values.

#include "nbbytearray.h"
#include "nbdatetime.h"
#include "nbstring.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QVector>

template <class Buffer = NBByteArray>
class NBBinaryStream;

template <>
class NEB_EXPORT NBBinaryStream<NBByteArray>
{
public:
    // A stream to write into an empty buffer.
    NBBinaryStream() = default;
    // A stream that reads data from its start; writing appends to it.
    explicit NBBinaryStream(const QByteArray &data)
        : m_data(data)
    {}

    const NBByteArray &data() const { return m_data; }
    int position() const { return m_pos; }
    int remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    bool hasError() const { return m_error; }
    // Sets the error flag and writes the error line once.
    void setError(const char *what);

    void writeRaw(const char *bytes, int size) { m_data.append(bytes, size); }
    void writeRaw(const QByteArray &bytes) { m_data.append(bytes); }
    // Exactly size bytes, or an empty array with the error flag set.
    QByteArray readRaw(int size);
    // Reads a uint32 count and checks that count elements of at least
    // minElementSize bytes each can still follow; false (flag set) otherwise.
    bool readCount(quint32 &count, int minElementSize = 1);
    // The same check for a count read by the caller.
    bool checkCount(quint64 count, int minElementSize);

    NBBinaryStream &operator<<(bool v);
    NBBinaryStream &operator<<(qint8 v) { return writeInt(quint64(quint8(v)), 1); }
    NBBinaryStream &operator<<(quint8 v) { return writeInt(v, 1); }
    NBBinaryStream &operator<<(qint16 v) { return writeInt(quint64(quint16(v)), 2); }
    NBBinaryStream &operator<<(quint16 v) { return writeInt(v, 2); }
    NBBinaryStream &operator<<(qint32 v) { return writeInt(quint64(quint32(v)), 4); }
    NBBinaryStream &operator<<(quint32 v) { return writeInt(v, 4); }
    NBBinaryStream &operator<<(qint64 v) { return writeInt(quint64(v), 8); }
    NBBinaryStream &operator<<(quint64 v) { return writeInt(v, 8); }
    NBBinaryStream &operator<<(float v);
    NBBinaryStream &operator<<(double v);
    NBBinaryStream &operator<<(const QString &v);
    // UTF-8 text (without this, a literal would be written as a bool).
    NBBinaryStream &operator<<(const char *utf8) { return *this << QString::fromUtf8(utf8); }
    NBBinaryStream &operator<<(const NBString &v);
    NBBinaryStream &operator<<(const QByteArray &v);
    NBBinaryStream &operator<<(const QStringList &v);
    NBBinaryStream &operator<<(const NBDateTime &v);
    NBBinaryStream &operator<<(const QDateTime &v) { return *this << NBDateTime(v); }

    NBBinaryStream &operator>>(bool &v);
    NBBinaryStream &operator>>(qint8 &v)
    {
        v = qint8(readInt(1));
        return *this;
    }
    NBBinaryStream &operator>>(quint8 &v)
    {
        v = quint8(readInt(1));
        return *this;
    }
    NBBinaryStream &operator>>(qint16 &v)
    {
        v = qint16(readInt(2));
        return *this;
    }
    NBBinaryStream &operator>>(quint16 &v)
    {
        v = quint16(readInt(2));
        return *this;
    }
    NBBinaryStream &operator>>(qint32 &v)
    {
        v = qint32(readInt(4));
        return *this;
    }
    NBBinaryStream &operator>>(quint32 &v)
    {
        v = quint32(readInt(4));
        return *this;
    }
    NBBinaryStream &operator>>(qint64 &v)
    {
        v = qint64(readInt(8));
        return *this;
    }
    NBBinaryStream &operator>>(quint64 &v)
    {
        v = readInt(8);
        return *this;
    }
    NBBinaryStream &operator>>(float &v);
    NBBinaryStream &operator>>(double &v);
    NBBinaryStream &operator>>(QString &v);
    NBBinaryStream &operator>>(NBString &v);
    NBBinaryStream &operator>>(QByteArray &v);
    NBBinaryStream &operator>>(NBByteArray &v) { return *this >> static_cast<QByteArray &>(v); }
    NBBinaryStream &operator>>(QStringList &v);
    NBBinaryStream &operator>>(NBDateTime &v);
    NBBinaryStream &operator>>(QDateTime &v);

private:
    NBBinaryStream &writeInt(quint64 v, int size);
    quint64 readInt(int size);
    bool readUnits(QString &v);

    NBByteArray m_data;
    int m_pos = 0;
    bool m_error = false;
};

template <class A, class B>
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QPair<A, B> &v)
{
    return s << v.first << v.second;
}

template <class A, class B>
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QPair<A, B> &v)
{
    return s >> v.first >> v.second;
}

template <class T>
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QVector<T> &v)
{
    s << quint32(v.size());
    for (const T &e : v)
        s << e;
    return s;
}

template <class T>
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QVector<T> &v)
{
    v.clear();
    quint32 count = 0;
    if (!s.readCount(count))
        return s;
    for (quint32 i = 0; i < count && !s.hasError(); ++i) {
        T e{};
        s >> e;
        v.append(e);
    }
    if (s.hasError())
        v.clear();
    return s;
}

template <class T>
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QList<T> &v)
{
    s << quint32(v.size());
    for (const T &e : v)
        s << e;
    return s;
}

template <class T>
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QList<T> &v)
{
    v.clear();
    quint32 count = 0;
    if (!s.readCount(count))
        return s;
    for (quint32 i = 0; i < count && !s.hasError(); ++i) {
        T e{};
        s >> e;
        v.append(e);
    }
    if (s.hasError())
        v.clear();
    return s;
}

template <class K, class V>
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QMap<K, V> &v)
{
    s << quint32(v.size());
    quint32 position = 0;
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        s << position++ << it.key();
    s << quint32(v.size());
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        s << it.value();
    return s;
}

// The map reads empty when its two counts differ, a position points past the
// values, or the data ends early.
template <class K, class V>
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QMap<K, V> &v)
{
    v.clear();
    quint32 count = 0;
    if (!s.readCount(count, 4))
        return s;
    QVector<QPair<quint32, K>> index;
    for (quint32 i = 0; i < count && !s.hasError(); ++i) {
        QPair<quint32, K> entry;
        s >> entry.first >> entry.second;
        index.append(entry);
    }
    quint32 valueCount = 0;
    if (s.hasError() || !s.readCount(valueCount))
        return s;
    if (valueCount != count) {
        s.setError("map counts differ");
        return s;
    }
    QVector<V> values;
    for (quint32 i = 0; i < valueCount && !s.hasError(); ++i) {
        V e{};
        s >> e;
        values.append(e);
    }
    if (s.hasError())
        return s;
    for (const auto &entry : qAsConst(index)) {
        if (entry.first >= quint32(values.size())) {
            s.setError("map position out of range");
            v.clear();
            return s;
        }
        v.insert(entry.second, values.at(int(entry.first)));
    }
    return s;
}
