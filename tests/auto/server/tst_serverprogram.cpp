// The TQL_Server program itself, started by the test with its per-user
// files in a private folder: command line, password, configuration, the
// start-failure counter across crashes, and the headless server that
// clients reach. It listens on the server's fixed port, so it runs alone.

#include "serverprobe.h"
#include <kel/qnbconfig.h>
#include <server/admin_password.h>
#include <shared/tqassembly.h>
#include <shared/tqbase.h>
#include <shared/tqlserverdata.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace TQProtocol;

namespace {

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

QString program()
{
    return qEnvironmentVariable("TQL_BINARY_DIR") + QStringLiteral("/bin/TQL_Server");
}

// Runs a one-shot command to its end.
Result run(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.start(program(), args);
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        p.kill();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A server left running, its standard error collected as it comes.
class Server
{
public:
    ~Server() { kill(); }
    bool start(const QStringList &args = {QStringLiteral("--no-graphics")})
    {
        m_err.clear();
        m_process.start(program(), args);
        return m_process.waitForStarted(10000);
    }
    bool waitFor(const QString &text, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
                   [&] { return err().contains(text) || m_process.state() == QProcess::NotRunning; },
                   timeoutMs)
               && err().contains(text);
    }
    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    bool finished(int timeoutMs = 30000) { return m_process.waitForFinished(timeoutMs); }
    int exitCode() const { return m_process.exitCode(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // SIGKILL: a crash as far as the server can tell.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
    QString m_err;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class tst_ServerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versions();
    void usage();
    void optionPriority_data();
    void optionPriority();
    void passwordGiven();
    void passwordFromStandardInput_data();
    void passwordFromStandardInput();
    void passwordFromTerminal();
    void passwordNotGiven();
    void emptyPassword();
    void configurationNotWritable();
    void headlessFreshStart();
    void failuresCountedAcrossCrashes();
    void counterNotWritable();
    void portTaken();
    void cloudName_data();
    void cloudName();

private:
    QString storedPassword() const { return QNBConfig(m_config).value(QStringLiteral("admin_passwd")); }

    QTemporaryDir m_dir;
    QString m_config;    // the "server" file
    QString m_failures;  // the "failures" file
    QString m_package;   // the default project package
};

void tst_ServerProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(program()));
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))));
    qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    m_config = m_dir.filePath(QStringLiteral("config/TQL/TQL_Server/server"));
    m_failures = m_dir.filePath(QStringLiteral("data/TQL/TQL_Server/failures"));
    m_package = m_dir.filePath(QStringLiteral("data/TQL/TQL_Server/data.baf"));
}

void tst_ServerProgram::init()
{
    QDir(m_dir.filePath(QStringLiteral("config/TQL/TQL_Server"))).removeRecursively();
    QDir(m_dir.filePath(QStringLiteral("data/TQL/TQL_Server"))).removeRecursively();
}

void tst_ServerProgram::versions()
{
    const QString expected = QStringLiteral("Versions:\n  NEB 3.14.1\n   Qt %1\n  KEL 2.21.1\n  TQL 1.1.5\n"
                                            "  Ui sync 3\n  Network 1\n")
                                 .arg(QString::fromLatin1(qVersion()));
    for (const QString &option : {QStringLiteral("-v"), QStringLiteral("--version")}) {
        const Result r = run({option});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected);
    }
    // One-shot commands write nothing.
    QVERIFY(!QFile::exists(m_config));
}

void tst_ServerProgram::usage()
{
    const QString expected =
        QStringLiteral("TQL Server\n"
                       "Versions:\n"
                       "  TQL: 1.1.5\n"
                       "  NEB: 3.14.1\n"
                       "  KEL: 2.21.1\n"
                       "\n"
                       "Usage: TQL_Server [-hnrc] [--no-graphics] [--reservation] [*.baf]\n"
                       "       TQL_Server --passwd <admin-passphrase>\n"
                       "\n"
                       "Details:\n"
                       "-h --help          - display this message and exit\n"
                       "-n --no-graphics   - start with hidden window (but also need some Gui QPA)\n"
                       "-r --reservation   - enable reservation mechanism\n"
                       "*.baf              - path to .baf file\n"
                       "-p --passwd        - set admin password to \"admin-passphrase\" and exit\n"
                       "-c --cloud         - show cloud name and exit\n");
    for (const QString &option : {QStringLiteral("-h"), QStringLiteral("--help")}) {
        const Result r = run({option});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, expected);
    }
}

void tst_ServerProgram::optionPriority_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("version before help") << QStringList{"-h", "-v"} << "Versions:";
    QTest::newRow("compacted") << QStringList{"-hv"} << "Versions:";
    QTest::newRow("help before passwd") << QStringList{"--passwd", "x", "--help"} << "TQL Server";
    QTest::newRow("help before cloud") << QStringList{"-c", "-h"} << "TQL Server";
}

void tst_ServerProgram::optionPriority()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    const Result r = run(args);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.section(QLatin1Char('\n'), 0, 0), firstLine);
    QVERIFY(!QFile::exists(m_config));
}

