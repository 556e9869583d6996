#include "devicewidget.h"

#include "bytequeue.h"
#include "ui_devicewidget.h"
#include "ui_devicewidgetdialog.h"

#include <kel/chunkstream.h>
#include <neb/nbbinarystream.h>
#include <neb/nbserial.h>
#include <shared/tqbase.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>
#include <widgets/tqlbutton.h>

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <optional>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initDeviceWidgetResources()
{
    Q_INIT_RESOURCE(devicewidget);
}

using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;
using TQProtocol::packetId;

namespace {

const QString kOutSpeed = QStringLiteral("outSpeed");
const QString kInSpeed = QStringLiteral("inSpeed");
const QString kPath = QStringLiteral("path");

// Local reads wait on the port in slices of this length, so that a close,
// a tab change or the widget's end is seen promptly and the port lock is
// never held for long.
constexpr int ReadSliceMs = 20;
// Most bytes one local read slice asks the port for.
constexpr int ReadChunk = 64 * 1024;

// Session record chunks.
enum SessionChunk {
    ChunkDevice = 1,
    ChunkSpeed = 2,
    ChunkAutoOpen = 3,
    ChunkPattern = 4,
    ChunkReadTimeout = 5,
    ChunkGeometry = 6,
};

}  // namespace

// The bridge from the port's events, raised on whatever thread changes the
// port (its reader among them), to the widget on the GUI thread: it only
// posts.
class __SerialProxy : public NBObject
{
public:
    __SerialProxy(NBSerial *port, QObject *target)
        : target(target)
    {
        registerClass(QStringLiteral("__SerialProxy"));
        registerHandler(QStringLiteral("threadedReadEvent"),
                        [this](const NBByteArray &data) { threadedReadEvent(data); },
                        {QStringLiteral("data")});
        registerHandler(QStringLiteral("opened"), [this] { stateChanged(true); });
        registerHandler(QStringLiteral("closed"), [this] { stateChanged(false); });
        connectEvent(port, QStringLiteral("dataReceived"), this, QStringLiteral("threadedReadEvent"));
        connectEvent(port, QStringLiteral("opened"), this, QStringLiteral("opened"));
        connectEvent(port, QStringLiteral("closed"), this, QStringLiteral("closed"));
    }
    ~__SerialProxy() override { disconnectAll(); }

private:
    void threadedReadEvent(const NBByteArray &data)
    {
        if (data.isEmpty())
            return;
        QMetaObject::invokeMethod(target, "readed", Qt::QueuedConnection, Q_ARG(QByteArray, data));
    }
    // The event itself is passed on, not read back from the port later: a
    // close and a reopen in quick succession must reach the host as both.
    void stateChanged(bool open)
    {
        QMetaObject::invokeMethod(target, "portStateChanged", Qt::QueuedConnection, Q_ARG(bool, open));
    }

    QObject *target;
};

namespace {

// Counts a call of another thread in progress, so that the destructor can
// wait for it; ok() is false once the widget is ending.
class CallGuard
{
public:
    CallGuard(std::atomic<int> &count, const std::atomic<bool> &ending)
        : m_count(count)
    {
        ++m_count;
        m_ok = !ending.load();
    }
    ~CallGuard() { --m_count; }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;
    bool ok() const { return m_ok; }

private:
    std::atomic<int> &m_count;
    bool m_ok = false;
};

}  // namespace

// ---- Construction ----------------------------------------------------------------

