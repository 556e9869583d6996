#pragma once
// A DALI gateway and its ballasts at the far end of a serial line (one end
// of a PtyPair), for the tests and benchmarks of the DALI plug-in and its
// designer. It speaks the 7-byte gateway frames
//     DA 71 <gateway> <type> <DALI address byte> <DALI data byte> EF
// and keeps per ballast what IEC 62386-102 gives a control gear: short
// address, DTR, actual, power-on, failure, min and max level, fade time and
// rate, 16 groups, 16 scenes, device type and the 24-bit random address
// with the initialise, compare, withdraw, program and verify rules.
//
// The gateway answers frames sent to its address or to 255:
//   0x12  forward frame, no answer
//   0x15  forward frame sent twice (configuration commands 32..143,
//         Initialise and Randomise take effect only this way)
//   0x13  query: answer da 71 gw 13 A <backward frame> ef, or
//         da 71 gw 14 A 00 ef when no ballast answered; several answers
//         at once reach the gateway as their bitwise OR
//   0x22  watcher request: answer da 71 gw 23 00 00 ef
//   0x25  da 71 .. 25 a a ef: the gateway takes the address a
// Bytes before a "DA 71" and frames without their EF are skipped.
//
// Faults on demand: lose the next answers, spoil the DTR read-back, send a
// frame nobody asked for. Every frame in and out is logged with the steady
// time (steadyNs) at which it was complete. With a baud rate the answers are
// paced as the line would carry them (70 bits a frame; a pty does not
// pace): a request takes the line for a frame time from when it arrived or
// the line was free, and its answer goes out one frame time after that.
//
// Threads: the line's read thread parses and answers frames (and sleeps
// there for the pacing); the test's thread configures ballasts and faults
// and reads the log. m_mutex guards the model and the log, never held while
// sleeping. Ownership: the simulator owns its line; close() (and the
// destructor) stops the read thread before anything goes.

#include "framelog.h"
#include "testwait.h"
#include <neb/nbserial.h>

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

class DaliSimulator
{
public:
    static constexpr int FrameSize = 7;
    static constexpr int FrameBits = 70;  // 7 bytes of 10 bits on the line
    static constexpr int NoAddress = -1;
    static constexpr quint8 Yes = 0xFF;
    static constexpr quint8 Mask = 0xFF;  // "no value", a scene the ballast is not in

    struct Ballast
    {
        int shortAddress = NoAddress;  // 0..63, or NoAddress
        quint8 dtr = 0;
        quint8 level = 0;
        quint8 powerOnLevel = 254;
        quint8 failureLevel = 254;
        quint8 minLevel = 1;
        quint8 maxLevel = 254;
        quint8 fadeTime = 0;
        quint8 fadeRate = 7;
        quint16 groups = 0;
        std::array<quint8, 16> scenes = filledScenes();
        quint8 deviceType = 6;  // LED module
        quint32 randomAddress = 0xFFFFFF;
        bool initialised = false;  // in the initialise state
        bool withdrawn = false;    // withdrawn from the compare process

        static std::array<quint8, 16> filledScenes()
        {
            std::array<quint8, 16> s;
            s.fill(Mask);
            return s;
        }
    };

    using Frame = FrameLog::Frame;

    explicit DaliSimulator(int gateway = 1, quint32 randomSeed = 62386)
        : m_gateway(quint8(gateway))
        , m_random(randomSeed)
    {}
    ~DaliSimulator() { close(); }
    DaliSimulator(const DaliSimulator &) = delete;
    DaliSimulator &operator=(const DaliSimulator &) = delete;

    // Opens the line and starts answering. baud > 0 paces the answers at
    // that rate; 0 answers at once.
    bool open(const QString &path, int baud = 0, QString *error = nullptr)
    {
        close();
        m_line = std::make_unique<NBSerial>(path);
        m_line->NBObject::setProperty(QStringLiteral("inSpeed"), baud > 0 ? baud : 115200);
        m_line->NBObject::setProperty(QStringLiteral("outSpeed"), baud > 0 ? baud : 115200);
        if (!m_line->open()) {
            if (error)
                *error = m_line->errorString();
            m_line.reset();
            return false;
        }
        m_frameNs = baud > 0 ? qint64(FrameBits) * 1000000000 / baud : 0;
        m_lineFreeNs = 0;
        m_line->connectEvent(QStringLiteral("dataReceived"),
                             [this](const QByteArray &bytes) { received(bytes); });
        m_line->startThreadedRead();
        return true;
    }
    void close()
    {
        if (!m_line)
            return;
        m_line->close();
        m_line.reset();
    }

