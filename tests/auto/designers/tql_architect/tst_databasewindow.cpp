// The device database window: reload with and without telling the
// designer, Recreate, the ".tqldb" import and export with their suffix rule
// and errors, the exchange with a real MariaDB server through the read and
// the write account (passwords asked, never kept), the consent asked before
// a password goes unencrypted to another machine, and the reload on close.

#include <common/boxanswerer.h>
#include <common/dialogdriver.h>
#include <common/mariadbrig.h>
#include <common/netnsrig.h>
#include <common/testcertificates.h>
#include <kel/blockitem.h>
#include <kel/blockview.h>
#include <tql_architect/core.h>
#include <tql_architect/database_storage.h>
#include <tql_architect/database_window.h>
#include <tql_architect/external_database.h>

#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

BusType busType(int id, const QString &name)
{
    BusType bus;
    bus.id = id;
    bus.name = name;
    return bus;
}

// The project: two bus types, a vendor and a device type with pins on
// two sides.
void fillProject(TQDatabaseStorage &s)
{
    // The export messages checked below count these records: 2 bus types, 1 vendor, 0 groups and 1
    // device type. A record added here changes those texts, and also the number of boxes expected
    // in server().
    s.buses.insert(1, busType(1, QStringLiteral("RS-485")));
    s.buses.insert(2, busType(2, QStringLiteral("CAN")));
    s.vendors.insert(1, TableRow{1, QStringLiteral("Acme"), QString()});
    BlockType relay;
    relay.id = 5;
    relay.name = QStringLiteral("Relay");
    relay.vendor_id = 1;
    // devicePreviewShown counts pixels of exactly this colour, so the two places must change
    // together.
    relay.color = QColor(40, 120, 200);
    BlockItem drawing;
    drawing._resize(QSizeF(120, 160));
    drawing.setColor(relay.color);
    drawing.addPin(Qt::AlignLeft, 1, QStringLiteral("in"));
    drawing.addPin(Qt::AlignTop, 2, QStringLiteral("out"));
    relay.model = drawing.saveModel();
    s.blockTypes.insert(5, relay);
}

// The stored record of a device type.
QByteArray deviceRecord(QSqlDatabase db, int id)
{
    // The connection is taken by value, which is cheap: copies of a QSqlDatabase refer to the same
    // connection.
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT data FROM block_types WHERE id=%1").arg(id));
    // A missing row and a row with a NULL record both give an empty array.
    // resaveRewritesDeviceTypes uses the second case.
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}

QStringList names(QSqlDatabase db, const QString &table)
{
    QStringList out;
    QSqlQuery q(db);
    // The driver does the quoting because the function serves both SQLite and MariaDB, which quote
    // names differently, and groups is a keyword in some SQL dialects. A failed query gives an
    // empty list, the same as an empty table.
    q.exec(QStringLiteral("SELECT name FROM %1 ORDER BY id")
               .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName)));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// OK in the exchange dialog whenever it shows.
class ExchangeOk : public DialogDriver<ExternalDatabase>
{
public:
    // The driver works for as long as the object lives, so a test creates it before calling the
    // action that opens the dialog. Its shown count then tells whether the exchange was reached at
    // all.
    ExchangeOk()
        : DialogDriver([](ExternalDatabase *dialog) { dialog->ok(); })
    {}
};

// Ticks the named tables in the Recreate dialog and accepts it.
class RecreateAnswer : public DialogDriver<QDialog>
{
public:
    explicit RecreateAnswer(const QStringList &tables)
        : DialogDriver(
            [this, tables](QDialog *dialog) {
                // Every box is set one way or the other, so tables not named are unticked even if
                // the dialog offers them ticked.
                for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
                    offered << box->text();
                    box->setChecked(tables.contains(box->text()));
                }
                dialog->accept();
            },
            QStringLiteral("recreateTables"))
    {}
    // The texts of all the boxes seen, ticked or not; empty if the dialog never came up. The base
    // class is built before this member, which does no harm because the function passed to it runs
    // only once a dialog shows.
    QStringList offered;
};

