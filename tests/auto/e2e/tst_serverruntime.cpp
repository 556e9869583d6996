// The real server program at run time, with a device on a serial line: the
// three log switches of its "server" file, the figures of its device list
// while the line is busy, a script that sleeps longer than 10 s, and the
// history of a variable when the variables file cannot be opened. The
// projects are the demo's blocks (a lamp and a sensor on one line, packed by
// the demo's maker) with scripts of these cases; the demo's device simulator
// answers on a socat pseudo-terminal pair. Everything runs in a private
// network namespace, so the server's fixed port is its own.

#include <common/demoproject.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <shared/tqbase.h>
#include <shared/tqprotocol.h>

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace TQProtocol;

namespace {

const QString ProjectName = QStringLiteral("TQL demo");
const QString AdminPhrase = QStringLiteral("runtime-admin");

// The sensor is asked ten times a second; its reports set a variable.
const QByteArray BusyScript = R"(
function on_Sensor_Temperature_changed(degrees) {
    TQL.setVariable("temperature", degrees);
}
var poll = TQL.newTimer();
poll.timeout.connect(function() { Sensor.read(); });
function server_started() {
    poll.start(100);
}
)";

const QByteArray SleepScript = R"(
function server_started() {
    TQL.log("before the sleep", 1);
    sleep(12);
    TQL.log("after the sleep", 1);
}
)";

template <class T>
T decode(const QByteArray &body)
{
    T value;
    NBBinaryStream<> in(body);
    in >> value;
    return value;
}

}  // namespace

class tst_ServerRuntime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void logSwitches_data();
    void logSwitches();
    void deviceListShowsTraffic();
    void longSleepWaitsAndWarnsOnce();
    void historyWithoutVariablesFile();

private:
    // The demo's blocks with the script, packed as name.baf; empty on failure.
    QString package(const QString &name, const QByteArray &script);
    // The "server" file with the password and the three log switches (an
    // empty value leaves a switch out).
    bool configure(const QString &addTime, const QString &addDevice, const QString &io);
    bool startServer(const QString &package);
    // An administrator admitted with the password, "Log IO" switched on.
    std::unique_ptr<PanelLink> administrator();
    // Packets of the id received so far by the link, their bodies.
    static QList<QByteArray> bodies(PanelLink &link, int id, QList<PanelLink::Packet> &kept);

    // The busy project, packed once.
    QString busyPackage();

    std::unique_ptr<ServerRig> m_rig;
    QString m_busy;
    PtyPair m_pty;
    QString m_serverTty;
    TestProcess *m_simulator = nullptr;
};

void tst_ServerRuntime::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; this test needs it");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    QVERIFY(m_rig->home().apply());
    m_serverTty = m_rig->deviceLine();
    QString error;
    m_simulator = m_rig->startDemoDevice(m_pty, &error);
    QVERIFY2(m_simulator, qPrintable(error));

    TestProcess passwd;
    passwd.setProcessEnvironment(m_rig->environment());
    QVERIFY(passwd.startAndWait(TestProcess::binary(QStringLiteral("TQL_Server")),
                                {QStringLiteral("--passwd"), AdminPhrase}));
    QVERIFY(passwd.waitForFinished(30000) && passwd.exitCode() == 0);
}

void tst_ServerRuntime::cleanup()
{
    if (m_rig && !m_rig->stopServer())
        qWarning().noquote() << "server output:\n" << m_rig->serverOutput(true).right(4000);
}

QString tst_ServerRuntime::package(const QString &name, const QByteArray &script)
{
    return DemoProject::pack(*m_rig, name, QStringLiteral(TQL_DEMO_PROJECT_DIR "/panel.ui"), script,
                             m_serverTty);
}

QString tst_ServerRuntime::busyPackage()
{
    if (m_busy.isEmpty())
        m_busy = package(QStringLiteral("busy"), BusyScript);
    return m_busy;
}

