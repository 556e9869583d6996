// The product's panel widgets in a loaded form: created by class name with
// their form properties, mirrored between two copies of the form through
// property diffs and widget events, and rendered together.

#include <common/testfiles.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/busyicon.h>
#include <widgets/qtimerwidget.h>
#include <widgets/tqlbutton.h>
#include <widgets/tqlclock.h>
#include <widgets/tqllight.h>
#include <widgets/tqlscrollarea.h>
#include <widgets/tqlslider.h>
#include <widgets/tqlstackedwidget.h>
#include <widgets/tqlswitch.h>
#include <widgets/tqltabwidget.h>
#include <widgets/tqlthermometer.h>
#include <widgets/tqlwidgets.h>

#include <QFile>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

namespace {

QByteArray roomForm()
{
    return TestFiles::readFixture(TestFiles::dataFile(QStringLiteral("panelwidgets.ui")));
}

// One copy of the room form with its mirror, as the server or a panel holds
// it.
struct Copy
{
    // The order counts: the form is loaded, the spinner is put in its slot, and the mirror is
    // assigned last, when the widget tree is complete and the loader still exists.
    Copy()
    {
        TQLUiLoader loader;
        top.reset(loader.load(roomForm()));
        // A QVERIFY would merely return from this constructor and let the test go on with a null
        // form, so a failed load ends the whole run.
        if (!top)
            qFatal("the room form did not load");
        // The spinner is not a class forms create by name; it is placed in
        // its slot by hand.
        auto *busy = new BusyIcon;
        busy->setIcon(QIcon(":/icons/timer.png"));
        // Adding the spinner to the layout makes it a child of the slot widget, so the form
        // deletes it.
        top->findChild<QWidget *>("busyPlace")->layout()->addWidget(busy);
        busy->start();
        sync.assign(&loader, false);
    }
    // Without a template argument any QObject of that name is found, which lets the data-driven
    // tests work through properties alone. The result is null when the name is missing or the
    // object is not of class W.
    template <class W = QObject>
    W *find(const char *name) const
    {
        return top->findChild<W *>(QLatin1String(name));
    }
    // Members are destroyed in reverse order, so the mirror goes before the widgets it refers to.
    // Keep this one first.
    QScopedPointer<QWidget> top;
    TQUISync sync;
};

// Collects the mirrored property values object by object, without names. Two results can be
// compared because both copies come from the same form and list their objects and properties in
// the same order.
QList<QVariantList> state(const Copy &copy)
{
    QList<QVariantList> values;
    for (QObject *object : copy.sync.objectList()) {
        QVariantList list;
        for (const auto &pair : copy.sync.makeObjectProperties(object).second)
            list << pair.second;
        values << list;
    }
    return values;
}

}  // namespace

