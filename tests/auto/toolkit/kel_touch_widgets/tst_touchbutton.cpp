/*
 * Tests a single button that carries a state, the colours that go with it, and ids that decide
 * which slot calls it obeys. Most checks switch the animation off, so that a colour can be read
 * right after the action; the fade test shortens the animation and waits instead. Slots with an id
 * compare it with either the yes id or the no id, and a table of functions runs them with matching
 * and foreign ids. Blinks and delayed clicks happen in the event loop, so those tests first check
 * that nothing has happened yet and then wait.
 */
#include <kel_touch_widgets/touchbutton.h>

#include <QMetaEnum>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(TouchButton::State)

namespace {

using ButtonAction = std::function<void(TouchButton &, int id)>;

// Reads the colour from the palette used for painting, as a cross-check on what the button reports
// as currentColor().
QColor shownColor(const TouchButton &button)
{
    return button.palette().brush(QPalette::Active, QPalette::Button).color();
}

// Records the colour shown right after each timer event, which is when a
// blink flashes.
class FlashProbe : public TouchButton
{
public:
    using TouchButton::TouchButton;
    // One entry for each timer event the button receives, so the size also tells how many there
    // were.
    QList<QColor> flashes;

protected:
    void timerEvent(QTimerEvent *event) override
    {
        // The base class goes first: it sets the flash colour that the next line records.
        TouchButton::timerEvent(event);
        flashes << currentColor();
    }
};

}  // namespace

// Has to stand outside the unnamed namespace. The alias keeps the comma of the signature away from
// the macro, which would read it as a second argument.
Q_DECLARE_METATYPE(ButtonAction)

class tst_TouchButton : public QObject
{
    Q_OBJECT

private slots:
    void stateEnumIsRegistered();
    void defaultIdsAnswerMinusOne();
    void idSlotsActOnlyOnTheirId_data();
    void idSlotsActOnlyOnTheirId();
    void sameStateTwiceSignalsOnce();
    void disableGraysAndEnableKeepsGray();
    void invalidStateChangesNothing();
    void buttonMadeWithIdTagsEverySignal();
    void uncheckingGraysWithAutoGray_data();
    void uncheckingGraysWithAutoGray();
    void unanimatedColoursApplyAtOnce_data();
    void unanimatedColoursApplyAtOnce();
    void pressAndReleaseFadeBackToState();
    void storedColourShowsAtNextChange();
    void setColorIsWhereFadesEnd();
    void blinkFlashesOnceAfterDelay_data();
    void blinkFlashesOnceAfterDelay();
    void delayedClickRunsFromEventLoop();
};

// Pins the numbers behind the names as well as the count, so reordering the enum or adding a state
// fails here.
void tst_TouchButton::stateEnumIsRegistered()
{
    const QMetaEnum states = QMetaEnum::fromType<TouchButton::State>();
    QCOMPARE(states.keyCount(), 3);
    QCOMPARE(states.keyToValue("Gray"), 0);
    QCOMPARE(states.keyToValue("Yes"), 1);
    QCOMPARE(states.keyToValue("No"), 2);
    TouchButton button(nullptr);
    // The state is given as text. Qt can turn it into a value only because the enum is known to
    // the meta-object system.
    QVERIFY(button.setProperty("state", QStringLiteral("No")));
    QCOMPARE(button.state(), TouchButton::No);
}

void tst_TouchButton::defaultIdsAnswerMinusOne()
{
    TouchButton button(nullptr);
    QCOMPARE(button.clickID(), -1);
    QCOMPARE(button.yesID(), -1);
    QCOMPARE(button.noID(), -1);
    QCOMPARE(button.state(), TouchButton::Gray);
    QCOMPARE(button.blinkDelay(), 500);
    QCOMPARE(button.animationDuration(), 350);
    QCOMPARE(button.animationCurve(), QEasingCurve::OutSine);
    QVERIFY(button.animated());
    QVERIFY(button.autoGray());
    // -1 is compared like any other id. A button whose ids were not set therefore obeys a call
    // with -1.
    button.setStateYesID(-1);
    QCOMPARE(button.state(), TouchButton::Yes);
    button.setStateNoID(-1);
    QCOMPARE(button.state(), TouchButton::No);
}

