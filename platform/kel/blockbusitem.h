#pragma once
// A bus of a block scheme: a graph of nodes joined by straight segments,
// whose ends (nodes with at most one segment) attach to the pins they lie
// on. Its look (name, width, colour, bus and endpoint pictures and their
// scales) comes from its bus type, which the designer applies.
//
// Threads and ownership: GUI thread only. The bus holds weak references
// to the pins of its ends (a deleted pin frees its end); the scheme view
// owns the bus. Node coordinates are item coordinates; the view keeps a
// bus at the origin of the scene, so they are scene coordinates there.
//
// Connection rules, decided once for every view: a bus is wrongly
// connected when one of its pins has a bus type other than the bus's, or
// when it has more ends than its maximum; a maximum below 2 (1, the
// default, included) means unlimited. A bus without pins is dangling, not
// wrong.
//
// Byte form (save/load): a version-2 ChunkStream record, see
// docs/platform.md. The reader checks every count against the bytes that
// remain and refuses damage without changing the bus.

#include "blockitem.h"

#include <QImage>
#include <QPair>
#include <QVector>

class KEL_EXPORT BlockBusItem : public BlockItemBase
{
    Q_OBJECT

public:
    enum { Type = UserType + 3 };
    using Segment = QPair<int, int>;  // node indexes

    explicit BlockBusItem(QGraphicsItem *parent = nullptr);
    // interactive false: a bus that only carries a type and a look, not
    // selectable by the user (e.g. to apply a bus type to a record).
    explicit BlockBusItem(bool interactive, QGraphicsItem *parent = nullptr);
    ~BlockBusItem() override;
    int type() const override { return Type; }

    QByteArray save() const;
    bool load(const QByteArray &bytes);
    // A new bus with the same geometry, look and properties, attached to
    // no pin (BlockView::reconnectAll attaches it where it lies).
    BlockBusItem *copy() const;

    // Geometry.
    QVector<QPointF> nodes() const { return m_nodes; }
    QPointF nodePos(int node) const { return m_nodes.value(node); }
    int nodeCount() const { return m_nodes.size(); }
    QVector<Segment> segments() const { return m_segments; }
    // A chain through the points; false (nothing changed) for a point
    // that is not finite.
    bool setPolyline(const QVector<QPointF> &points);
    // False (nothing changed) for a segment naming a node that does not
    // exist, a segment from a node to itself or a point that is not finite.
    bool setGeometry(const QVector<QPointF> &nodes, const QVector<Segment> &segments);
    void movePolyline(const QPointF &offset);
    // Nodes with at most one segment, in node order.
    QList<int> endNodes() const;
    int endpointCount() const { return endNodes().size(); }
    int nodeDegree(int node) const;
    // The node, or segment, within tolerance of a point in item
    // coordinates; -1 when none.
    int nodeAt(const QPointF &pos, qreal tolerance) const;
    int segmentAt(const QPointF &pos, qreal tolerance) const;
    void moveNode(int node, const QPointF &pos);
    void moveSegment(int segment, const QPointF &offset);
    // Splits the segment at pos; the new node's index, or -1.
    int addPoint(int segment, const QPointF &pos);
    // Joins the two segments of a node that has exactly two; false otherwise.
    bool removePoint(int node);
    // A new end at pos joined to the node; the new node's index, or -1.
    int addSegment(int node, const QPointF &pos);
    // Removes a segment that has an end on one side, with that end; false
    // for any other segment (a bus never falls apart).
    bool removeSegment(int segment);
    // A branch from the node through the points after the first (which is
    // where the node lies): new nodes and segments at the end of the lists.
    // The last node of the branch, the node itself when there are no more
    // points, -1 for a node that does not exist or a point that is not
    // finite (nothing changed).
    int addBranch(int node, const QVector<QPointF> &points);
    // Back to the first nodeCount nodes and segmentCount segments: what a
    // branch added since is dropped, its pins freed. False (nothing
    // changed) when a kept segment names a dropped node.
    bool truncate(int nodeCount, int segmentCount);

    // Pins of the ends, in node order, each once.
    QList<BlockItemPin *> connectedPins() const;
    // Blocks of those pins, in that order, each once.
    QList<BlockItem *> connectedBlocks() const;
    BlockItemPin *nodePin(int node) const;
    // Attaches the node to the pin (its position moves onto the pin), or
    // detaches it with a null pin.
    void attach(int node, BlockItemPin *pin);
    // A new end on the pin, joined to the bus: the first two ends join
    // each other, later ones a new node in the middle of the first
    // segment. Nothing happens when an end lies on the pin already.
    void connectPin(BlockItemPin *pin);
    // The ends on the pin become free ends where they are.
    void disconnectPin(BlockItemPin *pin);
    bool isWrongConnected() const;

    // Bus type id and look.
    int busType() const { return m_busType; }
    void setBusType(int busType);
    int maxEndpoints() const { return m_maxEndpoints; }
    void setMaxEndpoints(int count);
    QString name() const { return m_name; }
    void setName(const QString &name);
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QImage busImage() const { return m_busImage; }
    void setBusImage(const QImage &image);
    QImage endpointImage() const { return m_endpointImage; }
    void setEndpointImage(const QImage &image);
    qreal busImageScale() const { return m_busImageScale; }
    void setBusImageScale(qreal scale);
    qreal endpointImageScale() const { return m_endpointImageScale; }
    void setEndpointImageScale(qreal scale);

    bool isInteractive() const { return m_interactive; }
    // Junctions drawn as squares instead of dots (set by the view).
    void setSquareNodes(bool square);
    // Drawn highlighted (the view's bus-trace option).
    void setTraced(bool traced);
    bool isTraced() const { return m_traced; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    friend class BlockItem;
    void pinMoved(BlockItemPin *pin);
    void geometryChanged();
    void setNodePos(int node, const QPointF &pos);

    bool m_interactive = true;
    QVector<QPointF> m_nodes;
    QVector<QPointer<BlockItemPin>> m_nodePins;
    QVector<Segment> m_segments;
    int m_busType = 0;
    int m_maxEndpoints = 1;
    QString m_name;
    qreal m_width = 2;
    QColor m_color{Qt::black};
    QImage m_busImage;
    QImage m_endpointImage;
    // The pictures' bytes as read or first written: saved back unchanged.
    mutable QByteArray m_busImagePng;
    mutable QByteArray m_endpointImagePng;
    qreal m_busImageScale = 1;
    qreal m_endpointImageScale = 1;
    bool m_squareNodes = false;
    bool m_traced = false;
    QRectF m_bounds;
    QPainterPath m_path;
    mutable QPainterPath m_shape;
};
