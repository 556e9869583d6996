/*
 * Turns discovery replies, typed addresses and stored entries into one list of servers, with a
 * probe channel for each that finds out whether the server answers. New servers go through
 * addServer(), which appends the record and starts the probe; the probe's answer is written back
 * into that record. Changes to the records set m_dirty and post fill(), which rebuilds the tree
 * from m_servers and then stores the list. Whether a server answers is kept as a property on its
 * probe, not in its record, so setIcons() joins the two by address hash. m_mutex guards the list
 * and the probe table, and probes are destroyed only after it has been released.
 */
#include "tqserverstreewidget.h"

#include "ui_tqserverstreewidget.h"

#include "tqbase.h"
#include "tqprotocol.h"

#include <kel/keldisplay.h>
#include <neb/nbbinarystream.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGestureEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMetaEnum>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTapAndHoldGesture>

namespace {

// Together these name the place of the stored list: with another organisation, application or key,
// a list stored earlier is no longer found.
const QString kOrganisation = QStringLiteral("TQL");
const QString kApplication = QStringLiteral("ServersTreeWidget");
const QString kServersKey = QStringLiteral("servers");
const QString kLastAddressKey = QStringLiteral("last_address");
// Dynamic properties set on each probe channel: the address that restartProbe() connects to again,
// and whether the server has answered since the last start.
const QString kAddressProperty = QStringLiteral("TQL_address");
const QString kAliveProperty = QStringLiteral("TQL_is_alive");

constexpr int kEventTimerMs = 10;
constexpr qreal kIconFactor = 1.4;

// Logical column numbers, used for setting texts and hiding columns. They have to follow the
// column order of the form; moving a header section changes only where a column is shown.
enum Column { ColumnServer, ColumnHostname, ColumnOS, ColumnChannel, ColumnAddress };

// Enum must be known to the meta-object system. For a value without an enumerator valueToKey()
// returns null, and the result is then an empty text.
template <typename Enum>
QString enumKey(int value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}

// Gives an empty list both when nothing is stored and when the bytes are damaged, but warns only
// for damage, so a first run stays silent.
QVector<PacketServerInfo> readStoredList(const QByteArray &data)
{
    QVector<PacketServerInfo> list;
    if (data.isEmpty())  // nothing stored yet
        return list;
    NBBinaryStream<> s(data);
    s >> list;  // the vector reader empties the list on any damage
    if (s.hasError())
        qWarning("[TQServersTreeWidget::loadServers] Warning: the stored server list is damaged "
                 "and was not read");
    return list;
}

// Counterpart of readStoredList(): both rely on the stream operators of PacketServerInfo, so
// changing those also changes the format of lists already stored.
QByteArray storedListBytes(const QVector<PacketServerInfo> &list)
{
    NBBinaryStream<> s;
    s << list;
    return s.data();
}

// Reads the copy that fill() put into the row, so it is as old as the last fill(). A null item
// gives a default record, which lets callers pass currentItem() without checking it.
PacketServerInfo infoOf(const QTreeWidgetItem *item)
{
    return item ? item->data(ColumnServer, Qt::UserRole).value<PacketServerInfo>() : PacketServerInfo();
}

}  // namespace

