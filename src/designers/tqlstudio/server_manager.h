#pragma once
// The designer's administrator console of a running automation server (the
// "Server" dock): the server is picked from the server list, the
// administrator password asked once, and then the server's log, clients,
// variables and devices are shown, the session's parameters edited, the
// open project uploaded and the server restarted. After an upload or a
// restart, and after every loss of the connection, it connects again by
// itself until the user disconnects.
//
// Reconnecting backs off: the first attempt after a loss waits 1 s, every
// further one twice as long, up to 30 s; an admission starts over at 1 s.
// Nothing reconnects while a password prompt or a message box is open, nor
// after the server refused the versions (17, 12): a refused peer would
// only be refused again.
//
// Passwords: only their hashes are kept, in memory, keyed by the server's
// machine identifier and full address (a server that merely announces the
// same name gets nothing); a hash the server refused is forgotten. Neither
// is ever logged or written anywhere.

#include <neb/nbbytearray.h>
#include <neb/nbcontainers.h>
#include <shared/tqclientchannel.h>
#include <shared/tqpackets.h>

#include <kel/propertystorage.h>

#include <QByteArray>
#include <QMap>
#include <QTimer>
#include <QWidget>

class ClientsList;
class DevicesList;
class LogView;
class PropertiesUserEditor;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class TQServersTreeWidget;

class ServerManager : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FirstReconnectDelayMs = 1000;
    static constexpr int LastReconnectDelayMs = 30000;

    explicit ServerManager(QWidget *parent = nullptr);
    ~ServerManager() override;

    // Identifies as administrator with the hash kept for the selected
    // server (an empty one when none is kept).
    void sendIdentification();
    // The server's identity, or why it proved none: the password goes
    // only to the server known by its name and address.
    void identified(const QByteArray &key, const QString &problem);
    // Asks for the server's administrator password and keeps its hash;
    // false when the prompt was cancelled (the kept hashes stay as they were).
    bool askPassword(const PacketServerInfo &server);
    // Shows the wait page with the text and keeps reconnecting.
    void waitForReconnect(const QString &text);
    // Shows exactly these variables, reusing the rows.
    void setVariables(const NBVector<ServerVariable> &variables);
    // One whole packet from the server, its id included; run on the GUI
    // thread. Short, unknown and damaged packets change nothing.
    void receiveEvent(QByteArray data);

    // The list's heading while no listed server answers ("Select server:"
    // otherwise).
    static QString noServerText();
    // The key under which a server's password hash is kept.
    static QString passwordKey(const PacketServerInfo &server);
    bool hasPassword(const PacketServerInfo &server) const;
    PacketServerInfo selectedServer() const { return m_selected; }
    bool isReconnecting() const { return m_reconnect; }
    // How long the next attempt after a loss waits.
    int reconnectDelay() const { return m_delayMs; }
    // The wait after one of ms: twice as long, at most the last delay.
    static int nextReconnectDelay(int ms) { return qMin(ms * 2, LastReconnectDelayMs); }
    // Connection attempts made since construction.
    int connectionAttempts() const { return m_attempts; }
    const PropertyStorage &parameters() const { return m_parameters; }
    TQClientChannel &channel() { return m_channel; }

    QStackedWidget *stackedWidget;
    QWidget *pageServerList;
    QLabel *label;
    TQServersTreeWidget *treeServers;
    QWidget *pageControl;
    QTabWidget *tabWidgetServer;
    LogView *logView;
    ClientsList *widgetClients;
    QTreeWidget *treeVariables;
    DevicesList *widgetDevices;
    QGroupBox *groupBox_2;
    PropertiesUserEditor *widgetParameters;
    QPushButton *buttonParametersApply;
    QGroupBox *groupBox;
    QPushButton *buttonUploadBAF;
    QPushButton *buttonRestart;
    QPushButton *buttonDisconnect;
    QWidget *page;
    QLabel *labelWait;
    QPushButton *buttonWaitCancel;

signals:
    // Asks for the package of the open project, filled during the emission
    // (left empty when there is none).
    void requestBAF(QByteArray *content);
    // A script error the server reported for the project open here.
    void scriptError(int line, QString file, QString message, QString stack);

public slots:
    // Stops reconnecting, closes the connection and shows the server list;
    // the log is cleared, the other views keep their last contents.
    void disconnect();

private slots:
    void on_buttonUploadBAF_clicked();
    void on_buttonRestart_clicked();
    void on_buttonParametersApply_clicked();
    void on_buttonWaitCancel_clicked();
    void on_treeServers_serverSelected(PacketServerInfo info);

private:
    void setupUi();
    // Channel events, run on the GUI thread in the order they were raised.
    void connected();
    void disconnected();
    void connectToSelected();
    void scheduleReconnect();
    // Runs a prompt or box with reconnecting held off, then catches up
    // on a loss that happened meanwhile.
    template <typename F>
    auto withReconnectHeld(F &&prompt);
    void showLog(const QByteArray &body);
    void showLists(const QByteArray &body);
    void setParameters(const QByteArray &body);
    void showScriptError(const QByteArray &body);
    void send(int id, const QByteArray &body = QByteArray());

    TQClientChannel m_channel;
    PacketServerInfo m_selected;
    PacketIdentification m_identification;
    QByteArray m_identity;  // what the server proved, remembered once it takes the password
    QMap<QString, NBByteArray> m_hashes;
    PropertyStorage m_parameters;
    QMap<int, QString> m_logKeywords;
    QMap<QString, int> m_parameterIndexes;
    QTimer m_reconnectTimer;
    bool m_reconnect = false;
    int m_held = 0;
    int m_delayMs = FirstReconnectDelayMs;
    int m_attempts = 0;
};
