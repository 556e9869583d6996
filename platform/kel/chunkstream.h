#pragma once
// Numbered-chunk record of the toolkit, carried inside Qt data streams.
//
// Byte form (fixed, see docs/platform.md): the byte 0x82, then per chunk its
// id and its payload length as unsigned LEB128 integers, then the payload.
// Payloads are values serialised by their own QDataStream at version 12
// (Qt_4_6). Readers skip ids they do not know and see repeated ids in stream
// order. Every length read from outside is checked against the bytes that
// remain before anything is allocated.

#include <kel/kel_export.h>
#include <neb/nbdatastreamcheck.h>

#include <QByteArray>
#include <QDataStream>
#include <QVector>

#include <new>

class KEL_EXPORT ChunkStream
{
public:
    struct Chunk
    {
        quint32 id = 0;
        QByteArray payload;
    };

    static constexpr int PayloadStreamVersion = 12;  // QDataStream::Qt_4_6

    explicit ChunkStream(int version = 2);

    int version() const { return m_version; }

    // Writing: chunks are kept in the order they are added.
    void addRaw(quint32 id, const QByteArray &payload);
    template <class T>
    ChunkStream &add(quint32 id, const T &value)
    {
        addRaw(id, encode(value));
        return *this;
    }
    // The record's bytes: 0x82 followed by every chunk.
    QByteArray data() const;

    // Reading: parses the whole record. Returns false when the leading byte
    // is wrong or a chunk header or length runs past the end; the chunks
    // before the damage stay readable and hasError() reports it. An empty
    // array reads as a record without chunks.
    bool setSource(const QByteArray &bytes);
    bool hasError() const { return m_error; }

    // Cursor over the chunks in stream order: read() moves to the next chunk
    // and returns false past the last one; id()/payload()/get() look at it.
    void rewind() { m_cursor = -1; }
    bool read();
    quint32 id() const;
    QByteArray payload() const;
    template <class T>
    bool get(T &value) const
    {
        return decode(payload(), value);
    }

    const QVector<Chunk> &chunks() const { return m_chunks; }
    bool contains(quint32 id) const;
    // First, respectively last, chunk with this id decoded into value;
    // false (value untouched) when absent or undecodable.
    template <class T>
    bool value(quint32 id, T &value) const
    {
        for (const Chunk &c : m_chunks)
            if (c.id == id)
                return decode(c.payload, value);
        return false;
    }
    template <class T>
    bool lastValue(quint32 id, T &value) const
    {
        for (int i = m_chunks.size() - 1; i >= 0; --i)
            if (m_chunks.at(i).id == id)
                return decode(m_chunks.at(i).payload, value);
        return false;
    }

    template <class T>
    static QByteArray encode(const T &value)
    {
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(PayloadStreamVersion);
        s << value;
        return bytes;
    }
    // A payload decodes when the stream reports no error; on failure the
    // value is left untouched. Qt's container readers reserve room for the
    // element count they read before reading any element, and variants nest
    // without limit: payloads that can hold either are walked first
    // (NBDataStreamCheck), so a forged count or nesting is a payload that
    // does not decode, not the end of the program. bad_alloc is still caught
    // for containers of other element types.
    template <class T>
    static bool decode(const QByteArray &payload, T &value)
    {
        if (!NBDataStreamCheck::fits<T>(payload, PayloadStreamVersion))
            return false;
        QDataStream s(payload);
        s.setVersion(PayloadStreamVersion);
        T decoded{};
        try {
            s >> decoded;
        } catch (const std::bad_alloc &) {
            return false;
        }
        if (s.status() != QDataStream::Ok)
            return false;
        value = std::move(decoded);
        return true;
    }

private:
    int m_version;
    QVector<Chunk> m_chunks;
    int m_cursor = -1;
    bool m_error = false;
};

// A record inside an enclosing Qt data stream is one QByteArray
// (unsigned 32-bit big-endian length, then the record's bytes).
KEL_EXPORT QDataStream &operator<<(QDataStream &out, const ChunkStream &record);
// Sets the stream status to ReadCorruptData when the record is damaged.
KEL_EXPORT QDataStream &operator>>(QDataStream &in, ChunkStream &record);
