// Packets per second and round-trip latency through the encrypted packet
// stream on loopback, beside plain TCP of the same payload sizes.
//
// Three transports, each a fresh connection on 127.0.0.1:
//   stream  TQStreamTCP as client and server use it: the client's stream is
//           bound to an NBEthernet client; the server's stream has no device
//           and moves the bytes of the accepted NBEthernet itself.
//   memory  the two streams joined in memory: framing and encryption alone.
//   eth     the same NBEthernet pair without the packer (bytes as they are).
//   socket  plain blocking sockets: the kernel's loopback alone.
//
// One way: the client sends payloads back to back for the run time; the
// server counts what arrives; packets/s = packets / (last arrival - start).
// Round trip: the client sends one payload and waits until all of it has
// come back from the server's echo; median and 99th percentile.
//
//   tql_bench_stream [--quick] [--duration ms] [--sizes 16,256,4096,65536]
//                    [--transports stream,memory,eth,socket]

#include <shared/tqstreamtcp.h>

#include <common/benchstats.h>
#include <common/netpeers.h>
#include <common/testwait.h>
#include <neb/nbethernet.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QTextStream>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes that came in on one side, and the time the last of them did.
class Counter
{
public:
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes = 0;
        m_lastNs = 0;
    }
    void add(qint64 bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes += bytes;
            m_lastNs = steadyNs();
        }
        m_changed.notify_all();
    }
    // Waits until at least `bytes` have come in; false at the deadline.
    bool waitFor(qint64 bytes, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_bytes >= bytes; });
    }
    qint64 bytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    qint64 lastNs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastNs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_bytes = 0;
    qint64 m_lastNs = 0;
};

// A connected client and server. The server counts what it gets, or echoes
// it when `echo` is set; the client counts what comes back. Counts are in
// payload bytes.
class Link
{
public:
    virtual ~Link() = default;
    virtual bool start(QString *error) = 0;
    virtual bool send(const QByteArray &payload) = 0;
    // Anything that went wrong on the way (stream refused a frame, ...).
    virtual QString fault() { return QString(); }

    std::atomic<bool> echo{false};
    Counter atServer;
    Counter atClient;
};

