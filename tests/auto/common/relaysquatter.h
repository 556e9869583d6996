#pragma once
// A peer that wants a server's cloud name: it registers the name at a relay
// on 127.0.0.1 again and again, as fast as the relay answers (without
// proof, or claiming it with an Ed25519 key of its own), across the relay's
// restarts, and holds the name whenever the relay gives it. Runs on a
// thread of its own until stopped or until its time is up.

#include <neb/nbvozuz.h>

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

class RelaySquatter
{
public:
    // seed: the key it claims the name with; empty: Register, no proof.
    RelaySquatter(quint16 relayPort, const QByteArray &name, const QByteArray &seed)
        : m_port(relayPort)
        , m_name(name)
        , m_seed(seed)
    {}
    ~RelaySquatter() { stop(); }
    RelaySquatter(const RelaySquatter &) = delete;
    RelaySquatter &operator=(const RelaySquatter &) = delete;

    void start(int forMs)
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Requests the relay answered, and how often it gave the name.
    int answered() const { return m_answered.load(); }
    int takes() const { return m_takes.load(); }
    // How often each status came.
    QMap<int, int> statuses() const
    {
        QMutexLocker lock(&m_mutex);
        return m_statuses;
    }

private:
    bool running() const { return !m_stop.load() && std::chrono::steady_clock::now() < m_deadline; }

    static bool sendAll(int fd, const QByteArray &bytes)
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // One message of the relay, waited for at most 2 s.
    static bool readMessage(int fd, quint8 *type, QByteArray *body)
    {
        QByteArray in;
        for (;;) {
            quint8 version = 0;
            const int used = DOVozuzProtocol::parse(in, &version, type, body);
            if (used > 0)
                return true;
            if (used < 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) != 1)
                return false;
            char buffer[2048];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            in.append(buffer, int(n));
        }
    }

    void count(int status)
    {
        ++m_answered;
        QMutexLocker lock(&m_mutex);
        ++m_statuses[status];
    }

    void run()
    {
        namespace P = DOVozuzProtocol;
        while (running()) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sin{};
            sin.sin_family = AF_INET;
            sin.sin_port = htons(m_port);
            sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
                if (fd >= 0)
                    ::close(fd);
                std::this_thread::sleep_for(std::chrono::microseconds(200));  // the relay is down
                continue;
            }
            quint8 type = 0;
            QByteArray body;
            bool ok = sendAll(fd, P::message(m_seed.isEmpty() ? P::Register : P::Claim, m_name))
                      && readMessage(fd, &type, &body);
            if (ok && type == P::Challenge)
                ok = sendAll(fd, P::message(P::Proof, P::makeProof(body, m_name, m_seed)))
                     && readMessage(fd, &type, &body);
            if (ok && type == P::Result && !body.isEmpty()) {
                count(uchar(body.at(0)));
                if (body.at(0) == char(P::Ok)) {
                    ++m_takes;
                    // Held until the relay closes it or the time is up.
                    while (running()) {
                        pollfd p{fd, POLLIN, 0};
                        char scratch[256];
                        if (::poll(&p, 1, 50) == 1 && ::recv(fd, scratch, sizeof scratch, 0) <= 0)
                            break;
                    }
                }
            }
            ::close(fd);
        }
    }

    const quint16 m_port;
    const QByteArray m_name;
    const QByteArray m_seed;
    std::chrono::steady_clock::time_point m_deadline;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_takes{0};
    mutable QMutex m_mutex;
    QMap<int, int> m_statuses;
    std::thread m_thread;
};
