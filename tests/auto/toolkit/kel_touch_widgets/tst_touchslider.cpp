/*
 * Tests a slider made of two progress bars, one for negative and one for positive values, with
 * buttons for the ends, zero and single steps. Values are kept as whole steps of the precision:
 * setValue() rounds to the nearest step and clamps to the range, and each bar counts steps away
 * from zero. The helpers find the inner bars and buttons by object name, so renaming those breaks
 * the tests. Touches are sent straight to a bar as mouse events, and the expected value is worked
 * out from the bar's own width.
 */
#include <kel_touch_widgets/touchbutton.h>
#include <kel_touch_widgets/touchslider.h>

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Returns null if no child has that name, and the tests use the result without checking it.
QProgressBar *bar(TouchSlider &slider, const char *name)
{
    return slider.findChild<QProgressBar *>(QLatin1String(name));
}

TouchButton *button(TouchSlider &slider, const char *name)
{
    return slider.findChild<TouchButton *>(QLatin1String(name));
}

// Delivers the event at once and directly to the target. x may be negative or past the width:
// while a button is held, the pressed widget keeps getting the moves, with positions outside
// itself.
void mouse(QWidget *target, QEvent::Type type, int x)
{
    const QPoint pos(x, target->height() / 2);
    // On a release the button is no longer held, so the set of held buttons is empty, as in a real
    // event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The four value signals of one slider, as they arrive.
struct ValueSpies
{
    // valueChanged and valueChangedID each exist for int and for double, so qOverload has to pick
    // the one to spy on.
    explicit ValueSpies(TouchSlider *slider)
        : asDouble(slider, qOverload<double>(&TouchSlider::valueChanged))
        , asInt(slider, qOverload<int>(&TouchSlider::valueChanged))
        , idDouble(slider, qOverload<int, double>(&TouchSlider::valueChangedID))
        , idInt(slider, qOverload<int, int>(&TouchSlider::valueChangedID))
    {}
    QSignalSpy asDouble;
    QSignalSpy asInt;
    QSignalSpy idDouble;
    QSignalSpy idInt;
};

}  // namespace

class tst_TouchSlider : public QObject
{
    Q_OBJECT

private slots:
    void newSliderDefaults();
    void rangeStepAndCaption();
    void setValueLandsOnTheGrid_data();
    void setValueLandsOnTheGrid();
    void negativeMaximumIsIgnored();
    void positiveMinimumHidesNegativeBar();
    void badPrecisionIsIgnored_data();
    void badPrecisionIsIgnored();
    void signalsCarryTruncatedValue_data();
    void signalsCarryTruncatedValue();
    void buttonsStep_data();
    void buttonsStep();
    void incrementAtMaximumEmitsNothing();
    void readOnlyIgnoresTouches();
    void touchesAndDrags_data();
    void touchesAndDrags();
    void hugeRangeTouchIsExact();
    void setIdSlotsActOnlyOnTheirId();
};

// Pins the state of a slider nobody has configured. Later tests lean on these values, above all
// the range of -100 to 100 and the step of 1.
void tst_TouchSlider::newSliderDefaults()
{
    TouchSlider slider(nullptr);
    QCOMPARE(slider.minimum(), -100.0);
    QCOMPARE(slider.maximum(), 100.0);
    QCOMPARE(slider.value(), 50.0);
    QCOMPARE(slider.precision(), 1.0);
    QCOMPARE(slider.title(), QStringLiteral("val"));
    QCOMPARE(slider.objectName(), QStringLiteral("TouchSlider"));
    QCOMPARE(slider.size(), QSize(449, 77));
    QCOMPARE(slider.clickID(), -1);
    QCOMPARE(slider.setID(), -1);
    QCOMPARE(button(slider, "pbMin")->text(), QStringLiteral("-100"));
    QCOMPARE(button(slider, "pbMax")->text(), QStringLiteral("100"));
    QVERIFY(button(slider, "pbInc")->autoRepeat());
    QCOMPARE(button(slider, "pbDec")->autoRepeatDelay(), 500);
    QCOMPARE(slider.layout()->spacing(), 4);
}

