/*
 * Drags the contents of a scroll area and checks that they follow the pointer, glide on after the
 * release and come to rest. Each slot builds its own Area, makes sure it is shown and aims its
 * input at the viewport. Results are read from the scroll bar values, which grow as the pointer
 * moves up or left.
 */
#include <widgets/tqlscrollarea.h>

#include "pointertools.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {

struct Area
{
    Area()
    {
        auto *content = new QLabel("Content");
        // Far larger than the 300 x 300 area, so both scroll bars have a range to move in.
        // setWidget() takes ownership of the label.
        content->setFixedSize(2000, 2000);
        area.setWidget(content);
        shown = showAt(&area, QSize(300, 300));
    }
    int y() const { return area.verticalScrollBar()->value(); }
    int x() const { return area.horizontalScrollBar()->value(); }
    TQLScrollArea area;
    bool shown = false;
};

}  // namespace

class tst_TQLScrollArea : public QObject
{
    Q_OBJECT

private slots:
    void dragScrollsAndGlides()
    {
        Area a;
        QVERIFY(a.shown);
        a.area.verticalScrollBar()->setValue(500);
        Pointer pointer(a.area.viewport());
        pointer.press(QPoint(150, 250));
        pointer.move(QPoint(150, 200));
        // 50 pixels up adds 50 to the value. The velocity checked below has the pointer's sign
        // instead, so it is negative here.
        QCOMPARE(a.y(), 550);
        pointer.move(QPoint(120, 150));
        QCOMPARE(a.y(), 600);
        QCOMPARE(a.x(), 30);
        QVERIFY(a.area.velocity().y() < 0);
        pointer.release(QPoint(120, 150));
        QVERIFY(a.area.isGliding());
        // The content moves on after the release, slows down and stops.
        QTRY_VERIFY(a.y() > 600);
        QTRY_VERIFY_WITH_TIMEOUT(!a.area.isGliding(), 10000);
        QVERIFY(qAbs(a.area.velocity().x()) + qAbs(a.area.velocity().y()) < 10);
        const int stopped = a.y();
        QTest::qWait(30);
        QCOMPARE(a.y(), stopped);
    }

    void pressStopsAGlide()
    {
        Area a;
        QVERIFY(a.shown);
        Pointer pointer(a.area.viewport());
        pointer.press(QPoint(150, 280));
        pointer.move(QPoint(150, 200));
        pointer.move(QPoint(150, 20));
        pointer.release(QPoint(150, 20));
        QVERIFY(a.area.isGliding());
        pointer.press(QPoint(150, 150));
        QVERIFY(!a.area.isGliding());
        const int held = a.y();
        QTest::qWait(30);
        QCOMPARE(a.y(), held);
        pointer.release(QPoint(150, 150));
        QTRY_VERIFY(!a.area.isGliding());  // no speed left: the glide ends at once
    }

    void onlyTheLeftButtonDrags()
    {
        Area a;
        QVERIFY(a.shown);
        QWindow *window = a.area.window()->windowHandle();
        // The events go to the window, so viewport points are shifted by the viewport's place in
        // the area, which is the top-level widget.
        const QPoint origin = a.area.viewport()->mapTo(&a.area, QPoint(0, 0));
        QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, origin + QPoint(150, 250));
        QTest::mouseMove(window, origin + QPoint(150, 100));
        QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, origin + QPoint(150, 100));
        QCOMPARE(a.y(), 0);
    }

    void touchDrags()
    {
        Area a;
        QVERIFY(a.shown);
        Pointer finger(a.area.viewport());
        finger.touchDrag(QPoint(150, 250), QPoint(150, 50));
        // The drag covers 200 pixels, and a glide may already have added more.
        QVERIFY(a.y() >= 200);
        a.area.stop();
        QVERIFY(!a.area.isGliding());
    }
};

QTEST_MAIN(tst_TQLScrollArea)
#include "tst_tqlscrollarea.moc"
