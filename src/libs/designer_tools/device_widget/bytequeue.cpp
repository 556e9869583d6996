/*
 * Overflow in append and reading in take advance the same start index, so spent bytes stay in the
 * array until it is compacted, cleared or replaced.
 */
#include "bytequeue.h"

#include <QtGlobal>

namespace {

// Below this the taken part is left in place: compacting would cost more
// than it frees.
constexpr int MinCompact = 4096;

}  // namespace

ByteQueue::ByteQueue(int limit)
    : m_limit(qMax(1, limit))
{}

int ByteQueue::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 0;
    if (bytes.size() >= m_limit) {
        // Counted before the array is replaced: limit 10, 4 waiting, 12 arriving gives 6 dropped,
        // 2 of them new.
        const int dropped = size() + bytes.size() - m_limit;
        m_data = bytes.right(m_limit);
        m_head = 0;
        return dropped;
    }
    // Less than size(), as fewer bytes than the limit arrive here, so the start index cannot pass
    // the end.
    const int over = size() + bytes.size() - m_limit;
    if (over > 0)
        m_head += over;
    m_data.append(bytes);
    compact();
    return qMax(0, over);
}

QByteArray ByteQueue::take(int n)
{
    n = qBound(0, n, size());
    if (n == 0)
        return QByteArray();
    const QByteArray out = m_data.mid(m_head, n);
    m_head += n;
    if (m_head == m_data.size())
        clear();
    else
        compact();
    return out;
}

void ByteQueue::clear()
{
    m_data.clear();
    m_head = 0;
}

void ByteQueue::compact()
{
    // Moves fewer bytes than it frees: 5000 taken with 6000 left stays put.
    if (m_head >= MinCompact && m_head > size()) {
        m_data.remove(0, m_head);
        m_head = 0;
    }
}
