#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/panortestenv.h>
#include <shared/tqprotocol.h>

#include <QProcess>
#include <QTest>

using namespace TQProtocol;

// The TQL_Panor program itself, started with an address.
class tst_PanorProgram : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PanorTestEnv> env;

    static QString program()
    {
        return qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/bin/TQL_Panor");
    }

    void start(QProcess &process, const QStringList &arguments)
    {
        process.setProgram(program());
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(env->path());
        process.start();
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
    }
    static void end(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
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
        env = std::make_unique<PanorTestEnv>();  // the child inherits the locations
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

        QProcess first;
        start(first, {"--address", server.address()});
        QTRY_VERIFY_WITH_TIMEOUT(lastPanel(server) >= 0 && server.isReady(lastPanel(server)), 20000);
        QCOMPARE(server.identOf(lastPanel(server)).hashes.formHash, 0u);
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        end(first);

        QProcess second;
        start(second, {"-a", server.address(), "--fullscreen", "--no-cursor"});
        QTRY_VERIFY_WITH_TIMEOUT(lastPanel(server) > 0 && server.isReady(lastPanel(server)), 20000);
        const PacketIdentification ident = server.identOf(lastPanel(server));
        QCOMPARE(ident.hashes.formHash, NBByteArray::hash(server.form));
        QCOMPARE(ident.hashes.resourcesHash, NBByteArray::hash(server.resources));
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedForm), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedResources), 1);
        end(second);
    }

    void emptyAddressConnectsNowhere()
    {
        FakePanelServer server;
        QVERIFY(server.listen());
        QProcess process;
        start(process, {"--address", ""});
        QTest::qWait(1500);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(server.connectionCount(), 0);
        end(process);
    }
};

QTEST_MAIN(tst_PanorProgram)
#include "tst_panorprogram.moc"
