#include "moduledocument.h"

#include <QDataStream>

namespace ModuleDocument {

QByteArray pack(const ChunkStream &record)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setVersion(ChunkStream::PayloadStreamVersion);
    out << record.data();
    return file;
}

bool unpack(const QByteArray &file, ChunkStream *record)
{
    QDataStream in(file);
    in.setVersion(ChunkStream::PayloadStreamVersion);
    QByteArray bytes;
    // A byte array is read in steps as its bytes arrive, so a forged length
    // costs no more than the file holds.
    in >> bytes;
    if (in.status() != QDataStream::Ok) {
        record->setSource(QByteArray());
        return false;
    }
    return record->setSource(bytes);
}

void addNested(ChunkStream &outer, quint32 id, const ChunkStream &inner)
{
    outer.add(id, inner.data());
}

ChunkStream nestedAt(const ChunkStream &outer)
{
    ChunkStream inner;
    QByteArray bytes;
    if (outer.get(bytes))
        inner.setSource(bytes);
    return inner;
}

}  // namespace ModuleDocument
