// The exchange of device database records with a ".tqldb" file and with a
// real MariaDB server (a read account and a password-protected write
// account): check lists and dependency locks, the four passes with their
// conflict answers and id remapping, a failed statement that leaves the
// destination as it was, and foreign column names kept out of statements.

#include <common/boxanswerer.h>
#include <common/dialogdriver.h>
#include <common/mariadbrig.h>
#include <common/netnsrig.h>
#include <kel/blockitem.h>
#include <tql_architect/core.h>
#include <tql_architect/database_storage.h>
#include <tql_architect/external_database.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Pin i carries bus type pinBuses[i], is named "p" plus i, and takes its side from i % 3. With {9,
// 12}, p0 sits on the left with bus type 9 and p1 on top with bus type 12.
BlockType deviceType(int id, const QString &name, int vendor, int group, QList<int> pinBuses)
{
    BlockType type;
    type.id = id;
    type.name = name;
    type.vendor_id = vendor;
    type.group_id = group;
    type.properties.addProperty(QStringLiteral("address"), 17);
    BlockItem drawing;
    const Qt::Alignment sides[] = {Qt::AlignLeft, Qt::AlignTop, Qt::AlignRight};
    for (int i = 0; i < pinBuses.size(); ++i)
        drawing.addPin(sides[i % 3], pinBuses[i], QStringLiteral("p%1").arg(i));
    // From here on the bus type ids exist just inside the saved drawing, not in a field of the
    // record. A transfer that renumbers bus types therefore has to rewrite the model too, and
    // rows() loads it again to see whether that happened.
    type.model = drawing.saveModel();
    return type;
}

BusType busType(int id, const QString &name)
{
    BusType bus;
    bus.id = id;
    bus.name = name;
    bus.width = 3;
    return bus;
}

// What the other database offers: two device types that need a vendor, a
// group and two bus types, and a vendor and a bus type nobody needs.
void fillSource(TQDatabaseStorage &s)
{
    // Map key and record id are the same number throughout. The source ids are far from the ones
    // expected after a transfer, so a reference that was copied without remapping shows up as 9,
    // 12, 5 or 7.
    s.buses.insert(9, busType(9, QStringLiteral("RS-485")));
    s.buses.insert(12, busType(12, QStringLiteral("CAN")));
    s.buses.insert(14, busType(14, QStringLiteral("Spare")));
    // The spaces belong to the test: the name must match "acme" in the other database, yet appear
    // unchanged in the question and in the replaced record.
    s.vendors.insert(5, TableRow{5, QStringLiteral(" ACME "), QStringLiteral("source vendor")});
    s.vendors.insert(6, TableRow{6, QStringLiteral("Other"), QString()});
    s.groups.insert(7, TableRow{7, QStringLiteral("Outputs"), QStringLiteral("switching")});
    s.blockTypes.insert(20, deviceType(20, QStringLiteral("Relay"), 5, 7, {9, 9}));
    s.blockTypes.insert(21, deviceType(21, QStringLiteral("Dimmer"), 5, 7, {9, 12}));
}

// The receiving database: a bus type and a vendor whose names clash with
// the source's (in case and spaces only), and a device type of its own.
void fillDestination(TQDatabaseStorage &s)
{
    s.buses.insert(1, busType(1, QStringLiteral("Ethernet")));
    s.buses.insert(2, busType(2, QStringLiteral("rs-485")));
    s.vendors.insert(1, TableRow{1, QStringLiteral("acme"), QStringLiteral("mine")});
    // Id 3 is the highest device id here, so copied devices are expected at 4 and 5. Group 0
    // matches no record, and the expected rows keep it at 0 after the transfer.
    s.blockTypes.insert(3, deviceType(3, QStringLiteral("Existing"), 1, 0, {1}));
}

// The database handle is passed by value, but copies of a QSqlDatabase share one connection, so
// the caller sees what is written. transfer() calls this right after dropping all tables, so the
// save has to create them as well.
bool save(QSqlDatabase db, void (*fill)(TQDatabaseStorage &))
{
    TQDatabaseStorage storage;
    fill(storage);
    return storage.save(db);
}

