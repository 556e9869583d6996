#include "tqlhistorydatabasebase.h"

#include <QDebug>
#include <QMutexLocker>

TQLHistoryDatabaseBase::TQLHistoryDatabaseBase() = default;

TQLHistoryDatabaseBase::~TQLHistoryDatabaseBase()
{
    // Subclasses stop in their own destructors, while destroy() still
    // reaches them; this is the last guard against deleting a live thread.
    stop();
}

void TQLHistoryDatabaseBase::setVariables(const QList<Variable> &list)
{
    m_variableList = list;
    variables.clear();
    for (const Variable &v : list)
        variables.insert(v.id, v);
}

void TQLHistoryDatabaseBase::setTimeLimits(double startWaitLimit, double stopWait, double cleanupPeriod)
{
    m_startWaitLimit = startWaitLimit;
    m_stopWait = stopWait;
    m_cleanupPeriod = cleanupPeriod;
}

void TQLHistoryDatabaseBase::start(const QString &name)
{
    stop();

    m_running = true;
    m_ready = false;
    m_name = name;
    resetStartTM();
    QThread::start();

    // The stopwatch is restarted by every history read tick, so the limit is
    // one of silence, not of the whole start.
    while (elapsedStartTM() < m_startWaitLimit && !m_ready)
        QThread::msleep(10);
    if (m_ready)
        return;

    qDebug() << "[TQLHistoryDatabaseBase] Error: can`t init database!";
    stop();
}

void TQLHistoryDatabaseBase::stop()
{
    if (!m_running) {
        // A writer whose init failed may still be on its way out; it must be
        // gone before the thread object is started again or deleted.
        if (QThread::currentThread() != this)
            wait();
        return;
    }
    m_ready = false;
    {
        QMutexLocker wake(&m_cycleMutex);
        m_running = false;
        m_cycleWake.wakeAll();
    }
    if (QThread::currentThread() == this)
        return;
    if (!wait(static_cast<unsigned long>(m_stopWait * 1000.0))) {
        // Deleting a running QThread aborts the process; every storage call
        // is bounded, so waiting on is safe.
        qWarning() << "[TQLHistoryDatabaseBase::stop] Warning: writer of" << objectName()
                   << "still busy after" << m_stopWait << "s, waiting for it";
        wait();
    }
}

void TQLHistoryDatabaseBase::add(int id, qint64 time, double value)
{
    QMutexLocker locker(&m_pendingLock);
    if (m_pendingCount >= m_maxPendingRows) {
        const bool report = !m_overflowReported;
        m_overflowReported = true;
        locker.unlock();
        if (report)
            qWarning() << "[TQLHistoryDatabaseBase::add] Warning:" << objectName() << "queue full ("
                       << m_maxPendingRows << "rows), samples are dropped";
        return;
    }
    m_pendingRows[id].append(HistoryRow{id, value, time});
    ++m_pendingCount;
}

void TQLHistoryDatabaseBase::resetStartTM()
{
    QMutexLocker locker(&m_startTMLock);
    m_startTM.restart();
}

double TQLHistoryDatabaseBase::elapsedStartTM() const
{
    QMutexLocker locker(&m_startTMLock);
    return m_startTM.elapsed();
}

void TQLHistoryDatabaseBase::readHistoryTick()
{
    resetStartTM();
    emit readHistoryProgress();
}

TQLHistoryDatabaseBase::PendingRows TQLHistoryDatabaseBase::takePending()
{
    PendingRows taken;
    QMutexLocker locker(&m_pendingLock);
    taken.swap(m_pendingRows);
    m_pendingCount = 0;
    m_overflowReported = false;
    return taken;
}

void TQLHistoryDatabaseBase::writePending(const PendingRows &rows, std::set<int> &written)
{
    if (rows.isEmpty())
        return;
    transaction();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        writeRows(it.key(), it.value());
        written.insert(it.key());
    }
    commit();
}

void TQLHistoryDatabaseBase::run()
{
    if (!init(m_name, m_variableList)) {
        m_running = false;
        return;
    }

    qDebug() << "[TQLHistoryDatabaseBase] Reading history ...";
    emit readHistoryRequest();
    qDebug() << "[TQLHistoryDatabaseBase] Reading history done";
    if (m_running)
        m_ready = true;

    NBTimeMeasurer cleanup;
    std::set<int> written;  // ids written since the last clean-up
    for (;;) {
        const bool stopping = !m_running;
        if (!stopping && cleanup.elapsed() >= m_cleanupPeriod) {
            if (!written.empty()) {
                transaction();
                for (int id : written)
                    removeOldRows(id);
                commit();
                written.clear();
            }
            cleanup.restart();
        }

        // On the way out the rows queued so far are written once more, so a
        // stop (every upload and restart) loses no samples.
        writePending(takePending(), written);

        if (stopping) {
            destroy();
            return;
        }
        QMutexLocker wait(&m_cycleMutex);
        if (m_running)
            m_cycleWake.wait(&m_cycleMutex, 100);
    }
}
