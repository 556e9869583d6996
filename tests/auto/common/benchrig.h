#pragma once
// What the road benchmarks stand on: a socat pseudo-terminal pair, the real
// server running the benchmark project with its serial device on one end,
// and the benchmark itself as the device on the other end, timing every
// byte it reads with the steady clock that the panels use too.

#include "benchproject.h"
#include "ptypair.h"
#include "scriptedpanel.h"
#include "serverrig.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// The device's end of the line: reads on its own thread.
class DeviceEnd
{
public:
    ~DeviceEnd() { close(); }

    bool open(const QString &path, QString *error)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) {
            *error = QStringLiteral("cannot open ") + path;
            return false;
        }
        termios t{};
        if (tcgetattr(m_fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(m_fd, TCSANOW, &t);
        }
        m_running = true;
        m_reader = std::thread([this] { readLoop(); });
        return true;
    }
    void close()
    {
        m_running = false;
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool write(const QByteArray &bytes)
    {
        return m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Forgets what was read so far.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_bytes.clear();
        m_times.clear();
    }
    // Waits until the bytes read since the last clear() contain `frame`;
    // the time the byte that completed it arrived, or 0.
    qint64 waitFrame(const QByteArray &frame, int timeoutMs)
    {
        qint64 at = 0;
        waitUntil(
            [&] {
                QMutexLocker lock(&m_mutex);
                const int i = m_bytes.indexOf(frame);
                if (i < 0)
                    return false;
                at = m_times.value(i + frame.size() - 1);
                return true;
            },
            timeoutMs);
        return at;
    }

private:
    void readLoop()
    {
        char buffer[256];
        while (m_running) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const long n = ::read(m_fd, buffer, sizeof buffer);
            const qint64 now = steadyNs();
            if (n <= 0)
                continue;
            QMutexLocker lock(&m_mutex);
            m_bytes.append(buffer, int(n));
            for (long i = 0; i < n; ++i)
                m_times.append(now);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_running{false};
    std::thread m_reader;
    QMutex m_mutex;
    QByteArray m_bytes;
    QVector<qint64> m_times;
};

class BenchRig
{
public:
    // Starts the pair, writes the project with `objects` objects and starts
    // the server on it.
    bool start(int objects, QString *error)
    {
        if (!rig.isValid() || !pty.start()) {
            *error = QStringLiteral("no pseudo-terminal pair: ") + pty.error();
            return false;
        }
        package = rig.path(QStringLiteral("bench.baf"));
        if (!BenchProject::make(package, rig.path(QStringLiteral("project")), pty.first(), objects, error))
            return false;
        if (!device.open(pty.second(), error))
            return false;
        // On a shared machine another server (a test, a demo) may hold the
        // port for a while, or take it between our look and the start.
        for (int attempt = 0; attempt < 5; ++attempt) {
            waitUntil([] { return !ServerRig::serverPortTaken(); }, 60000);
            if (rig.startServer(package, error))
                return true;
            if (!error->contains(QLatin1String("could not listen")))
                return false;
        }
        return false;
    }

    // A panel with the form, admitted.
    std::unique_ptr<ScriptedPanel> operatorPanel(QString *error)
    {
        auto panel = std::make_unique<ScriptedPanel>();
        if (!panel->connect()) {
            *error = QStringLiteral("panel cannot connect");
            return nullptr;
        }
        if (!panel->admit(QString::fromLatin1(BenchProject::Key), error))
            return nullptr;
        return panel;
    }

    ServerRig rig;
    PtyPair pty;
    DeviceEnd device;
    QString package;
};
