#pragma once
// RS-485 modules of the three families (dry contacts D0 C0, relays E0 A0,
// room sensors 20 5E) on one line, at the far end of a PtyPair. Requests
// are 9 bytes (H1 H2 address code d0 d1 d2 d3 EF); dry-contact and relay
// modules answer with 9 bytes, room sensors with 13 (eight data bytes).
// Frames are written here from the wire layout, not with the code under
// test; 16-bit values of requests and answers are high byte first unless
// said otherwise.
//
// Each module answers requests to its address (and 255 for the address
// commands):
//   every family  22 -> 23 (own address in byte 2); 25 to 255 with four
//                 equal data bytes -> takes that address, 23
//   dry contacts  10 -> 11 (groups offered, in use, pins); 1B g -> 1C g
//                 value; 17 g p -> 13 g type p mask; 14 g type p mask ->
//                 stores the part, 15 g 0; 16 with the clear pattern ->
//                 clears the table, 23; 18 n value -> 23; 19 n -> 1A n
//                 value; 40 with the record pattern: records for a second,
//                 during which a press of a pin (pressPin) sends 41 pin;
//                 group events 31 g e value on the test's request
//                 (groupEvent)
//   relays        10 -> 11 (relay count); 12 r -> 13 r type mask; 14 r
//                 type mask -> stores, 15 r 0; 16 with the clear pattern ->
//                 clears types and groups, 23; 20 relay|0x80+group action
//                 ms: switches (no answer; action 2 leaves the relay off);
//                 17 r -> 18 r state (r = 255: one answer per relay)
//   room sensors  10 -> 11 status (flags, H, T x 10 low byte first, CO2,
//                 L low byte first); every setting's get and set -> its
//                 answer with the value (12/13 -> 14 brightness, 15/16 -> 17
//                 step, 18/19 -> 1A set temperature, 1B/1C -> 1D offset,
//                 1E/1F -> 20 display, 30/31 -> 32 CO2 raw, 33/34 -> 35 CO2
//                 scale); 36 -> 37 (keeps the time of day, low byte first)
// The clear (C1 EA 5E 16) and record (5E C0 D0 40) confirmation patterns
// are what the module firmware is taken to check; other data is refused.
// Bytes before a header and frames without their EF are skipped.
//
// A test may put an answer of its own in the model's place (scriptAnswer):
// the next request of that family and code gets those bytes instead (empty
// bytes: silence), once.
//
// Threads: the line's read thread parses and answers; the test's thread
// sets up modules and reads their state. m_mutex guards the modules and the
// scripted answers.

#include "linesimulator.h"
#include "testwait.h"

#include <QMutex>
#include <QVector>

#include <array>

class ModuleSimulator : public LineSimulator
{
public:
    enum Family { Contacts, Relays, RoomSensors };
    static constexpr int RequestSize = 9;
    static constexpr int RelayCount = 16;  // outputs a relay module may have
    static constexpr int GroupCount = 16;  // relay groups
    static constexpr int ContactGroups = 32;
    static constexpr int MaskParts = 8;
    static constexpr int ParameterCount = 5;
    // How long a module records after a record request.
    static constexpr qint64 RecordNs = 1000 * 1000 * 1000;
    static constexpr quint32 ClearPattern = 0xC1EA5E16;
    static constexpr quint32 RecordPattern = 0x5EC0D040;

    struct Module
    {
        Family family = Relays;
        quint8 address = 1;
        // Relays: the outputs, their state, type and groups.
        quint8 relayCount = 8;
        std::array<bool, RelayCount> relays{};
        std::array<quint8, RelayCount> relayTypes{};
        std::array<quint16, RelayCount> relayGroups{};
        // Dry contacts: the group table (type and mask parts of each
        // group), each group's state value, the parameters 1 to 5.
        quint8 groupsOffered = 16;
        quint8 groupsInUse = 0;
        quint8 pins = 16;
        std::array<quint16, ContactGroups> groupStates{};
        std::array<quint8, ContactGroups> groupTypes{};
        std::array<std::array<quint8, MaskParts>, ContactGroups> groupMasks{};
        std::array<quint16, ParameterCount + 1> parameters{};
        qint64 recordUntilNs = 0;
        // Room sensors: the status answer and the settings.
        qint8 statusFlags = 7;
        quint8 humidity = 45;
        qint16 temperatureTenths = -246;
        quint16 co2 = 800;
        quint16 light = 100;
        qint16 setTemperatureTenths = 210;
        qint16 stepTenths = 5;
        qint16 offsetTenths = 0;
        quint8 displayOn = 1;
        quint8 displayItems = 0x0F;
        quint16 displayChangeMs = 3000;
        quint8 brightIdle = 1;
        quint8 brightFull = 7;
        quint16 brightFadeMs = 3000;
        quint8 co2Raw = 1;
        quint16 co2Zero = 400;
        quint16 co2Full = 1400;
        quint32 timeOfDayMs = 0;
    };

