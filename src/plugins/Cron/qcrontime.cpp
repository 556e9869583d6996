/*
 * Does the wall-clock arithmetic of the cron search: reading a field, stepping forward with a
 * carry into the date, and turning the time found into an instant. The constructor, add and
 * startDay end in checkYear, which can clear valid but not set it, and the latter two leave an
 * invalid time alone, so a search that ran past the last year stays ended.
 */
#include "qcrontime.h"

#include <QTime>

#include <tuple>

QCronTime::QCronTime(const QDateTime &local)
    : date(local.date())
    , hour(local.time().hour())
    , minute(local.time().minute())
    , msecs(local.time().second() * 1000 + local.time().msec())
    , valid(local.isValid())
{
    checkYear();
}

int QCronTime::section(EField field) const
{
    switch (field) {
    case Minute:
        return minute;
    case Hour:
        return hour;
    case Day:
        return date.day();
    case Month:
        return date.month();
    case DayOfWeek:
        return date.dayOfWeek();
    case Year:
        return date.year();
    }
    return -1;
}

void QCronTime::resetTime()
{
    hour = 0;
    minute = 0;
    msecs = 0;
}

void QCronTime::checkYear()
{
    if (!date.isValid() || date.year() < 1 || date.year() > LastYear)
        valid = false;
}

void QCronTime::add(EField field, int k)
{
    if (!valid || k <= 0)
        return;
    switch (field) {
    case Minute: {
        // Counted in minutes since midnight: 23:50 and 20 more make 1450, which is one day and
        // 00:10.
        const qint64 total = qint64(hour) * 60 + minute + k;
        date = date.addDays(total / 1440);
        hour = int(total % 1440 / 60);
        minute = int(total % 60);
        break;
    }
    case Hour: {
        const qint64 total = qint64(hour) + k;
        date = date.addDays(total / 24);
        hour = int(total % 24);
        minute = 0;
        msecs = 0;
        break;
    }
    case Day:
    case DayOfWeek:
        date = date.addDays(k);
        resetTime();
        break;
    case Month:
        date = date.addMonths(k);
        // addMonths shortens the day to fit, so 31 January first becomes the last of February and
        // then its 1st.
        date = QDate(date.year(), date.month(), 1);
        resetTime();
        break;
    case Year:
        date = date.addYears(k);
        date = QDate(date.year(), 1, 1);
        resetTime();
        break;
    }
    checkYear();
}

void QCronTime::startDay(const QDate &day)
{
    if (!valid)
        return;
    date = day;
    resetTime();
    checkYear();
}

QDateTime QCronTime::toDateTime() const
{
    if (!valid)
        return QDateTime();
    // msecs holds the seconds as well: 42500 is second 42 and 500 milliseconds.
    const QTime time(hour, minute, msecs / 1000, msecs % 1000);
    const QDateTime local(date, time, Qt::LocalTime);
    // A time in the skipped hour comes back moved (or invalid).
    if (!local.isValid() || local.date() != date || local.time().hour() != hour
        || local.time().minute() != minute)
        return QDateTime();
    return local;
}

bool QCronTime::operator<(const QCronTime &other) const
{
    // valid takes no part in the order, so callers rule out invalid times first, as
    // QCronListNode::process does.
    return std::make_tuple(date, hour, minute, msecs)
           < std::make_tuple(other.date, other.hour, other.minute, other.msecs);
}
