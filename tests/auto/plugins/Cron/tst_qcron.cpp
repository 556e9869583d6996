// The cron pattern evaluator: parse errors with their texts, matching, the
// next matching time (against a minute-by-minute scan for random
// patterns), and the timer chain walked on an injected clock.

#include "walkedclock.h"
#include <Cron/qcron.h>
#include <common/messagecapture.h>

#include <QRandomGenerator>
#include <QtTest>

#include <ctime>

namespace {

// Changes the zone for the whole process. tzset() has to follow qputenv(), because it makes the C
// library read TZ again; without it, conversions may go on using the earlier zone.
void setTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

// The texts carry no offset, so they are read as local time in the zone set at that moment: call
// setTimeZone() first. An empty text gives an invalid QDateTime.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Cuts a time down to the start of its minute, so that results can be compared whatever their
// seconds: 08:00:30.500 loses 30500 ms. An invalid time is passed through unchanged.
QDateTime minuteOf(const QDateTime &t)
{
    return t.isValid() ? t.addMSecs(-(t.time().second() * 1000 + t.time().msec())) : t;
}

// One random field text: "*", a value, a range, a step or a list of them;
// the day field now and then a holiday marker.
QString randomElement(QRandomGenerator &random, int minimum, int maximum, bool day)
{
    // The upper bound of bounded() is exclusive, hence the + 1 that lets the maximum itself come
    // up.
    const auto value = [&] { return int(random.bounded(minimum, maximum + 1)); };
    // Only the day field can draw 6 and so reach the holiday markers in the default branch; in the
    // other fields they are a parse error.
    switch (random.bounded(day ? 7 : 6)) {
    case 0:
        return QStringLiteral("*");
    case 1:
        return QString::number(value());
    case 2: {
        // The two draws are put in order by qMin() and qMax(), since a range whose end is before
        // its start is an error: 40 and 12 give "12-40".
        const int a = value();
        const int b = value();
        return QStringLiteral("%1-%2").arg(qMin(a, b)).arg(qMax(a, b));
    }
    case 3:
        // The step is at least 1, as 0 is rejected, and at most 12 or the field's maximum, since a
        // step is range-checked like a value: 1 to 7 for the day of the week.
        return QStringLiteral("*/%1").arg(random.bounded(1, qMin(maximum, 12) + 1));
    case 4: {
        const int a = value();
        const int b = value();
        // Steps of 1 to 5 lie within the range of every field. A short range may hold no multiple
        // of its step, and such a pattern is still valid.
        return QStringLiteral("%1-%2/%3").arg(qMin(a, b)).arg(qMax(a, b)).arg(random.bounded(1, 6));
    }
    // A second case for plain values, which makes them twice as likely as any other form.
    case 5:
        return QString::number(value());
    default:
        // "F" stands for the holidays, "f" for the days that are not.
        return random.bounded(2) ? QStringLiteral("F") : QStringLiteral("f");
    }
}

// Joins one to three random elements with commas. The limits have to be those of the field it is
// meant for, because the caller expects every pattern to parse.
QString randomField(QRandomGenerator &random, int minimum, int maximum, bool day = false)
{
    // Mostly "*" in the coarse fields, so that most patterns match within
    // the year the scan covers.
    QString text = randomElement(random, minimum, maximum, day);
    // Gives -1, 0, 1 or 2. The loop does nothing for the first two, so half of the fields have a
    // single element and the rest have two or three.
    const int more = int(random.bounded(4)) - 1;
    for (int i = 0; i < more; ++i)
        text += QLatin1Char(',') + randomElement(random, minimum, maximum, day);
    return text;
}

}  // namespace

// Tests QCron in three ways: tables of patterns with their errors, matches and next times, a
// comparison of next() with a scan by match(), and runs of the timer chain. In the chain tests a
// WalkedClock supplies the time, so that months pass without real waiting: start() makes the first
// check, each step leads to the next, and the slots note clock.now. The process time zone is
// shared by all tests and has to be UTC whenever one begins.
class tst_QCron : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void errors_data();
    void errors();
    void match_data();
    void match();
    void next_data();
    void next();
    void nextAcrossTheSkippedHour();
    void nextEqualsMinuteScan();

    void hourPatternOnTheClock();
    void minutePatternOnTheClock();
    void yearlyWaitInSteps();
    void matchingAtStart();
    void earlyTimerNoSecondActivation();
    void noLaterMatchWaitsNoMore();
    void deletedInsideItsSignal();
};

// Runs once before all the tests. With UTC as local time, at() has no skipped or repeated hours,
// and the expected times don't depend on the machine.
void tst_QCron::initTestCase()
{
    setTimeZone("UTC");
}

// Runs after each test function and each data row, also when a check has failed and left the
// function early. The zone set by nextAcrossTheSkippedHour() therefore can't leak into later
// tests.
void tst_QCron::cleanup()
{
    setTimeZone("UTC");
}

