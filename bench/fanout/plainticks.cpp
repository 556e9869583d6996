/*
 * Measures what it costs one thread to send a small frame to many loopback sockets every 100 ms.
 * plainTicks first connects all socket pairs, then starts a reader thread per client end and one
 * writer thread for the accepted ends. The writer reads its own processor time before and after
 * the window. Success and failure share the cleanup at the end, where the readers are joined
 * before any descriptor is closed.
 */
#include "plainticks.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// User plus system time of the calling thread alone, so both readings of a difference must be made
// on the thread being measured.
double threadSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

bool plainTicks(int sockets, int windowMs, int frameBytes, double *seconds, QString *error)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at zero, so the system picks a free one; getsockname writes it back into
    // address, which the clients then connect to.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 1024) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = QStringLiteral("no loopback listener");
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    std::vector<int> readers;
    std::vector<int> writers;
    bool ok = true;
    for (int i = 0; i < sockets && ok; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes a loopback connection from the listen backlog, so one thread can
        // connect first and accept afterwards without blocking itself.
        ok = client >= 0 && ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const int accepted = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        ok = ok && accepted >= 0;
        // Kept even when the connect failed, so that the common cleanup closes it.
        if (client >= 0)
            readers.push_back(client);
        if (accepted >= 0) {
            const int on = 1;
            ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            writers.push_back(accepted);
        }
    }
    ::close(listener);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    if (ok) {
        for (int fd : readers)
            threads.emplace_back([fd, &stop] {
                char buffer[4096];
                while (!stop.load()) {
                    // The timeout makes a reader look at the stop flag at least about every 200
                    // ms, even when no data comes.
                    pollfd p = {fd, POLLIN, 0};
                    if (::poll(&p, 1, 200) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                        return;
                }
            });
        // The writer is a thread of its own, timed alone.
        std::thread writer([&] {
            const QByteArray frame(frameBytes, '\x5a');
            const double before = threadSeconds();
            auto next = std::chrono::steady_clock::now();
            const auto end = next + std::chrono::milliseconds(windowMs);
            while (next < end) {
                for (int fd : writers)
                    ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                // Advances from the planned time and not from now, so late wake-ups do not add up.
                // A window of 3000 ms gives 30 rounds of sends, at 0 to 2900 ms.
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
            *seconds = threadSeconds() - before;
        });
        writer.join();
    } else {
        *error = QStringLiteral("only %1 of %2 loopback connections").arg(writers.size()).arg(sockets);
    }
    stop = true;
    // The shutdown wakes readers waiting in poll, whose recv then returns 0. Closing waits until
    // after the joins, as a freed descriptor number could be reused while a reader still polls it.
    for (int fd : writers)
        ::shutdown(fd, SHUT_RDWR);
    for (std::thread &t : threads)
        t.join();
    for (int fd : writers)
        ::close(fd);
    for (int fd : readers)
        ::close(fd);
    return ok;
}
