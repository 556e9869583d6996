#pragma once
// The device connection widget: the one way in which a commissioning window
// reaches a device. A bar ("Select ...", "Open"/"Close", a lamp and the
// device text) sits in the host's window; "Select ..." runs the modal
// "Device configuration" dialog, whose tab says which device is in use:
//
// - "Local": a serial port (NBSerial) at the chosen speed, opened by hand
//   or automatically when a port whose path holds the auto-open pattern
//   appears;
// - "Server": a device of a running automation server, reached as a
//   device-forwarding client that proves the administrator password. The
//   server tab goes through the states "Select server" (the server list),
//   "Send identification ..." (connected, password asked and sent),
//   "Select device" (admitted, the server's devices listed) and "Ready"
//   (a device chosen): writes become AdminDeviceForwardingWrite, the
//   device's bytes come back as AdminDeviceForwardingData.
//
// Hosts use read(), write(), isOpened(), startRead()/stopRead() and the
// signals opened(), closed() and readed(), whatever the tab. opened() and
// closed() describe the device in use and come in turns: closed() only
// after opened(), and a tab change closes the old tab's device for the host
// and opens the new one's when it is open. On the server tab, "open" means
// admitted (the server's AdminPasswordAccepted), not merely connected.
//
// Reading (read(size, timeout); a negative timeout takes readTimeout()):
//   size < 0, timeout < 0      nothing, at once
//   size > 0, timeout > 0      waits until size bytes are there or the
//                              time is up; then at most size bytes
//   size <= 0, timeout > 0     everything that arrives within the time
//   size = 0, timeout <= 0     nothing, at once
//   size > 0, timeout <= 0     waits until size bytes are there; also
//                              ends when the device closes or the link
//                              drops, with what is there
//   size < 0, timeout = 0      what is there, at once
// Every wait also ends when the tab changes or the widget is destroyed.
// A closed port, or a server device not chosen yet, passes nothing: writes
// are dropped and reads return what was received before. While
// startRead() is on, bytes are pushed as readed() instead: local reads then
// return nothing and server bytes are not kept for read(). Bytes received
// from the server and not read yet are kept up to MaxReceiveBuffer; beyond
// it the oldest go (one log line per overflow).
//
// Settings persist in the session record (sessionSave/sessionLoad, slots
// called by name): a toolkit ChunkStream of version 2 with the chunks
// 1 device text, 2 speed index, 3 auto-open on, 4 auto-open pattern,
// 5 read time-out, 6 dialog geometry. A damaged record changes nothing.
//
// Threads: the GUI thread runs everything except what follows. A host's
// worker thread may call isLocalDevice(), isOpened(), read() and write()
// while the GUI thread runs on. The channel's receive thread runs
// receiveEvent(); it appends to receiveBuffer and posts the rest to the
// GUI thread. The port's read thread (while startRead() is on) runs the
// port's event bridge, which only posts to the GUI thread. The channel's
// connected/disconnected events queue on this object and run on its 10 ms
// timer.
// Locks: receiveMutex guards receiveBuffer and its overflow note;
// portMutex guards every open, close, read and write of `serial`, so a
// worker's read never runs on (or reopens) a port the GUI thread closes;
// deviceNameMutex guards serverDeviceName. None is held while waiting
// between polls or while a signal is emitted. The state a worker reads
// (tab, admission, continuous mode, time-out) is atomic.
// Ownership: the widget owns the dialog (a top-level window without Qt
// parent), the port, its event bridge and the channel. The destructor ends
// every wait in progress and waits for the calls of other threads to
// return, then stops the channel, deletes the bridge and then the port.

#include <device_widget/tql_device_widget_export.h>
#include <shared/tqclientchannel.h>
#include <shared/tqpackets.h>

#include <neb/nbbytearray.h>
#include <neb/nbmutex.h>
#include <neb/nbobject.h>
#include <neb/nbstring.h>

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

class ByteQueue;
class NBSerial;
class QTreeWidgetItem;
class __SerialProxy;

namespace Ui {
class DeviceWidget;
class DeviceWidgetDialog;
}  // namespace Ui

class TQL_DEVICE_WIDGET_EXPORT DeviceWidget : public QWidget, public NBObject
{
    Q_OBJECT

public:
    static constexpr int DefaultReadTimeoutMs = 150;
    static constexpr int MaxReceiveBuffer = 1024 * 1024;
    static constexpr int QueueIntervalMs = 10;
    static constexpr int StateIntervalMs = 200;
    static constexpr int AutoOpenIntervalMs = 1000;
    // From the auto-open tick that chose a port to its opening.
    static constexpr int AutoOpenDelayMs = 100;
    // From a successful "Open" (or a chosen server device) to the dialog's hiding.
    static constexpr int DialogHideDelayMs = 700;

