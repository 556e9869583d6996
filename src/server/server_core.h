#pragma once
// The heart of the automation server: the project's script engine, the
// TCP listener on port 13361, the endpoint at the cloud relay when the
// project enables it, the client sessions, the timers, and (through its
// base) the encrypted discovery channel. Its jobs live in units it owns:
// the loaded project (LoadedProject: resources, panel form with its
// widget-state mirror, server data, variables, script), admission
// (ServerAdmission), the log and message stores with their fan-out
// (ServerLog), the election, device forwarding, the saved widget state,
// package upload and plots. A session reaches the core only through
// ServerSessionHost.
//
// One core lives per start of the server; an in-place restart destroys it
// and builds a new one in the same process. Destroying it stops the
// listeners first, so no session is added while the sessions are torn
// down, and then releases every session with its threads and connection.
//
// Threads: construction, loading, startEth(), the timers and destruction
// run on the Qt main thread; new connections arrive on the listener's (or
// relay endpoint's) read thread; packets on each connection's read thread;
// the watchdog's report on its own thread, and the periodic widget-state
// save is written by the state's writer thread.
// Locks: `clientsMutex` (the core lock) guards `clients`, `clientInfos`,
// `deviceInfos`, device forwarding and the form mirror's diffs; a session's
// queue lock and its stream's send lock (the tick writing an unchanged
// diff) may be taken under it; the log's `logMutex` guards the log and
// message stores and is always the innermost lock; the election, device
// forwarding and the admission guard keep locks of their own, taken under
// the core lock.
// A session is destroyed only after it left `clients` and with the core
// lock released (its read thread may be waiting for that lock).
//
// What loading fills (resources, form, key, variables, script folder) is
// written once on the main thread before the listeners start and only read
// afterwards, from any thread, without a lock.

#include "server_admission.h"
#include "server_election.h"
#include "server_forwarding.h"
#include "server_identity.h"
#include "server_limits.h"
#include "server_log.h"
#include "server_project.h"
#include "server_session_host.h"
#include "server_uistate.h"
#include "server_watchdog.h"
#include "session_lines.h"
#include <neb/nbbytearray.h>
#include <neb/nbbytebudget.h>
#include <neb/nbethernet.h>
#include <neb/nbmutex.h>
#include <neb/nbstring.h>
#include <neb/nbvozuz.h>
#include <neb/nbwake.h>
#include <neb/repeatedline.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqmulticast.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class ServerClient;

class ServerCore : public QObject, public TQMulticast, public ServerSessionHost
{
    Q_OBJECT

public:
    static constexpr quint16 TcpPort = TQNetworkTypes::DefaultTcpPort;

    explicit ServerCore(bool reservation);
    ~ServerCore() override;

    // Starts the TCP listener, the relay endpoint when the project enables
    // it, the election and information timers and the discovery reads.
    // A port that cannot be had is logged as an error; false when the
    // server can serve no one at all (no port, no relay).
    bool startEth();
    // Logs that the server runs, as main or reserve.
    void start();

    // ---- Project package ----------------------------------------------------
    // Records the path and loads the package into `project` (see
    // LoadedProject::load). Main thread, before startEth().
    void loadBAF(const NBString &path);

    // ---- Admission ------------------------------------------------------------
    // Packets 1 and 2 of a session, handed to `admission`; under the core
    // lock on the session's read thread.
    void receivedIdentification(ServerClient *client, const NBByteArray &body) override;
    void receivedKey(ServerClient *client, const NBByteArray &body) override;
    // Whether a message or plot client may see the project's messages and
    // variable history.
    bool projectDataAllowed(const ServerClient *client) const override;
    // The server's description (packet 16) for a session.
    PacketServerInfo serverInfo(const ServerClient *client) const override;
    // Packet 10 with the widget state (see LoadedProject::statePacket). The
    // caller holds the core lock.
    NBByteArray statePacket(bool full) override;

    // ---- Log, messages, status --------------------------------------------------
    // A server log entry for the window and administrators; any thread.
    void log(const QString &text, TQServer::LogEntryType type) override;
    // A message for message clients; any thread.
    void message(const QString &text, int type);
    // Queues a packet to every open session of that role: only to ready
    // ones unless force.
    void sendToAll(const NBByteArray &packet, TQServer::ClientRole role, bool force);
    // Applies packet 114 of an administrator session.
    void applyAdminParameter(ServerClient *client, const PacketParameter &parameter) override;

    // Number of sessions in `clients`.
    int clientCount() const;
    // Logs what the process's memory comes to (heap in use and held,
    // resident memory and its peak, threads) with the number of sessions:
    // "Memory: heap ... KiB in use ...", once the script's garbage is
    // collected and the free pages went back to the system, so that it
    // shows what the server holds. Main thread.
    void logMemory();

