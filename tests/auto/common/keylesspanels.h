#pragma once
// The voice of a flood (ConnectionFlood) whose connections speak the
// server's packet stream with the stream's key, the built-in one of every
// installation that never set its own: each identifies itself as a panel
// and never gives the access key, and keeps its connection alive as a
// panel's channel does, every keepAliveMs. The server's packets are read
// and dropped.
//
//   options.voice = KeylessPanel::voice(8000);
//
// Given the access key, each gives it once identified and answers the
// server's ready request: hundreds of admitted, ready panels that fill a
// server, served by the flood's one thread.
//
//   options.voice = KeylessPanel::voice(8000, key);

#include "connectionflood.h"
#include <neb/nbbinarystream.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqstreamtcp.h>

#include <memory>

class KeylessPanel : public FloodVoice
{
public:
    // A null key: none is given.
    explicit KeylessPanel(int keepAliveMs, const QString &key = QString())
        : m_keepAliveMs(keepAliveMs)
        , m_key(key)
    {}

    static std::function<std::unique_ptr<FloodVoice>()> voice(int keepAliveMs, const QString &key = QString())
    {
        return [keepAliveMs, key] { return std::make_unique<KeylessPanel>(keepAliveMs, key); };
    }

    void connected(const Write &write) override
    {
        m_stream.setWriter([write](const QByteArray &bytes) {
            write(bytes);
            return true;
        });
        m_stream.connectEvent(QStringLiteral("packetReceivedTQ"), [this](const NBByteArray &payload) {
            QByteArray body = payload;
            if (TQNetworkTypes::takeHeader(body)
                == TQProtocol::packetId(TQProtocol::DataPacket::ReadyRequest)) {
                m_stream.send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::Ready));
                m_ready = true;
            }
        });
        NBBinaryStream<> ident;
        ident << PacketIdentification::makeLocal(TQServer::RoleGui, TQNetworkTypes::NetworkVersion,
                                                 TQNetworkTypes::SyncVersion);
        // Waits in the stream until the server's hello is in.
        m_stream.send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::Identification) + ident.data());
        if (!m_key.isNull()) {
            NBBinaryStream<> key;
            key << NBString(m_key);
            m_stream.send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::AccessKey) + key.data());
        }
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
    // Identified; with a key, ready as well.
    bool isSettled() const override { return m_stream.isEstablished() && (m_key.isNull() || m_ready); }

private:
    TQStreamTCP m_stream;
    const int m_keepAliveMs;
    const QString m_key;
    bool m_ready = false;
    qint64 m_lastMs = 0;
};