// Rows as "id|name|description" (vendors, groups) or, for the record
// tables, "id|name|record id|vendor|group|pin bus types", in id order.
QStringList rows(QSqlDatabase db, const QString &table)
{
    QStringList out;
    QSqlQuery q(db);
    // The driver quotes the table name in its own style, which lets one statement serve both
    // SQLite and MariaDB. If the query fails, the result is a single "error: ..." entry, so a
    // comparison with expected rows prints the SQL error instead of an empty list.
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id")
                    .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))))
        return {QStringLiteral("error: ") + q.lastError().text()};
    while (q.next()) {
        const QSqlRecord r = q.record();
        QString line = r.value(QStringLiteral("id")).toString() + QLatin1Char('|')
                       + r.value(QStringLiteral("name")).toString();
        if (table == QLatin1String("block_types")) {
            // The record is read twice: BlockType_load() supplies vendor, group and model, while
            // the "data" column is also unpacked directly to get the id stored inside it. In
            // "4|Relay|4|1|1|2,2" the first 4 is the column and the second is the packed id; a
            // remapping that missed one of them would make them differ.
            BlockType type;
            BlockType_load(type, r);
            BlockType stored;
            NBBinaryStream<> s(r.value(QStringLiteral("data")).toByteArray());
            s >> stored;
            BlockItem item;
            item.loadModel(type.model);
            QStringList pins;
            for (const BlockItemPin *pin : item.pins())
                pins << QString::number(pin->busType());
            line += QStringLiteral("|%1|%2|%3|%4")
                        .arg(stored.id)
                        .arg(type.vendor_id)
                        .arg(type.group_id)
                        .arg(pins.join(QLatin1Char(',')));
        } else if (table == QLatin1String("bus_types")) {
            // Here too the packed record has its own copy of the id, which must agree with the id
            // column after renumbering.
            BusType stored;
            NBBinaryStream<> s(r.value(QStringLiteral("data")).toByteArray());
            s >> stored;
            line += QStringLiteral("|%1").arg(stored.id);
        } else {
            // A NULL description turns into an empty string, so vendor "Other" is expected as
            // "2|Other|".
            line += QLatin1Char('|') + r.value(QStringLiteral("description")).toString();
        }
        out << line;
    }
    return out;
}

// A snapshot for comparing a database before and after an operation. The table names are mixed in
// as headings, so a row that moved from one table to another would still change the list.
QStringList everything(QSqlDatabase db)
{
    QStringList out;
    for (const char *table : {"bus_types", "vendors", "groups", "block_types"})
        out << QString::fromLatin1(table) + QLatin1Char(':') << rows(db, QString::fromLatin1(table));
    return out;
}

// The exchange dialog's buttons.
void pressOk(ExternalDatabase *dialog)
{
    dialog->ok();
}

// Closes the dialog without accepting it, which makes showImport() return false.
void pressCancel(ExternalDatabase *dialog)
{
    dialog->reject();
}

// "id:locked", "id:on" or "id:off" for each item of a list ("id:locked-off"
// would be a locked item that lost its check).
QString states(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        const bool on = item->checkState(0) == Qt::Checked;
        // The enabled flag is looked at before the check state, because a locked item is a
        // disabled one whatever its check. Item 9, disabled and checked, gives "9:locked"; enabled
        // and checked, it gives "9:on".
        out << item->text(0) + QLatin1Char(':')
                   + (!(item->flags() & Qt::ItemIsEnabled)
                          ? (on ? QStringLiteral("locked") : QStringLiteral("locked-off"))
                      : on ? QStringLiteral("on")
                           : QStringLiteral("off"));
    }
    // Items are joined in the order the tree shows them, so the expected strings depend on that
    // order as well as on the states.
    return out.join(QLatin1Char(','));
}

// Finds an item by the id shown in column 0, or returns null. checks() uses the result without
// testing it, so the ids in its action words must be ones that fillSource() adds.
QTreeWidgetItem *itemOf(QTreeWidget *tree, int id)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).toInt() == id)
            return tree->topLevelItem(i);
    return nullptr;
}

const QString ReadUser = QStringLiteral("tql_reader");
const QString WriteUser = QStringLiteral("tql_writer");
const QString WritePassword = QStringLiteral("writer-secret");

}  // namespace