    // ---- The bus --------------------------------------------------------
    int addBallast(const Ballast &ballast)
    {
        QMutexLocker lock(&m_mutex);
        m_ballasts.append(ballast);
        return m_ballasts.size() - 1;
    }
    // n ballasts at short addresses first, first + 1, ... (NoAddress: none),
    // each with its own random address.
    void addBallasts(int n, int first = NoAddress)
    {
        for (int i = 0; i < n; ++i) {
            Ballast b;
            b.shortAddress = first == NoAddress ? NoAddress : first + i;
            QMutexLocker lock(&m_mutex);
            b.randomAddress = freshRandom();
            m_ballasts.append(b);
        }
    }
    Ballast ballast(int index) const
    {
        QMutexLocker lock(&m_mutex);
        return m_ballasts.value(index);
    }
    void setBallast(int index, const Ballast &ballast)
    {
        QMutexLocker lock(&m_mutex);
        if (index >= 0 && index < m_ballasts.size())
            m_ballasts[index] = ballast;
    }
    QVector<Ballast> ballasts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ballasts;
    }
    void clearBallasts()
    {
        QMutexLocker lock(&m_mutex);
        m_ballasts.clear();
    }
    int gateway() const
    {
        QMutexLocker lock(&m_mutex);
        return m_gateway;
    }
    void setGateway(int gateway)
    {
        QMutexLocker lock(&m_mutex);
        m_gateway = quint8(gateway);
    }
    quint32 searchAddress() const
    {
        QMutexLocker lock(&m_mutex);
        return m_searchAddress;
    }

    // ---- Faults -----------------------------------------------------------
    // After `after` answers, the next n answers the gateway would send are
    // not sent.
    void loseAnswers(int n, int after = 0)
    {
        QMutexLocker lock(&m_mutex);
        m_answersToLose = n;
        m_answersBeforeLoss = after;
    }
    // Query content DTR answers a value other than the DTR.
    void spoilDtrReadBack(bool on)
    {
        QMutexLocker lock(&m_mutex);
        m_spoilDtr = on;
    }
    // Writes bytes nobody asked for (logged as sent).
    bool sendUnasked(const QByteArray &bytes) { return write(bytes); }

    // ---- The log -----------------------------------------------------------
    QVector<Frame> log() const { return m_log.all(); }
    // The frames received (or sent), in order.
    QVector<QByteArray> frames(bool received = true) const { return m_log.frames(received); }
    int receivedCount() const { return m_log.receivedCount(); }
    void clearLog() { m_log.clear(); }
    // Waits until the frame has been received; false on time-out.
    bool waitForFrame(const QByteArray &frame, int timeoutMs) const
    {
        return waitUntil([&] { return frames().contains(frame); }, timeoutMs);
    }

