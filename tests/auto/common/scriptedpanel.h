#pragma once
// An operator panel driven by test or benchmark code, over the real packet
// stream to a real automation server.
//
// PanelLink is the connection alone: a TCP socket device (to the server
// or through the cloud relay) and the packet stream, every received packet recorded with its arrival time (steady
// clock, nanoseconds, comparable across the threads and processes of one
// machine). It identifies itself as a panel, presents an access key and,
// when asked to, answers the ready request on the read thread, so that
// hundreds of them can be admitted without a GUI loop.
//
// ScriptedPanel adds what a panel does with the packets: it loads the form
// the server delivers with the real form loader into hidden widgets, gives
// them to its own widget mirror, applies every state diff to them and sends
// the mirror's widget events (a button's click, say) as packet 11. Packets
// are handled on the calling (GUI) thread by pump(), which every wait runs.

#include "testwait.h"
#include <neb/nbbinarystream.h>
#include <neb/nbethernet.h>
#include <neb/nbvozuz.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqstreamtcp.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlwidgets.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QResource>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

// An incremental diff with nothing in it: a count of zero changed objects.
inline bool isEmptyDiff(const QByteArray &body)
{
    return body.isEmpty() || body == QByteArray(4, '\0');
}

class PanelLink
{
public:
    struct Packet
    {
        qint64 ns = 0;
        int id = -1;
        QByteArray body;
    };

    // "host:port" of the server.
    explicit PanelLink(
        const QString &address = QStringLiteral("127.0.0.1:%1").arg(TQNetworkTypes::DefaultTcpPort))
        : PanelLink(std::make_unique<NBEthernet>(NBEthernet::TcpClient, address))
    {}
    // Over the given connection: relayDevice() for a panel that reaches
    // its server through the cloud relay.
    explicit PanelLink(std::unique_ptr<NBEthernet> device)
        : m_device(std::move(device))
        , m_socket(*m_device)
        , m_stream(&m_socket)
    {
        // A test decides itself when to come back.
        m_socket.setReopenEnabled(false);
        m_stream.connectEvent(QStringLiteral("packetReceivedTQ"),
                              [this](const NBByteArray &payload) { received(payload); });
        m_socket.connectEvent(QStringLiteral("disconnected"), [this] { m_lost = true; });
    }
    virtual ~PanelLink() { close(); }
    // The connection to the server registered at the relay ("host:port")
    // under the cloud name; connect() returns once the relay has piped it
    // and the stream's handshake is done.
    static std::unique_ptr<NBEthernet> relayDevice(const QString &relay, const QString &cloudName)
    {
        auto device = std::make_unique<DOVozuzClient>(relay);
        device->setServerName(cloudName);
        return device;
    }
    PanelLink(const PanelLink &) = delete;
    PanelLink &operator=(const PanelLink &) = delete;

    // Connects and waits until the stream's handshake is done.
    bool connect(int timeoutMs = 10000)
    {
        m_lost = false;
        if (!m_socket.connect(true))
            return false;
        return waitUntil([this] { return m_stream.isEstablished() || m_lost; }, timeoutMs)
               && m_stream.isEstablished();
    }
    // Ends the connection (the server sees the socket close).
    void close()
    {
        m_socket.stopAndWait();
        m_socket.close();
    }
    bool isLost() const { return m_lost; }
    bool isConnected() const { return m_socket.isConnected() && !m_lost; }

    // Called on the read thread for every packet, after it was recorded
    // (set before connecting).
    std::function<void(const Packet &)> onPacket;
    // Whether received packets are kept for takePackets() (on by default;
    // a benchmark with hundreds of panels only counts).
    void setRecording(bool on) { m_recording = on; }
    // Answers the ready request (4) with 5 at once on the read thread.
    void setAutoReady(bool on) { m_autoReady = on; }

