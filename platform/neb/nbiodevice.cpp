/*
 * Turns full-path texts into devices and runs what all kinds share: opening, closing, reading,
 * writing and a reader thread. The prefix of a text picks a factory from a process-wide table, and
 * the new device then takes the remaining fields. The open state changes under m_openMutex, and
 * the events follow after its release, so a handler may itself open or close the device. The
 * reader loops until m_stopReading is set; stopping it means setting that flag first and then
 * signalling the eventfd that ends its wait.
 */
#include "nbiodevice.h"

#include "nbbytearray.h"
#include "nbfile.h"
#include "nbserial.h"

#include <QDebug>
#include <QVector>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

struct Kind
{
    QString prefix;  // as registered; lookups compare in lower case
    QString className;
    NBIODevice::Factory factory;
};

// The mutex guards kinds. find() takes no lock itself, so its callers hold the mutex around the
// call and around their use of the result.
struct Registry
{
    std::mutex mutex;
    QVector<Kind> kinds;

    Registry()
    {
        // The kinds of this library are always there, whatever the order of
        // static initialisation across libraries.
        kinds.append({QStringLiteral("ser"), QStringLiteral("NBSerial"), [] { return new NBSerial; }});
        kinds.append({QStringLiteral("file"), QStringLiteral("NBFile"), [] { return new NBFile; }});
    }

    // The pointer leads into the vector, so an append may leave it dangling.
    const Kind *find(const QString &prefix) const
    {
        for (const Kind &k : kinds)
            if (k.prefix.compare(prefix, Qt::CaseInsensitive) == 0)
                return &k;
        return nullptr;
    }
};

Registry &registry()
{
    // Built on the first call, which the language makes thread-safe, so a registration from
    // another library's static initialiser finds the table ready.
    static Registry r;
    return r;
}

const QString kSeparator = QStringLiteral("://");

qint64 steadyMs()
{
    // The steady clock does not jump when the system time is set, so differences between two
    // readings stay true.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- Registry ---------------------------------------------------------------

bool NBIODevice::registerDevice(const QString &prefix, const QString &className, Factory factory)
{
    if (prefix.isEmpty() || prefix.contains(QLatin1Char(':')) || !factory)
        return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Registering the same class again under its prefix also returns false, but without a warning.
    if (const Kind *k = r.find(prefix)) {
        if (k->className != className)
            qWarning().noquote() << "[NBIODevice::registerDevice] Warning: prefix" << prefix
                                 << "already belongs to" << k->className;
        return false;
    }
    r.kinds.append({prefix, className, std::move(factory)});
    return true;
}

QStringList NBIODevice::availableClasses()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    QStringList names;
    for (const Kind &k : r.kinds)
        if (!names.contains(k.className))
            names.append(k.className);
    return names;
}

QString NBIODevice::prefixOfClass(const QString &className)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A class registered under several prefixes gives the earliest one.
    for (const Kind &k : r.kinds)
        if (k.className == className)
            return k.prefix;
    return QString();
}

bool NBIODevice::splitFullPath(const QString &fullPath, QString *prefix, QString *fields)
{
    const int at = fullPath.indexOf(kSeparator);
    // Covers both a missing separator (-1) and a text that starts with it (0).
    if (at <= 0)
        return false;
    const QString p = fullPath.left(at).trimmed();
    if (p.isEmpty())
        return false;
    if (prefix)
        *prefix = p;
    if (fields)
        *fields = fullPath.mid(at + kSeparator.size());
    return true;
}

NBIODevice *NBIODevice::createFromFullPath(const QString &fullPath)
{
    QString prefix;
    QString fields;
    if (!splitFullPath(fullPath, &prefix, &fields))
        return nullptr;
    Factory factory;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const Kind *k = r.find(prefix);
        if (!k)
            return nullptr;
        // Copied while the lock is held, because k must not be used once another thread can append
        // to the table.
        factory = k->factory;
    }
    // The factory runs outside the lock: a kind may register others.
    NBIODevice *device = factory();
    if (device)
        device->configureFromFullPathDevice(fields);
    return device;
}

QString NBIODevice::normalizeFullPath(const QString &fullPath)
{
    // The device serves only to build the text and is deleted on return; it is not opened here.
    std::unique_ptr<NBIODevice> device(createFromFullPath(fullPath));
    return device ? device->constructFullPath() : fullPath;
}

// ---- Device -----------------------------------------------------------------

NBIODevice::NBIODevice()
{
    registerClass(QStringLiteral("NBIODevice"));
    registerEvent<NBByteArray>(QStringLiteral("dataReceived"), {QStringLiteral("data")});
    registerEvent<>(QStringLiteral("opened"));
    registerEvent<>(QStringLiteral("closed"));
    setProperty(QStringLiteral("path"), QString());
    setProperty(QStringLiteral("debug"), false);
    setProperty(QStringLiteral("readTimeout"), 1000.0);
    setProperty(QStringLiteral("writeTimeout"), 1000.0);
}

