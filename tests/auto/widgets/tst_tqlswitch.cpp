/*
 * Drives a TQLSwitch with synthetic mouse, touch and key input and checks its state, its signals
 * and the knob position that follows the state. The pointer tests put the switch in a Holder, show
 * it at a fixed size with showAt() and steer it through a Pointer, so their pixel positions depend
 * on that size. The checked state is compared straight after the input, while positions reached by
 * animation are polled with QTRY_COMPARE. The other tests check defaults, colour arithmetic and
 * painting, and need no parent widget.
 */
#include <widgets/tqlswitch.h>

#include "pointertools.h"
#include <common/messagecapture.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A switch in a parent that records the presses passed on to it.
class Holder : public QWidget
{
public:
    Holder()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the holder the parent of sw although sw is a plain member. This works
        // because members are destroyed before the QWidget base: sw leaves the child list before
        // the base deletes its children.
        layout->addWidget(&sw);
    }
    TQLSwitch sw;
    int parentPresses = 0;

protected:
    // Qt offers a mouse press to the parent only when the child ignores it, so the count rises
    // just for presses the switch refused. The base class is not called, as it would ignore the
    // event and send it further up.
    void mousePressEvent(QMouseEvent *) override { ++parentPresses; }
};

// Drag from the middle of a 300 x 100 switch: first past the drag
// distance, which only starts the drag, then by travel pixels more.
void dragBy(Pointer &pointer, int travel)
{
    const QPoint start(150, 50);
    // 11 is one more than the drag distance, and its sign follows travel. A travel of 75 moves
    // from x 150 to 161 and then 236; -75 moves to 139 and then 64.
    const QPoint begun = start + QPoint(travel > 0 ? 11 : -11, 0);
    pointer.press(start);
    pointer.move(begun);
    pointer.move(begun + QPoint(travel, 0));
    pointer.release(begun + QPoint(travel, 0));
}

}  // namespace

class tst_TQLSwitch : public QObject
{
    Q_OBJECT

private slots:
    // The 11 pixel and 6 pixel moves below count as drag and click only at this distance. When
    // initTestCase() fails, Qt Test runs none of the other tests.
    void initTestCase() { QCOMPARE(QApplication::startDragDistance(), 10); }

    void defaults()
    {
        TQLSwitch sw;
        QVERIFY(sw.isCheckable());
        QVERIFY(!sw.isChecked());
        // Position 1 is the unchecked end and 0 the checked end, the reverse of what the state as
        // a number would suggest.
        QCOMPARE(sw.knobPosition(), 1.0f);
        QCOMPARE(sw.colourPosition(), 1.0f);
        QCOMPARE(sw.fillColor(), QColor(255, 245, 60));
        QCOMPARE(sw.backColor(), QColor(216, 216, 216));
        QCOMPARE(sw.orientation(), Qt::Horizontal);
        QCOMPARE(sw.switchStyle(), TQLSwitch::OneSide);
    }

    void clickToggles()
    {
        Holder holder;
        QVERIFY(showAt(&holder, QSize(300, 100)));
        QSignalSpy toggled(&holder.sw, &QAbstractButton::toggled);
        QSignalSpy clicked(&holder.sw, &QAbstractButton::clicked);
        Pointer pointer(&holder.sw);
        pointer.click(QPoint(150, 50));
        QVERIFY(holder.sw.isChecked());
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(clicked.count(), 1);
        // State and signals are final at the release, but the knob and the colour still travel, so
        // these two are polled.
        QTRY_COMPARE(holder.sw.knobPosition(), 0.0f);
        QTRY_COMPARE(holder.sw.colourPosition(), 0.0f);
        // A move within the drag distance is no drag: still a click.
        pointer.press(QPoint(150, 50));
        pointer.move(QPoint(156, 50));
        pointer.release(QPoint(156, 50));
        QVERIFY(!holder.sw.isChecked());
        QTRY_COMPARE(holder.sw.knobPosition(), 1.0f);
    }