// The two accounts differ in rights as well as in name: the reader may only SELECT, so an export
// that went through it could not write its records.
const QString ReadUser = QStringLiteral("tql_reader");
const QString ReadPassword = QStringLiteral("reader-secret");
const QString WriteUser = QStringLiteral("tql_writer");
const QString WritePassword = QStringLiteral("writer-secret");
// Shares WritePassword with the ordinary writer. What sets it apart is that the server lets it in
// over TLS only.
const QString TlsUser = QStringLiteral("tql_tls_writer");

}  // namespace

class tst_DatabaseWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reloadTellsTheDesigner_data();
    void reloadTellsTheDesigner();
    void recreate();
    void exportToNewFile();
    void fileErrors_data();
    void fileErrors();
    void importFromFile();
    void server();
    void serverThatRefuses();
    void serverOverTls_data();
    void serverOverTls();
    void unencryptedPasswordNeedsConsent();
    void closeReloadsTheDesigner();
    void resaveRewritesDeviceTypes();
    void devicePreviewShown();

private:
    // Reads from m_mariaDb without checking it, so a test calls this only after its own test for a
    // missing server.
    TQDesignerDatabase::ServerSettings rigSettings() const;

    // Null when MariaDB or the driver is not installed. The server tests check this pointer and
    // skip, and the others do not need it.
    std::unique_ptr<MariaDbRig> m_mariaDb;
    QString m_mariaDbMissing;
    TestCertificates m_certificates;
    // True once the certificates are made and handed to the server. The TLS test skips without it,
    // while the plain server tests still run.
    bool m_tls = false;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DatabaseWindow::initTestCase()
{
    // Returning here is not a failure: the tests on files and on the window still run, and the
    // server tests skip with this text as the reason.
    if (!MariaDbRig::available()) {
        m_mariaDbMissing = QStringLiteral("MariaDB or Qt's MySQL driver is not installed");
        return;
    }
    m_mariaDb = std::make_unique<MariaDbRig>();
    QString why;
    // The server offers TLS with a certificate of the test's own authority.
    if (TestCertificates::available()) {
        QVERIFY2(m_certificates.make(&why), qPrintable(why));
        // Comes before start(), so that the server already has its certificate when it comes up.
        m_mariaDb->setTls(m_certificates.caFile(), m_certificates.certificateFile(),
                          m_certificates.keyFile());
        m_tls = true;
    }
    QVERIFY2(m_mariaDb->start(&why), qPrintable(why));
    // The accounts can be added only once the server runs. A failure here ends the whole test
    // program with the reason given, since a server that is installed is expected to work.
    QVERIFY2(m_mariaDb->addUser(ReadUser, ReadPassword, QStringLiteral("SELECT"), &why), qPrintable(why));
    QVERIFY2(m_mariaDb->addUser(WriteUser, WritePassword, QStringLiteral("ALL"), &why), qPrintable(why));
    if (m_tls)
        QVERIFY2(m_mariaDb->addUser(TlsUser, WritePassword, QStringLiteral("ALL"), &why, true),
                 qPrintable(why));
}

void tst_DatabaseWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The core is a single object shared by all the tests, so its folder and its file are set anew
    // each time; otherwise a test would go on with the database of the one before.
    TQDesignerCore *core = TQDesignerCore::instance();
    core->databasesDir = m_dir->path();
    core->setDatabaseFile(m_dir->filePath(QStringLiteral("db_project_v1.dat")));
    // setDatabaseFile opens the file as well, and the save below needs the open connection.
    QVERIFY(core->database.isOpen());
    TQDatabaseStorage storage;
    fillProject(storage);
    QVERIFY(storage.save(core->database));
}

void tst_DatabaseWindow::cleanup()
{
    // The core outlives the test, but the folder is removed when the next init() replaces m_dir.
    // The file is closed before that.
    TQDesignerCore::instance()->database.close();
}

TQDesignerDatabase::ServerSettings tst_DatabaseWindow::rigSettings() const
{
    // No authority file is set here. serverOverTls adds one where it wants the connection to use
    // TLS.
    TQDesignerDatabase::ServerSettings s;
    s.database = m_mariaDb->database();
    s.userRead = ReadUser;
    s.userWrite = WriteUser;
    s.address = m_mariaDb->host();
    s.port = m_mariaDb->port();
    return s;
}

void tst_DatabaseWindow::reloadTellsTheDesigner_data()
{
    QTest::addColumn<bool>("emitChanged");
    QTest::newRow("reload") << true;
    QTest::newRow("reload(false)") << false;
}

