// The bus types page on a scratch project database: a new bus type's
// defaults, the save question when leaving an edited type, statements the
// database refuses (the editor keeps the edits and shows the error), stored
// values the page does not offer or cannot show kept as they were, the
// bus plug-in's properties, the filter and removal.

#include <common/boxanswerer.h>
#include <kel/propertystorage.h>
#include <shared/tqruntime.h>
#include <tql_architect/core.h>
#include <tql_architect/database_buses.h>
#include <tql_architect/database_storage.h>
#include <tql_architect/properties_editor.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The page under test and the helpers below work on this one instance, so they share its database
// connection and its loaded plug-ins.
TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

// Reads the row from the database again, so a test checks what was really written and not what the
// page holds. An id that is not there gives a default BusType.
BusType storedBus(int id)
{
    QSqlQuery q(core()->database);
    q.exec(QStringLiteral("SELECT * FROM bus_types WHERE id=%1").arg(id));
    BusType bus;
    if (q.next())
        BusType_load(bus, q.record());
    return bus;
}

// Returns -1 when the query fails, which keeps a broken database apart from an empty table (0).
int busCount()
{
    QSqlQuery q(core()->database);
    q.exec(QStringLiteral("SELECT count(*) FROM bus_types"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Also used to replace the type with id 1 that init() stored. A failed save marks the test as
// failed but returns only from this helper.
void storeBus(const BusType &bus)
{
    QVERIFY(BusType_save(bus, core()->database));
}

BusType plainBus(int id, const QString &name)
{
    BusType bus;
    bus.id = id;
    bus.name = name;
    return bus;
}

// Changes the current row as a click does, so the page loads that type and may first ask about
// unsaved edits. Rows count from 0 and the types of init() from 1, so row 0 is id 1.
void selectRow(DatabaseBuses &page, int row)
{
    page.tree->setCurrentIndex(page.tree->model()->index(row, 0));
}

}  // namespace

// Plug-ins are loaded once, but every test starts on a new database holding type 1 "A" and type 2
// "B". Each test builds its own page and calls reload() after storing its rows, as that is what
// fills the list. Checks then compare the page's editors with the rows read back.
class tst_DatabaseBuses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addBus_data();
    void addBus();
    void saveQuestion_data();
    void saveQuestion();
    void refusedStatementsKeepEdits_data();
    void refusedStatementsKeepEdits();
    void untouchedFieldsKeepStoredValues();
    void pluginProperties_data();
    void pluginProperties();
    void filter_data();
    void filter();
    void removeSelected();
    void showIdAsksNothing();
    void pluginTextsOutliveUnload();

private:
    std::unique_ptr<QTemporaryDir> m_dir;  // a fresh folder per test, gone after the last
};

void tst_DatabaseBuses::initTestCase()
{
    QVERIFY(core()->pluginsLoader.loadPlugins());
    // The one default property, "line", is what addBus() looks for in the new type.
    core()->defaultBusProperties = {PropertyStorage::Property(QStringLiteral("line"), 1)};
}

void tst_DatabaseBuses::init()
{
    // The old folder is deleted as the new one takes its place, after cleanup() has closed the
    // database in it. The file must be set before the tables are made, and the tables made before
    // any type is stored.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    core()->setDatabaseFile(m_dir->filePath(QStringLiteral("db_p_v1.dat")));
    TQDatabaseStorage::initDatabase(core()->database);
    storeBus(plainBus(1, QStringLiteral("A")));
    storeBus(plainBus(2, QStringLiteral("B")));
}

void tst_DatabaseBuses::cleanup()
{
    // Lets go of the file, so that the next init() can delete its folder; some systems refuse to
    // delete a file that is still open.
    core()->database.close();
}

void tst_DatabaseBuses::addBus_data()
{
    QTest::addColumn<bool>("switchFirst");
    QTest::addColumn<QStringList>("properties");
    // The designer's default bus properties reach the editor with the first
    // switch to a bus type.
    QTest::newRow("after a switch") << true << QStringList{QStringLiteral("line")};
    QTest::newRow("before any switch") << false << QStringList();
}

void tst_DatabaseBuses::addBus()
{
    QFETCH(bool, switchFirst);
    DatabaseBuses page;
    page.reloadPlugins();
    page.reload();
    if (switchFirst)
        selectRow(page, 0);
    page.actionAddBus->trigger();

    // The new type is in the database at once, without Commit, and takes id 3, the one after the
    // two types of init().
    QCOMPARE(busCount(), 3);
    QCOMPARE(page.currentBusId(), 3);
    QCOMPARE(page.lineName->text(), QStringLiteral("new bus"));
    // The box says "Unlimited" while the stored row, checked below, holds 1.
    QCOMPARE(page.spinEndpoints->text(), QStringLiteral("Unlimited"));
    QVERIFY(page.widgetBus->isEnabled());
    const BusType bus = storedBus(3);
    QCOMPARE(bus.name, QStringLiteral("new bus"));
    QCOMPARE(bus.width, 2.0);
    QCOMPARE(bus.max_endpoints, 1);
    QCOMPARE(bus.color, QColor(Qt::black));
    QCOMPARE(bus.image_bus_scale, 1.0);
    QCOMPARE(bus.image_endpoint_scale, 1.0);
    QVERIFY(bus.plugin.isEmpty());
    QVERIFY(bus.io_classes.isEmpty());
    QVERIFY(bus.image_bus.isNull());
    QStringList names;
    for (const PropertyStorage::Property &p : bus.properties)
        names << p.name;
    QTEST(names, "properties");
}

// "shown" is the id the page ends on, "editor" the name it displays and "stored" the name of type
// 1 in the database. With Cancel the page stays on 1 with "A2" in the editor and "A" in the
// database; with Yes it moves to 2 and "A2" is stored.
void tst_DatabaseBuses::saveQuestion_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("stored");

    QTest::newRow("unedited") << false << int(QMessageBox::Yes) << 0 << 2 << "B"
                              << "A";
    QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << 1 << 1 << "A2"
                            << "A";
    QTest::newRow("discard") << true << int(QMessageBox::Discard) << 1 << 2 << "B"
                             << "A";
    QTest::newRow("yes") << true << int(QMessageBox::Yes) << 1 << 2 << "B"
                         << "A2";
}