    ModuleSimulator()
        : LineSimulator("modules")
    {}
    ~ModuleSimulator() override { close(); }

    // The header bytes and answer length of a family.
    static quint8 header1(Family f) { return f == Contacts ? 0xD0 : f == Relays ? 0xE0 : 0x20; }
    static quint8 header2(Family f) { return f == Contacts ? 0xC0 : f == Relays ? 0xA0 : 0x5E; }
    static int answerSize(Family f) { return f == RoomSensors ? 13 : 9; }

    // A module's frame: header, address, code, the data bytes (padded with
    // zeros to the family's length), EF.
    static QByteArray frame(Family f, quint8 address, quint8 code, const QByteArray &data = QByteArray())
    {
        QByteArray bytes;
        bytes.append(char(header1(f)));
        bytes.append(char(header2(f)));
        bytes.append(char(address));
        bytes.append(char(code));
        const int dataSize = answerSize(f) - 5;
        bytes.append(data.left(dataSize));
        bytes.append(QByteArray(dataSize - qMin(dataSize, data.size()), '\0'));
        bytes.append(char(0xEF));
        return bytes;
    }
    // The status answer of a room sensor.
    static QByteArray statusAnswer(const Module &m)
    {
        QByteArray d;
        d.append(char(m.statusFlags));
        d.append(char(m.humidity));
        d.append(char(quint16(m.temperatureTenths) & 0xFF));
        d.append(char(quint16(m.temperatureTenths) >> 8));
        d.append(char(m.co2 & 0xFF));
        d.append(char(m.co2 >> 8));
        d.append(char(m.light & 0xFF));
        d.append(char(m.light >> 8));
        return frame(RoomSensors, m.address, 0x11, d);
    }

    int addModule(const Module &module)
    {
        QMutexLocker lock(&m_mutex);
        m_modules.append(module);
        return m_modules.size() - 1;
    }
    Module module(int index) const
    {
        QMutexLocker lock(&m_mutex);
        return m_modules.value(index);
    }
    void setModule(int index, const Module &module)
    {
        QMutexLocker lock(&m_mutex);
        if (index >= 0 && index < m_modules.size())
            m_modules[index] = module;
    }
    // A dry-contact module reports an event of a group (31 g e value).
    bool groupEvent(int index, quint8 group, quint8 event, quint16 value)
    {
        const Module m = module(index);
        return sendUnasked(
            frame(Contacts, m.address, 0x31, bytesOf({group, event, value >> 8, value & 0xFF})));
    }
    // A pin of a recording dry-contact module is pressed: it reports 41
    // pin. False (nothing sent) when the module is not recording.
    bool pressPin(int index, quint8 pin)
    {
        const Module m = module(index);
        if (steadyNs() >= m.recordUntilNs)
            return false;
        return sendUnasked(frame(Contacts, m.address, 0x41, bytesOf({pin})));
    }
    bool isRecording(int index) const { return steadyNs() < module(index).recordUntilNs; }

    // The next request of that family and code is answered with these
    // bytes (none: no answer) instead of the model's answer.
    void scriptAnswer(Family f, quint8 code, const QByteArray &answer)
    {
        QMutexLocker lock(&m_mutex);
        m_scripted.append({f, code, answer});
    }

    // The received frames of one family with that code, in order.
    QVector<QByteArray> requests(Family f, int code = -1) const
    {
        QVector<QByteArray> out;
        for (const QByteArray &r : frames())
            if (quint8(r.at(0)) == header1(f) && (code < 0 || quint8(r.at(3)) == code))
                out.append(r);
        return out;
    }

protected:
    void handleInput() override
    {
        for (;;) {
            int start = -1;
            for (int i = 0; i + 1 < m_input.size() && start < 0; ++i)
                for (Family f : {Contacts, Relays, RoomSensors})
                    if (quint8(m_input.at(i)) == header1(f) && quint8(m_input.at(i + 1)) == header2(f))
                        start = i;
            if (start < 0) {
                // Keep a last byte: its second header byte may be on its way.
                m_input = m_input.right(1);
                return;
            }
            m_input.remove(0, start);
            if (m_input.size() < RequestSize)
                return;
            if (quint8(m_input.at(RequestSize - 1)) != 0xEF) {
                m_input.remove(0, 1);
                continue;
            }
            const QByteArray request = m_input.left(RequestSize);
            m_input.remove(0, RequestSize);
            logReceived(request);
            QVector<QByteArray> answers;
            {
                QMutexLocker lock(&m_mutex);
                if (!takeScripted(request, &answers))
                    for (Module &m : m_modules)
                        answer(m, request, &answers);
            }
            for (const QByteArray &a : answers)
                send(a);
        }
    }

private:
    struct Scripted
    {
        Family family;
        quint8 code;
        QByteArray answer;
    };

