/*
 * Tests a frame that holds a row of checkable buttons of which one at a time is checked. Each test
 * builds its own frame, so none depends on what another left behind. Apart from the test of the
 * empty frame they fill it with setButtons(), act through the frame's slots or a mouse click, and
 * then compare getters, button states and spied signals. Replaced buttons are deleted later, not
 * at once, so tests that count child buttons first flush the deferred deletions. The ID slots are
 * tested from a table whose columns are functions: one that acts and one that tells whether the
 * action took effect.
 */
#include <kel_touch_widgets/touchbuttframe.h>

#include <QBoxLayout>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(TouchButton::State)

namespace {

using FrameAction = std::function<void(TouchButtFrame &, int setId)>;
using FrameCheck = std::function<bool(TouchButtFrame &)>;

// Makes distinct captions: texts(3) gives B0, B1 and B2, and texts(0) an empty list.
QStringList texts(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("B%1").arg(i);
    return list;
}

// Reads the colour from the palette the button is painted with. This can differ from yesColor()
// and its siblings, which return the stored colours.
QColor shownColor(const TouchButton *button)
{
    return button->palette().brush(QPalette::Active, QPalette::Button).color();
}

}  // namespace

// The macro must stand outside the unnamed namespace, and it needs the alias: the comma in the
// function's signature would otherwise split the macro's argument in two. QFETCH relies on this to
// read the functions back from the table.
Q_DECLARE_METATYPE(FrameAction)
Q_DECLARE_METATYPE(FrameCheck)

class tst_TouchButtFrame : public QObject
{
    Q_OBJECT

private slots:
    void newFrameIsEmpty();
    void setButtonsMakesCheckedRow();
    void lineBreaksRoundTrip();
    void setButtonsKeepsCurrentIndex_data();
    void setButtonsKeepsCurrentIndex();
    void setButtonsReplacesEveryButton();
    void buttonsReplacedFromTheirOwnClick();
    void checkingAnotherUnchecksAndGrays();
    void clickReportsIndexThenId();
    void frameColoursShowAtNextChange();
    void setIdSlotsActOnlyOnTheirId_data();
    void setIdSlotsActOnlyOnTheirId();
    void badIndexesAreIgnored();
    void orientationTurnsTheRow();
};

// Pins the answers of a frame without buttons: -1 for the current index and for both ids, and a
// null pointer for button(0), so callers must check the pointer.
void tst_TouchButtFrame::newFrameIsEmpty()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    QCOMPARE(frame.buttonCount(), 0);
    QVERIFY(!frame.button(0));
    QCOMPARE(frame.currentButton(), -1);
    QCOMPARE(frame.clickID(), -1);
    QCOMPARE(frame.setID(), -1);
    QVERIFY(frame.buttons().isEmpty());
    QCOMPARE(frame.frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame.colorYes(), QColor(Qt::green));
    QCOMPARE(frame.colorNo(), QColor(Qt::red));
    QCOMPARE(frame.colorDown(), QColor(Qt::yellow));
}

void tst_TouchButtFrame::setButtonsMakesCheckedRow()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    // Both spies are attached before setButtons(), since checking the first button already emits.
    QSignalSpy toggled(&frame, &TouchButtFrame::toggled);
    QSignalSpy toggledId(&frame, &TouchButtFrame::toggledID);
    frame.setClickID(9);
    frame.setButtons({QStringLiteral("First"), QStringLiteral("Second")});
    QCOMPARE(frame.buttonCount(), 2);
    QCOMPARE(frame.button(0)->text(), QStringLiteral("First"));
    QCOMPARE(frame.button(1)->text(), QStringLiteral("Second"));
    // The frame gives each button its own index as click, yes and no id.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(frame.button(i)->clickID(), i);
        QCOMPARE(frame.button(i)->yesID(), i);
        QCOMPARE(frame.button(i)->noID(), i);
        QVERIFY(frame.button(i)->isCheckable());
        QVERIFY(frame.button(i)->autoExclusive());
    }
    QVERIFY(frame.button(0)->isChecked());
    QCOMPARE(frame.currentButton(), 0);
    // One signal only: nothing was checked before, so no button reports being unchecked.
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0), (QVariantList{0, true}));
    QCOMPARE(toggledId.count(), 1);
    // The arguments are the frame's click id, the button's index and the new checked state.
    QCOMPARE(toggledId.at(0), (QVariantList{9, 0, true}));
}

