#pragma once
// The encrypted discovery channel: clients send discovery requests on it,
// servers answer them and run their election on it.
//
// Each payload (int32 MulticastType and body) travels in a frame
//     uint16 0xFED1 | uint32 frame id | payload
// (little-endian) that the platform broadcast encrypts and sends to the
// group 232.13.3.15 port 13380, as broadcast to port 13382 and to the
// loopback ports 13390..13394. Received frames with the right magic go to
// receivedTQ(), then to the event "receiveEventTQ" (NBByteArray data, uint
// id), on the read thread. Frame ids are not checked here: a requester
// sends with its own id and keeps the replies that carry it.
//
// The constructor's flag is the broadcast's `sendOnly`: objects that never
// need answers on this channel (probe and connection channels) pass true
// and take none of the shared receive ports.

#include <neb/nbbroadcast.h>
#include <shared/tql_shared_export.h>

class TQL_SHARED_EXPORT TQMulticast : public NBBroadcast
{
public:
    static constexpr quint16 Magic = 0xFED1;
    static constexpr int HeaderSize = 6;
    static constexpr const char *Group = "232.13.3.15";
    static constexpr int MulticastPort = 13380;
    static constexpr int BroadcastPort = 13382;
    static constexpr int LoopbackPort = 13390;
    static constexpr int LoopbackPortsCount = 5;

    explicit TQMulticast(bool sendOnly);
    ~TQMulticast() override;

    // Frames and sends one payload; an empty payload is not sent.
    bool send(const NBByteArray &payload, uint id);

    // The broadcast's hook for each received frame.
    void received(const NBByteArray &data) override;

protected:
    // Each accepted frame's payload (the subclass's own copy) and id; the
    // default does nothing.
    virtual void receivedTQ(NBByteArray data, uint id);
};
