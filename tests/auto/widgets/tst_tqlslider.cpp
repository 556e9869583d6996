/*
 * Checks a numeric slider made of a bar, step and end buttons and a title. A written value is
 * snapped to the precision and held in the range, then reported through several overloaded
 * signals. The tests reach the inner widgets by object name with child(), text() and shown(), so
 * those names are part of what the widget must keep. Value and visibility tests work on a slider
 * that is never shown, while button and bar tests show it first because they need real geometry.
 */
#include <widgets/tqlslider.h>

#include "pointertools.h"
#include <common/messagecapture.h>
#include <widgets/tqlbutton.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

QWidget *child(const TQLSlider &slider, const char *name)
{
    // findChild returns null when no child has that name, and the callers use the result straight
    // away, so name must belong to an existing child.
    return slider.findChild<QWidget *>(QLatin1String(name));
}

QString text(const TQLSlider &slider, const char *name)
{
    return slider.findChild<TQLButton *>(QLatin1String(name))->text();
}

// Whether the child would show with its slider (isVisible needs a shown
// slider; the explicit hide is what the slider decides).
bool shown(const TQLSlider &slider, const char *name)
{
    return !child(slider, name)->isHidden();
}

}  // namespace

class tst_TQLSlider : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        TQLSlider slider;
        QCOMPARE(slider.objectName(), QStringLiteral("TQLSlider"));
        QCOMPARE(slider.value(), 0.0);
        QCOMPARE(slider.minimum(), 0.0);
        QCOMPARE(slider.maximum(), 255.0);
        QCOMPARE(slider.precision(), 1.0);
        QCOMPARE(slider.clickID(), -1);
        QCOMPARE(slider.setID(), -1);
        QCOMPARE(slider.spacing(), 4);
        QCOMPARE(slider.minimumButtonSize(), QSize(45, 45));
        // A step of 1 leaves the bare signs. Other steps are written after the sign, as the rows
        // of precision_data() show.
        QCOMPARE(text(slider, "qt_pbDec"), QStringLiteral("-"));
        QCOMPARE(text(slider, "qt_pbInc"), QStringLiteral("+"));
        QCOMPARE(text(slider, "qt_pbMax"), QStringLiteral("255"));
        // Zero is already the lower end of the default range, so a button for it stays hidden, and
        // so does the title row while there is no title.
        QVERIFY(!shown(slider, "qt_pbZero"));
        QVERIFY(!shown(slider, "widgetTitle"));
    }

    // The columns are the step, the value written, the value kept and the number sent by the int
    // signal. Halves round upwards, so 2.5 becomes 3 but -2.5 becomes -2. The int signal cuts off
    // the fraction instead: -2.7 is sent as -2.
    void snapping_data()
    {
        QTest::addColumn<double>("precision");
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("whole");
        QTest::newRow("half up") << 1.0 << 2.5 << 3.0 << 3;
        QTest::newRow("negative half up") << 1.0 << -2.5 << -2.0 << -2;
        QTest::newRow("tenths truncate toward zero") << 0.1 << -2.7 << -2.7 << -2;
        // 1.3 / 0.25 is 5.2 steps, which rounds to 5 steps, or 1.25.
        QTest::newRow("quarter") << 0.25 << 1.3 << 1.25 << 1;
        QTest::newRow("below minimum") << 1.0 << -50.0 << -10.0 << -10;
        QTest::newRow("above maximum") << 1.0 << 300.0 << 255.0 << 255;
        // 200.5 is about 2e11 steps of 1e-9, more than a 32-bit int can hold, so counting the
        // steps in an int would break this row.
        QTest::newRow("fine step, wide range") << 1e-9 << 200.5 << 200.5 << 200;
    }
    void snapping()
    {
        QFETCH(double, precision);
        QFETCH(double, written);
        QFETCH(double, value);
        QFETCH(int, whole);
        TQLSlider slider;
        // The range and step must be in place before the value, which is snapped and limited when
        // written. The spies come after them so that they count the signals of setValue() alone.
        slider.setMinimum(-10);
        slider.setPrecision(precision);
        QSignalSpy doubles(&slider, QOverload<double>::of(&TQLSlider::valueChanged));
        QSignalSpy ints(&slider, QOverload<int>::of(&TQLSlider::valueChanged));
        slider.setValue(written);
        // Multiples of 0.1 have no exact binary form, hence a tolerance instead of an exact
        // comparison.
        QVERIFY(qAbs(slider.value() - value) < 1e-9);
        QCOMPARE(ints.count(), 1);
        QCOMPARE(ints.at(0).at(0).toInt(), whole);
        QCOMPARE(doubles.count(), 1);
    }

    void signalsComeTogetherAndInOrder()
    {
        TQLSlider slider;
        slider.setClickID(9);
        // All four handlers append to this one list, which shows the order between the signals;
        // separate spies would show only a count for each.
        QStringList order;
        connect(&slider, QOverload<double>::of(&TQLSlider::valueChanged), this,
                [&](double v) { order << QStringLiteral("d %1").arg(v); });
        connect(&slider, QOverload<int>::of(&TQLSlider::valueChanged), this,
                [&](int v) { order << QStringLiteral("i %1").arg(v); });
        connect(&slider, QOverload<int, double>::of(&TQLSlider::valueChangedID), this,
                [&](int id, double v) { order << QStringLiteral("idd %1 %2").arg(id).arg(v); });
        connect(&slider, QOverload<int, int>::of(&TQLSlider::valueChangedID), this,
                [&](int id, int v) { order << QStringLiteral("idi %1 %2").arg(id).arg(v); });
        slider.setValue(7.0);
        QCOMPARE(order, QStringList({"d 7", "i 7", "idd 9 7", "idi 9 7"}));
        slider.setValue(7.0);  // unchanged: nothing
        QCOMPARE(order.size(), 4);
        slider.setTitle("Level");  // the title re-emits the current value
        QCOMPARE(order.size(), 8);
        QCOMPARE(order.last(), QStringLiteral("idi 9 7"));
    }

    // decimals is the number of places needed to write the step, 2 for 0.25 and 0 for 2, with a
    // limit of 8. A negative step is stored as its absolute value, and zero leaves the default of
    // 1 in place.
    void precision_data()
    {
        QTest::addColumn<double>("precision");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("dec");
        QTest::newRow("quarter") << 0.25 << 0.25 << 2 << "-0.25";
        QTest::newRow("half") << 0.5 << 0.5 << 1 << "-0.5";
        QTest::newRow("whole") << 2.0 << 2.0 << 0 << "-2";
        QTest::newRow("tiny stops at 8") << 1e-9 << 1e-9 << 8 << "-1e-09";
        QTest::newRow("negative acts positive") << -0.5 << 0.5 << 1 << "-0.5";
        QTest::newRow("zero is ignored") << 0.0 << 1.0 << 0 << "-";
    }
    void precision()
    {
        QFETCH(double, precision);
        QFETCH(double, stored);
        QFETCH(int, decimals);
        QFETCH(QString, dec);
        TQLSlider slider;
        QVERIFY(slider.setProperty("precision", precision));
        QCOMPARE(slider.precision(), stored);
        QCOMPARE(slider.decimals(), decimals);
        QCOMPARE(text(slider, "qt_pbDec"), dec);
        // The expected caption of the plus button is the minus caption with its first character
        // swapped: "-0.25" becomes "+0.25". replace() edits in place, so it works on a copy.
        QCOMPARE(text(slider, "qt_pbInc"), QString(dec).replace(0, 1, '+'));
    }

    void orderOfValueAndPrecision()
    {
        TQLSlider first;
        first.setValue(12.5);  // snapped with step 1
        first.setPrecision(0.5);
        // The step of 1 had already stored 13, and a finer step cannot bring the lost half back.
        // Callers that want 12.5 must set the precision first.
        QCOMPARE(first.value(), 13.0);
        TQLSlider second;
        second.setPrecision(0.5);
        second.setValue(12.5);
        QCOMPARE(second.value(), 12.5);
    }

    void caption()
    {
        TQLSlider slider;
        slider.setValue(42);
        slider.setTitle("Set %v °C");
        QCOMPARE(slider.caption(), QStringLiteral("Set 42 °C"));
        QCOMPARE(slider.findChild<QLabel *>("labelTitle")->text(), QStringLiteral("Set 42 °C"));
        QVERIFY(shown(slider, "widgetTitle"));
        // The number put in place of %v has as many decimals as the step needs, so 42 is written
        // as 42.00 once the step is 0.25.
        slider.setPrecision(0.25);
        slider.setTitle("%v");
        QCOMPARE(slider.caption(), QStringLiteral("42.00"));
        // Inside the bar, the label is emptied and its row hidden, but caption() still returns the
        // text.
        slider.setTitleInsideBar(true);
        QVERIFY(slider.findChild<QLabel *>("labelTitle")->text().isEmpty());
        QVERIFY(!shown(slider, "widgetTitle"));
        QCOMPARE(slider.caption(), QStringLiteral("42.00"));
        slider.setTitleInsideBar(false);
        slider.setTitle(QString());
        QVERIFY(!shown(slider, "widgetTitle"));
    }

    void zeroButton()
    {
        TQLSlider slider;
        slider.setMinimum(-10);
        slider.setMaximum(10);
        // The zero button appears only when zero lies strictly inside the range: -10 to 10 shows
        // it, and raising the minimum to 0 below hides it again.
        QVERIFY(shown(slider, "qt_pbZero"));
        QCOMPARE(text(slider, "qt_pbMin"), QStringLiteral("-10"));
        // Read-only hides the zero and step buttons but keeps the end buttons.
        slider.setReadOnly(true);
        QVERIFY(!shown(slider, "qt_pbZero"));
        QVERIFY(!shown(slider, "qt_pbDec"));
        QVERIFY(shown(slider, "qt_pbMax"));
        slider.setReadOnly(false);
        QVERIFY(shown(slider, "qt_pbZero"));
        slider.setMinimum(0);
        QVERIFY(!shown(slider, "qt_pbZero"));
        // The later of read-only and showDecInc decides the step buttons.
        slider.setReadOnly(true);
        slider.setShowDecInc(true);
        QVERIFY(shown(slider, "qt_pbInc"));
        slider.setShowMinMax(false);
        QVERIFY(!shown(slider, "qt_pbMin"));
    }

    // The setters accept a minimum above the maximum. The upper limit has the last word on the
    // value: 15 is raised to 20 and then cut to 10, where the opposite order would give 20.
    void minimumAboveMaximumSettlesAtMaximum()
    {
        TQLSlider slider;
        slider.setMaximum(10);
        slider.setMinimum(20);
        slider.setValue(15);
        QCOMPARE(slider.value(), 10.0);
    }

    void idSlotsAddressManySliders()
    {
        TQLSlider sliders[3];
        for (int i = 0; i < 3; ++i)
            sliders[i].setSetID(i + 1);
        // One call made on the whole group moves only the slider whose ID
        // matches.
        for (TQLSlider &slider : sliders)
            QMetaObject::invokeMethod(&slider, "setValueID", Q_ARG(int, 2), Q_ARG(double, 50.0));
        QCOMPARE(sliders[0].value(), 0.0);
        QCOMPARE(sliders[1].value(), 50.0);
        QCOMPARE(sliders[2].value(), 0.0);

        for (TQLSlider &slider : sliders) {
            // Each call goes to all three sliders but addresses a different ID, so every slider
            // must react to one call and ignore the other two.
            slider.setMaximumID(3, 20);
            slider.disableID(1);
            slider.setReadOnlyID(2, true);
        }
        QCOMPARE(sliders[2].maximum(), 20.0);
        QCOMPARE(sliders[1].maximum(), 255.0);
        QVERIFY(!sliders[0].isEnabled());
        QVERIFY(sliders[1].isEnabled());
        QVERIFY(sliders[1].readOnly());
        QVERIFY(!sliders[2].readOnly());

        TQLSlider unset;
        unset.setValueID(5, 3);  // setID is -1
        QCOMPARE(unset.value(), 0.0);
        unset.setSetID(5);
        unset.setValueID(5, 3);
        QCOMPARE(unset.value(), 3.0);
    }

    void buttons()
    {
        TQLSlider slider;
        // A negative minimum puts zero inside the range, without which the zero button pressed
        // below would be hidden.
        slider.setMinimum(-5);
        QVERIFY(showAt(&slider, QSize(600, 100)));
        auto press = [&](const char *name) {
            QWidget *button = child(slider, name);
            // The click is given in the button's own coordinates, so it does not depend on how the
            // slider lays its buttons out.
            Pointer(button).click(button->rect().center());
        };
        press("qt_pbMax");
        QCOMPARE(slider.value(), 255.0);
        press("qt_pbDec");
        QCOMPARE(slider.value(), 254.0);
        press("qt_pbMin");
        QCOMPARE(slider.value(), -5.0);
        press("qt_pbInc");
        QCOMPARE(slider.value(), -4.0);
        press("qt_pbZero");
        QCOMPARE(slider.value(), 0.0);
        slider.setReadOnly(true);
        press("qt_pbMax");  // still acts when read-only
        QCOMPARE(slider.value(), 255.0);
    }

    void barFollowsThePointer()
    {
        TQLSlider slider;
        slider.setMaximum(100);
        QVERIFY(showAt(&slider, QSize(600, 100)));
        QWidget *bar = slider.bar();
        // Read after the slider is shown, since the layout gives the bar its final width.
        const int w = bar->width();
        const int y = bar->height() / 2;
        Pointer pointer(bar);
        pointer.press(QPoint(w / 4, y));
        // With a range of 0 to 100 and a step of 1, the value is the rounded percentage of the
        // whole pixel pressed. For a bar 401 wide, w / 4 is 100, and 24.9 rounds to 25.
        QCOMPARE(slider.value(), double(qRound(100.0f * float(w / 4) / float(w))));
        pointer.move(QPoint(w / 2, y));
        pointer.release(QPoint(w / 2, y));
        QCOMPARE(slider.value(), double(qRound(100.0f * float(w / 2) / float(w))));

        Pointer finger(bar);
        finger.touchDrag(QPoint(w / 2, y), QPoint(w - 1, y));
        QCOMPARE(slider.value(), double(qRound(100.0f * float(w - 1) / float(w))));

        slider.setReadOnly(true);
        pointer.click(QPoint(2, y));
        // The value was near 100 after the touch drag. Had the click at pixel 2 counted, it would
        // have dropped close to 0.
        QVERIFY(slider.value() > 90);
    }

    // The rows cover a bar drawn from zero with the range on one side of it and with values on
    // either side, the two styles drawn from an end, and a style number outside the named ones.
    void renders_data()
    {
        QTest::addColumn<TQLSlider::BarStyle>("style");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("inside");
        QTest::newRow("from zero, positive range") << TQLSlider::From0 << 0.0 << 100.0 << false;
        QTest::newRow("from zero, crossing, negative") << TQLSlider::From0 << -100.0 << -40.0 << false;
        QTest::newRow("from zero, crossing, positive") << TQLSlider::From0 << -100.0 << 40.0 << true;
        QTest::newRow("min to value") << TQLSlider::MinToValue << 0.0 << 80.0 << true;
        QTest::newRow("max to value") << TQLSlider::MaxToValue << 0.0 << 80.0 << false;
        QTest::newRow("unknown style") << TQLSlider::BarStyle(9) << 0.0 << 80.0 << true;
    }
    void renders()
    {
        QFETCH(TQLSlider::BarStyle, style);
        QFETCH(double, minimum);
        QFETCH(double, value);
        QFETCH(bool, inside);
        MessageCapture guard(MessageCapture::Quiet);
        TQLSlider slider;
        slider.resize(500, 90);
        // The minimum goes first: with the default minimum of 0, a value of -40 would be raised to
        // 0 and the crossing row would test nothing.
        slider.setMinimum(minimum);
        slider.setValue(value);
        slider.setBarStyle(style);
        slider.setTitle("Value %v");
        slider.setTitleInsideBar(inside);
        QVERIFY(rendersSomething(&slider));
        slider.setNoFrame(true);
        QVERIFY(rendersSomething(&slider));
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLSlider)
#include "tst_tqlslider.moc"
