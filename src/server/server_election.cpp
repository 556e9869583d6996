/*
 * Settles which server of a discovery group is main and which are reserves, and answers clients'
 * discovery requests while it is main. The owner's thread drives tick(), which ages the known
 * servers, lets an election's delay run out, decides by seed and sends pings. Packets come in
 * through received() on the read thread; they update the server list under its mutex, while
 * changes of role are passed to the owner's thread. A role runs from Undecided through Electing to
 * Main or Reserve, and the last step is reported by a signal. Without reservation the first tick
 * makes this server main and election packets are ignored.
 */
#include "server_election.h"

#include <neb/nbbinarystream.h>
#include <neb/nbcout.h>
#include <neb/nbethernet.h>
#include <neb/nbnetworkaddress.h>
#include <shared/tqbase.h>
#include <shared/tqserver.h>

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {

// Requesters whose answer rate is kept track of at once.
constexpr int MaxRequesters = 1024;

}  // namespace

// A caller passes seed 0 to have one drawn here; any other value is kept. The networks are read
// once at construction, so that discovery answers have addresses before the first change is
// reported.
ServerElection::ServerElection(bool reservation, Sender send, quint32 seed, QObject *parent)
    : QObject(parent)
    , m_reservation(reservation)
    , m_send(std::move(send))
    , m_seed(seed)
    , m_refusedLine(RefusalLogIntervalMs)
{
    // 0 stands for "no main chosen yet", so no server may draw it.
    while (m_seed == 0)
        m_seed = generateID();
    nbDebug() << "[ServerElection] seed" << m_seed << NBNetworkAddress::ipString(m_seed);
    addressesChanged();
}

ServerElection::~ServerElection() = default;

void ServerElection::setOwnAddress(const NBString &address)
{
    NBMutexLocker lock(m_infoMutex);
    m_ownAddress = address;
}

void ServerElection::setFreshnessWindow(int ms)
{
    m_electionGuard.setWindow(ms);
    m_requestGuard.setWindow(ms);
}

// The guards take copies before the function is moved into m_clock, so this order must stay. An
// empty clock puts the answer rates back on TQStampSource::now.
void ServerElection::setClock(std::function<qint64()> clock)
{
    m_electionGuard.setClock(clock);
    m_requestGuard.setClock(clock);
    NBMutexLocker lock(m_rateMutex);
    m_clock = clock ? std::move(clock) : std::function<qint64()>(&TQStampSource::now);
}

// Name and hashes change under one lock, and discoveryReply() copies them under one lock, so a
// reply does not mix two projects.
void ServerElection::setProject(const NBString &projectName, quint32 formHash, quint32 resourcesHash)
{
    NBMutexLocker lock(m_infoMutex);
    m_projectName = projectName;
    m_hashes.formHash = formHash;
    m_hashes.resourcesHash = resourcesHash;
}

void ServerElection::addressesChanged()
{
    QVector<QPair<QString, QString>> pairs;
    for (const NBNetworkInterface &i : NBEthernet::interfaces())
        pairs.append({NBEthernet::applyMask(i.address, i.netmask), i.address});
    setNetworkAddresses(pairs);
}

void ServerElection::setNetworkAddresses(const QVector<QPair<QString, QString>> &pairs)
{
    NBMutexLocker lock(m_infoMutex);
    m_networkAddresses = pairs;
}

// Returns a copy, so the caller can walk the list without the lock while the read thread goes on
// changing the original.
QVector<ServerElection::ServerSync> ServerElection::servers() const
{
    NBMutexLocker lock(serversMutex);
    return m_servers;
}

// The entries hold the text form of a seed (see seedAddress), so the address to ask for is that
// text, not the address a server announces for itself.
bool ServerElection::hasServer(const NBString &address) const
{
    NBMutexLocker lock(serversMutex);
    for (const ServerSync &s : m_servers)
        if (s.address == address)
            return true;
    return false;
}

NBString ServerElection::seedAddress(quint32 seed)
{
    return NBString(NBNetworkAddress::ipString(seed));
}

NBByteArray ServerElection::seedPacket(int type, quint32 seed)
{
    NBBinaryStream<> s;
    s << seed;
    return TQNetworkTypes::makeHeader(type) + s.data();
}

// The stamp goes after all other fields. received() has to read exactly the fields in front of it,
// so a field added to a packet must be read there too.
NBByteArray ServerElection::stamped(const NBByteArray &packet, const TQFreshStamp &stamp)
{
    NBBinaryStream<> s;
    stamp.write(s);
    return packet + s.data();
}

