// Clients admitted by a real server core in this process, over the real
// packet stream on loopback: identification, the access key with the
// delivery of resources, form, full state and ready request, the packets a
// session may send before and after, a button pressed on a panel's copy of
// the form coming back as a state diff, the key gate of message and plot
// clients, the guard against guessing, and what administrators receive
// every second. The core listens on the server's fixed port, so these tests
// run alone.

#include "panelcopy.h"
#include "serverprobe.h"
#include <common/messagecapture.h>
#include <common/projectfixture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <neb/nbbroadcast.h>
#include <server/server_client.h>
#include <server/server_core.h>
#include <server/server_starter.h>
#include <server/server_uistate.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace ProjectFixture;
using namespace TQProtocol;
using namespace PanelTest;

namespace {

const QString Key = QStringLiteral("open sesame");
const QString Password = QStringLiteral("admin pass");

}  // namespace

class tst_Admission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelDelivery_data();
    void panelDelivery();
    void pressComesBackAsDiff();
    void fullStateAtReady();
    void idleTicksKeepTheStreamInOrder();
    void packetsBeforeIdentification();
    void identificationAndInformation();
    void widgetEventsNeedTheKey();
    void readyNeedsTheKey_data();
    void readyNeedsTheKey();
    void messagesNeedTheKey();
    void wrongKeysAreSlowedDown();
    void emptyKeysAreNoGuesses_data();
    void emptyKeysAreNoGuesses();
    void wrongPasswordsAreSlowedDown();
    void restartRequest();
    void administratorFanOut();
    void scriptErrorsOnce();
    void ioLinesForThoseWhoAsk();
    void logHistoryBound();

private:
    ServerCore *core() const { return m_starter->serverCore(); }
    std::unique_ptr<ServerProbe> connected();
    // Identified in the role; a keep-alive round trip shows it was taken.
    std::unique_ptr<ServerProbe> identified(int role, PacketHashes hashes = PacketHashes());
    std::unique_ptr<ServerProbe> administrator();
    // Waits for `count` packets 112, the fan-out's tick mark, handing the
    // others to seen.
    bool ticks(ServerProbe &admin, int count, QList<QPair<int, QByteArray>> *seen = nullptr);
    QLabel *serverLabel() const;

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    QString m_package;
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_Admission::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    QDir::setCurrent(m_dir.path());
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");

    const auto form = preparedForm(QStringLiteral("press.ui"));
    QVERIFY(!form.first.isEmpty());
    m_package = m_dir.filePath(QStringLiteral("press.baf"));
    QVERIFY(writePackage(
        m_package,
        {{QStringLiteral("press.rcc"), form.second},
         {QStringLiteral("press.uip"), form.first},
         {QStringLiteral("press.dat"), serverData(QStringLiteral("Press test"), Key)},
         {QStringLiteral("press.var"), variables({QStringLiteral("counter")})},
         {QStringLiteral("main.qs"), TestFiles::readFile(TestFiles::dataFile(QStringLiteral("press.qs")))}}));
    QVERIFY(ServerStarter().writePassword(passwordHash(NBString(Password))));
}

void tst_Admission::init()
{
    // Each case starts from the form as loaded: a core that stops saves
    // the state its form had.
    const ServerUiState saved;
    QFile::remove(saved.stateFile());
    QFile::remove(saved.stateFileNew());
    m_starter = std::make_unique<ServerStarter>();
    // Every start here is a good one: none may count towards stand-by.
    QFile::remove(m_starter->failuresFile);
    m_starter->restart(m_package);
    QVERIFY(core());
    QTRY_COMPARE(core()->state, 2);
    QVERIFY(core()->project.formWidget);
}

void tst_Admission::cleanup()
{
    m_starter.reset();
}

std::unique_ptr<ServerProbe> tst_Admission::connected()
{
    auto probe = std::make_unique<ServerProbe>();
    return probe->connect() ? std::move(probe) : nullptr;
}

