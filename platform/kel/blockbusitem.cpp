/*
 * Keeps a bus as a graph: nodes are points in item coordinates, segments are pairs of node
 * indices, and a node may be tied to a pin. m_nodes and m_nodePins run in parallel, so code that
 * adds or removes a node changes both and keeps the segment indices valid. A change of shape has
 * to end in geometryChanged(), which rebuilds the path and bounds used by paint() and shape().
 * attach() makes and breaks pin ties, and pinMoved() lets nodes follow their pin. save() and
 * load() carry the state without the ties.
 */
#include "blockbusitem.h"

#include "blockformat_p.h"
#include "chunkstream.h"
#include "nbqt.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

namespace {

// Chunk ids of the saved record. save() writes them and load() switches on them, so a number must
// keep its meaning for saved records to stay readable.
enum BusChunk : quint32 {
    BusTypeId = 1,
    BusMaxEndpoints = 2,
    BusName = 3,
    BusWidth = 4,
    BusColor = 5,
    BusImage = 6,
    BusEndpointImage = 7,
    BusImageScale = 8,
    BusEndpointImageScale = 9,
    BusNodes = 10,
    BusSegments = 11,
    BusProperties = 12,
    BusZ = 13,
};

// These limits are used by both the setters and load(), so a record is held to the same ranges as
// a call.
constexpr qreal MaxWidth = 1000;
constexpr qreal MaxScale = 100;

// Projects p onto the line and clamps the result to the segment, so a point past an end is
// measured to that end. For p (13, 4) and a segment from (0, 0) to (10, 0), t is 1.3, clamped to
// 1, and the distance is 5. A segment of length zero takes t = 0, which avoids the division.
qreal distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const qreal length2 = QPointF::dotProduct(ab, ab);
    qreal t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0;
    t = qBound<qreal>(0, t, 1);
    const QPointF d = p - (a + t * ab);
    return std::sqrt(QPointF::dotProduct(d, d));
}

}  // namespace

BlockBusItem::BlockBusItem(QGraphicsItem *parent)
    : BlockBusItem(true, parent)
{}

BlockBusItem::BlockBusItem(bool interactive, QGraphicsItem *parent)
    : BlockItemBase(parent)
    , m_interactive(interactive)
{
    // A bus that is not interactive cannot be selected, and paint() draws no node handles for it.
    if (interactive)
        setFlags(ItemIsSelectable);
    setZValue(0);
}

BlockBusItem::~BlockBusItem()
{
    // Pins that were destroyed earlier have left null pointers here and are skipped; the living
    // ones are told to let go of this bus.
    for (const QPointer<BlockItemPin> &pin : qAsConst(m_nodePins))
        if (pin)
            pin->detachBus(this);
}

// ---- Geometry ----------------------------------------------------------------

bool BlockBusItem::setPolyline(const QVector<QPointF> &points)
{
    // Joins neighbouring points: three points give the segments (0, 1) and (1, 2), while one point
    // or none gives no segment.
    QVector<Segment> segments;
    for (int i = 1; i < points.size(); ++i)
        segments.append(Segment(i - 1, i));
    return setGeometry(points, segments);
}

// Checks all input before changing anything, so a refused call leaves the bus as it was. On
// success the pin ties are dropped, because the old node numbers mean nothing in the new geometry;
// callers have to attach pins again.
bool BlockBusItem::setGeometry(const QVector<QPointF> &nodes, const QVector<Segment> &segments)
{
    for (const QPointF &p : nodes)
        if (!BlockFormat::isSane(p))
            return false;
    for (const Segment &s : segments)
        if (s.first < 0 || s.second < 0 || s.first >= nodes.size() || s.second >= nodes.size()
            || s.first == s.second)
            return false;
    for (const QPointer<BlockItemPin> &pin : qAsConst(m_nodePins))
        if (pin)
            pin->detachBus(this);
    m_nodes = nodes;
    m_segments = segments;
    m_nodePins = QVector<QPointer<BlockItemPin>>(nodes.size());
    geometryChanged();
    return true;
}

