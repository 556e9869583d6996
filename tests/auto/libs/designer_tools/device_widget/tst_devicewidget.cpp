// The device connection widget on its own: its forms, a local serial port
// that is one end of a socat pseudo-terminal pair (the test holds the other
// end as the device), automatic
// opening as ports come and go, the session record, and what it makes of
// damaged or unexpected server packets. The server tab against a real
// server is in tst_devicewidgetserver.cpp.

#include <common/deviceend.h>
#include <common/devicewidgettestaccess.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <device_widget/devicewidget.h>
#include <kel/chunkstream.h>
#include <kel/iconedlabel.h>
#include <neb/nbbinarystream.h>
#include <neb/nbbroadcast.h>
#include <neb/nbserial.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <widgets/tqlbutton.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace TQProtocol;

namespace {

// Puts a packet together as receiveEvent gets it: the header made from the id, then the body. With
// no body given, the packet is the header alone.
QByteArray payload(int id, const QByteArray &body = QByteArray())
{
    return TQNetworkTypes::makeHeader(id) + body;
}

// The count is written apart from the devices, so a test can let the two disagree: listPacket(2,
// {lamp}) announces two devices and carries one, and a count of -1 passes through unchanged.
// deviceList_data builds its damaged lists this way.
QByteArray listPacket(qint32 count, const QVector<ServerDevice> &devices)
{
    NBBinaryStream<> s;
    s << count;
    for (const ServerDevice &d : devices)
        s << d;
    return payload(packetId(AdminPacket::AdminDeviceForwardingList), s.data());
}

// The bytes go through the stream as one QByteArray, not raw, so an empty block still makes a
// whole packet; dataWhileReadingContinuously relies on that.
QByteArray dataPacket(const QByteArray &bytes)
{
    NBBinaryStream<> s;
    s << bytes;
    return payload(packetId(AdminPacket::AdminDeviceForwardingData), s.data());
}

// Sets the names and the path only; the record's other fields keep what ServerDevice gives them.
// An empty path is allowed and makes the row without a device in deviceChoice.
ServerDevice device(const QStringList &names, const QString &path)
{
    ServerDevice d;
    d.names = names;
    d.fullPath = NBString(path);
    return d;
}

QStringList rowTexts(QTreeWidget *tree)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        rows << tree->topLevelItem(i)->text(0) + QLatin1Char('|') + tree->topLevelItem(i)->text(1);
    return rows;
}

}  // namespace

// The scratch directory, the home and the environment are set up once for all tests. The
// pseudo-terminal pair is made anew by init() for each test and each data row, so nothing left
// unread in one test reaches the next. Tests of local ports get their widget from widget(); those
// of server packets make a DeviceWidget directly and feed receiveEvent.
class tst_DeviceWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void forms();
    void localPortListed();
    void openWriteRead();
    void closedPortPassesNothing();
    void quickReopenReportsBoth();
    void autoOpen_data();
    void autoOpen();
    void dialogOpen_data();
    void dialogOpen();
    void openByPath();
    void sessionRoundTrip();
    void sessionLoad_data();
    void sessionLoad();
    void deviceList_data();
    void deviceList();
    void deviceChoice();
    void receiveBufferBound();
    void dataWhileReadingContinuously();
    void packetsNotForTheWidget_data();
    void packetsNotForTheWidget();

private:
    // A widget whose first state tick has passed, so the bar shows states.
    std::unique_ptr<DeviceWidget> widget();
    // Gives -1 when no entry of the device box has this path, which tests use to check that a port
    // is not offered.
    int entryOf(DeviceWidget &w, const QString &path);
    // Only builds a path inside the scratch directory; a port exists there once a PtyPair is
    // started on it.
    QString link(const QString &name) const { return m_dir.filePath(name); }

    // Declared first and so destroyed last: the home and the port links lie in this directory.
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    // first() is the end the widget opens, reached through the link m_port; second() is the end
    // the test holds.
    PtyPair m_pty;
    // The device's side of m_pty, opened by init(). What the widget writes is read here, and what
    // is written here reaches the widget.
    DeviceEnd m_far;
    QString m_port;  // the widget's end, as listed: a link named like a USB modem
};

void tst_DeviceWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Applied before the first widget is made, so no test runs with the real home.
    m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(m_home->apply());
    // The server list's discovery stays on this host.
    NBBroadcast::setLoopbackOnlyDefault(true);
    // The name contains "ACM", the default pattern for automatic opening, so autoOpen() has to
    // take this port away before it starts.
    m_port = link(QStringLiteral("ttyACM_t"));
    // Four paths are named, but none exists yet. init() makes the first for every test; single
    // tests make one of the others when they need a second port or one that appears later.
    const QStringList ports{m_port, link("ttyUSB_a"), link("ttyACM_b"), link("ttyUSB_c")};
    // Set once, before any widget exists, and never changed: ports come and go in these tests by
    // their links appearing and vanishing, not by changing the variable. encodeName turns the
    // paths into the bytes the file system uses.
    qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(ports.join(QLatin1Char(':'))));
}

// Runs before every test function and every data row. A pair that does not start skips the test,
// as the machine lacks what it needs; a device end that does not open is a failure.
void tst_DeviceWidget::init()
{
    if (!m_pty.start(m_port))
        QSKIP(qPrintable(m_pty.error()));
    QVERIFY(m_far.open(m_pty.second()));
}

// The device end is closed before the pair behind it stops. autoOpen() has done both already when
// it gets here, so both calls must bear being repeated.
void tst_DeviceWidget::cleanup()
{
    m_far.close();
    m_pty.stop();
}

