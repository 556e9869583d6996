#pragma once
// Scene object records and the scene file. An object is one chunk record of
// its own fields (material and vertex buffer as compressed nested records,
// maps as plain nested records; lights and cameras add chunks of their
// own), followed by its children's records depth-first. The scene file is
// the magic "STGF", a 16-bit version 1 in the machine's byte order, and the
// root's record tree, all payloads in Qt data streams of version 12.
//
// Files come from outside: the reader checks every count against the bytes
// left, nests at most MaxDepth objects deep and unpacks nested records under
// a size cap; a damaged file gives no object at all and a "[Loader STG]
// Error:" line. Saving writes beside the old file and replaces it only when
// everything was written.

#include <glstage/globjectbase.h>

#include <QDataStream>
#include <QString>

namespace StgFile {
constexpr int StreamVersion = 12;
constexpr quint16 Version = 1;
// Deepest object below the root a file may hold.
constexpr int MaxDepth = 256;
// Largest unpacked material or vertex-buffer record (bytes).
constexpr quint32 MaxRecordSize = 512u * 1024u * 1024u;
}  // namespace StgFile

// The object's record, then its children's record trees.
GLSTAGE_EXPORT QDataStream &operator<<(QDataStream &out, const GLObjectBase *object);
// One record tree into a new object owned by the caller (null for a record
// that makes none); damage sets the stream's status and gives null.
GLSTAGE_EXPORT QDataStream &operator>>(QDataStream &in, GLObjectBase *&object);

// Nested records, each one byte array in the stream (material and vertex
// buffer compressed).
GLSTAGE_EXPORT QDataStream &operator<<(QDataStream &out, const Material &material);
GLSTAGE_EXPORT QDataStream &operator>>(QDataStream &in, Material &material);
GLSTAGE_EXPORT QDataStream &operator<<(QDataStream &out, const Map &map);
GLSTAGE_EXPORT QDataStream &operator>>(QDataStream &in, Map &map);
GLSTAGE_EXPORT QDataStream &operator<<(QDataStream &out, const GLVBO &vbo);
GLSTAGE_EXPORT QDataStream &operator>>(QDataStream &in, GLVBO &vbo);

GLSTAGE_EXPORT bool saveToSTGFile(const QString &path, const GLObjectBase *root);
GLSTAGE_EXPORT GLObjectBase *loadFromSTGFile(const QString &path);
