#include "tqlvariablehistory.h"

#include <algorithm>

void TQLVariableHistory::add(const QPointF &sample, qint64 keep)
{
    if (keep == KeepNone) {
        clear();
        return;
    }
    // Trimming before the new sample goes in gives what trimming after it
    // gives (it is never older than its own limit) and frees a slot first,
    // so a full keep time takes one slot and gives one back.
    if (keep > 0)
        trim(sample.x() - double(keep));
    if (m_count == m_ring.size())
        grow();
    if (m_count == m_ring.size()) {
        // At the bound: the oldest makes room.
        if (++m_head == m_ring.size())
            m_head = 0;
        --m_count;
    }
    int at = m_head + m_count;
    if (at >= m_ring.size())
        at -= m_ring.size();
    m_ring.data()[at] = sample;
    ++m_count;
}

void TQLVariableHistory::assign(QVector<QPointF> samples, qint64 keep, qint64 now)
{
    if (keep == KeepNone) {
        clear();
        return;
    }
    if (samples.size() > m_max)
        samples.erase(samples.begin(), samples.end() - m_max);
    m_ring = std::move(samples);
    m_head = 0;
    m_count = m_ring.size();
    if (keep > 0)
        trim(double(now - keep));
    // Room for an eighth more: a keep time read back full stays full at the
    // same rate, but a new sample that comes before the oldest expires would
    // otherwise double the ring (a copy of all its samples) once. What
    // expired does not keep its room.
    const int room = std::min(m_max, m_count + m_count / 8 + 16);
    if (m_count == 0) {
        clear();
    } else if (m_count * 2 < m_ring.size()) {
        QVector<QPointF> kept(room);
        std::copy(m_ring.constBegin() + m_head, m_ring.constBegin() + m_head + m_count, kept.begin());
        m_ring.swap(kept);
        m_head = 0;
    } else {
        m_ring.resize(std::max(room, m_ring.size()));
    }
}

void TQLVariableHistory::clear()
{
    m_ring = QVector<QPointF>();
    m_head = 0;
    m_count = 0;
}

QPointF TQLVariableHistory::last() const
{
    if (m_count == 0)
        return QPointF();
    int at = m_head + m_count - 1;
    if (at >= m_ring.size())
        at -= m_ring.size();
    return m_ring.at(at);
}

QVector<QPointF> TQLVariableHistory::samples() const
{
    QVector<QPointF> out;
    out.reserve(m_count);
    forEach([&out](const QPointF &p) { out.append(p); });
    return out;
}

void TQLVariableHistory::trim(double limit)
{
    const QPointF *ring = m_ring.constData();
    const int cap = m_ring.size();
    while (m_count > 0 && ring[m_head].x() < limit) {
        if (++m_head == cap)
            m_head = 0;
        --m_count;
    }
    if (m_count == 0)
        m_head = 0;
}

void TQLVariableHistory::grow()
{
    // Only a full ring grows: every slot holds a kept sample.
    const int oldCap = m_ring.size();
    if (oldCap >= m_max)
        return;
    const int newCap = oldCap >= m_max / 2 ? m_max : std::min(m_max, std::max(16, oldCap * 2));
    m_ring.resize(newCap);
    // The samples before the start (the ring's newest) move behind the old
    // end, so that the ring runs on unbroken from the start. Growth to the
    // bound may add fewer slots than lie before the start (a read-back
    // leaves a ring of any size): those that do not fit there move down to
    // the front, where the ring wraps.
    QPointF *ring = m_ring.data();
    const int behind = std::min(m_head, newCap - oldCap);
    std::copy(ring, ring + behind, ring + oldCap);
    if (behind < m_head)
        std::copy(ring + behind, ring + m_head, ring);
}
