#pragma once
// Reading helpers shared by the object-model records (object tree, project
// file, server data, variables file). Not part of the library's interface.

#include <kel/chunkstream.h>

#include <QByteArray>
#include <QDataStream>

#include <utility>

namespace TQLRecord {

constexpr int StreamVersion = ChunkStream::PayloadStreamVersion;

// A stream over one chunk payload (or a record built by hand), at the
// version every object-model record uses.
inline void prepare(QDataStream &stream)
{
    stream.setVersion(StreamVersion);
}

// Decodes a chunk payload into a temporary first, so a short or damaged
// payload leaves the field at its default instead of a half-read value.
template <class T>
bool decode(const QByteArray &payload, T &value)
{
    T tmp;
    if (!ChunkStream::decode(payload, tmp))
        return false;
    value = std::move(tmp);
    return true;
}

}  // namespace TQLRecord
