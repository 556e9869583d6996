/*
 * Takes a package from a session, puts it in place of the current one and answers the session.
 * receive() decides who may upload and sends the answer; replacePackage() does the file work and
 * gives the reason for a failure. The old package is untouched until the final rename, so each
 * earlier failure leaves it whole.
 */
#include "server_upload.h"

#include "server_client.h"
#include "server_helpers.h"
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqstreamtcp.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray PackageHeader = QByteArrayLiteral("TQA");

}  // namespace

PackageUpload::Result PackageUpload::receive(ServerClient &session, const QString &bafPath,
                                             const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Ignored;
    // Checked before the bytes are looked at, so a session without the role cannot cause a file
    // access.
    if (session.info.role != TQServer::RoleAdmin) {
        qDebug().noquote() << ServerHelpers::printable(session.info.hostname)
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
    // The answer is sent before the result is returned, so a caller that restarts on Accepted does
    // so after it. A session without a stream gets no answer, but the result stands.
    if (session.stream)
        session.stream->send(TQNetworkTypes::makeHeader(result == Accepted
                                                            ? TQProtocol::AdminPacket::AdminUploadAccepted
                                                            : TQProtocol::AdminPacket::AdminUploadRefused));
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
    // A package path that is a link: the package is the file it names.
    const QFileInfo link(path);
    // Without this step the rename would replace the link and leave the file it names as it was. A
    // link whose target is missing does not count as existing, so there the link itself is
    // replaced.
    const QString target = link.exists() ? link.canonicalFilePath() : path;
    const QFileInfo info(target);
    if (!info.absoluteDir().exists())
        return fail(QStringLiteral("no folder ") + info.absolutePath());
    // Written beside the package, never into it: the temporary file or nothing.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                        + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    // A short write (a full disk, a size limit) can pass unnoticed by the
    // buffered file: the size on the disk is what counts.
    struct stat written
    {};
    // The order matters: flush() hands Qt's buffer to the system, fsync() forces it to the disk,
    // and only then does the size mean anything.
    const bool complete = temp.write(bytes) == bytes.size() && temp.flush() && ::fsync(temp.handle()) == 0
                          && ::fstat(temp.handle(), &written) == 0 && written.st_size == bytes.size();
    if (!complete)
        return fail(QStringLiteral("can`t write ") + temp.fileName());
    // Temporary files are created for their owner only, so the old package's permissions are
    // carried over; a first package keeps the owner-only ones.
    if (info.exists())
        temp.setPermissions(QFile::permissions(target));
    // std::rename() replaces an existing file, which QFile::rename() refuses to do.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData())
        != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Until here a failing return lets the destructor delete the temporary file; now its content
    // lives on under the package's name.
    temp.setAutoRemove(false);
    return true;
}
