/*
 * Drives a serial line through termios and lists the serial ports of a Linux system. Speeds,
 * framing and path are kept as properties; openDevice() and applySettings() carry them to the line
 * through applySettingsLocked(), which expects m_fdMutex to be held. That mutex guards m_fd, which
 * is -1 while the port is closed. The descriptor is non-blocking, so reading and writing wait for
 * readiness in a separate step with a time limit. The ids found by the port listing can be used in
 * place of a path.
 */
#include "nbserial.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("path");
const QString kInSpeed = QStringLiteral("inSpeed");
const QString kOutSpeed = QStringLiteral("outSpeed");
const QString kDataBits = QStringLiteral("dataBitsCount");
const QString kParameters = QStringLiteral("parameters");

struct SpeedCode
{
    int baud;
    speed_t code;
};

// termios takes these coded constants, not the plain number. A rate without an entry makes
// applySettingsLocked() fail, and availableSpeeds() returns the rates in this order.
const SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool speedCode(int baud, speed_t *code)
{
    for (const SpeedCode &s : kSpeeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

// Writes *value only on success and accepts spaces around the number.
bool toInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

// A path that is neither a file path nor a Windows-style "com" name is an
// id of availableDevicesInfo(); unknown ids stay as they are.
QString resolvePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("com")))
        return path;
    // A port without a by-id link has its kernel name as id, so "ttyS0" resolves to "/dev/ttyS0"
    // if that port is listed.
    for (const NBSerialInfo &info : NBSerial::availableDevicesInfo())
        if (info.id() == path)
            return info.path();
    return path;
}

}  // namespace

NBSerial::NBSerial()
{
    registerClass(QStringLiteral("NBSerial"), QStringLiteral("NBIODevice"));
    setProperty(kInSpeed, 9600);
    setProperty(kOutSpeed, 9600);
    setProperty(kDataBits, 8);
    setProperty(kParameters, 0);
}

NBSerial::NBSerial(const QString &path)
    : NBSerial()
{
    setProperty(kPath, path);
}

NBSerial::~NBSerial()
{
    // Closing has to happen while this class still exists; later virtual calls would not reach its
    // closeDevice().
    close();
}

QString NBSerial::constructFullPathDevice() const
{
    // OddParity counts only together with Parity, as in applySettingsLocked().
    const char parity = isParameterSet(Parity) ? (isParameterSet(OddParity) ? 'O' : 'E') : 'N';
    // There is room for one speed: the input speed is written, and configureFromFullPathDevice()
    // sets both from it. The defaults on /dev/ttyS0 give "/dev/ttyS0:9600:8:N:1".
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(property(kPath).toString())
        .arg(property(kInSpeed).toInt())
        .arg(property(kDataBits).toInt())
        .arg(QLatin1Char(parity))
        .arg(isParameterSet(TwoStopBits) ? 2 : 1);
}

void NBSerial::configureFromFullPathDevice(const QString &fields)
{
    QStringList parts = fields.split(QLatin1Char(':'));
    // "/dev/a:b:9600:8:n:1" splits into 6 parts, of which the first two are joined again to
    // "/dev/a:b". A path with ':' therefore needs all four settings written out.
    if (parts.size() > 5) {
        // The path may hold ':' itself; the settings are the last four.
        const QString path = parts.mid(0, parts.size() - 4).join(QLatin1Char(':'));
        parts = QStringList{path} + parts.mid(parts.size() - 4);
    }
    // The path is replaced even by an empty text. The later fields are optional, and one that is
    // missing or out of range leaves its property alone: "/dev/ttyS0:19200" keeps the present
    // framing.
    setProperty(kPath, parts.value(0).trimmed());
    int value = 0;
    if (parts.size() > 1 && toInt(parts.at(1), &value) && value > 0) {
        setProperty(kInSpeed, value);
        setProperty(kOutSpeed, value);
    }
    if (parts.size() > 2 && toInt(parts.at(2), &value) && value >= 5 && value <= 8)
        setProperty(kDataBits, value);
    if (parts.size() > 3) {
        const QString parity = parts.at(3).trimmed().toLower();
        // Each accepted letter writes both flags, so going from odd to even leaves no stale
        // OddParity behind. Other letters change neither.
        if (parity == QLatin1String("n")) {
            setParameter(Parity, false);
            setParameter(OddParity, false);
        } else if (parity == QLatin1String("e")) {
            setParameter(Parity, true);
            setParameter(OddParity, false);
        } else if (parity == QLatin1String("o")) {
            setParameter(Parity, true);
            setParameter(OddParity, true);
        }
    }
    if (parts.size() > 4 && toInt(parts.at(4), &value) && (value == 1 || value == 2))
        setParameter(TwoStopBits, value == 2);
}

