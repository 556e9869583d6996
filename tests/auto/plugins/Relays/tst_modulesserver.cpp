// Modules of the three RS-485 families on one line behind the real
// automation server: TQL_Server (in a private network namespace) loads the
// three module libraries from its TQ_Plugins folder and runs a package
// whose server data holds a relay module (address 5), a dry-contact module
// (address 9, groups hall and door) and a room sensor (address 7) as the
// generator writes them, their device one end of a pty pair with the
// module simulator at the other.
//
// The script's relays.on(3) and relays.get(3) reach the line byte for byte
// and the state answer raises state with the relay and its value; a group
// event of the hall group raises pressed of the hall only; the room
// sensor's status answer raises its state with the temperature -24.6.

#include <common/counterproject.h>
#include <common/moduleobjects.h>
#include <common/modulesimulator.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <neb/nbiodevice.h>

#include <QtTest>

#include <memory>

namespace {

const QByteArray Script = "function server_started() {\n"
                          "    relays.on(3);\n"
                          "    relays.get(3);\n"
                          "    vemla.get();\n"
                          "}\n"
                          "function on_relays_state(id, value) {\n"
                          "    console.log(\"relay state \" + id + \" \" + value);\n"
                          "}\n"
                          "function on_relays_pump_state(value) {\n"
                          "    console.log(\"pump state \" + value);\n"
                          "}\n"
                          "function on_contacts_hall_pressed() {\n"
                          "    console.log(\"hall pressed\");\n"
                          "}\n"
                          "function on_contacts_door_pressed() {\n"
                          "    console.log(\"door pressed\");\n"
                          "}\n"
                          "function on_contacts_pressed(id) {\n"
                          "    console.log(\"module pressed \" + id);\n"
                          "}\n"
                          "function on_vemla_state(status, H, T, CO2, L) {\n"
                          "    console.log(\"room T \" + T + \" H \" + H + \" CO2 \" + CO2);\n"
                          "}\n";

}  // namespace

class tst_ModulesServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void relayCommandsReachTheLine();
    void relayStateAnswerRaisesState();
    void groupEventRaisesItsGroupOnly();
    void roomSensorStatusRaisesState();

private:
    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    ModuleSimulator m_simulator;
    int m_contacts = -1;
};

void tst_ModulesServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // The server's device is named by a link to its pty, as a serial
    // adapter's stable name would be.
    const QString link = m_rig->path(QStringLiteral("ttyRS485"));
    if (!m_pty.start(link, m_rig->path(QStringLiteral("ttyModules"))))
        QSKIP(qPrintable(m_pty.error()));
    ModuleSimulator::Module relays;
    relays.family = ModuleSimulator::Relays;
    relays.address = 5;
    m_simulator.addModule(relays);
    ModuleSimulator::Module contacts;
    contacts.family = ModuleSimulator::Contacts;
    contacts.address = 9;
    m_contacts = m_simulator.addModule(contacts);
    ModuleSimulator::Module sensor;
    sensor.family = ModuleSimulator::RoomSensors;
    sensor.address = 7;
    m_simulator.addModule(sensor);
    QString error;
    QVERIFY2(m_simulator.open(m_pty.second(), 9600, &error), qPrintable(error));

    const QString path =
        NBIODevice::normalizeFullPath(QStringLiteral("ser://") + link + QStringLiteral(":9600:8:N:1"));
    using namespace ModuleObjects;
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("relays"),
                        generated(ModuleObjects::relays({"lamp", "fan", "heater", "pump"}), "RelaysDesigner",
                                  path, 5, "relays"));
    data.root.addObject(QStringLiteral("contacts"),
                        generated(ModuleObjects::contacts({{2, "hall", true}, {4, "door", true}}),
                                  "TavikDesigner", path, 9, "contacts"));
    data.root.addObject(QStringLiteral("vemla"), generated(roomSensor(7), "VemlaPacket", path, 7, "vemla"));
    const QString package = m_rig->path(QStringLiteral("modules.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("Modules"),
                                 QStringLiteral("k"), {}, {qMakePair(QStringLiteral("bus"), path)}, Script,
                                 data));
    if (!m_rig->startServer(package, &error))
        QFAIL(qPrintable(error));
}

void tst_ModulesServer::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    m_simulator.close();
}

void tst_ModulesServer::relayCommandsReachTheLine()
{
    const QByteArray on = QByteArray::fromHex("e0a0052003010000ef");
    const QByteArray get = QByteArray::fromHex("e0a0051703000000ef");
    QVERIFY2(m_simulator.waitForFrame(get, 10000), m_rig->serverOutput().right(3000).constData());
    const QVector<QByteArray> frames = m_simulator.frames();
    QVERIFY(frames.indexOf(on) >= 0 && frames.indexOf(on) < frames.indexOf(get));
    QVERIFY(m_simulator.module(0).relays[3]);
}

void tst_ModulesServer::relayStateAnswerRaisesState()
{
    QVERIFY2(m_rig->waitServerOutput("relay state 3 1"), m_rig->serverOutput().right(3000).constData());
    QVERIFY(m_rig->waitServerOutput("pump state 1"));
}

void tst_ModulesServer::groupEventRaisesItsGroupOnly()
{
    QVERIFY(m_simulator.groupEvent(m_contacts, 2, 2, 0));
    QVERIFY2(m_rig->waitServerOutput("module pressed 2"), m_rig->serverOutput().right(3000).constData());
    QVERIFY(m_rig->waitServerOutput("hall pressed"));
    // A released event of the door raises no pressed handler.
    QVERIFY(m_simulator.groupEvent(m_contacts, 4, 3, 0));
    QVERIFY(m_simulator.groupEvent(m_contacts, 4, 2, 0));
    QVERIFY(m_rig->waitServerOutput("door pressed"));
    QCOMPARE(m_rig->serverOutput().count("hall pressed"), 1);
    QCOMPARE(m_rig->serverOutput().count("module pressed"), 2);
}

void tst_ModulesServer::roomSensorStatusRaisesState()
{
    QVERIFY(m_simulator.waitForFrame(QByteArray::fromHex("205e071000000000ef"), 10000));
    QVERIFY2(m_rig->waitServerOutput("room T -24.6 H 45 CO2 800"),
             m_rig->serverOutput().right(3000).constData());
}

TQL_NETNS_TEST_MAIN(tst_ModulesServer)
#include "tst_modulesserver.moc"
