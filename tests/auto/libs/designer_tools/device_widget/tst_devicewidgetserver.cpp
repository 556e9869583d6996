// The device connection widget's server tab against the real server core,
// run in this process (inside a private network namespace where the
// machine allows one): the project's serial device is one end of a socat
// pseudo-terminal pair and the test holds the other end as the device. The
// widget finds the server by discovery (or is given its relay address),
// proves the administrator password at the prompt, lists and chooses the
// device and exchanges bytes with it through the server.

#include <common/devicewidgettestaccess.h>
#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/deviceend.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/relayprocess.h>
#include <common/scratchhome.h>
#include <common/testports.h>
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>
#include <neb/nbiodevice.h>
#include <neb/nbserial.h>
#include <server/server_client.h>
#include <server/server_core.h>
#include <server/server_election.h>
#include <server/server_starter.h>
#include <shared/tqbase.h>
#include <shared/tqserverstreewidget.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const QString Password = QStringLiteral("forwarding secret");

// Waits until the server forwards the device's bytes (it does once it has
// the choice), then drains what the probing brought.
bool waitForwarding(DeviceWidget &w, DeviceEnd &far)
{
    for (int i = 0; i < 50; ++i) {
        far.write("?");
        if (QTest::qWaitFor([&] { return DeviceWidgetTestAccess::buffered(w) > 0; }, 200)) {
            while (!w.read(-1, 200).isEmpty()) {}
            return true;
        }
    }
    return false;
}

}  // namespace

class tst_DeviceWidgetServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void foundAdmittedAndUsed();
    void readTable_data();
    void readTable();
    void continuousReadsAreNotKept();
    void readWithoutTimeEndsWhenTheServerStops();
    void wrongPassword();
    void cancelledPrompt();
    void tabsAndBack();
    void throughTheRelay();

private:
    ServerCore *core() const { return m_starter ? m_starter->serverCore() : nullptr; }
    void startServer(const QList<QPair<QString, QVariant>> &properties = {});
    // Shows the dialog on the server tab and double-clicks the server once
    // discovery listed it and its probe had the answer.
    bool connectToListed(DeviceWidget &w);
    // A widget admitted by the server with the device chosen.
    std::unique_ptr<DeviceWidget> ready();

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    PtyPair m_pty;
    DeviceEnd m_far;
    QString m_path;  // the device's full path as the server knows it
    std::unique_ptr<ServerStarter> m_starter;
    std::unique_ptr<BoxAnswerer> m_boxes;
};

void tst_DeviceWidgetServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(m_home->apply());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    NBBroadcast::setLoopbackOnlyDefault(true);
    if (NetnsRig::inside()) {
        // Discovery answers carry the server's address on the requester's
        // network: loopback alone is no network, so the namespace gets one.
        QString error;
        QVERIFY2(NetnsRig::ensureBridge(&error), qPrintable(error));
    } else if (TestPorts::tcpPortTaken(TQNetworkTypes::DefaultTcpPort)) {
        QSKIP("port 13361 is taken by another program");
    }
}

void tst_DeviceWidgetServer::init()
{
    QSettings(QStringLiteral("TQL"), QStringLiteral("ServersTreeWidget")).clear();
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    QVERIFY(m_far.open(m_pty.second()));
    m_path = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                           + QStringLiteral(":9600:8:N:1"));
    m_boxes = std::make_unique<BoxAnswerer>();
    m_boxes->setInput(Password);
}

void tst_DeviceWidgetServer::cleanup()
{
    m_boxes.reset();
    m_starter.reset();
    m_far.close();
    m_pty.stop();
}

void tst_DeviceWidgetServer::startServer(const QList<QPair<QString, QVariant>> &properties)
{
    const QString package = m_dir.filePath("device.baf");
    TQL::ServerData data;
    for (const auto &property : properties)
        data.projectProperties.addProperty(property.first, property.second);
    QVERIFY(CounterProject::make(package, m_dir.filePath("project"), "Devices", "k", {},
                                 {qMakePair(QStringLiteral("bus1"), m_path)},
                                 CounterProject::countingScript(), data));
    QFile::remove(ServerStarter().configFile);
    m_starter = std::make_unique<ServerStarter>();
    // Every test starts a server within ten seconds of the last: no stand-by.
    QFile::remove(m_starter->failuresFile);
    m_starter->adminPassword = AdminPassword::fromHash(passwordHash(NBString(Password)));
    m_starter->restart(package);
    QVERIFY(core());
    QTRY_VERIFY(core()->election.isMain());
}

