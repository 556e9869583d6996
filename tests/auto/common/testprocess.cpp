/*
 * Runs a program for a test and collects what it prints, with a time for each full line of
 * standard output. gather() is the one place that takes bytes from the pipes: the ready signals,
 * the getters and the wait loop all go through it, so the collected text, the lines and their
 * times stay in step. The waits for output, lines, exit and idleness are conditions handed to
 * waitFor(), which polls them until they hold, the program ends or time runs out.
 */
#include "testprocess.h"

#include "testwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <link.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQL_HAS_ASAN
#endif
#endif

TestProcess::TestProcess(QObject *parent)
    : QProcess(parent)
{
    connect(this, &QProcess::readyReadStandardOutput, this, &TestProcess::gather);
    connect(this, &QProcess::readyReadStandardError, this, &TestProcess::gather);
}

TestProcess::~TestProcess()
{
    // Stops the program here, while the members that gather() fills still exist.
    stop(3000);
}

QString TestProcess::binary(const QString &name)
{
    const QString build = qEnvironmentVariable("TQL_BINARY_DIR");
    // The first executable one wins: the build folder from the environment, then the folder of
    // this program, then the bin folder beside it.
    QStringList candidates;
    if (!build.isEmpty())
        candidates << build + QStringLiteral("/bin/") + name;
    const QString here = QCoreApplication::applicationDirPath();
    candidates << here + QLatin1Char('/') + name << here + QStringLiteral("/../bin/") + name;
    for (const QString &c : candidates)
        if (QFileInfo(c).isExecutable())
            return QFileInfo(c).canonicalFilePath();
    return QString();
}

QMap<QString, QString> TestProcess::preloadEnvironment(const QString &library)
{
    // This process is built as the programs it starts: a runtime it has
    // loaded as a library of its own, they load too.
    QString runtime;
    // The callback captures nothing, so that it converts to the C function pointer; its result
    // goes out through data. Returning 1 ends the walk at the first match.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const QString name = QString::fromLocal8Bit(info->dlpi_name);
            if (QFileInfo(name).fileName().startsWith(QLatin1String("libasan.so"))) {
                *static_cast<QString *>(data) = name;
                return 1;
            }
            return 0;
        },
        &runtime);
    // What this process preloads (the sanitized suite's, see
    // tests/auto/common/keepmapped.c) the program preloads as well.
    QStringList preload;
    if (!runtime.isEmpty())
        preload << runtime;
    // The runtime stays ahead of the library, because AddressSanitizer insists on coming first in
    // the list of loaded libraries.
    preload << library;
    const QString inherited = qEnvironmentVariable("LD_PRELOAD");
    if (!inherited.isEmpty())
        preload << inherited;
    QMap<QString, QString> environment;
    environment.insert(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(':')));
#if defined(__SANITIZE_ADDRESS__) || defined(TQL_HAS_ASAN)
    QString options = qEnvironmentVariable("ASAN_OPTIONS");
    if (!options.isEmpty())
        options += QLatin1Char(':');
    // Appended last, because a later option overrides an earlier one of the same name; -1 turns
    // off the release of freed memory to the system.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + QStringLiteral("allocator_release_to_os_interval_ms=-1"));
#endif
    return environment;
}

bool TestProcess::startAndWait(const QString &program, const QStringList &arguments, int timeoutMs)
{
    // Drops what an earlier run printed, so that the waits match output of the new run only.
    clearOutput();
    start(program, arguments);
    return waitForStarted(timeoutMs);
}

void TestProcess::gather()
{
    // Nothing to read (and no warning) before the first start.
    if (!isOpen())
        return;
    const QByteArray out = readAllStandardOutput();
    const QByteArray err = readAllStandardError();
    if (m_echo) {
        fputs(out.constData(), stderr);
        fputs(err.constData(), stderr);
    }
    m_errorOutput += err;
    if (out.isEmpty())
        return;
    m_output += out;
    const qint64 now = steadyNs();
    // A line counts once its newline is here and gets the time of the read that completed it: "ab"
    // followed by "c\nde" gives the line "abc" and leaves "de" waiting. Lines that arrive in one
    // read share one time.
    m_partialLine += out;
    int end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_lines.append({now, m_partialLine.left(end)});
        m_partialLine.remove(0, end + 1);
    }
}

QByteArray TestProcess::output()
{
    gather();
    return m_output;
}

QByteArray TestProcess::errorOutput()
{
    gather();
    return m_errorOutput;
}

QList<TestProcess::Line> TestProcess::lines()
{
    gather();
    return m_lines;
}

void TestProcess::clearOutput()
{
    // Takes in what is still pending first, or it would turn up as new output after the clearing.
    gather();
    m_output.clear();
    m_errorOutput.clear();
    m_partialLine.clear();
    m_lines.clear();
}

// Checks the condition at least once, even with a timeout of 0. When the program has ended, the
// condition decides the result without further waiting.
bool TestProcess::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        gather();
        if (done())
            return true;
        if (state() == QProcess::NotRunning) {
            // What it wrote before it ended is read when it ends.
            gather();
            return done();
        }
        if (clock.elapsed() > timeoutMs)
            return false;
        // The event loop for this process's other parts and the output's
        // notifier; without an application object, the pipes directly.
        if (QCoreApplication::instance())
            waitUntil([] { return false; }, 5);
        else
            waitForReadyRead(5);
    }
}

bool TestProcess::waitForExit(int timeoutMs)
{
    return waitFor([this] { return state() == QProcess::NotRunning; }, timeoutMs);
}

bool TestProcess::waitUntilIdle(int timeoutMs)
{
    return waitFor(
        [this] {
            // On Linux this names the kernel function the process sleeps in; a name such as
            // poll_schedule_timeout means it is waiting for events.
            QFile wchan(QStringLiteral("/proc/%1/wchan").arg(processId()));
            return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
        },
        timeoutMs);
}

bool TestProcess::waitForOutput(const QByteArray &text, int timeoutMs)
{
    // Searches everything since the last clearOutput(), so text printed before this call counts,
    // and so does text that arrived in pieces.
    return waitFor([&] { return m_output.contains(text); }, timeoutMs);
}

bool TestProcess::waitForErrorOutput(const QByteArray &text, int timeoutMs)
{
    return waitFor([&] { return m_errorOutput.contains(text); }, timeoutMs);
}

qint64 TestProcess::lineTime(const QByteArray &text, qint64 since)
{
    gather();
    // The oldest match at or after since; 0 stands for no match, which waitForLine() relies on to
    // go on waiting.
    for (const Line &line : qAsConst(m_lines))
        if (line.ns >= since && line.text.contains(text))
            return line.ns;
    return 0;
}

qint64 TestProcess::waitForLine(const QByteArray &text, int timeoutMs, qint64 since)
{
    qint64 at = 0;
    waitFor([&] { return (at = lineTime(text, since)) != 0; }, timeoutMs);
    return at;
}

bool TestProcess::stop(int graceMs)
{
    if (state() == QProcess::NotRunning)
        return true;
    terminate();
    // True only for a program that ends within the grace time; one that has to be killed gives
    // false.
    if (waitForFinished(graceMs))
        return true;
    kill();
    waitForFinished(3000);
    return false;
}

qint64 TestProcess::killAndWait(int timeoutMs)
{
    if (state() == QProcess::NotRunning)
        return 0;
    // Taken before the kill, so that a span measured from it includes the dying itself.
    const qint64 at = steadyNs();
    kill();
    waitForFinished(timeoutMs);
    return at;
}
