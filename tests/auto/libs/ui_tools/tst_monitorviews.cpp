// Client and device monitor views: the form set-up, the cell texts and icons
// of each column, rows reused from one list to the next, and the figures a
// real device keeps.

#include <neb/nbfile.h>
#include <neb/nbstring.h>
#include <shared/tqserver.h>
#include <ui_tools/clientslist.h>
#include <ui_tools/deviceslist.h>

#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList headerTexts(QTreeWidget *view)
{
    QStringList out;
    for (int i = 0; i < view->columnCount(); ++i)
        out << view->headerItem()->text(i);
    return out;
}

QStringList rowTexts(QTreeWidgetItem *row)
{
    QStringList out;
    for (int i = 0; i < row->columnCount(); ++i)
        out << row->text(i);
    return out;
}

QList<QTreeWidgetItem *> rows(QTreeWidget *view)
{
    QList<QTreeWidgetItem *> out;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        out << view->topLevelItem(i);
    return out;
}

// Every field has a fixed value, so the tests can compare whole cells. The hostname is built from
// the id (client 6 gives "panel-6"), which lets a test tell which record a reused row now shows.
ServerClientInfo client(quint32 id, int role = TQServer::RoleGui, int os = 1)
{
    ServerClientInfo c;
    c.id = id;
    c.role = role;
    c.os = os;
    c.osVersion = "5.4";
    c.channelType = 1;
    c.arch = "x86_64";
    c.hostname = "panel-" + QString::number(id);
    c.ip = "127.0.0.1";
    // A fixed moment, so that clientRow can expect its text literally.
    c.connectedTime = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    c.bytesSent = 1536;
    c.bytesReceived = 3 * 1024 * 1024;
    c.sendSpeed = "1.5 KB/s";
    c.receiveSpeed = "0 B/s";
    return c;
}

