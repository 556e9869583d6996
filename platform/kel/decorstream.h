#pragma once
// The stream form of decorations (texts, shapes, pictures) on Qt data
// streams of version 12: block models and scheme files carry them.
//
// One decoration is its kind (qint32: the graphics item type) and a byte
// array holding a version-2 ChunkStream of its fields; see
// docs/platform.md. Known kinds: rectangle 3, ellipse 4, line 6, picture
// 7, simple text 9 and AlignedTextItem 65792. The reader takes the bytes
// as outside input: an unknown kind gives null with the stream left Ok
// (and a list read ends there), damaged fields give null with the stream
// set to ReadCorruptData. A decoration read is new and belongs to the
// caller.

#include <kel/kel_export.h>

#include <QDataStream>
#include <QList>

class QGraphicsItem;

class KEL_EXPORT DecorStream
{
public:
    // Whether the form knows this kind of item.
    static bool isKnown(const QGraphicsItem *item);

    static void write(QDataStream &out, const QGraphicsItem *item);
    static QGraphicsItem *read(QDataStream &in);

    // A list: a qint32 count, then the decorations the form knows, in
    // order (others are left out of count and list).
    static void writeList(QDataStream &out, const QList<QGraphicsItem *> &items);
    // Appends what it reads to items. False when the count or a
    // decoration is damaged, or an unknown kind ended the list early; the
    // items read before stay in the list (and the caller owns them).
    static bool readList(QDataStream &in, QList<QGraphicsItem *> &items);
};

KEL_EXPORT QDataStream &operator<<(QDataStream &out, const QGraphicsItem *item);
KEL_EXPORT QDataStream &operator>>(QDataStream &in, QGraphicsItem *&item);