// The tests share the designer core singleton and one MariaDB server, while the temporary
// directory and project file are new for each test. What outlives a test must be reset explicitly:
// cleanup() closes the connections, and transfer() drops the tables left on the server.
class tst_ExternalDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transfer_data();
    void transfer();
    void exportMakesTheLayout();
    void failedStatementLeavesDestination_data();
    void failedStatementLeavesDestination();
    void cancelWritesNothing();
    void foreignColumnsStayOut();
    void checks_data();
    void checks();

private:
    // The other database of a row: a ".tqldb" file, or the MariaDB test
    // database through the read account (import) or the write account.
    QSqlDatabase other(const QString &backend, bool writer);
    void closeOther();

    // Null when the server or driver is not installed; transfer() then skips its MariaDB rows and
    // other() returns an invalid connection.
    std::unique_ptr<MariaDbRig> m_mariaDb;
    // The reason shown for skipped MariaDB rows, set just when m_mariaDb stays null.
    QString m_mariaDbMissing;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
};

// A missing MariaDB is not a failure: the reason is kept and the ".tqldb" tests still run. If it
// is installed but does not start, or an account cannot be made, the QVERIFY2 fails and Qt Test
// runs none of the test functions.
void tst_ExternalDatabase::initTestCase()
{
    if (!MariaDbRig::available()) {
        m_mariaDbMissing = QStringLiteral("MariaDB or Qt's MySQL driver is not installed");
        return;
    }
    m_mariaDb = std::make_unique<MariaDbRig>();
    QString why;
    QVERIFY2(m_mariaDb->start(&why), qPrintable(why));
    // This account gets SELECT alone, so an import that tried to write to its source would be
    // refused by the server.
    QVERIFY2(m_mariaDb->addUser(ReadUser, QString(), QStringLiteral("SELECT"), &why), qPrintable(why));
    QVERIFY2(m_mariaDb->addUser(WriteUser, WritePassword, QStringLiteral("ALL"), &why), qPrintable(why));
}

void tst_ExternalDatabase::init()
{
    // Replacing the pointer also deletes the previous test's directory with its database files,
    // which cleanup() has closed by then.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_project = m_dir->filePath(QStringLiteral("db_project_v1.dat"));
}

// Qt Test calls this after a failed test too, so a QVERIFY that returns early does not leave a
// connection open for the next row.
void tst_ExternalDatabase::cleanup()
{
    closeOther();
    TQDesignerCore::instance()->database.close();
}

// Both backends use the connection name "db_external", so a previous connection has to be closed
// with closeOther() before this is called again. The writer flag makes no difference for a
// ".tqldb" file. A failure comes back as a connection that is not open, so callers check isOpen().
QSqlDatabase tst_ExternalDatabase::other(const QString &backend, bool writer)
{
    if (backend == QLatin1String("tqldb")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("db_external"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("exchange.tqldb")));
        // SQLite creates the file if it does not exist, so the first call in a test yields a
        // database without tables.
        db.open();
        return db;
    }
    if (!m_mariaDb)
        return QSqlDatabase();
    QString why;
    QSqlDatabase db =
        m_mariaDb->addConnection(QStringLiteral("db_external"), MariaDbRig::Tcp,
                                 writer ? WriteUser : ReadUser, writer ? WritePassword : QString(), &why);
    if (!db.isOpen())
        qWarning() << "[tst_ExternalDatabase::other]" << why;
    return db;
}

