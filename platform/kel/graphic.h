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
// The shown rectangle (the view) follows the data (autofit) until it is set
// with setVisualRect or moved by navigation: with navigation enabled, a
// drag with the left button pans, the wheel zooms about the pointer and a
// double click fits the view to the data again. Navigation is off unless
// the owner turns it on. Mouse events on the drawing area are announced in
// data coordinates before navigation sees them, so an owner may turn
// navigation off for the press it is handed.
//
// Stand-in scope: the toolkit plot also has zoom and export buttons, border
// inputs for the axis limits and a status line. This one draws none of them;
// the switches for them are kept so callers can set them.

#include <QColor>
#include <QIcon>
#include <QPolygonF>
#include <QRectF>
#include <QVector>
#include <QWidget>
#include <kel/kel_export.h>

class QBoxLayout;
class QMouseEvent;
class QPainter;
class QWheelEvent;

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

    // A graph as plotted: its name, colour, a legend icon in its colour and
    // its points.
    struct GraphicRecord
    {
        QString name;
        QColor color;
        QIcon icon;
        QPolygonF points;
    };

    explicit Graphic(QWidget *parent = nullptr);
    ~Graphic() override;

    // Set by the Designer plug-in on the plots it creates; the plot draws
    // the same either way.
    bool designMode = false;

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
    // An empty record for an index outside the graphs.
    GraphicRecord graphic(int graph) const;

    // Text under the x axis; none when empty.
    QString labelX() const { return m_labelX; }
    void setLabelX(const QString &label);

    // The shown rectangle in data coordinates (x from left to right, y from
    // top = smallest to bottom = largest value).
    QRectF visualRect() const;
    // Shows exactly this rectangle from now on; a rectangle with a
    // non-finite side is refused.
    void setVisualRect(const QRectF &rect);
    // The view follows the data again.
    void autofit();
    // Whether the view follows the data (no rectangle set or navigated to).
    bool isAutofit() const { return m_autofit; }
    bool isNavigationEnabled() const { return m_navigation; }
    void setNavigationEnabled(bool enabled);

    QSize sizeHint() const override { return QSize(320, 200); }
    QSize minimumSizeHint() const override { return QSize(160, 100); }

    // The widget the curves are drawn on.
    QWidget *drawingArea() const;
    // The plot's own layout, holding the drawing area; owners may put
    // their widgets beside it.
    QBoxLayout *boxLayout() const;

    // Appends points to a graph (an index outside the graphs is ignored).
    Q_INVOKABLE void addPoints(const QPolygonF &points, int graph, bool redraw = true);
    Q_INVOKABLE void addPoint(const QPointF &point, int graph, bool redraw = true);
    // Replaces a graph's points (an index outside the graphs is ignored).
    Q_INVOKABLE void setGraphicData(const QPolygonF &points, int graph, bool redraw = true);
    // Every graph loses its points; names stay.
    Q_INVOKABLE void clear();

signals:
    void graphicPaintEvent(QPainter *painter);
    // Mouse events on the drawing area: the point in data coordinates and
    // the buttons held (Qt::MouseButtons as an int; 1 is the left button).
    void graphicMousePressEvent(QPointF point, int buttons);
    void graphicMouseMoveEvent(QPointF point, int buttons);
    void graphicMouseReleaseEvent(QPointF point, int buttons);

protected:
    // Drawing area pixels and data coordinates, by the view as shown (the
    // one being painted, during a paint).
    QPointF toData(const QPointF &pixel) const;
    double toPixelX(double x) const;
    // The rectangle of the drawing area the curves are drawn in.
    QRectF plotArea() const;
    // A mouse event on the drawing area after it was announced; a subclass
    // that takes it returns true, and navigation then leaves it alone.
    virtual bool canvasMouseEvent(QMouseEvent *event, const QPointF &point);
    // Drawn over the curves, clipped to the plot area, before
    // graphicPaintEvent.
    virtual void paintOverlay(QPainter &painter);

private:
    class Canvas;
    struct Frame
    {
        QRectF plot;  // pixels of the drawing area
        double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
        int labelWidth = 0;
    };
    struct Graph
    {
        QString name;
        QColor color;
        QPolygonF points;
    };

    void paintCanvas(QPainter &painter, const QRect &area);
    void trim(Graph &graph) const;
    // The data's own ranges (the autofit view); false when there are no
    // points.
    bool dataRange(double &xMin, double &xMax, double &yMin, double &yMax) const;
    Frame frameFor(const QRect &area, const QFontMetrics &metrics) const;
    Frame currentFrame() const;
    void canvasMouse(QMouseEvent *event);
    void canvasWheel(QWheelEvent *event);
    void moveView(double xMin, double xMax, double yMin, double yMax);

    QVector<Graph> m_graphs;
    Canvas *m_canvas = nullptr;
    double m_historySize = -1.0;
    double m_maxVisibleTime = 0.0;
    AxisType m_axisType = AxisValue;
    bool m_legendVisible = true;
    bool m_borderInputsVisible = true;
    bool m_statusVisible = true;
    Buttons m_buttons;
    QString m_labelX;
    QRectF m_visual;  // the view when not fitting
    bool m_autofit = true;
    bool m_navigation = false;
    Frame m_frame;  // of the paint under way
    bool m_painting = false;
    // A pan under way: where it started and the view then.
    bool m_panning = false;
    QPointF m_panStart;
    Frame m_panFrame;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Graphic::Buttons)