std::unique_ptr<ServerProbe> tst_Admission::identified(int role, PacketHashes hashes)
{
    auto probe = connected();
    if (!probe)
        return nullptr;
    identify(*probe, role, hashes);
    probe->send(DataPacket::KeepAlive);
    return probe->next() == packetId(DataPacket::KeepAlive) ? std::move(probe) : nullptr;
}

std::unique_ptr<ServerProbe> tst_Admission::administrator()
{
    auto probe = connected();
    if (!probe)
        return nullptr;
    identify(*probe, TQServer::RoleAdmin, PacketHashes(), passwordHash(NBString(Password)));
    if (probe->next() != packetId(AdminPacket::AdminPasswordAccepted)
        || probe->next() != packetId(AdminPacket::AdminParameters))
        return nullptr;
    return probe;
}

bool tst_Admission::ticks(ServerProbe &admin, int count, QList<QPair<int, QByteArray>> *seen)
{
    for (int n = 0; n < count;) {
        QByteArray body;
        const int id = admin.next(&body, 5000);
        if (id < 0)
            return false;
        if (id == packetId(AdminPacket::AdminLists))
            ++n;
        else if (seen)
            seen->append({id, body});
    }
    return true;
}

QLabel *tst_Admission::serverLabel() const
{
    return core()->project.formWidget->findChild<QLabel *>(QStringLiteral("status"));
}

// ---- Admission ----------------------------------------------------------------------

void tst_Admission::panelDelivery_data()
{
    QTest::addColumn<bool>("formCached");
    QTest::addColumn<bool>("resourcesCached");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("nothing cached") << false << false << QList<int>{packetId(DataPacket::KeyVerdict),
                                                                    packetId(DataPacket::KeyVerdict),
                                                                    packetId(DataPacket::Resources),
                                                                    packetId(DataPacket::Form),
                                                                    packetId(DataPacket::StateDiff),
                                                                    packetId(DataPacket::ReadyRequest)};
    QTest::newRow("all cached") << true << true << QList<int>{packetId(DataPacket::KeyVerdict),
                                                              packetId(DataPacket::KeyVerdict),
                                                              packetId(DataPacket::UseCachedResources),
                                                              packetId(DataPacket::UseCachedForm),
                                                              packetId(DataPacket::StateDiff),
                                                              packetId(DataPacket::ReadyRequest)};
    QTest::newRow("form cached") << true << false
                                 << QList<int>{
                                        packetId(DataPacket::KeyVerdict), packetId(DataPacket::KeyVerdict),
                                        packetId(DataPacket::Resources),  packetId(DataPacket::UseCachedForm),
                                        packetId(DataPacket::StateDiff),  packetId(DataPacket::ReadyRequest)};
}

void tst_Admission::panelDelivery()
{
    QFETCH(bool, formCached);
    QFETCH(bool, resourcesCached);
    QFETCH(QList<int>, expected);
    const PacketHashes hashes{formCached ? core()->project.formHash : 0u,
                              resourcesCached ? core()->project.resourcesHash : 0u};
    // The identification of a panel draws no reply.
    auto panel = identified(TQServer::RoleGui, hashes);
    QVERIFY(panel);

    // A wrong key draws its verdict and nothing else; the right one then
    // completes the delivery.
    panel->send(DataPacket::AccessKey, keyBody(QStringLiteral("open sesame!")));
    panel->send(DataPacket::AccessKey, keyBody(Key));
    const auto got = until(*panel, DataPacket::ReadyRequest);
    QList<int> ids;
    for (const auto &p : got)
        ids.append(p.first);
    QCOMPARE(ids, expected);
    QCOMPARE(got.at(0).second, QByteArray(1, 0));
    QCOMPARE(got.at(1).second, QByteArray(1, 1));
    if (!resourcesCached)
        QCOMPARE(NBByteArray::hash(got.at(2).second), core()->project.resourcesHash);
    else
        QVERIFY(got.at(2).second.isEmpty());
    if (!formCached)
        QCOMPARE(NBByteArray::hash(qUncompress(got.at(3).second)), core()->project.formHash);
    QVERIFY(!got.at(4).second.isEmpty());  // the full state
    QVERIFY(got.at(5).second.isEmpty());
}

