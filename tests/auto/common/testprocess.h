#pragma once
// A program started by a test, a benchmark or the fuzz seed writer, with
// what it prints kept as it comes: its standard output (all of its output
// with MergedChannels) as text and as lines stamped with the steady time
// (steadyNs) they arrived at, and its standard error. Waits for a text or a
// line keep the event loop turning, so the parts of the test that live in
// this process go on meanwhile. stop() asks first (SIGTERM) and kills only
// when asked in vain.
//
// Lives on the thread that made it: the output is gathered there, from the
// event loop (readyRead) and from the waits. Read the output through this
// class only; QProcess's own read functions take it away.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <functional>

class TestProcess : public QProcess
{
public:
    struct Line
    {
        qint64 ns = 0;
        QByteArray text;
    };

    explicit TestProcess(QObject *parent = nullptr);
    // stop() with a short grace: nothing a test started outlives it.
    ~TestProcess() override;

    // A program of this build: $TQL_BINARY_DIR/bin, else beside this program
    // (benchmarks live in bin/), else ../bin (tests live in tests/); empty
    // when it is not built.
    static QString binary(const QString &name);

    // The environment (name, value) that preloads `library` into a program
    // of this build: LD_PRELOAD, and in a sanitized build what the address
    // sanitizer needs beside a library that replaces the clock functions
    // (libfaketime). A sanitizer runtime that is a shared library of its own
    // (gcc's libasan) must come first among the program's libraries, so it
    // is named first; and the sanitizer's allocator reads the clock when it
    // maps memory, which libfaketime's start-up does before it can tell the
    // time (it waits on itself), so that read is turned off: it only serves
    // to hand unused memory back to the system now and then.
    static QMap<QString, QString> preloadEnvironment(const QString &library);

    // Starts the program and waits until it runs; false (with the reason in
    // errorString()) when it does not.
    bool startAndWait(const QString &program, const QStringList &arguments, int timeoutMs = 10000);

    // Everything read so far from the standard output, and from the
    // standard error (empty with MergedChannels or when forwarded).
    QByteArray output();
    QByteArray errorOutput();
    // The standard output's complete lines (without their line ends).
    QList<Line> lines();
    // Forgets what was read so far.
    void clearOutput();

    // Waits until the output holds text; false when the time is up or the
    // program ended without it.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 10000);
    bool waitForErrorOutput(const QByteArray &text, int timeoutMs = 10000);
    // The steady time at which the first line holding text arrived, lines
    // before `since` left out; 0 when there is none.
    qint64 lineTime(const QByteArray &text, qint64 since = 0);
    // Waits for such a line; its time, or 0 when the time is up or the
    // program ended without it.
    qint64 waitForLine(const QByteArray &text, int timeoutMs = 10000, qint64 since = 0);
    // Waits until done() holds, reading the output meanwhile; false when
    // the time is up or the program ended first.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Waits until the program has ended, reading its output meanwhile; true
    // too when it had ended before the call (QProcess::waitForFinished then
    // says false).
    bool waitForExit(int timeoutMs = 10000);
    // Waits until the program's main thread sleeps in poll(), as an event
    // loop does once it has nothing left to do (a program that only called
    // processEvents on its way to the loop never sleeps there); false when
    // the time is up or the program ended first. A user acts on a window
    // once its program is there: closing one before its program has
    // reached its event loop is a race no user runs.
    bool waitUntilIdle(int timeoutMs = 10000);

    // SIGTERM, as a service manager ends a program, then SIGKILL when it is
    // still there after graceMs; false when it had to be killed.
    bool stop(int graceMs = 10000);
    // SIGKILL, which the program cannot see coming (a crash or a power cut
    // as the others see it), and a wait; the steady time of the kill, or 0
    // when it was not running.
    qint64 killAndWait(int timeoutMs = 10000);

    // Copies the output to this process's standard error as it comes.
    void setEcho(bool on) { m_echo = on; }

private:
    void gather();

    QByteArray m_output;
    QByteArray m_errorOutput;
    QByteArray m_partialLine;
    QList<Line> m_lines;
    bool m_echo = false;
};
