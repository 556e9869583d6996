#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <shared/tqprotocol.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace TQProtocol;

// A critical failure ends the program with a non-zero code. Each such end
// stops every event loop of the process for good, so this file holds one.
class tst_PanorExit : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    // A server that names no version cannot be talked to at all.
    void serverWithoutVersionEndsTheProgram()
    {
        FakePanelServer server;
        server.version.clear();
        QVERIFY(server.listen());
        Panel panel;
        BoxAnswerer boxes;
        QSignalSpy status(&panel.client, &RemoteClient::statusChanged);
        QEventLoop loop;
        QTimer::singleShot(0, [&] { panel.client.connect(server.address()); });
        QTimer::singleShot(15000, &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 1);
        QCOMPARE(boxes.texts, QStringList{"Too old server (\"\")!"});
        QCOMPARE(status.last().at(0).toString(), QString("Server error"));
        QVERIFY(server.receivedWithId(DataPacket::AccessKey).isEmpty());
    }
};

QTEST_MAIN(tst_PanorExit)
#include "tst_panorexit.moc"
