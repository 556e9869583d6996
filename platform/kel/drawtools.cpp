/*
 * Lets the user draw, select, edit, resize and restack decorations in a block view. An event
 * filter on the viewport turns presses and drags into new items, and the scene's selection signal
 * decides which single item the editor widgets show. A change in those widgets is written straight
 * back to that item. The current item, the item being drawn and the frame's target are bare
 * pointers into the scene, so a selection change drops or checks them before it uses anything.
 * Signals report items created, confirmed, edited and restacked, and a receiver of the first may
 * place the item itself.
 */
#include "drawtools.h"

#include "alignedtextitem.h"
#include "blockview.h"
#include "decorstream.h"
#include "nbqt.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGridLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

namespace {

// Z values from here up belong to the view's own helpers (ghost, frame).
constexpr qreal HelperZ = 1e6;
// Side of a handle in view pixels. handleSize() divides it by the view's scale: at scale 2 a
// handle spans 3 scene units and still shows 6 pixels wide.
constexpr qreal FrameHandle = 6;

// The name is kept as untranslated source text; buildEditor() passes it through tr() when it fills
// the combos.
struct NamedColor
{
    const char *name;
    // Alpha comes first (0xAARRGGBB). It is read with QColor::fromRgba, because the plain
    // QColor(QRgb) constructor ignores the alpha.
    QRgb rgb;
};
// The order is that of the combos, so the first entry is the line colour a new editor starts with.
// In the fill combo the entries sit one index later, behind "None".
const NamedColor Colors[] = {
    {QT_TRANSLATE_NOOP("DrawTools", "Black"), 0xff000000},
    {QT_TRANSLATE_NOOP("DrawTools", "Grey"), 0xff808080},
    {QT_TRANSLATE_NOOP("DrawTools", "White"), 0xffffffff},
    {QT_TRANSLATE_NOOP("DrawTools", "Red"), 0xffd02020},
    {QT_TRANSLATE_NOOP("DrawTools", "Orange"), 0xffe08020},
    {QT_TRANSLATE_NOOP("DrawTools", "Yellow"), 0xfff0d020},
    {QT_TRANSLATE_NOOP("DrawTools", "Green"), 0xff20a040},
    {QT_TRANSLATE_NOOP("DrawTools", "Blue"), 0xff2060d0},
    {QT_TRANSLATE_NOOP("DrawTools", "Violet"), 0xff8040c0},
    {QT_TRANSLATE_NOOP("DrawTools", "Light grey"), 0xffd8d8d8},
};

// Row by row from the top left, so index i lies at row i / 3 and column i % 3: index 5 is row 1,
// column 2, the right centre. Each value serves as combo data and as button id and must therefore
// be unique. AlignmentNames runs parallel to this table, so change both together.
const int Alignments[] = {
    Qt::AlignLeft | Qt::AlignTop,
    Qt::AlignHCenter | Qt::AlignTop,
    Qt::AlignRight | Qt::AlignTop,
    Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignCenter,
    Qt::AlignRight | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignBottom,
    Qt::AlignHCenter | Qt::AlignBottom,
    Qt::AlignRight | Qt::AlignBottom,
};
const char *const AlignmentNames[] = {
    QT_TRANSLATE_NOOP("DrawTools", "Top left"),     QT_TRANSLATE_NOOP("DrawTools", "Top"),
    QT_TRANSLATE_NOOP("DrawTools", "Top right"),    QT_TRANSLATE_NOOP("DrawTools", "Left"),
    QT_TRANSLATE_NOOP("DrawTools", "Centre"),       QT_TRANSLATE_NOOP("DrawTools", "Right"),
    QT_TRANSLATE_NOOP("DrawTools", "Bottom left"),  QT_TRANSLATE_NOOP("DrawTools", "Bottom"),
    QT_TRANSLATE_NOOP("DrawTools", "Bottom right"),
};

QIcon colorIcon(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    // An outline one pixel wide around a 15 by 15 rectangle covers 16 by 16 pixels, so it lies
    // exactly on the pixmap's edge. It keeps a white swatch visible on a white list.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

// Painted in code on a transparent pixmap: a new tool needs a case here, or its icon stays blank.
QIcon toolIcon(DrawTools::Tool tool)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    switch (tool) {
    case DrawTools::Select:
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(15, 11), QPointF(10, 11), QPointF(12, 17),
                                 QPointF(10, 17), QPointF(8, 12), QPointF(5, 15)}));
        break;
    case DrawTools::Text: {
        QFont font;
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("T"));
        break;
    }
    case DrawTools::Rectangle:
        p.drawRect(QRectF(3, 5, 14, 10));
        break;
    case DrawTools::Ellipse:
        p.drawEllipse(QRectF(3, 5, 14, 10));
        break;
    case DrawTools::Line:
        p.drawLine(QPointF(3, 16), QPointF(17, 4));
        break;
    case DrawTools::Picture:
        p.drawRect(QRectF(3, 4, 14, 12));
        p.drawPolyline(
            QPolygonF({QPointF(4, 15), QPointF(9, 9), QPointF(12, 12), QPointF(14, 10), QPointF(16, 15)}));
        break;
    }
    return QIcon(pixmap);
}

