#pragma once
// The frame coding shared by the three RS-485 module families.
//
// Request (host to module), 9 bytes in every family:
//     H1 H2 <address> <code> d0 d1 d2 d3 EF
// Module frame (answers and frames a module sends on its own): the same
// first four bytes (byte 2 the sender's address, byte 3 the answer or event
// code), then the data bytes and EF: 9 bytes for dry contacts and relays,
// 13 for room sensors (eight data bytes). There is no checksum and no
// length field: a frame is known by its header, its length and its end byte.
//
// Address 255 reaches every module on the line. Bytes are unsigned
// everywhere: an address of 200 is 0xC8 on the wire and 200 when read back.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ModuleFrame {

enum class Family { Contacts, Relays, RoomSensors };

inline constexpr quint8 EndByte = 0xEF;
inline constexpr quint8 Broadcast = 0xFF;
inline constexpr int RequestSize = 9;

// Codes that mean the same in every family.
enum CommonCode : quint8 {
    AddressRequest = 0x22,  // also the ping when sent to a module's own address
    PositiveAnswer = 0x23,
    NegativeAnswer = 0x24,
    SetAddress = 0x25,  // always to 255, the new address in d0..d3
};

// The clear command of the dry-contact and relay families (the room-sensor
// family uses 0x16 for a query of its own) and the dry-contact record
// request. Both carry a four-byte confirmation pattern in d0..d3 that the
// module firmware checks before it acts. The patterns below were chosen
// here and are NOT verified against module firmware: check them on a real
// module before relying on the clear or record commands.
inline constexpr quint8 ClearCode = 0x16;
inline constexpr quint32 ClearConfirmation = 0xC1EA5E16;
inline constexpr quint8 RecordCode = 0x40;
inline constexpr quint32 RecordConfirmation = 0x5EC0D040;

struct FamilyInfo
{
    quint8 header1;
    quint8 header2;
    int moduleFrameSize;    // what the modules send, and receiveSize() of the packet plug-in
    const char *extension;  // the family's designer documents
};

FamilyInfo info(Family family);

// H1 H2 address code d0 d1 d2 d3 EF.
QByteArray request(Family family, quint8 address, quint8 code, quint8 d0 = 0, quint8 d1 = 0, quint8 d2 = 0,
                   quint8 d3 = 0);
// The four data bytes of a 32-bit pattern, high byte first.
QByteArray request(Family family, quint8 address, quint8 code, quint32 data);
// 0x25 to 255 with the new address in all four data bytes.
QByteArray setAddressRequest(Family family, quint8 newAddress);
QByteArray clearRequest(Family family, quint8 address);

// True when the bytes start with the family's header and end with EF, the
// test of the packet plug-ins (the server cuts the window to the frame
// length before). The windows check the exact length as well.
bool hasFrameBounds(Family family, const QByteArray &bytes);
bool isModuleFrame(Family family, const QByteArray &bytes);

// Byte i of the bytes as an unsigned value; 0 past the end.
inline quint8 byteAt(const QByteArray &bytes, int i)
{
    return i >= 0 && i < bytes.size() ? quint8(bytes.at(i)) : 0;
}
// 16-bit values: big-endian (high byte first) or little-endian.
inline quint16 be16(const QByteArray &bytes, int i)
{
    return quint16(byteAt(bytes, i) << 8 | byteAt(bytes, i + 1));
}
inline quint16 le16(const QByteArray &bytes, int i)
{
    return quint16(byteAt(bytes, i) | byteAt(bytes, i + 1) << 8);
}

// The low 8 bits of a value read as an integer (a real is cut towards 0 as
// QVariant converts it; a value that is no number gives 0).
quint8 lowByte(qint64 value);

// The device-watcher frames: hexadecimal bytes separated by blanks ("%0"
// for the address byte of the answer).
QString watcherRequest(Family family);
QString watcherAnswer(Family family);

}  // namespace ModuleFrame
