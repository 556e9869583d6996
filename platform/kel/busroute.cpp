#include "busroute.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace BusRoute {

namespace {

constexpr qreal Eps = 1e-6;
// The price of a bend, in grid steps of length: a bend is worth a detour
// of four steps.
constexpr qreal BendSteps = 4;

enum Direction { East, West, South, North, Any };

int directionOf(const QPointF &v)
{
    if (v.x() > 0.5)
        return East;
    if (v.x() < -0.5)
        return West;
    if (v.y() > 0.5)
        return South;
    if (v.y() < -0.5)
        return North;
    return Any;
}

int opposite(int direction)
{
    switch (direction) {
    case East:
        return West;
    case West:
        return East;
    case South:
        return North;
    case North:
        return South;
    default:
        return Any;
    }
}

bool inside(const QRectF &r, const QPointF &p)
{
    return p.x() > r.left() + Eps && p.x() < r.right() - Eps && p.y() > r.top() + Eps
           && p.y() < r.bottom() - Eps;
}

bool insideAny(const QVector<QRectF> &rects, const QPointF &p)
{
    return std::any_of(rects.begin(), rects.end(), [&](const QRectF &r) { return inside(r, p); });
}

qreal snap(qreal v, qreal g)
{
    return std::round(v / g) * g;
}

// Where a route leaves (or reaches) an end: a pin's end goes one grid step
// out, and further out until it stands clear of every block's lane.
QPointF lead(const End &end, const QVector<QRectF> &lanes, qreal g)
{
    if (end.out.isNull())
        return end.point;
    QPointF p = end.point + end.out * g;
    for (int i = 0; i < 64 && insideAny(lanes, p); ++i)
        p += end.out * g;
    return insideAny(lanes, p) ? end.point + end.out * g : p;
}

void uniqueSorted(QVector<qreal> &values)
{
    std::sort(values.begin(), values.end());
    values.erase(
        std::unique(values.begin(), values.end(), [](qreal a, qreal b) { return std::fabs(a - b) < Eps; }),
        values.end());
}

int indexOf(const QVector<qreal> &values, qreal v)
{
    for (int i = 0; i < values.size(); ++i)
        if (std::fabs(values.at(i) - v) < Eps)
            return i;
    return -1;
}

bool sameLine(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return (std::fabs(a.x() - b.x()) < Eps && std::fabs(b.x() - c.x()) < Eps)
           || (std::fabs(a.y() - b.y()) < Eps && std::fabs(b.y() - c.y()) < Eps);
}

QVector<QPointF> simplified(const QVector<QPointF> &points)
{
    QVector<QPointF> out;
    for (const QPointF &p : points) {
        if (!out.isEmpty() && std::fabs(out.last().x() - p.x()) < Eps
            && std::fabs(out.last().y() - p.y()) < Eps)
            continue;
        if (out.size() >= 2 && sameLine(out.at(out.size() - 2), out.last(), p))
            out.last() = p;
        else
            out.append(p);
    }
    return out;
}

// Through the middle between the leads: across when the route leaves
// sideways, up or down when it leaves upwards or downwards.
QVector<QPointF> plain(const End &a, const End &b, const QPointF &a1, const QPointF &b1, qreal g)
{
    const int leaving = directionOf(a.out.isNull() ? -b.out : a.out);
    if (leaving == North || leaving == South) {
        const qreal y = snap((a1.y() + b1.y()) / 2, g);
        return simplified({a.point, a1, QPointF(a1.x(), y), QPointF(b1.x(), y), b1, b.point});
    }
    const qreal x = snap((a1.x() + b1.x()) / 2, g);
    return simplified({a.point, a1, QPointF(x, a1.y()), QPointF(x, b1.y()), b1, b.point});
}

// The distance between a rectangle and a box, 0 when they meet.
qreal distance(const QRectF &r, const QRectF &box)
{
    const qreal dx = std::max({0.0, box.left() - r.right(), r.left() - box.right()});
    const qreal dy = std::max({0.0, box.top() - r.bottom(), r.top() - box.bottom()});
    return dx + dy;
}

}  // namespace

QPointF outward(Qt::Alignment side)
{
    if (side & Qt::AlignRight)
        return QPointF(1, 0);
    if (side & Qt::AlignTop)
        return QPointF(0, -1);
    if (side & Qt::AlignBottom)
        return QPointF(0, 1);
    return QPointF(-1, 0);
}

