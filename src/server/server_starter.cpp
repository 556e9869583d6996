/*
 * Runs one server instance after another within the same process. Each start goes through
 * restart(): init() tears down the former window and builds the next one, checkFailure() decides
 * whether the project may be loaded, and start() opens the port and reports to the service
 * manager. Settings are taken from the configuration file in the constructor only; init() hands
 * the resulting members to each new core, so a later edit of the file does not reach an in-place
 * restart. A step that fails calls quit(), which returns, so the sequence still runs to its end
 * before the event loop exits.
 */
#include "server_starter.h"

#include "server.h"
#include "server_core.h"
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <neb/nbservicemanager.h>
#include <shared/tqruntime.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <neb/nbsavefile.h>
#include <unistd.h>

namespace {

constexpr int FailureResetMs = 10000;
const QString AdminKey = QStringLiteral("admin_passwd");

// Appends text to a file, creating it readable and writable by its owner
// only: it may come to hold the administrator password's verifier.
bool appendOwnerOnly(const QString &path, QByteArray text)
{
    // Read access is needed as well as append, because the last byte is read back below. The mode
    // applies only when the file is created here; an existing file keeps its permissions.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (!text.isEmpty()) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // An empty file keeps this initial value, so its first line gets no blank line before it.
        char last = '\n';
        if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
            text.prepend('\n');  // a last line without its line end stays a line of its own
    }
    bool ok = true;
    for (qint64 done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        // write() may take only part of the text, so the loop goes on from where it stopped; an
        // error or a count of 0 ends it.
        ok = n > 0;
        done += n;
    }
    // The file is closed even after a failed write, and an error that shows up only at close
    // counts as a failure too.
    return ::close(fd) == 0 && ok;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString doubleText(double value)
{
    QString text;
    QTextStream(&text) << value;  // 65 is "65", 0.5 is "0.5"
    return text;
}

}  // namespace

ServerStarter::ServerStarter()
    : bafPath(KEL::userPath(KEL::UserData, QStringLiteral("data")) + QStringLiteral(".baf"))
    , configFile(KEL::userPath(KEL::UserConfig, QStringLiteral("server")))
    , failuresFile(KEL::userPath(KEL::UserData, QStringLiteral("failures")))
{
    QNBConfig config;
    // Without a readable file the defaults stay, among them an empty problem list.
    if (!QFile::exists(configFile) || !config.open(configFile, QIODevice::ReadOnly))
        return;
    const QString path = config.value(QStringLiteral("baf_path")).trimmed();
    if (!path.isEmpty())
        bafPath = path;
    // 0 is an allowed value and makes each start a stand-by start, as no count is below it.
    maxFailures = readIntSetting(config, QStringLiteral("max_failures"), maxFailures, 0,
                                 std::numeric_limits<int>::max(), &configProblems);
    logAddTime = config.getValue(QStringLiteral("log_add_time"), QStringLiteral("0")).toBool();
    logAddDev = config.getValue(QStringLiteral("log_add_dev"), QStringLiteral("1")).toBool();
    logIO = config.getValue(QStringLiteral("log_io"), QStringLiteral("1")).toBool();
    bool ok = false;
    // A missing key yields the text "65", which parses, so only a value that is present and not a
    // number is reported as a problem.
    const double kb = config.getValue(QStringLiteral("max_log_kb"), QStringLiteral("65")).toDouble(&ok);
    if (ok)
        maxLogKb = kb;
    else
        configProblems.append(QStringLiteral("max_log_kb = \"%1\" is no number; the default 65 is used")
                                  .arg(config.value(QStringLiteral("max_log_kb")).trimmed().left(64)));
    reservation = config.getValue(QStringLiteral("reservation"), QStringLiteral("0")).toBool();
    adminPassword = AdminPassword::fromConfigText(config.value(AdminKey));
    limits = ServerLimits::read(config, &configProblems);
    for (const QString &problem : qAsConst(configProblems))
        qWarning().noquote() << "[ServerStarter] Warning:" << configFile + QStringLiteral(":") << problem;
}

ServerStarter::~ServerStarter()
{
    destroy();
}

