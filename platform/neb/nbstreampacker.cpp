/*
 * Turns a byte stream into encrypted, numbered frames between two peers that share a key. Each
 * side first sends a hello with a random value; from both values come two keys, one per direction,
 * and frames sent earlier wait in the session until then. Outgoing frames pass from send() or
 * sendAll() through encryptFrameLocked() to writeLocked(); incoming bytes gather in received(),
 * which cuts, checks and opens frames and hands them out as events. The state of a connection sits
 * in one Session that resetLocked() replaces whole. Where both mutexes are needed, m_recvMutex is
 * taken before m_sendMutex.
 */
#include "nbstreampacker.h"

#include "nbbytebudget.h"
#include "nbcrypt.h"
#include "nbframecipher.h"
#include "nbiodevice.h"

#include <QDebug>
#include <QtEndian>

#include <sodium.h>

#include <cstring>
#include <limits>

namespace {

constexpr char kHelloMagic[4] = {'N', 'B', 'S', 'P'};
constexpr quint8 kVersion = 1;
constexpr int kRandomSize = 32;
constexpr int kHelloMacSize = 16;
// On the wire a frame is this header, the encrypted payload and the tag. That is 12 + 16 = 28
// bytes on top of the payload, so a payload of 100 bytes takes 128.
constexpr int kHeaderSize = 4 + 8;  // length, counter
constexpr int kTagSize = crypto_aead_chacha20poly1305_ietf_ABYTES;
static_assert(NBStreamPacker::FrameOverhead == kHeaderSize + kTagSize, "frame overhead");
static_assert(NBStreamPacker::HelloSize == 4 + 1 + kRandomSize + kHelloMacSize, "hello size");

// Frames waiting for the peer's hello: enough for what an owner sends
// right after connecting, bounded so a silent peer cannot make us hoard.
constexpr int kMaxPendingFrames = 4096;
constexpr qint64 kMaxPendingBytes = 64 * 1024 * 1024;

// Each use of the shared key hashes its own context string first, so a value made for one purpose
// cannot stand in for another. Both peers must use the same strings.
const QByteArray kHelloContext = QByteArrayLiteral("NBStreamPacker hello");
const QByteArray kKeyContext = QByteArrayLiteral("NBStreamPacker key");
const QByteArray kSwitchedKeyContext = QByteArrayLiteral("NBStreamPacker switched key");

QByteArray keyedHash(const QByteArray &key, const QByteArray &data, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<uchar *>(out.data()), size_t(size),
                       reinterpret_cast<const uchar *>(data.constData()), size_t(data.size()),
                       reinterpret_cast<const uchar *>(key.constData()), size_t(key.size()));
    return out;
}

// Proves knowledge of the key without sending it. `random` must point to at least kRandomSize
// bytes; the version is hashed too, so it cannot be changed on the way unnoticed.
QByteArray helloMac(const QByteArray &key, const char *random)
{
    return keyedHash(key, kHelloContext + char(kVersion) + QByteArray(random, kRandomSize), kHelloMacSize);
}

// Key of the frames that the owner of `from` sends to the owner of `to`.
QByteArray directionKey(const QByteArray &key, const QByteArray &from, const QByteArray &to)
{
    // The order of the two values separates the directions: A seals with hash(A + B) and B with
    // hash(B + A), while each opens with the other's. Both values have a fixed length, so the
    // joined bytes have one reading.
    return keyedHash(key, kKeyContext + from + to, crypto_aead_chacha20poly1305_ietf_KEYBYTES);
}

// Key of the frames from `from` to `to` after the key switch: the exchange's
// secret keys a hash that also takes the shared key and both hello values.
QByteArray switchedKey(const QByteArray &secret, const QByteArray &key, const QByteArray &from,
                       const QByteArray &to)
{
    const QByteArray secretKey = NBCrypt::hash(secret);
    return keyedHash(secretKey, kSwitchedKeyContext + key + from + to,
                     crypto_aead_chacha20poly1305_ietf_KEYBYTES);
}

// The counter fills the first 8 of the 12 bytes, little-endian, and the last 4 stay zero: counter
// 1 gives 01 followed by eleven zero bytes. A nonce must not come twice under one key, which holds
// because the counter grows with each frame.
void makeNonce(quint64 counter, uchar *nonce)
{
    std::memset(nonce, 0, crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
    qToLittleEndian(counter, nonce);
}

}  // namespace