// The fields are minute, hour, day, month, day of week and year. The messages are compared as
// whole texts, so any change of wording in the parser has to be made here too.
void tst_QCron::errors_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("error");
    QTest::newRow("five fields") << "* * * * *"
                                 << "Wrong number of fields: expected 6, got 5";
    QTest::newRow("seven fields") << "* * * * * * *"
                                  << "Wrong number of fields: expected 6, got 7";
    QTest::newRow("nothing") << "  "
                             << "Wrong number of fields: expected 6, got 0";
    // The line feed is reported as a bad separator before the fields are counted. The message
    // holds the character itself between the quotes.
    QTest::newRow("line feed") << "* * *\n* * *"
                               << "'\n' is an invalid field separator.";
    QTest::newRow("minute 60") << "60 * * * * *"
                               << "Value 60 out of range [0;59]";
    QTest::newRow("day of week 0") << "0 0 * * 0 *"
                                   << "Value 0 out of range [1;7]";
    QTest::newRow("day 32") << "0 0 32 * * *"
                            << "Value 32 out of range [1;31]";
    QTest::newRow("year 0") << "* * * * * 0"
                            << "Value 0 out of range [1;2099]";
    QTest::newRow("year 2100") << "* * * * * 2100"
                               << "Value 2100 out of range [1;2099]";
    // The leading zeros are dropped, and the value is reported whole although it is beyond the
    // range of a 32-bit int.
    QTest::newRow("many digits") << "0099999999999 * * * * *"
                                 << "Value 99999999999 out of range [0;59]";
    // The text after "at" is what is left of the field once the range is read: nothing here, ",7"
    // in the next row.
    QTest::newRow("end before start") << "5-3 * * * * *"
                                      << "Invalid range: end is before start at ";
    QTest::newRow("end before start, text after") << "5-3,7 * * * * *"
                                                  << "Invalid range: end is before start at ,7";
    // The holiday markers are accepted in the day field alone.
    QTest::newRow("holiday in the minute field") << "F * * * * *"
                                                 << "Unexpected character F";
    QTest::newRow("no holiday in the month field") << "0 0 * f * *"
                                                   << "Unexpected character f";
    QTest::newRow("letter") << "x * * * * *"
                            << "Unexpected character x";
    QTest::newRow("range without beginning") << "-5 * * * * *"
                                             << "Syntax error at -5: range has no beginning";
    QTest::newRow("range over all") << "*-5 * * * * *"
                                    << "Syntax error: expected an interger at -5";
    // Once 1-5 is read as a range, there is no single number left for the second dash to start
    // from.
    QTest::newRow("range over a range") << "1-5-7 * * * * *"
                                        << "Syntax error: expected an interger at -7";
    QTest::newRow("range over a holiday") << "0 0 F-5 * * *"
                                          << "Syntax error: expected an interger at -5";
    // A dash right after the first comma is an error, while "1,2,-5" is accepted; match_data() has
    // rows for that form.
    QTest::newRow("range right after the first comma") << "1,-5 * * * * *"
                                                       << "Syntax error: expected an interger at -5";
    QTest::newRow("range to a holiday") << "0 0 1-F * * *"
                                        << "F contains an invalid integer";
    QTest::newRow("step without number") << "*/ * * * * *"
                                         << " contains an invalid integer";
    QTest::newRow("step too large") << "*/60 * * * * *"
                                    << "Value 60 out of range [0;59]";
    // In the minute field 0 is within the range, so it takes the separate check on steps to refuse
    // it. In the day field, in the next row but one line of the table, the range begins at 1 and
    // the range check already refuses it.
    QTest::newRow("step of 0") << "*/0 * * * * *"
                               << "Invalid step: step is 0 at ";
    QTest::newRow("step of 0 in the day field") << "0 0 */0 * * *"
                                                << "Value 0 out of range [1;31]";
    QTest::newRow("step without beginning") << "/5 * * * * *"
                                            << "Syntax error at /5: step has no beginning";
    QTest::newRow("step right after the first comma") << "1,/5 * * * * *"
                                                      << "Syntax error at /5: step has no beginning";
    QTest::newRow("list without beginning") << ",5 * * * * *"
                                            << "Syntax error at ,5: list has no beginning";
    // The remaining text begins at the second comma, the one that finds no element before it.
    QTest::newRow("two commas") << "1,,5 * * * * *"
                                << "Syntax error at ,5: empty list element";
    QTest::newRow("two commas later") << "1,2,,5 * * * * *"
                                      << "Syntax error at ,5: empty list element";
    // The first error ends the parse.
    QTest::newRow("first error wins") << "60 24 * * * *"
                                      << "Value 60 out of range [0;59]";
}

