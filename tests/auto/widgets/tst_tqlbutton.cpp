/*
 * Checks a three-state button: how its Gray, Yes and No states, its ids, its colours and its
 * signals act together. Calls that carry an id are tried with matching and foreign ids, so one
 * call can be sent to many buttons and change just the addressed ones. State calls end in a colour
 * written to the widget's palette, at once or by a fade, so tests that compare colours directly
 * switch animation off first or wait with the QTRY macros. Every test keeps its widgets as locals
 * and shares nothing with the others; the _data slots supply the rows that QFETCH reads.
 */
#include <widgets/tqlbutton.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using ButtonCall = std::function<void(TQLButton *)>;
// Needed so that QVariant can hold the callable, which is how addColumn stores it and QFETCH gets
// it back. It must stay at global scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(ButtonCall)

namespace {

// Reads the palette itself instead of asking currentColor(), so a test sees the colour that
// painting would use in the given group.
QColor buttonColor(const TQLButton &button, QPalette::ColorGroup group = QPalette::Active)
{
    return button.palette().color(group, QPalette::Button);
}

}  // namespace

class tst_TQLButton : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        TQLButton button;
        QCOMPARE(button.state(), TQLButton::Gray);
        QCOMPARE(button.clickID(), -1);
        QCOMPARE(button.yesID(), -1);
        QCOMPARE(button.noID(), -1);
        // Compared with a fresh widget's palette rather than a fixed colour, because the default
        // depends on the style and platform the tests run on.
        QCOMPARE(button.currentColor(), QWidget().palette().color(QPalette::Button));
        QCOMPARE(button.grayColor(), button.currentColor());
        QCOMPARE(button.downColor(), QColor(Qt::yellow));
        QCOMPARE(button.yesColor(), QColor(Qt::green));
        QCOMPARE(button.noColor(), QColor(Qt::red));
        QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(!button.isCheckable());
        QVERIFY(button.command().isEmpty());

        // The id given to the constructor fills the click, yes and no ids together, whereas a
        // default button leaves the three at -1.
        TQLButton row(7, "Open");
        QCOMPARE(row.clickID(), 7);
        QCOMPARE(row.yesID(), 7);
        QCOMPARE(row.noID(), 7);
        QCOMPARE(row.text(), QStringLiteral("Open"));
        QVERIFY(!row.parent());
    }

    void stateSignalsOnRealChangesOnly()
    {
        TQLButton button;
        button.setClickID(4);
        QStringList order;
        // Both signals write into one list, so the comparison below covers their relative order as
        // well as their arguments. The arguments are the new state, then the previous one.
        connect(&button, &TQLButton::stateChanged, this, [&](TQLButton::State s, TQLButton::State p) {
            order << QStringLiteral("state %1 %2").arg(s).arg(p);
        });
        connect(&button, &TQLButton::stateChangedID, this,
                [&](int id, TQLButton::State s, TQLButton::State p) {
                    order << QStringLiteral("stateID %1 %2 %3").arg(id).arg(s).arg(p);
                });
        button.setStateYes();
        button.setStateYes();
        // Going from Gray (0) to Yes (1) gives "state 1 0" and then "stateID 4 1 0" with the click
        // id. The repeated setStateYes() adds nothing, since the state was already Yes.
        QCOMPARE(order, QStringList({"state 1 0", "stateID 4 1 0"}));
        // A value outside the three states is dropped: the button stays Yes and the list keeps its
        // two entries.
        button.setState(TQLButton::State(3));
        QCOMPARE(button.state(), TQLButton::Yes);
        QCOMPARE(order.size(), 2);
        // setProperty() returns true just for a declared property that accepted the value, so this
        // also proves that an integer is converted to the enum.
        QVERIFY(button.setProperty("state", 2));
        QCOMPARE(button.state(), TQLButton::No);
    }

    // Each row gives a start state, one call and the state it must lead to. Where a row expects a
    // change, or a fallback to Gray, the start state differs from the result, so a call that did
    // nothing would fail.
    void stateSlots_data()
    {
        QTest::addColumn<TQLButton::State>("start");
        QTest::addColumn<ButtonCall>("call");
        QTest::addColumn<TQLButton::State>("expected");
        using S = TQLButton;
        // The button's yesID is 3; its noID is 5 unless a row says otherwise.
        QTest::newRow("setStateYesID match")
            << S::Gray << ButtonCall([](S *b) { b->setStateYesID(3); }) << S::Yes;
        // The plain form ignores a foreign id: 4 is not the yesID 3, so the state is left as it
        // was. The forms ending in OrGray or OrNo turn such a mismatch into that other state.
        QTest::newRow("setStateYesID mismatch")
            << S::Gray << ButtonCall([](S *b) { b->setStateYesID(4); }) << S::Gray;
        QTest::newRow("setStateYesIDOrGray mismatch")
            << S::Yes << ButtonCall([](S *b) { b->setStateYesIDOrGray(4); }) << S::Gray;
        QTest::newRow("setStateYesIDOrNo match")
            << S::Gray << ButtonCall([](S *b) { b->setStateYesIDOrNo(3); }) << S::Yes;
        QTest::newRow("setStateYesIDOrNo mismatch")
            << S::Gray << ButtonCall([](S *b) { b->setStateYesIDOrNo(0); }) << S::No;
        // The id passed is the yesID, 3. With noID at -1 nothing matches, which shows that the
        // call does not fall back to comparing with yesID.
        QTest::newRow("setStateNoID with noID -1") << S::Gray << ButtonCall([](S *b) {
            b->setNoID(-1);
            b->setStateNoID(3);
        }) << S::Gray;
        QTest::newRow("setStateNoID match")
            << S::Gray << ButtonCall([](S *b) { b->setStateNoID(5); }) << S::No;
        // 3 is the yesID but not the noID 5, so this counts as a mismatch and takes the
        // alternative, Yes.
        QTest::newRow("setStateNoIDOrYes mismatch")
            << S::Gray << ButtonCall([](S *b) { b->setStateNoIDOrYes(3); }) << S::Yes;
        QTest::newRow("setStateNoIDOrGray match")
            << S::Yes << ButtonCall([](S *b) { b->setStateNoIDOrGray(5); }) << S::No;
        QTest::newRow("setStateNoIDOrGray mismatch")
            << S::Yes << ButtonCall([](S *b) { b->setStateNoIDOrGray(6); }) << S::Gray;
        QTest::newRow("setStateID match")
            << S::Gray << ButtonCall([](S *b) { b->setStateID(3, S::No); }) << S::No;
        // setStateID() compares with yesID even when the requested state is No. The id 5 equals
        // noID, yet the button stays Gray.
        QTest::newRow("setStateID filtered by yesID")
            << S::Gray << ButtonCall([](S *b) { b->setStateID(5, S::No); }) << S::Gray;
        QTest::newRow("setStateGrayID match")
            << S::Yes << ButtonCall([](S *b) { b->setStateGrayID(3); }) << S::Gray;
        // The flag chooses between the two states in the method's name: true takes the first,
        // false the second. Here id 3 matches and false gives No.
        QTest::newRow("setStateYesOrNoID")
            << S::Gray << ButtonCall([](S *b) { b->setStateYesOrNoID(3, false); }) << S::No;
        // The id is tested before the flag counts. 5 is not the yesID, so the state stays No
        // although the flag is true.
        QTest::newRow("setStateYesOrGrayID mismatch")
            << S::No << ButtonCall([](S *b) { b->setStateYesOrGrayID(5, true); }) << S::No;
        // The forms that begin with No filter by noID instead. 5 matches, and false selects the
        // second name, Yes.
        QTest::newRow("setStateNoOrYesID")
            << S::Gray << ButtonCall([](S *b) { b->setStateNoOrYesID(5, false); }) << S::Yes;
        QTest::newRow("setStateNoOrGrayID")
            << S::Yes << ButtonCall([](S *b) { b->setStateNoOrGrayID(5, true); }) << S::No;
        QTest::newRow("setStateYesOrGray")
            << S::Yes << ButtonCall([](S *b) { b->setStateYesOrGray(false); }) << S::Gray;
        QTest::newRow("setStateNoOrYes")
            << S::Gray << ButtonCall([](S *b) { b->setStateNoOrYes(false); }) << S::Yes;
        QTest::newRow("setStateNoOrGray")
            << S::Gray << ButtonCall([](S *b) { b->setStateNoOrGray(true); }) << S::No;
        // Disabling also resets the state to Gray, while enabling, two rows further down, leaves
        // the state alone. A caller that wants the old state back has to set it again.
        QTest::newRow("disable") << S::Yes << ButtonCall([](S *b) { b->disable(); }) << S::Gray;
        QTest::newRow("disableID mismatch") << S::Yes << ButtonCall([](S *b) { b->disableID(5); }) << S::Yes;
        QTest::newRow("enable keeps the state") << S::No << ButtonCall([](S *b) { b->enable(); }) << S::No;
        // Lookup by name works just for slots and invokable methods, so this row fails if the
        // method stops being one or its signature changes.
        QTest::newRow("by name from a script") << S::Gray << ButtonCall([](S *b) {
            QMetaObject::invokeMethod(b, "setStateYesIDOrGray", Q_ARG(int, 3));
        }) << S::Yes;
    }
    void stateSlots()
    {
        QFETCH(TQLButton::State, start);
        QFETCH(ButtonCall, call);
        TQLButton button;
        // Without this the colour would still be fading when it is compared right after the call.
        button.setAnimated(false);
        button.setYesID(3);
        button.setNoID(5);
        // setState() takes no id and is not filtered, so the start state is reached whatever ids
        // were set above.
        button.setState(start);
        call(&button);
        QTEST(button.state(), "expected");
        // Works out the colour from the state just verified, so each row also checks that state
        // and colour agree.
        const QColor expected = button.state() == TQLButton::Yes  ? button.yesColor()
                                : button.state() == TQLButton::No ? button.noColor()
                                                                  : button.grayColor();
        QCOMPARE(button.currentColor(), expected);
    }

    void oneCallAddressesAGroup()
    {
        QList<TQLButton *> group;
        for (int id = 1; id <= 5; ++id) {
            group << new TQLButton(id, QString::number(id));
            // Starting from No makes both outcomes visible: button 3 has to turn Yes, and the
            // other four have to turn Gray rather than keep No.
            group.last()->setStateNo();
        }
        for (TQLButton *button : group)
            button->setStateYesIDOrGray(3);
        QList<TQLButton::State> states;
        for (TQLButton *button : group)
            states << button->state();
        QCOMPARE(states, QList<TQLButton::State>({TQLButton::Gray, TQLButton::Gray, TQLButton::Yes,
                                                  TQLButton::Gray, TQLButton::Gray}));
        // The buttons have no parent, so nothing else deletes them.
        qDeleteAll(group);
    }

    void disableAndEnable()
    {
        TQLButton button;
        button.setYesID(2);
        button.setStateYes();
        // The id is compared with yesID, so 2 matches: the button is disabled and drops from Yes
        // to Gray. enableID(1) below is a mismatch and leaves it disabled.
        button.disableID(2);
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.state(), TQLButton::Gray);
        button.enableID(1);
        QVERIFY(!button.isEnabled());
        button.enableID(2);
        QVERIFY(button.isEnabled());
    }

    void colourIsTheButtonRoleInEveryGroup()
    {
        TQLButton button;
        button.setAnimated(false);
        button.setStateYes();
        // The colour has to be written to the three groups; otherwise the button would change
        // colour when its window loses focus or when it is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(buttonColor(button, group), QColor(Qt::green));
        // A new colour for the present state shows with the next state call.
        button.setYesColor(Qt::blue);
        QCOMPARE(buttonColor(button), QColor(Qt::green));
        // The state is already Yes, so this is no state change, but the call still applies the
        // stored colour. A repeated call therefore must not return before it has set the colour.
        button.setStateYes();
        QCOMPARE(buttonColor(button), QColor(Qt::blue));
        // setColor() paints over the state colour without touching the state, which is still Yes
        // afterwards.
        button.setColor(Qt::magenta);
        QCOMPARE(buttonColor(button), QColor(Qt::magenta));
        QCOMPARE(button.state(), TQLButton::Yes);
        QVERIFY(button.setProperty("h__currentColor", QColor(Qt::cyan)));
        QCOMPARE(buttonColor(button), QColor(Qt::cyan));
    }

    void stateColourFades()
    {
        TQLButton button;
        button.setAnimationDuration(100);
        button.setStateNo();
        // The fade has just begun, so the colour cannot have reached red yet. The wait below
        // allows 2000 ms for a 100 ms fade, which leaves room for a slow machine.
        QVERIFY(button.currentColor() != button.noColor());
        QTRY_COMPARE_WITH_TIMEOUT(button.currentColor(), QColor(Qt::red), 2000);
        QCOMPARE(button.animationCurve(), QEasingCurve::OutSine);
        button.setAnimationCurve(QEasingCurve::Linear);
        QCOMPARE(button.property("animationCurve").toInt(), int(QEasingCurve::Linear));
    }

    void autoGrayOnToggleOff_data()
    {
        QTest::addColumn<bool>("autoGray");
        QTest::addColumn<TQLButton::State>("expected");
        QTest::newRow("auto gray") << true << TQLButton::Gray;
        QTest::newRow("keeps state") << false << TQLButton::Yes;
    }
    void autoGrayOnToggleOff()
    {
        QFETCH(bool, autoGray);
        TQLButton button;
        button.setCheckable(true);
        button.setAutoGray(autoGray);
        button.setClickID(9);
        button.setChecked(true);
        button.setStateYes();
        // Starts as No, a value neither row expects, so the test fails if the signal never
        // arrives.
        TQLButton::State whenSignalled = TQLButton::No;
        QList<QVariantList> toggled;
        // Connected after the button was checked, so the list records the switch to off and not
        // the earlier switch to on. The state is read inside the handler, because with auto gray
        // it must be Gray by the time listeners run.
        connect(&button, &TQLButton::toggledID, this, [&](int id, bool on) {
            whenSignalled = button.state();
            toggled << QVariantList{id, on};
        });
        button.setChecked(false);
        QCOMPARE(toggled, QList<QVariantList>({{9, false}}));
        QTEST(whenSignalled, "expected");
        QTEST(button.state(), "expected");
    }

    void pointerSignalsAndColours()
    {
        TQLButton button;
        button.resize(80, 60);
        button.setAnimated(false);
        button.setClickID(11);
        button.setStateYes();
        QStringList order;
        // A failed QCOMPARE in here returns from the lambda alone, but QTest still records the
        // failure for the test.
        connect(&button, &TQLButton::pressedID, this, [&](int id) {
            order << QStringLiteral("pressedID %1").arg(id);
            QCOMPARE(button.currentColor(), QColor(Qt::yellow));
        });
        connect(&button, &TQLButton::releasedID, this,
                [&](int id) { order << QStringLiteral("releasedID %1").arg(id); });
        connect(&button, &TQLButton::clickedID, this,
                [&](int id) { order << QStringLiteral("clickedID %1").arg(id); });
        // Connected after construction: the button's own clickedID comes first.
        connect(&button, &QAbstractButton::clicked, this, [&] { order << "clicked"; });
        QTest::mouseClick(&button, Qt::LeftButton);
        // QAbstractButton emits released before clicked, but releasedID is expected after both
        // click signals. Handlers that rely on this order would break if releasedID were tied
        // directly to the base signal.
        QCOMPARE(order, QStringList({"pressedID 11", "clickedID 11", "clicked", "releasedID 11"}));
        QCOMPARE(button.currentColor(), QColor(Qt::green));
    }

    void releaseShowsTheDownColourAndFadesBack()
    {
        TQLButton button;
        button.resize(80, 60);
        button.setReleaseDuration(200);
        button.setStateNo();
        // The fade to red has to finish first; otherwise the check after the release could pass on
        // a colour left over from that fade.
        QTRY_COMPARE(button.currentColor(), QColor(Qt::red));
        QTest::mousePress(&button, Qt::LeftButton);
        QTest::mouseRelease(&button, Qt::LeftButton);
        // Press and release follow each other without a pause, so the down colour has to stay in
        // view beyond the release and then fade back to red.
        QVERIFY(button.currentColor() != QColor(Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(button.currentColor(), QColor(Qt::red), 3000);
    }

    void delayedClickComesFromTheEventLoop()
    {
        TQLButton button;
        button.setYesID(2);
        QSignalSpy clicked(&button, &TQLButton::clickedID);
        QSignalSpy pressed(&button, &TQLButton::pressedID);
        QSignalSpy released(&button, &TQLButton::releasedID);
        const QColor before = button.currentColor();
        // 1 is not the yesID 2, so this call is ignored, and the single click counted below comes
        // from delayedClick(). delayedToggleID(2) further down does match.
        button.delayedClickID(1);
        button.delayedClick();
        // Nothing is emitted inside the call itself; the click arrives once wait() lets the event
        // loop run.
        QCOMPARE(clicked.count(), 0);
        QVERIFY(clicked.wait(1000));
        QCOMPARE(clicked.count(), 1);
        // A delayed click reports clickedID without imitating a press: no pressedID, no releasedID
        // and no change of colour.
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(released.count(), 0);
        QCOMPARE(button.currentColor(), before);

        button.setCheckable(true);
        button.delayedToggleID(2);
        QVERIFY(!button.isChecked());
        QTRY_VERIFY(button.isChecked());
    }

    void secondBlinkReplacesTheFirst()
    {
        TQLButton button;
        button.setAnimationDuration(60000);  // the flash stays in view
        const QColor gray = button.currentColor();
        button.blinkYes();
        QElapsedTimer sinceSecond;
        // Started before blinkNo(), so the measured time cannot come out shorter than the real
        // delay of the second blink.
        sinceSecond.start();
        button.blinkNo();
        QList<QColor> seen;
        // The comma expression stores the colour at each poll before testing it, so a green flash
        // from the first blink would end up in the list.
        QTRY_VERIFY_WITH_TIMEOUT((seen << button.currentColor(), button.currentColor() != gray), 3000);
        // 500 * 95 / 100 is 475 ms. An earlier flash would mean that the second blink had
        // inherited the timer of the first.
        QVERIFY(sinceSecond.elapsed() >= 500 * 95 / 100);  // coarse timers may fire 5 % early
        QVERIFY(!seen.contains(QColor(Qt::green)));
        // Bounds instead of exact red, because the fade back to gray may already have moved the
        // colour slightly.
        QVERIFY(button.currentColor().red() > 240);
        QVERIFY(button.currentColor().green() < 128);
    }

    void blinkWithoutAnimationShowsNoFlash()
    {
        TQLButton button;
        button.setAnimated(false);
        button.setBlinkDelay(10);
        button.setStateYes();
        button.blinkNo();
        // 50 ms is well past the 10 ms blink delay, so the blink is over and the button must show
        // the green of its Yes state.
        QTest::qWait(50);
        QCOMPARE(button.currentColor(), QColor(Qt::green));
    }

    void buttonVisible()
    {
        QWidget form;
        auto *button = new TQLButton(&form);
        auto *designed = new TQLButton(&form);
        // In design mode setButtonVisible(false) is just remembered: the property reads false
        // while the widget stays on the form, where it can still be selected.
        designed->designMode = true;
        form.show();
        QVERIFY(button->buttonVisible());
        button->setButtonVisible(false);
        // isHidden() tells whether this widget itself was hidden, so the result does not depend on
        // the state of the form.
        QVERIFY(button->isHidden());
        QVERIFY(!button->buttonVisible());

        designed->setButtonVisible(false);
        QVERIFY(!designed->isHidden());
        QVERIFY(!designed->property("buttonVisible").toBool());
    }

    void parseCommand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("args");
        // Empty parentheses give one empty argument, whereas text without parentheses, as in "a.b"
        // below, gives no arguments at all.
        QTest::newRow("no arguments") << "a.b()"
                                      << "a"
                                      << "b" << QStringList{""};
        QTest::newRow("untrimmed arguments") << "a.b(1, 2.5)"
                                             << "a"
                                             << "b" << QStringList{"1", " 2.5"};
        // The first two parts of the path are taken as object and command; the third, b, is
        // dropped.
        QTest::newRow("deeper path") << "r.a.b(1)"
                                     << "r"
                                     << "a" << QStringList{"1"};
        // Without a dot the object and command outputs are not written, so the test's "-" markers
        // survive, but the argument is still collected.
        QTest::newRow("no object") << "b(1)"
                                   << "-"
                                   << "-" << QStringList{"1"};
        QTest::newRow("no parenthesis") << "a.b"
                                        << "a"
                                        << "b" << QStringList();
        // A parenthesis ahead of the dot does not start an argument list: it stays part of the
        // object name, "(1)".
        QTest::newRow("parenthesis first") << "(1).a"
                                           << "(1)"
                                           << "a" << QStringList();
        QTest::newRow("decimal comma splits") << " x.set(1,5) "
                                              << "x"
                                              << "set" << QStringList{"1", "5"};
        // Quotes do not protect a comma. "a,b" in quotes falls into two arguments, each keeping
        // its one quote character.
        QTest::newRow("string with comma") << "t.say(\"a,b\")"
                                           << "t"
                                           << "say" << QStringList{"\"a", "b\""};
    }
    void parseCommand()
    {
        QFETCH(QString, text);
        QString object = "-";
        QString command = "-";
        // The list is appended to, not cleared.
        QVector<QVariant> values{QVariant("kept")};
        TQLButton::parseCommand(text, &object, &command, &values);
        QTEST(object, "object");
        QTEST(command, "command");
        QCOMPARE(values.first(), QVariant("kept"));
        QStringList got;
        // Starts at 1 to skip the "kept" entry. The arguments are expected as strings, so 2.5 is
        // not turned into a number by the parser.
        for (int i = 1; i < values.size(); ++i) {
            QCOMPARE(values.at(i).userType(), int(QMetaType::QString));
            got << values.at(i).toString();
        }
        QTEST(got, "args");
        // Each output pointer may be null. There is no result to compare; the call has to return
        // without touching them.
        TQLButton::parseCommand(text, nullptr, nullptr, nullptr);
    }

    void commandAndPainting()
    {
        TQLButton button;
        button.setIcon(QIcon(":/icons/connected.png"));
        button.setIconSize(QSize(100, 100));
        button.setText("Lamp");
        button.setCommand("Hall.Lamp.on()");
        QCOMPARE(button.property("command").toString(), QStringLiteral("Hall.Lamp.on()"));
        button.designMode = true;
        button.setButtonVisible(false);
        button.resize(60, 60);
        // A large icon shrinks into the button; painting every style works.
        for (auto style : {Qt::ToolButtonTextUnderIcon, Qt::ToolButtonTextBesideIcon, Qt::ToolButtonIconOnly,
                           Qt::ToolButtonTextOnly, Qt::ToolButtonFollowStyle}) {
            button.setToolButtonStyle(style);
            // grab() runs the paint code without the button being shown, and here with its visible
            // property off in design mode.
            QVERIFY(!button.grab().isNull());
        }
        button.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // A plain tool button with the same icon, sizes, text and style serves as the reference,
        // so the difference is just what TQLButton adds: a tenth of 16 is 1.6, expected as 2 in
        // each direction.
        QToolButton plain;
        plain.setIcon(button.icon());
        plain.setIconSize(button.iconSize());
        plain.setText(button.text());
        plain.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // The icon is 16 pixels: the hint grows by a tenth of it.
        QCOMPARE(button.sizeHint(), plain.sizeHint() + QSize(2, 2));
    }
};

// Creates the QApplication that widgets need before any test runs. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_TQLButton)
#include "tst_tqlbutton.moc"
