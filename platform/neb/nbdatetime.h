#pragma once
// Platform date-time: the seven fields of its 28-byte wire form (seven int32:
// year, month, day, hours, minutes, seconds, milliseconds), local time.
// The default value is all zeros, which converts to an invalid QDateTime.

#include <QDateTime>
#include <neb/neb_export.h>

struct NEB_EXPORT NBDateTime
{
    qint32 year = 0;
    qint32 month = 0;
    qint32 day = 0;
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;
    qint32 msec = 0;

    NBDateTime() = default;
    NBDateTime(const QDateTime &dt) { *this = fromQDateTime(dt); }

    static NBDateTime fromQDateTime(const QDateTime &dt);
    static NBDateTime currentDateTime() { return fromQDateTime(QDateTime::currentDateTime()); }
    QDateTime toQDateTime() const;
    bool isValid() const { return toQDateTime().isValid(); }

    bool operator==(const NBDateTime &o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute
               && second == o.second && msec == o.msec;
    }
    bool operator!=(const NBDateTime &o) const { return !(*this == o); }
};
