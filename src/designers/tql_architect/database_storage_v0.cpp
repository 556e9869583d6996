// Conversion of device databases of the old layout (database_oldlayout.h):
// every attribute of a bus type and a device type in a column of its own,
// device types in table devices, in two generations (the later one has the
// columns object, gateway_plugin and pins_margin, the earlier one a list of
// packet records in column packets). A blob that does not read is converted
// as far as it reads and logged with its row; no row is dropped.

#include "database_oldlayout.h"
#include "database_storage.h"

#include <hexlang/hexlang.h>
#include <kel/chunkstream.h>
#include <kel/nbqt.h>
#include <shared/tqlflags.h>
#include <shared/tqpluginbase.h>

#include <QDataStream>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Fixed for the readers built on readBlob, because the byte form of streamed Qt types depends on
// the stream version; a newer Qt must still read the old blobs the same way.
constexpr int BlobStreamVersion = QDataStream::Qt_5_15;
constexpr int DataTypeId = 2000;
constexpr int DataStorageKind = 2001;

// The LEFT JOINs keep a device whose vendor or group row is gone: vid and gid come from the device
// itself, while the joined names and descriptions are then NULL and read as empty strings. The
// aliases keep the three name and description columns apart in the record.
const char LaterDeviceQuery[] =
    "SELECT d.id,d.vendor AS vid,v.name AS vname,v.description AS vdesc, d.group_ AS gid,g.name AS "
    "gname,g.description AS gdesc, d.name,d.description,d.flags,d.properties,d.pins_properties,d.model,"
    "d.object,d.db_plugin,d.script_plugin,d.gateway_plugin,d.packet_plugin, d.width,d.height,d.color,"
    "d.pins_margin FROM devices AS d LEFT JOIN vendors AS v ON d.vendor = v.id LEFT JOIN groups AS g "
    "ON d.group_ = g.id";
// Differs from the later query in selecting packets and in leaving out object, gateway_plugin and
// pins_margin, so a value asked from the record under one of those names comes back empty.
const char EarlierDeviceQuery[] =
    "SELECT d.id,d.vendor AS vid,v.name AS vname,v.description AS vdesc, d.group_ AS gid,g.name AS "
    "gname,g.description AS gdesc, d.name,d.description,d.flags,d.properties,d.pins_properties,d.model,"
    "d.packets,d.db_plugin,d.script_plugin,d.packet_plugin, d.width,d.height,d.color FROM devices AS d "
    "LEFT JOIN vendors AS v ON d.vendor = v.id LEFT JOIN groups AS g ON d.group_ = g.id";

void warnDamaged(const char *table, int id, const char *column)
{
    qWarning().noquote() << "[TQDatabaseStorage::load_v0] Warning: column" << column << "of" << table << "row"
                         << id << "is damaged; converted as far as it reads";
}

// A NULL or unselected column gives an empty array, which the readers below take as "nothing
// stored" and not as damage.
QByteArray blobOf(const QSqlRecord &record, const char *column)
{
    return record.value(QLatin1String(column)).toByteArray();
}

// Resets value before reading, so nothing of its earlier content survives. Empty bytes count as a
// success with a default value; false means the stream ran out or met corrupt data.
template <class T>
bool readBlob(const QByteArray &bytes, T &value)
{
    value = T();
    if (bytes.isEmpty())
        return true;
    QDataStream in(bytes);
    in.setVersion(BlobStreamVersion);
    in >> value;
    return in.status() == QDataStream::Ok;
}

}  // namespace