DeviceWidget::DeviceWidget(QWidget *parent)
    : QWidget(parent)
    , NBObject(QString())
    , ui(new Ui::DeviceWidget)
    , dialogUi(new Ui::DeviceWidgetDialog)
    , receiveBuffer(new ByteQueue(MaxReceiveBuffer))
    , channel(true)
{
    registerClass(QStringLiteral("DeviceWidget"));
    registerHandler(QStringLiteral("disconnected"), [this] { disconnected(); });
    registerHandler(QStringLiteral("connected"), [this] { connected(); });
    registerHandler(QStringLiteral("identified"),
                    [this](const NBByteArray &key, const NBString &problem) { identified(key, problem); },
                    {QStringLiteral("key"), QStringLiteral("problem")});
    registerHandler(QStringLiteral("receiveEvent"), [this](const NBByteArray &data) { receiveEvent(data); },
                    {QStringLiteral("data")});
    qRegisterMetaType<PacketServerInfo>("PacketServerInfo");
    initDeviceWidgetResources();

    // The port exists before the forms: their first tab change asks it.
    // A lost port stays closed until it is opened again, by hand or by
    // auto-open.
    serial = new NBSerial;
    serial->setReopenEnabled(false);
    serialProxy = new __SerialProxy(serial, this);

    // The bar's connection of slots by name reaches the dialog's children
    // while the dialog is a child of this widget.
    dialogUi->setupUi(&dialog);
    const Qt::WindowFlags flags = dialog.windowFlags();
    dialog.setParent(this, flags);
    ui->setupUi(this);
    dialog.setParent(nullptr, flags);

    dialogUi->stackedServer->setCurrentIndex(0);
    dialogUi->tabWidget->setCurrentIndex(0);
    channel.setID(generateID());
    setReadTimeout(DefaultReadTimeoutMs);
    dialogUi->spinReadTimeout->setValue(DefaultReadTimeoutMs);
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (fusion) {
        fusion->setParent(dialogUi->buttonDeviceDialogOpen);
        dialogUi->buttonDeviceDialogOpen->setStyle(fusion);
    }

    iconLedOn = QIcon(QStringLiteral(":/icons/led_on.png"));
    iconLedOff = QIcon(QStringLiteral(":/icons/led_off.png"));
    iconStart = QIcon(QStringLiteral(":/icons/media-playback-start.png"));
    iconStop = QIcon(QStringLiteral(":/icons/media-playback-stop.png"));

    stateTimerId = startTimer(StateIntervalMs, Qt::CoarseTimer);
    queueTimerId = startTimer(QueueIntervalMs, Qt::CoarseTimer);

    const int defaultSpeed = serial->property(kInSpeed).toInt();
    for (int speed : NBSerial::availableSpeeds()) {
        dialogUi->comboSpeed->addItem(QString::number(speed), speed);
        if (speed == defaultSpeed)
            dialogUi->comboSpeed->setCurrentIndex(dialogUi->comboSpeed->count() - 1);
    }
    showDevices();

    bindChannel();
    NBObject::connectEvent(&channel, QStringLiteral("dataReceived"), this, QStringLiteral("receiveEvent"));
}

DeviceWidget::~DeviceWidget()
{
    // Waits of other threads end at their next poll; their calls must have
    // returned before anything they touch goes. A write that hangs on a
    // stalled link ends when the link is stopped.
    ending.store(true);
    ++generation;
    auto callsEnded = [this](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (callsInProgress.load() > 0 && clock.elapsed() < ms)
            QThread::msleep(1);
        return callsInProgress.load() == 0;
    };
    const bool ended = callsEnded(2000);
    NBObject::disconnectAll();
    killTimer(stateTimerId);
    killTimer(queueTimerId);
    if (autoOpenTimerId)
        killTimer(autoOpenTimerId);
    channel.stop();
    if (!ended && !callsEnded(5000))
        qWarning("[DeviceWidget::~DeviceWidget] Warning: a read or write of another thread did not return");
    // The reader stops before the bridge it raises into goes, and the
    // bridge before the port.
    serial->stopThreadedRead();
    delete serialProxy;
    serialProxy = nullptr;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        delete serial;
        serial = nullptr;
    }
    delete ui;
    delete dialogUi;
}

void DeviceWidget::bindChannel()
{
    // Binding anew drops what the old bindings still had queued, so a late
    // report of an ended connection cannot end the next one.
    static const std::pair<const char *, const char *> bindings[] = {
        {"disconnected", "disconnected"}, {"connected", "connected"}, {"serverIdentity", "identified"}};
    for (const auto &b : bindings) {
        NBObject::disconnectEvent(&channel, QLatin1String(b.first), this, QLatin1String(b.second));
        NBObject::connectEvent(&channel, QLatin1String(b.first), this, QLatin1String(b.second), this);
    }
}

