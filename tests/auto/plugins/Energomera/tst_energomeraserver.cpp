// The meter readout in the real automation server: TQL_Server (in a
// private network namespace) loads libtql_energomera from its TQ_Plugins
// folder and runs a script that opens one end of a pty pair, with the meter
// simulator at the other, and reads the meter through the global
// "Energomera" (one second per answer, as the dialogue has it).
//
// setDevice(<pty>) and get() give one state_received with sum 100.5 and
// "ok" true; the second get() during that cycle gives none; after the port
// moved to a path that does not exist, get() gives zeros and "ok" false.

#include <common/counterproject.h>
#include <common/metersimulator.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>

#include <QtTest>

#include <memory>

class tst_EnergomeraServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readoutThroughTheScript();
    void closedPortGivesZeros();

private:
    std::unique_ptr<ServerRig> m_rig;
    PtyPair m_pty;
    MeterSimulator m_meter;
};

void tst_EnergomeraServer::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    m_meter.setDefaultFixtures();
    QString error;
    QVERIFY2(m_meter.open(m_pty.second(), 9600, &error), qPrintable(error));

    const QByteArray script =
        "var cycles = 0;\n"
        "function report(obj) {\n"
        "    cycles++;\n"
        "    console.log(\"meter \" + cycles + \" sum \" + obj.sum + \" t1 \" + obj.t1 +\n"
        "                \" u2 \" + obj.u2 + \" ok \" + obj.ok);\n"
        "    if (cycles == 1) {\n"
        "        console.log(\"moved \" + Energomera.setDevice(\"/nonexistent/tty\"));\n"
        "        Energomera.get();\n"
        "    }\n"
        "}\n"
        "function server_started() {\n"
        "    Energomera.state_received.connect(report);\n"
        "    console.log(\"opened \" + Energomera.setDevice(\""
        + m_pty.first().toUtf8()
        + "\"));\n"
          "    Energomera.get();\n"
          "    Energomera.get();\n"
          "}\n";
    const QString package = m_rig->path(QStringLiteral("meter.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("Meter"),
                                 QStringLiteral("k"), {}, {}, script));
    if (!m_rig->startServer(package, &error))
        QFAIL(qPrintable(error));
}

void tst_EnergomeraServer::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
    m_meter.close();
}

void tst_EnergomeraServer::readoutThroughTheScript()
{
    QVERIFY2(m_rig->waitServerOutput("opened true"), m_rig->serverOutput().right(3000).constData());
    QVERIFY2(m_rig->waitServerOutput("meter 1 sum 100.5 t1 40.3 u2 231 ok true", 20000),
             m_rig->serverOutput().right(3000).constData());
    // One dialogue for the two gets.
    QCOMPARE(m_meter.frames().size(), 7);
}

void tst_EnergomeraServer::closedPortGivesZeros()
{
    QVERIFY(m_rig->waitServerOutput("moved false"));
    QVERIFY2(m_rig->waitServerOutput("meter 2 sum 0 t1 0 u2 0 ok false"),
             m_rig->serverOutput().right(3000).constData());
    QVERIFY(m_rig->serverOutput().contains("[EnergomeraPlugin::recv] the port is not open"));
    // The second get() of the first cycle left no third result.
    QVERIFY(!m_rig->waitServerOutput("meter 3", 1500));
}

TQL_NETNS_TEST_MAIN(tst_EnergomeraServer)
#include "tst_energomeraserver.moc"