// A device together with the event connections made on it, kept so that they can be undone when
// the device is removed or the packer is destroyed.
struct NBStreamPacker::Bound
{
    NBIODevice *device = nullptr;
    QVector<quint64> connections;
};

// Everything that belongs to one connection. resetLocked() puts a new object in its place, so a
// reference to it is valid only while the lock it was taken under is held.
struct NBStreamPacker::Session
{
    // Send side, under m_sendMutex.
    QByteArray ownRandom;
    QByteArray peerRandom;  // set with the keys, under both locks
    bool helloSent = false;
    bool sendSwitched = false;          // our marker is out
    NBIODevice *helloDevice = nullptr;  // the bound device the hello went to
    QByteArray sendKey;
    std::unique_ptr<NBFrameCipher> sealer;  // with sendKey
    // Number of the next frame. It goes on across a key switch and starts at 0 only with a new
    // session; the peer's recvCounter has to keep step.
    quint64 sendCounter = 0;
    QVector<NBByteArray> pending;
    qint64 pendingBytes = 0;
    // The bytes of one frame on their way out; kept between frames so that
    // a small frame costs no allocation.
    QByteArray out;
    // Receive side, under m_recvMutex (the keys are set under both).
    QByteArray buffer;
    // Set once a valid hello has come and both direction keys and ciphers exist.
    bool peerHello = false;
    QByteArray recvKey;
    std::unique_ptr<NBFrameCipher> opener;  // with recvKey
    quint64 recvCounter = 0;
    // The receive key after the peer's marker, armed by switchKeys().
    std::unique_ptr<NBFrameCipher> switchedOpener;
    bool recvSwitched = false;
    // Stays set until the session is replaced; received() drops input meanwhile.
    bool failed = false;
    qint64 charged = 0;  // of the input budget, for `buffer`
};

NBStreamPacker::NBStreamPacker(NBIODevice *device)
    : m_session(std::make_unique<Session>())
{
    if (sodium_init() < 0)
        qWarning("[NBStreamPacker::NBStreamPacker] Error: libsodium does not start");
    registerClass(QStringLiteral("NBStreamPacker"));
    registerEvent<NBByteArray>(QStringLiteral("packetReceived"), {QStringLiteral("data")});
    registerEvent<NBByteArray>(QStringLiteral("sendRequest"), {QStringLiteral("data")});
    registerEvent<NBString>(QStringLiteral("streamError"), {QStringLiteral("message")});
    // Lets an owner feed input by calling a handler, without a bound device.
    registerHandler(QStringLiteral("received"), [this](const NBByteArray &data) { received(data); },
                    {QStringLiteral("data")});
    if (device)
        assignDevice(device);
}

// Returns the session's share of the input budget, which other connections use too. The device
// list is swapped out under the lock but disconnected after it, since the device handlers take the
// same mutexes.
NBStreamPacker::~NBStreamPacker()
{
    {
        std::lock_guard<std::mutex> lock(m_recvMutex);
        if (m_budget)
            m_budget->give(m_session->charged);
        m_session->charged = 0;
    }
    QVector<Bound> devices;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        devices.swap(m_devices);
    }
    for (const Bound &b : qAsConst(devices))
        for (quint64 id : b.connections)
            NBObject::disconnectEvent(id);
    disconnectAll();
}

// An empty key removes the key, after which sending is refused. The session starts over because
// its direction keys came from the old key; frames still pending are dropped with it.
void NBStreamPacker::setCryptKey(const QByteArray &key)
{
    std::lock_guard<std::mutex> recvLock(m_recvMutex);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    m_key = key.isEmpty() ? QByteArray() : NBCrypt::cipherKey(key);
    resetLocked();
}

QByteArray NBStreamPacker::cryptKey() const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_key;
}

void NBStreamPacker::setMaximumFrameSize(int bytes)
{
    // The upper bound leaves room for the 28 bytes of overhead, so that the size of a whole frame
    // still fits an int. Zero and negative values become 1.
    m_maxFrame.store(qBound(1, bytes, std::numeric_limits<int>::max() - FrameOverhead - 1));
}

