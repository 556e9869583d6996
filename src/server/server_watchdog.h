#pragma once
// Tells the log when the main thread (the script's thread, which runs every
// timer, handler and fan-out of the server) was held longer than heldMs,
// and by what: one line once the thread is free again,
//     [ServerWatchdog] Warning: main thread held 1327 ms by the script's garbage
//     collection (a timer of TQLScriptEngine)
// naming the innermost task mark (TQTaskMark) it found while the thread was
// held and, in brackets, the event the event loop was dispatching then.
//
// How: a beat timer on the main thread stamps the time every BeatMs and,
// when the time since the beat before exceeds a period by more than heldMs,
// notes the hold (that time less one period). The watchdog's own thread
// sleeps until a beat is heldMs overdue, then looks, every period while it
// lasts, at what the main thread is marked with and at the event it
// dispatches (an event filter on the application notes each timer, queued
// call and socket notice it delivers: two stores per event); it writes the
// line once the hold was noted. Before the first beat (the event loop not
// yet running, a project loading) nothing is watched.
//
// The core starts it once it runs as main or reserve: what comes before
// (loading the project, the script's first run) is the start, not a hold.
//
// Threads: construct, stop and destroy on the main thread. The report
// function runs on the watchdog's thread. Members written by the main
// thread and read by the watchdog's are atomics; `m_lock` guards the start
// and stop flags and the watchdog's sleep. The watchdog outlives nothing it reports
// on: its owner stops it before taking down what the report uses.

#include <shared/tqtaskmark.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ServerWatchdog : public QObject
{
    Q_OBJECT

public:
    static constexpr int BeatMs = 25;
    static constexpr int HeldMs = 100;

    using Report = std::function<void(const QString &line)>;

    explicit ServerWatchdog(Report report, int heldMs = HeldMs);
    ~ServerWatchdog() override;

    // Starts the beat (again a no-op): the watching begins with its first
    // beat.
    void start();
    // Ends the watching; no report comes after it returns.
    void stop();

    // The line for a hold of that many ms by what was seen ("" when the
    // thread was free again before the watchdog looked).
    static QString line(qint64 heldMs, const QString &heldBy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the main thread is busy with now, read from the watchdog's thread.
    QString whatHolds() const;
    void beat();
    void watch();

    const Report m_report;
    const int m_heldMs;
    TQTaskMark::Slot *const m_mainTask;  // the main thread's mark slot

    QTimer m_beat;
    std::atomic<qint64> m_lastBeatNs{0};  // steady clock; 0 before the first beat
    std::atomic<qint64> m_lastHoldMs{0};  // the last hold noted by a beat
    std::atomic<int> m_holds{0};          // holds noted so far
    // The event being dispatched: its receiver's class name (static text of
    // the meta-object) and its type.
    std::atomic<const char *> m_eventClass{nullptr};
    std::atomic<int> m_eventType{0};

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_stopping = false;
    std::thread m_watcher;
};
