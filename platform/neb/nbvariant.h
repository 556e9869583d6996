#pragma once
// Platform variant: a QVariant behind the platform name, with its platform
// binary stream form:
//   content  byte block (uint32 length, bytes): the value as QMetaType saves
//            it on a QDataStream of version 19 (Qt 5.15); empty when invalid
//   type id  uint32: the Qt meta-type id for Qt's own types, 0 for an invalid
//            variant, 255 for any other (registered custom) type, followed by
//   name     the type's name as text, only for type id 255
// A value whose type is unknown here, or whose content does not decode, reads
// as an invalid variant (a warning line, no stream error: the bytes were
// well formed).

#include "nbbinarystream.h"
#include <neb/neb_export.h>

#include <QVariant>

class NEB_EXPORT NBVariant : public QVariant
{
public:
    using QVariant::QVariant;
    NBVariant() = default;
    NBVariant(const QVariant &other)
        : QVariant(other)
    {}

    static constexpr quint32 CustomType = 255;
    static constexpr int ContentStreamVersion = 19;  // QDataStream::Qt_5_15

    const QVariant &toQVariant() const { return *this; }
};

NEB_EXPORT NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const QVariant &v);
NEB_EXPORT NBBinaryStream<> &operator>>(NBBinaryStream<> &s, QVariant &v);
inline NBBinaryStream<> &operator<<(NBBinaryStream<> &s, const NBVariant &v)
{
    return s << static_cast<const QVariant &>(v);
}
inline NBBinaryStream<> &operator>>(NBBinaryStream<> &s, NBVariant &v)
{
    return s >> static_cast<QVariant &>(v);
}
