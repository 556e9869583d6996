/*
 * Drives the device database window: refreshing its pages, recreating tables and exchanging
 * records with a file or a server. Each exchange takes the same path: ask for the target, open the
 * one external connection, hand it to m_external's dialog, drop the connection, remember the
 * target and, after an accepted import, reload the pages. The connection has a fixed name, so one
 * exchange must be finished with removeExternal before the next begins. The open helpers clean up
 * after their own failures, which is why their callers simply return when they get false.
 */
#include "database_window.h"

#include "core.h"
#include "database_storage.h"
#include "external_database.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString External = QStringLiteral("db_external");
const QString Suffix = QStringLiteral(".tqldb");

// Decides whether openServer may skip its question about an unencrypted password. An empty address
// and "localhost" count as this machine; other text is only parsed as an IP literal, with no name
// lookup. A loopback literal gives true, while a host name yields a null QHostAddress and so
// false, even if it would resolve to this machine.
bool isLocalHost(const QString &address)
{
    if (address.isEmpty() || address == QLatin1String("localhost"))
        return true;
    const QHostAddress host(address);
    return !host.isNull() && host.isLoopback();
}

}  // namespace

TQDesignerDatabase::TQDesignerDatabase(QWidget *parent)
    : QMainWindow(parent)
    , m_external(new ExternalDatabase)
{
    // Has to run first: the buttons and actions used below are created here.
    setupUi(this);
    auto *importMenu = new QMenu(buttonImport);
    importMenu->addAction(actionImportFile);
    importMenu->addAction(actionImportServer);
    buttonImport->setMenu(importMenu);
    auto *exportMenu = new QMenu(buttonExport);
    exportMenu->addAction(actionExportFile);
    exportMenu->addAction(actionExportServer);
    buttonExport->setMenu(exportMenu);
    m_address = m_settings.address;
    connect(TQDesignerCore::instance(), &TQDesignerCore::databaseResaveRequest, this,
            &TQDesignerDatabase::resave);
}

TQDesignerDatabase::~TQDesignerDatabase()
{
    // The dialog was created without a parent, so no QObject tree deletes it.
    delete m_external;
}

void TQDesignerDatabase::setServerSettings(const ServerSettings &settings)
{
    m_settings = settings;
    m_address = settings.address;
}

void TQDesignerDatabase::critical(const QString &text)
{
    QMessageBox::critical(this, QStringLiteral("TQ Architect"), text);
}

void TQDesignerDatabase::reload(bool emit_changed)
{
    TQDesignerCore *core = TQDesignerCore::instance();
    iconPath->setToolTip(core->database.databaseName());
    tabBuses->reload();
    tabDevices->reload();
    // The tables are bound once a project database is open, not when the
    // window is built with the main window: before the first project there
    // is none, and a bound table would retry (and say so) every second.
    const bool open = core->database.isOpen();
    for (const auto &[table, name] : {std::pair{tableVendors, QStringLiteral("vendors")},
                                      std::pair{tableGroups, QStringLiteral("groups")}}) {
        // The first reload with an open project database finds a different table name and binds
        // the table; later ones find the name already set and only refresh the rows.
        if (table->tableName() != name && open)
            table->setTableName(name);
        else
            table->updateTable(true);
    }
    // The direct connection runs the listeners before reload returns, so they see pages that are
    // already refreshed.
    if (emit_changed)
        QMetaObject::invokeMethod(core, "changed", Qt::DirectConnection);
}

void TQDesignerDatabase::resave()
{
    tabDevices->resaveAll();
}

void TQDesignerDatabase::on_buttonResave_clicked()
{
    resave();
}

void TQDesignerDatabase::closeEvent(QCloseEvent *event)
{
    TQDesignerCore::instance()->reloadDB();
    event->accept();
}

