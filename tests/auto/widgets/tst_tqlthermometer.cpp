/*
 * Checks a thermometer whose value is set by calls, by properties or by a pointer on its scale,
 * and whose liquid follows that value by animation. Two pairs of limits are kept apart:
 * gradMinimum and gradMaximum bound the scale and clamp the value, while minimum and maximum leave
 * value and picture alone. The pointer tests work at 120 x 300, for which the constants and the
 * two functions below repeat the widget's geometry and turn values into pixels and back. The
 * colour depends on the shown value, which the tests set through h__anim to skip the animation.
 */
#include <widgets/tqlthermometer.h>

#include "pointertools.h"
#include <common/messagecapture.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace {

class Holder : public QWidget
{
public:
    Holder()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the holder the parent of a plain member. The member is destroyed before
        // the QWidget base, so the base no longer finds it among the children it deletes.
        layout->addWidget(&thermometer);
    }
    TQLThermometer thermometer;
    int parentPresses = 0;

protected:
    // Counts the presses the thermometer ignored, since only those reach the parent.
    void mousePressEvent(QMouseEvent *) override { ++parentPresses; }
};

// At 120 x 300: bulb radius 120 / 4.5, tube half-width half that, scale
// length 300 - 2.5 R from y = m (top) to y = m + L (bottom).
constexpr float R = 120.0f / 4.5f;
// In numbers R is 26.67, m 13.33 and L 233.33, so the scale ends at y 246.67 and the bulb takes up
// the space below.
constexpr float m = R / 2;
constexpr float L = 300 - 2.5f * R;

// The pointer height for a value on the default scale (-50 to 50).
int heightFor(double value)
{
    // For 20 this is 13.33 + 0.3 * 233.33 = 83.33, rounded to 83. Small values lie further down.
    return qRound(m + (1 - (value + 50) / 100) * L);
}

// The inverse of heightFor(), but for whole pixels: one pixel is about 0.43 on the scale, so y 83
// gives 20.14 and not 20. Tests therefore expect valueAt(heightFor(v)), with a tolerance because
// the fraction is worked out in float.
double valueAt(int y)
{
    return -50 + 100 * double(1 - (y - m) / L);
}

}  // namespace

class tst_TQLThermometer : public QObject
{
    Q_OBJECT

private slots:
    void freshThermometer()
    {
        TQLThermometer thermometer;
        QCOMPARE(thermometer.value(), 0.0);
        QCOMPARE(thermometer.minimum(), -30.0);
        QCOMPARE(thermometer.maximum(), 30.0);
        QCOMPARE(thermometer.gradMinimum(), -50.0);
        QCOMPARE(thermometer.gradMaximum(), 50.0);
        // The value 0 lies exactly at the cold end of the colour range, hence the cold colour from
        // the start.
        QCOMPARE(thermometer.mercuryColor(), TQLThermometer::coldColor);
        QCOMPARE(TQLThermometer::coldColor, QColor(110, 200, 255));
        QCOMPARE(TQLThermometer::normalColor, QColor(Qt::green).lighter(120));
        QCOMPARE(TQLThermometer::hotColor, QColor(Qt::red).lighter(130));
    }

    void valuesAreClamped()
    {
        TQLThermometer thermometer;
        QSignalSpy changed(&thermometer, &TQLThermometer::valueChanged);
        QVERIFY(thermometer.setProperty("value", 120.0));
        QCOMPARE(thermometer.value(), 50.0);
        QCOMPARE(changed.count(), 1);
        // The signal carries the clamped 50 and not the 120 that was asked for.
        QCOMPARE(changed.at(0).at(0).toDouble(), 50.0);
        thermometer.setValue(50);
        // Setting the value it already has must not emit again.
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(thermometer.shownValue(), 50.0f);

        thermometer.setValue(45);
        thermometer.setGradMaximum(30);
        // Lowering the top of the scale pulls the value from 45 down to 30, and this counts as a
        // change that is signalled.
        QCOMPARE(thermometer.value(), 30.0);
        QCOMPARE(changed.last().at(0).toDouble(), 30.0);

        thermometer.setValue(std::nan(""));
        // Comparisons with NaN are false, so a clamp could let it through; it has to end at the
        // lower limit.
        QCOMPARE(thermometer.value(), -50.0);
        thermometer.setGradMinimum(40);  // above gradMaximum: gradMinimum wins
        // With the limits crossed, 40 above 30, no value fits both, and the lower limit decides.
        QCOMPARE(thermometer.value(), 40.0);
    }