bool waitUntil(int timeoutMs, const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Client device and accepted device, as the stream's owners set them up.
class EthernetPair
{
public:
    bool connect(QString *error)
    {
        if (!m_listener.isListening()) {
            *error = QStringLiteral("cannot listen on 127.0.0.1");
            return false;
        }
        client = std::make_unique<NBEthernet>(NBEthernet::TcpClient, m_listener.address());
        client->setReopenEnabled(false);
        // A reader busy with a burst may leave the writer blocked for a
        // while; that is the measurement, not a failure.
        client->NBObject::setProperty(QStringLiteral("writeTimeout"), 10000);
        return true;
    }
    // After the owner hooked the client's events.
    bool finish(QString *error)
    {
        if (!client->connect(true)
            || !waitUntil(5000, [this] { return m_listener.acceptedCount() > 0 && client->isConnected(); })) {
            *error = QStringLiteral("no connection: %1").arg(client->lastError());
            return false;
        }
        peer = m_listener.accepted(0);
        peer->NBObject::setProperty(QStringLiteral("writeTimeout"), 10000);
        return true;
    }
    // Ends both read threads, so no handler runs on a half-destroyed owner.
    void stop()
    {
        if (peer)
            peer->stopAndWait();
        if (client)
            client->stopAndWait();
    }
    ~EthernetPair() { stop(); }

    LoopbackListener m_listener;
    std::unique_ptr<NBEthernet> client;
    NBEthernet *peer = nullptr;
};

class StreamLink : public Link
{
public:
    ~StreamLink() override { m_pair.stop(); }
    bool start(QString *error) override
    {
        if (!m_pair.connect(error))
            return false;
        m_client = std::make_unique<TQStreamTCP>(m_pair.client.get());
        m_client->connectEvent(QStringLiteral("packetReceivedTQ"),
                               [this](const NBByteArray &d) { atClient.add(d.size()); });
        if (!m_pair.finish(error))
            return false;
        NBEthernet *peer = m_pair.peer;
        m_server.connectEvent(QStringLiteral("sendRequest"),
                              [peer](const NBByteArray &d) { peer->write(d); });
        m_server.connectEvent(QStringLiteral("packetReceivedTQ"), [this](const NBByteArray &d) {
            if (echo.load())
                m_server.send(d);
            else
                atServer.add(d.size());
        });
        peer->connectEvent(QStringLiteral("dataReceived"),
                           [this](const NBByteArray &d) { m_server.received(d); });
        if (!peer->startThreadedRead()) {
            *error = QStringLiteral("the accepted socket does not read");
            return false;
        }
        return true;
    }
    bool send(const QByteArray &payload) override { return m_client->send(payload); }
    QString fault() override
    {
        if (m_client->hasFailed() || m_server.hasFailed())
            return QStringLiteral("stream failed");
        if (m_server.error.load() || m_client->error.load())
            return QStringLiteral("sequence error");
        return QString();
    }

private:
    EthernetPair m_pair;
    TQStreamTCP m_server;
    std::unique_ptr<TQStreamTCP> m_client;
};

// The two streams joined in memory, no socket between them: the cost of
// framing and encryption alone, both ends on the calling thread.
class MemoryLink : public Link
{
public:
    bool start(QString *) override
    {
        m_wire = std::make_unique<PackerWire>(&m_client, &m_server);
        m_client.connectEvent(QStringLiteral("packetReceivedTQ"),
                              [this](const NBByteArray &d) { atClient.add(d.size()); });
        m_server.connectEvent(QStringLiteral("packetReceivedTQ"), [this](const NBByteArray &d) {
            if (echo.load())
                m_server.send(d);
            else
                atServer.add(d.size());
        });
        return true;
    }
    bool send(const QByteArray &payload) override
    {
        if (!m_client.send(payload))
            return false;
        m_wire->pump();
        return true;
    }
    QString fault() override
    {
        if (m_client.hasFailed() || m_server.hasFailed())
            return QStringLiteral("stream failed");
        return QString();
    }

private:
    TQStreamTCP m_client;
    TQStreamTCP m_server;
    std::unique_ptr<PackerWire> m_wire;
};

class EthernetLink : public Link
{
public:
    ~EthernetLink() override { m_pair.stop(); }
    bool start(QString *error) override
    {
        if (!m_pair.connect(error))
            return false;
        m_pair.client->connectEvent(QStringLiteral("dataReceived"),
                                    [this](const NBByteArray &d) { atClient.add(d.size()); });
        if (!m_pair.finish(error))
            return false;
        NBEthernet *peer = m_pair.peer;
        peer->connectEvent(QStringLiteral("dataReceived"), [this, peer](const NBByteArray &d) {
            if (echo.load())
                peer->write(d);
            else
                atServer.add(d.size());
        });
        if (!peer->startThreadedRead()) {
            *error = QStringLiteral("the accepted socket does not read");
            return false;
        }
        return true;
    }
    bool send(const QByteArray &payload) override { return m_pair.client->write(payload) == payload.size(); }

private:
    EthernetPair m_pair;
};

// Blocking sockets; the server runs on a thread of its own, the client
// reads its echo on the calling thread.
class SocketLink : public Link
{
public:
    ~SocketLink() override
    {
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
        if (m_server.joinable())
            m_server.join();
        for (int fd : {m_client, m_listen, m_accepted})
            if (fd >= 0)
                ::close(fd);
    }
    bool start(QString *error) override
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) != 0
            || ::listen(m_listen, 1) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            *error = QStringLiteral("cannot listen: %1").arg(qt_error_string(errno));
            return false;
        }
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_client < 0 || ::connect(m_client, reinterpret_cast<sockaddr *>(&a), len) != 0) {
            *error = QStringLiteral("cannot connect: %1").arg(qt_error_string(errno));
            return false;
        }
        m_accepted = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_accepted < 0) {
            *error = QStringLiteral("cannot accept: %1").arg(qt_error_string(errno));
            return false;
        }
        const int one = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        ::setsockopt(m_accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_server = std::thread([this] { serve(); });
        return true;
    }
    bool send(const QByteArray &payload) override
    {
        if (!sendAll(m_client, payload.constData(), payload.size()))
            return false;
        if (!echo.load())
            return true;
        // The echo comes back to this thread.
        qint64 left = payload.size();
        while (left > 0) {
            const ssize_t n = ::recv(m_client, m_buffer.data(), m_buffer.size(), 0);
            if (n <= 0)
                return false;
            left -= n;
            atClient.add(n);
        }
        return true;
    }