void tst_ServerProgram::passwordGiven()
{
    const QString phrase = QStringLiteral("given secret");
    const Result r = run({QStringLiteral("--passwd"), phrase});
    QCOMPARE(r.code, 0);
    const NBByteArray hash = passwordHash(NBString(phrase));
    QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(hash));
    // Neither the pass phrase nor the hash tools send is kept or shown.
    const QString all = QString::fromUtf8(readFile(m_config)) + r.out + r.err;
    QVERIFY(!all.contains(phrase));
    QVERIFY(!all.contains(QString::fromLatin1(hash.toHex()), Qt::CaseInsensitive));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(m_config) & others, QFile::Permissions());

    // Again: the entry is replaced, with a new salt.
    const QString first = storedPassword();
    QCOMPARE(run({QStringLiteral("-p"), phrase}).code, 0);
    QVERIFY(storedPassword() != first);
    QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(hash));
    QCOMPARE(QString::fromUtf8(readFile(m_config)).count(QStringLiteral("admin_passwd")), 1);
}

void tst_ServerProgram::passwordFromStandardInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("--passwd last") << QStringList{"--passwd"} << QByteArray("piped secret\nnot this\n")
                                   << "piped secret";
    QTest::newRow("-p last") << QStringList{"-p"} << QByteArray("piped secret\r\n") << "piped secret";
    QTest::newRow("dash") << QStringList{"--passwd", "-"} << QByteArray("ünïcode") << "ünïcode";
}

void tst_ServerProgram::passwordFromStandardInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, phrase);
    const Result r = run(args, input);
    QCOMPARE(r.code, 0);
    QVERIFY(AdminPassword::fromConfigText(storedPassword()).matches(passwordHash(NBString(phrase))));
    QVERIFY(!(r.out + r.err).contains(phrase));
}

void tst_ServerProgram::passwordFromTerminal()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const int slaveFd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    QVERIFY(slaveFd >= 0);

    QProcess p;
    p.setStandardInputFile(slave);
    p.start(program(), {QStringLiteral("--passwd")});
    QVERIFY(p.waitForStarted(10000));
    QString err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += QString::fromUtf8(p.readAllStandardError());
            return err.contains(QLatin1String("pass phrase"));
        },
        30000));
    const QByteArray typed = "typed secret\n";
    QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);

    // What the terminal showed: the line end, not the pass phrase.
    QByteArray shown;
    pollfd pfd{master, POLLIN, 0};
    char buffer[256];
    while (::poll(&pfd, 1, 100) > 0 && (pfd.revents & POLLIN)) {
        const ssize_t n = ::read(master, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        shown.append(buffer, int(n));
    }
    QVERIFY2(!shown.contains("typed"), shown.constData());
    // The echo is back for whoever uses the terminal next.
    termios settings;
    QCOMPARE(::tcgetattr(slaveFd, &settings), 0);
    QVERIFY(settings.c_lflag & ECHO);
    ::close(slaveFd);
    ::close(master);
    QVERIFY(AdminPassword::fromConfigText(storedPassword())
                .matches(passwordHash(NBString(QStringLiteral("typed secret")))));
}

void tst_ServerProgram::passwordNotGiven()
{
    const Result r = run({QStringLiteral("--passwd")});  // standard input closed at once
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("no pass phrase read")));
    QVERIFY(storedPassword().isEmpty());
}

void tst_ServerProgram::emptyPassword()
{
    const Result r = run({QStringLiteral("--passwd"), QString()});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("administrator access stays closed")));
    QVERIFY(!storedPassword().isEmpty());
    QVERIFY(!AdminPassword::fromConfigText(storedPassword()).isSet());
}

void tst_ServerProgram::configurationNotWritable()
{
    QVERIFY(QDir().mkpath(m_config));  // a folder where the file should be
    const Result r = run({QStringLiteral("--passwd"), QStringLiteral("secret")});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("not stored")));

    Server server;
    QVERIFY(server.start());
    QVERIFY(server.finished());
    QCOMPARE(server.exitCode(), 1);
    QVERIFY(server.err().contains(
        QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(m_config)));
}

void tst_ServerProgram::headlessFreshStart()
{
    if (serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    Server server;
    QVERIFY(server.start());
    QVERIFY(server.waitFor(QStringLiteral("Server started as main")));
    const QString expected = QStringLiteral("baf_path = %1\nmax_failures = 3\nlog_add_time = 0\n"
                                            "log_add_dev = 1\nlog_io = 1\nreservation = 0\nmax_log_kb = 65\n")
                                 .arg(m_package);
    QCOMPARE(QString::fromUtf8(readFile(m_config)), expected);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(m_config) & others, QFile::Permissions());
    QCOMPARE(readFile(m_failures), QByteArray("1"));
    QCOMPARE(server.err().count(QStringLiteral("Administrator password not set")), 1);

    ServerProbe panel;
    QVERIFY(panel.connect());
    panel.identify(TQServer::RoleGui);
    panel.send(DataPacket::KeepAlive);
    QCOMPARE(panel.next(), packetId(DataPacket::KeepAlive));
    ServerProbe admin;
    QVERIFY(admin.connect());
    admin.identify(TQServer::RoleAdmin, passwordHash(NBString()));
    QCOMPARE(admin.next(), packetId(AdminPacket::AdminPasswordRefused));
    QVERIFY(admin.waitLost());
    QVERIFY(server.running());
}