void tst_Admission::pressComesBackAsDiff()
{
    auto panel = identified(TQServer::RoleGui);
    QVERIFY(panel);
    panel->send(DataPacket::AccessKey, keyBody(Key));
    const auto delivery = until(*panel, DataPacket::ReadyRequest);
    QCOMPARE(delivery.size(), 5);
    PanelCopy copy;
    QVERIFY(copy.load(delivery.at(1).second, delivery.at(2).second));
    copy.apply(delivery.at(3).second);
    QLabel *status = copy.widget<QLabel>(QStringLiteral("status"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("idle"));
    copy.sendEventsTo(panel.get());
    panel->send(DataPacket::Ready);

    // The press goes to the server as a widget event, runs the button's
    // command there, and its effect comes back with the next state diff.
    copy.widget<QAbstractButton>(QStringLiteral("press"))->click();
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (panel->count() > 0) {
                QByteArray body;
                if (panel->next(&body, 0) == packetId(DataPacket::StateDiff))
                    copy.apply(body);
            }
            return status->text() == QLatin1String("pressed 1");
        },
        5000));
    QCOMPARE(serverLabel()->text(), QStringLiteral("pressed 1"));
}

void tst_Admission::idleTicksKeepTheStreamInOrder()
{
    // A ready panel of an idle form gets the tick's diff that changes
    // nothing, written by the tick itself, while the session's read thread
    // answers requests on the same stream: every frame in the order of its
    // number, none lost.
    auto panel = identified(TQServer::RoleGui);
    QVERIFY(panel);
    panel->send(DataPacket::AccessKey, keyBody(Key));
    QCOMPARE(until(*panel, DataPacket::ReadyRequest).size(), 5);
    panel->send(DataPacket::Ready);
    // The server numbers its frames on this panel's stream id; from here a
    // frame out of turn marks the stream for good.
    panel->stream().strict = true;
    const int requests = 60;
    int infos = 0;
    int unchanged = 0;
    const auto take = [&] {
        while (panel->count() > 0) {
            QByteArray body;
            const int id = panel->next(&body, 0);
            if (id == packetId(DataPacket::ServerInfo))
                ++infos;
            else if (id == packetId(DataPacket::StateDiff) && body == QByteArray(4, '\0'))
                ++unchanged;
        }
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < requests; ++i) {
        panel->send(DataPacket::ServerInfoRequest);
        QTest::qWait(20);
        take();
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            take();
            return infos == requests && unchanged >= 5;
        },
        10000));
    QVERIFY(!panel->stream().error.load());
    QVERIFY(!panel->isLost());
    qInfo() << unchanged << "unchanged diffs in" << clock.elapsed() << "ms";
}

void tst_Admission::fullStateAtReady()
{
    // A ready panel that watches the incremental diffs.
    auto witness = identified(TQServer::RoleGui);
    QVERIFY(witness);
    witness->send(DataPacket::AccessKey, keyBody(Key));
    const auto witnessDelivery = until(*witness, DataPacket::ReadyRequest);
    QCOMPARE(witnessDelivery.size(), 5);
    PanelCopy witnessCopy;
    QVERIFY(witnessCopy.load(witnessDelivery.at(1).second, witnessDelivery.at(2).second));
    witness->send(DataPacket::Ready);

    auto panel = identified(TQServer::RoleGui);
    QVERIFY(panel);
    panel->send(DataPacket::AccessKey, keyBody(Key));
    const auto delivery = until(*panel, DataPacket::ReadyRequest);
    QCOMPARE(delivery.size(), 5);
    // Changed after the full state went out and before the panel is ready:
    // the incremental diff that carries it passes the panel by.
    serverLabel()->setText(QStringLiteral("changed meanwhile"));
    QLabel *witnessLabel = witnessCopy.widget<QLabel>(QStringLiteral("status"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            QByteArray body;
            while (witness->count() > 0)
                if (witness->next(&body, 0) == packetId(DataPacket::StateDiff))
                    witnessCopy.apply(body);
            return witnessLabel->text() == QLatin1String("changed meanwhile");
        },
        5000));
    QCOMPARE(panel->count(), 0);

    // The acknowledgement brings the whole state again.
    panel->send(DataPacket::Ready);
    QByteArray body;
    QCOMPARE(panel->next(&body), packetId(DataPacket::StateDiff));
    PanelCopy copy;
    QVERIFY(copy.load(delivery.at(1).second, delivery.at(2).second));
    copy.apply(body);
    QCOMPARE(copy.widget<QLabel>(QStringLiteral("status"))->text(), QStringLiteral("changed meanwhile"));
    // Then one incremental diff every tick.
    QCOMPARE(panel->next(&body), packetId(DataPacket::StateDiff));
    QCOMPARE(panel->next(&body), packetId(DataPacket::StateDiff));
}

