// Module frames from an RS-485 line, as the server offers them to the
// packet plug-ins of the three module families (dry contacts, relays, room
// sensors): a growing receive window cut to the family's frame length,
// offered to the block-level and the child entries the block trees carry;
// and request frames built from command values taken from the input.
//
// Input: byte 0 the block's "id", byte 1 an entry code ("type"), byte 2 a
// group, relay or event number, the rest the bytes received.
#include "fuzzcommon.h"
#include <Relays/relaysconstants.h>
#include <Relays/relayspluginpacket.h>
#include <Tavik/tavikconstants.h>
#include <Tavik/tavikpluginpacket.h>
#include <Vemla/vemlaconstants.h>
#include <Vemla/vemlapluginpacket.h>
#include <module_frame/moduleframe.h>

#include <vector>

namespace {

struct Entry
{
    TQL::Object *object;
    TQL::Command command;
};

struct Plugin
{
    TQPluginBasePacket *packet;
    ModuleFrame::Family family;
    std::vector<Entry> entries;
};

TQL::Command entry(const QMap<QString, QVariant> &values)
{
    TQL::Command c;
    c.argumentValues = values;
    return c;
}

void offer(Plugin &p, TQL::Object &block, const QByteArray &received)
{
    const int size = p.packet->receiveSize();
    QByteArray window;
    for (const char byte : received) {
        window.append(byte);
        if (window.size() > 64)
            window.remove(0, 1);
        if (window.size() < size)
            continue;
        const QByteArray frame = window.left(size);
        bool consumed = false;
        for (Entry &e : p.entries) {
            QMap<QString, QVariant> values;
            const int r = p.packet->receivePacket(block, *e.object, e.command, frame, values);
            if (r != 0 && r != 1 && r != 3)
                abort();
            if (r != 3 && !values.isEmpty())
                abort();
            if (r != 0 && !ModuleFrame::hasFrameBounds(p.family, frame))
                abort();
            consumed |= (r & 1) != 0;
        }
        if (consumed)
            window.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray input = TqlFuzz::bytes(data, size);
    const int id = quint8(input.at(0));
    const int code = quint8(input.at(1));
    const int number = quint8(input.at(2));
    const QByteArray received = input.mid(3);

    static TavikPluginPacket tavik;
    static RelaysPluginPacket relays;
    static VemlaPluginPacket vemla;

    TQL::Object block;
    block.addProperty(QStringLiteral("id"), id);
    TQL::Object group;
    group.addProperty(QStringLiteral("id"), number).addProperty(QLatin1String(Tavik::GroupMarker), true);
    TQL::Object relay;
    relay.addProperty(QStringLiteral("id"), number).addProperty(QLatin1String(Relays::RelayMarker), true);
    TQL::Object child;

    Plugin plugins[] = {
        {&tavik,
         ModuleFrame::Family::Contacts,
         {{&block, entry({{"type", 28}, {"event", 0}})},
          {&block, entry({{"type", 49}, {"event", number}})},
          {&group, entry({{"type", code}, {"event", 2}, {"id", number}})}}},
        {&relays,
         ModuleFrame::Family::Relays,
         {{&block, entry({{"target", 1}, {"type", 10}})}, {&relay, entry({{"target", 1}, {"type", 10}})}}},
        {&vemla,
         ModuleFrame::Family::RoomSensors,
         {{&block, entry({{"type", 17}, {"id", id}})},
          {&child, entry({{"type", 26}, {"id", id}})},
          {&child, entry({{"type", code}, {"id", id}})}}},
    };
    for (Plugin &p : plugins) {
        offer(p, block, received);
        // The whole input at once, whatever its length.
        for (Entry &e : p.entries) {
            QMap<QString, QVariant> values;
            const int r = p.packet->receivePacket(block, *e.object, e.command, received, values);
            if (r != 0 && r != 1 && r != 3)
                abort();
        }
        // Command values as texts and numbers of the input: still one
        // request of the family.
        TQL::Command command = entry({{"type", QString::fromLatin1(received.left(4))},
                                      {"target", code % 3},
                                      {"id", QString::fromLatin1(received.mid(4, 6))},
                                      {"value", QString::fromLatin1(received.mid(10, 12))},
                                      {"visible", QString::fromLatin1(received.mid(22, 4))},
                                      {"ms", QString::fromLatin1(received.mid(26))}});
        block.addProperty(QStringLiteral("id"), QString::fromLatin1(received.mid(30, 8)));
        const QByteArray frame = p.packet->sendPacket(block, child, command);
        if (frame.size() != ModuleFrame::RequestSize || !ModuleFrame::hasFrameBounds(p.family, frame))
            abort();
        block.addProperty(QStringLiteral("id"), id);
    }
    return 0;
}