// ---- Public operations ---------------------------------------------------------------

bool DeviceWidget::isLocalDevice() const
{
    return tabIndex.load() == 0;
}

bool DeviceWidget::isOpened() const
{
    CallGuard guard(callsInProgress, ending);
    if (!guard.ok())
        return false;
    return isLocalDevice() ? serial->isOpen() : admitted.load();
}

void DeviceWidget::open()
{
    if (isOpened())
        return;
    // A server connection on its way (or waiting for the password) is not
    // ended by a request to open.
    if (!isLocalDevice() && (channel.isConnected() || channel.isConnecting()))
        return;
    on_buttonDeviceOpen_clicked();
}

void DeviceWidget::close()
{
    if (isOpened())
        on_buttonDeviceOpen_clicked();
}

void DeviceWidget::open(const QString &path)
{
    serverDisconnect();
    QComboBox *combo = dialogUi->comboDevice;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() != path)
            continue;
        combo->setCurrentIndex(i);
        if (isLocalDevice()) {
            // Another open port is closed first: the toggle alone would
            // only close it.
            closeLocal();
            openLocal();
        } else {
            on_buttonDeviceOpen_clicked();
        }
        return;
    }
}

void DeviceWidget::write(const NBByteArray &data)
{
    CallGuard guard(callsInProgress, ending);
    if (!guard.ok() || data.isEmpty())
        return;
    if (isLocalDevice()) {
        std::lock_guard<std::mutex> lock(portMutex);
        // The port's own write would open a closed port.
        if (serial->isOpen())
            serial->write(data);
        return;
    }
    if (!admitted.load() || !channel.isConnected())
        return;
    NBString name;
    {
        NBMutexLocker lock(deviceNameMutex);
        name = serverDeviceName;
    }
    if (name.isEmpty())
        return;
    NBBinaryStream<> body;
    body << name << static_cast<const QByteArray &>(data);
    sendPacket(packetId(AdminPacket::AdminDeviceForwardingWrite), body.data());
}

NBByteArray DeviceWidget::read(int size, int timeout)
{
    CallGuard guard(callsInProgress, ending);
    if (!guard.ok())
        return NBByteArray();
    const int effective = timeout >= 0 ? timeout : readTimeoutMs.load();
    // Nothing more is ever kept than that; a larger request would wait for
    // bytes that cannot all be there.
    size = qMin(size, int(MaxReceiveBuffer));
    return isLocalDevice() ? readLocal(size, effective) : readServer(size, effective);
}

void DeviceWidget::startRead()
{
    continuousRead.store(true);
    if (!isLocalDevice())
        return;
    std::lock_guard<std::mutex> lock(portMutex);
    // The reader would open a closed port; it starts when the port opens.
    if (serial->isOpen())
        serial->startThreadedRead();
}

void DeviceWidget::stopRead()
{
    {
        std::lock_guard<std::mutex> lock(portMutex);
        serial->stopThreadedRead();
    }
    continuousRead.store(false);
}

void DeviceWidget::setReadTimeout(int ms)
{
    readTimeoutMs.store(ms);
}

int DeviceWidget::readTimeout() const
{
    return readTimeoutMs.load();
}

void DeviceWidget::hideServer()
{
    serverDisconnect();
    dialogUi->tabWidget->removeTab(dialogUi->tabWidget->indexOf(dialogUi->tabServer));
    dialogUi->groupTimeout->hide();
}

// ---- Reading ----------------------------------------------------------------------------

bool DeviceWidget::waitEnds(int since, bool linkToo) const
{
    if (ending.load() || generation.load() != since)
        return true;
    if (!linkToo)
        return false;
    if (isLocalDevice())
        return !serial->isOpen();
    return !admitted.load() || !channel.isConnected();
}