// The order matters: the form must exist before the header is set up, the clock and timers before
// discovery results are handled, and loadServers() comes last because it fills the tree and starts
// probes.
TQServersTreeWidget::TQServersTreeWidget(QWidget *parent)
    : QWidget(parent)
    , NBObject(QString())
    , ui(new Ui::TQServersTreeWidget())
{
    registerClass(QStringLiteral("TQServersTreeWidget"));
    // The name registered here is the one connectEvent() refers to below; the two strings must
    // stay equal for discovery replies to reach the method.
    registerHandler(QStringLiteral("broadcastReceiveEvent"),
                    [this](const NBByteArray &data) { broadcastReceiveEvent(data); },
                    {QStringLiteral("data")});
    qRegisterMetaType<PacketServerInfo>("PacketServerInfo");

    ui->setupUi(this);
    ui->tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Each column as wide as its texts: the system's name and version run
    // long, and in a dialog's width they pushed the address, by which a
    // user tells the servers apart, off the right edge. The address is
    // shown next to the server's name; the columns keep their numbers.
    ui->tree->header()->moveSection(ColumnAddress, ColumnHostname);
    m_menu = new QMenu(this);
    m_menu->addAction(ui->actionRemove);
    m_iconOff = QIcon(QStringLiteral(":/icons/status-off.png"));
    m_iconGreen = QIcon(QStringLiteral(":/icons/status-green.png"));
    m_iconOn = QIcon(QStringLiteral(":/icons/status-on.png"));

    m_discovery = std::make_unique<TQClientChannel>(false);
    m_discovery->setID(generateID());
    NBObject::connectEvent(m_discovery.get(), QStringLiteral("broadcastReceiveEvent"), this,
                           QStringLiteral("broadcastReceiveEvent"), this);

    m_answerWait = new QTimer(this);
    m_answerWait->setSingleShot(true);
    m_answerWait->setInterval(AnswerWaitMs);
    connect(m_answerWait, &QTimer::timeout, this, &TQServersTreeWidget::answerWaitEnded);

    // Started before anything reads it, since elapsed() has no defined value on a timer that was
    // never started.
    m_clock.start();
    m_silenceCheck = new QTimer(this);
    // With 3000 ms of allowed silence the check runs every 1000 ms, so a silent server is noticed
    // roughly 3000 to 4000 ms after its last reply.
    m_silenceCheck->setInterval(DiscoverySilenceMs / 3);
    connect(m_silenceCheck, &QTimer::timeout, this, &TQServersTreeWidget::checkDiscoverySilence);

    m_timerId = startTimer(kEventTimerMs, Qt::CoarseTimer);
    // m_loading is still true here: addServer() posts no fill() for each entry, and the fill() at
    // the end of loading does not write back the list that was just read.
    loadServers();
    m_loading = false;
}

TQServersTreeWidget::~TQServersTreeWidget()
{
    NBObject::disconnectAll();  // no more discovery replies queued to us
    killTimer(m_timerId);
    clear();  // each probe stops its transports as it goes
    m_discovery.reset();
    // Must come after clear(), which still empties ui->tree.
    delete ui;
}

void TQServersTreeWidget::startBroadcast()
{
    m_discovery->start();
    // What discovery heard before it stopped says nothing about now: each
    // server found by it has the whole silence time to answer again.
    const qint64 now = m_clock.elapsed();
    for (auto it = m_heard.begin(); it != m_heard.end(); ++it)
        it.value() = now;
    m_silenceCheck->start();
    awaitAnswers();
}

// m_heard is kept, so that startBroadcast() can go on watching the same servers. The silence check
// has to stop as well: without replies being read, every server found by discovery would soon seem
// silent.
void TQServersTreeWidget::stopBroadcast()
{
    m_discovery->stop();
    m_answerWait->stop();
    m_silenceCheck->stop();
}

// Puts a server under the silence watch and, if it is shown as not answering, restarts its idle
// probe. With a restart at 10000 ms, replies up to 12999 ms start no other one; a reply at 13000
// ms may.
void TQServersTreeWidget::heardByDiscovery(quint32 hash)
{
    const qint64 now = m_clock.elapsed();
    // Recorded for any server that replies, so one that was added by address is watched too from
    // its first discovery reply on.
    m_heard.insert(hash, now);
    TQClientChannel *probe = nullptr;
    {
        NBMutexLocker lock(m_mutex);
        const auto it = m_probes.find(hash);
        if (it != m_probes.end())
            probe = it->second.get();
    }
    // Deleted only on this thread: the pointer holds. A server shown as
    // not answering that answers discovery again is asked again.
    if (!probe || probe->property(kAliveProperty).toBool() || probe->isConnected() || probe->isConnecting())
        return;
    const auto last = m_reprobed.constFind(hash);
    if (last != m_reprobed.cend() && now - last.value() < DiscoverySilenceMs)
        return;
    m_reprobed.insert(hash, now);
    restartProbe(probe);
}