void tst_ServerProgram::failuresCountedAcrossCrashes()
{
    if (serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    for (int start = 1; start <= 3; ++start) {
        Server server;
        QVERIFY(server.start());
        QVERIFY(server.waitFor(QStringLiteral("Server started as main")));
        QCOMPARE(readFile(m_failures), QByteArray::number(start));
        QVERIFY(!server.err().contains(QLatin1String("standby")));
        server.kill();
    }
    // The fourth start finds the limit: it stays up without a project.
    Server standby;
    QVERIFY(standby.start());
    QVERIFY(standby.waitFor(QStringLiteral("Server started as main")));
    QVERIFY(standby.err().contains(QLatin1String("[ServerStarter] Error: too many failures, standby ...")));
    QVERIFY(!standby.err().contains(QLatin1String("loadBAF")));
    QCOMPARE(readFile(m_failures), QByteArray("3"));
    ServerProbe client;
    QVERIFY(client.connect());
    client.identify(TQServer::RoleGui);
    client.send(DataPacket::KeepAlive);
    QCOMPARE(client.next(), packetId(DataPacket::KeepAlive));
}

void tst_ServerProgram::counterNotWritable()
{
    QVERIFY(QDir().mkpath(m_failures));  // a folder where the counter should be
    Server server;
    QVERIFY(server.start());
    QVERIFY(server.finished());
    QCOMPARE(server.exitCode(), 1);
    QVERIFY(server.err().contains(
        QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(m_failures)));
}

void tst_ServerProgram::portTaken()
{
    QTcpServer holder;
    if (!holder.listen(QHostAddress::Any, TQNetworkTypes::DefaultTcpPort))
        QSKIP("port 13361 is taken by another program");
    Server server;
    QVERIFY(server.start());
    QVERIFY(server.waitFor(QStringLiteral("Server started as main")));
    QVERIFY(server.err().contains(QLatin1String(" - Can`t listen on port 13361")));
    QVERIFY(server.running());
}

void tst_ServerProgram::cloudName_data()
{
    QTest::addColumn<QList<QVariantMap>>("datFiles");  // project properties per ".dat", in package order
    QTest::addColumn<QString>("address");              // empty: cloud disabled
    const QVariantMap on{{"cloud_enabled", true}, {"cloud_address", "relay.example:13600"}};
    const QVariantMap off{{"cloud_enabled", false}, {"cloud_address", "relay.example:13600"}};
    const QVariantMap onEmpty{{"cloud_enabled", true}, {"cloud_address", ""}};
    QTest::newRow("no package") << QList<QVariantMap>() << QString();
    QTest::newRow("enabled") << QList<QVariantMap>{on} << "relay.example:13600";
    QTest::newRow("disabled") << QList<QVariantMap>{off} << QString();
    QTest::newRow("only the first .dat counts") << QList<QVariantMap>{off, on} << QString();
    QTest::newRow("empty relay address") << QList<QVariantMap>{onEmpty} << "";
}

void tst_ServerProgram::cloudName()
{
    QFETCH(QList<QVariantMap>, datFiles);
    QFETCH(QString, address);
    if (!datFiles.isEmpty()) {
        QTemporaryDir work;
        QStringList files;
        for (int i = 0; i < datFiles.size(); ++i) {
            TQL::ServerData data;
            data.projectProperties = PropertyStorage(datFiles.at(i));
            files << work.filePath(QStringLiteral("project%1.dat").arg(i));
            QVERIFY(data.save(files.last()));
        }
        QVERIFY(QDir().mkpath(QFileInfo(m_package).path()));
        TQAssembly assembly;
        QVERIFY(assembly.pack(m_package, files, {}));
    }
    const Result r = run({QStringLiteral("--cloud")});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (::getuid() == 0)
        QCOMPARE(lines.takeFirst(), QStringLiteral("Attention, root user!"));
    if (address.isNull()) {
        QCOMPARE(lines, QStringList{QStringLiteral("Cloud disabled in project!")});
        return;
    }
    const QString name = address + QLatin1Char('@') + getThisCloudName();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), name);
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("/panor/?address=")
                                  + QString::fromLatin1(QUrl::toPercentEncoding(name))),
             qPrintable(lines.at(1)));
    if (address.isEmpty())
        QVERIFY(lines.at(1).contains(QLatin1String("?address=%40")));
    // The unpacked project does not stay behind.
    const QStringList left = QDir(m_dir.filePath(QStringLiteral("tmp")))
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

QTEST_MAIN(tst_ServerProgram)
#include "tst_serverprogram.moc"