    explicit DeviceWidget(QWidget *parent = nullptr);
    ~DeviceWidget() override;

    // Whether the "Local" tab is current.
    bool isLocalDevice() const;
    // Local: the port is open. Server: the server admitted this client.
    bool isOpened() const;
    // The open button's action when the device is closed (open) or open
    // (close); otherwise nothing.
    void open();
    void close();
    // Ends a server connection, makes the local port entry whose path is
    // exactly `path` current and opens it (nothing when no entry has it).
    void open(const QString &path);

    // See the table above. Any thread.
    NBByteArray read(int size, int timeout);
    // To the open port, or to the chosen server device; dropped otherwise.
    // Any thread.
    void write(const NBByteArray &data);
    // Pushes received bytes as readed() until stopRead().
    void startRead();
    void stopRead();

    // Milliseconds a read with a negative time-out waits; any value is kept.
    void setReadTimeout(int ms);
    int readTimeout() const;

    // For hosts that only talk to local ports: no "Server" tab, no
    // "Timeout" group.
    void hideServer();

signals:
    void opened();
    void closed();
    void readed(QByteArray data);

protected:
    void timerEvent(QTimerEvent *e) override;

private slots:
    void on_checkAutoOpen_toggled(bool on);
    void on_buttonDevicesRefresh_clicked();
    void on_buttonDisconnect_clicked();
    void on_tabWidget_currentChanged(int index);
    void on_treeServers_serverSelected(const PacketServerInfo &info);
    void on_treeDevices_itemDoubleClicked(QTreeWidgetItem *item, int column);
    void on_spinReadTimeout_valueChanged(int value);
    void on_buttonDeviceDialogOpen_clicked();
    void on_buttonDeviceOpen_clicked();
    void on_buttonDeviceConfigure_clicked();
    void showServerDevices();
    void serverError(const QString &text);
    void sessionSave(QByteArray *data);
    void sessionLoad(QByteArray *data);
    // The port opened or closed (posted by its event bridge, in order).
    void portStateChanged(bool open);
    // The server accepted the password.
    void serverAdmitted();

private:
    friend class DeviceWidgetTestAccess;

    // Platform event handlers of the channel.
    void connected();
    // The server's identity, or why it proved none.
    void identified(const QByteArray &key, const QString &problem);
    void disconnected();
    void receiveEvent(const NBByteArray &data);

    void bindChannel();
    void showDevices();
    void autoOpenTick();
    void openLocal();
    void closeLocal();
    // The path of the device entry shown: the entry whose text is the
    // device text, else the text itself as typed.
    QString currentPath() const;
    void serverConnect(const PacketServerInfo &info);
    void serverDisconnect();
    void selectServerDevice(int row);
    void setState(const QString &text);
    void updateState();
    void sendPacket(int id, const QByteArray &body = QByteArray());
    // Tells the host when the device in use opened or closed, once each.
    void reportOpened();
    void reportClosed();

    // Whether a wait begun in generation `since` must end now: the tab
    // changed, the widget is going, or (when `linkToo`) the device in use
    // closed or its link dropped.
    bool waitEnds(int since, bool linkToo) const;
    NBByteArray readLocal(int size, int timeout);
    NBByteArray readServer(int size, int timeout);

    Ui::DeviceWidget *ui;
    Ui::DeviceWidgetDialog *dialogUi;
    QDialog dialog;
    QIcon iconLedOn;
    QIcon iconLedOff;
    QIcon iconStart;
    QIcon iconStop;
    int autoOpenTimerId = 0;
    int stateTimerId = 0;
    std::atomic<int> readTimeoutMs{DefaultReadTimeoutMs};
    int queueTimerId = 0;
    std::atomic<bool> continuousRead{false};
    NBSerial *serial = nullptr;
    NBString serverDeviceName;  // deviceNameMutex
    __SerialProxy *serialProxy = nullptr;
    NBStringList localDevices;
    QVector<ServerDevice> serverDevices;
    std::unique_ptr<ByteQueue> receiveBuffer;  // receiveMutex
    NBMutex receiveMutex;
    TQClientChannel channel;

    mutable NBMutex deviceNameMutex;
    std::mutex portMutex;
    bool receiveOverflowNoted = false;  // receiveMutex; one line per overflow
    std::atomic<int> tabIndex{0};
    std::atomic<bool> admitted{false};
    // The server chosen and what it proved (GUI thread), remembered once it
    // takes the password.
    PacketServerInfo server;
    QByteArray serverIdentity;
    // Bumped by every tab change and by the widget's end: waits begun
    // before see a new value and end.
    std::atomic<int> generation{0};
    std::atomic<bool> ending{false};
    mutable std::atomic<int> callsInProgress{0};
    bool hostSeesOpen = false;
    bool stateShown = false;  // the state timer has ticked
    bool draining = false;
};