void tst_DatabaseWindow::reloadTellsTheDesigner()
{
    QFETCH(bool, emitChanged);
    TQDesignerDatabase window;
    // Created after the window, so that anything signalled while the window was being built is not
    // counted.
    QSignalSpy changed(TQDesignerCore::instance(), &TQDesignerCore::changed);
    window.reload(emitChanged);
    QCOMPARE(changed.count(), emitChanged ? 1 : 0);
    // The window itself must be up to date in both rows: reload(false) leaves out the signal, not
    // the reading.
    QCOMPARE(window.iconPath->toolTip(), TQDesignerCore::instance()->database.databaseName());
    QCOMPARE(window.tabBuses->tree->model()->rowCount(), 2);
}

void tst_DatabaseWindow::recreate()
{
    TQDesignerDatabase window;
    // Loads without a signal, so the single change counted below belongs to the Recreate button.
    window.reload(false);
    // Only bus_types is ticked. The vendors table is offered too and left alone, which is how the
    // test tells a chosen table from the rest.
    RecreateAnswer answer({QStringLiteral("bus_types")});
    QSignalSpy changed(TQDesignerCore::instance(), &TQDesignerCore::changed);
    // Does not return before the dialog is closed, so the answer object above has to exist already
    // and has filled its list by the next line.
    window.on_buttonRecreate_clicked();
    QVERIFY(answer.offered.contains(QStringLiteral("bus_types")));
    QVERIFY(answer.offered.contains(QStringLiteral("vendors")));
    QSqlDatabase db = TQDesignerCore::instance()->database;
    // names() gives an empty list for a table that is gone as well, so the table is looked for by
    // name before its emptiness counts as a result.
    QVERIFY(db.tables().contains(QStringLiteral("bus_types")));
    QCOMPARE(names(db, QStringLiteral("bus_types")), QStringList());
    QCOMPARE(names(db, QStringLiteral("vendors")), QStringList{QStringLiteral("Acme")});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(window.tabBuses->tree->model()->rowCount(), 0);
}

