#pragma once
// Modbus RTU framing as the serial-line standard gives it: slave address,
// function, data, CRC-16/MODBUS (reflected polynomial 0xA001, initial value
// 0xFFFF) low byte first; multi-byte fields high byte first.
//
// The CRC runs through a table built once, one lookup per byte. Replies are
// judged by their first three bytes and their length before any CRC is
// computed, since a receive window is offered again after every byte.

#include <QByteArray>

#include <array>

namespace ModbusRtu {

// The CRC of the bytes.
quint16 crc(const char *data, int size);
inline quint16 crc(const QByteArray &bytes)
{
    return crc(bytes.constData(), bytes.size());
}
// Appends the CRC of the bytes, low byte first.
void appendCrc(QByteArray &bytes);

// The length a reply must have, from its first three bytes: 5 for an
// exception reply (bit 7 of the function set), else the byte count at
// byte 2 plus 5; 0 when fewer than three bytes are there.
int replyLength(const QByteArray &bytes);
// One complete reply with a correct CRC, no byte more or less.
bool isReply(const QByteArray &bytes);

// Requests, CRC included: a read of count items (functions 1 to 4 and any
// code at or below 4), a write of one 16-bit field (5, 6 and codes above 4
// but 15) and a write of up to eight coils in one data byte (15).
QByteArray readRequest(quint8 slave, quint8 function, quint16 address, quint16 count);
QByteArray writeRequest(quint8 slave, quint8 function, quint16 address, quint16 value);
QByteArray writeCoilsRequest(quint8 slave, quint16 address, quint16 count, quint8 states);

}  // namespace ModbusRtu
