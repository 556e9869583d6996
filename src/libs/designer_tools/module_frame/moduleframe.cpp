/*
 * Builds and recognises module frames from one table of family differences, info(). Requests go
 * through the byte overload of request(), which sets header and end byte, while the frame checks
 * and the watcher text patterns read the same table, so a changed row reaches all of them. No
 * state is kept between calls.
 */
#include "moduleframe.h"

#include <QStringList>

namespace ModuleFrame {

FamilyInfo info(Family family)
{
    // RoomSensors breaks out so that the last return also covers a value outside the enum.
    switch (family) {
    case Family::Contacts:
        return {0xD0, 0xC0, 9, "tvp"};
    case Family::Relays:
        return {0xE0, 0xA0, 9, "rep"};
    case Family::RoomSensors:
        break;
    }
    return {0x20, 0x5E, 13, "vmp"};
}

QByteArray request(Family family, quint8 address, quint8 code, quint8 d0, quint8 d1, quint8 d2, quint8 d3)
{
    const FamilyInfo f = info(family);
    // The casts are required: braces reject a narrowing quint8 to char conversion.
    const char bytes[RequestSize] = {char(f.header1), char(f.header2), char(address), char(code),   char(d0),
                                     char(d1),        char(d2),        char(d3),      char(EndByte)};
    return QByteArray(bytes, RequestSize);
}

QByteArray request(Family family, quint8 address, quint8 code, quint32 data)
{
    return request(family, address, code, quint8(data >> 24), quint8(data >> 16), quint8(data >> 8),
                   quint8(data));
}

QByteArray setAddressRequest(Family family, quint8 newAddress)
{
    return request(family, Broadcast, SetAddress, newAddress, newAddress, newAddress, newAddress);
}

QByteArray clearRequest(Family family, quint8 address)
{
    // ClearConfirmation is a quint32, which selects the 32-bit overload: contacts at address 5 get
    // D0 C0 05 16 C1 EA 5E 16 EF. A quint8 there would pick the byte overload and fill d0 only.
    return request(family, address, ClearCode, ClearConfirmation);
}

bool hasFrameBounds(Family family, const QByteArray &bytes)
{
    const FamilyInfo f = info(family);
    // The size test comes first because back() needs a non-empty array; three bytes also keep the
    // end byte apart from the header.
    return bytes.size() >= 3 && byteAt(bytes, 0) == f.header1 && byteAt(bytes, 1) == f.header2
           && quint8(bytes.back()) == EndByte;
}

bool isModuleFrame(Family family, const QByteArray &bytes)
{
    return bytes.size() == info(family).moduleFrameSize && hasFrameBounds(family, bytes);
}

quint8 lowByte(qint64 value)
{
    // Wraps modulo 256: 300 gives 44 and -1 gives 255.
    return quint8(quint64(value) & 0xFF);
}

namespace {

QString watcherFrame(Family family, quint8 code, int size, bool answer)
{
    const FamilyInfo f = info(family);
    QStringList bytes{QString::number(f.header1, 16), QString::number(f.header2, 16),
                      answer ? QStringLiteral("%0") : QStringLiteral("ff"), QString::number(code, 16)};
    // Zeros fill up to one short of size, leaving room for the end byte: a contacts request
    // becomes "d0 c0 ff 22 0 0 0 0 ef".
    while (bytes.size() < size - 1)
        bytes.append(QStringLiteral("0"));
    bytes.append(QStringLiteral("ef"));
    return bytes.join(QLatin1Char(' '));
}

}  // namespace

QString watcherRequest(Family family)
{
    return watcherFrame(family, AddressRequest, RequestSize, false);
}

QString watcherAnswer(Family family)
{
    return watcherFrame(family, PositiveAnswer, info(family).moduleFrameSize, true);
}

}  // namespace ModuleFrame