void tst_ExternalDatabase::closeOther()
{
    {
        // The inner block destroys this handle before removeDatabase(), which complains if a copy
        // of the connection is still in use. Passing false stops database() from opening a closed
        // connection merely to close it again. Without such a connection, all of this does
        // nothing.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("db_external"), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("db_external"));
}

void tst_ExternalDatabase::transfer_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("import");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("forAll");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("buses");
    QTest::addColumn<QStringList>("vendors");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("devices");

    // The order matters, since the texts are compared as a list: the bus type question comes
    // before the vendor question. The names are spelled as in the source. "CAN", "Spare", "Other"
    // and "Outputs" have no namesake in the destination and raise no question.
    const QStringList bothQuestions{
        QStringLiteral("Bus \"RS-485\" already exists in database. Select action."),
        QStringLiteral("Vendor \" ACME \" already exists in database. Select action.")};
    // "Use existing": the clashing records stay, the copied device types
    // point at them; new records continue after the highest id.
    const QStringList keptBuses{QStringLiteral("1|Ethernet|1"), QStringLiteral("2|rs-485|2"),
                                QStringLiteral("3|CAN|3"), QStringLiteral("4|Spare|4")};
    const QStringList keptVendors{QStringLiteral("1|acme|mine"), QStringLiteral("2|Other|")};
    // The destination has no groups, so source group 7 becomes 1 whichever answer is given.
    const QStringList groups{QStringLiteral("1|Outputs|switching")};
    // Traced for the copied devices: bus type 9 maps to 2 and 12 to 3, so Relay's {9, 9} becomes
    // "2,2" and Dimmer's {9, 12} becomes "2,3". Vendor 5 maps to 1 and group 7 to 1. "Existing"
    // must come out unchanged.
    const QStringList devices{QStringLiteral("3|Existing|3|1|0|1"), QStringLiteral("4|Relay|4|1|1|2,2"),
                              QStringLiteral("5|Dimmer|5|1|1|2,3")};
    // "Replace": the source records take the ids of the ones they replace.
    const QStringList replacedBuses{QStringLiteral("1|Ethernet|1"), QStringLiteral("2|RS-485|2"),
                                    QStringLiteral("3|CAN|3"), QStringLiteral("4|Spare|4")};
    // Because the replacement keeps id 1, the vendor reference of "Existing" stays valid, and the
    // same device rows are expected for both answers.
    const QStringList replacedVendors{QStringLiteral("1| ACME |source vendor"), QStringLiteral("2|Other|")};

    // Two backends, two directions and two answers give eight rows. Import and export share their
    // expected results because only the roles of the two databases are swapped.
    for (const char *backend : {"tqldb", "mariadb"}) {
        for (bool import : {true, false}) {
            const QByteArray row = QByteArray(backend) + (import ? " import" : " export");
            QTest::newRow(row + " use existing")
                << QString::fromLatin1(backend) << import << int(QMessageBox::No) << false << bothQuestions
                << keptBuses << keptVendors << groups << devices;
            QTest::newRow(row + " replace")
                << QString::fromLatin1(backend) << import << int(QMessageBox::Yes) << false << bothQuestions
                << replacedBuses << replacedVendors << groups << devices;
        }
    }
    // With "For all" ticked, the answer to the bus type question also settles the vendor clash in
    // a later pass, so one question is expected instead of two.
    QTest::newRow("tqldb import use existing for all")
        << QStringLiteral("tqldb") << true << int(QMessageBox::No) << true
        << QStringList{bothQuestions.first()} << keptBuses << keptVendors << groups << devices;
}

