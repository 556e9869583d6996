#pragma once
// A local wall-clock time as the cron search walks it: a date, an hour and
// a minute, and the seconds and milliseconds it kept from the instant the
// search started at (until a reset sets them to zero).
//
// The search steps through wall-clock minutes, not through elapsed time:
// the fields of a pattern name wall-clock values, and arithmetic on dates
// and minutes is exact and cheap where time-zone conversions are not. Only
// a time found is turned into an instant (toDateTime), which tells whether
// that wall-clock time exists at all on a day the clocks are put forward.

#include <QDate>
#include <QDateTime>

// The six fields of a pattern, in the order a pattern writes them.
enum EField { Minute = 0, Hour, Day, Month, DayOfWeek, Year };

struct QCronTime
{
    // The last year any pattern can name; a search that passes it has no
    // later time to find.
    static constexpr int LastYear = 2099;

    QCronTime() = default;
    explicit QCronTime(const QDateTime &local);

    bool isValid() const { return valid; }
    // The value of a field in this time: minute 0-59, hour 0-23, day of the
    // month 1-31, month 1-12, day of the week 1 (Monday) to 7, year.
    int section(EField field) const;
    // k (1 or more) units of the field later: a minute, an hour, a calendar
    // day (also for the day of the week), a calendar month (31 January and
    // a month is the last day of February) or year; then the lower fields
    // are reset to their least value (adding minutes resets nothing).
    void add(EField field, int k);
    // The start (00:00:00) of a later day.
    void startDay(const QDate &day);
    // The instant of this wall-clock time in the local time zone; invalid
    // when the time does not exist there (it falls into the hour skipped
    // when the clocks go forward).
    QDateTime toDateTime() const;

    bool operator<(const QCronTime &other) const;

    QDate date;
    int hour = 0;
    int minute = 0;
    int msecs = 0;  // seconds and milliseconds within the minute
    bool valid = false;

private:
    void resetTime();
    void checkYear();
};
