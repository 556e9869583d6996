#pragma once
// One client session of a server core fed with packets, without a network
// and without the session's thread: the packets go to the session as its
// stream hands them over (ServerClient::packetRec), on this thread. Shared
// by the server tests and the server's fuzz harness.
//
// The session is added as the listener adds one, attached to /dev/null
// instead of a socket and its sending thread is not started, so what it
// queues waits (bounded) until the session goes. After each packet its
// queued events run (the plot requests, as the main server's upkeep runs
// them); after the last one the administrators' fan-out runs, then the
// upkeep removes the session as it removes one whose connection is gone.
// Nothing of the session outlives the call: what the removal logged goes
// out (to no one), the window's log is taken and the admission guard
// forgets every address.
//
// Also here: the core such sessions run on, loaded with a package of the
// press project.

#include "projectfixture.h"
#include <neb/nbfile.h>
#include <server/server_client.h>
#include <server/server_core.h>
#include <shared/tqbase.h>

#include <QCoreApplication>
#include <QList>
#include <QMutexLocker>

#include <functional>
#include <memory>

class ServerTestAccess
{
public:
    static void attach(ServerClient &session, NBIODevice *device) { session.attach(device); }
    static void forgetRefusals(AdmissionGuard &guard)
    {
        QMutexLocker lock(&guard.m_mutex);
        guard.m_records.clear();
        guard.m_recent.clear();
    }
    static void upkeep(ServerCore &core) { core.upkeep(); }
    static void fanOut(ServerCore &core) { core.fanOut(); }
};

namespace PacketSession {

// A core (not listening, its discovery channel on loopback without ports)
// that loaded a package written to folder: the press form with its
// resources, server data with the access key, the variable with three
// samples, a connection model with the device as "bus"; no script. The
// administrator password is the hash of adminPhrase. Null when the package
// cannot be written or does not load.
inline std::unique_ptr<ServerCore> pressCore(const QString &folder, const QString &key,
                                             const QString &adminPhrase, const QString &variable,
                                             const QString &device)
{
    using namespace ProjectFixture;
    const auto form = preparedForm(QStringLiteral("press.ui"));
    const QString package = folder + QStringLiteral("/press.baf");
    if (form.first.isEmpty()
        || !writePackage(package,
                         {{QStringLiteral("press.rcc"), form.second},
                          {QStringLiteral("press.uip"), form.first},
                          {QStringLiteral("press.dat"), serverData(QStringLiteral("Press plant"), key)},
                          {QStringLiteral("press.var"), variables({variable})},
                          {QStringLiteral("press.cm"), connectionModel(QStringLiteral("bus"), device)}}))
        return nullptr;
    auto core = std::make_unique<ServerCore>(false);
    core->setLoopbackOnly(true);
    core->setLoopbackPorts(0, 0);
    core->engine.loadPlugins();
    core->loadBAF(NBString(package));
    if (!core->project.formWidget || core->project.accessKey != key)
        return nullptr;
    core->admission.adminPassword = AdminPassword::fromHash(passwordHash(NBString(adminPhrase)));
    TQLVariablesDatabase &database = core->engine.variablesDatabase();
    const int id = database.variableID(variable);
    for (int i = 0; i < 3; ++i)
        database.setVariableValue(id, i * 1.5);
    return core;
}

// Runs the session; inspect (when given) sees it after the last packet,
// before it is removed.
inline void run(ServerCore &core, const QList<QByteArray> &packets,
                const std::function<void(ServerClient &)> &inspect = {})
{
    auto *session = new ServerClient(&core, TQNetworkTypes::TCP);  // the upkeep deletes it
    auto *device = new NBFile(QStringLiteral("/dev/null"), QStringLiteral("w"));
    ServerTestAccess::attach(*session, device);
    {
        NBMutexLocker lock(core.clientsMutex);
        core.clients.insert(device, session);
    }
    for (const QByteArray &packet : packets) {
        session->packetRec(NBByteArray(packet));
        session->callQueuedEvents();
    }
    if (inspect)
        inspect(*session);
    ServerTestAccess::fanOut(core);
    ServerTestAccess::upkeep(core);
    ServerTestAccess::fanOut(core);
    core.logs.takeWindowLog();
    ServerTestAccess::forgetRefusals(core.admission.admissionGuard);
    QCoreApplication::sendPostedEvents();
}

}  // namespace PacketSession