// Drops each server whose last reply is too old and probes it again if it was shown as answering.
// For a last reply at 5000 ms, a check at 7900 ms keeps it (2900 < 3000) and one at 8900 ms drops
// it.
void TQServersTreeWidget::checkDiscoverySilence()
{
    const qint64 now = m_clock.elapsed();
    bool changed = false;
    for (auto it = m_heard.begin(); it != m_heard.end();) {
        if (now - it.value() < DiscoverySilenceMs) {
            ++it;
            continue;
        }
        const quint32 hash = it.key();
        // Once erased, the server is not examined again until discovery hears it anew, so one
        // silence is handled once. erase() returns the next position, hence the loop has no
        // increment of its own.
        it = m_heard.erase(it);
        TQClientChannel *probe = nullptr;
        PacketServerInfo info;
        {
            NBMutexLocker lock(m_mutex);
            const auto found = m_probes.find(hash);
            if (found != m_probes.end())
                probe = found->second.get();
            for (const PacketServerInfo &entry : qAsConst(m_servers))
                if (entry.address.hash() == hash)
                    info = entry;
        }
        if (!probe || !probe->property(kAliveProperty).toBool())
            continue;
        // The texts come from the network: quoted.
        qDebug() << "[TQServersTreeWidget] Server" << QString(info.projectName) << "at"
                 << QString(info.address.ipAddress()) << "stopped answering discovery";
        // Counts this restart against the limit in heardByDiscovery(), so a reply arriving shortly
        // afterwards does not restart the probe a second time.
        m_reprobed.insert(hash, now);
        restartProbe(probe);
        changed = true;
    }
    if (changed)
        setIcons();
}

int TQServersTreeWidget::answeringServers() const
{
    NBMutexLocker lock(m_mutex);
    int n = 0;
    for (const auto &p : m_probes)
        n += p.second && p.second->property(kAliveProperty).toBool() ? 1 : 0;
    return n;
}

void TQServersTreeWidget::awaitAnswers()
{
    // start() on a running timer begins the interval anew, so the wait is counted from the latest
    // call and ends in at most one timeout.
    m_answerWait->start();
}

void TQServersTreeWidget::answerWaitEnded()
{
    // Looks at the state when the wait ends: a server that answered before the wait began and is
    // still marked as answering counts as well.
    if (answeringServers() > 0)
        return;
    qDebug().noquote() << "[TQServersTreeWidget] No server answers on this host or its networks"
                       << QStringLiteral("(%1 listed)").arg(servers().size());
    emit noServerAnswers();
}

// ---- The list ---------------------------------------------------------------------

void TQServersTreeWidget::addServer(const PacketServerInfo &info)
{
    // A text that begins with a null character is treated like an empty one.
    if (info.addressText.isEmpty() || info.addressText.at(0).isNull())
        return;
    const quint32 hash = info.address.hash();
    NBMutexLocker lock(m_mutex);
    for (const PacketServerInfo &entry : qAsConst(m_servers))
        if (entry.address.hash() == hash)
            return;
    // Queued, so that on the GUI thread fill() runs after this call has appended the record and
    // released m_mutex. When several servers are added in a row, the first fill() shows them all
    // and the others find m_dirty false.
    if (!m_loading)
        QMetaObject::invokeMethod(this, "fill", Qt::QueuedConnection);
    m_servers.append(info);
    m_dirty = true;
    // operator[] creates an empty slot for a new hash; a probe that already exists under it is
    // kept.
    Probe &probe = m_probes[hash];
    if (!probe)
        probe = makeProbe(info);
}

// Creates the channel and starts connecting. The handlers carry the hash to find the probe again
// and the raw pointer to recognise it: if the address was removed and listed again, a late call
// from the old probe does not match the new one.
TQServersTreeWidget::Probe TQServersTreeWidget::makeProbe(const PacketServerInfo &info)
{
    Probe probe = std::make_unique<TQClientChannel>(true);
    TQClientChannel *raw = probe.get();
    const quint32 hash = info.address.hash();
    probe->setID(generateID());
    probe->setProperty(kAddressProperty, QVariant::fromValue(info.address));
    // Both run on the probe's transport thread: they only post to the GUI
    // thread, where the probe is looked up again, since it may be gone by then.
    probe->connectEvent(QStringLiteral("connected"), [this, hash, raw](int) {
        QMetaObject::invokeMethod(
            this, [this, hash, raw] { probeConnected(hash, raw); }, Qt::QueuedConnection);
    });
    probe->connectEvent(QStringLiteral("dataReceived"), [this, hash, raw](const NBByteArray &data) {
        QMetaObject::invokeMethod(
            this, [this, hash, raw, data] { probeReplied(hash, raw, data); }, Qt::QueuedConnection);
    });
    // Comes after both handlers are attached, so that neither the connection nor the answer can be
    // missed.
    probe->connectToServer(info);
    return probe;
}

