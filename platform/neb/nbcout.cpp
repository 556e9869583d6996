#include "nbcout.h"

#include <QMutex>

#include <atomic>
#include <unistd.h>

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