int NBStreamPacker::maximumFrameSize() const
{
    return m_maxFrame.load();
}

void NBStreamPacker::setInputFrameLimit(int bytes)
{
    // Zero, which negative values also become, means no limit apart from the maximum frame size.
    m_inputLimit.store(qMax(0, bytes));
}

int NBStreamPacker::inputFrameLimit() const
{
    return m_inputLimit.load();
}

// The old budget gets back what this session took from it. The new one is charged for the bytes
// already held when input next arrives, since `charged` restarts at 0. The packer does not own the
// budget, which has to outlive its use here.
void NBStreamPacker::setInputBudget(NBByteBudget *budget)
{
    std::lock_guard<std::mutex> lock(m_recvMutex);
    if (m_budget)
        m_budget->give(m_session->charged);
    m_session->charged = 0;
    m_budget = budget;
}

// ---- Devices ------------------------------------------------------------------

void NBStreamPacker::assignDevice(NBIODevice *device)
{
    if (!device)
        return;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        // A second binding of the same device would deliver its input twice.
        for (const Bound &b : qAsConst(m_devices))
            if (b.device == device)
                return;
    }
    Bound b;
    b.device = device;
    b.connections << device->connectEvent(QStringLiteral("dataReceived"),
                                          [this](const NBByteArray &data) { received(data); });
    // A device need not have these two events; without them the session starts at the first
    // sending or the first hello received.
    const QStringList events = device->eventNames();
    if (events.contains(QStringLiteral("connected")))
        b.connections << device->connectEvent(QStringLiteral("connected"),
                                              [this, device] { deviceConnected(device); });
    if (events.contains(QStringLiteral("disconnected")))
        b.connections << device->connectEvent(QStringLiteral("disconnected"),
                                              [this, device] { deviceDisconnected(device); });
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_devices.append(b);
}

// Takes the device out of the list under the lock and drops its event connections afterwards,
// outside it. The session itself is kept, except for its notes of this device.
void NBStreamPacker::removeDevice(NBIODevice *device)
{
    QVector<quint64> ids;
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        for (int i = 0; i < m_devices.size(); ++i) {
            if (m_devices.at(i).device == device) {
                ids = m_devices.at(i).connections;
                m_devices.remove(i);
                break;
            }
        }
        if (m_active == device)
            m_active = nullptr;
        // A device made later at the same address is another connection.
        if (m_session->helloDevice == device)
            m_session->helloDevice = nullptr;
    }
    for (quint64 id : qAsConst(ids))
        NBObject::disconnectEvent(id);
}

void NBStreamPacker::deviceConnected(NBIODevice *device)
{
    std::lock_guard<std::mutex> recvLock(m_recvMutex);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    // Set before the hello is sent, because targetLocked() prefers the active device and the hello
    // has to go out on this connection.
    m_active = device;
    // A new connection is a new session, whatever was left of the last. An
    // accepted socket, though, stood before its read thread announced it:
    // a session that already spoke on it goes on, where a new one would
    // send the peer a second hello in the middle of its frames.
    if (!m_session->helloSent || m_session->helloDevice != device)
        resetLocked();
    sendHelloLocked();
}

void NBStreamPacker::deviceDisconnected(NBIODevice *device)
{
    std::lock_guard<std::mutex> recvLock(m_recvMutex);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    // While one device is active, the end of another's connection must not tear down the running
    // session.
    if (m_active && m_active != device)
        return;
    m_active = nullptr;
    resetLocked();
}

// ---- Session ------------------------------------------------------------------

void NBStreamPacker::clear()
{
    std::lock_guard<std::mutex> recvLock(m_recvMutex);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    resetLocked();
}

// Needs both locks, as it replaces the send and the receive state together. Keys, counters,
// pending frames and half-received input all go.
void NBStreamPacker::resetLocked()
{
    if (m_budget && m_session)
        m_budget->give(m_session->charged);
    m_session = std::make_unique<Session>();
    // received() hands out frames without a lock and compares this number before each one, so it
    // notices a reset made by a handler in between.
    ++m_generation;
}

