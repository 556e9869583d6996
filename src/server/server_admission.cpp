#include "server_admission.h"

#include "server_client.h"
#include "server_helpers.h"
#include "server_project.h"
#include <neb/nbbinarystream.h>
#include <neb/nbcout.h>
#include <shared/tqprotocol.h>
#include <shared/tqstreamtcp.h>

#include <QCoreApplication>

namespace {

// The administrator parameter that switches device I/O lines on.
constexpr int ParameterLogIO = 1;

using ServerHelpers::packetWith;
using ServerHelpers::PeerTextLimit;
using ServerHelpers::printable;
using ServerHelpers::sameSecret;
using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;

// The lines keep the core's translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ServerCore", text);
}

}  // namespace

ServerAdmission::ServerAdmission(LoadedProject &project, LogSink log)
    : project(project)
    , log(std::move(log))
{}

void ServerAdmission::receivedIdentification(ServerClient *client, const NBByteArray &body)
{
    PacketIdentification ident;
    NBBinaryStream<> in(body);
    in >> ident;

    client->streamId = client->stream->lastReceivedId.load();
    client->info.id = client->streamId;
    client->info.os = ident.os;
    // Every administrator gets these texts with the client list each
    // second: a peer that sent megabytes would flood their queues, so they
    // are kept as long as a log line shows them.
    client->info.arch = ident.arch.left(PeerTextLimit);
    client->info.osVersion = ident.osVersion.left(PeerTextLimit);
    client->info.hostname = ident.hostname.left(PeerTextLimit);
    client->setRole(ident.role);
    client->networkVersion = ident.networkVersion;
    const QString host = printable(ident.hostname);

    if (ident.networkVersion != TQNetworkTypes::NetworkVersion) {
        nbDebug() << "[ServerCore] invalid network version" << ident.networkVersion;
        log(tr("Client \"%1\" invalid network version: %2!").arg(host).arg(ident.networkVersion),
            TQServer::LogWarning);
        client->stream->send(packetWith(DataPacket::NetworkVersionMismatch, TQNetworkTypes::NetworkVersion));
        client->close();
        return;
    }
    client->syncVersion = ident.syncVersion;
    if (ident.syncVersion != TQNetworkTypes::SyncVersion) {
        nbDebug() << "[ServerCore] invalid sync version" << ident.syncVersion;
        log(tr("Client \"%1\" invalid sync version: %2!").arg(host).arg(ident.syncVersion),
            TQServer::LogWarning);
        client->stream->send(packetWith(DataPacket::SyncVersionMismatch, TQNetworkTypes::SyncVersion));
        client->close();
        return;
    }
    if (ident.role == TQServer::RoleDeviceForward || ident.role == TQServer::RoleAdmin) {
        const QString peer = AdmissionGuard::hostOf(client->address());
        const bool mayCheck = admissionGuard.mayCheck(peer);
        if (!mayCheck || !adminPassword.matches(ident.passwordHash)) {
            nbDebug() << "[ServerCore] invalid admin password!";
            if (!mayCheck)
                log(tr("Client \"%1\" refused: too many failed attempts from %2, try later")
                        .arg(host, printable(peer)),
                    TQServer::LogWarning);
            else if (adminPassword.isSet())
                log(tr("Client \"%1\" invalid admin password!").arg(host), TQServer::LogWarning);
            else
                log(tr("Client \"%1\" refused: administrator password not set!").arg(host),
                    TQServer::LogWarning);
            if (mayCheck && adminPassword.isSet())
                countRefusal(peer);
            client->stream->send(TQNetworkTypes::makeHeader(AdminPacket::AdminPasswordRefused));
            client->close();
            return;
        }
        admissionGuard.accepted(peer);
        if (!mayAdmit(client))
            return;
        // Admitted: the upload that may follow the verdict is let in.
        client->setAdmitted(true);
        client->stream->send(TQNetworkTypes::makeHeader(AdminPacket::AdminPasswordAccepted));
        client->stream->send(packetWith(AdminPacket::AdminParameters, PacketParameters{adminParameters()}));
    } else {
        // Identified, which needs no secret: the role's larger packets wait
        // for its access key.
        client->setAdmitted(client->keyAccepted.load());
    }
    client->formNeeded = ident.hashes.formHash != project.formHash;
    client->resourcesNeeded = ident.hashes.resourcesHash != project.resourcesHash;
    client->stream->streamId = client->streamId.load();
    client->stream->strict = true;
    nbDebug() << "[ServerCore] ident" << ident.os << ident.arch << printable(ident.osVersion);
}

