#pragma once
// Device databases of the old layout, as earlier versions of the system
// designer left them, for the tests, fuzz seeds and benchmark of the
// device database: the tables as SQL text for the sqlite3 shell, and the
// blobs of their columns written with the project's own stream writers
// (Qt data streams of version 19 of the toolkit's property lists, maps and
// object records; the packet list of the earlier generation with one chunk
// record per packet, each chunk a data stream of version 12), and a QtSql
// connection that lives as long as its scope. Header only: users link kel,
// tql_shared and Qt Sql themselves.

#include <kel/chunkstream.h>
#include <kel/propertystorage.h>
#include <shared/tqlobject.h>

#include <QByteArray>
#include <QDataStream>
#include <QMap>
#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

namespace DeviceDbFixture {

// An SQLite connection of its own name on a file, open while it lives.
class Connection
{
public:
    explicit Connection(const QString &file, const QString &name = QStringLiteral("fixture"))
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
    }
    ~Connection()
    {
        const QString name = db.connectionName();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase db;
};

enum Generation {
    Earlier,  // devices.packets, no gateway_plugin and pins_margin
    Later,    // devices.object, gateway_plugin, pins_margin
};

template <class T>
QByteArray blob(const T &value, int version = QDataStream::Qt_5_15)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << value;
    return bytes;
}

// A packet record of the earlier generation.
struct Packet
{
    qint32 flags = 1;  // input 1, output 2
    QString name;
    QString pattern;  // hex-language template
    QString text;
};

inline QByteArray packetsBlob(const QVector<Packet> &packets)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(packets.size());
    for (const Packet &p : packets) {
        ChunkStream record;
        record.add(1, p.flags)
            .add(2, p.name)
            .add(3, p.pattern)
            .add(4, QStringLiteral("unused"))
            .add(5, p.text)
            .add(6, QString())
            .add(7, QString());
        out << record;
    }
    return bytes;
}

inline QByteArray literal(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QByteArray("NULL") : "X'" + bytes.toHex() + "'";
}

inline QByteArray literal(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\'', "''");
    return '\'' + utf8 + '\'';
}

// The tables of the old layout (the later generation's devices, or the
// earlier one's), without rows.
inline QByteArray tables(Generation generation)
{
    QByteArray sql =
        "create table vendors (id integer primary key, name varchar(256), description varchar(1024));\n"
        "create table groups (id integer primary key, name varchar(256), description varchar(1024));\n"
        "create table bus_types (id integer primary key, name varchar(64), description varchar(1024), "
        "io_classes varchar(1024), endpoints int default 1, width real default 2, "
        "color unsigned integer default 4278190080, flags integer default 0, plugin varchar(64), "
        "image_bus blob, image_endpoint blob, image_bus_scale real default 1, "
        "image_endpoint_scale real default 1, properties blob);\n";
    if (generation == Later)
        sql += "create table devices (id integer primary key, vendor integer default -1, "
               "group_ integer default -1, name varchar(256), description varchar(1024), "
               "width real default 120, height real default 160, color unsigned integer default 4291611852, "
               "flags integer default 0, model blob, object blob, properties blob, pins_properties blob, "
               "db_plugin varchar(64), script_plugin varchar(64), gateway_plugin varchar(64), "
               "packet_plugin varchar(64), pins_margin real not null default 20);\n";
    else
        sql += "create table devices (id integer primary key, vendor integer default -1, "
               "group_ integer default -1, name varchar(256), description varchar(1024), "
               "width real default 120, height real default 160, color unsigned integer default 4291611852, "
               "flags integer default 0, model blob, packets blob, properties blob, pins_properties blob, "
               "db_plugin varchar(64), script_plugin varchar(64), packet_plugin varchar(64));\n";
    return sql;
}

inline QByteArray row(const char *table, int id, const QString &name, const QString &description)
{
    return "insert into " + QByteArray(table) + " (id, name, description) values (" + QByteArray::number(id)
           + ", " + literal(name) + ", " + literal(description) + ");\n";
}

struct BusRow
{
    int id = 1;
    QString name;
    QString description;
    QString ioClasses;
    int endpoints = 1;
    double width = 2;
    quint32 color = 0xFF000000;
    QString plugin;
    QByteArray imageBus;  // image file bytes, any format
    QByteArray imageEndpoint;
    double imageBusScale = 1;
    double imageEndpointScale = 1;
    PropertyStorage properties;
};

inline QByteArray insert(const BusRow &b)
{
    return "insert into bus_types (id, name, description, io_classes, endpoints, width, color, flags, "
           "plugin, "
           "image_bus, image_endpoint, image_bus_scale, image_endpoint_scale, properties) values ("
           + QByteArray::number(b.id) + ", " + literal(b.name) + ", " + literal(b.description) + ", "
           + literal(b.ioClasses) + ", " + QByteArray::number(b.endpoints) + ", "
           + QByteArray::number(b.width) + ", " + QByteArray::number(b.color) + ", 7, " + literal(b.plugin)
           + ", " + literal(b.imageBus) + ", " + literal(b.imageEndpoint) + ", "
           + QByteArray::number(b.imageBusScale) + ", " + QByteArray::number(b.imageEndpointScale) + ", "
           + literal(blob(b.properties)) + ");\n";
}

struct DeviceRow
{
    int id = 1;
    int vendor = -1;
    int group = -1;
    QString name;
    QString description;
    double width = 120;
    double height = 160;
    quint32 color = 0xFFCCCCCC;
    quint32 flags = 0;
    QByteArray model;         // the block view's model bytes
    TQL::Object object;       // later generation
    QVector<Packet> packets;  // earlier generation
    QByteArray rawPackets;    // in place of packets when not empty
    PropertyStorage properties;
    QByteArray rawProperties;  // in place of properties when not empty
    QMap<QString, PropertyStorage> pins;
    QString blockPlugin;
    QString scriptPlugin;
    QString gatewayPlugin;  // later generation
    QString packetPlugin;
    double pinsMargin = 20;  // later generation
};

inline QByteArray insert(const DeviceRow &d, Generation generation)
{
    const QByteArray properties = d.rawProperties.isEmpty() ? blob(d.properties) : d.rawProperties;
    QByteArray columns = "id, vendor, group_, name, description, width, height, color, flags, model, "
                         "properties, pins_properties, db_plugin, script_plugin, packet_plugin";
    QByteArray values =
        QByteArray::number(d.id) + ", " + QByteArray::number(d.vendor) + ", " + QByteArray::number(d.group)
        + ", " + literal(d.name) + ", " + literal(d.description) + ", " + QByteArray::number(d.width) + ", "
        + QByteArray::number(d.height) + ", " + QByteArray::number(d.color) + ", "
        + QByteArray::number(d.flags) + ", " + literal(d.model) + ", " + literal(properties) + ", "
        + literal(d.pins.isEmpty() ? QByteArray() : blob(d.pins)) + ", " + literal(d.blockPlugin) + ", "
        + literal(d.scriptPlugin) + ", " + literal(d.packetPlugin);
    if (generation == Later) {
        columns += ", object, gateway_plugin, pins_margin";
        values += ", " + literal(blob(d.object)) + ", " + literal(d.gatewayPlugin) + ", "
                  + QByteArray::number(d.pinsMargin);
    } else {
        columns += ", packets";
        values += ", " + literal(d.rawPackets.isEmpty() ? packetsBlob(d.packets) : d.rawPackets);
    }
    return "insert into devices (" + columns + ") values (" + values + ");\n";
}

}  // namespace DeviceDbFixture
