/*
 * Checks the timer widget, a widget that emits tick and tickID instead of drawing on a panel.
 * Running and ticking are separate states: a disabled timer keeps running but emits nothing. The
 * ID slots carry a number and act only on timers whose set ID matches, so one signal can address a
 * group. Most tests use intervals of a few milliseconds and wait in the event loop, without which
 * no tick arrives.
 */
#include <widgets/qtimerwidget.h>

#include "pointertools.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class tst_QTimerWidget : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        QTimerWidget timer;
        QCOMPARE(timer.emitID(), -1);
        QCOMPARE(timer.setID(), -1);
        QCOMPARE(timer.interval(), 1000);
        QVERIFY(!timer.isRunning());
        QVERIFY(timer.isTicking());
        QCOMPARE(timer.sizeHint(), QSize(32, 32));
    }

    void startOnceTicksOnceAndStops()
    {
        QTimerWidget timer;
        timer.setInterval(10);
        timer.setEmitID(6);
        QStringList order;
        // Both signals write to one list, which shows their order: tick comes before tickID, and
        // tickID carries the emit ID.
        connect(&timer, &QTimerWidget::tick, this, [&] { order << "tick"; });
        connect(&timer, &QTimerWidget::tickID, this,
                [&](int id) { order << QStringLiteral("tickID %1").arg(id); });
        QSignalSpy ticks(&timer, &QTimerWidget::tick);
        timer.startOnce();
        QVERIFY(timer.isSingleShot());
        QVERIFY(ticks.wait(2000));
        QCOMPARE(order, QStringList({"tick", "tickID 6"}));
        QVERIFY(!timer.isRunning());
    }

    void periodicTicks()
    {
        QTimerWidget timer;
        timer.setInterval(5);
        QSignalSpy ticks(&timer, &QTimerWidget::tickID);
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 3000);
        QVERIFY(timer.isRunning());
        timer.stop();
        QVERIFY(!timer.isRunning());
        const int count = ticks.count();
        // Six intervals long, so a timer that was still running would have been noticed.
        QTest::qWait(30);
        QCOMPARE(ticks.count(), count);
    }

    void disabledTimerRunsSilently()
    {
        QTimerWidget timer;
        timer.setInterval(5);
        QSignalSpy ticks(&timer, &QTimerWidget::tick);
        timer.start();
        timer.disable();
        // Eight intervals pass without a signal, while the timer still counts as running.
        QTest::qWait(40);
        QVERIFY(timer.isRunning());
        QCOMPARE(ticks.count(), 0);
        // A single shot still ends.
        timer.startOnce();
        // Waits for the state and not for a signal, since a disabled timer ends its single shot
        // without emitting one.
        QTRY_VERIFY_WITH_TIMEOUT(!timer.isRunning(), 3000);
        QCOMPARE(ticks.count(), 0);
        // The enabled slots by name switch ticking, not the widget.
        QVERIFY(QMetaObject::invokeMethod(&timer, "setEnabled", Q_ARG(bool, true)));
        QVERIFY(timer.isTicking());
        QVERIFY(QMetaObject::invokeMethod(&timer, "setDisabled", Q_ARG(bool, true)));
        QVERIFY(!timer.isTicking());
        QVERIFY(timer.isEnabled());
    }

    void idSlotsAddressManyTimers()
    {
        QTimerWidget group[3];
        // The timers get the set IDs 1, 2 and 3, one more than their index in the array.
        for (int i = 0; i < 3; ++i)
            group[i].setSetID(i + 1);
        // The call goes to all three timers, and only group[1], with ID 2, starts.
        for (QTimerWidget &timer : group)
            QMetaObject::invokeMethod(&timer, "startID", Q_ARG(int, 2));
        QVERIFY(!group[0].isRunning());
        QVERIFY(group[1].isRunning());
        QVERIFY(!group[2].isRunning());
        // Each timer receives all five calls and picks out its own: ID 1 is disabled, ID 2 is
        // disabled and stopped, and ID 3 gets the interval 250 and a single shot.
        for (QTimerWidget &timer : group) {
            timer.setIntervalID(3, 250);
            timer.disableID(1);
            timer.setEnabledID(2, false);
            timer.startOnceID(3);
            timer.stopID(2);
        }
        QCOMPARE(group[2].interval(), 250);
        QCOMPARE(group[0].interval(), 1000);
        QVERIFY(!group[0].isTicking());
        QVERIFY(!group[1].isTicking());
        QVERIFY(group[2].isTicking());
        QVERIFY(group[2].isRunning() && group[2].isSingleShot());
        QVERIFY(!group[1].isRunning());
        group[0].enableID(1);
        QVERIFY(group[0].isTicking());
        group[0].setDisabledID(1, true);
        QVERIFY(!group[0].isTicking());
    }

    void aReceiverMayRestartTheSingleShot()
    {
        QTimerWidget timer;
        timer.setInterval(5);
        int ticks = 0;
        connect(&timer, &QTimerWidget::tick, this, [&] {
            // The first and second tick start the timer again from inside the signal, the third
            // does not. A widget that stopped itself after emitting would cancel the restart, and
            // the count would stay at 1.
            if (++ticks < 3)
                timer.startOnce();
        });
        timer.startOnce();
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, 3000);
        QTRY_VERIFY(!timer.isRunning());
    }

    void hiddenOnPanels()
    {
        QWidget panel;
        auto *layout = new QVBoxLayout(&panel);
        auto *timer = new QTimerWidget;
        layout->addWidget(new QLabel("Panel"));
        // Adding it to the layout makes it a child of the panel, which would normally show it
        // together with the panel.
        layout->addWidget(timer);
        QVERIFY(showAt(&panel, QSize(200, 100)));
        QVERIFY(!timer->isVisible());
        // The Designer shows it with its picture.
        QTimerWidget designed;
        // Mode and picture are set by hand here, before the widget is shown. In Designer the
        // plug-in collection supplies both.
        designed.designMode = true;
        designed.picture = QImage(":/icons/timer.png");
        QVERIFY(!designed.picture.isNull());
        QVERIFY(showAt(&designed, QSize(32, 32)));
        QVERIFY(designed.isVisible());
        QVERIFY(rendersSomething(&designed));
    }
};

QTEST_MAIN(tst_QTimerWidget)
#include "tst_qtimerwidget.moc"
