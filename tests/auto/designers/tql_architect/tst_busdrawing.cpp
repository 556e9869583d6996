// Buses drawn in the system designer's window with the X server's own
// pointer (Xvfb, xdotool), at a person's pace, as an integrator draws them:
// the status bar says what a pin or a bus node under the pointer takes; a
// drag from the server's left pin to a device on its right is routed round
// the server (never over its right pin of the same row) and gets its bus
// type, so its dialog shows the type and its properties; a drag between
// pins that share a bus makes no second bus and says so; a free pin
// dragged onto a pin of a bus joins that bus, and a Ctrl+drag from a bus
// node draws a branch, both along upright segments round the blocks; a
// free pin let go on a bus's line joins that bus there; two
// pins on two buses are left alone, with a word. Every block shows its
// name under it. Screenshots of the first window and of the block and bus
// dialogs are written beside the test for a look.

#include <common/busgeometry.h>
#include <common/dialogdriver.h>
#include <common/schemerig.h>
#include <common/scratchhome.h>
#include <common/xscreen.h>
#include <kel/historyview.h>

#include <tql_architect/block_properties.h>
#include <tql_architect/bus_properties.h>
#include <tql_architect/designer_view.h>
#include <tql_architect/plugins_properties.h>
#include <tql_architect/properties_editor.h>
#include <tql_architect/tql_architect.h>

#include <QComboBox>
#include <QStatusBar>
#include <QtTest>

using namespace SchemeRig;

namespace {

QString g_screenError;

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// Whether the screen shows something where the window lies: a window
// mapped but not drawn yet is black.
bool drawn(const QWidget *window)
{
    const QImage shot = XScreen::grab(display());
    if (shot.isNull())
        return false;
    const QRect area = window->frameGeometry().intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); y += 7)
        for (int x = area.left(); x <= area.right(); x += 7)
            if (shot.pixel(x, y) != qRgb(0, 0, 0))
                return true;
    return false;
}

// The screen once the window shows is drawn and holds still, beside the
// test for a look.
void saveShot(const QString &name, const QWidget *window)
{
    QTRY_VERIFY_WITH_TIMEOUT(drawn(window), 20000);
    const QImage shot = XScreen::settled(display());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name));
}

// What is wrong with the bus's drawing: a slanted segment, or one through
// a block's body.
QString drawingFaults(const BlockBusItem *bus, const QList<BlockItem *> &blocks)
{
    return BusGeometry::faults(BusGeometry::segmentsOf(bus), BusGeometry::bodiesOf(blocks))
        .join(QStringLiteral("; "));
}

QString lastHistoryText(HistoryView *history)
{
    return history->count() ? history->item(history->count() - 1)->text() : QString();
}

}  // namespace

class tst_BusDrawing : public QObject
{
    Q_OBJECT

public:
    explicit tst_BusDrawing(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void initTestCase();
    void firstWindow();
    void drawing();

private:
    XScreen *m_screen;
    ScratchHome m_home;
    TQDesigner *m_window = nullptr;

    QPoint onScreen(const QPointF &scenePos) const;
    bool moveTo(const QPointF &scenePos) const;
    bool drag(const BlockItemPin *from, const BlockItemPin *to, const QString &key = QString()) const;
    QString status() const { return m_window->statusBar()->currentMessage(); }
};

void tst_BusDrawing::initTestCase()
{
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QVERIFY(m_home.apply());
    const QString projects = m_home.path(QStringLiteral("projects"));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(config));
    QFile prefs(config + QStringLiteral("/tql_architect"));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write("projects dir:s = " + projects.toUtf8() + "\n");
    prefs.close();
    const QString folder = QDir(projects).filePath(QStringLiteral("house"));
    QVERIFY(QDir().mkpath(folder));
    core()->setCurrentProject(folder);
    QVERIFY(openDatabase(core()->database.databaseName()));
}

QPoint tst_BusDrawing::onScreen(const QPointF &scenePos) const
{
    TQDesignerView *view = m_window->schemeView();
    return view->viewport()->mapToGlobal(view->mapFromScene(scenePos));
}

bool tst_BusDrawing::moveTo(const QPointF &scenePos) const
{
    const QPoint at = onScreen(scenePos);
    return m_screen->xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

bool tst_BusDrawing::drag(const BlockItemPin *from, const BlockItemPin *to, const QString &key) const
{
    return XScreen::drag(onScreen(from->scenePos()), onScreen(to->scenePos()), key);
}

// The window as a first start shows it (no session yet): the scheme has
// the room the docks leave, the plug-in box shows its names whole and the
// project properties their values.
void tst_BusDrawing::firstWindow()
{
    TQDesigner window;
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TQDesignerView *view = window.schemeView();
    // The form's 1012 x 639 (the size the window opens at): the scheme has
    // more than 400 x 300 of it.
    QTRY_VERIFY2(view->width() >= 400 && view->height() >= 300,
                 qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                                .arg(view->width())
                                .arg(view->height())
                                .arg(window.width())
                                .arg(window.height())));
    auto *plugins = window.findChild<QComboBox *>(QStringLiteral("comboPlugin"));
    QVERIFY(plugins);
    QVERIFY(plugins->findText(QStringLiteral("ZigBee2MQTT")) >= 0);
    for (int i = 0; i < plugins->count(); ++i)
        QVERIFY2(plugins->width() >= plugins->fontMetrics().horizontalAdvance(plugins->itemText(i)) + 20,
                 qPrintable(plugins->itemText(i)));
    QTreeWidget *values = window.projectProperties()->treeProps;
    QVERIFY2(values->header()->sectionViewportPosition(3) + 60 <= values->viewport()->width(),
             qPrintable(QString::number(values->header()->sectionViewportPosition(3))));
    saveShot(QStringLiteral("tql_architect_first_window.png"), &window);
}