void tst_TouchButton::idSlotsActOnlyOnTheirId_data()
{
    QTest::addColumn<ButtonAction>("action");
    // Tells which of the button's two ids the slot has to match: the no id if true, the yes id if
    // false.
    QTest::addColumn<bool>("comparesNoId");
    QTest::addColumn<TouchButton::State>("start");
    QTest::addColumn<TouchButton::State>("expected");
    QTest::addColumn<bool>("expectEnabled");

    using S = TouchButton::State;
    // Taking the action as a ButtonAction turns the bare lambda into the type that QFETCH asks
    // for. The last argument is needed just by the row that disables the button.
    auto row = [](const char *name, ButtonAction action, bool noId, S start, S expected,
                  bool enabled = true) {
        QTest::newRow(name) << action << noId << start << expected << enabled;
    };
    row(
        "setStateID", [](TouchButton &b, int id) { b.setStateID(id, TouchButton::No); }, false, S::Gray,
        S::No);
    // The start state differs from the expected one in every row, here Yes and Gray, so a slot
    // that does nothing cannot pass.
    row(
        "setStateGrayID", [](TouchButton &b, int id) { b.setStateGrayID(id); }, false, S::Yes, S::Gray);
    row(
        "setStateYesID", [](TouchButton &b, int id) { b.setStateYesID(id); }, false, S::Gray, S::Yes);
    row(
        "setStateYesOrNoID yes", [](TouchButton &b, int id) { b.setStateYesOrNoID(id, true); }, false,
        S::Gray, S::Yes);
    row(
        "setStateYesOrNoID no", [](TouchButton &b, int id) { b.setStateYesOrNoID(id, false); }, false,
        S::Gray, S::No);
    row(
        "setStateYesOrGrayID", [](TouchButton &b, int id) { b.setStateYesOrGrayID(id, false); }, false, S::No,
        S::Gray);
    // Disabling also takes the state back to Gray, hence the two expectations.
    row(
        "disableID", [](TouchButton &b, int id) { b.disableID(id); }, false, S::Yes, S::Gray, false);
    // From here on the slots compare the no id.
    row(
        "setStateNoID", [](TouchButton &b, int id) { b.setStateNoID(id); }, true, S::Gray, S::No);
    row(
        "setStateNoOrYesID no", [](TouchButton &b, int id) { b.setStateNoOrYesID(id, true); }, true, S::Gray,
        S::No);
    // The flag reads the other way round in the no-or-yes slots: true gives No and false gives
    // Yes.
    row(
        "setStateNoOrYesID yes", [](TouchButton &b, int id) { b.setStateNoOrYesID(id, false); }, true,
        S::Gray, S::Yes);
    row(
        "setStateNoOrGrayID", [](TouchButton &b, int id) { b.setStateNoOrGrayID(id, false); }, true, S::Yes,
        S::Gray);
}

void tst_TouchButton::idSlotsActOnlyOnTheirId()
{
    QFETCH(ButtonAction, action);
    QFETCH(bool, comparesNoId);
    QFETCH(TouchButton::State, start);
    QFETCH(TouchButton::State, expected);
    QFETCH(bool, expectEnabled);

    TouchButton button(nullptr);
    button.setAnimated(false);
    button.setYesID(3);
    button.setNoID(4);
    // The foreign id is the button's other id, not just some number. A slot that compared the
    // wrong one of the two would act on it and fail.
    const int own = comparesNoId ? 4 : 3;
    const int other = comparesNoId ? 3 : 4;

    button.setState(start);
    action(button, other);
    QCOMPARE(button.state(), start);
    QVERIFY(button.isEnabled());
    // 99 matches neither id.
    action(button, 99);
    QCOMPARE(button.state(), start);

    // Comes last, since the checks before it rely on the state still being the start state.
    action(button, own);
    QCOMPARE(button.state(), expected);
    QCOMPARE(button.isEnabled(), expectEnabled);
}

void tst_TouchButton::sameStateTwiceSignalsOnce()
{
    TouchButton button(nullptr);
    QSignalSpy changed(&button, &TouchButton::stateChanged);
    button.setStateYes();
    button.setStateYes();
    // The second call finds the state already set and emits nothing.
    QCOMPARE(changed.count(), 1);
    // The signal carries the new state first and the old one second.
    QCOMPARE(changed.at(0).at(0).value<TouchButton::State>(), TouchButton::Yes);
    QCOMPARE(changed.at(0).at(1).value<TouchButton::State>(), TouchButton::Gray);
}

void tst_TouchButton::disableGraysAndEnableKeepsGray()
{
    TouchButton button(nullptr);
    button.setStateYes();
    QSignalSpy changed(&button, &TouchButton::stateChanged);
    button.disable();
    // disable() on a Yes button reports one change, from Yes to Gray.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<TouchButton::State>(), TouchButton::Gray);
    QCOMPARE(changed.at(0).at(1).value<TouchButton::State>(), TouchButton::Yes);
    QVERIFY(!button.isEnabled());
    button.enable();
    QVERIFY(button.isEnabled());
    // The Yes from before is not brought back: enabling leaves the button gray until someone sets
    // a state.
    QCOMPARE(button.state(), TouchButton::Gray);
}

