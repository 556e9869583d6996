// Whom a panel trusts, with the real programs in a private network
// namespace: the relay (tql_relay), the automation server (TQL_Server),
// registered there under its cloud name, and the real panel program
// (TQL_Panor, under Xvfb) with the project's access key stored.
//
// - The relay restarts (a crash, or a stop by a service manager) while a
//   peer registers the live server's name in a loop: the server keeps its
//   name and the panel, through the relay, reaches the real server.
// - A rogue server that speaks the stream's built-in key answers at the
//   server's stored address, or under its name at a relay that lost its
//   names: the panel sends no stored key, and says why, naming the server.
//   The real server is admitted over both roads before and after.
// - A name that another key holds at the relay: the server's log says so
//   once, however often it tries again.

#include <common/counterproject.h>
#include <common/fakeserver.h>
#include <common/netnsrig.h>
#include <common/realpanel.h>
#include <common/relayprocess.h>
#include <common/relaysquatter.h>
#include <common/serverrig.h>
#include <common/xscreen.h>

#include <neb/nbcrypt.h>
#include <shared/tqidentity.h>
#include <shared/tqknownservers.h>
#include <shared/tqprotocol.h>

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const char Project[] = "Trust";
const char Key[] = "trust-key";

}  // namespace

class tst_ServerTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void relayRestartWithSquatter_data();
    void relayRestartWithSquatter();
    void rogueServer_data();
    void rogueServer();
    void nameHeldByAnotherKey();

private:
    QString tcpAddress() const { return QStringLiteral("127.0.0.1:%1").arg(TQNetworkTypes::DefaultTcpPort); }
    QString relayAddress() const { return m_relay.address() + QLatin1Char('@') + m_cloudName; }
    // The real server runs and holds its name at the relay.
    bool ensureServer(QString *error);
    // Lines of the current server's output from `from` on that hold text.
    QStringList serverLines(int from, const QString &text) const;
    // The real panel with the stored key shows the server's form and ends
    // with status 0.
    bool panelAdmitted(const QString &address, QString *error);
    // The relay starts again at its port with an empty state file.
    bool relayForgets(QString *error);

    std::unique_ptr<ServerRig> m_rig;
    RelayProcess m_relay;
    QString m_package;
    QString m_cloudName;
    QString m_fingerprint;
};

void tst_ServerTrust::initTestCase()
{
    if (!XScreen::available())
        QSKIP("needs Xvfb and xwd (x11-apps)");
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // The panels' stores of keys and identities are read here too.
    QVERIFY(m_rig->home().apply());
    QVERIFY2(m_relay.start(), qPrintable(m_relay.error()));
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("cloud_enabled"), true);
    data.projectProperties.addProperty(QStringLiteral("cloud_address"), m_relay.address());
    m_package = m_rig->path(QStringLiteral("trust.baf"));
    QVERIFY(CounterProject::make(m_package, m_rig->path(QStringLiteral("project")), QLatin1String(Project),
                                 QLatin1String(Key), {}, {}, CounterProject::countingScript(), data));
    QString error;
    QVERIFY2(ensureServer(&error), qPrintable(error));
    const QRegularExpressionMatch identity =
        QRegularExpression(QStringLiteral("Server identity ([0-9a-f-]{19})"))
            .match(QString::fromUtf8(m_rig->serverOutput(true)));
    QVERIFY(identity.hasMatch());
    m_fingerprint = identity.captured(1);

    // The first admission over each road: the panel keeps the identity.
    for (const QString &address : {tcpAddress(), relayAddress()}) {
        QVERIFY2(panelAdmitted(address, &error), qPrintable(error));
        QCOMPARE(TQIdentity::fingerprint(TQKnownServers().identity(QLatin1String(Project), address)),
                 m_fingerprint);
    }
}

void tst_ServerTrust::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM with status 0");
}

bool tst_ServerTrust::ensureServer(QString *error)
{
    if (!m_rig->serverRunning()) {
        if (!m_rig->startServer(m_package, error))
            return false;
    }
    const bool registered =
        waitUntil([&] { return m_rig->serverOutput(true).contains("registered at the relay"); }, 20000);
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("Cloud name (\\S+) registered at the relay"))
            .match(QString::fromUtf8(m_rig->serverOutput(true)));
    if (!registered || !name.hasMatch()) {
        *error = QStringLiteral("the server did not register at the relay:\n")
                 + QString::fromUtf8(m_rig->serverOutput(true).right(3000));
        return false;
    }
    m_cloudName = name.captured(1);
    return true;
}