// An invalid pattern leaves an object that can still be used without harm to the caller: it
// matches nothing, has no next time, and start() sets no timer, which pendingWait() reports as -1.
void tst_QCron::errors()
{
    QFETCH(QString, pattern);
    QFETCH(QString, error);
    QCron cron(pattern);
    QVERIFY(!cron.isValid());
    QCOMPARE(cron.error(), error);
    QVERIFY(!cron.match(at("2024-06-03T08:00:00")));
    QVERIFY(!cron.next(at("2024-06-03T08:00:00")).isValid());
    cron.start();
    QCOMPARE(cron.pendingWait(), -1);
    // Comparing with a QLatin1String compares the characters, not the pointers. A length of 34
    // shows that the line feed is one character in the message, not a backslash and an n.
    if (QTest::currentDataTag() == QLatin1String("line feed"))
        QCOMPARE(error.size(), 34);
}

// The times are kept as texts and become QDateTime values in match(), under the zone in force
// there.
void tst_QCron::match_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("matches");
    // 3 June 2024 is a Monday.
    QTest::newRow("weekday 08:00, Monday") << "0 8 * * 1-5 *"
                                           << "2024-06-03T08:00:00" << true;
    // Seconds play no part in matching: 08:00:59 still belongs to minute 08:00.
    QTest::newRow("weekday 08:00, Friday") << "0 8 * * 1-5 *"
                                           << "2024-06-07T08:00:59" << true;
    QTest::newRow("weekday 08:00, Saturday") << "0 8 * * 1-5 *"
                                             << "2024-06-08T08:00:00" << false;
    QTest::newRow("weekday 08:00, 08:01") << "0 8 * * 1-5 *"
                                          << "2024-06-03T08:01:00" << false;
    // The minute is padded to two digits, 7 to "07", because the ISO format needs both.
    for (int minute : {0, 15, 30, 45, 7, 59})
        QTest::newRow(qPrintable(QStringLiteral("*/15 at %1").arg(minute)))
            << "*/15 * * * * *" << QStringLiteral("2024-06-03T10:%1:00").arg(minute, 2, 10, QLatin1Char('0'))
            << (minute % 15 == 0);
    // A step keeps the multiples of its number, not the values counted from the start of the
    // range: 10-50/20 matches 20 and 40, not 10, 30 and 50.
    for (int minute : {10, 20, 30, 40, 50})
        QTest::newRow(qPrintable(QStringLiteral("10-50/20 at %1").arg(minute)))
            << "10-50/20 * * * * *" << QStringLiteral("2024-06-03T10:%1:00").arg(minute)
            << (minute == 20 || minute == 40);
    QTest::newRow("holiday midnight") << "0 0 F * * *"
                                      << "2024-04-01T00:00:00" << true;
    QTest::newRow("holiday noon") << "0 0 F * * *"
                                  << "2024-04-01T12:00:00" << false;
    QTest::newRow("holiday midnight, no holiday") << "0 0 F * * *"
                                                  << "2024-04-02T00:00:00" << false;
    QTest::newRow("no holiday midnight") << "0 0 f * * *"
                                         << "2024-04-02T00:00:00" << true;
    QTest::newRow("no holiday midnight, a holiday") << "0 0 f * * *"
                                                    << "2024-01-01T00:00:00" << false;
    for (int minute : {0, 30, 15})
        QTest::newRow(qPrintable(QStringLiteral("0,30 at %1").arg(minute)))
            << "0,30 * * * * *" << QStringLiteral("2024-06-03T10:%1:00").arg(minute, 2, 10, QLatin1Char('0'))
            << (minute != 15);
    // The step belongs to the range only, so 0 matches by itself. 5 and 25 are multiples of 5 but
    // lie outside 10-20. The expected value needs no test for multiples, as all the minutes tried
    // are multiples of 5.
    for (int minute : {0, 10, 15, 20, 5, 25})
        QTest::newRow(qPrintable(QStringLiteral("0,10-20/5 at %1").arg(minute)))
            << "0,10-20/5 * * * * *"
            << QStringLiteral("2024-06-03T10:%1:00").arg(minute, 2, 10, QLatin1Char('0'))
            << (minute == 0 || (minute >= 10 && minute <= 20));
    // From the third element on, a dash after a comma takes up the number before the comma, so 2
    // becomes the start of 2-5 and 4 matches.
    QTest::newRow("1,2,-5 is 1,2-5: 4") << "1,2,-5 * * * * *"
                                        << "2024-06-03T10:04:00" << true;
    QTest::newRow("1,2,-5 is 1,2-5: 6") << "1,2,-5 * * * * *"
                                        << "2024-06-03T10:06:00" << false;
    // The star takes the place of the 5 before it, so minute 6 matches as well.
    QTest::newRow("5* is *") << "5* * * * * *"
                             << "2024-06-03T10:06:00" << true;
    // Monday is 1, so the multiples of 2 are Tuesday, Thursday and Saturday.
    QTest::newRow("day of week */2: Tuesday") << "* * * * */2 *"
                                              << "2024-06-04T10:00:00" << true;
    QTest::newRow("day of week */2: Wednesday") << "* * * * */2 *"
                                                << "2024-06-05T10:00:00" << false;
    QTest::newRow("day of week */2: Saturday") << "* * * * */2 *"
                                               << "2024-06-08T10:00:00" << true;
    QTest::newRow("Sunday is 7") << "* * * * 7 *"
                                 << "2024-06-09T10:00:00" << true;
    // Both day fields have to match, unlike in the usual cron, where either is enough once both
    // are restricted. 13 September 2024 is a Friday; 13 August, in the next row, is a Tuesday.
    QTest::newRow("day and day of week both") << "0 0 13 * 5 *"
                                              << "2024-09-13T00:00:00" << true;
    QTest::newRow("day without day of week") << "0 0 13 * 5 *"
                                             << "2024-08-13T00:00:00" << false;
    QTest::newRow("year") << "* * * * * 2024"
                          << "2024-12-31T23:59:00" << true;
    QTest::newRow("other year") << "* * * * * 2024"
                                << "2025-01-01T00:00:00" << false;
    // Runs of blanks and tabs count as one separator, and those at the ends add no empty fields,
    // so this is still six fields.
    QTest::newRow("tabs and blanks") << " \t0  8\t\t* * *   * "
                                     << "2024-06-03T08:00:00" << true;
    // Digits are taken by their numeric value, whatever their script: this field is minute 30.
    QTest::newRow("Arabic-Indic digits")
        << QString::fromUtf8("٣٠ * * * * *") << "2024-06-03T08:30:00" << true;
    // The elements of a list are alternatives: 8 May is not the 1st, but it is a holiday.
    QTest::newRow("holiday list") << "0 0 1,F * * *"
                                  << "2024-05-08T00:00:00" << true;
    // With a holiday marker the step applies to the day of the month: of the holidays 9 May and 20
    // May 2024, only the 20th is a multiple of 5.
    QTest::newRow("step over holidays") << "0 0 F/5 * * *"
                                        << "2024-05-20T00:00:00" << true;
    QTest::newRow("step over holidays, odd day") << "0 0 F/5 * * *"
                                                 << "2024-05-09T00:00:00" << false;
}