void tst_TouchSlider::rangeStepAndCaption()
{
    TouchSlider slider(nullptr);
    slider.setMinimum(-5.0);
    slider.setMaximum(5.0);
    slider.setPrecision(0.2);
    // 2.2 is 11 steps of 0.2, and the range of 5 is 25 steps, which are the numbers the bars show
    // below.
    slider.setValue(2.2);
    slider.setPrefix(QStringLiteral("Distanse"));
    slider.setSuffix(QStringLiteral("meters"));
    // Prefix, value and suffix are joined with single spaces.
    QCOMPARE(slider.title(), QStringLiteral("Distanse 2.2 meters"));
    QCOMPARE(button(slider, "pbMin")->text(), QStringLiteral("-5"));
    QCOMPARE(button(slider, "pbMax")->text(), QStringLiteral("5"));
    QCOMPARE(button(slider, "pbDec")->text(), QStringLiteral("-0.2"));
    QCOMPARE(button(slider, "pbInc")->text(), QStringLiteral("+0.2"));
    // The value is positive, so the negative bar stays empty.
    QCOMPARE(bar(slider, "barNeg")->value(), 0);
    QCOMPARE(bar(slider, "barNeg")->maximum(), 25);
    QCOMPARE(bar(slider, "barPos")->value(), 11);
    QCOMPARE(bar(slider, "barPos")->maximum(), 25);

    // An empty prefix still leaves the space before the value.
    ValueSpies spies(&slider);
    // Changing the caption sends the value signals once more, although the value stays 2.2.
    slider.setPrefix(QString());
    QCOMPARE(slider.title(), QStringLiteral(" 2.2 meters"));
    QCOMPARE(spies.asDouble.count(), 1);
    QCOMPARE(spies.asInt.count(), 1);
    QCOMPARE(spies.idDouble.count(), 1);
    QCOMPARE(spies.idInt.count(), 1);
    QCOMPARE(spies.asDouble.at(0).at(0).toDouble(), 2.2);
}

// The last two columns are in steps, not in units of the value.
void tst_TouchSlider::setValueLandsOnTheGrid_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("precision");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("negBar");
    QTest::addColumn<int>("posBar");
    // -1.3 is -6.5 steps of 0.2. The half goes away from zero to -7 steps, which is -1.4.
    QTest::newRow("half a step rounds up in size") << -5.0 << 5.0 << 0.2 << -1.3 << -1.4 << 7 << 0;
    // 7 is on the grid but outside the range, so it is cut to 5.
    QTest::newRow("above the maximum") << -5.0 << 5.0 << 1.0 << 7.0 << 5.0 << 0 << 5;
    QTest::newRow("below the minimum") << -5.0 << 5.0 << 1.0 << -9.0 << -5.0 << 5 << 0;
    QTest::newRow("zero") << -5.0 << 5.0 << 0.5 << 0.0 << 0.0 << 0 << 0;
    // 15 is 7.5 steps of 2, rounded to 8 steps or 16. The bar shows 8 because it counts from zero,
    // not from the minimum of 10.
    QTest::newRow("positive range") << 10.0 << 20.0 << 2.0 << 15.0 << 16.0 << 0 << 8;
}

void tst_TouchSlider::setValueLandsOnTheGrid()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, precision);
    QFETCH(double, value);
    QFETCH(double, expected);
    QFETCH(int, negBar);
    QFETCH(int, posBar);
    TouchSlider slider(nullptr);
    // Range and precision come before the value, since they decide where it lands.
    slider.setMinimum(minimum);
    slider.setMaximum(maximum);
    slider.setPrecision(precision);
    slider.setValue(value);
    // 7 times 0.2 is not exactly 1.4 in binary, so an exact comparison is out. qFuzzyCompare() is
    // relative and useless at zero, hence the added 1000.
    QVERIFY(qFuzzyCompare(slider.value() + 1000, expected + 1000));
    QCOMPARE(bar(slider, "barNeg")->value(), negBar);
    QCOMPARE(bar(slider, "barPos")->value(), posBar);
}

// The positive bar starts at zero, so a maximum below zero is refused, and the value and the
// button's label stay as they were.
void tst_TouchSlider::negativeMaximumIsIgnored()
{
    TouchSlider slider(nullptr);
    slider.setMaximum(5);
    slider.setValue(3);
    slider.setMaximum(-3);
    QCOMPARE(slider.maximum(), 5.0);
    QCOMPARE(slider.value(), 3.0);
    QCOMPARE(button(slider, "pbMax")->text(), QStringLiteral("5"));
}