void tst_DatabaseBuses::saveQuestion()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    DatabaseBuses page;
    page.reload();
    selectRow(page, 0);
    QCOMPARE(page.currentBusId(), 1);
    if (edit)
        page.lineName->setText(QStringLiteral("A2"));

    // Has to exist before the selection changes, because the question is answered while
    // selectRow() is still running. The braces matter: with parentheses this line would declare a
    // function taking a parameter named answer.
    BoxAnswerer box{QMessageBox::StandardButton(answer)};
    selectRow(page, 1);
    QTEST(int(box.texts.size()), "questions");
    if (!box.texts.isEmpty()) {
        QCOMPARE(box.texts[0], QStringLiteral("Save changes?"));
        QCOMPARE(box.titles[0], QStringLiteral("TQ Architect Database"));
    }
    QTEST(page.currentBusId(), "shown");
    QTEST(page.lineName->text(), "editor");
    QTEST(storedBus(1).name, "stored");
    // The highlighted row must agree with the type being edited: after Cancel it has to jump back
    // from row 1 to row 0.
    QCOMPARE(page.tree->currentIndex().row(), page.currentBusId() - 1);

    // After Cancel, Commit writes the edits under the edited type's own id.
    if (answer == QMessageBox::Cancel) {
        page.buttonCommit->click();
        QCOMPARE(storedBus(1).name, QStringLiteral("A2"));
        QCOMPARE(storedBus(2).name, QStringLiteral("B"));
    }
}

void tst_DatabaseBuses::refusedStatementsKeepEdits_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("trigger");
    // Shared by "commit" and "yes", as both end in an update of the row. RAISE(ABORT) makes SQLite
    // undo the statement and report the text "refused", which the test looks for in the message
    // box.
    const QString refuseUpdate = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON bus_types BEGIN SELECT RAISE(ABORT,'refused'); END");
    QTest::newRow("commit") << QStringLiteral("commit") << refuseUpdate;
    QTest::newRow("yes") << QStringLiteral("yes") << refuseUpdate;
    QTest::newRow("add") << QStringLiteral("add")
                         << QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON bus_types "
                                           "BEGIN SELECT RAISE(ABORT,'refused'); END");
    QTest::newRow("remove") << QStringLiteral("remove")
                            << QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON bus_types "
                                              "BEGIN SELECT RAISE(ABORT,'refused'); END");
}