// The Z-order steps: the moved square (filled) over or under the other,
// with one arrow for a step and two for all the way.
QIcon zIcon(int steps)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    // The two squares overlap, so whichever is drawn second looks to be on top; up decides that
    // order below.
    const QRectF moved(2, 8, 9, 9);
    const QRectF other(6, 3, 9, 9);
    const bool up = steps > 0;
    p.setBrush(up ? Qt::white : QColor(70, 110, 190));
    p.drawRect(up ? other : moved);
    p.setBrush(up ? QColor(70, 110, 190) : Qt::white);
    p.drawRect(up ? moved : other);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < qAbs(steps); ++i) {
        // Going up, the tips lie at y 2 and 7 with their bases 4 lower; going down, at 18 and 13
        // with their bases 4 higher.
        const qreal tip = up ? 2 + 5 * i : 18 - 5 * i;
        const qreal base = up ? tip + 4 : tip - 4;
        p.drawPolygon(QPolygonF({QPointF(17, tip), QPointF(14, base), QPointF(20, base)}));
    }
    return QIcon(pixmap);
}

QPen penOf(const QGraphicsItem *item)
{
    if (auto *shape = dynamic_cast<const QAbstractGraphicsShapeItem *>(item))
        return shape->pen();
    // A line item has a pen but does not derive from QAbstractGraphicsShapeItem, so the cast above
    // misses it. Kinds without a pen get the default one, solid black and 1 wide.
    if (item->type() == QGraphicsLineItem::Type)
        return static_cast<const QGraphicsLineItem *>(item)->pen();
    return QPen();
}

}  // namespace

// The resize frame: eight handles around one decoration. A scene item of
// the view (never part of the scheme); it follows its item through the
// scene's change signal.
class DrawToolsFrame : public QGraphicsObject
{
public:
    explicit DrawToolsFrame(DrawTools *tools)
        : m_tools(tools)
    {
        // Above HelperZ, so the frame lies over the decorations and moveZ() leaves it out when it
        // looks for the highest sibling.
        setZValue(HelperZ * 10);
        setAcceptedMouseButtons(Qt::LeftButton);
        hide();
    }

    // Takes no ownership; null hides the frame. The target must be cleared or replaced before the
    // item is deleted, because sync() reads through the pointer.
    void setTarget(QGraphicsItem *target)
    {
        m_target = target;
        sync();
    }
    QGraphicsItem *target() const { return m_target; }

    void sync()
    {
        // Has to come before m_rect changes: the scene must learn of the move while boundingRect()
        // still gives the old area, or its index goes stale and traces of the frame stay on
        // screen.
        prepareGeometryChange();
        // An item taken out of its scene is forgotten here, not just hidden, so putting it back
        // does not bring the frame back.
        if (!m_target || !m_target->scene()) {
            m_target = nullptr;
            hide();
            return;
        }
        // For shapes and lines this rectangle includes half the pen width on each side, which
        // resizeTarget() takes off again.
        m_rect = m_target->sceneBoundingRect();
        show();
        update();
    }

    // The frame has no parent and is not moved from the origin, so its own coordinates equal scene
    // coordinates. Handles reach h / 2 beyond m_rect; the margin of h leaves room for their
    // outline too.
    QRectF boundingRect() const override
    {
        const qreal h = handleSize();
        return m_rect.adjusted(-h, -h, h, h);
    }

