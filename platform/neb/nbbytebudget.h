#pragma once
// A bound on bytes that many holders share: each holder takes what it
// keeps and gives it back when it lets go, so that many connections
// together cannot hold more than the bound, whatever each may hold alone.
// Thread-safe; take() never blocks.

#include <QtGlobal>

#include <atomic>

class NBByteBudget
{
public:
    explicit NBByteBudget(qint64 limit)
        : m_limit(limit)
    {}
    NBByteBudget(const NBByteBudget &) = delete;
    NBByteBudget &operator=(const NBByteBudget &) = delete;

    // Takes bytes from the budget; false, with nothing taken, when that
    // would pass the bound.
    bool take(qint64 bytes)
    {
        if (bytes <= 0)
            return true;
        qint64 used = m_used.load();
        do {
            if (used + bytes > m_limit)
                return false;
        } while (!m_used.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give(qint64 bytes)
    {
        if (bytes > 0)
            m_used.fetch_sub(bytes);
    }

    qint64 used() const { return m_used.load(); }
    qint64 limit() const { return m_limit; }

private:
    const qint64 m_limit;
    std::atomic<qint64> m_used{0};
};