bool NBStreamPacker::isEstablished() const
{
    std::lock_guard<std::mutex> lock(m_recvMutex);
    return m_session->peerHello && !m_session->failed;
}

// Fills both values only when it returns true, which needs the peer's hello. The two peers see the
// same pair with the roles exchanged.
bool NBStreamPacker::sessionRandoms(QByteArray *own, QByteArray *peer) const
{
    std::lock_guard<std::mutex> recvLock(m_recvMutex);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    if (!m_session->peerHello)
        return false;
    *own = m_session->ownRandom;
    *peer = m_session->peerRandom;
    return true;
}

// Moves both directions to keys that also depend on `secret`, of at least 32 bytes. It works once
// per session and only after the hellos. Sending changes at once, right behind the marker;
// receiving changes when the peer's marker arrives, so frames the peer sealed earlier still open
// with the old key.
bool NBStreamPacker::switchKeys(const QByteArray &secret)
{
    std::lock_guard<std::mutex> recvLock(m_recvMutex);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    Session &s = *m_session;
    if (!s.peerHello || s.failed || s.sendSwitched || s.switchedOpener || s.recvSwitched
        || secret.size() < 32)
        return false;
    s.switchedOpener = std::make_unique<NBFrameCipher>(switchedKey(secret, m_key, s.peerRandom, s.ownRandom));
    // The marker goes under the old key; what follows it under the new.
    QByteArray &out = s.out;
    out.resize(0);
    // An empty frame is the marker. It cannot be mistaken for data, because sendable() refuses
    // empty frames.
    encryptFrameLocked(nullptr, 0, out);
    const bool written = writeLocked(out);
    s.sendKey = switchedKey(secret, m_key, s.ownRandom, s.peerRandom);
    s.sealer = std::make_unique<NBFrameCipher>(s.sendKey);
    s.sendSwitched = true;
    // The result tells only whether the marker was written; the send key has changed either way.
    return written;
}

bool NBStreamPacker::keysSwitched() const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_session->sendSwitched;
}

bool NBStreamPacker::hasFailed() const
{
    std::lock_guard<std::mutex> lock(m_recvMutex);
    return m_session->failed;
}

// Marks the session as failed, frees the input it held and passes the reason through, so that a
// caller can fail and set its error in one statement.
QString NBStreamPacker::failLocked(const QString &reason)
{
    m_session->failed = true;
    m_session->buffer.clear();
    m_session->buffer.squeeze();
    return reason;
}

// ---- Sending ------------------------------------------------------------------

void NBStreamPacker::setWriter(Writer writer)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_writer = std::move(writer);
}

// Prefers the device that last announced a connection, else takes the first bound one that is
// open. Null when there is neither.
NBIODevice *NBStreamPacker::targetLocked() const
{
    NBIODevice *device = m_active;
    for (int i = 0; !device && i < m_devices.size(); ++i)
        if (m_devices.at(i).device->isOpen())
            device = m_devices.at(i).device;
    return device;
}

// With no device bound, the bytes go to the writer, or as an event when there is none, which
// counts as written. Once a device is bound the writer is passed over. The writer runs under
// m_sendMutex and so must not call send(), which would lock it again.
bool NBStreamPacker::writeLocked(const QByteArray &bytes)
{
    if (m_devices.isEmpty()) {
        if (m_writer)
            return m_writer(bytes);
        raiseEvent(QStringLiteral("sendRequest"), NBByteArray(bytes));
        return true;
    }
    NBIODevice *device = targetLocked();
    if (!device)
        return false;  // nothing connected: no writing opens a device behind the owner's back
    return device->write(bytes) == bytes.size();
}

// Does nothing when the hello is out or no key is set, so every sending path can call it first.
void NBStreamPacker::sendHelloLocked()
{
    Session &s = *m_session;
    if (s.helloSent || m_key.isEmpty())
        return;
    // The value outlives a failed write: helloSent then stays false, and the next attempt sends
    // the same hello again.
    if (s.ownRandom.isEmpty())
        s.ownRandom = NBCrypt::generateRandomBuff(kRandomSize);
    QByteArray hello;
    hello.reserve(HelloSize);
    hello.append(kHelloMagic, 4);
    hello.append(char(kVersion));
    hello.append(s.ownRandom);
    hello.append(helloMac(m_key, s.ownRandom.constData()));
    s.helloDevice = targetLocked();
    s.helloSent = writeLocked(hello);
}

