/*
 * Turns pointer drags over an inherited plot into x ranges and paints ranges as translucent bands.
 * Selection runs on two flags: rangeRequest() arms it, canvasMouseEvent() starts, stretches and
 * ends the drag, and cancelRangeRequest() leaves it at either stage. A drag in progress lives in
 * m_current, the same slot owners fill through setCurrentRange(), so starting a drag overwrites an
 * owner's band. State changes ask the drawing area for an update, and paintOverlay() draws from
 * the members as they are then.
 */
#include "graphicranges.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>

GraphicRanges::GraphicRanges(QWidget *parent)
    : Graphic(parent)
{
    setNavigationEnabled(true);
}

GraphicRanges::~GraphicRanges() = default;

void GraphicRanges::setRanges(const QList<Range> &ranges)
{
    m_ranges = ranges;
    drawingArea()->update();
}

void GraphicRanges::rangeRequest()
{
    m_requested = true;
    m_selecting = false;
    drawingArea()->setCursor(Qt::SplitHCursor);
}

void GraphicRanges::cancelRangeRequest(bool redraw)
{
    // Only a drag in progress owns the current range; a band the owner set stays when no press has
    // replaced it.
    const bool wasSelecting = m_selecting;
    m_requested = false;
    m_selecting = false;
    if (wasSelecting)
        m_hasCurrent = false;
    drawingArea()->unsetCursor();
    if (redraw)
        drawingArea()->update();
}

GraphicRanges::Range GraphicRanges::currentRange() const
{
    return m_hasCurrent ? m_current : Range();
}

void GraphicRanges::setCurrentRange(double start, double end)
{
    m_current.start = start;
    m_current.end = end;
    m_hasCurrent = true;
    drawingArea()->update();
}

void GraphicRanges::clearCurrentRange()
{
    m_hasCurrent = false;
    m_current = Range();
    drawingArea()->update();
}

GraphicRanges::Range GraphicRanges::rangeVisible() const
{
    const QRectF view = visualRect();
    Range range;
    range.start = view.left();
    range.end = view.right();
    return range;
}

GraphicRanges::Range GraphicRanges::rangeAll() const
{
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < graphicsCount(); ++i) {
        for (const QPointF &p : points(i)) {
            first = qMin(first, p.x());
            last = qMax(last, p.x());
        }
    }
    Range range;
    // Without points first stays at infinity and last at minus infinity, so the test fails and the
    // default 0 to 0 is returned; a single point at 3 gives 3 to 3.
    if (first <= last) {
        range.start = first;
        range.end = last;
    }
    return range;
}

bool GraphicRanges::canvasMouseEvent(QMouseEvent *event, const QPointF &point)
{
    // Once armed, the return at the end claims every event, even from buttons that select nothing,
    // which keeps navigation out of the way.
    if (!m_requested)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() == Qt::LeftButton) {
            m_selecting = true;
            m_anchor = point.x();
            setCurrentRange(m_anchor, m_anchor);
        }
        break;
    case QEvent::MouseMove:
        if (m_selecting)
            setCurrentRange(qMin(m_anchor, point.x()), qMax(m_anchor, point.x()));
        break;
    case QEvent::MouseButtonRelease:
        if (m_selecting && event->button() == Qt::LeftButton) {
            const double start = qMin(m_anchor, point.x());
            const double end = qMax(m_anchor, point.x());
            // Both flags and the cursor are reset before the signal goes out, so a receiver can
            // call rangeRequest() again without this code undoing it. A click without movement
            // reports start equal to end.
            m_selecting = false;
            m_requested = false;
            clearCurrentRange();
            drawingArea()->unsetCursor();
            // Last: a receiver may run a dialog of its own from here.
            emit rangeSelected(start, end);
        }
        break;
    default:
        break;
    }
    return true;
}

void GraphicRanges::paintOverlay(QPainter &painter)
{
    for (const Range &range : qAsConst(m_ranges))
        drawBand(painter, range.start, range.end, range.color.isValid() ? range.color : QColor(Qt::gray),
                 range.name);
    if (m_hasCurrent)
        drawBand(painter, m_current.start, m_current.end, palette().color(QPalette::Highlight), QString());
}

void GraphicRanges::drawBand(QPainter &painter, double start, double end, const QColor &color,
                             const QString &name) const
{
    const QRectF plot = plotArea();
    const double x1 = toPixelX(qMin(start, end));
    const double x2 = toPixelX(qMax(start, end));
    if (!std::isfinite(x1) || !std::isfinite(x2) || x2 < plot.left() || x1 > plot.right())
        return;
    // The clamp goes one pixel past the plot, so the line of a cut edge falls outside it and does
    // not look like the range's true end: with a plot from 50 to 450, pixels -200 to 120 become 49
    // to 120.
    const QRectF band(QPointF(qMax(x1, plot.left() - 1), plot.top()),
                      QPointF(qMin(x2, plot.right() + 1), plot.bottom()));
    QColor fill = color;
    fill.setAlpha(60);
    painter.fillRect(band, fill);
    painter.setPen(QPen(color, 1));
    painter.drawLine(QPointF(band.left(), band.top()), QPointF(band.left(), band.bottom()));
    painter.drawLine(QPointF(band.right(), band.top()), QPointF(band.right(), band.bottom()));
    if (!name.isEmpty())
        painter.drawText(band.adjusted(3, 2, -3, 0), Qt::AlignLeft | Qt::AlignTop, name);
}