QStringList tst_ServerTrust::serverLines(int from, const QString &text) const
{
    return QString::fromUtf8(m_rig->serverOutput(true).mid(from)).split(QLatin1Char('\n')).filter(text);
}

bool tst_ServerTrust::panelAdmitted(const QString &address, QString *error)
{
    RealPanel panel;
    if (!panel.start(*m_rig, QLatin1String(Project), QLatin1String(Key), address, error))
        return false;
    if (!panel.waitForForm(60000)) {
        *error = QStringLiteral("no form from %1; panel output:\n%2")
                     .arg(address, QString::fromLocal8Bit(panel.output().right(3000)));
        return false;
    }
    if (panel.output().contains("refuseServer")) {
        *error =
            QStringLiteral("the panel refused the real server: ") + QString::fromLocal8Bit(panel.output());
        return false;
    }
    if (!panel.stop()) {
        *error = QStringLiteral("the panel did not end with status 0 on SIGTERM");
        return false;
    }
    return true;
}

bool tst_ServerTrust::relayForgets(QString *error)
{
    QFile::remove(m_relay.stateFile());
    if (!m_relay.restart()) {
        *error = m_relay.error();
        return false;
    }
    return true;
}

void tst_ServerTrust::relayRestartWithSquatter_data()
{
    QTest::addColumn<QString>("squatter");  // empty: none; "register": without proof; "claim": its own key
    QTest::addColumn<bool>("crash");        // SIGKILL, else SIGTERM
    QTest::newRow("no squatter, the relay crashes") << QString() << true;
    QTest::newRow("registering without proof, the relay crashes") << "register" << true;
    QTest::newRow("claiming with its own key, the relay crashes") << "claim" << true;
    QTest::newRow("registering without proof, the relay is stopped") << "register" << false;
    QTest::newRow("claiming with its own key, the relay is stopped") << "claim" << false;
}

void tst_ServerTrust::relayRestartWithSquatter()
{
    QFETCH(QString, squatter);
    QFETCH(bool, crash);
    QString error;
    QVERIFY2(ensureServer(&error), qPrintable(error));
    const int from = m_rig->serverOutput(true).size();
    std::unique_ptr<RelaySquatter> peer;
    if (!squatter.isEmpty()) {
        peer = std::make_unique<RelaySquatter>(m_relay.port(), m_cloudName.toUtf8(),
                                               squatter == QLatin1String("claim")
                                                   ? NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize)
                                                   : QByteArray());
        peer->start(60000);
        QVERIFY(waitUntil([&] { return peer->answered() > 10; }, 10000));
    }
    QVERIFY2(m_relay.restart(crash), qPrintable(m_relay.error()));
    // The server is back under its name (it tries every second).
    QVERIFY2(
        waitUntil([&] { return !serverLines(from, QStringLiteral("registered at the relay")).isEmpty(); },
                  15000),
        qPrintable(QString::fromUtf8(m_rig->serverOutput(true).mid(from))));
    QVERIFY2(panelAdmitted(relayAddress(), &error), qPrintable(error));
    // Written when the panel's key was taken, in a burst of sessions; the
    // server's window writes its log on its own tick.
    QVERIFY2(waitUntil([&] { return !serverLines(from, QStringLiteral("(Cloud)")).isEmpty(); }, 10000),
             qPrintable(QString::fromUtf8(m_rig->serverOutput(true).mid(from)).right(4000)));
    if (peer) {
        peer->stop();
        // Never given the name, before the restart, during it or after.
        QCOMPARE(peer->takes(), 0);
        QVERIFY(peer->answered() > 10);
        QCOMPARE(peer->statuses().keys(), QList<int>{DOVozuzProtocol::NameHeld});
    }
    QVERIFY(serverLines(from, QStringLiteral("refused by the relay")).isEmpty());
}

void tst_ServerTrust::rogueServer_data()
{
    QTest::addColumn<bool>("throughRelay");
    QTest::addColumn<bool>("rogueIdentity");  // an identity of its own, else none (as an older server)
    QTest::addColumn<QString>("why");
    QTest::newRow("at the stored address, an identity of its own")
        << false << true << "is not the server known";
    QTest::newRow("at the stored address, no identity") << false << false << "does not prove its identity";
    QTest::newRow("under the name at a relay that lost its names, an identity of its own")
        << true << true << "is not the server known";
    QTest::newRow("under the name at a relay that lost its names, no identity")
        << true << false << "does not prove its identity";
    // The real server, over both roads, is admitted as before.
    QTest::newRow("the real server") << false << false << QString();
}

