#pragma once
// Reading helpers shared by the object-model records (object tree, project
// file, server data, variables file). Not part of the library's interface.

#include "chunkstream.h"

#include <QByteArray>
#include <QDataStream>

#include <new>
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
// payload leaves the field at its default. Qt's container readers reserve
// room for the count they read before reading the elements, so a forged
// count can ask for more memory than exists; that reads as damage too.
template <class T>
bool decode(const QByteArray &payload, T &value)
{
    T tmp;
    try {
        if (!ChunkStream::decode(payload, tmp))
            return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    value = std::move(tmp);
    return true;
}

// The same for a value read from an open stream: on failure the stream is
// left in its error state and value keeps what it had.
template <class T>
bool read(QDataStream &in, T &value)
{
    T tmp;
    try {
        in >> tmp;
    } catch (const std::bad_alloc &) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    if (in.status() != QDataStream::Ok)
        return false;
    value = std::move(tmp);
    return true;
}

}  // namespace TQLRecord
