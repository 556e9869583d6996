// The Debian packages of this build, as `cpack -G DEB` writes them
// (scripts/package): one per install component, each with the suite's
// version, the files its section of the README lists, no file that another
// of them holds as well, a Depends line that names the package of every
// library its binaries need (so apt brings them onto a fresh system) and
// no Qt Positioning outside the designers, the README's apt commands naming
// every package of the suite the installed one depends on (apt takes the
// suite's packages only from its command line), the panel's update package
// reproducible, lintian without errors or warnings, and the units of the
// server and the demo's devices accepted by systemd, the server's
// hardened. scripts/check-install installs them on a fresh Debian root.
// Every tool is looked for first; a missing one skips what needs it, with
// its name (scripts/packages.txt installs them all).

#include <common/testfiles.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Version = QStringLiteral(TQL_PROJECT_VERSION);
const QStringList Packages = {"tql-common", "tql-plugins", "tql-server", "tql-panel", "tql-designers"};

struct Result
{
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

Result run(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
           const QString &directory = QString())
{
    QProcess p;
    if (!directory.isEmpty())
        p.setWorkingDirectory(directory);
    p.start(program, arguments);
    Result r;
    r.ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name, {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
}

// Package names of a Depends line, without versions and alternatives' bars.
QStringList dependsNames(const QString &depends)
{
    QStringList names;
    for (const QString &item : depends.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts))
        names << item.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
    return names;
}

}  // namespace

class tst_DebPackages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fields_data();
    void fields();
    void readmeCommands_data();
    void readmeCommands();
    void updatePackageReproducible();
    void contents_data();
    void contents();
    void noSharedFiles();
    void librariesInDepends();
    void lintian();
    void serviceUnits_data();
    void serviceUnits();
    void manualPages_data();
    void manualPages();

private:
    QString deb(const QString &package) const { return m_debs.value(package); }
    QString field(const QString &package, const QString &name) const
    {
        const Result r = run(tool(QStringLiteral("dpkg-deb")), {"-f", deb(package), name});
        return QString::fromUtf8(r.out).simplified();
    }
    // The package's files unpacked, and its list.
    QString unpacked(const QString &package) const { return m_scratch.filePath(QStringLiteral("x/") + package); }
    QStringList listing(const QString &package) const;

    QTemporaryDir m_scratch;
    QMap<QString, QString> m_debs;
};

void tst_DebPackages::initTestCase()
{
    for (const char *name : {"dpkg-deb", "dpkg-shlibdeps", "readelf"})
        if (tool(QLatin1String(name)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is missing (scripts/packages.txt installs dpkg-dev and binutils)")
                                 .arg(QLatin1String(name))));
    QVERIFY(m_scratch.isValid());
    const Result made = run(QStringLiteral(TQL_CPACK_COMMAND),
                            {"-G", "DEB", "--config", QStringLiteral(TQL_BUILD_DIR "/CPackConfig.cmake"), "-B",
                             m_scratch.path()},
                            600000, QStringLiteral(TQL_BUILD_DIR));
    QVERIFY2(made.ok, made.out.right(3000) + made.err.right(3000));
    for (const QString &package : Packages) {
        const QString file = m_scratch.filePath(QStringLiteral("%1_%2_amd64.deb").arg(package, Version));
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file + QStringLiteral("\n") + QString::fromUtf8(made.out)));
        m_debs.insert(package, file);
        QVERIFY(QDir().mkpath(unpacked(package)));
        QVERIFY(run(tool(QStringLiteral("dpkg-deb")), {"-x", file, unpacked(package)}).ok);
    }
}

QStringList tst_DebPackages::listing(const QString &package) const
{
    const Result r = run(tool(QStringLiteral("dpkg-deb")), {"-c", deb(package)});
    QStringList paths;
    for (const QByteArray &line : r.out.split('\n')) {
        // "-rwxr-xr-x root/root 1234 2024-01-01 00:00 ./usr/bin/x -> y"
        const QString text = QString::fromUtf8(line);
        const int at = text.indexOf(QStringLiteral(" ./"));
        if (at < 0)
            continue;
        paths << text.mid(at + 2).section(QStringLiteral(" -> "), 0, 0);
    }
    return paths;
}