void tst_ServerTrust::rogueServer()
{
    QFETCH(bool, throughRelay);
    QFETCH(bool, rogueIdentity);
    QFETCH(QString, why);
    QString error;
    if (why.isEmpty()) {
        QVERIFY2(ensureServer(&error), qPrintable(error));
        for (const QString &address : {tcpAddress(), relayAddress()})
            QVERIFY2(panelAdmitted(address, &error), qPrintable(error));
        return;
    }
    // The real server is gone: its address and its name are free.
    QVERIFY(m_rig->stopServer());
    FakeServer rogue;
    rogue.setProjectName(QLatin1String(Project));
    if (!rogueIdentity)
        rogue.setIdentity(QByteArray());
    const QString address = throughRelay ? relayAddress() : tcpAddress();
    if (throughRelay) {
        QVERIFY2(relayForgets(&error), qPrintable(error));
        rogue.registerAt(m_relay.address(), m_cloudName, rogueIdentity);
        QVERIFY(waitUntil([&] { return rogue.registered(); }, 10000));
    } else {
        QVERIFY(rogue.listen(TQNetworkTypes::DefaultTcpPort));
    }

    RealPanel panel;
    QVERIFY2(panel.start(*m_rig, QLatin1String(Project), QLatin1String(Key), address, &error),
             qPrintable(error));
    const QByteArray refused =
        "[RemoteClient::refuseServer] Error: Server \"" + QByteArray(Project) + "\" at " + address.toUtf8();
    QVERIFY2(panel.waitForOutput(refused, 30000), panel.output().right(3000).constData());
    QVERIFY2(panel.output().contains(why.toUtf8()), panel.output().right(3000).constData());
    const QByteArray out = panel.output();
    qInfo().noquote() << out.mid(out.indexOf(refused),
                                 out.indexOf('\n', out.indexOf(refused)) - out.indexOf(refused));
    QVERIFY(panel.output().contains("Nothing secret is sent") || panel.output().contains("nothing secret"));
    // Asked, and told nothing: no key went, stored or typed.
    QVERIFY(rogue.receivedCount(TQProtocol::DataPacket::IdentityRequest) >= 1);
    QCOMPARE(rogue.receivedCount(TQProtocol::DataPacket::AccessKey), 0);
    QVERIFY(!panel.output().contains("recv ui") && !panel.output().contains("restore ui"));
    // What the panel knows of the real server stays.
    QCOMPARE(TQIdentity::fingerprint(TQKnownServers().identity(QLatin1String(Project), address)),
             m_fingerprint);
    QVERIFY(panel.stop());
    if (throughRelay) {
        // The rogue's claim bound the name at this relay: it forgets again
        // for the real server.
        rogue.closeConnections();
        rogue.unregister();
        QVERIFY2(relayForgets(&error), qPrintable(error));
    }
}

// A name that another key claimed first (a relay that lost its state and a
// squatter that came before the server): the server says so once.
void tst_ServerTrust::nameHeldByAnotherKey()
{
    QVERIFY(m_rig->stopServer());
    QString error;
    QVERIFY2(relayForgets(&error), qPrintable(error));
    {
        RelaySquatter peer(m_relay.port(), m_cloudName.toUtf8(),
                           NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize));
        peer.start(5000);
        QVERIFY(waitUntil([&] { return peer.takes() == 1; }, 10000));
    }
    QVERIFY2(m_rig->startServer(m_package, &error), qPrintable(error));
    // Several attempts (one a second), one line.
    QVERIFY(m_relay.waitForOutput("is held by another key", 10000));
    QVERIFY(waitUntil([&] { return m_relay.output().count("is held by another key") >= 4; }, 15000));
    const QStringList lines = serverLines(0, QStringLiteral("refused by the relay"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        lines.first().contains(QStringLiteral("Cloud name %1 refused by the relay %2: the name is held by "
                                              "another server's key")
                                   .arg(m_cloudName, m_relay.address())),
        qPrintable(lines.first()));
    QVERIFY(serverLines(0, QStringLiteral("registered at the relay")).isEmpty());
    // Freed by the relay's operator: the server has its name again.
    QVERIFY(m_rig->stopServer());
    QVERIFY2(relayForgets(&error), qPrintable(error));
    QVERIFY2(ensureServer(&error), qPrintable(error));
}

TQL_NETNS_TEST_MAIN(tst_ServerTrust)
#include "tst_servertrust.moc"