void tst_TouchSlider::positiveMinimumHidesNegativeBar()
{
    TouchSlider slider(nullptr);
    // Needed for the last two checks, since children of a slider that was not shown may count as
    // hidden anyway.
    slider.show();
    slider.setValue(1);
    // The value 1 is now below the range and is raised to the new minimum of 2.
    slider.setMinimum(2);
    QVERIFY(bar(slider, "barNeg")->isHidden());
    QVERIFY(button(slider, "pbZero")->isHidden());
    QCOMPARE(slider.value(), 2.0);
    QCOMPARE(slider.minimum(), 2.0);
    QCOMPARE(button(slider, "pbMin")->text(), QStringLiteral("2"));
    // The negative bar's range is 0 to 0: no value may slip into it.
    slider.setValue(-4);
    QCOMPARE(slider.value(), 2.0);
    QCOMPARE(bar(slider, "barNeg")->value(), 0);
    // Zero lies outside the range of 2 and up, so the click stops at the minimum.
    slider.clickZero();
    QCOMPARE(slider.value(), 2.0);
    // A minimum below zero brings the negative bar and the zero button back.
    slider.setMinimum(-1);
    QVERIFY(!bar(slider, "barNeg")->isHidden());
    QVERIFY(!button(slider, "pbZero")->isHidden());
}

void tst_TouchSlider::badPrecisionIsIgnored_data()
{
    QTest::addColumn<double>("precision");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -0.5;
    // Any comparison with a NaN is false, so a plain test for zero or less would let it through.
    QTest::newRow("not a number") << std::nan("");
    // Infinity is greater than zero and has to be refused separately.
    QTest::newRow("infinite") << HUGE_VAL;
}

void tst_TouchSlider::badPrecisionIsIgnored()
{
    QFETCH(double, precision);
    TouchSlider slider(nullptr);
    slider.setPrecision(0.5);
    slider.setValue(2.5);
    slider.setPrecision(precision);
    QCOMPARE(slider.precision(), 0.5);
    // The value is compared as well, because a step taken over by mistake would round it anew.
    QCOMPARE(slider.value(), 2.5);
    QCOMPARE(slider.minimum(), -100.0);
    QCOMPARE(slider.maximum(), 100.0);
}

void tst_TouchSlider::signalsCarryTruncatedValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("truncated");
    QTest::newRow("2.9") << 2.9 << 2;
    QTest::newRow("-0.6") << -0.6 << 0;
    QTest::newRow("-3.1") << -3.1 << -3;
}

void tst_TouchSlider::signalsCarryTruncatedValue()
{
    QFETCH(double, value);
    QFETCH(int, truncated);
    TouchSlider slider(nullptr);
    // With the default step of 1 the values in the table would be rounded before any signal is
    // sent.
    slider.setPrecision(0.1);
    slider.setClickID(4);
    ValueSpies spies(&slider);
    slider.setValue(value);
    // The number of signals is left open. Just the last one has to carry the final value.
    QVERIFY(spies.asInt.count() >= 1);
    QCOMPARE(spies.asInt.last().at(0).toInt(), truncated);
    QCOMPARE(spies.idInt.last(), (QVariantList{4, truncated}));
    QCOMPARE(spies.idDouble.last().at(0).toInt(), 4);
    QVERIFY(qFuzzyCompare(spies.asDouble.last().at(0).toDouble(), value));
}

void tst_TouchSlider::buttonsStep_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<double>("expected");
    // The precision is left at its default, so a step is 1.
    QTest::newRow("decrement from zero") << -5.0 << 5.0 << 0.0 << "pbDec" << -1.0;
    QTest::newRow("increment from zero") << -5.0 << 5.0 << 0.0 << "pbInc" << 1.0;
    // From -1 the step ends exactly at zero, where the display passes from one bar to the other.
    QTest::newRow("increment from below zero") << -5.0 << 5.0 << -1.0 << "pbInc" << 0.0;
    QTest::newRow("decrement from above zero") << -5.0 << 5.0 << 1.0 << "pbDec" << 0.0;
    // At an end of the range the button does nothing, and does not wrap round.
    QTest::newRow("decrement at the minimum") << -5.0 << 5.0 << -5.0 << "pbDec" << -5.0;
    // Here zero is the maximum, so the step up may not spill into the positive bar.
    QTest::newRow("increment at top zero") << -5.0 << 0.0 << 0.0 << "pbInc" << 0.0;
    QTest::newRow("decrement at bottom zero") << 0.0 << 5.0 << 0.0 << "pbDec" << 0.0;
    QTest::newRow("zero") << -5.0 << 5.0 << 3.0 << "pbZero" << 0.0;
    QTest::newRow("maximum") << -5.0 << 5.0 << -3.0 << "pbMax" << 5.0;
    QTest::newRow("minimum") << -5.0 << 5.0 << 3.0 << "pbMin" << -5.0;
}

