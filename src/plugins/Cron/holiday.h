#pragma once
// The fixed public-holiday calendar behind the cron patterns' day markers
// ("F" holidays, "f" the other days). Eleven holidays a year, four of them
// moving with Easter; the set is built in and cannot be configured.

#include <QDate>
#include <QList>

namespace Holiday {

// Easter Sunday of the (Gregorian) year; years are positive.
QDate easter(int year);
// The year's holidays in this order: 1 January, Easter Monday, Ascension
// Day, Whit Monday, 1 May, 8 May, 14 July, 15 August, 1 November,
// 11 November, 25 December. Not in date order: the Easter holidays move.
QList<QDate> yearsHolidays(int year);
bool isHoliday(const QDate &date);
// The first holiday strictly after the date.
QDate next(const QDate &date);

}  // namespace Holiday
