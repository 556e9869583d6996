#pragma once
// Voices of a flood (ConnectionFlood) against the cloud relay (tql_relay),
// the requests of docs/transport.md ("Cloud relay") as an attacker sends
// them:
//
// - RelayRegistrar: registers a name of its own and holds it, reading what
//   the relay says; settled once the relay took the name.
// - RelaySelfPipe: registers a name, asks for it as a client on a
//   companion connection and takes that client on a second companion with
//   the ticket the relay announced: a pipe whose two ends are both its
//   own. Both ends write as fast as the relay takes and never read (the
//   peer that pipes to itself and never reads); settled once the pipe is
//   asked for. Needs Options::companions of 2.
// - RelayPipeEnd: a companion that sends one request and then writes
//   without end, reading nothing.
//
// Each name is the prefix and a number of this process, so that no two
// connections of a test ask for one name.

#include "connectionflood.h"
#include <neb/nbvozuz.h>

#include <atomic>
#include <memory>

namespace RelayVoices {

inline QByteArray freshName(const QByteArray &prefix)
{
    static std::atomic<int> counter{0};
    return prefix + QByteArray::number(++counter);
}

// Takes the relay's messages from what arrived; false once the bytes are
// not relay messages.
inline bool takeMessages(QByteArray *bytes,
                         const std::function<void(quint8 type, const QByteArray &body)> &each)
{
    for (;;) {
        quint8 version = 0, type = 0;
        QByteArray body;
        const int used = DOVozuzProtocol::parse(*bytes, &version, &type, &body);
        if (used < 0)
            return false;
        if (used == 0)
            return true;
        bytes->remove(0, used);
        each(type, body);
    }
}

}  // namespace RelayVoices

class RelayRegistrar : public FloodVoice
{
public:
    explicit RelayRegistrar(const QByteArray &prefix = "flood")
        : m_name(RelayVoices::freshName(prefix))
    {}
    static std::function<std::unique_ptr<FloodVoice>()> voice(const QByteArray &prefix = "flood")
    {
        return [prefix] { return std::make_unique<RelayRegistrar>(prefix); };
    }

    void connected(const Write &write) override
    {
        write(DOVozuzProtocol::message(DOVozuzProtocol::Register, m_name));
    }
    void received(const QByteArray &bytes) override
    {
        m_in += bytes;
        RelayVoices::takeMessages(&m_in, [this](quint8 type, const QByteArray &body) {
            if (type == DOVozuzProtocol::Result && body == QByteArray(1, char(DOVozuzProtocol::Ok)))
                m_registered = true;
        });
    }
    void tick(qint64) override {}
    bool isSettled() const override { return m_registered; }

private:
    const QByteArray m_name;
    QByteArray m_in;
    bool m_registered = false;
};

class RelayPipeEnd : public FloodVoice
{
public:
    explicit RelayPipeEnd(const QByteArray &request)
        : m_request(request)
    {}

    void connected(const Write &write) override
    {
        m_write = write;
        write(m_request);
    }
    void received(const QByteArray &) override {}
    // As much as the socket takes each tick.
    void tick(qint64) override
    {
        if (m_write)
            m_write(QByteArray(64 * 1024, 'x'));
    }
    // The pipe's control connection tells whether the pipe stands.
    bool isSettled() const override { return false; }
    bool reads() const override { return false; }

private:
    const QByteArray m_request;
    Write m_write;
};

class RelaySelfPipe : public FloodVoice
{
public:
    explicit RelaySelfPipe(const QByteArray &prefix = "selfpipe")
        : m_name(RelayVoices::freshName(prefix))
    {}
    static std::function<std::unique_ptr<FloodVoice>()> voice(const QByteArray &prefix = "selfpipe")
    {
        return [prefix] { return std::make_unique<RelaySelfPipe>(prefix); };
    }

    void setOpen(const Open &open) override { m_open = open; }
    void connected(const Write &write) override
    {
        write(DOVozuzProtocol::message(DOVozuzProtocol::Register, m_name));
    }
    void received(const QByteArray &bytes) override
    {
        namespace P = DOVozuzProtocol;
        m_in += bytes;
        RelayVoices::takeMessages(&m_in, [this](quint8 type, const QByteArray &body) {
            if (type == P::Result && body == QByteArray(1, char(P::Ok)) && !m_asked) {
                m_asked = true;
                m_open(std::make_unique<RelayPipeEnd>(P::message(P::Connect, m_name)));
            } else if (type == P::Incoming && body.size() >= P::TicketSize && !m_taken) {
                m_taken = true;
                m_open(std::make_unique<RelayPipeEnd>(P::message(P::Accept, body.left(P::TicketSize))));
            }
        });
    }
    void tick(qint64) override {}
    bool isSettled() const override { return m_taken; }

private:
    const QByteArray m_name;
    QByteArray m_in;
    Open m_open;
    bool m_asked = false;
    bool m_taken = false;
};
