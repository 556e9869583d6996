// The suite installed as an integrator installs it: `cmake --install` of
// this build into a scratch prefix (with DESTDIR, stripped), then the
// installed programs run with the build and source trees out of reach
// (covered by empty mounts in a mount namespace of their own, as if the
// build had been deleted), in a private network namespace: the installed
// server on the installed demo package with the installed device
// simulator, the installed panel admitted and offered nothing by a fresh
// install, the panel's update package, once the administrator put it into
// the folder of client packages, handed to a panel byte for byte as the
// build wrote it, and SIGTERM as the server's clean stop. Every installed ELF file finds its libraries through
// RUNPATHs relative to itself, and no installed file of a plain build
// names the build.

#include <common/boxanswerer.h>
#include <common/mountns.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>

#include <panor/keystore.h>
#include <panor/panorwindowbase.h>
#include <panor/remoteclient.h>
#include <shared/tqbase.h>
#include <shared/tqpackages.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString Prefix = QStringLiteral("/opt/tql");
const QString SourceDir = QStringLiteral(TQL_SOURCE_DIR);
const QString BuildDir = QStringLiteral(TQL_BUILD_DIR);
#ifdef TQL_SANITIZED_BUILD
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
const QString ProjectName = QStringLiteral("TQL demo");
const QString AccessKey = QStringLiteral("demo");
const QString AdminPassphrase = QStringLiteral("installed admin");
const QString Address = QStringLiteral("127.0.0.1:%1").arg(TQNetworkTypes::DefaultTcpPort);

QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// stdout of a command, or a null array when it failed.
QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 30000,
               const QString &directory = QString(), const QProcessEnvironment &env = {})
{
    QProcess p;
    if (!directory.isEmpty())
        p.setWorkingDirectory(directory);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ') << "failed:" << p.readAllStandardError();
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

bool isElf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "\x7f" "ELF";
}

}  // namespace

class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void runpaths();
    void serverFromPrefix();

private:
    // The installed path of a file below the prefix.
    QString installed(const QString &relative) const
    {
        return m_root + Prefix + QLatin1Char('/') + relative;
    }
    // A script that runs the installed program with the source and build
    // trees covered, as if they were gone.
    QString withoutBuild(const QString &name, const QString &program);

    QTemporaryDir m_scratch;
    QString m_root;
};

void tst_Install::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY2(!m_scratch.path().startsWith(SourceDir) && !m_scratch.path().startsWith(BuildDir),
             "the scratch prefix must lie outside the trees it is kept from");
    m_root = m_scratch.filePath(QStringLiteral("root"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_root);
    const QByteArray out = run(QStringLiteral(TQL_CMAKE_COMMAND),
                               {"--install", BuildDir, "--prefix", Prefix, "--strip"}, 240000, QString(), env);
    QVERIFY2(!out.isNull(), "cmake --install failed");
}

void tst_Install::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("program");
    const QString bin = QStringLiteral(TQL_INSTALL_BINDIR "/");
    for (const char *name :
         {"TQL_Server", "TQL_Panor", "tql_architect", "tql_studio", "tql_devbench", "tql_relay", "tql_script_run",
          "tql_demo_device"}) {
        QTest::newRow(name) << bin + QLatin1String(name) << true;
        QTest::newRow(qPrintable(QStringLiteral("bin/") + QLatin1String(name)))
            << QStringLiteral("bin/") + QLatin1String(name) << true;
    }
    QTest::newRow("tqlstudio beside the designer") << bin + QStringLiteral("tqlstudio") << true;
    QTest::newRow("plug-in") << bin + QStringLiteral("TQ_Plugins/libtql_dali.so") << false;
    QTest::newRow("designer-only plug-in") << bin + QStringLiteral("TQ_Plugins/libtql_mainhost.so") << false;
    QTest::newRow("panel update package")
        << QStringLiteral(TQL_INSTALL_UPDATEDIR "/") + QFileInfo(QStringLiteral(TQL_PANEL_PACKAGE)).fileName()
        << false;
    QTest::newRow("client packages' folder") << QStringLiteral(TQL_INSTALL_PACKAGESDIR) << false;
    QTest::newRow("manual page") << QStringLiteral(TQL_INSTALL_MANDIR "/TQL_Server.1.gz") << false;
    QTest::newRow("common library") << QStringLiteral(TQL_INSTALL_LIBDIR "/libtql_shared.so") << false;
    QTest::newRow("designers' library") << QStringLiteral(TQL_INSTALL_LIBDIR "/libkel_sql_table5.so") << false;
    QTest::newRow("Designer collection")
        << QStringLiteral(TQL_INSTALL_DESIGNERDIR "/libtql_widgets_designer.so") << false;
    QTest::newRow("toolkit Designer collection")
        << QStringLiteral(TQL_INSTALL_DESIGNERDIR "/libkel_map_plugin5.so") << false;
    QTest::newRow("demo package") << QStringLiteral(TQL_INSTALL_DATADIR "/demo/demo.baf") << false;
    QTest::newRow("service unit") << QStringLiteral("lib/systemd/system/tql-server.service") << false;
    QTest::newRow("copyright") << QStringLiteral("share/doc/tql-server/copyright") << false;
}

