#pragma once
// The automation server's main window. It owns the server core and shows
// what the core does: the project's name and access key (masked until the
// show button is held), the election role, the cloud relay name, the
// versions, the server's own copy of the panel form, the object tree, the
// log, the connected clients, the devices and the project variables with
// their last values. It offers a Restart button and copies the cloud name.
//
// The starter builds one window per start and deletes it on restart. In
// the no-graphics mode the window is never shown and its variable, object
// tree and script-log views are switched off, but it still owns the core and still
// drains the core's log (every 100 ms, also to the debug stream). The
// window's layout is kept in the "session" file of the per-user
// configuration folder.
//
// Everything runs on the Qt main thread; the list and log timers take the
// core's locks only to copy.

#include "server_core.h"
#include <kel/emainwindow.h>

#include <QMap>
#include <QPair>

#include <memory>

class QMenu;
class Ui_Server;

class Server : public EMainWindow
{
    Q_OBJECT

public:
    // reservation goes to the core (main/reserve election).
    explicit Server(bool reservation);
    ~Server() override;

    // Shows the runtime's object tree.
    void prepare();
    // No-graphics mode: no variables view, no script lines in the log view.
    void disableGraphics();
    // Refreshes the value and time columns of the variables view.
    void showVariables();

private:
    // Declared before the core so that it outlives it: what the core does
    // while it goes down (its form leaving a sub-window, its signals) still
    // reaches live views.
    std::unique_ptr<Ui_Server> ui;

public:
    // The core, constructed before and destroyed after the window's views.
    ServerCore core;

signals:
    void restartRequest();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void loadedUI();
    void loadedDAT();
    void loadedCM();
    void loadedVAR();
    void startedAsMain();
    void startedAsReserve();
    void variableHistoryAdded(QString name, QPair<QDateTime, double> point);
    void variableHistoryRemoved(QString name, int count);
    void on_buttonKeyShow_pressed();
    void on_buttonKeyShow_released();
    void on_buttonRestart_clicked();
    void on_buttonCloudNameCopy_clicked();

private:
    void drainLog();

    QMap<int, QString> categories;  // log entry type to log view category
    QMenu *debugMenu = nullptr;
    bool noGraphics = false;
    int listTimer = 0;
    int logTimer = 0;
};