NBIODevice::~NBIODevice()
{
    // Kinds have closed the device and stopped the reader in their own
    // destructors; this only cleans up a reader that ended by itself.
    if (m_reader.joinable()) {
        // A std::thread stays joinable after its function has returned, and destroying a joinable
        // one terminates the program.
        m_stopReading.store(true);
        wakeUp();
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

QString NBIODevice::constructFullPath() const
{
    return fullPathPrefix() + kSeparator + constructFullPathDevice();
}

bool NBIODevice::configureFromFullPath(const QString &fullPath)
{
    QString prefix;
    QString fields;
    // On a foreign prefix the settings stay as they were.
    if (!splitFullPath(fullPath, &prefix, &fields)
        || prefix.compare(fullPathPrefix(), Qt::CaseInsensitive) != 0)
        return false;
    configureFromFullPathDevice(fields);
    return true;
}

bool NBIODevice::debugEnabled() const
{
    return property(QStringLiteral("debug")).toBool();
}

bool NBIODevice::open()
{
    return openReporting("[NBIODevice::open] Error:");
}

// Shared by open() and the reader; linePrefix tells in the log which of them failed.
bool NBIODevice::openReporting(const char *linePrefix)
{
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_openMutex);
        // Already open counts as success and raises no event, even when another thread opened the
        // device while this one waited for the lock.
        if (m_open.load())
            return true;
        ok = openDevice();
        m_open.store(ok);
        if (ok)
            m_openedMs.store(steadyMs());
    }
    if (ok)
        raiseEvent(QStringLiteral("opened"));
    // One line per outage: a missing port that is retried every second, or
    // written to many times, does not flood the log.
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (ok) {
        // What failed before no longer holds: a later loss gives its own
        // reason.
        m_reportedError.clear();
        m_errorString.clear();
    } else if (m_errorString != m_reportedError) {
        // Retries that fail with the same text stay silent, and a new text is logged once. A kind
        // must therefore set a text when it fails: an empty one equals the initial record and logs
        // nothing. The full path is built with m_errorMutex held, so constructFullPathDevice()
        // must not call errorString() or setErrorString().
        m_reportedError = m_errorString;
        qWarning().noquote() << linePrefix << "can`t open" << constructFullPath() + QLatin1Char(':')
                             << m_errorString;
    }
    return ok;
}

qint64 NBIODevice::openForMs() const
{
    return m_open.load() ? steadyMs() - m_openedMs.load() : 0;
}

QString NBIODevice::errorString() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_errorString;
}

void NBIODevice::setErrorString(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_errorString = text;
}

void NBIODevice::close()
{
    // The reader goes first, or it could open the device again after the close. This happens
    // before m_openMutex is taken, because the reader takes that mutex too and joining it under
    // the lock could deadlock.
    stopThreadedRead();
    {
        std::lock_guard<std::mutex> lock(m_openMutex);
        if (!m_open.load())
            return;
        closeDevice();
        m_open.store(false);
    }
    raiseEvent(QStringLiteral("closed"));
}

long NBIODevice::write(const QByteArray &data)
{
    if (!m_open.load() && !open())
        return -1;
    const long written = writeDevice(data.constData(), data.size());
    // Zero and negative results are returned as they are and not counted.
    if (written > 0)
        m_diagnostics.addSent(quint64(written));
    return written;
}

QByteArray NBIODevice::read(long maxSize, int timeoutMs)
{
    if (maxSize <= 0 || (!m_open.load() && !open()))
        return QByteArray();
    if (timeoutMs < 0)
        timeoutMs = int(property(QStringLiteral("readTimeout")).toDouble());
    // One read is capped at 1 << 24 = 16777216 bytes, which also keeps the size within an int.
    QByteArray buffer(int(qMin<long>(maxSize, 1 << 24)), Qt::Uninitialized);
    const long n = readDevice(buffer.data(), buffer.size(), timeoutMs);
    // Time-out and failure look alike to the caller. Unlike the reader, this call does not close a
    // device that failed.
    if (n <= 0)
        return QByteArray();
    m_diagnostics.addReceived(quint64(n));
    buffer.truncate(int(n));
    return buffer;
}

// ---- Threaded read ------------------------------------------------------------

