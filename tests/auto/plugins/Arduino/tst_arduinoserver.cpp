// libtql_arduino in the real TQL_Server (in a private network namespace
// where namespaces are allowed): the server's loader takes the Arduino
// plug-in from its TQ_Plugins folder beside the others, and a package's
// script still runs.
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>

#include <QtTest>

namespace {

const char Script[] = R"js(
function server_started() {
    console.log("ARDUINO package runs");
}
)js";

}  // namespace

class tst_ArduinoServer : public QObject
{
    Q_OBJECT

private slots:
    void loadedByTheServer()
    {
        if (ServerRig::serverPortTaken())
            QSKIP("another program holds port 13361; the server needs it");
        ServerRig rig;
        QVERIFY(rig.isValid());
        const QString package = rig.path(QStringLiteral("arduino.baf"));
        QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")),
                                     QStringLiteral("Arduino test"), QStringLiteral("arduino"), {}, {},
                                     Script));
        QString error;
        QVERIFY2(rig.startServer(package, &error), qPrintable(error));
        QVERIFY2(rig.waitServerOutput("ARDUINO package runs", 90000),
                 rig.serverOutput().right(3000).constData());
        const QByteArray output = rig.serverOutput();
        QVERIFY2(output.contains("libtql_arduino.so\" : loaded \"Arduino plugin\" ( Block )"),
                 output.right(3000).constData());
        QVERIFY2(rig.stopServer(), "the server did not end on SIGTERM within 10 s");
    }
};

TQL_NETNS_TEST_MAIN(tst_ArduinoServer)
#include "tst_arduinoserver.moc"