void tst_QCron::match()
{
    QFETCH(QString, pattern);
    QFETCH(QString, time);
    QFETCH(bool, matches);
    QCron cron(pattern);
    // The parser's own message is shown when a row's pattern is refused, which tells a parse
    // failure from a wrong match.
    QVERIFY2(cron.isValid(), qPrintable(cron.error()));
    QCOMPARE(cron.error(), QString());
    QCOMPARE(cron.match(at(time)), matches);
}

void tst_QCron::next_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("next");  // empty: no later time
    // A minute after the start is 07:31:30, still in hour 7. The result jumps to hour 8 and has
    // its seconds at 0.
    QTest::newRow("08:00 from 07:30:30") << "0 8 * * * *"
                                         << "2024-06-03T07:30:30"
                                         << "2024-06-03T08:00:00";
    // No field had to move: the seconds stay.
    QTest::newRow("08:00 from 07:59:30") << "0 8 * * * *"
                                         << "2024-06-03T07:59:30"
                                         << "2024-06-03T08:00:30";
    // The result is always later than the start, so a start that matches gives the next day.
    QTest::newRow("08:00 from 08:00") << "0 8 * * * *"
                                      << "2024-06-03T08:00:00"
                                      << "2024-06-04T08:00:00";
    QTest::newRow("08:00 from 09:15") << "0 8 * * * *"
                                      << "2024-06-03T09:15:00"
                                      << "2024-06-04T08:00:00";
    QTest::newRow("day 10 from 20 June") << "0 0 10 * * *"
                                         << "2024-06-20T12:00:00"
                                         << "2024-07-10T00:00:00";
    QTest::newRow("day 10 from 20 February") << "0 0 10 * * *"
                                             << "2025-02-20T12:00:00"
                                             << "2025-03-10T00:00:00";
    // April has no 31st, so its turn is skipped, not moved to the 30th or to 1 May.
    QTest::newRow("day 31 skips short months") << "0 0 31 * * *"
                                               << "2024-03-31T12:00:00"
                                               << "2024-05-31T00:00:00";
    QTest::newRow("past year") << "0 0 1 1 * 2020"
                               << "2024-06-03T00:00:00"
                               << "";
    // A date that never exists must end the search with an invalid time instead of running on;
    // 2099 is the last year a pattern can name.
    QTest::newRow("30 February") << "0 0 30 2 * *"
                                 << "2024-06-03T00:00:00"
                                 << "";
    QTest::newRow("31 April and June") << "0 0 31 4,6 * *"
                                       << "2024-06-03T00:00:00"
                                       << "";
    // A value with a step has to be both that value and a multiple of the step. 5 is no multiple
    // of 15, so the pattern parses but matches nothing.
    QTest::newRow("5/15: no multiple of 15") << "5/15 * * * * *"
                                             << "2024-06-03T00:00:00"
                                             << "";
    // Easter is 22 March at the earliest, so no moving holiday can reach February, and none of the
    // fixed ones falls there.
    QTest::newRow("holidays in February: none") << "0 0 F 2 * *"
                                                << "2024-06-03T00:00:00"
                                                << "";
    QTest::newRow("last minute of the last year") << "* * * * * 2099"
                                                  << "2099-12-31T23:59:00"
                                                  << "";
    QTest::newRow("29 February") << "0 0 29 2 * *"
                                 << "2024-03-01T00:00:00"
                                 << "2028-02-29T00:00:00";
    // From 2028 on, 29 February falls on a Tuesday, Sunday, Friday and Wednesday before 2044
    // brings a Monday, so the search has to carry on over several leap years.
    QTest::newRow("29 February on a Monday") << "0 0 29 2 1 *"
                                             << "2024-03-01T00:00:00"
                                             << "2044-02-29T00:00:00";
    QTest::newRow("end of the year") << "59 23 31 12 * *"
                                     << "2024-06-01T10:00:00"
                                     << "2024-12-31T23:59:00";
    // One minute after 23:59:30 is 00:00:30 on 1 January, which matches as it is and keeps its 30
    // seconds.
    QTest::newRow("new year, seconds kept") << "0 0 1 1 * *"
                                            << "2024-12-31T23:59:30"
                                            << "2025-01-01T00:00:30";
    QTest::newRow("Sunday noon from Wednesday") << "0 12 * * 7 *"
                                                << "2024-06-05T13:00:00"
                                                << "2024-06-09T12:00:00";
    // The list's elements in any order: the earliest wins.
    QTest::newRow("list out of order") << "30,10 * * * * *"
                                       << "2024-06-03T07:05:00"
                                       << "2024-06-03T07:10:00";
    // After 07:45 neither 30 nor 10 is left in the hour, so the result is minute 10 of the next. A
    // move of the minute alone keeps the 20 seconds.
    QTest::newRow("list wraps to the next hour") << "30,10 * * * * *"
                                                 << "2024-06-03T07:45:20"
                                                 << "2024-06-03T08:10:20";
    // A minute range entered from the minute before starts at once.
    QTest::newRow("minute range entered") << "10-20 * * * * *"
                                          << "2024-06-03T07:09:00"
                                          << "2024-06-03T07:10:00";
    QTest::newRow("inside a minute range") << "10-20 * * * * *"
                                           << "2024-06-03T07:12:00"
                                           << "2024-06-03T07:13:00";
    // The multiples of 20 within 10-50 are 20 and 40, so 40 follows 21; counting from 10 would
    // give 30.
    QTest::newRow("step over a range") << "10-50/20 * * * * *"
                                       << "2024-06-03T07:21:00"
                                       << "2024-06-03T07:40:00";
    QTest::newRow("next holiday") << "0 0 F * * *"
                                  << "2024-05-02T10:00:00"
                                  << "2024-05-08T00:00:00";
    // The start matches but doesn't count, and 1 January is a holiday, so two midnights are passed
    // over.
    QTest::newRow("after new year's eve, no holiday") << "0 0 f * * *"
                                                      << "2024-12-31T00:00:00"
                                                      << "2025-01-02T00:00:00";
    // The 3rd comes before the next holiday, 1 May. The following row starts on the 3rd itself and
    // gets that holiday, with the elements the other way round.
    QTest::newRow("holiday or the 3rd") << "0 0 F,3 * * *"
                                        << "2024-04-02T00:00:00"
                                        << "2024-04-03T00:00:00";
    QTest::newRow("3rd or holiday") << "0 0 3,F * * *"
                                    << "2024-04-03T00:00:00"
                                    << "2024-05-01T00:00:00";
    // The holiday and the day of the week have to hold together; 14 July is the first holiday of
    // 2024 on a Sunday.
    QTest::newRow("holidays on a Sunday") << "0 0 F * 7 *"
                                          << "2024-01-01T00:00:00"
                                          << "2024-07-14T00:00:00";
    QTest::newRow("steps over holidays") << "0 0 F/5 * * *"
                                         << "2024-05-09T00:00:00"
                                         << "2024-05-20T00:00:00";
    // The last multiple of 6 in a day is 18, so from 19:00 the step starts again at hour 0 of the
    // next day.
    QTest::newRow("hour step") << "0 */6 * * * *"
                               << "2024-06-03T19:00:00"
                               << "2024-06-04T00:00:00";
    QTest::newRow("month list") << "0 0 1 3,1 * *"
                                << "2024-02-01T00:00:00"
                                << "2024-03-01T00:00:00";
    QTest::newRow("year list") << "0 0 1 1 * 2030,2026"
                               << "2024-02-01T00:00:00"
                               << "2026-01-01T00:00:00";
}

