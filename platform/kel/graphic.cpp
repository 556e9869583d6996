/*
 * Draws numbered point series over a labelled grid and lets the user pan and zoom them. Setters
 * change the state and schedule a repaint of the inner canvas, whose events come back to the plot.
 * frameFor turns the state into a Frame, the data ranges plus the pixel rectangle they fill, and
 * both painting and the pixel conversions work from it. During a paint the frame is held fixed in
 * m_frame, so overlays map exactly as the curves do. Navigation computes a new range and stores it
 * through setVisualRect, which ends the following of the data.
 */
#include "graphic.h"

#include <QDateTime>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <limits>

// Holds no plot state: it passes painting and input on to the plot, so the plot's own layout can
// place other widgets beside the drawing area.
class Graphic::Canvas : public QWidget
{
public:
    explicit Canvas(Graphic *plot)
        : QWidget(plot)
        , m_plot(plot)
    {
        // Qt fills the background before paintEvent, so paintCanvas draws none itself.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_plot->paintCanvas(painter, rect());
        // The listeners get the painter after paintCanvas has returned, and the save and restore
        // undo what they change on it.
        painter.save();
        emit m_plot->graphicPaintEvent(&painter);
        painter.restore();
    }
    void mousePressEvent(QMouseEvent *event) override { m_plot->canvasMouse(event); }
    void mouseMoveEvent(QMouseEvent *event) override { m_plot->canvasMouse(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_plot->canvasMouse(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { m_plot->canvasMouse(event); }
    void wheelEvent(QWheelEvent *event) override { m_plot->canvasWheel(event); }

private:
    Graphic *m_plot;
};

namespace {

const QColor Palette[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                          QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double niceStep(double span, int count)
{
    // The raw step is rounded up to 1, 2, 5 or 10 times its power of ten. A span of 11 over 5
    // ticks gives 2.2, which becomes 5; a raw step of 7 becomes 10.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

// Grid lines and labels per axis at most: a step too small to move a
// large value on (a view zoomed far in) must not loop for ever.
constexpr int MaxTicks = 200;

// Time steps in milliseconds that make readable clock labels.
double timeStep(double span, int count)
{
    static const double steps[] = {1,       10,      100,     1000,     2000,     5000,     10000,
                                   15000,   30000,   60000,   120000,   300000,   600000,   900000,
                                   1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
    // The smallest listed step that keeps within count wins: 60000 ms over 5 ticks gives 15000,
    // since 10000 would make 6. Spans too long even for the last step fall through to niceStep.
    for (double s : steps)
        if (span / s <= count)
            return s;
    return niceStep(span, count);
}

}  // namespace

Graphic::Graphic(QWidget *parent)
    : QWidget(parent)
    , m_canvas(new Canvas(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_canvas);
}

Graphic::~Graphic() = default;

QWidget *Graphic::drawingArea() const
{
    return m_canvas;
}

QBoxLayout *Graphic::boxLayout() const
{
    // Null if the layout is ever replaced by one that is no QBoxLayout.
    return qobject_cast<QBoxLayout *>(layout());
}

void Graphic::setLabelX(const QString &label)
{
    m_labelX = label;
    m_canvas->update();
}

QRectF Graphic::visualRect() const
{
    const Frame f = currentFrame();
    return QRectF(f.xMin, f.yMin, f.xMax - f.xMin, f.yMax - f.yMin);
}

void Graphic::setVisualRect(const QRectF &rect)
{
    // A rectangle with negative width or height is turned around first. An empty one is stored as
    // it is; frameFor widens it when it is used.
    const QRectF r = rect.normalized();
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.width())
        || !std::isfinite(r.height())) {
        qWarning() << "[Graphic::setVisualRect] refused a rectangle that is not finite:" << rect;
        return;
    }
    m_visual = r;
    m_autofit = false;
    m_canvas->update();
}

void Graphic::autofit()
{
    m_autofit = true;
    m_canvas->update();
}

void Graphic::setNavigationEnabled(bool enabled)
{
    m_navigation = enabled;
    // Ends a drag under way too, so it does not go on when navigation is enabled again.
    if (!enabled)
        m_panning = false;
}

void Graphic::setHistorySize(double size)
{
    m_historySize = size;
    for (Graph &graph : m_graphs)
        trim(graph);
    m_canvas->update();
}

void Graphic::setMaxVisibleTime(double time)
{
    m_maxVisibleTime = time;
    m_canvas->update();
}

void Graphic::setAxisType(AxisType type)
{
    m_axisType = type;
    m_canvas->update();
}

void Graphic::setLegendVisible(bool visible)
{
    m_legendVisible = visible;
    m_canvas->update();
}

void Graphic::setGraphicsCount(int count, bool keep)
{
    count = qMax(0, count);
    // Clearing first makes the resize below create fresh graphs, so no old name, colour or points
    // survive.
    if (!keep)
        m_graphs.clear();
    const int old = m_graphs.size();
    m_graphs.resize(count);
    // Kept graphs hold on to their colour; new ones take the palette by index, starting over after
    // its last entry.
    for (int i = keep ? old : 0; i < count; ++i)
        m_graphs[i].color = Palette[i % (sizeof(Palette) / sizeof(Palette[0]))];
    m_canvas->update();
}

void Graphic::setGraphicName(const QString &name, int graph)
{
    if (graph < 0 || graph >= m_graphs.size())
        return;
    m_graphs[graph].name = name;
    m_canvas->update();
}

QString Graphic::graphicName(int graph) const
{
    return graph >= 0 && graph < m_graphs.size() ? m_graphs.at(graph).name : QString();
}

void Graphic::setGraphicColor(const QColor &color, int graph)
{
    if (graph < 0 || graph >= m_graphs.size())
        return;
    m_graphs[graph].color = color;
    m_canvas->update();
}

QPolygonF Graphic::points(int graph) const
{
    return graph >= 0 && graph < m_graphs.size() ? m_graphs.at(graph).points : QPolygonF();
}

Graphic::GraphicRecord Graphic::graphic(int graph) const
{
    GraphicRecord record;
    if (graph < 0 || graph >= m_graphs.size())
        return record;
    const Graph &g = m_graphs.at(graph);
    record.name = g.name;
    record.color = g.color;
    record.points = g.points;
    QPixmap picture(40, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(g.color, 3));
    painter.drawLine(QPointF(3, 8), QPointF(37, 8));
    // The painter is ended before the icon takes the pixmap, so the icon gets a finished picture.
    painter.end();
    record.icon = QIcon(picture);
    return record;
}

void Graphic::setGraphicData(const QPolygonF &points, int graph, bool redraw)
{
    if (graph < 0 || graph >= m_graphs.size())
        return;
    m_graphs[graph].points = points;
    // A replacement is cut to the history size as well: with a size of 100, setting 150 points
    // keeps the last 100.
    trim(m_graphs[graph]);
    if (redraw)
        m_canvas->update();
}

void Graphic::addPoints(const QPolygonF &points, int graph, bool redraw)
{
    if (graph < 0 || graph >= m_graphs.size())
        return;
    m_graphs[graph].points += points;
    trim(m_graphs[graph]);
    if (redraw)
        m_canvas->update();
}

void Graphic::addPoint(const QPointF &point, int graph, bool redraw)
{
    QPolygonF one;
    one << point;
    addPoints(one, graph, redraw);
}

void Graphic::clear()
{
    for (Graph &graph : m_graphs)
        graph.points.clear();
    m_canvas->update();
}

void Graphic::trim(Graph &graph) const
{
    if (m_historySize < 0)
        return;
    // Limited before the cast, as a double beyond the int range cannot be converted. A fraction is
    // dropped, so 2.7 keeps 2 points, and a size of 0 keeps none.
    const int keep = int(qMin(m_historySize, double(std::numeric_limits<int>::max())));
    // Drops from the front, so "older" means added earlier, whatever the x values are.
    if (graph.points.size() > keep)
        graph.points.remove(0, graph.points.size() - keep);
}

// Takes two passes, because the newest x over all graphs must be known before older points can be
// left out. With a visible time of 100 and a newest x of 1000, points below 900 count for neither
// x nor y. xMin is the oldest point that remains, so a short history gives a range narrower than
// the visible time.
bool Graphic::dataRange(double &xMin, double &xMax, double &yMin, double &yMax) const
{
    // Shown ranges: x up to the newest point, over maxVisibleTime when set.
    xMax = -std::numeric_limits<double>::infinity();
    for (const Graph &graph : qAsConst(m_graphs))
        for (const QPointF &p : graph.points)
            xMax = qMax(xMax, p.x());
    xMin = std::numeric_limits<double>::infinity();
    yMin = std::numeric_limits<double>::infinity();
    yMax = -std::numeric_limits<double>::infinity();
    // Still at its starting value: there are no points, and the caller must choose a range of its
    // own.
    if (std::isinf(xMax))
        return false;
    for (const Graph &graph : qAsConst(m_graphs)) {
        for (const QPointF &p : graph.points) {
            if (m_maxVisibleTime > 0 && p.x() < xMax - m_maxVisibleTime)
                continue;
            xMin = qMin(xMin, p.x());
            yMin = qMin(yMin, p.y());
            yMax = qMax(yMax, p.y());
        }
    }
    return true;
}

// Settles the data ranges first and the pixel rectangle second, since the left margin depends on
// the widest y label, and the labels depend on the y range. The ranges it returns have width and
// height above zero for ordinary values, which the mapping needs to divide by them.
Graphic::Frame Graphic::frameFor(const QRect &area, const QFontMetrics &metrics) const
{
    Frame f;
    double &xMin = f.xMin, &xMax = f.xMax, &yMin = f.yMin, &yMax = f.yMax;
    if (m_autofit) {
        // Without data the time axis shows the last minute up to now, so the frame moves on
        // between calls; a plain axis shows 0 to 1.
        if (!dataRange(xMin, xMax, yMin, yMax)) {
            xMax = m_axisType == AxisTime ? double(QDateTime::currentMSecsSinceEpoch()) : 1;
            xMin = m_axisType == AxisTime ? xMax - 60000 : 0;
            yMin = 0;
            yMax = 1;
        }
    } else {
        xMin = m_visual.left();
        xMax = m_visual.right();
        yMin = m_visual.top();
        yMax = m_visual.bottom();
    }
    // A single point or an empty rectangle has no width. It is put in the middle of one minute on
    // the time axis, or of one unit otherwise.
    if (xMax - xMin <= 0) {
        xMin -= m_axisType == AxisTime ? 30000 : 0.5;
        xMax += m_axisType == AxisTime ? 30000 : 0.5;
    }
    if (yMax - yMin <= 0) {
        yMin -= 0.5;
        yMax += 0.5;
    } else if (m_autofit) {
        // Five percent of air above and below keeps the extremes off the border: data from 0 to 10
        // shows -0.5 to 10.5. A rectangle that was set is shown without it.
        const double pad = (yMax - yMin) * 0.05;
        yMin -= pad;
        yMax += pad;
    }

    const double yStep = niceStep(yMax - yMin, 5);
    // As many decimals as the step needs: 0.5 has a logarithm of about -0.3, rounded down to -1,
    // which gives 1 decimal; 20 gives 0.
    const int decimals = qMax(0, int(-std::floor(std::log10(yStep))));
    int ticks = 0;
    // Goes through the same ticks as the grid in paintCanvas. The two must stay alike, or labels
    // could be wider than the margin measured here.
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax && ticks < MaxTicks; y += yStep, ++ticks)
        f.labelWidth = qMax(f.labelWidth, metrics.horizontalAdvance(QString::number(y, 'f', decimals)));
    const int labelXHeight = m_labelX.isEmpty() ? 0 : metrics.height() + 2;
    // The bottom margin holds one line of tick labels, and a second line when the x axis has a
    // text.
    f.plot = QRectF(area).adjusted(f.labelWidth + 8, 6, -8, -(metrics.height() + 6 + labelXHeight));
    return f;
}

Graphic::Frame Graphic::currentFrame() const
{
    // Within a paint the stored frame is used, because a fresh one could differ by the painter's
    // font or by the clock of an empty time axis.
    return m_painting ? m_frame : frameFor(m_canvas->rect(), m_canvas->fontMetrics());
}

QPointF Graphic::toData(const QPointF &pixel) const
{
    const Frame f = currentFrame();
    // A widget too small for a plot area has nothing to divide by, so the lower corner of the view
    // stands in.
    if (f.plot.width() <= 0 || f.plot.height() <= 0)
        return QPointF(f.xMin, f.yMin);
    // Pixels grow downwards and values upwards, so y is measured from the plot's bottom edge.
    // Points outside the plot area are not clamped and give values beyond the view.
    return QPointF(f.xMin + (pixel.x() - f.plot.left()) / f.plot.width() * (f.xMax - f.xMin),
                   f.yMin + (f.plot.bottom() - pixel.y()) / f.plot.height() * (f.yMax - f.yMin));
}

double Graphic::toPixelX(double x) const
{
    const Frame f = currentFrame();
    return f.plot.left() + (x - f.xMin) / (f.xMax - f.xMin) * f.plot.width();
}

QRectF Graphic::plotArea() const
{
    return currentFrame().plot;
}

bool Graphic::canvasMouseEvent(QMouseEvent *, const QPointF &)
{
    return false;
}

void Graphic::paintOverlay(QPainter &) {}

// Each event passes through three stages: the signal to owners, canvasMouseEvent for a subclass,
// then navigation. The point is computed before the first stage, so a slot that changes the view
// does not alter what the later ones receive.
void Graphic::canvasMouse(QMouseEvent *event)
{
    const QPointF point = toData(event->localPos());
    // A release reports the button it lets go of with those still held.
    const int buttons = int(event->buttons()
                            | (event->type() == QEvent::MouseButtonRelease ? event->button() : Qt::NoButton));
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double click is announced as a press too.
    case QEvent::MouseButtonDblClick:
        emit graphicMousePressEvent(point, buttons);
        break;
    case QEvent::MouseMove:
        emit graphicMouseMoveEvent(point, buttons);
        break;
    case QEvent::MouseButtonRelease:
        emit graphicMouseReleaseEvent(point, buttons);
        break;
    default:
        break;
    }
    // The subclass is asked even with navigation off. m_navigation is read after the signals, so a
    // slot can switch it off for this very press.
    if (canvasMouseEvent(event, point) || !m_navigation) {
        m_panning = false;
        return;
    }
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        m_panning = false;
        autofit();
        break;
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton) {
            m_panning = true;
            m_panStart = event->localPos();
            // The view at the press stays the reference for the whole drag.
            m_panFrame = currentFrame();
        }
        break;
    case QEvent::MouseMove:
        if (m_panning && (event->buttons() & Qt::LeftButton) && m_panFrame.plot.width() > 0
            && m_panFrame.plot.height() > 0) {
            const QPointF moved = event->localPos() - m_panStart;
            // Measured from the press and not from the last move, so rounding does not add up.
            // Dragging 100 pixels to the right on a 400 pixel plot showing 0 to 10 gives dx = 2.5
            // and a view of -2.5 to 7.5.
            const double dx = moved.x() / m_panFrame.plot.width() * (m_panFrame.xMax - m_panFrame.xMin);
            const double dy = moved.y() / m_panFrame.plot.height() * (m_panFrame.yMax - m_panFrame.yMin);
            // The signs differ because pixel y runs against data y; this way the point grabbed
            // stays under the pointer.
            moveView(m_panFrame.xMin - dx, m_panFrame.xMax - dx, m_panFrame.yMin + dy, m_panFrame.yMax + dy);
        }
        break;
    case QEvent::MouseButtonRelease:
        m_panning = false;
        break;
    default:
        break;
    }
}

