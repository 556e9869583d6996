// The DALI designer window as an installer uses it, on a real X screen
// (Xvfb) in a test host that does what hosts do, against the gateway and
// ballast simulator at the far end of a pty pair that the host's device
// connection widget opens: the form, the add tool, the context menu, copy
// and paste, the bus scan and its stop, a found ballast dragged onto the
// plan (a real drag, by xdotool), the endless blink, writing the plan,
// the random-address search, commands that must not reach unmatched
// ballasts, the editors that follow the selection, and the window closed
// while a scan runs. With TQL_DALI_DESIGNER_SHOTS naming a folder the
// screenshots of the window and its dialogs are kept there for a look.

#include <Dali/apply_dialog.h>
#include <Dali/ballast_collection.h>
#include <Dali/dalidesigner.h>
#include <Dali/dalipluginblock.h>
#include <Dali/dalipreferences.h>
#include <Dali/daliwidgets.h>
#include <Dali/modify_dialog.h>
#include <Dali/query_dialog.h>
#include <Dali/special_dialog.h>
#include <common/blockeditorhost.h>
#include <common/boxanswerer.h>
#include <common/dalisimulator.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <common/xscreen.h>
#include <kel/kelutils.h>
#include <neb/nbbroadcast.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Gives the tests the dialogs and blink state held inside the window. The window keeps ownership
// of the dialogs, so these pointers end with the editor; preferenceFile() returns the live object,
// and a value set there is seen by the window.
class DALIDesignerTestAccess
{
public:
    static DALIApplyDialog *apply(DALIDesigner &w) { return w.applyDialog.get(); }
    static DALIModifyDialog *modify(DALIDesigner &w) { return w.modifyDialog.get(); }
    static DALIQueryDialog *query(DALIDesigner &w) { return w.queryDialog.get(); }
    static DALISpecialDialog *special(DALIDesigner &w) { return w.specialDialog.get(); }
    static DALIDesignerPreferences *preferences(DALIDesigner &w) { return w.preferencesDialog.get(); }
    static int blinkAddress(const DALIDesigner &w) { return w.blinkAddress; }
    static QList<TQLButton *> groupButtons(const DALIDesigner &w) { return w.groupButtons; }
    static QNBConfig &preferenceFile(DALIDesigner &w) { return w.preferences; }
};

using Access = DALIDesignerTestAccess;
using Item = BallastItem;
using SimBallast = DaliSimulator::Ballast;

namespace {

constexpr int Gateway = 1;
// Kept short because each silent address can cost a full timeout. One timeout for each of 64
// addresses makes 64 * 120 = 7680 ms, well within the limit for a scan.
constexpr int ReadTimeoutMs = 120;
constexpr int ScanMs = 30000;
// The host fills the left of the screen, its dialogs show on the right.
const QSize HostSize(1280, 860);
// Just right of the host, which is 1280 wide and placed at 0, so the two never overlap on the
// screen.
const QPoint DialogPlace(1300, 20);

// Empty while the screen is usable. Otherwise it holds the reason, and initTestCase() skips the
// run with it.
QString g_screenError;

// The plan is shared through the core object and is not a member of the window, yet closing the
// editor empties it. Item pointers taken from it must not outlive the host.
BallastCollection &ballasts()
{
    return DALICore::instance()->ballasts;
}

// The three bytes of a bus frame that the tests look at, with the time it arrived. The time takes
// no part in comparisons, so expected frames are written with a 0 there.
struct Frame
{
    qint64 timeNs;
    int type;
    // The address byte, not the short address: twice the short address for a direct level, one
    // more for a command. Short address 5 appears as 10 or 11.
    int address;
    int data;
    // The same frame, whenever it came.
    bool operator==(const Frame &o) const { return type == o.type && address == o.address && data == o.data; }
};

// The colours of a picture: a blank one has one or two.
int colourCount(const QImage &image)
{
    // Reads every second pixel of every second row, a quarter of the picture, which is enough to
    // tell a painted window from an empty one. A colour found only between the samples is not
    // counted.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// The addresses in the order of the list, as text. Some tests compare this order too.
QStringList foundAddresses(const DALIDesigner &w)
{
    QStringList out;
    for (int i = 0; i < w.listBallasts->count(); ++i)
        out.append(w.listBallasts->item(i)->text());
    return out;
}

// QIcon has no comparison, so two icons are told apart by the pixel at (8, 8) of their 16 pixel
// rendering. This works only for icons that differ there, as the status lamps do.
QString iconKey(const QIcon &icon)
{
    return QString::number(icon.pixmap(16).toImage().pixel(8, 8), 16);
}

}  // namespace

// The screen, the folder and the scratch home last for the whole run. The pty pair, the simulator
// and the host with its window are made anew by init() for each test, so no plan or bus state
// passes from one test to the next.
class tst_DALIDesigner : public QObject
{
    Q_OBJECT

public:
    explicit tst_DALIDesigner(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void addTool_data();
    void addTool();
    void contextMenu();
    void copyAndPaste();
    void searchAddsNewBallasts();
    void stopEndsWithinOneExchange();
    void dragMatchesAFoundBallast();
    void matchButtons();
    void fakeBallastsAndSingleBlinks();
    void endlessBlink();
    void writeConfiguration();
    void specialSearch();
    void specialSearchEndsAtAddress63();
    void unmatchedBallastsGetNoFrame();
    void editorsFollowTheSelection();
    void screenshots();
    void closedDuringAScan();

private:
    // An unchecked cast: the editor's widget has to be the designer. The pointer is good until the
    // editor is closed or the host is reset.
    DALIDesigner *window() const { return static_cast<DALIDesigner *>(m_host->editor()->widget()); }
    // The frames the simulator received since the last call: a level query
    // at 63 sent last (nobody there) marks the end.
    QVector<Frame> frames();
    // Clicks the search button and waits for the end. False means that the scan did not start, did
    // not end in time, or left the bus marked busy.
    bool scan(int timeoutMs = ScanMs);
    // Plans a ballast as if it had been matched, without any bus traffic; the simulator needs no
    // ballast at that address.
    Item *planMatched(int id, int address, int real);
    QImage shot(QWidget *widget, const QString &name);
    // Runs work once the modal dialog shows, then closes it.
    void whileShown(QDialog *dialog, const std::function<void()> &work);

    // Borrowed from the main function, which owns the screen.
    XScreen *m_screen;
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    QString m_link;
    PtyPair m_pty;
    // Declared after the pty pair it is opened on, so it is also destroyed before it.
    std::unique_ptr<DaliSimulator> m_simulator;
    DALIPluginBlock m_plugin;
    // Holds a pointer to m_plugin and is declared after it, so it goes first on destruction.
    std::unique_ptr<BlockEditorHost> m_host;
};

void tst_DALIDesigner::initTestCase()
{
    // A skip in initTestCase() skips the other tests as well, so a machine without a usable screen
    // reports no failures.
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    QVERIFY(m_dir.isValid());
    // Held in a member because the scratch home must stay in force for the whole run. It is
    // applied before init() writes the preference file, which then lands inside it.
    m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    m_link = m_dir.filePath(QStringLiteral("ttyDALI"));
    // Names the link as a serial port before any host is made. The link itself appears only when
    // init() starts the pty pair.
    qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(m_link));
}

void tst_DALIDesigner::init()
{
    // No pause between frames: the tests wait for answers only.
    QVERIFY(TestFiles::writeFile(KEL::userPath(0, QStringLiteral("dali_designer")), "write_delay_ms = 0\n"));
    // Without this the window could start with the session of the test before; form() expects an
    // untitled plan.
    QFile::remove(KEL::userPath(1, QStringLiteral("session_dali_designer")));
    cleanup();  // what a failed test left
    // The pty pair comes first, then the simulator at its far end, then the host, whose device
    // opens the link last. By the time the host sends something, a simulator is there to answer.
    if (!m_pty.start(m_link))
        QSKIP(qPrintable(m_pty.error()));
    m_simulator = std::make_unique<DaliSimulator>(Gateway);
    QString error;
    QVERIFY2(m_simulator->open(m_pty.second(), 115200, &error), qPrintable(error));

    // Takes the plugin by pointer and builds the editor from it. The window under test exists from
    // here on.
    m_host = std::make_unique<BlockEditorHost>(&m_plugin);
    QVERIFY(m_host->editor());
    // Set before the port is opened, so the first exchange already uses the short timeout.
    m_host->device()->setReadTimeout(ReadTimeoutMs);
    m_host->editor()->setAddress(Gateway);
    m_host->move(0, 0);
    m_host->resize(HostSize);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    // The first tab must be off while there is no connection. Checking that here gives the wait
    // below its meaning: the tab comes on because of the opened port.
    QVERIFY(!window()->tabWidget->isTabEnabled(0));
    m_host->device()->open(m_link);
    // The host hears of the open port through the widget's opened().
    QTRY_VERIFY(window()->tabWidget->isTabEnabled(0));
    QVERIFY(m_host->device()->isOpened());
    QVERIFY(window()->actionSpecial->isEnabled());
}

// Taken down in the reverse order of init(), so the window closes while its partner on the line
// still exists. It also runs at the start of init(), where the pointers may be null already;
// resetting them again does no harm.
void tst_DALIDesigner::cleanup()
{
    m_host.reset();
    m_simulator.reset();
    m_pty.stop();
    // Otherwise a ballast copied in one test could still be pasted in the next.
    QGuiApplication::clipboard()->clear();
}

QVector<Frame> tst_DALIDesigner::frames()
{
    // The driver returns only after this query is over, so whatever was sent before it is in the
    // log by then.
    DALICore::instance()->driver.DALIsendBallastComand(63, DALIRS485Driver::QueryActualLevel);
    QVector<Frame> out;
    // The log also holds entries that the simulator did not receive; these are passed over. Bytes
    // 3, 4 and 5 are type, address and data, and the casts keep a byte such as 0xA3 from turning
    // negative.
    for (const DaliSimulator::Frame &f : m_simulator->log())
        if (f.received)
            out.append({f.timeNs, quint8(f.bytes.at(3)), quint8(f.bytes.at(4)), quint8(f.bytes.at(5))});
    // Each call therefore starts a new stretch of the log. Tests also call frames() just to drop
    // what came before the step they are about to check.
    m_simulator->clearLog();
    // Removes the closing query again, so an idle bus yields an empty list.
    if (!out.isEmpty())
        out.removeLast();
    return out;
}

bool tst_DALIDesigner::scan(int timeoutMs)
{
    DALIDesigner *w = window();
    QTest::mouseClick(w->buttonSearch, Qt::LeftButton);
    // The button and the busy mark must have changed when the click returns. Without this check a
    // scan that never started would pass for one that had ended, since the button would read
    // Search all along.
    if (w->buttonSearch->text() != QLatin1String("Stop") || w->busIdle)
        return false;
    return waitUntil([w] { return w->buttonSearch->text() == QLatin1String("Search"); }, timeoutMs)
           && w->busIdle;
}

// The setters do not bring the warnings and the matched states up to date by themselves in this
// order of steps, so the check of the whole plan comes last, once the address and the active mark
// are in place.
Item *tst_DALIDesigner::planMatched(int id, int address, int real)
{
    Item *item = ballasts().addNewBallast(id, address, BallastData());
    item->setParameter(Item::RealAddress, real);
    item->setActive(true);
    ballasts().checkForErrors();
    return item;
}

QImage tst_DALIDesigner::shot(QWidget *widget, const QString &name)
{
    // No window manager: a window is its frame.
    const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // Holds the grab of the round before. It starts as a null image, so at least two rounds are
    // needed.
    QImage last;
    // Painted (more than the one colour of an empty window) and still.
    const bool settled = QTest::qWaitFor(
        [&] {
            // Grabs the screen and not the widget, so the picture shows what was really drawn
            // there.
            const QImage now = m_screen->grab().copy(area);
            // Two grabs in a row must be equal and have more than two colours. Equality alone
            // would also accept a window that has not been painted yet.
            const bool same = !now.isNull() && now == last && colourCount(now) > 2;
            last = now;
            return same;
        },
        5000);
    // A window that keeps changing is reported but does not fail the test here; the caller still
    // gets the last picture and can judge it by its colours.
    if (!settled)
        qWarning().noquote() << "[tst_DALIDesigner::shot]" << name << "kept changing";
    const QString folder = qEnvironmentVariable("TQL_DALI_DESIGNER_SHOTS");
    if (!folder.isEmpty())
        last.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return last;
}

// Call this before the action that opens the dialog. The action returns only after the dialog has
// closed, so the work has to be waiting already, and variables it captures by reference must live
// until then.
void tst_DALIDesigner::whileShown(QDialog *dialog, const std::function<void()> &work)
{
    // Beside the host: without a window manager, a window shown over
    // another one is not drawn on the screen.
    dialog->move(DialogPlace);
    // The timer fires once an event loop runs, which is the dialog's own after the action opened
    // it. With the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [dialog, work] {
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        work();
        dialog->close();
    });
}