// Everything where the programs look for it; the links in bin lead to the
// programs.
void tst_Install::layout()
{
    QFETCH(QString, path);
    QFETCH(bool, program);
    const QFileInfo info(installed(path));
    QVERIFY2(info.exists(), qPrintable(info.filePath()));
    if (program)
        QVERIFY2(info.isExecutable() && isElf(info.canonicalFilePath()), qPrintable(info.filePath()));
    if (info.isSymLink()) {
        // Relative, so the links hold wherever the prefix lies.
        char target[4096] = {};
        QVERIFY(::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target - 1) > 0);
        QVERIFY2(QDir::isRelativePath(QFile::decodeName(target)), target);
        QVERIFY2(info.canonicalFilePath().startsWith(m_root), qPrintable(info.canonicalFilePath()));
    }
    // Empty: a fresh install offers no panel the version it already runs.
    if (path == QLatin1String(TQL_INSTALL_PACKAGESDIR))
        QVERIFY2(info.isDir() && QDir(info.filePath()).isEmpty(), qPrintable(info.filePath()));
    if (path.endsWith(QLatin1String(".service"))) {
        const QByteArray unit = TestFiles::readFile(info.filePath());
        QVERIFY2(unit.contains("ExecStart=" + (Prefix + QStringLiteral("/" TQL_INSTALL_BINDIR "/TQL_Server"))
                                                  .toUtf8()
                               + " --no-graphics\n"),
                 unit.constData());
    }
}

