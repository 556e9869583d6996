#pragma once
// The block scheme view: a graphics view whose scene holds blocks with
// pins, buses that join pins, and decorations (texts, shapes, pictures).
// Schemes of the system designer, device previews, the Ethernet socket
// view and the DALI room view are block views.
//
// Threads and ownership: GUI thread only. The view owns its scene and
// every item in it, the drag ghost included (setGhost hands it over,
// clearGhost deletes it). blocks(), buses() and decors() keep the order in
// which the items joined the scheme (addItem with scheme true), never a
// hash order: tracing, checks and generated files rely on it. Items
// deleted by others leave the lists.
//
// Decided here for every view:
// - scenePanning (the flag the system designer sets true and the Ethernet
//   view false; on by default): dragging with the right or middle mouse
//   button pans the view, so a view without scroll bars can be moved.
// - sceneMargin (the integer both set to 1024; 256 by default): the room
//   kept around the items in the scene rectangle, so the view can be
//   panned that far beyond them.
// - postMoveConnect: after the user moved blocks, bus ends that lie on a
//   pin attach to it (reconnectAll). connectByMouse: dragging from a pin
//   to another draws a new bus. miniMap: thumbShow shows the thumbnail of
//   drawSceneThumb in the view's corner for two seconds.
// - busTrace: the buses of the selected blocks are drawn highlighted.
//   blockAnimation: blocks the user moved glide onto the grid.
//   viewAnimation: centerOn glides to the item.
// - Bus ends attached to a pin follow it when its block moves;
//   reconnectAll attaches every end to the pin under it (found through the
//   scene's index) and frees ends that lie on no pin; an inner node that
//   still holds a pin keeps it while it lies on it. Wrong connections:
//   see blockbusitem.h.
// - Mouse editing of buses: drag a node or a segment to move it;
//   Shift-click a segment adds a point, Shift-click a node with two
//   segments removes it; Ctrl-drag from a node draws a branch;
//   Ctrl+Shift-click a segment with a free end removes it.
// - Drawing by mouse (connectByMouse): a drag from a pin to another pin
//   draws a new bus, routed along horizontal and vertical segments around
//   the blocks (busroute.h), leaving each pin outward; the new bus gets
//   its type through loadBus before it joins the scheme. Two pins on one
//   bus get no second bus; when one of the pins is on a bus of the
//   dragging pin's bus type that can take another end, the other pin
//   joins that bus by a branch instead; two pins on two such buses are
//   left as they are. A branch drawn with Ctrl from a node is routed the
//   same way. A drag from a pin let go on a bus (a node or a segment,
//   not on a pin) joins the pin to that bus there, by a branch from a
//   node at that point; a bus of another type, one the pin is on already
//   or one that takes no more ends is left alone, with a word. Let go
//   anywhere else, the new bus ends free, and the status bar says so.
//   What the pointer is over (a pin, a bus node, a segment) and what a
//   drag did are said in the window's status bar (QStatusTipEvent).
// - Paste: the n-th paste of one clipboard content is offset by n times
//   two grid steps in both directions.

#include "blockitem.h"
#include "busroute.h"
#include <kel/kel_export.h>

#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>

class QTimer;
class QVariantAnimation;

class KEL_EXPORT BlockView : public QGraphicsView
{
    Q_OBJECT
    Q_PROPERTY(bool postMoveConnect READ postMoveConnect WRITE setPostMoveConnect)
    Q_PROPERTY(bool connectByMouse READ connectByMouse WRITE setConnectByMouse)
    Q_PROPERTY(bool miniMap READ miniMap WRITE setMiniMap)

public:
    explicit BlockView(QWidget *parent = nullptr);
    ~BlockView() override;

    // The mime type of the clipboard form (see docs/platform.md).
    static QString mimeType();

    QList<BlockItem *> blocks() const;
    QList<BlockBusItem *> buses() const;
    // Scheme decorations: top-level items marked DataDecor = DecorMark.
    QList<QGraphicsItem *> decors() const;