NBByteArray DeviceWidget::readLocal(int size, int timeout)
{
    if ((timeout < 0 && size < 0) || (size == 0 && timeout <= 0))
        return NBByteArray();
    const int since = generation.load();
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    for (;;) {
        if (continuousRead.load() || waitEnds(since, false))
            break;
        int slice = 0;
        if (timeout > 0) {
            const qint64 left = timeout - clock.elapsed();
            if (left <= 0)
                break;
            slice = int(qMin<qint64>(left, ReadSliceMs));
        } else if (size > 0) {
            slice = ReadSliceMs;
        }
        const int room = size > 0 ? size - out.size() : MaxReceiveBuffer - out.size();
        bool open = false;
        QByteArray chunk;
        {
            std::lock_guard<std::mutex> lock(portMutex);
            // The port's own read would open a closed port, and must not
            // run beside its reader.
            open = serial->isOpen() && !continuousRead.load();
            if (open)
                chunk = serial->read(qMin(room, ReadChunk), slice);
        }
        if (!open) {
            // A read without end ends with the port; a timed one waits its
            // time out, so that a caller's loop of reads does not spin.
            if (timeout <= 0)
                break;
            QThread::msleep(ulong(qMax(1, slice)));
            continue;
        }
        out += chunk;
        if (out.size() >= (size > 0 ? size : int(MaxReceiveBuffer)))
            break;
        if (timeout == 0 && chunk.isEmpty())
            break;  // everything that was there
    }
    return out;
}

NBByteArray DeviceWidget::readServer(int size, int timeout)
{
    if ((timeout < 0 && size < 0) || (size == 0 && timeout <= 0))
        return NBByteArray();
    auto buffered = [this] {
        NBMutexLocker lock(receiveMutex);
        return receiveBuffer->size();
    };
    auto take = [this](int n) {
        NBMutexLocker lock(receiveMutex);
        receiveOverflowNoted = false;
        return NBByteArray(receiveBuffer->take(n));
    };
    if (size < 0 && timeout == 0)
        return take(MaxReceiveBuffer);
    const int since = generation.load();
    QElapsedTimer clock;
    clock.start();
    if (size > 0) {
        for (;;) {
            if (buffered() >= size)
                break;
            if (timeout > 0 && clock.elapsed() >= timeout)
                break;
            if (waitEnds(since, timeout <= 0))
                break;
            QThread::usleep(1000);
        }
        return take(size);
    }
    while (clock.elapsed() < timeout && !waitEnds(since, false))
        QThread::usleep(1000);
    return take(MaxReceiveBuffer);
}

// ---- The open button --------------------------------------------------------------------

void DeviceWidget::on_buttonDeviceOpen_clicked()
{
    if (isLocalDevice()) {
        if (serial->isOpen()) {
            closeLocal();
            showDevices();
        } else {
            openLocal();
        }
        return;
    }
    if (channel.isConnected() || channel.isConnecting()) {
        admitted.store(false);
        channel.dataStop();
        setState(tr("Select server"));
        return;
    }
    {
        NBMutexLocker lock(deviceNameMutex);
        serverDeviceName.clear();
    }
    const PacketServerInfo info = dialogUi->treeServers->currentServer();
    if (info.isValid() && !info.addressText.isEmpty())
        serverConnect(info);
}

void DeviceWidget::openLocal()
{
    const QString path = currentPath();
    const int speed = dialogUi->comboSpeed->currentData().toInt();
    {
        std::lock_guard<std::mutex> lock(portMutex);
        if (serial->isOpen())
            return;
        if (speed > 0) {
            serial->NBObject::setProperty(kOutSpeed, speed);
            serial->NBObject::setProperty(kInSpeed, speed);
        }
        serial->applySettings();
        serial->NBObject::setProperty(kPath, path);
        // A failure is logged by the port; the state display shows it.
        if (serial->open() && continuousRead.load())
            serial->startThreadedRead();
    }
    updateState();
}

void DeviceWidget::closeLocal()
{
    {
        std::lock_guard<std::mutex> lock(portMutex);
        serial->close();
    }
    updateState();
}

