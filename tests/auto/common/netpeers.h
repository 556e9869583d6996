#pragma once
// Helpers of the transport tests: thread-safe collectors for what read
// threads deliver, a loopback listener that keeps its accepted sockets, and
// a hand-pumped wire between two packers without devices.

#include <neb/nbethernet.h>
#include <neb/nbstreampacker.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>
#include <vector>

// What events delivered, in order, from any thread.
class Inbox
{
public:
    void add(const QByteArray &item)
    {
        QMutexLocker lock(&m_mutex);
        m_items << item;
    }
    QList<QByteArray> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }
    QByteArray joined() const
    {
        QMutexLocker lock(&m_mutex);
        QByteArray all;
        for (const QByteArray &i : m_items)
            all += i;
        return all;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_items;
};

// Collects the named events of an object ("connected", "disconnected", ...).
inline void recordEvents(NBObject *source, const QStringList &events, Inbox *inbox)
{
    for (const QString &e : events)
        source->connectEvent(e, [inbox, e] { inbox->add(e.toLatin1()); });
}

// A TCP listener on 127.0.0.1 at a free port that owns what it accepts.
class LoopbackListener
{
public:
    LoopbackListener()
        : m_listener(NBEthernet::TcpServer)
    {
        m_listener.connectEvent(QStringLiteral("newConnection"), [this](NBEthernet *client) {
            QMutexLocker lock(&m_mutex);
            m_accepted.emplace_back(client);
        });
        m_ok = m_listener.listen(QStringLiteral("127.0.0.1"), 0, true);
    }
    ~LoopbackListener()
    {
        m_listener.stopAndWait();
        m_listener.close();
        QMutexLocker lock(&m_mutex);
        m_accepted.clear();
    }
    bool isListening() const { return m_ok; }
    QString address() const { return m_listener.localAddress().toString(); }
    int acceptedCount() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_accepted.size());
    }
    NBEthernet *accepted(int i) const
    {
        QMutexLocker lock(&m_mutex);
        return i < int(m_accepted.size()) ? m_accepted.at(size_t(i)).get() : nullptr;
    }

private:
    NBEthernet m_listener;
    bool m_ok = false;
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<NBEthernet>> m_accepted;
};

// Two packers without devices joined by queues that the test pumps, so a
// test can look at, keep, change or replay the bytes on the wire.
class PackerWire
{
public:
    PackerWire(NBStreamPacker *a, NBStreamPacker *b)
        : m_a(a)
        , m_b(b)
    {
        a->connectEvent(QStringLiteral("sendRequest"), [this](const NBByteArray &d) { aToB.add(d); });
        b->connectEvent(QStringLiteral("sendRequest"), [this](const NBByteArray &d) { bToA.add(d); });
    }
    // Delivers everything queued, both ways, until nothing is left; returns
    // what went from a to b (the recorded wire).
    QList<QByteArray> pump()
    {
        QList<QByteArray> wire;
        for (;;) {
            const QList<QByteArray> ab = aToB.items();
            const QList<QByteArray> ba = bToA.items();
            aToB.clear();
            bToA.clear();
            if (ab.isEmpty() && ba.isEmpty())
                return wire;
            for (const QByteArray &d : ab) {
                wire << d;
                m_b->received(d);
            }
            for (const QByteArray &d : ba)
                m_a->received(d);
        }
    }
    Inbox aToB;
    Inbox bToA;

private:
    NBStreamPacker *m_a;
    NBStreamPacker *m_b;
};
