/*
 * Exercises a round dimmable lamp through its setters, its click() and simulated pointer input.
 * Every slot that needs a lamp builds its own, so nothing carries over between tests. Setter tests
 * read the level back or count signals with QSignalSpy, while pointer tests first show the lamp at
 * 200 x 200, the only size for which onRing() and centre are right. QTEST_MAIN supplies main(),
 * and the moc include after it is needed because the Q_OBJECT class is declared in a .cpp file.
 */
#include <widgets/tqllight.h>

#include "pointertools.h"
#include <common/messagecapture.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

namespace {

// A point on the lamp's ring, c degrees clockwise from the bottom, for a
// 200 x 200 lamp (ring from radius 70 to 100 at the default bar size).
QPoint onRing(double c, double d = 85)
{
    // Widget y grows downwards, so the bottom is plus cosine and clockwise from there is minus
    // sine. With d = 85, midway across the ring, 90 degrees gives (15, 100) on the left and 180
    // degrees gives (100, 15) at the top.
    const double a = qDegreesToRadians(c);
    return QPoint(qRound(100 - d * qSin(a)), qRound(100 + d * qCos(a)));
}

const QPoint centre(100, 100);

}  // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data supplies
// the rows for its namesake, and the names given to QFETCH must match the column names there.
class tst_TQLLight : public QObject
{
    Q_OBJECT

private slots:
    void newLampSwitchesOnWithAClick()
    {
        TQLLight lamp;
        QCOMPARE(lamp.level(), 0.0);
        QVERIFY(lamp.isOff());
        QCOMPARE(lamp.property("on").toBool(), false);
        QSignalSpy level(&lamp, &TQLLight::levelChanged);
        QSignalSpy on(&lamp, &TQLLight::turnedOn);
        QSignalSpy off(&lamp, &TQLLight::turnedOff);
        lamp.click();
        QCOMPARE(lamp.level(), 100.0);
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toDouble(), 100.0);
        QCOMPARE(on.count(), 1);
        QCOMPARE(off.count(), 0);
        // The "on" property changes at once with the level; only the drawn level lags behind.
        QVERIFY(lamp.property("on").toBool());
        // The drawn level follows over the animation.
        QTRY_COMPARE(lamp.property("h__anim").toDouble(), 100.0);
    }

    void tapsRememberTheLastOnLevel()
    {
        TQLLight lamp;
        // 40 is above zero but below the click threshold, which is 75 by default, so the next
        // click lights the lamp fully instead of switching it off.
        lamp.setLevel(40);
        lamp.click();  // unlit, nothing remembered yet: full on
        QCOMPARE(lamp.level(), 100.0);
        lamp.setLevel(80);
        lamp.click();  // lit: remembered and off
        QCOMPARE(lamp.level(), 0.0);
        lamp.click();
        QCOMPARE(lamp.level(), 80.0);

        // Without restoring, the remembered 80 is ignored and a click that lights the lamp goes to
        // onLevel. The lamp stands at 80 here, so the first click switches it off and the second
        // gives 60.
        lamp.setRestoreLastOnLevel(false);
        lamp.setOnLevel(60);
        lamp.click();
        QCOMPARE(lamp.level(), 0.0);
        lamp.click();
        QCOMPARE(lamp.level(), 60.0);
    }

    void setLevelSignals()
    {
        TQLLight lamp;
        // Set before the spies exist, so the signals of this first change are not counted.
        lamp.setLevel(100);
        QSignalSpy level(&lamp, &TQLLight::levelChanged);
        QSignalSpy on(&lamp, &TQLLight::turnedOn);
        lamp.setLevel(150);  // differs from the stored 100: reported again
        QCOMPARE(level.count(), 1);
        // The signal carries the clamped 100, not the 150 passed in, and turnedOn comes again
        // although the lamp was already on.
        QCOMPARE(level.at(0).at(0).toDouble(), 100.0);
        QCOMPARE(on.count(), 1);
        lamp.setLevel(100);  // equal: nothing
        QCOMPARE(level.count(), 1);
    }

    // A level under lowLevel is stored as 0 by default: 5 with a lowLevel of 10 becomes 0. With
    // the flag off it is raised to lowLevel instead and becomes 10. Both results count as off, so
    // an off lamp need not have level 0.
    void lowLevelIsNull()
    {
        TQLLight lamp;
        lamp.setLowLevel(10);
        lamp.setLevel(50);
        QSignalSpy off(&lamp, &TQLLight::turnedOff);
        lamp.setLevel(5);
        QCOMPARE(lamp.level(), 0.0);
        QCOMPARE(off.count(), 1);

        lamp.setLowLevelIsNull(false);
        lamp.setLevel(50);
        lamp.setLevel(5);
        QCOMPARE(lamp.level(), 10.0);
        QVERIFY(lamp.isOff());
    }

    // A binary lamp stores just the two ends of its range. The click threshold picks the end: 60
    // falls to 0 and 80 rises to 100.
    void binaryLamp()
    {
        TQLLight lamp;
        lamp.setBinary(true);
        lamp.setLevel(60);  // below the click threshold 75
        QCOMPARE(lamp.level(), 0.0);
        lamp.setLevel(80);
        QCOMPARE(lamp.level(), 100.0);
        QVERIFY(lamp.isOn());
        lamp.click();
        QVERIFY(lamp.isOff());
    }

    void binaryLampReportsByItsMidpoint()
    {
        // An off lamp whose lowLevel is 10 stores 10; it must read off.
        TQLLight lamp;
        lamp.setLowLevelIsNull(false);
        lamp.setLowLevel(10);
        lamp.setBinary(true);
        // 20 is under the threshold, so it goes to the low end, which is 10 here because
        // lowLevelIsNull is off. A plain test for a level above zero would wrongly call this lamp
        // on.
        lamp.setLevel(20);
        QCOMPARE(lamp.level(), 10.0);
        QVERIFY(lamp.isOff());
        QVERIFY(!lamp.property("on").toBool());
        lamp.setLevel(90);
        QCOMPARE(lamp.level(), 100.0);
        QVERIFY(lamp.isOn());
    }

    // Each row writes one property and reads back the limited value. The limits of clickThreshold
    // and onLevel are themselves properties, so their rows hold for the default levels of a new
    // lamp.
    void rangeSetters_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("read");
        QTest::newRow("angle above 180") << QByteArray("angleShift") << 200.0 << 180.0;
        QTest::newRow("angle below 0") << QByteArray("angleShift") << -5.0 << 0.0;
        QTest::newRow("angle in range") << QByteArray("angleShift") << 30.0 << 30.0;
        QTest::newRow("bar above 100") << QByteArray("barSize") << 150.0 << 100.0;
        QTest::newRow("bar below 0") << QByteArray("barSize") << -1.0 << 0.0;
        QTest::newRow("threshold above onLevel") << QByteArray("clickThreshold") << 120.0 << 100.0;
        QTest::newRow("threshold below lowLevel") << QByteArray("clickThreshold") << -3.0 << 0.0;
        QTest::newRow("onLevel above highLevel") << QByteArray("onLevel") << 130.0 << 100.0;
    }
    void rangeSetters()
    {
        QFETCH(QByteArray, property);
        QFETCH(double, written);
        QFETCH(double, read);
        TQLLight lamp;
        // setProperty returns false for a name that is not a declared property, so a misspelled
        // row fails here rather than quietly creating a dynamic property.
        QVERIFY(lamp.setProperty(property, written));
        QCOMPARE(lamp.property(property).toDouble(), read);
    }

    // The setters keep lowLevel <= clickThreshold <= onLevel <= highLevel by moving the neighbours
    // along. Lowering onLevel to 60 pulls the threshold down from 75, raising lowLevel to 70
    // pushes both up to 70, and lowering highLevel to 80 takes the current level of 90 with it.
    void rangeKeepsItsOrder()
    {
        TQLLight lamp;
        lamp.setOnLevel(60);
        QCOMPARE(lamp.clickThreshold(), 60.0);  // pulled below the new onLevel
        lamp.setLowLevel(70);
        QCOMPARE(lamp.onLevel(), 70.0);
        QCOMPARE(lamp.clickThreshold(), 70.0);
        lamp.setLevel(90);
        lamp.setHighLevel(80);
        QCOMPARE(lamp.level(), 80.0);
    }

    void dragAlongTheRing_data()
    {
        // The scale covers 320 degrees starting at 20. So 180 gives (180 - 20) / 320, or 50
        // percent, while 15 and 345 lie in the gap at the bottom and settle at the nearer end.
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("level");
        QTest::newRow("bottom-left end") << 15.0 << 0.0;
        QTest::newRow("top") << 180.0 << 50.0;
        QTest::newRow("bottom-right end") << 345.0 << 100.0;
    }
    void dragAlongTheRing()
    {
        QFETCH(double, degrees);
        QFETCH(double, level);
        TQLLight lamp;
        lamp.setLevel(30);
        QVERIFY(showAt(&lamp, QSize(200, 200)));
        Pointer pointer(&lamp);
        pointer.press(onRing(90));
        // The press alone already sets the level, before any move: 70 / 320 is 21.875 percent,
        // which also differs from the starting 30.
        QCOMPARE(lamp.level(), 100.0 * (90 - 20) / 320);
        pointer.move(onRing(degrees));
        pointer.release(onRing(degrees));
        QCOMPARE(lamp.level(), level);
    }

    void tapInTheMiddle()
    {
        TQLLight lamp;
        QVERIFY(showAt(&lamp, QSize(200, 200)));
        QSignalSpy clicked(&lamp, &TQLLight::clicked);
        Pointer pointer(&lamp);
        pointer.click(centre);
        QCOMPARE(lamp.level(), 100.0);
        QCOMPARE(clicked.count(), 1);
        // Moving while the tap is held does not dim.
        pointer.press(centre);
        pointer.move(onRing(30));
        pointer.release(onRing(30));
        // The press position decides what a gesture is. This one began in the middle, so it stays
        // a tap although it ended on the ring, and it switches the lamp from 100 to 0.
        QCOMPARE(lamp.level(), 0.0);
        // Outside the ring nothing happens.
        pointer.click(QPoint(2, 2));
        // (2, 2) is about 139 pixels from the centre, well beyond the radius of 100, so the click
        // count below holds just the two taps in the middle.
        QCOMPARE(lamp.level(), 0.0);
        QCOMPARE(clicked.count(), 2);
    }

    void touchTapsAndDrags()
    {
        TQLLight lamp;
        QVERIFY(showAt(&lamp, QSize(200, 200)));
        Pointer finger(&lamp);
        finger.touchTap(centre);
        QCOMPARE(lamp.level(), 100.0);
        finger.touchDrag(onRing(90), onRing(180));
        QCOMPARE(lamp.level(), 50.0);
    }

    void readOnlyAndBinaryIgnoreThePointer()
    {
        TQLLight lamp;
        QVERIFY(showAt(&lamp, QSize(200, 200)));
        Pointer pointer(&lamp);
        lamp.setReadOnly(true);
        pointer.click(centre);
        pointer.drag(onRing(90), onRing(180));
        QCOMPARE(lamp.level(), 0.0);
        lamp.setLevel(40);  // scripts still set it
        QCOMPARE(lamp.level(), 40.0);
        // Read-only blocks the pointer, not the click() method. 40 is under the threshold, so the
        // call lights the lamp.
        lamp.click();
        QCOMPARE(lamp.level(), 100.0);

        lamp.setReadOnly(false);
        lamp.setBinary(true);
        lamp.setLevel(0);
        // The binary ring is thin (radius 98.75 to 100); inside it is a tap.
        pointer.drag(onRing(90, 99.4), onRing(340, 99.4));
        // On a dimmable lamp, 340 degrees would mean 100, so an unchanged 0 shows that the drag
        // was ignored. The radius of 99.4 survives rounding to whole pixels: the start becomes (1,
        // 100), 99 from the centre and still on the thin ring.
        QCOMPARE(lamp.level(), 0.0);  // no dimming in binary mode
        pointer.click(centre);
        QCOMPARE(lamp.level(), 100.0);
    }

    void pictures()
    {
        for (const char *type : {"bulb", "led", "spot"})
            for (const char *suffix : {"_0", "_100", "_h"})
                QVERIFY2(QFile::exists(QStringLiteral(":/icons/light_%1%2.png").arg(type, suffix)), type);
        // The _w picture is expected for bulb and led only, so it stays out of the loop over all
        // three types.
        QVERIFY(QFile::exists(":/icons/light_bulb_w.png"));
        QVERIFY(QFile::exists(":/icons/light_led_w.png"));
    }

    void renders_data()
    {
        QTest::addColumn<TQLLight::IconType>("type");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<double>("level");
        QTest::newRow("bulb off") << TQLLight::Bulb << false << 0.0;
        QTest::newRow("bulb dimmed") << TQLLight::Bulb << false << 50.0;
        QTest::newRow("led on") << TQLLight::LED << false << 100.0;
        QTest::newRow("spot on") << TQLLight::Spot << false << 100.0;
        QTest::newRow("binary") << TQLLight::Bulb << true << 100.0;
        QTest::newRow("invalid type") << TQLLight::IconType(7) << false << 100.0;
    }
    void renders()
    {
        QFETCH(TQLLight::IconType, type);
        QFETCH(bool, binary);
        QFETCH(double, level);
        // Created before the lamp, so warnings from its construction are caught as well as those
        // from painting.
        MessageCapture guard(MessageCapture::Quiet);
        TQLLight lamp;
        lamp.resize(120, 120);
        lamp.setIconType(type);
        lamp.setBinary(binary);
        lamp.setLevel(level);
        // setLevel leaves the drawn level to the animation. Writing it directly makes the picture
        // show the row's level at once, without waiting.
        lamp.setProperty("h__anim", level);
        QVERIFY(rendersSomething(&lamp));
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLLight)
#include "tst_tqllight.moc"
