// The slider joined to a spin box: one value in both, ranges, the spin
// box's own range, steps, and one valueChanged per change.

#include <kel/spinslider.h>

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

class tst_SpinSlider : public QObject
{
    Q_OBJECT

private slots:
    void valueFromCodeShowsInBothAndIsAnnounced()
    {
        SpinSlider s;
        s.setRange(0, 100);
        s.setDecimals(1);
        QSignalSpy changed(&s, &SpinSlider::valueChanged);
        s.setValue(42.5);
        QCOMPARE(s.value(), 42.5);
        QCOMPARE(s.spinBox()->value(), 42.5);
        QCOMPARE(s.slider()->value(), 425);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toDouble(), 42.5);
        s.setValue(42.5);  // no change, no signal
        QCOMPARE(changed.count(), 1);
    }

    void userMovesEither()
    {
        SpinSlider s;
        s.setRange(-1, 1);
        s.setDecimals(2);
        QSignalSpy changed(&s, &SpinSlider::valueChanged);
        s.slider()->setValue(-50);
        QCOMPARE(s.value(), -0.5);
        QCOMPARE(s.spinBox()->value(), -0.5);
        s.spinBox()->setValue(0.25);
        QCOMPARE(s.slider()->value(), 25);
        QCOMPARE(changed.count(), 2);
    }

    // The spin box may take values the slider cannot show: the value is
    // the spin box's, the slider stays at its end.
    void spinRangeBeyondTheSlider_data()
    {
        QTest::addColumn<double>("typed");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("slider");
        QTest::newRow("above the slider") << 5.0 << 5.0 << 100;
        QTest::newRow("below the slider") << -7.5 << -7.5 << -100;
        QTest::newRow("inside") << 0.5 << 0.5 << 50;
        QTest::newRow("beyond the spin box") << 150.0 << 99.0 << 100;
    }
    void spinRangeBeyondTheSlider()
    {
        QFETCH(double, typed);
        QFETCH(double, value);
        QFETCH(int, slider);
        SpinSlider s;
        s.setRange(-1, 1);
        s.setDecimals(2);
        s.setSingleStep(0.05);
        s.setPageStep(0.2);
        s.setSpinRange(-99, 99);
        s.setValue(typed);
        QCOMPARE(s.value(), value);
        QCOMPARE(s.slider()->value(), slider);
        QCOMPARE(s.minimum(), -1.0);
        QCOMPARE(s.maximum(), 1.0);
        QCOMPARE(s.spinMinimum(), -99.0);
        // A later range leaves the spin box's own range alone.
        s.setRange(-2, 2);
        QCOMPARE(s.spinMaximum(), 99.0);
    }

    void settings()
    {
        SpinSlider s;
        s.setRange(0, 128);
        s.setDecimals(2);
        s.setSingleStep(0.1);
        s.setPageStep(1);
        s.setSuffix(" %");
        QCOMPARE(s.slider()->singleStep(), 10);
        QCOMPARE(s.slider()->pageStep(), 100);
        QCOMPARE(s.spinBox()->suffix(), QStringLiteral(" %"));
        QCOMPARE(s.spinMaximum(), 128.0);  // follows the range
        s.setMinimum(200);                 // moves the maximum with it
        QCOMPARE(s.maximum(), 200.0);
        QCOMPARE(s.value(), 200.0);
        // Huge ranges still fit the slider's int positions.
        s.setRange(-1e12, 1e12);
        s.setValue(5e11);
        QVERIFY(s.slider()->value() > 0);
        QVERIFY(s.slider()->maximum() > s.slider()->value());
    }

    // Forms set the settings as properties.
    void properties()
    {
        SpinSlider s;
        QVERIFY(s.setProperty("minimum", -360.0));
        QVERIFY(s.setProperty("maximum", 360.0));
        QVERIFY(s.setProperty("suffix", QStringLiteral("°")));
        QVERIFY(s.setProperty("spinMinimum", -999.0));
        QVERIFY(s.setProperty("value", 90.0));
        QCOMPARE(s.property("value").toDouble(), 90.0);
        QCOMPARE(s.spinMinimum(), -999.0);
    }
};

QTEST_MAIN(tst_SpinSlider)
#include "tst_spinslider.moc"
