/*
 * Checks the busy indicator: its step counter runs between start() and stop(), its size hint
 * follows the icon size, and it paints with and without an icon, even at zero size.
 */
#include <widgets/busyicon.h>

#include "pointertools.h"
#include <common/messagecapture.h>
#include <kel/keldisplay.h>

#include <QSignalSpy>
#include <QTest>

class tst_BusyIcon : public QObject
{
    Q_OBJECT

private slots:
    void startStop()
    {
        BusyIcon icon;
        QVERIFY(!icon.isRunning());
        icon.start();
        QVERIFY(icon.isRunning());
        QTRY_VERIFY(icon.step() >= 2);
        icon.start();  // again: the count restarts
        // The event loop has not run since start(), so the counter cannot have moved on from 0.
        QCOMPARE(icon.step(), 0);
        icon.stop();
        QVERIFY(!icon.isRunning());
        const int step = icon.step();
        QTest::qWait(60);
        QCOMPARE(icon.step(), step);
    }

    void sizeFollowsTheIconSize()
    {
        BusyIcon icon;
        QCOMPARE(icon.iconSize(), 5.0);
        QCOMPARE(icon.sizeHint(), preferredIconSize(5, &icon));
        // Set by name, as Designer does. This returns true only for a declared property, so the
        // declaration is tested too.
        QVERIFY(icon.setProperty("iconSize", 2.0));
        QCOMPARE(icon.sizeHint(), preferredIconSize(2, &icon));
    }

    void renders()
    {
        // Installed before the first painting, so the final check covers the grab at zero size as
        // well.
        MessageCapture guard(MessageCapture::Quiet);
        BusyIcon icon;
        icon.resize(64, 64);
        QVERIFY(rendersSomething(&icon));  // the arc alone
        QVERIFY(icon.setProperty("icon", QIcon(":/icons/timer.png")));
        QVERIFY(!icon.icon().isNull());
        QVERIFY(rendersSomething(&icon));
        icon.start();  // the arc turns: later steps paint too
        QTRY_VERIFY(icon.step() >= 10);
        QVERIFY(rendersSomething(&icon));
        icon.resize(0, 0);
        icon.grab();
        QCOMPARE(guard.warnings(), QStringList());
    }
};

QTEST_MAIN(tst_BusyIcon)
#include "tst_busyicon.moc"