// Every installed ELF file (and each one in the panel's update package):
// a RUNPATH of $ORIGIN entries only that lead to folders of the install,
// no RPATH, every library found, and no path of the build or source tree
// anywhere in any installed file.
void tst_Install::runpaths()
{
    // The update package unpacked beside the install.
    const QString unpacked = m_scratch.filePath(QStringLiteral("panel-package"));
    QVERIFY(QDir().mkpath(unpacked));
    QVERIFY(!run(QStringLiteral(TQL_CMAKE_COMMAND),
                 {"-E", "tar", "xzf", QStringLiteral(TQL_PANEL_PACKAGE)}, 60000, unpacked)
                 .isNull());
    // One folder named like the file, with the program in bin.
    const QString name = QFileInfo(QStringLiteral(TQL_PANEL_PACKAGE)).fileName();
    QCOMPARE(QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{name.chopped(int(qstrlen(".tar.gz")))});
    QVERIFY(isElf(unpacked + QLatin1Char('/') + name.chopped(int(qstrlen(".tar.gz"))) + QStringLiteral("/bin/TQL_Panor")));

    int elves = 0;
    QStringList faults;
    for (const QString &tree : {m_root, unpacked}) {
        QDirIterator it(tree, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = TestFiles::readFile(path);
            // The sanitizers write each check's source file into the code
            // (and the packages are made from the plain build), so only a
            // plain build can be held to this.
            if (!SanitizedBuild && (bytes.contains(SourceDir.toUtf8()) || bytes.contains(BuildDir.toUtf8())))
                faults << path + QStringLiteral(": names the build");
            if (!bytes.startsWith("\x7f" "ELF"))
                continue;
            ++elves;
            const QString dynamic = QString::fromUtf8(run(QStringLiteral("readelf"), {"-d", "-W", path}));
            if (dynamic.contains(QLatin1String("(RPATH)")))
                faults << path + QStringLiteral(": RPATH");
            static const QRegularExpression runpath(QStringLiteral("\\(RUNPATH\\)\\s+Library runpath: \\[(.*)\\]"));
            const QRegularExpressionMatch m = runpath.match(dynamic);
            if (dynamic.contains(QLatin1String("(NEEDED)")) && !m.hasMatch())
                faults << path + QStringLiteral(": no RUNPATH");
            const QString origin = QFileInfo(path).absolutePath();
            for (const QString &entry : m.captured(1).split(QLatin1Char(':'))) {
                const QString folder = QDir::cleanPath(QString(entry).replace(QLatin1String("$ORIGIN"), origin));
                if (!entry.startsWith(QLatin1String("$ORIGIN")) || !QFileInfo(folder).isDir()
                    || !folder.startsWith(tree))
                    faults << path + QStringLiteral(": RUNPATH entry ") + entry;
            }
            const QByteArray libraries = run(QStringLiteral("ldd"), {path});
            if (libraries.contains("not found"))
                faults << path + QStringLiteral(": ") + QString::fromUtf8(libraries);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QVERIFY2(elves > 40, qPrintable(QString::number(elves)));
}

QString tst_Install::withoutBuild(const QString &name, const QString &program)
{
    QStringList words{shellQuoted(MountNamespace::unshare())};
    for (const QString &arg : MountNamespace::hiding({BuildDir, SourceDir}, program, {}))
        words << shellQuoted(arg);
    // A sanitized build's leak check reads its suppressions from the source
    // tree, which the program does not see here: it gets a copy.
    QByteArray exports;
    QString lsan = qEnvironmentVariable("LSAN_OPTIONS");
    const QRegularExpressionMatch suppressions =
        QRegularExpression(QStringLiteral("suppressions=([^:]+)")).match(lsan);
    if (suppressions.hasMatch()) {
        const QString copy = m_scratch.filePath(QStringLiteral("lsan.supp"));
        QFile::remove(copy);
        if (!QFile::copy(suppressions.captured(1), copy))
            return QString();
        lsan.replace(suppressions.capturedStart(1), suppressions.capturedLength(1), copy);
        exports = "export LSAN_OPTIONS=" + shellQuoted(lsan).toUtf8() + "\n";
    }
    const QString script = m_scratch.filePath(name);
    const QByteArray text =
        "#!/bin/sh\n" + exports + "exec " + words.join(QLatin1Char(' ')).toUtf8() + " \"$@\"\n";
    if (!TestFiles::writeFile(script, text)
        || !QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QString();
    return script;
}

// The installed server on the installed demo: its device line is "demo-line"
// in the server's working folder, answered by the installed simulator; the
// installed panel is admitted and told there is no package for it; with
// the update package copied into the folder of client packages (as the
// README says) and the server started again, a panel asking for its update
// gets the build's package file; the administrator set with --passwd
// restarts the server in place (same process); SIGTERM ends it with
// status 0.
void tst_Install::serverFromPrefix()
{
    if (!NetnsRig::inside())
        QSKIP("needs a private network namespace (unshare -rn), which this machine does not allow");
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361");
    const QString server = withoutBuild(QStringLiteral("server"), installed(TQL_INSTALL_BINDIR "/TQL_Server"));
    const QString device = withoutBuild(QStringLiteral("device"), installed(TQL_INSTALL_BINDIR "/tql_demo_device"));
    const QString panel = withoutBuild(QStringLiteral("panel"), installed(TQL_INSTALL_BINDIR "/TQL_Panor"));
    QVERIFY(!server.isEmpty() && !device.isEmpty() && !panel.isEmpty());

    ServerRig rig;
    QVERIFY(rig.isValid());
    QVERIFY(rig.home().apply());
    PtyPair pty;
    QVERIFY2(pty.start(rig.workPath(QStringLiteral("demo-line")), rig.path(QStringLiteral("tty-device"))),
             qPrintable(pty.error()));
    QString error;
    TestProcess *simulator = rig.startHelper(device, {rig.path(QStringLiteral("tty-device"))}, &error);
    QVERIFY2(simulator, qPrintable(error));
    QVERIFY2(simulator->waitForOutput("lamp 1 and sensor 2", 20000), simulator->output().constData());

    // The administrator password as the README sets it, the pass phrase
    // on standard input.
    {
        TestProcess passwd;
        passwd.setProcessEnvironment(rig.environment());
        passwd.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(passwd.startAndWait(server, {QStringLiteral("--passwd")}));
        passwd.write(AdminPassphrase.toUtf8() + '\n');
        passwd.closeWriteChannel();
        QVERIFY(passwd.waitForExit(30000));
        QVERIFY2(passwd.exitStatus() == QProcess::NormalExit && passwd.exitCode() == 0,
                 passwd.output().constData());
    }

    QVERIFY2(rig.startServer(installed(TQL_INSTALL_DATADIR "/demo/demo.baf"), &error, {}, 60000, server),
             qPrintable(error));
    const QString packageName = QFileInfo(QStringLiteral(TQL_PANEL_PACKAGE)).fileName();
    QVERIFY2(packageName
                 == TQPackages::instance()->genPackageNameForHost(thisOS(), thisArch()) + QStringLiteral(".tar.gz"),
             qPrintable(packageName));
    QVERIFY2(!rig.serverOutput().contains("Found package for"), rig.serverOutput().right(3000).constData());
    // The relative line of the installed demo: the sensor is asked.
    QVERIFY2(simulator->waitForOutput("rx a2 02", 30000), simulator->output().constData());

    // The installed panel program, with the key an operator typed once.
    QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
    QCoreApplication::setApplicationName(QStringLiteral("TQL_Panor"));
    {
        KeyStore keys;
        keys.load();
        keys.setKey(ProjectName, parseServerAddress(Address).fullAddress(), AccessKey);
    }
    TestProcess realPanel;
    QProcessEnvironment env = rig.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    realPanel.setProcessEnvironment(env);
    realPanel.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY2(realPanel.startAndWait(panel, {QStringLiteral("--address"), Address}),
             qPrintable(realPanel.errorString()));
    QVERIFY2(realPanel.waitForOutput("recv ui", 60000), realPanel.output().right(3000).constData());
    QVERIFY2(realPanel.waitForOutput("[RemoteClient::packageNameReceived] No package on server", 30000),
             realPanel.output().right(3000).constData());
    realPanel.stop(10000);

    // The update package offered as the administrator offers it; the
    // server reads the folder when it starts.
    QVERIFY(QFile::copy(installed(TQL_INSTALL_UPDATEDIR "/") + packageName,
                        installed(TQL_INSTALL_PACKAGESDIR "/") + packageName));
    QVERIFY(rig.stopServer());
    QVERIFY2(rig.startServer(installed(TQL_INSTALL_DATADIR "/demo/demo.baf"), &error, {}, 60000, server),
             qPrintable(error));
    QVERIFY2(rig.serverOutput(true).contains("Found package for"), rig.serverOutput().right(3000).constData());

    // A panel that asks for its update and is given the file, as the
    // operator agreed to download it.
    {
        BoxAnswerer boxes(QMessageBox::Yes);
        PanorWindowBase window;
        RemoteClient client(&window);
        QSignalSpy ready(&client, &RemoteClient::packageReady);
        const QString saved = client.downloadFolder() + packageName;
        QVERIFY(!QFileInfo::exists(saved));
        client.connect(Address);
        QVERIFY(ready.wait(60000));
        QCOMPARE(ready.at(0).at(0).toString(), saved);
        const QByteArray built = TestFiles::readFile(QStringLiteral(TQL_PANEL_PACKAGE));
        QVERIFY(built.size() > 100000);
        QCOMPARE(TestFiles::readFile(saved), built);
        QCOMPARE(TestFiles::readFile(installed(TQL_INSTALL_PACKAGESDIR "/") + packageName), built);
        client.exited();
    }

    // An administrator's restart rebuilds the server inside its process:
    // a service manager keeps watching the same main PID.
    const qint64 pid = rig.serverPid();
    {
        PanelLink admin;
        QVERIFY(admin.connect());
        PacketIdentification ident = PacketIdentification::makeLocal(
            TQServer::RoleAdmin, TQNetworkTypes::NetworkVersion, TQNetworkTypes::SyncVersion);
        ident.passwordHash = passwordHash(NBString(AdminPassphrase));
        admin.identify(ident);
        admin.send(TQProtocol::AdminPacket::AdminRestart);
        QVERIFY2(waitUntil(
                     [&] {
                         for (const PanelLink::Packet &p : admin.takePackets())
                             if (p.id == TQProtocol::packetId(TQProtocol::AdminPacket::AdminRestartAccepted))
                                 return true;
                         return false;
                     },
                     20000),
                 rig.serverOutput().right(3000).constData());
    }
    QVERIFY2(waitUntil([&] { return rig.serverOutput(true).count("Server started as main") == 2; }, 60000),
             rig.serverOutput().right(3000).constData());
    QCOMPARE(rig.serverPid(), pid);
    QVERIFY(rig.serverRunning());

    int code = -1;
    QVERIFY2(rig.signalServer(SIGTERM, 30000, &code), rig.serverOutput().right(3000).constData());
    QVERIFY2(code == 0, rig.serverOutput().right(6000).constData());
}

TQL_NETNS_TEST_MAIN(tst_Install)
#include "tst_install.moc"
