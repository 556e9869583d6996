/*
 * Gives serial tests their terminals: a linked pair made by a socat child process, or one
 * pseudo-terminal opened directly. For the pair, socat's log on its error output is both the ready
 * signal and the source of the two paths. For the single terminal, open() comes first, and the
 * other calls then work on the two descriptors it leaves in the object until destruction.
 */
#include "ptypair.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

bool PtyPair::start(const QString &firstLink, const QString &secondLink, int timeoutMs)
{
    auto end = [](const QString &link) {
        return link.isEmpty() ? QStringLiteral("pty,raw,echo=0")
                              : QStringLiteral("pty,raw,echo=0,link=") + link;
    };
    m_paths.clear();
    if (!m_process.startAndWait(QStringLiteral("socat"), {"-d", "-d", end(firstLink), end(secondLink)},
                                timeoutMs)) {
        m_error = QStringLiteral("socat did not start: ") + m_process.errorString();
        return false;
    }
    if (m_process.waitForErrorOutput("starting data transfer loop", timeoutMs)) {
        // A log line with "PTY is /dev/pts/5" yields /dev/pts/5; the order of these lines decides
        // which path is first() and which second().
        static const QRegularExpression ptyLine(QStringLiteral("PTY is (/dev/\\S+)"));
        auto it = ptyLine.globalMatch(QString::fromLocal8Bit(m_process.errorOutput()));
        while (it.hasNext())
            m_paths.append(it.next().captured(1));
        if (m_paths.size() == 2)
            return true;
    }
    m_error =
        QStringLiteral("socat reported no pty pair: ") + QString::fromLocal8Bit(m_process.errorOutput());
    // After a failure both paths read as empty, even if one end was reported.
    m_paths.clear();
    stop();
    return false;
}

void PtyPair::stop()
{
    m_process.stop(3000);
}

int PtyPair::hangupOnClose(const QString &path)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio{};
    const bool read = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    return read ? (tio.c_cflag & HUPCL ? 1 : 0) : -1;
}

PtyTerminal::~PtyTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyTerminal::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = QStringLiteral("no pseudo-terminal: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    // With the slave held here, the master sees no hangup when the program closes its own side,
    // and settings() can still read what the program left.
    m_slave = ::open(QFile::encodeName(m_slavePath).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        m_error = QStringLiteral("cannot open ") + m_slavePath + QStringLiteral(": ")
                  + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool PtyTerminal::type(const QByteArray &bytes)
{
    // A partial write counts as failure, though its bytes have gone in.
    return m_master >= 0 && ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

bool PtyTerminal::typeAtPace(const QByteArray &bytes, int msPerKey)
{
    for (char c : bytes) {
        // The pause precedes every byte, the first included: five bytes at 120 ms take at least
        // 600 ms.
        QThread::msleep(ulong(msPerKey));
        if (!type(QByteArray(1, c)))
            return false;
    }
    return true;
}

QByteArray PtyTerminal::shown(int quietMs)
{
    QByteArray out;
    pollfd p{m_master, POLLIN, 0};
    char buffer[256];
    // Each chunk restarts the quiet time, so a program that keeps printing holds this loop; a
    // hangup without data ends it.
    while (m_master >= 0 && ::poll(&p, 1, quietMs) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, int(n));
    }
    return out;
}

bool PtyTerminal::settings(termios *out) const
{
    return m_slave >= 0 && ::tcgetattr(m_slave, out) == 0;
}