// The mode is a plain number: 1 reads, 2 writes, 3 does both, and deviceCells also passes values
// outside that range. The counters differ (10 and 2048), so swapped send and receive columns would
// show up.
ServerDeviceInfo device(const QString &type, int mode)
{
    ServerDeviceInfo d;
    d.type = type;
    d.path = "ser:///dev/ttyS1:9600:8:N:1";
    d.mode = mode;
    d.bytesSent = 10;
    d.bytesReceived = 2048;
    d.sendSpeed = "10 B/s";
    d.receiveSpeed = "2 KB/s";
    return d;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data feeds
// the slot of the same name once per row. Each test builds its own view, so no rows pass from one
// test to the next.
class TestMonitorViews : public QObject
{
    Q_OBJECT

private slots:
    void clientsForm();
    void clientCells_data();
    void clientCells();
    void clientRow();
    void clientRowsReused();
    void devicesForm();
    void deviceCells_data();
    void deviceCells();
    void deviceRowsReused();
    void deviceFiguresOfARealDevice();
};

void TestMonitorViews::clientsForm()
{
    ClientsList view;
    QCOMPARE(view.objectName(), QString("ClientsList"));
    QCOMPARE(view.size(), QSize(514, 408));
    // The order matters beyond this test: the cell tests address columns by number, such as 0 for
    // OS, 3 for ID, 4 for Role, 5 for Channel and 7 for Connected. A column inserted here shifts
    // those numbers too.
    QCOMPARE(headerTexts(&view),
             QStringList({"OS", "Arch", "Hostname", "ID", "Role", "Channel", "IP", "Connected", "Send bytes",
                          "Rec bytes", "Send speed", "Rec speed"}));
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QVERIFY(!view.rootIsDecorated());
    QVERIFY(view.uniformRowHeights());
    QCOMPARE(view.topLevelItemCount(), 0);

    QWidget parent;
    // The parent on the stack owns the child and deletes it when the test returns, so there is no
    // delete here.
    ClientsList *child = new ClientsList(&parent);
    QCOMPARE(child->parentWidget(), &parent);
}

void TestMonitorViews::clientCells_data()
{
    // A column of this type works because the record is known to Qt's meta-type system; QFETCH
    // reads it back under the same name and type.
    QTest::addColumn<ServerClientInfo>("info");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    // One record is changed step by step, and each row stores a copy of it as it is at that
    // moment. Changes therefore carry over: the OS rows run with id 0xDEADBEEF, role 77 and
    // channel 1. Moving a row can change what it tests.
    ServerClientInfo c = client(0x1A2B);
    // 0x1A2B has four hex digits, so four zeros are expected in front to make eight.
    QTest::newRow("id padded lower-case hex") << c << 3 << "00001a2b";
    c.id = 0xDEADBEEF;
    QTest::newRow("id full width") << c << 3 << "deadbeef";
    c.role = TQServer::RoleAdmin;
    QTest::newRow("role admin") << c << 4 << "Admin";
    c.role = TQServer::RoleNone;
    QTest::newRow("role none") << c << 4 << "None";
    c.role = TQServer::RoleGui;
    QTest::newRow("role gui") << c << 4 << "Gui";
    c.role = TQServer::RoleGraphics;
    QTest::newRow("role graphics") << c << 4 << "Graphics";
    c.role = 77;
    // A role without a name gives an empty cell, which keeps it apart from RoleNone and its text
    // "None".
    QTest::newRow("role unknown") << c << 4 << "";
    c.channelType = 2;
    QTest::newRow("channel cloud") << c << 5 << "Cloud";
    c.channelType = 0;
    QTest::newRow("channel none") << c << 5 << "None";
    c.channelType = 1;
    QTest::newRow("channel tcp") << c << 5 << "TCP";
    QTest::newRow("os linux") << c << 0 << "Linux (5.4)";
    c.os = 42;
    // With no name for 42 the version is still appended, hence the leading space.
    QTest::newRow("os unknown value") << c << 0 << " (5.4)";
    c.os = 0;
    QTest::newRow("os Unknown") << c << 0 << "Unknown (5.4)";
    c.os = 9;
    // The value after the last real system shows its own enum name. Together with the loop from 0
    // to 8 in clientRow this fixes the numbering, so a new system means changing both places.
    QTest::newRow("os count") << c << 0 << "OS_Count (5.4)";
}

void TestMonitorViews::clientCells()
{
    QFETCH(ServerClientInfo, info);
    QFETCH(int, column);
    QFETCH(QString, text);
    ClientsList view;
    view.set({info});
    QCOMPARE(view.topLevelItem(0)->text(column), text);
}

void TestMonitorViews::clientRow()
{
    ClientsList view;
    // The second record differs in its OS value, which has no name, so one list covers both a row
    // with an icon and a row without.
    ServerClientInfo unknown = client(2);
    unknown.os = 42;
    view.set({client(1), unknown});
    QTreeWidgetItem *row = view.topLevelItem(0);
    const ServerClientInfo c = client(1);
    QCOMPARE(rowTexts(row),
             QStringList({"Linux (5.4)", "x86_64", "panel-1", "00000001", "Gui", "TCP", "127.0.0.1",
                          c.connectedTime.toString(Qt::TextDate), NBString::readableSize(1536),
                          NBString::readableSize(3 * 1024 * 1024), "1.5 KB/s", "0 B/s"}));
    // The comparison above formats the date with the same Qt call as its expectation; this line
    // pins the actual text.
    QCOMPARE(row->text(7), QString("Tue Mar 5 14:07:09 2024"));
    QVERIFY(!row->icon(0).isNull());
    // An icon object alone does not prove there is an image behind it, so a pixmap is requested
    // too.
    QVERIFY(!row->icon(0).pixmap(16).isNull());
    for (int i = 1; i < view.columnCount(); ++i)
        QVERIFY(row->icon(i).isNull());
    QVERIFY(view.topLevelItem(1)->icon(0).isNull());

    // Every OS the enum names has its icon.
    for (int os = 0; os <= 8; ++os) {
        view.set({client(1, TQServer::RoleGui, os)});
        QVERIFY2(!view.topLevelItem(0)->icon(0).isNull(), qPrintable(QString::number(os)));
    }
}

void TestMonitorViews::clientRowsReused()
{
    ClientsList view;
    view.set({});
    QCOMPARE(view.topLevelItemCount(), 0);
    view.set({client(1), client(2), client(3)});
    // These are the row pointers, and the comparisons below are by address: equal lists mean the
    // very same items, not just equal texts.
    const auto three = rows(&view);
    QCOMPARE(three.size(), 3);

    // A steady list keeps its rows and rewrites them.
    view.set({client(4), client(5), client(6)});
    QCOMPARE(rows(&view), three);
    // Same pointers would also pass if nothing had been rewritten; the text shows that the third
    // row now holds client 6.
    QCOMPARE(view.topLevelItem(2)->text(2), QString("panel-6"));

    // A shorter list drops rows from the end only.
    view.set({client(7), client(8)});
    // The third saved pointer belongs to a row that is gone. From here on it must not be
    // dereferenced, so just the first two are compared.
    QCOMPARE(rows(&view), three.mid(0, 2));
    QCOMPARE(view.topLevelItem(0)->text(3), QString("00000007"));

    // A longer one appends.
    view.set({client(1), client(2), client(3), client(4)});
    QCOMPARE(rows(&view).mid(0, 2), three.mid(0, 2));
    QCOMPARE(view.topLevelItemCount(), 4);
    QCOMPARE(view.topLevelItem(3)->text(2), QString("panel-4"));

    view.set({});
    QCOMPARE(view.topLevelItemCount(), 0);
}

void TestMonitorViews::devicesForm()
{
    DevicesList view;
    QCOMPARE(view.objectName(), QString("DevicesList"));
    QCOMPARE(view.size(), QSize(514, 408));
    QCOMPARE(headerTexts(&view),
             QStringList({"Type", "Path", "Mode", "Send bytes", "Rec bytes", "Send speed", "Rec speed"}));
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QVERIFY(!view.rootIsDecorated());
    QVERIFY(view.uniformRowHeights());
}

void TestMonitorViews::deviceCells_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<bool>("icon");

    QTest::newRow("serial read") << "NBSerial" << 1 << "ReadOnly" << true;
    QTest::newRow("file write") << "NBFile" << 2 << "WriteOnly" << true;
    QTest::newRow("serial both") << "NBSerial" << 3 << "ReadWrite" << true;
    // Values other than 1, 2 and 3 show a question mark. The 7 contains the read and write bits as
    // well, so the expectation is that the whole value is matched and not its bits.
    QTest::newRow("mode 0") << "NBSerial" << 0 << "?" << true;
    QTest::newRow("mode 7") << "NBSerial" << 7 << "?" << true;
    // The icon depends on the type and not on the mode: the same mode 3 has an icon for NBSerial
    // and none here, while the type and mode texts still appear.
    QTest::newRow("not an I/O class") << "NBWhatever" << 3 << "ReadWrite" << false;
    QTest::newRow("empty type") << "" << 3 << "ReadWrite" << false;
}

