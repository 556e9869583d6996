// Modbus RTU replies from a serial line, as the server offers them to the
// Modbus packet plug-in: the whole receive window after every byte, with a
// read pending (sent just before) for the event offered; and requests built
// from command settings taken from the input. Replies are also judged by
// the slave simulator's own bitwise CRC, which must agree.
//
// Input: byte 0 the block's slave "id", byte 1 the function, bytes 2-3 the
// start address, byte 4 flags (bit 0 a device path, bit 1 an argument name,
// bit 2 a second pending read for another slave), the rest the bytes
// received.
#include "fuzzcommon.h"
#include <Modbus/modbuspluginpacket.h>
#include <common/modbusslave.h>

namespace {

bool wholeReply(const QByteArray &w)
{
    if (w.size() < 5)
        return false;
    const int length = (quint8(w.at(1)) & 0x80) ? 5 : quint8(w.at(2)) + 5;
    if (w.size() != length)
        return false;
    const quint16 stored = quint16(quint8(w.at(w.size() - 2)) | quint8(w.at(w.size() - 1)) << 8);
    return ModbusSlave::crc(w.left(w.size() - 2)) == stored;
}

bool hasCrc(const QByteArray &bytes)
{
    if (bytes.size() < 3)
        return false;
    const quint16 stored =
        quint16(quint8(bytes.at(bytes.size() - 2)) | quint8(bytes.at(bytes.size() - 1)) << 8);
    return ModbusSlave::crc(bytes.left(bytes.size() - 2)) == stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const QByteArray input = TqlFuzz::bytes(data, size);
    const int slave = quint8(input.at(0));
    const int function = quint8(input.at(1)) % 8;
    const int address = quint8(input.at(2)) << 8 | quint8(input.at(3));
    const int flags = quint8(input.at(4));
    const QByteArray received = input.mid(5);

    ModbusPluginPacket packet;
    TQL::Object block;
    block.addProperty(QStringLiteral("id"), slave);
    TQL::Object object;
    TQL::Command command;
    command.argumentValues = {{"function", function}, {"address", address}, {"count", 1}};
    if (flags & 1)
        command.devicePaths = NBStringList{QStringLiteral("ser:///dev/ttyS0:9600:8:N:1")};
    if (flags & 2)
        command.argumentNames = QStringList{QStringLiteral("value")};
    const QByteArray request = packet.sendPacket(block, object, command);
    if (slave > 247) {
        if (!request.isEmpty() || packet.pendingReads() != 0)
            abort();
    } else if (request.size() != 8 || !hasCrc(request)) {
        abort();
    }
    if (flags & 4) {
        TQL::Object other;
        other.addProperty(QStringLiteral("id"), (slave + 1) % 248);
        packet.sendPacket(other, object, command);
    }
    const qint32 key = ModbusPluginPacket::pendingKey(slave, command);

    QByteArray window;
    for (const char byte : received) {
        window.append(byte);
        if (window.size() > 300)
            window.remove(0, 1);
        const bool pending = packet.pendingRead(key);
        QMap<QString, QVariant> values;
        const int r = packet.receivePacket(block, object, command, window, values);
        if (r != 0 && r != 1 && r != 3)
            abort();
        if ((r != 0) != wholeReply(window) || ModbusPluginPacket::checkPacket(window) != (r != 0))
            abort();
        if (r == 3 && (!pending || packet.pendingRead(key) || values.size() > (flags & 2 ? 1 : 0)))
            abort();
        if (r != 3 && !values.isEmpty())
            abort();
        if (r)
            window.clear();
    }

    // Settings as texts of the input: nothing, or one request with its CRC.
    command.argumentValues = {{"function", QString::fromLatin1(received.left(3))},
                              {"address", QString::fromLatin1(received.mid(3, 6))},
                              {"count", QString::fromLatin1(received.mid(9, 6))},
                              {"value", QString::fromLatin1(received.mid(15, 10))},
                              {"mul", QString::fromLatin1(received.mid(25, 10))},
                              {"add", QString::fromLatin1(received.mid(35))}};
    const QByteArray built = packet.sendPacket(block, object, command);
    if (!built.isEmpty() && ((built.size() != 8 && built.size() != 10) || !hasCrc(built)))
        abort();
    return 0;
}