private:
    static constexpr int MaxInput = 4096;

    // ---- Frames ---------------------------------------------------------------
    void received(const QByteArray &bytes)
    {
        m_input += bytes;
        if (m_input.size() > MaxInput)
            m_input.remove(0, m_input.size() - MaxInput);
        for (;;) {
            const int start = m_input.indexOf("\xDA\x71");
            if (start < 0) {
                // Keep a last DA: its 71 may be on its way.
                m_input = m_input.endsWith('\xDA') ? QByteArray("\xDA") : QByteArray();
                return;
            }
            m_input.remove(0, start);
            if (m_input.size() < FrameSize)
                return;
            if (quint8(m_input.at(6)) != 0xEF) {
                m_input.remove(0, 1);
                continue;
            }
            const QByteArray frame = m_input.left(FrameSize);
            m_input.remove(0, FrameSize);
            handle(frame);
        }
    }

    void handle(const QByteArray &frame)
    {
        const qint64 now = steadyNs();
        QByteArray answer;
        {
            QMutexLocker lock(&m_mutex);
            m_log.add({now, true, frame});
            const quint8 gw = quint8(frame.at(2));
            const quint8 type = quint8(frame.at(3));
            const quint8 address = quint8(frame.at(4));
            const quint8 data = quint8(frame.at(5));
            if (gw != m_gateway && gw != 0xFF)
                return;
            switch (type) {
            case 0x12:
                forward(address, data, false);
                break;
            case 0x15:
                forward(address, data, true);
                break;
            case 0x13: {
                const QVector<quint8> answers = forward(address, data, false);
                quint8 backward = 0;
                for (quint8 a : answers)
                    backward |= a;
                answer =
                    makeFrame(answers.isEmpty() ? 0x14 : 0x13, address, answers.isEmpty() ? 0 : backward);
                break;
            }
            case 0x22:
                answer = makeFrame(0x23, 0, 0);
                break;
            case 0x25:
                if (address == data)
                    m_gateway = address;
                break;
            default:
                break;
            }
            if (!answer.isEmpty() && m_answersToLose > 0) {
                if (m_answersBeforeLoss > 0) {
                    --m_answersBeforeLoss;
                } else {
                    --m_answersToLose;
                    answer.clear();
                }
            }
        }
        // The line: the request as the line would have carried it, then the
        // answer.
        if (m_frameNs > 0) {
            const qint64 requestEnd = std::max(now, m_lineFreeNs) + m_frameNs;
            m_lineFreeNs = answer.isEmpty() ? requestEnd : requestEnd + m_frameNs;
            if (!answer.isEmpty())
                std::this_thread::sleep_until(
                    std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_lineFreeNs)));
        }
        if (!answer.isEmpty())
            write(answer);
    }

    QByteArray makeFrame(quint8 type, quint8 address, quint8 data) const
    {
        const char bytes[FrameSize] = {char(0xDA),    char(0x71), char(m_gateway), char(type),
                                       char(address), char(data), char(0xEF)};
        return QByteArray(bytes, FrameSize);
    }

    bool write(const QByteArray &bytes)
    {
        if (!m_line)
            return false;
        const bool ok = m_line->write(bytes) == bytes.size();
        m_log.add({steadyNs(), false, bytes});
        return ok;
    }

    // ---- The ballasts (m_mutex held) ---------------------------------------------
    // Delivers a forward frame; the answers of the ballasts that answered.
    QVector<quint8> forward(quint8 address, quint8 data, bool twice)
    {
        QVector<quint8> answers;
        if (address >= 0xA0 && address <= 0xDF) {
            if (address <= 0xBF && (address & 1))
                special((address - 0xA1) / 2, data, twice, &answers);
            return answers;
        }
        for (Ballast &b : m_ballasts) {
            if (!addressed(b, address))
                continue;
            if (!(address & 1)) {
                directArcPower(b, data);
                continue;
            }
            int answer = -1;
            command(b, data, twice, &answer);
            if (answer >= 0)
                answers.append(quint8(answer));
        }
        return answers;
    }

    static bool addressed(const Ballast &b, quint8 address)
    {
        if (address >= 0xFE)
            return true;
        if (address < 0x80)
            return b.shortAddress == (address >> 1);
        if (address < 0xA0)
            return b.groups & (1u << ((address >> 1) & 0x0F));
        return false;
    }

    static void directArcPower(Ballast &b, quint8 level)
    {
        if (level == Mask)
            return;
        b.level = level == 0 ? 0 : qBound(b.minLevel, level, b.maxLevel);
    }

    void command(Ballast &b, quint8 c, bool twice, int *answer)
    {
        // Configuration commands count only when received twice.
        if (c >= 32 && c <= 143 && !twice)
            return;
        if (c >= 16 && c <= 31) {
            directArcPower(b, b.scenes[c - 16]);
            return;
        }
        if (c >= 64 && c <= 79) {
            b.scenes[c - 64] = b.dtr;
            return;
        }
        if (c >= 80 && c <= 95) {
            b.scenes[c - 80] = Mask;
            return;
        }
        if (c >= 96 && c <= 111) {
            b.groups |= quint16(1u << (c - 96));
            return;
        }
        if (c >= 112 && c <= 127) {
            b.groups &= quint16(~(1u << (c - 112)));
            return;
        }
        if (c >= 176 && c <= 191) {
            *answer = b.scenes[c - 176];
            return;
        }
        switch (c) {
        case 0:
            b.level = 0;
            break;
        case 1:
        case 3:
            if (b.level > 0 && b.level < b.maxLevel)
                ++b.level;
            break;
        case 2:
        case 4:
            if (b.level > b.minLevel)
                --b.level;
            break;
        case 5:
            b.level = b.maxLevel;
            break;
        case 6:
            b.level = b.minLevel;
            break;
        case 7:
            b.level = b.level <= b.minLevel ? 0 : b.level - 1;
            break;
        case 8:
            b.level = b.level == 0 ? b.minLevel : std::min<int>(b.level + 1, b.maxLevel);
            break;
        case 33:
            b.dtr = b.level;
            break;
        case 42:
            b.maxLevel = std::max(b.dtr, b.minLevel);
            break;
        case 43:
            b.minLevel = std::min(std::max<quint8>(b.dtr, 1), b.maxLevel);
            break;
        case 44:
            b.failureLevel = b.dtr;
            break;
        case 45:
            b.powerOnLevel = b.dtr;
            break;
        case 46:
            b.fadeTime = std::min<quint8>(b.dtr, 15);
            break;
        case 47:
            b.fadeRate = qBound<quint8>(1, b.dtr, 15);
            break;
        case 128:
            setShortAddress(b, b.dtr);
            break;
        case 144:  // status: lamp on (bit 2), missing short address (bit 6)
            *answer = (b.level > 0 ? 0x04 : 0) | (b.shortAddress == NoAddress ? 0x40 : 0);
            break;
        case 145:  // control gear present
            *answer = Yes;
            break;
        case 147:  // lamp power on
            if (b.level > 0)
                *answer = Yes;
            break;
        case 150:  // missing short address
            if (b.shortAddress == NoAddress)
                *answer = Yes;
            break;
        case 152:
            *answer = m_spoilDtr ? quint8(b.dtr ^ 0x5A) : b.dtr;
            break;
        case 153:
            *answer = b.deviceType;
            break;
        case 160:
            *answer = b.level;
            break;
        case 161:
            *answer = b.maxLevel;
            break;
        case 162:
            *answer = b.minLevel;
            break;
        case 163:
            *answer = b.powerOnLevel;
            break;
        case 164:
            *answer = b.failureLevel;
            break;
        case 165:
            *answer = (b.fadeTime << 4) | b.fadeRate;
            break;
        case 192:
            *answer = b.groups & 0xFF;
            break;
        case 193:
            *answer = b.groups >> 8;
            break;
        case 194:
            *answer = (b.randomAddress >> 16) & 0xFF;
            break;
        case 195:
            *answer = (b.randomAddress >> 8) & 0xFF;
            break;
        case 196:
            *answer = b.randomAddress & 0xFF;
            break;
        default:
            break;
        }
    }

    // 0AAAAAA1 stores A, 0xFF deletes the short address; other values are
    // ignored.
    static void setShortAddress(Ballast &b, quint8 value)
    {
        if (value == Mask)
            b.shortAddress = NoAddress;
        else if ((value & 0x81) == 0x01)
            b.shortAddress = value >> 1;
    }

    void special(int v, quint8 data, bool twice, QVector<quint8> *answers)
    {
        const auto selected = [this](const Ballast &b) {
            return b.initialised && b.randomAddress == m_searchAddress;
        };
        switch (v) {
        case 0:  // Terminate
            for (Ballast &b : m_ballasts)
                b.initialised = false;
            break;
        case 1:  // DTR
            for (Ballast &b : m_ballasts)
                b.dtr = data;
            break;
        case 2:  // Initialise: 0 all, 0xFF those without a short address, 0AAAAAA1 that address
            if (!twice)
                break;
            for (Ballast &b : m_ballasts) {
                const bool hit = data == 0 || (data == Mask && b.shortAddress == NoAddress)
                                 || ((data & 0x81) == 0x01 && b.shortAddress == (data >> 1));
                if (hit) {
                    b.initialised = true;
                    b.withdrawn = false;
                }
            }
            break;
        case 3:  // Randomise
            if (!twice)
                break;
            for (Ballast &b : m_ballasts)
                if (b.initialised)
                    b.randomAddress = freshRandom();
            break;
        case 4:  // Compare
            for (const Ballast &b : m_ballasts)
                if (b.initialised && !b.withdrawn && b.randomAddress <= m_searchAddress)
                    answers->append(Yes);
            break;
        case 5:  // Withdraw
            for (Ballast &b : m_ballasts)
                if (selected(b))
                    b.withdrawn = true;
            break;
        case 8:
            m_searchAddress = (m_searchAddress & 0x00FFFF) | (quint32(data) << 16);
            break;
        case 9:
            m_searchAddress = (m_searchAddress & 0xFF00FF) | (quint32(data) << 8);
            break;
        case 10:
            m_searchAddress = (m_searchAddress & 0xFFFF00) | data;
            break;
        case 11:  // Program short address
            for (Ballast &b : m_ballasts)
                if (selected(b))
                    setShortAddress(b, data);
            break;
        case 12:  // Verify short address
            for (const Ballast &b : m_ballasts)
                if (b.initialised && (data & 0x81) == 0x01 && b.shortAddress == (data >> 1))
                    answers->append(Yes);
            break;
        case 13:  // Query short address
            for (const Ballast &b : m_ballasts)
                if (selected(b) && !b.withdrawn)
                    answers->append(b.shortAddress == NoAddress ? Mask : quint8(2 * b.shortAddress + 1));
            break;
        default:
            break;
        }
    }

    // A random address no other ballast has, so that every search can tell
    // the ballasts apart.
    quint32 freshRandom()
    {
        for (;;) {
            const quint32 r = m_random.bounded(0x1000000u);
            bool taken = false;
            for (const Ballast &b : m_ballasts)
                taken |= b.randomAddress == r;
            if (!taken)
                return r;
        }
    }

    mutable QMutex m_mutex;
    QVector<Ballast> m_ballasts;
    quint8 m_gateway;
    quint32 m_searchAddress = 0xFFFFFF;
    int m_answersToLose = 0;
    int m_answersBeforeLoss = 0;
    bool m_spoilDtr = false;
    QRandomGenerator m_random;
    FrameLog m_log;

    // Read thread only.
    QByteArray m_input;
    qint64 m_frameNs = 0;
    qint64 m_lineFreeNs = 0;

    std::unique_ptr<NBSerial> m_line;
};
