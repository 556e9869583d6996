/*
 * Creates a fixed set of folders under one root and redirects per-user locations into them. Both
 * constructors lead to make(), whose result decides whether apply() does anything. apply() and
 * environment() read the same table from variables(), so this process and its children see the
 * same paths. The destructor undoes apply() from m_saved before the members, and with them a
 * temporary folder, go.
 */
#include "scratchhome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <algorithm>

ScratchHome::ScratchHome()
    : m_dir(std::make_unique<QTemporaryDir>())
    , m_root(m_dir->path())
{
    if (m_dir->isValid())
        make();
}

// The absolute path keeps the folders in place if the current directory changes later; m_dir stays
// null, so nothing is deleted.
ScratchHome::ScratchHome(const QString &root)
    : m_root(QDir(root).absolutePath())
{
    make();
}

ScratchHome::~ScratchHome()
{
    for (const Saved &s : m_saved) {
        if (s.wasSet)
            qputenv(s.name, s.value);
        else
            qunsetenv(s.name);
    }
    // Runs after the loop above, so XDG_CONFIG_HOME is read with its restored value.
    if (!m_saved.empty()) {
        // Qt's own default for the user scope: the configuration folder.
        const QString config =
            qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    }
}

void ScratchHome::make()
{
    bool ok = true;
    // mkpath() stands before "&& ok" so that one failure does not skip the remaining folders.
    for (const char *sub : {"home/Downloads", "config", "data", "cache", "runtime", "tmp"})
        ok = QDir().mkpath(path(QLatin1String(sub))) && ok;
    ok = QFile::setPermissions(path(QStringLiteral("runtime")),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
         && ok;
    m_valid = ok;
    if (!ok)
        qWarning("[ScratchHome::make] cannot make the per-user folders in %s", qPrintable(m_root));
}

QString ScratchHome::path(const QString &name) const
{
    return name.isEmpty() ? m_root : m_root + QLatin1Char('/') + name;
}

std::vector<std::pair<const char *, QString>> ScratchHome::variables() const
{
    return {{"HOME", homePath()},
            {"XDG_CONFIG_HOME", path(QStringLiteral("config"))},
            {"XDG_DATA_HOME", path(QStringLiteral("data"))},
            {"XDG_CACHE_HOME", path(QStringLiteral("cache"))},
            {"XDG_RUNTIME_DIR", path(QStringLiteral("runtime"))},
            {"TMPDIR", path(QStringLiteral("tmp"))},
            {"TQL_KEYS_FILE", keysFile()}};
}

bool ScratchHome::apply()
{
    if (!m_valid)
        return false;
    for (const auto &v : variables()) {
        // Only the first apply() knows what the process had.
        const bool known = std::any_of(m_saved.begin(), m_saved.end(),
                                       [&](const Saved &s) { return qstrcmp(s.name, v.first) == 0; });
        // wasSet is kept apart because qgetenv() returns an empty array for both an unset and an
        // empty variable.
        if (!known)
            m_saved.push_back({v.first, qEnvironmentVariableIsSet(v.first), qgetenv(v.first)});
        qputenv(v.first, QFile::encodeName(v.second));
    }
    // QSettings may already have fixed its user path from the old environment, so changing the
    // variable alone is not enough.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("config")));
    return true;
}

QProcessEnvironment ScratchHome::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &v : variables())
        env.insert(QLatin1String(v.first), v.second);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}