    // Id: a packet group of the catalogue, or a bare number for packets
    // no program sends.
    template <class Id>
    void send(Id id, const QByteArray &body = QByteArray())
    {
        QMutexLocker lock(&m_sendMutex);
        m_stream.send(TQNetworkTypes::makeHeader(id) + body);
        m_lastSendNs = steadyNs();
    }
    // Packet 1 as a panel with the hashes of what it has cached.
    void identify(quint32 formHash = 0, quint32 resourcesHash = 0, int role = TQServer::RoleGui)
    {
        PacketIdentification ident = PacketIdentification::makeLocal(role, TQNetworkTypes::NetworkVersion,
                                                                     TQNetworkTypes::SyncVersion);
        ident.hashes.formHash = formHash;
        ident.hashes.resourcesHash = resourcesHash;
        identify(ident);
    }
    // Packet 1 as given (another role, host or password hash).
    void identify(const PacketIdentification &ident)
    {
        NBBinaryStream<> s;
        s << ident;
        send(TQProtocol::DataPacket::Identification, s.data());
    }
    void sendKey(const QString &key)
    {
        NBBinaryStream<> s;
        s << NBString(key);
        send(TQProtocol::DataPacket::AccessKey, s.data());
    }
    // Packet 0 when nothing was sent for 10 s, as the panel's channel does.
    void keepAlive()
    {
        if (steadyNs() - m_lastSendNs > 10'000'000'000LL)
            send(TQProtocol::DataPacket::KeepAlive);
    }

    QList<Packet> takePackets()
    {
        QMutexLocker lock(&m_mutex);
        QList<Packet> out;
        out.swap(m_packets);
        return out;
    }
    // Ids of every packet received so far, in order.
    QList<int> receivedIds() const
    {
        QMutexLocker lock(&m_mutex);
        return m_ids;
    }
    int readyRequests() const { return m_readyRequests; }
    int changeDiffs() const { return m_changeDiffs; }
    qint64 lastChangeDiffNs() const { return m_lastChangeDiffNs; }

    NBEthernet &socket() { return m_socket; }

private:
    void received(const NBByteArray &payload)
    {
        Packet p;
        p.ns = steadyNs();
        p.body = payload;
        p.id = TQNetworkTypes::takeHeader(p.body);
        if (p.id == TQProtocol::packetId(TQProtocol::DataPacket::ReadyRequest)) {
            ++m_readyRequests;
            if (m_autoReady)
                send(TQProtocol::DataPacket::Ready);
        } else if (p.id == TQProtocol::packetId(TQProtocol::DataPacket::StateDiff) && !isEmptyDiff(p.body)) {
            m_lastChangeDiffNs = p.ns;
            ++m_changeDiffs;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_ids.append(p.id);
            if (m_recording)
                m_packets.append(p);
        }
        if (onPacket)
            onPacket(p);
    }

    std::unique_ptr<NBEthernet> m_device;
    NBEthernet &m_socket;
    TQStreamTCP m_stream;
    QMutex m_sendMutex;
    mutable QMutex m_mutex;
    QList<Packet> m_packets;
    QList<int> m_ids;
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_recording{true};
    std::atomic<bool> m_autoReady{false};
    std::atomic<int> m_readyRequests{0};
    std::atomic<int> m_changeDiffs{0};
    std::atomic<qint64> m_lastChangeDiffNs{0};
    std::atomic<qint64> m_lastSendNs{0};
};

// A panel that presented the key and answered the ready request within
// timeoutMs, connections that the server closed at once (refused) tried
// again meanwhile; null when none was. *ms: the time it took.
inline std::unique_ptr<PanelLink> admittedPanelLink(const QString &key, int timeoutMs, qint64 *ms = nullptr)
{
    const qint64 start = steadyNs();
    const auto left = [&] { return int(qMax<qint64>(1, timeoutMs - (steadyNs() - start) / 1000000)); };
    std::unique_ptr<PanelLink> admitted;
    while ((steadyNs() - start) / 1000000 < timeoutMs) {
        auto panel = std::make_unique<PanelLink>();
        panel->setAutoReady(true);
        if (!panel->connect(left()))
            continue;
        panel->identify();
        panel->sendKey(key);
        if (waitUntil([&] { return panel->readyRequests() > 0 || panel->isLost(); }, left())
            && !panel->isLost()) {
            admitted = std::move(panel);
            break;
        }
    }
    if (ms)
        *ms = (steadyNs() - start) / 1000000;
    return admitted;
}

class ScriptedPanel : public PanelLink
{
public:
    using PanelLink::PanelLink;
    ~ScriptedPanel() override
    {
        close();
        dropForm();
        if (!m_resourcePath.isEmpty())
            QResource::unregisterResource(reinterpret_cast<const uchar *>(m_resources.constData()));
    }

    // The whole admission: identification with the hashes of what this panel
    // has cached, the key, then resources, form, full state and ready
    // request, answered with 5. False with the reason in *error.
    bool admit(const QString &key, QString *error, int timeoutMs = 20000)
    {
        m_ready = false;
        m_verdict = -1;
        identify(NBByteArray::hash(m_formText), NBByteArray::hash(m_resources));
        sendKey(key);
        if (!waitUntil(
                [this] {
                    pump();
                    return m_ready || m_verdict == 0 || isLost();
                },
                timeoutMs)) {
            *error =
                QStringLiteral("no ready request within %1 ms (packets: %2)").arg(timeoutMs).arg(idsText());
            return false;
        }
        if (m_verdict == 0) {
            *error = QStringLiteral("access key refused");
            return false;
        }
        if (!m_ready) {
            *error = QStringLiteral("connection lost during admission (packets: %1)").arg(idsText());
            return false;
        }
        if (!m_form) {
            *error = QStringLiteral("ready without a loaded form (packets: %1)").arg(idsText());
            return false;
        }
        return true;
    }

