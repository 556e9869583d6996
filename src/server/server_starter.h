#pragma once
// The server's lifetime inside the process: reads the configuration file
// "server" once, completes it with the keys it lacks, keeps the
// administrator password, counts starts that did not last ten seconds, and
// builds the server window, which owns the server core, for the first start
// and for every in-place restart. The window exists in no-graphics mode too
// (hidden): it is the one reader of the core's log.
//
// Start-failure counter ("failures" in the per-user data location, one
// decimal integer): every start raises it by one while it is below
// max_failures; ten seconds of uptime set it back to 0, and so does a stop
// asked for by a stop signal (main). A start that finds
// it at the limit stays in stand-by: the core listens (so an administrator
// can upload a working package) but no project is loaded.
//
// A service manager that runs the server (systemd, Type=notify) hears when
// each start serves, with serviceStatus(), and each change of role.
//
// Failures that leave the server unable to keep its promises (the counter
// or the configuration cannot be written, or the port is taken while no
// relay is set up, so that no one can be served) end the program with
// exit code 1 once its event loop runs, after a console line; a port that
// is taken while the relay serves is only logged.
//
// Everything runs on the Qt main thread; the core's signals reach the
// starter queued (restart) or through automatic connections.

#include "admin_password.h"
#include "server_limits.h"
#include <neb/nbbytearray.h>

#include <QObject>
#include <QString>

class Server;
class ServerCore;

class ServerStarter : public QObject
{
    Q_OBJECT

public:
    // Sets the paths and defaults and reads the configuration file when it
    // exists; writes nothing.
    ServerStarter();
    ~ServerStarter() override;

    // Stores a verifier of the hash as `admin_passwd` in an owner-only
    // configuration file. False (logged) when the file cannot be written.
    bool writePassword(const NBByteArray &hash);
    // Stops device I/O and deletes the window with its core.
    void destroy();

    // The window and the core of the start in progress; null before the
    // first start and after destroy().
    Server *serverWindow() const { return window; }
    ServerCore *serverCore() const { return core; }
    // Whether the start in progress is a stand-by start.
    bool isStandby() const { return standby; }
    // What the server runs, in one line, as the service manager shows it
    // (systemctl status): the role and the project, stand-by and why, or
    // that there is no package yet.
    QString serviceStatus() const;

    QString bafPath;
    const QString configFile;
    const QString failuresFile;
    AdminPassword adminPassword;
    double maxLogKb = 65;
    bool noGraphics = false;
    // Device I/O lines ("log_add_time", "log_add_dev", "log_io"): with the
    // date and time, with the device's name, printed on the debug output.
    // Administrators that switched "Log IO" on get the lines either way.
    bool logAddTime = false;
    bool logAddDev = true;
    bool logIO = true;
    bool reservation = false;
    int maxFailures = 3;
    // The bounds on peers, handed to every core.
    ServerLimits limits;
    // Values of the configuration that were refused (no number, out of
    // range), each with the default used instead; logged by every core.
    QStringList configProblems;

    // The core's log size limit for maxLogKb: 1024 characters per unit,
    // rounded to the nearest integer.
    static quint32 maxLogSize(double maxLogKb);

public slots:
    // Restarts in place with a package path; a null path keeps bafPath.
    void restart(const QString &path);
    void restart() { restart(QString()); }
    // Sets the start-failure counter to 0.
    void zeroFailure();
    // Writes what the process's memory comes to into the log of the core
    // in use (ServerCore::logMemory).
    void reportMemory();

private:
    void init();
    void start();
    bool checkConfig();
    // True when the counter is at the limit (stand-by).
    bool checkFailure();
    bool writeCounter(int value);
    // The line each start writes with the count it found.
    void logStartCount(int earlier) const;
    bool writePassword(const AdminPassword &password);
    // Ends the program with the code once the event loop runs.
    void quit(int code, const QString &consoleLine);

    Server *window = nullptr;
    ServerCore *core = nullptr;  // the window's own
    bool standby = false;
    bool noPackage = false;  // the start in progress found no package file
    bool quitting = false;   // quit() was called: the program ends
};
