#include "nbcout.h"

#include <QMutex>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(nbDebugLines, "tql.debug")
Q_LOGGING_CATEGORY(nbWarningLines, "tql.warning")
Q_LOGGING_CATEGORY(nbErrorLines, "tql.error")

namespace {
std::atomic<bool> debugOn{true};
QMutex writeLock;
}  // namespace

namespace {
// Styles need a terminal that reads escape sequences: a pipe, a file or a
// terminal that says it is "dumb" would show them as they are.
bool styledTarget(FILE *target)
{
    if (!isatty(fileno(target)))
        return false;
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
}
}  // namespace

NBCout::NBCout(FILE *target, bool enabled)
    : m_target(target)
    , m_enabled(enabled && target)
    , m_styled(m_enabled && styledTarget(target))
{}

NBCout::NBCout(NBCout &&other) noexcept
    : m_target(other.m_target)
    , m_enabled(other.m_enabled)
    , m_styled(other.m_styled)
    , m_first(other.m_first)
    , m_coloured(other.m_coloured)
    , m_priority(other.m_priority)
    , m_line(std::move(other.m_line))
{
    other.m_enabled = false;
}

NBCout::~NBCout()
{
    if (!m_enabled)
        return;
    // A line that set a style ends it; a plain line stays plain.
    if (m_coloured)
        m_line.append("\033[0m");
    if (isJournal(m_target)) {
        // Every line of a statement that holds several, so that none of
        // them falls back to the stream's default.
        Priority priority = priorityOfText(m_line);
        if (priority == NoPriority)
            priority = m_priority == NoPriority ? Info : m_priority;
        const QByteArray prefix = '<' + QByteArray::number(int(priority)) + '>';
        m_line.replace('\n', '\n' + prefix);
        m_line.prepend(prefix);
    }
    m_line.append('\n');
    QMutexLocker lock(&writeLock);
    std::fwrite(m_line.constData(), 1, size_t(m_line.size()), m_target);
    std::fflush(m_target);
}

NBCout &NBCout::operator<<(const QString &text)
{
    if (!m_enabled)
        return *this;
    if (!m_first)
        m_line.append(' ');
    m_first = false;
    m_line.append(text.toUtf8());
    return *this;
}

NBCout &NBCout::operator<<(Style style)
{
    if (!m_styled)
        return *this;
    static const char *const codes[] = {"\033[0m", "\033[1m", "\033[32m", "\033[36m", "\033[33m", "\033[31m"};
    m_line.append(codes[style]);
    m_coloured = style != Default;
    return *this;
}

NBCout &NBCout::withPriority(Priority priority)
{
    m_priority = priority;
    return *this;
}

NBCout::Priority NBCout::priorityOfText(const QByteArray &utf8)
{
    int at = 0;
    const int size = utf8.size();
    while (at < size && utf8.at(at) == ' ')
        ++at;
    // The class and method in brackets that begin most lines.
    if (at < size && utf8.at(at) == '[') {
        const int end = utf8.indexOf(']', at);
        if (end < 0)
            return NoPriority;
        at = end + 1;
        while (at < size && utf8.at(at) == ' ')
            ++at;
    }
    const char *rest = utf8.constData() + at;
    if (std::strncmp(rest, "Error:", 6) == 0)
        return Error;
    if (std::strncmp(rest, "Warning:", 8) == 0)
        return Warning;
    return NoPriority;
}

NBCout::Priority NBCout::priorityOf(QtMsgType type, const char *category)
{
    if (category) {
        if (std::strcmp(category, nbDebugLines().categoryName()) == 0)
            return Debug;
        if (std::strcmp(category, nbWarningLines().categoryName()) == 0)
            return Warning;
        if (std::strcmp(category, nbErrorLines().categoryName()) == 0)
            return Error;
    }
    switch (type) {
    case QtFatalMsg:
        return Critical;
    case QtCriticalMsg:
        return Error;
    case QtWarningMsg:
        return Warning;
    default:
        return Info;
    }
}

bool NBCout::isJournal(FILE *target)
{
    // "device:inode" of the stream systemd connected; read each time (a
    // getenv and an fstat), as standard error may have been redirected.
    const char *stream = std::getenv("JOURNAL_STREAM");
    if (!target || !stream || !*stream)
        return false;
    char *end = nullptr;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    if (end == stream || *end != ':')
        return false;
    const char *inodeText = end + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    if (end == inodeText || *end != '\0')
        return false;
    struct stat info
    {};
    const int fd = fileno(target);
    return fd >= 0 && ::fstat(fd, &info) == 0 && static_cast<unsigned long long>(info.st_dev) == device
           && static_cast<unsigned long long>(info.st_ino) == inode;
}

void NBCout::setDebugEnabled(bool on)
{
    debugOn = on;
}

bool NBCout::isDebugEnabled()
{
    return debugOn;
}

NBCout nbDebug()
{
    return NBCout(stderr, NBCout::isDebugEnabled());
}