void TQDesignerDatabase::removeExternal()
{
    {
        // The handle lives in its own block because Qt expects no QSqlDatabase copy to be left
        // when removeDatabase is called; otherwise it warns that the connection is still in use.
        // Passing false fetches the connection without opening it.
        QSqlDatabase db = QSqlDatabase::database(External, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(External);
}

QString TQDesignerDatabase::askFile(bool import)
{
    // A reference, so the import and export dialogs each start from their own last path. The
    // callers update that path, and only after the database has opened; a file that failed is not
    // offered again.
    QString &remembered = import ? m_importPath : m_exportPath;
    const QString start = remembered.isEmpty() ? TQDesignerCore::instance()->databasesDir : remembered;
    const QString filter = tr("TQL database(*.tqldb)");
    QString file = import ? QFileDialog::getOpenFileName(this, tr("Select file to import"), start, filter)
                          : QFileDialog::getSaveFileName(this, tr("Select file to export"), start, filter);
    // A name typed without the suffix gets it here, so "plant" becomes "plant.tqldb", and callers
    // test and open the completed name.
    if (!file.isEmpty() && !file.endsWith(Suffix))
        file += Suffix;
    return file;
}

void TQDesignerDatabase::on_actionImportFile_triggered()
{
    const QString file = askFile(true);
    if (file.isEmpty())
        return;
    // An unreadable or missing file is reported here, before any connection is registered, so this
    // return has nothing to clean up.
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
        critical(tr("Can`t open \"%1\"!").arg(file));
        return;
    }
    probe.close();
    bool accepted = false;
    {
        // This handle must be gone before removeExternal runs below, hence the block around it.
        // The early return is fine inside it, since openFile has already removed the connection
        // when it gives false.
        QSqlDatabase db;
        if (!openFile(db, file, true))
            return;
        accepted = m_external->showImport(db);
    }
    removeExternal();
    // Remembered even if the user dismissed the import dialog: the file did open as a database.
    m_importPath = file;
    if (accepted)
        reload(true);
}

void TQDesignerDatabase::on_actionExportFile_triggered()
{
    const QString file = askFile(false);
    if (file.isEmpty())
        return;
    {
        QFile probe(file);
        // ReadWrite creates a missing file but does not truncate an existing one, so records
        // already in the target survive this test. A new file has zero bytes, which SQLite takes
        // for an empty database. The enclosing block closes the file before SQLite opens it.
        if (!probe.open(QIODevice::ReadWrite)) {
            critical(tr("Can`t open \"%1\"!").arg(file));
            return;
        }
    }
    bool exported = false;
    {
        QSqlDatabase db;
        if (!openFile(db, file, false))
            return;
        exported = m_external->showExport(db);
    }
    // Dropped before the message box, so the file is not held open while the user reads it.
    removeExternal();
    m_exportPath = file;
    // The file looks the same before and after: the user is told what it
    // got.
    if (exported)
        QMessageBox::information(this, QStringLiteral("TQ Architect"),
                                 tr("Exported to \"%1\": %2.").arg(file, m_external->writtenSummary()));
}

bool TQDesignerDatabase::openFile(QSqlDatabase &db, const QString &file, bool readOnly)
{
    // Registers the connection under the shared external name; the options below take effect only
    // because they are set before open.
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), External);
    db.setDatabaseName(file);
    // An import only reads the file.
    if (readOnly)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    // SQLite opens any file; the first read tells whether it is a database.
    bool opened = db.open();
    if (opened) {
        // The query stays inside this block because a live query would also keep the connection in
        // use when the failure branch removes it.
        QSqlQuery probe(db);
        opened = probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (!opened)
            qWarning().noquote() << "[TQDesignerDatabase::openFile] Error:" << file
                                 << probe.lastError().text();
    }
    if (!opened) {
        // Clears the caller's handle as well, since db is a reference; only then can
        // removeExternal drop the connection without a copy left over.
        db = QSqlDatabase();
        removeExternal();
        critical(tr("Can`t open database \"%1\"!").arg(file));
    }
    return opened;
}