QString DeviceWidget::currentPath() const
{
    const QComboBox *combo = dialogUi->comboDevice;
    const QString text = combo->currentText();
    const int i = combo->findText(text);
    if (i >= 0) {
        const QString path = combo->itemData(i).toString();
        if (!path.isEmpty())
            return path;
    }
    return text.trimmed();
}

void DeviceWidget::portStateChanged(bool open)
{
    if (isLocalDevice()) {
        if (open)
            reportOpened();
        else
            reportClosed();
    }
    updateState();
}

void DeviceWidget::reportOpened()
{
    if (hostSeesOpen)
        return;
    hostSeesOpen = true;
    emit opened();
}

void DeviceWidget::reportClosed()
{
    if (!hostSeesOpen)
        return;
    hostSeesOpen = false;
    emit closed();
}

// ---- Local ports ----------------------------------------------------------------------------

void DeviceWidget::showDevices()
{
    QComboBox *combo = dialogUi->comboDevice;
    const QString remembered = combo->currentData().toString();
    localDevices = NBSerial::availableDevices();
    combo->clear();
    int current = -1;
    for (const NBSerialInfo &info : NBSerial::availableDevicesInfo()) {
        combo->addItem(QStringLiteral("%1 (%2)").arg(info.path(), info.description()), info.path());
        if (info.path() == remembered)
            current = combo->count() - 1;
    }
    if (current >= 0)
        combo->setCurrentIndex(current);
}

void DeviceWidget::on_buttonDevicesRefresh_clicked()
{
    showDevices();
}

void DeviceWidget::on_checkAutoOpen_toggled(bool on)
{
    if (autoOpenTimerId)
        killTimer(autoOpenTimerId);
    autoOpenTimerId = on ? startTimer(AutoOpenIntervalMs, Qt::CoarseTimer) : 0;
}

void DeviceWidget::autoOpenTick()
{
    if (!isLocalDevice())
        return;
    // Only a change of the ports present counts: a port that is already
    // there when auto-open starts is not opened.
    if (NBSerial::availableDevices() == localDevices)
        return;
    showDevices();
    QComboBox *combo = dialogUi->comboDevice;
    const QString pattern = dialogUi->lineAutoOpen->text();
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (!combo->itemData(i).toString().contains(pattern, Qt::CaseInsensitive))
            continue;
        combo->setCurrentIndex(i);
        closeLocal();
        QTimer::singleShot(AutoOpenDelayMs, this, [this] {
            if (isLocalDevice() && !serial->isOpen())
                openLocal();
        });
        return;
    }
    // No port of the pattern: only a port whose device went away is
    // closed; no other port is opened, which could be a foreign device.
    if (serial->isOpen() && !localDevices.contains(serial->property(kPath).toString()))
        closeLocal();
}

// ---- The server tab --------------------------------------------------------------------------

void DeviceWidget::serverConnect(const PacketServerInfo &info)
{
    {
        NBMutexLocker lock(deviceNameMutex);
        serverDeviceName.clear();
    }
    admitted.store(false);
    bindChannel();
    server = info;
    channel.connectToServer(info);
}

void DeviceWidget::serverDisconnect()
{
    if (channel.isConnected() || channel.isConnecting()) {
        admitted.store(false);
        channel.dataStop();
        setState(tr("Select server"));
    }
    dialogUi->stackedServer->setCurrentIndex(0);
}

void DeviceWidget::connected()
{
    dialogUi->stackedServer->setCurrentIndex(1);
    // The password's hash goes only to the server known by its name and
    // address, over keys only the two ends know.
    setState(tr("Check the server's identity ..."));
    serverIdentity.clear();
    channel.requestIdentity();
}