// ---- Dispatch -----------------------------------------------------------------------

void tst_Admission::packetsBeforeIdentification()
{
    MessageCapture log;
    auto probe = connected();
    QVERIFY(probe);
    probe->sendRaw(QByteArray("\x02\x00\x00", 3));     // too short for an id
    probe->send(DataPacket::AccessKey, keyBody(Key));  // the key before identification
    probe->send(DataPacket::IdentificationRequest);
    probe->send(DataPacket::KeepAlive);
    // Only the description is answered before identification.
    probe->send(DataPacket::ServerInfoRequest);
    QByteArray body;
    QCOMPARE(probe->next(&body), packetId(DataPacket::ServerInfo));
    QCOMPARE(probe->count(), 0);
    // Said as what it is: the session was not identified, and stays.
    QCOMPARE(log.matching(QStringLiteral("before identification dropped")).size(), 3);
    QVERIFY(log.matching(QStringLiteral("disconnect")).isEmpty());
    const PacketServerInfo info = PacketServerInfo::fromByteArray(body);
    QCOMPARE(QString(info.projectName), QStringLiteral("Press test"));
    QCOMPARE(info.channelType, int(TQNetworkTypes::TCP));
    QVERIFY(info.addressText.isEmpty());
    QCOMPARE(info.identification.networkVersion, 1);
    QCOMPARE(info.identification.syncVersion, 3);
    QVERIFY(probe->session(*core()));
    QVERIFY(!probe->session(*core())->keyAccepted.load());
}

void tst_Admission::identificationAndInformation()
{
    auto probe = identified(TQServer::RoleGui);
    QVERIFY(probe);
    // Ids the server does not take are ignored without a word.
    probe->send(DataPacket::ReadyRequest);
    probe->send(PlotPacket::GraphicPoints);
    probe->send(DataPacket::ServerInfo);
    probe->send(DataPacket::IdentificationRequest);
    QByteArray body;
    QCOMPARE(probe->next(&body), packetId(DataPacket::Identification));
    const PacketIdentification ident = decode<PacketIdentification>(body);
    QCOMPARE(ident.role, int(TQServer::RoleNone));
    QCOMPARE(ident.networkVersion, 1);
    QCOMPARE(ident.syncVersion, 3);
    QCOMPARE(QString(ident.version), QStringLiteral("1.1.5"));
    probe->send(DataPacket::ServerInfoRequest);
    QCOMPARE(probe->next(), packetId(DataPacket::ServerInfo));
    QCOMPARE(probe->count(), 0);
}

