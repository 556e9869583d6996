#include "tqpackages.h"

#include "tqbase.h"
#include "tqpackets.h"
#include <neb/nbcout.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>

namespace {

const QString Prefix = QStringLiteral("TQL_Panor_") + QLatin1String(TQLVersionText);

struct NameParts
{
    QString os;
    QString arch;
};

// The OS and architecture of a package file name that starts with Prefix:
// the character after the prefix is the separator whatever it is; the
// extension is cut from the first dot of what follows, so neither the dots
// of the version nor a double extension ("tar.gz") reach the architecture.
NameParts splitPackageName(const QString &fileName)
{
    QString s = fileName.mid(Prefix.size() + 1);
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        s.truncate(dot);
    const int p = s.indexOf(QLatin1Char('_'));
    if (p < 0)
        return {QString(), s};
    return {s.left(p), s.mid(p + 1)};
}

}  // namespace

TQPackages::TQPackages()
    : dir(QCoreApplication::applicationDirPath() + QStringLiteral("/packages/Panor_remote/"))
{
    reloadPackages();
}

TQPackages *TQPackages::instance()
{
    // Never deleted: sessions of a server being torn down may still ask.
    static TQPackages *catalogue = new TQPackages;
    return catalogue;
}

void TQPackages::reloadPackages()
{
    QMutexLocker lock(&mutex);
    packages.clear();
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString fileName = file.fileName();
        if (!fileName.startsWith(Prefix, Qt::CaseSensitive))
            continue;
        const NameParts parts = splitPackageName(fileName);
        Package &package = packages[hostType(OSByName(parts.os), parts.arch)];
        package.name = fileName;
        QFile probe(file.absoluteFilePath());
        if (file.size() > MaxPackageSize)
            qWarning().noquote() << "[TQPackages::reloadPackages] Warning:" << fileName << "is larger than"
                                 << NBString::readableSize(quint64(MaxPackageSize)) << "- not offered";
        else if (probe.open(QIODevice::ReadOnly))
            package.path = file.absoluteFilePath();
        NBCout() << "Found package for" << parts.os << parts.arch << "("
                 << NBString::readableSize(quint64(file.size())) << ")";
    }
}

TQPackages::Package TQPackages::packageForHost(const NBString &host) const
{
    QMutexLocker lock(&mutex);
    return packages.value(host);
}

NBString TQPackages::packageNameForHost(const NBString &host) const
{
    QMutexLocker lock(&mutex);
    return packages.value(host).name;
}

void TQPackages::loadPackageForHost(const NBString &host)
{
    QMutexLocker lock(&mutex);
    // Host types come from the peers: one the catalogue lacks adds no entry.
    auto it = packages.find(host);
    if (it == packages.end())
        return;
    Package &package = it.value();
    if (package.path.isEmpty() || !package.data.isEmpty())
        return;
    QFile file(package.path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[TQPackages::loadPackageForHost] Warning: can`t open" << package.path;
        return;
    }
    // It may have grown since the folder was read.
    if (file.size() > MaxPackageSize) {
        qWarning().noquote() << "[TQPackages::loadPackageForHost] Warning:" << package.path
                             << "is larger than" << NBString::readableSize(quint64(MaxPackageSize))
                             << "- not read";
        return;
    }
    package.data = file.read(MaxPackageSize);
}

NBString TQPackages::genPackageNameForHost(int os, const NBString &arch) const
{
    const QMetaEnum osTypes = QMetaEnum::fromType<TQPlatform::OSType>();
    QString osName;
    if (osTypes.valueToKey(os))
        osName = QLatin1String(osTypes.valueToKey(os));
    if (os == TQPlatform::MacOS)
        osName = QStringLiteral("Darwin");
    return Prefix + QLatin1Char('_') + osName + QLatin1Char('_') + arch;
}
