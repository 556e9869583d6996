// The two-handle slider: clamping, which handle a press takes, dragging and
// the keys.

#include <common/mousedrag.h>
#include <kel/rangeslider.h>

#include <QSignalSpy>
#include <QTest>

// Checks that a RangeSlider keeps minimum <= lower <= upper <= maximum whichever way its values
// change: by setValues, a new range, the mouse or the keys. The _data slots supply rows of input
// and expected values, and each row runs on a new slider. The mouse slots ask handleRect where a
// value lies, so they hold no horizontal pixel positions of their own.
class tst_RangeSlider : public QObject
{
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("shownLower");
        QTest::addColumn<int>("shownUpper");
        QTest::newRow("inside") << 20 << 70 << 20 << 70;
        QTest::newRow("below the minimum") << -5 << 30 << 0 << 30;
        QTest::newRow("above the maximum") << 10 << 500 << 10 << 100;
        // The upper value wins: 60 and 40 become 40 and 40 and are not swapped.
        QTest::newRow("crossed: lower stops at upper") << 60 << 40 << 40 << 40;
        QTest::newRow("one value") << 50 << 50 << 50 << 50;
    }
    void values()
    {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, shownLower);
        QFETCH(int, shownUpper);
        RangeSlider slider;
        slider.setRange(0, 100);
        // Attached after setRange, so the count covers setValues alone.
        QSignalSpy changed(&slider, &RangeSlider::valuesChanged);
        slider.setValues(lower, upper);
        QCOMPARE(slider.lowerValue(), shownLower);
        QCOMPARE(slider.upperValue(), shownUpper);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), (QList<QVariant>{shownLower, shownUpper}));
        // The same raw input, even one out of range such as -5, clamps to the pair already held,
        // so no second signal may come.
        slider.setValues(lower, upper);
        QCOMPARE(changed.count(), 1);
    }

    void rangeClampsTheValues()
    {
        RangeSlider slider;
        slider.setRange(0, 100);
        slider.setValues(10, 90);
        // Both values lie outside the new range and move to its nearer end: 10 to 20, 90 to 50.
        slider.setRange(20, 50);
        QCOMPARE(slider.lowerValue(), 20);
        QCOMPARE(slider.upperValue(), 50);
        slider.setMaximum(5);  // below the minimum: both become 5
        QCOMPARE(slider.minimum(), 5);
        QCOMPARE(slider.maximum(), 5);
        QCOMPARE(slider.lowerValue(), 5);
        QCOMPARE(slider.upperValue(), 5);
    }

    // A press takes the nearer handle to itself; dragging it on stops at
    // the other handle.
    void mouse_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("dragTo");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("active");
        // The handles start at 30 and 70. A press at 25 is 5 from the lower one and moves it there
        // without any further drag.
        QTest::newRow("near the lower") << 25 << 25 << 25 << 70 << int(RangeSlider::Lower);
        QTest::newRow("near the upper") << 60 << 90 << 30 << 90 << int(RangeSlider::Upper);
        // The press at 35 picks the lower handle, which stays the active one even when the drag to
        // 95 goes past the upper handle at 70.
        QTest::newRow("lower stops at upper") << 35 << 95 << 70 << 70 << int(RangeSlider::Lower);
        QTest::newRow("upper stops at lower") << 65 << 0 << 30 << 30 << int(RangeSlider::Upper);
    }
    void mouse()
    {
        QFETCH(int, press);
        QFETCH(int, dragTo);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, active);
        RangeSlider slider;
        slider.setRange(0, 100);
        slider.setValues(30, 70);
        // The width is set before handleRect is asked for places; 400 pixels give each value from
        // 0 to 100 room enough to be hit exactly.
        slider.resize(400, slider.sizeHint().height());
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        const int y = slider.height() / 2;
        // handleRect takes any value, not just the two held, so it also gives the place to press
        // or drag to.
        TestMouse::drag(&slider, QPoint(slider.handleRect(press).center().x(), y),
                        {QPoint(slider.handleRect(dragTo).center().x(), y)});
        QCOMPARE(slider.lowerValue(), lower);
        QCOMPARE(slider.upperValue(), upper);
        QCOMPARE(int(slider.activeHandle()), active);
    }

    // Where both handles stand on one place, a press right of it takes the
    // upper handle, so the range can open again.
    void sharedPlaceOpensBothWays()
    {
        RangeSlider slider;
        slider.setRange(0, 100);
        slider.setValues(50, 50);
        slider.resize(400, slider.sizeHint().height());
        const int y = slider.height() / 2;
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.handleRect(80).center().x(), y));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.handleRect(80).center().x(), y));
        QCOMPARE(slider.upperValue(), 80);
        // Puts the handles together again, so the press on the left starts from the same state as
        // the one on the right.
        slider.setValues(50, 50);
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(slider.handleRect(20).center().x(), y));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.handleRect(20).center().x(), y));
        QCOMPARE(slider.lowerValue(), 20);
        QCOMPARE(slider.upperValue(), 50);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        // The rows start from 30 and 70 with a single step of 2, so Right gives 32 and Left 28.
        QTest::newRow("right") << int(Qt::Key_Right) << 32 << 70;
        QTest::newRow("left") << int(Qt::Key_Left) << 28 << 70;
        // 30 + 50 would be 80, past the upper handle, so the step ends at 70; Page Down would
        // reach -20 and ends at 0.
        QTest::newRow("page up stops at upper") << int(Qt::Key_PageUp) << 70 << 70;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << 0 << 70;
        // End goes as far as the upper handle, not to the maximum of 100.
        QTest::newRow("end") << int(Qt::Key_End) << 70 << 70;
        QTest::newRow("home") << int(Qt::Key_Home) << 0 << 70;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, lower);
        QFETCH(int, upper);
        RangeSlider slider;
        slider.setRange(0, 100);
        slider.setSingleStep(2);
        slider.setPageStep(50);
        slider.setValues(30, 70);
        // No handle was pressed before, so the key moves the lower one, and the upper stays at 70
        // in every row.
        QTest::keyClick(&slider, Qt::Key(key));
        QCOMPARE(slider.lowerValue(), lower);
        QCOMPARE(slider.upperValue(), upper);
    }

    void stepsAtTheEndsOfInt()
    {
        RangeSlider slider;
        slider.setRange(INT_MIN, INT_MAX);
        slider.setPageStep(1000);
        slider.setValues(INT_MIN + 1, INT_MAX);
        // INT_MIN + 1 - 1000 does not fit into an int; the step has to end at INT_MIN instead of
        // overflowing.
        QTest::keyClick(&slider, Qt::Key_PageDown);
        QCOMPARE(slider.lowerValue(), INT_MIN);
        slider.setValues(INT_MAX - 1, INT_MAX);
        // The same at the other end: INT_MAX - 1 + 1000 has to stop at INT_MAX.
        QTest::keyClick(&slider, Qt::Key_PageUp);
        QCOMPARE(slider.lowerValue(), INT_MAX);
    }
};

QTEST_MAIN(tst_RangeSlider)
#include "tst_rangeslider.moc"
