// Cron patterns and the holiday calendar: QCron's parse, match and next on
// a pattern text from a start instant, and the calendar's days around a
// date, both taken from the input.
// Input: 8 bytes of a start instant (little-endian seconds, folded into
// the years 1970 to 2099), then the pattern's UTF-8 text.
//
// What must hold: a pattern that parses has no error text and one that
// does not has one; a next time is later than the start, matches, and no
// minute before it (scanned within a day) matches; the next holiday is
// later than its date and a holiday.
#include "fuzzcommon.h"
#include <Cron/holiday.h>
#include <Cron/qcron.h>

#include <QtEndian>

#include <ctime>

namespace {

constexpr qint64 FirstSecond = 0;             // 1970-01-01
constexpr qint64 SpanSeconds = 4102444800LL;  // up to 2100-01-01

void check(bool condition, const char *what, const QString &pattern)
{
    if (condition)
        return;
    fprintf(stderr, "%s: \"%s\"\n", what, qPrintable(pattern));
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool zone = [] {
        qputenv("TZ", "UTC");
        tzset();
        return true;
    }();
    (void)zone;
    if (size < 8)
        return 0;
    const quint64 raw = qFromLittleEndian<quint64>(data);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(FirstSecond + qint64(raw % quint64(SpanSeconds)))
                                .addMSecs(qint64(raw >> 48) % 1000);
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char *>(data) + 8, int(size - 8));

    const QDate day = start.date();
    const QDate holiday = Holiday::next(day);
    check(holiday > day && Holiday::isHoliday(holiday), "next holiday", day.toString(Qt::ISODate));
    check(Holiday::easter(day.year()).dayOfWeek() == 7, "Easter on a Sunday", day.toString(Qt::ISODate));

    QCron cron(pattern);
    check(cron.isValid() == cron.error().isEmpty(), "error text", pattern);
    if (!cron.isValid()) {
        check(!cron.next(start).isValid() && !cron.match(start), "invalid pattern matched", pattern);
        return 0;
    }
    cron.match(start);
    const QDateTime next = cron.next(start);
    if (!next.isValid())
        return 0;
    check(next > start, "next not later", pattern);
    check(cron.match(next), "next does not match", pattern);
    if (start.secsTo(next) <= 24 * 3600)
        for (QDateTime t = start.addSecs(60); t.secsTo(next) >= 60; t = t.addSecs(60))
            check(!cron.match(t), "a matching minute passed over", pattern);
    return 0;
}
