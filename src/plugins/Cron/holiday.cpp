#include "holiday.h"

namespace {

// Days after Easter Sunday of the holidays that move with it: Easter
// Monday, Ascension Day, Whit Monday.
constexpr int EasterOffsets[] = {1, 39, 50};

struct MonthDay
{
    int month;
    int day;
};
// The fixed holidays after 1 January, in the order of the year's list.
constexpr MonthDay FixedAfterEaster[] = {{5, 1}, {5, 8}, {7, 14}, {8, 15}, {11, 1}, {11, 11}, {12, 25}};

}  // namespace

namespace Holiday {

QDate easter(int year)
{
    // The Gregorian computus in Knuth's form; the divisions drop the
    // fraction, which is what the rule wants for positive years.
    const int golden = year % 19 + 1;
    const int century = year / 100 + 1;
    const int skippedLeapDays = 3 * century / 4 - 12;
    const int moonCorrection = (8 * century + 5) / 25 - 5;
    const int sundayKey = 5 * year / 4 - skippedLeapDays - 10;
    int epact = (11 * golden + 20 + moonCorrection - skippedLeapDays) % 30;
    if (epact < 0)
        epact += 30;
    if ((epact == 25 && golden > 11) || epact == 24)
        ++epact;
    int fullMoon = 44 - epact;  // March fullMoon
    if (fullMoon < 21)
        fullMoon += 30;
    fullMoon += 7 - (sundayKey + fullMoon) % 7;
    return QDate(year, 3, 1).addDays(fullMoon - 1);
}

QList<QDate> yearsHolidays(int year)
{
    QList<QDate> days;
    days.reserve(11);
    days.append(QDate(year, 1, 1));
    const QDate sunday = easter(year);
    for (int offset : EasterOffsets)
        days.append(sunday.addDays(offset));
    for (const MonthDay &d : FixedAfterEaster)
        days.append(QDate(year, d.month, d.day));
    return days;
}

bool isHoliday(const QDate &date)
{
    if (!date.isValid())
        return false;
    // Called for every time a pattern with a day marker is matched against:
    // the fixed dates first, Easter only when the date may be one of its days.
    const int month = date.month();
    const int day = date.day();
    if (month == 1 && day == 1)
        return true;
    for (const MonthDay &d : FixedAfterEaster)
        if (d.month == month && d.day == day)
            return true;
    if (month < 3 || month > 6)
        return false;
    const qint64 fromEaster = easter(date.year()).daysTo(date);
    for (int offset : EasterOffsets)
        if (fromEaster == offset)
            return true;
    return false;
}

QDate next(const QDate &date)
{
    if (!date.isValid())
        return QDate();
    const int year = date.year();
    if (date >= QDate(year, 12, 25))
        return QDate(year + 1, 1, 1);
    QDate earliest;
    for (const QDate &day : yearsHolidays(year))
        if (day > date && (!earliest.isValid() || day < earliest))
            earliest = day;
    return earliest;
}

}  // namespace Holiday
