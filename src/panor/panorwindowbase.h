#pragma once
// The operator panel's main window: five pages (server selection, progress
// status, package download, access key, the received form), the status
// line, the tray icon with its menu, the installation of the resource
// package and the form that the remote client delivers, the form's tab and
// page positions kept between runs, and the automatic connection to the last
// server.
//
// Closing the window hides it: the tray icon brings it back and its menu's
// "Exit" ends the program. Where no system tray is available nothing would
// be left to do either, so there closing the window is "Exit".
//
// The remote client calls the public slots directly; the window answers
// only through its signals. GUI thread only. The desktop and touch variants
// derive from it.

#include <kel/sessionmanager.h>
#include <shared/tqpackets.h>

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

class KeyForm;
class QAction;
class QMenu;
class QTemporaryFile;
class TQClientChannel;
class TQLStackedWidget;
class TQLUiLoader;

namespace Ui {
class PanorWindowBase;
}

class PanorWindowBase : public QWidget
{
    Q_OBJECT

public:
    enum Page { PageConnect = 0, PageStatus = 1, PageDownload = 2, PageKeyForm = 3, PageForm = 4 };

    explicit PanorWindowBase(QWidget *parent = nullptr);
    ~PanorWindowBase() override;

    void setChannel(TQClientChannel *channel);
    // Lets the program's session keep the auto-connect switch with the window.
    void addToExternalSession(SessionManager &session);
    // Saves the form's tab and page positions.
    void saveSession();
    // Asks the operator whether to download a package the server offers.
    virtual bool askForDownloadNewPackage();

    QWidget *currentForm() const { return form; }
    TQLUiLoader *formLoader() const { return loader; }
    const QList<QObject *> &currentFormWidgets() const { return formWidgets; }
    PacketServerInfo currentServer() const { return serverInfo; }
    int currentPage() const;
    QString statusText() const;
    QSystemTrayIcon *trayIcon() const { return tray; }
    // Whether a resource package is registered now.
    bool resourcesRegistered() const { return rccRegistered; }
    // The web page in front of "/panor/?address=" of a copied server link.
    static QString webPage();

signals:
    void formLoaded(QObject *form, TQLUiLoader *loader);
    void keyProbe(QString key);
    void connectRequest(QString address);
    void disconnectRequest();
    void exited();
    void hideMenuRequest();
    void saveExternalSession();

public slots:
    virtual void setForm(QWidget *form);
    virtual void unsetForm();
    // The platform's Back action; true when the window consumed it.
    virtual bool backTriggered();

    void connecting(QString address);
    void connected(PacketServerInfo server);
    void keyRequest(PacketServerInfo server);
    void keyProbed(bool accepted);
    void fetching();
    void textStatus(QString text);
    // Registers the resource package in place of the one before; an empty
    // package only removes that one.
    void receivedRCC(QByteArray rcc);
    void receivedUI(QByteArray ui);
    void syncVersionFailed(int serverVersion);
    // An error box; a critical error ends the program with exit code 1.
    void serverError(QString message, bool critical = true);
    void disconnected();
    // After disconnected(): the server ended the connection. The selection
    // page says why, and the server list asks the server again, so it is
    // shown as answering only once it does.
    void serverEnded(PacketServerInfo server, QString why);
    // The connection broke and the client connects again by itself: the
    // form goes, the status page says why.
    void connectionLost(QString why);
    // The server, full, closed the connection to make room for a newcomer
    // before the key was accepted, and the client connects again by
    // itself: at the key form the form stays, with what was typed, and
    // says why; elsewhere the status page does.
    void serverFull(QString why);
    void addToSession();
    void init();
    void packageDownloadStarted();
    void packageDownloadFinished();
    void packageNoSuchOnServer(bool forced);
    void packageReady(QString path, bool forced);

protected:
    bool event(QEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

    void setStatusText(const QString &text);
    void setPage(int page);
    // Forgets the server and removes its form.
    void dropServer();
    bool channelBusy() const;

    Ui::PanorWindowBase *ui;
    KeyForm *keyForm;
    QWidget *form = nullptr;
    QList<QObject *> formWidgets;
    TQLStackedWidget *formStack = nullptr;
    TQLUiLoader *loader;
    std::unique_ptr<QTemporaryFile> rccFile;
    bool rccRegistered = false;
    PacketServerInfo serverInfo;
    TQClientChannel *channel = nullptr;
    SessionManager sessionManager;
    int saveTimer = 0;
    QElapsedTimer activationTimer;
    QSystemTrayIcon *tray;
    QMenu *trayMenu;
    QAction *copyLinkAction;

private slots:
    void on_stackedWidget_currentChanged(int index);
    void on_treeServers_serverSelected(const PacketServerInfo &server);
    void on_checkAutoConnectLast_toggled(bool on);
    void trayClicked(QSystemTrayIcon::ActivationReason reason);
    void copyLinkTriggered();
    void disconnectTriggered();
    void aboutTriggered();
    void exitTriggered();
};