void BlockBusItem::movePolyline(const QPointF &offset)
{
    // Nodes tied to a pin are shifted too and keep their tie; the next pinMoved() for that pin
    // puts them back on it.
    for (QPointF &p : m_nodes)
        p += offset;
    geometryChanged();
}

int BlockBusItem::nodeDegree(int node) const
{
    // No segment joins a node to itself, so a segment adds at most one to the count.
    int degree = 0;
    for (const Segment &s : m_segments)
        degree += (s.first == node) + (s.second == node);
    return degree;
}

QList<int> BlockBusItem::endNodes() const
{
    // Counts all degrees in one pass over the segments. A node without segments has degree 0 and
    // is an end as well.
    QVector<int> degree(m_nodes.size());
    for (const Segment &s : m_segments) {
        ++degree[s.first];
        ++degree[s.second];
    }
    QList<int> ends;
    for (int i = 0; i < degree.size(); ++i)
        if (degree.at(i) <= 1)
            ends.append(i);
    return ends;
}

// Returns the nearest node within the tolerance, or -1. The comparison includes equality, so a
// node exactly at the tolerance counts and the later of two equally near nodes wins: with
// tolerance 5 and distances 4, 6 and 4 the result is node 2.
int BlockBusItem::nodeAt(const QPointF &pos, qreal tolerance) const
{
    int best = -1;
    qreal bestDistance = tolerance;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const QPointF d = m_nodes.at(i) - pos;
        const qreal distance = std::sqrt(QPointF::dotProduct(d, d));
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Follows the rule of nodeAt(). Near a node shared by two segments both can be equally far, and
// then the one with the higher index is returned.
int BlockBusItem::segmentAt(const QPointF &pos, qreal tolerance) const
{
    int best = -1;
    qreal bestDistance = tolerance;
    for (int i = 0; i < m_segments.size(); ++i) {
        const Segment &s = m_segments.at(i);
        const qreal distance = distanceToSegment(pos, m_nodes.at(s.first), m_nodes.at(s.second));
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Neither checks its arguments nor rebuilds the shape; callers pass a valid index and call
// geometryChanged() afterwards, once for several nodes.
void BlockBusItem::setNodePos(int node, const QPointF &pos)
{
    m_nodes[node] = pos;
}

void BlockBusItem::moveNode(int node, const QPointF &pos)
{
    if (node < 0 || node >= m_nodes.size() || !BlockFormat::isSane(pos))
        return;
    setNodePos(node, pos);
    geometryChanged();
}

void BlockBusItem::moveSegment(int segment, const QPointF &offset)
{
    if (segment < 0 || segment >= m_segments.size())
        return;
    const Segment &s = m_segments.at(segment);
    // Neighbouring segments share these nodes, so they stretch along instead of coming apart.
    m_nodes[s.first] += offset;
    m_nodes[s.second] += offset;
    geometryChanged();
}

// Splits a segment in two. The first half keeps its index and the second is appended, so existing
// node and segment indices stay valid: with segments (0, 1) and (1, 2), splitting segment 0 makes
// node 3 and the list (0, 3), (1, 2), (3, 1).
int BlockBusItem::addPoint(int segment, const QPointF &pos)
{
    if (segment < 0 || segment >= m_segments.size() || !BlockFormat::isSane(pos))
        return -1;
    const int node = m_nodes.size();
    m_nodes.append(pos);
    m_nodePins.append(QPointer<BlockItemPin>());
    // Has to be read before the next line overwrites it.
    const int second = m_segments.at(segment).second;
    m_segments[segment].second = node;
    m_segments.append(Segment(node, second));
    geometryChanged();
    return node;
}

// Takes out a node between exactly two segments and joins its neighbours directly. With segments
// (0, 1), (1, 2), (2, 3), removing node 1 first gives (0, 2), (2, 3) and, after renumbering, (0,
// 1), (1, 2). Ends and junctions are refused.
bool BlockBusItem::removePoint(int node)
{
    if (node < 0 || node >= m_nodes.size() || nodeDegree(node) != 2)
        return false;
    int first = -1, second = -1;
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments.at(i).first == node || m_segments.at(i).second == node)
            (first < 0 ? first : second) = i;
    }
    const auto other = [node](const Segment &s) { return s.first == node ? s.second : s.first; };
    const int a = other(m_segments.at(first));
    const int b = other(m_segments.at(second));
    // Two segments between the same pair of nodes would merge into one from a node to itself,
    // which setGeometry() and load() do not allow.
    if (a == b)
        return false;
    // The tie must be released while the node still has its entry in m_nodePins, as attach() works
    // by index.
    attach(node, nullptr);
    m_segments[first] = Segment(a, b);
    // second is greater than first, so removing it leaves the joined segment in its place.
    m_segments.removeAt(second);
    m_nodes.removeAt(node);
    m_nodePins.removeAt(node);
    // Nodes behind the removed one have moved down by one, and the segments must follow.
    for (Segment &s : m_segments) {
        if (s.first > node)
            --s.first;
        if (s.second > node)
            --s.second;
    }
    geometryChanged();
    return true;
}

// Hangs a new free end on the node and returns its index. Both the node and the segment are
// appended, so other indices do not change.
int BlockBusItem::addSegment(int node, const QPointF &pos)
{
    if (node < 0 || node >= m_nodes.size() || !BlockFormat::isSane(pos))
        return -1;
    const int added = m_nodes.size();
    m_nodes.append(pos);
    m_nodePins.append(QPointer<BlockItemPin>());
    m_segments.append(Segment(node, added));
    geometryChanged();
    return added;
}

// Removes a segment together with an end node that nothing else uses. A segment whose two nodes
// both have other segments is refused, since taking it out could split the bus, and the last
// segment is refused too.
bool BlockBusItem::removeSegment(int segment)
{
    if (segment < 0 || segment >= m_segments.size() || m_segments.size() < 2)
        return false;
    const Segment s = m_segments.at(segment);
    int end = -1;
    // If both ends are free, the first one is removed.
    if (nodeDegree(s.first) == 1)
        end = s.first;
    else if (nodeDegree(s.second) == 1)
        end = s.second;
    if (end < 0)
        return false;
    attach(end, nullptr);
    m_segments.removeAt(segment);
    m_nodes.removeAt(end);
    m_nodePins.removeAt(end);
    for (Segment &r : m_segments) {
        if (r.first > end)
            --r.first;
        if (r.second > end)
            --r.second;
    }
    geometryChanged();
    return true;
}

// Grows a chain of segments from an existing node and returns its last node. points[0] stands for
// that node, so its position is checked but not used. In a bus of three nodes, a branch of three
// points from node 1 adds nodes 3 and 4 with segments (1, 3) and (3, 4), and returns 4. Fewer than
// two points add nothing and return the node itself.
int BlockBusItem::addBranch(int node, const QVector<QPointF> &points)
{
    if (node < 0 || node >= m_nodes.size())
        return -1;
    for (const QPointF &p : points)
        if (!BlockFormat::isSane(p))
            return -1;
    int last = node;
    for (int i = 1; i < points.size(); ++i) {
        m_nodes.append(points.at(i));
        m_nodePins.append(QPointer<BlockItemPin>());
        m_segments.append(Segment(last, m_nodes.size() - 1));
        last = m_nodes.size() - 1;
    }
    geometryChanged();
    return last;
}

// Cuts both lists back to the given counts. With the counts taken before addSegment() or
// addBranch() this undoes the call, because those append. After addPoint() it is refused, as the
// split segment, which keeps its index, refers to the new node.
bool BlockBusItem::truncate(int nodeCount, int segmentCount)
{
    if (nodeCount < 0 || segmentCount < 0 || nodeCount > m_nodes.size() || segmentCount > m_segments.size())
        return false;
    for (int i = 0; i < segmentCount; ++i)
        if (m_segments.at(i).first >= nodeCount || m_segments.at(i).second >= nodeCount)
            return false;
    // Must precede the resize, which would drop the entries without telling the pins.
    for (int i = nodeCount; i < m_nodes.size(); ++i)
        attach(i, nullptr);
    m_nodes.resize(nodeCount);
    m_nodePins.resize(nodeCount);
    m_segments.resize(segmentCount);
    geometryChanged();
    return true;
}

// ---- Pins ---------------------------------------------------------------------

QList<BlockItemPin *> BlockBusItem::connectedPins() const
{
    // A pin may be tied to several nodes but is listed once; destroyed pins are left out.
    QList<BlockItemPin *> pins;
    for (const QPointer<BlockItemPin> &pin : m_nodePins)
        if (pin && !pins.contains(pin))
            pins.append(pin);
    return pins;
}

QList<BlockItem *> BlockBusItem::connectedBlocks() const
{
    QList<BlockItem *> blocks;
    for (BlockItemPin *pin : connectedPins())
        if (BlockItem *block = pin->block())
            if (!blocks.contains(block))
                blocks.append(block);
    return blocks;
}

// Gives null for an index out of range, for a node without a pin and for one whose pin has been
// destroyed.
BlockItemPin *BlockBusItem::nodePin(int node) const
{
    return node >= 0 && node < m_nodePins.size() ? m_nodePins.at(node).data() : nullptr;
}

// Ties the node to the pin, or frees it when pin is null, and keeps both sides in step.
void BlockBusItem::attach(int node, BlockItemPin *pin)
{
    if (node < 0 || node >= m_nodes.size())
        return;
    BlockItemPin *old = m_nodePins.at(node);
    if (old != pin) {
        // The entry is replaced before the search, so contains() looks for other nodes that still
        // hold the old pin; the pin is detached only when there are none.
        m_nodePins[node] = pin;
        if (old && !m_nodePins.contains(old))
            old->detachBus(this);
        if (pin)
            pin->attachBus(this);
    }
    // Runs for an unchanged pin as well, so attaching the same pin again brings the node back to
    // the pin's position.
    if (pin) {
        const QPointF at = mapFromScene(pin->scenePos());
        if (at != m_nodes.at(node)) {
            setNodePos(node, at);
            geometryChanged();
        }
    }
    update();
}

// Extends the bus by a node at the pin. A null pin, or one that is already tied, changes nothing.
void BlockBusItem::connectPin(BlockItemPin *pin)
{
    if (!pin || m_nodePins.contains(pin))
        return;
    const QPointF at = mapFromScene(pin->scenePos());
    if (m_nodes.isEmpty()) {
        m_nodes.append(at);
        m_nodePins.append(QPointer<BlockItemPin>());
    } else if (m_segments.isEmpty()) {
        // There are nodes but no segment yet, so the first line runs from node 0 to the pin.
        m_nodes.append(at);
        m_nodePins.append(QPointer<BlockItemPin>());
        m_segments.append(Segment(0, m_nodes.size() - 1));
    } else {
        // Branches off the middle of the first segment. For a single segment (0, 1), addPoint()
        // makes node 2 and addSegment() node 3 at the pin, leaving (0, 2), (2, 1), (2, 3).
        const Segment first = m_segments.first();
        const int middle = addPoint(0, (m_nodes.at(first.first) + m_nodes.at(first.second)) / 2);
        addSegment(middle, at);
    }
    // The pin's node was appended last, so it has the highest index.
    attach(m_nodes.size() - 1, pin);
    geometryChanged();
}

void BlockBusItem::disconnectPin(BlockItemPin *pin)
{
    if (!pin)
        return;
    // Clears the pin from all its nodes before detaching it once. The nodes stay where they are
    // and become free.
    for (int i = 0; i < m_nodePins.size(); ++i)
        if (m_nodePins.at(i) == pin)
            m_nodePins[i] = nullptr;
    pin->detachBus(this);
    update();
}

void BlockBusItem::pinMoved(BlockItemPin *pin)
{
    const QPointF at = mapFromScene(pin->scenePos());
    bool moved = false;
    // Goes through all nodes, since the pin may hold several, and rebuilds the shape once at the
    // end, or not at all if none was out of place.
    for (int i = 0; i < m_nodePins.size(); ++i) {
        if (m_nodePins.at(i) == pin && m_nodes.at(i) != at) {
            setNodePos(i, at);
            moved = true;
        }
    }
    if (moved)
        geometryChanged();
}

// A bus is wrong when a tied pin has another bus type or when there are too many endpoints. A
// maximum below 2 means no limit; with a maximum of 2, a third endpoint makes it wrong. paint()
// shows this state in red dashes.
bool BlockBusItem::isWrongConnected() const
{
    for (const QPointer<BlockItemPin> &pin : m_nodePins)
        if (pin && pin->busType() != m_busType)
            return true;
    return m_maxEndpoints >= 2 && endpointCount() > m_maxEndpoints;
}

// ---- Look ----------------------------------------------------------------------

void BlockBusItem::setBusType(int busType)
{
    m_busType = busType;
    update();
}

void BlockBusItem::setMaxEndpoints(int count)
{
    m_maxEndpoints = count;
    update();
}

void BlockBusItem::setName(const QString &name)
{
    m_name = name;
    setToolTip(name);
}

void BlockBusItem::setWidth(qreal width)
{
    // A value out of range is ignored and the old one kept. The finite test is needed because NaN
    // would pass both comparisons.
    if (!std::isfinite(width) || width < 0 || width > MaxWidth)
        return;
    m_width = width;
    geometryChanged();
}

void BlockBusItem::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BlockBusItem::setBusImage(const QImage &image)
{
    m_busImage = image;
    // An empty cache makes save() encode the new picture; left in place, the old bytes would be
    // written again.
    m_busImagePng.clear();
    geometryChanged();
}

void BlockBusItem::setEndpointImage(const QImage &image)
{
    m_endpointImage = image;
    m_endpointImagePng.clear();
    geometryChanged();
}

void BlockBusItem::setBusImageScale(qreal scale)
{
    if (!std::isfinite(scale) || scale <= 0 || scale > MaxScale)
        return;
    m_busImageScale = scale;
    geometryChanged();
}

void BlockBusItem::setEndpointImageScale(qreal scale)
{
    if (!std::isfinite(scale) || scale <= 0 || scale > MaxScale)
        return;
    m_endpointImageScale = scale;
    geometryChanged();
}

void BlockBusItem::setSquareNodes(bool square)
{
    m_squareNodes = square;
    update();
}

void BlockBusItem::setTraced(bool traced)
{
    if (m_traced == traced)
        return;
    m_traced = traced;
    update();
}

// ---- Drawing ---------------------------------------------------------------------

void BlockBusItem::geometryChanged()
{
    // The scene must be told before m_bounds changes. The emptied m_shape is the mark on which
    // shape() builds it anew.
    prepareGeometryChange();
    m_shape = QPainterPath();
    m_path = QPainterPath();
    for (const Segment &s : qAsConst(m_segments)) {
        m_path.moveTo(m_nodes.at(s.first));
        m_path.lineTo(m_nodes.at(s.second));
    }
    // Uniting rectangles skips those of zero width and height, so each node gets a tiny extent;
    // without it the nodes would not count.
    QRectF nodes;
    for (const QPointF &p : qAsConst(m_nodes))
        nodes |= QRectF(p, QSizeF(0.001, 0.001));
    // Leaves room for what is drawn around the line. At width 4 the margin is 8, while the halo,
    // drawn 10 wide, reaches 5 from the centre line.
    qreal margin = m_width / 2 + 6;
    if (!m_endpointImage.isNull())
        margin =
            qMax(margin, qMax(m_endpointImage.width(), m_endpointImage.height()) * m_endpointImageScale / 2);
    // This picture is centred on a segment, which lies within the nodes' rectangle, so half its
    // larger side is enough.
    if (!m_busImage.isNull())
        margin = qMax(margin, qMax(m_busImage.width(), m_busImage.height()) * m_busImageScale / 2);
    m_bounds = nodes.adjusted(-margin, -margin, margin, margin);
    update();
}

QRectF BlockBusItem::boundingRect() const
{
    return m_bounds;
}

QPainterPath BlockBusItem::shape() const
{
    // Made once per geometry: hit tests ask for it at every mouse move.
    if (m_shape.isEmpty() && !m_nodes.isEmpty()) {
        QPainterPathStroker stroker;
        // Thin lines are given a width of at least 6 here, so they can still be hit with the
        // mouse.
        stroker.setWidth(qMax<qreal>(m_width, 6));
        stroker.setCapStyle(Qt::RoundCap);
        m_shape = stroker.createStroke(m_path);
        // The circles also make a node without segments clickable.
        for (const QPointF &p : m_nodes)
            m_shape.addEllipse(p, 4, 4);
    }
    return m_shape;
}

void BlockBusItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const bool wrong = isWrongConnected();
    const bool selected = option->state & QStyle::State_Selected;
    const QColor color = wrong ? QColor(Qt::red) : m_color;
    // The halo goes under the line and shows 3 units on either side. When the bus is both traced
    // and selected, the selection colour wins.
    if (m_traced || selected) {
        QColor halo = selected ? QColor(0x20, 0x60, 0xd0) : QColor(0xff, 0xb0, 0x20);
        halo.setAlpha(110);
        painter->setPen(QPen(halo, m_width + 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(m_path);
    }
    painter->setPen(QPen(color, m_width, wrong ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);

    QVector<int> degree(m_nodes.size());
    for (const Segment &s : qAsConst(m_segments)) {
        ++degree[s.first];
        ++degree[s.second];
    }
    const qreal junction = m_width + 3;
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    for (int i = 0; i < m_nodes.size(); ++i) {
        const QPointF &p = m_nodes.at(i);
        // Nodes are marked by degree: three or more segments make a junction, one or none an end,
        // and a bend with two gets no mark. Ends show the endpoint picture if there is one, else a
        // white dot while no pin is tied.
        if (degree.at(i) >= 3) {
            if (m_squareNodes)
                painter->drawRect(QRectF(p.x() - junction / 2, p.y() - junction / 2, junction, junction));
            else
                painter->drawEllipse(p, junction / 2, junction / 2);
        } else if (degree.at(i) <= 1) {
            if (!m_endpointImage.isNull()) {
                const QSizeF size = QSizeF(m_endpointImage.size()) * m_endpointImageScale;
                painter->drawImage(QRectF(p - QPointF(size.width(), size.height()) / 2, size),
                                   m_endpointImage);
            } else if (!m_nodePins.at(i)) {
                painter->setPen(QPen(color, 1));
                painter->setBrush(Qt::white);
                painter->drawEllipse(p, 3, 3);
                // Restores the pen and brush that the following nodes of the loop rely on.
                painter->setPen(Qt::NoPen);
                painter->setBrush(color);
            }
        }
    }
    if (!m_busImage.isNull() && !m_segments.isEmpty()) {
        // The picture sits in the middle of the longest segment; among equally long ones the first
        // is taken.
        int longest = 0;
        qreal length = -1;
        for (int i = 0; i < m_segments.size(); ++i) {
            const QLineF line(m_nodes.at(m_segments.at(i).first), m_nodes.at(m_segments.at(i).second));
            if (line.length() > length) {
                length = line.length();
                longest = i;
            }
        }
        const QPointF middle =
            (m_nodes.at(m_segments.at(longest).first) + m_nodes.at(m_segments.at(longest).second)) / 2;
        const QSizeF size = QSizeF(m_busImage.size()) * m_busImageScale;
        painter->drawImage(QRectF(middle - QPointF(size.width(), size.height()) / 2, size), m_busImage);
    }
    if (selected && m_interactive) {
        painter->setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
        painter->setBrush(Qt::white);
        for (const QPointF &p : qAsConst(m_nodes))
            painter->drawRect(QRectF(p.x() - 3, p.y() - 3, 6, 6));
    }
}

// ---- Bytes -----------------------------------------------------------------------

QByteArray BlockBusItem::save() const
{
    // The payload is a 32-bit count followed by two doubles per node, so three nodes take 4 + 48 =
    // 52 bytes. load() insists on this exact size, so both sides have to change together.
    QByteArray nodes;
    {
        QDataStream out(&nodes, QIODevice::WriteOnly);
        out.setVersion(ChunkStream::PayloadStreamVersion);
        out << qint32(m_nodes.size());
        for (const QPointF &p : m_nodes)
            out << double(p.x()) << double(p.y());
    }
    QByteArray segments;
    {
        QDataStream out(&segments, QIODevice::WriteOnly);
        out.setVersion(ChunkStream::PayloadStreamVersion);
        out << qint32(m_segments.size());
        for (const Segment &s : m_segments)
            out << qint32(s.first) << qint32(s.second);
    }
    // The encoded bytes are cached, so a picture is not encoded again at each save, and bytes
    // taken from a loaded record are written back as they were.
    if (m_busImagePng.isEmpty())
        m_busImagePng = imageToPng(m_busImage);
    if (m_endpointImagePng.isEmpty())
        m_endpointImagePng = imageToPng(m_endpointImage);
    ChunkStream cs;
    cs.add(BusTypeId, qint32(m_busType))
        .add(BusMaxEndpoints, qint32(m_maxEndpoints))
        .add(BusName, m_name)
        .add(BusWidth, double(m_width))
        .add(BusColor, m_color)
        .add(BusImage, m_busImagePng)
        .add(BusEndpointImage, m_endpointImagePng)
        .add(BusImageScale, double(m_busImageScale))
        .add(BusEndpointImageScale, double(m_endpointImageScale));
    cs.addRaw(BusNodes, nodes);
    cs.addRaw(BusSegments, segments);
    // The cast selects the item's property part as the value to write. Pin ties are not in the
    // record.
    cs.add(BusProperties, static_cast<const PropertyStorage &>(*this)).add(BusZ, double(zValue()));
    return cs.data();
}

// Reads into local copies and touches the item only after the whole record has passed, so a
// refused record leaves the bus unchanged. The copies start from the current values, so a chunk
// absent from the record keeps what the item had.
bool BlockBusItem::load(const QByteArray &bytes)
{
    qint32 busType = m_busType;
    qint32 maxEndpoints = m_maxEndpoints;
    QString name = m_name;
    double width = m_width;
    QColor color = m_color;
    QByteArray busPng = m_busImagePng, endpointPng = m_endpointImagePng;
    QImage busImage = m_busImage, endpointImage = m_endpointImage;
    double busScale = m_busImageScale, endpointScale = m_endpointImageScale;
    QVector<QPointF> nodes = m_nodes;
    QVector<Segment> segments = m_segments;
    PropertyStorage properties = *this;
    double z = zValue();

    auto refuse = [](const char *what) {
        qWarning() << "[BlockBusItem::load] Error: damaged bus record:" << what;
        return false;
    };
    auto readScale = [](const ChunkStream &cs, double &scale) {
        return cs.get(scale) && std::isfinite(scale) && scale > 0 && scale <= MaxScale;
    };
    auto readImage = [](const ChunkStream &cs, QByteArray &png, QImage &image) {
        if (!cs.get(png))
            return false;
        // Empty bytes mean no picture and are accepted; bytes that do not decode to an image are
        // refused.
        image = imageFromPng(png);
        return png.isEmpty() || !image.isNull();
    };
    ChunkStream cs;
    if (!cs.setSource(bytes))
        return refuse("chunk record");
    while (cs.read()) {
        switch (cs.id()) {
        case BusTypeId:
            if (!cs.get(busType))
                return refuse("bus type");
            break;
        case BusMaxEndpoints:
            if (!cs.get(maxEndpoints))
                return refuse("maximum endpoints");
            break;
        case BusName:
            if (!cs.get(name))
                return refuse("name");
            break;
        case BusWidth:
            if (!cs.get(width) || !std::isfinite(width) || width < 0 || width > MaxWidth)
                return refuse("width");
            break;
        case BusColor:
            if (!cs.get(color))
                return refuse("colour");
            break;
        case BusImage:
            if (!readImage(cs, busPng, busImage))
                return refuse("bus picture");
            break;
        case BusEndpointImage:
            if (!readImage(cs, endpointPng, endpointImage))
                return refuse("endpoint picture");
            break;
        case BusImageScale:
            if (!readScale(cs, busScale))
                return refuse("bus picture scale");
            break;
        case BusEndpointImageScale:
            if (!readScale(cs, endpointScale))
                return refuse("endpoint picture scale");
            break;
        case BusNodes: {
            const QByteArray payload = cs.payload();
            QDataStream in(payload);
            in.setVersion(ChunkStream::PayloadStreamVersion);
            qint32 count = 0;
            in >> count;
            // Two doubles per node, and nothing after them.
            if (in.status() != QDataStream::Ok || count < 0 || qint64(count) * 16 != payload.size() - 4)
                return refuse("node count");
            nodes.clear();
            // The size test bounds the count by the bytes present, so a damaged count cannot
            // request a huge buffer. Its 64-bit product cannot overflow.
            nodes.reserve(count);
            for (qint32 i = 0; i < count; ++i) {
                double x = 0, y = 0;
                in >> x >> y;
                const QPointF p(x, y);
                if (!BlockFormat::isSane(p))
                    return refuse("node");
                nodes.append(p);
            }
            break;
        }
        case BusSegments: {
            const QByteArray payload = cs.payload();
            QDataStream in(payload);
            in.setVersion(ChunkStream::PayloadStreamVersion);
            qint32 count = 0;
            in >> count;
            // Two 32-bit indices take 8 bytes, so two segments make a payload of 20 bytes.
            if (in.status() != QDataStream::Ok || count < 0 || qint64(count) * 8 != payload.size() - 4)
                return refuse("segment count");
            segments.clear();
            segments.reserve(count);
            for (qint32 i = 0; i < count; ++i) {
                qint32 a = 0, b = 0;
                in >> a >> b;
                // The indices are not checked yet, because the nodes chunk may come after this
                // one.
                segments.append(Segment(a, b));
            }
            break;
        }
        case BusProperties:
            if (!cs.get(properties))
                return refuse("properties");
            break;
        case BusZ:
            if (!cs.get(z) || !BlockFormat::isSane(z))
                return refuse("Z value");
            break;
        default:
            break;  // written by a newer program
        }
    }
    // Only now are both lists final and the indices can be tested against the node count.
    for (const Segment &s : qAsConst(segments))
        if (s.first < 0 || s.second < 0 || s.first >= nodes.size() || s.second >= nodes.size()
            || s.first == s.second)
            return refuse("segment");

    // Also drops the present pin ties, so pins have to be attached again after a load.
    setGeometry(nodes, segments);
    m_busType = busType;
    m_maxEndpoints = maxEndpoints;
    setName(name);
    m_width = width;
    m_color = color;
    // Set directly, since setBusImage() would clear the PNG bytes that belong to the picture.
    m_busImage = busImage;
    m_busImagePng = busPng;
    m_endpointImage = endpointImage;
    m_endpointImagePng = endpointPng;
    m_busImageScale = busScale;
    m_endpointImageScale = endpointScale;
    static_cast<PropertyStorage &>(*this) = properties;
    setZValue(z);
    // Needed again after setGeometry(), because the width, pictures and scales that set the margin
    // were assigned later.
    geometryChanged();
    return true;
}

// Makes a bus without a parent item, which the caller takes over. It has the same look and
// geometry but is tied to no pin.
BlockBusItem *BlockBusItem::copy() const
{
    auto *c = new BlockBusItem(m_interactive);
    c->m_nodes = m_nodes;
    c->m_segments = m_segments;
    // Null entries, one per node, keep this list parallel to m_nodes.
    c->m_nodePins = QVector<QPointer<BlockItemPin>>(m_nodes.size());
    c->m_busType = m_busType;
    c->m_maxEndpoints = m_maxEndpoints;
    c->setName(m_name);
    c->m_width = m_width;
    c->m_color = m_color;
    c->m_busImage = m_busImage;
    c->m_busImagePng = m_busImagePng;
    c->m_endpointImage = m_endpointImage;
    c->m_endpointImagePng = m_endpointImagePng;
    c->m_busImageScale = m_busImageScale;
    c->m_endpointImageScale = m_endpointImageScale;
    // save() does not write this setting, so a copy keeps it while a saved record does not.
    c->m_squareNodes = m_squareNodes;
    static_cast<PropertyStorage &>(*c) = *this;
    c->setZValue(zValue());
    setCarriedData(c, carriedData(this));
    // The path and bounds were not copied and are built here from the nodes and sizes set above.
    c->geometryChanged();
    return c;
}