    void dragDecidesByTheKnob_data()
    {
        QTest::addColumn<int>("travel");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<bool>("checked");
        // 75 and 74 pin the threshold to the pixel: a knob at exactly half way counts as checked,
        // one pixel less falls back.
        QTest::newRow("exactly half way checks") << 75 << false << true;
        QTest::newRow("short of half way") << 74 << false << false;
        // The last point is 161 + 200 = 361, beyond the 300 pixel width, so this row also covers a
        // pointer that leaves the widget during the drag.
        QTest::newRow("all the way") << 200 << false << true;
        // With the inverted appearance the knob closes leftwards, so the 75 pixels that check a
        // normal switch leave this one unchecked.
        QTest::newRow("inverted, wrong way") << 75 << true << false;
        QTest::newRow("inverted, half way back") << -75 << true << true;
    }
    void dragDecidesByTheKnob()
    {
        QFETCH(int, travel);
        QFETCH(bool, inverted);
        QFETCH(bool, checked);
        Holder holder;
        holder.sw.setInvertedAppearance(inverted);
        QVERIFY(showAt(&holder, QSize(300, 100)));
        QSignalSpy toggled(&holder.sw, &QAbstractButton::toggled);
        QSignalSpy clicked(&holder.sw, &QAbstractButton::clicked);
        QSignalSpy released(&holder.sw, &QAbstractButton::released);
        Pointer pointer(&holder.sw);
        dragBy(pointer, travel);
        QCOMPARE(holder.sw.isChecked(), checked);
        // toggled reports a change of state only, so a drag that falls back to the old state must
        // not emit it.
        QCOMPARE(toggled.count(), checked ? 1 : 0);
        QCOMPARE(clicked.count(), 0);  // a drag neither clicks nor releases
        QCOMPARE(released.count(), 0);
        QVERIFY(!holder.sw.isDown());
        // Also when the state stayed, the knob goes back to its end.
        QTRY_COMPARE(holder.sw.knobPosition(), checked ? 0.0f : 1.0f);
        // The next click still toggles.
        pointer.click(QPoint(150, 50));
        QCOMPARE(holder.sw.isChecked(), !checked);
    }

    void readOnlyPassesPressesOn()
    {
        Holder holder;
        holder.sw.setReadOnly(true);
        QVERIFY(showAt(&holder, QSize(300, 100)));
        Pointer pointer(&holder.sw);
        pointer.click(QPoint(150, 50));
        QVERIFY(!holder.sw.isChecked());
        QCOMPARE(holder.parentPresses, 1);
        holder.sw.setFocus();
        QTest::keyClick(&holder.sw, Qt::Key_Space);
        QVERIFY(!holder.sw.isChecked());
        // click() stands for a user's click and is refused like the pointer and the space key,
        // whereas setOn() and the property below still work.
        holder.sw.click();
        QVERIFY(!holder.sw.isChecked());
        // Scripts still switch it, and it animates.
        holder.sw.setOn();
        QVERIFY(holder.sw.isChecked());
        QTRY_COMPARE(holder.sw.knobPosition(), 0.0f);
        QVERIFY(holder.sw.setProperty("checked", false));
        QTRY_COMPARE(holder.sw.knobPosition(), 1.0f);
    }

    void pressBesideTheTrack()
    {
        Holder holder;
        QVERIFY(showAt(&holder, QSize(300, 200)));  // track 300 x 100 in the middle
        Pointer pointer(&holder.sw);
        // The track covers y 50 to 150, so y 20 lies above it and the press goes to the holder.
        // The click at y 100 hits the track.
        pointer.click(QPoint(150, 20));
        QVERIFY(!holder.sw.isChecked());
        QCOMPARE(holder.parentPresses, 1);
        pointer.click(QPoint(150, 100));
        QVERIFY(holder.sw.isChecked());
    }

    void touch()
    {
        Holder holder;
        QVERIFY(showAt(&holder, QSize(300, 100)));
        Pointer finger(&holder.sw);
        finger.touchTap(QPoint(150, 50));
        QVERIFY(holder.sw.isChecked());
        // The finger travels 130 pixels to the left, well over the 75 that bring the knob half
        // way, even after the drag distance is taken off.
        finger.touchDrag(QPoint(150, 50), QPoint(20, 50));  // back to the unchecked end
        QVERIFY(!holder.sw.isChecked());
    }

