/*
 * Checks a clock widget with a minute dial and an hour dial, driven by its time property and by
 * mouse or touch. Hand angles are radians clockwise from 12 o'clock and are read through the
 * animated properties h__anim0 (minutes) and h__anim1 (hours). Pointer tests turn a wanted minute
 * or hour into a pixel with dialPoint(), and for the hour dial take the radius from labelRadius().
 * They use ShownClock, because a dial has to be painted before it answers the pointer.
 */
#include <widgets/tqlclock.h>

#include "pointertools.h"
#include <common/messagecapture.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

namespace {

constexpr double twoPi = 2 * M_PI;

// The point at a radius and an angle (radians clockwise from 12 o'clock)
// about a dial's centre.
QPoint dialPoint(const QWidget *dial, double radius, double angle)
{
    // Sine goes with x and cosine with y, and y is subtracted because widget coordinates grow
    // downwards. An angle of pi / 2 therefore lands to the right of the centre, at 3 o'clock.
    return QPoint(qRound(dial->width() / 2.0 + radius * qSin(angle)),
                  qRound(dial->height() / 2.0 - radius * qCos(angle)));
}

// Radius of the label centres of a ring of the hour dial, as it paints them.
double labelRadius(const QWidget *dial, int ring)
{
    // These proportions repeat the dial's own layout and have to change together with it, or the
    // hour tests will click beside the labels.
    const double R = qMin(dial->width(), dial->height()) / 2.0;
    const double Rm = R - qMax(R / 80, 1.0);
    QFont font = QApplication::font();
    font.setPixelSize(int(Rm / 5.7));
    const QFontMetrics metrics(font);
    double l = 0;
    for (int i = 0; i <= 23; ++i) {
        const QRect box = metrics.boundingRect(QString::number(i).rightJustified(2, '0'));
        l = qMax(l, double(qMax(box.width(), box.height())));
    }
    // With Rm = 110 and a largest label of l = 20, ring 0 lies at 100 - 11 = 89 and ring 1 lies 28
    // further in, at 61.
    return Rm / 1.1 - (l / 2 + 1) - ring * 1.4 * l;
}

struct ShownClock
{
    ShownClock()
    {
        showAt(&clock, QSize(420, 200));
        clock.repaint();  // the dials learn their rings' widths when painted
    }
    TQLClock clock;
};

}  // namespace

class tst_TQLClock : public QObject
{
    Q_OBJECT

private slots:
    void newClock()
    {
        TQLClock clock;
        QCOMPARE(clock.time(), QTime(0, 0));
        QCOMPARE(clock.property("h__anim0").toFloat(), 0.0f);
        QVERIFY(!clock.property("readOnly").toBool());
    }

    void setTimeMovesTheHands()
    {
        TQLClock clock;
        QSignalSpy changed(&clock, &TQLClock::timeChanged);
        // 13:07 puts the hour hand at exactly 1/12 of a turn: 13 and 1 share an angle, and the 7
        // minutes do not move that hand on.
        QVERIFY(clock.setProperty("time", QTime(13, 7)));
        QCOMPARE(clock.time(), QTime(13, 7));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toTime(), QTime(13, 7));
        // Hour hand at 1 o'clock, minute hand at 7/60 of a turn.
        QTRY_VERIFY(qFuzzyCompare(clock.property("h__anim1").toFloat(), float(1.0 / 12 * twoPi)));
        QTRY_VERIFY(qFuzzyCompare(clock.property("h__anim0").toFloat(), float(7.0 / 60 * twoPi)));

