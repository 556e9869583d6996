// Columns of device databases of the old layout, which the system designer
// converts on their first load: property lists, per-pin lists and object
// templates (Qt data streams of version 19), the earlier generation's packet
// lists (a count, then chunk records) turned into commands, and pictures of
// any format. The first byte picks the column.
#include "fuzzcommon.h"
#include <tql_architect/database_oldlayout.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = TqlFuzz::bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        PropertyStorage properties;
        OldLayout::readProperties(bytes, properties);
        properties.toVariantMap();
        break;
    }
    case 1: {
        QMap<QString, PropertyStorage> pins;
        OldLayout::readPinsProperties(bytes, pins);
        break;
    }
    case 2: {
        TQL::Object object;
        OldLayout::readObject(bytes, object);
        object.swapIOFlags();
        break;
    }
    case 3: {
        QVector<OldLayout::Packet> packets;
        OldLayout::readPackets(bytes, packets);
        TQL::Object object;
        for (const OldLayout::Packet &packet : qAsConst(packets))
            object.commands.insert(packet.name, OldLayout::command(packet));
        break;
    }
    default:
        OldLayout::readImage(bytes);
        break;
    }
    return 0;
}
