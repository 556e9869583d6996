/*
 * Keeps track of the Qt Designer processes this program has started, clears away their hand-off
 * files, and builds the plug-in path they start with. add() records a run and starts the timer;
 * poll() takes ended runs off m_runs and passes them to finish(). The destructor settles the runs
 * still listed when the program goes first. The plug-in path methods are static and touch none of
 * that state.
 */
#include "designer_runs.h"

#include <shared/designerhandoff.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#ifndef TQL_DESIGNER_PLUGIN_ROOT
#define TQL_DESIGNER_PLUGIN_ROOT ""
#endif

namespace {

constexpr int PollMs = 1000;
// Folders above the program's in which the build tree's plug-in folder is
// looked for (the programs lie in bin, tests one or two levels deeper).
constexpr int BuildTreeLevels = 3;

// Whether the folder's "designer" folder holds a collection.
bool holdsCollections(const QString &root)
{
    const QDir designer(root + QStringLiteral("/designer"));
    return designer.exists()
           && !designer.entryList({QStringLiteral("*.so")}, QDir::Files | QDir::Readable).isEmpty();
}

// Signal 0 delivers nothing and just tests whether the process exists; EPERM means that it does
// but belongs to another user. A stat file that cannot be opened counts as running, so in doubt
// the hand-off files stay.
bool running(qint64 pid)
{
    // kill() takes 0 and negative numbers as process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        // A zombie has ended too.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return !stat.open(QIODevice::ReadOnly) || !stat.readAll().contains(") Z ");
    }
    return false;
}

}  // namespace

DesignerRuns::DesignerRuns(QObject *parent)
    : QObject(parent)
{
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &DesignerRuns::poll);
}

DesignerRuns *DesignerRuns::instance()
{
    static DesignerRuns *runs = nullptr;
    if (!runs) {
        runs = new DesignerRuns(QCoreApplication::instance());
        // The application object deletes the instance as its child; without this reset a later
        // call would return the deleted object.
        connect(runs, &QObject::destroyed, [] { runs = nullptr; });
    }
    return runs;
}

DesignerRuns::~DesignerRuns()
{
    // This program ends before its Designers: a file beside a form goes
    // unless a Designer that uses it has no private hand-off to read.
    QStringList kept;
    for (const Run &run : qAsConst(m_runs))
        if (run.privateHandOff.isEmpty() && running(run.pid))
            kept << run.beside;
    for (const Run &run : qAsConst(m_runs)) {
        if (!kept.contains(run.beside))
            removeBeside(run);
        if (!run.privateHandOff.isEmpty() && !running(run.pid))
            QDir(QFileInfo(run.privateHandOff).absolutePath()).removeRecursively();
    }
}

QStringList DesignerRuns::pluginRoots()
{
    QStringList roots;
    const auto take = [&roots](const QString &folder) {
        // The canonical path is empty for a folder that does not exist, and is the same for a
        // folder reached by two spellings, so contains() finds duplicates.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && !roots.contains(canonical) && holdsCollections(canonical))
            roots << canonical;
    };
    const QString programs = QCoreApplication::applicationDirPath();
    QDir up(programs);
    // cdUp() comes first, so the program's own folder is not looked in: from /w/build/bin the
    // candidates are /w/build/plugins, /w/plugins and /plugins.
    for (int i = 0; i < BuildTreeLevels && up.cdUp(); ++i)
        take(up.filePath(QStringLiteral("plugins")));
    const QString installed = QStringLiteral(TQL_DESIGNER_PLUGIN_ROOT);
    if (!installed.isEmpty())
        take(QDir(programs).filePath(installed));
    return roots;
}

QProcessEnvironment DesignerRuns::withPluginPath(QProcessEnvironment environment)
{
    const QString key = QStringLiteral("QT_PLUGIN_PATH");
    QStringList path = pluginRoots();
    // Example: the root /b/plugins and an old value of /x:/b/plugins give /b/plugins:/x.
    for (const QString &entry : environment.value(key).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!path.contains(entry))
            path << entry;
    if (path.isEmpty()) {
        qWarning().noquote() << "[DesignerRuns::withPluginPath] Warning: no folder of the suite's Designer "
                                "collections beside"
                             << QCoreApplication::applicationDirPath()
                             << "- Qt Designer shows the product's widgets only where it finds them itself";
        return environment;
    }
    environment.insert(key, path.join(QLatin1Char(':')));
    return environment;
}

void DesignerRuns::add(qint64 pid, const QString &beside, const QByteArray &written,
                       const QString &privateHandOff)
{
    m_runs.append(Run{pid, beside, written, privateHandOff});
    if (!m_poll.isActive())
        m_poll.start();
}

void DesignerRuns::poll()
{
    for (int i = 0; i < m_runs.size();) {
        if (running(m_runs.at(i).pid)) {
            ++i;
            continue;
        }
        // takeAt() moves the next run to i, so i stays as it is. The run must be off the list
        // before finish() searches it for others that use the same file.
        const Run run = m_runs.takeAt(i);
        finish(run);
    }
    if (m_runs.isEmpty())
        m_poll.stop();
}

void DesignerRuns::finish(const Run &run)
{
    bool shared = false;
    // Another listed run may have ended too and not been taken off yet; the process check keeps it
    // from holding the file.
    for (const Run &other : qAsConst(m_runs))
        shared |= other.beside == run.beside && running(other.pid);
    if (!shared)
        removeBeside(run);
    if (!run.privateHandOff.isEmpty())
        QDir(QFileInfo(run.privateHandOff).absolutePath()).removeRecursively();
}

void DesignerRuns::removeBeside(const Run &run)
{
    if (run.beside.isEmpty())
        return;
    // A file that is already gone fails to open and counts as not ours, so a second run with the
    // same path does nothing here.
    QFile file(run.beside);
    // Another program may have written it since, for its own Designer.
    const bool ours = file.open(QIODevice::ReadOnly) && file.readAll() == run.written;
    file.close();
    if (ours && !QFile::remove(run.beside))
        qWarning().noquote() << "[DesignerRuns::removeBeside] Can`t remove" << run.beside;
}
