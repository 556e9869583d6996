// The server list under the offscreen platform against fake servers on
// 127.0.0.1: rows from addresses and from discovery, the probe's answer in
// the row and its icon, the stored list, and rows removed while their
// probes are busy. Settings live in a private folder.

#include <common/fakeserver.h>
#include <common/scratchhome.h>
#include <common/testports.h>

#include <shared/tqbase.h>
#include <shared/tqprotocol.h>
#include <shared/tqserverstreewidget.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace TQProtocol;

namespace {

QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

QImage resourceIcon(const char *name)
{
    return imageOf(QIcon(QStringLiteral(":/icons/") + QLatin1String(name)));
}

QSettings settings()
{
    return QSettings(QStringLiteral("TQL"), QStringLiteral("ServersTreeWidget"));
}

QVector<PacketServerInfo> storedServers()
{
    NBBinaryStream<> s(settings().value("servers").toByteArray());
    QVector<PacketServerInfo> list;
    s >> list;
    return list;
}

void storeServers(const QVector<PacketServerInfo> &list)
{
    NBBinaryStream<> s;
    s << list;
    settings().setValue("servers", QByteArray(s.data()));
}

PacketServerInfo entry(const QString &address, const QString &project = QString())
{
    PacketServerInfo info;
    info.addressText = address;
    info.address = parseServerAddress(address);
    info.projectName = project;
    return info;
}

QStringList rowTexts(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int c = 0; item && c < item->columnCount(); ++c)
        out << item->text(c);
    return out;
}

// Lets the GUI thread stand still (posted calls stay queued) until cond holds.
template <typename Cond>
bool waitWithoutEvents(Cond cond, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

class TestTQServersTreeWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void form();
    void addressEntered_data();
    void addressEntered();
    void probeAnswer_data();
    void probeAnswer();
    void updateAvailability();
    void savedList();
    void damagedSavedList();
    void discovery();
    void selection();
    void removeWhileConnecting();
    void removeWithQueuedCalls_data();
    void removeWithQueuedCalls();

private:
    QTreeWidget *tree(TQServersTreeWidget &w) { return w.findChild<QTreeWidget *>("tree"); }
    QTreeWidgetItem *row(TQServersTreeWidget &w, int i) { return tree(w)->topLevelItem(i); }
    // Safe before the row exists, for polling.
    QString cell(TQServersTreeWidget &w, int i, int column) { return rowTexts(row(w, i)).value(column); }
    QImage stateIcon(TQServersTreeWidget &w, int i)
    {
        return row(w, i) ? imageOf(row(w, i)->icon(0)) : QImage();
    }
    void removeRow(TQServersTreeWidget &w, int i)
    {
        tree(w)->setCurrentItem(row(w, i));
        w.findChild<QAction *>("actionRemove")->trigger();
    }

    int m_ports = 0;
    PacketIdentification m_local;
};

void TestTQServersTreeWidget::initTestCase()
{
    NBBroadcast::setLoopbackOnlyDefault(true);
    m_ports = TestPorts::freeUdpPortRange(TQMulticast::LoopbackPortsCount);
    QVERIFY(m_ports > 0);
    m_local = PacketIdentification::makeLocal(TQServer::RoleNone, TQNetworkTypes::NetworkVersion,
                                              TQNetworkTypes::SyncVersion);
}

void TestTQServersTreeWidget::init()
{
    QSettings s = settings();
    s.clear();
    s.sync();
}

void TestTQServersTreeWidget::form()
{
    TQServersTreeWidget w;
    QCOMPARE(w.objectName(), QStringLiteral("TQServersTreeWidget"));
    QCOMPARE(w.className(), QStringLiteral("TQServersTreeWidget"));
    QTreeWidget *t = tree(w);
    QVERIFY(t);
    QCOMPARE(t->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(!t->rootIsDecorated());
    QStringList headers;
    for (int c = 0; c < t->columnCount(); ++c)
        headers << t->headerItem()->text(c);
    QCOMPARE(headers, (QStringList{"Server", "Hostname", "OS", "Channel", "Address"}));
    auto *update = w.findChild<QPushButton *>("buttonUpdate");
    auto *add = w.findChild<QPushButton *>("buttonAddServer");
    QVERIFY(update && add);
    QCOMPARE(update->toolTip(), QStringLiteral("Update availability"));
    QCOMPARE(add->text(), QStringLiteral("Add server ..."));
    QCOMPARE(w.findChild<QAction *>("actionRemove")->text(), QStringLiteral("Remove"));

    // The icons are built in and tell the states apart.
    const QImage off = resourceIcon("status-off.png");
    QVERIFY(!off.isNull());
    QVERIFY(off != resourceIcon("status-green.png"));
    QVERIFY(off != resourceIcon("status-on.png"));
    QVERIFY(resourceIcon("status-green.png") != resourceIcon("status-on.png"));
    for (const char *name : {"edit-delete.png", "list-add.png", "view-refresh.png"})
        QVERIFY2(!resourceIcon(name).isNull(), name);

    w.setPanorView();
    for (int c = 0; c < t->columnCount(); ++c)
        QCOMPARE(t->isColumnHidden(c), c >= 1 && c <= 3);
}

void TestTQServersTreeWidget::addressEntered_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host only") << "127.0.0.1"
                               << "127.0.0.1:13361";
    QTest::newRow("host and port") << "127.0.0.1:1"
                                   << "127.0.0.1:1";
}

