#pragma once
// The voice of a flood (ConnectionFlood) whose connections speak the
// server's packet stream with the stream's key, the built-in one of every
// installation that never set its own: each identifies itself as a panel
// and never gives the access key, and keeps its connection alive as a
// panel's channel does, every keepAliveMs. The server's packets are read
// and dropped.
//
//   options.voice = KeylessPanel::voice(8000);

#include "connectionflood.h"
#include <neb/nbbinarystream.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqstreamtcp.h>

#include <memory>

class KeylessPanel : public FloodVoice
{
public:
    explicit KeylessPanel(int keepAliveMs)
        : m_keepAliveMs(keepAliveMs)
    {}

    static std::function<std::unique_ptr<FloodVoice>()> voice(int keepAliveMs)
    {
        return [keepAliveMs] { return std::make_unique<KeylessPanel>(keepAliveMs); };
    }

    void connected(const Write &write) override
    {
        m_stream.setWriter([write](const QByteArray &bytes) {
            write(bytes);
            return true;
        });
        NBBinaryStream<> ident;
        ident << PacketIdentification::makeLocal(TQServer::RoleGui, TQNetworkTypes::NetworkVersion,
                                                 TQNetworkTypes::SyncVersion);
        // Waits in the stream until the server's hello is in.
        m_stream.send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::Identification) + ident.data());
    }
    void received(const QByteArray &bytes) override { m_stream.received(NBByteArray(bytes)); }
    void tick(qint64 nowMs) override
    {
        if (!m_stream.isEstablished())
            return;
        if (m_lastMs == 0)
            m_lastMs = nowMs;
        if (nowMs - m_lastMs < m_keepAliveMs)
            return;
        m_lastMs = nowMs;
        m_stream.send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::KeepAlive));
    }
    bool isSettled() const override { return m_stream.isEstablished(); }

private:
    TQStreamTCP m_stream;
    const int m_keepAliveMs;
    qint64 m_lastMs = 0;
};
