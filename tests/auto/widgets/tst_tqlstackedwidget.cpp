/*
 * Swipes through a stack of pages and checks which page it settles on. Pages builds the stack and
 * shows it at 400 x 300, so a sideways drag of n pixels is a slide offset of n / 400. A long
 * enough drag starts a move, the release decides between the next page and springing back, and an
 * animation finishes the slide. Tests therefore wait for settled() before they read the page a
 * slide ends on.
 */
#include <widgets/tqlstackedwidget.h>

#include "pointertools.h"
#include <common/messagecapture.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

struct Pages
{
    explicit Pages(int count, TQLStackedWidget::Direction direction = TQLStackedWidget::LeftToRight)
    {
        stack.setSwipeDirection(direction);
        for (int i = 0; i < count; ++i) {
            auto *page = new QLabel(QStringLiteral("Page %1").arg(i));
            page->setAlignment(Qt::AlignCenter);
            // A label does not fill its background by default, so the colour set below would not
            // show without this. Hues step by 70 and must stay under 360, which allows up to six
            // pages.
            page->setAutoFillBackground(true);
            QPalette palette = page->palette();
            palette.setColor(QPalette::Window, QColor::fromHsv(i * 70, 120, 230));
            page->setPalette(palette);
            stack.addWidget(page);
        }
        shown = showAt(&stack, QSize(400, 300));
    }
    // Waits until no slide runs.
    bool settled() const
    {
        // qWaitFor keeps the event loop running, so the animation can advance. It returns false
        // after two seconds, which is why callers wrap the result in QVERIFY.
        return QTest::qWaitFor([&] { return !stack.isMoving(); }, 2000);
    }
    TQLStackedWidget stack;
    bool shown = false;
};

// Press at from, move by begin (past four drag distances, which starts the
// move), then to the end, then release.
void swipe(Pointer &pointer, QPoint from, QPoint begin, QPoint end)
{
    // begin and end are both measured from the press point, not from each other. The first move
    // only gets the slide going; the second sets the offset that the release judges.
    pointer.press(from);
    pointer.move(from + begin);
    pointer.move(from + end);
    pointer.release(from + end);
}

}  // namespace

