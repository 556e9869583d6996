#pragma once
// The editor of the project's device database: a window of its own beside
// the designer's main window, with a page per kind of record (bus types,
// vendors, groups, device types, plug-ins) and buttons that reload the
// pages, drop and recreate tables, resave every device type and exchange
// records with another device database: a ".tqldb" file or a database on a
// MySQL server, through the exchange dialog (ExternalDatabase).
//
// The other database is the connection "db_external", which exists only
// while one exchange runs. Passwords of the server accounts are asked at
// each exchange and kept nowhere; when a CA file is set the connection
// uses TLS, and sending a password to another machine without it needs the
// user's consent. Closing the window makes the designer core reload the
// database, which is how schemes and block lists learn about edits.
//
// GUI thread only.

#include "ui_database_window.h"

#include <QMainWindow>
#include <QSqlDatabase>

class ExternalDatabase;

class TQDesignerDatabase : public QMainWindow, public Ui::TQDesignerDatabase
{
    Q_OBJECT

public:
    // Where the server exchange goes; the designer's preferences set them.
    struct ServerSettings
    {
        QString database = QStringLiteral("tql_devices");  // mysql_database
        QString userRead = QStringLiteral("tql_read");     // mysql_user_read
        QString userWrite = QStringLiteral("tql_write");   // mysql_user_write
        QString address = QStringLiteral("localhost");     // the default server address
        int port = 0;                                      // 0: the driver's default
        QString caFile;                                    // a CA certificate: TLS is used when it is set
    };

    explicit TQDesignerDatabase(QWidget *parent = nullptr);
    ~TQDesignerDatabase() override;

    // The exchange dialog, which the main window registers with the session.
    ExternalDatabase *externalDatabase() const { return m_external; }
    // Sets the settings; the remembered server address starts over from
    // the default one.
    void setServerSettings(const ServerSettings &settings);
    ServerSettings serverSettings() const { return m_settings; }
    // What the address dialogs offer next.
    QString rememberedAddress() const { return m_address; }

public slots:
    // Refreshes every page from the project database; with emit_changed
    // the designer core tells its listeners afterwards.
    void reload(bool emit_changed = true);
    // Writes every device type back in the current record form (the bus
    // types are not touched).
    void resave();
    void on_buttonResave_clicked();
    void on_buttonRecreate_clicked();
    void on_actionImportFile_triggered();
    void on_actionExportFile_triggered();
    void on_actionImportServer_triggered();
    void on_actionExportServer_triggered();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // A file of the exchange: the chosen name with the suffix, empty when
    // the user cancelled.
    QString askFile(bool import);
    // Opens "db_external" on the SQLite file; false (shown) when it does
    // not open or is no database.
    bool openFile(QSqlDatabase &db, const QString &file, bool readOnly);
    // Opens "db_external" on the server; false (shown) when it does not
    // open or the user withdraws the login.
    bool openServer(QSqlDatabase &db, const QString &address, const QString &user, const QString &password);
    // Closes and forgets "db_external".
    static void removeExternal();
    void critical(const QString &text);

    ExternalDatabase *m_external;
    ServerSettings m_settings;
    QString m_importPath;
    QString m_exportPath;
    QString m_address;
};
