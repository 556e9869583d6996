/*
 * Checks a tab widget whose bar, when wider than the widget, keeps its full width and is dragged
 * sideways under the pointer. A Tabs object builds the pages and shows them; the tests then send
 * input through a Pointer at points from Tabs::tab(), and read the bar's offset and the current
 * index. On a draggable bar a tab is chosen at the release, so that a drag can be told from a tap;
 * on a bar that fits, at the press. Further tests cover tabs that change side with the widget's
 * shape, the slots addressed by an id, and painting.
 */
#include <widgets/tqltabwidget.h>

#include "pointertools.h"
#include <common/messagecapture.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Tests have to check shown before they use any position. The constructor only stores the result,
// because a QVERIFY there would leave the constructor and not the test.
struct Tabs
{
    explicit Tabs(int count, QSize size = QSize(300, 200))
    {
        // The labels need no delete, since addTab() hands the pages to the tab widget. Their
        // titles are long so that five of them are wider than 300 pixels.
        for (int i = 0; i < count; ++i)
            tabs.addTab(new QLabel(QStringLiteral("Page %1").arg(i)),
                        QStringLiteral("Room number %1").arg(i));
        shown = showAt(&tabs, size);
    }
    // The middle of a tab, in the tab widget's coordinates (where the
    // pointer stays put while the bar moves under it).
    QPoint tab(int index) const { return tabs.bar()->mapTo(&tabs, tabs.bar()->tabRect(index).center()); }
    TQLTabWidget tabs;
    bool shown = false;
};

}  // namespace

class tst_TQLTabWidget : public QObject
{
    Q_OBJECT

private slots:
    // The pointer distances in these tests are chosen for a drag distance of 10; with another
    // value the run ends here.
    void initTestCase() { QCOMPARE(QApplication::startDragDistance(), 10); }

    void wideBarIsDraggableWithinItsRange()
    {
        Tabs t(5);
        QVERIFY(t.shown);
        TQLTabBar *bar = t.tabs.bar();
        const int Wb = bar->sizeHint().width();
        // A precondition: with a font so small that the bar fitted into 300 pixels, nothing below
        // could be dragged.
        QVERIFY(Wb > 300);
        QCOMPARE(bar->width(), Wb);
        QVERIFY(bar->isDraggable());
        QCOMPARE(bar->barOffset(), 0);

        Pointer pointer(&t.tabs);
        // One height serves all the drags, because the bar moves only sideways.
        const int y = t.tab(0).y();
        pointer.drag(QPoint(250, y), QPoint(150, y), 10);
        // The bar follows the whole 100 pixels from the press; the distance that tells a drag from
        // a tap is not lost.
        QCOMPARE(bar->barOffset(), -100);
        QCOMPARE(bar->x(), -100);
        // A steady drag is no tap: it selects nothing.
        QCOMPARE(t.tabs.currentIndex(), 0);
        // Dragged far, the bar stops with its right end at the right edge.
        for (int i = 0; i < 3; ++i)
            pointer.drag(QPoint(290, y), QPoint(5, y), 10);
        // The offset ranges from 300 - Wb to 0; a bar 500 wide stops at -200. Three drags of 285
        // pixels after the first 100 make 955, enough for a bar up to 1255 wide.
        QCOMPARE(bar->barOffset(), 300 - Wb);
        for (int i = 0; i < 3; ++i)
            pointer.drag(QPoint(5, y), QPoint(295, y), 10);
        QCOMPARE(bar->barOffset(), 0);
        QCOMPARE(t.tabs.currentIndex(), 0);
    }