// Takes a new stamp for each send: a packet sent twice with the same stamp would be refused by the
// receivers as a replay.
bool ServerElection::sendStamped(const NBByteArray &packet)
{
    return m_send(stamped(packet, m_stamps.next()), 0);
}

// ---- Ticks (owner's thread) ----------------------------------------------------

void ServerElection::tick()
{
    // What the last burst of refusals left is said once its interval ends.
    writeRefusals(m_refusedLine.flush());
    if (!m_reservation) {
        startAsMain();
        return;
    }

    // Entries age in these two roles alone, so an election decides on the servers known when it
    // began and those that come meanwhile. An entry is dropped on the tick that takes its age past
    // MaxAge: with a MaxAge of 5, the sixth tick without a packet that resets it.
    const int state = m_state.load();
    if (state == Main || state == Reserve) {
        NBMutexLocker lock(serversMutex);
        for (auto it = m_servers.begin(); it != m_servers.end();) {
            if (++it->age <= MaxAge) {
                ++it;
                continue;
            }
            nbDebug() << "[ServerElection] remove by timeout" << it->seed;
            // selectNewMain() is called with serversMutex held, so it must not take that lock
            // itself.
            if (it->seed == m_mainSeed.load())
                selectNewMain();
            it = m_servers.erase(it);
        }
    }

    // Gives other servers time to make themselves known before decide(). With a DecisionDelay of
    // 3, an election opened by the Undecided case counts down on the next three ticks and is
    // decided on the fourth.
    if (m_electionDelay.load() > 0) {
        --m_electionDelay;
        return;
    }

    switch (m_state.load()) {
    case Undecided:
        sendServerNew();
        selectNewMain();
        return;
    case Electing:
        if (m_mainSeed.load() == 0)
            decide();
        return;
    case Reserve:
        // Counted apart from the age in m_servers: any ping renews that age, but m_mainAge goes
        // back to 0 only on a ping in which the main still claims the role.
        if (++m_mainAge > MaxAge) {
            m_mainAge = 0;
            selectNewMain();
        }
        break;
    default:
        break;
    }
    sendStamped(pingPacket(m_seed, m_state.load() == Main));
}

NBByteArray ServerElection::pingPacket(quint32 seed, bool main)
{
    return seedPacket(TQNetworkTypes::ServerPing, seed) + char(main ? 1 : 0);
}

// Takes the best seed among this server and those it knows. With own seed 50 and known seeds 70
// and 30, 70 does not win, 30 does, and this server becomes reserve. The lock is released before
// the role is taken, since that emits a signal whose receivers may ask for the server list.
void ServerElection::decide()
{
    quint32 best = m_seed;
    bool other = false;
    {
        NBMutexLocker lock(serversMutex);
        for (const ServerSync &s : qAsConst(m_servers)) {
            if (wins(s.seed, best)) {
                best = s.seed;
                other = true;
            }
        }
    }
    m_mainSeed = best;
    if (other)
        startAsReserve();
    else
        startAsMain();
}

// Opens an election without a signal, so listeners keep the last role they were told until
// decide() ends it. A reserve that loses again therefore emits becameReserve() once more.
void ServerElection::selectNewMain()
{
    nbDebug() << "[ServerElection] selectNewMain";
    m_mainSeed = 0;
    m_state = Electing;
    m_electionDelay = DecisionDelay;
}

// The early return keeps becameMain() to one signal per change, although tick() calls this every
// time when there is no reservation. The state is set before the signal, so receivers already see
// the new role.
void ServerElection::startAsMain()
{
    if (m_state.load() == Main)
        return;
    nbDebug() << "[ServerElection] startAsMain";
    m_state = Main;
    m_electionDelay = 0;
    emit becameMain();
}

void ServerElection::startAsReserve()
{
    if (m_state.load() == Reserve)
        return;
    nbDebug() << "[ServerElection] startAsReserve";
    m_state = Reserve;
    m_electionDelay = 0;
    // The main's silence is counted from now on.
    m_mainAge = 0;
    emit becameReserve();
}