bool tst_ServerRuntime::configure(const QString &addTime, const QString &addDevice, const QString &io)
{
    const QString file = m_rig->path(QStringLiteral("config/TQL/TQL_Server/server"));
    QStringList kept;
    for (const QString &line : QString::fromUtf8(TestFiles::readFile(file)).split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        if (!line.trimmed().isEmpty() && key != QLatin1String("log_add_time")
            && key != QLatin1String("log_add_dev") && key != QLatin1String("log_io")
            && key != QLatin1String("max_failures"))
            kept << line;
    }
    // The cases stop the server within ten seconds of its start, which it
    // counts as failed starts: it is not to go to stand-by for that.
    kept << QStringLiteral("max_failures = 1000");
    if (!addTime.isEmpty())
        kept << QStringLiteral("log_add_time = ") + addTime;
    if (!addDevice.isEmpty())
        kept << QStringLiteral("log_add_dev = ") + addDevice;
    if (!io.isEmpty())
        kept << QStringLiteral("log_io = ") + io;
    return TestFiles::writeFile(file, (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

bool tst_ServerRuntime::startServer(const QString &package)
{
    QString error;
    if (m_rig->startServer(package, &error))
        return true;
    qWarning().noquote() << "[tst_ServerRuntime]" << error;
    return false;
}

std::unique_ptr<PanelLink> tst_ServerRuntime::administrator()
{
    auto admin = std::make_unique<PanelLink>();
    if (!admin->connect())
        return nullptr;
    PacketIdentification ident = PacketIdentification::makeLocal(
        TQServer::RoleAdmin, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
    ident.passwordHash = passwordHash(NBString(AdminPhrase));
    admin->identify(ident);
    if (!waitUntil([&] { return admin->receivedIds().contains(packetId(AdminPacket::AdminParameters)); },
                   30000)) {
        qWarning() << "[tst_ServerRuntime] administrator not admitted:" << admin->receivedIds();
        return nullptr;
    }
    NBBinaryStream<> parameter;
    parameter << PacketParameter{1, QStringLiteral("Log IO"), QVariant(true)};
    admin->send(AdminPacket::AdminParameter, parameter.data());
    return admin;
}

QList<QByteArray> tst_ServerRuntime::bodies(PanelLink &link, int id, QList<PanelLink::Packet> &kept)
{
    kept += link.takePackets();
    QList<QByteArray> out;
    for (const PanelLink::Packet &p : qAsConst(kept))
        if (p.id == id)
            out << p.body;
    return out;
}

// "log_add_time" and "log_add_dev" shape the device I/O lines that an
// administrator receives; "log_io" decides whether the server also prints
// them, and does not stop them reaching the administrator.
void tst_ServerRuntime::logSwitches_data()
{
    QTest::addColumn<QString>("addTime");
    QTest::addColumn<QString>("addDevice");
    QTest::addColumn<QString>("io");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<bool>("printed");
    QTest::newRow("defaults") << QString() << QString() << QString() << false << true << true;
    QTest::newRow("time and device") << "1" << "1" << "1" << true << true << true;
    QTest::newRow("time, not printed") << "yes" << "0" << "0" << true << false << false;
    QTest::newRow("bare") << "0" << "off" << " on " << false << false << true;
}

void tst_ServerRuntime::logSwitches()
{
    QFETCH(QString, addTime);
    QFETCH(QString, addDevice);
    QFETCH(QString, io);
    QFETCH(bool, withTime);
    QFETCH(bool, withDevice);
    QFETCH(bool, printed);
    const QString busy = busyPackage();
    QVERIFY(!busy.isEmpty());
    QVERIFY(configure(addTime, addDevice, io));
    QVERIFY(startServer(busy));
    auto admin = administrator();
    QVERIFY(admin);

    // A sent command's line: the word, the parts switched on, then the
    // command's name in double quotes.
    QString pattern = QStringLiteral("^snd:");
    if (withDevice)
        pattern += QStringLiteral(" <[^>]+>");
    if (withTime)
        pattern += QStringLiteral(" \\S+ \\S+ +\\d{1,2} \\d\\d:\\d\\d:\\d\\d \\d{4}");
    if (withDevice || withTime)
        pattern += QStringLiteral(" -");
    pattern += QStringLiteral(" \"");
    const QRegularExpression expected(pattern);
    QList<PanelLink::Packet> kept;
    QStringList lines;
    const bool seen = waitUntil(
        [&] {
            for (const QByteArray &body : bodies(*admin, packetId(AdminPacket::AdminLog), kept))
                for (const LogEntry &e : decode<PacketServerLog>(body).entries)
                    if (e.type == TQServer::LogIO)
                        lines << e.text;
            kept.clear();
            return lines.filter(QRegularExpression(QStringLiteral("^snd:"))).size() >= 2
                   && !lines.filter(QRegularExpression(QStringLiteral("^rcv:"))).isEmpty();
        },
        20000);
    QVERIFY2(seen, qPrintable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')
                              + QString::fromUtf8(m_rig->serverOutput(true).right(3000))));
    for (const QString &line : lines.filter(QRegularExpression(QStringLiteral("^snd:"))))
        QVERIFY2(expected.match(line).hasMatch(), qPrintable(line + QStringLiteral(" vs ") + pattern));

    const QRegularExpression printedLine(QStringLiteral("^(snd|rcv):"), QRegularExpression::MultilineOption);
    if (printed)
        QVERIFY(waitUntil(
            [&] { return printedLine.match(QString::fromUtf8(m_rig->serverOutput(true))).hasMatch(); }, 10000));
    else
        QVERIFY2(!printedLine.match(QString::fromUtf8(m_rig->serverOutput(true))).hasMatch(),
                 m_rig->serverOutput(true).right(2000).constData());
}

// With the sensor asked ten times a second, the device list that
// administrators receive shows the serial line open both ways with bytes
// counted in both directions and a speed.
void tst_ServerRuntime::deviceListShowsTraffic()
{
    const QString busy = busyPackage();
    QVERIFY(!busy.isEmpty());
    QVERIFY(configure(QString(), QString(), QString()));
    QVERIFY(startServer(busy));
    auto admin = administrator();
    QVERIFY(admin);

    QList<PanelLink::Packet> kept;
    ServerDeviceInfo line;
    QVERIFY(waitUntil(
        [&] {
            for (const QByteArray &body : bodies(*admin, packetId(AdminPacket::AdminLists), kept))
                for (const ServerDeviceInfo &d : decode<PacketServerLists>(body).devices)
                    if (d.bytesSent >= line.bytesSent)
                        line = d;
            kept.clear();
            return line.bytesSent > 0 && line.bytesReceived > 0 && line.sendSpeed != QLatin1String("0 B/s")
                   && line.receiveSpeed != QLatin1String("0 B/s") && !line.sendSpeed.isEmpty();
        },
        20000));
    QCOMPARE(line.path, m_serverTty);
    QCOMPARE(line.mode, 3);
    QVERIFY2(line.sendSpeed.endsWith(QLatin1String("/s")), qPrintable(line.sendSpeed));
    QVERIFY2(line.receiveSpeed.endsWith(QLatin1String("/s")), qPrintable(line.receiveSpeed));
    QVERIFY(!line.type.isEmpty());
}

// sleep(12) in a script holds the server for twelve seconds, with one
// warning in the log that the script's thread waits. The log entries carry
// the times they were made at; an administrator receives them all.
void tst_ServerRuntime::longSleepWaitsAndWarnsOnce()
{
    const QString sleepy = package(QStringLiteral("sleepy"), SleepScript);
    QVERIFY(!sleepy.isEmpty());
    QVERIFY(configure(QString(), QString(), QString()));
    QVERIFY(startServer(sleepy));
    auto admin = administrator();
    QVERIFY(admin);

    QList<PanelLink::Packet> kept;
    QList<LogEntry> entries;
    auto find = [&](const QString &text) {
        for (const LogEntry &e : qAsConst(entries))
            if (e.text == text)
                return e;
        return LogEntry();
    };
    QVERIFY(waitUntil(
        [&] {
            for (const QByteArray &body : bodies(*admin, packetId(AdminPacket::AdminLog), kept))
                entries += decode<PacketServerLog>(body).entries.toList();
            kept.clear();
            return find(QStringLiteral("after the sleep")).time.isValid();
        },
        30000));
    const qint64 slept =
        find(QStringLiteral("before the sleep")).time.msecsTo(find(QStringLiteral("after the sleep")).time);
    QVERIFY2(slept >= 12000 && slept < 20000, qPrintable(QString::number(slept)));
    int warnings = 0;
    for (const LogEntry &e : qAsConst(entries)) {
        if (!e.text.contains(QLatin1String("[TQLScriptProxy::sleep]")))
            continue;
        ++warnings;
        QCOMPARE(e.type, int(TQServer::LogWarning));
        QVERIFY2(e.text.startsWith(
                     QLatin1String("[TQLScriptProxy::sleep] Warning: the script's thread waits 12 s")),
                 qPrintable(e.text));
    }
    QCOMPARE(warnings, 1);
}

// A variables file that cannot be opened (a folder in its place): the
// values live in memory, and the history store keeps the variable's
// samples all the same.
void tst_ServerRuntime::historyWithoutVariablesFile()
{
    const QString busy = busyPackage();
    QVERIFY(!busy.isEmpty());
    QVERIFY(configure(QString(), QString(), QString()));
    const QString projects = m_rig->workPath(QStringLiteral("projects"));
    QDir(projects).removeRecursively();
    QVERIFY(QDir().mkpath(projects + QLatin1Char('/') + ProjectName + QStringLiteral(".dat")));
    QVERIFY(startServer(busy));

    // The demo's variables are lamp_level and temperature: ids 1 and 2.
    auto samples = [&] {
        int rows = 0;
        const QString connection = QStringLiteral("runtime-history");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            db.setDatabaseName(projects + QLatin1Char('/') + ProjectName + QStringLiteral("_history.dat"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT count(*) FROM var2")) && q.next())
                    rows = q.value(0).toInt();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return rows;
    };
    QVERIFY(waitUntil([&] { return samples() >= 3; }, 20000));
    const QByteArray output = m_rig->serverOutput(true);
    QVERIFY(output.contains("Error while open variables database"));
    QVERIFY(!output.contains("HistoryDB not running!"));
}

TQL_NETNS_TEST_MAIN(tst_ServerRuntime)
#include "tst_serverruntime.moc"