void tst_TouchSlider::buttonsStep()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, start);
    QFETCH(QString, button);
    QFETCH(double, expected);
    TouchSlider slider(nullptr);
    slider.resize(449, 77);
    // The buttons need a size from the layout before the simulated mouse can hit them.
    slider.show();
    slider.setMinimum(minimum);
    slider.setMaximum(maximum);
    slider.setValue(start);
    // The fetched variable hides the helper function named button, so the lookup is written out.
    TouchButton *pressed = slider.findChild<TouchButton *>(button);
    // Stops on a wrong name in the table before the null pointer is used.
    QVERIFY(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(slider.value(), expected);
}

void tst_TouchSlider::incrementAtMaximumEmitsNothing()
{
    TouchSlider slider(nullptr);
    // 100 is the default maximum, so the step up has nowhere to go and must stay silent.
    slider.setValue(100);
    ValueSpies spies(&slider);
    slider.clickInc();
    QCOMPARE(slider.value(), 100.0);
    QCOMPARE(spies.asDouble.count(), 0);
}

void tst_TouchSlider::readOnlyIgnoresTouches()
{
    TouchSlider slider(nullptr);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    // Set before the slider becomes read-only, so that 10 is the value to defend.
    slider.setValue(10);
    slider.setReadOnly(true);
    QVERIFY(button(slider, "pbInc")->isHidden());
    QVERIFY(button(slider, "pbDec")->isHidden());
    QVERIFY(button(slider, "pbZero")->isHidden());
    QProgressBar *pos = bar(slider, "barPos");
    // Near the right end of the positive bar, where a touch would otherwise give a value close to
    // 100.
    mouse(pos, QEvent::MouseButtonPress, pos->width() - 1);
    mouse(pos, QEvent::MouseMove, 1);
    mouse(bar(slider, "barNeg"), QEvent::MouseButtonPress, 1);
    // Called directly as slots, and ignored like the touches.
    slider.clickMin();
    slider.clickMax();
    QCOMPARE(slider.value(), 10.0);
    // The step slot still works: read-only hides the step buttons but does not stop clickInc(),
    // which takes 10 to 11.
    slider.clickInc();
    QCOMPARE(slider.value(), 11.0);
    slider.setReadOnly(false);
    QVERIFY(!button(slider, "pbInc")->isHidden());
    QVERIFY(!button(slider, "pbZero")->isHidden());
}

void tst_TouchSlider::touchesAndDrags_data()
{
    // move: "" a touch only; "other" a drag that ends moveBeyond pixels
    // inside the other bar; "gap" a drag that ends in the layout's spacing
    // right of the negative bar.
    QTest::addColumn<QString>("pressBar");
    QTest::addColumn<double>("pressAt");  // fraction of the bar's width
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("moveBeyond");
    QTest::newRow("touch on the positive bar") << "barPos" << 0.25 << "" << 0;
    QTest::newRow("touch on the negative bar") << "barNeg" << 0.25 << "" << 0;
    QTest::newRow("drag from negative onto positive") << "barNeg" << 0.5 << "other" << 30;
    QTest::newRow("drag from positive onto negative") << "barPos" << 0.5 << "other" << 30;
    QTest::newRow("drag into the gap") << "barNeg" << 0.5 << "gap" << 2;
}