// An empty expected text stands for an invalid QDateTime. The times are compared in full, so the
// seconds in the table count too.
void tst_QCron::next()
{
    QFETCH(QString, pattern);
    QFETCH(QString, start);
    QFETCH(QString, next);
    QCron cron(pattern);
    QVERIFY2(cron.isValid(), qPrintable(cron.error()));
    QCOMPARE(cron.next(at(start)), next.isEmpty() ? QDateTime() : at(next));
}

void tst_QCron::nextAcrossTheSkippedHour()
{
    // 31 March 2024 in Paris: 02:00 to 03:00 does not exist. 02:30 is next
    // on 1 April; a time on both sides of the gap keeps its wall-clock
    // minute.
    setTimeZone("Europe/Paris");
    QCron half("30 2 * * * *");
    // at() reads these texts as Paris time, because the zone was changed before the first call.
    QCOMPARE(half.next(at("2024-03-31T01:00:00")), at("2024-04-01T02:30:00"));
    QCron every("*/20 * * * * *");
    // The 02:00 that would follow 01:50 is in the gap. Minute 0 is a multiple of 20, so 03:00, ten
    // real minutes later, is the next match.
    QCOMPARE(every.next(at("2024-03-31T01:50:00")), at("2024-03-31T03:00:00"));
    // 27 October 2024: 02:00 to 03:00 comes twice. The search walks
    // wall-clock minutes, so from the first pass's 02:30 the next 02:00 is
    // the next day's, not the one an hour later.
    QCron top("0 2 * * * *");
    // Built from UTC because 02:30 local time is ambiguous on this day: 00:30 UTC is the first
    // pass, while summer time still holds at two hours ahead.
    const QDateTime firstHalf = QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toLocalTime();
    QCOMPARE(firstHalf.time(), QTime(2, 30));
    QCOMPARE(top.next(firstHalf), QDateTime(QDate(2024, 10, 28), QTime(2, 0), Qt::LocalTime));
    // From the second pass's 02:30, the same.
    const QDateTime secondHalf = firstHalf.addSecs(3600);
    // An hour has gone by, but the clock was set back in between, so it shows 02:30 again.
    QCOMPARE(secondHalf.time(), QTime(2, 30));
    QCOMPARE(top.next(secondHalf), QDateTime(QDate(2024, 10, 28), QTime(2, 0), Qt::LocalTime));
}

