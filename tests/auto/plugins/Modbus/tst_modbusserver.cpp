// A Modbus RTU device behind the real automation server: TQL_Server (in a
// private network namespace) loads libtql_modbus from its TQ_Plugins folder
// and runs a package whose server data holds a Modbus device (slave 1) with
// a read of holding register 0 and its event, as the generator writes
// them, on one end of a pty pair with the slave simulator at the other.
//
// The script's read reaches the slave as the plug-in builds it, and the
// slave's reply raises the event with the register's value, 384; a read of
// a register the slave refuses raises nothing.

#include <common/counterproject.h>
#include <common/modbusslave.h>
#include <common/moduleobjects.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <neb/nbiodevice.h>

#include <QtTest>

#include <memory>

namespace {

const QByteArray Script = "function server_started() {\n"
                          "    meter.read();\n"
                          "}\n"
                          "function on_meter_value(value) {\n"
                          "    console.log(\"register \" + value);\n"
                          "    broken.read();\n"
                          "}\n"
                          "function on_broken_value(value) {\n"
                          "    console.log(\"broken \" + value);\n"
                          "}\n";

}  // namespace

class tst_ModbusServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readRaisesTheEvent();
    void refusedReadRaisesNothing();

private:
    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    ModbusSlave m_slave{1};
};

void tst_ModbusServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    m_slave.setHolding(0, 384);
    m_slave.failAt(40);
    QString error;
    QVERIFY2(m_slave.open(m_pty.second(), 9600, &error), qPrintable(error));

    const QString path = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                                       + QStringLiteral(":9600:8:N:1"));
    TQL::ServerData data;
    data.root.addObject(
        QStringLiteral("meter"),
        ModuleObjects::generated(ModuleObjects::modbusReader(3, 0, 1), "Modbus RTU", path, 1, "meter"));
    data.root.addObject(
        QStringLiteral("broken"),
        ModuleObjects::generated(ModuleObjects::modbusReader(3, 40, 1), "Modbus RTU", path, 1, "broken"));
    const QString package = m_rig->path(QStringLiteral("modbus.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("Modbus"),
                                 QStringLiteral("k"), {}, {qMakePair(QStringLiteral("bus"), path)}, Script,
                                 data));
    if (!m_rig->startServer(package, &error))
        QFAIL(qPrintable(error));
}

void tst_ModbusServer::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    m_slave.close();
}

void tst_ModbusServer::readRaisesTheEvent()
{
    QVERIFY2(m_slave.waitForFrame(QByteArray::fromHex("01030000000184 0a"), 10000),
             m_rig->serverOutput().right(3000).constData());
    QVERIFY2(m_rig->waitServerOutput("register 384"), m_rig->serverOutput().right(3000).constData());
}

void tst_ModbusServer::refusedReadRaisesNothing()
{
    // The slave answers the read at 40 with exception 04.
    QVERIFY(m_slave.waitForFrame(ModbusSlave::exception(1, 3, 4), 10000, false));
    QVERIFY(m_rig->waitServerOutput("[Modbus RTU] receive error code 83"));
    QVERIFY(!m_rig->serverOutput().contains("broken "));
}

TQL_NETNS_TEST_MAIN(tst_ModbusServer)
#include "tst_modbusserver.moc"
