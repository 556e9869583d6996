#pragma once
// Records of a project's device database beside the device type record
// (BlockType, <shared/blocktype.h>): bus types, vendor and group rows and
// the database's own information row.
//
// Stored form of a record (the data column of its row): a byte block
// (32-bit length, then the bytes) holding a version-2 NBChunkStream, one
// value per chunk in the platform binary stream form (nbqt.h). Writers put
// every chunk, defaults included, in ascending id order; readers skip ids
// they do not know, let a later chunk of an id win and keep the value a
// field had for a chunk that is absent or damaged.

#include <kel/propertystorage.h>
#include <neb/nbbinarystream.h>
#include <neb/nbchunkstream.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class QSqlRecord;

// A kind of bus line: what joins device pins of one kind in the scheme,
// the bus plug-in that serves it and how its buses are drawn. Chunks 1 to 15
// in declaration order.
class BusType
{
public:
    int id = 0;  // the row id of bus_types; pins and bus items name it
    QString name;
    QString description;
    QString plugin;              // bus plug-in serving buses of this type
    PropertyStorage properties;  // default properties of a bus
    QStringList io_classes;      // platform I/O device classes ticked for it
    double width = 2.0;
    int max_endpoints = 1;  // below 2: any number
    int reserved_int = 0;   // kept in the record, used by nothing
    bool reserved_flag = false;
    QColor color = QColor(Qt::black);
    QImage image_bus;
    QImage image_endpoint;
    double image_bus_scale = 1.0;
    double image_endpoint_scale = 1.0;
};

// A vendor or a group of device types.
struct TableRow
{
    int id = 0;
    QString name;
    QString description;
};

// The one row of table common, whose presence marks the current layout.
// Chunk 1: version.
struct DatabaseInfo
{
    int version = 1;
};

// Fields "id", "name" and "description" of a vendors or groups row.
TableRow TableRow_fromRecord(const QSqlRecord &record);

// ---- Record bytes ------------------------------------------------------------

// The record's chunk stream as a byte block.
NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const DatabaseInfo &info);
NBBinaryStream<> &operator>>(NBBinaryStream<> &s, DatabaseInfo &info);

// What the record readers share.
namespace DatabaseRecord {

// Appends one chunk: the value in its platform binary stream form.
template <class T>
void put(NBChunkStream &chunks, quint32 id, const T &value)
{
    chunks << NBChunkStream::ChunkConst<T>(id, value);
}

// Ends a record: its chunk stream as a byte block on s.
void close(NBBinaryStream<> &s, const NBChunkStream &chunks);

// Reads the byte block of one record from s into chunks. False when the
// block could not be read (the stream's error); a block of fewer than 4
// bytes holds no chunk and gives an empty chunk stream.
bool open(NBBinaryStream<> &s, NBChunkStream &chunks);

// Decodes the current chunk into value. A payload too short for the value
// leaves what NBBinaryStream read (zero-filled numbers, empty texts and
// lists) and sets damaged.
template <class T>
void get(const NBChunkStream &chunks, T &value, bool &damaged)
{
    if (!chunks.get(value))
        damaged = true;
}

}  // namespace DatabaseRecord