private:
    static bool sendAll(int fd, const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }
    void serve()
    {
        std::vector<char> buffer(65536);
        for (;;) {
            const ssize_t n = ::recv(m_accepted, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return;
            if (echo.load()) {
                if (!sendAll(m_accepted, buffer.data(), n))
                    return;
            } else {
                atServer.add(n);
            }
        }
    }

    int m_listen = -1;
    int m_client = -1;
    int m_accepted = -1;
    std::thread m_server;
    std::vector<char> m_buffer = std::vector<char>(65536);
};

struct Result
{
    double packetsPerSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    QString error;
};

QByteArray payloadOf(int size)
{
    QByteArray p(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        p[i] = char(i * 7 + 1);
    return p;
}

bool oneWay(Link &link, const QByteArray &payload, int durationMs, Result *r)
{
    link.echo = false;
    link.atServer.reset();
    const qint64 start = steadyNs();
    const qint64 end = start + qint64(durationMs) * 1000000;
    qint64 sent = 0;
    while (steadyNs() < end) {
        for (int i = 0; i < 16; ++i) {
            if (!link.send(payload)) {
                r->error = QStringLiteral("send failed");
                return false;
            }
            ++sent;
        }
    }
    if (!link.atServer.waitFor(sent * payload.size(), 30000)) {
        r->error =
            QStringLiteral("%1 of %2 bytes arrived").arg(link.atServer.bytes()).arg(sent * payload.size());
        return false;
    }
    r->packetsPerSecond = double(sent) * 1e9 / double(link.atServer.lastNs() - start);
    return true;
}

bool roundTrip(Link &link, const QByteArray &payload, int durationMs, Result *r)
{
    link.echo = true;
    link.atClient.reset();
    std::vector<double> us;
    const qint64 end = steadyNs() + qint64(durationMs) * 1000000;
    qint64 expected = 0;
    while (steadyNs() < end && us.size() < 1000000) {
        const qint64 t0 = steadyNs();
        expected += payload.size();
        if (!link.send(payload) || !link.atClient.waitFor(expected, 10000)) {
            r->error = QStringLiteral("no echo");
            return false;
        }
        us.push_back(double(steadyNs() - t0) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    r->medianUs = us[us.size() / 2];
    r->p99Us = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
    return true;
}

Result measure(Link &link, int size, int durationMs)
{
    Result r;
    QString error;
    if (!link.start(&error)) {
        r.error = error;
        return r;
    }
    const QByteArray payload = payloadOf(size);
    // One exchange first: the stream's handshake, the sockets' first wake-ups.
    Result warm;
    if (!roundTrip(link, payload, 1, &warm)) {
        r.error = QStringLiteral("no first exchange: ") + warm.error;
        return r;
    }
    if (roundTrip(link, payload, durationMs, &r))
        oneWay(link, payload, durationMs, &r);
    if (r.error.isEmpty())
        r.error = link.fault();
    return r;
}

QString sizeText(int size)
{
    if (size >= 1024 && size % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(size / 1024);
    return QStringLiteral("%1 B").arg(size);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Packets per second and round-trip latency through the encrypted packet stream on "
        "loopback, beside plain TCP of the same sizes.");
    parser.addHelpOption();
    parser.addOption({"quick", "Smoke run: 100 ms per measurement."});
    parser.addOption({"duration", "Milliseconds per measurement (default 1000).", "ms", "1000"});
    parser.addOption({"sizes", "Payload sizes in bytes.", "list", "16,256,4096,65536"});
    parser.addOption({"transports", "Transports to measure.", "list", "stream,memory,eth,socket"});
    parser.process(app);

    const int durationMs = parser.isSet("quick") ? 100 : qMax(10, parser.value("duration").toInt());
    QVector<int> sizes;
    for (const QString &s : parser.value("sizes").split(',', Qt::SkipEmptyParts)) {
        const int n = s.trimmed().toInt();
        if (n < 1 || n > 16 * 1024 * 1024) {
            std::fprintf(stderr, "bad size %s (1 byte to 16 MiB)\n", qPrintable(s));
            return 2;
        }
        sizes << n;
    }

    const QStringList chosen = parser.value("transports").split(',', Qt::SkipEmptyParts);

    QTextStream out(stdout);
    out << "payload    transport  packets/s    MiB/s      rtt median us  rtt p99 us\n";
    out.flush();
    bool ok = true;
    for (int size : qAsConst(sizes)) {
        const struct
        {
            const char *name;
            std::function<std::unique_ptr<Link>()> make;
        } transports[] = {
            {"stream", [] { return std::unique_ptr<Link>(new StreamLink); }},
            {"memory", [] { return std::unique_ptr<Link>(new MemoryLink); }},
            {"eth", [] { return std::unique_ptr<Link>(new EthernetLink); }},
            {"socket", [] { return std::unique_ptr<Link>(new SocketLink); }},
        };
        QHash<QString, double> rates;
        for (const auto &t : transports) {
            if (!chosen.contains(QLatin1String(t.name)))
                continue;
            std::unique_ptr<Link> link = t.make();
            const Result r = measure(*link, size, durationMs);
            out << QString("%1 %2 ").arg(sizeText(size), -10).arg(t.name, -10);
            if (!r.error.isEmpty()) {
                out << "error: " << r.error << '\n';
                ok = false;
            } else {
                out << QString("%1 %2 %3 %4\n")
                           .arg(qRound64(r.packetsPerSecond), -12)
                           .arg(r.packetsPerSecond * size / (1024.0 * 1024.0), -10, 'f', 1)
                           .arg(r.medianUs, -14, 'f', 1)
                           .arg(r.p99Us, 0, 'f', 1);
                rates.insert(QLatin1String(t.name), r.packetsPerSecond);
                out.flush();
                benchValue(QStringLiteral("stream"),
                           QStringLiteral("%1, %2: packets/s").arg(sizeText(size), t.name),
                           r.packetsPerSecond, QStringLiteral("packets/s"),
                           QStringLiteral("%1 MiB/s; round trip median %2 us, p99 %3 us")
                               .arg(benchNumber(r.packetsPerSecond * size / (1024.0 * 1024.0)),
                                    benchNumber(r.medianUs), benchNumber(r.p99Us)));
            }
            out.flush();
        }
        // The goal is a share of what a plain socket moves in the same run.
        for (const char *name : {"stream", "eth"}) {
            if (rates.contains(QLatin1String(name)) && rates.value(QStringLiteral("socket")) > 0)
                benchValue(QStringLiteral("stream"),
                           QStringLiteral("%1, %2 / plain socket").arg(sizeText(size), name),
                           rates.value(QLatin1String(name)) / rates.value(QStringLiteral("socket")),
                           QStringLiteral("x"), QStringLiteral("packets/s ratio, same run"));
        }
    }
    return ok ? 0 : 1;
}
