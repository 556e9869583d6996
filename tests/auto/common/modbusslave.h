#pragma once
// A Modbus RTU slave at the far end of a serial line (one end of a
// PtyPair): coils, discrete inputs, holding and input registers, answering
// functions 1 to 6, 15 and 16 as the serial-line standard gives them, with
// its own bitwise CRC-16/MODBUS (not the table of the code under test).
//
// Exceptions: 01 for a function it does not serve, 02 for an address range
// beyond its tables, 03 for a count out of range, and on demand 04 (slave
// device failure) for reads that start at an address the test names.
// Requests for another slave are taken off the line unanswered; a frame
// whose CRC is wrong is resynchronised past byte by byte. Reads of several
// registers answer with all of them; the test reads the tables back.
//
// With a baud rate the replies are paced as an RS-485 line would carry them
// (a pty does not pace): 11 bits a character, the request and the reply
// each followed by the 3.5-character silence that ends an RTU frame, so a
// reply goes out lineTimeNs() after its request came in.
//
// Threads: the line's read thread parses and answers (and sleeps there for
// the pacing); the test's thread sets and reads the tables. m_mutex guards
// them.

#include "linesimulator.h"

#include <QMutex>
#include <QSet>
#include <QVector>

#include <chrono>
#include <thread>

class ModbusSlave : public LineSimulator
{
public:
    static constexpr int TableSize = 1024;

    explicit ModbusSlave(quint8 slave = 1)
        : LineSimulator("modbus")
        , m_slave(slave)
        , m_coils(TableSize, false)
        , m_inputs(TableSize, false)
        , m_holding(TableSize, 0)
        , m_inputRegisters(TableSize, 0)
    {}
    ~ModbusSlave() override { close(); }

    static quint16 crc(const QByteArray &bytes)
    {
        quint16 c = 0xFFFF;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        }
        return c;
    }
    static QByteArray withCrc(QByteArray bytes)
    {
        const quint16 c = crc(bytes);
        bytes.append(char(c & 0xFF));
        bytes.append(char(c >> 8));
        return bytes;
    }
    // A reply to a read: slave, function, byte count, data, CRC.
    static QByteArray readReply(quint8 slave, quint8 function, const QByteArray &data)
    {
        QByteArray bytes = bytesOf({slave, function, int(data.size())});
        return withCrc(bytes + data);
    }
    static QByteArray exception(quint8 slave, quint8 function, quint8 code)
    {
        return withCrc(bytesOf({slave, function | 0x80, code}));
    }

    void setCoil(int a, bool on) { set(m_coils, a, on); }
    void setInput(int a, bool on) { set(m_inputs, a, on); }
    void setHolding(int a, quint16 v) { set(m_holding, a, v); }
    void setInputRegister(int a, quint16 v) { set(m_inputRegisters, a, v); }
    bool coil(int a) const { return get(m_coils, a); }
    quint16 holding(int a) const { return get(m_holding, a); }
    // The time a request of requestBytes and its reply of replyBytes take
    // on the line at baud, with their frame-ending silences.
    static qint64 lineTimeNs(int requestBytes, int replyBytes, int baud)
    {
        return qint64((requestBytes + replyBytes + 7) * 11) * 1000000000 / baud;
    }
    // 0: replies at once.
    void setPacing(int baud) { m_baud = baud; }

    // Reads starting at a answer with exception 04.
    void failAt(int a)
    {
        QMutexLocker lock(&m_mutex);
        m_failing.insert(a);
    }

protected:
    void handleInput() override
    {
        while (m_input.size() >= 8) {
            const quint8 function = quint8(m_input.at(1));
            int size = 8;
            if (function == 15 || function == 16)
                size = 9 + quint8(m_input.at(6));
            if (m_input.size() < size)
                return;
            const QByteArray request = m_input.left(size);
            const quint16 stored = quint16(quint8(request.at(size - 2)) | quint8(request.at(size - 1)) << 8);
            if (crc(request.left(size - 2)) != stored) {
                m_input.remove(0, 1);
                continue;
            }
            m_input.remove(0, size);
            logReceived(request);
            if (quint8(request.at(0)) != m_slave)
                continue;
            QByteArray reply;
            {
                QMutexLocker lock(&m_mutex);
                reply = answer(request);
            }
            if (m_baud > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(lineTimeNs(size, reply.size(), m_baud)));
            send(reply);
        }
    }

private:
    template <typename T>
    void set(QVector<T> &table, int a, T v)
    {
        QMutexLocker lock(&m_mutex);
        if (a >= 0 && a < table.size())
            table[a] = v;
    }
    template <typename T>
    T get(const QVector<T> &table, int a) const
    {
        QMutexLocker lock(&m_mutex);
        return table.value(a);
    }

    QByteArray answer(const QByteArray &r)
    {
        const quint8 function = quint8(r.at(1));
        const int address = quint8(r.at(2)) << 8 | quint8(r.at(3));
        const int word = quint8(r.at(4)) << 8 | quint8(r.at(5));
        const auto fail = [&](quint8 code) { return exception(m_slave, function, code); };
        switch (function) {
        case 1:
        case 2: {
            if (word < 1 || word > 2000)
                return fail(3);
            if (address + word > TableSize)
                return fail(2);
            if (m_failing.contains(address))
                return fail(4);
            const QVector<bool> &table = function == 1 ? m_coils : m_inputs;
            QByteArray data((word + 7) / 8, '\0');
            for (int i = 0; i < word; ++i)
                if (table.at(address + i))
                    data[i / 8] = char(quint8(data.at(i / 8)) | (1 << (i % 8)));
            return readReply(m_slave, function, data);
        }
        case 3:
        case 4: {
            if (word < 1 || word > 125)
                return fail(3);
            if (address + word > TableSize)
                return fail(2);
            if (m_failing.contains(address))
                return fail(4);
            const QVector<quint16> &table = function == 3 ? m_holding : m_inputRegisters;
            QByteArray data;
            for (int i = 0; i < word; ++i) {
                data.append(char(table.at(address + i) >> 8));
                data.append(char(table.at(address + i) & 0xFF));
            }
            return readReply(m_slave, function, data);
        }
        case 5:
            if (word != 0xFF00 && word != 0)
                return fail(3);
            if (address >= TableSize)
                return fail(2);
            m_coils[address] = word == 0xFF00;
            return r;
        case 6:
            if (address >= TableSize)
                return fail(2);
            m_holding[address] = quint16(word);
            return r;
        case 15:
        case 16: {
            const int bytes = quint8(r.at(6));
            const int need = function == 15 ? (word + 7) / 8 : word * 2;
            if (word < 1 || bytes != need)
                return fail(3);
            if (address + word > TableSize)
                return fail(2);
            for (int i = 0; i < word; ++i) {
                if (function == 15)
                    m_coils[address + i] = (quint8(r.at(7 + i / 8)) >> (i % 8)) & 1;
                else
                    m_holding[address + i] = quint16(quint8(r.at(7 + 2 * i)) << 8 | quint8(r.at(8 + 2 * i)));
            }
            return withCrc(r.left(6));
        }
        default:
            return fail(1);
        }
    }

    const quint8 m_slave;
    mutable QMutex m_mutex;
    QVector<bool> m_coils;
    QVector<bool> m_inputs;
    QVector<quint16> m_holding;
    QVector<quint16> m_inputRegisters;
    QSet<int> m_failing;
    std::atomic<int> m_baud{0};
};
