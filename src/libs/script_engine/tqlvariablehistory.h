#pragma once
// The samples of one variable kept in memory for plots: oldest first, within
// the variable's keep time. A new sample costs the same whether the keep time
// is full or not: the samples sit in a ring, and those that expired leave its
// front by a move of the ring's start, never of the samples behind them. The
// ring doubles only when every sample in it is still kept, so it holds at
// most twice the most samples that were ever kept at once (room for 16 at
// least; a read-back gets an eighth more than it holds), and never more
// than maxSamples: beyond that the oldest leaves (a plot of a variable kept
// "inf" shows its last 67,108,864 samples, 1 GiB; the history stores keep
// them all), where a vector would end the process at its size limit.
//
// Not thread-safe: the variables database guards each history with its data
// lock.

#include <script_engine/tql_script_engine_export.h>

#include <QPointF>
#include <QVector>

class TQL_SCRIPT_ENGINE_EXPORT TQLVariableHistory
{
public:
    // Keep times (ms) as TQL::ScriptVariable::storeMs gives them: 0 (or
    // less) keeps every sample, KeepNone none, any other value keeps the
    // samples not older than that before the newest time seen.
    static constexpr qint64 KeepNone = 1;
    static constexpr int MaxSamples = 1 << 26;

    explicit TQLVariableHistory(int maxSamples = MaxSamples)
        : m_max(qMax(1, maxSamples))
    {}

    // Adds the sample (x = ms since the epoch, y = value) and trims by keep
    // at its time: the samples at the front older than x − keep leave. A
    // sample older than the one before it (the clock was set back) stays
    // behind it, and the trimming stops at the first sample it keeps, as it
    // always did.
    void add(const QPointF &sample, qint64 keep);
    // Replaces the samples (oldest first, as a history store reads them)
    // and trims them by keep at now; beyond maxSamples the newest stay.
    void assign(QVector<QPointF> samples, qint64 keep, qint64 now);
    void clear();

    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // The newest sample; (0, 0) when there is none.
    QPointF last() const;
    // Oldest first.
    QVector<QPointF> samples() const;
    template <class F>
    void forEach(F f) const
    {
        const QPointF *ring = m_ring.constData();
        const int cap = m_ring.size();
        for (int i = 0, at = m_head; i < m_count; ++i) {
            f(ring[at]);
            if (++at == cap)
                at = 0;
        }
    }
    // Samples the ring has room for before it grows (for the memory's books).
    int capacity() const { return m_ring.size(); }

private:
    void trim(double limit);
    void grow();

    int m_max;
    QVector<QPointF> m_ring;  // size() is the capacity
    int m_head = 0;           // index of the oldest sample
    int m_count = 0;
};