void tst_Admission::widgetEventsNeedTheKey()
{
    auto panel = identified(TQServer::RoleGui);
    QVERIFY(panel);
    PanelCopy copy;
    QVERIFY(copy.load(QByteArray(), core()->project.formData));
    copy.sendEventsTo(panel.get());
    auto *button = copy.widget<QAbstractButton>(QStringLiteral("press"));
    QVERIFY(button);

    auto settle = [&] {
        panel->send(DataPacket::KeepAlive);  // handled after the event, on the same connection
        QCOMPARE(panel->next(), packetId(DataPacket::KeepAlive));
        QCoreApplication::processEvents();  // replays run queued on this thread
    };
    button->click();
    settle();
    QCOMPARE(serverLabel()->text(), QStringLiteral("idle"));

    panel->send(DataPacket::AccessKey, keyBody(QStringLiteral("wrong")));
    QCOMPARE(panel->next(), packetId(DataPacket::KeyVerdict));
    button->click();
    settle();
    QCOMPARE(serverLabel()->text(), QStringLiteral("idle"));

    panel->send(DataPacket::AccessKey, keyBody(Key));
    until(*panel, DataPacket::ReadyRequest);
    button->click();
    QTRY_COMPARE(serverLabel()->text(), QStringLiteral("pressed 1"));
}

void tst_Admission::readyNeedsTheKey_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("panel") << int(TQServer::RoleGui);
    QTest::newRow("plot client") << int(TQServer::RoleGraphics);
}

void tst_Admission::readyNeedsTheKey()
{
    QFETCH(int, role);
    auto probe = identified(role);
    QVERIFY(probe);
    probe->send(DataPacket::Ready);
    probe->send(DataPacket::KeepAlive);
    QCOMPARE(probe->next(), packetId(DataPacket::KeepAlive));
    QVERIFY(!probe->session(*core())->ready.load());

    probe->send(DataPacket::AccessKey, keyBody(Key));
    QCOMPARE(probe->next(), packetId(DataPacket::KeyVerdict));
    if (role == TQServer::RoleGui)
        QCOMPARE(until(*probe, DataPacket::ReadyRequest).size(), 4);
    probe->send(DataPacket::Ready);
    QTRY_VERIFY(probe->session(*core())->ready.load());
}

void tst_Admission::messagesNeedTheKey()
{
    auto admin = administrator();
    QVERIFY(admin);
    auto withoutKey = identified(TQServer::RoleMessages);
    QVERIFY(withoutKey);
    auto withKey = identified(TQServer::RoleMessages);
    QVERIFY(withKey);
    withKey->send(DataPacket::AccessKey, keyBody(Key));
    QByteArray body;
    QCOMPARE(withKey->next(&body), packetId(DataPacket::KeyVerdict));
    QCOMPARE(body, QByteArray(1, 1));

    core()->message(QStringLiteral("It is getting warm"), 2);
    QCOMPARE(withKey->next(&body), packetId(DataPacket::Message));
    while (admin->count() > 0)
        admin->next(nullptr, 0);
    const PacketMessage m = decode<PacketMessage>(body);
    QCOMPARE(m.type, 2);
    QCOMPARE(QString(m.text), QStringLiteral("It is getting warm"));
    // The tick that brought it is over for everyone: nothing for the
    // client without the key, and nothing else for the other one.
    QVERIFY(ticks(*admin, 2));
    QCOMPARE(withoutKey->count(), 0);
    QCOMPARE(withKey->count(), 0);
}

void tst_Admission::wrongKeysAreSlowedDown()
{
    core()->admission.admissionGuard.setFirstDelay(60000);
    auto guesser = identified(TQServer::RoleGui);
    QVERIFY(guesser);
    for (int i = 0; i < AdmissionGuard::SessionRefusals; ++i) {
        guesser->send(DataPacket::AccessKey, keyBody(QStringLiteral("guess %1").arg(i)));
        QByteArray body;
        QCOMPARE(guesser->next(&body), packetId(DataPacket::KeyVerdict));
        QCOMPARE(body, QByteArray(1, 0));
    }
    QVERIFY(guesser->waitLost());

    // The address now waits: even the right key is refused unseen.
    auto next = identified(TQServer::RoleGui);
    QVERIFY(next);
    next->send(DataPacket::AccessKey, keyBody(Key));
    QByteArray body;
    QCOMPARE(next->next(&body), packetId(DataPacket::KeyVerdict));
    QCOMPARE(body, QByteArray(1, 0));
    QCOMPARE(next->count(), 0);

    // Once the wait is over, the right key works.
    core()->admission.admissionGuard.setFirstDelay(0);
    core()->admission.admissionGuard.refused(QStringLiteral("127.0.0.1"));
    next->send(DataPacket::AccessKey, keyBody(Key));
    QCOMPARE(next->next(&body), packetId(DataPacket::KeyVerdict));
    QCOMPARE(body, QByteArray(1, 1));
    QCOMPARE(until(*next, DataPacket::ReadyRequest).size(), 4);
}

