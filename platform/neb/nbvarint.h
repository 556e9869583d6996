#pragma once
// Variable-length unsigned integers of both chunk streams: unsigned LEB128,
// seven bits per byte, least significant group first, high bit set on every
// byte but the last. At most 10 bytes for 64 bits.

#include <QByteArray>
#include <QtGlobal>
#include <neb/neb_export.h>

namespace NBVarint {

NEB_EXPORT void append(QByteArray &out, quint64 value);
NEB_EXPORT QByteArray encode(quint64 value);

// Reads one integer from data[pos..size). On success stores it, advances pos
// and returns true; returns false (pos untouched) when the bytes end inside
// the integer or it does not fit in 64 bits.
NEB_EXPORT bool read(const char *data, int size, int &pos, quint64 &value);

}  // namespace NBVarint