void tst_QCron::nextEqualsMinuteScan()
{
    // Random patterns from random instants: the next time is the first
    // minute a scan with match() finds within a year, or later than that
    // year when the scan finds none.
    QRandomGenerator random(20240603);
    // Counts the patterns for which the scan finds a match, so that the test can't pass on
    // patterns that never match.
    int found = 0;
    for (int n = 0; n < 60; ++n) {
        // A braced list is evaluated from left to right, so the random draws are made field by
        // field in a fixed order. The year stays "*" to keep matches within reach of the scan.
        const QString pattern = QStringList{randomField(random, 0, 59),       randomField(random, 0, 23),
                                            randomField(random, 1, 31, true), randomField(random, 1, 12),
                                            randomField(random, 1, 7),        QStringLiteral("*")}
                                    .join(QLatin1Char(' '));
        QCron cron(pattern);
        QVERIFY2(cron.isValid(), qPrintable(pattern + QLatin1String(": ") + cron.error()));
        // The start is a random minute of the two years from 1 January 2024, plus 0 to 59 seconds.
        const QDateTime start =
            at(QStringLiteral("2024-01-01T00:00:00"))
                .addSecs(qint64(random.bounded(2 * 365 * 24 * 60)) * 60 + random.bounded(60));
        QDateTime scanned;
        // Begins a minute after the start, as next() doesn't return the start's own minute, and
        // keeps the start's seconds throughout. A pattern without a match costs 366 * 1440 =
        // 527040 checks.
        for (QDateTime t = start.addSecs(60); t <= start.addDays(366); t = t.addSecs(60))
            if (cron.match(t)) {
                scanned = t;
                break;
            }
        const QDateTime next = cron.next(start);
        if (scanned.isValid()) {
            ++found;
            // Only the minutes are compared: next() may set the seconds to 0, while the scan
            // carries those of the start.
            QCOMPARE(minuteOf(next), minuteOf(scanned));
            QVERIFY2(cron.match(next), qPrintable(pattern));
        } else {
            // The scan says nothing about later years, so a next time beyond its 366 days is as
            // good as none.
            QVERIFY2(!next.isValid() || next > start.addDays(366), qPrintable(pattern));
        }
    }
    // Most of them match within the year.
    QVERIFY(found > 30);
}