bool TQDesignerDatabase::openServer(QSqlDatabase &db, const QString &address, const QString &user,
                                    const QString &password)
{
    const bool tls = !m_settings.caFile.isEmpty();
    // Asked before the connection is registered, so a refusal needs no cleanup. An empty password,
    // a CA file or a local address each skips the question, and No is the default button.
    if (!tls && !password.isEmpty() && !isLocalHost(address)) {
        const auto answer = QMessageBox::warning(
            this, QStringLiteral("TQ Architect"),
            tr("The connection to \"%1\" is not encrypted: the password and the device records cross "
               "the network readable by others. Connect anyway?")
                .arg(address),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    // Opening blocks the GUI thread until the server answers or the attempt fails. No return may
    // be added before the matching restore, or the wait cursor would stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), External);
    db.setHostName(address);
    if (m_settings.port > 0)
        db.setPort(m_settings.port);
    if (tls)
        db.setConnectOptions(QStringLiteral("SSL_CA=") + m_settings.caFile);
    db.setDatabaseName(m_settings.database);
    // Handing the password to open instead of setPassword keeps it out of the connection object,
    // which does not store it.
    const bool opened = db.open(user, password);
    QApplication::restoreOverrideCursor();
    if (!opened) {
        // The driver's text names the account, never the password.
        qWarning().noquote() << "[TQDesignerDatabase::openServer] Error:" << address << db.lastError().text();
        // The error text had to be read first: after this assignment db no longer refers to the
        // failed connection.
        db = QSqlDatabase();
        removeExternal();
        critical(tr("Can`t open database \"%1\"!").arg(address));
    }
    return opened;
}

void TQDesignerDatabase::on_actionImportServer_triggered()
{
    bool ok = false;
    const QString address = QInputDialog::getText(this, tr("Import from server"), tr("Input server address:"),
                                                  QLineEdit::Normal, m_address, &ok);
    if (!ok || address.isEmpty())
        return;
    // The read account may have a password; an empty one logs in without.
    const QString password =
        QInputDialog::getText(this, tr("Import from server"), tr("Input password:"), QLineEdit::Password);
    bool accepted = false;
    {
        QSqlDatabase db;
        if (!openServer(db, address, m_settings.userRead, password))
            return;
        accepted = m_external->showImport(db);
    }
    removeExternal();
    // Reached only after a successful login, so a mistyped address does not replace the one
    // offered next time.
    m_address = address;
    if (accepted)
        reload(true);
}

void TQDesignerDatabase::on_actionExportServer_triggered()
{
    bool ok = false;
    const QString address = QInputDialog::getText(this, tr("Export to server"), tr("Input server address:"),
                                                  QLineEdit::Normal, m_address, &ok);
    if (!ok || address.isEmpty())
        return;
    const QString password =
        QInputDialog::getText(this, tr("Export to server"), tr("Input password:"), QLineEdit::Password);
    bool exported = false;
    {
        QSqlDatabase db;
        if (!openServer(db, address, m_settings.userWrite, password))
            return;
        exported = m_external->showExport(db);
    }
    // The summary shown below comes from the dialog object, so the server connection can be closed
    // before the message appears.
    removeExternal();
    m_address = address;
    if (exported)
        QMessageBox::information(
            this, QStringLiteral("TQ Architect"),
            tr("Exported to the server \"%1\": %2.").arg(address, m_external->writtenSummary()));
}

void TQDesignerDatabase::on_buttonRecreate_clicked()
{
    // A copy of the handle that shares the project's own connection, so the drops below act on the
    // open project database.
    QSqlDatabase db = TQDesignerCore::instance()->database;
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("recreateTables"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Select tables:"), &dialog));
    // The dialog on the stack owns these boxes, so the pointers stay valid until the function
    // returns.
    QList<QCheckBox *> boxes;
    for (const QString &table : db.tables()) {
        auto *box = new QCheckBox(table, &dialog);
        layout->addWidget(box);
        boxes << box;
    }
    layout->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Table names cannot be bound as query values, so each is quoted by the driver's
    // escapeIdentifier. A drop that fails is logged and the loop goes on with the other checked
    // tables.
    QSqlQuery query(db);
    for (QCheckBox *box : qAsConst(boxes))
        if (box->isChecked()
            && !query.exec(QStringLiteral("DROP TABLE %1")
                               .arg(db.driver()->escapeIdentifier(box->text(), QSqlDriver::TableName))))
            qWarning().noquote() << "[TQDesignerDatabase::on_buttonRecreate_clicked] Error: table"
                                 << box->text() << "not dropped:" << query.lastError().text();
    // Runs whatever the drops gave, and before reload, so that the pages read the database after
    // its tables have been set up again.
    TQDatabaseStorage::initDatabase(db);
    reload(true);
}
