// The DALI plug-in in the real automation server, end to end: TQL_Server
// (in a private network namespace) loads libtql_dali from its TQ_Plugins
// folder and runs a package whose server data holds a DALI block's objects
// as the generator writes them, its device one end of a pty pair with the
// DALI gateway simulator at the other.
//
// The script's dali.Hall.set(50) reaches the line as one gateway frame,
// byte for byte; a gateway frame from the block's gateway raises the event
// that the DALI packet plug-in codes on the block object, whose handler
// logs a line; a frame from another gateway raises nothing.

#include <Dali/daliconstants.h>
#include <Dali/dalipluginblock.h>
#include <common/counterproject.h>
#include <common/dalidocument.h>
#include <common/dalisimulator.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <kel/blockitem.h>
#include <neb/nbiodevice.h>
#include <shared/tqpluginbase.h>

#include <QtTest>

#include <memory>

namespace {

const QByteArray Script = "var answers = 0;\n"
                          "function server_started() {\n"
                          "    dali.Hall.set(50);\n"
                          "}\n"
                          "function on_dali_answer() {\n"
                          "    answers++;\n"
                          "    console.log(\"dali answer \" + answers);\n"
                          "}\n";

// The DALI block's top-level object as the generator writes it into server
// data: the block plug-in's objects with the device type's event "answer",
// directions exchanged, every entry coded by the DALI packet plug-in on the
// block's device, the block's properties and the block plug-in's id.
TQL::Object daliBlockObject(const QString &devicePath)
{
    DaliDocument::Ballast hall;
    hall.id = 7;
    hall.address = 3;
    hall.name = QStringLiteral("Hall");
    BlockItem item;
    item.addProperty(QLatin1String(Dali::ConfigurationProperty), DaliDocument::write({hall}));
    DALIPluginBlock plugin;
    TQL::Object object = plugin.createObject(&item);
    object.addEvent(QStringLiteral("answer"), TQL::Command());
    object.swapIOFlags();
    const QVector<TQL::PluginCommand> coded{TQL::PluginCommand{
        {}, TQPluginBase::makeId(QLatin1String(Dali::PluginName), TQPluginBase::Packet), nullptr}};
    for (TQL::PacketFlag flag : {TQL::Input, TQL::Output}) {
        object.applyPluginCommands(coded, flag);
        object.applyPathes(NBStringList{NBString(devicePath)}, flag);
    }
    object.addProperty(QStringLiteral("id"), 1);
    object.addProperty(QStringLiteral("name"), QStringLiteral("dali"));
    object.pluginId = plugin.id();
    return object;
}

}  // namespace

class tst_DALIServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scriptCommandReachesTheLine();
    void answersOfTheBlocksGatewayRunTheHandler();

private:
    int handlerLines();

    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    DaliSimulator m_simulator{1};
};

void tst_DALIServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    QString error;
    QVERIFY2(m_simulator.open(m_pty.second(), 9600, &error), qPrintable(error));

    const QString path = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                                       + QStringLiteral(":9600:8:N:1"));
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("dali"), daliBlockObject(path));
    const QString package = m_rig->path(QStringLiteral("dali.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("DALI"),
                                 QStringLiteral("k"), {}, {qMakePair(QStringLiteral("dali_bus"), path)},
                                 Script, data));
    if (!m_rig->startServer(package, &error))
        QFAIL(qPrintable(error));
}

void tst_DALIServer::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    m_simulator.close();
}

int tst_DALIServer::handlerLines()
{
    return m_rig->serverOutput().count("dali answer ");
}

void tst_DALIServer::scriptCommandReachesTheLine()
{
    const QByteArray frame = QByteArray::fromHex("da710112067fef");
    QVERIFY2(m_simulator.waitForFrame(frame, 10000), m_rig->serverOutput().right(3000).constData());
    // Nothing but that frame came down the line.
    QCOMPARE(m_simulator.frames(), QVector<QByteArray>{frame});
}

void tst_DALIServer::answersOfTheBlocksGatewayRunTheHandler()
{
    const QByteArray own = QByteArray::fromHex("da710113 0bffef");
    const QByteArray other = QByteArray::fromHex("da710213 0bffef");
    QVERIFY(m_simulator.sendUnasked(own));
    QVERIFY2(m_rig->waitServerOutput("dali answer 1"), m_rig->serverOutput().right(3000).constData());

    // Another gateway's frame, then the block's again: only the latter runs
    // the handler (each frame is taken off the line as it completes).
    QVERIFY(m_simulator.sendUnasked(other + own));
    QVERIFY2(m_rig->waitServerOutput("dali answer 2"), m_rig->serverOutput().right(3000).constData());
    QCOMPARE(handlerLines(), 2);
}

TQL_NETNS_TEST_MAIN(tst_DALIServer)
#include "tst_daliserver.moc"
