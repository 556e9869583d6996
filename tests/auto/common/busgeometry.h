#pragma once
// How a bus is drawn, as the tests of drawn buses judge it (header only):
// its segments in scene coordinates, and what is wrong with them: a
// slanted segment, or one that runs through a block's body.

#include <kel/blockbusitem.h>

#include <QLineF>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace BusGeometry {

// Whether an upright segment runs through the rectangle's inside (along
// its border is outside).
inline bool crosses(const QLineF &s, const QRectF &r)
{
    const QPointF p = s.p1(), q = s.p2();
    if (p.y() == q.y())
        return p.y() > r.top() && p.y() < r.bottom() && qMax(p.x(), q.x()) > r.left()
               && qMin(p.x(), q.x()) < r.right();
    return p.x() > r.left() && p.x() < r.right() && qMax(p.y(), q.y()) > r.top()
           && qMin(p.y(), q.y()) < r.bottom();
}

// Whether the point lies on the upright segment, its ends included.
inline bool touches(const QLineF &s, const QPointF &x)
{
    const QPointF p = s.p1(), q = s.p2();
    return (p.y() == q.y() && x.y() == p.y() && x.x() >= qMin(p.x(), q.x()) && x.x() <= qMax(p.x(), q.x()))
           || (p.x() == q.x() && x.x() == p.x() && x.y() >= qMin(p.y(), q.y())
               && x.y() <= qMax(p.y(), q.y()));
}

// The segments of a polyline, or of a bus in scene coordinates.
inline QVector<QLineF> segmentsOf(const QVector<QPointF> &points)
{
    QVector<QLineF> out;
    for (int i = 1; i < points.size(); ++i)
        out << QLineF(points.at(i - 1), points.at(i));
    return out;
}

inline QVector<QLineF> segmentsOf(const BlockBusItem *bus)
{
    QVector<QLineF> out;
    for (const BlockBusItem::Segment &s : bus->segments())
        out << QLineF(bus->mapToScene(bus->nodePos(s.first)), bus->mapToScene(bus->nodePos(s.second)));
    return out;
}

// One line per slanted segment and per segment through a named body.
inline QStringList faults(const QVector<QLineF> &segments, const QVector<QPair<QString, QRectF>> &bodies)
{
    QStringList out;
    for (const QLineF &s : segments) {
        const QString where =
            QStringLiteral("(%1,%2)-(%3,%4)").arg(s.x1()).arg(s.y1()).arg(s.x2()).arg(s.y2());
        if (s.x1() != s.x2() && s.y1() != s.y2())
            out << QStringLiteral("slanted ") + where;
        for (const auto &body : bodies)
            if (crosses(s, body.second))
                out << QStringLiteral("through %1 ").arg(body.first) + where;
    }
    return out;
}

// The bodies of blocks in scene coordinates, named by their "name".
inline QVector<QPair<QString, QRectF>> bodiesOf(const QList<BlockItem *> &blocks)
{
    QVector<QPair<QString, QRectF>> out;
    for (const BlockItem *block : blocks)
        out << qMakePair(block->propertyValueByName(QStringLiteral("name")).toString(),
                         block->mapRectToScene(block->bodyRect()));
    return out;
}

}  // namespace BusGeometry