void tst_Admission::emptyKeysAreNoGuesses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("counted");
    QTest::newRow("wrong keys") << QStringLiteral("guess") << true;
    QTest::newRow("empty keys") << QString() << false;
}

void tst_Admission::emptyKeysAreNoGuesses()
{
    QFETCH(QString, key);
    QFETCH(bool, counted);
    MessageCapture log;
    core()->admission.admissionGuard.setFirstDelay(60000);
    auto panel = identified(TQServer::RoleGui);
    QVERIFY(panel);
    // One more than the address may guess before it waits, fewer than
    // close a session.
    for (int i = 0; i <= AdmissionGuard::FreeRefusals; ++i) {
        panel->send(DataPacket::AccessKey, keyBody(key));
        QByteArray body;
        QCOMPARE(panel->next(&body), packetId(DataPacket::KeyVerdict));
        QCOMPARE(body, QByteArray(1, 0));
    }
    // Counted, they make the address wait: the right key is refused
    // unseen. Not counted, it is taken.
    panel->send(DataPacket::AccessKey, keyBody(Key));
    QByteArray body;
    QCOMPARE(panel->next(&body), packetId(DataPacket::KeyVerdict));
    QCOMPARE(body, QByteArray(1, counted ? 0 : 1));
    // Wrong keys are logged (the first at once, the rest summed), before
    // the line of the session's end, which the log then shows.
    panel.reset();
    QTRY_VERIFY(!log.matching(QStringLiteral(" disconnected after ")).isEmpty());
    QCOMPARE(log.matching(QStringLiteral("gave a wrong access key")).isEmpty(), !counted);
}

void tst_Admission::wrongPasswordsAreSlowedDown()
{
    core()->admission.admissionGuard.setFirstDelay(60000);
    MessageCapture log;
    for (int i = 0; i < AdmissionGuard::FreeRefusals; ++i) {
        auto probe = connected();
        QVERIFY(probe);
        identify(*probe, TQServer::RoleAdmin, PacketHashes(),
                 passwordHash(NBString(QStringLiteral("guess"))));
        QCOMPARE(probe->next(), packetId(AdminPacket::AdminPasswordRefused));
        QVERIFY(probe->waitLost());
    }
    // The window writes each log entry as a "log:" line on its 100 ms tick.
    auto logged = [&log](const QString &text) {
        return log.matching(QStringLiteral("log: ")).filter(QStringLiteral(" - Client")).filter(text).size();
    };
    QTRY_COMPARE(logged(QStringLiteral("invalid admin password!")), AdmissionGuard::FreeRefusals);
    auto probe = connected();
    QVERIFY(probe);
    identify(*probe, TQServer::RoleAdmin, PacketHashes(), passwordHash(NBString(Password)));
    QCOMPARE(probe->next(), packetId(AdminPacket::AdminPasswordRefused));
    QVERIFY(probe->waitLost());
    QTRY_COMPARE(logged(QStringLiteral("too many failed attempts")), 1);
}

void tst_Admission::restartRequest()
{
    QPointer<ServerCore> before = core();
    auto panel = identified(TQServer::RoleGui);
    QVERIFY(panel);
    panel->send(AdminPacket::AdminRestart);
    panel->send(DataPacket::KeepAlive);
    QCOMPARE(panel->next(), packetId(DataPacket::KeepAlive));
    QCoreApplication::processEvents();
    QCOMPARE(core(), before);

    auto admin = administrator();
    QVERIFY(admin);
    admin->send(AdminPacket::AdminRestart);
    QCOMPARE(admin->next(), packetId(AdminPacket::AdminRestartAccepted));
    QTRY_VERIFY(!before);  // a new core in its place
    QVERIFY(admin->waitLost());
    QTRY_COMPARE(core()->state, 2);
}