        clock.setTime(QTime(13, 7));
        QCOMPARE(changed.count(), 1);
        clock.setTime(QTime(13, 7, 30));  // other seconds: reported again
        QCOMPARE(changed.count(), 2);
        // The seconds count when deciding whether the time has changed, but time() gives back
        // hours and minutes alone.
        QCOMPARE(clock.time(), QTime(13, 7));
        // An invalid time is ignored: no signal, and the old time stays.
        clock.setTime(QTime());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(clock.time(), QTime(13, 7));
    }

    void handsTurnAsPlainNumbers()
    {
        TQLClock clock;
        clock.setTime(QTime(0, 55));
        // The first sweep has to end before the next time is set, because the second animation
        // starts from wherever the hand is.
        QTRY_VERIFY(qFuzzyCompare(clock.property("h__anim0").toFloat(), float(55.0 / 60 * twoPi)));
        clock.setTime(QTime(0, 5));
        // From 55 back to 5 minutes the hand sweeps counter-clockwise
        // through 30, not forward through 0.
        const auto animations = clock.findChildren<QPropertyAnimation *>();
        bool found = false;
        for (const QPropertyAnimation *animation : animations) {
            // The hour hand has an animation of its own, so the minute hand's is picked by
            // property name. The found flag keeps the test from passing when none matches.
            if (animation->propertyName() != "h__anim0")
                continue;
            found = true;
            QCOMPARE(animation->startValue().toFloat(), float(55.0 / 60 * twoPi));
            QCOMPARE(animation->endValue().toFloat(), float(5.0 / 60 * twoPi));
        }
        QVERIFY(found);
    }

    void minuteDialSnapsOnPress()
    {
        ShownClock shown;
        QWidget *dial = shown.clock.minuteDial();
        Pointer pointer(dial);
        const double r = dial->height() / 4.0;
        // A press at minute 17 snaps to 15, while the moves that follow pick single minutes, 18
        // and then 17. The release must not snap again, so 17 stays.
        pointer.press(dialPoint(dial, r, 17.0 / 60 * twoPi));
        QCOMPARE(shown.clock.time().minute(), 15);
        pointer.move(dialPoint(dial, r, 18.0 / 60 * twoPi));
        QCOMPARE(shown.clock.time().minute(), 18);
        pointer.move(dialPoint(dial, r, 17.0 / 60 * twoPi));
        QCOMPARE(shown.clock.time().minute(), 17);
        pointer.release(dialPoint(dial, r, 17.0 / 60 * twoPi));
        QCOMPARE(shown.clock.time().minute(), 17);
    }

    void hourRings_data()
    {
        QTest::addColumn<int>("ring");
        QTest::addColumn<int>("hour");
        // Both rows click in the 3 o'clock direction; the ring alone decides between 15 and 3.
        QTest::newRow("outer ring") << 0 << 15;
        QTest::newRow("inner ring") << 1 << 3;
    }
    void hourRings()
    {
        QFETCH(int, ring);
        QFETCH(int, hour);
        ShownClock shown;
        // The 20 minutes set here must survive the click on the hour dial.
        shown.clock.setTime(QTime(8, 20));
        QWidget *dial = shown.clock.hourDial();
        Pointer pointer(dial);
        pointer.click(dialPoint(dial, labelRadius(dial, ring), M_PI / 2));
        QCOMPARE(shown.clock.time(), QTime(hour, 20));
        // The centre lies inside every ring: nothing there.
        pointer.click(QPoint(dial->width() / 2, dial->height() / 2));
        QCOMPARE(shown.clock.time(), QTime(hour, 20));
    }

    void touchPicksToo()
    {
        ShownClock shown;
        QWidget *dial = shown.clock.minuteDial();
        Pointer finger(dial);
        finger.touchTap(dialPoint(dial, dial->height() / 4.0, 40.0 / 60 * twoPi));
        QCOMPARE(shown.clock.time().minute(), 40);
        QWidget *hours = shown.clock.hourDial();
        Pointer other(hours);
        // 9/12 of a turn on the outer ring is 21, and the minute picked by the first tap is kept.
        other.touchTap(dialPoint(hours, labelRadius(hours, 0), 9.0 / 12 * twoPi));
        QCOMPARE(shown.clock.time(), QTime(21, 40));
    }

    void readOnlyIgnoresThePointer()
    {
        ShownClock shown;
        shown.clock.setReadOnly(true);
        QWidget *dial = shown.clock.minuteDial();
        QSignalSpy changed(&shown.clock, &TQLClock::timeChanged);
        Pointer(dial).click(dialPoint(dial, dial->height() / 4.0, 20.0 / 60 * twoPi));
        QCOMPARE(changed.count(), 0);
        // Read-only blocks the pointer but not the program: setTime() still works.
        shown.clock.setTime(QTime(6, 30));
        QCOMPARE(shown.clock.time(), QTime(6, 30));
    }

    void unpaintedDialIgnoresThePointer()
    {
        TQLClock clock;
        clock.resize(420, 200);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 50), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The event goes straight to the dial because the clock must stay unshown. With no ring
        // widths learned yet, the press has to be ignored.
        QApplication::sendEvent(clock.minuteDial(), &press);
        QCOMPARE(clock.time(), QTime(0, 0));
    }

    void renders()
    {
        // Created before the clock, so warnings from construction, layout and painting are caught
        // too.
        MessageCapture guard(MessageCapture::Quiet);
        TQLClock clock;
        clock.resize(260, 130);
        clock.setTime(QTime(10, 10));
        QVERIFY(rendersSomething(&clock));
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_TQLClock)
#include "tst_tqlclock.moc"
