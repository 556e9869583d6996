#include "nbsysteminfo.h"

#include "nbcrypt.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// A machine id is 32 hex digits; anything else in the file is ignored.
QString readId(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromLatin1(f.read(256)).trimmed().toLower();
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    return hex32.match(text).hasMatch() ? text : QString();
}

// Writes a new random id to path unless another process got there first;
// returns the id that the file holds afterwards.
QString createFallbackId(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        qWarning("[NBSystemInfo::loadMachineId] cannot create %s", qPrintable(dir));
        return QString();
    }
    QTemporaryFile tmp(dir + QStringLiteral("/machine-id.XXXXXX"));  // created 0600
    const QString id = QString::fromLatin1(NBCrypt::generateRandomBuff(16).toHex());
    if (!tmp.open() || tmp.write(id.toLatin1() + '\n') != 33 || !tmp.flush()) {
        qWarning("[NBSystemInfo::loadMachineId] cannot write %s", qPrintable(tmp.fileName()));
        return QString();
    }
    // link() fails when the name exists, so of two processes starting at
    // once exactly one id wins and both read it back.
    if (::link(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (errno != EEXIST) {
            qWarning("[NBSystemInfo::loadMachineId] cannot store %s: %s", qPrintable(path), strerror(errno));
            return QString();
        }
    }
    return readId(path);
}

QString currentMachineId()
{
    static const QString id =
        NBSystemInfo::loadMachineId(NBSystemInfo::systemIdFiles(), NBSystemInfo::fallbackIdFile());
    return id;
}

}  // namespace

QStringList NBSystemInfo::systemIdFiles()
{
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

QString NBSystemInfo::fallbackIdFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/TQL/machine-id");
}

QString NBSystemInfo::loadMachineId(const QStringList &systemFiles, const QString &fallbackFile)
{
    for (const QString &path : systemFiles) {
        const QString id = readId(path);
        if (!id.isEmpty())
            return id;
    }
    QString id = readId(fallbackFile);
    if (!id.isEmpty())
        return id;
    if (QFileInfo::exists(fallbackFile)) {
        qWarning("[NBSystemInfo::loadMachineId] %s holds no machine id; writing a new one",
                 qPrintable(fallbackFile));
        QFile::remove(fallbackFile);
    }
    id = createFallbackId(fallbackFile);
    if (id.isEmpty())
        qWarning("[NBSystemInfo::loadMachineId] no machine id available");
    return id;
}

QByteArray NBSystemInfo::machineDigest(const QString &machineId)
{
    // Hashed with a fixed context, as machine-id(5) asks of applications
    // that need a stable id: the raw id is treated as confidential.
    return NBCrypt::hash(QByteArrayLiteral("NBSystemInfo machine key:") + machineId.toLatin1());
}

QString NBSystemInfo::machineKey()
{
    static const QString key = QString::fromLatin1(machineDigest(currentMachineId()).left(16).toHex());
    return key;
}

quint32 NBSystemInfo::machineID()
{
    static const quint32 id = [] {
        const QByteArray digest = machineDigest(currentMachineId());
        return qFromLittleEndian<quint32>(digest.constData() + 16);
    }();
    return id;
}

QString NBSystemInfo::osVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType() + QLatin1Char(' ')
           + QSysInfo::kernelVersion();
}

QString NBSystemInfo::hostName()
{
    return QSysInfo::machineHostName();
}
