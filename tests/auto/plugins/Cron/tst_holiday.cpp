// The holiday calendar: Easter, the year's list in its order, the holiday
// test and the next holiday after a date.

#include <Cron/holiday.h>

#include <QtTest>

// Checks the static functions of Holiday against fixed dates. Qt Test runs each function ending in
// _data first, then calls the test of the same name once per row, which fetches the columns by
// name. The rows share no state, so their order is free. The calendar is cross-checked as well:
// isHoliday() has to agree with the list from yearsHolidays().
class tst_Holiday : public QObject
{
    Q_OBJECT

private slots:
    void easter_data();
    void easter();
    void yearsHolidays();
    void isHoliday_data();
    void isHoliday();
    void next_data();
    void next();
};

void tst_Holiday::easter_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<QDate>("sunday");
    QTest::newRow("2024") << 2024 << QDate(2024, 3, 31);
    QTest::newRow("2025") << 2025 << QDate(2025, 4, 20);
    QTest::newRow("2026") << 2026 << QDate(2026, 4, 5);
    // The epact corrections and the earliest and latest dates.
    QTest::newRow("2000") << 2000 << QDate(2000, 4, 23);
    // 1954 mod 19 is 16, so its golden number is 17. Without the correction the Sunday would come
    // out a week late, on 25 April.
    QTest::newRow("1954, epact 25 with golden number above 11") << 1954 << QDate(1954, 4, 18);
    QTest::newRow("1981, epact 24") << 1981 << QDate(1981, 4, 19);
    QTest::newRow("2285, earliest") << 2285 << QDate(2285, 3, 22);
    QTest::newRow("2038, latest") << 2038 << QDate(2038, 4, 25);
    QTest::newRow("1818, earliest") << 1818 << QDate(1818, 3, 22);
}

void tst_Holiday::easter()
{
    QFETCH(int, year);
    QFETCH(QDate, sunday);
    QCOMPARE(Holiday::easter(year), sunday);
    // Qt numbers the days from Monday as 1, so 7 is Sunday.
    QCOMPARE(Holiday::easter(year).dayOfWeek(), 7);
}

void tst_Holiday::yearsHolidays()
{
    // Easter 2025 is 20 April: its holidays fall after 1 May and 8 May, and
    // still keep their places in the list.
    QCOMPARE(Holiday::yearsHolidays(2025),
             (QList<QDate>{QDate(2025, 1, 1), QDate(2025, 4, 21), QDate(2025, 5, 29), QDate(2025, 6, 9),
                           QDate(2025, 5, 1), QDate(2025, 5, 8), QDate(2025, 7, 14), QDate(2025, 8, 15),
                           QDate(2025, 11, 1), QDate(2025, 11, 11), QDate(2025, 12, 25)}));
    // mid(1, 3) picks the three entries that move with Easter: 31 March 2024 plus 1, 39 and 50
    // days gives 1 April, 9 May and 20 May.
    QCOMPARE(Holiday::yearsHolidays(2024).mid(1, 3),
             (QList<QDate>{QDate(2024, 4, 1), QDate(2024, 5, 9), QDate(2024, 5, 20)}));
}

void tst_Holiday::isHoliday_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("holiday");
    QTest::newRow("1 January") << QDate(2024, 1, 1) << true;
    QTest::newRow("2 January") << QDate(2024, 1, 2) << false;
    QTest::newRow("Easter Sunday itself") << QDate(2024, 3, 31) << false;
    QTest::newRow("Easter Monday 2024") << QDate(2024, 4, 1) << true;
    QTest::newRow("Ascension Day 2024") << QDate(2024, 5, 9) << true;
    QTest::newRow("Whit Monday 2024") << QDate(2024, 5, 20) << true;
    QTest::newRow("Easter Monday 2025") << QDate(2025, 4, 21) << true;
    QTest::newRow("Ascension Day 2025") << QDate(2025, 5, 29) << true;
    QTest::newRow("Whit Monday 2025") << QDate(2025, 6, 9) << true;
    // A date that was a holiday one year earlier must not carry over, so the moving days have to
    // be worked out for the date's own year.
    QTest::newRow("Whit Monday 2024 a year on") << QDate(2025, 5, 20) << false;
    QTest::newRow("14 July") << QDate(2025, 7, 14) << true;
    QTest::newRow("24 December") << QDate(2025, 12, 24) << false;
    QTest::newRow("25 December") << QDate(2025, 12, 25) << true;
    QTest::newRow("26 December") << QDate(2025, 12, 26) << false;
    QTest::newRow("no date") << QDate() << false;
}

void tst_Holiday::isHoliday()
{
    QFETCH(QDate, date);
    QFETCH(bool, holiday);
    QCOMPARE(Holiday::isHoliday(date), holiday);
    // An invalid date has no year to list, so only isHoliday() is checked for it.
    if (date.isValid())
        QCOMPARE(Holiday::yearsHolidays(date.year()).contains(date), holiday);
}

void tst_Holiday::next_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("next");
    // Easter 2027 is 28 March: Ascension Day 6 May, before 8 May.
    // Easter 2038 is 25 April: Ascension Day 3 June. 2 May with Ascension
    // Day on 30 May (Easter 2019 was 21 April): 8 May.
    QTest::newRow("2 May, Ascension Day 30 May") << QDate(2019, 5, 2) << QDate(2019, 5, 8);
    // Together with the row above, this rules out taking the first later entry in list order,
    // which would give 30 May for 2019 because Ascension Day stands before 8 May in the list.
    QTest::newRow("2 May, Ascension Day 6 May") << QDate(2027, 5, 2) << QDate(2027, 5, 6);
    QTest::newRow("Easter Sunday") << QDate(2024, 3, 31) << QDate(2024, 4, 1);
    // The result is strictly later than the date given, even when that date is a holiday.
    QTest::newRow("a holiday: the one after") << QDate(2024, 4, 1) << QDate(2024, 5, 1);
    QTest::newRow("8 May 2024, Ascension Day after it") << QDate(2024, 5, 8) << QDate(2024, 5, 9);
    QTest::newRow("1 January") << QDate(2024, 1, 1) << QDate(2024, 4, 1);
    QTest::newRow("24 December") << QDate(2024, 12, 24) << QDate(2024, 12, 25);
    // Nothing is left in the year, so the search goes on to 1 January of the next.
    QTest::newRow("25 December") << QDate(2024, 12, 25) << QDate(2025, 1, 1);
    QTest::newRow("31 December") << QDate(2024, 12, 31) << QDate(2025, 1, 1);
    QTest::newRow("15 August") << QDate(2025, 8, 15) << QDate(2025, 11, 1);
    QTest::newRow("no date") << QDate() << QDate();
}

void tst_Holiday::next()
{
    QFETCH(QDate, date);
    QFETCH(QDate, next);
    QCOMPARE(Holiday::next(date), next);
}

// No application object is created; the functions tested are plain date arithmetic.
QTEST_APPLESS_MAIN(tst_Holiday)
#include "tst_holiday.moc"