void DeviceWidget::identified(const QByteArray &key, const QString &problem)
{
    if (!channel.isConnected())
        return;
    QString why;
    if (!TQKnownServers().mayTrust(server.projectName, QString(server.addressText), key, problem, &why)) {
        qWarning().noquote() << "[DeviceWidget::identified] Error:" << why;
        serverError(why);
        return;
    }
    serverIdentity = key;
    setState(tr("Send identification ..."));
    QPointer<DeviceWidget> self(this);
    bool ok = false;
    QString password = QInputDialog::getText(dialog.isVisible() ? static_cast<QWidget *>(&dialog) : this,
                                             tr("Server device"), tr("Input admin password:"),
                                             QLineEdit::Password, QString(), &ok);
    if (!self)
        return;
    // Cancelled, or the link went while the prompt was open: nothing is sent.
    if (!ok || !channel.isConnected()) {
        password.fill(QChar());
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PacketIdentification ident = PacketIdentification::makeLocal(
        TQServer::RoleDeviceForward, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    ident.passwordHash = passwordHash(NBString(password));
    password.fill(QChar());
    QApplication::restoreOverrideCursor();
    // The hash is the credential: it is sent once and kept nowhere.
    QByteArray body;
    {
        NBBinaryStream<> s;
        s << ident;
        body = s.data();
    }
    ident.passwordHash.fill('\0');
    sendPacket(packetId(DataPacket::Identification), body);
    body.fill('\0');
    sendPacket(packetId(AdminPacket::AdminDeviceForwardingRequest));
}

void DeviceWidget::disconnected()
{
    admitted.store(false);
    channel.stop();
    {
        NBMutexLocker lock(deviceNameMutex);
        serverDeviceName.clear();
    }
    dialogUi->stackedServer->setCurrentIndex(0);
    if (!isLocalDevice())
        reportClosed();
    updateState();
}

void DeviceWidget::receiveEvent(const NBByteArray &data)
{
    QByteArray payload = data;
    const int id = TQNetworkTypes::takeHeader(payload);
    switch (id) {
    case packetId(AdminPacket::AdminDeviceForwardingList): {
        NBBinaryStream<> in(payload);
        QVector<ServerDevice> list;
        in >> list;
        if (in.hasError()) {
            qWarning(
                "[DeviceWidget::receiveEvent] Warning: the server's device list is damaged; none is shown");
            list.clear();
        }
        QMetaObject::invokeMethod(
            this,
            [this, list] {
                serverDevices = list;
                showServerDevices();
            },
            Qt::QueuedConnection);
        break;
    }
    case packetId(AdminPacket::AdminDeviceForwardingData): {
        NBBinaryStream<> in(payload);
        QByteArray bytes;
        in >> bytes;
        if (in.hasError()) {
            qWarning("[DeviceWidget::receiveEvent] Warning: damaged device data dropped");
            break;
        }
        if (continuousRead.load()) {
            emit readed(bytes);
            break;
        }
        bool note = false;
        {
            NBMutexLocker lock(receiveMutex);
            if (receiveBuffer->append(bytes) > 0 && !receiveOverflowNoted)
                note = receiveOverflowNoted = true;
        }
        if (note)
            qWarning("[DeviceWidget::receiveEvent] Warning: more than %d bytes from the server device are "
                     "unread; the oldest are dropped",
                     int(MaxReceiveBuffer));
        break;
    }
    case packetId(AdminPacket::AdminPasswordAccepted):
        QMetaObject::invokeMethod(this, "serverAdmitted", Qt::QueuedConnection);
        break;
    case packetId(AdminPacket::AdminPasswordRefused):
        QMetaObject::invokeMethod(this, "serverError", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("Invalid admin password")));
        break;
    case packetId(DataPacket::NetworkVersionMismatch):
        QMetaObject::invokeMethod(this, "serverError", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("Invalid network version")));
        break;
    default:
        // The server's parameters (AdminParameters) and anything else are
        // not for this client.
        break;
    }
}

void DeviceWidget::serverAdmitted()
{
    // A report of a connection that ended meanwhile counts for nothing.
    if (!channel.isConnected())
        return;
    admitted.store(true);
    TQKnownServers().remember(server.projectName, QString(server.addressText), serverIdentity);
    if (!isLocalDevice())
        reportOpened();
    updateState();
}

void DeviceWidget::showServerDevices()
{
    QTreeWidget *tree = dialogUi->treeDevices;
    tree->clear();
    for (const ServerDevice &device : qAsConst(serverDevices))
        new QTreeWidgetItem(tree, {device.names.join(QStringLiteral(", ")), device.fullPath});
    setState(tr("Select device"));
}

