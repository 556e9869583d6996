#pragma once
// The toolkit plot with x ranges: named, coloured ranges drawn as bands
// behind the curves, an interactive selection of one x range, and the
// current range, a band that owners move themselves (a range of fixed
// width that follows the pointer, for instance).
//
// rangeRequest() arms the selection: the next drag with the left button
// over the drawing area marks a range, and its release ends the request
// with rangeSelected(start, end), start <= end. While armed, the mouse
// selects instead of navigating. Navigation is on for these plots.
//
// GUI thread only.

#include <kel/graphic.h>

#include <QList>

class KEL_EXPORT GraphicRanges : public Graphic
{
    Q_OBJECT

public:
    struct Range
    {
        QString name;
        QColor color;
        double start = 0;
        double end = 0;
    };

    explicit GraphicRanges(QWidget *parent = nullptr);
    ~GraphicRanges() override;

    QList<Range> ranges() const { return m_ranges; }
    void setRanges(const QList<Range> &ranges);

    void rangeRequest();
    bool isRangeRequested() const { return m_requested; }
    // Ends a request without a selection; with redraw, a selection that
    // was being drawn disappears at once.
    void cancelRangeRequest(bool redraw = true);

    // The current range; start and end are 0 when there is none.
    Range currentRange() const;
    bool hasCurrentRange() const { return m_hasCurrent; }
    void setCurrentRange(double start, double end);
    void clearCurrentRange();

    // The x range of the view, and of all points of all graphs (0 to 0
    // without points).
    Range rangeVisible() const;
    Range rangeAll() const;

signals:
    void rangeSelected(double start, double end);

protected:
    bool canvasMouseEvent(QMouseEvent *event, const QPointF &point) override;
    void paintOverlay(QPainter &painter) override;

private:
    void drawBand(QPainter &painter, double start, double end, const QColor &color,
                  const QString &name) const;

    QList<Range> m_ranges;
    Range m_current;
    bool m_hasCurrent = false;
    bool m_requested = false;
    bool m_selecting = false;
    double m_anchor = 0;
};