namespace OldLayout {

bool readProperties(const QByteArray &bytes, PropertyStorage &properties)
{
    // The blob is a bare list of properties, so it is read as one and then assigned, not read
    // through the stream operator of PropertyStorage that the pins map relies on. The assignment
    // also happens after a failed read.
    QList<PropertyStorage::Property> list;
    const bool ok = readBlob(bytes, list);
    properties = list;
    return ok;
}

bool readPinsProperties(const QByteArray &bytes, QMap<QString, PropertyStorage> &pins)
{
    return readBlob(bytes, pins);
}

bool readObject(const QByteArray &bytes, TQL::Object &object)
{
    return readBlob(bytes, object);
}

// Reads a count followed by that many records, all or nothing: when one record fails, the packets
// before it are dropped too.
bool readPackets(const QByteArray &bytes, QVector<Packet> &packets)
{
    packets.clear();
    if (bytes.isEmpty())
        return true;
    QDataStream in(bytes);
    qint32 count = 0;
    in >> count;
    // Bounded by the data: each record is read before the next is asked for.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        // A new record for each pass, so that a field one packet lacks cannot be filled from the
        // packet before it.
        ChunkStream record;
        in >> record;
        if (in.status() != QDataStream::Ok)
            break;
        Packet packet;
        record.lastValue(1, packet.flags);
        record.lastValue(2, packet.name);
        record.lastValue(3, packet.pattern);
        record.lastValue(5, packet.text);
        packets.append(packet);
    }
    // With a count of 3 and data for only 2 records, the third read fails and the 2 packets
    // already appended are cleared. A count of -1 skips the loop with the stream still Ok, so it
    // needs its own test; a count of 0 is a valid empty list.
    if (in.status() != QDataStream::Ok || count < 0) {
        packets.clear();
        return false;
    }
    return true;
}

// The packet's text becomes the command's packet, while its pattern is kept as the value of the
// argument "__text__" and also supplies the argument names.
TQL::Command command(const Packet &packet)
{
    TQL::Command command;
    command.flags = TQL::PacketFlags(packet.flags);
    command.packet = packet.text;
    command.argumentValues.insert(QStringLiteral("__text__"), packet.pattern);
    command.argumentNames = HexLang::getUserArguments(packet.pattern);
    return command;
}

QImage readImage(const QByteArray &bytes)
{
    return imageFromData(bytes);
}

}  // namespace OldLayout

