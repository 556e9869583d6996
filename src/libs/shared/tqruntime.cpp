#include "tqruntime.h"

#include "designerhandoff.h"

#include <kel/qnbconfig.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// A hand-off is two short lines; anything far larger is not one.
constexpr qint64 MaxHandOffBytes = 64 * 1024;

// Qt Designer reads the hand-off in whatever folder it was started in, so
// only a plain file of this user is taken: not a link planted there, not a
// device or a pipe, not another user's file.
bool trustedHandOff(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;  // no hand-off: the usual case, not worth a line
    if (info.isSymLink() || !info.isFile() || info.ownerId() != ::geteuid()
        || info.size() > MaxHandOffBytes) {
        qWarning().noquote() << "[TQRuntime::openFromCmdFile] Ignored" << path
                             << "- not a plain file of this user or too large";
        return false;
    }
    return true;
}

// The folder that the environment names the hand-off in must be this
// user's and closed to everyone else, so no other user can swap the file.
bool privateFolder(const QString &path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (folder.isDir() && !folder.isSymLink() && folder.ownerId() == ::geteuid()
        && !(folder.permissions() & others))
        return true;
    qWarning().noquote() << "[TQRuntime::openFromCmdFile] Ignored" << path << "- its folder is not private";
    return false;
}

}  // namespace

TQRuntime::TQRuntime()
    : connection(QString())
{}

TQRuntime *TQRuntime::instance()
{
    static TQRuntime runtime;
    return &runtime;
}

void TQRuntime::setServerData(const TQL::ServerData &data)
{
    serverData = data;
    pluginProperties = data.pluginProperties;
}

void TQRuntime::openFromCmdFile()
{
    QString path = qEnvironmentVariable(DesignerHandOff::EnvironmentVariable);
    bool trusted = false;
    if (path.isEmpty()) {
        path = QLatin1String(DesignerHandOff::FileName);
        trusted = trustedHandOff(path);
    } else {
        trusted = privateFolder(path) && trustedHandOff(path);
    }
    QNBConfig config;
    if (trusted)
        config.open(path);
    // Names in the hand-off are relative to its own folder, which is the
    // working folder when the hand-off is found there.
    const QDir base = QFileInfo(path).absoluteDir();
    QString dat = config.value(QStringLiteral("dat"));
    if (!dat.isEmpty())
        dat = base.absoluteFilePath(dat);
    if (!dat.isEmpty()) {
        TQL::ServerData data;
        data.load(dat);  // an unreadable file leaves the record empty
        setServerData(data);
    }
    const QString var = config.value(QStringLiteral("var"));
    if (!var.isEmpty())
        variables = TQL::ScriptVariable::loadFromFile(base.absoluteFilePath(var), 1);
    cache.clear();
    cache.build(serverData.root, QString());
}

void TQRuntime::setFormObjects(const QList<QObject *> &objects)
{
    formObjects.clear();
    formObjects.reserve(objects.size());
    for (QObject *object : objects)
        formObjects.append(object);
}
