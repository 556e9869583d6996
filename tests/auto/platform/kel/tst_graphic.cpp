// The toolkit plot stand-in: graphs by index, their points and names, the
// paint hook owners draw over the curves with, the view (following the data
// or set), navigation and the mouse signals in data coordinates.

#include <kel/graphic.h>

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Compares channel by channel and ignores alpha, so that pixels blended slightly at a curve's edge
// still count. The bound is strict: against a channel of 255, 216 matches and 215 does not.
bool near(const QColor &c, const QColor &colour)
{
    return qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
           && qAbs(c.blue() - colour.blue()) < 40;
}

// Adds up the bool from near(), one for each matching pixel.
int pixelsOf(const QImage &image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += near(image.pixelColor(x, y), colour);
    return count;
}

// Delivers the event synchronously, so the widget's handlers and the slots on its signals have run
// when this returns. The position is local to the widget. As Qt defines it, button is the one that
// changed and buttons are those down afterwards: a release passes Qt::LeftButton and Qt::NoButton,
// a move the reverse.
void mouse(QWidget *widget, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sends only an angle delta, in eighths of a degree, and leaves the pixel delta empty; 120 is one
// notch of a common wheel.
void wheel(QWidget *widget, QPointF pos, int delta)
{
    QWheelEvent event(pos, QPointF(widget->mapToGlobal(pos.toPoint())), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Compares the four edges with an absolute tolerance, which also works for edges at zero. The
// default suits the small coordinates used here; for very large ones it would be finer than a
// double can resolve.
bool near(const QRectF &a, const QRectF &b, double tolerance = 1e-9)
{
    return qAbs(a.left() - b.left()) < tolerance && qAbs(a.right() - b.right()) < tolerance
           && qAbs(a.top() - b.top()) < tolerance && qAbs(a.bottom() - b.bottom()) < tolerance;
}

}  // namespace

// Tests the plot through its public calls and through what it paints: images grabbed from the
// drawing area are searched for the colours of curves, grid and background. Input is tested by
// sending mouse and wheel events straight to that area and reading the signals or the view
// afterwards. Each test makes its own plot. The tests that send input show the window first, while
// the painting tests rely on grab(), which renders a widget that was never shown.
class tst_Graphic : public QObject
{
    Q_OBJECT

private slots:
    void graphsByIndex()
    {
        Graphic plot;
        plot.setGraphicsCount(2, true);
        plot.setGraphicName("first", 0);
        plot.setGraphicName("second", 1);
        // With two graphs, index 2 is just outside, and so is 7 below. Both calls must be ignored,
        // and the name must not turn up later when a third graph is added.
        plot.setGraphicName("outside", 2);
        plot.addPoints(QPolygonF(QVector<QPointF>{QPointF(0, 1), QPointF(1, 2)}), 1);
        plot.addPoint(QPointF(5, 5), 7);
        QCOMPARE(plot.graphicsCount(), 2);
        QCOMPARE(plot.points(1).size(), 2);
        QVERIFY(plot.points(0).isEmpty());
        // Growing with keep leaves the graphs that stay as they are.
        plot.setGraphicsCount(3, true);
        QCOMPARE(plot.graphicName(1), QStringLiteral("second"));
        QCOMPARE(plot.points(1).size(), 2);
        QVERIFY(plot.graphicName(2).isEmpty());
        // Without keep every graph starts over.
        plot.setGraphicsCount(2, false);
        QVERIFY(plot.graphicName(0).isEmpty() && plot.points(1).isEmpty());
        // A negative count is taken as zero.
        plot.setGraphicsCount(-3, true);
        QCOMPARE(plot.graphicsCount(), 0);
    }

    void clearKeepsNames()
    {
        Graphic plot;
        plot.setGraphicsCount(1, true);
        plot.setGraphicName("t", 0);
        plot.addPoint(QPointF(1, 1), 0);
        // Only the points go; the graph stays at its index with its name, ready for new data.
        plot.clear();
        QVERIFY(plot.points(0).isEmpty());
        QCOMPARE(plot.graphicName(0), QStringLiteral("t"));
    }

    void historySizeDropsOldestPoints()
    {
        Graphic plot;
        QCOMPARE(plot.property("historySize").toDouble(), -1.0);
        plot.setGraphicsCount(1, true);
        QPolygonF points;
        for (int i = 0; i < 10; ++i)
            points << QPointF(i, i);
        plot.addPoints(points, 0);
        // Goes through the property system, where setProperty() returns true only for a declared
        // property. Setting the size also trims points already held: of 0 to 9, the last four, 6
        // to 9, remain.
        QVERIFY(plot.setProperty("historySize", 4.0));
        QCOMPARE(plot.points(0), points.mid(6));
        // The fifth point pushes out the oldest, 6, so 7 comes first.
        plot.addPoint(QPointF(10, 10), 0);
        QCOMPARE(plot.points(0).first(), QPointF(7, 7));
    }

    void drawsCurvesAndLetsOwnersPaint()
    {
        Graphic plot;
        plot.resize(300, 200);
        plot.setAxisType(Graphic::AxisTime);
        plot.setGraphicsCount(1, true);
        plot.setGraphicColor(QColor(255, 0, 255), 0);
        QPolygonF points;
        // The y values climb from 0 to 27 and start over every ten points, so the curve crosses
        // the plot several times and leaves plenty of pixels to count.
        for (int i = 0; i < 50; ++i)
            points << QPointF(1.6e12 + i * 1000, (i % 10) * 3.0);
        plot.addPoints(points, 0);
        QSignalSpy painted(&plot, &Graphic::graphicPaintEvent);
        // The connection is direct, so the lambda paints while the painter is still active. It
        // must not keep the pointer beyond the call.
        connect(&plot, &Graphic::graphicPaintEvent, this,
                [](QPainter *p) { p->fillRect(QRect(0, 0, 4, 4), QColor(0, 255, 0)); });
        QWidget *area = plot.drawingArea();
        QVERIFY(area);
        // Grabbing is what triggers the paint, so the spy and the hook have to be connected before
        // it.
        const QImage image = area->grab().toImage();
        QVERIFY(!painted.isEmpty());
        // A loose lower bound, so that line width and smoothing do not matter.
        QVERIFY(pixelsOf(image, QColor(255, 0, 255)) > 100);
        // The hook's origin is the drawing area's top-left corner.
        QCOMPARE(image.pixelColor(1, 1), QColor(0, 255, 0));
    }

    void graphicDataAndRecords()
    {
        Graphic plot;
        plot.setGraphicsCount(2, true);
        plot.setGraphicName("level", 1);
        plot.setGraphicColor(QColor(10, 200, 30), 1);
        plot.addPoint(QPointF(0, 0), 1);
        const QPolygonF points(QVector<QPointF>{QPointF(1, 2), QPointF(3, 4)});
        // Replaces the point added above instead of appending to it: only the two new points may
        // be left.
        plot.setGraphicData(points, 1, false);
        plot.setGraphicData(points, 2);  // outside: ignored
        plot.setGraphicData(points, -1);
        QCOMPARE(plot.points(1), points);
        const Graphic::GraphicRecord record = plot.graphic(1);
        QCOMPARE(record.name, QStringLiteral("level"));
        QCOMPARE(record.color, QColor(10, 200, 30));
        QCOMPARE(record.points, points);
        QVERIFY(!record.icon.isNull());
        // An index outside gives an empty record, down to a null icon, whereas an existing graph
        // has an icon.
        const Graphic::GraphicRecord outside = plot.graphic(5);
        QVERIFY(outside.name.isEmpty() && outside.points.isEmpty() && outside.icon.isNull());
        // Replacing keeps to the history size like appending does.
        plot.setHistorySize(1);
        // setHistorySize(1) alone would already leave one point, so both are set again to show
        // that this path trims too and keeps the last, (3, 4).
        plot.setGraphicData(points, 1);
        QCOMPARE(plot.points(1), points.mid(1));
    }

    // The view follows the data until a rectangle is set, and again after
    // autofit.
    void visualRectAndAutofit()
    {
        Graphic plot;
        plot.resize(300, 200);
        plot.setGraphicsCount(1, true);
        plot.addPoints(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(10, 100)}), 0);
        QVERIFY(plot.isAutofit());
        // The fit is tight in x, exactly 0 to 10, and leaves a margin only in y. In these
        // rectangles top() is the smallest y value and bottom() the largest.
        const QRectF fitted = plot.visualRect();
        QCOMPARE(fitted.left(), 0.0);
        QCOMPARE(fitted.right(), 10.0);
        QVERIFY(fitted.top() < 0 && fitted.bottom() > 100);  // a margin around the values

        plot.setVisualRect(QRectF(2, -5, 3, 50));
        QVERIFY(!plot.isAutofit());
        QVERIFY(near(plot.visualRect(), QRectF(2, -5, 3, 50)));
        // Far outside the set view in both directions, so a view that still followed the data
        // would move.
        plot.addPoint(QPointF(20, 500), 0);
        QVERIFY(near(plot.visualRect(), QRectF(2, -5, 3, 50)));
        // Not finite: refused, the view stays.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Graphic::setVisualRect\\] refused"));
        plot.setVisualRect(QRectF(0, 0, qInf(), 1));
        QVERIFY(near(plot.visualRect(), QRectF(2, -5, 3, 50)));

        // The right edge becomes 20, so the point added while the view was fixed is taken into
        // account.
        plot.autofit();
        QVERIFY(plot.isAutofit());
        QCOMPARE(plot.visualRect().right(), 20.0);
    }

    void labelXIsDrawn()
    {
        Graphic plot;
        plot.resize(300, 200);
        plot.setGraphicsCount(1, true);
        plot.addPoints(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(10, 1)}), 0);
        // Serves as the reference twice: the label must change the picture, and an empty label
        // must bring back exactly these pixels, including any room the label took.
        const QImage without = plot.drawingArea()->grab().toImage();
        plot.setLabelX(QStringLiteral("Hz"));
        QCOMPARE(plot.labelX(), QStringLiteral("Hz"));
        const QImage with = plot.drawingArea()->grab().toImage();
        QVERIFY(with != without);
        plot.setLabelX(QString());
        QCOMPARE(plot.drawingArea()->grab().toImage(), without);
    }

    void boxLayoutHoldsTheDrawingArea()
    {
        Graphic plot;
        QBoxLayout *layout = plot.boxLayout();
        QVERIFY(layout);
        // The drawing area comes first in the layout, so widgets that an owner appends follow it.
        QCOMPARE(layout->indexOf(plot.drawingArea()), 0);
        QVERIFY(!plot.designMode);
    }

    // Mouse events on the drawing area come out in data coordinates, with
    // the buttons held (the released one included on release).
    void mouseSignalsInDataCoordinates()
    {
        Graphic plot;
        plot.resize(400, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.setGraphicsCount(1, true);
        // Sets a known view, since the graph has no points to fit.
        plot.setVisualRect(QRectF(0, 0, 100, 10));
        QSignalSpy press(&plot, &Graphic::graphicMousePressEvent);
        QSignalSpy move(&plot, &Graphic::graphicMouseMoveEvent);
        QSignalSpy release(&plot, &Graphic::graphicMouseReleaseEvent);
        QWidget *area = plot.drawingArea();
        const QRectF view = plot.visualRect();
        mouse(area, QEvent::MouseButtonPress, QPointF(200, 150), Qt::LeftButton, Qt::LeftButton);
        mouse(area, QEvent::MouseMove, QPointF(210, 150), Qt::NoButton, Qt::LeftButton);
        mouse(area, QEvent::MouseButtonRelease, QPointF(220, 150), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(press.count(), 1);
        QCOMPARE(move.count(), 1);
        QCOMPARE(release.count(), 1);
        // The second argument holds the buttons as an int, and 1 is Qt::LeftButton. The release
        // event itself reports no button down, so the plot has to add the released one.
        QCOMPARE(press.at(0).at(1).toInt(), 1);
        QCOMPARE(move.at(0).at(1).toInt(), 1);
        QCOMPARE(release.at(0).at(1).toInt(), 1);
        const QPointF a = press.at(0).at(0).toPointF();
        const QPointF c = release.at(0).at(0).toPointF();
        // Exact coordinates would depend on the room taken around the plot, so only relations are
        // checked: the press lies in the view, and the release, 20 pixels further right at the
        // same height, has a larger x and an equal y.
        QVERIFY(view.contains(a));
        QVERIFY(c.x() > a.x());
        QCOMPARE(c.y(), a.y());
        // Navigation is off by default: the view did not move.
        QVERIFY(near(plot.visualRect(), view));
    }

    void navigation()
    {
        Graphic plot;
        plot.resize(400, 300);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.setGraphicsCount(1, true);
        plot.addPoints(QPolygonF(QVector<QPointF>{QPointF(0, 0), QPointF(100, 10)}), 0);
        QWidget *area = plot.drawingArea();
        plot.setNavigationEnabled(true);
        QVERIFY(plot.isNavigationEnabled());
        // The view fitted to the data, compared with again after the double click.
        const QRectF before = plot.visualRect();

        // A drag to the right shows smaller x.
        mouse(area, QEvent::MouseButtonPress, QPointF(200, 150), Qt::LeftButton, Qt::LeftButton);
        mouse(area, QEvent::MouseMove, QPointF(250, 150), Qt::NoButton, Qt::LeftButton);
        mouse(area, QEvent::MouseButtonRelease, QPointF(250, 150), Qt::LeftButton, Qt::NoButton);
        // Panning ends autofit, as setting a rectangle does, and moves the view without changing
        // its width.
        QVERIFY(!plot.isAutofit());
        const QRectF panned = plot.visualRect();
        QVERIFY(panned.left() < before.left());
        QVERIFY(qAbs(panned.width() - before.width()) < 1e-9);

        // The wheel zooms in about the pointer.
        wheel(area, QPointF(200, 150), 120);
        QVERIFY(plot.visualRect().width() < panned.width());

        // A double click fits the view to the data again.
        mouse(area, QEvent::MouseButtonDblClick, QPointF(200, 150), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(plot.isAutofit());
        QVERIFY(near(plot.visualRect(), before));

        // An owner that turns navigation off on the press keeps the view.
        connect(&plot, &Graphic::graphicMousePressEvent, &plot, [&] { plot.setNavigationEnabled(false); });
        mouse(area, QEvent::MouseButtonPress, QPointF(200, 150), Qt::LeftButton, Qt::LeftButton);
        mouse(area, QEvent::MouseMove, QPointF(300, 150), Qt::NoButton, Qt::LeftButton);
        QVERIFY(plot.isAutofit());
    }

    // A view zoomed far in on large values still paints (its grid steps
    // no longer move the values on).
    void deepZoomPaints()
    {
        Graphic plot;
        plot.resize(300, 200);
        plot.setGraphicsCount(1, true);
        plot.addPoints(QPolygonF(QVector<QPointF>{QPointF(1e15, 1e15), QPointF(1e15 + 1, 1e15 + 1)}), 0);
        // Near 1e15 neighbouring doubles are 0.125 apart, so adding a step below 1e-3 gives the
        // same value again. A grid loop that waits for its value to pass the edge would never end.
        plot.setVisualRect(QRectF(1e15, 1e15, 1e-3, 1e-3));
        // Nothing is compared; returning from the paint is the test.
        plot.grab();
    }

    void emptyAndDegeneratePlotsRender()
    {
        const QColor first(255, 0, 255);
        const QColor second(0, 200, 0);
        Graphic plot;
        plot.resize(200, 120);
        plot.setGraphicsCount(2, true);
        plot.setGraphicColor(first, 0);
        plot.setGraphicColor(second, 1);
        QWidget *area = plot.drawingArea();
        // The background and the grid are looked up in the area's own palette, so the test does
        // not depend on fixed theme colours.
        const QColor base = area->palette().color(QPalette::Base);
        const QColor grid = area->palette().color(QPalette::Mid);

        // No points: the frame and grid of the default range, no curve.
        QImage image = area->grab().toImage();
        QCOMPARE(pixelsOf(image, first), 0);
        QCOMPARE(pixelsOf(image, second), 0);
        // The bound works out as width plus height, half the image's outline: 320 pixels for an
        // image of 200 by 120.
        QVERIFY(pixelsOf(image, grid) > 2 * (image.width() + image.height()) / 2);

        // One equal point in each graph (no x or y span): a small dot in the
        // middle of the plot, the later graph on top, not a line.
        plot.addPoint(QPointF(3, 3), 0);
        // Lies exactly on the first graph's point, so the second colour shows only if later graphs
        // are painted over earlier ones.
        plot.addPoint(QPointF(3, 3), 1);
        image = area->grab().toImage();
        // Grows into the bounding box of all matching pixels. It starts out null, and uniting a
        // null rectangle with another gives the other.
        QRect dot;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (near(image.pixelColor(x, y), second))
                    dot |= QRect(x, y, 1, 1);
        QVERIFY(!dot.isEmpty());
        // A line across the plot would stretch the box far beyond 8 pixels; the message gives the
        // size found.
        QVERIFY2(dot.width() <= 8 && dot.height() <= 8,
                 qPrintable(QStringLiteral("%1x%2").arg(dot.width()).arg(dot.height())));
        // The plot need not sit in the exact middle of the image, so a quarter of the size is
        // allowed either way: under 50 pixels at a width of 200.
        QVERIFY(qAbs(dot.center().x() - image.width() / 2) < image.width() / 4);
        QVERIFY(qAbs(dot.center().y() - image.height() / 2) < image.height() / 4);

        // Too small for a plot: only the background.
        plot.resize(10, 10);
        image = area->grab().toImage();
        QVERIFY(!image.isNull());
        // Every single pixel has to match, so a leftover piece of frame, grid or dot in another
        // colour would fail.
        QCOMPARE(pixelsOf(image, base), image.width() * image.height());
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots in the order
// declared. The moc include after it is required because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(tst_Graphic)
#include "tst_graphic.moc"
