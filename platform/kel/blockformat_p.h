#pragma once
// Checks shared by the readers of block models, states, buses, decorations
// and the view's clipboard: geometry read from outside must be finite and
// within a range that the scene's index and the painter handle.

#include "chunkstream.h"

#include <QDataStream>
#include <QIODevice>

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>

namespace BlockFormat {

// Scene coordinates and lengths beyond this are taken as damage.
constexpr qreal MaxCoordinate = 1e7;

inline bool isSane(qreal v)
{
    return std::isfinite(v) && std::fabs(v) <= MaxCoordinate;
}
inline bool isSane(const QPointF &p)
{
    return isSane(p.x()) && isSane(p.y());
}
inline bool isSane(const QSizeF &s)
{
    return isSane(s.width()) && isSane(s.height()) && s.width() >= 0 && s.height() >= 0;
}
inline bool isSane(const QRectF &r)
{
    return isSane(r.topLeft()) && isSane(r.size());
}
inline bool isSane(const QLineF &l)
{
    return isSane(l.p1()) && isSane(l.p2());
}

// A QByteArray in Qt's stream form (32-bit length, 0xffffffff for a null
// array, then the bytes), read only when the data holds that many bytes:
// Qt's own reader allocates for the length first. A length beyond the data
// sets ReadCorruptData.
inline bool readByteArray(QDataStream &in, QByteArray &bytes)
{
    bytes.clear();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    if (length == 0xffffffffu)
        return true;
    if (!in.device() || qint64(length) > in.device()->bytesAvailable()) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    bytes.resize(int(length));
    if (in.readRawData(bytes.data(), int(length)) != int(length)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

}  // namespace BlockFormat
