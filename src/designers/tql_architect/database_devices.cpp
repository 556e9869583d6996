#include "database_devices.h"

#include <kel/nbqt.h>

#include <QDataStream>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QByteArray objectBytes(const TQL::Object &object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << object;
    return bytes;
}

// An empty block is the default object; a damaged one gives what the
// object reader made of it.
TQL::Object objectFromBytes(const QByteArray &bytes, bool &damaged)
{
    TQL::Object object;
    if (!bytes.isEmpty()) {
        QDataStream in(bytes);
        in >> object;
        if (in.status() != QDataStream::Ok)
            damaged = true;
    }
    return object;
}

}  // namespace

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BlockType &type)
{
    NBChunkStream chunks;
    using DatabaseRecord::put;
    put(chunks, 1, qint32(type.id));
    put(chunks, 2, type.name);
    put(chunks, 3, type.description);
    put(chunks, 4, qint32(type.vendor_id));
    put(chunks, 5, type.vendor_name);
    put(chunks, 6, type.vendor_desc);
    put(chunks, 7, qint32(type.group_id));
    put(chunks, 8, type.group_name);
    put(chunks, 9, type.group_desc);
    put(chunks, 10, type.block_plugin);
    put(chunks, 11, type.script_plugin);
    put(chunks, 12, type.gateway_plugin);
    put(chunks, 13, type.packet_plugin);
    put(chunks, 14, type.properties);
    put(chunks, 15, type.pins_properties);
    put(chunks, 16, objectBytes(type.object));
    put(chunks, 17, quint32(type.flags));
    put(chunks, 18, type.width);
    put(chunks, 19, type.height);
    put(chunks, 20, type.pins_margin);
    put(chunks, 21, type.color);
    put(chunks, 22, type.model);
    DatabaseRecord::close(s, chunks);
    return s;
}

bool readRecord(NBBinaryStream<> &s, BlockType &type)
{
    NBChunkStream chunks;
    bool damaged = !DatabaseRecord::open(s, chunks);
    using DatabaseRecord::get;
    while (chunks.read()) {
        switch (chunks.id()) {
        case 1:
            get(chunks, type.id, damaged);
            break;
        case 2:
            get(chunks, type.name, damaged);
            break;
        case 3:
            get(chunks, type.description, damaged);
            break;
        case 4:
            get(chunks, type.vendor_id, damaged);
            break;
        case 5:
            get(chunks, type.vendor_name, damaged);
            break;
        case 6:
            get(chunks, type.vendor_desc, damaged);
            break;
        case 7:
            get(chunks, type.group_id, damaged);
            break;
        case 8:
            get(chunks, type.group_name, damaged);
            break;
        case 9:
            get(chunks, type.group_desc, damaged);
            break;
        case 10:
            get(chunks, type.block_plugin, damaged);
            break;
        case 11:
            get(chunks, type.script_plugin, damaged);
            break;
        case 12:
            get(chunks, type.gateway_plugin, damaged);
            break;
        case 13:
            get(chunks, type.packet_plugin, damaged);
            break;
        case 14:
            get(chunks, type.properties, damaged);
            break;
        case 15:
            get(chunks, type.pins_properties, damaged);
            break;
        case 16: {
            QByteArray bytes;
            get(chunks, bytes, damaged);
            type.object = objectFromBytes(bytes, damaged);
            break;
        }
        case 17:
            get(chunks, type.flags, damaged);
            break;
        case 18:
            get(chunks, type.width, damaged);
            break;
        case 19:
            get(chunks, type.height, damaged);
            break;
        case 20:
            get(chunks, type.pins_margin, damaged);
            break;
        case 21:
            get(chunks, type.color, damaged);
            break;
        case 22:
            get(chunks, type.model, damaged);
            break;
        default:
            break;  // written by a newer program
        }
    }
    return !damaged && !chunks.hasError();
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BlockType &type)
{
    readRecord(s, type);
    return s;
}

void BlockType_load(BlockType &type, const QSqlRecord &record)
{
    const QByteArray bytes = record.value(QStringLiteral("data")).toByteArray();
    BlockType read;
    const int id = record.value(QStringLiteral("id")).toInt();
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        if (!readRecord(s, read))
            qWarning().noquote() << "[BlockType_load] Warning: the record of device type" << id
                                 << "is damaged; read as far as it went";
    }
    type = read;
    type.id = id;
    type.name = record.value(QStringLiteral("name")).toString();
}

bool BlockType_save(const BlockType &type, const QSqlDatabase &database)
{
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM block_types WHERE id=:i"));
    query.bindValue(QStringLiteral(":i"), type.id);
    bool ok = query.exec();
    if (ok) {
        query.prepare(QStringLiteral("INSERT INTO block_types (id,name,data) VALUES (:i,:n,:d)"));
        query.bindValue(QStringLiteral(":i"), type.id);
        query.bindValue(QStringLiteral(":n"), type.name);
        query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << "[BlockType_save] Error: device type" << type.id
                             << "not saved:" << query.lastError().text();
    return ok;
}
