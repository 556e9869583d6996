#pragma once
// The container of the module designers' documents ("tvp", "rep", "vmp"),
// also kept in a block's "__configuration__": a Qt data stream holding one
// byte array, the bytes of a version-2 toolkit chunk stream. A record with
// several fields (a group row, a relay) is one chunk whose value is a byte
// array holding a nested chunk stream with chunk numbers of its own.
//
// Readers go chunk by chunk and skip the numbers they do not know; a chunk
// that is missing or does not decode leaves its control as it was. The
// bytes are outside input: a damaged file reads as the chunks before the
// damage.

#include <kel/chunkstream.h>

#include <QByteArray>

namespace ModuleDocument {

// The file's bytes around a record.
QByteArray pack(const ChunkStream &record);
// The record in a file's bytes. False when the bytes hold no byte array or
// the record is damaged; the chunks read before the damage are in record.
bool unpack(const QByteArray &file, ChunkStream *record);

// A nested record as the value of one chunk, and back: the chunk the
// cursor of outer is on, read as a record (empty when it is none).
void addNested(ChunkStream &outer, quint32 id, const ChunkStream &inner);
ChunkStream nestedAt(const ChunkStream &outer);

}  // namespace ModuleDocument