void tst_DebPackages::fields_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("depends");
    QTest::addColumn<QStringList>("absent");
    const QString own = QStringLiteral("tql-common");
    // Qt Positioning recommends the location service geoclue, which brings
    // ModemManager (it probes the serial ports of the buses), wpa_supplicant
    // and avahi-daemon: only the map library of the designers needs it.
    const QStringList positioning{"libqt5positioning5"};
    QTest::newRow("common") << "tql-common"
                            << QStringList{"libqt5core5a", "libqt5widgets5", "libsodium23", "libc6",
                                           "libqt5sql5-sqlite"}
                            << positioning;
    QTest::newRow("plugins") << "tql-plugins" << QStringList{own, "libmosquitto1", "libmicrohttpd12"}
                             << positioning;
    QTest::newRow("server") << "tql-server" << QStringList{own, "tql-plugins", "adduser", "libqt5widgets5"}
                            << positioning + QStringList{"socat"};
    QTest::newRow("panel") << "tql-panel" << QStringList{own, "libqt5widgets5"} << positioning;
    QTest::newRow("designers") << "tql-designers"
                               << QStringList{own, "tql-plugins", "libqt5designer5", "libfftw3-double3",
                                              "libmarkdown2", "libqt5positioning5"}
                               << QStringList();
}

// The suite's version, and Depends from the binaries and the components.
void tst_DebPackages::fields()
{
    QFETCH(QString, package);
    QFETCH(QStringList, depends);
    QFETCH(QStringList, absent);
    QCOMPARE(field(package, QStringLiteral("Package")), package);
    QCOMPARE(field(package, QStringLiteral("Version")), Version);
    QCOMPARE(field(package, QStringLiteral("Architecture")), QStringLiteral("amd64"));
    const QString line = field(package, QStringLiteral("Depends"));
    const QStringList names = dependsNames(line);
    for (const QString &name : depends)
        QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" not in: ") + line));
    for (const QString &name : absent)
        QVERIFY2(!names.contains(name), qPrintable(name + QStringLiteral(" in: ") + line));
    // The suite's own packages only in this very version.
    for (const QString &own : Packages)
        if (names.contains(own))
            QVERIFY2(line.contains(QStringLiteral("%1 (= %2)").arg(own, Version)), qPrintable(line));
}

void tst_DebPackages::readmeCommands_data()
{
    QTest::addColumn<QString>("package");
    QTest::newRow("server") << "tql-server";
    QTest::newRow("panel") << "tql-panel";
    QTest::newRow("designers") << "tql-designers";
}

// The README's apt line for the package names its file and the file of
// every package of the suite it depends on, directly or through another:
// apt finds the suite's packages nowhere but on its command line.
void tst_DebPackages::readmeCommands()
{
    QFETCH(QString, package);
    const QString readme = QString::fromUtf8(TestFiles::readFile(QStringLiteral(TQL_SOURCE_DIR "/README.md")));
    static const QRegularExpression aptLine(QStringLiteral("^    apt install ((?:\\./\\S+\\.deb ?)+)$"),
                                            QRegularExpression::MultilineOption);
    QStringList line;
    for (auto m = aptLine.globalMatch(readme); m.hasNext();) {
        const QStringList files = m.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (files.contains(QStringLiteral("./%1_%2_amd64.deb").arg(package, Version)))
            line = files;
    }
    QVERIFY2(!line.isEmpty(), qPrintable(QStringLiteral("no README line \"apt install ./%1_%2_amd64.deb\"")
                                             .arg(package, Version)));
    QStringList chain{package};
    for (int i = 0; i < chain.size(); ++i)
        for (const QString &name : dependsNames(field(chain.at(i), QStringLiteral("Depends"))))
            if (Packages.contains(name) && !chain.contains(name))
                chain << name;
    for (const QString &name : qAsConst(chain))
        QVERIFY2(line.contains(QStringLiteral("./%1_%2_amd64.deb").arg(name, Version)),
                 qPrintable(name + QStringLiteral(" missing in: apt install ") + line.join(QLatin1Char(' '))));
    // Nothing more: the panel's line brings no server.
    QCOMPARE(line.size(), chain.size());
}