void TestMonitorViews::deviceCells()
{
    QFETCH(QString, type);
    QFETCH(int, mode);
    QFETCH(QString, modeText);
    QFETCH(bool, icon);

    DevicesList view;
    view.set({device(type, mode)});
    QTreeWidgetItem *row = view.topLevelItem(0);
    QCOMPARE(rowTexts(row),
             QStringList({type, "ser:///dev/ttyS1:9600:8:N:1", modeText, NBString::readableSize(10),
                          NBString::readableSize(2048), "10 B/s", "2 KB/s"}));
    QCOMPARE(!row->icon(0).isNull(), icon);
}

void TestMonitorViews::deviceRowsReused()
{
    DevicesList view;
    view.set({device("NBSerial", 1), device("NBFile", 2), device("NBSerial", 3)});
    const auto three = rows(&view);
    // The list shrinks from three to two and the first row changes its type at the same time, so a
    // kept row has to be rewritten from NBSerial to NBFile.
    view.set({device("NBFile", 3), device("NBSerial", 3)});
    QCOMPARE(rows(&view), three.mid(0, 2));
    QCOMPARE(view.topLevelItem(0)->text(0), QString("NBFile"));
    view.set({});
    QCOMPARE(view.topLevelItemCount(), 0);
}

// A device's record as the server builds it, from the device's own
// counters: what was written shows, with a rate once a window has closed.
void TestMonitorViews::deviceFiguresOfARealDevice()
{
    // Declared before the file, so the file object is destroyed first and the folder is removed
    // after it.
    QTemporaryDir dir;
    const QString path = dir.filePath("log.bin");
    NBFile file(path, "a");
    ServerDeviceInfo info = ServerDeviceInfo::of(file);
    QCOMPARE(info.type, QString("NBFile"));
    QCOMPARE(info.path, path);
    // A file opened for appending is reported as plain 2, which the view shows as WriteOnly.
    QCOMPARE(info.mode, 2);
    QCOMPARE(info.bytesSent, 0u);
    QCOMPARE(info.sendSpeed, QString("0 B/s"));

    QCOMPARE(file.write(QByteArray(3000, 'x')), 3000L);
    // The rate stays zero until a measuring window closes, so this polls for up to five seconds
    // instead of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(file.diagnostics().sendRate() > 0, 5000);
    // The record is a set of plain values and has to be built again to pick up the new counters
    // and rate.
    info = ServerDeviceInfo::of(file);
    QCOMPARE(info.bytesSent, quint64(3000));
    QCOMPARE(info.bytesReceived, 0u);

    DevicesList view;
    view.set({info});
    // The rate depends on timing, so its cell is compared with the record's own text. The two
    // checks below then make sure that text is a rate other than zero; the ending also matches
    // larger units such as KB/s.
    QCOMPARE(rowTexts(view.topLevelItem(0)),
             QStringList({"NBFile", path, "WriteOnly", NBString::readableSize(3000),
                          NBString::readableSize(0), info.sendSpeed, "0 B/s"}));
    QVERIFY(info.sendSpeed != "0 B/s");
    QVERIFY(info.sendSpeed.endsWith("B/s"));
}

QTEST_MAIN(TestMonitorViews)
#include "tst_monitorviews.moc"
