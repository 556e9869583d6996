#pragma once
// The client end of one connection to an automation server: directly over
// TCP or through the cloud relay, in both cases carrying the framed,
// encrypted packet stream (TQStreamTCP). While it is neither connected nor
// connecting it takes part in discovery: every 500 ms it multicasts a
// request that lists the networks of this host, framed with the channel id,
// and it keeps the replies that carry that id. Each request ends in a
// freshness stamp (TQFreshStamp), so that servers answer it once and a
// recording of it draws no answers. While connected it sends a
// keep-alive (packet id 0, no body) once 10 s have passed without a send.
//
// Platform events (connect by name):
//     connected(int channel)              1 TCP, 2 cloud
//     disconnected(int channel)           a transport lost or failed; the type
//                                         that was up (0 for a failed attempt);
//                                         never raised by stop()
//     connectionFailed(NBString reason)   the channel itself ends the connection
//                                         (before its "disconnected"): the
//                                         stream broke (a frame that does not
//                                         decrypt, another pass phrase) or the
//                                         server fell silent
//     dataReceived(NBByteArray data)      a payload, packet id included;
//                                         peer keep-alives and identity
//                                         proofs are not raised
//     serverIdentity(NBByteArray key, NBString problem)
//                                         the answer to requestIdentity():
//                                         the server's identity key once its
//                                         proof verified and the stream's keys
//                                         are switched, else an empty key and
//                                         why; raised on the read thread
//                                         before the packets that follow
//     broadcastReceiveEvent(NBByteArray data)  a discovery frame with our id
//     addressesChangedEvent()             the network list was rebuilt
// Each event comes on the thread that caused it: transport threads, the
// discovery read thread, the 500 ms timer's thread. GUI listeners connect
// with themselves as performer or post the work to their own thread.
//
// The channel knows no packet ids beyond the keep-alive (0), the discovery
// request (1) and the identity exchange (IdentityRequest, IdentityProof,
// and ServerInfo while a proof is awaited); its users send their own
// through dataSend().
// There is no automatic retry: after a loss the channel is back in
// discovery until its user connects again. A TCP attempt that gets no
// answer ends after connectTimeout() with disconnected(0). A connection
// whose stream fails, or from which nothing has come for silenceTimeout()
// (three keep-alive intervals: a server answers every keep-alive), is
// ended by the channel, with connectionFailed and then disconnected, so
// that a broken link does not look like one that is merely quiet.
//
// Waits: stop() and the transport stops join the read threads, which never
// block longer than their poll, so they return promptly on any thread that
// is not one of the channel's own.

#include "tqfreshness.h"
#include "tqmulticast.h"
#include "tqpackets.h"
#include <shared/tql_shared_export.h>

#include <neb/nbmutex.h>
#include <neb/nbnetworkaddress.h>
#include <neb/nbtimemeasurer.h>

#include <atomic>
#include <memory>

class DOVozuzClient;
class NBEthernet;
class NBTimer;
class TQStreamTCP;

class TQL_SHARED_EXPORT TQClientChannel : public TQMulticast
{
public:
    static constexpr double TickIntervalMs = 500.0;
    static constexpr double DefaultKeepAliveSeconds = 10.0;
    static constexpr int DefaultConnectTimeoutMs = 10000;
    static constexpr double TransferTimeoutMs = 60000.0;
    static constexpr int CloudReadBufferSize = 16 * 1024 * 1024;

    // sendOnly: see TQMulticast. The server list's discovery channel reads
    // replies (false); probes and connections only send (true).
    explicit TQClientChannel(bool sendOnly);
    // Stops the timer, then stop(); no event is raised afterwards.
    ~TQClientChannel() override;

    // The stream id of the packet stream, the frame id of this channel's
    // discovery requests and the filter for replies (users set a random
    // one from generateID()).
    void setID(uint id);
    uint id() const;

    // ---- Connecting ------------------------------------------------------
    void connectToServer(const ServerAddress &address);
    // Parses the text with parseServerAddress().
    void connectToServer(const QString &address);
    // Connects by the info's addressText (its `address` field is not used).
    void connectToServer(const PacketServerInfo &info);
    // Opens a connection to the server `other` is connected to: over TCP
    // the same IP at the servers' port 13361 (not other's port), over the
    // cloud the same relay and name.
    void connectAs(const TQClientChannel &other);
    void tcpConnect(const NBNetworkAddress &address);
    // "host:port" of the relay.
    void cloudSetServerAddress(const NBString &relay);
    void cloudSetServerName(const NBString &name);
    void cloudStart();
    NBString cloudServerAddress() const;
    NBString cloudServerName() const;
    // "host:port" the TCP client was last told to connect to.
    NBString tcpServerAddress() const;
    // Automatic reopen of the TCP client; off after construction.
    void setReopenEnabled(bool enabled);