void ServerAdmission::receivedKey(ServerClient *client, const NBByteArray &body)
{
    if (client->syncVersion != TQNetworkTypes::SyncVersion) {
        nbDebug() << "[ServerCore] invalid sync version" << client->syncVersion.load();
        log(tr("Client \"%1\" invalid sync version: %2!")
                .arg(printable(client->info.hostname))
                .arg(client->syncVersion.load()),
            TQServer::LogWarning);
        client->stream->send(packetWith(DataPacket::SyncVersionMismatch, TQNetworkTypes::SyncVersion));
        client->close();
        return;
    }
    NBString key;
    NBBinaryStream<> in(body);
    in >> key;
    if (in.hasError())
        key.clear();
    const int role = client->role();
    const bool administrator = role == TQServer::RoleDeviceForward || role == TQServer::RoleAdmin;
    if (key.isEmpty() && !project.accessKey.isEmpty()) {
        // No key at all is no guess (a panel with none stored for this
        // server sends it to learn whether the project asks for one): it
        // is refused without being compared, and counts nowhere.
        client->keyAccepted = false;
        if (!administrator)
            client->setAdmitted(false);
        client->stream->send(TQNetworkTypes::makeHeader(DataPacket::KeyVerdict) + QByteArray(1, 0));
        return;
    }

    // An address that guessed too often waits: its keys are refused unseen
    // (and, being unseen, do not make the wait longer).
    const QString peer = AdmissionGuard::hostOf(client->address());
    const bool mayCheck = admissionGuard.mayCheck(peer);
    const bool accepted = mayCheck && sameSecret(key, project.accessKey);
    // A right key finds the server full: the session goes, told why, and
    // comes back with it.
    if (accepted && !administrator && !mayAdmit(client)) {
        admissionGuard.accepted(peer);
        return;
    }
    client->keyAccepted = accepted;
    // The administrator roles are admitted by their password, the others by
    // the key, before the verdict lets the client send more.
    if (!administrator)
        client->setAdmitted(accepted);
    client->stream->send(TQNetworkTypes::makeHeader(DataPacket::KeyVerdict)
                         + QByteArray(1, accepted ? 1 : 0));
    if (!accepted) {
        if (mayCheck) {
            countRefusal(peer);
            const RepeatedLine::Report report =
                wrongKeyLine.add(tr("Client \"%1\" from %2 gave a wrong access key")
                                     .arg(printable(client->info.hostname), printable(peer)));
            if (report.count > 0)
                log(tr("%1 (%2 wrong since the last such line)").arg(report.text).arg(report.count),
                    TQServer::LogWarning);
        }
        if (++client->keyRefusals >= AdmissionGuard::SessionRefusals) {
            log(tr("Client \"%1\" refused: too many wrong access keys").arg(printable(client->info.hostname)),
                TQServer::LogWarning);
            client->close();
        }
        return;
    }
    admissionGuard.accepted(peer);
    client->keyRefusals = 0;

    // Message and plot clients prove the key for their data; the form is
    // for panels.
    if (role == TQServer::RoleMessages || role == TQServer::RoleGraphics)
        return;
    client->queueSend(client->resourcesNeeded
                          ? TQNetworkTypes::makeHeader(DataPacket::Resources) + project.resourceData
                          : TQNetworkTypes::makeHeader(DataPacket::UseCachedResources));
    client->queueSend(client->formNeeded ? TQNetworkTypes::makeHeader(DataPacket::Form) + project.formData
                                         : TQNetworkTypes::makeHeader(DataPacket::UseCachedForm));
    client->queueSend(project.statePacket(true));
    client->queueSend(TQNetworkTypes::makeHeader(DataPacket::ReadyRequest));
}

void ServerAdmission::countRefusal(const QString &peer)
{
    admissionGuard.refused(peer);
    if (admissionGuard.takeBudgetReport())
        log(tr("%1 wrong keys or passwords within a minute: until fewer come, addresses that guessed wait "
               "(others are still checked)")
                .arg(AdmissionGuard::GlobalRefusalsPerMinute),
            TQServer::LogWarning);
}

void ServerAdmission::flushLines(qint64 nowMs)
{
    const RepeatedLine::Report report = wrongKeyLine.flush(nowMs);
    if (report.count > 0)
        log(tr("%1 (%2 wrong since the last such line)").arg(report.text).arg(report.count),
            TQServer::LogWarning);
}

bool ServerAdmission::mayAdmit(ServerClient *client) const
{
    return client->isAdmitted() || !roomToAdmit || roomToAdmit(client);
}

bool ServerAdmission::projectDataAllowed(const ServerClient *client) const
{
    return client->keyAccepted.load() || project.accessKey.isEmpty();
}

QVector<PacketParameter> ServerAdmission::adminParameters()
{
    // Every administrator starts with its I/O lines off: the switch belongs
    // to the session.
    return {PacketParameter{ParameterLogIO, QStringLiteral("Log IO"), QVariant(false)}};
}

void ServerAdmission::applyAdminParameter(ServerClient *client, const PacketParameter &parameter)
{
    if (parameter.id == ParameterLogIO)
        client->ioLog = parameter.value.toBool();
}

PacketIdentification ServerAdmission::identification()
{
    return PacketIdentification::makeLocal(TQServer::RoleNone, TQNetworkTypes::NetworkVersion,
                                           TQNetworkTypes::SyncVersion);
}
