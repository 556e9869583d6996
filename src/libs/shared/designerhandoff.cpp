/*
 * Writes the two file names for Designer, either to a given path or into a fresh private folder.
 * writePrivate() first sweeps out stale folders, then makes a new one, writes through write() and
 * keeps the folder only when that succeeded.
 */
#include "designerhandoff.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

const QString FolderPrefix = QStringLiteral("tql-designer-");

QString absolute(const QDir &base, const QString &name)
{
    // absoluteFilePath() would turn an empty name into a path of the base folder.
    return name.isEmpty() ? name : base.absoluteFilePath(name);
}

// Only folders of this user's own earlier hand-offs, never through a link.
void removeStale(const QString &parent)
{
    // With 600 seconds, a folder last changed 5 minutes ago stays and one of 11 minutes goes.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-DesignerHandOff::StaleSeconds);
    const QFileInfoList folders =
        QDir(parent).entryInfoList({FolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders)
        if (!folder.isSymLink() && folder.ownerId() == ::geteuid() && folder.lastModified().toUTC() < limit)
            QDir(folder.filePath()).removeRecursively();
}

}  // namespace

bool DesignerHandOff::write(const QString &path, const QString &dat, const QString &var)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Both texts go in with one arg() call, so a "%2" inside dat is not taken for a placeholder.
    file.write(QStringLiteral("dat = %1\nvar = %2\n").arg(dat, var).toUtf8());
    // commit() also fails after a failed write, and then a file already at path is left as it was.
    return file.commit();
}

QString DesignerHandOff::writePrivate(const QString &base, const QString &dat, const QString &var)
{
    QString parent = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (parent.isEmpty())
        parent = QDir::tempPath();
    removeStale(parent);
    QTemporaryDir folder(parent + QLatin1Char('/') + FolderPrefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) {
        qWarning().noquote() << "[DesignerHandOff::writePrivate] Can`t make a folder in" << parent;
        return QString();
    }
    const QString path = folder.filePath(QLatin1String(FileName));
    const QDir names(base);
    if (!write(path, absolute(names, dat), absolute(names, var))) {
        qWarning().noquote() << "[DesignerHandOff::writePrivate] Can`t write" << path;
        return QString();  // the folder goes with `folder`
    }
    // Up to here the destructor of `folder` would delete it.
    folder.setAutoRemove(false);
    return path;
}