bool tst_DeviceWidgetServer::connectToListed(DeviceWidget &w)
{
    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    DeviceWidgetTestAccess::dialog(w)->show();
    if (!QTest::qWaitForWindowExposed(DeviceWidgetTestAccess::dialog(w)))
        return false;
    auto *servers = formChild<TQServersTreeWidget>(w, "treeServers");
    auto *tree = servers->findChild<QTreeWidget *>(QStringLiteral("tree"));
    // Listed by discovery, then shown as reachable once its own probe had
    // the answer (the list makes its rows anew then, which would take the
    // selection away again).
    const QImage unreached = QIcon(QStringLiteral(":/icons/status-off.png")).pixmap(16).toImage();
    const bool listed = QTest::qWaitFor(
        [&] {
            return tree->topLevelItemCount() == 1
                   && tree->topLevelItem(0)->text(0) == QLatin1String("Devices")
                   && tree->topLevelItem(0)->icon(0).pixmap(16).toImage() != unreached;
        },
        20000);
    if (!listed)
        return false;
    doubleClick(tree, 0);
    return true;
}

std::unique_ptr<DeviceWidget> tst_DeviceWidgetServer::ready()
{
    auto w = std::make_unique<DeviceWidget>();
    if (!connectToListed(*w))
        return nullptr;
    auto *devices = formChild<QTreeWidget>(*w, "treeDevices");
    if (!QTest::qWaitFor([&] { return w->isOpened() && devices->topLevelItemCount() == 1; }, 10000))
        return nullptr;
    doubleClick(devices, 0);
    if (formChild<QLabel>(*w, "labelServerState")->text() != QLatin1String("Ready"))
        return nullptr;
    if (!waitForwarding(*w, m_far))
        return nullptr;
    return w;
}

void tst_DeviceWidgetServer::foundAdmittedAndUsed()
{
    startServer();
    DeviceWidget w;
    QSignalSpy opened(&w, &DeviceWidget::opened);
    QSignalSpy closed(&w, &DeviceWidget::closed);
    QSignalSpy readed(&w, &DeviceWidget::readed);
    QVERIFY(connectToListed(w));
    auto *state = formChild<QLabel>(w, "labelServerState");
    auto *stack = formChild<QStackedWidget>(w, "stackedServer");

    // The prompt, then the admission: opened() and the device list.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->prompts, QStringList{"Input admin password:"}, 10000);
    QCOMPARE(m_boxes->promptTitles, QStringList{"Server device"});
    QVERIFY(opened.count() > 0 || opened.wait(10000));
    QCOMPARE(opened.count(), 1);
    QVERIFY(w.isOpened());
    QCOMPARE(stack->currentIndex(), 1);
    auto *devices = formChild<QTreeWidget>(w, "treeDevices");
    QTRY_COMPARE(devices->topLevelItemCount(), 1);
    QCOMPARE(devices->topLevelItem(0)->text(0), QStringLiteral("bus1"));
    QCOMPARE(devices->topLevelItem(0)->text(1), m_path);
    QCOMPARE(state->text(), QStringLiteral("Select device"));
    // Nothing is written before a device is chosen.
    w.write("early");
    QCOMPARE(m_far.read(5, 300), QByteArray());

    // Chosen: "Ready", and the dialog goes 700 ms later.
    QDialog *dialog = DeviceWidgetTestAccess::dialog(w);
    doubleClick(devices, 0);
    QCOMPARE(state->text(), QStringLiteral("Ready"));
    QVERIFY(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 2000);
    QTRY_COMPARE(formChild<QLabel>(w, "labelDevice")->text(), QStringLiteral("Devices:") + m_path);
    QCOMPARE(formChild<QLabel>(w, "labelState")->text(), QStringLiteral("Opened"));

    // Bytes both ways through the server.
    w.write(QByteArray::fromHex("010764"));
    QCOMPARE(m_far.read(3, 5000), QByteArray::fromHex("010764"));
    QVERIFY(waitForwarding(w, m_far));
    QVERIFY(m_far.write("answer"));
    QTRY_COMPARE(DeviceWidgetTestAccess::buffered(w), 6);
    QCOMPARE(w.read(-1, -1), QByteArray("answer"));

    // Continuous: pushed as readed().
    w.startRead();
    QVERIFY(m_far.write("live"));
    QTRY_COMPARE(
        [&] {
            QByteArray all;
            for (const QList<QVariant> &args : qAsConst(readed))
                all += args.at(0).toByteArray();
            return all;
        }(),
        QByteArray("live"));
    w.stopRead();
    QCOMPARE(closed.count(), 0);
}

