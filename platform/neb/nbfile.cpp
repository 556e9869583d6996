/*
 * Opens, reads and writes a file or FIFO through a raw POSIX descriptor behind the NBIODevice
 * interface. The constructors and the full-path parser only store properties; openDevice() turns
 * them into open flags, so a changed path or mode reaches the descriptor only at the next open.
 * m_fd is -1 while closed and changes only under m_fdMutex. With nothing to read, readDevice()
 * sleeps for its timeout and returns 0, which callers must tell apart from -1 for failure.
 */
#include "nbfile.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("path");
const QString kMode = QStringLiteral("mode");

}  // namespace

NBFile::NBFile()
{
    registerClass(QStringLiteral("NBFile"), QStringLiteral("NBIODevice"));
    setProperty(kMode, QStringLiteral("rw"));
}

NBFile::NBFile(const QString &path, const QString &mode)
    : NBFile()
{
    setProperty(kPath, path);
    setProperty(kMode, mode);
}

NBFile::~NBFile()
{
    // Closed here because virtual calls made from a base destructor would no longer reach this
    // class's closeDevice().
    close();
}

QString NBFile::constructFullPathDevice() const
{
    return property(kPath).toString();
}

void NBFile::configureFromFullPathDevice(const QString &fields)
{
    setProperty(kPath, fields.trimmed());
}

int NBFile::openMode() const
{
    const QString mode = property(kMode).toString();
    if (mode == QLatin1String("r"))
        return ReadOnly;
    if (mode == QLatin1String("w") || mode == QLatin1String("a"))
        return WriteOnly;
    return ReadWrite;
}

bool NBFile::openDevice()
{
    const QString path = property(kPath).toString();
    const QString mode = property(kMode).toString();
    int flags;
    if (mode == QLatin1String("r"))
        flags = O_RDONLY;
    else if (mode == QLatin1String("w"))
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode == QLatin1String("a"))
        flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (mode == QLatin1String("rw"))
        flags = O_RDWR | O_CREAT | O_APPEND;
    else {
        setErrorString(QStringLiteral("unknown mode ") + mode);
        return false;
    }
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("no path"));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_fdMutex);
    // An open device keeps its descriptor, and the call counts as a success.
    if (m_fd >= 0)
        return true;
    // Non-blocking, so that opening a FIFO without a writer does not hang.
    m_fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool NBFile::closeDevice()
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd < 0)
        return true;
    const bool ok = ::close(m_fd) == 0;
    // Reset even when close() fails, so that the same descriptor number is not closed a second
    // time.
    m_fd = -1;
    return ok;
}

long NBFile::writeDevice(const void *data, long size)
{
    if (size <= 0)
        return 0;
    if (property(kMode).toString() == QLatin1String("r")) {
        qWarning().noquote() << "[NBFile::writeDevice] Error:" << property(kPath).toString()
                             << "is open for reading only";
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd < 0)
        return -1;
    const char *bytes = static_cast<const char *>(data);
    long done = 0;
    // write() may take only part of the data, so the rest is offered again from bytes + done. A
    // signal just repeats the call; another error ends it with the count so far, or -1 when
    // nothing was written.
    while (done < size) {
        const ssize_t n = ::write(m_fd, bytes + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR)) {
            qWarning().noquote() << "[NBFile::writeDevice] Error:" << property(kPath).toString()
                                 << std::strerror(errno);
            return done > 0 ? done : -1;
        }
    }
    return done;
}

long NBFile::readDevice(void *data, long size, int timeoutMs)
{
    // Only the descriptor is fetched under the lock; holding it through the sleep would keep
    // writers and closeDevice() waiting.
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_fdMutex);
        fd = m_fd;
    }
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = ::read(fd, data, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return long(n);
    if (n < 0 && errno != EAGAIN)
        return -1;
    // End of the file for now (or an empty FIFO): wait, then look again.
    sleepInterruptible(timeoutMs);
    return 0;
}

QByteArray NBFile::readAll()
{
    if (!isOpen() && !open())
        return QByteArray();
    QByteArray all;
    char buffer[65536];
    // A regular file of 150000 bytes arrives as 65536, 65536 and 18928 bytes; the next read
    // returns 0 and ends the loop. An error ends it too, keeping what was read.
    for (;;) {
        const long n = readDevice(buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        all.append(buffer, int(n));
    }
    diagnostics().addReceived(quint64(all.size()));
    return all;
}
