// The room-sensor commissioning window against a simulated room sensor on
// a pty, on an X screen of its own (offscreen without Xvfb): ping, the
// settings set and read, polling with the plot; and its documents.

#include <Vemla/vemladesigner.h>
#include <Vemla/vemlapluginblock.h>
#include <common/moduledocuments.h>
#include <common/modulewindowrig.h>
#include <kel/graphic.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {

using M = ModuleSimulator;
constexpr int Address = 3;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

}  // namespace

// Test rows run against a window and a simulated sensor that init() builds afresh and cleanup()
// drops, so scripted answers, logs and edits do not pass from one row to the next. The tests reach
// the widgets by name, act on them as a user would, and then compare three sides: the frame the
// simulator received, the values the widgets show, and the colour a button is about to blink. The
// document tests use load() and save() of the window directly.
class tst_VemlaDesigner : public QObject
{
    Q_OBJECT

public:
    // The screen may be null, in which case screenshot() skips itself. The pointer is only kept,
    // not owned.
    explicit tst_VemlaDesigner(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void init();
    void cleanup();
    void ping_data();
    void ping();
    void settingSet_data();
    void settingSet();
    void getFillsOnlyOnTheExpectedAnswer_data();
    void getFillsOnlyOnTheExpectedAnswer();
    void display();
    void polling();
    void pollingShowsOnlyItsAddress();
    void editsMarkTheDocumentChanged_data();
    void editsMarkTheDocumentChanged();
    void screenshot();
    void documentRoundTrip_data();
    void documentRoundTrip();
    void documentWithoutTimeBox();

private:
    TQLButton *button(const char *name) { return m_rig->child<TQLButton>(name); }
    // Waits until the button's previous blink is over. The tests read pendingBlink() as the result
    // of the latest click, and a colour left from an earlier one would pass for it.
    void click(TQLButton *b)
    {
        QTRY_VERIFY(!b->pendingBlink().isValid());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks only when the plot is off, since a second click on the checkable button would turn it
    // off again.
    void plotOn()
    {
        auto *plot = m_rig->child<QToolButton>("buttonGraphic");
        if (!plot->isChecked())
            QTest::mouseClick(plot, Qt::LeftButton);
        QVERIFY(plot->isChecked());
    }
    // Toggles rather than sets: the polling tests call it once on checkGetData to start and once
    // more to stop.
    void check(QCheckBox *box)
    {
        // On its box: a wide check box takes clicks only there and on its
        // text.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    XScreen *m_screen;
    // Declared before m_rig and so destroyed after it, because the rig is started with a pointer
    // to this plug-in.
    VemlaPluginBlock m_plugin;
    std::unique_ptr<ModuleWindowRig> m_rig;
};

void tst_VemlaDesigner::init()
{
    M::Module module;
    module.family = M::RoomSensors;
    module.address = Address;
    // In tenths of a degree: 213 is the 21.3 that the polling tests expect in the plot and in
    // spinCurT.
    module.temperatureTenths = 213;
    module.humidity = 45;
    m_rig = std::make_unique<ModuleWindowRig>();
    QString error;
    // Without a running simulator and window no test can say anything, so the row is skipped with
    // the rig's own message instead of failing.
    if (!m_rig->start(&m_plugin, module, &error))
        QSKIP(qPrintable(error));
    // Starts from an empty document at the simulated module's address, which the expected request
    // frames carry as their third byte, 03.
    m_rig->host().edit(QByteArray(), Address);
}

void tst_VemlaDesigner::cleanup()
{
    m_rig.reset();
}

// The blink column names the expected outcome: "yes" and "no" stand for the button's two colours,
// "none" for no blink at all. The second row is a full 13-byte answer that differs in its address,
// 04 for 03; the third is only nine bytes long and counts as no answer.
void tst_VemlaDesigner::ping_data()
{
    QTest::addColumn<QByteArray>("answer");  // empty: the model answers
    QTest::addColumn<QString>("blink");
    QTest::newRow("own address") << QByteArray() << "yes";
    QTest::newRow("other address") << hex("205e04230000000000000000ef") << "no";
    QTest::newRow("nine bytes") << hex("205e032300000000ef") << "none";
}

void tst_VemlaDesigner::ping()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, blink);
    if (!answer.isEmpty())
        m_rig->simulator().scriptAnswer(M::RoomSensors, 0x22, answer);
    TQLButton *ping = button("buttonPing");
    click(ping);
    QVERIFY(m_rig->simulator().waitForFrame(hex("205e032200000000ef"), 2000));
    // An invalid QColor is what pendingBlink() gives when nothing is due to blink, so "none" maps
    // to a default-constructed one.
    const QColor expected = blink == "yes" ? ping->yesColor() : blink == "no" ? ping->noColor() : QColor();
    QCOMPARE(ping->pendingBlink(), expected);
}

// The value travels in tenths as a signed 16-bit number, high byte first, right after the command
// code: -1.5 becomes -15, which is fff1, 21.5 becomes 215, which is 00d7, and -0.3 becomes -3,
// which is fffd.
void tst_VemlaDesigner::settingSet_data()
{
    QTest::addColumn<QString>("spin");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("step -1.5") << "spinStepTemp" << -1.5 << "buttonStepTempSet" << hex("205e0315fff10000ef");
    QTest::newRow("set temperature 21.5")
        << "spinSetTemp" << 21.5 << "buttonSetTempSet" << hex("205e031800d70000ef");
    QTest::newRow("offset -0.3") << "spinOffsetTemp" << -0.3 << "buttonOffsetTempSet"
                                 << hex("205e031bfffd0000ef");
}

// No answer is scripted here, so the yes colour also shows that the simulated module accepted the
// command and that the window recognised its reply.
void tst_VemlaDesigner::settingSet()
{
    QFETCH(QString, spin);
    QFETCH(double, value);
    QFETCH(QString, set);
    QFETCH(QByteArray, frame);
    m_rig->child<QDoubleSpinBox>(qPrintable(spin))->setValue(value);
    TQLButton *b = button(qPrintable(set));
    click(b);
    QVERIFY(m_rig->simulator().waitForFrame(frame, 2000));
    QCOMPARE(b->pendingBlink(), b->yesColor());
}

void tst_VemlaDesigner::getFillsOnlyOnTheExpectedAnswer_data()
{
    // The set temperature's Get against answers in the model's place.
    QTest::addColumn<QByteArray>("answer");  // empty: the model's, 21.0
    QTest::addColumn<double>("shown");
    QTest::addColumn<QString>("blink");
    QTest::newRow("the answer") << QByteArray() << 21.0 << "yes";
    QTest::newRow("negative answer") << hex("205e03240000000000000000ef") << 5.0 << "no";
    // Both this row and the next carry a plausible number, 0064 for 10.0 and 00e6 for 23.0, so a
    // window that skipped the check of the code or of the address would show it in place of 5.0.
    QTest::newRow("another setting") << hex("205e031d0064000000000000ef") << 5.0 << "no";
    QTest::newRow("another module") << hex("205e091a00e6000000000000ef") << 5.0 << "no";
    // The word is a marker for the test, not bytes to send: an empty array already means that the
    // model answers.
    QTest::newRow("silence") << QByteArray("none") << 5.0 << "none";
}

void tst_VemlaDesigner::getFillsOnlyOnTheExpectedAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(double, shown);
    QFETCH(QString, blink);
    auto *spin = m_rig->child<QDoubleSpinBox>("spinSetTemp");
    // A start value that none of the answers carries, so that an unchanged box can be told from a
    // filled one.
    spin->setValue(5.0);
    // Scripting an empty answer keeps the simulator silent for this request, whereas scripting
    // none leaves it to the model.
    if (answer == "none")
        m_rig->simulator().scriptAnswer(M::RoomSensors, 0x19, QByteArray());
    else if (!answer.isEmpty())
        m_rig->simulator().scriptAnswer(M::RoomSensors, 0x19, answer);
    TQLButton *get = button("buttonSetTempGet");
    click(get);
    // The request must go out in each row, the silent one included; only what comes back differs.
    QVERIFY(m_rig->simulator().waitForFrame(hex("205e031900000000ef"), 2000));
    QCOMPARE(spin->value(), shown);
    const QColor expected = blink == "yes" ? get->yesColor() : blink == "no" ? get->noColor() : QColor();
    QCOMPARE(get->pendingBlink(), expected);
}