// In the list a line break is written as a backslash followed by n, which keeps each caption on
// one line. The button gets a real line break, and buttons() turns it back into the two
// characters.
void tst_TouchButtFrame::lineBreaksRoundTrip()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    const QStringList list{QStringLiteral("Hall\\nLight"), QStringLiteral("Off")};
    frame.setButtons(list);
    QCOMPARE(frame.button(0)->text(), QStringLiteral("Hall\nLight"));
    QCOMPARE(frame.buttons(), list);
    // setProperty() returns false for a property that is not declared, so this also proves that
    // "buttons" is one and converts the same way.
    QVERIFY(frame.setProperty("buttons", QStringList{QStringLiteral("a\\nb\\nc")}));
    QCOMPARE(frame.button(0)->text(), QStringLiteral("a\nb\nc"));
    QCOMPARE(frame.property("buttons").toStringList(), QStringList{QStringLiteral("a\\nb\\nc")});
}

void tst_TouchButtFrame::setButtonsKeepsCurrentIndex_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("expected");
    // Three buttons with index 2 current become four: index 2 still exists and stays current.
    QTest::newRow("index still there") << 3 << 2 << 4 << 2;
    // With two buttons left the valid indexes are 0 and 1, so index 2 falls back to 0.
    QTest::newRow("index gone") << 3 << 2 << 2 << 0;
    QTest::newRow("empty list") << 3 << 1 << 0 << -1;
    // The row starts with no buttons, where the current index can only be -1. The first button is
    // then checked by itself.
    QTest::newRow("from an empty frame") << 0 << -1 << 3 << 0;
}

void tst_TouchButtFrame::setButtonsKeepsCurrentIndex()
{
    QFETCH(int, before);
    QFETCH(int, current);
    QFETCH(int, after);
    QFETCH(int, expected);
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.setButtons(texts(before));
    frame.setCurrentButton(current);
    QCOMPARE(frame.currentButton(), current);
    frame.setButtons(texts(after));
    QCOMPARE(frame.buttonCount(), after);
    QCOMPARE(frame.currentButton(), expected);
    // currentButton() alone would not reveal a second checked button, so the checked ones are
    // counted: one, or none for an empty list.
    int checked = 0;
    for (int i = 0; i < after; ++i)
        checked += frame.button(i)->isChecked() ? 1 : 0;
    QCOMPARE(checked, after ? 1 : 0);
}

void tst_TouchButtFrame::setButtonsReplacesEveryButton()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    // Showing the frame first makes the test cover buttons that were shown, one that was hidden
    // and some that were added later.
    frame.show();
    frame.setButtons(texts(3));
    frame.hideButton(1);
    frame.setButtons(texts(5));  // two of them never shown
    frame.setButtons({QStringLiteral("Only")});
    QCOMPARE(frame.buttonCount(), 1);
    QCOMPARE(frame.buttons(), QStringList{QStringLiteral("Only")});
    // Posted deletions normally wait for the event loop, which does not run here, so they are
    // carried out by hand before the children are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Counts real child objects, which would expose an old button that buttonCount() no longer
    // knows about.
    QCOMPARE(frame.findChildren<TouchButton *>().size(), 1);
}

void tst_TouchButtFrame::buttonsReplacedFromTheirOwnClick()
{
    // A form may wire the frame's click to its own setButtons: the clicked
    // button is replaced while it is still emitting.
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.resize(200, 50);
    frame.show();
    frame.setButtons(texts(2));
    QSignalSpy toggled(&frame, &TouchButtFrame::toggled);
    // Runs inside the click of a button that this very call removes. That button must therefore
    // stay alive until its own signal handling has returned.
    connect(&frame, &TouchButtFrame::clicked, &frame, [&frame] { frame.setButtons(texts(3)); });
    // Not to be used after the click, since the button is then waiting to be deleted.
    TouchButton *old = frame.button(1);
    QTest::mouseClick(old, Qt::LeftButton);
    QCOMPARE(frame.buttonCount(), 3);
    QCOMPARE(frame.currentButton(), 1);
    // The old buttons report nothing once they are out of the frame.
    const QList<QVariantList> expected{{0, false}, {1, true}, {1, true}};
    // The click unchecks button 0 and checks button 1. The third entry comes from setButtons(),
    // which checks the new button at the kept index 1.
    QCOMPARE(toggled.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(toggled.at(i), expected.at(i));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The two old buttons are gone and the three new ones remain.
    QCOMPARE(frame.findChildren<TouchButton *>().size(), 3);
}

void tst_TouchButtFrame::checkingAnotherUnchecksAndGrays()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.setButtons(texts(3));
    // Button 0 is the checked one after setButtons(). Giving it the Yes state makes the change to
    // Gray visible when it loses the check.
    frame.setButtonYes(0);
    QSignalSpy toggled(&frame, &TouchButtFrame::toggled);
    frame.setCurrentButton(2);
    QCOMPARE(frame.currentButton(), 2);
    QCOMPARE(toggled.size(), 2);
    // The order counts: a listener hears that the old button was unchecked before it hears of the
    // new one.
    QCOMPARE(toggled.at(0), (QVariantList{0, false}));
    QCOMPARE(toggled.at(1), (QVariantList{2, true}));
    QCOMPARE(frame.button(0)->state(), TouchButton::Gray);
}