void tst_DatabaseWindow::exportToNewFile()
{
    TQDesignerDatabase window;
    BoxAnswerer box;
    // Chosen without a suffix: the window has to add it, and "x" becomes "x.tqldb" in the message
    // and on disk.
    box.setFile(m_dir->filePath(QStringLiteral("x")));
    ExchangeOk exchange;
    window.on_actionExportFile_triggered();
    QCOMPARE(exchange.shown, 1);
    QCOMPARE(box.fileTitles, QStringList{QStringLiteral("Select file to export")});
    // The export says what the file got.
    QCOMPARE(box.texts, QStringList{QStringLiteral("Exported to \"%1\": 2 bus types, 1 vendor, 0 groups "
                                                   "and 1 device type.")
                                        .arg(m_dir->filePath(QStringLiteral("x.tqldb")))});
    {
        // A connection of the test's own, so that the file is checked without relying on the
        // window. The block ends the handle's life before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("x.tqldb")));
        QVERIFY(db.open());
        QStringList tables = db.tables();
        // tables() promises no order, so the list is sorted before it is compared.
        tables.sort();
        QCOMPARE(tables, (QStringList{QStringLiteral("block_types"), QStringLiteral("bus_types"),
                                      QStringLiteral("common"), QStringLiteral("groups"),
                                      QStringLiteral("vendors")}));
        QCOMPARE(names(db, QStringLiteral("bus_types")),
                 (QStringList{QStringLiteral("RS-485"), QStringLiteral("CAN")}));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    // The window opens the other database under this fixed name. It must remove the connection
    // when done, or the next import or export would meet a name already in use.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("db_external")));
}

void tst_DatabaseWindow::fileErrors_data()
{
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("message");
    // The suffix test is case-sensitive: "y.TQLDB" is looked for as
    // "y.TQLDB.tqldb", which is not there.
    QTest::newRow("import suffix in capitals")
        << true << QStringLiteral("y.TQLDB") << QStringLiteral("Can`t open \"%1/y.TQLDB.tqldb\"!");
    // Here the file exists but is no SQLite database, and the message says "open database", unlike
    // the one for a file that is not there.
    QTest::newRow("import not a database")
        << true << QStringLiteral("junk.tqldb") << QStringLiteral("Can`t open database \"%1/junk.tqldb\"!");
    // The suffix is added before the file is tried, so the message names "z.tqldb" although "z"
    // was chosen.
    QTest::newRow("export into a missing folder")
        << false << QStringLiteral("missing/z") << QStringLiteral("Can`t open \"%1/missing/z.tqldb\"!");
}

void tst_DatabaseWindow::fileErrors()
{
    QFETCH(bool, import);
    QFETCH(QString, chosen);
    QFETCH(QString, message);
    // Both files are written for every row. "y.TQLDB" therefore does exist under the very name
    // chosen, and only the suffix rule makes the import fail to find it.
    for (const char *name : {"y.TQLDB", "junk.tqldb"}) {
        QFile f(m_dir->filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    TQDesignerDatabase window;
    BoxAnswerer box;
    box.setFile(m_dir->filePath(chosen));
    ExchangeOk exchange;
    if (import)
        window.on_actionImportFile_triggered();
    else
        window.on_actionExportFile_triggered();
    // The error has to come before the exchange dialog, so that the user is not asked to select
    // records of a database that cannot be read.
    QCOMPARE(exchange.shown, 0);
    QCOMPARE(box.texts, QStringList{message.arg(m_dir->path())});
    QCOMPARE(box.titles, QStringList{QStringLiteral("TQ Architect")});
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("db_external")));
}

void tst_DatabaseWindow::importFromFile()
{
    const QString file = m_dir->filePath(QStringLiteral("in.tqldb"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        TQDatabaseStorage storage;
        // Neither the id nor the name is in use in the project, so the record comes over without a
        // question about a clash.
        storage.buses.insert(7, busType(7, QStringLiteral("KNX")));
        QVERIFY(storage.save(db));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    TQDesignerDatabase window;
    BoxAnswerer box;
    box.setFile(file);
    ExchangeOk exchange;
    QSignalSpy changed(TQDesignerCore::instance(), &TQDesignerCore::changed);
    window.on_actionImportFile_triggered();
    QCOMPARE(exchange.shown, 1);
    QCOMPARE(box.fileTitles, QStringList{QStringLiteral("Select file to import")});
    // One signal for the whole import, after which the designer and the window's own list both see
    // the new bus type.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(names(TQDesignerCore::instance()->database, QStringLiteral("bus_types")),
             (QStringList{QStringLiteral("RS-485"), QStringLiteral("CAN"), QStringLiteral("KNX")}));
    QCOMPARE(window.tabBuses->tree->model()->rowCount(), 3);
}

void tst_DatabaseWindow::server()
{
    if (!m_mariaDb)
        QSKIP(qPrintable(m_mariaDbMissing));
    TQDesignerDatabase window;
    window.setServerSettings(rigSettings());
    ExchangeOk exchange;

    // Export through the write account: the server gets the layout and the
    // project's records.
    {
        BoxAnswerer box;
        // The answers are used in the order of the prompts, first the address and then the
        // password.
        box.setInputs({m_mariaDb->host(), WritePassword});
        window.on_actionExportServer_triggered();
        QCOMPARE(box.promptTitles,
                 (QStringList{QStringLiteral("Export to server"), QStringLiteral("Export to server")}));
        QCOMPARE(box.prompts,
                 (QStringList{QStringLiteral("Input server address:"), QStringLiteral("Input password:")}));
        // The same counts as in the file export, but the server is named by its address where the
        // file had its path.
        QCOMPARE(box.texts,
                 QStringList{QStringLiteral("Exported to the server \"%1\": 2 bus types, 1 vendor, "
                                            "0 groups and 1 device type.")
                                 .arg(m_mariaDb->host())});
    }
    QCOMPARE(exchange.shown, 1);
    QString why;
    {
        // The check goes through the rig's connection and not through the window, so it sees what
        // really reached the server.
        QSqlDatabase db = m_mariaDb->addConnection(QStringLiteral("check"), MariaDbRig::Tcp, &why);
        QVERIFY2(db.isOpen(), qPrintable(why));
        QCOMPARE(names(db, QStringLiteral("bus_types")),
                 (QStringList{QStringLiteral("RS-485"), QStringLiteral("CAN")}));
        QCOMPARE(names(db, QStringLiteral("vendors")), QStringList{QStringLiteral("Acme")});
        // A record only the server has, to come back on import.
        QSqlQuery q(db);
        // The name is quoted in the MySQL manner because this statement is for the server alone.
        // The project has no group, so this record can only reach it through the import.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO `groups` (id,name,description) VALUES (4,'Meters','')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));

    // Import through the read account, with its password.
    {
        BoxAnswerer box;
        box.setInputs({m_mariaDb->host(), ReadPassword});
        QSignalSpy changed(TQDesignerCore::instance(), &TQDesignerCore::changed);
        // Four boxes are expected from this call: RS-485, CAN, Acme and Relay are on both sides
        // after the export. The group Meters is new to the project and raises none.
        window.on_actionImportServer_triggered();
        QCOMPARE(box.promptTitles,
                 (QStringList{QStringLiteral("Import from server"), QStringLiteral("Import from server")}));
        // Each exported record comes back under a name the project holds.
        QCOMPARE(box.texts.size(), 4);
        QCOMPARE(changed.count(), 1);
    }
    QCOMPARE(exchange.shown, 2);
    QCOMPARE(names(TQDesignerCore::instance()->database, QStringLiteral("groups")),
             QStringList{QStringLiteral("Meters")});
    // The address is kept for the next prompt. The password is not: the import had to be given one
    // again although the same window had just exported.
    QCOMPARE(window.rememberedAddress(), m_mariaDb->host());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("db_external")));
}

void tst_DatabaseWindow::serverThatRefuses()
{
    if (!m_mariaDb)
        QSKIP(qPrintable(m_mariaDbMissing));
    TQDesignerDatabase window;
    window.setServerSettings(rigSettings());
    ExchangeOk exchange;
    BoxAnswerer box;
    // The address is right and only the password is wrong, so the server is reached and refuses
    // the login.
    box.setInputs({m_mariaDb->host(), QStringLiteral("wrong")});
    window.on_actionExportServer_triggered();
    // A refused login ends the export before the exchange dialog, just as an unreadable file does.
    QCOMPARE(exchange.shown, 0);
    QCOMPARE(box.texts, QStringList{QStringLiteral("Can`t open database \"%1\"!").arg(m_mariaDb->host())});
    // A failed connection keeps the address offered before.
    QCOMPARE(window.rememberedAddress(), m_mariaDb->host());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("db_external")));
}

