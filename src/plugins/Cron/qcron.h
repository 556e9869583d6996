#pragma once
// A six-field cron pattern: minute, hour, day of the month, month, day of
// the week (Monday 1 to Sunday 7) and year, each "*", an integer, a range
// "1-5", a step "*/15" or "10-50/5", or a list "0,10-20/5"; the day field
// also takes "F" (holidays) and "f" (days that are no holiday). A time
// matches when all six fields match it.
//
// Once started, the evaluator checks the local time at the start of every
// minute while the pattern matches, emitting activated() at each, and
// emits deactivated() once at the first minute that no longer matches;
// then it sleeps until the next matching minute. Waits longer than a day
// are cut into days, the next time computed again after each (the clock
// may have been set meanwhile). A pattern that can never match again
// starts no timer.
//
// The clock is injected (a function giving the current local time) so
// that tests can walk the timer chain through any date.
//
// Threads: lives on the thread that made it (the script thread); its
// timer, checks and signals run there.

#include "qcrontime.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QCronField;

class QCron : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    static QDateTime systemNow();

    explicit QCron(const QString &pattern, Clock clock = &QCron::systemNow, QObject *parent = nullptr);
    ~QCron() override;

    bool isValid() const { return m_valid; }
    bool isActive() const { return m_active; }
    QString error() const { return m_error; }
    QString pattern() const { return m_pattern; }

    bool match(const QDateTime &time) const;
    // The first matching minute after start (at least 60 s later): the
    // seconds of start stay unless a field had to move to a later hour or
    // beyond. Invalid when the pattern matches no later time up to the end
    // of the last year it can name.
    QDateTime next(const QDateTime &start) const;
    QDateTime next() const { return next(m_clock()); }

    // Makes the first check and starts the timer chain (a valid pattern
    // only). Kept apart from construction so that the owner connects the
    // signals first: a pattern that matches right away is reported.
    void start();
    // Milliseconds of the wait the timer chain is in; -1 when it waits for
    // nothing (not started, invalid, or no later match).
    int pendingWait() const { return m_timer.isActive() ? m_timer.interval() : -1; }

signals:
    void activated();
    void deactivated();

private slots:
    void _checkState();

private:
    void _parsePattern(const QString &pattern);
    void _setError(const QString &text);
    bool matchTime(const QCronTime &t) const;
    void wait(qint64 ms);

    QString m_pattern;
    Clock m_clock;
    bool m_valid = true;
    bool m_active = false;
    QString m_error;
    std::array<std::unique_ptr<QCronField>, 6> m_fields;
    QTimer m_timer;
    QDateTime m_lastActivation;  // the minute activated() was last emitted for
    bool m_reportedNoNext = false;
};
