#pragma once
// The heart of the automation server: the project's script engine, the
// loaded project (resources, panel form with its widget-state mirror,
// server data, variables, script), the TCP listener on port 13361, the
// endpoint at the cloud relay when the project enables it, the client
// sessions with their admission, the log and message stores with their
// fan-out, the timers, and (through its base) the encrypted discovery
// channel.
//
// One core lives per start of the server; an in-place restart destroys it
// and builds a new one in the same process. Destroying it stops the
// listeners first, so no session is added while the sessions are torn
// down, and then releases every session with its threads and connection.
//
// Threads: construction, loading, startEth(), the timers and destruction
// run on the Qt main thread; new connections arrive on the listener's (or
// relay endpoint's) read thread; packets on each connection's read thread.
// Locks: `clientsMutex` (the core lock) guards `clients`, `clientInfos`,
// `deviceInfos`, device forwarding and the form mirror's diffs; a session's
// queue lock may be taken under it; `logMutex` guards the log and message
// stores and is always the innermost lock; the election and device
// forwarding keep locks of their own, taken under the core lock.
// A session is destroyed only after it left `clients` and with the core
// lock released (its read thread may be waiting for that lock).
//
// What loading fills (resources, form, key, variables, script folder) is
// written once on the main thread before the listeners start and only read
// afterwards, from any thread, without a lock.

#include "admin_password.h"
#include "admission_guard.h"
#include "server_election.h"
#include "server_forwarding.h"
#include "server_limits.h"
#include "server_uistate.h"
#include <neb/nbbytearray.h>
#include <neb/nbbytebudget.h>
#include <neb/nbethernet.h>
#include <neb/nbmutex.h>
#include <neb/nbstring.h>
#include <neb/nbvozuz.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqassembly.h>
#include <shared/tqmulticast.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>
#include <ui_tools/tquisync.h>

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class QWidget;
class ServerClient;