    void verticalCentreDrag()
    {
        Holder holder;
        holder.sw.setOrientation(Qt::Vertical);
        // In this style the direction that closes depends on the half in which the press lands.
        // The middle is at y 150, so the presses at 100 and 200 fall on different sides of it.
        holder.sw.setSwitchStyle(TQLSwitch::Center);
        QVERIFY(showAt(&holder, QSize(100, 300)));
        Pointer pointer(&holder.sw);
        // From the upper half, moving down closes the knob.
        pointer.press(QPoint(50, 100));
        pointer.move(QPoint(50, 111));
        pointer.move(QPoint(50, 111 + 40));
        pointer.release(QPoint(50, 111 + 40));
        QVERIFY(holder.sw.isChecked());
        // From the lower half the same move opens it.
        pointer.press(QPoint(50, 200));
        pointer.move(QPoint(50, 211));
        pointer.move(QPoint(50, 211 + 40));
        pointer.release(QPoint(50, 211 + 40));
        QVERIFY(!holder.sw.isChecked());
    }

    void tinySwitchIgnoresDrags()
    {
        Holder holder;
        QVERIFY(showAt(&holder, QSize(1, 40)));
        // Sizes the switch itself, since the window or its layout need not have given it a width
        // of exactly 1.
        holder.sw.resize(1, 40);
        holder.sw.grab();  // paints nothing, and must not fail
        Pointer pointer(&holder.sw);
        pointer.press(QPoint(0, 20));
        pointer.move(QPoint(0, 39));
        pointer.release(QPoint(0, 39));
        // With no room for the knob to travel, a position worked out from the move could become
        // NaN or jump; it has to stay exactly 1.
        QCOMPARE(holder.sw.knobPosition(), 1.0f);
    }

    void colourOperators()
    {
        // 200 * 1.5 is 300, more than a channel holds. The product is then invalid, while the sum
        // below stops at 255.
        QVERIFY(!(QColor(200, 10, 10, 255) * 1.5).isValid());
        // Alpha is scaled along with the other channels, and fractions are cut off: 255 * 0.5 =
        // 127.5 becomes 127.
        QCOMPARE(QColor(200, 10, 10, 255) * 0.5, QColor(100, 5, 5, 127));
        QCOMPARE(QColor(200, 200, 200, 255) + QColor(100, 0, 0, 255), QColor(255, 200, 200, 255));
        QCOMPARE(QColor(100, 50, 20, 200) / 2, QColor(50, 25, 10, 100));
        QVERIFY(!(QColor(10, 10, 10) / -1).isValid());
        // An invalid colour adds nothing.
        QCOMPARE(QColor() + QColor(1, 2, 3, 4), QColor(1, 2, 3, 4));
    }

    void renders_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<TQLSwitch::SwitchStyle>("style");
        QTest::addColumn<bool>("checked");
        QTest::newRow("horizontal one side") << Qt::Horizontal << TQLSwitch::OneSide << false;
        QTest::newRow("horizontal centre on") << Qt::Horizontal << TQLSwitch::Center << true;
        QTest::newRow("vertical one side on") << Qt::Vertical << TQLSwitch::OneSide << true;
        QTest::newRow("vertical centre") << Qt::Vertical << TQLSwitch::Center << false;
    }
    void renders()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(TQLSwitch::SwitchStyle, style);
        QFETCH(bool, checked);
        // Set up before the switch exists, so that warnings from its construction are caught as
        // well as those from painting.
        MessageCapture guard(MessageCapture::Quiet);
        TQLSwitch sw;
        sw.setOrientation(orientation);
        sw.setSwitchStyle(style);
        sw.setChecked(checked);
        // The hint is read after orientation and style are set, so that it can take both into
        // account.
        sw.resize(sw.sizeHint());
        QVERIFY(sw.sizeHint().isValid());
        // Waits for the knob to come to rest, so that the end position is painted and not some
        // step on the way.
        QTRY_COMPARE(sw.knobPosition(), checked ? 0.0f : 1.0f);
        QVERIFY(rendersSomething(&sw));
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLSwitch)
#include "tst_tqlswitch.moc"