void tst_ExternalDatabase::transfer()
{
    QFETCH(QString, backend);
    QFETCH(bool, import);
    QFETCH(int, answer);
    QFETCH(bool, forAll);
    if (backend == QLatin1String("mariadb") && !m_mariaDb)
        QSKIP(qPrintable(m_mariaDbMissing));

    // The other database is filled through the write account; an import
    // then reads it through the read account, which logs in without a
    // password and may only read.
    QSqlDatabase db = other(backend, true);
    QVERIFY(db.isOpen());
    {
        // The MariaDB tables survive from the previous row, whereas a ".tqldb" file is new and the
        // loop finds nothing. The block ends the query's life before the connection may be closed
        // below.
        QSqlQuery drop(db);
        for (const QString &table : db.tables())
            QVERIFY(drop.exec(QStringLiteral("DROP TABLE %1")
                                  .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))));
    }
    QVERIFY(save(db, import ? fillSource : fillDestination));
    if (import && backend == QLatin1String("mariadb")) {
        // The local handle is cleared first, because closeOther() cannot cleanly remove a
        // connection that db still refers to. The same name is then opened again with the read
        // account.
        db = QSqlDatabase();
        closeOther();
        db = other(backend, false);
        QVERIFY(db.isOpen());
    }

    TQDesignerCore *core = TQDesignerCore::instance();
    core->setDatabaseFile(m_project);
    QVERIFY(core->database.isOpen());
    QVERIFY(save(core->database, import ? fillDestination : fillSource));

    ExternalDatabase dialog;
    BoxAnswerer box{QMessageBox::StandardButton(answer)};
    if (forAll)
        box.setTicked({QStringLiteral("For all")});
    // The driver has to exist before showImport() or showExport() is called, since those return
    // only after the dialog has been closed, and it is the driver that presses OK.
    DialogDriver<ExternalDatabase> driver(pressOk);
    const bool ok = import ? dialog.showImport(db) : dialog.showExport(db);
    QVERIFY2(ok, qPrintable(dialog.lastError()));
    QCOMPARE(driver.shown, 1);

    QFETCH(QStringList, questions);
    // Comparing the whole list also shows that no further box, such as an error message, came up.
    QCOMPARE(box.texts, questions);
    QSqlDatabase destination = import ? core->database : db;
    QTEST(rows(destination, QStringLiteral("bus_types")), "buses");
    QTEST(rows(destination, QStringLiteral("vendors")), "vendors");
    QTEST(rows(destination, QStringLiteral("groups")), "groups");
    QTEST(rows(destination, QStringLiteral("block_types")), "devices");
}

void tst_ExternalDatabase::exportMakesTheLayout()
{
    TQDesignerCore *core = TQDesignerCore::instance();
    core->setDatabaseFile(m_project);
    QVERIFY(save(core->database, fillSource));
    QSqlDatabase db = other(QStringLiteral("tqldb"), true);
    QVERIFY(db.isOpen());
    // Guards the point of the test: the export has to start from a file with no tables at all.
    QVERIFY(db.tables().isEmpty());

    ExternalDatabase dialog;
    BoxAnswerer box;
    DialogDriver<ExternalDatabase> driver(pressOk);
    QVERIFY(dialog.showExport(db));
    QVERIFY(box.texts.isEmpty());
    QStringList tables = db.tables();
    // The order in which a driver lists tables is not fixed by Qt, so the names are sorted before
    // comparing.
    tables.sort();
    QCOMPARE(tables,
             (QStringList{QStringLiteral("block_types"), QStringLiteral("bus_types"),
                          QStringLiteral("common"), QStringLiteral("groups"), QStringLiteral("vendors")}));
    // In an empty destination numbering starts at 1 and follows the source order: 9, 12 and 14
    // become 1, 2 and 3.
    QCOMPARE(
        rows(db, QStringLiteral("bus_types")),
        (QStringList{QStringLiteral("1|RS-485|1"), QStringLiteral("2|CAN|2"), QStringLiteral("3|Spare|3")}));
    // The pins follow that numbering: Relay's {9, 9} becomes "1,1" and Dimmer's {9, 12} becomes
    // "1,2".
    QCOMPARE(rows(db, QStringLiteral("block_types")),
             (QStringList{QStringLiteral("1|Relay|1|1|1|1,1"), QStringLiteral("2|Dimmer|2|1|1|1,2")}));
}

void tst_ExternalDatabase::failedStatementLeavesDestination_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("error");
    // The last device type is refused after the vendor and the bus type
    // were replaced (deleted, then inserted) and the first device type went
    // in: all of it must be undone.
    QTest::newRow("insert refused") << QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON block_types WHEN NEW.name='Dimmer' "
        "BEGIN SELECT RAISE(ABORT,'dimmers refused'); END")
                                    << QStringLiteral("dimmers refused");
    // Vendors come after bus types, so by the time this deletion is refused the bus types have
    // already been changed and must be restored.
    QTest::newRow("delete refused") << QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON vendors BEGIN SELECT RAISE(ABORT,'vendors kept'); END")
                                    << QStringLiteral("vendors kept");
}