    void removeAll();
    void reconnectAll();
    // The first bus joining the two blocks (a's pins in order, each pin's
    // buses in attachment order), or null.
    BlockBusItem *connectionBus(const BlockItem *a, const BlockItem *b) const;
    QList<BlockBusItem *> wrongConnectedBuses() const;
    using QGraphicsView::centerOn;
    void centerOn(const QGraphicsItem *item);
    // A new bus (the first pin's bus type) from a to b, added to the
    // scheme; an existing bus that joins both already is returned instead;
    // null when a is b or either pin is null.
    BlockBusItem *connectPins(BlockItemPin *a, BlockItemPin *b);
    // The first scheme bus that holds both pins; null when none does.
    BlockBusItem *sharedBus(const BlockItemPin *a, const BlockItemPin *b) const;
    // Deletes buses without any segment.
    void removeJunk();

    // The drag ghost: shown above everything, never part of the scheme.
    void setGhost(BlockItem *block);
    void clearGhost();
    BlockItem *ghost() const { return m_ghost; }

    int gridStep() const { return m_gridStep; }
    void setGridStep(int step);
    bool isGridVisible() const { return m_gridVisible; }
    void setGridVisible(bool visible);
    // Redraws the background (grid) from the current settings.
    void _updateBack();

    void setBusSquareNodes(bool square);
    bool busSquareNodes() const { return m_squareNodes; }
    void setScenePanning(bool on) { m_scenePanning = on; }
    bool scenePanning() const { return m_scenePanning; }
    void setSceneMargin(int margin);
    int sceneMargin() const { return m_sceneMargin; }
    void setBusTrace(bool on);
    bool busTrace() const { return m_busTrace; }
    void setBlockAnimation(bool on) { m_blockAnimation = on; }
    bool blockAnimation() const { return m_blockAnimation; }
    void setViewAnimation(bool on) { m_viewAnimation = on; }
    bool viewAnimation() const { return m_viewAnimation; }

    bool postMoveConnect() const { return m_postMoveConnect; }
    void setPostMoveConnect(bool on) { m_postMoveConnect = on; }
    bool connectByMouse() const { return m_connectByMouse; }
    void setConnectByMouse(bool on) { m_connectByMouse = on; }
    bool miniMap() const { return m_miniMap; }
    void setMiniMap(bool on);

    // Renders the scheme into the thumbnail (at most 160 x 120 pixels).
    void drawSceneThumb();
    // Shows the thumbnail for two seconds when miniMap is on.
    void thumbShow();
    QImage sceneThumb() const { return m_thumb; }
    bool isThumbShown() const { return m_thumbShown; }

    bool isCopyEnabled() const { return m_copyEnabled; }
    bool isPasteEnabled() const { return m_pasteEnabled; }

    // The clipboard form read back (outside input: another program may
    // have put it there): new items, not in any scene, that the caller
    // owns. False, with every list empty, when the bytes are damaged.
    static bool readClipboard(const QByteArray &bytes, QList<BlockItem *> &blocks,
                              QList<BlockBusItem *> &buses, QList<QGraphicsItem *> &decors);

public slots:
    // scheme true: the item joins the scheme (blocks(), buses(),
    // decors(); a block or bus added outside a paste is reported as
    // BlockAdd or BusAdd); false: it is only put into the scene.
    void addItem(QGraphicsItem *item, bool scheme = true);
    void zoomIn();
    void zoomOut();
    void zoomReset();
    void selectAll();
    void removeSelected();
    void copyToClipboard();
    void pasteFromClipboard();