void tst_TouchButton::invalidStateChangesNothing()
{
    TouchButton button(nullptr);
    button.setAnimated(false);
    button.setStateYes();
    QSignalSpy changed(&button, &TouchButton::stateChanged);
    // The enum ends at 2, so 7 names no state. The button has to ignore it without a signal or a
    // change of colour.
    button.setState(static_cast<TouchButton::State>(7));
    QCOMPARE(button.state(), TouchButton::Yes);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(shownColor(button), QColor(Qt::green));
}

void tst_TouchButton::buttonMadeWithIdTagsEverySignal()
{
    // This constructor takes one id and uses it for the click, yes and no id alike, so every
    // signal below carries 5.
    TouchButton button(5, QStringLiteral("x"));
    QCOMPARE(button.text(), QStringLiteral("x"));
    QCOMPARE(button.clickID(), 5);
    QCOMPARE(button.yesID(), 5);
    QCOMPARE(button.noID(), 5);
    QVERIFY(!button.parent());
    // Without this the click would not toggle the button and toggledID would stay silent.
    button.setCheckable(true);
    button.resize(40, 40);

    QSignalSpy clicked(&button, &TouchButton::clickedID);
    QSignalSpy pressed(&button, &TouchButton::pressedID);
    QSignalSpy released(&button, &TouchButton::releasedID);
    QSignalSpy toggled(&button, &TouchButton::toggledID);
    QSignalSpy stateChanged(&button, &TouchButton::stateChangedID);

    QTest::mouseClick(&button, Qt::LeftButton);
    button.setStateYesID(5);
    button.setStateNoID(5);

    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).toInt(), 5);
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toInt(), 5);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), 5);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toInt(), 5);
    QCOMPARE(toggled.at(0).at(1).toBool(), true);
    // Both changes come from the two ID slots: the click toggles the button but leaves its state
    // alone.
    QCOMPARE(stateChanged.count(), 2);
    // The arguments are the id, the new state and the old state. The second change goes from Yes
    // to No.
    QCOMPARE(stateChanged.at(1).at(0).toInt(), 5);
    QCOMPARE(stateChanged.at(1).at(1).value<TouchButton::State>(), TouchButton::No);
    QCOMPARE(stateChanged.at(1).at(2).value<TouchButton::State>(), TouchButton::Yes);
}

void tst_TouchButton::uncheckingGraysWithAutoGray_data()
{
    QTest::addColumn<bool>("autoGray");
    QTest::addColumn<TouchButton::State>("afterUncheck");
    QTest::newRow("auto gray") << true << TouchButton::Gray;
    // Without auto gray the check mark and the state are independent, and Yes survives the
    // unchecking.
    QTest::newRow("no auto gray") << false << TouchButton::Yes;
}

void tst_TouchButton::uncheckingGraysWithAutoGray()
{
    QFETCH(bool, autoGray);
    QFETCH(TouchButton::State, afterUncheck);
    TouchButton button(nullptr);
    button.setCheckable(true);
    button.setAutoGray(autoGray);
    button.setStateYes();
    // Must be set before the button is unchecked, which is the moment it takes effect.
    button.setChecked(true);
    // Checking the button leaves the state alone, so the change below is due to the unchecking.
    QCOMPARE(button.state(), TouchButton::Yes);
    button.setChecked(false);
    QCOMPARE(button.state(), afterUncheck);
}

// Each row ends with the colour that must be on screen as soon as the action returns, with no
// event loop in between.
void tst_TouchButton::unanimatedColoursApplyAtOnce_data()
{
    QTest::addColumn<ButtonAction>("action");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("yes") << ButtonAction([](TouchButton &b, int) { b.setStateYes(); }) << QColor(Qt::green);
    QTest::newRow("no") << ButtonAction([](TouchButton &b, int) { b.setStateNoOrYes(true); })
                        << QColor(Qt::red);
    // Goes through No first. A new button is gray already, and this way the way back from red is
    // tested.
    QTest::newRow("gray") << ButtonAction([](TouchButton &b, int) {
        b.setStateNo();
        b.setStateGray();
    }) << QColor(Qt::darkGray);
    QTest::newRow("press") << ButtonAction([](TouchButton &b, int) { QTest::mousePress(&b, Qt::LeftButton); })
                           << QColor(Qt::yellow);
    // The click passes through the down colour, and the release has to restore the red of the No
    // state.
    QTest::newRow("release") << ButtonAction([](TouchButton &b, int) {
        b.setStateNo();
        QTest::mouseClick(&b, Qt::LeftButton);
    }) << QColor(Qt::red);
    QTest::newRow("set colour") << ButtonAction([](TouchButton &b, int) { b.setColor(Qt::blue); })
                                << QColor(Qt::blue);
}