void tst_VemlaDesigner::display()
{
    // The module shows temperature and CO2, changing every 2 s.
    M::Module m = m_rig->simulator().module(0);
    m.displayOn = 1;
    m.displayItems = 0x05;
    m.displayChangeMs = 2000;
    m_rig->simulator().setModule(0, m);
    click(button("buttonDispGet"));
    // Checked straight after the click, without waiting: the window has to finish the exchange and
    // fill the boxes before the click handler returns.
    QVERIFY(m_rig->child<QCheckBox>("checkDispOn")->isChecked());
    QVERIFY(m_rig->child<QCheckBox>("checkDispStateT")->isChecked());
    QVERIFY(!m_rig->child<QCheckBox>("checkDispStateH")->isChecked());
    QVERIFY(m_rig->child<QCheckBox>("checkDispStateCO")->isChecked());
    QVERIFY(!m_rig->child<QCheckBox>("checkDispStateTime")->isChecked());
    QCOMPARE(m_rig->child<QSpinBox>("spinDispChange")->value(), 2000);

    // The Time box joins and the module takes it.
    check(m_rig->child<QCheckBox>("checkDispStateTime"));
    click(button("buttonDispSet"));
    QCOMPARE(button("buttonDispSet")->pendingBlink(), button("buttonDispSet")->yesColor());
    // Ticking Time adds the bit 0x08 to the two already set: 0x05 | 0x08 = 0x0D. Reading it from
    // the simulator shows that the module stored it, not just that the window sent something.
    QCOMPARE(int(m_rig->simulator().module(0).displayItems), 0x0D);
}