void tst_QCron::hourPatternOnTheClock()
{
    WalkedClock clock;
    clock.now = at("2024-06-03T07:59:30");
    QCron cron(QStringLiteral("* 8 * * * *"), clock.clock());
    QList<QDateTime> activations;
    QList<QDateTime> deactivations;
    // The slots note clock.now, the walked time at which the signal is sent, not the real time.
    connect(&cron, &QCron::activated, this, [&] { activations.append(clock.now); });
    connect(&cron, &QCron::deactivated, this, [&] { deactivations.append(clock.now); });
    cron.start();
    QVERIFY(activations.isEmpty());
    QVERIFY(!cron.isActive());
    // The limit of 10:00 ends the loop if the deactivation never comes, and a step without a
    // pending timer fails the test.
    while (deactivations.isEmpty() && clock.now < at("2024-06-03T10:00:00"))
        QVERIFY(clock.step(cron));
    // Once at the start of every minute of hour 8, then once at 09:00.
    QCOMPARE(activations.size(), 60);
    for (int i = 0; i < activations.size(); ++i)
        QCOMPARE(minuteOf(activations.at(i)), at("2024-06-03T08:00:00").addSecs(60 * i));
    QCOMPARE(deactivations.size(), 1);
    QCOMPARE(minuteOf(deactivations.first()), at("2024-06-03T09:00:00"));
    QVERIFY(!cron.isActive());
    // Then it sleeps until 08:00 the next day.
    QVERIFY(clock.step(cron));
    // From 09:00 to 08:00 is 23 hours, less than the 24-hour limit on a single wait, so one step
    // is enough.
    QCOMPARE(minuteOf(clock.now), at("2024-06-04T08:00:00"));
    QCOMPARE(activations.size(), 61);
    QCOMPARE(deactivations.size(), 1);
}

void tst_QCron::minutePatternOnTheClock()
{
    // One minute a day: true at 08:00, false at 08:01.
    WalkedClock clock;
    clock.now = at("2024-06-03T06:10:05");
    QCron cron(QStringLiteral("0 8 * * * *"), clock.clock());
    // Both signals go into one list, so their order is checked along with their times.
    QList<QPair<bool, QDateTime>> events;
    connect(&cron, &QCron::activated, this, [&] { events.append({true, clock.now}); });
    connect(&cron, &QCron::deactivated, this, [&] { events.append({false, clock.now}); });
    cron.start();
    while (events.size() < 4)
        QVERIFY(clock.step(cron));
    // The loop only ensures at least four events; a step that sent two signals at once could leave
    // five.
    QCOMPARE(events.size(), 4);
    const QList<QPair<bool, QDateTime>> minutes{{true, at("2024-06-03T08:00:00")},
                                                {false, at("2024-06-03T08:01:00")},
                                                {true, at("2024-06-04T08:00:00")},
                                                {false, at("2024-06-04T08:01:00")}};
    for (int i = 0; i < events.size(); ++i) {
        QCOMPARE(events.at(i).first, minutes.at(i).first);
        QCOMPARE(minuteOf(events.at(i).second), minutes.at(i).second);
        // Each check comes within a second after its minute begins.
        QVERIFY(events.at(i).second.time().second() == 0);
    }
}

// The wait of 296.5 days is 25,617,600,000 ms, far more than a 32-bit int can hold, so it has to
// be split into waits of at most 24 hours. The checks in between must not activate anything.
void tst_QCron::yearlyWaitInSteps()
{
    WalkedClock clock;
    clock.now = at("2024-03-10T12:00:00");
    QCron cron(QStringLiteral("0 0 1 1 * *"), clock.clock());
    int activated = 0;
    connect(&cron, &QCron::activated, this, [&] { ++activated; });
    cron.start();
    int steps = 0;
    while (!activated) {
        const int wait = cron.pendingWait();
        QVERIFY(wait > 0);
        QVERIFY2(wait <= 24 * 3600 * 1000, qPrintable(QString::number(wait)));
        QVERIFY(clock.step(cron));
        // Stops a chain that makes too little headway from looping forever.
        QVERIFY(++steps < 400);
    }
    QCOMPARE(minuteOf(clock.now), at("2025-01-01T00:00:00"));
    // 296.5 days in pieces of at most one day take no fewer than 297 steps.
    QVERIFY(steps >= 297);
}