    // Handles the packets received so far, on this thread, and keeps the
    // connection alive as the panel's channel does.
    void pump()
    {
        for (const Packet &p : takePackets())
            handle(p);
        if (isConnected())
            keepAlive();
    }

    // Waits, handling packets, until done() holds.
    bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        return waitUntil(
            [&] {
                pump();
                return done();
            },
            timeoutMs);
    }

    QWidget *form() const { return m_form.data(); }
    template <class T = QWidget>
    T *widget(const QString &name) const
    {
        return m_form ? m_form->findChild<T *>(name) : nullptr;
    }
    // What the operator does: clicks the button on this panel's copy. The
    // mirror turns the click into packet 11.
    bool press(const QString &buttonName)
    {
        auto *button = widget<QAbstractButton>(buttonName);
        if (!button)
            return false;
        button->click();
        return true;
    }

    TQUISync &mirror() { return m_sync; }
    const QByteArray &formText() const { return m_formText; }
    const QByteArray &resources() const { return m_resources; }
    // Packets of each kind handled so far (by id).
    int handled(TQProtocol::DataPacket id) const { return m_handled.value(TQProtocol::packetId(id)); }
    bool isReady() const { return m_ready; }
    // Full or incremental diffs that changed something, handled so far.
    int appliedChanges() const { return m_appliedChanges; }

    // The ids of the packets received so far, for failure messages.
    QString idsText() const
    {
        QStringList ids;
        for (int id : receivedIds())
            ids << QString::number(id);
        return ids.join(QLatin1Char(' '));
    }

private:
    void handle(const Packet &p)
    {
        m_handled[p.id] += 1;
        switch (p.id) {
        case TQProtocol::packetId(TQProtocol::DataPacket::KeyVerdict):
            m_verdict = p.body.isEmpty() ? 0 : quint8(p.body.at(0));
            break;
        case TQProtocol::packetId(TQProtocol::DataPacket::Resources):
            registerResources(p.body);
            break;
        case TQProtocol::packetId(TQProtocol::DataPacket::Form): {
            const QByteArray text = qUncompress(p.body);
            if (!text.isEmpty())
                m_formText = text;
            loadForm();
            break;
        }
        case TQProtocol::packetId(TQProtocol::DataPacket::UseCachedForm):
            loadForm();
            break;
        case TQProtocol::packetId(TQProtocol::DataPacket::StateDiff):
            if (!isEmptyDiff(p.body))
                ++m_appliedChanges;
            if (!p.body.isEmpty())
                m_sync.applyDiff(p.body);
            break;
        case TQProtocol::packetId(TQProtocol::DataPacket::ReadyRequest):
            send(TQProtocol::DataPacket::Ready);
            m_ready = true;
            break;
        default:
            break;
        }
    }

    void registerResources(const QByteArray &data)
    {
        if (!m_resourcePath.isEmpty())
            QResource::unregisterResource(reinterpret_cast<const uchar *>(m_resources.constData()));
        m_resourcePath.clear();
        m_resources = data;
        if (!m_resources.isEmpty()
            && QResource::registerResource(reinterpret_cast<const uchar *>(m_resources.constData())))
            m_resourcePath = QStringLiteral(":/");
    }

    void dropForm()
    {
        m_sync.reset();
        delete m_form.data();
        m_form.clear();
    }

    // A fresh copy of the form, mirrored; its widget events go to the server.
    void loadForm()
    {
        dropForm();
        TQLWidgets::registerClasses();
        m_loader = std::make_unique<TQLUiLoader>();
        m_form = m_loader->load(m_formText);
        if (!m_form)
            return;
        m_sync.assign(m_loader.get(), false);
        if (!m_eventsConnected) {
            QObject::connect(&m_sync, &TQUISync::objectEvent, &m_sync,
                             [this](QByteArray event) { send(TQProtocol::DataPacket::WidgetEvent, event); });
            m_eventsConnected = true;
        }
    }

    std::unique_ptr<TQLUiLoader> m_loader;
    QPointer<QWidget> m_form;
    TQUISync m_sync;
    QByteArray m_formText;
    QByteArray m_resources;
    QString m_resourcePath;
    QHash<int, int> m_handled;
    int m_verdict = -1;
    int m_appliedChanges = 0;
    bool m_ready = false;
    bool m_eventsConnected = false;
};
