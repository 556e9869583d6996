/*
 * Carries Unix signals out of the handler into the Qt event loop. The handlers write the signal's
 * number as one byte into a non-blocking pipe, a socket notifier wakes readSignals, and that emits
 * the matching Qt signal in ordinary code. The pipe and the stopping flag are process-wide, since
 * a handler gets no object; hence the limit to one watcher.
 */
#include "programsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes the signal's number into a pipe, which the
// notifier reads on the object's thread.
int pipeFds[2] = {-1, -1};
std::atomic<bool> stopping{false};

void passOn(int signal)
{
    // The handler may interrupt code that is about to look at errno, which write can change.
    const int saved = errno;
    const char byte = char(signal);
    // A full pipe already holds requests enough.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void onStopSignal(int signal)
{
    if (stopping.exchange(true)) {
        // Asked again while stopping: the default, at once.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one stays pending and
        // ends the program when this handler returns.
        std::raise(signal);
        return;
    }
    passOn(signal);
}

}  // namespace

ProgramSignals::ProgramSignals(QObject *parent)
    : QObject(parent)
{
    if (pipeFds[0] >= 0) {
        qWarning("[ProgramSignals::ProgramSignals] Warning: a second watcher of the program's signals is "
                 "not made");
        return;
    }
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("[ProgramSignals::ProgramSignals] Warning: no pipe for the program's signals: %s",
                 std::strerror(errno));
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    // A stop seen by an earlier watcher must not make the first stop signal of this one count as
    // the second.
    stopping = false;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProgramSignals::readSignals);
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onStopSignal;
    for (int s : kStopSignals)
        ::sigaction(s, &action, nullptr);
    action.sa_handler = passOn;
    ::sigaction(SIGUSR1, &action, nullptr);
}

ProgramSignals::~ProgramSignals()
{
    if (!m_notifier)
        return;
    // The handlers go before the pipe does, so that a late signal is not written to a closed
    // descriptor.
    for (int s : kStopSignals)
        std::signal(s, SIG_DFL);
    std::signal(SIGUSR1, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void ProgramSignals::readSignals()
{
    char bytes[64];
    ssize_t n;
    // Empties the pipe, as several signals may wait behind one wake-up; being non-blocking, read
    // returns -1 once nothing is left.
    while ((n = ::read(pipeFds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = bytes[i];
            if (signal == SIGUSR1) {
                emit reportRequested();
            } else if (!m_stopReported) {
                // Once: a second stop signal is the handler's.
                m_stopReported = true;
                emit stopRequested(signal);
            }
        }
    }
}
