/*
 * Turns a list of numbered chunks into one byte record and back. Writing appends chunks to the
 * list and data() serialises them; reading fills the same list through setSource(), and a cursor
 * then walks it. The stream operators wrap such a record in one QByteArray.
 */
#include "chunkstream.h"

#include <neb/nbvarint.h>

namespace {
constexpr char Marker = char(0x82);
}

ChunkStream::ChunkStream(int version)
    : m_version(version)
{}

void ChunkStream::addRaw(quint32 id, const QByteArray &payload)
{
    m_chunks.append(Chunk{id, payload});
}

QByteArray ChunkStream::data() const
{
    QByteArray out;
    int size = 1;
    // Ten bytes cover a chunk's header: a 32-bit id and an int length take at most five LEB128
    // bytes each.
    for (const Chunk &c : m_chunks)
        size += c.payload.size() + 10;
    out.reserve(size);
    out.append(Marker);
    for (const Chunk &c : m_chunks) {
        NBVarint::append(out, c.id);
        NBVarint::append(out, quint64(c.payload.size()));
        out.append(c.payload);
    }
    return out;
}

bool ChunkStream::setSource(const QByteArray &bytes)
{
    m_chunks.clear();
    m_cursor = -1;
    m_error = false;
    if (bytes.isEmpty())
        return true;
    if (bytes.at(0) != Marker) {
        m_error = true;
        return false;
    }
    const char *data = bytes.constData();
    const int size = bytes.size();
    int pos = 1;
    while (pos < size) {
        quint64 id = 0;
        quint64 length = 0;
        // The length is compared with the bytes left before it is cast to int. For 82 10 02 61 62
        // the header ends at pos 3, two bytes remain and length 2 just fits.
        if (!NBVarint::read(data, size, pos, id) || !NBVarint::read(data, size, pos, length)
            || id > 0xffffffffu || length > quint64(size - pos)) {
            m_error = true;
            return false;
        }
        m_chunks.append(Chunk{quint32(id), bytes.mid(pos, int(length))});
        pos += int(length);
    }
    return true;
}

bool ChunkStream::read()
{
    if (m_cursor + 1 >= m_chunks.size()) {
        // Parking the cursor past the end makes id() give 0 and payload() give empty bytes until
        // rewind() or setSource().
        m_cursor = m_chunks.size();
        return false;
    }
    ++m_cursor;
    return true;
}

quint32 ChunkStream::id() const
{
    return (m_cursor >= 0 && m_cursor < m_chunks.size()) ? m_chunks.at(m_cursor).id : 0;
}

QByteArray ChunkStream::payload() const
{
    return (m_cursor >= 0 && m_cursor < m_chunks.size()) ? m_chunks.at(m_cursor).payload : QByteArray();
}

bool ChunkStream::contains(quint32 id) const
{
    for (const Chunk &c : m_chunks)
        if (c.id == id)
            return true;
    return false;
}

QDataStream &operator<<(QDataStream &out, const ChunkStream &record)
{
    return out << record.data();
}

QDataStream &operator>>(QDataStream &in, ChunkStream &record)
{
    QByteArray bytes;
    in >> bytes;
    if (in.status() != QDataStream::Ok) {
        // A failed stream must not leave the record's earlier chunks behind.
        record.setSource(QByteArray());
        return in;
    }
    if (!record.setSource(bytes))
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}
