#include "server_upload.h"

#include "server_client.h"
#include "server_core.h"
#include "tqpackets.h"
#include "tqserver.h"
#include "tqstreamtcp.h"

#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray PackageHeader = QByteArrayLiteral("TQA");

}  // namespace

PackageUpload::Result PackageUpload::receive(ServerClient &session, const QString &bafPath,
                                             const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Ignored;
    if (session.info.role != TQServer::RoleAdmin) {
        qDebug().noquote() << ServerCore::printable(session.info.hostname)
                           << "is not in Admin role, ignore new .baf!";
        return Ignored;
    }
    Result result = Accepted;
    if (bafPath.isEmpty()) {
        qDebug() << "Can`t update .baf, server was started without .baf file!";
        result = Refused;
    } else {
        QString error;
        if (!replacePackage(bafPath, bytes, &error)) {
            qDebug().noquote() << "Can`t update .baf, can`t open \"" + bafPath + "\"!" << error;
            result = Refused;
        }
    }
    if (result == Accepted)
        qDebug() << "Restarting ...";
    if (session.stream)
        session.stream->send(TQNetworkTypes::makeHeader(result == Accepted ? AcceptedPacket : RefusedPacket));
    return result;
}

bool PackageUpload::replacePackage(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!bytes.startsWith(PackageHeader))
        return fail(QStringLiteral("the upload is no project package"));
    QSaveFile file(path);
    // Never write into the running package directly: the temporary file or nothing.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