// ---- The form ------------------------------------------------------------------------

void tst_DALIDesigner::form()
{
    DALIDesigner *w = window();
    QVERIFY(w->windowTitle().endsWith(QLatin1String(" - Untitled")));
    QCOMPARE(w->objectName(), QStringLiteral("DALIDesigner"));
    const char *names[] = {"centralWidget",
                           "verticalLayout_3",
                           "splitterDaliMain",
                           "widget_2",
                           "verticalLayout_2",
                           "formLayout",
                           "label",
                           "widget",
                           "horizontalLayout_6",
                           "spinAddress",
                           "buttonSetAddress",
                           "tabWidget",
                           "tabSearch",
                           "verticalLayout_12",
                           "horizontalLayout_7",
                           "buttonSearch",
                           "buttonSearchOptions",
                           "buttonAddFakeReal",
                           "buttonAddFakeRealCustom",
                           "progressSearchBallasts",
                           "horizontalLayout_10",
                           "checkBlinkEternally",
                           "checkAddNew",
                           "listBallasts",
                           "groupBox_3",
                           "horizontalLayout_9",
                           "buttonMatchID",
                           "buttonMatchAddress",
                           "buttonMatchRAddress",
                           "tabCommands",
                           "verticalLayout",
                           "horizontalLayout_16",
                           "buttonCommandAll",
                           "buttonCommandSelected",
                           "gridLayout_6",
                           "buttonCommandOn",
                           "buttonCommandMax",
                           "buttonCommandStepUp",
                           "buttonCommandUp",
                           "buttonCommandOff",
                           "buttonCommandMin",
                           "buttonCommandStepDown",
                           "buttonCommandDown",
                           "groupBox_2",
                           "layoutScenes",
                           "groupCurBallast_3",
                           "gridLayout_5",
                           "sliderAllBallastLevel",
                           "horizontalLayout_11",
                           "button_5",
                           "button_6",
                           "button_13",
                           "button_7",
                           "button_8",
                           "frame",
                           "verticalLayout_10",
                           "horizontalLayout_8",
                           "label_14",
                           "comboGroupLevel",
                           "sliderGroupBallastLevel",
                           "horizontalLayout_13",
                           "button_9",
                           "button_10",
                           "button_14",
                           "button_11",
                           "button_12",
                           "tabBallast",
                           "verticalLayout_4",
                           "groupCurBallast",
                           "formLayout_2",
                           "label_5",
                           "spinBallastID",
                           "label_6",
                           "spinBallastAddress",
                           "widgetBallastParameters",
                           "formLayout_3",
                           "label_11",
                           "lineBallastName",
                           "label_10",
                           "lineBallastComment",
                           "label_15",
                           "widget_3",
                           "horizontalLayout",
                           "spinBallastFadeTime",
                           "label_16",
                           "spinBallastFadeRate",
                           "label_26",
                           "sliderBallastLevel",
                           "label_22",
                           "sliderBallastPowerOnLevel",
                           "label_23",
                           "sliderBallastFailureLevel",
                           "label_24",
                           "sliderBallastMinLevel",
                           "label_25",
                           "sliderBallastMaxLevel",
                           "groupGroup",
                           "verticalLayout_6",
                           "layoutGroups",
                           "horizontalLayout_3",
                           "buttonGroupAllCheck",
                           "buttonGroupAllUncheck",
                           "splitter",
                           "blockView",
                           "listInfo",
                           "splitter_2",
                           "groupBox",
                           "verticalLayout_5",
                           "treeBallastScenes",
                           "horizontalLayout_4",
                           "buttonBallastGoToScene",
                           "buttonBallastClearScenes",
                           "groupSetScene",
                           "horizontalLayout_14",
                           "buttonBallastSetSceneCurLevelAll",
                           "buttonBallastSetSceneCurLevel",
                           "tabWidget_2",
                           "tab_4",
                           "verticalLayout_14",
                           "treeGroupNames",
                           "tab_5",
                           "gridLayout",
                           "groupBox_6",
                           "verticalLayout_8",
                           "horizontalLayout_2",
                           "label_12",
                           "comboGroupSelect",
                           "verticalLayout_7",
                           "buttonGroupSelect1",
                           "buttonGroupSelect0",
                           "buttonGroupSelect2",
                           "buttonGroupSelect3",
                           "groupBox_7",
                           "verticalLayout_11",
                           "horizontalLayout_5",
                           "label_13",
                           "comboStatusSelect",
                           "verticalLayout_9",
                           "buttonStatusSelect1",
                           "buttonStatusSelect0",
                           "buttonStatusSelect2",
                           "buttonStatusSelect3",
                           "mainMenu",
                           "menuBallasts",
                           "menuTools",
                           "menuSearch_options",
                           "menuSelection",
                           "actionPreferences",
                           "actionAddBallast",
                           "actionRemoveBallasts",
                           "actionReleaseBallasts",
                           "actionReleaseBallastsAll",
                           "actionQuery_level",
                           "actionQuery_groups",
                           "actionQuery_scenes",
                           "actionQuery_all",
                           "actionQuery_none",
                           "actionQuery_fade_time",
                           "actionQuery_fade_rate",
                           "actionSelect_all",
                           "actionClear_selection",
                           "actionInvert_selection",
                           "actionAdd_ballasts",
                           "actionSelection",
                           "actionBlock_move",
                           "actionQuery_power_on_level",
                           "actionQuery_failure_level",
                           "actionQuery_min_level",
                           "actionQuery_max_level",
                           "actionCopy",
                           "actionCut",
                           "actionPaste",
                           "actionWrite_configuration",
                           "actionSpecial",
                           "actionModify_parameters",
                           "actionQuery_info"};
    // Gathers the missing names and reports them together, so one run shows the whole gap instead
    // of its first entry.
    QStringList missing;
    for (const char *name : names)
        if (!w->findChild<QObject *>(QLatin1String(name)))
            missing.append(QLatin1String(name));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));

    // The search options hang on their button, not on the bar.
    QStringList bar;
    for (QAction *menu : w->mainMenu->actions())
        bar.append(menu->text());
    QCOMPARE(bar, (QStringList{"Ballasts", "Tools", "Selection"}));
    // And it shows them: each entry is wide enough for its title (Qt draws a
    // menu's icon alone where the menu has one).
    for (QAction *menu : w->mainMenu->actions()) {
        const int title = w->mainMenu->fontMetrics().horizontalAdvance(menu->text());
        QVERIFY2(w->mainMenu->actionGeometry(menu).width() >= title,
                 qPrintable(QStringLiteral("%1: %2 px for a title of %3 px")
                                .arg(menu->text())
                                .arg(w->mainMenu->actionGeometry(menu).width())
                                .arg(title)));
    }
    // The menu is reached through the button only, which is why it is absent from the titles
    // compared above.
    QCOMPARE(w->buttonSearchOptions->menu(), w->menuSearch_options);
    // The action exists but sits in no menu and on no button.
    QVERIFY(w->actionQuery_fade_rate->associatedWidgets().isEmpty());
    QCOMPARE(w->actionQuery_min_level->toolTip(), QStringLiteral("Query min level"));
    QCOMPARE(w->buttonAddFakeReal->toolTip(), QStringLiteral("Add fake ballast"));
    QVERIFY(w->buttonAddFakeRealCustom->text().isEmpty());

    // Presets move their slider.
    QTest::mouseClick(w->button_13, Qt::LeftButton);
    // The spin box shows the level as a share of 254, and 127 / 254 is 50.0 %.
    QCOMPARE(w->sliderAllBallastLevel->value(), 127);
    QCOMPARE(w->sliderAllBallastLevel->spinBox()->text(), QStringLiteral("50.0 %"));
    // ... and "All" sends it as a broadcast.
    QVector<Frame> sent = frames();
    QCOMPARE(sent.size(), 1);
    // 0xFE is the broadcast address byte for a direct level. The lowest bit is 0, as in the
    // address byte of a direct level to a single ballast.
    QCOMPARE(sent.at(0).address, 0xFE);
    QCOMPARE(sent.at(0).data, 127);

    // "Set" gives the gateway on the line the address of the spin box.
    w->spinAddress->setValue(4);
    // The driver follows the spin box at once, before the gateway has been told anything; the
    // button then sends the new address over the line.
    QCOMPARE(DALICore::instance()->driver.gatewayAddress(), 4);
    QTest::mouseClick(w->buttonSetAddress, Qt::LeftButton);
    QTRY_COMPARE(m_simulator->gateway(), 4);
    // Drops the traffic of the address change, so the next call counts from an empty log.
    frames();
    QCOMPARE(frames().size(), 0);  // the gateway answers at its new address

    // The group buttons and the scene buttons the window adds.
    QCOMPARE(w->layoutGroups->count(), 16);
    QCOMPARE(w->layoutScenes->count(), 16);
    QCOMPARE(w->comboStatusSelect->count(), 5);
    QCOMPARE(w->treeGroupNames->topLevelItemCount(), 16);
    // Groups are numbered from 1 on the screen and from 0 in the code.
    QCOMPARE(w->treeGroupNames->topLevelItem(15)->text(0), QStringLiteral("16"));
}