// Returns null when the server was removed and also when another probe now stands under the same
// hash.
TQClientChannel *TQServersTreeWidget::probeFor(quint32 hash, const TQClientChannel *poster) const
{
    NBMutexLocker lock(m_mutex);
    const auto it = m_probes.find(hash);
    // The poster is only compared, never used: it may have been deleted.
    if (it == m_probes.end() || it->second.get() != poster)
        return nullptr;
    return it->second.get();
}

// Probes are deleted only on this thread, so a probe found here stays valid
// until this call returns.
void TQServersTreeWidget::probeConnected(quint32 hash, const TQClientChannel *poster)
{
    if (TQClientChannel *probe = probeFor(hash, poster))
        probe->dataSend(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::ServerInfoRequest));
}

// Second half of the exchange that probeConnected() opens with its request. Whatever arrives first
// ends the probe; if it is another packet or a damaged description, the server stays marked as not
// answering.
void TQServersTreeWidget::probeReplied(quint32 hash, const TQClientChannel *poster, QByteArray payload)
{
    TQClientChannel *probe = probeFor(hash, poster);
    if (!probe)
        return;
    if (TQNetworkTypes::takeHeader(payload) == TQProtocol::packetId(TQProtocol::DataPacket::ServerInfo)) {
        bool ok = false;
        const PacketServerInfo reply = PacketServerInfo::fromByteArray(payload, &ok);
        if (!ok) {
            qWarning().noquote() << "[TQServersTreeWidget::probeReplied] Warning: the server at"
                                 << probe->serverAddress().fullAddress() << "sent a damaged description";
        } else {
            // A copy for use after the lock is released, so that slots of serverAnswered() can
            // call servers() or other methods that take m_mutex.
            PacketServerInfo answered;
            {
                NBMutexLocker lock(m_mutex);
                for (PacketServerInfo &entry : m_servers) {
                    if (entry.address.hash() != hash)
                        continue;
                    // Only the description is taken from the reply. The address stays as listed,
                    // because its hash is the key of the probe table.
                    entry.identification = reply.identification;
                    entry.projectName = reply.projectName;
                    // Servers added by address are listed with channel type None; they get the
                    // type of the probe's address here.
                    entry.channelType = probe->serverAddress().type;
                    probe->setProperty(kAliveProperty, true);
                    answered = entry;
                    break;
                }
                m_dirty = true;
            }
            QMetaObject::invokeMethod(this, "fill", Qt::QueuedConnection);
            // Empty only if no record matched the hash, since addServer() refuses records without
            // an address text.
            if (!answered.addressText.isEmpty()) {
                // The texts come from the network: quoted, so they cannot
                // make lines of their own.
                qDebug() << "[TQServersTreeWidget] Server" << QString(answered.projectName) << "answers at"
                         << QString(answered.address.ipAddress());
                emit serverAnswered(answered);
            }
        }
    }
    // One answer is all a probe asks for.
    probe->stop();
}

QVector<PacketServerInfo> TQServersTreeWidget::servers() const
{
    NBMutexLocker lock(m_mutex);
    return m_servers;
}

PacketServerInfo TQServersTreeWidget::currentServer() const
{
    return infoOf(ui->tree->currentItem());
}

void TQServersTreeWidget::selectCurrentServer()
{
    const PacketServerInfo info = currentServer();
    if (info.isValid())
        emit serverSelected(info);
}

void TQServersTreeWidget::setPanorView()
{
    ui->tree->hideColumn(ColumnHostname);
    ui->tree->hideColumn(ColumnOS);
    ui->tree->hideColumn(ColumnChannel);
}