// ---- Fan-out -----------------------------------------------------------------------

void tst_Admission::administratorFanOut()
{
    auto admin = administrator();
    QVERIFY(admin);
    QList<QPair<int, QByteArray>> seen;
    // First the history as it stood, then the lists, then the new lines.
    QByteArray body;
    QCOMPARE(admin->next(&body), packetId(AdminPacket::AdminLog));
    const QVector<LogEntry> history = decode<PacketServerLog>(body).entries;
    QCOMPARE(admin->next(&body), packetId(AdminPacket::AdminLists));
    const PacketServerLists lists = decode<PacketServerLists>(body);
    QVERIFY(ticks(*admin, 1, &seen));
    QVector<LogEntry> all = history;
    for (const auto &p : qAsConst(seen)) {
        QCOMPARE(p.first, packetId(AdminPacket::AdminLog));
        all += decode<PacketServerLog>(p.second).entries;
    }
    QStringList texts;
    for (const LogEntry &e : qAsConst(all))
        texts.append(e.text);
    QVERIFY(!texts.filter(QStringLiteral("Loaded form")).isEmpty());
    const QString connectedLine =
        QStringLiteral("Client connected from ") + admin->socket().localAddress().toString();
    QVERIFY(!texts.filter(connectedLine).isEmpty());
    for (const LogEntry &e : history)
        QVERIFY(!e.text.startsWith(connectedLine));

    bool found = false;
    for (const ServerClientInfo &c : lists.clients)
        found = found || (c.role == TQServer::RoleAdmin && c.ip == admin->socket().localAddress().toString());
    QVERIFY(found);
    QCOMPARE(lists.variables.size(), 1);
    QCOMPARE(lists.variables.at(0).name, QStringLiteral("counter"));
    QCOMPARE(lists.variables.at(0).keepTime, QStringLiteral("1 d"));
    QCOMPARE(lists.devices.size(), 0);

    // A line logged now arrives with a later tick, once, and nothing sent
    // before comes again (a session of an earlier case may still log its
    // end meanwhile).
    core()->log(QStringLiteral("one line"), TQServer::LogWarning);
    QVector<LogEntry> later;
    for (int tick = 0; tick < 3; ++tick) {
        seen.clear();
        QVERIFY(ticks(*admin, 1, &seen));
        for (const auto &p : qAsConst(seen))
            later += decode<PacketServerLog>(p.second).entries;
    }
    int oneLine = 0;
    for (const LogEntry &e : qAsConst(later)) {
        QVERIFY2(!texts.contains(e.text), qPrintable(e.text));
        if (e.text == QStringLiteral("one line")) {
            ++oneLine;
            QCOMPARE(e.type, int(TQServer::LogWarning));
        }
    }
    QCOMPARE(oneLine, 1);
}

void tst_Admission::scriptErrorsOnce()
{
    auto admin = administrator();
    QVERIFY(admin);
    auto errors = [&] {
        QList<QPair<int, QByteArray>> seen;
        ticks(*admin, 1, &seen);
        QList<PacketScriptError> out;
        for (const auto &p : qAsConst(seen))
            if (p.first == packetId(AdminPacket::AdminScriptError))
                out.append(decode<PacketScriptError>(p.second));
        return out;
    };
    errors();
    core()->scriptError(7, QStringLiteral("main.qs"), QStringLiteral("TypeError"),
                        QStringLiteral("f@main.qs:7"));
    core()->scriptError(7, QStringLiteral("main.qs"), QStringLiteral("TypeError"),
                        QStringLiteral("f@main.qs:7"));
    QList<PacketScriptError> got = errors();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).line, 7);
    QCOMPARE(got.at(0).file, QStringLiteral("main.qs"));
    QCOMPARE(got.at(0).message, QStringLiteral("TypeError"));
    QCOMPARE(got.at(0).stack, QStringLiteral("f@main.qs:7"));
    QCOMPARE(got.at(0).projectName, QStringLiteral("Press test"));
    // Another error in between lets the first be reported again.
    core()->scriptError(9, QStringLiteral("main.qs"), QStringLiteral("ReferenceError"), QString());
    core()->scriptError(7, QStringLiteral("main.qs"), QStringLiteral("TypeError"), QString());
    QCOMPARE(errors().size(), 2);
}