void tst_DatabaseWindow::serverOverTls_data()
{
    QTest::addColumn<bool>("withCa");
    // The account logs in over TLS only: with the authority set, the
    // connection uses TLS and the export goes through; without it, the
    // server refuses the login.
    QTest::newRow("CA set") << true;
    // Nothing but the authority file differs between the rows; account, password and server are
    // the same, so the outcome depends on TLS alone.
    QTest::newRow("no CA") << false;
}

void tst_DatabaseWindow::serverOverTls()
{
    QFETCH(bool, withCa);
    if (!m_mariaDb)
        QSKIP(qPrintable(m_mariaDbMissing));
    if (!m_tls)
        QSKIP("the openssl command is not installed");
    TQDesignerDatabase::ServerSettings settings = rigSettings();
    // Replaces the ordinary writer, which can also log in without TLS and so would not tell the
    // two rows apart.
    settings.userWrite = TlsUser;
    if (withCa)
        settings.caFile = m_certificates.caFile();
    TQDesignerDatabase window;
    window.setServerSettings(settings);
    ExchangeOk exchange;
    BoxAnswerer box;
    box.setInputs({m_mariaDb->host(), WritePassword});
    window.on_actionExportServer_triggered();
    // The dialog shows only on an open connection, so its count says whether the login worked.
    QCOMPARE(exchange.shown, withCa ? 1 : 0);
    // (With the CA, the exchange may ask about records an earlier export
    // left on the server.)
    QCOMPARE(box.texts.filter(QStringLiteral("Can`t open")),
             withCa ? QStringList()
                    : QStringList{QStringLiteral("Can`t open database \"%1\"!").arg(m_mariaDb->host())});
}

