/*
 * Stores graphics items as a kind number followed by a chunk record, and builds items from such
 * pairs. The kind is the item's Qt type number and decides how chunk ids from 16 up are
 * understood. Writing goes through record(), which collects the common state and then that of the
 * kind. Reading goes the other way in two steps: readFields() decodes and checks everything into a
 * Fields value, and makeItem() creates an item from it only if that succeeded. Lists are a count
 * followed by such pairs.
 */
#include "decorstream.h"

#include "alignedtextitem.h"
#include "blockformat_p.h"
#include "blockitem.h"
#include "chunkstream.h"
#include "nbqt.h"

#include <QBrush>
#include <QDebug>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QPen>
#include <QPixmap>

#include <memory>

namespace {

// Ids shared by all kinds. The numbers are part of the stored form: changing one makes existing
// records read wrongly, so a new field needs an unused number below 16.
enum CommonChunk : quint32 {
    DecorPos = 1,
    DecorZ = 2,
    DecorRotation = 3,
    DecorScale = 4,
    DecorOpacity = 5,
    DecorFlags = 6,
    DecorVisible = 7,
    DecorData = 8,
};
// Kind-specific chunks start at 16.
enum ShapeChunk : quint32 {
    ShapeGeometry = 16,  // QRectF, or QLineF for a line
    ShapePenColor = 17,
    ShapePenWidth = 18,
    ShapePenStyle = 19,
    ShapeBrushColor = 20,
    ShapeBrushStyle = 21,
    // Angles are in sixteenths of a degree, as in Qt's ellipse item.
    ShapeStartAngle = 22,
    ShapeSpanAngle = 23,
};
// These ids overlap with those of shapes and texts. That is unambiguous because the kind is stored
// ahead of the record.
enum PictureChunk : quint32 {
    PicturePng = 16,
    PictureOffset = 17,
    PictureSmooth = 18,
};
enum TextChunk : quint32 {
    TextText = 16,
    TextFont = 17,
    TextColor = 18,
    TextAlignment = 19,
};

// The flags a decoration may carry; the others belong to the code that
// makes the item, not to stored bytes.
constexpr int StoredFlags =
    QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable;
constexpr qreal MaxPenWidth = 1000;
// Limits the magnitude, so the range runs from -1000 to 1000 and mirrored items are allowed.
constexpr qreal MaxScale = 1000;
// Glyphs beyond this size cost the painter memory out of proportion.
constexpr qreal MaxFontSize = 1000;
// Minimum bytes of one decoration in a list: kind and record length.
constexpr qint64 MinDecorSize = 8;

// The list of kinds that can be stored. A new kind has to be added here and also in record(),
// readFields() and makeItem(), which each switch on it.
bool isKnownKind(int kind)
{
    switch (kind) {
    case QGraphicsRectItem::Type:
    case QGraphicsEllipseItem::Type:
    case QGraphicsLineItem::Type:
    case QGraphicsPixmapItem::Type:
    case QGraphicsSimpleTextItem::Type:
    case AlignedTextItem::Type:
        return true;
    default:
        return false;
    }
}

void addPen(ChunkStream &cs, const QPen &pen)
{
    cs.add(ShapePenColor, pen.color())
        .add(ShapePenWidth, double(pen.widthF()))
        .add(ShapePenStyle, qint32(pen.style()));
}

void addBrush(ChunkStream &cs, const QBrush &brush)
{
    cs.add(ShapeBrushColor, brush.color()).add(ShapeBrushStyle, qint32(brush.style()));
}

// Builds the chunk record of an item. The casts below rely on type() naming the real class, and
// write() lets only known kinds through.
QByteArray record(const QGraphicsItem *item)
{
    ChunkStream cs;
    // The casts to double and qint32 fix the stored width. They must match the member types in
    // Fields, since get() decodes by the type of its target.
    cs.add(DecorPos, item->pos())
        .add(DecorZ, double(item->zValue()))
        .add(DecorRotation, double(item->rotation()))
        .add(DecorScale, double(item->scale()))
        .add(DecorOpacity, double(item->opacity()))
        .add(DecorFlags, qint32(item->flags() & StoredFlags))
        .add(DecorVisible, item->isVisible())
        .add(DecorData, BlockItemBase::carriedData(item));
    switch (item->type()) {
    case QGraphicsRectItem::Type: {
        auto *rect = static_cast<const QGraphicsRectItem *>(item);
        cs.add(ShapeGeometry, rect->rect());
        addPen(cs, rect->pen());
        addBrush(cs, rect->brush());
        break;
    }
    case QGraphicsEllipseItem::Type: {
        auto *ellipse = static_cast<const QGraphicsEllipseItem *>(item);
        cs.add(ShapeGeometry, ellipse->rect());
        addPen(cs, ellipse->pen());
        addBrush(cs, ellipse->brush());
        cs.add(ShapeStartAngle, qint32(ellipse->startAngle()))
            .add(ShapeSpanAngle, qint32(ellipse->spanAngle()));
        break;
    }
    case QGraphicsLineItem::Type: {
        auto *line = static_cast<const QGraphicsLineItem *>(item);
        // Same id as the rectangle of the other shapes, but holding a QLineF. A line has no brush
        // chunks.
        cs.add(ShapeGeometry, line->line());
        addPen(cs, line->pen());
        break;
    }
    case QGraphicsPixmapItem::Type: {
        auto *picture = static_cast<const QGraphicsPixmapItem *>(item);
        // The picture is stored as PNG bytes, so the record does not depend on the pixmap's format
        // on screen.
        cs.add(PicturePng, imageToPng(picture->pixmap().toImage()))
            .add(PictureOffset, picture->offset())
            .add(PictureSmooth, picture->transformationMode() == Qt::SmoothTransformation);
        break;
    }
    case QGraphicsSimpleTextItem::Type: {
        auto *text = static_cast<const QGraphicsSimpleTextItem *>(item);
        // The font travels as the text of QFont::toString(), which readFields() hands to
        // fromString().
        cs.add(TextText, text->text())
            .add(TextFont, text->font().toString())
            .add(TextColor, text->brush().color());
        break;
    }
    case AlignedTextItem::Type: {
        auto *text = static_cast<const AlignedTextItem *>(item);
        cs.add(TextText, text->text())
            .add(TextFont, text->font().toString())
            .add(TextColor, text->color())
            .add(TextAlignment, qint32(text->alignment()));
        break;
    }
    default:
        break;
    }
    return cs.data();
}

// The fields of one decoration, read and checked before any item is made.
struct Fields
{
    // The initial values stand for chunks that a record lacks. A record without chunks gives an
    // item at the origin, visible, with scale 1 and opacity 1.
    QPointF pos;
    double z = 0;
    double rotation = 0;
    double scale = 1;
    double opacity = 1;
    qint32 flags = 0;
    bool visible = true;
    QVariantMap data;
    QRectF rect;
    QLineF line;
    QColor penColor = Qt::black;
    double penWidth = 1;
    qint32 penStyle = Qt::SolidLine;
    QColor brushColor = Qt::black;
    qint32 brushStyle = Qt::NoBrush;
    qint32 startAngle = 0;
    // 360 degrees in sixteenths, 5760, draws the whole ellipse.
    qint32 spanAngle = 360 * 16;
    QImage picture;
    QPointF offset;
    bool smooth = false;
    QString text;
    QFont font;
    QColor textColor = Qt::black;
    qint32 alignment = Qt::AlignLeft | Qt::AlignTop;
};

// Goes through the chunks in stream order, so a repeated id overwrites the earlier value. The
// first bad chunk ends the reading with false, and f may then be partly filled and must not be
// used.
bool readFields(int kind, const QByteArray &bytes, Fields &f)
{
    ChunkStream cs;
    // Chunks ahead of the damage would still be readable, but a decoration is taken whole or not
    // at all.
    if (!cs.setSource(bytes))
        return false;
    const bool line = kind == QGraphicsLineItem::Type;
    while (cs.read()) {
        bool ok = true;
        switch (cs.id()) {
        case DecorPos:
            // get() comes first in each of these conditions, so the range check sees a value that
            // really was decoded.
            ok = cs.get(f.pos) && BlockFormat::isSane(f.pos);
            break;
        case DecorZ:
            ok = cs.get(f.z) && BlockFormat::isSane(f.z);
            break;
        case DecorRotation:
            ok = cs.get(f.rotation) && BlockFormat::isSane(f.rotation);
            break;
        case DecorScale:
            ok = cs.get(f.scale) && std::isfinite(f.scale) && std::fabs(f.scale) <= MaxScale;
            break;
        case DecorOpacity:
            // Any finite value passes, because setOpacity() itself limits it to 0 to 1.
            ok = cs.get(f.opacity) && std::isfinite(f.opacity);
            break;
        case DecorFlags:
            // Taken as stored; makeItem() masks out the bits that a record may not set.
            ok = cs.get(f.flags);
            break;
        case DecorVisible:
            ok = cs.get(f.visible);
            break;
        case DecorData:
            ok = cs.get(f.data);
            break;
        default:
            if (cs.id() < 16)
                break;  // written by a newer program
            switch (kind) {
            case QGraphicsRectItem::Type:
            case QGraphicsEllipseItem::Type:
            case QGraphicsLineItem::Type:
                switch (cs.id()) {
                // QRectF and QLineF are both stored as four numbers, so decoding the wrong one
                // would not fail. The kind alone tells them apart.
                case ShapeGeometry:
                    ok = line ? cs.get(f.line) && BlockFormat::isSane(f.line)
                              : cs.get(f.rect) && BlockFormat::isSane(f.rect);
                    break;
                case ShapePenColor:
                    ok = cs.get(f.penColor);
                    break;
                case ShapePenWidth:
                    ok = cs.get(f.penWidth) && std::isfinite(f.penWidth) && f.penWidth >= 0
                         && f.penWidth <= MaxPenWidth;
                    break;
                case ShapePenStyle:
                    // Checked before makeItem() casts the number to Qt::PenStyle. The range ends
                    // ahead of CustomDashLine, whose dash pattern has no chunk.
                    ok = cs.get(f.penStyle) && f.penStyle >= Qt::NoPen && f.penStyle <= Qt::DashDotDotLine;
                    break;
                case ShapeBrushColor:
                    ok = cs.get(f.brushColor);
                    break;
                case ShapeBrushStyle:
                    // Ends ahead of the gradient and texture styles, which need more than the
                    // colour stored here.
                    ok = cs.get(f.brushStyle) && f.brushStyle >= Qt::NoBrush
                         && f.brushStyle <= Qt::DiagCrossPattern;
                    break;
                case ShapeStartAngle:
                    ok = cs.get(f.startAngle);
                    break;
                case ShapeSpanAngle:
                    ok = cs.get(f.spanAngle);
                    break;
                default:
                    break;
                }
                break;
            case QGraphicsPixmapItem::Type:
                switch (cs.id()) {
                case PicturePng: {
                    QByteArray png;
                    ok = cs.get(png);
                    // Empty bytes are accepted and leave the picture null, while bytes that are
                    // present must decode to an image.
                    if (ok && !png.isEmpty()) {
                        f.picture = imageFromPng(png);
                        ok = !f.picture.isNull();
                    }
                    break;
                }
                case PictureOffset:
                    ok = cs.get(f.offset) && BlockFormat::isSane(f.offset);
                    break;
                case PictureSmooth:
                    ok = cs.get(f.smooth);
                    break;
                default:
                    break;
                }
                break;
            // Only the two text kinds get here, because read() has already turned unknown kinds
            // away.
            default:  // the texts
                switch (cs.id()) {
                case TextText:
                    ok = cs.get(f.text);
                    break;
                case TextFont: {
                    QString font;
                    // A font has either a point or a pixel size, and Qt reports -1 for the other.
                    // Testing both covers each case, as -1 passes.
                    ok = cs.get(font) && f.font.fromString(font) && f.font.pointSizeF() <= MaxFontSize
                         && f.font.pixelSize() <= MaxFontSize;
                    break;
                }
                case TextColor:
                    ok = cs.get(f.textColor);
                    break;
                case TextAlignment:
                    ok = cs.get(f.alignment);
                    break;
                // An id not listed for the kind leaves ok true and is skipped, so later additions
                // do not make a record unreadable.
                default:
                    break;
                }
                break;
            }
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Creates the item from checked fields. It has no parent and no scene, and it belongs to the
// caller.
QGraphicsItem *makeItem(int kind, const Fields &f)
{
    QGraphicsItem *item = nullptr;
    switch (kind) {
    case QGraphicsRectItem::Type: {
        auto *rect = new QGraphicsRectItem(f.rect);
        // The style casts here and below depend on the ranges checked in readFields().
        rect->setPen(QPen(f.penColor, f.penWidth, Qt::PenStyle(f.penStyle)));
        rect->setBrush(QBrush(f.brushColor, Qt::BrushStyle(f.brushStyle)));
        item = rect;
        break;
    }
    case QGraphicsEllipseItem::Type: {
        auto *ellipse = new QGraphicsEllipseItem(f.rect);
        ellipse->setPen(QPen(f.penColor, f.penWidth, Qt::PenStyle(f.penStyle)));
        ellipse->setBrush(QBrush(f.brushColor, Qt::BrushStyle(f.brushStyle)));
        ellipse->setStartAngle(f.startAngle);
        ellipse->setSpanAngle(f.spanAngle);
        item = ellipse;
        break;
    }
    case QGraphicsLineItem::Type: {
        auto *line = new QGraphicsLineItem(f.line);
        line->setPen(QPen(f.penColor, f.penWidth, Qt::PenStyle(f.penStyle)));
        item = line;
        break;
    }
    case QGraphicsPixmapItem::Type: {
        auto *picture = new QGraphicsPixmapItem(QPixmap::fromImage(f.picture));
        picture->setOffset(f.offset);
        picture->setTransformationMode(f.smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
        item = picture;
        break;
    }
    case QGraphicsSimpleTextItem::Type: {
        auto *text = new QGraphicsSimpleTextItem(f.text);
        text->setFont(f.font);
        text->setBrush(f.textColor);
        item = text;
        break;
    }
    case AlignedTextItem::Type: {
        auto *text = new AlignedTextItem(f.text, Qt::Alignment(f.alignment));
        text->setFont(f.font);
        text->setColor(f.textColor);
        item = text;
        break;
    }
    default:
        return nullptr;
    }
    // State common to all kinds, set once here after the kind's own part.
    item->setPos(f.pos);
    item->setZValue(f.z);
    item->setRotation(f.rotation);
    item->setScale(f.scale);
    item->setOpacity(f.opacity);
    // The mask is applied again on reading, so a record with other bits set cannot switch on
    // further item flags.
    item->setFlags(QGraphicsItem::GraphicsItemFlags(f.flags & StoredFlags));
    item->setVisible(f.visible);
    BlockItemBase::setCarriedData(item, f.data);
    return item;
}

}  // namespace

// A null item counts as unknown, which lets write() accept one.
bool DecorStream::isKnown(const QGraphicsItem *item)
{
    return item && isKnownKind(item->type());
}

void DecorStream::write(QDataStream &out, const QGraphicsItem *item)
{
    if (!isKnown(item)) {
        // An item that cannot be stored still takes up a kind and a byte array, so whatever
        // follows it in the stream is read from the right place.
        out << qint32(0) << QByteArray();
        return;
    }
    out << qint32(item->type()) << record(item);
}

// Null has two meanings that the stream status separates. With status Ok the kind was unknown and
// its record has been passed over; otherwise the stream failed or the record was damaged. A
// returned item belongs to the caller.
QGraphicsItem *DecorStream::read(QDataStream &in)
{
    qint32 kind = 0;
    QByteArray bytes;
    in >> kind;
    if (in.status() != QDataStream::Ok || !BlockFormat::readByteArray(in, bytes))
        return nullptr;
    // Tested after the bytes are read, so the stream already stands behind the skipped record.
    if (!isKnownKind(kind))
        return nullptr;
    Fields fields;
    if (!readFields(kind, bytes, fields)) {
        qWarning() << "[DecorStream::read] Error: damaged decoration of kind" << kind;
        // Marks the stream, so callers using the operator, which returns no result of its own, can
        // notice the damage.
        in.setStatus(QDataStream::ReadCorruptData);
        return nullptr;
    }
    return makeItem(kind, fields);
}

// Leaves out unknown items instead of writing placeholders, since readList() stops at the first
// one it meets.
void DecorStream::writeList(QDataStream &out, const QList<QGraphicsItem *> &items)
{
    qint32 count = 0;
    // The count goes ahead of the items, so the storable ones are counted first with the same test
    // as the loop below.
    for (const QGraphicsItem *item : items)
        count += isKnown(item);
    out << count;
    for (const QGraphicsItem *item : items)
        if (isKnown(item))
            write(out, item);
}

bool DecorStream::readList(QDataStream &in, QList<QGraphicsItem *> &items)
{
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    const qint64 left = in.device() ? in.device()->bytesAvailable() : 0;
    // Each entry needs at least eight bytes: four for the kind and four for the array length. With
    // 40 bytes left a count of 5 passes and 6 is refused before any item is made. A stream without
    // a device has 0 left, so just an empty list passes.
    if (count < 0 || count > left / MinDecorSize) {
        qWarning() << "[DecorStream::readList] Error: a list of" << count << "decorations in" << left
                   << "bytes";
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (qint32 i = 0; i < count; ++i) {
        QGraphicsItem *item = read(in);
        if (!item) {
            // A failed status was already set while reading; this message is for the unknown kind,
            // where the stream is still good.
            if (in.status() == QDataStream::Ok)
                qWarning()
                    << "[DecorStream::readList] Warning: a decoration of an unknown kind ends the list after"
                    << i << "of" << count;
            // Items read up to here stay in the list, so the caller owns them even when the result
            // is false. The remaining entries are left unread in the stream.
            return false;
        }
        items.append(item);
    }
    return true;
}

QDataStream &operator<<(QDataStream &out, const QGraphicsItem *item)
{
    DecorStream::write(out, item);
    return out;
}

// Overwrites the pointer without deleting what it pointed to, and sets it to null when nothing
// could be made.
QDataStream &operator>>(QDataStream &in, QGraphicsItem *&item)
{
    item = DecorStream::read(in);
    return in;
}
