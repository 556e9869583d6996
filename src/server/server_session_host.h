#pragma once
// What a client session may ask of the server core: the dozen calls its
// packet handlers make, and nothing else of the core. The core implements
// it; a session holds it as `core`.
//
// Locks: coreLock() is the core lock. A session takes it around the calls
// that say so, never while holding its own queue lock; the calls take no
// lock of the session's but its queue lock (through queueSend), which may
// be taken under the core lock. Log lines take the log lock, the innermost
// of all.

#include <neb/nbbytearray.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class DeviceForwarding;
class NBByteBudget;
class NBMutex;
class NBWakeRelay;
class ServerClient;
class TQLVariablesDatabase;

class ServerSessionHost
{
public:
    virtual ~ServerSessionHost() = default;

    // The core lock, which guards the sessions and the form mirror's diffs.
    virtual NBMutex &coreLock() const = 0;
    // Woken once per state tick for all ready panels together; a ready
    // panel's session thread sleeps on one of its words beside its own
    // queue, and helps wake the others when woken.
    virtual NBWakeRelay &stateWake() = 0;
    // The input budget that the streams of all admitted sessions share, or
    // that of all sessions not admitted (see ServerLimits).
    virtual NBByteBudget *inputBudget(bool admitted) = 0;
    // A server log entry for the window and administrators; any thread.
    virtual void log(const QString &text, TQServer::LogEntryType type) = 0;

    // Packets 1 and 2: admission. Under the core lock.
    virtual void receivedIdentification(ServerClient *client, const NBByteArray &body) = 0;
    virtual void receivedKey(ServerClient *client, const NBByteArray &body) = 0;
    // Whether a message or plot client may see the project's data.
    virtual bool projectDataAllowed(const ServerClient *client) const = 0;
    // Packet 16's body for the session. Under the core lock.
    virtual PacketServerInfo serverInfo(const ServerClient *client) const = 0;
    // Packet 10 with the widget state (full or since the last diff), empty
    // without a form. Under the core lock.
    virtual NBByteArray statePacket(bool full) = 0;
    // A panel's widget event for the form; false when the form's queue of
    // events is full (pending counts this session's events waiting).
    virtual bool replayWidgetEvent(const QByteArray &event,
                                   const std::shared_ptr<std::atomic<int>> &pending) = 0;

    // Packet 114 of an administrator.
    virtual void applyAdminParameter(ServerClient *client, const PacketParameter &parameter) = 0;
    // Packet 100 of an administrator: a new project package. Under the
    // core lock.
    virtual void uploadedBAF(const NBByteArray &bytes, ServerClient *session) = 0;
    // An administrator asked for a restart with the package in use: it
    // runs once the handler has returned.
    virtual void restartRequested() = 0;

    // Device forwarding for commissioning tools; its request and selection
    // steps run under the core lock.
    virtual DeviceForwarding &deviceForwarding() = 0;
    // The variables' history, for plot requests; main thread.
    virtual TQLVariablesDatabase &variablesDatabase() = 0;
    // The seed of the server's identity (ServerIdentity), empty without
    // one; set before the first session and constant afterwards.
    virtual const QByteArray &identitySeed() const = 0;
};
