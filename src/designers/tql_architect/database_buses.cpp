#include "database_buses.h"

#include <kel/nbqt.h>

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const BusType &type)
{
    NBChunkStream chunks;
    DatabaseRecord::put(chunks, 1, qint32(type.id));
    DatabaseRecord::put(chunks, 2, type.name);
    DatabaseRecord::put(chunks, 3, type.description);
    DatabaseRecord::put(chunks, 4, type.plugin);
    DatabaseRecord::put(chunks, 5, type.properties);
    DatabaseRecord::put(chunks, 6, type.io_classes);
    DatabaseRecord::put(chunks, 7, type.width);
    DatabaseRecord::put(chunks, 8, qint32(type.max_endpoints));
    DatabaseRecord::put(chunks, 9, qint32(type.reserved_int));
    DatabaseRecord::put(chunks, 10, type.reserved_flag);
    DatabaseRecord::put(chunks, 11, type.color);
    DatabaseRecord::put(chunks, 12, type.image_bus);
    DatabaseRecord::put(chunks, 13, type.image_endpoint);
    DatabaseRecord::put(chunks, 14, type.image_bus_scale);
    DatabaseRecord::put(chunks, 15, type.image_endpoint_scale);
    DatabaseRecord::close(s, chunks);
    return s;
}

bool readRecord(NBBinaryStream<> &s, BusType &type)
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
            get(chunks, type.plugin, damaged);
            break;
        case 5:
            get(chunks, type.properties, damaged);
            break;
        case 6:
            get(chunks, type.io_classes, damaged);
            break;
        case 7:
            get(chunks, type.width, damaged);
            break;
        case 8:
            get(chunks, type.max_endpoints, damaged);
            break;
        case 9:
            get(chunks, type.reserved_int, damaged);
            break;
        case 10:
            get(chunks, type.reserved_flag, damaged);
            break;
        case 11:
            get(chunks, type.color, damaged);
            break;
        case 12:
            get(chunks, type.image_bus, damaged);
            break;
        case 13:
            get(chunks, type.image_endpoint, damaged);
            break;
        case 14:
            get(chunks, type.image_bus_scale, damaged);
            break;
        case 15:
            get(chunks, type.image_endpoint_scale, damaged);
            break;
        default:
            break;  // written by a newer program
        }
    }
    return !damaged && !chunks.hasError();
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, BusType &type)
{
    readRecord(s, type);
    return s;
}

void BusType_load(BusType &type, const QSqlRecord &record)
{
    const QByteArray bytes = record.value(QStringLiteral("data")).toByteArray();
    BusType read;
    const int id = record.value(QStringLiteral("id")).toInt();
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        if (!readRecord(s, read))
            qWarning().noquote() << "[BusType_load] Warning: the record of bus type" << id
                                 << "is damaged; read as far as it went";
    }
    type = read;
    type.id = id;
    type.name = record.value(QStringLiteral("name")).toString();
}

bool BusType_save(const BusType &type, const QSqlDatabase &database)
{
    if (!database.isOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM bus_types WHERE id=:i"));
    query.bindValue(QStringLiteral(":i"), type.id);
    bool ok = query.exec();
    if (ok) {
        query.prepare(QStringLiteral("INSERT INTO bus_types (id,name,data) VALUES (:i,:n,:d)"));
        query.bindValue(QStringLiteral(":i"), type.id);
        query.bindValue(QStringLiteral(":n"), type.name);
        query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
        ok = query.exec();
    }
    if (!ok)
        qWarning().noquote() << "[BusType_save] Error: bus type" << type.id
                             << "not saved:" << query.lastError().text();
    return ok;
}
