#pragma once
// Frames over a byte stream, with authenticated encryption and a session
// per connection.
//
// send(frame) encrypts one frame and writes it, delimited, to the bound
// device; the packer at the other end delivers exactly that frame,
// decrypted, to packetReceived() on the thread that read it. Layout,
// handshake and limits: docs/transport.md.
//
// Session: when a connection starts, each end sends a hello with a fresh
// random value, authenticated with the shared key; the keys of the frames
// are derived from the shared key and both random values, and frames are
// numbered. So a frame recorded on one connection does not decrypt on
// another, and a replayed, reordered or altered frame is refused. Frames
// sent before the peer's hello arrived wait (bounded) and leave once it
// has.
//
// Devices: assignDevice() binds devices (several may be bound, e.g. a TCP
// client and a relay client): their "dataReceived" bytes are unpacked, and
// a device's "connected" event starts a new session on it (its hello goes
// out at once) while "disconnected" drops the session. Frames go to the
// device that connected last, else to the first bound device. With no
// device bound the packed bytes are raised as the event "sendRequest"
// (NBByteArray data) for the owner to write, and the owner feeds what it
// reads to received().
//
// Errors: a hello under another key, a frame that does not authenticate,
// a counter out of turn or a length over maximumFrameSize() drop the
// buffered bytes, log one line and raise "streamError" (NBString message);
// the session then ignores input until clear() or the next connection. The
// length prefix is checked before anything is kept for the frame.
//
// Key switch: once per session, after a key exchange the owners run over
// the stream (an identity proof, say), switchKeys() makes both directions
// use keys derived from the shared key, both hello values and the
// exchange's secret. A frame of length 0, which send() never makes, marks
// the switch: the frames an end sends after its marker use its new key,
// and the receiver takes the new key at the marker. Until the marker an end
// reads the old keys, so frames in flight either way stay readable. A
// marker the receiving owner did not arm (by its own switchKeys(), at the
// latest while handling the frames that came before the marker) is an
// error like the others. Whoever knows only the shared key (the built-in
// pass phrase, say) cannot read or forge the frames after the switch.
//
// Input budget: packers that serve many peers (a server's sessions) may
// share one NBByteBudget for what they hold of frames not yet complete;
// input that would pass it is an error like the others, so the peers
// together hold no more than the budget.
//
// Events: "packetReceived" (NBByteArray data) from the default hook,
// "sendRequest" (NBByteArray data), "streamError" (NBString message).
// Handler: "received" (NBByteArray data) takes raw bytes.
//
// Threads: send() may be called from any thread, one frame at a time in
// counter order (it locks); received() from one reading thread at a time.
// "sendRequest" handlers run under the send lock (and, when a hello answers
// the peer's, the receive lock): they write and return, calling neither
// send() nor clear().

#include "nbbytearray.h"
#include "nbobject.h"
#include "nbstring.h"
#include <neb/neb_export.h>

#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class NBByteBudget;
class NBIODevice;

class NEB_EXPORT NBStreamPacker : public NBObject
{
public:
    static constexpr int DefaultMaximumFrameSize = 64 * 1024 * 1024;
    // Bytes a frame adds on the stream: length, counter, tag.
    static constexpr int FrameOverhead = 4 + 8 + 16;
    static constexpr int HelloSize = 4 + 1 + 32 + 16;

    explicit NBStreamPacker(NBIODevice *device = nullptr);
    ~NBStreamPacker() override;

    // The shared key: 32 bytes are used as they are, anything else is
    // hashed to 32 bytes (NBCrypt::cipherKey). Starts a new session.
    void setCryptKey(const QByteArray &key);
    QByteArray cryptKey() const;

    void setMaximumFrameSize(int bytes);
    int maximumFrameSize() const;
    // A tighter bound for received frames alone (what a peer that has not
    // identified itself may send, say); 0 lifts it. Frames sent keep the
    // maximum.
    void setInputFrameLimit(int bytes);
    int inputFrameLimit() const;
    // The shared bound on buffered input (null: none); it must outlive the
    // packer. Set before input arrives.
    void setInputBudget(NBByteBudget *budget);

    void assignDevice(NBIODevice *device);
    void removeDevice(NBIODevice *device);

    // Encrypts and writes one frame (queued until the session stands).
    // False when the frame is empty or too big, there is no key, the wait
    // queue is full or the write failed.
    bool send(const NBByteArray &frame);
    // Encrypts the frames in order and writes them gathered, a few hundred
    // kilobytes per write instead of one write per frame: the same bytes
    // on the stream as send() of each. Empty and oversized frames are
    // skipped (logged). False when any frame was refused or a write failed.
    bool sendAll(const QVector<NBByteArray> &frames);

    // With no device bound, the packed bytes go to this writer instead of
    // the "sendRequest" event: an owner that writes every frame itself (a
    // server session) spares each frame the event tables' lock that every
    // object of the process shares. Called like a "sendRequest" handler;
    // set before the first frame, cleared with an empty function.
    using Writer = std::function<bool(const QByteArray &bytes)>;
    void setWriter(Writer writer);
    // Raw bytes read from the connection.
    void received(const NBByteArray &bytes);
    // Forgets the session: partial input, queued frames, keys, counters.
    void clear();

    // The peer's hello has arrived and frames flow both ways.
    bool isEstablished() const;
    // The hello values of this session, ours and the peer's (32 bytes
    // each); false (and both left alone) before the peer's hello came.
    bool sessionRandoms(QByteArray *own, QByteArray *peer) const;
    // Sends the marker and switches to keys that `secret` (32 bytes or
    // more, a key exchange's result) enters (see "Key switch"). False when
    // the session is not established, has failed or switched already, or
    // the marker could not be written. Any thread, also a handler of
    // packetReceived().
    bool switchKeys(const QByteArray &secret);
    // Our side has switched (its marker is out).
    bool keysSwitched() const;
    bool hasFailed() const;

    // Called for each complete, authenticated frame on the reading thread;
    // the default raises "packetReceived".
    virtual void packetReceived(const NBByteArray &frame);

private:
    struct Bound;
    struct Session;

    void deviceConnected(NBIODevice *device);
    void deviceDisconnected(NBIODevice *device);
    // With m_sendMutex held:
    // The bound device frames go to (none: the writer or "sendRequest").
    NBIODevice *targetLocked() const;
    bool writeLocked(const QByteArray &bytes);
    void sendHelloLocked();
    bool sendFrameLocked(const char *data, int size);
    // Appends the encrypted frame to `out`.
    void encryptFrameLocked(const char *data, int size, QByteArray &out);
    // Checks a frame for sending; false (logged) when it cannot go.
    bool sendable(const NBByteArray &frame) const;
    void resetLocked();
    QString failLocked(const QString &reason);

    mutable std::mutex m_recvMutex;  // receive buffer and receive side
    mutable std::mutex m_sendMutex;  // send side, keys, devices; taken after m_recvMutex
    std::unique_ptr<Session> m_session;
    QVector<Bound> m_devices;
    NBIODevice *m_active = nullptr;
    Writer m_writer;  // under m_sendMutex
    QByteArray m_key;
    std::atomic<int> m_maxFrame{DefaultMaximumFrameSize};
    std::atomic<int> m_inputLimit{0};
    NBByteBudget *m_budget = nullptr;      // under m_recvMutex
    std::atomic<quint64> m_generation{0};  // changes with every clear()
};