    void tapSelectsOnRelease()
    {
        Tabs t(5);
        QVERIFY(t.shown);
        QSignalSpy changed(&t.tabs, &QTabWidget::currentChanged);
        QSignalSpy changedID(&t.tabs, &TQLTabWidget::currentChangedID);
        Pointer pointer(&t.tabs);
        // Taken once before the press, so that press, move and release refer to the same spot.
        const QPoint second = t.tab(1);
        pointer.press(second);
        QCOMPARE(t.tabs.currentIndex(), 0);   // not at the press
        pointer.move(second + QPoint(3, 0));  // a wobble within the tap limit
        pointer.release(second + QPoint(3, 0));
        QCOMPARE(t.tabs.currentIndex(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changedID.count(), 0);  // only the script slot emits it

        Pointer finger(&t.tabs);
        finger.touchTap(t.tab(0));
        QCOMPARE(t.tabs.currentIndex(), 0);
        const int y = t.tab(0).y();
        finger.touchDrag(QPoint(250, y), QPoint(100, y));
        // Reaching -150 needs a bar at least 450 wide; a narrower one would stop earlier, at 300 -
        // Wb.
        QCOMPARE(t.tabs.bar()->barOffset(), -150);
        QCOMPARE(t.tabs.currentIndex(), 0);
        // The tab that came into view is tapped where it is now.
        QVERIFY(t.tab(2).x() < 300);
        finger.touchTap(t.tab(2));
        QCOMPARE(t.tabs.currentIndex(), 2);
    }

    void narrowBarSelectsOnPress()
    {
        Tabs t(5, QSize(1200, 200));
        QVERIFY(t.shown);
        TQLTabBar *bar = t.tabs.bar();
        // With room to spare the bar is stretched to the full width instead of keeping its size
        // hint.
        QCOMPARE(bar->width(), 1200);
        QVERIFY(!bar->isDraggable());
        Pointer pointer(&t.tabs);
        pointer.press(t.tab(3));
        QCOMPARE(t.tabs.currentIndex(), 3);
        pointer.release(t.tab(3));
        // Becoming narrow makes it draggable; wide again, it returns to 0.
        t.tabs.resize(300, 200);
        QVERIFY(bar->isDraggable());
        pointer.drag(QPoint(250, t.tab(0).y()), QPoint(150, t.tab(0).y()), 10);
        // Makes sure that the bar really has moved, or the return to 0 below would prove nothing.
        QVERIFY(bar->barOffset() < 0);
        t.tabs.resize(1200, 200);
        QVERIFY(!bar->isDraggable());
        QCOMPARE(bar->barOffset(), 0);
    }

    void sideTabsAreLeftAlone()
    {
        Tabs t(5);
        QVERIFY(t.shown);
        t.tabs.setTabPosition(QTabWidget::West);
        // Lets the event loop handle the pending layout work, so that the geometry read next is
        // the final one for side tabs.
        QTest::qWait(1);
        TQLTabBar *bar = t.tabs.bar();
        const QRect before = bar->geometry();
        Pointer pointer(&t.tabs);
        const QPoint first = t.tab(0);
        pointer.drag(first, first + QPoint(0, 100), 10);
        QCOMPARE(bar->geometry(), before);
        QCOMPARE(bar->barOffset(), 0);
    }

    void autoSide_data()
    {
        QTest::addColumn<QSize>("size");
        // The sides are plain ints because they are set through setProperty(), the way scripts and
        // forms reach them.
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<QTabWidget::TabPosition>("position");
        QTest::newRow("wide, left") << QSize(800, 400) << int(TQLTabWidget::Left) << 0 << QTabWidget::West;
        QTest::newRow("wide, right") << QSize(800, 400) << int(TQLTabWidget::Right) << 0 << QTabWidget::East;
        // 420 is wider than 400 but too close to square to count as wide, so the tabs stay on top.
        QTest::newRow("square stays") << QSize(420, 400) << 0 << 0 << QTabWidget::North;
    }
    void autoSide()
    {
        QFETCH(QSize, size);
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        QFETCH(QTabWidget::TabPosition, position);
        // Starts taller than wide, so that the resize to 800 x 400 really crosses over to the
        // other shape.
        Tabs t(3, QSize(300, 400));
        QVERIFY(t.shown);
        t.tabs.setAutoSide(true);
        QVERIFY(t.tabs.setProperty("preferredHorizontalSide", horizontal));
        QVERIFY(t.tabs.setProperty("preferredVerticalSide", vertical));
        t.tabs.resize(size);
        // No waiting here: the tabs have to change side within resize() itself.
        QCOMPARE(t.tabs.tabPosition(), position);
    }

    void autoSideBackToTopOrBottom()
    {
        Tabs t(3, QSize(300, 400));
        QVERIFY(t.shown);
        t.tabs.setAutoSide(true);
        t.tabs.setPreferredVerticalSide(TQLTabWidget::Bottom);
        t.tabs.resize(800, 400);
        // No horizontal side was set, so this is the default one, while the way back below uses
        // the chosen bottom.
        QCOMPARE(t.tabs.tabPosition(), QTabWidget::West);
        t.tabs.resize(400, 800);
        QCOMPARE(t.tabs.tabPosition(), QTabWidget::South);
    }

    void setCurrentIndexAlwaysReports()
    {
        Tabs t(3);
        t.tabs.setEmitID(4);
        QSignalSpy changedID(&t.tabs, &TQLTabWidget::currentChangedID);
        // Called by name, as a script would do. There are three tabs, so index 7 selects nothing,
        // yet it is reported unchanged together with the emit id 4.
        QVERIFY(QMetaObject::invokeMethod(&t.tabs, "setCurrentIndex", Q_ARG(int, 7)));
        QCOMPARE(t.tabs.currentIndex(), 0);
        QCOMPARE(changedID.count(), 1);
        QCOMPARE(changedID.at(0), QVariantList({4, 7}));
        t.tabs.setCurrentIndex(2);
        QCOMPARE(t.tabs.currentIndex(), 2);
        t.tabs.setCurrentIndex(2);
        // Three calls give three signals, including the repeated 2 that changes nothing.
        QCOMPARE(changedID.count(), 3);
    }

    void idSlotsAddressManyTabWidgets()
    {
        TQLTabWidget group[3];
        for (int i = 0; i < 3; ++i)
            group[i].setSetID(i + 2);
        // The ids are 2, 3 and 4. All three widgets get the same call, and only the middle one,
        // whose id matches, may act on it.
        for (TQLTabWidget &tabs : group)
            QMetaObject::invokeMethod(&tabs, "setEnabledID", Q_ARG(int, 3), Q_ARG(bool, false));
        QVERIFY(group[0].isEnabled());
        QVERIFY(!group[1].isEnabled());
        QVERIFY(group[2].isEnabled());
        for (TQLTabWidget &tabs : group) {
            tabs.enableID(3);
            tabs.disableID(4);
            tabs.setDisabledID(2, true);
        }
        QVERIFY(!group[0].isEnabled());
        QVERIFY(group[1].isEnabled());
        QVERIFY(!group[2].isEnabled());
    }

    void sizeHints()
    {
        Tabs t(5);
        // The widget may become narrower than its bar; a larger minimum would let a layout keep it
        // too wide for dragging to be needed.
        QCOMPARE(t.tabs.minimumSizeHint().width(), 1);
    }

    void renders()
    {
        // A missing picture loads as a null one without a warning, so the checks below would not
        // notice it.
        QVERIFY(QFile::exists(":/icons/arrow-left.png"));
        QVERIFY(QFile::exists(":/icons/arrow-right.png"));
        MessageCapture guard(MessageCapture::Quiet);
        TQLTabWidget tabs;
        for (int i = 0; i < 5; ++i)
            tabs.addTab(new QLabel("Page"), QStringLiteral("Room number %1").arg(i));
        tabs.resize(300, 200);
        QVERIFY(rendersSomething(&tabs));
        QVERIFY(rendersSomething(tabs.bar()));
        // Side tabs are painted as well, under the same guard, so a warning from either position
        // fails the test.
        tabs.setTabPosition(QTabWidget::East);
        QVERIFY(rendersSomething(&tabs));
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLTabWidget)
#include "tst_tqltabwidget.moc"