    // Hooks, in this slot order. loadBus applies a bus's type (nothing
    // here); copyBlocks and copyBuses add copies of the items at the offset
    // (the paste calls them with the clipboard's items, which it deletes
    // afterwards); the last three are told about a bus drawn by mouse.
    virtual void loadBus(BlockBusItem *bus);
    virtual void copyBlocks(QList<BlockItem *> items, QPointF offset);
    virtual void copyBuses(QList<BlockBusItem *> items, QPointF offset);
    virtual void newBusStarted(int busType);
    virtual void newBusCreated(BlockBusItem *bus);
    virtual void newBusFinished();

signals:
    void blockDoubleClicked(BlockItem *block);
    void busDoubleClicked(BlockBusItem *bus);
    void selectionChanged();
    void schemeAction(BlockItemBase::Action action, QList<QGraphicsItem *> items);
    void copyEnabledChanged(bool enabled);
    void pasteEnabledChanged(bool enabled);

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    enum class Drag { None, Pan, NewBus, Node, Segment, NewSegment, Blocks };
    void itemDestroyed(QObject *object);
    void schemeSelectionChanged();
    void updateTrace();
    void clipboardChanged();
    // The bounding rectangle of every item of the scene.
    QRectF itemsRect() const;
    void updateSceneRect();
    void scheduleSceneRect();
    bool inScheme(const BlockItem *block) const;
    BlockItemPin *pinAt(const QPointF &scenePos, const BlockItemPin *except = nullptr) const;
    void attachEnd(BlockBusItem *bus, int node);
    void report(BlockItemBase::Action action, const QList<QGraphicsItem *> &items);
    QPointF snapped(const QPointF &pos) const;
    void finishNewBus(const QPointF &scenePos);
    void cancelNewBus();
    // The scheme's block bodies, which drawn buses go around.
    QVector<QRectF> obstacles() const;
    QVector<QPointF> routeBetween(const BusRoute::End &a, const BusRoute::End &b) const;
    void routeNewBus(const QPointF &scenePos);
    void routeBranch(const QPointF &scenePos);
    // The first scheme bus of the pin, of that bus type, that can take
    // another end; null when there is none.
    BlockBusItem *joinableBus(const BlockItemPin *pin, int busType) const;
    // The pin joins the bus by a branch from near the carrier's end.
    void joinBus(BlockBusItem *bus, BlockItemPin *carrier, BlockItemPin *joining);
    // A branch routed from the node to the pin, which its end attaches to.
    void branchTo(BlockBusItem *bus, int from, BlockItemPin *joining);
    // The scheme bus (not except) with a node, or else a segment, within
    // reach of the point; null when there is none.
    BlockBusItem *busAt(const QPointF &scenePos, const BlockBusItem *except, int *node, int *segment) const;
    // The pin joins the bus at its node, or at the grid point of its
    // segment nearest scenePos; empty, or why it cannot.
    QString joinAt(BlockBusItem *bus, int node, int segment, const QPointF &scenePos, BlockItemPin *joining);
    // Status bar words: about is what they concern, so the pointer's next
    // moves over it leave them standing.
    void say(const QString &text, QObject *about);
    void clearHint();
    void updateHint(const QPoint &viewPos);
    void finishBlockMove();
    QList<QGraphicsItem *> selectedSchemeItems() const;
    bool hasSelectedSchemeItems() const;
    bool isFreeDecor(const QGraphicsItem *item) const;

    QGraphicsScene *m_scene;
    QList<BlockItem *> m_blocks;
    QList<BlockBusItem *> m_buses;
    // The blocks and buses of the scheme, by address.
    QSet<const QObject *> m_objects;
    quint64 m_decorOrder = 0;
    QPointer<BlockItem> m_ghost;

    int m_gridStep = 10;
    bool m_gridVisible = true;
    bool m_squareNodes = false;
    bool m_scenePanning = true;
    int m_sceneMargin = 256;
    bool m_busTrace = false;
    bool m_blockAnimation = false;
    bool m_viewAnimation = false;
    bool m_postMoveConnect = true;
    bool m_connectByMouse = true;
    bool m_miniMap = true;

    QImage m_thumb;
    QRectF m_thumbScene;
    bool m_thumbShown = false;
    QTimer *m_thumbTimer;
    QTimer *m_sceneRectTimer;
    QTimer *m_traceTimer;
    QVariantAnimation *m_centerAnimation = nullptr;

    bool m_copyEnabled = false;
    bool m_pasteEnabled = false;
    int m_pasteCount = 0;
    bool m_pasting = false;
    QList<QGraphicsItem *> m_pasted;

    // Mouse drags.
    Drag m_drag = Drag::None;
    QPoint m_pressViewPos;
    QPoint m_lastViewPos;
    QPointF m_segmentShift;
    QPointF m_pressScenePos;
    QPointer<BlockBusItem> m_dragBus;
    int m_dragIndex = -1;
    QPointer<BlockItemPin> m_dragPin;
    bool m_dragMoved = false;
    // A drawn bus or branch is routed again when its end moved to another
    // grid point; the branch begins after these many nodes and segments.
    bool m_routed = false;
    QPointF m_routedTo;
    int m_branchNodes = 0;
    int m_branchSegments = 0;
    // What the status bar's words are about (a pin, a bus and its node or
    // segment), and whether words are shown.
    QPointer<QObject> m_hintItem;
    int m_hintPart = -1;
    bool m_hintShown = false;
    QList<QPair<QPointer<BlockItem>, QPointF>> m_movedBlocks;
    QList<QPointer<BlockBusItem>> m_tracedBuses;
};
