// Client sessions fed to a server core packet by packet, as the session's
// stream hands them over (packetsession.h, the way the server's fuzz harness
// feeds them): what a peer's packets may leave in the server.

#include <common/packetsession.h>
#include <common/scratchhome.h>
#include <neb/nbbinarystream.h>
#include <neb/nbbroadcast.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqstreamtcp.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TQProtocol;

namespace {

const QString Key = QStringLiteral("open sesame");
const QString Password = QStringLiteral("admin pass");

QByteArray identification(int role, const QString &field, const QString &text)
{
    PacketIdentification ident =
        PacketIdentification::makeLocal(role, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    if (field == QLatin1String("hostname"))
        ident.hostname = NBString(text);
    else if (field == QLatin1String("arch"))
        ident.arch = NBString(text);
    else
        ident.osVersion = NBString(text);
    NBBinaryStream<> s;
    s << ident;
    return TQNetworkTypes::makeHeader(DataPacket::Identification) + s.data();
}

}  // namespace

class tst_ServerPackets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void identificationTextsBounded_data();
    void identificationTextsBounded();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    std::unique_ptr<ServerCore> m_core;
};

void tst_ServerPackets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    QDir::setCurrent(m_dir.path());  // the variables store lands here
    m_core = PacketSession::pressCore(m_dir.path(), Key, Password, QStringLiteral("counter"),
                                      QStringLiteral("file:///dev/null"));
    QVERIFY(m_core);
}

void tst_ServerPackets::cleanupTestCase()
{
    m_core.reset();
}

void tst_ServerPackets::identificationTextsBounded_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("role");
    // Administrators get every client's texts each second: a peer that
    // needs no key must not be able to make that megabytes.
    for (const char *field : {"hostname", "arch", "osVersion"}) {
        QTest::addRow("%s of a panel", field) << QString::fromLatin1(field) << int(TQServer::RoleGui);
        QTest::addRow("%s of an unknown role", field) << QString::fromLatin1(field) << 77;
    }
}

void tst_ServerPackets::identificationTextsBounded()
{
    QFETCH(QString, field);
    QFETCH(int, role);
    const QString huge = QStringLiteral("host-") + QString(200000, QLatin1Char('x'));
    bool seen = false;
    PacketSession::run(*m_core,
                       {identification(role, field, huge), TQNetworkTypes::makeHeader(DataPacket::KeepAlive)},
                       [&](ServerClient &session) {
                           seen = true;
                           const ServerClientInfo info = session.info;
                           const QString kept = field == QLatin1String("hostname") ? info.hostname
                                                : field == QLatin1String("arch")   ? info.arch
                                                                                   : info.osVersion;
                           QCOMPARE(kept, huge.left(255));
                           QCOMPARE(info.role, role);
                           // The session was admitted all the same.
                           QVERIFY(session.stream->strict.load());
                       });
    QVERIFY(seen);
    QCOMPARE(m_core->clientCount(), 0);
}

QTEST_MAIN(tst_ServerPackets)
#include "tst_serverpackets.moc"