bool NBStreamPacker::sendFrameLocked(const char *data, int size)
{
    constexpr int KeptBytes = 64 * 1024;
    QByteArray &out = m_session->out;
    if (out.capacity() < 256)
        out.reserve(256);  // a reserved capacity survives the resize below
    out.resize(0);
    encryptFrameLocked(data, size, out);
    const bool written = writeLocked(out);
    if (out.capacity() > KeptBytes)
        out = QByteArray();  // a large frame's buffer is not kept
    return written;
}

// Appends one sealed frame to `out`, which lets sendAll() gather several in one buffer. A payload
// of 5 bytes adds 4 + 8 + 5 + 16 = 33. The session must have its sealer.
void NBStreamPacker::encryptFrameLocked(const char *data, int size, QByteArray &out)
{
    Session &s = *m_session;
    const int at = out.size();
    out.resize(at + kHeaderSize + size + kTagSize);
    auto *p = reinterpret_cast<uchar *>(out.data() + at);
    qToLittleEndian(quint32(size), p);
    qToLittleEndian(s.sendCounter, p + 4);
    uchar nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    makeNonce(s.sendCounter, nonce);
    // The header is passed in beside the payload; received() hands the same 12 bytes to the
    // opener.
    s.sealer->seal(p + kHeaderSize, reinterpret_cast<const uchar *>(data), size_t(size), p, kHeaderSize,
                   nonce);
    ++s.sendCounter;
}

bool NBStreamPacker::sendable(const NBByteArray &frame) const
{
    if (frame.isEmpty())
        return false;
    if (frame.size() > m_maxFrame.load()) {
        qWarning("[NBStreamPacker::send] Error: a frame of %d bytes exceeds the maximum of %d", frame.size(),
                 m_maxFrame.load());
        return false;
    }
    return true;
}

// One bad or dropped frame makes the result false but does not stop the others. The lock is held
// for the whole batch, so frames of other threads do not come between.
bool NBStreamPacker::sendAll(const QVector<NBByteArray> &frames)
{
    // Enough to fill a socket's send buffer in a few writes, small enough
    // that a batch of large frames is not held twice in memory.
    constexpr int kGatherBytes = 256 * 1024;
    bool allSent = true;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_key.isEmpty()) {
        qWarning("[NBStreamPacker::send] Error: no crypt key");
        return false;
    }
    sendHelloLocked();
    QByteArray out;
    for (const NBByteArray &frame : frames) {
        if (!sendable(frame)) {
            allSent = false;
            continue;
        }
        Session &s = *m_session;
        // No keys before the peer's hello, so the frame waits in plain form and received() seals
        // it later, in the order of sending.
        if (s.sendKey.isEmpty()) {
            if (s.pending.size() >= kMaxPendingFrames || s.pendingBytes + frame.size() > kMaxPendingBytes) {
                qWarning("[NBStreamPacker::send] Error: the peer has not answered; frame dropped");
                allSent = false;
                continue;
            }
            s.pending.append(frame);
            s.pendingBytes += frame.size();
            continue;
        }
        encryptFrameLocked(frame.constData(), frame.size(), out);
        if (out.size() >= kGatherBytes) {
            // The write stands before allSent in the condition, so that it happens even after an
            // earlier failure.
            allSent = writeLocked(out) && allSent;
            out.clear();
        }
    }
    if (!out.isEmpty())
        allSent = writeLocked(out) && allSent;
    return allSent;
}

// True means written, or queued while the peer's hello is still due; a queued frame is lost if the
// session is reset before that.
bool NBStreamPacker::send(const NBByteArray &frame)
{
    if (!sendable(frame))
        return false;
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_key.isEmpty()) {
        qWarning("[NBStreamPacker::send] Error: no crypt key");
        return false;
    }
    Session &s = *m_session;
    sendHelloLocked();
    if (!s.sendKey.isEmpty())
        return sendFrameLocked(frame.constData(), frame.size());
    if (s.pending.size() >= kMaxPendingFrames || s.pendingBytes + frame.size() > kMaxPendingBytes) {
        qWarning("[NBStreamPacker::send] Error: the peer has not answered; frame dropped");
        return false;
    }
    s.pending.append(frame);
    s.pendingBytes += frame.size();
    return true;
}