// Packed again from the same build, the panel's update package has the
// same bytes; its gzip header holds neither a time nor a file name.
void tst_DebPackages::updatePackageReproducible()
{
    const QString name = QFileInfo(QStringLiteral(TQL_PANEL_PACKAGE)).fileName();
    const QByteArray built = TestFiles::readFile(
        unpacked(QStringLiteral("tql-server")) + QStringLiteral("/usr/" TQL_INSTALL_UPDATEDIR "/") + name);
    QVERIFY(built.size() > 100000);
    QCOMPARE(built, TestFiles::readFile(QStringLiteral(TQL_PANEL_PACKAGE)));
    // Magic, method deflate, flags (no FNAME), MTIME 0.
    QCOMPARE(built.left(8), QByteArray::fromHex("1f8b080000000000"));
    const QString again = m_scratch.filePath(QStringLiteral("again/") + name);
    const Result r = run(QStringLiteral(TQL_CMAKE_COMMAND),
                         {"-DBUILD_DIR=" TQL_BUILD_DIR, QStringLiteral("-DSTAGE=") + m_scratch.filePath("stage"),
                          "-DSUITE_DIR=" TQL_INSTALL_SUITEDIR, QStringLiteral("-DNAME=") + name.chopped(7),
                          QStringLiteral("-DOUTPUT=") + again, "-P", TQL_SOURCE_DIR "/cmake/TqlPanelPackage.cmake"},
                         300000);
    QVERIFY2(r.ok, r.out.right(3000) + r.err.right(3000));
    QVERIFY2(TestFiles::readFile(again) == built, "the update package differs when packed again");
}

