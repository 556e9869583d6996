#pragma once
// What the real server says its memory comes to: SIGUSR1 makes it write
// "Memory: heap <n> KiB in use (<n> KiB held), resident <n> KiB (peak <n>
// KiB), <n> threads, <n> sessions" into its log, from its allocator's own
// books, which this reads back from its output.

#include "serverrig.h"
#include "testwait.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVector>

#include <csignal>

struct ServerMemory
{
    qint64 heapInUseKiB = -1;
    qint64 heapHeldKiB = -1;
    qint64 residentKiB = -1;
    qint64 peakResidentKiB = -1;
    int threads = -1;
    int sessions = -1;

    bool isValid() const { return heapInUseKiB >= 0 && residentKiB >= 0; }

    // Asks the rig's server for its figures and waits up to timeoutMs for
    // them; invalid figures when they do not come.
    static ServerMemory ask(ServerRig &rig, int timeoutMs = 10000)
    {
        const QByteArray mark = "Memory: heap ";
        const int before = rig.serverOutput(true).count(mark);
        const qint64 pid = serverProgram(rig.serverPid());
        if (!rig.serverRunning() || pid <= 0 || ::kill(pid_t(pid), SIGUSR1) != 0)
            return ServerMemory();
        if (!waitUntil([&] { return rig.serverOutput(true).count(mark) > before; }, timeoutMs))
            return ServerMemory();
        const QByteArray out = rig.serverOutput(true);
        const int at = out.lastIndexOf(mark);
        return parse(QString::fromUtf8(out.mid(at, out.indexOf('\n', at) - at)));
    }

    // Asks until the server has `sessions` sessions (those that ended are
    // removed by its upkeep within a tick or two).
    static ServerMemory askWith(ServerRig &rig, int sessions, int timeoutMs = 20000)
    {
        ServerMemory m;
        waitUntil(
            [&] {
                m = ask(rig);
                return !m.isValid() || m.sessions == sessions;
            },
            timeoutMs);
        return m.sessions == sessions ? m : ServerMemory();
    }

    // The figures once the heap has settled with `sessions` sessions: for
    // a second or two after a burst of sessions what they freed is still
    // on its way back (the allocators' per-thread caches, the last ticks'
    // lists), then it holds still within a few KiB. Asked every 250 ms
    // until four answers in a row lie within toleranceKiB.
    static ServerMemory settled(ServerRig &rig, int sessions, qint64 toleranceKiB = 4, int timeoutMs = 30000)
    {
        QVector<ServerMemory> last;
        ServerMemory m;
        const bool done = waitUntil(
            [&] {
                m = askWith(rig, sessions, 5000);
                if (!m.isValid())
                    return true;
                last.append(m);
                if (last.size() > 4)
                    last.removeFirst();
                if (last.size() < 4) {
                    waitUntil([] { return false; }, 250);
                    return false;
                }
                qint64 low = last.first().heapInUseKiB;
                qint64 high = low;
                for (const ServerMemory &x : qAsConst(last)) {
                    low = qMin(low, x.heapInUseKiB);
                    high = qMax(high, x.heapInUseKiB);
                }
                if (high - low <= toleranceKiB)
                    return true;
                waitUntil([] { return false; }, 250);
                return false;
            },
            timeoutMs);
        return done && m.isValid() ? m : ServerMemory();
    }

    // The server program itself: the process or, when a wrapper (a
    // profiler, TQL_BENCH_SERVER) started it, the wrapper's descendant.
    static qint64 serverProgram(qint64 pid, int depth = 0)
    {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                .symLinkTarget()
                .endsWith(QLatin1String("/TQL_Server")))
            return pid;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (depth > 3 || !children.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &child : children.readAll().simplified().split(' ')) {
            const qint64 found = child.isEmpty() ? -1 : serverProgram(child.toLongLong(), depth + 1);
            if (found > 0)
                return found;
        }
        return -1;
    }

    static ServerMemory parse(const QString &line)
    {
        static const QRegularExpression re(
            QStringLiteral("heap ([\\d,]+) KiB in use \\(([\\d,]+) KiB held\\), resident ([\\d,]+) KiB "
                           "\\(peak ([\\d,]+) KiB\\), (\\d+) threads, (\\d+) sessions"));
        const QRegularExpressionMatch m = re.match(line);
        ServerMemory out;
        if (!m.hasMatch())
            return out;
        const auto number = [&](int i) { return m.captured(i).remove(QLatin1Char(',')).toLongLong(); };
        out.heapInUseKiB = number(1);
        out.heapHeldKiB = number(2);
        out.residentKiB = number(3);
        out.peakResidentKiB = number(4);
        out.threads = int(number(5));
        out.sessions = int(number(6));
        return out;
    }
};
