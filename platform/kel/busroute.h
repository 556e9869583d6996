#pragma once
// Routes of buses drawn by mouse: horizontal and vertical segments from
// one end to the other, around the blocks of the scheme. An end on a pin
// leaves it outward, away from its block, before it turns; a free end (a
// point in the open, a node of a bus) leaves in any direction.
//
// The route is the cheapest path through an orthogonal visibility graph:
// the lines through both ends and along the borders of the blocks, kept
// a lane (two grid steps) away from their bodies, with a price on every
// bend, so short routes with few bends win. Only the blocks nearest to
// the two ends take part (at most MaxObstacles), so a route costs a
// millisecond or two on a scheme of any size and can follow the pointer.
// When there is no way around, the route goes plainly through the middle
// between the ends.
//
// Pure functions of their arguments; any thread.

#include <kel/kel_export.h>

#include <QPointF>
#include <QRectF>
#include <QVector>

namespace BusRoute {

constexpr int MaxObstacles = 64;

struct End
{
    QPointF point;
    // The way out of a pin, one of (1, 0), (-1, 0), (0, 1), (0, -1); null
    // for a free end.
    QPointF out;
};

// The way a bus leaves a pin on this side of its block (a pin's
// alignment: left, right, top or bottom).
KEL_EXPORT QPointF outward(Qt::Alignment side);

// The route from a to b: a's point first and b's last, every segment
// horizontal or vertical, no two in a row on one line. obstacles: the
// blocks' bodies, in the ends' coordinates; grid: the scheme's grid step
// (bends lie on the grid when the ends and the blocks do).
KEL_EXPORT QVector<QPointF> route(const End &a, const End &b, const QVector<QRectF> &obstacles, qreal grid);

}  // namespace BusRoute
