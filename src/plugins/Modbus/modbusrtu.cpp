/*
 * Builds Modbus RTU requests and checks the length and CRC of replies. The request functions share
 * head and appendWord for the fields and call appendCrc last, since the CRC covers all bytes
 * before it.
 */
#include "modbusrtu.h"

namespace ModbusRtu {

namespace {

std::array<quint16, 256> makeTable()
{
    // Each entry is the CRC step of one byte value, its eight bits shifted out lowest first; entry
    // 1 becomes 0xC0C1.
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 c = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        table[std::size_t(i)] = c;
    }
    return table;
}

void appendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

QByteArray head(quint8 slave, quint8 function, quint16 address)
{
    QByteArray bytes;
    // The longest request here, the coil write, takes 10 bytes.
    bytes.reserve(12);
    bytes.append(char(slave));
    bytes.append(char(function));
    appendWord(bytes, address);
    return bytes;
}

}  // namespace

quint16 crc(const char *data, int size)
{
    static const std::array<quint16, 256> table = makeTable();
    quint16 c = 0xFFFF;
    for (int i = 0; i < size; ++i)
        c = quint16((c >> 8) ^ table[(c ^ quint8(data[i])) & 0xFF]);
    return c;
}

void appendCrc(QByteArray &bytes)
{
    const quint16 c = crc(bytes);
    bytes.append(char(c & 0xFF));
    bytes.append(char(c >> 8));
}

int replyLength(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return 0;
    if (quint8(bytes.at(1)) & 0x80)
        return 5;
    // The 5 are slave, function, byte count and two CRC bytes; two registers carry 4 data bytes,
    // so 9 in all.
    return quint8(bytes.at(2)) + 5;
}

bool isReply(const QByteArray &bytes)
{
    // The minimum also keeps out an empty buffer, whose size would equal the 0 that replyLength
    // returns.
    if (bytes.size() < 5 || bytes.size() != replyLength(bytes))
        return false;
    const int n = bytes.size() - 2;
    // Stored bytes 37 4B read as 0x4B37.
    const quint16 stored = quint16(quint8(bytes.at(n)) | quint8(bytes.at(n + 1)) << 8);
    return crc(bytes.constData(), n) == stored;
}

QByteArray readRequest(quint8 slave, quint8 function, quint16 address, quint16 count)
{
    QByteArray bytes = head(slave, function, address);
    appendWord(bytes, count);
    appendCrc(bytes);
    return bytes;
}

QByteArray writeRequest(quint8 slave, quint8 function, quint16 address, quint16 value)
{
    QByteArray bytes = head(slave, function, address);
    appendWord(bytes, value);
    appendCrc(bytes);
    return bytes;
}

QByteArray writeCoilsRequest(quint8 slave, quint16 address, quint16 count, quint8 states)
{
    QByteArray bytes = head(slave, 15, address);
    appendWord(bytes, count);
    // The byte count is fixed at 1, so count must not exceed 8. Bit 0 of states is the coil at
    // address: 5 switches on the first and third coil.
    bytes.append(char(1));
    bytes.append(char(states));
    appendCrc(bytes);
    return bytes;
}

}  // namespace ModbusRtu