void tst_ExternalDatabase::failedStatementLeavesDestination()
{
    QFETCH(QString, trigger);
    QFETCH(QString, error);
    QSqlDatabase db = other(QStringLiteral("tqldb"), false);
    QVERIFY(save(db, fillSource));
    TQDesignerCore *core = TQDesignerCore::instance();
    core->setDatabaseFile(m_project);
    QVERIFY(save(core->database, fillDestination));
    // The trigger is added after the destination has been filled, so that it acts on the
    // statements of the import and not on the setup.
    QSqlQuery q(core->database);
    QVERIFY2(q.exec(trigger), qPrintable(q.lastError().text()));
    const QStringList before = everything(core->database);

    ExternalDatabase dialog;
    // Yes means "Replace", which is what produces the deletions that one of the triggers refuses.
    BoxAnswerer box(QMessageBox::Yes);
    DialogDriver<ExternalDatabase> driver(pressOk);
    QVERIFY(!dialog.showImport(db));
    // The trigger's text is searched for rather than compared, as the database driver may add
    // words of its own around it.
    QVERIFY2(dialog.lastError().contains(error), qPrintable(dialog.lastError()));
    QVERIFY(!box.texts.isEmpty());
    // The failure must also be shown to the user, as the last box after any conflict questions.
    QVERIFY2(box.texts.last().contains(error), qPrintable(box.texts.last()));
    QCOMPARE(everything(core->database), before);
}

void tst_ExternalDatabase::cancelWritesNothing()
{
    QSqlDatabase db = other(QStringLiteral("tqldb"), false);
    QVERIFY(save(db, fillSource));
    TQDesignerCore *core = TQDesignerCore::instance();
    core->setDatabaseFile(m_project);
    QVERIFY(save(core->database, fillDestination));
    const QStringList before = everything(core->database);

    ExternalDatabase dialog;
    BoxAnswerer box;
    DialogDriver<ExternalDatabase> driver(pressCancel);
    QVERIFY(!dialog.showImport(db));
    QCOMPARE(driver.shown, 1);
    // The two databases do have clashing names, so an empty list shows that conflicts are not
    // asked about before OK is pressed.
    QVERIFY(box.texts.isEmpty());
    QCOMPARE(everything(core->database), before);
}

void tst_ExternalDatabase::foreignColumnsStayOut()
{
    // A foreign vendors table with a column both sides have and one whose
    // name would close the column list if it reached the statement.
    QSqlDatabase db = other(QStringLiteral("tqldb"), false);
    QSqlQuery q(db);
    // Inside a quoted SQL identifier a doubled quote stands for one quote, so the last column is
    // really named x") VALUES (1,1,1,1); --. This source has no other tables, and the import is
    // expected to cope with that.
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE vendors (id integer primary key, name varchar(256), "
                                  "description varchar(1024), region text, "
                                  "\"x\"\") VALUES (1,1,1,1); --\" text)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO vendors VALUES (4,'Far',NULL,'north','evil')")));
    TQDesignerCore *core = TQDesignerCore::instance();
    core->setDatabaseFile(m_project);
    TQDatabaseStorage::initDatabase(core->database);
    QSqlQuery p(core->database);
    // With this column added, "region" exists on both sides and its value must be copied, while
    // the oddly named column has no counterpart here.
    QVERIFY(p.exec(QStringLiteral("ALTER TABLE vendors ADD COLUMN region text")));

    ExternalDatabase dialog;
    BoxAnswerer box;
    DialogDriver<ExternalDatabase> driver(pressOk);
    QVERIFY2(dialog.showImport(db), qPrintable(dialog.lastError()));
    QVERIFY(p.exec(QStringLiteral("SELECT id,name,region FROM vendors")));
    QVERIFY(p.next());
    // Id 4 becomes 1, because the receiving table was empty.
    QCOMPARE(p.value(0).toInt(), 1);
    QCOMPARE(p.value(1).toString(), QStringLiteral("Far"));
    QCOMPARE(p.value(2).toString(), QStringLiteral("north"));
    // Exactly one row may arrive; a second would mean that text from the column name had been run
    // as SQL.
    QVERIFY(!p.next());
}