void tst_QCron::matchingAtStart()
{
    WalkedClock clock;
    clock.now = at("2024-06-03T08:00:40");
    QCron cron(QStringLiteral("0 8 * * * *"), clock.clock());
    QSignalSpy activated(&cron, &QCron::activated);
    QSignalSpy deactivated(&cron, &QCron::deactivated);
    // Nothing before start: the owner connects first.
    QCOMPARE(activated.count(), 0);
    // -1 means that no timer is pending: the constructor alone sets none.
    QCOMPARE(cron.pendingWait(), -1);
    cron.start();
    // start() checks the current minute at once and sends the signal before it returns, so slots
    // connected later would miss it.
    QCOMPARE(activated.count(), 1);
    QVERIFY(cron.isActive());
    // The next check comes at the start of the next minute.
    QCOMPARE(cron.pendingWait(), 20000 + 20);
    QVERIFY(clock.step(cron));
    QCOMPARE(deactivated.count(), 1);
    QCOMPARE(activated.count(), 1);
}

// Calls the check by hand at times before the planned ones, as a timer that fires early would do.
// A minute already reported must not be reported again, and the rest of the wait has to be set
// anew.
void tst_QCron::earlyTimerNoSecondActivation()
{
    WalkedClock clock;
    clock.now = at("2024-06-03T08:00:10");
    QCron cron(QStringLiteral("0 8 * * * *"), clock.clock());
    QSignalSpy activated(&cron, &QCron::activated);
    QSignalSpy deactivated(&cron, &QCron::deactivated);
    cron.start();
    QCOMPARE(activated.count(), 1);
    // A timer half a second early: still 08:00, no second activation.
    clock.now = at("2024-06-03T08:00:59.500");
    WalkedClock::check(cron);
    QCOMPARE(activated.count(), 1);
    // From 08:00:59.500 there are 500 ms left to the next minute, plus the usual 20.
    QCOMPARE(cron.pendingWait(), 500 + 20);
    QVERIFY(clock.step(cron));
    QCOMPARE(deactivated.count(), 1);
    // Early before the next match: no activation, and the rest is waited.
    clock.now = at("2024-06-04T07:59:59.200");
    WalkedClock::check(cron);
    QCOMPARE(activated.count(), 1);
    // It is still 07:59, so the check only waits out the last 800 ms and the 20 ms beyond them.
    QCOMPARE(cron.pendingWait(), 800 + 20);
    QVERIFY(clock.step(cron));
    QCOMPARE(activated.count(), 2);
}

void tst_QCron::noLaterMatchWaitsNoMore()
{
    // Set up before the QCron objects, so that the messages they log from start() on are captured.
    MessageCapture log(MessageCapture::Quiet);
    WalkedClock clock;
    clock.now = at("2024-12-31T23:58:00");
    QCron cron(QStringLiteral("* * * * * 2024"), clock.clock());
    QSignalSpy activated(&cron, &QCron::activated);
    QSignalSpy deactivated(&cron, &QCron::deactivated);
    cron.start();
    // step() returns false once no timer is pending, which ends the walk. A chain that kept
    // setting timers would never leave this loop.
    while (clock.step(cron)) {}
    // 23:58 and 23:59, then false at midnight, and no timer after that.
    QCOMPARE(activated.count(), 2);
    QCOMPARE(deactivated.count(), 1);
    QCOMPARE(cron.pendingWait(), -1);
    QCOMPARE(log.matching(QStringLiteral("\"* * * * * 2024\" matches no later time")).size(), 1);
    // Checked again, it stays quiet.
    WalkedClock::check(cron);
    // The message is still there once: a further check must not log it again.
    QCOMPARE(log.matching(QStringLiteral("matches no later time")).size(), 1);

    // A pattern that never matches starts no timer at all.
    QCron never(QStringLiteral("0 0 30 2 * *"), clock.clock());
    never.start();
    // start() itself finds that there is no later time, logs it and leaves no wait pending.
    QCOMPARE(never.pendingWait(), -1);
    QCOMPARE(log.matching(QStringLiteral("\"0 0 30 2 * *\" matches no later time")).size(), 1);
}

// start() sends activated() while it is still running, and the slot destroys the object there.
// After the signal the code in QCron has to notice this before it uses any member or sets a timer.
void tst_QCron::deletedInsideItsSignal()
{
    WalkedClock clock;
    clock.now = at("2024-06-03T08:00:00");
    auto *cron = new QCron(QStringLiteral("* * * * * *"), clock.clock());
    // A QPointer becomes null when its object is destroyed, so it can be tested afterwards where
    // the plain pointer can't be used.
    QPointer<QCron> guard(cron);
    connect(cron, &QCron::activated, this, [cron] { delete cron; });
    cron->start();
    QVERIFY(guard.isNull());
}

// Creates a QCoreApplication, which timers need for their event dispatcher, but no GUI.
QTEST_GUILESS_MAIN(tst_QCron)
#include "tst_qcron.moc"
