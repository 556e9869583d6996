#pragma once
// Bridges between Qt and platform types: the variant conversions and the
// platform binary stream forms of the Qt GUI values and toolkit classes that
// platform records carry (device database records, packets).
//
//   QColor           uint32 ARGB word as QColor::rgba() gives it (0xAARRGGBB)
//   QImage           byte block: uint32 length, then the image as PNG (a null
//                    image is the length 0; undecodable data reads as null)
//   PropertyStorage  uint32 property count, then per property: name (text),
//                    value (NBVariant), comment (text), flags (int32); a list
//                    that cannot be read completely reads empty
//   QMap<QString, PropertyStorage>
//                    the platform map form (nbbinarystream.h): count, index
//                    entries (position, key) in key order, count, the lists
//
// With these, each of the types is also a chunk value of NBChunkStream.
//
// imageToPng/imageFromPng/imageFromData are the one coding of pictures that records
// carry (here and in the block view's forms).

#include "propertystorage.h"
#include <kel/kel_export.h>
#include <neb/nbbinarystream.h>
#include <neb/nbvariant.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

// The platform variant is a QVariant underneath: the conversions only change
// the face.
inline NBVariant Q2NBVariant(const QVariant &value)
{
    return NBVariant(value);
}
inline QVariant NB2QVariant(const NBVariant &value)
{
    return value.toQVariant();
}

// PNG bytes of an image; empty for a null image.
KEL_EXPORT QByteArray imageToPng(const QImage &image);
// The image of PNG bytes from outside: null for empty bytes, for bytes that
// do not decode and for an image of more than NBDataStreamCheck's
// MaxImagePixels pixels (the decoder would allocate the size its header
// states before it reads a row, so the header is checked first).
KEL_EXPORT QImage imageFromPng(const QByteArray &png);
// The same for image file bytes of any format Qt's readers detect from the
// data (older records kept pictures as they were loaded).
KEL_EXPORT QImage imageFromData(const QByteArray &bytes);

KEL_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QColor &color);
KEL_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QColor &color);
KEL_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QImage &image);
KEL_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QImage &image);
KEL_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const PropertyStorage &storage);
KEL_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, PropertyStorage &storage);

// Record bytes of a type that has platform binary stream operators.
template <class T>
QByteArray nbqSerialize(const T &value)
{
    NBBinaryStream<> s;
    s << value;
    return s.data();
}

// The default value for empty bytes; otherwise the fields the bytes hold
// over a default-constructed value.
template <class T>
T nbqDeserialize(const QByteArray &bytes)
{
    T value{};
    if (!bytes.isEmpty()) {
        NBBinaryStream<> s(bytes);
        s >> value;
    }
    return value;
}
