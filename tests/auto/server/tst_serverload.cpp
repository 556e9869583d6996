// The server program under load: a thousand idle connections (panels that
// identified themselves and then say nothing) cost it less processor time
// than one busy panel, and the idle time-out closes them;
// a peer that announces a 64 MiB frame before it identified itself is
// closed without the server holding any of it.
//
// Processor time is the server's own (user and system time from /proc)
// over the same length of time in the same run, so the comparison holds on
// a loaded machine too: both sides are measured alike.

#include <common/benchrig.h>
#include <common/netnsrig.h>
#include <common/testfiles.h>
#include <neb/nbcrypt.h>

#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int IdlePanels = 1000;
constexpr int WindowMs = 10000;
constexpr int IdleTimeoutS = 20;

}  // namespace

class tst_ServerLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void idlePanelsCostLessThanABusyOne();
    void hugeFrameBeforeIdentification();

private:
    std::unique_ptr<BenchRig> m_bench;
};

void tst_ServerLoad::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // Each connection: its socket and its read thread's wake-up, here and
    // in the server (which starts with this limit and raises its own).
    if (!ServerRig::raiseDescriptorLimit(2 * IdlePanels + 512))
        QSKIP("the descriptor limit does not allow a thousand connections");
    m_bench = std::make_unique<BenchRig>();
    // The panels come from this host and give no key: room for all of them.
    QVERIFY(TestFiles::writeFile(
        m_bench->rig.path(QStringLiteral("config/TQL/TQL_Server/server")),
        QStringLiteral("max_clients = %1\nmax_clients_per_address = %1\nmax_unidentified_clients = %1\n"
                       "idle_timeout = %2\n")
            .arg(IdlePanels + 100)
            .arg(IdleTimeoutS)
            .toUtf8()));
    QString error;
    QVERIFY2(m_bench->start(2, &error), qPrintable(error));
}

void tst_ServerLoad::idlePanelsCostLessThanABusyOne()
{
    const qint64 pid = m_bench->rig.serverPid();
    QString error;

    // One operator who presses the button as fast as the panel can.
    double busy = 0;
    {
        std::unique_ptr<ScriptedPanel> panel = m_bench->operatorPanel(&error);
        QVERIFY2(panel, qPrintable(error));
        const double before = ServerRig::processorSeconds(pid);
        QElapsedTimer clock;
        clock.start();
        int presses = 0;
        while (clock.elapsed() < WindowMs) {
            for (int i = 0; i < 20; ++i, ++presses)
                QVERIFY(panel->press(QStringLiteral("buttonOn")));
            panel->pump();
            QCoreApplication::processEvents();
        }
        busy = ServerRig::processorSeconds(pid) - before;
        qInfo() << "one busy panel:" << presses << "presses, server" << busy << "s of processor time in"
                << WindowMs / 1000 << "s";
    }

    // A thousand panels identified, and then silent. (Ready panels would
    // each get the state diff every 100 ms, a tick's packet that the
    // benchmark measures apart.)
    std::vector<std::unique_ptr<PanelLink>> links;
    links.reserve(IdlePanels);
    for (int i = 0; i < IdlePanels; ++i) {
        auto link = std::make_unique<PanelLink>();
        link->setRecording(false);
        QVERIFY2(link->connect(), qPrintable(QStringLiteral("panel %1 cannot connect").arg(i)));
        link->identify();
        // The identification taken: the server answers its description.
        link->send(TQProtocol::DataPacket::ServerInfoRequest);
        links.push_back(std::move(link));
    }
    QVERIFY(waitUntil(
        [&] {
            return std::all_of(links.begin(), links.end(), [](const std::unique_ptr<PanelLink> &l) {
                return l->receivedIds().contains(TQProtocol::packetId(TQProtocol::DataPacket::ServerInfo));
            });
        },
        60000));
    const qint64 admittedNs = steadyNs();
    const double before = ServerRig::processorSeconds(pid);
    QVERIFY(!waitUntil([&] { return !m_bench->rig.serverRunning(); }, WindowMs));
    const double idle = ServerRig::processorSeconds(pid) - before;
    QVERIFY2((steadyNs() - admittedNs) / 1000000 < IdleTimeoutS * 1000,
             "the window ran into the idle time-out");
    qInfo() << IdlePanels << "idle connections: server" << idle << "s of processor time in" << WindowMs / 1000
            << "s";
    QVERIFY(std::none_of(links.begin(), links.end(),
                         [](const std::unique_ptr<PanelLink> &l) { return l->isLost(); }));
    QVERIFY2(idle < busy, qPrintable(QStringLiteral("idle %1 s, busy %2 s").arg(idle).arg(busy)));

    // The idle time-out closes every one of them.
    QVERIFY(waitUntil(
        [&] {
            return std::all_of(links.begin(), links.end(),
                               [](const std::unique_ptr<PanelLink> &l) { return l->isLost(); });
        },
        (IdleTimeoutS + 15) * 1000));
    // Each closure has its own line, or (a thousand at once are a flood)
    // is counted in the line that sums those of sessions without a key.
    const auto closedSilent = [&] {
        const QString output = QString::fromUtf8(m_bench->rig.serverOutput(true));
        int n = output.count(QStringLiteral(") closed: silent for 20 s"));
        static const QRegularExpression summed(QStringLiteral(" (\\d+) closed: silent for 20 s"));
        for (auto m = summed.globalMatch(output); m.hasNext();)
            n += m.next().captured(1).toInt();
        return n;
    };
    QVERIFY2(waitUntil([&] { return closedSilent() >= IdlePanels; }, 25000),
             qPrintable(QString::number(closedSilent())));
}

void tst_ServerLoad::hugeFrameBeforeIdentification()
{
    const qint64 pid = m_bench->rig.serverPid();
    PanelLink link;
    QVERIFY(link.connect());
    const qint64 before = ServerRig::residentKiB(pid);
    // The packer's frame header (length, counter), claiming 64 MiB, and
    // then 16 MiB of it.
    QByteArray header(12, '\0');
    qToLittleEndian(quint32(64 * 1024 * 1024), reinterpret_cast<uchar *>(header.data()));
    link.socket().write(header);
    const QByteArray chunk = NBCrypt::generateRandomBuff(64 * 1024);
    for (int i = 0; i < 256 && !link.isLost(); ++i)
        link.socket().write(chunk);
    QVERIFY(waitUntil([&] { return link.isLost(); }, 10000));
    QVERIFY(m_bench->rig.waitServerOutput("exceeds the maximum of 65536"));
    const qint64 after = ServerRig::residentKiB(pid);
    qInfo() << "server memory" << before << "KiB before," << after << "KiB after";
    QVERIFY2(after - before < 4096, qPrintable(QStringLiteral("%1 KiB more").arg(after - before)));
}

TQL_NETNS_TEST_MAIN(tst_ServerLoad)
#include "tst_serverload.moc"
