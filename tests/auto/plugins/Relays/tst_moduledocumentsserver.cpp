// Blocks made from documents the commissioning windows saved, on the real
// automation server: each window saves its document, the family's block
// plug-in builds the block's objects from it (createObject, as the system
// designer does for the block's "__configuration__"), the generator's steps
// make them server data (plug-in commands, device path, directions), and
// TQL_Server (in a private network namespace) runs the package with the
// three module libraries in its TQ_Plugins folder, the line one end of a
// pty pair with the module simulator at the other.
//
// The script switches the relay group "all" on: the group frame reaches
// the line and the mirror sets lamp and pump on at once; the module's state
// answer for relay 1 then sets pump's value to what the module reports. The
// door group's state answer sets door's value; the set temperature goes out
// byte for byte.

#include <Relays/relaysdesigner.h>
#include <Relays/relayspluginblock.h>
#include <Tavik/tavikdesigner.h>
#include <Tavik/tavikpluginblock.h>
#include <Vemla/vemladesigner.h>
#include <Vemla/vemlapluginblock.h>
#include <common/counterproject.h>
#include <common/moduledocuments.h>
#include <common/moduleobjects.h>
#include <common/modulesimulator.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <kel/blockitem.h>
#include <neb/nbiodevice.h>

#include <QtTest>

#include <memory>

namespace {

const QByteArray Script =
    "function server_started() {\n"
    "    relays.all.on();\n"
    "    console.log(\"after on lamp \" + relays.lamp.value + \" pump \" + relays.pump.value\n"
    "                + \" spare \" + typeof relays.spare);\n"
    "    relays.pump.get();\n"
    "    contacts.door.get();\n"
    "    vemla.ref_T.set(21.5);\n"
    "    vemla.get();\n"
    "}\n"
    "function on_vemla_state(status, H, T, CO2, L) {\n"
    "    console.log(\"later pump \" + relays.pump.value + \" door \" + contacts.door.value\n"
    "                + \" bell \" + contacts.bell.value + \" ref_T \" + vemla.ref_T.value);\n"
    "}\n";

// The block's objects as the system designer makes them from the document
// a window saved.
TQL::Object blockOf(TQPluginBaseBlock &plugin, TQBlockWidgetBase &window, int id)
{
    BlockItem block;
    block.addProperty(QStringLiteral("id"), id);
    block.addProperty(QStringLiteral("__configuration__"), window.save());
    return plugin.createObject(&block);
}

}  // namespace

class tst_ModuleDocumentsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void groupCommandReachesTheLineAndMirrors();
    void stateAnswersSetTheValues();
    void setTemperatureReachesTheLine();

private:
    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    ModuleSimulator m_simulator;
};

void tst_ModuleDocumentsServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    const QString link = m_rig->path(QStringLiteral("ttyRS485"));
    if (!m_pty.start(link, m_rig->path(QStringLiteral("ttyModules"))))
        QSKIP(qPrintable(m_pty.error()));
    // The relay module's group table is empty: switching group 0 changes
    // no output, so relay 1 reports off.
    ModuleSimulator::Module relays;
    relays.family = ModuleSimulator::Relays;
    relays.address = 5;
    m_simulator.addModule(relays);
    ModuleSimulator::Module contacts;
    contacts.family = ModuleSimulator::Contacts;
    contacts.address = 9;
    contacts.groupStates[2] = 300;
    m_simulator.addModule(contacts);
    ModuleSimulator::Module sensor;
    sensor.family = ModuleSimulator::RoomSensors;
    sensor.address = 3;
    m_simulator.addModule(sensor);
    QString error;
    QVERIFY2(m_simulator.open(m_pty.second(), 9600, &error), qPrintable(error));

    RelaysDesigner relaysWindow;
    relaysWindow.reset();
    relaysWindow.load(ModuleDocuments::lampPumpSpare());
    TavikDesigner contactsWindow;
    contactsWindow.reset();
    const QByteArray pins = QByteArray::fromHex("0300");
    contactsWindow.load(ModuleDocuments::tavik(
        {{2, QStringLiteral("door"), 0, pins, QString()}, {5, QStringLiteral("bell"), 1, pins, QString()}}));
    VemlaDesigner sensorWindow;
    RelaysPluginBlock relaysPlugin;
    TavikPluginBlock contactsPlugin;
    VemlaPluginBlock sensorPlugin;

    const QString path =
        NBIODevice::normalizeFullPath(QStringLiteral("ser://") + link + QStringLiteral(":9600:8:N:1"));
    using ModuleObjects::generated;
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("relays"),
                        generated(blockOf(relaysPlugin, relaysWindow, 5), "RelaysDesigner", path, 5, "relays",
                                  "RelaysDesigner"));
    data.root.addObject(QStringLiteral("contacts"),
                        generated(blockOf(contactsPlugin, contactsWindow, 9), "TavikDesigner", path, 9,
                                  "contacts", "TavikDesigner"));
    data.root.addObject(QStringLiteral("vemla"), generated(blockOf(sensorPlugin, sensorWindow, 3),
                                                           "VemlaPacket", path, 3, "vemla", "VemlaDesigner"));
    QVERIFY(data.root.children.value("relays").children.contains("all"));
    QVERIFY(data.root.children.value("contacts").children.contains("door"));
    const QString package = m_rig->path(QStringLiteral("modules.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("Modules"),
                                 QStringLiteral("k"), {}, {qMakePair(QStringLiteral("bus"), path)}, Script,
                                 data));
    if (!m_rig->startServer(package, &error))
        QFAIL(qPrintable(error));
}

void tst_ModuleDocumentsServer::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    m_simulator.close();
}

void tst_ModuleDocumentsServer::groupCommandReachesTheLineAndMirrors()
{
    // Group 0 ("all") on, no delay.
    QVERIFY2(m_simulator.waitForFrame(QByteArray::fromHex("e0a0052080010000ef"), 10000),
             m_rig->serverOutput().right(3000).constData());
    // Spare has no type: it is no relay object of the block.
    QVERIFY2(m_rig->waitServerOutput("after on lamp true pump true spare undefined"),
             m_rig->serverOutput().right(3000).constData());
}

void tst_ModuleDocumentsServer::stateAnswersSetTheValues()
{
    // The module reports relay 1 off: the mirror's on goes.
    QVERIFY(m_simulator.waitForFrame(QByteArray::fromHex("e0a0051701000000ef"), 10000));
    QVERIFY(m_simulator.waitForFrame(QByteArray::fromHex("d0c0091b02000000ef"), 10000));
    QVERIFY2(m_rig->waitServerOutput("later pump false door 300 bell 0 ref_T 21.5"),
             m_rig->serverOutput().right(3000).constData());
}

void tst_ModuleDocumentsServer::setTemperatureReachesTheLine()
{
    QVERIFY2(m_simulator.waitForFrame(QByteArray::fromHex("205e031800d70000ef"), 10000),
             m_rig->serverOutput().right(3000).constData());
}

TQL_NETNS_TEST_MAIN(tst_ModuleDocumentsServer)
#include "tst_moduledocumentsserver.moc"
