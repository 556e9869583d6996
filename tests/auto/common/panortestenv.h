#pragma once
// Points every per-user location of a panel test (settings, data, cache,
// downloads, the pass phrase file) into a scratch folder, so tests neither
// read nor change the files of the user who runs them. Call it first thing
// in initTestCase(), before anything asks for a path or opens settings.

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

class PanorTestEnv
{
public:
    PanorTestEnv()
        : m_dir(std::make_unique<QTemporaryDir>())
    {
        pointAt(m_dir->path());
    }
    // Points the locations into root (created as needed); the home folder
    // is root/home.
    static void pointAt(const QString &root)
    {
        for (const char *dir : {"config", "data", "cache", "home/Downloads", "runtime"})
            QDir(root).mkpath(QLatin1String(dir));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
        qputenv("TQL_KEYS_FILE", QFile::encodeName(root + QStringLiteral("/keys.conf")));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    }
    QString path() const { return m_dir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
