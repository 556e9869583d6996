// The plot with x ranges: the interactive selection, its cancellation, the
// current range, the visible and the whole x range, and the bands drawn.

#include <kel/graphicranges.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Delivers the event synchronously, so the widget has handled it when this returns. As Qt defines
// it, `buttons` is the state after the event: it holds the left button for a press and nothing for
// its release.
void mouse(QWidget *widget, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// One full left drag along y = 100, with a stop halfway: from 100 to 300 the moves arrive at 200
// and 300. Moves carry NoButton as the cause and the left button as held.
void drag(QWidget *area, double fromX, double toX)
{
    mouse(area, QEvent::MouseButtonPress, QPointF(fromX, 100), Qt::LeftButton, Qt::LeftButton);
    mouse(area, QEvent::MouseMove, QPointF((fromX + toX) / 2, 100), Qt::NoButton, Qt::LeftButton);
    mouse(area, QEvent::MouseMove, QPointF(toX, 100), Qt::NoButton, Qt::LeftButton);
    mouse(area, QEvent::MouseButtonRelease, QPointF(toX, 100), Qt::LeftButton, Qt::NoButton);
}

}  // namespace

class tst_GraphicRanges : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so no view, request or range
    // carries over. Graphic 0 spans x from 0 to 100 and graphic 1 has one point at -20, so the
    // whole range has to come from both graphics.
    void init()
    {
        m_plot.reset(new GraphicRanges);
        m_plot->resize(400, 250);
        m_plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_plot.get()));
        m_plot->setGraphicsCount(2, true);
        QPolygonF points;
        for (int i = 0; i <= 100; ++i)
            points << QPointF(i, i % 7);
        m_plot->addPoints(points, 0);
        m_plot->addPoint(QPointF(-20, 3), 1);
    }
    void cleanup() { m_plot.reset(); }

    void wholeAndVisibleRange()
    {
        QCOMPARE(m_plot->rangeAll().start, -20.0);
        QCOMPARE(m_plot->rangeAll().end, 100.0);
        // Left 10 plus width 30 gives the visible range 10 to 40.
        m_plot->setVisualRect(QRectF(10, 0, 30, 5));
        QCOMPARE(m_plot->rangeVisible().start, 10.0);
        QCOMPARE(m_plot->rangeVisible().end, 40.0);
        // Without points the whole range is 0 to 0.
        GraphicRanges empty;
        QCOMPARE(empty.rangeAll().start, 0.0);
        QCOMPARE(empty.rangeAll().end, 0.0);
        // Navigation is on for range plots.
        QVERIFY(m_plot->isNavigationEnabled());
    }

    // A drag either way selects the range between its ends, once.
    void selection_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("left to right") << 100.0 << 300.0;
        QTest::newRow("right to left") << 300.0 << 100.0;
    }
    void selection()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        // Taken before the drag, to compare with the view afterwards.
        const QRectF view = m_plot->visualRect();
        QSignalSpy selected(m_plot.get(), &GraphicRanges::rangeSelected);
        QSignalSpy pressed(m_plot.get(), &Graphic::graphicMousePressEvent);
        m_plot->rangeRequest();
        QVERIFY(m_plot->isRangeRequested());
        QCOMPARE(m_plot->drawingArea()->cursor().shape(), Qt::SplitHCursor);
        drag(m_plot->drawingArea(), from, to);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(pressed.count(), 1);  // still announced
        const double start = selected.at(0).at(0).toDouble();
        const double end = selected.at(0).at(1).toDouble();
        // The right to left row presses at 300 and releases at 100, so the ends have to be put in
        // order before they are reported.
        QVERIFY(start < end);
        QVERIFY(start > view.left() && end < view.right());
        QVERIFY(!m_plot->isRangeRequested());
        QVERIFY(!m_plot->hasCurrentRange());
        // Selecting did not pan the view.
        QCOMPARE(m_plot->visualRect(), view);
        // The request is spent: the next drag pans.
        drag(m_plot->drawingArea(), 100, 200);
        // A second signal would mean the request outlived its drag. Autofit being off is what the
        // test takes as the sign of panning.
        QCOMPARE(selected.count(), 1);
        QVERIFY(!m_plot->isAutofit());
    }

    void cancelledRequestSelectsNothing()
    {
        QSignalSpy selected(m_plot.get(), &GraphicRanges::rangeSelected);
        m_plot->rangeRequest();
        // The button stays down after this press and the move below, so the cancellation falls in
        // the middle of a selection.
        mouse(m_plot->drawingArea(), QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton,
              Qt::LeftButton);
        mouse(m_plot->drawingArea(), QEvent::MouseMove, QPointF(150, 100), Qt::NoButton, Qt::LeftButton);
        QVERIFY(m_plot->hasCurrentRange());
        m_plot->cancelRangeRequest(false);
        QVERIFY(!m_plot->hasCurrentRange());
        // The release still arrives after the cancellation and must not report a range.
        mouse(m_plot->drawingArea(), QEvent::MouseButtonRelease, QPointF(200, 100), Qt::LeftButton,
              Qt::NoButton);
        QCOMPARE(selected.count(), 0);
        QVERIFY(!m_plot->isRangeRequested());
    }

    void currentRangeIsDrawn()
    {
        // A fixed view makes the pictures below comparable pixel by pixel.
        m_plot->setVisualRect(QRectF(0, 0, 100, 10));
        const QImage plain = m_plot->drawingArea()->grab().toImage();
        QCOMPARE(m_plot->currentRange().start, 0.0);
        m_plot->setCurrentRange(20, 40);
        QCOMPARE(m_plot->currentRange().start, 20.0);
        QCOMPARE(m_plot->currentRange().end, 40.0);
        QVERIFY(m_plot->drawingArea()->grab().toImage() != plain);
        // Clearing has to bring back exactly the plain picture. It also means that the difference
        // checked at the end can come only from the named range.
        m_plot->clearCurrentRange();
        QCOMPARE(m_plot->currentRange().end, 0.0);
        QCOMPARE(m_plot->drawingArea()->grab().toImage(), plain);

        GraphicRanges::Range named;
        named.name = QStringLiteral("cycle");
        named.color = QColor(200, 0, 0);
        named.start = 60;
        named.end = 80;
        m_plot->setRanges({named});
        QCOMPARE(m_plot->ranges().size(), 1);
        QVERIFY(m_plot->drawingArea()->grab().toImage() != plain);
    }

private:
    std::unique_ptr<GraphicRanges> m_plot;
};

QTEST_MAIN(tst_GraphicRanges)
#include "tst_graphicranges.moc"