void tst_DatabaseWindow::unencryptedPasswordNeedsConsent()
{
    TQDesignerDatabase window;
    // Stands for a user who answers No to the question whether the password may go out
    // unencrypted.
    BoxAnswerer box(QMessageBox::No);
    // The address comes from a range reserved for documentation: it is another machine to the
    // window, yet no real server. The test needs no MariaDB and therefore does not skip.
    box.setInputs({QStringLiteral("192.0.2.7"), QStringLiteral("secret")});
    ExchangeOk exchange;
    window.on_actionExportServer_triggered();
    QCOMPARE(exchange.shown, 0);
    // The consent question is the only box. A second one about a database that can't be opened
    // would mean that the window had tried to connect in spite of the No.
    QCOMPARE(box.texts.size(), 1);
    QVERIFY2(box.texts[0].contains(QStringLiteral("not encrypted")), qPrintable(box.texts[0]));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("db_external")));
}

void tst_DatabaseWindow::closeReloadsTheDesigner()
{
    TQDesignerDatabase window;
    window.show();
    // Watches from after the window is shown, so the one signal counted comes from closing it.
    QSignalSpy changed(TQDesignerCore::instance(), &TQDesignerCore::changed);
    // close() returns true only if the window accepted it.
    QVERIFY(window.close());
    QCOMPARE(changed.count(), 1);
}

void tst_DatabaseWindow::resaveRewritesDeviceTypes()
{
    // A record an older program wrote: the layout's row with an empty record.
    QSqlDatabase db = TQDesignerCore::instance()->database;
    QSqlQuery q(db);
    // The data column is left out and so holds NULL, which deviceRecord gives back as an empty
    // array.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO block_types (id,name) VALUES (9,'Old')")));
    QVERIFY(deviceRecord(db, 9).isEmpty());
    TQDesignerDatabase window;
    // The row went into the table without the window's knowledge, so the window reads the database
    // again before it is asked to save.
    window.reload(false);
    BoxAnswerer box;
    // The designer asks for it after copying a database of the older name.
    emit TQDesignerCore::instance()->databaseResaveRequest();
    // The signal has been handled by the time emit returns, so the result can be checked right
    // away. The resave must run without asking the user anything.
    QVERIFY(box.texts.isEmpty());
    QVERIFY(!deviceRecord(db, 9).isEmpty());
    BlockType type;
    NBBinaryStream<> s(deviceRecord(db, 9));
    s >> type;
    // The empty record had no id of its own. The id now comes from the record alone, not from the
    // row's column, so the loaded type was written back in full.
    QCOMPARE(type.id, 9);
}

void tst_DatabaseWindow::devicePreviewShown()
{
    TQDesignerDatabase window;
    window.resize(1100, 720);
    window.reload(false);
    window.show();
    // The device types are on the page with index 3 and the bus types on index 0. The page must be
    // the current one for its preview to be laid out and drawn.
    window.tabWidgetDB->setCurrentIndex(3);
    window.tabDevices->showID(5);
    QCOMPARE(window.tabDevices->lineName->text(), QStringLiteral("Relay"));
    // The picture is taken only once the window is really on the screen, as before that the sizes
    // may not be final.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    // Pictures are saved only when this variable names a folder; without it the test runs the same
    // checks and writes no files.
    const QString folder = qEnvironmentVariable("TQL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        shot.save(folder + QStringLiteral("/database_window.png"));
    // The block's colour fills the preview.
    const QImage preview = window.tabDevices->blockView->grab().toImage();
    // Only exact matches are counted, so the blended pixels at the edges and the pins are left
    // out.
    int blockPixels = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            if (preview.pixelColor(x, y) == QColor(40, 120, 200))
                ++blockPixels;
    // Only a lower bound. The drawing is 120 by 160, or 19200 square units, so 1000 leaves ample
    // room for scaling in the view but is far more than stray pixels would give.
    QVERIFY2(blockPixels > 1000, qPrintable(QString::number(blockPixels)));

    window.tabWidgetDB->setCurrentIndex(0);
    window.tabBuses->showID(1);
    QCOMPARE(window.tabBuses->lineName->text(), QStringLiteral("RS-485"));
    if (!folder.isEmpty())
        window.grab().toImage().save(folder + QStringLiteral("/database_window_buses.png"));
}

TQL_NETNS_TEST_MAIN(tst_DatabaseWindow)
#include "tst_databasewindow.moc"