void TestTQServersTreeWidget::addressEntered()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    TQServersTreeWidget w;
    w.addressEntered(QString());  // nothing
    QCOMPARE(w.servers().size(), 0);
    QVERIFY(!settings().contains("last_address"));

    w.addressEntered(text);
    w.addressEntered(text);  // the same address is listed once
    QCOMPARE(settings().value("last_address").toString(), text);
    const QVector<PacketServerInfo> list = w.servers();
    QCOMPARE(list.size(), 1);
    QCOMPARE(QString(list.first().addressText), text);
    QCOMPARE(list.first().address, parseServerAddress(text));
    QCOMPARE(list.first().channelType, int(TQNetworkTypes::None));
    QVERIFY(!list.first().isValid());

    QTRY_COMPARE(tree(w)->topLevelItemCount(), 1);
    QCOMPARE(cell(w, 0, 4), shown);
    // Nothing answers on port 1; on 13361 a server of this host may.
    if (shown.endsWith(":1")) {
        QCOMPARE(rowTexts(row(w, 0)), (QStringList{"", "", "Unknown ()", "None", shown}));
        QCOMPARE(stateIcon(w, 0), resourceIcon("status-off.png"));
    }
    // Listed rows are stored as they are shown.
    QCOMPARE(storedServers().size(), 1);
    QCOMPARE(storedServers().first().address, parseServerAddress(text));
}

void TestTQServersTreeWidget::probeAnswer_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("icon");
    QTest::newRow("project loaded") << "Plant"
                                    << "status-green.png";
    QTest::newRow("no project") << ""
                                << "status-on.png";
}

void TestTQServersTreeWidget::probeAnswer()
{
    QFETCH(QString, project);
    QFETCH(QString, icon);
    FakeServer server;
    QVERIFY(server.listen());
    server.setProjectName(project);
    TQServersTreeWidget w;
    w.addressEntered(server.address());

    QTRY_COMPARE_WITH_TIMEOUT(cell(w, 0, 1), QString(m_local.hostname), 5000);
    QCOMPARE(rowTexts(row(w, 0)), (QStringList{project, m_local.hostname, "Linux (" + m_local.osVersion + ")",
                                               "TCP", server.address()}));
    QCOMPARE(stateIcon(w, 0), resourceIcon(icon.toLatin1()));
    QCOMPARE(server.receivedCount(DataPacket::ServerInfoRequest), 1);
    const PacketServerInfo listed = w.servers().first();
    QVERIFY(listed.isValid());
    QCOMPARE(QString(listed.projectName), project);
    QCOMPARE(QString(listed.addressText), server.address());  // kept from the entry
    // The answer is stored with the list.
    QCOMPARE(storedServers(), QVector<PacketServerInfo>{listed});
}

