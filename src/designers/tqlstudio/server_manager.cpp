/*
 * Connects the studio to a server and shows its log, clients, variables, devices and parameters. A
 * connection goes through fixed steps: the channel connects, the server's identity is requested
 * and checked, then the password hash is sent, and only an accepted password opens the control
 * page. Channel events are queued to the GUI thread, so a handler may run after the state it
 * reports has changed. m_reconnect says whether a lost connection is to be retried, and m_held
 * suspends retries while a prompt is open. m_selected names the server that all these steps refer
 * to.
 */
#include "server_manager.h"
#include "tql_studio_ui.h"

#include <kel/logview.h>
#include <neb/nbbinarystream.h>
#include <shared/propertiesusereditor.h>
#include <shared/tqbase.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <shared/tqserverstreewidget.h>
#include <ui_tools/clientslist.h>
#include <ui_tools/deviceslist.h>

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <type_traits>

using TQProtocol::AdminPacket;
using TQProtocol::packetId;

namespace {
// Kept as plain ints because these two ids belong to DataPacket, while receiveEvent() reads the
// remaining ids as AdminPacket.
constexpr int InvalidNetworkVersion = packetId(TQProtocol::DataPacket::NetworkVersionMismatch);
constexpr int InvalidSyncVersion = packetId(TQProtocol::DataPacket::SyncVersionMismatch);

QIcon icon(const char *path)
{
    return QIcon(QLatin1String(path));
}

// The name is what connectSlotsByName() uses to find the on_..._clicked slot.
QPushButton *button(QWidget *parent, const char *name, const QString &text, const char *iconPath)
{
    auto *b = new QPushButton(icon(iconPath), text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The caller names the record type, as it cannot be deduced from the bytes. The type needs a
// default constructor and an operator>> for the stream.
template <typename Record>
Record read(const QByteArray &body)
{
    NBBinaryStream<> in(body);
    Record record;
    in >> record;
    return record;
}
}  // namespace

ServerManager::ServerManager(QWidget *parent)
    : QWidget(parent)
    , m_channel(true)
{
    // Comes first, since everything below uses the widgets it creates.
    setupUi();
    stackedWidget->setCurrentIndex(0);
    tabWidgetServer->setCurrentIndex(0);
    widgetParameters->setResetButtonsVisible(false);

    struct Category
    {
        // The number a log entry carries in its type; showLog() turns it into the keyword.
        int type;
        const char *keyword;
        QString label;
        const char *icon;
        QColor tint;
    };
    const Category categories[] = {
        {0, "info", tr("Info"), ":/icons/dialog-information.png", QColor()},
        {1, "ok", tr("Success"), ":/icons/dialog-ok-apply.png", QColor(0xd0, 0xff, 0xd0)},
        {2, "warn", tr("Warning"), ":/icons/dialog-warning.png", QColor(0xff, 0xff, 0xa0)},
        {3, "error", tr("Error"), ":/icons/dialog-error.png", QColor(0xff, 0xd0, 0xd0)},
        {4, "qs", tr("Script"), ":/icons/code-union.png", QColor()},
        {5, "io", tr("IO"), ":/icons/packet-io.png", QColor()},
    };
    for (const Category &c : categories) {
        const QString keyword = QLatin1String(c.keyword);
        m_logKeywords.insert(c.type, keyword);
        // A category without a tint gets QBrush(), which paints nothing; a brush made from an
        // invalid colour would still have a solid pattern.
        logView->registerCategory(c.label, keyword, QImage(QLatin1String(c.icon)), QBrush(),
                                  c.tint.isValid() ? QBrush(c.tint) : QBrush(), false);
    }
    logView->setFilterVisible(true);

    m_channel.setID(generateID());
    m_identification = PacketIdentification::makeLocal(4, 1, 3);
    // The channel raises its events on its own threads: they are posted to
    // the console and run in order on the GUI thread.
    m_channel.connectEvent(QStringLiteral("connected"), [this](int) {
        // With this as the context object, calls still waiting in the queue are dropped when the
        // console is destroyed.
        QMetaObject::invokeMethod(
            this, [this] { connected(); }, Qt::QueuedConnection);
    });
    m_channel.connectEvent(QStringLiteral("disconnected"), [this](int) {
        QMetaObject::invokeMethod(
            this, [this] { disconnected(); }, Qt::QueuedConnection);
    });
    m_channel.connectEvent(
        QStringLiteral("serverIdentity"), [this](const NBByteArray &key, const NBString &problem) {
            // The posted call runs after this handler has returned, so it captures values of its
            // own and not the arguments, which are references.
            const QByteArray bytes = key;
            const QString why = problem;
            QMetaObject::invokeMethod(
                this, [this, bytes, why] { identified(bytes, why); }, Qt::QueuedConnection);
        });
    m_channel.connectEvent(QStringLiteral("dataReceived"), [this](const NBByteArray &data) {
        const QByteArray bytes = data;
        QMetaObject::invokeMethod(
            this, [this, bytes] { receiveEvent(bytes); }, Qt::QueuedConnection);
    });
    // Each retry is armed separately by scheduleReconnect(), with its own delay.
    m_reconnectTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &ServerManager::connectToSelected);
    QObject::connect(buttonDisconnect, &QPushButton::clicked, this, &ServerManager::disconnect);
    // The list's heading says when nothing answers, until a server does.
    QObject::connect(treeServers, &TQServersTreeWidget::noServerAnswers, this,
                     [this] { label->setText(noServerText()); });
    QObject::connect(treeServers, &TQServersTreeWidget::serverAnswered, this,
                     [this](const PacketServerInfo &info) {
                         label->setText(tr("Select server:"));
                         // Keeps the selected server's project name current, since mayTrust() and
                         // remember() are later called with it.
                         if (info.address.hash() == m_selected.address.hash())
                             m_selected.projectName = info.projectName;
                     });
    // Started after the connections above, so that no answer is missed.
    treeServers->startBroadcast();
}

QString ServerManager::noServerText()
{
    return tr("No server answers on this machine or its networks: start one, or add its address");
}

ServerManager::~ServerManager()
{
    treeServers->stopBroadcast();
    // The event handlers capture this, so the channel is stopped before the members they use are
    // destroyed.
    m_channel.stop();
    // The hashes are secrets: their bytes do not stay behind in freed memory.
    for (NBByteArray &hash : m_hashes)
        hash.fill('\0');
}

void ServerManager::setupUi()
{
    loadStudioIcons();
    setObjectName(QStringLiteral("ServerManager"));
    resize(550, 421);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Pages are numbered in the order they are added: server list 0, control 1, waiting 2. The
    // other methods select them by these numbers, so the order must not change.
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    outer->addWidget(stackedWidget);

    pageServerList = new QWidget;
    pageServerList->setObjectName(QStringLiteral("pageServerList"));
    auto *listLayout = new QVBoxLayout(pageServerList);
    label = new QLabel(tr("Select server:"), pageServerList);
    label->setObjectName(QStringLiteral("label"));
    treeServers = new TQServersTreeWidget(pageServerList);
    treeServers->setObjectName(QStringLiteral("treeServers"));
    treeServers->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    listLayout->addWidget(label);
    listLayout->addWidget(treeServers);
    stackedWidget->addWidget(pageServerList);

    pageControl = new QWidget;
    pageControl->setObjectName(QStringLiteral("pageControl"));
    auto *controlLayout = new QHBoxLayout(pageControl);
    tabWidgetServer = new QTabWidget(pageControl);
    tabWidgetServer->setObjectName(QStringLiteral("tabWidgetServer"));
    // The contents are created without a parent; adding them to the tab's layout makes the tab
    // their owner.
    auto addTab = [this](const char *name, QWidget *content, const char *iconPath, const QString &text) {
        auto *tab = new QWidget;
        tab->setObjectName(QLatin1String(name));
        auto *layout = new QVBoxLayout(tab);
        layout->addWidget(content);
        tabWidgetServer->addTab(tab, icon(iconPath), text);
    };
    logView = new LogView;
    logView->setObjectName(QStringLiteral("logView"));
    addTab("tab", logView, ":/icons/documentation.png", tr("Log"));
    widgetClients = new ClientsList;
    widgetClients->setObjectName(QStringLiteral("widgetClients"));
    addTab("tab_2", widgetClients, ":/icons/view-process-users.png", tr("Clients"));
    treeVariables = new QTreeWidget;
    treeVariables->setObjectName(QStringLiteral("treeVariables"));
    treeVariables->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeVariables->setRootIsDecorated(false);
    treeVariables->setHeaderLabels({tr("Name"), tr("Value"), tr("Time")});
    addTab("tab_3", treeVariables, ":/icons/code-var.png", tr("Variables"));
    widgetDevices = new DevicesList;
    widgetDevices->setObjectName(QStringLiteral("widgetDevices"));
    addTab("tab_4", widgetDevices, ":/icons/nbconnection.png", tr("Devices"));
    // The stretch of 100 against 1 gives the tabs nearly all the extra width.
    controlLayout->addWidget(tabWidgetServer, 100);

    auto *boxes = new QVBoxLayout;
    groupBox_2 = new QGroupBox(tr("Parameters"), pageControl);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *parametersLayout = new QVBoxLayout(groupBox_2);
    widgetParameters = new PropertiesUserEditor(groupBox_2);
    widgetParameters->setObjectName(QStringLiteral("widgetParameters"));
    buttonParametersApply = button(groupBox_2, "buttonParametersApply", tr("Apply"), ":/icons/debug-run.png");
    parametersLayout->addWidget(widgetParameters);
    parametersLayout->addWidget(buttonParametersApply);
    groupBox = new QGroupBox(tr("Control"), pageControl);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *controlBox = new QVBoxLayout(groupBox);
    buttonUploadBAF =
        button(groupBox, "buttonUploadBAF", tr("Upload project"), ":/icons/run-build-install-root.png");
    buttonRestart = button(groupBox, "buttonRestart", tr("Restart"), ":/icons/view-refresh.png");
    buttonDisconnect = button(groupBox, "buttonDisconnect", tr("Disconnect"), ":/icons/dialog-cancel.png");
    controlBox->addWidget(buttonUploadBAF);
    controlBox->addSpacing(20);
    controlBox->addWidget(buttonRestart);
    controlBox->addStretch();
    controlBox->addWidget(buttonDisconnect);
    boxes->addWidget(groupBox_2);
    boxes->addWidget(groupBox);
    controlLayout->addLayout(boxes, 1);
    stackedWidget->addWidget(pageControl);

    page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *waitLayout = new QVBoxLayout(page);
    labelWait = new QLabel(page);
    labelWait->setObjectName(QStringLiteral("labelWait"));
    labelWait->setAlignment(Qt::AlignCenter);
    buttonWaitCancel = button(page, "buttonWaitCancel", tr("Cancel"), ":/icons/dialog-cancel.png");
    waitLayout->addStretch();
    waitLayout->addWidget(labelWait);
    waitLayout->addWidget(buttonWaitCancel, 0, Qt::AlignHCenter);
    waitLayout->addStretch();
    stackedWidget->addWidget(page);

    // Has to come last, when all named children exist. buttonDisconnect has no slot of the
    // matching name and is connected in the constructor.
    QMetaObject::connectSlotsByName(this);
}

// Joins machine id and address, so machine 7 gives "7|" followed by its full address. The same
// machine under another address has a key of its own and is asked for again.
QString ServerManager::passwordKey(const PacketServerInfo &server)
{
    return QString::number(server.identification.machineID) + QLatin1Char('|')
           + QString(server.address.fullAddress());
}

bool ServerManager::hasPassword(const PacketServerInfo &server) const
{
    return m_hashes.contains(passwordKey(server));
}

// Runs a prompt with retries suspended, because the prompt's event loop would otherwise let the
// timer start a connection behind it. Returns whatever the prompt returns.
template <typename F>
auto ServerManager::withReconnectHeld(F &&prompt)
{
    // A counter and not a flag: queued events handled during one prompt can open a second. With
    // two open it goes from 2 to 1 to 0, and only the last to close resumes retrying.
    ++m_held;
    m_reconnectTimer.stop();
    struct Release
    {
        ServerManager *self;
        ~Release()
        {
            // Retries resume only if they are still wanted and no connection is up or under way.
            // This runs after the prompt has returned, so it sees any change of m_reconnect made
            // meanwhile.
            if (--self->m_held == 0 && self->m_reconnect && !self->m_channel.isConnected()
                && !self->m_channel.isConnecting())
                self->scheduleReconnect();
        }
    } release{this};
    return prompt();
}

// Returns false when the user cancels, and the stored hashes are then unchanged. Confirming an
// empty password counts as an answer.
bool ServerManager::askPassword(const PacketServerInfo &server)
{
    bool ok = false;
    const QString password = withReconnectHeld([&] {
        return QInputDialog::getText(this, tr("Connecting to server"), tr("Input admin password:"),
                                     QLineEdit::Password, QString(), &ok);
    });
    if (!ok)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Replaces any hash stored for this server; the password itself is not kept in the map.
    m_hashes.insert(passwordKey(server), passwordHash(NBString::fromUtf8(password.toUtf8())));
    QGuiApplication::restoreOverrideCursor();
    return true;
}

void ServerManager::on_treeServers_serverSelected(PacketServerInfo info)
{
    // Asked before anything is changed, so cancelling leaves the present selection and connection
    // as they are.
    if (!hasPassword(info) && !askPassword(info))
        return;
    m_reconnect = true;
    m_selected = info;
    m_delayMs = FirstReconnectDelayMs;
    m_channel.dataStop();
    connectToSelected();
}

// Called directly and by the timer. Stopping the timer keeps a pending retry from following a
// direct call; while a prompt is open nothing is tried, and its release schedules the retry
// instead.
void ServerManager::connectToSelected()
{
    m_reconnectTimer.stop();
    if (!m_reconnect || m_held)
        return;
    ++m_attempts;
    m_channel.connectToServer(m_selected.address);
}

void ServerManager::scheduleReconnect()
{
    // A timer already running is left alone, so repeated calls neither restart the wait nor
    // advance the delay.
    if (!m_reconnect || m_held || m_reconnectTimer.isActive())
        return;
    // The present delay is used first and only then advanced, so the first retry waits
    // FirstReconnectDelayMs.
    m_reconnectTimer.start(m_delayMs);
    m_delayMs = nextReconnectDelay(m_delayMs);
}

void ServerManager::connected()
{
    // The key of an earlier connection must not be remembered for this one. Nothing secret is sent
    // yet; identified() continues once the identity has arrived.
    m_identity.clear();
    m_channel.requestIdentity();
    treeServers->stopBroadcast();
}

void ServerManager::identified(const QByteArray &key, const QString &problem)
{
    // The event was queued, and the connection may have gone in the meantime.
    if (!m_channel.isConnected())
        return;
    QString why;
    // This check has to come before sendIdentification(), so that the password hash does not go to
    // a server whose key is refused.
    if (!TQKnownServers().mayTrust(m_selected.projectName, m_selected.address.fullAddress(), key, problem,
                                   &why)) {
        qWarning().noquote() << "[ServerManager::identified] Error:" << why;
        m_reconnect = false;
        disconnect();
        // Shown after disconnect(), with m_reconnect off, so closing the message starts no retry.
        withReconnectHeld([&] { QMessageBox::critical(this, tr("Connecting to server"), why); });
        return;
    }
    // Held until the server accepts the password; only then is it remembered.
    m_identity = key;
    sendIdentification();
}

// The hash is in m_identification only while the record is written. Each reconnect looks it up
// again by key, so it needs no new prompt.
void ServerManager::sendIdentification()
{
    m_identification.passwordHash = m_hashes.value(passwordKey(m_selected));
    NBBinaryStream<> record;
    record << m_identification;
    send(packetId(TQProtocol::DataPacket::Identification), record.data());
    m_identification.passwordHash.fill('\0');
    m_identification.passwordHash.clear();
}

// The header goes in front of the body; receiveEvent() takes it off in the same way on arrival.
void ServerManager::send(int id, const QByteArray &body)
{
    m_channel.dataSend(TQNetworkTypes::makeHeader(id) + body);
}

void ServerManager::disconnected()
{
    // Only the control page is left. The waiting page stays, so an expected restart keeps its text
    // on screen while the retries run.
    if (stackedWidget->currentIndex() == 1)
        stackedWidget->setCurrentIndex(0);
    treeServers->startBroadcast();
    // Does nothing after a deliberate disconnect(), which has cleared m_reconnect.
    scheduleReconnect();
}

void ServerManager::disconnect()
{
    // Without this the disconnected event that follows would schedule a retry.
    m_reconnect = false;
    m_reconnectTimer.stop();
    m_channel.dataStop();
    stackedWidget->setCurrentIndex(0);
    logView->clear();
}

// Used when the server is about to go away by itself: the loss is then retried, and the page stays
// until the password is accepted again or the user cancels.
void ServerManager::waitForReconnect(const QString &text)
{
    m_reconnect = true;
    labelWait->setText(text);
    stackedWidget->setCurrentIndex(2);
}

void ServerManager::receiveEvent(QByteArray data)
{
    // Takes the header off, so that data holds just the body for the handlers below; this is why
    // the parameter is a copy. A negative id means there is no usable header, and the packet is
    // dropped.
    const int id = TQNetworkTypes::takeHeader(data);
    if (id < 0)
        return;
    switch (id) {
    case InvalidNetworkVersion:
        // The server will refuse every further attempt just the same.
        m_reconnect = false;
        withReconnectHeld([this] {
            QMessageBox::critical(this, QStringLiteral("Upload baf"),
                                  QStringLiteral("Invalid network version"));
        });
        disconnect();
        return;
    case InvalidSyncVersion:
        m_reconnect = false;
        qWarning().noquote()
            << "[ServerManager::receiveEvent] The server speaks another synchronisation version";
        disconnect();
        return;
    default:
        break;
    }
    // Ids without a case here are ignored.
    switch (AdminPacket(id)) {
    case AdminPacket::AdminUploadAccepted:
        waitForReconnect(tr("Upload done, wait for server ..."));
        break;
    case AdminPacket::AdminUploadRefused:
        // The connection and the page stay as they are. If the connection drops while the message
        // is open, the retry waits until it is closed.
        withReconnectHeld([this] {
            QMessageBox::critical(this, QStringLiteral("Upload baf"),
                                  QStringLiteral("Something goes wrong :-("));
        });
        break;
    case AdminPacket::AdminPasswordRefused:
        // The refused hash would only be refused again, by this server or
        // by whoever answers under its address.
        m_hashes.remove(passwordKey(m_selected));
        // Reconnecting stays off while the password is asked for, so closing the prompt cannot
        // start a retry before there is a new hash. It is turned on again only with a new
        // password; cancelling goes back to the server list.
        m_reconnect = false;
        m_reconnectTimer.stop();
        m_channel.dataStop();
        if (askPassword(m_selected)) {
            m_delayMs = FirstReconnectDelayMs;
            m_reconnect = true;
            connectToSelected();
        } else {
            disconnect();
        }
        break;
    case AdminPacket::AdminPasswordAccepted:
        // The key is stored only at this point, after it passed the check in identified() and the
        // server accepted the password.
        TQKnownServers().remember(m_selected.projectName, m_selected.address.fullAddress(), m_identity);
        // A successful login starts the delays over for the next loss.
        m_delayMs = FirstReconnectDelayMs;
        stackedWidget->setCurrentIndex(1);
        // After an upload the server runs another project: the list is
        // told what it runs now rather than keep the name it first heard.
        treeServers->probeAgain(m_selected.address);
        break;
    case AdminPacket::AdminLog:
        showLog(data);
        break;
    case AdminPacket::AdminLists:
        showLists(data);
        break;
    case AdminPacket::AdminParameters:
        setParameters(data);
        break;
    case AdminPacket::AdminScriptError:
        showScriptError(data);
        break;
    case AdminPacket::AdminRestartAccepted:
        waitForReconnect(tr("Restarting, wait for server ..."));
        break;
    default:
        break;
    }
}

void ServerManager::showLog(const QByteArray &body)
{
    const PacketServerLog log = read<PacketServerLog>(body);
    // An entry of type 2, for example, gets the keyword "warn" and so appears in the yellow
    // Warning category.
    for (const LogEntry &entry : log.entries)
        logView->addText(QStringLiteral("%1 - %2").arg(entry.time.toString(Qt::TextDate), entry.text),
                         m_logKeywords.value(entry.type), true);
}

// The packet carries the complete lists, so each one replaces what was shown before.
void ServerManager::showLists(const QByteArray &body)
{
    const PacketServerLists lists = read<PacketServerLists>(body);
    widgetClients->set(lists.clients);
    widgetDevices->set(lists.devices);
    setVariables(lists.variables);
}

void ServerManager::setParameters(const QByteArray &body)
{
    const PacketParameters record = read<PacketParameters>(body);
    // The editor points at the storage while it is rebuilt.
    widgetParameters->setStorage(nullptr);
    m_parameters = PropertyStorage();
    m_parameterIndexes.clear();
    for (const PacketParameter &parameter : record.parameters) {
        m_parameters.addProperty(parameter.name, parameter.value, QString(), 0);
        // Remembers the server's id under the parameter's name, because the storage holds only
        // name and value; the Apply button needs the id to send a change back.
        m_parameterIndexes.insert(parameter.name, parameter.id);
    }
    widgetParameters->setStorage(&m_parameters);
}

void ServerManager::showScriptError(const QByteArray &body)
{
    const PacketScriptError error = read<PacketScriptError>(body);
    const QString project = TQRuntime::instance()
                                ->serverData.projectProperties.propertyValueByName(QStringLiteral("name"))
                                .toString();
    // The server may be running another project than the one open here, and its errors would then
    // point into the wrong scripts.
    if (error.projectName != project)
        return;
    // Only the file name is passed on, since the server's directories need not exist here:
    // /srv/demo/main.qs becomes main.qs.
    emit scriptError(error.line, QFileInfo(error.file).fileName(), error.message, error.stack);
}

void ServerManager::on_buttonParametersApply_clicked()
{
    // Comes first, so that the loop sends the values edited in the form.
    widgetParameters->applyProperties();
    for (const PropertyStorage::Property &property : qAsConst(m_parameters)) {
        NBBinaryStream<> body;
        // Every parameter is sent in a packet of its own, changed or not. A name without a known
        // id goes out with -1.
        body << PacketParameter{m_parameterIndexes.value(property.name, -1), property.name, property.value};
        send(packetId(AdminPacket::AdminParameter), body.data());
    }
}

// Adjusts the number of rows and overwrites them in place instead of clearing the tree. With 5
// rows and 3 variables the last two rows are deleted and the first three get new texts.
// takeTopLevelItem() gives up ownership, hence the delete.
void ServerManager::setVariables(const NBVector<ServerVariable> &variables)
{
    while (treeVariables->topLevelItemCount() > variables.size())
        delete treeVariables->takeTopLevelItem(treeVariables->topLevelItemCount() - 1);
    while (treeVariables->topLevelItemCount() < variables.size())
        treeVariables->addTopLevelItem(new QTreeWidgetItem);
    for (int i = 0; i < variables.size(); ++i) {
        const ServerVariable &v = variables.at(i);
        QTreeWidgetItem *item = treeVariables->topLevelItem(i);
        item->setText(0, v.name);
        // Six significant digits: 1234567 is shown as 1.23457e+06.
        item->setText(1, QString::number(v.value, 'g', 6));
        item->setText(
            2,
            QDateTime::fromMSecsSinceEpoch(qint64(v.time)).toString(QStringLiteral("dd.MM.yyyy  hh:mm:ss")));
    }
}

void ServerManager::on_buttonUploadBAF_clicked()
{
    QByteArray package;
    // The receiver fills the package through the pointer before emit returns, so it has to be
    // connected directly and not queued. A package left empty means there is nothing to upload.
    emit requestBAF(&package);
    if (package.isEmpty())
        return;
    NBBinaryStream<> body;
    body << NBByteArray(package);
    // The page does not change yet; the server's answer, accepted or refused, decides that in
    // receiveEvent().
    send(packetId(AdminPacket::AdminUpload), body.data());
}

void ServerManager::on_buttonRestart_clicked()
{
    // The waiting page appears only when AdminRestartAccepted comes back.
    send(packetId(AdminPacket::AdminRestart));
}

void ServerManager::on_buttonWaitCancel_clicked()
{
    // Also ends the retries that waitForReconnect() had turned on.
    disconnect();
}