    // How long a TCP or relay attempt may go unanswered before it ends
    // with disconnected(0); DefaultConnectTimeoutMs after construction.
    void setConnectTimeout(int ms);
    int connectTimeout() const;

    // ---- Discovery ---------------------------------------------------------
    // Reads replies and sends a request at once (when unconnected).
    void start();
    // Sends a payload on the discovery channel framed with the channel id.
    void broadcastSend(const NBByteArray &payload);
    // Network addresses of this host's interfaces, dotted ("192.168.1.0"),
    // loopback left out; what the next request lists.
    NBStringList networks() const;

    // ---- Sending ---------------------------------------------------------------
    // Sends over the transport that is up; dropped without one.
    void dataSend(const NBByteArray &payload);
    void tcpSend(const NBByteArray &payload);
    void cloudSend(const NBByteArray &payload);
    // Seconds since the last send (or connection attempt).
    double keepAliveElapsed() const;
    void resetKeepAliveElapsed();
    // Idle seconds after which a keep-alive leaves; DefaultKeepAliveSeconds
    // unless changed (tests shorten it).
    void setKeepAliveInterval(double seconds);
    double keepAliveInterval() const;
    // Seconds without anything received after which the connection counts
    // as lost: three keep-alive intervals unless set; 0 never.
    void setSilenceTimeout(double seconds);
    double silenceTimeout() const;
    // Seconds since something was last received (or the connection came).
    double receiveElapsed() const;

    // ---- Server identity ----------------------------------------------------------
    // Asks the server on this connection to prove its identity
    // (IdentityRequest, then ServerInfoRequest; TQIdentity): the proof, or
    // the server record that comes in its place from a server that proves
    // nothing, is answered by serverIdentity. Once the proof verified, the
    // stream runs on keys that only this client and that server know, so a
    // secret sent after the event reaches no one else. Call it once the
    // channel is connected.
    void requestIdentity();

    // ---- Stopping ----------------------------------------------------------------
    // Stops discovery reading and both transports and forgets the server,
    // without raising disconnected. The timer keeps running, so an
    // unconnected channel goes on sending discovery requests.
    void stop();
    void dataStop();
    void tcpStop();
    void cloudStop();

    // ---- State (any thread) ----------------------------------------------------------
    bool isConnected() const;
    bool isConnecting() const;
    // ChannelType of the transport that is up (None while none is).
    int connectionType() const { return m_connectionType.load(); }
    // The address last given to connectToServer() or copied by connectAs();
    // empty after stop() or a disconnection.
    ServerAddress serverAddress() const;
    // Why the last attempt or connection of the transport last started
    // ended, in the transport's words ("Connection refused", "closed by the
    // peer", "no answer within 10000 ms"); empty when none has ended.
    QString lastTransportError() const;

protected:
    // Rebuilds the network list, then raises addressesChangedEvent.
    void addressesChanged() override;
    // Picks out the discovery frames that carry this channel's id.
    void receivedTQ(NBByteArray data, uint id) override;
    // Each discovery frame addressed to this channel, before
    // broadcastReceiveEvent is raised; empty by default.
    virtual void broadcastReceived(const NBByteArray &data);

private:
    void tcpConnectPath(const QString &hostAndPort);
    void timerRequest();
    void packetReceivedTQ(const NBByteArray &data);
    // Handles the identity exchange's packets; true when the payload was
    // the proof (which goes no further).
    bool identityAnswered(int id, const NBByteArray &data);
    void forgetIdentityRequest();
    void transportConnected(int type);
    void transportDisconnected();
    // Ends the transport that is up for a reason of the channel's own.
    void dropConnection(const QString &reason);
    void setServerAddress(const ServerAddress &address);
    NBByteArray discoveryRequest();

    std::unique_ptr<TQStreamTCP> m_stream;
    std::unique_ptr<NBTimer> m_timer;
    std::unique_ptr<NBEthernet> m_tcp;
    std::unique_ptr<DOVozuzClient> m_cloud;

    mutable NBMutex m_keepAliveMutex;  // m_keepAlive, m_keepAliveSeconds
    NBTimeMeasurer m_keepAlive;
    double m_keepAliveSeconds = DefaultKeepAliveSeconds;
    NBTimeMeasurer m_received;     // since the last frame came
    double m_silenceSeconds = -1;  // below 0: three keep-alive intervals
    std::atomic<bool> m_dropping{false};
    NBMutex m_sendMutex;     // one stream send at a time
    TQStampSource m_stamps;  // of the discovery requests

    mutable NBMutex m_stateMutex;  // m_address, m_networks
    ServerAddress m_address;
    NBStringList m_networks;

    NBMutex m_identityMutex;      // m_exchangeSecret
    QByteArray m_exchangeSecret;  // of the request awaiting its answer; empty: none

    std::atomic<int> m_connectionType{TQNetworkTypes::None};
    std::atomic<int> m_lastTransport{TQNetworkTypes::None};  // the one last started
    std::atomic<bool> m_stopping{false};
};
