#pragma once
// Numbered-chunk record of the platform, version 2, as packets and device
// database records carry it.
//
// Byte form (fixed, see docs/platform.md): the byte 0x82, written just before
// the first chunk, then per chunk its id and its payload length as unsigned
// LEB128 integers (NBVarint), then the payload. Payloads are values in the
// platform binary stream form (NBBinaryStream), so every type with
// NBBinaryStream operators can be a chunk. A record inside a binary stream is
// a byte block: uint32 length, then the record's bytes.
//
// Reading: read() steps through the chunks in stream order and returns each
// id (0 at the end), so unknown ids are skipped by not asking for them and a
// repeated id is seen as often as it was written. A wrong leading byte, or a
// chunk header or length that runs past the end, stops the reading and sets
// the error flag; the chunks before it were readable.

#include "nbbinarystream.h"
#include "nbbytearray.h"
#include <neb/neb_export.h>

class NEB_EXPORT NBChunkStream
{
public:
    // A chunk to write: an id paired with a reference to its value.
    template <class T>
    struct ChunkConst
    {
        ChunkConst(quint32 id, const T &value)
            : id(id)
            , value(value)
        {}
        quint32 id;
        const T &value;
    };

    static constexpr char Marker = char(0x82);

    // A writer on an empty buffer.
    NBChunkStream() = default;
    // A reader over data; an empty array is a record without chunks.
    explicit NBChunkStream(const QByteArray &data);

    int version() const { return 2; }

    template <class T>
    NBChunkStream &operator<<(const ChunkConst<T> &chunk)
    {
        NBBinaryStream<> s;
        s << chunk.value;
        appendChunk(chunk.id, s.data());
        return *this;
    }
    void appendChunk(quint32 id, const QByteArray &payload);
    // The record's bytes; empty while no chunk has been written.
    const NBByteArray &data() const { return m_data; }

    // Next chunk: its id, or 0 at the end of the data or at damage. Chunks
    // with the id 0 (never written) are passed over.
    quint32 read();
    quint32 id() const { return m_id; }
    const QByteArray &payload() const { return m_payload; }
    // Decodes the current payload; false when it is too short for the value
    // (the value then holds what NBBinaryStream read: see there).
    template <class T>
    bool get(T &value) const
    {
        NBBinaryStream<> s(m_payload);
        s >> value;
        return !s.hasError();
    }
    bool atEnd() const { return m_pos >= m_data.size(); }
    int bytesAvailable() const { return qMax(0, m_data.size() - m_pos); }
    bool hasError() const { return m_error; }

private:
    NBByteArray m_data;
    int m_pos = 0;
    quint32 m_id = 0;
    QByteArray m_payload;
    bool m_error = false;
};
