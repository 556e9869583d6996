/*
 * Writes and steps through records of id, length and payload. The constructor checks the marker,
 * appendChunk() adds to the end, and read() moves m_pos from chunk to chunk until the end or the
 * first damage.
 */
#include "nbchunkstream.h"

#include "nbvarint.h"

#include <QDebug>

NBChunkStream::NBChunkStream(const QByteArray &data)
    : m_data(data)
{
    if (m_data.isEmpty())
        return;
    if (m_data.at(0) != Marker) {
        qWarning().noquote() << "[NBChunkStream::NBChunkStream] Error: unknown version byte 0x"
                                    + QString::number(quint8(m_data.at(0)), 16);
        m_error = true;
        m_pos = m_data.size();
        return;
    }
    m_pos = 1;
}

void NBChunkStream::appendChunk(quint32 id, const QByteArray &payload)
{
    if (m_data.isEmpty())
        m_data.append(Marker);
    NBVarint::append(m_data, id);
    NBVarint::append(m_data, quint64(payload.size()));
    m_data.append(payload);
}

quint32 NBChunkStream::read()
{
    // Cleared first, so after a return of 0 no old chunk shows through id() or payload().
    m_id = 0;
    m_payload.clear();
    const char *data = m_data.constData();
    const int size = m_data.size();
    // Id 0 is never written; a chunk with it is skipped like any unknown id.
    while (!m_error && m_pos < size) {
        // A copy, so m_pos still marks the chunk's start for the warning below.
        int pos = m_pos;
        quint64 id = 0;
        quint64 length = 0;
        if (!NBVarint::read(data, size, pos, id) || !NBVarint::read(data, size, pos, length)
            || id > 0xffffffffu || length > quint64(size - pos)) {
            qWarning().nospace() << "[NBChunkStream::read] Error: damaged chunk at byte " << m_pos << " of "
                                 << size;
            m_error = true;
            m_pos = size;
            return 0;
        }
        // The cast cannot overflow: length was checked against the bytes left, so with 7 left a
        // length of 8 never gets here.
        m_pos = pos + int(length);
        if (id == 0)
            continue;
        m_id = quint32(id);
        m_payload = m_data.mid(pos, int(length));
        return m_id;
    }
    return 0;
}