void TQServersTreeWidget::clear()
{
    m_heard.clear();
    m_reprobed.clear();
    std::map<quint32, Probe> probes;
    {
        NBMutexLocker lock(m_mutex);
        probes.swap(m_probes);
        m_servers.clear();
        ui->tree->clear();
        // A fill() posted before this point now returns at once.
        m_dirty = false;
    }
    // Deleted outside the lock: each waits for its transports' threads.
    probes.clear();
}

// ---- The tree ---------------------------------------------------------------------

void TQServersTreeWidget::fill()
{
    // Several changes can each post a fill(); the first one rebuilds the tree and the rest end
    // here.
    if (!m_dirty)
        return;
    m_dirty = false;
    const int scroll = ui->tree->verticalScrollBar()->value();
    ui->tree->clear();
    {
        NBMutexLocker lock(m_mutex);
        for (const PacketServerInfo &info : qAsConst(m_servers)) {
            auto *item = new QTreeWidgetItem(ui->tree);
            item->setText(ColumnServer, info.projectName);
            item->setIcon(ColumnServer, m_iconOff);
            item->setData(ColumnServer, Qt::UserRole, QVariant::fromValue(info));
            item->setText(ColumnHostname, info.identification.hostname);
            item->setText(ColumnOS,
                          QStringLiteral("%1 (%2)").arg(enumKey<TQPlatform::OSType>(info.identification.os),
                                                        info.identification.osVersion));
            item->setText(ColumnChannel, enumKey<TQNetworkTypes::ChannelType>(info.channelType));
            item->setText(ColumnAddress, info.address.ipAddress());
        }
    }
    // Called after the lock is released, because it takes m_mutex itself for each row. Until then
    // the rows carry the "off" icon.
    setIcons();
    ui->tree->verticalScrollBar()->setValue(scroll);
    // Every rebuild outside loading also stores the list. The default record has a default
    // address, which tells saveServers() to drop nothing.
    if (!m_loading)
        saveServers(PacketServerInfo());
}

// The project name comes from the row and the answering state from the probe, so a restarted probe
// changes the icon without a rebuild, while a new project name needs fill() first.
void TQServersTreeWidget::setIcons()
{
    for (int i = 0; i < ui->tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ui->tree->topLevelItem(i);
        const PacketServerInfo info = infoOf(item);
        bool alive = false;
        {
            NBMutexLocker lock(m_mutex);
            const auto it = m_probes.find(info.address.hash());
            alive = it != m_probes.end() && it->second && it->second->property(kAliveProperty).toBool();
        }
        item->setIcon(ColumnServer, !alive ? m_iconOff : info.projectName.isEmpty() ? m_iconOn : m_iconGreen);
    }
}

// ---- Discovery ----------------------------------------------------------------------

void TQServersTreeWidget::broadcastReceiveEvent(const NBByteArray &data)
{
    // Reached through callQueuedEvents() in timerEvent(), hence on the GUI thread. The copy is
    // needed because the header is taken off before the rest is parsed.
    QByteArray payload = data;
    if (TQNetworkTypes::takeHeader(payload) != TQNetworkTypes::Reply)
        return;
    bool ok = false;
    PacketServerInfo info = PacketServerInfo::fromByteArray(payload, &ok);
    if (!ok) {
        qWarning("[TQServersTreeWidget::broadcastReceiveEvent] Warning: a damaged discovery reply "
                 "was dropped");
        return;
    }
    // Channel type and address are set here, the address parsed from the reply's text, so the hash
    // used below is formed from that text.
    info.channelType = TQNetworkTypes::TCP;
    info.address = parseServerAddress(info.addressText);
    if (!updateListed(info))
        addServer(info);
    // Comes last, so that a newly found server already has its probe when heardByDiscovery() looks
    // for it.
    heardByDiscovery(info.address.hash());
}

bool TQServersTreeWidget::updateListed(const PacketServerInfo &info)
{
    const quint32 hash = info.address.hash();
    bool listed = false;
    bool changed = false;
    {
        NBMutexLocker lock(m_mutex);
        for (PacketServerInfo &entry : m_servers) {
            if (entry.address.hash() != hash)
                continue;
            listed = true;
            // Only another project name or machine ID counts as a change. Discovery replies repeat
            // all the time, and equal ones must not rebuild the tree and write the settings each
            // time.
            if (entry.projectName != info.projectName
                || entry.identification.machineID != info.identification.machineID) {
                entry.projectName = info.projectName;
                entry.identification = info.identification;
                changed = true;
                m_dirty = true;
            }
            break;
        }
    }
    if (changed)
        QMetaObject::invokeMethod(this, "fill", Qt::QueuedConnection);
    return listed;
}