void tst_DeviceWidgetServer::readTable_data()
{
    QTest::addColumn<QByteArray>("arrived");  // from the device before the read
    QTest::addColumn<int>("readTimeout");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<int>("left");   // bytes still kept afterwards
    QTest::addColumn<int>("minMs");  // the read takes at least
    // and less than: "at once" is well before the time-out it would
    // otherwise wait
    QTest::addColumn<int>("maxMs");

    QTest::newRow("(-1, -1): what came within the read time-out")
        << QByteArray("twelve bytes") << 150 << -1 << -1 << QByteArray("twelve bytes") << 0 << 149 << 2000;
    QTest::newRow("(5, 100) with 7 there: 5 at once")
        << QByteArray("1234567") << 150 << 5 << 100 << QByteArray("12345") << 2 << 0 << 90;
    QTest::newRow("(5, 100) with 3 there: 3 at the time-out")
        << QByteArray("123") << 150 << 5 << 100 << QByteArray("123") << 0 << 99 << 2000;
    QTest::newRow("(0, 0): nothing, at once")
        << QByteArray("kept") << 150 << 0 << 0 << QByteArray() << 4 << 0 << 140;
    QTest::newRow("(-1, 0): all there, at once")
        << QByteArray("kept") << 150 << -1 << 0 << QByteArray("kept") << 0 << 0 << 140;
    QTest::newRow("read time-out -1, (-1, -1): nothing, at once")
        << QByteArray("kept") << -1 << -1 << -1 << QByteArray() << 4 << 0 << 140;
    QTest::newRow("(5, 0) with 7 there: 5 at once")
        << QByteArray("1234567") << 150 << 5 << 0 << QByteArray("12345") << 2 << 0 << 140;
}

void tst_DeviceWidgetServer::readTable()
{
    QFETCH(QByteArray, arrived);
    QFETCH(int, readTimeout);
    QFETCH(int, size);
    QFETCH(int, timeout);
    QFETCH(QByteArray, result);
    QFETCH(int, left);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    startServer();
    auto w = ready();
    QVERIFY(w);
    QVERIFY(m_far.write(arrived));
    QTRY_COMPARE(DeviceWidgetTestAccess::buffered(*w), arrived.size());
    w->setReadTimeout(readTimeout);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(w->read(size, timeout), result);
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= minMs && took < maxMs, qPrintable(QString::number(took)));
    QCOMPARE(DeviceWidgetTestAccess::buffered(*w), left);
}

void tst_DeviceWidgetServer::continuousReadsAreNotKept()
{
    startServer();
    auto w = ready();
    QVERIFY(w);
    QSignalSpy readed(w.get(), &DeviceWidget::readed);
    w->startRead();
    QVERIFY(m_far.write("pushed"));
    QTRY_VERIFY(!readed.isEmpty());
    QTRY_COMPARE(readed.last().at(0).toByteArray().right(1), QByteArray("d"));
    w->stopRead();
    QCOMPARE(w->read(-1, 50), QByteArray());
}

void tst_DeviceWidgetServer::readWithoutTimeEndsWhenTheServerStops()
{
    startServer();
    auto w = ready();
    QVERIFY(w);
    std::atomic<bool> done{false};
    QByteArray got("unset");
    std::thread reader([&] {
        got = w->read(5, 0);
        done = true;
    });
    // A silent device keeps the read waiting ...
    QTest::qWait(300);
    QVERIFY(!done);
    // ... until the server is gone.
    m_starter.reset();
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 10000);
    if (!ended)
        w.reset();  // ends the wait, so the thread can be joined
    reader.join();
    QVERIFY(ended);
    QCOMPARE(got, QByteArray());
}

void tst_DeviceWidgetServer::wrongPassword()
{
    startServer();
    m_boxes->setInput(QStringLiteral("guess"));
    DeviceWidget w;
    QSignalSpy opened(&w, &DeviceWidget::opened);
    QSignalSpy closed(&w, &DeviceWidget::closed);
    QVERIFY(connectToListed(w));
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->texts, QStringList{"Invalid admin password"}, 10000);
    QCOMPARE(m_boxes->titles, QStringList{"Server device"});
    QTRY_COMPARE(formChild<QStackedWidget>(w, "stackedServer")->currentIndex(), 0);
    QTRY_VERIFY(!core() || core()->clientCount() == 0);
    QVERIFY(!w.isOpened());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(closed.count(), 0);
}

