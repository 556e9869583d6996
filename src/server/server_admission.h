#pragma once
// Admission of a session in two steps. Packet 1, the identification: the
// versions are checked and, for the device-forwarding and administrator
// roles, the administrator password; the client is recorded on its session
// and its stream put into strict mode. Packet 2, the access key: a panel
// whose key is right gets the resources and the form (or the word to use
// its cache), the full widget state and the ready request; message and
// plot clients get the verdict only. Wrong keys and passwords are counted
// per session and per address (the admission guard), and wrong keys
// logged (summed in a burst); an empty key, where the project has one, is
// no guess: it is refused without being compared or counted. An accepted
// key or password admits the session's role, when the server has room for
// one more admitted session (roomToAdmit): from then on its frames may be
// as large as the role's packets (ServerClient::setAdmitted), never
// before.
//
// Threads: both steps run under the core lock on the session's read
// thread; what they read of the loaded project was written before the
// listeners started.

#include "admin_password.h"
#include "admission_guard.h"
#include <neb/nbbytearray.h>
#include <neb/repeatedline.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <QString>
#include <QVector>

#include <functional>

class LoadedProject;
class ServerClient;

class ServerAdmission
{
public:
    using LogSink = std::function<void(const QString &text, TQServer::LogEntryType type)>;

    ServerAdmission(LoadedProject &project, LogSink log);

    // Packet 1 of a session. The caller holds the core lock.
    void receivedIdentification(ServerClient *client, const NBByteArray &body);
    // Packet 2 of a session. The caller holds the core lock.
    void receivedKey(ServerClient *client, const NBByteArray &body);
    // Writes the line of wrong keys that a burst left, once its interval
    // has passed; the core's 1 s tick.
    void flushLines(qint64 nowMs);
    // Whether a message or plot client may see the project's messages and
    // variable history: its key was accepted, or the project has none.
    bool projectDataAllowed(const ServerClient *client) const;

    // The server's identification (packet 1) for a session.
    static PacketIdentification identification();
    // What administrators may switch (sent in packet 113).
    static QVector<PacketParameter> adminParameters();
    // Applies packet 114 of an administrator session.
    static void applyAdminParameter(ServerClient *client, const PacketParameter &parameter);

    AdminPassword adminPassword;
    AdmissionGuard admissionGuard;
    // Asked, under the core lock, before a session's role is admitted:
    // false when there is no room (the session has been told and closed).
    // Unset: always room.
    std::function<bool(ServerClient *)> roomToAdmit;

private:
    // A wrong key or password from peer, with one log line when the
    // refusals of all addresses reach their budget.
    void countRefusal(const QString &peer);
    // Whether the session's role may be admitted now (roomToAdmit).
    bool mayAdmit(ServerClient *client) const;

    LoadedProject &project;
    const LogSink log;
    // Wrong access keys, one line per interval in a burst.
    RepeatedLine wrongKeyLine{10000};
};