void Graphic::canvasWheel(QWheelEvent *event)
{
    if (!m_navigation || event->angleDelta().y() == 0) {
        // Left unaccepted, the event can go on to a parent, such as a scroll area around the plot.
        event->ignore();
        return;
    }
    const Frame f = currentFrame();
    const QPointF at = toData(event->position());
    // One usual wheel notch is 120, which shrinks the view to 0.8 of its size; a notch back gives
    // 1.25 and restores it.
    const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
    // Scaling the distances to the pointer keeps its value in place. With the pointer at 4 in a
    // view of 0 to 10, a factor of 0.8 gives 0.8 to 8.8, and 4 still lies at 40 percent of the
    // width.
    moveView(at.x() + (f.xMin - at.x()) * factor, at.x() + (f.xMax - at.x()) * factor,
             at.y() + (f.yMin - at.y()) * factor, at.y() + (f.yMax - at.y()) * factor);
    event->accept();
}

void Graphic::moveView(double xMin, double xMax, double yMin, double yMax)
{
    // Zooming stops where the view would no longer tell values apart.
    const double xScale = qMax(std::fabs(xMin), std::fabs(xMax));
    const double yScale = qMax(std::fabs(yMin), std::fabs(yMax));
    // At x near 1.7e12, the size of a present time in milliseconds, the limit is a span of about
    // 1.7 ms. The negated comparisons refuse NaN as well.
    if (!(xMax - xMin > xScale * 1e-12) || !(yMax - yMin > yScale * 1e-12))
        return;
    setVisualRect(QRectF(xMin, yMin, xMax - xMin, yMax - yMin));
}