void tst_DebPackages::contents_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("holds");
    const QString bin = QStringLiteral("/usr/" TQL_INSTALL_BINDIR "/");
    const QString lib = QStringLiteral("/usr/" TQL_INSTALL_LIBDIR "/");
    const QString designer = QStringLiteral("/usr/" TQL_INSTALL_DESIGNERDIR "/");
    const QString updates = QStringLiteral("/usr/" TQL_INSTALL_UPDATEDIR "/");
    const QString man = QStringLiteral("/usr/" TQL_INSTALL_MANDIR "/");
    QTest::newRow("common: shared library") << "tql-common" << lib + "libtql_shared.so" << true;
    QTest::newRow("common: panel widgets") << "tql-common" << lib + "libtql_widgets.so" << true;
    QTest::newRow("common: no designers' library") << "tql-common" << lib + "libkel_sql_table5.so" << false;
    QTest::newRow("common: copyright") << "tql-common" << "/usr/share/doc/tql-common/copyright" << true;
    QTest::newRow("plugins: DALI") << "tql-plugins" << bin + "TQ_Plugins/libtql_dali.so" << true;
    QTest::newRow("plugins: MQTT") << "tql-plugins" << bin + "TQ_Plugins/libtql_mqtt.so" << true;
    QTest::newRow("plugins: main server block") << "tql-plugins" << bin + "TQ_Plugins/libtql_mainhost.so" << true;
    QTest::newRow("server: program") << "tql-server" << bin + "TQL_Server" << true;
    QTest::newRow("server: link") << "tql-server" << "/usr/bin/TQL_Server" << true;
    QTest::newRow("server: relay") << "tql-server" << bin + "tql_relay" << true;
    QTest::newRow("server: script runner") << "tql-server" << bin + "tql_script_run" << true;
    QTest::newRow("server: unit") << "tql-server" << "/usr/lib/systemd/system/tql-server.service" << true;
    QTest::newRow("server: the demo's devices' unit") << "tql-server"
                                                      << "/usr/lib/systemd/system/tql-demo.service" << true;
    QTest::newRow("server: demo") << "tql-server" << "/usr/" TQL_INSTALL_DATADIR "/demo/demo.baf" << true;
    QTest::newRow("server: simulator") << "tql-server" << bin + "tql_demo_device" << true;
    QTest::newRow("server: panel update")
        << "tql-server" << updates + QFileInfo(QStringLiteral(TQL_PANEL_PACKAGE)).fileName() << true;
    QTest::newRow("server: nothing offered at first")
        << "tql-server" << "/usr/" TQL_INSTALL_PACKAGESDIR "/" + QFileInfo(QStringLiteral(TQL_PANEL_PACKAGE)).fileName()
        << false;
    QTest::newRow("server: client packages' link") << "tql-server" << "/usr/" TQL_INSTALL_PACKAGESDIR << true;
    QTest::newRow("server: no panel") << "tql-server" << bin + "TQL_Panor" << false;
    for (const char *page : {"TQL_Server", "tql_relay", "tql_script_run", "tql_demo_device"})
        QTest::newRow(qPrintable(QStringLiteral("server: manual page ") + QLatin1String(page)))
            << "tql-server" << man + QLatin1String(page) + ".1.gz" << true;
    QTest::newRow("panel: manual page") << "tql-panel" << man + "TQL_Panor.1.gz" << true;
    for (const char *page : {"tql_architect", "tql_studio", "tql_devbench"})
        QTest::newRow(qPrintable(QStringLiteral("designers: manual page ") + QLatin1String(page)))
            << "tql-designers" << man + QLatin1String(page) + ".1.gz" << true;
    QTest::newRow("panel: program") << "tql-panel" << bin + "TQL_Panor" << true;
    QTest::newRow("panel: link") << "tql-panel" << "/usr/bin/TQL_Panor" << true;
    QTest::newRow("designers: system designer") << "tql-designers" << bin + "tql_architect" << true;
    QTest::newRow("designers: project designer") << "tql-designers" << bin + "tql_studio" << true;
    QTest::newRow("designers: its installed name") << "tql-designers" << bin + "tqlstudio" << true;
    QTest::newRow("designers: workbench") << "tql-designers" << bin + "tql_devbench" << true;
    QTest::newRow("designers: their library") << "tql-designers" << lib + "libkel_sql_table5.so" << true;
    QTest::newRow("designers: panel widgets collection")
        << "tql-designers" << designer + "libtql_widgets_designer.so" << true;
    QTest::newRow("designers: 3D collection") << "tql-designers" << designer + "libglstage_plugin5.so" << true;
    QTest::newRow("designers: no build tool") << "tql-designers" << bin + "tql_blockmodel" << false;
}

// What each package's section of the README lists (dpkg-deb -c).
void tst_DebPackages::contents()
{
    QFETCH(QString, package);
    QFETCH(QString, path);
    QFETCH(bool, holds);
    QCOMPARE(listing(package).contains(path), holds);
    // Local data stays out of /usr: the folder the server reads client
    // packages from leads into the service's state folder.
    if (path == QLatin1String("/usr/" TQL_INSTALL_PACKAGESDIR))
        QCOMPARE(QFileInfo(unpacked(package) + path).symLinkTarget(), QStringLiteral(TQL_SYSTEM_PACKAGESDIR));
}

// dpkg refuses two packages that hold the same file.
void tst_DebPackages::noSharedFiles()
{
    QMap<QString, QString> owner;
    QStringList shared;
    for (const QString &package : Packages) {
        for (const QString &path : listing(package)) {
            if (path.endsWith(QLatin1Char('/')))
                continue;
            if (owner.contains(path))
                shared << path + QStringLiteral(": ") + owner.value(path) + QStringLiteral(" and ") + package;
            owner.insert(path, package);
        }
    }
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join(QLatin1Char('\n'))));
}