void tst_VemlaDesigner::polling()
{
    auto *interval = m_rig->child<QSpinBox>("spinDataInterval");
    // Zero asks for the fastest polling, which puts the window's own lower limit on the request
    // spacing to the test.
    interval->setValue(0);
    auto *plot = m_rig->child<Graphic>("graphic");
    plotOn();
    // The log is emptied and the clock read before polling starts, so that the requests counted
    // below all fall within the measured time.
    m_rig->simulator().clearLog();
    const qint64 start = steadyNs();
    check(m_rig->child<QCheckBox>("checkGetData"));
    QVERIFY(m_rig->window<VemlaDesigner>()->isPolling());
    QTRY_VERIFY_WITH_TIMEOUT(plot->points(1).size() >= 20, 10000);
    check(m_rig->child<QCheckBox>("checkGetData"));
    QVERIFY(!m_rig->window<VemlaDesigner>()->isPolling());
    // Taken after polling has stopped, so the bound covers the whole run. With 400 ms elapsed, 400
    // / 8 + 2 allows 52 requests.
    const qint64 elapsedMs = (steadyNs() - start) / 1000000;
    const int requests = m_rig->simulator().requests(M::RoomSensors, 0x10).size();
    // At most one request per 10 ms (a coarse timer may fire a little
    // early), and the answers became points of T and H.
    QVERIFY2(requests <= elapsedMs / 8 + 2,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(requests).arg(elapsedMs)));
    QVERIFY(requests >= 20);
    QVERIFY(plot->points(0).size() >= 20);
    // Series 0 is the temperature and series 1 the humidity, with the values init() gave the
    // module.
    QCOMPARE(plot->points(0).last().y(), 21.3);
    QCOMPARE(plot->points(1).last().y(), 45.0);
    QCOMPARE(m_rig->child<QDoubleSpinBox>("spinCurT")->value(), 21.3);
}

void tst_VemlaDesigner::pollingShowsOnlyItsAddress()
{
    // Another sensor on the line answers the first status request, with
    // -5.0 degrees.
    M::Module other = m_rig->simulator().module(0);
    // The foreign answer is a well-formed status frame that differs from the real one in address
    // and temperature only, so the address is the one ground for refusing it.
    other.address = Address + 1;
    other.temperatureTenths = -50;
    m_rig->simulator().scriptAnswer(M::RoomSensors, 0x10, M::statusAnswer(other));
    m_rig->child<QSpinBox>("spinDataInterval")->setValue(20);
    plotOn();
    check(m_rig->child<QCheckBox>("checkGetData"));
    auto *plot = m_rig->child<Graphic>("graphic");
    // Only the first request gets the scripted answer, so three points need genuine ones from the
    // model as well.
    QTRY_VERIFY_WITH_TIMEOUT(plot->points(0).size() >= 3, 5000);
    check(m_rig->child<QCheckBox>("checkGetData"));
    // All the points are checked, not just the last: a foreign -5.0 would be the first in the
    // series and soon be followed by correct ones.
    for (const QPointF &p : plot->points(0))
        QCOMPARE(p.y(), 21.3);
    QCOMPARE(m_rig->child<QDoubleSpinBox>("spinCurT")->value(), 21.3);
}

void tst_VemlaDesigner::editsMarkTheDocumentChanged_data()
{
    // Every setting of the document; the polling interval is none.
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("marks");
    for (const char *name :
         {"spinAddress", "spinStepTemp", "spinSetTemp", "spinOffsetTemp", "spinBrightIdle", "spinBrightFull",
          "spinBrightFade", "spinDispChange", "spinCO2_0", "spinCO2_100", "checkDispOn", "checkDispStateT",
          "checkDispStateH", "checkDispStateCO", "checkDispStateTime", "checkCO2_Raw"})
        QTest::newRow(name) << name << true;
    QTest::newRow("spinDataInterval") << "spinDataInterval" << false;
}