class tst_TQLStackedWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests. Their pixel distances assume a drag distance of 10, so that a
    // move of 50 passes the starting limit of 40; with another setting this fails first and tells
    // why.
    void initTestCase() { QCOMPARE(QApplication::startDragDistance(), 10); }

    // The limit itself counts as a change: 96 / 400 is 0.24 and springs back, while 100 / 400 is
    // 0.25 and goes on.
    void releaseDecidesAtAQuarter_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("page");
        QTest::newRow("offset 0.24 springs back") << 96 << 0;
        QTest::newRow("offset 0.25 changes the page") << 100 << 1;
        QTest::newRow("past the end") << 500 << 1;
    }
    void releaseDecidesAtAQuarter()
    {
        QFETCH(int, distance);
        QFETCH(int, page);
        Pages pages(3);
        QVERIFY(pages.shown);
        Pointer pointer(&pages.stack);
        pointer.press(QPoint(350, 150));
        pointer.move(QPoint(300, 150));
        QVERIFY(pages.stack.isMoving());
        pointer.move(QPoint(350 - distance, 150));
        // The offset is not cut at 1 during the drag: the row of 500 pixels reads 1.25 here and
        // comes to rest at 1.0 after the release.
        QCOMPARE(pages.stack.slideOffset(), distance / 400.0);
        QCOMPARE(pages.stack.currentIndex(), 0);  // not before the release
        pointer.release(QPoint(350 - distance, 150));
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), page);
        QCOMPARE(pages.stack.slideOffset(), page ? 1.0 : 0.0);
    }

    void shortSpringBackTakesTheShortestSlide()
    {
        Pages pages(3);
        QVERIFY(pages.shown);
        Pointer pointer(&pages.stack);
        pointer.press(QPoint(300, 150));
        pointer.move(QPoint(250, 150));
        pointer.move(QPoint(280, 150));  // offset 0.05
        pointer.release(QPoint(280, 150));
        // A full slide takes 400 ms. In proportion, an offset of 0.05 would need just 20 ms, so
        // the 40 here is a lower limit.
        QCOMPARE(pages.stack.animation()->duration(), 40);
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 0);
    }

    void tapsNeverChangeThePage()
    {
        Pages pages(3);
        QVERIFY(pages.shown);
        pages.stack.gotoPage(2);
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 2);
        // Unlike gotoPage(), this switches without a slide. The stack has just finished sliding to
        // page 2, and a tap must not bring that old target back.
        pages.stack.setCurrentIndex(0);
        Pointer pointer(&pages.stack);
        pointer.click(QPoint(200, 150));
        QVERIFY(!pages.stack.isMoving());
        QCOMPARE(pages.stack.currentIndex(), 0);
        // Nor do pointer moves without a button held.
        pointer.move(QPoint(100, 150));
        pointer.move(QPoint(20, 150));
        QVERIFY(!pages.stack.isMoving());
        QCOMPARE(pages.stack.currentIndex(), 0);
    }

    // towardsNext is the unit step of the pointer that leads to the following page. With
    // LeftToRight that is a drag to the left.
    void directions_data()
    {
        QTest::addColumn<TQLStackedWidget::Direction>("direction");
        QTest::addColumn<QPoint>("towardsNext");
        QTest::newRow("left to right") << TQLStackedWidget::LeftToRight << QPoint(-1, 0);
        QTest::newRow("right to left") << TQLStackedWidget::RightToLeft << QPoint(1, 0);
        QTest::newRow("top to bottom") << TQLStackedWidget::TopToBottom << QPoint(0, -1);
        QTest::newRow("bottom to top") << TQLStackedWidget::BottomToTop << QPoint(0, 1);
    }
    void directions()
    {
        QFETCH(TQLStackedWidget::Direction, direction);
        QFETCH(QPoint, towardsNext);
        Pages pages(3, direction);
        QVERIFY(pages.shown);
        // The middle page has a neighbour on both sides, so both swipes can succeed. 120 pixels is
        // 0.3 of the width and 0.4 of the height, past the quarter either way.
        pages.stack.setCurrentIndex(1);
        Pointer pointer(&pages.stack);
        const QPoint centre(200, 150);
        swipe(pointer, centre, towardsNext * 50, towardsNext * 120);
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 2);
        swipe(pointer, centre, -towardsNext * 50, -towardsNext * 120);
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 1);
    }

    void reversalSwitchesTheTarget()
    {
        Pages pages(3);
        QVERIFY(pages.shown);
        pages.stack.setCurrentIndex(1);
        Pointer pointer(&pages.stack);
        pointer.press(QPoint(200, 150));
        pointer.move(QPoint(150, 150));  // towards page 2
        // This is 100 pixels beyond the press point on the other side, an offset of exactly 0.25
        // towards page 0, which is enough to change the page.
        pointer.move(QPoint(300, 150));  // back past the press point: page 0
        pointer.release(QPoint(300, 150));
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 0);

        // On the first page a reversal finds the page itself: the move ends.
        pointer.press(QPoint(200, 150));
        pointer.move(QPoint(150, 150));
        QVERIFY(pages.stack.isMoving());
        pointer.move(QPoint(260, 150));
        QVERIFY(!pages.stack.isMoving());
        pointer.release(QPoint(260, 150));
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 0);
    }

    void swipeMoveToFirstPage()
    {
        Pages pages(4);
        QVERIFY(pages.shown);
        pages.stack.setSwipeMoveToFirstPage(true);
        pages.stack.setCurrentIndex(3);
        Pointer pointer(&pages.stack);
        // Page 3 is the last of four, so a forward swipe has nowhere to go and no move starts.
        swipe(pointer, QPoint(200, 150), QPoint(-50, 0), QPoint(-150, 0));  // forward
        QVERIFY(!pages.stack.isMoving());
        QCOMPARE(pages.stack.currentIndex(), 3);
        swipe(pointer, QPoint(200, 150), QPoint(50, 0), QPoint(150, 0));  // backward
        QVERIFY(pages.settled());
        // The backward swipe skips pages 2 and 1 and lands on the first page directly.
        QCOMPARE(pages.stack.currentIndex(), 0);
    }

    void noNeighbourNoMove()
    {
        Pages pages(2);
        QVERIFY(pages.shown);
        pages.stack.setCurrentIndex(1);
        Pointer pointer(&pages.stack);
        pointer.press(QPoint(300, 150));
        pointer.move(QPoint(200, 150));
        QVERIFY(!pages.stack.isMoving());
        pointer.release(QPoint(200, 150));
        QCOMPARE(pages.stack.currentIndex(), 1);

        Pages single(1);
        QVERIFY(single.shown);
        // The only page is already the current one, so there is nothing to slide to.
        single.stack.gotoPage(0);
        QVERIFY(!single.stack.isMoving());
    }

    // Requests outside the range go to the nearest page. The test starts on page 1, so each row
    // leads to a different page and must slide.
    void gotoPageClamps_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("page");
        QTest::newRow("below") << -5 << 0;
        QTest::newRow("above") << 99 << 3;
        QTest::newRow("inside") << 2 << 2;
    }
    void gotoPageClamps()
    {
        QFETCH(int, requested);
        QFETCH(int, page);
        Pages pages(4);
        QVERIFY(pages.shown);
        pages.stack.setCurrentIndex(1);
        // Created after setCurrentIndex(1), so it counts the slide alone. A single signal shows
        // that no page in between is reported.
        QSignalSpy changed(&pages.stack, &QStackedWidget::currentChanged);
        QVERIFY(QMetaObject::invokeMethod(&pages.stack, "gotoPage", Q_ARG(int, requested)));
        QVERIFY(pages.stack.isMoving());  // with the slide
        // The duration does not grow with the distance: going from 1 to 0 and from 1 to 3 both
        // take 400 ms.
        QCOMPARE(pages.stack.animation()->duration(), 400);
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), page);
        QCOMPARE(changed.count(), 1);
    }

    void releaseDuringGotoPageLeavesTheSlide()
    {
        Pages pages(3);
        QVERIFY(pages.shown);
        pages.stack.gotoPage(2);
        // The click falls in the middle of the running slide. Its release must not be judged as
        // the end of a swipe, which could send the stack back to page 0.
        Pointer(&pages.stack).click(QPoint(200, 150));
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 2);
    }

    void touchSwipe()
    {
        Pages pages(3);
        QVERIFY(pages.shown);
        Pointer finger(&pages.stack);
        // 200 of 400 pixels is an offset of 0.5, enough to change the page.
        finger.touchDrag(QPoint(350, 150), QPoint(150, 150));
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 1);
        finger.touchTap(QPoint(200, 150));
        QVERIFY(pages.settled());
        QCOMPARE(pages.stack.currentIndex(), 1);
    }

    void overlayRenders()
    {
        MessageCapture guard(MessageCapture::Quiet);
        Pages pages(3);
        QVERIFY(pages.shown);
        Pointer pointer(&pages.stack);
        pointer.press(QPoint(350, 150));
        pointer.move(QPoint(300, 150));
        pointer.move(QPoint(150, 150));
        // Painted before the release, with the slide held at an offset of 0.5, so that two pages
        // are in view at once.
        QVERIFY(rendersSomething(&pages.stack));
        pointer.release(QPoint(150, 150));
        QVERIFY(pages.settled());
        // This message comes from the platform plugin when a window is shown, not from the stack.
        // It is taken out so that any other warning still fails the test.
        const QStringList ignored = {"This plugin does not support propagateSizeHints()"};
        QStringList warnings = guard.warnings();
        for (const QString &text : ignored)
            warnings.removeAll(text);
        QCOMPARE(warnings, QStringList());
    }
};

QTEST_MAIN(tst_TQLStackedWidget)
#include "tst_tqlstackedwidget.moc"