void TestTQServersTreeWidget::updateAvailability()
{
    FakeServer server;
    QVERIFY(server.listen());
    TQServersTreeWidget w;
    w.addressEntered(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(stateIcon(w, 0), resourceIcon("status-green.png"), 5000);

    server.setProjectName("Other");
    w.findChild<QPushButton *>("buttonUpdate")->click();
    QCOMPARE(stateIcon(w, 0), resourceIcon("status-off.png"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(w, 0, 0), QStringLiteral("Other"), 5000);
    QCOMPARE(stateIcon(w, 0), resourceIcon("status-green.png"));
    QCOMPARE(server.receivedCount(DataPacket::ServerInfoRequest), 2);
}

void TestTQServersTreeWidget::savedList()
{
    FakeServer server;
    QVERIFY(server.listen());
    {
        TQServersTreeWidget w;
        w.addressEntered(server.address());
        QTRY_COMPARE_WITH_TIMEOUT(cell(w, 0, 0), QStringLiteral("Plant"), 5000);
    }
    // The settings hold an LE count and the records, in the user's settings file.
    const QByteArray raw = settings().value("servers").toByteArray();
    QCOMPARE(raw.left(4), QByteArray::fromHex("01000000"));
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/TQL/ServersTreeWidget.conf"));

    // After a restart the row shows what was stored, off until answered.
    server.setAnswering(false);
    {
        TQServersTreeWidget w;
        QCOMPARE(tree(w)->topLevelItemCount(), 1);
        QCOMPARE(rowTexts(row(w, 0)),
                 (QStringList{"Plant", m_local.hostname, "Linux (" + m_local.osVersion + ")", "TCP",
                              server.address()}));
        QCOMPARE(stateIcon(w, 0), resourceIcon("status-off.png"));

        // Another program stores a server meanwhile: saving keeps it.
        QVector<PacketServerInfo> stored = storedServers();
        stored << entry("127.0.0.2:4000", "Elsewhere");
        storeServers(stored);
        w.addressEntered("127.0.0.3:4000");
        QTRY_COMPARE(tree(w)->topLevelItemCount(), 2);
        QTRY_COMPARE(storedServers().size(), 3);

        // Removing a row drops it from the stored list only.
        removeRow(w, 0);
        QCOMPARE(tree(w)->topLevelItemCount(), 1);
        QCOMPARE(w.servers().size(), 1);
        QStringList addresses;
        for (const PacketServerInfo &i : storedServers())
            addresses << i.addressText;
        addresses.sort();
        QCOMPARE(addresses, (QStringList{"127.0.0.2:4000", "127.0.0.3:4000"}));
    }
}

void TestTQServersTreeWidget::damagedSavedList()
{
    // A count far beyond the data, then a record cut short.
    settings().setValue("servers", QByteArray::fromHex("ffffff7f"));
    {
        TQServersTreeWidget w;
        QCOMPARE(w.servers().size(), 0);
    }
    QByteArray cut = QByteArray::fromHex("01000000") + entry("127.0.0.1:5").toByteArray();
    cut.chop(3);
    settings().setValue("servers", cut);
    TQServersTreeWidget w;
    QCOMPARE(w.servers().size(), 0);
    QCOMPARE(tree(w)->topLevelItemCount(), 0);
}

void TestTQServersTreeWidget::discovery()
{
    FakeServer server;
    QVERIFY(server.listen());
    QVERIFY(server.startDiscovery(m_ports, TQMulticast::LoopbackPortsCount));
    TQServersTreeWidget w;
    TQClientChannel *channel = w.discoveryChannel();
    channel->setLoopbackPorts(m_ports, TQMulticast::LoopbackPortsCount);
    const uint id = channel->id();
    const auto heard = [&] {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.first == id;
        return n;
    };

    // Asking goes on before startBroadcast, but nothing reads the replies.
    QTRY_VERIFY_WITH_TIMEOUT(heard() >= 2, 5000);
    QCOMPARE(w.servers().size(), 0);

    w.startBroadcast();
    QTRY_COMPARE_WITH_TIMEOUT(w.servers().size(), 1, 5000);
    const PacketServerInfo found = w.servers().first();
    QCOMPARE(QString(found.addressText), server.address());
    QCOMPARE(found.address, parseServerAddress(server.address()));
    // The reply already names the project; its probe confirms it like any
    // listed server.
    QTRY_COMPARE_WITH_TIMEOUT(stateIcon(w, 0), resourceIcon("status-green.png"), 5000);
    QCOMPARE(server.receivedCount(DataPacket::ServerInfoRequest), 1);
    QCOMPARE(cell(w, 0, 0), QStringLiteral("Plant"));
    QCOMPARE(cell(w, 0, 3), QStringLiteral("TCP"));
    QTRY_COMPARE(storedServers().size(), 1);

    // Further replies for the same address add nothing.
    const int before = heard();
    QTRY_VERIFY_WITH_TIMEOUT(heard() >= before + 2, 5000);
    QTRY_COMPARE(w.servers().size(), 1);

    // After stopBroadcast nothing is read: a server removed from the list
    // does not come back.
    w.stopBroadcast();
    QTRY_COMPARE(w.queuedEventCount(), 0);  // replies read before the stop still count
    removeRow(w, 0);
    const int stopped = heard();
    QTRY_VERIFY_WITH_TIMEOUT(heard() >= stopped + 2, 5000);
    QCOMPARE(w.servers().size(), 0);
}

void TestTQServersTreeWidget::selection()
{
    FakeServer server;
    QVERIFY(server.listen());
    server.setAnswering(false);
    TQServersTreeWidget w;
    QSignalSpy selected(&w, &TQServersTreeWidget::serverSelected);
    QCOMPARE(w.currentServer(), PacketServerInfo());
    w.addressEntered(server.address());
    QTRY_COMPARE(tree(w)->topLevelItemCount(), 1);
    tree(w)->setCurrentItem(row(w, 0));
    // The view's double click; the widget picks the current row.
    const auto doubleClick = [&] { emit tree(w)->doubleClicked(tree(w)->currentIndex()); };

    // A server that never answered cannot be picked.
    doubleClick();
    w.selectCurrentServer();
    QCOMPARE(selected.count(), 0);

    server.setAnswering(true);
    w.findChild<QPushButton *>("buttonUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(cell(w, 0, 0), QStringLiteral("Plant"), 5000);
    tree(w)->setCurrentItem(row(w, 0));
    doubleClick();
    QCOMPARE(selected.count(), 1);
    const auto picked = selected.takeFirst().first().value<PacketServerInfo>();
    QCOMPARE(picked, w.servers().first());
    QCOMPARE(w.currentServer(), picked);
    w.selectCurrentServer();
    QCOMPARE(selected.count(), 1);
}

void TestTQServersTreeWidget::removeWhileConnecting()
{
    BlackHole hole;
    if (!hole.isReady())
        QSKIP("this system answers every TCP handshake; no black hole to test against");
    TQServersTreeWidget w;
    w.addressEntered(hole.address());
    QTRY_COMPARE(tree(w)->topLevelItemCount(), 1);

    // The probe is still connecting; removing it does not wait for its time-out.
    QElapsedTimer t;
    t.start();
    removeRow(w, 0);
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(w.servers().size(), 0);
    QCOMPARE(tree(w)->topLevelItemCount(), 0);
    QVERIFY(storedServers().isEmpty());
    // Calls the probe may have posted find nothing.
    QTest::qWait(50);
    QCOMPARE(tree(w)->topLevelItemCount(), 0);
}

void TestTQServersTreeWidget::removeWithQueuedCalls_data()
{
    QTest::addColumn<bool>("afterAnswer");
    QTest::newRow("connected posted, list cleared") << false;
    QTest::newRow("answer posted, row removed") << true;
}

void TestTQServersTreeWidget::removeWithQueuedCalls()
{
    QFETCH(bool, afterAnswer);
    FakeServer server;
    QVERIFY(server.listen());
    TQServersTreeWidget w;
    w.addressEntered(server.address());

    // Hold the GUI thread while the probe's transport thread posts its call
    // (its "connected", or the server's answer), then drop the probe before
    // the call runs. The pause lets that thread finish posting: nothing
    // observable tells when it has.
    if (afterAnswer) {
        // Run queued calls one round at a time until packet 15 went out
        // (the row is filled by then), and not one round more.
        QElapsedTimer t;
        t.start();
        while (server.receivedCount(DataPacket::ServerInfoRequest) == 0 && t.elapsed() < 5000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QCOMPARE(tree(w)->topLevelItemCount(), 1);
        QVERIFY(waitWithoutEvents([&] { return server.answersSent() == 1; }));
        QThread::msleep(100);
        removeRow(w, 0);
    } else {
        QVERIFY(waitWithoutEvents([&] { return server.connectionCount() == 1; }));
        QThread::msleep(100);
        w.clear();
    }

    QTest::qWait(100);  // the stale calls run now and find no probe
    QCOMPARE(w.servers().size(), 0);
    QCOMPARE(tree(w)->topLevelItemCount(), 0);
    if (afterAnswer)
        QVERIFY(storedServers().isEmpty());
    else
        QCOMPARE(server.receivedCount(DataPacket::ServerInfoRequest), 0);
}

int main(int argc, char *argv[])
{
    // The user's settings go to a private folder for the whole run.
    ScratchHome home;
    if (!home.apply())
        return 1;
    QApplication app(argc, argv);
    TestTQServersTreeWidget test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tqserverstreewidget.moc"
