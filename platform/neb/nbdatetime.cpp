/*
 * Converts between QDateTime and seven local-time integers; invalid input gives all zeros one way
 * and an invalid QDateTime the other.
 */
#include "nbdatetime.h"

NBDateTime NBDateTime::fromQDateTime(const QDateTime &dt)
{
    NBDateTime r;
    if (!dt.isValid())
        return r;
    // The source's zone is not kept: noon UTC on a UTC+2 machine is stored as hour 14.
    const QDateTime local = dt.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    r.year = d.year();
    r.month = d.month();
    r.day = d.day();
    r.hour = t.hour();
    r.minute = t.minute();
    r.second = t.second();
    r.msec = t.msec();
    return r;
}

QDateTime NBDateTime::toQDateTime() const
{
    const QDate d(year, month, day);
    const QTime t(hour, minute, second, msec);
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, t, Qt::LocalTime);
}
