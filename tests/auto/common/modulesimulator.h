#pragma once
// RS-485 modules of the three families (dry contacts D0 C0, relays E0 A0,
// room sensors 20 5E) on one line, at the far end of a PtyPair. Requests
// are 9 bytes (H1 H2 address code d0 d1 d2 d3 EF); dry-contact and relay
// modules answer with 9 bytes, room sensors with 13 (eight data bytes).
// Frames are written here from the wire layout, not with the code under
// test.
//
// Each module answers requests to its address (and 255 for the address
// commands):
//   every family  22 -> 23 (own address in byte 2); 25 to 255 with four
//                 equal data bytes -> takes that address, 23
//   dry contacts  10 -> 11 (groups offered, in use, pins); 1B g -> 1C g
//                 value (high byte first); group events 31 g e value on
//                 the test's request (groupEvent)
//   relays        10 -> 11 (relay count); 20 relay|0x80+group action ms:
//                 switches (no answer; action 2 leaves the relay off);
//                 17 r -> 18 r state (r = 255: one answer per relay)
//   room sensors  10 -> 11 status (flags, H, T x 10 low byte first, CO2,
//                 L); 18 / 19 -> 1A set temperature (x 10, high byte
//                 first); 1E / 1F -> 20 display; 36 -> 37
// Bytes before a header and frames without their EF are skipped.
//
// Threads: the line's read thread parses and answers; the test's thread
// sets up modules and reads their state. m_mutex guards the modules.

#include "linesimulator.h"

#include <QMutex>
#include <QVector>

#include <array>

class ModuleSimulator : public LineSimulator
{
public:
    enum Family { Contacts, Relays, RoomSensors };
    static constexpr int RequestSize = 9;
    static constexpr int RelayCount = 8;
    static constexpr int GroupCount = 16;

    struct Module
    {
        Family family = Relays;
        quint8 address = 1;
        // Relays: the state of each output and the groups each is in.
        std::array<bool, RelayCount> relays{};
        std::array<quint16, RelayCount> relayGroups{};
        // Dry contacts: each group's state value.
        std::array<quint16, GroupCount> groupStates{};
        quint8 groupsInUse = 0;
        quint8 pins = 16;
        // Room sensors: the status answer and the settings.
        qint8 statusFlags = 7;
        quint8 humidity = 45;
        qint16 temperatureTenths = -246;
        quint16 co2 = 800;
        quint16 light = 100;
        qint16 setTemperatureTenths = 210;
        quint8 displayOn = 1;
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
                for (Module &m : m_modules)
                    answer(m, request, &answers);
            }
            for (const QByteArray &a : answers)
                send(a);
        }
    }

private:
    static Family familyOf(const QByteArray &request)
    {
        const quint8 h = quint8(request.at(0));
        return h == 0xD0 ? Contacts : h == 0xE0 ? Relays : RoomSensors;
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
        if (code == 0x10) {
            out->append(frame(Contacts, m.address, 0x11, bytesOf({GroupCount, m.groupsInUse, m.pins})));
        } else if (code == 0x1B && d[0] < GroupCount) {
            const quint16 v = m.groupStates[d[0]];
            out->append(frame(Contacts, m.address, 0x1C, bytesOf({d[0], v >> 8, v & 0xFF})));
        }
    }

    static void relays(Module &m, quint8 code, const quint8 *d, QVector<QByteArray> *out)
    {
        const auto state = [&](int r) {
            return frame(Relays, m.address, 0x18, bytesOf({r, m.relays[std::size_t(r)] ? 1 : 0}));
        };
        if (code == 0x10) {
            out->append(frame(Relays, m.address, 0x11, QByteArray(1, char(RelayCount))));
        } else if (code == 0x17) {
            if (d[0] == 0xFF) {
                for (int r = 0; r < RelayCount; ++r)
                    out->append(state(r));
            } else if (d[0] < RelayCount) {
                out->append(state(d[0]));
            }
        } else if (code == 0x20) {
            const bool on = d[1] == 1;  // 2: on, then off again after the delay
            if (d[0] & 0x80) {
                const quint16 bit = quint16(1u << (d[0] & 0x0F));
                for (int r = 0; r < RelayCount; ++r)
                    if (m.relayGroups[std::size_t(r)] & bit)
                        m.relays[std::size_t(r)] = on;
            } else if (d[0] < RelayCount) {
                m.relays[d[0]] = on;
            }
        }
    }

    static void roomSensor(Module &m, quint8 code, const quint8 *d, QVector<QByteArray> *out)
    {
        switch (code) {
        case 0x10:
            out->append(statusAnswer(m));
            break;
        case 0x18:
            m.setTemperatureTenths = qint16(quint16(d[0] << 8 | d[1]));
            Q_FALLTHROUGH();
        case 0x19: {
            const quint16 t = quint16(m.setTemperatureTenths);
            out->append(frame(RoomSensors, m.address, 0x1A, bytesOf({t >> 8, t & 0xFF})));
            break;
        }
        case 0x1E:
            m.displayOn = d[0];
            Q_FALLTHROUGH();
        case 0x1F:
            out->append(frame(RoomSensors, m.address, 0x20, QByteArray(1, char(m.displayOn))));
            break;
        case 0x36:
            m.timeOfDayMs = quint32(d[0]) | quint32(d[1]) << 8 | quint32(d[2]) << 16 | quint32(d[3]) << 24;
            out->append(frame(RoomSensors, m.address, 0x37));
            break;
        default:
            break;
        }
    }

    mutable QMutex m_mutex;
    QVector<Module> m_modules;
};