void ServerElection::otherIsMain(quint32 seed)
{
    // With mains 30 and 70, server 30 hears of 70, stays and repeats its claim; 70 then hears of
    // 30, does not win and becomes reserve.
    if (m_state.load() == Main && wins(m_seed, seed)) {
        // Two mains: the smaller seed stays, as an election would decide.
        sendAlreadyMain();
        return;
    }
    m_mainSeed = seed;
    startAsReserve();
}

// Lets the others drop this seed at once, and elect anew if it was their main, instead of waiting
// for its entry to age out.
void ServerElection::announceRemoval()
{
    nbDebug() << "[ServerElection] send ServerRemove seed =" << m_seed;
    sendStamped(seedPacket(TQNetworkTypes::ServerRemove, m_seed));
}

void ServerElection::sendServerNew()
{
    NBString own;
    {
        NBMutexLocker lock(m_infoMutex);
        own = m_ownAddress;
    }
    nbDebug() << "[ServerElection] send ServerNew seed =" << m_seed << ", ip =" << own;
    NBBinaryStream<> s;
    s << m_seed << own;
    sendStamped(TQNetworkTypes::makeHeader(TQNetworkTypes::ServerNew) + s.data());
}

void ServerElection::sendAlreadyMain()
{
    NBString own;
    {
        NBMutexLocker lock(m_infoMutex);
        own = m_ownAddress;
    }
    nbDebug() << "[ServerElection] send ServerAlreadyMain seed =" << m_seed << ", ip =" << own;
    sendStamped(seedPacket(TQNetworkTypes::ServerAlreadyMain, m_seed));
}

void ServerElection::scheduleAlreadyMain()
{
    // A timer rather than a pause on the read thread: discovery requests
    // are answered meanwhile.
    onOwnerThread([this] {
        QTimer::singleShot(AlreadyMainDelayMs, this, [this] {
            // The role is checked again because the server may have stepped down during the delay;
            // a late claim would turn the others to the wrong main.
            if (m_state.load() == Main)
                sendAlreadyMain();
        });
    });
}