    static Family familyOf(const QByteArray &request)
    {
        const quint8 h = quint8(request.at(0));
        return h == 0xD0 ? Contacts : h == 0xE0 ? Relays : RoomSensors;
    }
    static quint16 be(quint8 high, quint8 low) { return quint16(high << 8 | low); }
    static quint32 pattern(const quint8 *d)
    {
        return quint32(d[0]) << 24 | quint32(d[1]) << 16 | quint32(d[2]) << 8 | d[3];
    }

    bool takeScripted(const QByteArray &request, QVector<QByteArray> *out)
    {
        for (int i = 0; i < m_scripted.size(); ++i) {
            const Scripted &s = m_scripted.at(i);
            if (s.family == familyOf(request) && s.code == quint8(request.at(3))) {
                if (!s.answer.isEmpty())
                    out->append(s.answer);
                m_scripted.removeAt(i);
                return true;
            }
        }
        return false;
    }

    void answer(Module &m, const QByteArray &request, QVector<QByteArray> *out)
    {
        const Family f = familyOf(request);
        if (f != m.family)
            return;
        const quint8 address = quint8(request.at(2));
        const quint8 code = quint8(request.at(3));
        const quint8 d[4] = {quint8(request.at(4)), quint8(request.at(5)), quint8(request.at(6)),
                             quint8(request.at(7))};
        if (code == 0x25) {
            if (address == 0xFF && d[0] == d[1] && d[1] == d[2] && d[2] == d[3]) {
                m.address = d[0];
                out->append(frame(f, m.address, 0x23));
            }
            return;
        }
        if (address != m.address && !(address == 0xFF && code == 0x22))
            return;
        if (code == 0x22) {
            out->append(frame(f, m.address, 0x23));
            return;
        }
        switch (f) {
        case Contacts:
            contacts(m, code, d, out);
            break;
        case Relays:
            relays(m, code, d, out);
            break;
        case RoomSensors:
            roomSensor(m, code, d, out);
            break;
        }
    }

    static void contacts(Module &m, quint8 code, const quint8 *d, QVector<QByteArray> *out)
    {
        const auto put = [&](quint8 answerCode, std::initializer_list<int> data) {
            out->append(frame(Contacts, m.address, answerCode, bytesOf(data)));
        };
        const bool group = d[0] < ContactGroups && d[0] < m.groupsOffered;
        switch (code) {
        case 0x10:
            put(0x11, {m.groupsOffered, m.groupsInUse, m.pins});
            break;
        case 0x1B:
            if (group)
                put(0x1C, {d[0], m.groupStates[d[0]] >> 8, m.groupStates[d[0]] & 0xFF});
            break;
        case 0x17:
            if (group && d[1] < MaskParts)
                put(0x13, {d[0], m.groupTypes[d[0]], d[1], m.groupMasks[d[0]][d[1]]});
            break;
        case 0x14:
            if (group && d[2] < MaskParts) {
                m.groupTypes[d[0]] = d[1];
                m.groupMasks[d[0]][d[2]] = d[3];
                put(0x15, {d[0], 0});
            } else {
                put(0x15, {d[0], 1});
            }
            break;
        case 0x16:
            if (pattern(d) == ClearPattern) {
                m.groupTypes = {};
                m.groupMasks = {};
                put(0x23, {});
            } else {
                put(0x24, {});
            }
            break;
        case 0x18:
            if (d[0] >= 1 && d[0] <= ParameterCount) {
                m.parameters[d[0]] = be(d[1], d[2]);
                put(0x23, {});
            } else {
                put(0x24, {});
            }
            break;
        case 0x19:
            if (d[0] >= 1 && d[0] <= ParameterCount)
                put(0x1A, {d[0], m.parameters[d[0]] >> 8, m.parameters[d[0]] & 0xFF});
            break;
        case 0x40:
            if (pattern(d) == RecordPattern)
                m.recordUntilNs = steadyNs() + RecordNs;
            break;
        default:
            break;
        }
    }

