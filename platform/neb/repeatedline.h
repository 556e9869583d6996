#pragma once
// A log line about events that may come in floods (refused connections,
// connections that made way for others, refused discovery packets): written
// at once for the first event, then at most once per interval with the
// number of events since the last line. A burst that ends within an
// interval is not lost: flush(), run by a periodic tick, reports what is
// left once the interval has passed.
//
// Each report carries the text of the latest event it counts.
//
// Thread-safe: events come on listener and read threads, the flush on the
// main thread.

#include <neb/neb_export.h>

#include <QMutex>
#include <QString>

class NEB_EXPORT RepeatedLine
{
public:
    struct Report
    {
        int count = 0;  // events this line stands for; 0: no line is due
        QString text;   // the latest of them
    };

    explicit RepeatedLine(qint64 intervalMs);

    // The steady clock of the events, in milliseconds.
    static qint64 now();

    // One more event; a report when a line is due now.
    Report add(const QString &text, qint64 nowMs = now());
    // The events not yet reported, when the interval since the last line
    // has passed; else no report.
    Report flush(qint64 nowMs = now());

private:
    // With m_mutex: the pending events as a report, the clock restarted.
    Report takeLocked(qint64 nowMs);

    const qint64 m_intervalMs;
    QMutex m_mutex;
    bool m_written = false;  // a line has been written: m_lastMs counts
    qint64 m_lastMs = 0;
    int m_pending = 0;
    QString m_text;
};
