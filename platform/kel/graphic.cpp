#include "graphic.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

class Graphic::Canvas : public QWidget
{
public:
    explicit Canvas(Graphic *plot)
        : QWidget(plot)
        , m_plot(plot)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_plot->paintCanvas(painter, rect());
        painter.save();
        emit m_plot->graphicPaintEvent(&painter);
        painter.restore();
    }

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
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

// Time steps in milliseconds that make readable clock labels.
double timeStep(double span, int count)
{
    static const double steps[] = {1,       10,      100,     1000,     2000,     5000,     10000,
                                   15000,   30000,   60000,   120000,   300000,   600000,   900000,
                                   1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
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
    if (!keep)
        m_graphs.clear();
    const int old = m_graphs.size();
    m_graphs.resize(count);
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
    const int keep = int(qMin(m_historySize, double(std::numeric_limits<int>::max())));
    if (graph.points.size() > keep)
        graph.points.remove(0, graph.points.size() - keep);
}

void Graphic::paintCanvas(QPainter &painter, const QRect &area)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = painter.fontMetrics();

    // Shown ranges: x up to the newest point, over maxVisibleTime when set.
    double xMax = -std::numeric_limits<double>::infinity();
    for (const Graph &graph : qAsConst(m_graphs))
        for (const QPointF &p : graph.points)
            xMax = qMax(xMax, p.x());
    const bool empty = std::isinf(xMax);
    double xMin = std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();
    for (const Graph &graph : qAsConst(m_graphs)) {
        for (const QPointF &p : graph.points) {
            if (m_maxVisibleTime > 0 && p.x() < xMax - m_maxVisibleTime)
                continue;
            xMin = qMin(xMin, p.x());
            yMin = qMin(yMin, p.y());
            yMax = qMax(yMax, p.y());
        }
    }
    if (empty) {
        xMax = m_axisType == AxisTime ? double(QDateTime::currentMSecsSinceEpoch()) : 1;
        xMin = m_axisType == AxisTime ? xMax - 60000 : 0;
        yMin = 0;
        yMax = 1;
    }
    if (xMax - xMin <= 0) {
        xMin -= m_axisType == AxisTime ? 30000 : 0.5;
        xMax += m_axisType == AxisTime ? 30000 : 0.5;
    }
    if (yMax - yMin <= 0) {
        yMin -= 0.5;
        yMax += 0.5;
    } else {
        const double pad = (yMax - yMin) * 0.05;
        yMin -= pad;
        yMax += pad;
    }

    const double yStep = niceStep(yMax - yMin, 5);
    const int decimals = qMax(0, int(-std::floor(std::log10(yStep))));
    int labelWidth = 0;
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax; y += yStep)
        labelWidth = qMax(labelWidth, metrics.horizontalAdvance(QString::number(y, 'f', decimals)));
    const QRectF plot = QRectF(area).adjusted(labelWidth + 8, 6, -8, -(metrics.height() + 6));
    if (plot.width() < 4 || plot.height() < 4)
        return;
    auto mapX = [&](double x) { return plot.left() + (x - xMin) / (xMax - xMin) * plot.width(); };
    auto mapY = [&](double y) { return plot.bottom() - (y - yMin) / (yMax - yMin) * plot.height(); };

    // Grid and labels.
    const QColor gridColor = palette().color(QPalette::Mid);
    const QColor textColor = palette().color(QPalette::Text);
    painter.setPen(QPen(gridColor, 0, Qt::DotLine));
    for (double y = std::ceil(yMin / yStep) * yStep; y <= yMax; y += yStep) {
        const double py = mapY(y);
        painter.setPen(QPen(gridColor, 0, Qt::DotLine));
        painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
        painter.setPen(textColor);
        painter.drawText(QRectF(area.left(), py - metrics.height() / 2.0, labelWidth + 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(y, 'f', decimals));
    }
    const int xCount = qMax(2, int(plot.width() / 90));
    const double xStep =
        m_axisType == AxisTime ? timeStep(xMax - xMin, xCount) : niceStep(xMax - xMin, xCount);
    const bool withDate = m_axisType == AxisTime && xMax - xMin > 86400000.0;
    const bool withMs = m_axisType == AxisTime && xStep < 1000;
    // Time labels fall on whole steps of local time.
    const double offset =
        m_axisType == AxisTime ? QDateTime::fromMSecsSinceEpoch(qint64(xMin)).offsetFromUtc() * 1000.0 : 0;
    for (double x = std::ceil((xMin + offset) / xStep) * xStep - offset; x <= xMax; x += xStep) {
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
        const double centre = qBound(area.left() + half, px, area.right() - half);
        painter.setPen(textColor);
        painter.drawText(QRectF(centre - half, plot.bottom() + 2, 2 * half, metrics.height()),
                         Qt::AlignCenter, label);
    }
    painter.setPen(QPen(gridColor, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);

    // Curves, clipped to the plot.
    painter.save();
    painter.setClipRect(plot.adjusted(-1, -1, 1, 1));
    for (const Graph &graph : qAsConst(m_graphs)) {
        if (graph.points.isEmpty())
            continue;
        QPainterPath path;
        bool started = false;
        for (const QPointF &p : graph.points) {
            if (m_maxVisibleTime > 0 && p.x() < xMax - m_maxVisibleTime)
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
            QRect box(x, y, metrics.horizontalAdvance(graph.name) + 26, metrics.height() + 2);
            QColor back = palette().color(QPalette::Base);
            back.setAlpha(200);
            painter.fillRect(box, back);
            painter.setPen(QPen(graph.color, 3));
            painter.drawLine(x + 3, y + box.height() / 2, x + 17, y + box.height() / 2);
            painter.setPen(textColor);
            painter.drawText(box.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, graph.name);
            y += box.height();
        }
    }
}