// ---- Receiving ----------------------------------------------------------------

void NBStreamPacker::received(const NBByteArray &bytes)
{
    // Rounds: a key switch marker that our owner has not armed yet ends a
    // round; the frames before it are handed out first, since handling them
    // may arm it (the answer to an identity request, say).
    bool first = true;
    bool atMarker = false;
    for (;;) {
        QVector<NBByteArray> frames;
        QString error;
        quint64 generation;
        {
            std::lock_guard<std::mutex> lock(m_recvMutex);
            Session &s = *m_session;
            // Empty input matters only in the first round; later rounds bring no new bytes and go
            // on with what the buffer still holds.
            if (s.failed || (first && bytes.isEmpty()))
                return;
            // The frames before the marker have been handled by now. If that did not lead to
            // switchKeys(), the following frames could not be opened, and the session fails.
            if (atMarker) {
                if (!s.switchedOpener) {
                    error = failLocked(QStringLiteral("the peer switched keys unasked"));
                } else {
                    s.opener = std::move(s.switchedOpener);
                    s.recvSwitched = true;
                }
                atMarker = false;
            }
            if (first)
                s.buffer.append(bytes);
            first = false;
            int pos = 0;
            const int limit = m_inputLimit.load();
            // The smaller bound counts: with a maximum of 1000, a limit of 200 gives 200 and a
            // limit of 0 gives 1000.
            const int maxFrame = limit > 0 ? qMin(limit, m_maxFrame.load()) : m_maxFrame.load();
            while (error.isEmpty()) {
                const int available = s.buffer.size() - pos;
                const char *p = s.buffer.constData() + pos;
                if (!s.peerHello) {
                    // Compares as many bytes as have come, up to 4, so a foreign peer is refused
                    // at its first wrong byte. "NB" alone passes and waits for the rest.
                    if (std::memcmp(p, kHelloMagic, size_t(qMin(available, 4))) != 0) {
                        error = failLocked(QStringLiteral("the peer does not speak this stream"));
                        break;
                    }
                    if (available < HelloSize)
                        break;
                    if (quint8(p[4]) != kVersion) {
                        error = failLocked(QStringLiteral("the peer speaks stream version %1, not %2")
                                               .arg(quint8(p[4]))
                                               .arg(kVersion));
                        break;
                    }
                    std::lock_guard<std::mutex> sendLock(m_sendMutex);
                    if (m_key.isEmpty()) {
                        error = failLocked(QStringLiteral("no crypt key"));
                        break;
                    }
                    const QByteArray mac = helloMac(m_key, p + 5);
                    if (sodium_memcmp(mac.constData(), p + 5 + kRandomSize, kHelloMacSize) != 0) {
                        error = failLocked(QStringLiteral("the peer uses another key"));
                        break;
                    }
                    const QByteArray peerRandom(p + 5, kRandomSize);
                    // Has to come before the comparison and the keys, since it creates our random
                    // value if we have not spoken yet. It also puts our hello ahead of the pending
                    // frames.
                    sendHelloLocked();
                    if (peerRandom == s.ownRandom) {
                        // Our own hello sent back: both directions would share a key.
                        error = failLocked(QStringLiteral("the peer reflected our hello"));
                        break;
                    }
                    s.peerRandom = peerRandom;
                    s.sendKey = directionKey(m_key, s.ownRandom, peerRandom);
                    s.recvKey = directionKey(m_key, peerRandom, s.ownRandom);
                    s.sealer = std::make_unique<NBFrameCipher>(s.sendKey);
                    s.opener = std::make_unique<NBFrameCipher>(s.recvKey);
                    s.peerHello = true;
                    // m_sendMutex is still held, so the waiting frames get the first counters,
                    // from 0 on, ahead of anything sent later.
                    for (const NBByteArray &f : qAsConst(s.pending))
                        sendFrameLocked(f.constData(), f.size());
                    s.pending.clear();
                    s.pendingBytes = 0;
                    pos += HelloSize;
                    continue;
                }
                if (available < kHeaderSize)
                    break;
                const quint32 length = qFromLittleEndian<quint32>(p);
                // Compared unsigned and before any use, so a huge length cannot turn negative or
                // cause an allocation.
                if (length > quint32(maxFrame)) {
                    error = failLocked(QStringLiteral("a frame of %1 bytes exceeds the maximum of %2")
                                           .arg(length)
                                           .arg(maxFrame));
                    break;
                }
                if (available < kHeaderSize + int(length) + kTagSize)
                    break;
                const quint64 counter = qFromLittleEndian<quint64>(p + 4);
                // The counter must be exactly the next one. After frames 0, 1 and 2 only 3 is
                // accepted; a second 2 or an early 4 ends the session.
                if (counter != s.recvCounter) {
                    error = failLocked(QStringLiteral("frame %1 came where frame %2 was due (replayed or "
                                                      "reordered)")
                                           .arg(counter)
                                           .arg(s.recvCounter));
                    break;
                }
                NBByteArray frame(int(length), Qt::Uninitialized);
                uchar nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
                makeNonce(counter, nonce);
                const auto *u = reinterpret_cast<const uchar *>(p);
                if (!s.opener->open(reinterpret_cast<uchar *>(frame.data()), u + kHeaderSize, length, u,
                                    kHeaderSize, nonce)) {
                    error = failLocked(QStringLiteral("frame %1 does not authenticate").arg(counter));
                    break;
                }
                // The marker counts as a frame as well, as it did for the sender, so the first
                // frame under the new key continues the numbering.
                ++s.recvCounter;
                pos += kHeaderSize + int(length) + kTagSize;
                if (length == 0) {
                    // The peer's key switch marker.
                    if (s.recvSwitched) {
                        error = failLocked(QStringLiteral("the peer switched keys twice"));
                        break;
                    }
                    // Our side has already called switchKeys(), so the new opener takes over at
                    // once and the loop goes on with the bytes behind the marker.
                    if (s.switchedOpener) {
                        s.opener = std::move(s.switchedOpener);
                        s.recvSwitched = true;
                        continue;
                    }
                    // Not armed yet: the marker is consumed, the frames so far are handed out, and
                    // the next round decides.
                    atMarker = true;
                    break;
                }
                frames.append(frame);
            }
            if (error.isEmpty() && pos > 0)
                s.buffer.remove(0, pos);
            // What waits for the rest of its frame is held on its own, never as
            // a share of the reader's buffer (whose room may be far larger).
            if (!s.buffer.isEmpty() && !s.buffer.isDetached())
                s.buffer = QByteArray(s.buffer.constData(), s.buffer.size());
            if (m_budget) {
                // What waits for the rest of its frame counts against the
                // budget all the peers share.
                const qint64 held = s.buffer.size();
                // Only the growth is taken. With 100 bytes charged and 300 held it asks for 200;
                // when 50 are held later, 250 go back. If the budget refuses, the session fails
                // and the 100 are returned.
                if (held > s.charged && !m_budget->take(held - s.charged)) {
                    error = failLocked(QStringLiteral("the input held for all connections is at its bound of "
                                                      "%1 bytes")
                                           .arg(m_budget->limit()));
                }
                if (s.failed || held <= s.charged) {
                    const qint64 keep = s.failed ? 0 : held;
                    m_budget->give(s.charged - keep);
                    s.charged = keep;
                } else {
                    s.charged = held;
                }
            }
            generation = m_generation.load();
        }
        // No lock is held here, so a handler may call send(), switchKeys() or clear(). Frames
        // completed before an error are still delivered, ahead of streamError.
        for (const NBByteArray &frame : qAsConst(frames)) {
            if (m_generation.load() != generation)
                return;  // cleared by a handler: the rest belongs to the old session
            packetReceived(frame);
        }
        if (!error.isEmpty()) {
            qWarning().noquote() << "[NBStreamPacker::received] Error:" << error
                                 << "- input dropped until the next connection";
            raiseEvent(QStringLiteral("streamError"), NBString(error));
            return;
        }
        if (!atMarker || m_generation.load() != generation)
            return;
    }
}

void NBStreamPacker::packetReceived(const NBByteArray &frame)
{
    raiseEvent(QStringLiteral("packetReceived"), frame);
}
