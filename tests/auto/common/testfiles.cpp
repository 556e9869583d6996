/*
 * Whole-file reads and writes for tests, and a scoped limit on file size that the constructor of
 * FileSizeLimit sets and its destructor undoes.
 */
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace TestFiles {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray readFixture(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("[TestFiles::readFixture] test fixture %s missing: %s", qPrintable(path),
               qPrintable(f.errorString()));
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString dataFile(const QString &name)
{
    return qEnvironmentVariable("TQL_TEST_SOURCE_DIR") + QStringLiteral("/data/") + name;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // Ignored before the limit is set, since the signal's default action ends the process; a write
    // beyond the limit then just fails.
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    // Only the soft limit moves, so the destructor may raise it again without privileges.
    limit.rlim_cur = bytes;
    m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_signal);
}

}  // namespace TestFiles
