#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/scratchhome.h>
#include <common/testprocess.h>
#include <shared/tqprotocol.h>

#include <QTest>

using namespace TQProtocol;

// The TQL_Panor program itself, started with an address.
class tst_PanorProgram : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    void start(TestProcess &process, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(env.path());
        QVERIFY2(process.startAndWait(TestProcess::binary(QStringLiteral("TQL_Panor")), arguments),
                 qPrintable(process.errorString()));
    }
    // The panel connection of one start: the last connection in role 1.
    static int lastPanel(const FakePanelServer &server)
    {
        int found = -1;
        for (int i = 0; i < server.connectionCount(); ++i) {
            if (server.roleOf(i) == TQServer::RoleGui)
                found = i;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());  // the child inherits the locations
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // The first start fetches form and resources, the second takes them
    // from its cache.
    void addressAndCache()
    {
        FakePanelServer server;
        server.form = panelForm();
        server.resources = panelResources();
        server.accessKey.clear();
        server.loadForm();
        QVERIFY(server.listen());

        TestProcess first;
        start(first, {"--address", server.address()});
        QTRY_VERIFY_WITH_TIMEOUT(lastPanel(server) >= 0 && server.isReady(lastPanel(server)), 20000);
        QCOMPARE(server.identOf(lastPanel(server)).hashes.formHash, 0u);
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        first.stop();

        TestProcess second;
        start(second, {"-a", server.address(), "--fullscreen", "--no-cursor"});
        QTRY_VERIFY_WITH_TIMEOUT(lastPanel(server) > 0 && server.isReady(lastPanel(server)), 20000);
        const PacketIdentification ident = server.identOf(lastPanel(server));
        QCOMPARE(ident.hashes.formHash, NBByteArray::hash(server.form));
        QCOMPARE(ident.hashes.resourcesHash, NBByteArray::hash(server.resources));
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedForm), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedResources), 1);
        second.stop();
    }

    void emptyAddressConnectsNowhere()
    {
        FakePanelServer server;
        QVERIFY(server.listen());
        TestProcess process;
        start(process, {"--address", ""});
        QTest::qWait(1500);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(server.connectionCount(), 0);
        process.stop();
    }
};

QTEST_MAIN(tst_PanorProgram)
#include "tst_panorprogram.moc"