void DeviceWidget::selectServerDevice(int row)
{
    {
        NBMutexLocker lock(deviceNameMutex);
        serverDeviceName.clear();
    }
    QTreeWidget *tree = dialogUi->treeDevices;
    NBString chosen;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        QFont font = item->font(0);
        font.setWeight(i == row ? QFont::Bold : QFont::Normal);
        for (int c = 0; c < tree->columnCount(); ++c)
            item->setFont(c, font);
        if (i == row)
            chosen = NBString(item->text(1));
    }
    if (chosen.isEmpty())
        return;
    {
        NBMutexLocker lock(deviceNameMutex);
        serverDeviceName = chosen;
    }
    NBBinaryStream<> body;
    body << chosen;
    sendPacket(packetId(AdminPacket::AdminDeviceForwardingSelect), body.data());
    setState(tr("Ready"));
}

void DeviceWidget::serverError(const QString &text)
{
    QMessageBox::critical(dialog.isVisible() ? static_cast<QWidget *>(&dialog) : this, tr("Server device"),
                          text, QMessageBox::Ok);
    serverDisconnect();
}

void DeviceWidget::sendPacket(int id, const QByteArray &body)
{
    NBByteArray payload = TQNetworkTypes::makeHeader(id);
    payload.append(body);
    channel.dataSend(payload);
}

void DeviceWidget::on_buttonDisconnect_clicked()
{
    serverDisconnect();
}

void DeviceWidget::on_treeServers_serverSelected(const PacketServerInfo &)
{
    ui->buttonDeviceOpen->click();
}

void DeviceWidget::on_treeDevices_itemDoubleClicked(QTreeWidgetItem *item, int)
{
    TQLButton *button = dialogUi->buttonDeviceDialogOpen;
    button->blink(button->yesColor());
    selectServerDevice(dialogUi->treeDevices->indexOfTopLevelItem(item));
    QTimer::singleShot(DialogHideDelayMs, &dialog, &QDialog::hide);
}

void DeviceWidget::on_tabWidget_currentChanged(int index)
{
    // The host stops using the old tab's device, whatever its state.
    reportClosed();
    tabIndex.store(index);
    ++generation;
    if (index != 0) {
        setState(tr("Select server"));
        {
            NBMutexLocker lock(deviceNameMutex);
            serverDeviceName.clear();
        }
        dialogUi->treeServers->startBroadcast();
    } else {
        dialogUi->treeServers->stopBroadcast();
    }
    if (isOpened())
        reportOpened();
    updateState();
}

// ---- The dialog and the state display --------------------------------------------------------

void DeviceWidget::on_spinReadTimeout_valueChanged(int value)
{
    setReadTimeout(value);
}

void DeviceWidget::on_buttonDeviceConfigure_clicked()
{
    dialog.exec();
}

void DeviceWidget::on_buttonDeviceDialogOpen_clicked()
{
    if (isOpened())
        close();
    on_buttonDeviceOpen_clicked();
    TQLButton *button = dialogUi->buttonDeviceDialogOpen;
    const bool open = isOpened();
    button->blink(open ? button->yesColor() : button->noColor());
    if (open)
        QTimer::singleShot(DialogHideDelayMs, &dialog, &QDialog::hide);
}

void DeviceWidget::setState(const QString &text)
{
    dialogUi->labelServerState->setText(text);
    // Shown at once, also while a prompt or a long call follows.
    dialogUi->labelServerState->repaint();
}

