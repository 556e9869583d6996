#include "qcron.h"

#include "qcronfield.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>

namespace {

// A wait is cut into pieces of at most a day: QTimer counts int
// milliseconds, and the clock may be set while it waits.
constexpr qint64 LongestWaitMs = 24 * 3600 * 1000;
// Checks land this far after the minute they are meant for, so a timer
// firing a little early does not check the minute before.
constexpr int MinuteMarginMs = 20;
// A guard far above what any pattern needs (each round moves on by a day
// or more, over at most the years to the last one): ends the search should
// a wall-clock oddity keep it from moving.
constexpr int MaxSearchRounds = 1000000;

// The search order: the coarse fields first.
constexpr EField SearchOrder[] = {Year, DayOfWeek, Month, Day, Hour, Minute};

QDateTime minuteStart(const QDateTime &t)
{
    const QTime time = t.time();
    return t.addMSecs(-qint64(time.second()) * 1000 - time.msec());
}

}  // namespace

QDateTime QCron::systemNow()
{
    return QDateTime::currentDateTime();
}

QCron::QCron(const QString &pattern, Clock clock, QObject *parent)
    : QObject(parent)
    , m_pattern(pattern)
    , m_clock(clock ? std::move(clock) : Clock(&QCron::systemNow))
{
    for (int f = 0; f < int(m_fields.size()); ++f)
        m_fields[f] = std::make_unique<QCronField>(EField(f));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QCron::_checkState);
    _parsePattern(pattern);
}

QCron::~QCron() = default;

void QCron::_setError(const QString &text)
{
    m_valid = false;
    m_active = false;
    m_error = text;
}

void QCron::_parsePattern(const QString &pattern)
{
    if (pattern.contains(QLatin1Char('\n'))) {
        _setError(QStringLiteral("'\n' is an invalid field separator."));
        return;
    }
    const QStringList parts = pattern.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != int(m_fields.size())) {
        _setError(QStringLiteral("Wrong number of fields: expected 6, got %1").arg(parts.size()));
        return;
    }
    try {
        for (int f = 0; f < parts.size(); ++f)
            m_fields[f]->parse(parts.at(f));
    } catch (const QCronFieldException &e) {
        _setError(e.message());
    }
}

bool QCron::matchTime(const QCronTime &t) const
{
    if (!m_valid || !t.isValid())
        return false;
    for (const auto &field : m_fields)
        if (!field->match(t))
            return false;
    return true;
}

bool QCron::match(const QDateTime &time) const
{
    return matchTime(QCronTime(time.toLocalTime()));
}

QDateTime QCron::next(const QDateTime &start) const
{
    if (!m_valid || !start.isValid())
        return QDateTime();
    QCronTime t(start.toLocalTime());
    t.add(Minute, 1);
    for (int round = 0; round < MaxSearchRounds && t.isValid(); ++round) {
        if (matchTime(t)) {
            const QDateTime found = t.toDateTime();
            // A wall-clock time that does not exist, or one met again in
            // the hour repeated when the clocks go back, is passed over.
            if (found.isValid() && found > start)
                return found;
            t.add(Minute, 1);
            continue;
        }
        // Every field moves t to its own next match; a field's move resets
        // the finer ones, and may break a coarser one, which the next round
        // moves again. No round leaves t where it was.
        for (EField field : SearchOrder) {
            m_fields[field]->process(t);
            if (!t.isValid())
                return QDateTime();
        }
    }
    return QDateTime();
}

void QCron::start()
{
    if (m_valid)
        _checkState();
}

void QCron::wait(qint64 ms)
{
    ms = qBound<qint64>(1, ms, LongestWaitMs);
    // Long waits may end a second off; the check then waits the rest.
    m_timer.setTimerType(ms >= 60000 ? Qt::VeryCoarseTimer : Qt::PreciseTimer);
    m_timer.start(int(ms));
}

void QCron::_checkState()
{
    if (!m_valid)
        return;
    const QDateTime now = m_clock();
    QPointer<QCron> self(this);
    if (match(now)) {
        // Once per minute, however often the timer comes in it.
        const QDateTime minute = minuteStart(now);
        if (m_lastActivation != minute) {
            m_lastActivation = minute;
            m_active = true;
            emit activated();
            if (!self)
                return;
        }
        wait(now.msecsTo(minute.addSecs(60)) + MinuteMarginMs);
        return;
    }
    if (m_active) {
        m_active = false;
        emit deactivated();
        if (!self)
            return;
    }
    const QDateTime next = this->next(now);
    if (!next.isValid()) {
        m_timer.stop();
        if (!m_reportedNoNext) {
            m_reportedNoNext = true;
            qWarning().noquote() << QStringLiteral(
                                        "[QCron::_checkState] Warning: \"%1\" matches no later time; "
                                        "its schedule waits no more")
                                        .arg(m_pattern);
        }
        return;
    }
    wait(now.msecsTo(minuteStart(next)) + MinuteMarginMs);
}