// Each library a package's binaries need comes from the package itself,
// from one of the suite's packages it depends on, or from a system package
// named in its Depends.
void tst_DebPackages::librariesInDepends()
{
    if (tool(QStringLiteral("ldconfig")).isEmpty() || tool(QStringLiteral("dpkg")).isEmpty())
        QSKIP("ldconfig or dpkg is missing");
    // Where the suite's own libraries are.
    QMap<QString, QString> ownLibrary;
    QMap<QString, QStringList> needed;
    for (const QString &package : Packages) {
        QDirIterator it(unpacked(package), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || f.read(4) != "\x7f" "ELF")
                continue;
            if (path.endsWith(QLatin1String(".so")))
                ownLibrary.insert(QFileInfo(path).fileName(), package);
            const Result r = run(tool(QStringLiteral("readelf")), {"-d", "-W", path});
            static const QRegularExpression need(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[(.*)\\]"));
            for (auto m = need.globalMatch(QString::fromUtf8(r.out)); m.hasNext();)
                needed[package] << m.next().captured(1);
        }
    }
    // Sonames of the system to their files.
    QMap<QString, QString> systemFile;
    const Result cache = run(tool(QStringLiteral("ldconfig")), {"-p"});
    static const QRegularExpression entry(QStringLiteral("^\\s+(\\S+) \\(libc6,x86-64[^)]*\\) => (\\S+)$"),
                                          QRegularExpression::MultilineOption);
    for (auto m = entry.globalMatch(QString::fromUtf8(cache.out)); m.hasNext();) {
        const QRegularExpressionMatch e = m.next();
        if (!systemFile.contains(e.captured(1)))
            systemFile.insert(e.captured(1), e.captured(2));
    }
    QStringList faults;
    for (const QString &package : Packages) {
        const QStringList depends = dependsNames(field(package, QStringLiteral("Depends")));
        QStringList sonames = needed.value(package);
        sonames.removeDuplicates();
        for (const QString &soname : qAsConst(sonames)) {
            if (ownLibrary.contains(soname)) {
                const QString from = ownLibrary.value(soname);
                if (from != package && !depends.contains(from))
                    faults << QStringLiteral("%1 needs %2 of %3").arg(package, soname, from);
                continue;
            }
            const QString file = systemFile.value(soname);
            if (file.isEmpty()) {
                faults << QStringLiteral("%1 needs %2, which this system lacks").arg(package, soname);
                continue;
            }
            // dpkg knows a library by the path its package installed it
            // under, which the merged /usr may hide behind a link.
            QString from;
            const QString real = QFileInfo(file).canonicalFilePath();
            for (const QString &path : {file, real, real.startsWith(QLatin1String("/usr/")) ? real.mid(4) : real}) {
                const Result owner = run(tool(QStringLiteral("dpkg")), {"-S", path});
                from = QString::fromUtf8(owner.out).section(QLatin1Char(':'), 0, 0).trimmed();
                if (owner.ok && !from.isEmpty())
                    break;
            }
            if (from.isEmpty() || !depends.contains(from))
                faults << QStringLiteral("%1 needs %2 of %3, not in its Depends").arg(package, soname, from);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void tst_DebPackages::lintian()
{
    const QString lintian = tool(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is missing (scripts/packages.txt installs it)");
    QStringList arguments{QStringLiteral("--tag-display-limit"), QStringLiteral("0")};
    arguments << m_debs.values();
    const Result r = run(lintian, arguments, 600000);
    // Errors and warnings; what lintian only notes (hardening the
    // toolchain's defaults leave out, the .comment section strip keeps)
    // does not count.
    QStringList errors;
    for (const QByteArray &line : r.out.split('\n'))
        if (line.startsWith("E: ") || line.startsWith("W: "))
            errors << QString::fromUtf8(line);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    // Status 1 would be errors, 2 lintian's own failure.
    QVERIFY2(r.ok, r.out.right(3000) + r.err.right(3000));
}

void tst_DebPackages::serviceUnits_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QByteArray>("program");  // its ExecStart's program
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("the server") << "tql-server.service"
                                << QByteArray("/usr/" TQL_INSTALL_BINDIR "/TQL_Server")
                                << QByteArrayList{"ExecStart=/usr/" TQL_INSTALL_BINDIR
                                                  "/TQL_Server --no-graphics",
                                                  "Type=notify",
                                                  "User=tql-server",
                                                  "WorkingDirectory=/var/lib/tql-server",
                                                  "KillSignal=SIGTERM",
                                                  "Restart=on-failure",
                                                  "SupplementaryGroups=dialout"};
    QTest::newRow("the demo's devices")
        << "tql-demo.service" << QByteArray("/usr/" TQL_INSTALL_BINDIR "/tql_demo_device")
        << QByteArrayList{"User=tql-server", "WorkingDirectory=/var/lib/tql-server"};
}

// The packaged units, with their programs where the package was unpacked:
// accepted by systemd, and the server's hardened as a network daemon's
// should be (systemd-analyze security, which rates exposure from 0 to 10).
void tst_DebPackages::serviceUnits()
{
    QFETCH(QString, unit);
    QFETCH(QByteArray, program);
    QFETCH(QByteArrayList, lines);
    const QString analyze = tool(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is missing");
    const QString root = unpacked(QStringLiteral("tql-server"));
    QByteArray text = TestFiles::readFile(root + QStringLiteral("/usr/lib/systemd/system/") + unit);
    for (const QByteArray &line : lines)
        QVERIFY2(text.contains('\n' + line + '\n'), line + "\n" + text);
    QVERIFY2(text.contains(program), text.constData());
    QVERIFY2(QFileInfo(root + QString::fromUtf8(program)).isExecutable(), program.constData());
    text.replace(program, QFile::encodeName(root) + program);
    const QString copy = m_scratch.filePath(unit);
    QVERIFY(TestFiles::writeFile(copy, text));
    // The manual page the unit names is installed by the package, not here.
    const Result r = run(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), copy});
    QVERIFY2(r.ok && r.err.trimmed().isEmpty(), r.out + r.err);
    if (unit != QLatin1String("tql-server.service"))
        return;
    const Result security =
        run(analyze, {QStringLiteral("security"), QStringLiteral("--offline=true"), copy});
    static const QRegularExpression overall(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+)"));
    const QRegularExpressionMatch m = overall.match(QString::fromUtf8(security.out));
    QVERIFY2(m.hasMatch(), security.out.right(3000) + security.err);
    QVERIFY2(m.captured(1).toDouble() <= 4.0, security.out.constData());
}

void tst_DebPackages::manualPages_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("unlisted");  // options its --help leaves out
    QTest::newRow("TQL_Server") << "TQL_Server" << QStringList{"-v", "--version"};
    QTest::newRow("TQL_Panor") << "TQL_Panor" << QStringList();
    QTest::newRow("tql_relay") << "tql_relay" << QStringList();
    QTest::newRow("tql_script_run") << "tql_script_run" << QStringList();
}

// Every option a program knows is in its manual page's synopsis (Qt's own
// "-?" and "--help-all" aside).
void tst_DebPackages::manualPages()
{
    QFETCH(QString, program);
    QFETCH(QStringList, unlisted);
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(TQL_BUILD_DIR "/bin/") + program, {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(60000));
    const QString help = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    static const QRegularExpression optionPattern(
        QStringLiteral("(?<![\\w-])(-[a-zA-Z]|--[a-z][a-z-]*)(?![\\w-])"));
    QStringList options = unlisted;
    for (auto m = optionPattern.globalMatch(help); m.hasNext();) {
        const QString option = m.next().captured(1);
        if (option != QLatin1String("--help-all") && !options.contains(option))
            options << option;
    }
    QVERIFY2(options.size() >= 2, qPrintable(help));
    QString page = QString::fromUtf8(
        TestFiles::readFile(QStringLiteral(TQL_SOURCE_DIR "/packaging/man/%1.1.in").arg(program)));
    const int from = page.indexOf(QLatin1String(".SH SYNOPSIS"));
    const int to = page.indexOf(QLatin1String(".SH DESCRIPTION"));
    QVERIFY(from >= 0 && to > from);
    const QString synopsis = page.mid(from, to - from).remove(QLatin1Char('\\'));
    for (const QString &option : qAsConst(options)) {
        const QRegularExpression listed(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(option)
                                        + QStringLiteral("(?![\\w-])"));
        QVERIFY2(listed.match(synopsis).hasMatch(),
                 qPrintable(option + QStringLiteral(" not in:\n") + synopsis));
    }
}

QTEST_GUILESS_MAIN(tst_DebPackages)
#include "tst_debpackages.moc"