// Runs f directly when already on the owner's thread, else queues it there, so the election's
// steps do not interleave with a tick. A queued call needs the owner's event loop, and Qt drops it
// if this object is destroyed first.
void ServerElection::onOwnerThread(std::function<void()> f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// ---- Packets (read thread) -----------------------------------------------------

void ServerElection::received(const NBByteArray &packet, uint frameId)
{
    QByteArray body = packet;
    const int id = TQNetworkTypes::takeHeader(body);
    if (id < 0)
        return;
    if (id == TQNetworkTypes::Request) {
        if (m_state.load() == Main)
            answerRequest(body, frameId);
        return;
    }
    // Requests were handled above, so a server without reservation still answers them. Four bytes
    // are the least an election packet needs, for its seed.
    if (!m_reservation || body.size() < 4)
        return;
    if (id != TQNetworkTypes::ServerNew && id != TQNetworkTypes::ServerRemove
        && id != TQNetworkTypes::ServerPing && id != TQNetworkTypes::ServerAlreadyMain)
        return;
    NBBinaryStream<> in(body);
    quint32 seed = 0;
    in >> seed;
    if (seed == m_seed)
        return;  // our own, back from the group
    // The fields between the seed and the stamp.
    bool saysMain = false;
    if (id == TQNetworkTypes::ServerPing) {
        quint8 flag = 0;
        if (in.remaining() > 0)
            in >> flag;
        saysMain = flag != 0;
    } else if (id == TQNetworkTypes::ServerNew) {
        NBString announced;
        in >> announced;  // not used: the seed names the server
    }
    TQFreshStamp stamp;
    if (!TQFreshStamp::read(in, &stamp)) {
        refused(id, seed, QStringLiteral("without a freshness stamp (a server of an older version)"));
        return;
    }
    // Checked before any state is touched, so a recorded ping or removal cannot renew an entry or
    // set off an election.
    const TQReplayGuard::Verdict verdict = m_electionGuard.check(seed, stamp);
    if (verdict != TQReplayGuard::Fresh) {
        refused(id, seed, QStringLiteral("as a replay: ") + m_electionGuard.describe(verdict, stamp));
        return;
    }

    switch (id) {
    case TQNetworkTypes::ServerPing: {
        // Only a server that says it is main keeps its reserves waiting.
        if (seed == m_mainSeed.load() && saysMain)
            m_mainAge = 0;
        bool known = false;
        {
            NBMutexLocker lock(serversMutex);
            for (ServerSync &s : m_servers) {
                if (s.seed == seed) {
                    s.age = 0;
                    known = true;
                }
            }
            // Reserves leave an unknown pinger alone; they learn of servers through ServerNew.
            if (known || m_state.load() != Main || m_servers.size() >= MaxServers)
                return;
            // A server that pings without being known to the main may be a
            // main itself (the network was split): both learn of each other
            // and the smaller seed stays main.
            m_servers.append({seed, seedAddress(seed), 0});
            nbDebug() << "[ServerElection] add server seed =" << seed << ", ip =" << seedAddress(seed);
        }
        sendServerNew();
        scheduleAlreadyMain();
        return;
    }
    case TQNetworkTypes::ServerNew: {
        const NBString address = seedAddress(seed);
        nbDebug() << "[ServerElection] recv ServerNew seed =" << seed << ", ip =" << address;
        {
            NBMutexLocker lock(serversMutex);
            // A known server gets no reply, which ends the exchange: A announces itself, B adds A
            // and announces itself, A adds B and announces itself again, and B, knowing A, stays
            // silent.
            for (const ServerSync &s : qAsConst(m_servers))
                if (s.address == address)
                    return;
            if (m_servers.size() >= MaxServers) {
                qWarning("[ServerElection] Warning: %d servers known already; a new one is not taken",
                         MaxServers);
                return;
            }
            m_servers.append({seed, address, 0});
            nbDebug() << "[ServerElection] add server seed =" << seed << ", ip =" << address;
        }
        sendServerNew();
        if (m_state.load() == Main)
            scheduleAlreadyMain();
        return;
    }
    case TQNetworkTypes::ServerRemove: {
        nbDebug() << "[ServerElection] recv ServerRemove seed =" << seed;
        {
            NBMutexLocker lock(serversMutex);
            for (auto it = m_servers.begin(); it != m_servers.end();)
                it = it->seed == seed ? m_servers.erase(it) : it + 1;
        }
        // The main's seed is compared when the call runs, not when the packet came, so an election
        // decided in between is taken into account.
        onOwnerThread([this, seed] {
            if (seed == m_mainSeed.load())
                selectNewMain();
        });
        return;
    }
    case TQNetworkTypes::ServerAlreadyMain:
        nbDebug() << "[ServerElection] recv ServerAlreadyMain seed =" << seed;
        onOwnerThread([this, seed] { otherIsMain(seed); });
        return;
    default:
        return;
    }
}

void ServerElection::refused(int type, quint32 sender, const QString &why)
{
    const QString what = type == TQNetworkTypes::Request
                             ? QStringLiteral("discovery request of requester %1").arg(sender)
                             : QStringLiteral("election packet %1 (%2) of seed %3")
                                   .arg(packetName(type))
                                   .arg(type)
                                   .arg(sender);
    writeRefusals(m_refusedLine.add(QStringLiteral("refused %1 %2").arg(what, why)));
}

// Both the refusals and the flush in tick() end here; a count of 0 means that no line is due yet.
void ServerElection::writeRefusals(const RepeatedLine::Report &report)
{
    // Debug lines, not warnings: a recording played back is refused as it
    // should be, and nothing is wrong with this server.
    if (report.count > 0)
        nbDebug() << "[ServerElection]" << report.text
                  << QStringLiteral("(%1 refused since the last such line)").arg(report.count);
}

QString ServerElection::packetName(int type)
{
    switch (type) {
    case TQNetworkTypes::ServerNew:
        return QStringLiteral("ServerNew");
    case TQNetworkTypes::ServerRemove:
        return QStringLiteral("ServerRemove");
    case TQNetworkTypes::ServerPing:
        return QStringLiteral("ServerPing");
    case TQNetworkTypes::ServerAlreadyMain:
        return QStringLiteral("ServerAlreadyMain");
    default:
        return QString::number(type);
    }
}

// ---- Discovery answers -----------------------------------------------------------

void ServerElection::answerRequest(const NBByteArray &body, uint frameId)
{
    NBBinaryStream<> in(body);
    qint32 count = 0;
    in >> count;
    QStringList networks;
    // The count comes from the network and is checked against the data before the loop relies on
    // it. A negative count reads no entries, and does not get the loopback network below, which is
    // for exactly 0.
    if (!in.hasError() && count > 0 && in.checkCount(quint64(count), 4)) {
        for (qint32 i = 0; i < count && !in.hasError(); ++i) {
            NBString network;
            in >> network;
            networks.append(network);
        }
    }
    if (in.hasError()) {
        // The request is still answered within the rates, but with an empty address, as no network
        // can match.
        networks.clear();  // a list that cannot be read counts as empty
    } else {
        // No network of its own: a program on this host, which hears and
        // reaches this server on the loopback network.
        if (count == 0)
            networks.append(QStringLiteral("127.0.0.0"));
        // A stamped request is answered once; clients that stamp nothing
        // get answers within the rates only.
        TQFreshStamp stamp;
        if (TQFreshStamp::read(in, &stamp)) {
            const TQReplayGuard::Verdict verdict = m_requestGuard.check(frameId, stamp);
            if (verdict != TQReplayGuard::Fresh) {
                refused(TQNetworkTypes::Request, frameId,
                        QStringLiteral("as a replay: ") + m_requestGuard.describe(verdict, stamp));
                return;
            }
        }
    }
    if (!mayAnswer(frameId))
        return;
    m_send(discoveryReply(networks), frameId);
}

// Two token buckets limit the answers, one shared by all requesters and one for each; an answer
// needs a whole token in both.
bool ServerElection::mayAnswer(uint frameId)
{
    NBMutexLocker lock(m_rateMutex);
    const qint64 now = m_clock();
    const auto refill = [now](Bucket &b, double perMs, double most) {
        // A bucket not used yet, or a clock that went back, starts full. Otherwise the elapsed
        // time earns tokens up to the limit: at one per 1000 ms, 0.25 left becomes 0.75 after 500
        // ms, which is still too little for an answer.
        if (b.refilledMs == 0 || now < b.refilledMs) {
            b.tokens = most;
        } else {
            b.tokens = qMin(most, b.tokens + double(now - b.refilledMs) * perMs);
        }
        b.refilledMs = now;
    };
    // Tested before the requester is looked up, so that once the shared bucket is empty, new
    // requesters add no entries to m_requesters.
    refill(m_allRequesters, AnswersPerSecond / 1000.0, AnswersPerSecond);
    if (m_allRequesters.tokens < 1)
        return false;
    if (!m_requesters.contains(frameId) && m_requesters.size() >= MaxRequesters) {
        // Requesters whose bucket is full again are as good as new.
        for (auto it = m_requesters.begin(); it != m_requesters.end();) {
            if (now - it->refilledMs > RequesterBurst * RequesterIntervalMs)
                it = m_requesters.erase(it);
            else
                ++it;
        }
        // When no bucket has had the time to fill up, the first one in the container goes, so the
        // table stays within MaxRequesters.
        if (m_requesters.size() >= MaxRequesters)
            m_requesters.erase(m_requesters.begin());
    }
    Bucket &b = m_requesters[frameId];
    refill(b, 1.0 / RequesterIntervalMs, RequesterBurst);
    if (b.tokens < 1)
        return false;
    // Tokens are taken only once both tests have passed, so a requester over its own rate does not
    // use up the share of the others.
    b.tokens -= 1;
    m_allRequesters.tokens -= 1;
    return true;
}

// The requester's order decides: the first of its networks on which this server has an address
// wins. Networks are compared as text, so both sides must write them alike. A match with an empty
// address moves on to the requester's next network, and no match at all gives an empty string.
QString ServerElection::answerAddress(const QStringList &requesterNetworks) const
{
    NBMutexLocker lock(m_infoMutex);
    for (const QString &network : requesterNetworks) {
        for (const auto &pair : qAsConst(m_networkAddresses)) {
            if (pair.first == network) {
                if (!pair.second.isEmpty())
                    return pair.second;
                break;
            }
        }
    }
    return QString();
}

NBByteArray ServerElection::discoveryReply(const QStringList &requesterNetworks) const
{
    PacketServerInfo info;
    info.identification = PacketIdentification::makeLocal(TQServer::RoleNone, TQNetworkTypes::NetworkVersion,
                                                          TQNetworkTypes::SyncVersion);
    // answerAddress() takes m_infoMutex itself, so it is called before the block below locks it
    // rather than inside.
    info.addressText = NBString(answerAddress(requesterNetworks));
    {
        NBMutexLocker lock(m_infoMutex);
        info.identification.hashes = m_hashes;
        info.projectName = m_projectName;
    }
    info.channelType = 0;
    return TQNetworkTypes::makeHeader(TQNetworkTypes::Reply) + info.toByteArray();
}