void tst_TouchButtFrame::clickReportsIndexThenId()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.resize(200, 50);
    frame.setButtons(texts(2));
    frame.setClickID(7);
    // One log shared by both signals records their order, which two separate spies could not show.
    QStringList log;
    connect(&frame, &TouchButtFrame::clicked,
            [&log](int index) { log << QStringLiteral("clicked %1").arg(index); });
    connect(&frame, &TouchButtFrame::clickedID,
            [&log](int id, int index) { log << QStringLiteral("clickedID %1 %2").arg(id).arg(index); });
    QTest::mouseClick(frame.button(1), Qt::LeftButton);
    QCOMPARE(log, (QStringList{QStringLiteral("clicked 1"), QStringLiteral("clickedID 7 1")}));
    log.clear();
    // The checked button clicked again stays checked and reports the click only.
    QSignalSpy toggled(&frame, &TouchButtFrame::toggled);
    QTest::mouseClick(frame.button(1), Qt::LeftButton);
    QCOMPARE(log, (QStringList{QStringLiteral("clicked 1"), QStringLiteral("clickedID 7 1")}));
    QVERIFY(frame.button(1)->isChecked());
    // An exclusive button cannot be unchecked by clicking it, so its checked state does not change
    // and toggled stays silent.
    QCOMPARE(toggled.size(), 0);
}

void tst_TouchButtFrame::frameColoursShowAtNextChange()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.setButtons(texts(2));
    // Without this the palette would move to the new colour gradually and the comparison right
    // after the change would fail.
    frame.button(0)->setAnimated(false);
    frame.setButtonYes(0);
    QCOMPARE(shownColor(frame.button(0)), QColor(Qt::green));
    // The new colour reaches the buttons' stored values at once, as button 1 shows, while the
    // colour painted on button 0 stays green.
    frame.setProperty("colorYes", QColor(Qt::cyan));
    QCOMPARE(frame.button(1)->yesColor(), QColor(Qt::cyan));
    QCOMPARE(shownColor(frame.button(0)), QColor(Qt::green));
    // Setting the state it already has is enough to bring the stored colour to the screen.
    frame.setButtonYes(0);
    QCOMPARE(shownColor(frame.button(0)), QColor(Qt::cyan));
    frame.setColorDown(Qt::magenta);
    frame.setColorNo(Qt::darkRed);
    frame.setColorGray(Qt::lightGray);
    QCOMPARE(frame.button(1)->downColor(), QColor(Qt::magenta));
    QCOMPARE(frame.button(1)->noColor(), QColor(Qt::darkRed));
    QCOMPARE(frame.button(1)->grayColor(), QColor(Qt::lightGray));
    // New buttons take the frame's colours.
    frame.setButtons(texts(3));
    QCOMPARE(frame.button(2)->yesColor(), QColor(Qt::cyan));
}