void TQServersTreeWidget::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_timerId) {
        QWidget::timerEvent(e);
        return;
    }
    // The periodic tick delivers events queued for this object, among them the discovery replies;
    // other timers go to the base class above.
    if (usesEventQueue())
        callQueuedEvents();
}

// ---- Stored list --------------------------------------------------------------------

void TQServersTreeWidget::loadServers()
{
    // The old list goes first, since addServer() ignores addresses that are already listed. It
    // also drops duplicates within the stored list.
    clear();
    QSettings settings(kOrganisation, kApplication);
    const QVector<PacketServerInfo> stored = readStoredList(settings.value(kServersKey).toByteArray());
    for (const PacketServerInfo &info : stored)
        addServer(info);
    fill();
}

// Merges the live list with the stored one, then removes the dropped address from the result. With
// A and B listed, B and C stored and C as drop, the merge gives A, B, C and A, B are stored.
void TQServersTreeWidget::saveServers(const PacketServerInfo &drop)
{
    QVector<PacketServerInfo> result = servers();
    QSet<quint32> listed;
    for (const PacketServerInfo &info : qAsConst(result))
        listed.insert(info.address.hash());
    QSettings settings(kOrganisation, kApplication);
    // Servers stored earlier but not listed now stay stored.
    const QVector<PacketServerInfo> stored = readStoredList(settings.value(kServersKey).toByteArray());
    for (const PacketServerInfo &info : stored) {
        const quint32 hash = info.address.hash();
        if (!listed.contains(hash)) {
            // Added at once, so that an address stored twice is appended only once. For an address
            // in both lists the live record is the one kept.
            listed.insert(hash);
            result.append(info);
        }
    }
    if (drop.address != ServerAddress()) {
        const quint32 dropHash = drop.address.hash();
        result.erase(std::remove_if(result.begin(), result.end(),
                                    [dropHash](const PacketServerInfo &info) {
                                        return info.address.hash() == dropHash;
                                    }),
                     result.end());
    }
    settings.setValue(kServersKey, storedListBytes(result));
}

QString TQServersTreeWidget::queryAddress()
{
    QSettings settings(kOrganisation, kApplication);
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, tr("Add server"), tr("Enter address:"), QLineEdit::Normal,
                              settings.value(kLastAddressKey).toString(), &ok);
    return ok ? text : QString();
}

void TQServersTreeWidget::addressEntered(const QString &addr)
{
    if (addr.isEmpty())
        return;
    // Remembered before the address is parsed or probed, so the next dialog offers it even if no
    // server was reached there.
    QSettings(kOrganisation, kApplication).setValue(kLastAddressKey, addr);
    PacketServerInfo info;
    info.addressText = NBString::fromUTF8(addr.toUtf8());
    info.address = parseServerAddress(addr);
    // The type is not known yet; the probe's answer fills it in.
    info.channelType = TQNetworkTypes::None;
    addServer(info);
}

// ---- User actions ---------------------------------------------------------------------

void TQServersTreeWidget::on_buttonAddServer_clicked()
{
    // A cancelled dialog gives a null string, which addressEntered() ignores.
    addressEntered(queryAddress());
}

void TQServersTreeWidget::on_buttonUpdate_clicked()
{
    // The pointers are collected first so that the probes are restarted without holding m_mutex.
    std::vector<TQClientChannel *> probes;
    {
        NBMutexLocker lock(m_mutex);
        for (const auto &p : m_probes)
            if (p.second)
                probes.push_back(p.second.get());
    }
    // Only this thread deletes probes, so the pointers hold while we use them.
    for (TQClientChannel *probe : probes)
        restartProbe(probe);
    setIcons();
    awaitAnswers();
}

