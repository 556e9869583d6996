// tql_bench_studio [--scripts N] [--images M] [--runs R] [--quick]
//
// Builds the project package of a project with N scripts (about 4 kB each)
// and M images (PNG, 64 x 64, noise, so they do not compress away) the way
// "Build assembly ..." does, and beside it packs the same files with
// tar czf, the common way to bundle a folder.
//
// Then uploads a package of the same images to the real server from the
// server console ("Upload project", until the server's verdict 101) and,
// beside it, pipes the same bytes with socat over loopback TCP into a
// file. Each upload restarts the server; the console is admitted again
// before the next one.
#include <common/benchstats.h>
#include <common/boxanswerer.h>
#include <common/counterproject.h>
#include <common/scratchhome.h>
#include <common/serverrig.h>
#include <common/testfiles.h>
#include <common/testports.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <shared/tqruntime.h>
#include <tqlstudio/form_widget.h>
#include <tqlstudio/server_manager.h>
#include <tqlstudio/tql_studio.h>

#include <QStackedWidget>
#include <QStandardPaths>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {
const QString Bench = QStringLiteral("studio");

// Functions are added until the text holds at least 4000 bytes, so it ends at most one line above
// that. The size before each append goes into the function's name and factor, which keeps the
// names unique: script 0 starts with a 12-byte header, so its first function is f0_12 and returns
// x * 12.
QByteArray script(int i)
{
    QByteArray text = "// script " + QByteArray::number(i) + "\n";
    while (text.size() < 4000)
        text += "function f" + QByteArray::number(i) + "_" + QByteArray::number(text.size())
                + "(x) { return x * " + QByteArray::number(text.size()) + "; }\n";
    return text;
}

// Used twice in upload(): stored with --passwd before the server starts, then given to the
// answerer. Both must be the same phrase or the console is not admitted.
const QString AdminPhrase = QStringLiteral("bench-admin");