void tst_DatabaseBuses::refusedStatementsKeepEdits()
{
    QFETCH(QString, action);
    QFETCH(QString, trigger);
    DatabaseBuses page;
    page.reload();
    selectRow(page, 0);
    page.lineName->setText(QStringLiteral("A2"));
    QSqlQuery q(core()->database);
    // Installed only after the page has been loaded and edited, so the refusal hits nothing but
    // the action under test.
    QVERIFY(q.exec(trigger));

    BoxAnswerer box(QMessageBox::Yes);
    if (action == QLatin1String("commit")) {
        page.buttonCommit->click();
    } else if (action == QLatin1String("yes")) {
        selectRow(page, 1);
    } else if (action == QLatin1String("add")) {
        page.actionAddBus->trigger();
    } else {
        page.tree->selectAll();
        page.actionRemoveBus->trigger();
    }
    QVERIFY(!box.texts.isEmpty());
    // The error is the last box shown: in the "yes" case the save question comes before it. The
    // titles tell them apart, "TQ Architect" here and "TQ Architect Database" for the question.
    QVERIFY2(box.texts.last().contains(QStringLiteral("refused")), qPrintable(box.texts.last()));
    QCOMPARE(box.titles.last(), QStringLiteral("TQ Architect"));
    // Two rows still, so neither the refused insert nor the refused delete left a trace, and type
    // 1 keeps its old name.
    QCOMPARE(busCount(), 2);
    QCOMPARE(storedBus(1).name, QStringLiteral("A"));
    // The edits are still there to be saved once the database takes them.
    QCOMPARE(page.currentBusId(), 1);
    QCOMPARE(page.lineName->text(), QStringLiteral("A2"));
    // With the trigger gone, the same page must be able to save the edits without their being
    // typed again.
    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse")));
    page.buttonCommit->click();
    QCOMPARE(storedBus(1).name, QStringLiteral("A2"));
}

// Stores a type full of values the editors would round, clamp or drop, changes only the
// description and expects everything else back unchanged.
void tst_DatabaseBuses::untouchedFieldsKeepStoredValues()
{
    BusType bus = plainBus(1, QStringLiteral("A"));
    bus.width = 150.25;     // beyond the width box, and finer than it shows
    bus.max_endpoints = 0;  // below the endpoints box
    bus.io_classes = QStringList{QStringLiteral("NoSuchClass")};
    bus.plugin = QStringLiteral("Gone");
    // Carries the flag 0x1000, which marks a property as coming from a plug-in. It must survive
    // although the plug-in "Gone" is not loaded.
    bus.properties.appendProperty(
        PropertyStorage::Property(QStringLiteral("baud"), 19200, QString(), 0x1000));
    bus.reserved_int = 7;
    bus.reserved_flag = true;
    bus.image_bus_scale = 0.125;
    QImage image(3, 3, QImage::Format_ARGB32);
    // Half-transparent, so a conversion that loses the alpha channel would show in the comparison;
    // the colour below has an alpha of 40 for the same reason.
    image.fill(QColor(255, 0, 0, 128));
    bus.image_bus = image;
    bus.color = QColor(10, 20, 30, 40);
    storeBus(bus);

    DatabaseBuses page;
    page.reloadPlugins();
    page.reload();
    selectRow(page, 0);
    // The combo has to show a stored plug-in it does not offer. If it fell back to another entry,
    // the next Commit would write that entry over the stored name.
    QCOMPARE(page.comboPlugin->currentText(), QStringLiteral("Gone"));
    QVERIFY(!page.comboPlugin->itemIcon(page.comboPlugin->currentIndex()).isNull());
    page.lineDescription->setText(QStringLiteral("edited"));
    page.buttonCommit->click();

    BusType expected = bus;
    expected.description = QStringLiteral("edited");
    const BusType stored = storedBus(1);
    // Compared field by field, so that a failure names the field that changed.
    QCOMPARE(stored.description, expected.description);
    QCOMPARE(stored.width, expected.width);
    QCOMPARE(stored.max_endpoints, expected.max_endpoints);
    QCOMPARE(stored.io_classes, expected.io_classes);
    QCOMPARE(stored.plugin, expected.plugin);
    QCOMPARE(stored.properties, expected.properties);
    QCOMPARE(stored.reserved_int, expected.reserved_int);
    QCOMPARE(stored.reserved_flag, expected.reserved_flag);
    QCOMPARE(stored.image_bus_scale, expected.image_bus_scale);
    QCOMPARE(stored.image_bus, expected.image_bus);
    QCOMPARE(stored.color, expected.color);
}

void tst_DatabaseBuses::pluginProperties_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QStringList>("properties");
    // The plug-in's property joins the stored ones, marked as its own.
    QTest::newRow("loaded plug-in") << QStringLiteral("LineA")
                                    << QStringList{QStringLiteral("own:0"), QStringLiteral("baud:1000")};
    QTest::newRow("no plug-in") << QString() << QStringList{QStringLiteral("own:0")};
}