void tst_ExternalDatabase::checks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("buses");
    QTest::addColumn<QString>("vendors");
    QTest::addColumn<QString>("devices");

    // Both device types need bus types 9 and 12 (Dimmer only 12), vendor 5
    // and group 7; the other records are free.
    QTest::newRow("shown") << QString() << QStringLiteral("9:locked,12:locked,14:on")
                           << QStringLiteral("5:locked,6:on") << QStringLiteral("20:on,21:on");
    // Bus type 12 is used by Dimmer alone, so it is released but keeps its check. Relay's pins
    // still hold 9 locked, and Relay still needs vendor 5.
    QTest::newRow("dimmer unchecked")
        << QStringLiteral("uncheck 21") << QStringLiteral("9:locked,12:on,14:on")
        << QStringLiteral("5:locked,6:on") << QStringLiteral("20:on,21:off");
    // With no device checked nothing is needed any more, so the locks go away and the formerly
    // locked records can be unchecked too.
    QTest::newRow("select none") << QStringLiteral("none") << QStringLiteral("9:off,12:off,14:off")
                                 << QStringLiteral("5:off,6:off") << QStringLiteral("20:off,21:off");
    QTest::newRow("select all after none")
        << QStringLiteral("none all") << QStringLiteral("9:locked,12:locked,14:on")
        << QStringLiteral("5:locked,6:on") << QStringLiteral("20:on,21:on");
    // With both devices selected, checking one checks the other, whose
    // needs are then locked as well.
    QTest::newRow("selected devices follow")
        << QStringLiteral("none select-devices check 20") << QStringLiteral("9:locked,12:locked,14:off")
        << QStringLiteral("5:locked,6:off") << QStringLiteral("20:on,21:on");
    // Locked records keep their state when a selected neighbour changes.
    QTest::newRow("locked items keep theirs")
        << QStringLiteral("select-buses uncheck-bus 14") << QStringLiteral("9:locked,12:locked,14:off")
        << QStringLiteral("5:locked,6:on") << QStringLiteral("20:on,21:on");
}

void tst_ExternalDatabase::checks()
{
    QFETCH(QString, action);
    QSqlDatabase db = other(QStringLiteral("tqldb"), false);
    QVERIFY(save(db, fillSource));
    TQDesignerCore *core = TQDesignerCore::instance();
    core->setDatabaseFile(m_project);

    // These are filled by the lambda while the dialog is open and compared after showImport() has
    // returned, so they have to outlive both.
    QString buses, vendors, devices;
    ExternalDatabase dialog;
    DialogDriver<ExternalDatabase> driver([&](ExternalDatabase *d) {
        // The action is a small script of words run from left to right. Skipping empty parts makes
        // the empty action of the "shown" row do nothing, so it records the lists as first
        // displayed. "check", "uncheck" and "uncheck-bus" take the following word as an id by
        // advancing i.
        const QStringList words = action.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < words.size(); ++i) {
            const QString &w = words[i];
            if (w == QLatin1String("none"))
                d->buttonNone->click();
            else if (w == QLatin1String("all"))
                d->buttonAll->click();
            else if (w == QLatin1String("select-devices"))
                d->treeDevices->selectAll();
            else if (w == QLatin1String("select-buses"))
                d->treeBuses->selectAll();
            else if (w == QLatin1String("uncheck"))
                itemOf(d->treeDevices, words[++i].toInt())->setCheckState(0, Qt::Unchecked);
            else if (w == QLatin1String("check"))
                itemOf(d->treeDevices, words[++i].toInt())->setCheckState(0, Qt::Checked);
            else if (w == QLatin1String("uncheck-bus"))
                itemOf(d->treeBuses, words[++i].toInt())->setCheckState(0, Qt::Unchecked);
            // The dependency check that a device change queued.
            QCoreApplication::sendPostedEvents(d, QEvent::MetaCall);
        }
        // The states are read before reject(), after the last queued dependency check has been
        // delivered.
        buses = states(d->treeBuses);
        vendors = states(d->treeVendors);
        devices = states(d->treeDevices);
        d->reject();
    });
    // False is the expected result here, because the lambda always ends by rejecting the dialog.
    QVERIFY(!dialog.showImport(db));
    QTEST(buses, "buses");
    QTEST(vendors, "vendors");
    QTEST(devices, "devices");
}

TQL_NETNS_TEST_MAIN(tst_ExternalDatabase)
#include "tst_externaldatabase.moc"
