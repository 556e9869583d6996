/*
 * Opens a terminal line in raw mode and collects what arrives on a reader thread, one time per
 * byte. m_bytes and m_times grow and are cleared together under m_mutex, so an index into one fits
 * the other. The waiting methods poll these buffers, not the line.
 */
#include "deviceend.h"

#include "testwait.h"

#include <QFile>
#include <QMutexLocker>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

bool DeviceEnd::open(const QString &path, QString *error)
{
    // Reopening must join the old reader first: assigning to a joinable std::thread terminates the
    // program.
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    termios t{};
    if (tcgetattr(m_fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    // Set before the thread starts, or readLoop() could see false and return at once.
    m_running = true;
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void DeviceEnd::close()
{
    m_running = false;
    // Joined before the descriptor closes, so the reader never polls a closed or reused number.
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool DeviceEnd::write(const QByteArray &bytes)
{
    return m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray DeviceEnd::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

void DeviceEnd::clear()
{
    QMutexLocker lock(&m_mutex);
    m_bytes.clear();
    m_times.clear();
}

qint64 DeviceEnd::timeOfByte(int n) const
{
    QMutexLocker lock(&m_mutex);
    return n > 0 && n <= m_times.size() ? m_times.at(n - 1) : 0;
}

qint64 DeviceEnd::waitFrame(const QByteArray &frame, int timeoutMs)
{
    qint64 at = 0;
    waitUntil(
        [&] {
            QMutexLocker lock(&m_mutex);
            const int i = m_bytes.indexOf(frame);
            if (i < 0)
                return false;
            // A 4-byte frame found at index 2 is complete with byte 5.
            at = m_times.value(i + frame.size() - 1);
            return true;
        },
        timeoutMs);
    return at;
}

QByteArray DeviceEnd::read(int expected, int timeoutMs)
{
    // bytes() takes m_mutex itself, so the lock below must wait until this returns.
    waitUntil([&] { return bytes().size() >= expected; }, timeoutMs);
    QMutexLocker lock(&m_mutex);
    const QByteArray got = m_bytes;
    m_bytes.clear();
    m_times.clear();
    return got;
}

void DeviceEnd::readLoop()
{
    char buffer[256];
    while (m_running) {
        pollfd p{m_fd, POLLIN, 0};
        // The 20 ms limit lets the loop notice close().
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const long n = ::read(m_fd, buffer, sizeof buffer);
        const qint64 now = steadyNs();
        if (n <= 0) {
            // The other end is gone (socat stopped): no busy loop meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        QMutexLocker lock(&m_mutex);
        m_bytes.append(buffer, int(n));
        for (long i = 0; i < n; ++i)
            m_times.append(now);
    }
}