quint32 ServerStarter::maxLogSize(double maxLogKb)
{
    const double size = maxLogKb * 1024;
    // Written as a negation so that NaN, which compares false with everything, also gives 0
    // instead of reaching the cast.
    if (!(size > 0))
        return 0;
    // Clamped before the conversion, since casting a double beyond the range of quint32 is
    // undefined. With the default, 65 * 1024 gives 66560, far below this bound.
    if (size >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(std::llround(size));
}

// ---- Starting -------------------------------------------------------------------

void ServerStarter::restart(const QString &path)
{
    // Only a null path keeps the current package; an empty but non-null one replaces it.
    if (!path.isNull())
        bafPath = path;
    init();
    // The raised count is on the disk before loadBAF() runs, so a start that dies while loading
    // its project has already been counted.
    standby = checkFailure();
    // No package yet is the normal state of a fresh install, not a fault:
    // one line that says how to give the server a project.
    noPackage = !standby && !QFileInfo::exists(bafPath);
    if (noPackage)
        qInfo().noquote() << QStringLiteral("[ServerStarter] No project yet: %1 does not exist; upload one "
                                            "from the project designer (\"Upload assembly\") or copy a "
                                            "package there and restart the server")
                                 .arg(bafPath);
    // A stand-by start must not load the project, which may be what ended the starts before it;
    // the core only learns the path.
    if (standby || noPackage)
        core->bafPath = bafPath;
    else
        core->loadBAF(bafPath);
    start();
}

void ServerStarter::init()
{
    destroy();
    // quit() only schedules the exit, so init() goes on and leaves the window and core that
    // restart() uses next.
    if (!checkConfig())
        quit(1, QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(configFile));
    if (adminPassword.isLegacy()) {
        // The old form is the credential itself: replace it by a verifier.
        const AdminPassword upgraded = adminPassword.upgraded();
        // If the file cannot be written, the old form stays in use in memory and in the file, and
        // the next init() tries again.
        if (writePassword(upgraded))
            adminPassword = upgraded;
    }

    window = new Server(reservation);
    core = &window->core;
    // These values are set before restart() loads the project and start() opens the port, so the
    // core does not serve with its own defaults.
    core->logs.maxLogSize = maxLogSize(maxLogKb);
    core->admission.adminPassword = adminPassword;
    core->limits = limits;
    // Administrators see what the configuration got wrong, at every start.
    for (const QString &problem : qAsConst(configProblems))
        core->log(tr("Configuration: %1").arg(problem), TQServer::LogWarning);
    // The window emits it queued: the restart deletes the window.
    connect(window, &Server::restartRequest, this, qOverload<>(&ServerStarter::restart));
    core->engine.loadPlugins();
    if (noGraphics)
        window->disableGraphics();
    // Set before any device read starts: the read threads only read them.
    TQLScriptConnection &io = core->engine.scriptConnection();
    io.logAddTime = logAddTime;
    io.logAddDevice = logAddDev;
    io.logToDebug = logIO;
    connect(core, &ServerCore::zeroFailure, this, &ServerStarter::zeroFailure);
    // The role the election gives goes into the service manager's status.
    for (auto roleChanged : {&ServerCore::startedAsMain, &ServerCore::startedAsReserve})
        connect(core, roleChanged, this,
                [this] { NBServiceManager::notify(NBServiceManager::statusLine(serviceStatus())); });
    // Queued because restart() deletes the core that emits this signal; Qt also copies the path
    // for the queued call, so it outlives that core.
    connect(core, &ServerCore::restart, this, qOverload<const QString &>(&ServerStarter::restart),
            Qt::QueuedConnection);
}

void ServerStarter::start()
{
    if (!window)
        return;
    window->prepare();
    // The log switches were set in init(), which has to come before this call.
    TQRuntime::instance()->connection.startAllThreadedReads();
    if (!core->startEth())
        quit(1, QStringLiteral("[ServerStarter] Error: port %1 is taken and no cloud relay is set up: the "
                               "server cannot serve anyone, exit")
                    .arg(ServerCore::TcpPort));
    if (!noGraphics)
        window->show();
    // Bound to the core: a restart within the ten seconds cancels it.
    ServerCore *c = core;
    // Sent as the core's own signal, which init() connected to zeroFailure(), so a stand-by start
    // that lasts this long clears the counter too.
    QTimer::singleShot(FailureResetMs, c, [c] { emit c->zeroFailure(); });
    // Serving now (stand-by too): a service manager that waits for it
    // hears so, with what the server runs.
    if (!quitting)
        NBServiceManager::notify("READY=1\n" + NBServiceManager::statusLine(serviceStatus()));
}

QString ServerStarter::serviceStatus() const
{
    if (!core)
        return QString();
    // Told apart from the next case because here no start has to have failed.
    if (standby && maxFailures == 0)
        return tr("Stand-by, no project loaded: max_failures is 0 in %1").arg(configFile);
    if (standby)
        return tr("Stand-by, no project loaded: %1 starts in a row ended within 10 s; mend the cause (see "
                  "the log), then restart the server")
            .arg(maxFailures);
    if (noPackage)
        return tr("No project: %1 does not exist; upload one from the project designer").arg(bafPath);
    // Stays in use until the core's state becomes one of the two roles below; their signals then
    // send the status again.
    QString role = tr("Starting");
    if (core->state == ServerElection::Main)
        role = tr("Main server");
    else if (core->state == ServerElection::Reserve)
        role = tr("Reserve server");
    const QString name = core->project.projectName;
    // All values go into one arg() call, so a project name that contains "%3" is shown as it is
    // and not taken for a place marker.
    return name.isEmpty() ? tr("%1, package %2").arg(role, bafPath)
                          : tr("%1, project \"%2\" (%3)").arg(role, name, bafPath);
}

// The read threads are stopped before the core they may use is deleted. The core belongs to the
// window, so only its pointer is cleared, and a second call finds null and does no harm.
void ServerStarter::destroy()
{
    TQRuntime::instance()->connection.stopAllThreadedReads();
    delete window;
    window = nullptr;
    core = nullptr;
}

// ---- Configuration --------------------------------------------------------------

bool ServerStarter::checkConfig()
{
    QNBConfig config;
    if (QFile::exists(configFile))
        config.open(configFile, QIODevice::ReadOnly);
    // The values come from the members, so a key that gets added states what this process uses.
    // The administrator password is not among them; writePassword() stores it.
    const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("baf_path"), bafPath},
        {QStringLiteral("max_failures"), QString::number(maxFailures)},
        {QStringLiteral("log_add_time"), boolText(logAddTime)},
        {QStringLiteral("log_add_dev"), boolText(logAddDev)},
        {QStringLiteral("log_io"), boolText(logIO)},
        {QStringLiteral("reservation"), boolText(reservation)},
        {QStringLiteral("max_log_kb"), doubleText(maxLogKb)},
    };
    QByteArray missing;
    // Keys already in the file are left alone. If only log_io is missing, for example, the text to
    // append is "log_io = 1" with its line end, given the default.
    for (const auto &key : keys)
        if (!config.hasEntry(key.first))
            missing += (key.first + QStringLiteral(" = ") + key.second + QLatin1Char('\n')).toUtf8();
    // Called even when nothing is missing: it creates the file if needed and finds out whether it
    // can be opened for writing.
    return appendOwnerOnly(configFile, missing);
}

