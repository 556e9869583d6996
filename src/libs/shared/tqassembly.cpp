#include "tqassembly.h"

#include "tqbase.h"
#include <kel/chunkstream.h>
#include <neb/nbbytearray.h>
#include <neb/nbcrypt.h>
#include <neb/nbpassphrases.h>

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <neb/nbsavefile.h>

namespace {

const QByteArray kHeader = QByteArrayLiteral("TQA");
const QString kResources = QStringLiteral("res");

enum Chunk : quint32 {
    FileName = 1,     // QString: top-level file name; its content follows
    Content = 2,      // QByteArray: crypt(qCompress(bytes)) of the file named last
    Directory = 3,    // QString: folder to create, "res" or below it
    ResourceName = 4  // QString: "res/..." path of a resource file; its content follows
};

// Derived once: the hash is cheap, but the pass phrase must not change
// under a running program.
const QByteArray &packageKey()
{
    static const QByteArray key = NBCrypt::hash(NBPassPhrases::instance().packagePhrase());
    return key;
}

// A member name may only name something below the target folder.
bool isSafeName(const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('\\')))
        return false;
    // The file system ends a name at its first NUL: the file written would
    // not be the one listed.
    if (name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return false;
    for (const QString &p : parts)
        if (p != QLatin1String("."))
            return true;
    return false;  // names the target folder itself
}

// True when no folder on the way from base to base + name is a symbolic
// link, so writing there cannot land outside base.
bool staysInside(const QString &base, const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = base;
    for (int i = 0; i < parts.size() - 1; ++i) {
        path += parts.at(i);
        if (QFileInfo(path).isSymLink())
            return false;
        path += QLatin1Char('/');
    }
    return true;
}

QByteArray seal(const QByteArray &bytes)
{
    return NBCrypt::crypt(qCompress(bytes), packageKey());
}

bool readFile(const QString &path, QByteArray *bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[TQAssembly::pack] Warning: can`t read" << path + QLatin1Char(':')
                             << f.errorString() << "- left out of the package";
        return false;
    }
    *bytes = f.readAll();
    return true;
}

}  // namespace

// A private folder (mode 0700) for one temporary unpacking, locked while it
// lives (flock on the folder itself) and removed with its content when it
// goes. It is made under a name the sweep does not look at, locked, and
// only then renamed to its "tqa-" name, so a sweep never finds it unlocked.
class TQPrivateFolder
{
public:
    static constexpr const char *Prefix = "tqa-";

    ~TQPrivateFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False, with the reason in *error, when the folder cannot be made.
    bool create(const QString &directory, QString *error)
    {
        const QByteArray parent = QFile::encodeName(QDir(directory).absolutePath());
        QByteArray making = parent + "/tqa~XXXXXX";
        if (!::mkdtemp(making.data())) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_fd = ::open(making.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            ::rmdir(making.constData());
            return false;
        }
        const QByteArray suffix = making.right(6);
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = parent + '/' + Prefix + suffix;
            if (attempt > 0)
                name += '-' + QByteArray::number(attempt);
            // The target must not exist: rename would replace an empty folder.
            struct stat st;
            if (::lstat(name.constData(), &st) == 0)
                continue;
            if (::rename(making.constData(), name.constData()) == 0) {
                m_path = QFile::decodeName(name);
                return true;
            }
        }
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::rmdir(making.constData());
        return false;
    }

    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

TQAssembly::TQAssembly() = default;

TQAssembly::~TQAssembly()
{
    clear();
}

QString TQAssembly::privateDirectory() const
{
    return m_directory ? m_directory->path() : QString();
}

int TQAssembly::removeStaleFolders(const QString &directory, qint64 *bytes)
{
    int removed = 0;
    qint64 total = 0;
    const QDir dir(directory);
    const QStringList names =
        dir.entryList({QString::fromLatin1(TQPrivateFolder::Prefix) + QLatin1Char('*')},
                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A living owner holds the lock; the kernel let go of a dead one's.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            qint64 size = 0;
            QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                size += it.fileInfo().size();
            }
            if (QDir(path).removeRecursively()) {
                ++removed;
                total += size;
            } else {
                qWarning().noquote() << "[TQAssembly::removeStaleFolders] Warning: can`t remove" << path;
            }
        }
        ::close(fd);
    }
    if (bytes)
        *bytes = total;
    return removed;
}

void TQAssembly::clear()
{
    for (const QString &file : qAsConst(extracted))
        QFile::remove(file);
    extracted.clear();
}