// Places snap to a grid of 10 on each axis: 13 goes to 10, 27 to 30 and 444 to 440. A half goes up
// below zero as well, so -15 becomes -10, where rounding away from zero would give -20.
void tst_DALIDesigner::addTool_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QPointF>("placed");
    QTest::newRow("(13, 27)") << QPointF(13, 27) << QPointF(10, 30);
    QTest::newRow("(-15, 4): halves round up") << QPointF(-15, 4) << QPointF(-10, 0);
    QTest::newRow("(305, 444)") << QPointF(305, 444) << QPointF(310, 440);
}

void tst_DALIDesigner::addTool()
{
    QFETCH(QPointF, at);
    QFETCH(QPointF, placed);
    DALIDesigner *w = window();
    // Something in the plan, so the scene reaches out around the point.
    ballasts().addNewBallast(5, 0, BallastData());
    ballasts().item(0)->setPos(-200, -200);
    // Lets the view take in the new item before scene points are mapped to view points; a scene
    // that grew afterwards would shift them.
    QApplication::processEvents();
    w->actionAdd_ballasts->trigger();
    QCOMPARE(w->blockView->viewport()->cursor().shape(), Qt::DragCopyCursor);
    // The result is a whole pixel, so mapping it back can miss the wanted scene point slightly. At
    // a half such as -15 even a small miss would change the expected place.
    QPoint press = w->blockView->mapFromScene(at);
    // A view point whose scene point is exactly the one wanted.
    bool exact = false;
    // Tries the pixel and its eight neighbours.
    for (int dx = -1; dx <= 1 && !exact; ++dx)
        for (int dy = -1; dy <= 1 && !exact; ++dy)
            if (w->blockView->mapToScene(press + QPoint(dx, dy)) == at) {
                press += QPoint(dx, dy);
                // Set in the same step that moves the point, so both loops stop before a second
                // offset could be added.
                exact = true;
            }
    if (!exact)
        QSKIP("no view point maps to that scene point exactly");
    QTest::mousePress(w->blockView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseRelease(w->blockView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(ballasts().count(), 2);
    QCOMPARE(ballasts().item(1)->pos(), placed);
    // The lowest free ID, since the ballast planned above has 5.
    QCOMPARE(ballasts().item(1)->parameter(Item::ID), 0);

    // Full: the tool adds nothing.
    ballasts().setItemsCount(64);
    // The same click as before, with the tool still switched on; only the full plan makes the
    // difference.
    QTest::mousePress(w->blockView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseRelease(w->blockView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(ballasts().count(), 64);
    w->actionSelection->trigger();
    QCOMPARE(w->blockView->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// A right drag and a right click end in the same context menu event. The window has to tell them
// apart by the distance between press and release, so both cases send the mouse events first and
// then the event for the menu.
void tst_DALIDesigner::contextMenu()
{
    DALIDesigner *w = window();
    QWidget *viewport = w->blockView->viewport();
    const QPoint at(200, 150);
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
    // Sent by hand, because mouse events made by QtTest bring no context menu event with them. Two
    // pixels off is still a click.
    QContextMenuEvent near(QContextMenuEvent::Mouse, at + QPoint(2, 0),
                           viewport->mapToGlobal(at + QPoint(2, 0)));
    QApplication::sendEvent(viewport, &near);
    QTRY_VERIFY(w->menuBallasts->isVisible());
    w->menuBallasts->hide();

    // After a drag further than the start-drag distance: no menu.
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    // Measured from the configured distance instead of a fixed number, so it stays a drag on any
    // desktop setting.
    const QPoint far = at + QPoint(QApplication::startDragDistance() + 5, 0);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, far);
    QContextMenuEvent away(QContextMenuEvent::Mouse, far, viewport->mapToGlobal(far));
    QApplication::sendEvent(viewport, &away);
    // That something does not appear can only be shown by waiting a fixed time; the opening case
    // above can poll instead.
    QTest::qWait(100);
    QVERIFY(!w->menuBallasts->isVisible());
}

void tst_DALIDesigner::copyAndPaste()
{
    DALIDesigner *w = window();
    // Matched, so that the paste below can show which parts of a match are left behind.
    Item *source = planMatched(3, 12, 9);
    source->setPos(100, 40);
    source->setName(QStringLiteral("Hall"));
    source->setComment(QStringLiteral("by the door"));
    source->setGroups(0x0109);
    source->setParameter(Item::MaxLevel, 201);
    source->setSceneName(4, QStringLiteral("Night"));
    source->setSceneLevel(4, 33);
    // With -1 the plan picks the ID itself, here 0.
    Item *other = ballasts().addNewBallast(-1, 0, BallastData());
    // A copy of the map, to show that copying does not alter the source.
    const auto parameters = source->parameters;
    source->setSelected(true);
    QVERIFY(w->actionCopy->isEnabled());
    w->actionCopy->trigger();
    QCOMPARE(ballasts().count(), 2);
    QCOMPARE(source->parameters, parameters);
    // The clipboard announces its change through the event loop, so the action may come on a
    // little later.
    QTRY_VERIFY(w->actionPaste->isEnabled());

    w->actionPaste->trigger();
    QCOMPARE(ballasts().count(), 3);
    Item *copy = ballasts().item(2);
    QCOMPARE(copy->parameter(Item::ID), 1);  // 3 and 0 are taken
    QCOMPARE(copy->parameter(Item::Address), 12);
    // A copy is a plan entry of its own. It keeps the planned address but not the match, since two
    // entries matched to one real ballast would be a conflict.
    QCOMPARE(copy->parameter(Item::RealAddress), 0);
    QVERIFY(!copy->active);
    QCOMPARE(copy->parameter(Item::MaxLevel), 201);
    QCOMPARE(copy->name, QStringLiteral("Hall"));
    QCOMPARE(copy->comment, QStringLiteral("by the door"));
    QCOMPARE(copy->groups, quint16(0x0109));
    QCOMPARE(copy->scenes, source->scenes);
    QCOMPARE(copy->pos(), QPointF(120, 60));  // the view's paste offset, on the grid
    QVERIFY(copy->isSelected());

    // Cut: copied, then gone from the plan.
    ballasts().clearSelection();
    // Only this ballast is selected now, so the cut must leave the source and its copy in the
    // plan.
    other->setSelected(true);
    w->actionCut->trigger();
    QCOMPARE(ballasts().count(), 2);
    // Compares pointers only. The cut may have destroyed the item, so it must not be read any
    // more.
    QVERIFY(!ballasts().items().contains(other));
    w->actionPaste->trigger();
    QCOMPARE(ballasts().count(), 3);
}

// ---- The bus ---------------------------------------------------------------------------

void tst_DALIDesigner::searchAddsNewBallasts()
{
    DALIDesigner *w = window();
    const int types[] = {6, 4, 6};
    // Ballasts at 1, 2 and 3 with levels 50, 100 and 150. The differing levels show below that
    // each answer went to the right item.
    for (int i = 0; i < 3; ++i) {
        SimBallast b;
        b.shortAddress = i + 1;
        b.deviceType = quint8(types[i]);
        b.level = quint8(50 * (i + 1));
        m_simulator->addBallast(b);
    }
    SimBallast far;
    far.shortAddress = 7;
    m_simulator->addBallast(far);
    // Planned at 3 already, and matched at 30 from before: the scan
    // releases it, and 3 is not planned again.
    Item *planned = planMatched(9, 3, 30);
    // Makes the scan read the level of what it finds; the level of 100 checked below depends on
    // it.
    w->actionQuery_level->setChecked(true);
    frames();
    QVERIFY(scan());
    QCOMPARE(foundAddresses(*w), (QStringList{"1", "2", "3", "7"}));
    // The list keeps the device type beside the address text; dragging needs both.
    QCOMPARE(w->listBallasts->item(1)->data(Qt::UserRole).toInt(), 4);
    // One ballast was planned before and three are new: 1, 2 and 7.
    QCOMPARE(ballasts().count(), 4);
    QVERIFY(!planned->active);
    QCOMPARE(planned->parameter(Item::RealAddress), 0);
    // The new items follow the planned one in order of address. The plan gives them the free IDs
    // 0, 1 and 2, as 9 is the only one in use.
    for (int i = 1; i < 4; ++i) {
        const Item *item = ballasts().item(i);
        const int address = i < 3 ? i : 7;
        QCOMPARE(item->parameter(Item::Address), address);
        QCOMPARE(item->parameter(Item::RealAddress), address);
        QCOMPARE(item->parameter(Item::ID), i - 1);
        QVERIFY(item->active);
    }
    QCOMPARE(ballasts().item(2)->parameter(Item::Level), 100);
    QCOMPARE(ballasts().item(2)->parameter(Item::DeviceType), 4);
    QCOMPARE(w->progressSearchBallasts->value(), 64);
    // Matched addresses show as such, the unplanned 3 does not.
    QCOMPARE(iconKey(w->listBallasts->item(0)->icon()), iconKey(QIcon(":/icons/status-on.png")));
    QCOMPARE(iconKey(w->listBallasts->item(2)->icon()), iconKey(QIcon(":/icons/status-off.png")));
    // Every short address was asked.
    int statusQueries = 0;
    // Data byte 0x90 in a frame of type 0x13 is the DALI status query, sent once for each short
    // address.
    for (const Frame &f : frames())
        statusQueries += f.type == 0x13 && f.data == 0x90 ? 1 : 0;
    QCOMPARE(statusQueries, 64);
}

// Stopping waits for the exchange in progress and starts no other. Logic, button and bus counter
// are checked one after the other, because the button changes back only when events are handled.
void tst_DALIDesigner::stopEndsWithinOneExchange()
{
    DALIDesigner *w = window();
    QTest::mouseClick(w->buttonSearch, Qt::LeftButton);
    QCOMPARE(w->buttonSearch->text(), QStringLiteral("Stop"));
    QVERIFY(!w->busIdle);
    // Some frames must be out already, so that the stop hits a scan in full run and not one about
    // to begin.
    QVERIFY(waitUntil([&] { return m_simulator->receivedCount() >= 5; }, 10000));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->buttonSearch, Qt::LeftButton);
    // Taken after the click has returned, so the exchange that was allowed to end is already
    // counted.
    const int before = m_simulator->receivedCount();
    // Not polled: the logic must have stopped by the time the click returns.
    QVERIFY(!DALICore::instance()->logic.isRunning());
    QVERIFY(clock.elapsed() < 1000);
    QTRY_COMPARE(w->buttonSearch->text(), QStringLiteral("Search"));
    QVERIFY(w->busIdle);
    // Nothing more goes out: the stopped scan's last exchange was in.
    QTest::qWait(3 * ReadTimeoutMs);
    QCOMPARE(m_simulator->receivedCount(), before);
    // A full bar would mean that the scan had simply run to its end.
    QVERIFY(w->progressSearchBallasts->value() < 64);
}

void tst_DALIDesigner::dragMatchesAFoundBallast()
{
    DALIDesigner *w = window();
    SimBallast b;
    b.shortAddress = 12;
    b.deviceType = 6;
    m_simulator->addBallast(b);
    // The scan must leave the plan alone, so that the drop is the only thing that can match the
    // ballast.
    w->checkAddNew->setChecked(false);
    QVERIFY(scan());
    QCOMPARE(foundAddresses(*w), QStringList{"12"});
    // Planned at 4 while the ballast found has 12. The real address checked at the end can
    // therefore only come from the drop.
    Item *planned = ballasts().addNewBallast(-1, 4, BallastData());
    planned->setPos(200, 100);
    QVERIFY(!planned->active);
    // The view grows its scene around new items a moment later; only then
    // does the place of the ballast on the screen stay.
    QTRY_VERIFY(w->blockView->sceneRect().contains(planned->sceneBoundingRect()));
    w->blockView->centerOn(planned);
    // The list has to be on the visible page, or its place on the screen would mean nothing to a
    // real mouse.
    w->tabWidget->setCurrentWidget(w->tabSearch);
    QApplication::processEvents();

    QListWidgetItem *found = w->listBallasts->item(0);
    const QPoint from =
        w->listBallasts->viewport()->mapToGlobal(w->listBallasts->visualItemRect(found).center());
    const QPoint to = w->blockView->viewport()->mapToGlobal(
        w->blockView->mapFromScene(planned->sceneBoundingRect().center()));
    // Moves the real pointer from outside the process, so the window sees a drag as a user makes
    // one. Without the tool the test is skipped, not failed.
    if (!XScreen::drag(from, to))
        QSKIP("xdotool is not installed or did not run");
    // The X events of the drag arrive on their own time, so the result is polled.
    QTRY_VERIFY_WITH_TIMEOUT(planned->active, 5000);
    QCOMPARE(planned->parameter(Item::RealAddress), 12);
    QCOMPARE(planned->parameter(Item::DeviceType), 6);
    // The check after the drop ran: the address is matched.
    QTRY_COMPARE(ballasts().realStates.value(12), Item::Active);
}

void tst_DALIDesigner::matchButtons()
{
    DALIDesigner *w = window();
    for (int a : {2, 5}) {
        SimBallast b;
        b.shortAddress = a;
        m_simulator->addBallast(b);
    }
    w->checkAddNew->setChecked(false);
    QVERIFY(scan());
    // ID 2 equals a real address while the planned 40 is not on the bus. The other ballast is the
    // reverse, planned at 5 with an ID that nobody answers to. Each button can thus match just one
    // of them.
    Item *byId = ballasts().addNewBallast(2, 40, BallastData());
    Item *byAddress = ballasts().addNewBallast(7, 5, BallastData());
    QTest::mouseClick(w->buttonMatchID, Qt::LeftButton);
    QVERIFY(byId->active);
    QCOMPARE(byId->parameter(Item::RealAddress), 2);
    QVERIFY(!byAddress->active);
    QTest::mouseClick(w->buttonMatchAddress, Qt::LeftButton);
    QVERIFY(byAddress->active);
    QCOMPARE(byAddress->parameter(Item::RealAddress), 5);
    // Released, then matched again by the real address they kept.
    ballasts().releaseAll();
    // releaseAll() clears the match but leaves the real address in place, whereas a scan sets it
    // back to 0.
    QTest::mouseClick(w->buttonMatchRAddress, Qt::LeftButton);
    QVERIFY(byId->active && byAddress->active);
    // The matches cause no conflict, and a plan free of warnings is what allows writing.
    QVERIFY(w->listInfo->count() == 0);
    QVERIFY(w->actionWrite_configuration->isEnabled());
}

void tst_DALIDesigner::fakeBallastsAndSingleBlinks()
{
    DALIDesigner *w = window();
    SimBallast five;
    five.shortAddress = 5;
    five.level = 80;
    m_simulator->addBallast(five);
    // Switches on the blink for the current row, which is checked in the second half of this test.
    Access::preferenceFile(*w).setValue(QStringLiteral("blink_selected_in_list"), QStringLiteral("1"));
    // Found without a scan: the next free address, then one typed in.
    QTest::mouseClick(w->buttonAddFakeReal, Qt::LeftButton);
    // Answers the input box, which would otherwise wait for a user. It must live as long as boxes
    // can appear.
    BoxAnswerer boxes;
    boxes.setInput(QStringLiteral("5"));
    QTest::mouseClick(w->buttonAddFakeRealCustom, Qt::LeftButton);
    QCOMPARE(boxes.prompts, QStringList{"Input address:"});
    QCOMPARE(boxes.promptTitles, QStringList{"DALI Designer"});
    QCOMPARE(foundAddresses(*w), (QStringList{"0", "5"}));
    // Nobody was asked, so the device type is unknown, written as -1.
    QCOMPARE(w->listBallasts->item(1)->data(Qt::UserRole).toInt(), -1);
    QCOMPARE(ballasts().count(), 2);
    QCOMPARE(ballasts().item(1)->parameter(Item::Address), 5);
    QVERIFY(ballasts().item(1)->active);
    QTest::mouseClick(w->buttonAddFakeReal, Qt::LeftButton);
    // 0 and 5 are taken, so 1 is next. It goes to the end of the list, which is not kept sorted.
    QCOMPARE(foundAddresses(*w).last(), QStringLiteral("1"));

    // A new current row blinks the lamp once; so does a click on it.
    const QVector<Frame> once{{0, 0x13, 11, 0xA0}, {0, 0x12, 11, 6}, {0, 0x12, 11, 5},
                              {0, 0x12, 11, 6},    {0, 0x12, 11, 5}, {0, 0x12, 10, 80}};
    // The expected sequence for address 5: read the level (0xA0), recall minimum (6) and maximum
    // (5) twice, then send the level 80 that was read, so the lamp ends as it began.
    frames();
    w->listBallasts->setCurrentRow(1);
    QCOMPARE(frames(), once);
    const QRect cell = w->listBallasts->visualItemRect(w->listBallasts->item(1));
    // The row is current already, so no change of row takes place; the click alone has to cause
    // the blink.
    QTest::mouseClick(w->listBallasts->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(frames(), once);
    QCOMPARE(m_simulator->ballast(0).level, quint8(80));
}

void tst_DALIDesigner::endlessBlink()
{
    DALIDesigner *w = window();
    SimBallast five;
    five.shortAddress = 5;
    five.level = 100;
    SimBallast nine;
    nine.shortAddress = 9;
    nine.level = 50;
    m_simulator->addBallast(five);
    m_simulator->addBallast(nine);
    w->checkAddNew->setChecked(false);
    QVERIFY(scan());
    QCOMPARE(foundAddresses(*w), (QStringList{"5", "9"}));
    frames();
    // The row is chosen first, so the endless blink has an address to start with when the box is
    // ticked.
    w->listBallasts->setCurrentRow(0);
    w->checkBlinkEternally->setChecked(true);
    // Counts recall commands without clearing the log, unlike frames(). It can be polled while the
    // frames stay there for the checks below.
    const auto recalls = [&](int address) {
        int n = 0;
        for (const DaliSimulator::Frame &f : m_simulator->log())
            if (f.received && quint8(f.bytes.at(4)) == 2 * address + 1
                && (f.bytes.at(5) == DALIRS485Driver::RecallMaxLevel
                    || f.bytes.at(5) == DALIRS485Driver::RecallMinLevel))
                ++n;
        return n;
    };
    QVERIFY(waitUntil([&] { return recalls(5) >= 4; }, 5000));
    QCOMPARE(Access::blinkAddress(*w), 5);
    // Changing the row must move the running blink to the other lamp without the box being
    // touched.
    w->listBallasts->setCurrentRow(1);
    QVERIFY(waitUntil([&] { return recalls(9) >= 4; }, 5000));
    // Switched off before the log is taken, so the frame that restores the second lamp is in it.
    w->checkBlinkEternally->setChecked(false);
    QVector<Frame> sent = frames();
    // 5: its level read, then max and min in turn; restored when the blink
    // moved on; 9 the same, restored when the blink was switched off.
    QCOMPARE(sent.at(0).address, 11);
    QCOMPARE(sent.at(0).data, 0xA0);
    QCOMPARE(sent.at(1).data, int(DALIRS485Driver::RecallMaxLevel));
    QCOMPARE(sent.at(2).data, int(DALIRS485Driver::RecallMinLevel));
    QVector<Frame> toFive;
    int restoreFive = -1, readNine = -1;
    for (int i = 0; i < sent.size(); ++i) {
        const Frame &f = sent.at(i);
        // Address byte 10 is a direct level to 5, the restoring frame. 11 carries commands to 5,
        // and 19 is 2 * 9 + 1, a command or query to 9.
        if (f.address == 10 && f.type == 0x12)
            restoreFive = i;
        if (f.address == 19 && f.data == 0xA0)
            readNine = i;
        if (f.address == 11 && f.type == 0x12)
            toFive.append(f);
    }
    // The old lamp must have its level back before the new one is touched, or it would be left at
    // full or minimum light.
    QVERIFY(restoreFive > 0 && readNine > restoreFive);
    QCOMPARE(sent.at(restoreFive).data, 100);
    QCOMPARE(sent.last().address, 18);
    QCOMPARE(sent.last().data, 50);
    // One command a tick of 150 ms; the first tick at an address also
    // waited for the level read. A tick that comes late is followed by one
    // on time, so single gaps shrink on a loaded machine: the span of the
    // ticks is what must hold them, less half a tick for a late first one.
    // Two commands a tick, or a shorter tick, fall well below it.
    QVERIFY(toFive.size() >= 4);
    // The span runs from the second command to the last, which leaves size - 2 gaps. Five commands
    // give 3 gaps, so at least 3 * 150 - 75 = 375 ms must have passed.
    const int gaps = toFive.size() - 2;
    const qint64 spanMs = (toFive.last().timeNs - toFive.at(1).timeNs) / 1000000;
    QVERIFY2(spanMs >= gaps * 150 - 75,
             qPrintable(QStringLiteral("%1 ms for %2 ticks").arg(spanMs).arg(gaps)));
    QCOMPARE(m_simulator->ballast(0).level, quint8(100));
    QCOMPARE(m_simulator->ballast(1).level, quint8(50));
    // -1 stands for no blinking address.
    QCOMPARE(Access::blinkAddress(*w), -1);
    // Switched off: nothing more.
    QTest::qWait(400);
    QCOMPARE(frames().size(), 0);
}

void tst_DALIDesigner::writeConfiguration()
{
    DALIDesigner *w = window();
    for (int a : {5, 6}) {
        SimBallast b;
        b.shortAddress = a;
        b.level = quint8(10 * a);
        m_simulator->addBallast(b);
    }
    // New ballasts are planned in this test, so the plan gets IDs 0 and 1 at addresses 5 and 6,
    // already matched.
    QVERIFY(scan());
    QCOMPARE(ballasts().count(), 2);
    Item *a = ballasts().item(0);
    Item *b = ballasts().item(1);
    // The planned addresses, swapped with the editor; on the way both
    // plan 6, and writing is off while that shows.
    a->setSelected(true);
    w->spinBallastAddress->setValue(6);
    QCOMPARE(w->listInfo->count(), 1);
    QCOMPARE(w->listInfo->item(0)->text(), QStringLiteral("Duplicated address 6 in configuration, ID 0, 1"));
    QVERIFY(!w->actionWrite_configuration->isEnabled());
    // The editor writes to the whole selection, so the first ballast must leave it before the
    // second gets its new address.
    ballasts().clearSelection();
    b->setSelected(true);
    w->spinBallastAddress->setValue(5);
    QCOMPARE(w->listInfo->count(), 0);
    QVERIFY(w->actionWrite_configuration->isEnabled());

    DALIApplyDialog *dialog = Access::apply(*w);
    QString outcome;
    whileShown(dialog, [&] {
        // Clears the boxes first, so the mask can be compared with the address bit alone, whatever
        // the dialog had ticked.
        dialog->buttonApplyNone->click();
        dialog->checkApplyAddresses->setChecked(true);
        QCOMPARE(int(dialog->mask()), int(Item::Address));
        QTest::mouseClick(dialog->buttonApply, Qt::LeftButton);
        // Read while the dialog is still open. The click returns after the writing has ended, so
        // this is the final text.
        outcome = dialog->progressApply->format();
        shot(dialog, QStringLiteral("dialog-write-configuration"));
    });
    // Drops the scan's traffic just before the write, so the moves collected below belong to it
    // alone.
    frames();
    w->actionWrite_configuration->trigger();
    QCOMPARE(outcome, QStringLiteral("Done"));
    QVERIFY(w->busIdle);
    QList<QPair<int, int>> moves;
    int dtr = -1;
    // A move takes two steps: 0xA3 loads the DTR, then command 128 makes the ballast store it as
    // its short address. Both bytes carry 2 * address + 1, so 13 stands for 6. The limit of 0x80
    // leaves out special and broadcast frames.
    for (const Frame &f : frames()) {
        if (f.address == 0xA3)
            dtr = f.data;
        else if (f.data == 128 && f.address < 0x80)
            moves.append({(f.address - 1) / 2, (dtr - 1) / 2});
    }
    // A direct swap would put two ballasts at one address for a while, and neither could be
    // reached alone. So 6 is parked at the free address 0, then 5 moves to 6 and 0 to 5.
    QCOMPARE(moves, (QList<QPair<int, int>>{{6, 0}, {5, 6}, {0, 5}}));
    QCOMPARE(m_simulator->ballast(0).shortAddress, 6);
    QCOMPARE(m_simulator->ballast(1).shortAddress, 5);
    QCOMPARE(a->parameter(Item::RealAddress), 6);
    QCOMPARE(b->parameter(Item::RealAddress), 5);

    // Back, with a DTR that does not read back: the first move fails and
    // the plan keeps the real addresses the bus has.
    a->setParameter(Item::Address, 5);
    b->setParameter(Item::Address, 6);
    // The plan wants the swap undone, and the same detour starts with the ballast at 5. Its move
    // must not be ordered once the DTR is found wrong.
    m_simulator->spoilDtrReadBack(true);
    whileShown(dialog, [&] {
        QTest::mouseClick(dialog->buttonApply, Qt::LeftButton);
        outcome = dialog->progressApply->format();
    });
    w->actionWrite_configuration->trigger();
    // Only the first move is named, as the writing ends there.
    QCOMPARE(outcome, QStringLiteral("Address error (5 -> 0)\n"));
    QCOMPARE(a->parameter(Item::RealAddress), 6);
    QCOMPARE(b->parameter(Item::RealAddress), 5);
    // The bus is unchanged too, so plan and bus still agree after the failure.
    QCOMPARE(m_simulator->ballast(0).shortAddress, 6);
}

void tst_DALIDesigner::specialSearch()
{
    DALIDesigner *w = window();
    m_simulator->addBallasts(3);  // without short addresses
    // Yes to the question after the search is what starts the scan checked further down.
    BoxAnswerer boxes(QMessageBox::Yes);
    DALISpecialDialog *dialog = Access::special(*w);
    whileShown(dialog, [&] {
        dialog->spinStartAddress->setValue(1);
        shot(dialog, QStringLiteral("dialog-special-commands"));
        QTest::mouseClick(dialog->buttonSPRun, Qt::LeftButton);
        // The click returns after the search has ended, so the dialog must already be back in its
        // resting state.
        QCOMPARE(dialog->buttonSPRun->text(), QStringLiteral("Start"));
        QVERIFY(!dialog->running);
        QVERIFY(dialog->spinStartAddress->isEnabled());
    });
    frames();
    w->actionSpecial->trigger();
    QCOMPARE(boxes.texts, QStringList{"Found 3 ballasts, search them?"});
    QCOMPARE(boxes.titles, QStringList{"Binary search result"});
    QList<int> programmed, verified;
    // Reads the log directly, which leaves the simulator without the closing query that frames()
    // would send.
    for (const DaliSimulator::Frame &f : m_simulator->log()) {
        if (!f.received)
            continue;
        // 0xB7 gives the selected ballast a short address and 0xB9 asks whether it took it. The
        // data is 2 * address + 1, so addresses 1, 2 and 3 appear as 3, 5 and 7.
        if (quint8(f.bytes.at(4)) == 0xB7)
            programmed.append(quint8(f.bytes.at(5)));
        if (quint8(f.bytes.at(4)) == 0xB9 && quint8(f.bytes.at(3)) == 0x13)
            verified.append(quint8(f.bytes.at(5)));
    }
    QCOMPARE(programmed, (QList<int>{3, 5, 7}));
    QCOMPARE(verified, (QList<int>{3, 5, 7}));
    QList<int> addresses;
    for (const SimBallast &b : m_simulator->ballasts())
        addresses.append(b.shortAddress);
    // Random addresses decide which ballast is reached first, so only the set of short addresses
    // is certain, not who got which.
    std::sort(addresses.begin(), addresses.end());
    QCOMPARE(addresses, (QList<int>{1, 2, 3}));
    // Yes: the scan starts by itself a moment later and finds them.
    QTRY_COMPARE_WITH_TIMEOUT(w->buttonSearch->text(), QStringLiteral("Stop"), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(w->buttonSearch->text(), QStringLiteral("Search"), ScanMs);
    QCOMPARE(foundAddresses(*w), (QStringList{"1", "2", "3"}));
    QCOMPARE(ballasts().count(), 3);

    // One address for every ballast.
    whileShown(dialog, [&] {
        // The dialog is used again for a second command; the same object serves each opening.
        dialog->spinBroadcastAddress->setValue(5);
        QTest::mouseClick(dialog->buttonBroadcastAddress, Qt::LeftButton);
    });
    w->actionSpecial->trigger();
    QVector<Frame> sent = frames();
    // The DTR is loaded with 2 * 5 + 1 = 11, then the broadcast address 0xFF gets command 128,
    // which stores it in each ballast.
    QVERIFY(sent.contains(Frame{0, 0x12, 0xA3, 11}));
    QVERIFY(sent.contains(Frame{0, 0x15, 0xFF, 128}));
    for (const SimBallast &b : m_simulator->ballasts())
        QCOMPARE(b.shortAddress, 5);

    // Nothing on the bus.
    m_simulator->clearBallasts();
    // Drops the text of the first search, so only the new message is compared.
    boxes.texts.clear();
    whileShown(dialog, [&] {
        dialog->spinStartAddress->setValue(10);
        QTest::mouseClick(dialog->buttonSPRun, Qt::LeftButton);
    });
    w->actionSpecial->trigger();
    QCOMPARE(boxes.texts, QStringList{"Nothing was found"});
}

// The start address leaves room for two ballasts, 62 and 63, while three are waiting. The search
// must end there and say so, because there is no short address 64.
void tst_DALIDesigner::specialSearchEndsAtAddress63()
{
    DALIDesigner *w = window();
    m_simulator->addBallasts(3);
    // Any answer but Yes must not start a scan.
    BoxAnswerer boxes(QMessageBox::Close);
    DALISpecialDialog *dialog = Access::special(*w);
    whileShown(dialog, [&] {
        dialog->spinStartAddress->setValue(62);
        QTest::mouseClick(dialog->buttonSPRun, Qt::LeftButton);
    });
    frames();
    w->actionSpecial->trigger();
    QCOMPARE(boxes.texts,
             QStringList{"Found 2 ballasts, search them?\nShort address 63 is given: the search stopped "
                         "there, further ballasts have no short address."});
    QList<int> programmed;
    for (const DaliSimulator::Frame &f : m_simulator->log())
        if (f.received && quint8(f.bytes.at(4)) == 0xB7)
            programmed.append(quint8(f.bytes.at(5)));
    // 2 * 62 + 1 and 2 * 63 + 1. No third address is sent.
    QCOMPARE(programmed, (QList<int>{125, 127}));
    int without = 0;
    for (const SimBallast &b : m_simulator->ballasts())
        without += b.shortAddress == DaliSimulator::NoAddress ? 1 : 0;
    QCOMPARE(without, 1);
    // Closed: no scan follows.
    QTest::qWait(300);
    QCOMPARE(w->buttonSearch->text(), QStringLiteral("Search"));
}

// A released ballast has real address 0, which is also a valid short address with a lamp behind it
// here. Only the active mark tells the two apart, so a command that ignored it could switch the
// wrong lamp.
void tst_DALIDesigner::unmatchedBallastsGetNoFrame()
{
    DALIDesigner *w = window();
    SimBallast b;
    b.shortAddress = 0;
    m_simulator->addBallast(b);
    // ID, planned and real address are not all equal: the frames must go to 5, the real one, and
    // not to 1.
    Item *matched = planMatched(1, 1, 5);
    Item *unmatched = ballasts().addNewBallast(2, 2, BallastData());
    w->buttonCommandSelected->setChecked(true);
    w->tabWidget->setCurrentWidget(w->tabCommands);
    // Four commands and one level, used unchanged for both ballasts, so that only the match can
    // explain a different outcome.
    const auto press = [&] {
        for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
                 w->buttonCommandOff, w->buttonCommandMax, w->buttonCommandOn, w->buttonCommandStepUp})
            QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(w->button_6, Qt::LeftButton);  // the level 63 to the selected
    };
    frames();
    unmatched->setSelected(true);
    press();
    QCOMPARE(frames().size(), 0);
    // The plan takes the new level although nothing was sent.
    QCOMPARE(unmatched->parameter(Item::Level), 63);
    ballasts().clearSelection();
    matched->setSelected(true);
    // The slider still stands at 63 from the first round, and setting it to 63 again would be no
    // change and send nothing. The frame this step may cause is dropped by the next line.
    w->sliderAllBallastLevel->setValue(0);
    frames();
    press();
    const QVector<Frame> sent = frames();
    QCOMPARE(sent.size(), 5);
    // Shifting out the lowest bit gives the short address for direct levels and commands alike, so
    // 10 and 11 both yield 5.
    for (const Frame &f : sent)
        QCOMPARE(f.address >> 1, 5);
}

void tst_DALIDesigner::editorsFollowTheSelection()
{
    DALIDesigner *w = window();
    Item *a = planMatched(7, 3, 5);
    a->setParameter(Item::Level, 127);
    a->setGroups(0x0005);
    a->setSceneLevel(0, 254);
    Item *b = ballasts().addNewBallast(8, 4, BallastData());
    // Clears the log, so the check after the selection counts only what showing the ballast sent.
    frames();
    a->setSelected(true);
    QVERIFY(w->groupCurBallast->isEnabled());
    QCOMPARE(w->spinBallastID->value(), 7);
    QCOMPARE(w->spinBallastAddress->value(), 3);
    QCOMPARE(w->sliderBallastLevel->spinBox()->text(), QStringLiteral("50.0 %"));
    // Mask 0x0005 has bits 0 and 2, so the first and third buttons are down and the one between is
    // not.
    QVERIFY(Access::groupButtons(*w).at(0)->isChecked());
    QVERIFY(!Access::groupButtons(*w).at(1)->isChecked());
    QVERIFY(Access::groupButtons(*w).at(2)->isChecked());
    QCOMPARE(w->treeBallastScenes->topLevelItemCount(), 16);
    // A scene is ticked when it has a level. 255 means none, so the second scene is clear.
    QCOMPARE(w->treeBallastScenes->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(w->treeBallastScenes->topLevelItem(1)->checkState(0), Qt::Unchecked);
    // Showing a ballast changes nothing, neither in the plan nor on the bus.
    QCOMPARE(frames().size(), 0);
    QCOMPARE(a->scenes.at(1).level, 255);
    QCOMPARE(a->parameter(Item::Level), 127);

    // Both: an edit goes to both.
    b->setSelected(true);
    // ID and address belong to one ballast each, so this part is off for two. The fields shared by
    // a selection stay usable.
    QVERIFY(!w->groupCurBallast->isEnabled());
    QCOMPARE(w->spinBallastID->value(), 7);
    w->sliderBallastMaxLevel->setValue(200);
    QCOMPARE(a->parameter(Item::MaxLevel), 200);
    QCOMPARE(b->parameter(Item::MaxLevel), 200);
    QTest::mouseClick(w->buttonGroupAllCheck, Qt::LeftButton);
    QCOMPARE(a->groups, quint16(0xFFFF));
    QCOMPARE(b->groups, quint16(0xFFFF));

    // From none to two: placeholder rows, which cannot be checked but can
    // be cleared.
    ballasts().clearSelection();
    QCOMPARE(w->treeBallastScenes->topLevelItemCount(), 0);
    QPainterPath both;
    // The frame around both ballasts with a margin of 5. Selecting by area brings in the two at
    // once, where setSelected() on each would pass through a selection of one.
    both.addRect(a->sceneBoundingRect().united(b->sceneBoundingRect()).adjusted(-5, -5, 5, 5));
    w->blockView->scene()->setSelectionArea(both);
    QCOMPARE(ballasts().selectedItems().size(), 2);
    QCOMPARE(w->treeBallastScenes->topLevelItemCount(), 16);
    QTreeWidgetItem *row = w->treeBallastScenes->topLevelItem(0);
    QCOMPARE(row->text(1), QStringLiteral("scene 0"));
    QCOMPARE(row->text(2), QStringLiteral("255"));
    w->treeBallastScenes->setCurrentItem(row, 0);
    const QRect cell = w->treeBallastScenes->visualItemRect(row);
    // Ten pixels from the left edge is where a check box would be, so a row that could be ticked
    // would react to this click.
    QTest::mouseClick(w->treeBallastScenes->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + 10, cell.center().y()));
    QVERIFY(!(row->flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(a->scenes.at(0).level, 254);  // clicking it changed nothing
    row->setSelected(true);
    QVERIFY(w->buttonBallastClearScenes->isEnabled());
    QTest::mouseClick(w->buttonBallastClearScenes, Qt::LeftButton);
    // Cleared means level 255, in each selected ballast, also where a level of 254 was set before.
    QCOMPARE(a->scenes.at(0).level, 255);
    QCOMPARE(b->scenes.at(0).level, 255);
}

void tst_DALIDesigner::screenshots()
{
    DALIDesigner *w = window();
    // The folder with the test data comes from the environment, so the test does not depend on the
    // directory it is started in.
    QFile room(qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/data/room.dcf"));
    QVERIFY(room.open(QIODevice::ReadOnly));
    QVERIFY(w->load(room.readAll()));
    for (int a : {3, 5}) {
        SimBallast b;
        b.shortAddress = a;
        b.level = 200;
        m_simulator->addBallast(b);
    }
    w->actionQuery_level->setChecked(true);
    QVERIFY(scan());
    // The loaded plan brings its own addresses; those the scan found on the bus are matched by
    // them.
    QTest::mouseClick(w->buttonMatchAddress, Qt::LeftButton);
    QCOMPARE(ballasts().count(), 4);
    // A conflict, so a warning shows.
    ballasts().item(3)->setParameter(Item::ID, 7);
    ballasts().checkForErrors();
    QCOMPARE(w->listInfo->count(), 1);
    // Side by side, as an installer would lay out the room.
    const QPointF places[] = {{0, 0}, {160, 0}, {320, 0}, {160, 160}};
    for (int i = 0; i < 4; ++i)
        ballasts().item(i)->setPos(places[i]);
    ballasts().item(0)->setSelected(true);
    // The view widens its scene a moment after items move, and centring before that would be
    // undone or cut short.
    QTRY_VERIFY(w->blockView->sceneRect().contains(ballasts().item(3)->sceneBoundingRect()));
    w->blockView->centerOn(QPointF(230, 140));
    const QImage plan = shot(m_host.get(), QStringLiteral("window-plan"));
    // A plan with lamps, colours and smoothed text has far more colours than a blank window.
    QVERIFY(colourCount(plan) > 50);

    const struct
    {
        QDialog *dialog;
        const char *name;
    } dialogs[] = {
        {Access::modify(*w), "dialog-modify-parameters"},
        {Access::query(*w), "dialog-query-parameters"},
        {Access::preferences(*w), "dialog-preferences"},
    };
    // These dialogs are shown without being run as modal ones, so control comes straight back and
    // whileShown() is not needed.
    for (const auto &d : dialogs) {
        QImage image;
        d.dialog->move(DialogPlace);
        d.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.dialog));
        image = shot(d.dialog, QLatin1String(d.name));
        // Hidden before the next one comes up at the same place, where it would otherwise be in
        // the picture.
        d.dialog->hide();
        QVERIFY2(colourCount(image) > 10, d.name);
    }
    QCOMPARE(Access::modify(*w)->windowTitle(), QStringLiteral("Modify parameters"));
    QCOMPARE(Access::query(*w)->windowTitle(), QStringLiteral("Query parameters"));
    QCOMPARE(Access::apply(*w)->windowTitle(), QStringLiteral("Write configuration"));
    QCOMPARE(Access::special(*w)->windowTitle(), QStringLiteral("Special commands"));
    QCOMPARE(Access::preferences(*w)->windowTitle(), QStringLiteral("DALI Designer - Preferences"));
    QCOMPARE(Access::apply(*w)->checkApplyPowerOnLevel->text(), QStringLiteral("Power on level"));
}

// Closing the editor in the middle of a scan must stop the logic and wait for it, since it works
// for a window that is about to go. After closeEditor() the window pointer is no longer valid, so
// the checks use the core and the simulator only.
void tst_DALIDesigner::closedDuringAScan()
{
    DALIDesigner *w = window();
    m_simulator->addBallasts(20, 0);
    // More queries for each ballast make the scan longer, so it is certain to be running when the
    // window closes.
    w->actionQuery_all->trigger();
    QTest::mouseClick(w->buttonSearch, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return m_simulator->receivedCount() >= 30; }, 10000));
    // Without this check a scan that had already ended would let the test pass for the wrong
    // reason.
    QVERIFY(DALICore::instance()->logic.isRunning());
    m_host->closeEditor();
    QVERIFY(!DALICore::instance()->logic.isRunning());
    QCOMPARE(ballasts().count(), 0);
    // Counted after the close has returned. Three timeouts later the number must be the same, so
    // no exchange was left running.
    const int after = m_simulator->receivedCount();
    QTest::qWait(3 * ReadTimeoutMs);
    QCOMPARE(m_simulator->receivedCount(), after);
}

// Makes a screen of 2100 by 1000, wide enough for the host's 1280 pixels and a dialog beside it,
// and passes it to the test object. If that fails, the reason goes into g_screenError.
XSCREEN_TEST_MAIN(tst_DALIDesigner, 2100, 1000, g_screenError, &screen)

#include "tst_dalidesigner.moc"