void TQDatabaseStorage::load_v0(QSqlDatabase &database)
{
    if (!database.isOpen())
        return;
    QSqlQuery query(database);
    // Rows are only walked once with next(), so the driver need not cache them with their blobs.
    // It has to be set before the first exec.
    query.setForwardOnly(true);

    loadTableRows(query, QStringLiteral("vendors"), vendors);
    loadTableRows(query, QStringLiteral("groups"), groups);

    // Bus types come before devices because the pin properties of a device are merged with what
    // the plug-in of each pin's bus type adds, which needs the buses map filled.
    if (query.exec(QStringLiteral("SELECT * FROM bus_types"))) {
        BlockBusItem scratch(false);
        while (query.next()) {
            const QSqlRecord record = query.record();
            BusType type;
            type.id = record.value(QStringLiteral("id")).toInt();
            type.name = record.value(QStringLiteral("name")).toString();
            type.description = record.value(QStringLiteral("description")).toString();
            type.plugin = record.value(QStringLiteral("plugin")).toString();
            // An empty column gives a list holding one empty string, not an empty list.
            type.io_classes = record.value(QStringLiteral("io_classes")).toString().split(QLatin1Char(';'));
            type.max_endpoints = record.value(QStringLiteral("endpoints")).toInt();
            type.width = record.value(QStringLiteral("width")).toDouble();
            // Keeps the alpha of the colour word, unlike the device colour below: 0x80FF0000 is
            // half-transparent red here and opaque red there.
            type.color = QColor::fromRgba(record.value(QStringLiteral("color")).toUInt());
            type.image_bus = OldLayout::readImage(blobOf(record, "image_bus"));
            type.image_endpoint = OldLayout::readImage(blobOf(record, "image_endpoint"));
            type.image_bus_scale = record.value(QStringLiteral("image_bus_scale")).toDouble();
            type.image_endpoint_scale = record.value(QStringLiteral("image_endpoint_scale")).toDouble();
            // Stored before its properties are known, so that loadBus can find the type by the id
            // of the scratch item, which is then handed to the plug-in. The insert at the end of
            // the loop stores the type again with the merged properties.
            buses.insert(type.id, type);
            scratch.setBusType(type.id);
            loadBus(&scratch);
            PropertyStorage properties;
            if (!OldLayout::readProperties(blobOf(record, "properties"), properties))
                warnDamaged("bus_types", type.id, "properties");
            type.properties = loadBusProperties(&scratch, properties, type.plugin);
            buses.insert(type.id, type);
        }
    }

    // The generation is told by trial: a devices table without the later columns makes this
    // statement fail, and the earlier one is run instead.
    bool later = query.exec(QLatin1String(LaterDeviceQuery));
    if (!later && !query.exec(QLatin1String(EarlierDeviceQuery))) {
        qDebug().noquote() << QLatin1String(EarlierDeviceQuery) << "Error:" << query.lastError().text();
        return;
    }
    const QString plugin = QString::fromLatin1(TQ_Pin_Plugin_name);
    const QString hexLang = QStringLiteral("HexLang");
    while (query.next()) {
        const QSqlRecord record = query.record();
        BlockType type;
        type.id = record.value(QStringLiteral("id")).toInt();
        if (!OldLayout::readProperties(blobOf(record, "properties"), type.properties))
            warnDamaged("devices", type.id, "properties");
        if (!OldLayout::readPinsProperties(blobOf(record, "pins_properties"), type.pins_properties))
            warnDamaged("devices", type.id, "pins_properties");
        type.model = record.value(QStringLiteral("model")).toByteArray();
        if (later) {
            if (!OldLayout::readObject(blobOf(record, "object"), type.object))
                warnDamaged("devices", type.id, "object");
        } else {
            QVector<OldLayout::Packet> packets;
            if (!OldLayout::readPackets(blobOf(record, "packets"), packets))
                warnDamaged("devices", type.id, "packets");
            // A later packet of a name replaces the earlier one.
            for (const OldLayout::Packet &packet : qAsConst(packets))
                type.object.commands.insert(packet.name, OldLayout::command(packet));
        }

        auto *item = new BlockItem;
        item->setData(DataTypeId, type.id);
        item->setData(DataStorageKind, 0);
        // The storage owns the item from here on, so it is kept even when its model does not load,
        // and a repeated id deletes the item before it.
        setSrcBlock(type.id, item);
        if (!item->loadModel(type.model))
            warnDamaged("devices", type.id, "model");
        // Must come before the properties are merged below: the added property is Internal, so
        // loadBlockPinsProperties keeps it on the pin. Saving the model again carries it into
        // type.model, from which blocks are later rebuilt.
        if (!later) {
            // Pins of the earlier generation named no packet plug-in: their
            // frames were hex-language templates.
            for (BlockItemPin *pin : item->pins())
                if (pin->propertyValueByName(plugin).toString().isEmpty())
                    pin->addProperty(plugin, hexLang, QString(), TQL::Hidden | TQL::Internal);
            type.model = item->saveModel();
        }

        type.name = record.value(QStringLiteral("name")).toString();
        type.description = record.value(QStringLiteral("description")).toString();
        type.vendor_id = record.value(QStringLiteral("vid")).toInt();
        type.vendor_name = record.value(QStringLiteral("vname")).toString();
        type.vendor_desc = record.value(QStringLiteral("vdesc")).toString();
        type.group_id = record.value(QStringLiteral("gid")).toInt();
        type.group_name = record.value(QStringLiteral("gname")).toString();
        type.group_desc = record.value(QStringLiteral("gdesc")).toString();
        type.block_plugin = record.value(QStringLiteral("db_plugin")).toString();
        type.script_plugin = record.value(QStringLiteral("script_plugin")).toString();
        type.gateway_plugin = record.value(QStringLiteral("gateway_plugin")).toString();
        type.packet_plugin = record.value(QStringLiteral("packet_plugin")).toString();
        type.flags = record.value(QStringLiteral("flags")).toUInt();
        type.width = record.value(QStringLiteral("width")).toDouble();
        type.height = record.value(QStringLiteral("height")).toDouble();
        // The earlier generation has no such column, so the margin is taken from the item, which
        // must have its model loaded by now.
        type.pins_margin =
            later ? record.value(QStringLiteral("pins_margin")).toDouble() : double(item->pinsMargin());
        // Device colours were always opaque; only the colour word is kept.
        type.color = QColor(QRgb(record.value(QStringLiteral("color")).toUInt()));

        // Replaces only the property part of the item, including what the model brought. The pins
        // must already exist, since their bus plug-ins add to the list. The merged list goes to
        // the prepared item alone; type.properties is stored as it was read, unlike that of a bus
        // type.
        static_cast<PropertyStorage &>(*item) = loadBlockProperties(item, type.properties, type.block_plugin);
        loadBlockPinsProperties(item, type.pins_properties);
        blockTypes.insert(type.id, type);
    }
}