void tst_TouchSlider::touchesAndDrags()
{
    QFETCH(QString, pressBar);
    QFETCH(double, pressAt);
    QFETCH(QString, move);
    QFETCH(int, moveBeyond);

    TouchSlider slider(nullptr);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QProgressBar *neg = bar(slider, "barNeg");
    QProgressBar *pos = bar(slider, "barPos");
    // The drags end 30 pixels inside the other bar, so both bars must be wider than that.
    QVERIFY(neg->width() > 40 && pos->width() > 40);
    const int spacing = slider.layout()->spacing();
    QProgressBar *pressed = pressBar == "barNeg" ? neg : pos;
    // The negative bar runs from -100 at its left edge to 0 at its right. With a width of 200, x =
    // 50 gives 25 and so -75. This holds for the default range and step.
    auto negValue = [neg](int x) { return -(100 - qRound(100.0 * x / neg->width())); };
    auto posValue = [pos](int x) { return qRound(100.0 * x / pos->width()); };

    const int pressX = qRound(pressAt * pressed->width());
    mouse(pressed, QEvent::MouseButtonPress, pressX);
    double expected = pressed == pos ? posValue(pressX) : negValue(pressX);
    if (move == "gap") {
        QVERIFY(moveBeyond <= spacing);
        // The move is sent to the negative bar with an x past its width, since the bar that was
        // pressed keeps getting the events.
        mouse(neg, QEvent::MouseMove, neg->width() + moveBeyond);
        // The spacing between the bars belongs to neither and counts as zero.
        expected = 0;
    } else if (move == "other" && pressed == neg) {
        // Measured from the left edge of the negative bar, this is its width, the spacing and then
        // 30 pixels into the positive bar.
        mouse(neg, QEvent::MouseMove, neg->width() + spacing + moveBeyond);
        expected = posValue(moveBeyond);
    } else if (move == "other") {
        // Negative, since it is measured from the left edge of the positive bar. It lies 30 pixels
        // inside the right end of the negative bar.
        mouse(pos, QEvent::MouseMove, -spacing - moveBeyond);
        expected = negValue(neg->width() - moveBeyond);
    }
    // The release comes at x = 0, which would mean another value. It must end the touch without
    // moving the slider.
    mouse(pressed, QEvent::MouseButtonRelease, 0);
    QCOMPARE(slider.value(), expected);
    // At most one bar is filled; for an expected 0 both checks apply and both bars are empty.
    if (expected >= 0)
        QCOMPARE(neg->value(), 0);
    if (expected <= 0)
        QCOMPARE(pos->value(), 0);
}

void tst_TouchSlider::hugeRangeTouchIsExact()
{
    // Millions of steps: the touch product must not wrap around.
    TouchSlider slider(nullptr);
    // A range of 1,000,000 in steps of 0.01 gives 100,000,000 steps, the maximum checked below.
    slider.setPrecision(0.01);
    slider.setMinimum(0.0);
    slider.setMaximum(1e6);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QProgressBar *pos = bar(slider, "barPos");
    QCOMPARE(pos->maximum(), 100000000);
    const int x = pos->width() / 2;
    mouse(pos, QEvent::MouseButtonPress, x);
    // The product is formed in 64 bits: 22 times 100,000,000 is already more than a 32-bit int can
    // hold.
    const int steps = qRound(double(qint64(x) * 100000000) / pos->width());
    // Compared in steps, so that no rounding of the value can hide an error.
    QCOMPARE(pos->value(), steps);
    QVERIFY(slider.value() > 0);
}

void tst_TouchSlider::setIdSlotsActOnlyOnTheirId()
{
    TouchSlider slider(nullptr);
    slider.setSetID(6);
    // The slider's id is 6, so calls with 5 must leave it alone. Both overloads are tried, as each
    // has to compare the id.
    slider.setValueID(5, 10.0);
    slider.setValueID(5, 11);
    slider.disableID(5);
    // 50 is the value a new slider starts with.
    QCOMPARE(slider.value(), 50.0);
    QVERIFY(slider.isEnabled());
    slider.setValueID(6, 10.0);
    QCOMPARE(slider.value(), 10.0);
    slider.setValueID(6, -20);
    QCOMPARE(slider.value(), -20.0);
    slider.disableID(6);
    QVERIFY(!slider.isEnabled());
    // Tried while the slider is disabled, so that a call with a foreign id would show if it acted.
    slider.enableID(5);
    QVERIFY(!slider.isEnabled());
    slider.enableID(6);
    QVERIFY(slider.isEnabled());
}

QTEST_MAIN(tst_TouchSlider)
#include "tst_touchslider.moc"
