/*
 * Supplies the installation's secret and the keys derived from it. derive asks secret, which runs
 * loadOrCreate and keeps a result it gets for the life of the process; loadOrCreate first tries to
 * read the file and only replaces it when no valid secret comes back. Failure shows as an empty
 * array at each step, so a caller has to test for that before it encrypts.
 */
#include "localsecret.h"

#include <kel/kelutils.h>
#include <neb/nbcrypt.h>

#include <QDebug>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads exactly LocalSecret::Size bytes; anything else is no secret.
QByteArray readSecret(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat st
    {};
    QByteArray out;
    // The checks go through the open descriptor, so they concern the very file that is read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == LocalSecret::Size) {
        if (st.st_mode & (S_IRWXG | S_IRWXO)) {
            qWarning("[LocalSecret::loadOrCreate] Warning: %s is open to group or others; "
                     "restricting it to its owner",
                     native.constData());
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        }
        out.resize(LocalSecret::Size);
        if (::read(fd, out.data(), size_t(out.size())) != out.size())
            out.clear();
    }
    ::close(fd);
    return out;
}

bool writeSecret(const QString &path, const QByteArray &secret)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL fails when the name exists, so of two processes starting together only one creates
    // the file.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const bool ok =
        ::write(fd, secret.constData(), size_t(secret.size())) == secret.size() && ::fsync(fd) == 0;
    ::close(fd);
    // Removes a partly written file, whose name would block the next exclusive creation.
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

}  // namespace

QString LocalSecret::filePath()
{
    return KEL::userPath(KEL::UserData, QStringLiteral("panor.secret"));
}

QByteArray LocalSecret::loadOrCreate(const QString &path)
{
    QByteArray secret = readSecret(path);
    if (!secret.isEmpty())
        return secret;

    const QByteArray native = QFile::encodeName(path);
    if (QFile::exists(path) || QFile::symLinkTarget(path).size()) {
        qWarning("[LocalSecret::loadOrCreate] Warning: %s is no valid secret; making a new one "
                 "(the form cache and stored keys start empty)",
                 native.constData());
        ::unlink(native.constData());
    }
    secret = NBCrypt::generateRandomBuff(Size);
    if (secret.size() == Size && writeSecret(path, secret))
        return secret;
    // Another process of this user may have made it meanwhile.
    secret = readSecret(path);
    if (secret.isEmpty())
        qWarning("[LocalSecret::loadOrCreate] Error: can`t write %s: %s", native.constData(),
                 std::strerror(errno));
    return secret;
}

QByteArray LocalSecret::secret()
{
    static QMutex mutex;
    static QByteArray value;
    QMutexLocker lock(&mutex);
    // A failure is not remembered: while value is empty, the next call tries the file again.
    if (value.isEmpty())
        value = loadOrCreate(filePath());
    return value;
}

QByteArray LocalSecret::derive(const QByteArray &purpose)
{
    const QByteArray s = secret();
    if (s.isEmpty())
        return QByteArray();
    // The zero byte marks where the purpose text ends and the secret begins.
    return NBCrypt::hash(purpose + '\0' + s);
}