// Uploads of `package` from the console (ms until 101) and socat pipes of
// the same bytes; false with *error when something is missing.
bool upload(ServerRig &rig, const QString &imageDir, int runs, QVector<double> *console,
            QVector<double> *socat, qint64 *bytes, QString *error)
{
    // Both checks come before any file or process is made, so a machine that can't run this part
    // fails at once with a clear reason.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        *error = QStringLiteral("socat is needed (scripts/packages.txt)");
        return false;
    }
    if (ServerRig::serverPortTaken()) {
        *error = QStringLiteral("another program holds the server port");
        return false;
    }
    const QString work = rig.path(QStringLiteral("project"));
    QDir().mkpath(work + QStringLiteral("/res/img"));
    for (const QString &f : QDir(imageDir).entryList(QDir::Files))
        QFile::copy(imageDir + QLatin1Char('/') + f, work + QStringLiteral("/res/img/") + f);
    const QString package = rig.path(QStringLiteral("upload.baf"));
    const QString running = rig.path(QStringLiteral("running.baf"));
    // The server is started on running.baf, a copy, so upload.baf stays a separate file that socat
    // can read in each round.
    if (!CounterProject::make(package, work, QStringLiteral("Upload bench"), QStringLiteral("k"), {}, {},
                              CounterProject::countingScript(), TQL::ServerData(), {QStringLiteral("img/")})
        || !QFile::copy(package, running)) {
        *error = QStringLiteral("the package was not made");
        return false;
    }
    // Read once, ahead of the rounds, so the console's times hold no disk read of the package. The
    // lambda below refers to this array, which must therefore outlive the manager.
    const QByteArray bytesOut = TestFiles::readFile(package);
    *bytes = bytesOut.size();
    TestProcess passwd;
    passwd.setProcessEnvironment(rig.environment());
    if (!passwd.startAndWait(TestProcess::binary(QStringLiteral("TQL_Server")),
                             {QStringLiteral("--passwd"), AdminPhrase})
        || !passwd.waitForFinished(30000) || passwd.exitCode() != 0 || !rig.startServer(running, error))
        return false;

    BoxAnswerer answerer;
    answerer.setInput(AdminPhrase);
    ServerManager manager;
    // Without a context object the lambda runs directly inside the emit, so the content is filled
    // by the time the signal returns.
    QObject::connect(&manager, &ServerManager::requestBAF,
                     [&bytesOut](QByteArray *content) { *content = bytesOut; });
    PacketServerInfo server;
    server.identification = PacketIdentification::makeLocal(0, 1, 3);
    server.address.type = TQNetworkTypes::TCP;
    server.address.host = QStringLiteral("127.0.0.1");
    server.address.port = TQNetworkTypes::DefaultTcpPort;
    // The slot is found by its name at run time: renaming it or changing its parameter type still
    // compiles, but this call would then fail.
    QMetaObject::invokeMethod(&manager, "on_treeServers_serverSelected", Q_ARG(PacketServerInfo, server));
    // The page index is the only sign of progress read here: 1 means the console is admitted, 2
    // that the server took the package.
    auto page = [&manager] { return manager.stackedWidget->currentIndex(); };
    for (int r = 0; r < runs; ++r) {
        // Waited for before the clock starts, so connecting and the restart after the previous
        // upload are not part of the figure.
        if (!waitUntil([&] { return page() == 1; }, 60000)) {
            *error = QStringLiteral("the console was not admitted");
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        manager.buttonUploadBAF->click();
        if (!waitUntil([&] { return page() == 2; }, 60000)) {
            *error = QStringLiteral("the server did not take the package");
            return false;
        }
        *console << clock.nsecsElapsed() / 1e6;

        // The peer: the same bytes through loopback TCP into a file.
        const quint16 port = TestPorts::freeTcpPort();
        const QString copy = rig.path(QStringLiteral("socat.out"));
        // A copy left by the previous round has the same size and could satisfy the size check
        // below, even if nothing was carried this time.
        QFile::remove(copy);
        QProcess listener;
        // With -u, data flows only from the first address to the second. Without fork the listener
        // accepts one connection and exits at its end.
        listener.start(QStringLiteral("socat"),
                       {QStringLiteral("-u"),
                        QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                        QStringLiteral("CREATE:") + copy});
        // A sender started before the port is open would be refused. The clock restarts after this
        // wait, so the listener's start is not measured, while the sender's is.
        if (!listener.waitForStarted(10000)
            || !waitUntil([port] { return TestPorts::tcpPortTaken(port); }, 10000)) {
            *error = QStringLiteral("socat did not listen");
            return false;
        }
        clock.restart();
        QProcess sender;
        sender.start(QStringLiteral("socat"), {QStringLiteral("-u"), QStringLiteral("OPEN:") + package,
                                               QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
        // The sender can finish while the last bytes are still on their way to the file, so the
        // listener's exit is awaited too, and the size shows that nothing was cut off.
        if (!sender.waitForFinished(60000) || !listener.waitForFinished(60000)
            || QFileInfo(copy).size() != *bytes) {
            *error = QStringLiteral("socat did not carry the package");
            return false;
        }
        *socat << clock.nsecsElapsed() / 1e6;
    }
    return true;
}
}  // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, because that is when Qt picks its platform
    // plugin. It lets the windows work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int scripts = 100, images = 200, runs = 7;
    const QStringList args = app.arguments();
    // Options apply from left to right, and --quick sets all three numbers. So "--quick --runs 5"
    // gives 20 scripts, 40 images and 5 runs, but "--runs 5 --quick" gives 3 runs. An option
    // without its value ends in the usage text.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            scripts = 20;
            images = 40;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--scripts") && i + 1 < args.size()) {
            // toInt() gives 0 for text that is not a number, which qMax raises to 1, so no count
            // can be zero or negative.
            scripts = qMax(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--images") && i + 1 < args.size()) {
            images = qMax(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_studio [--scripts N] [--images M] [--runs R] [--quick]\n");
            return 2;
        }
    }
    // Made before any stream: the rig's programs and this one share the
    // default pass phrases.
    ServerRig rig;
    ScratchHome home;
    QTemporaryDir work;
    // The relative names below, and those handed to tar, resolve against this folder.
    if (!home.apply() || !work.isValid() || !QDir::setCurrent(work.path())) {
        fprintf(stderr, "[bench] no folder to work in\n");
        return 1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));

    // The project: scripts, a form naming every image, the images in res/img.
    QDir().mkpath(QStringLiteral("res/img"));
    TQL::ServerProject project;
    QStringList files;
    for (int i = 0; i < scripts; ++i) {
        const QString name = QStringLiteral("s%1.qs").arg(i);
        TestFiles::writeFile(name, script(i));
        project.addScriptFile(name);
        files << name;
    }
    QByteArray icons;
    // The fixed seed yields the same pixels in every run, so package sizes can be compared between
    // runs.
    QRandomGenerator random(7);
    for (int i = 0; i < images; ++i) {
        // RGB32 has no alpha, so each picture holds 64 * 64 * 3 = 12288 bytes of noise, about 2.4
        // MB for the default 200 images.
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, random.generate());
        const QString name = QStringLiteral("res/img/i%1.png").arg(i);
        image.save(name);
        files << name;
        icons += "<widget class=\"QPushButton\" name=\"b" + QByteArray::number(i)
                 + "\"><property name=\"icon\"><iconset><normaloff>" + name.toUtf8()
                 + "</normaloff></iconset></property></widget>";
    }
    QByteArray form = FormWidget::skeleton(QStringLiteral("Panel"));
    // The buttons go in just before the end of the form's outer widget. This relies on the
    // skeleton containing exactly this text: replace() does nothing when it is not found, and the
    // form would then name no image.
    form.replace("</widget><resources/>", icons + "</widget><resources/>");
    TestFiles::writeFile(QStringLiteral("plant.ui"), form);
    files << QStringLiteral("plant.ui");
    project.makeEmptyNames(QStringLiteral("plant.tqproj"));
    project.save(QStringLiteral("plant.tqproj"));
    files << QStringLiteral("plant.tqproj");

    QVector<double> build, tar;
    qint64 packageBytes = 0, tarBytes = 0;
    {
        // The project is loaded once, outside the clock, so each round times makeAssembly() alone.
        // The block destroys the window before the upload begins.
        TqlStudio window;
        window.load(work.filePath(QStringLiteral("plant.tqproj")));
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            if (!window.makeAssembly(work.filePath(QStringLiteral("out.baf")))) {
                fprintf(stderr, "[bench] the package was not written\n");
                return 1;
            }
            build << clock.nsecsElapsed() / 1e6;
            packageBytes = QFileInfo(work.filePath(QStringLiteral("out.baf"))).size();
            clock.restart();
            QProcess peer;
            // The time includes starting the tar process. Neither out.baf nor out.tgz is in the
            // list, so the archive holds only the project's own files.
            peer.start(QStringLiteral("tar"),
                       QStringList{QStringLiteral("czf"), QStringLiteral("out.tgz")} + files);
            if (!peer.waitForFinished(120000) || peer.exitCode() != 0) {
                fprintf(stderr, "[bench] tar failed\n");
                return 1;
            }
            tar << clock.nsecsElapsed() / 1e6;
            tarBytes = QFileInfo(work.filePath(QStringLiteral("out.tgz"))).size();
        }
    }
    const BenchStats b = benchStats(build), t = benchStats(tar);
    benchResult(Bench, QStringLiteral("build package, %1 scripts, %2 images").arg(scripts).arg(images), b,
                QStringLiteral("ms"), QStringLiteral("%1 bytes").arg(packageBytes));
    benchResult(Bench, QStringLiteral("tar czf of the same files"), t, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(tarBytes));
    // A ratio of medians, so one slow round hardly moves it: 60 ms against 40 ms gives 1.5, and
    // above 1 the studio is the slower one.
    benchValue(Bench, QStringLiteral("build / tar czf"), b.median / t.median, QStringLiteral("x"));

    QVector<double> console, socat;
    qint64 uploadBytes = 0;
    QString error;
    // Runs after the build figures are reported, so a missing socat or a busy port costs only the
    // upload part, though the exit code is then 1.
    if (!upload(rig, work.filePath(QStringLiteral("res/img")), runs, &console, &socat, &uploadBytes,
                &error)) {
        fprintf(stderr, "[bench] upload: %s\n", qPrintable(error));
        return 1;
    }
    const BenchStats u = benchStats(console), p = benchStats(socat);
    benchResult(Bench, QStringLiteral("upload from the console until 101"), u, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(uploadBytes));
    benchResult(Bench, QStringLiteral("socat of the same bytes over loopback"), p, QStringLiteral("ms"),
                QStringLiteral("%1 bytes").arg(uploadBytes));
    benchValue(Bench, QStringLiteral("upload / socat"), u.median / p.median, QStringLiteral("x"));
    return 0;
}