void tst_Admission::ioLinesForThoseWhoAsk()
{
    auto asking = administrator();
    QVERIFY(asking);
    auto other = administrator();
    QVERIFY(other);
    NBBinaryStream<> s;
    s << PacketParameter{1, QStringLiteral("Log IO"), QVariant(true)};
    asking->send(AdminPacket::AdminParameter, s.data());
    asking->send(DataPacket::KeepAlive);
    QVERIFY(until(*asking, DataPacket::KeepAlive).size() >= 1);

    // Three entries a millisecond or more apart, so that their order is the
    // order of their times.
    auto nextMillisecond = [] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(QTest::qWaitFor([now] { return QDateTime::currentMSecsSinceEpoch() > now; }, 1000));
    };
    core()->log(QStringLiteral("before the line"), TQServer::LogInfo);
    nextMillisecond();
    core()->IOLog(QStringLiteral("snd: <bus> 2 bytes (a202)"));
    nextMillisecond();
    core()->log(QStringLiteral("after the line"), TQServer::LogInfo);
    const QString last = QStringLiteral("0|after the line");
    auto lines = [&last](ServerProbe &admin) {
        QStringList texts;
        while (!texts.contains(last)) {
            QByteArray body;
            const int id = admin.next(&body, 5000);
            if (id < 0)
                break;
            if (id == packetId(AdminPacket::AdminLog))
                for (const LogEntry &e : decode<PacketServerLog>(body).entries)
                    texts.append(QString::number(e.type) + QLatin1Char('|') + e.text);
        }
        return texts;
    };
    // Merged with the server's lines in time order.
    const QStringList mine = lines(*asking);
    const int io = mine.indexOf(QStringLiteral("5|snd: <bus> 2 bytes (a202)"));
    QVERIFY(io >= 0);
    QVERIFY(mine.indexOf(QStringLiteral("0|before the line")) < io);
    QVERIFY(io < mine.indexOf(last));
    const QStringList theirs = lines(*other);
    QVERIFY(theirs.contains(last));
    QVERIFY(theirs.filter(QStringLiteral("snd:")).isEmpty());
}

void tst_Admission::logHistoryBound()
{
    core()->logs.maxLogSize = 1024;
    {
        auto first = administrator();  // its ticks show when the lines are history
        QVERIFY(first);
        for (int i = 0; i < 40; ++i)
            core()->log(QStringLiteral("line %1 ").arg(i, 2, 10, QLatin1Char('0'))
                            + QString(90, QLatin1Char('x')),
                        TQServer::LogInfo);
        QVERIFY(ticks(*first, 2));
    }
    auto admin = administrator();
    QVERIFY(admin);
    QByteArray body;
    QCOMPARE(admin->next(&body), packetId(AdminPacket::AdminLog));
    const QVector<LogEntry> history = decode<PacketServerLog>(body).entries;
    int size = 0;
    for (const LogEntry &e : history)
        size += e.text.size();
    QVERIFY(size <= 1024);
    QVERIFY(size > 1024 - 100);
    // The oldest went first.
    QStringList texts;
    for (const LogEntry &e : history)
        texts.append(e.text.left(7));
    QVERIFY(texts.contains(QStringLiteral("line 39")));
    QVERIFY(!texts.contains(QStringLiteral("line 00")));
}

QTEST_MAIN(tst_Admission)
#include "tst_admission.moc"