    // The rest of what a session asks of the core.
    NBMutex &coreLock() const override { return clientsMutex; }
    NBWakeRelay &stateWake() override { return stateTick; }
    NBByteBudget *inputBudget(bool admitted) override { return admitted ? &admittedInput : &unadmittedInput; }
    bool replayWidgetEvent(const QByteArray &event,
                           const std::shared_ptr<std::atomic<int>> &pending) override;
    void restartRequested() override;
    DeviceForwarding &deviceForwarding() override { return forwarding; }
    TQLVariablesDatabase &variablesDatabase() override { return engine.variablesDatabase(); }
    const QByteArray &identitySeed() const override { return identity.seed(); }

    // The log and message stores with their fan-out; declared before
    // everything that logs, so it goes last.
    ServerLog logs;
    // Tells the log when the main thread was held (ServerWatchdog); stopped
    // first when the core goes.
    ServerWatchdog watchdog{[this](const QString &line) { reportHeldMainThread(line); }};
    TQLScriptEngine engine;
    NBString bafPath;
    NBString ownAddress;
    quint32 seed = 0;  // this server's election seed
    // The role the core took last (ServerElection::State: 2 main, 3
    // reserve); main thread.
    int state = 0;
    const bool reservation;

    // The loaded project (see loadBAF).
    LoadedProject project;
    // Admission of sessions, with the administrator password and the
    // guard against guessing.
    ServerAdmission admission;

    // The server's key pair (loaded by startEth, before the listeners).
    ServerIdentity identity;
    NBEthernet tcpServer;
    DOVozuzServer cloudServer;

    // Bounds on peers (the starter sets them from the configuration before
    // startEth) and the input budgets that the sessions' streams share:
    // peers not admitted cannot take what the admitted ones need.
    ServerLimits limits;
    NBByteBudget admittedInput{ServerLimits::MaxHeldInput};
    NBByteBudget unadmittedInput{ServerLimits::MaxUnadmittedHeldInput};

    mutable NBMutex clientsMutex;
    NBWakeRelay stateTick;  // see stateWake()
    QMap<NBIODevice *, ServerClient *> clients;
    QVector<ServerClientInfo> clientInfos;
    QVector<ServerDeviceInfo> deviceInfos;

    // Main/reserve election and discovery answers (their packets come on
    // the discovery channel's read thread).
    ServerElection election;
    // Commissioning tools that own the project's devices.
    DeviceForwarding forwarding;
    // The saved widget state ("ui_state").
    ServerUiState uiState;

public slots:
    // Fed by the script engine's signals.
    void scriptLog(QString text, int type);
    void scriptMessage(QString text, int type);
    // Logged and sent to administrators (packet 115); the same error on the
    // same line again is reported once, until another one comes.
    void scriptError(int line, QString file, QString message, QString stack);
    // A device I/O line, for administrators that asked for them.
    void IOLog(QString text);
    // A script debug line: to administrators, not to the window.
    void scriptDebug(QString text);
    // Device input, for the session that forwards the device.
    void connDataReceivedEvent(QString from, QByteArray data);
    // A stored sample of a variable, for the plot clients that watch it;
    // on the thread that stored it.
    void variableHistoryAdded(QString vname, QPair<QDateTime, double> value);

public:
    // Packet 100 of a session (under the core lock): an administrator's new
    // project package, written over the one in use; the server then restarts
    // with it.
    void uploadedBAF(const NBByteArray &bytes, ServerClient *session) override;
    // Hands the widget state of the form to the state's writer thread (every
    // 10 s on the main server).
    void saveUIState();
    // Puts the saved widget state back on the form.
    void restoreUIState();

signals:
    // Restart in place with a package path (null: the one in use).
    void restart(QString baf_path);
    // Resets the start-failure counter.
    void zeroFailure();
    void startedAsMain();
    void startedAsReserve();
    // A loader of the project of the same name succeeded.
    void loadedUI();
    void loadedDAT();
    void loadedCM();
    void loadedVAR();

protected:
    void timerEvent(QTimerEvent *event) override;
    // The discovery channel's hooks (its read thread).
    void receivedTQ(NBByteArray data, uint id) override;
    void addressesChanged() override;

private:
    // Fuzz harnesses run the upkeep and the fan-out on sessions they feed
    // without timers.
    friend class ServerTestAccess;

