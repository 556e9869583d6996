/*
 * Turns a vendors or groups row into a TableRow and carries DatabaseInfo to and from its stored
 * bytes. Writing gathers chunks with put and lets close emit them as one block; reading runs the
 * other way, through open and then get for each known id.
 */
#include "database_structs.h"

#include <QSqlRecord>
#include <QVariant>

TableRow TableRow_fromRecord(const QSqlRecord &record)
{
    TableRow row;
    row.id = record.value(QStringLiteral("id")).toInt();
    row.name = record.value(QStringLiteral("name")).toString();
    row.description = record.value(QStringLiteral("description")).toString();
    return row;
}

namespace DatabaseRecord {

void close(NBBinaryStream<> &s, const NBChunkStream &chunks)
{
    s << static_cast<const QByteArray &>(chunks.data());
}

bool open(NBBinaryStream<> &s, NBChunkStream &chunks)
{
    QByteArray block;
    s >> block;
    if (s.hasError())
        return false;
    // With an empty chunk stream the caller's read loop never runs, so info.version keeps the
    // value it had on entry.
    chunks = NBChunkStream(block.size() > 3 ? block : QByteArray());
    return !chunks.hasError();
}

}  // namespace DatabaseRecord

NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const DatabaseInfo &info)
{
    NBChunkStream chunks;
    DatabaseRecord::put(chunks, 1, qint32(info.version));
    DatabaseRecord::close(s, chunks);
    return s;
}

NBBinaryStream<> &operator>>(NBBinaryStream<> &s, DatabaseInfo &info)
{
    NBChunkStream chunks;
    bool damaged = !DatabaseRecord::open(s, chunks);
    while (chunks.read())
        if (chunks.id() == 1)
            DatabaseRecord::get(chunks, info.version, damaged);
    return s;
}