QVector<QPointF> route(const End &a, const End &b, const QVector<QRectF> &obstacles, qreal grid)
{
    const qreal g = grid >= 1 ? grid : 1;
    const qreal laneWidth = 2 * g;
    // Places come from stored schemes: a point that is not finite has no
    // route (and would break the ordering of the lines), a body that is not
    // finite is no obstacle.
    const auto finite = [](const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    if (!finite(a.point) || !finite(b.point) || !finite(a.out) || !finite(b.out))
        return {a.point, b.point};

    // The lanes around the blocks nearest to the ends.
    const QRectF span = QRectF(a.point, b.point).normalized();
    QVector<QPair<qreal, QRectF>> near;
    near.reserve(obstacles.size());
    for (const QRectF &body : obstacles) {
        if (!finite(body.topLeft()) || !finite(body.bottomRight()))
            continue;
        const QRectF lane = body.normalized().adjusted(-laneWidth, -laneWidth, laneWidth, laneWidth);
        near.append(qMakePair(distance(lane, span), lane));
    }
    std::stable_sort(
        near.begin(), near.end(),
        [](const QPair<qreal, QRectF> &x, const QPair<qreal, QRectF> &y) { return x.first < y.first; });
    QVector<QRectF> lanes;
    for (int i = 0; i < near.size() && i < MaxObstacles; ++i)
        lanes.append(near.at(i).second);

    const QPointF a1 = lead(a, lanes, g);
    const QPointF b1 = lead(b, lanes, g);
    // A block that holds a lead in its lane (an end let go on a body,
    // blocks packed closer than two lanes) may be crossed.
    lanes.erase(std::remove_if(lanes.begin(), lanes.end(),
                               [&](const QRectF &r) { return inside(r, a1) || inside(r, b1); }),
                lanes.end());

    QVector<qreal> xs{a1.x(), b1.x(), snap((a1.x() + b1.x()) / 2, g)};
    QVector<qreal> ys{a1.y(), b1.y(), snap((a1.y() + b1.y()) / 2, g)};
    for (const QRectF &r : qAsConst(lanes)) {
        xs << r.left() << r.right();
        ys << r.top() << r.bottom();
    }
    uniqueSorted(xs);
    uniqueSorted(ys);
    const int nx = xs.size();
    const int ny = ys.size();
    const int ax = indexOf(xs, a1.x()), ay = indexOf(ys, a1.y());
    const int bx = indexOf(xs, b1.x()), by = indexOf(ys, b1.y());
    // Every lead has a line of its own; kept as a guard for the indices.
    if (ax < 0 || ay < 0 || bx < 0 || by < 0)
        return plain(a, b, a1, b1, g);
    const int start = ay * nx + ax;
    const int goal = by * nx + bx;
    if (start == goal)
        return simplified({a.point, a1, b.point});

    const auto point = [&](int node) { return QPointF(xs.at(node % nx), ys.at(node / nx)); };
    QVector<bool> open(nx * ny);
    for (int node = 0; node < nx * ny; ++node)
        open[node] = !insideAny(lanes, point(node));
    // The neighbour of a node in a direction, -1 when the way is blocked.
    const auto neighbour = [&](int node, int direction) {
        const int i = node % nx, j = node / nx;
        const int ni = i + (direction == East) - (direction == West);
        const int nj = j + (direction == South) - (direction == North);
        if (ni < 0 || nj < 0 || ni >= nx || nj >= ny)
            return -1;
        const int next = nj * nx + ni;
        if (!open.at(next))
            return -1;
        const QPointF middle = (point(node) + point(next)) / 2;
        return insideAny(lanes, middle) ? -1 : next;
    };

    const qreal bend = BendSteps * g;
    const int startDirection = directionOf(a.out);
    const int finalDirection = b.out.isNull() ? Any : opposite(directionOf(b.out));
    const qreal infinity = std::numeric_limits<qreal>::infinity();
    QVector<qreal> cost(nx * ny * 4, infinity);
    QVector<int> previous(nx * ny * 4, -1);
    using Entry = std::pair<qreal, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (int d = East; d <= North; ++d) {
        if (startDirection == Any || d == startDirection) {
            cost[start * 4 + d] = 0;
            queue.push({0, start * 4 + d});
        }
    }
    qreal best = infinity;
    int bestState = -1;
    while (!queue.empty()) {
        const Entry top = queue.top();
        queue.pop();
        if (top.first > cost.at(top.second) || top.first >= best)
            continue;
        const int node = top.second / 4;
        const int direction = top.second % 4;
        if (node == goal) {
            const qreal arrival = finalDirection == Any || direction == finalDirection ? 0
                                  : direction == opposite(finalDirection)              ? 2 * bend
                                                                                       : bend;
            if (top.first + arrival < best) {
                best = top.first + arrival;
                bestState = top.second;
            }
            continue;
        }
        for (int d = East; d <= North; ++d) {
            if (d == opposite(direction))
                continue;
            const int next = neighbour(node, d);
            if (next < 0)
                continue;
            const QPointF delta = point(next) - point(node);
            const qreal c =
                top.first + std::fabs(delta.x()) + std::fabs(delta.y()) + (d == direction ? 0 : bend);
            const int state = next * 4 + d;
            if (c < cost.at(state)) {
                cost[state] = c;
                previous[state] = top.second;
                queue.push({c, state});
            }
        }
    }
    if (bestState < 0)
        return plain(a, b, a1, b1, g);
    QVector<QPointF> path;
    for (int state = bestState; state >= 0; state = previous.at(state))
        path.prepend(point(state / 4));
    path.prepend(a.point);
    path.append(b.point);
    return simplified(path);
}

}  // namespace BusRoute