    // Just the handles take the mouse. A press between them goes through to the decoration below,
    // which can still be dragged while the frame is shown.
    QPainterPath shape() const override
    {
        QPainterPath path;
        for (int i = 0; i < 8; ++i)
            path.addRect(handleRect(i));
        return path;
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // A pen of width 0 is cosmetic: it stays one pixel wide at any zoom.
        painter->setPen(QPen(QColor(0x20, 0x60, 0xd0), 0, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(m_rect);
        painter->setPen(QPen(QColor(0x20, 0x60, 0xd0), 0));
        painter->setBrush(Qt::white);
        for (int i = 0; i < 8; ++i)
            painter->drawRect(handleRect(i));
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        m_handle = -1;
        // The loop does not stop at the first hit, so where the handles of a small item overlap,
        // the one with the highest index wins.
        for (int i = 0; i < 8; ++i)
            if (handleRect(i).contains(event->scenePos()))
                m_handle = i;
        if (m_handle < 0 || !m_target) {
            // Ignoring the press lets the scene offer it to the item below.
            event->ignore();
            return;
        }
        m_start = m_rect;
        event->accept();
    }

    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override
    {
        if (m_handle < 0 || !m_target)
            return;
        // Starts from the rectangle at the press, not from the current one, so rounding does not
        // add up over the many moves of one drag. The dragged edge stops 2 units short of the
        // opposite one: with x from 10 to 50, dragging handle 3 to x = 5 gives a right edge of
        // max(5, 12) = 12.
        QRectF r = m_start;
        const QPointF p = event->scenePos();
        // Handles: 0 top left, 1 top, 2 top right, 3 right, 4 bottom right,
        // 5 bottom, 6 bottom left, 7 left.
        if (m_handle == 0 || m_handle == 6 || m_handle == 7)
            r.setLeft(qMin(p.x(), r.right() - 2));
        if (m_handle >= 2 && m_handle <= 4)
            r.setRight(qMax(p.x(), r.left() + 2));
        // A handle of -1 would pass this test too; the return at the top of the method rules it
        // out.
        if (m_handle <= 2)
            r.setTop(qMin(p.y(), r.bottom() - 2));
        if (m_handle >= 4 && m_handle <= 6)
            r.setBottom(qMax(p.y(), r.top() + 2));
        resizeTarget(r);
        // Reads back the rectangle the item really took, which can differ from r: texts, for one,
        // go by whole pixel sizes.
        sync();
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent *) override
    {
        // Reported once at the end of the drag, not for each move, so one resize counts as one
        // edit.
        if (m_handle >= 0 && m_target && m_tools)
            m_tools->frameResized(m_target);
        m_handle = -1;
    }

private:
    // Goes by the horizontal scale of the scene's first view. The floor of 0.05 limits a handle to
    // 6 / 0.05 = 120 scene units when the view is zoomed far out.
    qreal handleSize() const
    {
        const QList<QGraphicsView *> views = scene() ? scene()->views() : QList<QGraphicsView *>();
        const qreal scale = views.isEmpty() ? 1 : qMax<qreal>(views.first()->transform().m11(), 0.05);
        return FrameHandle / scale;
    }

    // Each pair in the table picks an x and a y, clockwise from the top left: handle 5 is {1, 2},
    // the middle of the bottom edge. mouseMoveEvent() relies on the same numbering.
    QRectF handleRect(int i) const
    {
        const qreal h = handleSize();
        const qreal xs[] = {m_rect.left(), m_rect.center().x(), m_rect.right()};
        const qreal ys[] = {m_rect.top(), m_rect.center().y(), m_rect.bottom()};
        static const int at[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
        return QRectF(xs[at[i][0]] - h / 2, ys[at[i][1]] - h / 2, h, h);
    }

    // Fits the item into r (scene coordinates): shapes take the new
    // geometry, pictures and texts scale.
    void resizeTarget(const QRectF &r)
    {
        QGraphicsItem *t = m_target;
        const QRectF old = t->sceneBoundingRect();
        // The height is a divisor below, so an item without extent is left as it is.
        if (old.width() <= 0 || old.height() <= 0)
            return;
        const QPen pen = penOf(t);
        const qreal half = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2;
        // r is the outer rectangle with the pen, while setRect() and setLine() take the geometry
        // without it. With a pen 4 wide and r 100 wide, inner is 96 wide, and the item's bounding
        // rectangle comes out at 100 again. Mapping to the item gives a polygon, hence its
        // bounding rectangle.
        const QRectF inner = t->mapFromScene(r).boundingRect().adjusted(half, half, -half, -half);
        switch (t->type()) {
        case QGraphicsRectItem::Type:
            // A pen wider than r turns inner inside out: r 2 wide with a pen of 4 gives a width of
            // -2, which normalized() makes 2 again.
            static_cast<QGraphicsRectItem *>(t)->setRect(inner.normalized());
            break;
        case QGraphicsEllipseItem::Type:
            static_cast<QGraphicsEllipseItem *>(t)->setRect(inner.normalized());
            break;
        case QGraphicsLineItem::Type: {
            auto *line = static_cast<QGraphicsLineItem *>(t);
            const QLineF l = line->line();
            // Each end keeps its relative place in the line's box, so the slope keeps its
            // direction. For a line from (0, 10) to (20, 0) the first end has fx 0 and fy 1 and
            // stays at the bottom left. A box without height gives fy 0 for both ends, so a level
            // line stays level.
            const QRectF box = QRectF(l.p1(), l.p2()).normalized();
            auto map = [&](const QPointF &p) {
                const qreal fx = box.width() > 0 ? (p.x() - box.left()) / box.width() : 0;
                const qreal fy = box.height() > 0 ? (p.y() - box.top()) / box.height() : 0;
                return QPointF(inner.left() + fx * inner.width(), inner.top() + fy * inner.height());
            };
            line->setLine(QLineF(map(l.p1()), map(l.p2())));
            break;
        }
        default: {
            // Pictures and texts keep their proportions: scale by height.
            const qreal factor = r.height() / old.height();
            if (t->type() == AlignedTextItem::Type || t->type() == QGraphicsSimpleTextItem::Type) {
                QFont font = t->type() == AlignedTextItem::Type
                                 ? static_cast<AlignedTextItem *>(t)->font()
                                 : static_cast<QGraphicsSimpleTextItem *>(t)->font();
                // pixelSize() is -1 for a font set in points; QFontInfo then gives the pixels it
                // resolves to.
                const qreal px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
                // The limits equal the range of the editor's size box, so showItem() can show the
                // result unclipped. The factor relates to the current height: 12 pixels at height
                // 15, dragged to height 30, become 24.
                font.setPixelSize(qBound(4, int(std::lround(px * factor)), 400));
                if (t->type() == AlignedTextItem::Type)
                    static_cast<AlignedTextItem *>(t)->setFont(font);
                else
                    static_cast<QGraphicsSimpleTextItem *>(t)->setFont(font);
            } else {
                // The bounds keep the scale above zero; at zero the item would have no extent left
                // to resize from.
                t->setScale(qBound<qreal>(0.01, t->scale() * factor, 100));
            }
            break;
        }
        }
    }

    // The scene owns the frame and may outlive DrawTools, so this pointer must turn null by
    // itself.
    QPointer<DrawTools> m_tools;
    // QGraphicsItem is not a QObject, so QPointer cannot watch it; DrawTools has to clear the
    // target in time.
    QGraphicsItem *m_target = nullptr;
    // In scene coordinates, like m_start, which holds its value from the last press on a handle.
    QRectF m_rect;
    QRectF m_start;
    // -1 while no handle is being dragged.
    int m_handle = -1;
};

DrawTools::DrawTools(BlockView *view)
    : QObject(view)
    , m_view(view)
    , m_toolGroup(new QActionGroup(this))
{
    // Indexed by the Tool value, and setTool() finds the action at the same index, so the enum,
    // this table and the order of the actions must agree.
    const char *const names[] = {QT_TR_NOOP("Select"),  QT_TR_NOOP("Text"), QT_TR_NOOP("Rectangle"),
                                 QT_TR_NOOP("Ellipse"), QT_TR_NOOP("Line"), QT_TR_NOOP("Picture")};
    for (int i = Select; i <= Picture; ++i) {
        auto *action = new QAction(toolIcon(Tool(i)), tr(names[i]), this);
        action->setCheckable(true);
        action->setData(i);
        m_toolGroup->addAction(action);
        m_toolActions.append(action);
        // Connected to triggered, not toggled: setTool() checks the action itself, which does not
        // emit triggered, so it is not called a second time.
        connect(action, &QAction::triggered, this, [this, i] { setTool(Tool(i)); });
    }
    m_toolActions.first()->setChecked(true);
    m_toFront = new QAction(zIcon(2), tr("Bring to front"), this);
    m_forward = new QAction(zIcon(1), tr("Bring forward"), this);
    m_backward = new QAction(zIcon(-1), tr("Send backward"), this);
    m_toBack = new QAction(zIcon(-2), tr("Send to back"), this);
    connect(m_toFront, &QAction::triggered, this, [this] { moveZ(2); });
    connect(m_forward, &QAction::triggered, this, [this] { moveZ(1); });
    connect(m_backward, &QAction::triggered, this, [this] { moveZ(-1); });
    connect(m_toBack, &QAction::triggered, this, [this] { moveZ(-2); });
    // The widgets must exist before the call of selectionChanged() at the end, which fills them if
    // an item is already selected.
    buildEditor();
    if (view) {
        // A graphics view gets its mouse events through its viewport, so the filter has to sit
        // there and not on the view.
        view->viewport()->installEventFilter(this);
        connect(view->scene(), &QGraphicsScene::selectionChanged, this, &DrawTools::selectionChanged);
        // Moves and outside changes of the target come without a selection change; this signal
        // lets the frame follow them.
        connect(view->scene(), &QGraphicsScene::changed, this, [this] {
            if (m_frame && m_frame->target())
                m_frame->sync();
        });
    }
    selectionChanged();
}

DrawTools::~DrawTools()
{
    // buildEditor() creates the editor without a parent. Once it has been placed in another
    // widget, that widget deletes it, so just a parentless editor is deleted here.
    if (m_editor && !m_editor->parent())
        delete m_editor;
}

QList<QAction *> DrawTools::actions() const
{
    return m_toolActions;
}

QList<QAction *> DrawTools::zActions() const
{
    return {m_toFront, m_forward, m_backward, m_toBack};
}

void DrawTools::buildEditor()
{
    auto *editor = new QWidget;
    editor->setObjectName(QStringLiteral("drawToolsEditor"));
    auto *form = new QFormLayout(editor);
    form->setContentsMargins(2, 2, 2, 2);

    m_textCombo = new QComboBox(editor);
    m_textCombo->setObjectName(QStringLiteral("comboText"));
    m_textCombo->setEditable(true);
    // Pressing Enter in the text field would otherwise add the typed text to the combo's list.
    m_textCombo->setInsertPolicy(QComboBox::NoInsert);
    m_textCombo->setEditText(tr("Text"));
    form->addRow(tr("Text"), m_textCombo);

    m_textSize = new QSpinBox(editor);
    m_textSize->setObjectName(QStringLiteral("spinTextSize"));
    // The same limits as in the frame's resizeTarget(); change both together.
    m_textSize->setRange(4, 400);
    m_textSize->setValue(12);
    form->addRow(tr("Size"), m_textSize);

    m_alignCombo = new QComboBox(editor);
    m_alignCombo->setObjectName(QStringLiteral("comboAlignment"));
    m_alignButtons = new QWidget(editor);
    m_alignButtons->setObjectName(QStringLiteral("alignmentButtons"));
    auto *grid = new QGridLayout(m_alignButtons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    m_alignGroup = new QButtonGroup(this);
    m_alignGroup->setExclusive(true);
    // Combo and buttons offer the same nine choices. The alignment value is the item data in one
    // and the id in the other, so either can be looked up from the other.
    for (int i = 0; i < 9; ++i) {
        m_alignCombo->addItem(tr(AlignmentNames[i]), Alignments[i]);
        auto *button = new QToolButton(m_alignButtons);
        button->setCheckable(true);
        button->setToolTip(tr(AlignmentNames[i]));
        button->setFixedSize(16, 16);
        m_alignGroup->addButton(button, Alignments[i]);
        grid->addWidget(button, i / 3, i % 3);
    }
    auto *alignRow = new QWidget(editor);
    auto *alignLayout = new QHBoxLayout(alignRow);
    alignLayout->setContentsMargins(0, 0, 0, 0);
    alignLayout->addWidget(m_alignCombo);
    alignLayout->addWidget(m_alignButtons);
    alignLayout->addStretch();
    form->addRow(tr("Alignment"), alignRow);
    setAlignmentValue(Qt::AlignLeft | Qt::AlignTop);
    setAlignCompact(m_alignCompact);

    m_lineColor = new QComboBox(editor);
    m_lineColor->setObjectName(QStringLiteral("comboLineColor"));
    m_fillColor = new QComboBox(editor);
    m_fillColor->setObjectName(QStringLiteral("comboFillColor"));
    // "None" carries an invalid colour, which applyEditor() and makeItem() turn into no brush.
    m_fillColor->addItem(tr("None"), QColor());
    for (const NamedColor &c : Colors) {
        m_lineColor->addItem(colorIcon(QColor::fromRgba(c.rgb)), tr(c.name), QColor::fromRgba(c.rgb));
        m_fillColor->addItem(colorIcon(QColor::fromRgba(c.rgb)), tr(c.name), QColor::fromRgba(c.rgb));
    }
    form->addRow(tr("Line"), m_lineColor);
    form->addRow(tr("Fill"), m_fillColor);

    m_lineWidth = new QDoubleSpinBox(editor);
    m_lineWidth->setObjectName(QStringLiteral("spinLineWidth"));
    m_lineWidth->setRange(0, 50);
    m_lineWidth->setSingleStep(0.5);
    m_lineWidth->setValue(1);
    form->addRow(tr("Width"), m_lineWidth);

    auto *pictureButton = new QPushButton(tr("Picture..."), editor);
    pictureButton->setObjectName(QStringLiteral("buttonPicture"));
    form->addRow(QString(), pictureButton);
    connect(pictureButton, &QPushButton::clicked, this, &DrawTools::choosePicture);

    // Connected after the start values are set, so filling the widgets does not run applyEditor().
    connect(m_textCombo, &QComboBox::editTextChanged, this, &DrawTools::applyEditor);
    connect(m_textSize, QOverload<int>::of(&QSpinBox::valueChanged), this, &DrawTools::applyEditor);
    // Checking the button from code does not emit idClicked, so the two handlers do not call each
    // other in a circle.
    connect(m_alignCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (QAbstractButton *button = m_alignGroup->button(m_alignCombo->itemData(index).toInt()))
            button->setChecked(true);
        applyEditor();
    });
    connect(m_alignGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_alignCombo->setCurrentIndex(m_alignCombo->findData(id));
        applyEditor();
    });
    connect(m_lineColor, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawTools::applyEditor);
    connect(m_fillColor, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DrawTools::applyEditor);
    connect(m_lineWidth, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &DrawTools::applyEditor);
    m_editor = editor;
}

// Just one of the two alignment widgets shows at a time, but both are kept in step, so switching
// loses no choice.
void DrawTools::setAlignCompact(bool compact)
{
    m_alignCompact = compact;
    m_alignCombo->setVisible(compact);
    m_alignButtons->setVisible(!compact);
}

// The combo holds the value even while it is hidden and the buttons are shown.
int DrawTools::alignmentValue() const
{
    return m_alignCombo->currentData().toInt();
}

void DrawTools::setAlignmentValue(int alignment)
{
    // A value that matches no entry falls back to the top left: Qt::AlignLeft alone, without a
    // vertical flag, is not in the table and ends up there.
    const int index = m_alignCombo->findData(alignment);
    m_alignCombo->setCurrentIndex(index < 0 ? 0 : index);
    if (QAbstractButton *button = m_alignGroup->button(m_alignCombo->currentData().toInt()))
        button->setChecked(true);
}

void DrawTools::setResizeHandlesEnabled(bool enabled)
{
    m_resizeHandles = enabled;
    // Runs the selection logic again, so the frame appears or goes at once for the item already
    // selected.
    selectionChanged();
}

// For callers about to delete or remove the framed item. The frame stays in the scene, hidden,
// until selectionChanged() gives it a new target.
void DrawTools::detachResizeFrame()
{
    if (m_frame)
        m_frame->setTarget(nullptr);
}

void DrawTools::setTool(Tool tool)
{
    m_tool = tool;
    // value() gives null for an index outside the list, where operator[] would not be allowed.
    if (QAction *action = m_toolActions.value(tool))
        action->setChecked(true);
    if (m_view)
        m_view->viewport()->setCursor(tool == Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

// The picture is kept for the picture tool in any case, and replaces that of a selected picture
// item too. A null picture empties the store but leaves the selected item as it is.
void DrawTools::setPicture(const QImage &picture)
{
    m_picture = picture;
    if (m_current && m_current->type() == QGraphicsPixmapItem::Type && !picture.isNull()) {
        static_cast<QGraphicsPixmapItem *>(m_current)->setPixmap(QPixmap::fromImage(picture));
        emit itemEdited(m_current);
    }
}

void DrawTools::choosePicture()
{
    const QString path = QFileDialog::getOpenFileName(m_editor, tr("Picture"), QString(),
                                                      tr("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.svg)"));
    if (path.isEmpty())
        return;
    // A picture from a file is outside input too: its header's size is
    // checked before the decoder allocates for it.
    QImageReader reader(path);
    const QSize size = reader.size();
    // The product is taken in 64 bits, since 100000 by 100000 would overflow an int. The limit is
    // on the area, not the sides: 16384 by 4096 is exactly 8192 * 8192 and passes. A format that
    // cannot tell its size beforehand gives an invalid one and is refused.
    if (!size.isValid() || qint64(size.width()) * size.height() > 8192 * 8192) {
        qWarning() << "[DrawTools::choosePicture] Error: no picture of a usable size in" << path;
        return;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "[DrawTools::choosePicture] Error:" << reader.errorString() << path;
        return;
    }
    setPicture(image);
}

// Kinds the stream form does not know are refused first. An item marked as editable then passes
// wherever it sits, even inside a block; without that mark it must be a DecorMark item with no
// parent, as makeItem() leaves them.
bool DrawTools::isEditable(const QGraphicsItem *item) const
{
    if (!DecorStream::isKnown(item))
        return false;
    if (item->data(BlockItemBase::DataDecorEditable).toBool())
        return true;
    return !item->parentItem() && item->data(BlockItemBase::DataDecor).toInt() == BlockItemBase::DecorMark;
}

QList<QGraphicsItem *> DrawTools::editableSelection() const
{
    QList<QGraphicsItem *> items;
    if (!m_view || !m_view->scene())
        return items;
    for (QGraphicsItem *item : m_view->scene()->selectedItems())
        if (isEditable(item))
            items.append(item);
    return items;
}

void DrawTools::selectionChanged()
{
    // First forget: a selected item being deleted also gets here.
    m_current = nullptr;
    if (m_frame)
        m_frame->setTarget(nullptr);
    // An item being drawn is kept selected, so one missing from the selection has been deselected
    // or removed. The test compares pointers and does not read the item, which may be half
    // destroyed.
    if (m_drawing && (!m_view || !m_view->scene() || !m_view->scene()->selectedItems().contains(m_drawing)))
        m_drawing = nullptr;
    const QList<QGraphicsItem *> items = editableSelection();
    // Restacking works on several items at once, whereas the editor and the frame below need
    // exactly one.
    for (QAction *action : zActions())
        action->setEnabled(!items.isEmpty());
    if (items.size() != 1) {
        showItem(nullptr);
        return;
    }
    showItem(items.first());
    // No frame while a shape is still being drawn; finishItem() selects the item again afterwards,
    // and the frame comes then.
    if (m_resizeHandles && m_view && m_view->scene() && !m_drawing) {
        if (!m_frame) {
            m_frame = new DrawToolsFrame(this);
            // The scene takes ownership of the frame, which is made on first need and then reused.
            m_view->scene()->addItem(m_frame);
        }
        m_frame->setTarget(items.first());
    }
}

void DrawTools::showItem(QGraphicsItem *item)
{
    m_current = item;
    if (!item)
        return;
    // Without the blockers the first widget filled would run applyEditor(), which would write the
    // other widgets' old values into the item and report an edit. They hold until the method
    // returns.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_textCombo),  QSignalBlocker(m_textSize),
                                       QSignalBlocker(m_alignCombo), QSignalBlocker(m_alignGroup),
                                       QSignalBlocker(m_lineColor),  QSignalBlocker(m_fillColor),
                                       QSignalBlocker(m_lineWidth)};
    Q_UNUSED(blockers);
    // A colour missing from the list is added under its #AARRGGBB name and stays there for later
    // items: half-transparent red appears as "#80ff0000". An invalid colour selects index 0, which
    // is "None" in the fill combo.
    auto pickColor = [](QComboBox *combo, const QColor &color) {
        int index = combo->findData(color);
        if (index < 0 && color.isValid()) {
            combo->addItem(colorIcon(color), color.name(QColor::HexArgb), color);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(qMax(index, 0));
    };
    if (item->type() == AlignedTextItem::Type || item->type() == QGraphicsSimpleTextItem::Type) {
        // Each text kind is cast to its own class only: the two are not
        // related, and a cast to the other is undefined.
        QString text;
        QFont font;
        QColor color;
        if (item->type() == AlignedTextItem::Type) {
            auto *aligned = static_cast<AlignedTextItem *>(item);
            text = aligned->text();
            font = aligned->font();
            color = aligned->color();
            setAlignmentValue(int(aligned->alignment()));
        } else {
            auto *simple = static_cast<QGraphicsSimpleTextItem *>(item);
            text = simple->text();
            font = simple->font();
            color = simple->brush().color();
        }
        // The text as typed, stored by makeItem() and applyEditor(), goes before the text the item
        // displays. An item without it shows its own text.
        const QVariant typed = item->data(BlockItemBase::DataDecorTemplate);
        m_textCombo->setEditText(typed.isValid() ? typed.toString() : text);
        m_textSize->setValue(font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize());
        pickColor(m_lineColor, color);
        return;
    }
    const QPen pen = penOf(item);
    pickColor(m_lineColor, pen.color());
    m_lineWidth->setValue(pen.widthF());
    // Lines and pictures have no fill, so the fill combo keeps its last choice for them.
    if (auto *shape = dynamic_cast<QAbstractGraphicsShapeItem *>(item))
        pickColor(m_fillColor, shape->brush().style() == Qt::NoBrush ? QColor() : shape->brush().color());
}

void DrawTools::applyEditor()
{
    QGraphicsItem *item = m_current;
    // With no item shown, the widgets just hold the settings makeItem() uses for the next one.
    if (!item)
        return;
    const QColor line = m_lineColor->currentData().value<QColor>();
    const QColor fill = m_fillColor->currentData().value<QColor>();
    switch (item->type()) {
    case AlignedTextItem::Type:
    case QGraphicsSimpleTextItem::Type: {
        const QString text = m_textCombo->currentText();
        QFont font = item->type() == AlignedTextItem::Type
                         ? static_cast<AlignedTextItem *>(item)->font()
                         : static_cast<QGraphicsSimpleTextItem *>(item)->font();
        font.setPixelSize(m_textSize->value());
        item->setData(BlockItemBase::DataDecorTemplate, text);
        if (item->type() == AlignedTextItem::Type) {
            auto *aligned = static_cast<AlignedTextItem *>(item);
            aligned->setText(text);
            aligned->setFont(font);
            aligned->setColor(line);
            aligned->setAlignment(Qt::Alignment(alignmentValue()));
        } else {
            auto *simple = static_cast<QGraphicsSimpleTextItem *>(item);
            simple->setText(text);
            simple->setFont(font);
            simple->setBrush(line);
        }
        break;
    }
    case QGraphicsLineItem::Type:
        static_cast<QGraphicsLineItem *>(item)->setPen(QPen(line, m_lineWidth->value()));
        break;
    case QGraphicsRectItem::Type:
    case QGraphicsEllipseItem::Type: {
        auto *shape = static_cast<QAbstractGraphicsShapeItem *>(item);
        shape->setPen(QPen(line, m_lineWidth->value()));
        // A brush made from an invalid colour would still have a solid pattern, so "None" needs
        // its own case.
        shape->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        break;
    }
    default:
        // None of the widgets' values apply to a picture, so no edit is reported for it.
        return;
    }
    // A new font, text or pen width changes the item's bounding rectangle, and the frame has to
    // fit it again.
    if (m_frame && m_frame->target())
        m_frame->sync();
    emit itemEdited(item);
}

// how is 2 for the front, 1 and -1 for a step, and anything else for the back.
void DrawTools::moveZ(int how)
{
    const QList<QGraphicsItem *> items = editableSelection();
    if (items.isEmpty() || !m_view)
        return;
    // The siblings are read again for each item, so several items sent to the front stack up: with
    // a top of 5, the first gets 6 and the next 7.
    for (QGraphicsItem *item : items) {
        // Among its siblings: the block's children, or the scene's items.
        const QList<QGraphicsItem *> siblings =
            item->parentItem() ? item->parentItem()->childItems() : m_view->scene()->items();
        qreal top = item->zValue(), bottom = item->zValue();
        for (QGraphicsItem *other : siblings) {
            // The scene's list holds children of blocks as well, whose Z values count just among
            // their own siblings, so the parent must match. Helpers are skipped, or bringing an
            // item to the front would lift it above the frame.
            if (other == item || other->parentItem() != item->parentItem() || other->zValue() >= HelperZ)
                continue;
            top = qMax(top, other->zValue());
            bottom = qMin(bottom, other->zValue());
        }
        switch (how) {
        case 2:
            // With the item at 3 and siblings at 2 and 5, the front is 6 and the back is 1.
            item->setZValue(top + 1);
            break;
        case 1:
            // A step changes the Z value by 1, whatever the neighbours have: from 2 the item goes
            // to 3 and stays below a sibling at 5.
            item->setZValue(item->zValue() + 1);
            break;
        case -1:
            item->setZValue(item->zValue() - 1);
            break;
        default:
            item->setZValue(bottom - 1);
            break;
        }
        emit itemZChanged(item);
    }
}

// Gives a new item that is in no scene yet and belongs to the caller, or null for the select tool
// and for the picture tool without a picture. Shapes and lines come without extent; eventFilter()
// sets position and size.
QGraphicsItem *DrawTools::makeItem(const QPointF &)
{
    const QColor line = m_lineColor->currentData().value<QColor>();
    const QColor fill = m_fillColor->currentData().value<QColor>();
    QGraphicsItem *item = nullptr;
    switch (m_tool) {
    case Text: {
        QString text = m_textCombo->currentText();
        // An empty text would leave an item with nothing to see or click.
        if (text.isEmpty())
            text = tr("Text");
        auto *aligned = new AlignedTextItem(text, Qt::Alignment(alignmentValue()));
        QFont font;
        font.setPixelSize(m_textSize->value());
        aligned->setFont(font);
        aligned->setColor(line);
        aligned->setData(BlockItemBase::DataDecorTemplate, text);
        item = aligned;
        break;
    }
    case Rectangle:
    case Ellipse: {
        QAbstractGraphicsShapeItem *shape =
            m_tool == Rectangle ? static_cast<QAbstractGraphicsShapeItem *>(new QGraphicsRectItem)
                                : new QGraphicsEllipseItem;
        shape->setPen(QPen(line, m_lineWidth->value()));
        shape->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        item = shape;
        break;
    }
    case Line: {
        auto *l = new QGraphicsLineItem;
        l->setPen(QPen(line, m_lineWidth->value()));
        item = l;
        break;
    }
    case Picture:
        if (m_picture.isNull()) {
            qWarning() << "[DrawTools::makeItem] Warning: no picture chosen for the picture tool";
            return nullptr;
        }
        item = new QGraphicsPixmapItem(QPixmap::fromImage(m_picture));
        // Resizing a picture changes its scale, and smooth transformation keeps it from looking
        // jagged.
        static_cast<QGraphicsPixmapItem *>(item)->setTransformationMode(Qt::SmoothTransformation);
        break;
    case Select:
        return nullptr;
    }
    item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    // This mark is what lets isEditable() accept the item while it has no parent.
    item->setData(BlockItemBase::DataDecor, int(BlockItemBase::DecorMark));
    item->setZValue(2);
    return item;
}

bool DrawTools::eventFilter(QObject *watched, QEvent *event)
{
    // The kind first: while the view is being destroyed its viewport still
    // sends events here, and the view must not be looked at then.
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (!m_view || watched != m_view->viewport())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF scenePos = m_view->mapToScene(mouse->pos());
    const qreal g = m_view->gridStep();
    // Rounds to the nearest grid point: with a step of 10, x = 27 becomes 30. The step is a
    // divisor, so it must not be zero.
    const QPointF snapped(std::round(scenePos.x() / g) * g, std::round(scenePos.y() / g) * g);
    if (type == QEvent::MouseButtonPress) {
        // Returning false leaves the press to the view, which then selects and drags items as
        // usual.
        if (m_tool == Select || mouse->button() != Qt::LeftButton)
            return false;
        QGraphicsItem *item = makeItem(snapped);
        // The press is used up even though nothing was made, so the view does not take it as a
        // click on what lies below.
        if (!item)
            return true;
        m_drawStart = snapped;
        // Sent before the item is in a scene, so that a receiver can put it into a block or a
        // scene of its choice. If none does, the view takes it below.
        emit itemCreated(item);
        if (!item->scene())
            m_view->addItem(item, true);
        // After the item is placed, because a position is relative to the parent, which the
        // receiver may have set.
        item->setPos(item->parentItem() ? item->parentItem()->mapFromScene(snapped) : snapped);
        if (m_tool == Text || m_tool == Picture) {
            finishItem(item);
        } else {
            // The order matters. Clearing first keeps selectionChanged() from dropping the new
            // m_drawing as unselected, and setting m_drawing before the item is selected holds
            // back the resize frame.
            m_view->scene()->clearSelection();
            m_drawing = item;
            item->setSelected(true);
        }
        return true;
    }
    if (!m_drawing)
        return false;
    // In the item's coordinates, whose origin is the point of the press. Pressing at (40, 40) and
    // dragging to (10, 70) gives (-30, 30), and normalized() turns that into a rectangle from x
    // -30 to 0 and y 0 to 30.
    const QPointF local = m_drawing->mapFromScene(snapped);
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        if (m_drawing->type() == QGraphicsLineItem::Type)
            static_cast<QGraphicsLineItem *>(m_drawing)->setLine(QLineF(QPointF(0, 0), local));
        else if (m_drawing->type() == QGraphicsRectItem::Type)
            static_cast<QGraphicsRectItem *>(m_drawing)->setRect(QRectF(QPointF(0, 0), local).normalized());
        else if (m_drawing->type() == QGraphicsEllipseItem::Type)
            static_cast<QGraphicsEllipseItem *>(m_drawing)->setRect(
                QRectF(QPointF(0, 0), local).normalized());
    }
    if (type == QEvent::MouseButtonRelease) {
        QGraphicsItem *item = m_drawing;
        // Cleared before finishItem(), whose selection change would otherwise still see a drawing
        // under way and show no frame.
        m_drawing = nullptr;
        // A click without a drag gives a shape of a usable size.
        if (QLineF(m_drawStart, snapped).length() < 3) {
            // Both points lie on the grid, so with a step of 3 or more this means the same grid
            // point. With a step of 10, a line becomes 60 long and a shape 60 by 40.
            if (item->type() == QGraphicsLineItem::Type)
                static_cast<QGraphicsLineItem *>(item)->setLine(QLineF(0, 0, 6 * g, 0));
            else if (item->type() == QGraphicsRectItem::Type)
                static_cast<QGraphicsRectItem *>(item)->setRect(QRectF(0, 0, 6 * g, 4 * g));
            else if (item->type() == QGraphicsEllipseItem::Type)
                static_cast<QGraphicsEllipseItem *>(item)->setRect(QRectF(0, 0, 6 * g, 4 * g));
        }
        finishItem(item);
    }
    return true;
}

// Ends the drawing of any kind of item. The item must survive the receivers of itemAddConfirm,
// since its flags are read afterwards.
void DrawTools::finishItem(QGraphicsItem *item)
{
    emit itemAddConfirm(item);
    // One item per choice of tool: the next press selects again.
    setTool(Select);
    if (m_view) {
        // A drawn shape is already selected, so selecting it again would signal nothing. Clearing
        // first makes selectionChanged() run once more, now with the drawing ended, and the frame
        // can appear.
        m_view->scene()->clearSelection();
        if (item->flags() & QGraphicsItem::ItemIsSelectable)
            item->setSelected(true);
    }
}

void DrawTools::frameResized(QGraphicsItem *item)
{
    // Resizing a text changes its font size, so the editor is filled again. showItem() blocks the
    // widgets' signals, so nothing is written back to the item.
    if (item == m_current)
        showItem(item);
    emit itemEdited(item);
}