void tst_DeviceWidgetServer::cancelledPrompt()
{
    startServer();
    m_boxes->setAnswer(QMessageBox::Cancel);
    DeviceWidget w;
    QSignalSpy opened(&w, &DeviceWidget::opened);
    QVERIFY(connectToListed(w));
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes->prompts.size(), 1, 10000);
    // Nothing sent: connected, identifying, not admitted; "Back" ends it.
    auto *state = formChild<QLabel>(w, "labelServerState");
    QCOMPARE(state->text(), QStringLiteral("Send identification ..."));
    QCOMPARE(formChild<QStackedWidget>(w, "stackedServer")->currentIndex(), 1);
    QTRY_COMPARE(core()->clientCount(), 1);
    QVERIFY(!w.isOpened());
    formChild<QPushButton>(w, "buttonDisconnect")->click();
    QCOMPARE(state->text(), QStringLiteral("Select server"));
    QCOMPARE(formChild<QStackedWidget>(w, "stackedServer")->currentIndex(), 0);
    QTRY_COMPARE(core()->clientCount(), 0);
    QCOMPARE(opened.count(), 0);
}

void tst_DeviceWidgetServer::tabsAndBack()
{
    startServer();
    auto w = ready();
    QVERIFY(w);
    QSignalSpy opened(w.get(), &DeviceWidget::opened);
    QSignalSpy closed(w.get(), &DeviceWidget::closed);
    auto *tabs = formChild<QTabWidget>(*w, "tabWidget");

    // To the local tab: closed() for the host, the connection stays.
    tabs->setCurrentIndex(0);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isOpened());  // the local port, closed
    QCOMPARE(core()->clientCount(), 1);
    w->write("dropped");
    QCOMPARE(m_far.read(7, 300), QByteArray());

    // Back on the server tab: still admitted, but the device is to be
    // chosen again before writes go anywhere.
    tabs->setCurrentIndex(1);
    QCOMPARE(opened.count(), 1);
    QVERIFY(w->isOpened());
    QCOMPARE(formChild<QLabel>(*w, "labelServerState")->text(), QStringLiteral("Select server"));
    w->write("dropped");
    QCOMPARE(m_far.read(7, 300), QByteArray());

    // "Back" ends the connection: closed(), the server list again.
    formChild<QPushButton>(*w, "buttonDisconnect")->click();
    QVERIFY(closed.wait(5000));
    QCOMPARE(closed.count(), 2);
    QVERIFY(!w->isOpened());
    QCOMPARE(formChild<QStackedWidget>(*w, "stackedServer")->currentIndex(), 0);
    QTRY_COMPARE(core()->clientCount(), 0);
}

void tst_DeviceWidgetServer::throughTheRelay()
{
    RelayProcess relay;
    QVERIFY2(relay.start(), qPrintable(relay.error()));
    startServer({qMakePair(QStringLiteral("cloud_enabled"), QVariant(true)),
                 qMakePair(QStringLiteral("cloud_address"), QVariant(relay.address()))});
    QTRY_VERIFY_WITH_TIMEOUT(core()->cloudServer.isConnected(), 10000);

    DeviceWidget w;
    QSignalSpy opened(&w, &DeviceWidget::opened);
    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    DeviceWidgetTestAccess::dialog(w)->show();
    QVERIFY(QTest::qWaitForWindowExposed(DeviceWidgetTestAccess::dialog(w)));
    auto *servers = formChild<TQServersTreeWidget>(w, "treeServers");
    const QString cloud = relay.address() + QLatin1Char('@') + getThisCloudName();
    servers->addressEntered(cloud);
    auto *tree = servers->findChild<QTreeWidget *>(QStringLiteral("tree"));
    // Only the relay record: discovery finds the same server over TCP too.
    int row = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const PacketServerInfo info =
                    tree->topLevelItem(i)->data(0, Qt::UserRole).value<PacketServerInfo>();
                if (info.isValid() && info.address.type == TQNetworkTypes::Cloud)
                    row = i;
            }
            return row >= 0;
        },
        20000));
    doubleClick(tree, row);
    QVERIFY(opened.wait(10000));
    QCOMPARE(m_boxes->prompts.size(), 1);
    // The widget's session came through the relay.
    QTRY_VERIFY([&] {
        NBMutexLocker lock(core()->clientsMutex);
        for (ServerClient *client : qAsConst(core()->clients))
            if (client->role() == TQServer::RoleDeviceForward)
                return client->channelType == int(TQNetworkTypes::Cloud);
        return false;
    }());
    auto *devices = formChild<QTreeWidget>(w, "treeDevices");
    QTRY_COMPARE(devices->topLevelItemCount(), 1);
    doubleClick(devices, 0);
    QCOMPARE(formChild<QLabel>(w, "labelServerState")->text(), QStringLiteral("Ready"));
    w.write(QByteArray::fromHex("a1b2c3"));
    QCOMPARE(m_far.read(3, 5000), QByteArray::fromHex("a1b2c3"));
    QVERIFY(waitForwarding(w, m_far));
}

TQL_NETNS_TEST_MAIN(tst_DeviceWidgetServer)
#include "tst_devicewidgetserver.moc"
