/*
 * Checks the Android window's side menu and back action, and the package messages of AndroidLayer,
 * with mouse events and direct calls. The menu's position is a single value, sideVal(), from 0 for
 * closed to 1 for open. A drag on the grip sets it directly; a release, a click on the shade or
 * the back action lets an animation carry it to one end. Tests therefore call settle() before they
 * read the final value.
 */
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <kel/kelutils.h>
#include <panor/androidlayer.h>
#include <panor/panorwindowandroid.h>

#include <widgets/tqlstackedwidget.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Upper limit in milliseconds; the waits that use it end as soon as their condition holds.
constexpr int AnimationWait = 3000;

// Mouse events on the grip, by global position (what the window measures).
void send(QWidget *target, QEvent::Type type, const QPoint &global)
{
    // The buttons still held after the event: none once the left button is released, the left one
    // during press and move.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The local position is worked out at sending time, because the grip moves along with the
    // menu.
    QMouseEvent e(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// The %1 is filled with true or false by backAction(). The stack starts on the second of its two
// pages, so there is a page to go back to.
const char *swipeForm = R"(<ui version="4.0"><widget class="QWidget" name="Form">
<layout class="QVBoxLayout" name="l"><item>
<widget class="TQLStackedWidget" name="swipe">
 <property name="swipeMoveToFirstPage"><bool>%1</bool></property>
 <property name="currentIndex"><number>1</number></property>
 <widget class="QWidget" name="p0"/><widget class="QWidget" name="p1"/>
</widget></item></layout></widget></ui>)";

}  // namespace