void tst_DatabaseBuses::pluginProperties()
{
    QFETCH(QString, plugin);
    BusType bus = plainBus(1, QStringLiteral("A"));
    bus.plugin = plugin;
    bus.properties.appendProperty(PropertyStorage::Property(QStringLiteral("own"), 5));
    storeBus(bus);

    DatabaseBuses page;
    page.reloadPlugins();
    // Greater than zero, not just found: an entry that is not "LineA" comes first in the combo.
    // The combo must be filled before the type is selected.
    QVERIFY(page.comboPlugin->findText(QStringLiteral("LineA")) > 0);
    page.reload();
    selectRow(page, 0);
    // Nothing has been edited, yet Commit writes the plug-in's property along with the stored
    // ones.
    page.buttonCommit->click();
    QStringList names;
    // Keeps only the plug-in bit and prints it in hex, so a property of the plug-in reads
    // "baud:1000" and one of the type's own "own:0".
    for (const PropertyStorage::Property &p : storedBus(1).properties)
        names << QStringLiteral("%1:%2").arg(p.name).arg(p.flags & 0x1000, 0, 16);
    QTEST(names, "properties");
}

void tst_DatabaseBuses::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("visible");
    QTest::newRow("empty") << QString() << QStringList{"A", "B", "Line 12"};
    // A digit keeps the rows whose id holds it, whatever their name.
    QTest::newRow("digit") << QStringLiteral("1") << QStringList{"A", "Line 12"};
    QTest::newRow("name, any case") << QStringLiteral("line") << QStringList{"Line 12"};
    QTest::newRow("nothing") << QStringLiteral("zz") << QStringList();
}

void tst_DatabaseBuses::filter()
{
    QFETCH(QString, text);
    storeBus(plainBus(12, QStringLiteral("Line 12")));
    DatabaseBuses page;
    page.reload();
    page.lineFilter->setText(text);
    QStringList visible;
    // The filter hides rows in the tree and leaves them in the model, so each row has to be asked;
    // column 1 holds the name.
    for (int row = 0; row < page.tree->model()->rowCount(); ++row)
        if (!page.tree->isRowHidden(row, QModelIndex()))
            visible << page.tree->model()->index(row, 1).data().toString();
    QTEST(visible, "visible");
}

void tst_DatabaseBuses::removeSelected()
{
    DatabaseBuses page;
    page.reload();
    selectRow(page, 0);
    page.tree->selectAll();
    // Catches any box that would open: removing types asks no question. Afterwards no type is
    // current, which the page reports as -1, and its editor is disabled.
    BoxAnswerer box;
    page.actionRemoveBus->trigger();
    QVERIFY(box.texts.isEmpty());
    QCOMPARE(busCount(), 0);
    QCOMPARE(page.currentBusId(), -1);
    QVERIFY(!page.widgetBus->isEnabled());
}

void tst_DatabaseBuses::showIdAsksNothing()
{
    DatabaseBuses page;
    page.reload();
    selectRow(page, 0);
    page.lineName->setText(QStringLiteral("A2"));
    BoxAnswerer box;
    // Unlike a change of row in the tree, showID() leaves an edited type without asking and drops
    // the edits, so "A2" is neither shown nor stored.
    page.showID(2);
    QVERIFY(box.texts.isEmpty());
    QCOMPARE(page.currentBusId(), 2);
    QCOMPARE(page.lineName->text(), QStringLiteral("B"));
    QCOMPARE(storedBus(1).name, QStringLiteral("A"));
}

// A reload unloads the plug-ins before it loads them anew: what the page
// and the runtime took from them (the names in the plug-in combo, the
// plug-ins' project properties) stays readable meanwhile, and after.
void tst_DatabaseBuses::pluginTextsOutliveUnload()
{
    core()->reloadPlugins();
    DatabaseBuses page;
    page.reloadPlugins();
    // Reads the texts out of the combo on each call. A string literal compiled into a plug-in
    // lives in that library's memory, so a combo still pointing there would read unmapped memory
    // after the unload.
    const auto listed = [&page] {
        QStringList names;
        for (int i = 0; i < page.comboPlugin->count(); ++i)
            names << page.comboPlugin->itemText(i);
        return names;
    };
    const QStringList before = listed();
    QVERIFY(before.contains(QStringLiteral("LineA")));
    // The id is taken as a plain number beforehand, because the plug-in object must not be touched
    // once its library is unloaded.
    const quint32 probe =
        core()->pluginsLoader.getPlugin(QStringLiteral("Probe"), TQPluginBase::Block).plugin->id();
    core()->pluginsLoader.unloadPlugins();
    QCOMPARE(listed(), before);
    QCOMPARE(
        TQRuntime::instance()->pluginProperties.value(probe).propertyValueByName(QStringLiteral("server")),
        QVariant(QStringLiteral("localhost")));
    // Draws the whole page while the plug-ins are unloaded, so painting too must manage without
    // their memory.
    QVERIFY(!page.grab().isNull());
    // Loads the plug-ins again for the tests that may follow. The page itself is not refreshed,
    // and its list must still be the same.
    core()->reloadPlugins();
    QCOMPARE(listed(), before);
}

QTEST_MAIN(tst_DatabaseBuses)
#include "tst_databasebuses.moc"
