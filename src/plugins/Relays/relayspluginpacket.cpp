/*
 * Translates between command templates and the frames of relay modules. Both directions use the
 * block's id as the module address: sendPacket writes it into the request and receivePacket
 * compares it with the sender's. No state is kept between calls, so whatever a frame needs must be
 * in the command or the block.
 */
#include "relayspluginpacket.h"

#include "relaysconstants.h"
#include <module_frame/moduleframe.h>

namespace {

constexpr ModuleFrame::Family Family = ModuleFrame::Family::Relays;

qint64 integer(const QVariant &value)
{
    return value.toLongLong();
}

}  // namespace

QString RelaysPluginPacket::name() const
{
    return QLatin1String(Relays::PluginName);
}

QString RelaysPluginPacket::description() const
{
    return QStringLiteral("Read Relays Designer save file and create list with acceptable commands");
}

QString RelaysPluginPacket::version() const
{
    return QStringLiteral("0.1");
}

int RelaysPluginPacket::receiveSize()
{
    return ModuleFrame::info(Family).moduleFrameSize;
}

QByteArray RelaysPluginPacket::sendPacket(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    using ModuleFrame::lowByte;
    const QMap<QString, QVariant> &values = command.argumentValues;
    const qint64 target = integer(values.value(QLatin1String(Relays::TargetKey)));
    quint8 code = Relays::Switch;
    quint8 index = lowByte(integer(values.value(QLatin1String(Relays::IdKey))));
    // Relays and groups share one index byte, and the added flag marks a group.
    if (target == Relays::GroupTarget)
        index = quint8(index + Relays::GroupFlag);
    quint8 action = Relays::Off;
    quint16 delay = 0;
    switch (integer(values.value(QLatin1String(Relays::TypeKey)))) {
    case Relays::OnCommand:
        action = Relays::On;
        break;
    case Relays::SetCommand:
        // true is 1 and false 0, as for any integer.
        action = lowByte(integer(values.value(QLatin1String(Relays::ValueKey))));
        break;
    case Relays::OnAndOffCommand:
        action = Relays::OnAndOff;
        // Only the low 16 bits fit the frame: 1500 stays 1500, but 70000 becomes 4464.
        delay = quint16(quint64(integer(values.value(QLatin1String(Relays::DelayKey)))) & 0xFFFF);
        break;
    case Relays::ReadCommand:
        code = Relays::ReadState;
        break;
    // The off command lands here, as does an unknown type; both keep the action Off set above.
    default:
        break;
    }
    // The delay goes high byte first: 1500 is 0x05DC and is sent as 0x05, 0xDC. A read sends 0 as
    // its action.
    return ModuleFrame::request(Family, lowByte(integer(block.property(QLatin1String(Relays::IdKey)))), code,
                                index, code == Relays::ReadState ? 0 : action, quint8(delay >> 8),
                                quint8(delay));
}

// Returns 0 for bytes that are no frame of the family, 1 for a frame that does not concern this
// block or relay, and 3 once id and value are filled in.
int RelaysPluginPacket::receivePacket(TQL::Object &block, TQL::Object &object, TQL::Command &,
                                      QByteArray data, QMap<QString, QVariant> &values)
{
    using ModuleFrame::byteAt;
    if (!ModuleFrame::hasFrameBounds(Family, data))
        return 0;
    if (data.size() <= 3 || byteAt(data, 3) != Relays::State)
        return 1;
    if (byteAt(data, 2) != integer(block.property(QLatin1String(Relays::IdKey))))
        return 1;
    const quint8 relay = byteAt(data, 4);
    // A relay object accepts only its own relay's state, while an object without the marker, such
    // as the block, accepts that of any relay.
    if (object.properties.contains(QLatin1String(Relays::RelayMarker))
        && relay != integer(object.property(QLatin1String(Relays::IdKey))))
        return 1;
    values.insert(QLatin1String(Relays::IdKey), int(relay));
    values.insert(QLatin1String(Relays::ValueKey), int(byteAt(data, 5)));
    return 3;
}