void NBSerial::setParameter(Parameter parameter, bool on)
{
    // One integer property holds all the flags, so the others must be read and written back with
    // the changed one.
    int bits = property(kParameters).toInt();
    bits = on ? (bits | parameter) : (bits & ~parameter);
    setProperty(kParameters, bits);
}

bool NBSerial::isParameterSet(Parameter parameter) const
{
    return (property(kParameters).toInt() & parameter) != 0;
}

bool NBSerial::applySettings()
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    // A closed port counts as success, since openDevice() applies the properties itself.
    if (m_fd < 0 || applySettingsLocked())
        return true;
    qWarning().noquote() << "[NBSerial::applySettings] Error:" << property(kPath).toString() << errorString();
    return false;
}

namespace {

// The slave side of a UNIX 98 pseudo-terminal (/dev/pts/N).
bool isPseudoTerminal(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Linux gives these slaves the major numbers 136 to 143. st_rdev has a meaning only for device
    // files, hence the test before.
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

}  // namespace

// The caller holds m_fdMutex and has set m_fd to an open terminal. The line's present settings are
// read, changed and written back, so flags not touched here survive. On failure errorString()
// holds the reason.
bool NBSerial::applySettingsLocked()
{
    termios tio;
    if (::tcgetattr(m_fd, &tio) != 0) {
        setErrorString(QStringLiteral("tcgetattr: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw bytes both ways; HUPCL is left as it is, so a port whose hang-up
    // was switched off stays so.
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem status lines, so a device that gives no carrier signal still works;
    // CREAD switches the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // CSIZE is a field of several bits and must be cleared first: CS7 or-ed onto the CS8 that
    // cfmakeraw() sets would still read as CS8. Clearing CRTSCTS turns hardware flow control off.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (property(kDataBits).toInt()) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    default:
        tio.c_cflag |= CS8;
        break;
    }
    if (isParameterSet(Parity)) {
        tio.c_cflag |= PARENB;
        if (isParameterSet(OddParity))
            tio.c_cflag |= PARODD;
    }
    if (isParameterSet(TwoStopBits))
        tio.c_cflag |= CSTOPB;
    // With both at 0, read() returns at once with whatever is there; the waiting is done by
    // readDevice() beforehand.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t in;
    speed_t out;
    const int inBaud = property(kInSpeed).toInt();
    const int outBaud = property(kOutSpeed).toInt();
    // Both rates are looked up before anything is written, so an unlisted one such as 12345 leaves
    // the line as it was.
    if (!speedCode(inBaud, &in) || !speedCode(outBaud, &out)) {
        setErrorString(QStringLiteral("unsupported speed %1/%2").arg(inBaud).arg(outBaud));
        return false;
    }
    ::cfsetispeed(&tio, in);
    ::cfsetospeed(&tio, out);
    if (::tcsetattr(m_fd, TCSANOW, &tio) == 0)
        return true;
    // A pseudo-terminal always carries 8 bits without parity, and newer
    // kernels refuse a request that only asks for other framing. Such a
    // line (a simulator's end, say) keeps its framing and takes the rest.
    if (errno == EINVAL && isPseudoTerminal(m_fd)) {
        termios current;
        if (::tcgetattr(m_fd, &current) == 0) {
            // These bits come from the terminal, the rest from the request: asking for 7 bits,
            // even parity and two stop bits keeps 8 bits without parity but still passes on the
            // speed and CSTOPB.
            const tcflag_t framing = CSIZE | PARENB | PARODD;
            tio.c_cflag = (tio.c_cflag & ~framing) | (current.c_cflag & framing);
            // A second EINVAL is accepted too, so a pseudo-terminal that refuses even the reduced
            // request can still be opened. Other errors go on to the message below.
            if (::tcsetattr(m_fd, TCSANOW, &tio) == 0 || errno == EINVAL)
                return true;
        }
    }
    setErrorString(QStringLiteral("tcsetattr: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool NBSerial::openDevice()
{
    // Resolved before the lock is taken, so the directory scan for an id does not hold up other
    // users of the port.
    const QString path = resolvePath(property(kPath).toString());
    if (path.isEmpty()) {
        setErrorString(QStringLiteral("no path"));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd >= 0)
        return true;
    // O_NONBLOCK keeps open() from waiting for a carrier and stays in force for later reads and
    // writes. O_NOCTTY prevents the port from becoming the controlling terminal, and O_CLOEXEC
    // keeps it out of programs started by this process.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!::isatty(fd)) {
        setErrorString(QStringLiteral("not a terminal"));
        ::close(fd);
        return false;
    }
    // Must be set first, as applySettingsLocked() works on the member. On failure it goes back to
    // -1, or later calls would use a closed descriptor.
    m_fd = fd;
    if (!applySettingsLocked()) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::tcflush(m_fd, TCIOFLUSH);
    return true;
}

bool NBSerial::closeDevice()
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd < 0)
        return true;
    const bool ok = ::close(m_fd) == 0;
    // Cleared even if close() reports an error: Linux has released the number by then, and a
    // second close could hit a file opened since.
    m_fd = -1;
    return ok;
}

long NBSerial::writeDevice(const void *data, long size)
{
    if (size <= 0)
        return 0;
    // Held for the whole write, waits included, so the bytes of two writers do not mix and
    // closeDevice() cannot pull the descriptor away.
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd < 0)
        return -1;
    // Limits each wait, not the whole call: a slow line that keeps taking a few bytes in time may
    // need much longer in total.
    const int timeoutMs = int(property(QStringLiteral("writeTimeout")).toDouble());
    const char *bytes = static_cast<const char *>(data);
    long done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, bytes + done, size_t(size - done));
        if (n > 0) {
            // A write may be partial: if 64 of 100 bytes are taken, the next round starts at
            // offset 64 with 36 left.
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            qWarning().noquote() << "[NBSerial::writeDevice] Error:" << property(kPath).toString()
                                 << std::strerror(errno);
            // Bytes already handed over are reported as a short count; -1 means that none went
            // out.
            return done > 0 ? done : -1;
        }
        pollfd fd = {m_fd, POLLOUT, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) {
            qWarning().noquote() << "[NBSerial::writeDevice] Error: write time-out on"
                                 << property(kPath).toString();
            return done > 0 ? done : -1;
        }
    }
    if (debugEnabled())
        qDebug().noquote() << "[NBSerial::writeDevice]" << property(kPath).toString() << "wrote"
                           << QByteArray(bytes, int(size)).toHex(' ');
    return done;
}