    // Handlers of the listeners' "newConnection"; their read threads.
    void newTCPConnection(NBEthernet *client);
    void newCloudConnection(DOVozuzServer::Client *client);
    // Takes a new connection as a session, or refuses it (closed at once,
    // with a log line) when its address has all the connections it may
    // have, or the server has and none may make way (see roomFor).
    void addClient(NBIODevice *connection, int channelType, const QString &how);
    // Under the core lock: whether a connection from host may come. Empty
    // when it may, with *victim the session that makes way for it (null
    // when there is room); else why not. A session is unadmitted until its
    // access key (or an administrator's password) was accepted, whether or
    // not it identified: identifying takes only the stream's key. The
    // admitted sessions may be max_clients; beside them, however many they
    // are, the unadmitted ones have a share of their own
    // (max_unidentified_clients), so that a newcomer to a nearly full
    // server has the time to give its key. While the admitted ones are
    // max_clients a newcomer is refused (it could not be admitted). When
    // the unadmitted ones fill their share, the oldest unadmitted session
    // of the address that holds the most of them makes way, provided that
    // address holds more of them than the newcomer's does: a flood from a
    // few addresses, silent or keeping alive, never pushes out a panel
    // from another, however fast it comes back, and its newcomers push out
    // no one once its addresses are even. Admitted sessions never make
    // way. Open sessions are thus at most max_clients +
    // max_unidentified_clients, and with those closing at most one more
    // share of the unadmitted.
    QString roomFor(const QString &host, ServerClient **victim) const;
    // Under the core lock, before a session's role is admitted: whether
    // the admitted sessions leave it room (max_clients). With room its
    // connection line, held back in a flood, is written; without, it is
    // told the server is full and closed, and the refusal logged.
    bool roomToAdmit(ServerClient *client);
    // Writes the refusal and make-way lines that wait for their interval.
    void flushRepeatedLines();
    // The relay took or refused this server's name (its endpoint's read
    // thread); a refusal is logged once until the reason changes or the
    // name is taken.
    void cloudRegistered();
    void cloudRefused(const QString &reason);
    // Every second, whatever the role: closes the sessions that did not
    // identify in time or have been silent too long. A session that
    // identified but has not given its key is held to the silence of the
    // admitted, not to a time for its key: a person may take as long as
    // they like at the key form while the server has room, and when it
    // has none such sessions make way for newcomers (roomFor).
    void closeSilentSessions();
    // Removes (logs, releases, deletes) the sessions whose connection is
    // gone, was closed or broke the stream. Main thread, without the lock.
    void removeDeadSessions();
    // Every second: when sessions ended since, hands the pages their memory
    // left free back to the system (at most every 10 s), so that the
    // resident memory follows what the server holds, not its busiest hour.
    void releaseFreedMemory();
    // Becomes the main server: starts the state and save timers, and runs
    // the script once per core with the saved widget state put back before
    // server_started(); a later promotion gives the devices back to it.
    void startAsMain();
    // Becomes a reserve: no more state diffs, and the script (when it runs)
    // no longer drives the devices.
    void startAsReserve();
    // The scripts drive the devices only on the main server and while no
    // commissioning tool owns them.
    void updateScriptConnection();
    // Every 100 ms on the main server: removes the sessions whose connection
    // is gone, was closed or broke the stream, refreshes the others and
    // sends the state diff to ready panels: a diff that changes something
    // through their session threads, one that changes nothing written here
    // for each idle session (ServerClient::sendUnchangedState), under the
    // core lock.
    void upkeep();
    // Every second: the client, device and variable lists, the log and the
    // messages to their audiences.
    void fanOut();
    // Logs when the process may not open descriptors for max_clients.
    void warnOfDescriptorLimit();
    // The watchdog's line, on its thread.
    void reportHeldMainThread(const QString &line);
    // The engine's signals reach the core once a script was read.
    void connectScript();

    bool memoryFreed = false;  // sessions ended since the last release
    qint64 lastMemoryReleaseMs = 0;
    int electionTimer = 0;
    int infoTimer = 0;
    int stateTimer = 0;
    int saveTimer = 0;
    bool scriptStarted = false;

    // The last script error reported (main thread).
    int lastErrorLine = -1;
    QString lastErrorMessage;

    // Refused connections and those that made way for newcomers are logged
    // at most once per interval, with the number since the last line
    // (listener threads; the 1 s tick writes what a burst left).
    RepeatedLine refusedLine;
    RepeatedLine madeWayLine;
    QMutex cloudLogMutex;  // cloudRefusal
    QString cloudRefusal;  // the refusal logged last; empty once registered
    // Connection and disconnection lines, summed in a flood of sessions
    // without the key.
    SessionLines sessionLines;
};
