/*
 * Translates between entries of the object tree and the module's frames, keeping no state between
 * calls. sendPacket() takes the address from the block and the code from the command's template;
 * receivePacket() compares one frame with one entry and fills in the values only when both address
 * and code agree. Temperatures travel as signed tenths of a degree, high byte first in the set
 * temperature but low byte first in a status answer.
 */
#include "vemlapluginpacket.h"

#include "vemlaconstants.h"
#include <module_frame/moduleframe.h>

#include <cmath>

namespace {

constexpr ModuleFrame::Family Family = ModuleFrame::Family::RoomSensors;

qint64 integer(const QVariant &value)
{
    return value.toLongLong();
}

}  // namespace

QString VemlaPluginPacket::name() const
{
    return QLatin1String(Vemla::PacketPluginName);
}

QString VemlaPluginPacket::description() const
{
    return QString();
}

QString VemlaPluginPacket::version() const
{
    return QStringLiteral("0.1");
}

int VemlaPluginPacket::receiveSize()
{
    return ModuleFrame::info(Family).moduleFrameSize;
}

quint16 VemlaPluginPacket::tenths(const QVariant &degrees)
{
    const float x = degrees.toFloat();
    const float product = x * 10.0f;
    // Far beyond any temperature: the integer cut below would overflow.
    if (!std::isfinite(product) || std::fabs(product) > 1.0e9f)
        return 0;
    // The cast below cuts toward zero, so a half is added first: 21.46 gives 214.6, then 215.1,
    // then 215, and -5.26 ends as -53.
    const float rounded = product >= 0 ? product + 0.5f : product - 0.5f;
    // Negative values leave in two's complement: -5.5 becomes -55, sent as 0xFFC9, which
    // receivePacket() turns back through qint16.
    return quint16(quint32(qint32(rounded)) & 0xFFFF);
}

QByteArray VemlaPluginPacket::timeRequest(quint8 address, const QTime &time)
{
    // The lowest byte goes first: noon is 43200000 ms, or 0x02932E00, sent as 00 2E 93 02.
    const quint32 ms = time.isValid() ? quint32(time.msecsSinceStartOfDay()) : 0;
    return ModuleFrame::request(Family, address, Vemla::SendTime, quint8(ms), quint8(ms >> 8),
                                quint8(ms >> 16), quint8(ms >> 24));
}

QByteArray VemlaPluginPacket::sendPacket(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    using ModuleFrame::lowByte;
    const QMap<QString, QVariant> &values = command.argumentValues;
    const quint8 address = lowByte(integer(block.property(QLatin1String(Vemla::IdKey))));
    const quint8 code = lowByte(integer(values.value(QLatin1String(Vemla::TypeKey))));
    switch (code) {
    case Vemla::SetSetTemperature: {
        // High byte first, as receivePacket() reads it: 21.5 becomes 215 and is sent as 00 D7.
        const quint16 t = tenths(values.value(QLatin1String(Vemla::ValueKey)));
        return ModuleFrame::request(Family, address, code, quint8(t >> 8), quint8(t));
    }
    case Vemla::SetDisplay:
        return ModuleFrame::request(Family, address, code,
                                    lowByte(integer(values.value(QLatin1String(Vemla::VisibleKey)))));
    case Vemla::SendTime:
        // The clock is read while the request is built, so any wait before it is sent is not made
        // up for.
        return timeRequest(address, QTime::currentTime());
    default:
        return ModuleFrame::request(Family, address, code);
    }
}

int VemlaPluginPacket::receivePacket(TQL::Object &block, TQL::Object &, TQL::Command &command,
                                     QByteArray data, QMap<QString, QVariant> &values)
{
    using ModuleFrame::byteAt;
    // The bounds are checked first because the bytes below are read at fixed offsets. A frame that
    // fails gives 0, one for another address or code gives 1, and a match gives 3.
    if (!ModuleFrame::hasFrameBounds(Family, data))
        return 0;
    if (byteAt(data, 2) != integer(block.property(QLatin1String(Vemla::IdKey))))
        return 1;
    const quint8 code = byteAt(data, 3);
    if (code != integer(command.argumentValues.value(QLatin1String(Vemla::TypeKey))))
        return 1;
    switch (code) {
    case Vemla::Status:
        values.insert(QLatin1String(Vemla::StatusKey), int(qint8(byteAt(data, 4))));
        values.insert(QLatin1String(Vemla::HumidityKey), int(byteAt(data, 5)));
        // Low byte first and signed: the bytes CE FF make 0xFFCE, which is -50, so -5.0 degrees.
        values.insert(QLatin1String(Vemla::TemperatureKey), qint16(ModuleFrame::le16(data, 6)) / 10.0);
        values.insert(QLatin1String(Vemla::Co2Key), int(ModuleFrame::le16(data, 8)));
        values.insert(QLatin1String(Vemla::LightKey), int(ModuleFrame::le16(data, 10)));
        break;
    case Vemla::SetSetTemperature:
    case Vemla::SetTemperature:
        values.insert(QLatin1String(Vemla::ValueKey), qint16(ModuleFrame::be16(data, 4)) / 10.0);
        break;
    case Vemla::SetDisplay:
    case Vemla::Display:
        values.insert(QLatin1String(Vemla::VisibleKey), int(qint8(byteAt(data, 4))));
        break;
    // A match with any other code still returns 3, but adds no values.
    default:
        break;
    }
    return 3;
}
