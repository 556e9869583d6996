#include "nbpluginloader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// The file each library path was last opened from. The dynamic loader
// knows a library by the name it was opened under and by its file: the
// same name gives the library mapped first, even when the file at the path
// has been replaced since. A replaced file is therefore opened under a name
// of its own, the path with one "./" more before the file name per
// replacement, which names the same file (and keeps $ORIGIN the folder).
struct OpenedFile
{
    dev_t device = 0;
    ino_t inode = 0;
    int replacements = 0;
};

QMutex g_openedLock;
QHash<QString, OpenedFile> g_opened;  // by absolute path; guarded by g_openedLock

QByteArray dynamicName(const QFileInfo &info, const struct stat &file)
{
    int replacements = 0;
    {
        QMutexLocker lock(&g_openedLock);
        auto it = g_opened.find(info.absoluteFilePath());
        if (it == g_opened.end()) {
            it = g_opened.insert(info.absoluteFilePath(), OpenedFile{file.st_dev, file.st_ino, 0});
        } else if (it->device != file.st_dev || it->inode != file.st_ino) {
            it->device = file.st_dev;
            it->inode = file.st_ino;
            ++it->replacements;
        }
        replacements = it->replacements;
    }
    return QFile::encodeName(info.absolutePath() + QLatin1Char('/')
                             + QStringLiteral("./").repeated(replacements) + info.fileName());
}

// Writable by others, and for a directory without the sticky bit that keeps
// others from replacing entries they do not own.
bool writableByOthers(const QString &path, bool directory)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!(st.st_mode & S_IWOTH))
        return false;
    return !(directory && (st.st_mode & S_ISVTX));
}

QString applicationDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

}  // namespace

NBPluginLoader::NBPluginLoader(const NBString &path)
{
    if (!path.isEmpty())
        load(path);
}

NBPluginLoader::~NBPluginLoader()
{
    unload();
}

bool NBPluginLoader::load(const NBString &path)
{
    unload();
    m_error.clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_error = QStringLiteral("Not a file: %1").arg(path);
        return false;
    }
    if (writableByOthers(info.absoluteFilePath(), false) || writableByOthers(info.absolutePath(), true)) {
        m_error = QStringLiteral("Writable by others, not loaded: %1").arg(path);
        qWarning().noquote() << "[NBPluginLoader::load]" << m_error;
        return false;
    }
    struct stat file;
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &file) != 0) {
        m_error = QStringLiteral("Not a file: %1").arg(path);
        return false;
    }
    // RTLD_NODELETE: closing never unmaps (see the header).
    void *handle = ::dlopen(dynamicName(info, file).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char *reason = ::dlerror();
        m_error = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("dlopen failed");
        return false;
    }
    using VersionFunction = int (*)();
    auto version = reinterpret_cast<VersionFunction>(::dlsym(handle, "neb_loader_version"));
    if (!version || version() != InterfaceVersion) {
        m_error = version ? QStringLiteral("Loader interface version %1 instead of %2: %3")
                                .arg(version())
                                .arg(InterfaceVersion)
                                .arg(path)
                          : QStringLiteral("No neb_loader_version: %1").arg(path);
        ::dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_path = info.absoluteFilePath();
    return true;
}

void NBPluginLoader::unload()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

void *NBPluginLoader::resolve(const char *symbol) const
{
    return m_handle ? ::dlsym(m_handle, symbol) : nullptr;
}

NBStringList NBPluginLoader::pluginsDirectories(const NBString &name)
{
    NBStringList found;
    if (name.isEmpty())
        return found;
    const QString app = applicationDir();
    for (const QString &candidate :
         {app + QLatin1Char('/') + name, app + QStringLiteral("/../lib/") + name}) {
        const QFileInfo info(candidate);
        if (!info.isDir())
            continue;
        const QString path = info.canonicalFilePath();
        if (path.isEmpty() || found.contains(path))
            continue;
        if (writableByOthers(path, true)) {
            qWarning().noquote() << "[NBPluginLoader::pluginsDirectories] Writable by others, skipped:"
                                 << path;
            continue;
        }
        found.append(path);
    }
    return found;
}
