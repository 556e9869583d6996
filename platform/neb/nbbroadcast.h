#pragma once
// Encrypted datagrams to everyone around: the multicast group, the
// broadcast address of every interface and, for programs on this host, a
// small range of loopback ports.
//
// send(frame) encrypts the frame with the crypt key and sends one datagram
// to each of those destinations. The read thread (startRead()/stopRead())
// receives them, drops what does not authenticate under the key and what
// it has seen already (one frame arrives once, not once per path, and a
// sender does not hear itself), and calls received() with each frame.
// When the host's addresses change it joins the group on the new
// interfaces and calls addressesChanged(). Layout: docs/transport.md.
//
// Loopback ports: each reading object takes the first free port of the
// range, so as many objects on one host can read as there are ports; a
// sender sends to every port of the range.
//
// The constructor's flag `sendOnly`: true makes an object that only sends
// (a probe or connection that never needs answers on this channel). It
// takes no port and joins no group, so it never holds one of the few
// loopback ports; startRead() then only watches the host's addresses.
//
// Tests and closed setups can keep every datagram on this host with
// setLoopbackOnly(true) (or setLoopbackOnlyDefault(true) for objects made
// afterwards): no multicast and no broadcast is sent or read.
//
// Threads: send() from any thread; received() and addressesChanged() on
// the read thread. Settings take effect at the next startRead(). A class
// that overrides the hooks calls stopRead() in its own destructor, while
// its hooks still exist.

#include "nbbytearray.h"
#include "nbthread.h"
#include <neb/neb_export.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class NEB_EXPORT NBBroadcast : public NBThread
{
public:
    static constexpr int MaxFrameSize = 65000;

    explicit NBBroadcast(bool sendOnly = false);
    ~NBBroadcast() override;

    bool isSendOnly() const { return m_sendOnly; }

    void setMulticastGroup(const QString &group);
    QString multicastGroup() const;
    // Port 0 switches that path off.
    void setMulticastPort(int port);
    int multicastPort() const;
    void setBroadcastPort(int port);
    int broadcastPort() const;
    void setLoopbackPorts(int first, int count);
    int loopbackPort() const;
    int loopbackPortsCount() const;
    void setLoopbackOnly(bool on);
    bool isLoopbackOnly() const;
    static void setLoopbackOnlyDefault(bool on);

    // 32 bytes are used as they are, anything else is hashed (NBCrypt::cipherKey).
    void setCryptKey(const QByteArray &key);
    QByteArray cryptKey() const;

    // False when there is no key, the frame is empty or too big, or no
    // datagram could be sent.
    bool send(const NBByteArray &frame);

    bool startRead();
    void stopRead();
    bool isReading() const { return isRunning(); }
    // The loopback port this object reads; 0 when none.
    int boundLoopbackPort() const { return m_boundLoopback.load(); }

protected:
    // Each authenticated frame, on the read thread; the default raises
    // "datagramReceived" (NBByteArray data).
    virtual void received(const NBByteArray &data);
    // The host's addresses changed; on the read thread. Default: nothing.
    virtual void addressesChanged() {}

    void begin() override;
    void run() override;
    void end() override;

private:
    struct Sockets;

    bool alreadySeen(const char *nonce, bool remember);
    void handleDatagram(const char *data, int size, quint32 from);
    void joinGroup();

    const bool m_sendOnly;
    mutable std::mutex m_settingsMutex;
    QString m_group;
    int m_multicastPort;
    int m_broadcastPort;
    int m_loopbackFirst;
    int m_loopbackCount;
    bool m_loopbackOnly;
    QByteArray m_key;
    std::atomic<int> m_boundLoopback{0};
    std::unique_ptr<Sockets> m_sockets;
};