void DeviceWidget::updateState()
{
    // The forms' own texts stand until the first tick.
    if (!stateShown)
        return;
    const bool open = isOpened();
    ui->buttonDeviceOpen->setText(open ? tr("Close") : tr("Open"));
    ui->buttonDeviceOpen->setIcon(open ? iconStop : iconStart);
    ui->labelState->setText(open ? tr("Opened") : tr("Closed"));
    ui->labelState->setIcon(open ? iconLedOn : iconLedOff);
    if (isLocalDevice()) {
        ui->labelDevice->setText(
            QStringLiteral("%1:%2").arg(currentPath(), dialogUi->comboSpeed->currentText()));
        return;
    }
    const PacketServerInfo server = dialogUi->treeServers->currentServer();
    if (!server.isValid() || server.addressText.isEmpty())
        return;
    NBString device;
    {
        NBMutexLocker lock(deviceNameMutex);
        device = serverDeviceName;
    }
    ui->labelDevice->setText(QStringLiteral("%1:%2").arg(server.projectName, device));
}

void DeviceWidget::timerEvent(QTimerEvent *e)
{
    const int id = e->timerId();
    if (id == queueTimerId) {
        // A handler that shows a prompt or a box runs a nested event loop;
        // the queue waits for it instead of running inside it, so the
        // channel's reports are handled in order.
        if (draining || !usesEventQueue())
            return;
        draining = true;
        callQueuedEvents();
        draining = false;
    } else if (id != 0 && id == autoOpenTimerId) {
        autoOpenTick();
    } else if (id == stateTimerId) {
        stateShown = true;
        updateState();
    } else {
        QWidget::timerEvent(e);
    }
}

// ---- Session record ----------------------------------------------------------------------------

void DeviceWidget::sessionSave(QByteArray *data)
{
    if (!data)
        return;
    ChunkStream record(2);
    record.add(ChunkDevice, dialogUi->comboDevice->currentText());
    record.add(ChunkSpeed, dialogUi->comboSpeed->currentIndex());
    record.add(ChunkAutoOpen, dialogUi->checkAutoOpen->isChecked());
    record.add(ChunkPattern, dialogUi->lineAutoOpen->text());
    record.add(ChunkReadTimeout, dialogUi->spinReadTimeout->value());
    record.add(ChunkGeometry, dialog.saveGeometry());
    *data = record.data();
}

void DeviceWidget::sessionLoad(QByteArray *data)
{
    if (!data || data->isEmpty())
        return;
    ChunkStream record;
    // A damaged record is not applied in part: the settings stay as they are.
    bool ok = record.setSource(*data);
    std::optional<QString> device;
    std::optional<int> speed;
    std::optional<bool> autoOpen;
    std::optional<QString> pattern;
    std::optional<int> timeout;
    std::optional<QByteArray> geometry;
    auto decode = [&](auto &slot) {
        typename std::decay_t<decltype(slot)>::value_type value{};
        if (ChunkStream::decode(record.payload(), value))
            slot = value;
        else
            ok = false;
    };
    record.rewind();
    while (ok && record.read()) {
        switch (record.id()) {
        case ChunkDevice:
            decode(device);
            break;
        case ChunkSpeed:
            decode(speed);
            break;
        case ChunkAutoOpen:
            decode(autoOpen);
            break;
        case ChunkPattern:
            decode(pattern);
            break;
        case ChunkReadTimeout:
            decode(timeout);
            break;
        case ChunkGeometry:
            decode(geometry);
            break;
        default:
            break;  // a chunk of a newer writer
        }
    }
    if (!ok) {
        qWarning("[DeviceWidget::sessionLoad] Warning: the session record is damaged; the settings are kept");
        return;
    }
    if (device) {
        QComboBox *combo = dialogUi->comboDevice;
        const int i = combo->findText(*device);
        if (i >= 0)
            combo->setCurrentIndex(i);
        else
            combo->setEditText(*device);
    }
    if (speed && *speed >= 0 && *speed < dialogUi->comboSpeed->count())
        dialogUi->comboSpeed->setCurrentIndex(*speed);
    if (autoOpen)
        dialogUi->checkAutoOpen->setChecked(*autoOpen);
    if (pattern)
        dialogUi->lineAutoOpen->setText(*pattern);
    if (timeout) {
        dialogUi->spinReadTimeout->setValue(*timeout);
        setReadTimeout(dialogUi->spinReadTimeout->value());  // also when the box showed it already
    }
    if (geometry)
        dialog.restoreGeometry(*geometry);
}