bool NBIODevice::startThreadedRead()
{
    // A joinable thread with m_stopReading set has left its loop or is about to, since readLoop()
    // sets the flag on its way out.
    if (m_reader.joinable()) {
        if (!m_stopReading.load())
            return true;  // still running
        m_reader.join();  // ended by itself
    }
    // The wake-up is made only here: devices made just to normalise a path
    // never read.
    if (m_wakeFd < 0)
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Cleared before the thread starts, or the loop would end at its first check.
    m_stopReading.store(false);
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void NBIODevice::stopThreadedRead()
{
    if (!m_reader.joinable())
        return;
    // Set before the wake-up, so that a reader roused by it finds the flag and does not start
    // another wait.
    m_stopReading.store(true);
    wakeUp();
    if (m_reader.get_id() == std::this_thread::get_id())
        return;  // called from the read handler: the loop ends after it
    m_reader.join();
    // Drop a wake-up nobody consumed, so the next wait is not cut short.
    if (m_wakeFd >= 0) {
        // The eventfd is non-blocking, so this returns at once when no signal is pending.
        eventfd_t value;
        ::eventfd_read(m_wakeFd, &value);
    }
}

void NBIODevice::readLoop()
{
    constexpr int kReopenMs = 1000;
    const int bufferSize = qMax(1, readChunkSize());
    QByteArray buffer;
    while (!m_stopReading.load()) {
        if (!m_open.load() && !openReporting("[NBIODevice::readLoop] Warning:")) {
            if (!m_reopen.load())
                break;
            sleepInterruptible(kReopenMs);
            continue;
        }
        // The chunk handed to the handlers is this buffer itself, not a copy:
        // when a handler kept it, the next read gets a fresh one.
        if (!buffer.isDetached() || buffer.capacity() < bufferSize)
            buffer = QByteArray(bufferSize, Qt::Uninitialized);
        else
            buffer.resize(bufferSize);
        // The wait is bounded, so even a kind that cannot be woken gets back to the stop flag
        // after each readPollMs().
        const long n = readDevice(buffer.data(), bufferSize, readPollMs());
        if (n < 0) {
            // Comes before the close, because openForMs() gives 0 once the device is closed.
            reportEnd(n);
            bool closed = false;
            {
                std::lock_guard<std::mutex> lock(m_openMutex);
                // If another thread has closed the device meanwhile, that thread raises "closed"
                // and this one does not.
                if (m_open.load()) {
                    closeDevice();
                    m_open.store(false);
                    closed = true;
                }
            }
            if (closed)
                raiseEvent(QStringLiteral("closed"));
            if (!m_reopen.load())
                break;
            sleepInterruptible(kReopenMs);
            continue;
        }
        if (n == 0)
            continue;
        m_diagnostics.addReceived(quint64(n));
        buffer.resize(int(n));
        NBByteArray chunk(buffer);
        if (debugEnabled())
            qDebug().noquote() << "[NBIODevice::readLoop]" << constructFullPath() << "read"
                               << chunk.toHex(' ');
        raiseEvent(QStringLiteral("dataReceived"), chunk);
    }
    // Marks a loop that ended by itself, so isThreadedReading() turns false and
    // startThreadedRead() can start anew.
    m_stopReading.store(true);
}

void NBIODevice::reportEnd(long result)
{
    // A stop that ended the read (the owner's) is no news.
    if (m_stopReading.load())
        return;
    if (result != ReadEnded) {
        const QString reason = errorString();
        qWarning().noquote() << "[NBIODevice::readLoop] Warning: device lost"
                             << constructFullPath()
                                    + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        return;
    }
    // Milliseconds become seconds with one decimal: 12345 gives "12.3 s".
    const QString line = QStringLiteral("%1 ended by the other end after %2 s")
                             .arg(constructFullPath())
                             .arg(openForMs() / 1000.0, 0, 'f', 1);
    if (m_reopen.load())
        qInfo().noquote() << "[NBIODevice::readLoop]" << line + QStringLiteral("; opening it again");
    else if (debugEnabled())
        qDebug().noquote() << "[NBIODevice::readLoop]" << line;
}

int NBIODevice::waitReadable(int fd, int timeoutMs)
{
    if (fd < 0)
        return -1;
    // The second entry counts only once startThreadedRead() has made the eventfd; before that,
    // poll() watches fd alone.
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int count = m_wakeFd >= 0 ? 2 : 1;
    int rc;
    // A signal handler that interrupts poll() starts the wait again with the full timeoutMs.
    do {
        rc = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    // The wake-up wins over data that is ready too; that data stays in fd for the next call.
    // Reading the eventfd resets its counter, so several signals end one wait.
    if (count == 2 && (fds[1].revents & POLLIN)) {
        eventfd_t value;
        ::eventfd_read(m_wakeFd, &value);
        return 0;
    }
    if (fds[0].revents & POLLIN)
        return 1;  // read the data first, even when a hang-up follows it
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return -1;
    return 0;
}

void NBIODevice::sleepInterruptible(int ms)
{
    if (m_wakeFd < 0) {
        ::usleep(useconds_t(ms) * 1000);
        return;
    }
    pollfd fd = {m_wakeFd, POLLIN, 0};
    if (::poll(&fd, 1, ms) > 0) {
        eventfd_t value;
        ::eventfd_read(m_wakeFd, &value);
    }
}

void NBIODevice::wakeUp()
{
    // The counter stays readable until someone reads it, so a wake-up sent just before a wait
    // begins still ends that wait.
    if (m_wakeFd >= 0)
        ::eventfd_write(m_wakeFd, 1);
}
