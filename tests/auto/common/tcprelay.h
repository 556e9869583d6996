#pragma once
// A meddler on loopback for tests: listens on 127.0.0.1 at a free port and
// relays every connection to a target port, byte for byte both ways, on a
// thread of its own. On request it flips one bit of the next byte that
// goes from the target to the client of a chosen connection, as a bad
// link or a meddler would.
//
//   TcpRelay relay(13361);
//   relay.start();                // relay.port() is where clients connect
//   relay.flipNextByteTo(0);      // of connection 0 (in order of arrival)

#include "testports.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TcpRelay
{
public:
    explicit TcpRelay(quint16 targetPort)
        : m_target(targetPort)
    {}
    ~TcpRelay() { stop(); }
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = TestPorts::loopback(0);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        QMutexLocker lock(&m_mutex);
        for (Pair &p : m_pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        m_pairs.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    quint16 port() const { return m_port; }
    // Connections relayed so far, ended ones included.
    int connections() const { return m_count.load(); }
    // Flips a bit of the next byte from the target to the client of that
    // connection (by order of arrival); whether it has been flipped.
    void flipNextByteTo(int connection) { m_flipConnection = connection; }
    bool flipped() const { return m_flipConnection.load() < 0 && m_flips.load() > 0; }

private:
    struct Pair
    {
        int index = 0;
        int client = -1;
        int server = -1;
    };

    void run()
    {
        char buffer[16384];
        while (m_running) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            std::vector<Pair> pairs;
            {
                QMutexLocker lock(&m_mutex);
                pairs = m_pairs;
            }
            for (const Pair &p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                accept();
            for (size_t i = 0; i < pairs.size(); ++i) {
                const Pair &p = pairs[i];
                for (int side = 0; side < 2; ++side) {
                    const pollfd &f = fds[1 + 2 * i + size_t(side)];
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::recv(f.fd, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        drop(p.index);
                        break;
                    }
                    if (side == 1 && m_flipConnection.load() == p.index) {
                        buffer[0] = char(buffer[0] ^ 0x04);
                        ++m_flips;
                        m_flipConnection = -1;
                    }
                    const int to = side == 0 ? p.server : p.client;
                    for (ssize_t done = 0; done < n;) {
                        const ssize_t w = ::send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL);
                        if (w <= 0)
                            break;
                        done += w;
                    }
                }
            }
        }
    }

    void accept()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = TestPorts::loopback(m_target);
        if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        QMutexLocker lock(&m_mutex);
        m_pairs.push_back({m_count++, client, server});
    }

    void drop(int index)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it) {
            if (it->index == index) {
                ::close(it->client);
                ::close(it->server);
                m_pairs.erase(it);
                return;
            }
        }
    }

    const quint16 m_target;
    quint16 m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    QMutex m_mutex;
    std::vector<Pair> m_pairs;
    std::atomic<int> m_count{0};
    std::atomic<int> m_flipConnection{-1};
    std::atomic<int> m_flips{0};
};
