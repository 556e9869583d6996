/*
 * Translates between the block's commands and the module's frames. Sending combines the block's
 * address with the code and group stored in the command. Receiving tests one frame against one
 * entry at a time, from address to code, event and group, and fills in the values only when all of
 * these fit.
 */
#include "tavikpluginpacket.h"

#include "tavikconstants.h"
#include <module_frame/moduleframe.h>

namespace {

constexpr ModuleFrame::Family Family = ModuleFrame::Family::Contacts;

// A missing or non-numeric value becomes 0. The wide result keeps comparisons exact: 261 does not
// equal a frame byte of 5.
qint64 integer(const QVariant &value)
{
    return value.toLongLong();
}

}  // namespace

QString TavikPluginPacket::name() const
{
    return QLatin1String(Tavik::PluginName);
}

QString TavikPluginPacket::description() const
{
    return QStringLiteral("Read Tavik Designer save file and create list with acceptable responses");
}

QString TavikPluginPacket::version() const
{
    return QStringLiteral("0.1");
}

int TavikPluginPacket::receiveSize()
{
    return ModuleFrame::info(Family).moduleFrameSize;
}

QByteArray TavikPluginPacket::sendPacket(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    const QMap<QString, QVariant> &values = command.argumentValues;
    // With block id 5, type 27 and group 3, the request is built from 5, 27 and 3 in that order.
    return ModuleFrame::request(Family,
                                ModuleFrame::lowByte(integer(block.property(QLatin1String(Tavik::IdKey)))),
                                ModuleFrame::lowByte(integer(values.value(QLatin1String(Tavik::TypeKey)))),
                                ModuleFrame::lowByte(integer(values.value(QLatin1String(Tavik::IdKey)))));
}

int TavikPluginPacket::receivePacket(TQL::Object &block, TQL::Object &object, TQL::Command &command,
                                     QByteArray data, QMap<QString, QVariant> &values)
{
    using ModuleFrame::byteAt;
    if (!ModuleFrame::hasFrameBounds(Family, data))
        return 0;
    const QMap<QString, QVariant> &entry = command.argumentValues;
    if (byteAt(data, 2) != integer(block.property(QLatin1String(Tavik::IdKey))))
        return 1;
    const quint8 code = byteAt(data, 3);
    if (code != integer(entry.value(QLatin1String(Tavik::TypeKey))))
        return 1;
    // In a state frame the value follows the group directly, at bytes 5 and 6. Other codes have
    // the event code at byte 5, which moves the value to bytes 6 and 7.
    int valueAt = 5;
    if (code != Tavik::GroupState) {
        if (byteAt(data, 5) != integer(entry.value(QLatin1String(Tavik::EventKey))))
            return 1;
        valueAt = 6;
    }
    const quint8 group = byteAt(data, 4);
    // Only group children are tied to one number; an entry of the root accepts any group.
    if (object.property(QLatin1String(Tavik::GroupMarker)).toBool()
        && group != integer(object.property(QLatin1String(Tavik::IdKey))))
        return 1;
    values.insert(QLatin1String(Tavik::IdKey), int(group));
    values.insert(QLatin1String(Tavik::ValueKey), int(ModuleFrame::be16(data, valueAt)));
    return 3;
}