void tst_BusDrawing::drawing()
{
    TQDesigner window;
    m_window = &window;
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!XScreen::settled(display()).isNull());
    TQDesignerView *view = window.schemeView();
    // The line's bus type has a property, which a drawn bus must carry.
    core()->projectStorage.buses[Plain].properties.addProperty(QStringLiteral("speed"), 9600);

    // A server with its line pin on the left and a USB pin on the right of
    // one row, and devices on its right.
    auto *server = new BlockItem;
    server->setData(2000, int(Server));
    server->setData(2001, 0);
    server->setSize(QSizeF(80, 60));
    server->addPin(Qt::AlignLeft, Plain, QStringLiteral("485"), false);
    server->addPin(Qt::AlignRight, Plain, QStringLiteral("USB1"), false);
    server->arrangePins();
    server->addProperty(QStringLiteral("name"), QStringLiteral("server"));
    core()->prepareBlock(server);
    view->addItem(server, true);
    // Devices as a drop makes them (their pins carry the type's pin
    // properties), then named in their dialog.
    const auto device = [&](const QString &name, const QPointF &at) {
        BlockItem *block = dropped(*view, Device, at);
        block->setPropertyValue(QStringLiteral("name"), name);
        core()->prepareBlock(block);
        return block;
    };
    BlockItem *lamp = device(QStringLiteral("lamp"), QPointF(160, 0));
    BlockItem *sensor = device(QStringLiteral("sensor"), QPointF(160, 90));
    BlockItem *relay = device(QStringLiteral("relay"), QPointF(160, 180));
    BlockItem *meter = device(QStringLiteral("meter"), QPointF(300, 0));
    BlockItem *valve = device(QStringLiteral("valve"), QPointF(300, 120));
    BlockItem *pump = device(QStringLiteral("pump"), QPointF(160, 270));
    const QList<BlockItem *> blocks{server, lamp, sensor, relay, meter, valve, pump};
    // The window's layout settles first (docks, plug-in box), then the
    // scheme is put in the middle of the view, as "Reveal all" does.
    QVERIFY(!XScreen::settled(display()).isNull());
    view->fitInView(QRectF(-60, -40, 480, 300), Qt::KeepAspectRatio);
    QVERIFY(!XScreen::settled(display()).isNull());
    BlockItemPin *line = pin(server, QStringLiteral("485"));
    BlockItemPin *usb = pin(server, QStringLiteral("USB1"));
    const auto busPin = [](BlockItem *block) { return pin(block, QStringLiteral("bus")); };

    // Every block shows its name under its body.
    for (BlockItem *block : blocks)
        QCOMPARE(block->caption(), block->propertyValueByName(QStringLiteral("name")).toString());

    // A pin under the pointer says what a drag from it does.
    QVERIFY(moveTo(line->scenePos()));
    QTRY_COMPARE(status(), QStringLiteral("Pin server.485: drag from it to another pin to draw a bus"));

    // The server's left pin to the lamp on its right.
    QVERIFY(drag(line, busPin(lamp)));
    QTRY_COMPARE(view->buses().size(), 1);
    BlockBusItem *bus = view->buses().first();
    QCOMPARE(bus->connectedPins(), (QList<BlockItemPin *>{line, busPin(lamp)}));
    QCOMPARE(bus->mapToScene(bus->nodePos(0)), line->scenePos());
    QVERIFY2(bus->mapToScene(bus->nodePos(1)).x() < line->scenePos().x(), "the bus leaves the pin outward");
    QCOMPARE(drawingFaults(bus, blocks), QString());
    for (const QLineF &segment : BusGeometry::segmentsOf(bus))
        QVERIFY(!BusGeometry::touches(segment, usb->scenePos()));
    QCOMPARE(bus->name(), QStringLiteral("plain"));
    QCOMPARE(bus->propertyValueByName(QStringLiteral("speed")).toInt(), 9600);
    QCOMPARE(lastHistoryText(window.history()), QStringLiteral("Bus add"));

    // Again between the two: no second bus, a word, the bus selected.
    QVERIFY(drag(busPin(lamp), line));
    QTRY_COMPARE(status(), QStringLiteral("Pins lamp.bus and server.485 are on one bus already"));
    QCOMPARE(view->buses().size(), 1);
    QVERIFY(bus->isSelected());

    // A free pin dragged onto a pin of the bus joins that bus.
    QVERIFY(drag(busPin(sensor), busPin(lamp)));
    QTRY_COMPARE(status(), QStringLiteral("Pin sensor.bus joined the bus of pin lamp.bus"));
    QCOMPARE(view->buses().size(), 1);
    QVERIFY(bus->connectedPins().contains(busPin(sensor)));
    QCOMPARE(drawingFaults(bus, blocks), QString());
    QCOMPARE(lastHistoryText(window.history()), QStringLiteral("Bus segment add"));

    // A node of the bus says what it takes; a Ctrl+drag from it draws a
    // branch to the relay.
    int junction = -1;
    for (int node = 0; node < bus->nodeCount() && junction < 0; ++node)
        if (bus->nodeDegree(node) >= 3)
            junction = node;
    QVERIFY(junction >= 0);
    const QPointF junctionAt = bus->mapToScene(bus->nodePos(junction));
    QVERIFY(moveTo(junctionAt));
    QTRY_VERIFY2(status().contains(QStringLiteral("Ctrl+drag to draw a branch")), qPrintable(status()));
    QVERIFY(XScreen::drag(onScreen(junctionAt), onScreen(busPin(relay)->scenePos()), QStringLiteral("ctrl")));
    QTRY_VERIFY(bus->connectedPins().contains(busPin(relay)));
    QCOMPARE(view->buses().size(), 1);
    QCOMPARE(drawingFaults(bus, blocks), QString());

    // A free pin let go on the bus's line (the middle of its longest
    // segment, away from every pin) joins the bus there.
    QLineF longest;
    for (const BlockBusItem::Segment &s : bus->segments()) {
        const QLineF l(bus->mapToScene(bus->nodePos(s.first)), bus->mapToScene(bus->nodePos(s.second)));
        if (l.length() > longest.length())
            longest = l;
    }
    QVERIFY(XScreen::drag(onScreen(busPin(pump)->scenePos()), onScreen(longest.center())));
    QTRY_COMPARE(status(), QStringLiteral("Pin pump.bus joined the bus there"));
    QVERIFY(bus->connectedPins().contains(busPin(pump)));
    QCOMPARE(view->buses().size(), 1);
    QCOMPARE(drawingFaults(bus, blocks), QString());
    for (int node : bus->endNodes())
        QVERIFY2(bus->nodePin(node), "a free end");

    // A second bus between two free pins, then a drag between pins of the
    // two buses: both stay as they are.
    QVERIFY(drag(busPin(meter), busPin(valve)));
    QTRY_COMPARE(view->buses().size(), 2);
    BlockBusItem *second = view->buses().last();
    QCOMPARE(drawingFaults(second, blocks), QString());
    const int ends = bus->connectedPins().size();
    QVERIFY(drag(busPin(relay), busPin(meter)));
    QTRY_VERIFY2(status().startsWith(QStringLiteral("Pins relay.bus and meter.bus are on two buses already")),
                 qPrintable(status()));
    QCOMPARE(view->buses().size(), 2);
    QCOMPARE(bus->connectedPins().size(), ends);
    QCOMPARE(second->connectedPins().size(), 2);
    saveShot(QStringLiteral("tql_architect_buses.png"), &window);

    {
        DialogDriver<BlockProperties> driver([](BlockProperties *dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            saveShot(QStringLiteral("tql_architect_block_dialog.png"), dialog);
            QVERIFY(dialog->groupPins->isVisible());
            QVERIFY2(dialog->groupPins->height() > dialog->height() / 2,
                     qPrintable(QString::number(dialog->groupPins->height())));
            dialog->reject();
        });
        const QPoint at = onScreen(lamp->mapToScene(lamp->bodyRect().center()));
        QVERIFY(m_screen->xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                                   QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                   QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        QTRY_COMPARE(driver.shown, 1);
    }
    // The drawn bus's dialog shows its type, its properties and the pins it
    // joins; the pins take the dialog's room.
    {
        DialogDriver<BusProperties> driver([](BusProperties *dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            saveShot(QStringLiteral("tql_architect_bus_dialog.png"), dialog);
            QCOMPARE(dialog->labelName->text(), QStringLiteral("plain"));
            QVERIFY(dialog->groupProps->isVisible());
            QVERIFY(dialog->groupBlockPins->isVisible());
            QVERIFY2(dialog->groupBlockPins->height() > dialog->height() / 2,
                     qPrintable(QString::number(dialog->groupBlockPins->height())));
            dialog->reject();
        });
        // The middle of its longest segment, away from the pins.
        QLineF longest;
        for (const BlockBusItem::Segment &s : second->segments()) {
            const QLineF l(second->mapToScene(second->nodePos(s.first)),
                           second->mapToScene(second->nodePos(s.second)));
            if (l.length() > longest.length())
                longest = l;
        }
        const QPoint at = onScreen(longest.center());
        QVERIFY(m_screen->xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                                   QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                   QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        QTRY_COMPARE(driver.shown, 1);
    }
    m_window = nullptr;
}

XSCREEN_TEST_MAIN(tst_BusDrawing, 1600, 1000, g_screenError, &screen)

#include "tst_busdrawing.moc"