class tst_PanorWindowAndroid : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    // Shown at a fixed size on construction, so that menu and grip have their geometry before the
    // first event.
    struct Window : PanorWindowAndroid
    {
        Window()
        {
            resize(600, 400);
            show();
        }
        void settle()
        {
            // On a timeout this macro records the failure and returns from settle() alone; the
            // calling test runs on.
            QTRY_COMPARE_WITH_TIMEOUT(sideAnimation().state(), QAbstractAnimation::Stopped, AnimationWait);
        }
        // Worked out anew at each call, since the grip lies elsewhere once the menu is open.
        QPoint grip() const { return sideHandle()->mapToGlobal(sideHandle()->rect().center()); }
    };

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    void menuRepeatsTheTrayActions()
    {
        Window w;
        QStringList texts;
        for (QWidget *b : w.menuButtons())
            texts << static_cast<QPushButton *>(b)->text();
        // The tray menu's two separators get no button, so its six entries give four.
        QCOMPARE(texts, (QStringList{"Copy server link", "Disconnect", "About ...", "Exit"}));
        QVERIFY(!w.sideMenu()->isVisible());
        QVERIFY(!w.shade()->isVisible());
        QVERIFY(w.sideHandle()->isVisible());

        // The grip's press shows the buttons whose actions are visible now.
        send(w.sideHandle(), QEvent::MouseButtonPress, w.grip());
        // isHidden() reads the button's own flag, whereas isVisible() would also depend on the
        // menu around it being shown.
        QVERIFY(w.menuButtons().at(0)->isHidden());
        QVERIFY(!w.menuButtons().at(1)->isHidden());
        send(w.sideHandle(), QEvent::MouseButtonRelease, w.grip());
        w.settle();
    }

    void tapOpensAndCloses()
    {
        Window w;
        send(w.sideHandle(), QEvent::MouseButtonPress, w.grip());
        send(w.sideHandle(), QEvent::MouseButtonRelease, w.grip());
        w.settle();
        QCOMPARE(w.sideVal(), 1.0f);
        QVERIFY(w.sideMenu()->isVisible());
        QVERIFY(w.shade()->isVisible());
        // QRect::right() is the last column inside the rectangle, one less than x plus width,
        // hence the + 1.
        QCOMPARE(w.sideMenu()->geometry().right() + 1, int(w.width() * PanorWindowAndroid::MenuWidth));

        // A second tap, at the grip's new place, takes the menu back from 1 to 0.
        send(w.sideHandle(), QEvent::MouseButtonPress, w.grip());
        send(w.sideHandle(), QEvent::MouseButtonRelease, w.grip());
        w.settle();
        QCOMPARE(w.sideVal(), 0.0f);
        QVERIFY(!w.sideMenu()->isVisible());
        QVERIFY(!w.shade()->isVisible());
    }

    void dragFollowsTheFinger_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<float>("end");
        // The release decides by position: beyond half the menu's width it opens fully, short of
        // that it falls back to closed.
        QTest::newRow("past half") << 0.6 << 1.0f;
        QTest::newRow("short of half") << 0.3 << 0.0f;
    }
    void dragFollowsTheFinger()
    {
        QFETCH(double, share);
        Window w;
        const QPoint start = w.grip();
        // One pixel more than the platform's drag distance, so the first move counts as a drag and
        // not as part of a tap.
        const int step = QApplication::startDragDistance() + 1;
        send(w.sideHandle(), QEvent::MouseButtonPress, start);
        send(w.sideHandle(), QEvent::MouseMove, start + QPoint(step, 0));  // starts the drag
        const int travel = int(share * PanorWindowAndroid::MenuWidth * w.width());
        send(w.sideHandle(), QEvent::MouseMove, start + QPoint(step + travel, 0));
        // The menu follows the whole way from the press.
        const double expected = (step + travel) / (w.width() * PanorWindowAndroid::MenuWidth);
        // The pixels spent on starting the drag count as well, so the menu does not lag behind the
        // finger. The tolerance takes up rounding.
        QVERIFY2(qAbs(w.sideVal() - expected) < 0.01, qPrintable(QString::number(w.sideVal())));
        send(w.sideHandle(), QEvent::MouseButtonRelease, start + QPoint(step + travel, 0));
        w.settle();
        QTEST(w.sideVal(), "end");
    }

    void valuesAreClamped()
    {
        Window w;
        // Values outside the range are brought to the nearer end: 3 becomes 1 and -1 becomes 0.
        w._setSideVal(3);
        QCOMPARE(w.sideVal(), 1.0f);
        w._setSideVal(-1);
        QCOMPARE(w.sideVal(), 0.0f);
    }

    void shadeAndMenuRequestsClose()
    {
        Window w;
        w._setSideVal(1);
        // At a width of 600 this is x = 595, close to the edge opposite the menu.
        QTest::mouseClick(w.shade(), Qt::LeftButton, Qt::NoModifier, QPoint(w.width() - 5, 5));
        w.settle();
        QCOMPARE(w.sideVal(), 0.0f);

        w._setSideVal(1);
        // Emitted from outside to check that the window closes its own menu on this signal.
        emit w.hideMenuRequest();
        w.settle();
        QCOMPARE(w.sideVal(), 0.0f);
    }

    void backAction_data()
    {
        QTest::addColumn<bool>("swipeToFirst");
        QTest::addColumn<bool>("consumed");
        QTest::newRow("swipe stack") << true << true;
        QTest::newRow("plain stack") << false << false;
    }
    void backAction()
    {
        QFETCH(bool, swipeToFirst);
        // The window keeps its pages between runs; an earlier row's page
        // must not decide where this one starts.
        QFile::remove(KEL::userPath(KEL::UserConfig, "session"));
        Window w;
        w.receivedUI(QString::fromLatin1(swipeForm).arg(swipeToFirst ? "true" : "false").toUtf8());
        QVERIFY(w.currentForm());
        auto *swipe = w.currentForm()->findChild<TQLStackedWidget *>("swipe");
        QVERIFY(swipe);
        QCOMPARE(swipe->currentIndex(), 1);

        // An open menu is closed first.
        w._setSideVal(1);
        // Returns true because closing the menu used up the back action.
        QVERIFY(w.backTriggered());
        w.settle();
        QCOMPARE(w.sideVal(), 0.0f);

        // With the menu closed the form is asked: the swipe stack goes from page 1 to page 0 and
        // consumes the action, the plain one leaves it to the caller.
        QTEST(w.backTriggered(), "consumed");
        if (swipeToFirst) {
            QTRY_COMPARE_WITH_TIMEOUT(swipe->currentIndex(), 0, AnimationWait);
            // On the first page there is nothing left to go back to, so the action is not
            // consumed.
            QVERIFY(!w.backTriggered());
        }
        // The window fits itself to the screen once a form is there.
        QTRY_COMPARE(w.size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    }

    // Qt Test runs the slots in the order of their declaration, so new tests belong above this
    // one.
    void androidLayerPackages()
    {
        BoxAnswerer boxes;
        AndroidLayer *layer = AndroidLayer::instance();
        layer->status("Idle");
        QCOMPARE(layer->lastStatus(), QString("Idle"));

        // Forced: only informs, and the program goes on.
        QEventLoop loop;
        // Started by a timer so that the call happens inside the running loop, where an end of the
        // program would show.
        QTimer::singleShot(0, [layer] { layer->packageReady("/d/p.apk", true); });
        // The 7 marks an exit by this timer. Getting it back from exec() means that nothing else
        // ended the loop in the meantime.
        QTimer::singleShot(500, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 7);
        QCOMPARE(boxes.texts.value(0), QString("New package downloaded to\n\"/d/p.apk\""));

        // Not forced: asks for the installation and ends the program. (It
        // ends every loop from here on, so this stays the last check.)
        QTimer::singleShot(0, [layer] { layer->packageReady("/d/p.apk", false); });
        // A guard in case the program does not end: exec() would then return 7 after five seconds
        // instead of 0.
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);
        // The texts pile up over both calls, so the second box is at index 1. value() gives an
        // empty string if it is missing, which fails the comparison instead of reading past the
        // end.
        QCOMPARE(boxes.texts.value(1),
                 QString("New package downloaded to\n\"/d/p.apk\"\nPlease, install new package"));
    }
};

QTEST_MAIN(tst_PanorWindowAndroid)
#include "tst_panorwindowandroid.moc"