// Each test builds its own copies of the form, so changes to widgets do not reach the next test.
// The class registration in initTestCase is the one step they share.
class tst_PanelWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests; the loader can create the panel classes by name only after they
    // are registered.
    void initTestCase() { TQLWidgets::registerClasses(); }
    void formCreatesTheWidgetsWithTheirProperties()
    {
        Copy room;
        QVERIFY(room.find<TQLButton>("hallLight"));
        // lampTapReachesTheServer relies on this starting level of 60.
        QCOMPARE(room.find<TQLLight>("lamp")->level(), 60.0);
        QCOMPARE(room.find<TQLLight>("ledLamp")->iconType(), TQLLight::LED);
        QVERIFY(room.find<TQLLight>("ledLamp")->isOn());
        QCOMPARE(room.find<TQLClock>("wakeUp")->time(), QTime(7, 35));
        auto *blinds = room.find<TQLSlider>("blinds");
        QCOMPARE(blinds->value(), 20.0);
        QCOMPARE(blinds->precision(), 0.5);
        QCOMPARE(blinds->caption(), QStringLiteral("Blinds 20.0"));
        QVERIFY(room.find<TQLSwitch>("fan")->isChecked());
        QCOMPARE(room.find<TQLThermometer>("temperature")->value(), 23.0);
        auto *floors = room.find<TQLTabWidget>("floors");
        QCOMPARE(floors->count(), 3);
        QCOMPARE(floors->emitID(), 3);
        auto *scenes = room.find<TQLStackedWidget>("scenes");
        QCOMPARE(scenes->count(), 2);
        // Written with QBoxLayout's scope, as older forms have it.
        QCOMPARE(scenes->swipeDirection(), TQLStackedWidget::TopToBottom);
        QVERIFY(room.find<TQLScrollArea>("log")->widget());
        QCOMPARE(room.find<QTimerWidget>("poll")->setID(), 2);
        // The window has to be on screen before the last check: in a window not yet shown every
        // child reports itself invisible, and the check would prove nothing about the timer
        // widget.
        room.top->show();
        QVERIFY(QTest::qWaitForWindowExposed(room.top.data()));
        QVERIFY(!room.find<QTimerWidget>("poll")->isVisible());
    }

    void mirroredPropertiesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        // Names each row after its object and property, such as "lamp.level", so a failure tells
        // at once which property did not travel.
        auto row = [](const char *object, const char *property, const QVariant &value) {
            QTest::addRow("%s.%s", object, property) << QByteArray(object) << QByteArray(property) << value;
        };
        row("lamp", "enabled", false);
        row("lamp", "readOnly", true);
        row("lamp", "binary", true);
        row("lamp", "level", 35.0);
        row("lamp", "fillColor", QColor(Qt::cyan));
        row("lamp", "backColor", QColor(Qt::darkBlue));
        row("lamp", "angleShift", 45.0);
        row("lamp", "barSize", 12.0);
        row("lamp", "clickThreshold", 40.0);
        row("lamp", "onLevel", 80.0);
        row("wakeUp", "readOnly", true);
        row("wakeUp", "time", QTime(22, 15));
        row("blinds", "value", -12.5);
        row("blinds", "minimum", -20.0);
        row("blinds", "maximum", 500.0);
        row("blinds", "precision", 0.25);
        row("blinds", "readOnly", true);
        row("blinds", "showMinMax", false);
        row("blinds", "showDecInc", false);
        row("blinds", "titleInsideBar", true);
        // Enum properties are given as int, which setProperty converts to the enum type.
        row("blinds", "barStyle", int(TQLSlider::MaxToValue));
        row("blinds", "titleSize", 0.8);
        row("fan", "checked", false);
        row("fan", "readOnly", true);
        row("fan", "invertedAppearance", true);
        row("fan", "orientation", int(Qt::Vertical));
        row("fan", "switchStyle", int(TQLSwitch::Center));
        row("fan", "fillColor", QColor(Qt::green));
        row("fan", "backColor", QColor(Qt::gray));
        row("temperature", "readOnly", true);
        row("temperature", "value", -7.0);
        row("temperature", "minimum", -10.0);
        row("temperature", "maximum", 10.0);
        row("temperature", "gradMinimum", -30.0);
        row("temperature", "gradMaximum", 70.0);
    }
    void mirroredPropertiesRoundTrip()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        Copy server;
        Copy panel;
        QObject *source = server.find(object);
        QObject *target = panel.find(object);
        QVERIFY(source && target);
        const QVariant before = source->property(property);
        // setProperty returns false for a name the class does not declare, so a misspelt row fails
        // here.
        QVERIFY(source->setProperty(property, value));
        // A value equal to the one in the form would leave nothing to send, and the comparison
        // below would pass without testing the mirror. The lamp's level, for example, goes from 60
        // to 35.
        QVERIFY2(source->property(property) != before, "the row must change the property");
        // The argument false asks for the changes, while wholeStateRoundTrips uses true for the
        // full state.
        panel.sync.applyDiff(server.sync.buildDiff(false));
        // Compared with the source and not with the row's value, because the stored property may
        // have another type, as with the enums given as int.
        QCOMPARE(target->property(property), source->property(property));
        // Also catches side effects: if setting one property moves another, the panel has to end
        // up with both.
        QCOMPARE(state(panel), state(server));
    }

    void wholeStateRoundTrips()
    {
        Copy server;
        Copy panel;
        // The limits are raised before the values: the maximum is already 1000 when 700 is set,
        // and the thermometer's gradMaximum is 100 when it gets 85.
        server.find<TQLSlider>("blinds")->setMaximum(1000);
        server.find<TQLSlider>("blinds")->setValue(700);
        server.find<TQLThermometer>("temperature")->setGradMaximum(100);
        server.find<TQLThermometer>("temperature")->setValue(85);
        server.find<TQLLight>("lamp")->setLevel(20);
        server.find<TQLClock>("wakeUp")->setTime(QTime(6, 5));
        server.find<TQLSwitch>("fan")->setOff();
        server.find<TQLButton>("hallLight")->setStateNo();
        // Taken before the full diff is built, so that one is tested after a diff of the changes
        // has already been made.
        const QByteArray diff = server.sync.buildDiff(false);
        // A panel that joins later gets the same through the full diff.
        Copy late;
        panel.sync.applyDiff(diff);
        late.sync.applyDiff(server.sync.buildDiff(true));
        QCOMPARE(state(panel), state(server));
        QCOMPARE(state(late), state(server));
        // Equal states alone could mean that nothing was changed on either side; these literal
        // values show that the changes really arrived.
        QCOMPARE(panel.find<TQLSlider>("blinds")->value(), 700.0);
        QCOMPARE(late.find<TQLThermometer>("temperature")->value(), 85.0);
    }

    void operatorActionsReachTheServer_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        // Each value differs from what the form sets, such as 20 for the slider and 60 for the
        // lamp, so the server cannot pass without receiving the event.
        QTest::newRow("slider") << QByteArray("blinds") << QByteArray("value") << QVariant(-3.5);
        QTest::newRow("lamp") << QByteArray("lamp") << QByteArray("level") << QVariant(15.0);
        QTest::newRow("clock") << QByteArray("wakeUp") << QByteArray("time") << QVariant(QTime(9, 45));
        QTest::newRow("thermometer") << QByteArray("temperature") << QByteArray("value") << QVariant(31.0);
        QTest::newRow("switch") << QByteArray("fan") << QByteArray("checked") << QVariant(false);
    }
    void operatorActionsReachTheServer()
    {
        QFETCH(QByteArray, object);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        Copy server;
        Copy panel;
        // Connected in one direction, panel to server. No diff is built in this test, so the event
        // is the sole way the value can get across.
        connect(&panel.sync, &TQUISync::objectEvent, &server.sync, &TQUISync::receiveObjectEvent);
        QVERIFY(panel.find(object)->setProperty(property, value));
        // Polls, since the event need not have arrived by the time setProperty returns.
        QTRY_COMPARE(server.find(object)->property(property), value);
    }

    void lampTapReachesTheServer()
    {
        Copy server;
        Copy panel;
        // The click goes to a real window, so the form is shown and exposed first.
        panel.top->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.top.data()));
        connect(&panel.sync, &TQUISync::objectEvent, &server.sync, &TQUISync::receiveObjectEvent);
        auto *lamp = panel.find<TQLLight>("lamp");
        QTest::mouseClick(lamp, Qt::LeftButton, Qt::NoModifier, lamp->rect().center());
        // At 60 the lamp is below its click threshold: a tap turns it full on.
        QCOMPARE(lamp->level(), 100.0);
        // The panel's lamp has to change at once, while the server's copy gets time to follow.
        QTRY_COMPARE(server.find<TQLLight>("lamp")->level(), 100.0);
    }

    // Renders the whole room; with TQL_SCREENSHOT set, saves it there as
    // PNG (run under a real display server to see the widgets as a panel
    // shows them).
    void rendersTogether()
    {
        Copy room;
        room.top->resize(900, 640);
        room.top->show();
        QVERIFY(QTest::qWaitForWindowExposed(room.top.data()));
        // Brings the second of the three tabs to the front, so its page is the one in the picture.
        room.find<TQLTabWidget>("floors")->setCurrentIndex(1);
        QTest::qWait(300);  // let the hands, knob and column reach their values
        const QImage image = room.top->grab().toImage();
        QVERIFY(!image.isNull());
        // Empty when the variable is not set; the test then stops at checking that an image was
        // rendered.
        const QString path = qEnvironmentVariable("TQL_SCREENSHOT");
        if (!path.isEmpty())
            QVERIFY(image.save(path, "PNG"));
    }
};

QTEST_MAIN(tst_PanelWidgets)
#include "tst_panelwidgets.moc"