    void liquidColour_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<QColor>("colour");
        const QColor normal = TQLThermometer::normalColor;
        QTest::newRow("cold") << -10.0 << TQLThermometer::coldColor;
        QTest::newRow("at cold") << 0.0 << TQLThermometer::coldColor;
        // Blending runs from cold at 0 over normal at 20 to hot at 40, so 10 and 30 are both half
        // way, with a factor of 0.5.
        QTest::newRow("cool") << 10.0 << mixColor(normal, TQLThermometer::coldColor, 0.5);
        // Written as a blend with factor 0 because mixColor() returns an HSV colour, and QColor's
        // comparison tells that from the RGB normalColor.
        QTest::newRow("normal") << 20.0 << mixColor(normal, TQLThermometer::hotColor, 0.0);
        QTest::newRow("warm") << 30.0 << mixColor(normal, TQLThermometer::hotColor, 0.5);
        QTest::newRow("hot") << 40.0 << TQLThermometer::hotColor;
        QTest::newRow("hotter") << 48.0 << TQLThermometer::hotColor;
    }
    void liquidColour()
    {
        QFETCH(double, shown);
        QFETCH(QColor, colour);
        TQLThermometer thermometer;
        // Sets only the shown value, at once; the colour must follow it and not value().
        QVERIFY(thermometer.setProperty("h__anim", shown));
        QCOMPARE(thermometer.mercuryColor(), colour);
    }

    void mixColorBlendsHue()
    {
        const QColor green(Qt::green);
        const QColor red(Qt::red);
        const QColor middle = mixColor(green, red, 0.5);
        // Green has hue 1/3 and red 0, so the middle is 1/6. Blending the RGB channels would give
        // a darker, muddier colour.
        QVERIFY(qAbs(middle.hsvHueF() - 1.0 / 6) < 0.01);  // yellow
        QCOMPARE(middle.alpha(), 255);
        // A factor below 0 is treated as 0 and gives the first colour.
        QCOMPARE(mixColor(green, red, -1), QColor::fromHsvF(green.hsvHueF(), 1, 1));
        QCOMPARE(mixColor(green, red, 1), QColor::fromHsvF(red.hsvHueF(), 1, 1));
        // A grey has no hue of its own and takes the other's.
        QVERIFY(mixColor(QColor(Qt::gray), red, 0.5).isValid());
    }

    void rangeIsReportedOnly()
    {
        TQLThermometer thermometer;
        thermometer.resize(120, 300);
        thermometer.setValue(10);
        // The liquid must be at rest before the first picture, or the two would differ by the
        // animation alone.
        QTRY_COMPARE(thermometer.shownValue(), 10.0f);
        const QImage before = thermometer.grab().toImage();
        thermometer.setMinimum(-5);
        thermometer.setMaximum(5);
        QCOMPARE(thermometer.grab().toImage(), before);
        // 10 lies above the new maximum of 5 and still stays.
        QCOMPARE(thermometer.value(), 10.0);
    }

    void pressAndDrag()
    {
        Holder holder;
        QVERIFY(showAt(&holder, QSize(120, 300)));
        QSignalSpy changed(&holder.thermometer, &TQLThermometer::valueChanged);
        Pointer pointer(&holder.thermometer);
        pointer.press(QPoint(60, heightFor(20)));
        QVERIFY(qAbs(holder.thermometer.value() - valueAt(heightFor(20))) < 1e-4);
        pointer.move(QPoint(60, 295));  // down to the bulb: the bottom of the scale
        // y 295 is below the end of the scale at 246.67, so the value stops at the minimum.
        QCOMPARE(holder.thermometer.value(), -50.0);
        pointer.release(QPoint(60, 295));
        QCOMPARE(holder.parentPresses, 0);
        // The bulb itself is inside the outline: a press there sets the value.
        pointer.click(QPoint(60, 290));
        QCOMPARE(holder.thermometer.value(), -50.0);
        // Beside the tube is outside: passed on.
        pointer.click(QPoint(5, 100));
        // The tube reaches from x 46.67 to 73.33, which leaves x 5 outside the outline.
        QCOMPARE(holder.parentPresses, 1);

        Pointer finger(&holder.thermometer);
        finger.touchDrag(QPoint(60, heightFor(0)), QPoint(60, heightFor(30)));
        QVERIFY(qAbs(holder.thermometer.value() - valueAt(heightFor(30))) < 1e-4);

        holder.thermometer.setReadOnly(true);
        pointer.click(QPoint(60, heightFor(-20)));
        // A read-only thermometer keeps the value the finger set, and the press goes to the holder
        // even though it is on the tube.
        QVERIFY(qAbs(holder.thermometer.value() - valueAt(heightFor(30))) < 1e-4);
        QCOMPARE(holder.parentPresses, 2);
    }

    void tooShortForAScale()
    {
        TQLThermometer thermometer;
        // 200 x 7: bulb radius about 1, scale length about 4.5.
        QVERIFY(showAt(&thermometer, QSize(200, 7)));
        // A platform may enforce a larger window; then there would be a usable scale and the test
        // would check something else.
        QCOMPARE(thermometer.height(), 7);
        thermometer.setValue(10);
        Pointer pointer(&thermometer);
        pointer.drag(QPoint(100, 6), QPoint(100, 0));
        // On a scale this short the drag changes nothing, although it runs over the whole height.
        QCOMPARE(thermometer.value(), 10.0);
        QVERIFY(!thermometer.grab().isNull());
    }

    void renders_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("value");
        QTest::newRow("default scale") << -50.0 << 50.0 << 22.0;
        QTest::newRow("narrow scale") << 10.0 << 30.0 << 25.0;
        QTest::newRow("huge scale") << -1e9 << 1e9 << 0.0;
    }
    void renders()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, value);
        MessageCapture guard(MessageCapture::Quiet);
        TQLThermometer thermometer;
        thermometer.resize(thermometer.sizeHint());
        thermometer.setGradMaximum(high);
        thermometer.setGradMinimum(low);
        thermometer.setValue(value);
        // Brings the shown value to its end without waiting, so the picture has the liquid at the
        // tested height.
        QVERIFY(thermometer.setProperty("h__anim", value));
        // Started after the setup, so that the limit applies to painting alone.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rendersSomething(&thermometer));
        // One tick per unit would mean two billion of them on the huge scale.
        QVERIFY(clock.elapsed() < 5000);  // a huge scale draws no million ticks
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLThermometer)
#include "tst_tqlthermometer.moc"