long NBSerial::readDevice(void *data, long size, int timeoutMs)
{
    // The reader is the only one to close the port while it reads (close()
    // stops it first), so the handle may be taken without holding the lock
    // for the whole wait.
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_fdMutex);
        fd = m_fd;
    }
    const int ready = waitReadable(fd, timeoutMs);
    if (ready <= 0)
        return ready;
    ssize_t n;
    do {
        n = ::read(fd, data, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return long(n);
    // Ready but nothing to fetch is treated like a wait without data, not as a lost port.
    if (n < 0 && errno == EAGAIN)
        return 0;
    return -1;  // end of file or an error: the port is gone
}

QVector<NBSerialInfo> NBSerial::availableDevicesInfo()
{
    // Stable ids from udev's by-id links.
    QHash<QString, QString> idOfPath;
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // Links to device nodes are listed only with QDir::System. Their resolved target, such as
    // "/dev/ttyUSB0", is the key by which the loop below finds the id; of two links to one port
    // the later one stays.
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        idOfPath.insert(link.canonicalFilePath(), link.fileName());

    QVector<NBSerialInfo> list;
    const QDir ttys(QStringLiteral("/sys/class/tty"));
    for (const QString &name : ttys.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        const QString sys = ttys.filePath(name);
        // Only terminals with a hardware device behind them are serial ports.
        if (!QFileInfo::exists(sys + QStringLiteral("/device")))
            continue;
        const QString driver = QFileInfo(sys + QStringLiteral("/device/driver")).canonicalFilePath();
        // The 8250 driver lists every possible legacy port; a port without
        // hardware has no I/O port assigned.
        QFile port(sys + QStringLiteral("/port"));
        // Applies to ttyS names alone; one whose "port" file cannot be opened stays in the list.
        if (name.startsWith(QLatin1String("ttyS")) && port.open(QIODevice::ReadOnly)
            && port.readAll().trimmed() == "0x0")
            continue;
        const QString path = QStringLiteral("/dev/") + name;
        if (!QFileInfo::exists(path))
            continue;
        QString description;
        // The kernel follows the "device" link before the "..", so this names the parent of the
        // hardware device. Without such a file the driver's name describes the port.
        QFile product(sys + QStringLiteral("/device/../product"));
        if (product.open(QIODevice::ReadOnly))
            description = QString::fromUtf8(product.readAll()).trimmed();
        if (description.isEmpty())
            description = QFileInfo(driver).fileName();
        list.append(NBSerialInfo(path, idOfPath.value(path, name), description));
    }
    // Terminals without hardware (the pseudo-terminals of a simulator) are
    // named by the environment; the description is the terminal behind a
    // link.
    const QString extra = qEnvironmentVariable("TQL_EXTRA_SERIAL_PORTS");
    // Entries are separated by ':', so a path containing one cannot be given here. An unset
    // variable yields no entries.
    for (const QString &path : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        struct stat st;
        // stat() follows links, so a link to a pseudo-terminal is accepted while a dangling one is
        // skipped.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        // Compared by the path as written: a link to a port already listed becomes an entry of its
        // own.
        const bool listed = std::any_of(list.cbegin(), list.cend(),
                                        [&path](const NBSerialInfo &info) { return info.path() == path; });
        if (!listed)
            list.append(NBSerialInfo(path, QFileInfo(path).fileName(), QFileInfo(path).canonicalFilePath()));
    }
    // Plain text order, so "/dev/ttyUSB10" comes before "/dev/ttyUSB2".
    std::sort(list.begin(), list.end(),
              [](const NBSerialInfo &a, const NBSerialInfo &b) { return a.path() < b.path(); });
    return list;
}

QStringList NBSerial::availableDevices()
{
    QStringList paths;
    for (const NBSerialInfo &info : availableDevicesInfo())
        paths.append(info.path());
    return paths;
}

QVector<int> NBSerial::availableSpeeds()
{
    QVector<int> speeds;
    for (const SpeedCode &s : kSpeeds)
        speeds.append(s.baud);
    return speeds;
}

// Works on a descriptor of its own, so no NBSerial object is needed. HUPCL makes the driver drop
// the modem control lines at the last close; applySettingsLocked() keeps whichever state it finds.
bool NBSerial::setHangupOnClose(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << "[NBSerial::setHangupOnClose] Error: can`t open" << path
                             << std::strerror(errno);
        return false;
    }
    termios tio;
    bool ok = ::tcgetattr(fd, &tio) == 0;
    if (ok) {
        if (on)
            tio.c_cflag |= HUPCL;
        else
            tio.c_cflag &= ~HUPCL;
        ok = ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    // Reported before the descriptor is closed, since close() could overwrite errno.
    if (!ok)
        qWarning().noquote() << "[NBSerial::setHangupOnClose] Error:" << path << std::strerror(errno);
    ::close(fd);
    return ok;
}
