#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>
#include <script_engine/tql_script_engine_export.h>

#include <neb/nbtimemeasurer.h>

#include <atomic>
#include <set>

// Common base of the history stores: a thread of its own that opens the
// store, reads the stored history once, then writes queued samples in 100 ms
// batches (one transaction per batch) and every clean-up period removes the
// samples that outlived their variable's keep time. Subclasses do the storage
// through the virtual operations below, all of which run on the writer thread.
// stop() wakes the writer out of its wait between batches, so a stop costs
// the last batch's write, not the rest of the 100 ms.
//
// Calling order: construct, setVariables, start(name), add..., stop, delete.
class TQL_SCRIPT_ENGINE_EXPORT TQLHistoryDatabaseBase : public QThread
{
    Q_OBJECT
public:
    struct Variable
    {
        int id = 0;
        double value = 0.0;
        qint64 store = 0;  // keep time in ms; 0 keeps forever
        QString name;
        QVector<QPointF> history;  // x = ms since the epoch, y = value
    };

    struct HistoryRow
    {
        int id = 0;
        double value = 0.0;
        qint64 time = 0;  // ms since the epoch
    };

    TQLHistoryDatabaseBase();
    ~TQLHistoryDatabaseBase() override;

    void setVariables(const QList<Variable> &list);

    // Starts the writer thread; blocks until the store is ready or has failed.
    // A running store is stopped first.
    void start(const QString &name);
    // Ends the writer thread after the rows queued so far have been written.
    void stop();
    // Queues one sample; any thread, never waits for storage.
    void add(int id, qint64 time, double value);

    // Started and not failed; the variables database reports its stores by
    // this (QThread::isRunning says whether the thread object still runs).
    bool running() const { return m_running; }
    bool ready() const { return m_ready; }

    void resetStartTM();
    double elapsedStartTM() const;

    // Timing in seconds. The defaults (60, 10, 10) suit a server; tests
    // shorten them.
    void setTimeLimits(double startWaitLimit, double stopWait, double cleanupPeriod);
    // Samples queued beyond this many rows are dropped (with one warning)
    // until the writer catches up, so a store that cannot write does not
    // grow without end.
    void setMaxPendingRows(int rows) { m_maxPendingRows = rows; }

    // Every stored sample of a variable, in time order. Runs on the writer
    // thread: the owner calls it from a slot connected directly to
    // readHistoryRequest().
    virtual QVector<QPointF> readHistory(int id) = 0;

signals:
    // Emitted on the writer thread once the store is open, before it is ready.
    void readHistoryRequest();
    // Emitted for every variable read, so that owners stretch their start wait.
    void readHistoryProgress();

protected:
    virtual bool init(const QString &name, const QList<Variable> &variables) = 0;
    virtual void destroy() = 0;
    virtual void writeRows(int id, const QVector<HistoryRow> &rows) = 0;
    virtual void removeOldRows(int id) = 0;
    virtual void transaction() {}
    virtual void commit() {}

    void run() override;
    // Called by readHistory once per variable read.
    void readHistoryTick();

    QMap<int, Variable> variables;

private:
    using PendingRows = QMap<int, QVector<HistoryRow>>;
    PendingRows takePending();
    void writePending(const PendingRows &rows, std::set<int> &written);

    QList<Variable> m_variableList;
    PendingRows m_pendingRows;
    int m_pendingCount = 0;
    int m_maxPendingRows = 500000;
    bool m_overflowReported = false;
    QMutex m_pendingLock;

    NBTimeMeasurer m_startTM;
    mutable QMutex m_startTMLock;

    QString m_name;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_ready{false};
    // The writer waits between batches on m_cycleWake; stop() wakes it.
    // m_running is looked at under m_cycleMutex before each wait, so no stop
    // is missed.
    QMutex m_cycleMutex;
    QWaitCondition m_cycleWake;

    double m_startWaitLimit = 60.0;
    double m_stopWait = 10.0;
    double m_cleanupPeriod = 10.0;
};