class ServerCore : public QObject, public TQMulticast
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
    // Unpacks the package into a private temporary folder and loads its
    // members: resources (.rcc), form (.uip), connection model (.cm),
    // server data (.dat, not the device database "*_v1.dat"), variables
    // (.var), and the script (the one .qs) or else the server project
    // (.tqproj); then prepares the device connection. Every member reports
    // one server log line; a failed member does not stop the others. An
    // empty path only resets the runtime's project.
    void loadBAF(const NBString &path);
    // The loaders, each taking one unpacked file.
    void loadRCC(const QString &file);
    void loadUI(const QString &file);
    void loadCM(const QString &file);
    void loadDAT(const QString &file);
    void loadVAR(const QString &file);
    void loadQS(const QString &file);
    void loadProject(const QString &file);

    // ---- Admission ------------------------------------------------------------
    // Packet 1 of a session: checks versions and, for the device-forwarding
    // and administrator roles, the administrator password; records the
    // client and puts its stream into strict mode. Called under the core
    // lock on the session's read thread.
    void receivedIdentification(ServerClient *client, const NBByteArray &body);
    // Packet 2: the access key. A panel whose key is right gets the
    // resources and the form (or the word to use its cache), the full
    // widget state and the ready request; message and plot clients get the
    // verdict only. Wrong keys are counted per session and per address.
    // Under the core lock on the session's read thread.
    void receivedKey(ServerClient *client, const NBByteArray &body);
    // Whether a message or plot client may see the project's messages and
    // variable history: its key was accepted, or the project has none.
    bool projectDataAllowed(const ServerClient *client) const;
    // The server's identification (packet 1) and description (packet 16)
    // for a session.
    static PacketIdentification identification();
    PacketServerInfo serverInfo(const ServerClient *client) const;
    // Packet 10 with the widget state (full: everything changed since the
    // form was loaded, else what changed since the last incremental diff);
    // empty without a form. The caller holds the core lock.
    NBByteArray statePacket(bool full);

    // ---- Log, messages, status --------------------------------------------------
    // A server log entry for the window and administrators; any thread.
    void log(const QString &text, TQServer::LogEntryType type);
    // A message for message clients; any thread.
    void message(const QString &text, int type);
    // Queues a packet to every open session of that role: only to ready
    // ones unless force.
    void sendToAll(const NBByteArray &packet, TQServer::ClientRole role, bool force);
    // What administrators may switch (sent in packet 113).
    QVector<PacketParameter> adminParameters() const;
    // Applies packet 114 of an administrator session.
    void applyAdminParameter(ServerClient *client, const PacketParameter &parameter);
    // The log entries made since the last call, for the monitor window.
    QList<LogEntry> takeWindowLog();

    // A text that came from a peer (host names, relay addresses), fit for a
    // log line: control characters replaced, at most 255 characters.
    static QString printable(const QString &peerText);

    // Number of sessions in `clients`.
    int clientCount() const;

    TQLScriptEngine engine;
    quint32 maxLogSize = 65 * 1024;  // characters of kept log history
    // Set by the window that drains windowLog and writes every entry as a
    // "log:" debug line; a core without one (benchmarks, tests) writes its
    // entries to the debug stream itself, so none goes unseen.
    bool windowReadsLog = false;
    AdminPassword adminPassword;
    NBString bafPath;
    NBString ownAddress;
    quint32 seed = 0;  // this server's election seed
    // The role the core took last (ServerElection::State: 2 main, 3
    // reserve); main thread.
    int state = 0;
    const bool reservation;

    // The loaded project (see loadBAF).
    TQAssembly assembly;
    NBByteArray resourceData;  // registered with Qt's resources while the core lives
    quint32 resourcesHash = 0;
    QWidget *formWidget = nullptr;  // owned; null without a form
    NBByteArray formData;           // the form file, qCompress'ed, as panels get it
    quint32 formHash = 0;           // of the form file before compression
    TQUISync mirror;
    NBString projectName;
    NBString accessKey;  // never logged
    QList<TQL::ScriptVariable> projectVariables;
    QVector<ServerVariable> variableInfos;  // main thread only
    QDir projectDir;                        // folder of the main script
    QString scriptFile;                     // the main script as unpacked

    NBEthernet tcpServer;
    DOVozuzServer cloudServer;

    // Bounds on peers (the starter sets them from the configuration before
    // startEth) and the input budget all sessions' streams share.
    ServerLimits limits;
    NBByteBudget inputBudget{ServerLimits::MaxHeldInput};

    mutable NBMutex clientsMutex;
    QMap<NBIODevice *, ServerClient *> clients;
    QVector<ServerClientInfo> clientInfos;
    QVector<ServerDeviceInfo> deviceInfos;
    AdmissionGuard admissionGuard;

    // Main/reserve election and discovery answers (their packets come on
    // the discovery channel's read thread).
    ServerElection election;
    // Commissioning tools that own the project's devices.
    DeviceForwarding forwarding;
    // The saved widget state ("ui_state").
    ServerUiState uiState;

    // Bound of the window log while no window takes it (the program
    // without graphics has none).
    static constexpr int MaxWindowLogEntries = 10000;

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
    void uploadedBAF(const NBByteArray &bytes, ServerClient *session);
    // Writes the widget state of the form (every 10 s on the main server).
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
    // A loader of the same name succeeded.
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
    // with a log line) when the server or its address has all the
    // connections the bounds allow.
    void addClient(NBIODevice *connection, int channelType, const QString &how);
    // Every second, whatever the role: closes the sessions that did not
    // identify in time or have been silent too long.
    void closeSilentSessions();
    // Removes (logs, releases, deletes) the sessions whose connection is
    // gone, was closed or broke the stream. Main thread, without the lock.
    void removeDeadSessions();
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
    // sends the state diff to ready panels.
    void upkeep();
    // Every second: the client, device and variable lists, the log and the
    // messages to their audiences.
    void fanOut();
    // A wrong key or password from peer, with one log line when the
    // refusals of all addresses reach their budget.
    void countRefusal(const QString &peer);
    // Logs when the process may not open descriptors for max_clients.
    void warnOfDescriptorLimit();
    // A file a loader was given that does not exist: logged with the type.
    bool fileMissing(const QString &file, TQServer::LogEntryType type);

    int electionTimer = 0;
    int infoTimer = 0;
    int stateTimer = 0;
    int saveTimer = 0;
    bool scriptStarted = false;
    bool resourceRegistered = false;

    // Log stores (logMutex): entries for the window and for the next
    // fan-out, and the messages of the next fan-out.
    mutable NBMutex logMutex;
    QList<LogEntry> windowLog;
    QList<LogEntry> newLog;
    QList<PacketMessage> messages;
    // The log history administrators get first; main thread only.
    QList<LogEntry> logHistory;
    qint64 logHistorySize = 0;

    // The last script error reported (main thread).
    int lastErrorLine = -1;
    QString lastErrorMessage;

    // Refused connections are logged at most once per interval, with the
    // number refused since (listener threads).
    NBMutex refusalMutex;
    qint64 lastRefusalLogMs = 0;
    int refusedSinceLog = 0;
};
