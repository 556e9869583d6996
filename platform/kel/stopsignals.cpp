/*
 * Carries a stop signal out of the handler into the event loop. The constructor opens a pipe,
 * watches its read end and installs the handler; the handler writes one byte, and readSignal turns
 * it into stopRequested. The pipe and the stopping flag belong to the whole process, so a valid
 * descriptor in pipeFds also tells that a watcher exists.
 */
#include "stopsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes the signal's number into a pipe, which the
// notifier reads on the object's thread.
int pipeFds[2] = {-1, -1};
std::atomic<bool> stopping{false};

void onSignal(int signal)
{
    if (stopping.exchange(true)) {
        // Asked again while stopping: the default, at once.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one ends the process
        // when the handler returns.
        std::raise(signal);
        return;
    }
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    if (pipeFds[0] >= 0) {
        qWarning("[StopSignals::StopSignals] Warning: a second watcher of the stop signals is not made");
        return;
    }
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("[StopSignals::StopSignals] Warning: no pipe for the stop signals: %s",
                 std::strerror(errno));
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    stopping = false;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // The default handling comes back before the pipe is closed; otherwise a late signal would
    // write to a closed or reused descriptor.
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void StopSignals::readSignal()
{
    char byte = 0;
    if (::read(pipeFds[0], &byte, 1) != 1)
        return;
    m_notifier->setEnabled(false);  // once: a second signal is the handler's
    emit stopRequested(int(byte));
}
