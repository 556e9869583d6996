// The device streams dialog over the runtime's device connection: the add
// menu follows the rows, intervals shown and read back, OK stores the
// project at once, Cancel leaves it as it was.
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <kel/connectionedit.h>
#include <shared/tqruntime.h>
#include <tqlstudio/device_streams_dialog.h>
#include <tqlstudio/tql_studio.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {
// The connection's devices: two serial lines.
void configure(const QStringList &devices)
{
    ConnectionEdit edit;
    edit.setName(QStringLiteral("conn"));
    for (int i = 0; i < devices.size(); ++i)
        edit.addDevice(devices.at(i), QStringLiteral("ser:///dev/ttyS%1").arg(i + 10));
    // The runtime is one object for the whole process, so this replaces the devices an earlier
    // test left there. The tests that look at the add menu call it before they build a dialog.
    TQRuntime::instance()->connection.configureFromString(edit.configuration(), edit.name());
}

// Hidden actions are left out and disabled ones are marked " (off)", so a single comparison checks
// text, visibility and enabled state together.
QStringList visibleActions(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        if (a->isVisible())
            texts << a->text() + (a->isEnabled() ? "" : " (off)");
    return texts;
}

TQL::DeviceParameters stream(const QString &name, double interval)
{
    TQL::DeviceParameters p;
    p.name = name;
    p.enabled = true;
    p.interval = interval;
    return p;
}
}  // namespace

class tst_DeviceStreams : public QObject
{
    Q_OBJECT

    ScratchHome m_home;

private slots:
    void initTestCase() { QVERIFY(m_home.apply()); }

    void addMenuFollowsRows()
    {
        configure({"bus", "meter"});
        DeviceStreamsDialog d;
        // "bus" is a configured device, "gone" is not; a stream whose device the connection does
        // not know must still keep its row.
        d.setDeviceStreams({stream("bus", 12.5), stream("gone", 40)});
        d.createAddMenu();
        const QString meter =
            "meter (" + TQRuntime::instance()->connection.deviceByName("meter")->constructFullPath() + ")";
        // "bus" already has a row, so its entry is hidden and only "meter" is offered.
        QCOMPARE(visibleActions(d.addMenu), QStringList{meter});
        QCOMPARE(d.tree->topLevelItem(0)->text(2), QStringLiteral("12.5"));
        QVERIFY(!d.tree->topLevelItem(0)->text(1).isEmpty());
        QVERIFY(d.tree->topLevelItem(1)->text(1).isEmpty());  // unknown to the connection
        // The last action is the entry for "meter"; triggering it appends a third row with the
        // interval 20 and uses up the last free device.
        d.addMenu->actions().last()->trigger();
        QCOMPARE(d.tree->topLevelItemCount(), 3);
        QCOMPARE(d.tree->topLevelItem(2)->text(2), QStringLiteral("20"));
        QCOMPARE(visibleActions(d.addMenu), QStringList{"No devices (off)"});
        d.tree->topLevelItem(0)->setSelected(true);
        // The slot is found by its name at run time, so renaming it breaks this call without a
        // compile error. Removing the "bus" row frees the device: its entry returns and the "No
        // devices" one is hidden again.
        QMetaObject::invokeMethod(&d, "on_buttonRemove_clicked");
        QCOMPARE(visibleActions(d.addMenu).size(), 1);
        QVERIFY(visibleActions(d.addMenu).first().startsWith("bus ("));
    }

    void noDevices()
    {
        configure({});
        DeviceStreamsDialog d;
        d.createAddMenu();
        QCOMPARE(visibleActions(d.addMenu), QStringList{"No devices (off)"});
    }

    void intervals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("interval");
        QTest::newRow("number") << "35" << 35.0;
        QTest::newRow("fraction") << "12.5" << 12.5;
        // Text that is no number, and numbers that are not above zero, all read back as 20, the
        // interval a newly added row also gets.
        QTest::newRow("no number") << "fast" << 20.0;
        QTest::newRow("zero") << "0" << 20.0;
        QTest::newRow("negative") << "-5" << 20.0;
    }
    void intervals()
    {
        QFETCH(QString, text);
        DeviceStreamsDialog d;
        d.setDeviceStreams({stream("bus", 20), stream("bus", 30)});
        // Column 2 holds the interval as text; setting it here stands for the user typing into the
        // row.
        d.tree->topLevelItem(0)->setText(2, text);
        const QVector<TQL::DeviceParameters> got = d.deviceStreams();
        QCOMPARE(got.size(), 2);  // both rows of one name stay
        QTEST(got.at(0).interval, "interval");
        QVERIFY(got.at(0).enabled);
    }

    void okSavesCancelKeeps_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void okSavesCancelKeeps()
    {
        QFETCH(bool, accept);
        QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
        configure({"bus"});
        BoxAnswerer answerer(QMessageBox::Cancel);
        const QString path = m_home.path("p/plant.tqproj");
        QVERIFY(QDir().mkpath(m_home.path("p")));
        TqlStudio w;
        QVERIFY(w.load(path));
        // Read after the window has loaded the path, so this is the state on disk just before the
        // dialog opens. Both data rows use the same file in the scratch home, hence the comparison
        // with this copy and not with an empty project.
        TQL::ServerProject before;
        QVERIFY(before.load(path));
        // Triggering the action returns only once the dialog is closed, so the click has to be
        // queued beforehand; the zero timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&w, accept] {
            DeviceStreamsDialog *d = w.deviceStreamsDialog();
            d->addMenu->actions().last()->trigger();
            accept ? d->accept() : d->reject();
        });
        w.actionDevice_streams->trigger();
        // A fresh object is loaded from the file, so the checks see what was written and not what
        // the window holds in memory.
        TQL::ServerProject stored;
        QVERIFY(stored.load(path));
        if (accept) {
            QCOMPARE(stored.deviceParameters.size(), 1);
            QCOMPARE(stored.deviceParameters.first().name, QStringLiteral("bus"));
            QCOMPARE(stored.deviceParameters.first().interval, 20.0);
        } else {
            QVERIFY(stored == before);
            // Cancel must leave the project in memory alone too, not just the file.
            QCOMPARE(TQRuntime::instance()->project.deviceParameters, before.deviceParameters);
        }
    }
};

QTEST_MAIN(tst_DeviceStreams)
#include "tst_devicestreams.moc"
