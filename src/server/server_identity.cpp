/*
 * Keeps the server's signing seed in a small text file, a header line and the seed in hex, and
 * derives the public key from it. load() calls create() only when the path does not exist, and
 * then reads the file back in either case, so two processes starting together end up with the same
 * seed, whichever of them stored it.
 */
#include "server_identity.h"

#include <kel/kelutils.h>
#include <neb/nbcrypt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Its length is also the offset of the hex digits in load(), and a file that starts differently is
// refused, so changing this text invalidates existing identities.
const QByteArray kHeader = QByteArrayLiteral("tql_server identity 1\n");

// Writes a new identity file unless another process got there first (a
// server of the same user starting at the same moment): made under a
// temporary name with mode 0600 and linked into place, which fails when
// the name exists.
bool create(const QString &path, QString *problem)
{
    QByteArray seed = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
    QByteArray text = kHeader + seed.toHex() + '\n';
    NBCrypt::wipe(seed);
    // A temporary file left by an interrupted run is removed first, because O_EXCL would fail on
    // it.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    // write() may take only part of the text, so it is repeated from the first unwritten byte.
    for (qint64 done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        ok = n > 0;
        done += n;
    }
    // The data is flushed before the link gives it its final name, so that name does not appear
    // for a file still being written.
    ok = ok && ::fsync(fd) == 0;
    // Saved here because close() and unlink() may change errno before the message is built.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    NBCrypt::wipe(text);
    if (!ok) {
        *problem =
            QStringLiteral("can`t write %1: %2").arg(QString::fromLocal8Bit(temporary), strerror(error));
        ::unlink(temporary.constData());
        return false;
    }
    // Unlike a rename, link() never replaces an existing file. EEXIST counts as success: the other
    // process's identity is the one load() reads.
    const bool linked = ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!linked && linkError != EEXIST) {
        *problem = QStringLiteral("can`t store %1: %2").arg(path, strerror(linkError));
        return false;
    }
    return true;
}

}  // namespace

ServerIdentity::~ServerIdentity()
{
    NBCrypt::wipe(m_seed);
}

QString ServerIdentity::defaultPath()
{
    return KEL::userPath(KEL::UserData, QStringLiteral("identity"));
}

bool ServerIdentity::load(const QString &path, QString *problem)
{
    // The old identity goes first, so a failed load leaves none rather than the previous one.
    NBCrypt::wipe(m_seed);
    m_publicKey.clear();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!create(path, problem))
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("can`t read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Other users must not read the seed: a file that they may is made
    // private again (it may have been copied so).
    if (file.permissions()
        & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
           | QFileDevice::WriteOther))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Two bytes beyond the digits leave room for the line end, and an extra digit there makes the
    // length test below fail.
    QByteArray text = file.read(kHeader.size() + 2 * NBCrypt::SignSeedSize + 2);
    const QByteArray hex = text.mid(kHeader.size()).trimmed();
    QByteArray seed = QByteArray::fromHex(hex);
    // fromHex() skips characters that are not hex digits, so the seed is encoded again and
    // compared with the text to catch them.
    const bool valid = text.startsWith(kHeader) && hex.size() == 2 * NBCrypt::SignSeedSize
                       && seed.size() == NBCrypt::SignSeedSize && seed.toHex() == hex.toLower();
    NBCrypt::wipe(text);
    if (!valid) {
        NBCrypt::wipe(seed);
        *problem = QStringLiteral("%1 holds no identity (damaged); the server runs without one until it is "
                                  "mended or moved away (a new identity is made then)")
                       .arg(path);
        return false;
    }
    m_publicKey = NBCrypt::signPublicKey(seed);
    m_seed = seed;
    return true;
}
