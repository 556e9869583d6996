// The toolkit plot stand-in: graphs by index, their points and names, and
// the paint hook owners draw over the curves with.

#include <kel/graphic.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

int pixelsOf(const QImage &image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

}  // namespace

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
        plot.setGraphicsCount(-3, true);
        QCOMPARE(plot.graphicsCount(), 0);
    }

    void clearKeepsNames()
    {
        Graphic plot;
        plot.setGraphicsCount(1, true);
        plot.setGraphicName("t", 0);
        plot.addPoint(QPointF(1, 1), 0);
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
        QVERIFY(plot.setProperty("historySize", 4.0));
        QCOMPARE(plot.points(0), points.mid(6));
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
        for (int i = 0; i < 50; ++i)
            points << QPointF(1.6e12 + i * 1000, (i % 10) * 3.0);
        plot.addPoints(points, 0);
        QSignalSpy painted(&plot, &Graphic::graphicPaintEvent);
        connect(&plot, &Graphic::graphicPaintEvent, this,
                [](QPainter *p) { p->fillRect(QRect(0, 0, 4, 4), QColor(0, 255, 0)); });
        QWidget *area = plot.drawingArea();
        QVERIFY(area);
        const QImage image = area->grab().toImage();
        QVERIFY(!painted.isEmpty());
        QVERIFY(pixelsOf(image, QColor(255, 0, 255)) > 100);
        // The hook's origin is the drawing area's top-left corner.
        QCOMPARE(image.pixelColor(1, 1), QColor(0, 255, 0));
    }

    void emptyAndDegeneratePlotsRender()
    {
        Graphic plot;
        plot.resize(200, 120);
        plot.setGraphicsCount(2, true);
        plot.grab();  // no points
        plot.addPoint(QPointF(3, 3), 0);
        plot.addPoint(QPointF(3, 3), 1);
        plot.grab();  // one x, one y
        plot.resize(10, 10);
        plot.grab();
    }
};

QTEST_MAIN(tst_Graphic)
#include "tst_graphic.moc"
