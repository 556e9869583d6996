#pragma once
// The framed packet stream between a client and an automation server, over
// a TCP connection or the cloud relay's pipe.
//
// Each payload (a packet: int32 packet id and body) travels in a frame
// that names the sending stream and numbers the frames:
//     uint16 0xFED0 | uint32 stream id | uint32 sequence | payload
// (little-endian). The platform packer encrypts and delimits the frames on
// the byte stream; received frames that pass the checks below raise the
// event "packetReceivedTQ" (NBByteArray data) with their payload, on the
// thread that read them.
//
// Strict mode (the server switches it on once the client identified
// itself): a received frame must carry streamId and the sequence number
// after lastSequence (unsigned 32-bit, wrapping), or it is dropped and
// `error` is set for good. Not strict, every frame with the right magic is
// delivered, and lastSequence still follows, so strict checking continues
// from the last frame seen.
//
// Sending: the sequence number is given and the frame encrypted and
// written under one lock (sendLock), so frames of several threads (a
// session thread, a read thread answering directly, the state tick) leave
// in the order of their numbers.

#include <neb/nbstreampacker.h>
#include <shared/tql_shared_export.h>

#include <QVector>

#include <atomic>
#include <mutex>

class NBIODevice;

class TQL_SHARED_EXPORT TQStreamTCP : public NBStreamPacker
{
public:
    static constexpr quint16 Magic = 0xFED0;
    static constexpr int HeaderSize = 10;

    // Binds the device when one is given; the key comes from the stream
    // pass phrase setting (NBPassPhrases::streamPhrase()).
    explicit TQStreamTCP(NBIODevice *device = nullptr);
    ~TQStreamTCP() override;

    // Frames and sends one payload; an empty payload is not sent and does
    // not move the counter. False when the packer refused the frame.
    bool send(const NBByteArray &payload);
    // Frames the payloads in order and sends them gathered (the packer's
    // sendAll): the same frames as send() of each. Empty payloads are
    // skipped. False when the packer refused any.
    bool sendAll(const QVector<NBByteArray> &payloads);
    // send() unless another thread is sending on this stream right now:
    // then nothing is framed, the counter stays, and the result is false,
    // so the caller can hand the payload to that thread's queue instead of
    // waiting for it. True when the stream took the payload (sent, or
    // refused as send() refuses it).
    bool trySend(const NBByteArray &payload);

    // The packer's hook for each unpacked frame: checks it and raises
    // "packetReceivedTQ".
    void packetReceived(const NBByteArray &frame) override;

    // Read and written by the owners directly (see the class comment).
    std::atomic<quint32> streamId{0};
    std::atomic<quint32> lastSequence{0};
    std::atomic<quint32> sendCounter{0};
    std::atomic<quint32> lastReceivedId{0};
    std::atomic<bool> strict{false};
    std::atomic<bool> error{false};

private:
    // The frame of one payload; moves the send counter. Under sendLock.
    NBByteArray frameOf(const NBByteArray &payload);
    // The same in `frame`, kept between sends so that a small packet costs
    // no allocation; valid until the next call.
    const NBByteArray &framed(const NBByteArray &payload);
    void writeFrame(const NBByteArray &payload, char *to);
    NBByteArray frame;  // under sendLock

    // Held from numbering a frame until it is written; taken before the
    // packer's own locks.
    std::mutex sendLock;
};