// Paints from back to front: grid and labels, border, overlay, curves, legend. The frame is
// computed once at the start, and everything after it maps through that one.
void Graphic::paintCanvas(QPainter &painter, const QRect &area)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = painter.fontMetrics();
    const Frame frame = frameFor(area, metrics);
    const double xMin = frame.xMin, xMax = frame.xMax, yMin = frame.yMin, yMax = frame.yMax;
    const int labelWidth = frame.labelWidth;
    const QRectF plot = frame.plot;
    if (plot.width() < 4 || plot.height() < 4)
        return;
    // Set before m_painting, since currentFrame returns m_frame as soon as the flag is on.
    m_frame = frame;
    // The overlay maps by the frame being painted.
    m_painting = true;
    // The destructor clears the flag however the function is left; a flag left on would freeze
    // currentFrame at an old view.
    struct PaintingEnds
    {
        bool &flag;
        ~PaintingEnds() { flag = false; }
    } paintingEnds{m_painting};
    // Points older than the shown time are left out while the view
    // follows the data.
    double newest = -std::numeric_limits<double>::infinity();
    if (m_autofit && m_maxVisibleTime > 0)
        for (const Graph &graph : qAsConst(m_graphs))
            for (const QPointF &p : graph.points)
                newest = qMax(newest, p.x());
    const double yStep = niceStep(yMax - yMin, 5);
    const int decimals = qMax(0, int(-std::floor(std::log10(yStep))));
    auto mapX = [&](double x) { return plot.left() + (x - xMin) / (xMax - xMin) * plot.width(); };
    auto mapY = [&](double y) { return plot.bottom() - (y - yMin) / (yMax - yMin) * plot.height(); };

    // Grid and labels.
    const QColor gridColor = palette().color(QPalette::Mid);
    const QColor textColor = palette().color(QPalette::Text);
    painter.setPen(QPen(gridColor, 0, Qt::DotLine));
    int ticks = 0;
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax && ticks < MaxTicks; y += yStep, ++ticks) {
        const double py = mapY(y);
        painter.setPen(QPen(gridColor, 0, Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
        painter.setPen(textColor);
        painter.drawText(QRectF(area.left(), py - metrics.height() / 2.0, labelWidth + 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(y, 'f', decimals));
    }
    // About one vertical line per 90 pixels, and at least 2 asked for on a narrow plot.
    const int xCount = qMax(2, int(plot.width() / 90));
    const double xStep =
        m_axisType == AxisTime ? timeStep(xMax - xMin, xCount) : niceStep(xMax - xMin, xCount);
    const bool withDate = m_axisType == AxisTime && xMax - xMin > 86400000.0;
    const bool withMs = m_axisType == AxisTime && xStep < 1000;
    // Time labels fall on whole steps of local time.
    const double offset =
        m_axisType == AxisTime ? QDateTime::fromMSecsSinceEpoch(qint64(xMin)).offsetFromUtc() * 1000.0 : 0;
    ticks = 0;
    // The offset is added before rounding up and taken off again after it. Five and a half hours
    // east of UTC, hourly lines then fall on local full hours and not on the half hours. The
    // offset at the left edge serves the whole view.
    for (double x = std::ceil((xMin + offset) / xStep) * xStep - offset; x <= xMax && ticks < MaxTicks;
         x += xStep, ++ticks) {
        const double px = mapX(x);
        painter.setPen(QPen(gridColor, 0, Qt::DotLine));
        painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        QString label;
        if (m_axisType == AxisTime) {
            const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(x)));
            label = time.toString(withDate ? QStringLiteral("dd.MM hh:mm")
                                  : withMs ? QStringLiteral("hh:mm:ss.zzz")
                                           : QStringLiteral("hh:mm:ss"));
        } else {
            label = QString::number(x, 'g', 6);
        }
        // Labels at the ends stay inside the drawing area.
        const double half = metrics.horizontalAdvance(label) / 2.0 + 2;
        // A label near an edge is moved inwards, while its grid line stays at the true position.
        const double centre = qBound(area.left() + half, px, area.right() - half);
        painter.setPen(textColor);
        painter.drawText(QRectF(centre - half, plot.bottom() + 2, 2 * half, metrics.height()),
                         Qt::AlignCenter, label);
    }
    if (!m_labelX.isEmpty()) {
        painter.setPen(textColor);
        painter.drawText(
            QRectF(plot.left(), plot.bottom() + 2 + metrics.height(), plot.width(), metrics.height() + 2),
            Qt::AlignCenter, m_labelX);
    }
    painter.setPen(QPen(gridColor, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);

    // Curves, clipped to the plot.
    painter.save();
    // One pixel of margin keeps curves along the border from being cut.
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    // The inner save and restore undo pen, brush or transform changes of the overlay, while the
    // clip set above stays for the curves.
    painter.save();
    paintOverlay(painter);
    painter.restore();
    for (const Graph &graph : qAsConst(m_graphs)) {
        if (graph.points.isEmpty())
            continue;
        QPainterPath path;
        bool started = false;
        for (const QPointF &p : graph.points) {
            // The same limit as in dataRange, so the points that set the range are the ones drawn.
            if (p.x() < newest - m_maxVisibleTime)
                continue;
            const QPointF at(mapX(p.x()), mapY(p.y()));
            if (started)
                path.lineTo(at);
            else
                path.moveTo(at);
            started = true;
        }
        painter.setPen(QPen(graph.color, 1.5));
        painter.drawPath(path);
        // A path with a single position strokes nothing, so a lone point is drawn as a small
        // circle.
        if (graph.points.size() == 1)
            painter.drawEllipse(path.currentPosition(), 2, 2);
    }
    painter.restore();

    // Legend in the top-left corner of the plot.
    if (m_legendVisible) {
        int y = int(plot.top()) + 4;
        for (const Graph &graph : qAsConst(m_graphs)) {
            if (graph.name.isEmpty())
                continue;
            const int x = int(plot.left()) + 6;
            // The width is the name plus 22 pixels for the colour line on the left and 4 to spare.
            QRect box(x, y, metrics.horizontalAdvance(graph.name) + 26, metrics.height() + 2);
            QColor back = palette().color(QPalette::Base);
            back.setAlpha(200);
            painter.fillRect(box, back);
            painter.setPen(QPen(graph.color, 3));
            painter.drawLine(x + 3, y + box.height() / 2, x + 17, y + box.height() / 2);
            painter.setPen(textColor);
            painter.drawText(box.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, graph.name);
            // Moved on only for graphs with a name, so unnamed ones leave no gap.
            y += box.height();
        }
    }
}