bool ServerStarter::writePassword(const AdminPassword &password)
{
    QNBConfig config;
    // Created owner-only first; rewriting keeps the file's permissions.
    const bool ok = appendOwnerOnly(configFile, QByteArray()) && config.open(configFile, QIODevice::ReadWrite)
                    && config.setValue(AdminKey, password.toConfigText(), QStringLiteral("s"), true)
                    && QFile::setPermissions(configFile, QFile::ReadOwner | QFile::WriteOwner);
    if (!ok)
        qWarning().noquote() << "[ServerStarter::writePassword] Error: can`t write" << configFile;
    return ok;
}

// Changes the file only; adminPassword and the running core keep what they have.
bool ServerStarter::writePassword(const NBByteArray &hash)
{
    return writePassword(AdminPassword::fromHash(hash));
}

// ---- Start-failure counter ------------------------------------------------------

bool ServerStarter::checkFailure()
{
    int n = 0;
    QFile file(failuresFile);
    bool ok = !file.exists() || file.open(QIODevice::ReadOnly);
    if (ok && file.isOpen()) {
        QString text = QString::fromLatin1(file.readAll());
        QTextStream in(&text);
        in >> n;
        // Text that does not begin with a number, or a negative one, counts as no earlier failure.
        if (in.status() != QTextStream::Ok || n < 0)
            n = 0;
    }
    if (ok && n < maxFailures) {
        if (writeCounter(n + 1)) {
            logStartCount(n);
            return false;
        }
        // A count that cannot be stored is handled like one that cannot be read.
        ok = false;
    }
    if (!ok) {
        quit(1, QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(failuresFile));
        // Reported as stand-by so that no project is loaded while the exit is pending.
        return true;
    }
    qDebug("[ServerStarter] Error: too many failures, standby ...");
    return true;
}

void ServerStarter::logStartCount(int earlier) const
{
    // Says what the counter counts: "fail" in it would read as a failure to
    // anyone who searches the log for one.
    qInfo().noquote() << QStringLiteral("[ServerStarter] Earlier starts that ended within 10 s, in a row: "
                                        "%1 (stand-by at %2)")
                             .arg(earlier)
                             .arg(maxFailures);
}

bool ServerStarter::writeCounter(int value)
{
    // Written beside and renamed over the counter: a crash while writing
    // leaves the old count, not an empty file that counts as 0.
    QSaveFile file(failuresFile);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(value)) >= 0
           && NBSaveFile::commit(file);
}

void ServerStarter::zeroFailure()
{
    if (!writeCounter(0))
        quit(1, QStringLiteral("[ServerStarter] Error: can`t open \"%1\", exit").arg(failuresFile));
}

void ServerStarter::reportMemory()
{
    if (core)
        core->logMemory();
}

void ServerStarter::quit(int code, const QString &consoleLine)
{
    qCritical().noquote() << consoleLine;
    quitting = true;
    // QCoreApplication::exit() has no effect before the event loop runs, so the call is posted and
    // takes effect once it does. Without an application object only the console line is written.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