// The form's "-" in the device label is replaced at the first state tick, so waiting for another
// text waits for that tick. If none comes within two seconds the result is null, which callers
// must check: QVERIFY returns without a value and cannot be used in a function that returns one.
std::unique_ptr<DeviceWidget> tst_DeviceWidget::widget()
{
    auto w = std::make_unique<DeviceWidget>();
    QLabel *device = formChild<QLabel>(*w, "labelDevice");
    if (!QTest::qWaitFor([&] { return device->text() != QLatin1String("-"); }, 2000))
        return nullptr;
    return w;
}

// Looks the path up in the entries' data, not in their text, since the text also names the device
// the link leads to. The comparison is exact, case included.
int tst_DeviceWidget::entryOf(DeviceWidget &w, const QString &path)
{
    return formChild<QComboBox>(w, "comboDevice")->findData(path);
}

// Makes the widget directly, not through widget(), because the first checks want the form's own
// texts. No event loop runs before the dialog is opened further down, so no state tick can change
// them until then.
void tst_DeviceWidget::forms()
{
    DeviceWidget w;
    // The bar as the form makes it, until the first state tick.
    QCOMPARE(w.objectName(), QStringLiteral("DeviceWidget"));
    QCOMPARE(formChild<TQLButton>(w, "buttonDeviceConfigure")->text(), QStringLiteral("Select ..."));
    QCOMPARE(formChild<TQLButton>(w, "buttonDeviceOpen")->text(), QStringLiteral("Open"));
    QCOMPARE(formChild<IconedLabel>(w, "labelState")->text(), QStringLiteral("Closed"));
    QCOMPARE(formChild<QLabel>(w, "labelDevice")->text(), QStringLiteral("-"));
    QVERIFY(!formChild<TQLButton>(w, "buttonDeviceOpen")->icon().isNull());
    QVERIFY(!formChild<IconedLabel>(w, "labelState")->icon().isNull());

    QDialog *dialog = DeviceWidgetTestAccess::dialog(w);
    // Without a parent the dialog is a top-level window of its own, outside Qt's ownership by
    // parents.
    QVERIFY(!dialog->parent());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Device configuration"));
    QVERIFY(!dialog->windowIcon().isNull());
    auto *tabs = formChild<QTabWidget>(w, "tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Local"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Server"));
    // Index 0 is the Local tab, and isLocalDevice() goes with it. The tests of server packets
    // switch to index 1 first.
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(w.isLocalDevice());
    QCOMPARE(formChild<QStackedWidget>(w, "stackedServer")->currentIndex(), 0);
    auto *devices = formChild<QTreeWidget>(w, "treeDevices");
    QCOMPARE(devices->headerItem()->text(0), QStringLiteral("Names"));
    QCOMPARE(devices->headerItem()->text(1), QStringLiteral("Path"));
    QCOMPARE(formChild<QPushButton>(w, "buttonDisconnect")->text(), QStringLiteral("Back"));
    QCOMPARE(formChild<TQLButton>(w, "buttonDeviceDialogOpen")->text(), QStringLiteral("Open"));

    // Speeds as the port offers them, the port's own speed chosen.
    auto *speeds = formChild<QComboBox>(w, "comboSpeed");
    QCOMPARE(speeds->count(), NBSerial::availableSpeeds().size());
    // If the speed were not offered, findText would give -1 and itemData an empty variant, which
    // reads as 0, so the comparison fails without a check of its own.
    QCOMPARE(speeds->itemData(speeds->findText("115200")).toInt(), 115200);
    QCOMPARE(speeds->currentText(), QStringLiteral("9600"));

    // Read time-out: 150 ms, 0 to 9999 in the box, any value by call.
    auto *timeout = formChild<QSpinBox>(w, "spinReadTimeout");
    QCOMPARE(w.readTimeout(), 150);
    QCOMPARE(timeout->value(), 150);
    QCOMPARE(timeout->maximum(), 9999);
    timeout->setValue(20);
    QCOMPARE(w.readTimeout(), 20);
    w.setReadTimeout(-1);
    QCOMPARE(w.readTimeout(), -1);

    // The pattern field follows the check box.
    auto *pattern = formChild<QLineEdit>(w, "lineAutoOpen");
    QCOMPARE(pattern->text(), QStringLiteral("ACM"));
    QVERIFY(!pattern->isEnabled());
    formChild<QCheckBox>(w, "checkAutoOpen")->setChecked(true);
    QVERIFY(pattern->isEnabled());
    formChild<QCheckBox>(w, "checkAutoOpen")->setChecked(false);
    QVERIFY(!pattern->isEnabled());

    // "Select ..." runs the dialog modally.
    bool wasModal = false;
    // Queued before the click, because click() does not return while the modal dialog runs its own
    // event loop. The timer fires inside that loop, notes what it sees and rejects the dialog;
    // without the reject the test would hang in click().
    QTimer::singleShot(0, dialog, [&] {
        // Noted here and checked after the click: a failing QVERIFY inside the lambda would leave
        // only the lambda.
        wasModal = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        dialog->reject();
    });
    formChild<TQLButton>(w, "buttonDeviceConfigure")->click();
    QVERIFY(wasModal);

    // Local ports only.
    w.hideServer();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Local"));
    // isHidden() asks whether the group itself was hidden. The dialog is closed at this point, so
    // isVisible() would be false for any child and show nothing.
    QVERIFY(formChild<QGroupBox>(w, "groupTimeout")->isHidden());
}

// The port is a link, and its entry shows both the link and the device it leads to, in the form
// "<dir>/ttyACM_t (/dev/pts/5)". The entry's data is the link's path alone, which is what
// entryOf() finds.
void tst_DeviceWidget::localPortListed()
{
    auto w = widget();
    QVERIFY(w);
    auto *combo = formChild<QComboBox>(*w, "comboDevice");
    const int i = entryOf(*w, m_port);
    QVERIFY2(i >= 0, qPrintable(m_port));
    QCOMPARE(combo->itemText(i),
             QStringLiteral("%1 (%2)").arg(m_port, QFileInfo(m_pty.first()).canonicalFilePath()));
    QVERIFY(combo->itemIcon(i).isNull());
    // Ports the variable names that do not exist are not offered.
    QCOMPARE(entryOf(*w, link("ttyACM_b")), -1);

    // The bar shows the chosen port and speed, open or not.
    combo->setCurrentIndex(i);
    // 9600 is the speed the box starts with, as forms() checks. The bar follows at a state tick,
    // hence the repeated comparison.
    QTRY_COMPARE(formChild<QLabel>(*w, "labelDevice")->text(), m_port + QStringLiteral(":9600"));
}

// One session on one open port: open from the bar, write, read with and without a size, read
// continuously, close from the bar. The steps build on each other, as each read must take exactly
// what was sent for it, or the next comparison gets the remainder.
void tst_DeviceWidget::openWriteRead()
{
    auto w = widget();
    QVERIFY(w);
    QSignalSpy opened(w.get(), &DeviceWidget::opened);
    QSignalSpy closed(w.get(), &DeviceWidget::closed);
    QSignalSpy readed(w.get(), &DeviceWidget::readed);
    formChild<QComboBox>(*w, "comboDevice")->setCurrentIndex(entryOf(*w, m_port));
    auto *speeds = formChild<QComboBox>(*w, "comboSpeed");
    speeds->setCurrentIndex(speeds->findText("115200"));

    // The port is open as soon as click() returns, while the signal comes later through the event
    // loop. The wait below checks this too: QSignalSpy::wait() only counts signals that arrive
    // after it is called, so an opened() sent within the click would make it time out.
    formChild<TQLButton>(*w, "buttonDeviceOpen")->click();
    QVERIFY(w->isOpened());
    QVERIFY(opened.wait(2000));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(closed.count(), 0);
    // The bar within one state tick.
    QTRY_COMPARE_WITH_TIMEOUT(formChild<TQLButton>(*w, "buttonDeviceOpen")->text(), QStringLiteral("Close"),
                              250);
    QCOMPARE(formChild<IconedLabel>(*w, "labelState")->text(), QStringLiteral("Opened"));
    QCOMPARE(formChild<QLabel>(*w, "labelDevice")->text(), m_port + QStringLiteral(":115200"));

    // Writes reach the device byte for byte.
    const QByteArray frame = QByteArray::fromHex("da71ff220000ef");
    w->write(frame);
    QCOMPARE(m_far.read(7, 2000), frame);

    // read(-1, -1): what came within the read time-out (150 ms).
    QVERIFY(m_far.write("abc"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(w->read(-1, -1), QByteArray("abc"));
    // One less than the 150 ms time-out, since elapsed() counts whole milliseconds.
    QVERIFY2(clock.elapsed() >= 149, qPrintable(QString::number(clock.elapsed())));

    // read(7, 500) returns once seven bytes are there, gathered over
    // chunks, and well before its time-out.
    std::atomic<qint64> took{-1};
    QByteArray seven;
    // read() blocks, so it runs on a thread of its own while this one plays the device and sends
    // the bytes in two parts. This thread then waits in join(), so read() has to finish without
    // the GUI thread's event loop.
    std::thread reader([&] {
        QElapsedTimer t;
        t.start();
        seven = w->read(7, 500);
        took = t.elapsed();
    });
    QVERIFY(m_far.write("1234"));
    QVERIFY(m_far.write("567"));
    // Only after the join may seven be read here: it is a plain QByteArray that the other thread
    // writes.
    reader.join();
    QCOMPARE(seven, QByteArray("1234567"));
    // The time-out is 500 ms, so a read that ends before 450 was ended by its seventh byte and not
    // by the clock.
    QVERIFY2(took < 450, qPrintable(QString::number(took)));
    // A short request leaves the rest for the next read.
    QVERIFY(m_far.write("xyz"));
    QCOMPARE(w->read(2, 500), QByteArray("xy"));
    QCOMPARE(w->read(-1, 100), QByteArray("z"));
    QCOMPARE(w->read(0, 0), QByteArray());

    // Continuous reading pushes what arrives; reads return nothing meanwhile.
    w->startRead();
    QVERIFY(m_far.write("pushed"));
    QTRY_VERIFY(!readed.isEmpty());
    // The bytes may come in several signals, such as "pu" and "shed", so all blocks so far are
    // joined. The lambda is called again at each try and picks up blocks that came in between.
    QTRY_COMPARE(
        [&] {
            QByteArray all;
            for (const QList<QVariant> &args : qAsConst(readed))
                all += args.at(0).toByteArray();
            return all;
        }(),
        QByteArray("pushed"));
    // An empty result here means that "pushed" went out by signal only and was not kept for read()
    // as well.
    QCOMPARE(w->read(-1, 50), QByteArray());
    w->stopRead();
    QVERIFY(m_far.write("again"));
    QCOMPARE(w->read(5, 1000), QByteArray("again"));

    // Closing from the bar.
    formChild<TQLButton>(*w, "buttonDeviceOpen")->click();
    QVERIFY(!w->isOpened());
    // As with opening, isOpened() changes at once and the signal follows through the event loop.
    QVERIFY(closed.wait(2000));
    QCOMPARE(opened.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(formChild<TQLButton>(*w, "buttonDeviceOpen")->text(), QStringLiteral("Open"),
                              250);
    QCOMPARE(formChild<IconedLabel>(*w, "labelState")->text(), QStringLiteral("Closed"));
}

// A close followed at once by a reopen (before the GUI thread sees either)
// reaches the host as a close and an open, in that order, so a commissioning
// window resets what it knew of the device.
void tst_DeviceWidget::quickReopenReportsBoth()
{
    auto w = widget();
    QVERIFY(w);
    // One list for both signals keeps their order; two signal spies would give only how often each
    // came.
    QStringList seen;
    connect(w.get(), &DeviceWidget::opened, this, [&] { seen << QStringLiteral("opened"); });
    connect(w.get(), &DeviceWidget::closed, this, [&] { seen << QStringLiteral("closed"); });
    formChild<QComboBox>(*w, "comboDevice")->setCurrentIndex(entryOf(*w, m_port));
    w->open();
    // The first opening must have been reported before the close below, or it would be part of the
    // quick sequence under test.
    QTRY_COMPARE(seen, QStringList{QStringLiteral("opened")});

    // No event loop runs between these two calls, so the GUI thread has handled neither when the
    // port is open again. A report that only compared the state before and after would see no
    // change.
    w->close();
    w->open();
    QVERIFY(w->isOpened());
    QTRY_COMPARE(seen,
                 (QStringList{QStringLiteral("opened"), QStringLiteral("closed"), QStringLiteral("opened")}));
    w->close();
    QTRY_COMPARE(seen.size(), 4);
    QCOMPARE(seen.last(), QStringLiteral("closed"));
}

// Covers the calls a host may make on a closed port, then the reverse: continuous reading asked
// for while closed takes effect at the opening. The last lines repeat open() and close() on a port
// already in that state.
void tst_DeviceWidget::closedPortPassesNothing()
{
    auto w = widget();
    QVERIFY(w);
    formChild<QComboBox>(*w, "comboDevice")->setCurrentIndex(entryOf(*w, m_port));
    QVERIFY(!w->isOpened());
    // Neither a write nor a read opens the port.
    w->write("x");
    // Waits the full 300 ms for a byte that must not come.
    QCOMPARE(m_far.read(1, 300), QByteArray());
    QVERIFY(m_far.write("q"));
    QCOMPARE(w->read(-1, 50), QByteArray());
    QCOMPARE(w->read(5, 0), QByteArray());  // without time-out, ends at once on a closed port
    QVERIFY(!w->isOpened());
    // Nor does starting continuous reading; opening then starts it.
    QSignalSpy readed(w.get(), &DeviceWidget::readed);
    w->startRead();
    QVERIFY(!w->isOpened());
    w->open();
    QVERIFY(w->isOpened());
    QVERIFY(m_far.write("live"));
    // The first block must begin with "live". The "q" sent while the port was closed would show
    // here as "qliv" if it were still delivered after the opening. The condition keeps first()
    // from being called on an empty list.
    QTRY_COMPARE(readed.count() > 0 ? readed.first().at(0).toByteArray().left(4) : QByteArray(),
                 QByteArray("live"));
    w->open();  // open already: nothing
    QVERIFY(w->isOpened());
    w->close();
    QVERIFY(!w->isOpened());
    w->close();  // closed already: nothing
    QVERIFY(!w->isOpened());
}

void tst_DeviceWidget::autoOpen_data()
{
    QTest::addColumn<bool>("openFirst");     // ttyUSB_a opened by hand first
    QTest::addColumn<QString>("appearing");  // a port that appears later
    QTest::addColumn<bool>("firstGoes");     // ttyUSB_a goes away
    QTest::addColumn<QString>("openAtEnd");  // the port open at the end

    // The pattern under test is "acm", so only ttyACM_b is opened by itself. An empty appearing
    // port means that none is added, and an empty last column that no port is open at the end.
    QTest::newRow("ACM port appears") << false << "ttyACM_b" << false << "ttyACM_b";
    QTest::newRow("nothing changes") << false << "" << false << "";
    QTest::newRow("other port appears") << false << "ttyUSB_c" << false << "";
    QTest::newRow("other port appears beside an open one") << true << "ttyUSB_c" << false << "ttyUSB_a";
    QTest::newRow("open port goes away") << true << "" << true << "";
}

// Starts with ttyUSB_a as the only port, turns automatic opening on, then changes the ports as the
// row says and looks at what is open. The order matters: a port started before the check box is
// set would not be one that appears while the widget watches.
void tst_DeviceWidget::autoOpen()
{
    QFETCH(bool, openFirst);
    QFETCH(QString, appearing);
    QFETCH(bool, firstGoes);
    QFETCH(QString, openAtEnd);

    // The fixture's port holds "ACM": it is not there for this test.
    m_far.close();
    m_pty.stop();
    // The link must be gone before the widget is made, or the widget could list a port that
    // matches the pattern.
    QTRY_VERIFY(!QFileInfo::exists(m_port));
    PtyPair first;
    if (!first.start(link("ttyUSB_a")))
        QSKIP(qPrintable(first.error()));

    // Made after the first pair, so ttyUSB_a is listed from the start and can be opened by hand.
    auto w = widget();
    QVERIFY(w);
    QSignalSpy opened(w.get(), &DeviceWidget::opened);
    QSignalSpy closed(w.get(), &DeviceWidget::closed);
    if (openFirst)
        w->open(link("ttyUSB_a"));
    QCOMPARE(w->isOpened(), openFirst);
    // Lower case on purpose: the port is named ttyACM_b, so the match has to ignore case.
    formChild<QLineEdit>(*w, "lineAutoOpen")->setText(QStringLiteral("acm"));
    formChild<QCheckBox>(*w, "checkAutoOpen")->setChecked(true);

    // Declared outside the condition so that the pair lives to the end of the test; inside it, the
    // port would vanish again at once.
    PtyPair second;
    if (!appearing.isEmpty())
        QVERIFY2(second.start(link(appearing)), qPrintable(second.error()));
    if (firstGoes)
        first.stop();

    // Only a port that is to open by itself can be waited for. With ttyUSB_a expected, the port is
    // open already and the wait would end at once, proving nothing; with none expected there is
    // nothing to wait for. Those rows let the full time of two ticks pass instead.
    if (!openAtEnd.isEmpty() && openAtEnd != QLatin1String("ttyUSB_a")) {
        // A tick (each second) sees the new port; it opens 100 ms later.
        QTRY_VERIFY_WITH_TIMEOUT(w->isOpened(), 3000);
        QCOMPARE(opened.count(), 1 + int(openFirst));
    } else {
        // Two ticks pass without an opening.
        QTest::qWait(2 * DeviceWidget::AutoOpenIntervalMs + 300);
    }
    QCOMPARE(w->isOpened(), !openAtEnd.isEmpty());
    if (!openAtEnd.isEmpty()) {
        auto *combo = formChild<QComboBox>(*w, "comboDevice");
        QCOMPARE(combo->currentData().toString(), link(openAtEnd));
    }
    if (firstGoes) {
        // Nobody called close(): the widget itself noticed that the open port had gone, and
        // reported it once.
        QCOMPARE(closed.count(), 1);
        QTRY_COMPARE(formChild<IconedLabel>(*w, "labelState")->text(), QStringLiteral("Closed"));
    } else {
        QCOMPARE(closed.count(), 0);
    }
    // The list follows the ports either way.
    if (!appearing.isEmpty())
        QVERIFY(entryOf(*w, link(appearing)) >= 0);

    // Cleared, the check box stops the ticks.
    formChild<QCheckBox>(*w, "checkAutoOpen")->setChecked(false);
}

void tst_DeviceWidget::dialogOpen_data()
{
    QTest::addColumn<bool>("portExists");
    QTest::newRow("port opens") << true;
    QTest::newRow("port fails") << false;
}

// The dialog's Open button hides the dialog after a short delay when the port opens, and leaves it
// up when it does not, so the user can choose again. The failing row types a path that no entry
// has and no port stands behind.
void tst_DeviceWidget::dialogOpen()
{
    QFETCH(bool, portExists);
    auto w = widget();
    QVERIFY(w);
    auto *combo = formChild<QComboBox>(*w, "comboDevice");
    if (portExists)
        combo->setCurrentIndex(entryOf(*w, m_port));
    else
        combo->setEditText(link("ttyACM_gone"));
    QDialog *dialog = DeviceWidgetTestAccess::dialog(*w);
    dialog->show();
    // Must come before the click that causes the message. Qt Test also fails the test if the
    // message does not come, so this checks that the failure is reported. Only the start is
    // matched, as the path changes with the scratch directory.
    if (!portExists)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[NBIODevice::open\\] Error: can`t open ser://"));
    formChild<TQLButton>(*w, "buttonDeviceDialogOpen")->click();
    QCOMPARE(w->isOpened(), portExists);
    if (portExists) {
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 2000);
        // Again on an open port: closed, then opened anew.
        dialog->show();
        formChild<TQLButton>(*w, "buttonDeviceDialogOpen")->click();
        QVERIFY(w->isOpened());
    } else {
        // Waits past the delay after which a successful opening hides the dialog, so a dialog
        // still visible now is one that stays.
        QTest::qWait(DeviceWidget::DialogHideDelayMs + 300);
        QVERIFY(dialog->isVisible());
    }
}

// Opens ports by path from the program, as a host does, and not through the device box; the box
// must follow and show the port that was opened.
void tst_DeviceWidget::openByPath()
{
    PtyPair other;
    if (!other.start(link("ttyUSB_a")))
        QSKIP(qPrintable(other.error()));
    auto w = widget();
    QVERIFY(w);
    auto *combo = formChild<QComboBox>(*w, "comboDevice");
    // An exact path only.
    w->open(m_port.toUpper());
    QVERIFY(!w->isOpened());
    w->open(m_port);
    QVERIFY(w->isOpened());
    QCOMPARE(combo->currentData().toString(), m_port);
    // Another path while one is open: that one is open afterwards.
    w->open(link("ttyUSB_a"));
    QVERIFY(w->isOpened());
    QCOMPARE(combo->currentData().toString(), link("ttyUSB_a"));
    // The bytes go to the other pair now. The device end of the first port stays silent for 300
    // ms, so the widget no longer writes there.
    w->write("to a");
    QCOMPARE(m_far.read(4, 300), QByteArray());
}

// The pattern, the check box and the time-out are set to values other than the form's (usb for
// ACM, on for off, 321 for 150), so a load that did nothing could not pass.
void tst_DeviceWidget::sessionRoundTrip()
{
    auto first = widget();
    QVERIFY(first);
    formChild<QComboBox>(*first, "comboDevice")->setCurrentIndex(entryOf(*first, m_port));
    formChild<QComboBox>(*first, "comboSpeed")->setCurrentIndex(5);
    formChild<QLineEdit>(*first, "lineAutoOpen")->setText(QStringLiteral("usb"));
    formChild<QCheckBox>(*first, "checkAutoOpen")->setChecked(true);
    formChild<QSpinBox>(*first, "spinReadTimeout")->setValue(321);
    DeviceWidgetTestAccess::dialog(*first)->setGeometry(40, 50, 470, 480);
    // Not empty at the start, to show that saving replaces what the caller's array held and does
    // not append to it.
    QByteArray record("old contents");
    // The slot is found by name at run time, and the result is false if none takes these
    // arguments. Caller and widget share a thread, so the call is direct and the record is filled
    // when it returns.
    QVERIFY(QMetaObject::invokeMethod(first.get(), "sessionSave", Q_ARG(QByteArray *, &record)));
    QVERIFY(record.startsWith('\x82'));

    auto second = widget();
    QVERIFY(second);
    QVERIFY(QMetaObject::invokeMethod(second.get(), "sessionLoad", Q_ARG(QByteArray *, &record)));
    QCOMPARE(formChild<QComboBox>(*second, "comboDevice")->currentText(),
             formChild<QComboBox>(*first, "comboDevice")->currentText());
    QCOMPARE(formChild<QComboBox>(*second, "comboDevice")->currentData().toString(), m_port);
    QCOMPARE(formChild<QComboBox>(*second, "comboSpeed")->currentIndex(), 5);
    QCOMPARE(formChild<QLineEdit>(*second, "lineAutoOpen")->text(), QStringLiteral("usb"));
    QVERIFY(formChild<QCheckBox>(*second, "checkAutoOpen")->isChecked());
    QVERIFY(formChild<QLineEdit>(*second, "lineAutoOpen")->isEnabled());
    QCOMPARE(second->readTimeout(), 321);
    QCOMPARE(DeviceWidgetTestAccess::dialog(*second)->geometry(), QRect(40, 50, 470, 480));

    // A device text that no entry has stays as the text typed.
    formChild<QComboBox>(*first, "comboDevice")->setEditText(QStringLiteral("/dev/ttyS9"));
    QVERIFY(QMetaObject::invokeMethod(first.get(), "sessionSave", Q_ARG(QByteArray *, &record)));
    QVERIFY(QMetaObject::invokeMethod(second.get(), "sessionLoad", Q_ARG(QByteArray *, &record)));
    QCOMPARE(formChild<QComboBox>(*second, "comboDevice")->currentText(), QStringLiteral("/dev/ttyS9"));
}

// The last two columns are what the widget shows after loading. The pattern is chunk 4 and the
// time-out chunk 5. A new widget has 150 and "ACM", so rows with these values expect nothing to
// change.
void tst_DeviceWidget::sessionLoad_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("pattern");

    // A record need not be complete: what it lacks keeps its value, here the pattern.
    ChunkStream onlyTimeout(2);
    onlyTimeout.add(5, 400);
    QTest::newRow("only the time-out") << onlyTimeout.data() << 400 << "ACM";
    QTest::newRow("empty") << QByteArray() << 150 << "ACM";

    ChunkStream full(2);
    full.add(1, QStringLiteral("/dev/ttyS1"))
        .add(2, 3)
        .add(3, false)
        .add(4, QStringLiteral("usb"))
        .add(5, 90);
    full.add(6, QByteArray());
    const QByteArray bytes = full.data();
    // The pattern "usb" and the time-out 90 come before the cut, yet neither is to be taken: a
    // damaged record is refused as a whole, so settings are never half loaded.
    QTest::newRow("truncated") << bytes.left(bytes.size() - 3) << 150 << "ACM";
    QTest::newRow("not a record") << QByteArray("\x01\x02\x03", 3) << 150 << "ACM";

    // A chunk whose value does not read spoils the record.
    ChunkStream wrongType(2);
    wrongType.add(4, QStringLiteral("usb"));
    wrongType.addRaw(5, QByteArray("\x01", 1));
    QTest::newRow("value cut short") << wrongType.data() << 150 << "ACM";

    ChunkStream newer(2);
    // The unknown chunk comes first, so the pattern after it can only be read if the loader skips
    // exactly the unknown one and goes on.
    newer.add(9, QStringLiteral("something new")).add(4, QStringLiteral("usb"));
    QTest::newRow("unknown chunk skipped") << newer.data() << 150 << "usb";
}

void tst_DeviceWidget::sessionLoad()
{
    QFETCH(QByteArray, record);
    QFETCH(int, timeout);
    QFETCH(QString, pattern);
    auto w = widget();
    QVERIFY(w);
    auto *combo = formChild<QComboBox>(*w, "comboDevice");
    // Another choice than an empty box, so that a device text wrongly taken from the record would
    // show.
    combo->setCurrentIndex(entryOf(*w, m_port));
    const QString device = combo->currentText();
    const int speed = formChild<QComboBox>(*w, "comboSpeed")->currentIndex();
    const QByteArray geometry = DeviceWidgetTestAccess::dialog(*w)->saveGeometry();
    // Tells the damaged rows from their expected values: a record that is not empty but leaves
    // both defaults must have been refused, and then the warning is due. The empty record is left
    // out, as it changes nothing without a warning. A new row that is sound but expects 150 and
    // "ACM" would fail here for want of the message.
    if (!record.isEmpty() && pattern == QLatin1String("ACM") && timeout == 150)
        QTest::ignoreMessage(QtWarningMsg, "[DeviceWidget::sessionLoad] Warning: the session record is "
                                           "damaged; the settings are kept");

    QVERIFY(QMetaObject::invokeMethod(w.get(), "sessionLoad", Q_ARG(QByteArray *, &record)));
    QCOMPARE(w->readTimeout(), timeout);
    QCOMPARE(formChild<QSpinBox>(*w, "spinReadTimeout")->value(), timeout);
    QCOMPARE(formChild<QLineEdit>(*w, "lineAutoOpen")->text(), pattern);
    QCOMPARE(combo->currentText(), device);
    QCOMPARE(formChild<QComboBox>(*w, "comboSpeed")->currentIndex(), speed);
    QVERIFY(!formChild<QCheckBox>(*w, "checkAutoOpen")->isChecked());
    QCOMPARE(DeviceWidgetTestAccess::dialog(*w)->saveGeometry(), geometry);
}

void tst_DeviceWidget::deviceList_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("damaged");

    const ServerDevice lamp = device({"lamp", "bus1"}, "ser:///dev/ttyS1:9600:8:N:1");
    const ServerDevice meter = device({"meter"}, "eth://TCP:10.0.0.5:502");
    QTest::newRow("two devices") << listPacket(2, {lamp, meter})
                                 << QStringList{"lamp, bus1|ser:///dev/ttyS1:9600:8:N:1",
                                                "meter|eth://TCP:10.0.0.5:502"}
                                 << false;
    QTest::newRow("no devices") << listPacket(0, {}) << QStringList() << false;
    // The one device that is there reads well but is not shown either: a damaged list gives no
    // rows at all.
    QTest::newRow("shorter than its count") << listPacket(2, {lamp}) << QStringList() << true;
    QTest::newRow("negative count") << listPacket(-1, {lamp}) << QStringList() << true;
    // The count is right here, and the last two bytes of the only record are missing.
    QByteArray cut = listPacket(1, {lamp});
    cut.chop(2);
    QTest::newRow("record cut") << cut << QStringList() << true;
}

void tst_DeviceWidget::deviceList()
{
    QFETCH(QByteArray, packet);
    QFETCH(QStringList, rows);
    QFETCH(bool, damaged);
    DeviceWidget w;
    auto *tree = formChild<QTreeWidget>(w, "treeDevices");
    // A row from an earlier list. It must go in every case, also when the new list is damaged. The
    // tree owns the item.
    new QTreeWidgetItem(tree, {"stale", "row"});
    if (damaged)
        QTest::ignoreMessage(
            QtWarningMsg, "[DeviceWidget::receiveEvent] Warning: the server's device list is damaged; none "
                          "is shown");
    QVERIFY(w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(packet)));
    // The packet is handled through the event loop. The label changes for a damaged list as well,
    // so it serves as the sign that the rows below can be compared.
    QTRY_COMPARE(formChild<QLabel>(w, "labelServerState")->text(), QStringLiteral("Select device"));
    QCOMPARE(rowTexts(tree), rows);
}

// Feeds a list of three devices, the last without a path, and chooses rows by double click. The
// choice marks the row and hides the dialog in both cases, but only a row with a path makes the
// device ready.
void tst_DeviceWidget::deviceChoice()
{
    DeviceWidget w;
    QVERIFY(w.callHandler(
        QStringLiteral("receiveEvent"),
        NBByteArray(listPacket(3, {device({"a"}, "ser:///dev/a:9600:8:N:1"),
                                   device({"b"}, "ser:///dev/b:9600:8:N:1"), device({"c"}, QString())}))));
    auto *tree = formChild<QTreeWidget>(w, "treeDevices");
    QTRY_COMPARE(tree->topLevelItemCount(), 3);
    QDialog *dialog = DeviceWidgetTestAccess::dialog(w);
    // No server is connected, so the test itself turns to the page with the device list; the tree
    // must be on screen to take the double clicks.
    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    formChild<QStackedWidget>(w, "stackedServer")->setCurrentIndex(1);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *state = formChild<QLabel>(w, "labelServerState");

    // The second row: bold, the others not; "Ready"; the dialog hides.
    doubleClick(tree, 1);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 2; ++c)
            QCOMPARE(tree->topLevelItem(i)->font(c).weight(), i == 1 ? int(QFont::Bold) : int(QFont::Normal));
    QCOMPARE(state->text(), QStringLiteral("Ready"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 2000);

    // A row without a path: bold, but no device and no "Ready".
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The first choice left "Ready" here. Set back, the label shows whether the second choice
    // writes it again.
    state->setText(QStringLiteral("Select device"));
    doubleClick(tree, 2);
    QCOMPARE(tree->topLevelItem(2)->font(0).weight(), int(QFont::Bold));
    QCOMPARE(tree->topLevelItem(1)->font(0).weight(), int(QFont::Normal));
    QCOMPARE(state->text(), QStringLiteral("Select device"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 2000);
}

void tst_DeviceWidget::receiveBufferBound()
{
    DeviceWidget w;
    // With the Server tab chosen, read() below takes from the buffer of server data and not from a
    // serial port.
    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    // Over the bound by one packet of 64 KiB: the oldest go, with one line.
    const int chunk = 64 * 1024;
    // The bound is 1048576 bytes, or 16 packets of 65536, so this makes 18, filled with the
    // letters a to r. The last two do not fit, and the packets of a and b are dropped for them.
    const int packets = DeviceWidget::MaxReceiveBuffer / chunk + 2;
    QTest::ignoreMessage(
        QtWarningMsg, "[DeviceWidget::receiveEvent] Warning: more than 1048576 bytes from the server device "
                      "are unread; the oldest are dropped");
    for (int i = 0; i < packets; ++i)
        QVERIFY(w.callHandler(QStringLiteral("receiveEvent"),
                              NBByteArray(dataPacket(QByteArray(chunk, char('a' + i))))));
    QCOMPARE(DeviceWidgetTestAccess::buffered(w), int(DeviceWidget::MaxReceiveBuffer));
    const QByteArray kept = w.read(-1, 0);
    QCOMPARE(kept.size(), int(DeviceWidget::MaxReceiveBuffer));
    // The newest packet, all r, is at the end, and the oldest one left, all c, is at the start:
    // whole packets went, from the front, and the order was kept.
    QCOMPARE(kept.right(chunk), QByteArray(chunk, char('a' + packets - 1)));
    QCOMPARE(kept.left(chunk), QByteArray(chunk, char('a' + 2)));
    QCOMPARE(DeviceWidgetTestAccess::buffered(w), 0);

    // After a read the next overflow is reported again.
    QTest::ignoreMessage(
        QtWarningMsg, "[DeviceWidget::receiveEvent] Warning: more than 1048576 bytes from the server device "
                      "are unread; the oldest are dropped");
    // The read above emptied the buffer, so 16 packets fit again and the 17th goes over the bound.
    for (int i = 0; i < packets; ++i)
        QVERIFY(
            w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(dataPacket(QByteArray(chunk, 'z')))));
}

void tst_DeviceWidget::dataWhileReadingContinuously()
{
    DeviceWidget w;
    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    QSignalSpy readed(&w, &DeviceWidget::readed);
    // An empty block adds nothing to the buffer.
    QVERIFY(w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(dataPacket(QByteArray()))));
    QCOMPARE(DeviceWidgetTestAccess::buffered(w), 0);
    // Comes before continuous reading starts, so it goes to the buffer. It has to wait there
    // untouched until the read at the end.
    QVERIFY(w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(dataPacket("kept"))));

    // Continuous: every block is pushed, an empty one too, and none is kept.
    w.startRead();
    QVERIFY(w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(dataPacket("pushed"))));
    QVERIFY(w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(dataPacket(QByteArray()))));
    // No event loop has run since the packets were handed over, so the signals must have been sent
    // while they were handled.
    QCOMPARE(readed.count(), 2);
    QCOMPARE(readed.at(0).at(0).toByteArray(), QByteArray("pushed"));
    QCOMPARE(readed.at(1).at(0).toByteArray(), QByteArray());
    w.stopRead();
    // Only the block from before startRead() comes back, which shows that the pushed ones were not
    // buffered as well.
    QCOMPARE(w.read(-1, 50), QByteArray("kept"));
}

// Packets the widget must let pass without any effect: another purpose, an unknown id, too few
// bytes for a header, none at all, and device data whose block is incomplete.
void tst_DeviceWidget::packetsNotForTheWidget_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("parameters") << payload(packetId(AdminPacket::AdminParameters), QByteArray(8, '\0'));
    QTest::newRow("unknown id") << payload(4242, "body");
    QTest::newRow("shorter than an id") << QByteArray("ab");
    QTest::newRow("empty") << QByteArray();
    // Written by hand, as dataPacket() only makes whole blocks. The length 6 must be given,
    // because the literal holds zero bytes and would otherwise end at the first.
    QTest::newRow("data cut") << payload(packetId(AdminPacket::AdminDeviceForwardingData),
                                         QByteArray("\x09\0\0\0ab", 6));
}

void tst_DeviceWidget::packetsNotForTheWidget()
{
    QFETCH(QByteArray, packet);
    DeviceWidget w;
    QSignalSpy opened(&w, &DeviceWidget::opened);
    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    // A copy, as takeHeader works on the array it is given and the handler must get the packet
    // whole.
    QByteArray body = packet;
    // Of these rows only the cut data packet is due a warning, so the message is expected for that
    // id alone; expected for the others, it would fail them by not coming.
    if (TQNetworkTypes::takeHeader(body) == packetId(AdminPacket::AdminDeviceForwardingData))
        QTest::ignoreMessage(QtWarningMsg,
                             "[DeviceWidget::receiveEvent] Warning: damaged device data dropped");
    QVERIFY(w.callHandler(QStringLiteral("receiveEvent"), NBByteArray(packet)));
    QCoreApplication::processEvents();  // whatever it posted
    QCOMPARE(opened.count(), 0);
    QCOMPARE(DeviceWidgetTestAccess::buffered(w), 0);
    // The label and the page are still those of a new widget: none of these packets may look like
    // a server that has answered.
    QCOMPARE(formChild<QLabel>(w, "labelServerState")->text(), QStringLiteral("Select server"));
    QCOMPARE(formChild<QStackedWidget>(w, "stackedServer")->currentIndex(), 0);
}

// Makes the QApplication that the widgets need before the first test runs.
QTEST_MAIN(tst_DeviceWidget)
#include "tst_devicewidget.moc"
