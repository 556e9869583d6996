#pragma once
// Collects the log output (qDebug and the rest) of every thread while it
// lives, and passes it on to the handler installed before (QtTest's, which
// prints it) unless told to keep quiet. One at a time per process.
//
//   MessageCapture log;
//   ...   // code whose worker threads log
//   QVERIFY(log.contains("[Class] done"));
//
// Threads: the handler runs on whichever thread logs and appends under a
// mutex; the queries may run on any thread.

#include <QStringList>
#include <QtGlobal>

class MessageCapture
{
public:
    enum Echo {
        PassOn,  // the lines also reach the previous handler
        Quiet    // they stop here
    };

    explicit MessageCapture(Echo echo = PassOn);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    // Every line since it was made (or cleared), in order.
    QStringList lines() const;
    // The warnings and worse among them (qWarning, qCritical).
    QStringList warnings() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    // Lines that hold text anywhere.
    QStringList matching(const QString &text) const { return lines().filter(text); }
    void clear();

    // What is wrong with `warnings` (of a capture or a program's output):
    // there must be none when `pattern` is empty, else exactly one, and it
    // matches `pattern` (a regular expression). Empty when they are right.
    static QString unexpectedWarnings(const QStringList &warnings, const QString &pattern);
};
