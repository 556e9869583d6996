#pragma once
// The toolkit's plot widget: numbered graphs of (x, y) points drawn as lines
// over a grid, with an optional legend of the graph names. With the time
// axis, x is a time in milliseconds since the epoch and is labelled as a
// clock time.
//
// The plot draws on a child widget, its drawing area; while it paints, it
// emits graphicPaintEvent with a painter whose origin is the drawing area's
// top-left corner, so owners can draw over the curves.
//
// Stand-in scope: the toolkit plot also has zoom and export buttons, border
// inputs for the axis limits and a status line. This one draws none of them;
// the switches for them are kept so callers can set them.

#include <QColor>
#include <QPolygonF>
#include <QVector>
#include <QWidget>
#include <kel/kel_export.h>

class QPainter;

class KEL_EXPORT Graphic : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double historySize READ historySize WRITE setHistorySize)
    Q_PROPERTY(double maxVisibleTime READ maxVisibleTime WRITE setMaxVisibleTime)

public:
    enum AxisType {
        AxisValue = 0,  // x is a plain number
        AxisTime = 1,   // x is milliseconds since the epoch
    };
    Q_ENUM(AxisType)

    enum Button {
        ButtonZoomIn = 0x1,
        ButtonZoomOut = 0x2,
        ButtonZoomFit = 0x4,
        ButtonPause = 0x20,
        ButtonClear = 0x100,
        ButtonSave = 0x200,
        ButtonLegend = 0x2000,
    };
    Q_DECLARE_FLAGS(Buttons, Button)
    Q_FLAG(Buttons)

    explicit Graphic(QWidget *parent = nullptr);
    ~Graphic() override;

    // Points kept per graph; below 0 every point is kept. Older points are
    // dropped first when a graph grows past it.
    double historySize() const { return m_historySize; }
    void setHistorySize(double size);
    // Width of the shown x range, ending at the newest point; 0 or less
    // shows every point.
    double maxVisibleTime() const { return m_maxVisibleTime; }
    void setMaxVisibleTime(double time);

    AxisType axisType() const { return m_axisType; }
    void setAxisType(AxisType type);
    bool isLegendVisible() const { return m_legendVisible; }
    void setLegendVisible(bool visible);
    bool isBorderInputsVisible() const { return m_borderInputsVisible; }
    void setBorderInputsVisible(bool visible) { m_borderInputsVisible = visible; }
    bool isStatusVisible() const { return m_statusVisible; }
    void setStatusVisible(bool visible) { m_statusVisible = visible; }
    Buttons buttons() const { return m_buttons; }
    void setButtons(Buttons buttons) { m_buttons = buttons; }

    // The plot then has exactly count graphs, numbered from 0. With keep,
    // graphs that stay keep their points and names; without it every graph
    // starts empty and unnamed.
    void setGraphicsCount(int count, bool keep = true);
    int graphicsCount() const { return m_graphs.size(); }
    void setGraphicName(const QString &name, int graph);
    QString graphicName(int graph) const;
    void setGraphicColor(const QColor &color, int graph);
    QPolygonF points(int graph) const;

    QSize sizeHint() const override { return QSize(320, 200); }
    QSize minimumSizeHint() const override { return QSize(160, 100); }

    // The widget the curves are drawn on.
    QWidget *drawingArea() const;

    // Appends points to a graph (an index outside the graphs is ignored).
    Q_INVOKABLE void addPoints(const QPolygonF &points, int graph, bool redraw = true);
    Q_INVOKABLE void addPoint(const QPointF &point, int graph, bool redraw = true);
    // Every graph loses its points; names stay.
    Q_INVOKABLE void clear();

signals:
    void graphicPaintEvent(QPainter *painter);

private:
    class Canvas;
    struct Graph
    {
        QString name;
        QColor color;
        QPolygonF points;
    };

    void paintCanvas(QPainter &painter, const QRect &area);
    void trim(Graph &graph) const;

    QVector<Graph> m_graphs;
    Canvas *m_canvas = nullptr;
    double m_historySize = -1.0;
    double m_maxVisibleTime = 0.0;
    AxisType m_axisType = AxisValue;
    bool m_legendVisible = true;
    bool m_borderInputsVisible = true;
    bool m_statusVisible = true;
    Buttons m_buttons;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Graphic::Buttons)