    static void relays(Module &m, quint8 code, const quint8 *d, QVector<QByteArray> *out)
    {
        const int count = qMin(int(m.relayCount), RelayCount);
        const auto put = [&](quint8 answerCode, std::initializer_list<int> data) {
            out->append(frame(Relays, m.address, answerCode, bytesOf(data)));
        };
        const auto state = [&](int r) { put(0x18, {r, m.relays[std::size_t(r)] ? 1 : 0}); };
        switch (code) {
        case 0x10:
            put(0x11, {m.relayCount});
            break;
        case 0x12:
            if (d[0] < count)
                put(0x13, {d[0], m.relayTypes[d[0]], m.relayGroups[d[0]] >> 8, m.relayGroups[d[0]] & 0xFF});
            break;
        case 0x14:
            if (d[0] < count && d[1] <= 2) {
                m.relayTypes[d[0]] = d[1];
                m.relayGroups[d[0]] = be(d[2], d[3]);
                put(0x15, {d[0], 0});
            } else {
                put(0x15, {d[0], 1});
            }
            break;
        case 0x16:
            if (pattern(d) == ClearPattern) {
                m.relayTypes = {};
                m.relayGroups = {};
                put(0x23, {});
            } else {
                put(0x24, {});
            }
            break;
        case 0x17:
            if (d[0] == 0xFF) {
                for (int r = 0; r < count; ++r)
                    state(r);
            } else if (d[0] < count) {
                state(d[0]);
            }
            break;
        case 0x20: {
            const bool on = d[1] == 1;  // 2: on, then off again after the delay
            if (d[0] & 0x80) {
                const quint16 bit = quint16(1u << (d[0] & 0x0F));
                for (int r = 0; r < count; ++r)
                    if (m.relayGroups[std::size_t(r)] & bit)
                        m.relays[std::size_t(r)] = on;
            } else if (d[0] < count) {
                m.relays[d[0]] = on;
            }
            break;
        }
        default:
            break;
        }
    }

    static void roomSensor(Module &m, quint8 code, const quint8 *d, QVector<QByteArray> *out)
    {
        const auto put = [&](quint8 answerCode, std::initializer_list<int> data) {
            out->append(frame(RoomSensors, m.address, answerCode, bytesOf(data)));
        };
        const auto tenths = [&](quint8 answerCode, qint16 value) {
            put(answerCode, {quint16(value) >> 8, quint16(value) & 0xFF});
        };
        switch (code) {
        case 0x10:
            out->append(statusAnswer(m));
            break;
        case 0x12:
            m.brightIdle = d[0];
            m.brightFull = d[1];
            m.brightFadeMs = be(d[2], d[3]);
            Q_FALLTHROUGH();
        case 0x13:
            put(0x14, {m.brightIdle, m.brightFull, m.brightFadeMs >> 8, m.brightFadeMs & 0xFF});
            break;
        case 0x15:
            m.stepTenths = qint16(be(d[0], d[1]));
            Q_FALLTHROUGH();
        case 0x16:
            tenths(0x17, m.stepTenths);
            break;
        case 0x18:
            m.setTemperatureTenths = qint16(be(d[0], d[1]));
            Q_FALLTHROUGH();
        case 0x19:
            tenths(0x1A, m.setTemperatureTenths);
            break;
        case 0x1B:
            m.offsetTenths = qint16(be(d[0], d[1]));
            Q_FALLTHROUGH();
        case 0x1C:
            tenths(0x1D, m.offsetTenths);
            break;
        case 0x1E:
            m.displayOn = d[0];
            m.displayItems = d[1];
            m.displayChangeMs = be(d[2], d[3]);
            Q_FALLTHROUGH();
        case 0x1F:
            put(0x20, {m.displayOn, m.displayItems, m.displayChangeMs >> 8, m.displayChangeMs & 0xFF});
            break;
        case 0x30:
            m.co2Raw = d[0];
            Q_FALLTHROUGH();
        case 0x31:
            put(0x32, {m.co2Raw});
            break;
        case 0x33:
            m.co2Zero = be(d[0], d[1]);
            m.co2Full = be(d[2], d[3]);
            Q_FALLTHROUGH();
        case 0x34:
            put(0x35, {m.co2Zero >> 8, m.co2Zero & 0xFF, m.co2Full >> 8, m.co2Full & 0xFF});
            break;
        case 0x36:
            m.timeOfDayMs = quint32(d[0]) | quint32(d[1]) << 8 | quint32(d[2]) << 16 | quint32(d[3]) << 24;
            put(0x37, {});
            break;
        default:
            break;
        }
    }

    mutable QMutex m_mutex;
    QVector<Module> m_modules;
    QVector<Scripted> m_scripted;
};