void tst_VemlaDesigner::editsMarkTheDocumentChanged()
{
    QFETCH(QString, control);
    QFETCH(bool, marks);
    // Opening the document in init() may already have counted as changes, so the count starts
    // again right before the edit.
    m_rig->host().resetChanges();
    QWidget *w = m_rig->child<QWidget>(qPrintable(control));
    QVERIFY(w);
    if (auto *box = qobject_cast<QCheckBox *>(w)) {
        check(box);
    } else {
        // A step up, or down where the value is at the top of its range.
        const QVariant before = w->property("value");
        QTest::keyClick(w, Qt::Key_Up);
        if (w->property("value") == before)
            QTest::keyClick(w, Qt::Key_Down);
        // The interval box takes keys only while polling.
        if (!w->isEnabled())
            w->setProperty("value", before.toInt() + 5);
        // Without this the spinDataInterval row could pass merely because nothing had been edited.
        QVERIFY(w->property("value") != before);
    }
    // Only whether there were changes matters; one edit may be reported more than once.
    QCOMPARE(m_rig->host().changes() > 0, marks);
}

void tst_VemlaDesigner::screenshot()
{
    if (!m_screen)
        QSKIP("no X screen");
    m_rig->child<QSpinBox>("spinDataInterval")->setValue(20);
    plotOn();
    check(m_rig->child<QCheckBox>("checkGetData"));
    // Waits for ten points so that the picture has curves in it, then polling stops before the
    // shot is taken.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->child<Graphic>("graphic")->points(0).size() >= 10, 5000);
    check(m_rig->child<QCheckBox>("checkGetData"));
    const QImage shot = m_rig->shot(m_screen, QStringLiteral("vemla"));
    QVERIFY(!shot.isNull());
    // A blank or unpainted window has just a few colours; more than 20 means that the controls and
    // the plot were drawn.
    QVERIFY(ModuleWindowRig::colourCount(shot) > 20);
}

void tst_VemlaDesigner::documentRoundTrip_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("empty") << QByteArray();
    // A window of its own, since Qt Test calls the data function before init() and m_rig is still
    // empty here.
    VemlaDesigner w;
    w.setAddress(9);
    QTest::newRow("address 9") << w.save();
    // Found by fuzzing: a step of -0 came back as 0.
    QTest::newRow("negative zero") << hex(
        "0000005b8200040000000001083fe000000000000002084034000000000000030600000001040400000007050400000b"
        "b806080000000000000024000701010801010901010a01010b0400000b01010cb80d04000001900e04000005780f0101");
}

// Compares the saved form with what a second window saves after loading it, not with the input.
// The input may therefore be empty or written differently; what has to hold is that saving,
// loading and saving again gives the same bytes.
void tst_VemlaDesigner::documentRoundTrip()
{
    QFETCH(QByteArray, document);
    VemlaDesigner &w = *m_rig->window<VemlaDesigner>();
    w.load(document);
    const QByteArray saved = w.save();
    VemlaDesigner other;
    QVERIFY(other.load(saved));
    QCOMPARE(other.save(), saved);
}

void tst_VemlaDesigner::documentWithoutTimeBox()
{
    // A document of a writer that had no Time box (chunk 15): the box keeps
    // its value, the rest loads.
    auto *time = m_rig->child<QCheckBox>("checkDispStateTime");
    // Ticked beforehand, so a load that reset the absent setting to unticked would be noticed.
    time->setChecked(true);
    VemlaDesigner &w = *m_rig->window<VemlaDesigner>();
    VemlaDesigner writer;
    writer.setAddress(12);
    const QByteArray older = ModuleDocuments::without(writer.save(), 15);
    // Proves that a complete document does hold chunk 15; otherwise without() would have removed
    // nothing and the test would be empty.
    QVERIFY(ModuleDocuments::record(writer.save()).contains(15));
    QVERIFY(w.load(older));
    QVERIFY(time->isChecked());
    // The address 12 comes from the shortened document and shows that the missing chunk did not
    // stop the others from loading.
    QCOMPARE(m_rig->child<QSpinBox>("spinAddress")->value(), 12);
}

// QTEST_MAIN would default-construct the test class, but this one needs the screen passed to its
// constructor.
MODULE_WINDOW_TEST_MAIN(tst_VemlaDesigner)
#include "tst_vemladesigner.moc"