bool TQAssembly::pack(const QString &path, const QStringList &files, const QStringList &resources,
                      QString *error)
{
    clear();

    // Folders first, each before what lies below it, then the files in them.
    QStringList directories{kResources};
    QStringList resourceFiles;
    for (QString entry : resources) {
        if (entry.isEmpty())
            continue;
        if (!isSafeName(entry)) {
            qWarning().noquote() << "[TQAssembly::pack] Warning: resource" << entry
                                 << "lies outside res - left out of the package";
            continue;
        }
        if (entry.endsWith(QLatin1Char('/'))) {
            entry.chop(1);
            const QString folder = kResources + QLatin1Char('/') + entry;
            directories.append(folder);
            dirContent(folder, directories, resourceFiles, folder + QLatin1Char('/'));
        } else {
            resourceFiles.append(kResources + QLatin1Char('/') + entry);
        }
    }

    ChunkStream record;
    QByteArray bytes;
    for (const QString &file : files) {
        if (file.isEmpty() || !readFile(file, &bytes))
            continue;
        record.add(FileName, QFileInfo(file).fileName());
        record.add(Content, seal(bytes));
    }
    for (const QString &folder : qAsConst(directories))
        record.add(Directory, folder);
    for (const QString &file : qAsConst(resourceFiles)) {
        if (!readFile(file, &bytes))
            continue;
        record.add(ResourceName, file);
        record.add(Content, seal(bytes));
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[TQAssembly::pack] Error: can`t create" << path + QLatin1Char(':')
                             << out.errorString();
        if (error)
            *error = out.errorString();
        return false;
    }
    out.write(kHeader);
    QDataStream stream(&out);
    stream << record;
    if (stream.status() != QDataStream::Ok || !NBSaveFile::commit(out)) {
        qWarning().noquote() << "[TQAssembly::pack] Error: can`t write" << path + QLatin1Char(':')
                             << out.errorString();
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

QStringList TQAssembly::unpack_(const QString &path, const QString &directory, bool temporary)
{
    clear();
    QStringList result;

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[TQAssembly::unpack_] Error: can`t open" << path + QLatin1Char(':')
                             << in.errorString();
        return result;
    }
    if (in.read(kHeader.size()) != kHeader) {
        qDebug("[TQAssembly] Invalid header!");
        return result;
    }
    // The record is read as far as it is there, so a package cut short
    // still gives the members before the cut.
    const QByteArray lengthBytes = in.read(4);
    const quint32 length = lengthBytes.size() == 4
                               ? (quint32(uchar(lengthBytes[0])) << 24)
                                     | (quint32(uchar(lengthBytes[1])) << 16)
                                     | (quint32(uchar(lengthBytes[2])) << 8) | quint32(uchar(lengthBytes[3]))
                               : 0;
    const QByteArray bytes = in.read(qMin<qint64>(length, in.size() - in.pos()));
    ChunkStream record;
    if (!record.setSource(bytes) || lengthBytes.size() != 4 || quint32(bytes.size()) != length)
        qWarning().noquote() << "[TQAssembly::unpack_] Warning:" << path
                             << "is damaged; only its members before the damage are extracted";

    QString target = directory;
    if (temporary) {
        if (!QDir().mkpath(directory)) {
            qWarning().noquote() << "[TQAssembly::unpack_] Error: can`t create" << directory;
            return result;
        }
        // mkdtemp makes the folder with mode 0700 under a fresh name.
        auto folder = std::make_unique<TQPrivateFolder>();
        QString why;
        if (!folder->create(directory, &why)) {
            qWarning().noquote() << "[TQAssembly::unpack_] Error: can`t create a folder in"
                                 << directory + QLatin1Char(':') << why;
            return result;
        }
        m_directory = std::move(folder);
        target = m_directory->path();
    } else if (!QDir().mkpath(directory)) {
        qWarning().noquote() << "[TQAssembly::unpack_] Error: can`t create" << directory;
        return result;
    }
    const QString base = QDir(target).absolutePath() + QLatin1Char('/');

    QString name;  // member named by the latest chunk 1 or 4; empty when refused
    bool topLevel = false;
    auto refuse = [&](const QString &what, const QString &member) {
        qWarning().noquote() << "[TQAssembly::unpack_] Warning:" << what << member
                             << "lies outside the target folder - not extracted";
    };
    while (record.read()) {
        switch (record.id()) {
        case FileName:
        case ResourceName: {
            QString member;
            record.get(member);
            name.clear();
            topLevel = record.id() == FileName;
            if (!isSafeName(member) || !staysInside(base, member))
                refuse(QStringLiteral("member"), member);
            else
                name = member;
            break;
        }
        case Content: {
            QByteArray sealed;
            if (name.isEmpty() || !record.get(sealed))
                break;
            bool ok = false;
            const QByteArray packed = NBCrypt::decrypt(sealed, packageKey(), &ok);
            QByteArray bytes;
            if (!ok || !NBByteArray::uncompress(packed, &bytes, std::numeric_limits<quint32>::max())) {
                qWarning().noquote() << "[TQAssembly::unpack_] Warning: member" << name
                                     << (ok ? "does not decompress" : "does not decrypt") << "- left out";
                break;
            }
            const QString file = base + name;
            QFile::remove(file);
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
                qWarning().noquote() << "[TQAssembly::unpack_] Warning: can`t write"
                                     << file + QLatin1Char(':') << out.errorString() << "- left out";
                out.remove();
                break;
            }
            if (topLevel)
                result.append(file);
            break;
        }
        case Directory: {
            QString folder;
            record.get(folder);
            if (!isSafeName(folder) || !staysInside(base, folder)) {
                refuse(QStringLiteral("folder"), folder);
                break;
            }
            // One level: the package lists each parent before its children.
            if (!QDir(base).mkdir(folder) && !QFileInfo(base + folder).isDir())
                qWarning().noquote() << "[TQAssembly::unpack_] Warning: can`t create folder" << base + folder;
            break;
        }
        default:
            break;
        }
    }

    if (temporary)
        extracted = result;
    return result;
}