// Each row pairs a slot call with a check that is false on a fresh frame of three gray buttons
// with button 0 current. Otherwise a slot that did nothing would pass.
void tst_TouchButtFrame::setIdSlotsActOnlyOnTheirId_data()
{
    QTest::addColumn<FrameAction>("action");
    QTest::addColumn<FrameCheck>("acted");

    // The lambdas capture by value because the test runs them after this function has returned.
    auto state = [](int index, TouchButton::State s) {
        return FrameCheck([=](TouchButtFrame &f) { return f.button(index)->state() == s; });
    };
    // For a frame without buttons the loop finds no mismatch and the answer is true, so the test
    // has to create buttons first.
    auto all = [](TouchButton::State s) {
        return FrameCheck([=](TouchButtFrame &f) {
            for (int i = 0; i < f.buttonCount(); ++i) {
                if (f.button(i)->state() != s)
                    return false;
            }
            return true;
        });
    };
    QTest::newRow("setAllButtonsYesID")
        << FrameAction([](TouchButtFrame &f, int id) { f.setAllButtonsYesID(id); }) << all(TouchButton::Yes);
    QTest::newRow("setAllButtonsNoID")
        << FrameAction([](TouchButtFrame &f, int id) { f.setAllButtonsNoID(id); }) << all(TouchButton::No);
    QTest::newRow("setAllButtonsStateID")
        << FrameAction([](TouchButtFrame &f, int id) { f.setAllButtonsStateID(id, TouchButton::No); })
        << all(TouchButton::No);
    QTest::newRow("setButtonYesID") << FrameAction([](TouchButtFrame &f, int id) { f.setButtonYesID(id, 1); })
                                    << state(1, TouchButton::Yes);
    QTest::newRow("setButtonNoID") << FrameAction([](TouchButtFrame &f, int id) { f.setButtonNoID(id, 2); })
                                   << state(2, TouchButton::No);
    QTest::newRow("setButtonStateID")
        << FrameAction([](TouchButtFrame &f, int id) { f.setButtonStateID(id, 0, TouchButton::Yes); })
        << state(0, TouchButton::Yes);
    // Watches the current index instead of a state: it is 0 at the start and 2 after the slot has
    // acted.
    QTest::newRow("setButtonCheckedID")
        << FrameAction([](TouchButtFrame &f, int id) { f.setButtonCheckedID(id, 2); })
        << FrameCheck([](TouchButtFrame &f) { return f.currentButton() == 2; });
    QTest::newRow("hideButtonID") << FrameAction([](TouchButtFrame &f, int id) { f.hideButtonID(id, 1); })
                                  << FrameCheck([](TouchButtFrame &f) { return f.button(1)->isHidden(); });
    QTest::newRow("disableButtonID") << FrameAction([](TouchButtFrame &f, int id) {
        f.disableButtonID(id, 1);
    }) << FrameCheck([](TouchButtFrame &f) { return !f.button(1)->isEnabled(); });
    QTest::newRow("disableID") << FrameAction([](TouchButtFrame &f, int id) { f.disableID(id); })
                               << FrameCheck([](TouchButtFrame &f) { return !f.isEnabled(); });
}

void tst_TouchButtFrame::setIdSlotsActOnlyOnTheirId()
{
    QFETCH(FrameAction, action);
    QFETCH(FrameCheck, acted);
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.setButtons(texts(3));
    // A child that was not shown yet also reports isHidden(), which would make the hideButtonID
    // row look done before its slot ran.
    frame.show();
    frame.setSetID(3);
    // Id 4 belongs to someone else, and -1 is the value of an id that was not set. Neither may act
    // on a frame with id 3.
    action(frame, 4);
    action(frame, -1);
    QVERIFY(!acted(frame));
    action(frame, 3);
    QVERIFY(acted(frame));
}

void tst_TouchButtFrame::badIndexesAreIgnored()
{
    TouchButtFrame frame(nullptr, Qt::Horizontal);
    frame.setButtons(texts(2));
    frame.setCurrentButton(1);
    // With two buttons the valid indexes are 0 and 1, so 2 is the first one past the end.
    frame.setCurrentButton(2);
    frame.setCurrentButton(-1);
    QCOMPARE(frame.currentButton(), 1);
    frame.setButtonYes(-1);
    frame.setButtonNo(5);
    frame.hideButton(2);
    frame.disableButton(-3);
    // Both buttons are still gray, so a bad index was not bent to the nearest valid one.
    QCOMPARE(frame.button(0)->state(), TouchButton::Gray);
    QCOMPARE(frame.button(1)->state(), TouchButton::Gray);
    QVERIFY(!frame.button(2));
    QVERIFY(!frame.button(-1));
}

void tst_TouchButtFrame::orientationTurnsTheRow()
{
    TouchButtFrame frame(nullptr, Qt::Vertical);
    QCOMPARE(frame.orientation(), Qt::Vertical);
    frame.setButtons(texts(2));
    frame.resize(200, 200);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // In a vertical frame the buttons share their x; after the turn they share their y.
    QCOMPARE(frame.button(0)->x(), frame.button(1)->x());
    QVERIFY(frame.setProperty("orientation", QVariant::fromValue(Qt::Horizontal)));
    QCOMPARE(frame.orientation(), Qt::Horizontal);
    // The layout moves the buttons from the event loop, so the new order is waited for. Once it
    // holds, y can be compared directly.
    QTRY_VERIFY(frame.button(0)->x() < frame.button(1)->x());
    QCOMPARE(frame.button(0)->y(), frame.button(1)->y());
}

QTEST_MAIN(tst_TouchButtFrame)
#include "tst_touchbuttframe.moc"