void tst_TouchButton::unanimatedColoursApplyAtOnce()
{
    QFETCH(ButtonAction, action);
    QFETCH(QColor, expected);
    TouchButton button(nullptr);
    // Gives the simulated mouse a real area to hit, since it aims at the middle of the widget.
    button.resize(40, 40);
    button.setAnimated(false);
    // Set before the action because a stored colour shows only at the next change.
    button.setGrayColor(Qt::darkGray);
    // None of the rows uses the id, so 0 is just a filler for the shared function type.
    action(button, 0);
    QCOMPARE(shownColor(button), expected);
    QCOMPARE(button.currentColor(), expected);
}

void tst_TouchButton::pressAndReleaseFadeBackToState()
{
    TouchButton button(nullptr);
    button.resize(40, 40);
    // Long enough for a real fade, short enough for the waits below.
    button.setAnimationDuration(40);
    button.setStateNo();
    // Waits until the fade started by setStateNo() has ended, so the colours read later come from
    // the press and release alone.
    QTRY_COMPARE(button.currentColor(), QColor(Qt::red));
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // The release cuts the press's fade short at the down colour.
    QCOMPARE(button.currentColor(), QColor(Qt::yellow));
    // After the jump to the down colour the button fades back to the red of its state.
    QTRY_COMPARE(button.currentColor(), QColor(Qt::red));
    QCOMPARE(shownColor(button), QColor(Qt::red));
}

void tst_TouchButton::storedColourShowsAtNextChange()
{
    TouchButton button(nullptr);
    button.setAnimated(false);
    button.setStateYes();
    button.setYesColor(Qt::blue);
    QCOMPARE(shownColor(button), QColor(Qt::green));
    // The state is already Yes, so stateChanged stays silent, yet the colour is applied again and
    // turns blue.
    button.setStateYes();
    QCOMPARE(shownColor(button), QColor(Qt::blue));
}

void tst_TouchButton::setColorIsWhereFadesEnd()
{
    TouchButton button(nullptr);
    button.resize(40, 40);
    button.setAnimated(false);
    button.setStateYes();
    // Changes the colour the button rests at, not its state. After a press and release it returns
    // to blue, not to the green of Yes.
    button.setColor(Qt::blue);
    QCOMPARE(button.state(), TouchButton::Yes);
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(shownColor(button), QColor(Qt::yellow));
    QTest::mouseRelease(&button, Qt::LeftButton);
    QCOMPARE(shownColor(button), QColor(Qt::blue));
    // Changes the colour on screen directly.
    button.setCurrentColor(Qt::white);
    QCOMPARE(shownColor(button), QColor(Qt::white));
}

void tst_TouchButton::blinkFlashesOnceAfterDelay_data()
{
    QTest::addColumn<int>("delay");
    // A delay of 0 still means later: the flash may not happen inside the call.
    QTest::newRow("next pass of the event loop") << 0;
    QTest::newRow("after a delay") << 60;
}

void tst_TouchButton::blinkFlashesOnceAfterDelay()
{
    QFETCH(int, delay);
    FlashProbe button(nullptr);
    // A long fade keeps the flash colour visible right after the flash.
    button.setAnimationDuration(60000);
    button.setBlinkDelay(delay);
    button.blinkYes();
    // A second request before the first has flashed replaces it, so one flash is expected and it
    // is red, not green.
    button.blinkNo();
    // Holds for both delays, because the timer cannot fire before the event loop runs.
    QCOMPARE(button.flashes.size(), 0);
    QTRY_COMPARE(button.flashes.size(), 1);
    QCOMPARE(button.flashes.at(0), QColor(Qt::red));

    // A timer left behind by the replaced request would flash before this.
    button.blinkYesOrNo(true);
    QTRY_COMPARE(button.flashes.size(), 2);
    // Green shows that the new request made the second flash and not the old one.
    QCOMPARE(button.flashes.at(1), QColor(Qt::green));
}

void tst_TouchButton::delayedClickRunsFromEventLoop()
{
    TouchButton button(nullptr);
    // The id given to delayedClickID() is compared with this one, although the call ends in a
    // click.
    button.setYesID(2);
    QSignalSpy clicked(&button, &TouchButton::clickedID);
    // Id 1 does not match and is dropped. Of the two calls one click remains.
    button.delayedClickID(1);
    button.delayedClickID(2);
    QCOMPARE(clicked.count(), 0);
    QTRY_COMPARE(clicked.count(), 1);

    // Made checkable only now, so the click above could not toggle the button and delayedToggle()
    // starts from unchecked.
    button.setCheckable(true);
    QSignalSpy toggled(&button, &TouchButton::toggledID);
    button.delayedToggle();
    // The toggle too waits for the event loop.
    QVERIFY(!button.isChecked());
    QTRY_VERIFY(button.isChecked());
    QCOMPARE(toggled.count(), 1);
}

QTEST_MAIN(tst_TouchButton)
#include "tst_touchbutton.moc"