// Keeps the channel object and its handlers, so the new answer takes the same path through
// probeConnected() and probeReplied() and still passes the poster check. Icons are not touched: a
// caller that restarts a probe marked as answering must call setIcons().
void TQServersTreeWidget::restartProbe(TQClientChannel *probe)
{
    probe->setProperty(kAliveProperty, false);
    probe->dataStop();
    const QVariant address = probe->property(kAddressProperty);
    probe->connectToServer(address.canConvert<ServerAddress>() ? address.value<ServerAddress>()
                                                               : ServerAddress());
}

void TQServersTreeWidget::probeAgain(const ServerAddress &address)
{
    TQClientChannel *probe = nullptr;
    {
        NBMutexLocker lock(m_mutex);
        const auto it = m_probes.find(address.hash());
        if (it != m_probes.end())
            probe = it->second.get();
    }
    // Deleted only on this thread: the pointer holds.
    if (!probe)
        return;
    restartProbe(probe);
    setIcons();
}

void TQServersTreeWidget::on_actionRemove_triggered()
{
    QTreeWidgetItem *item = ui->tree->currentItem();
    if (!item)
        return;
    const PacketServerInfo info = infoOf(item);
    const quint32 hash = info.address.hash();
    Probe probe;
    {
        NBMutexLocker lock(m_mutex);
        const auto it = m_probes.find(hash);
        if (it != m_probes.end()) {
            // Moved out of the table so that the channel is stopped and destroyed after the lock
            // is released.
            probe = std::move(it->second);
            m_probes.erase(it);
        }
        m_servers.erase(
            std::remove_if(m_servers.begin(), m_servers.end(),
                           [hash](const PacketServerInfo &entry) { return entry.address.hash() == hash; }),
            m_servers.end());
    }
    m_heard.remove(hash);
    m_reprobed.remove(hash);
    if (probe) {
        probe->dataStop();
        probe.reset();  // calls it already posted find no probe under its hash
    }
    // Removes just this row instead of rebuilding the tree, so no fill() is needed.
    delete item;
    // The server must be named as the drop: it has left m_servers, but the stored list still holds
    // it and the merge would bring it back.
    saveServers(info);
}

void TQServersTreeWidget::on_tree_doubleClicked(const QModelIndex &)
{
    const PacketServerInfo info = currentServer();
    if (info.isValid() && !info.addressText.isEmpty())
        emit serverSelected(info);
}

void TQServersTreeWidget::on_tree_customContextMenuRequested(const QPoint &pos)
{
    // The menu's action works on the current row, so without one no menu opens. The position is
    // relative to the viewport, not to the tree's frame.
    if (ui->tree->currentItem())
        m_menu->popup(ui->tree->viewport()->mapToGlobal(pos));
}

// ---- Events ----------------------------------------------------------------------------

bool TQServersTreeWidget::event(QEvent *e)
{
    // Every event is still passed to QWidget::event() at the end; the cases only add work before
    // it.
    switch (e->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
        updateIconSizes();
        break;
    case QEvent::Gesture: {
        const auto *gestures = static_cast<QGestureEvent *>(e);
        for (QGesture *g : gestures->gestures())
            procGesture(g);
        break;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

void TQServersTreeWidget::updateIconSizes()
{
    // The empty parentheses in new Ui::TQServersTreeWidget() set the form's pointers to null, and
    // this test depends on that when an event arrives before setupUi().
    if (!ui->tree)  // before the form is built
        return;
    const QSize size = preferredIconSize(float(kIconFactor), this);
    ui->tree->setIconSize(size);
    ui->buttonUpdate->setIconSize(size);
    ui->buttonAddServer->setIconSize(size);
}

void TQServersTreeWidget::procGesture(QGesture *gesture)
{
    // A long press opens the context menu as a right click does.
    if (gesture->gestureType() != Qt::TapAndHoldGesture || gesture->state() != Qt::GestureStarted)
        return;
    QWidget *viewport = ui->tree->viewport();
    const QPoint global = QCursor::pos();
    // The event queue takes ownership of the posted event, so it must be allocated with new and
    // not deleted here.
    QCoreApplication::postEvent(
        viewport, new QContextMenuEvent(QContextMenuEvent::Mouse, viewport->mapFromGlobal(global), global));
}
