/*
 * Turns file names found inside models into paths on disk and gives the importers small reading
 * and geometry helpers. resolve first tries a name as a path, below the model's folder or, when
 * absolute, inside an allowed folder. If that fails it searches the folders for the bare file
 * name. Backslashes are turned into slashes before any test, so names written on Windows are
 * judged alike on every platform.
 */
#include "modelimport.h"

#include "gltexturemanager.h"
#include "glutils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

qint64 ModelImport::max_file_size = qint64(256) * 1024 * 1024;

namespace {

QString slashed(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

QString filePart(const QString &slashedName)
{
    return slashedName.mid(slashedName.lastIndexOf(QLatin1Char('/')) + 1);
}

// Catches "C:tex.png" as well as "C:/tex.png", on platforms too where neither counts as an
// absolute path.
bool hasDrive(const QString &n)
{
    return n.size() >= 2 && n.at(1) == QLatin1Char(':') && n.at(0).unicode() < 128 && n.at(0).isLetter();
}

}  // namespace

bool ModelImport::leadsElsewhere(const QString &name)
{
    const QString n = slashed(name);
    if (QDir::isAbsolutePath(n) || hasDrive(n))
        return true;
    // Whole parts are compared, so "a/../b.png" is caught while "a..b.png" passes.
    const QStringList parts = n.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

QString ModelImport::storedName(const QString &name)
{
    return leadsElsewhere(name) ? filePart(slashed(name)) : name;
}

QString ModelImport::resolve(const QString &name, const QString &modelFolder)
{
    const QString n = slashed(name);
    if (n.isEmpty())
        return QString();
    // The order is the search order: the model's own folder wins over the texture folders when
    // both hold the name.
    QStringList folders;
    folders << QDir(modelFolder).absolutePath();
    folders += GLTextureManagerBase::search_pathes;
    if (!leadsElsewhere(n)) {
        const QFileInfo inside(QDir(modelFolder).filePath(n));
        if (inside.isFile())
            return inside.absoluteFilePath();
    } else if (QDir::isAbsolutePath(n)) {
        const QFileInfo direct(n);
        // The canonical path has links and ".." resolved, so the comparison sees where the file
        // really lies. The added slash keeps a folder "/tex" from admitting "/textures/a.png".
        const QString real = direct.canonicalFilePath();
        if (direct.isFile() && !real.isEmpty())
            for (const QString &folder : qAsConst(folders)) {
                const QString allowed = QFileInfo(folder).canonicalFilePath();
                if (!allowed.isEmpty() && real.startsWith(allowed + QLatin1Char('/')))
                    return direct.absoluteFilePath();
            }
    }
    const QString bare = filePart(n);
    // A name such as "maps/" has no file part, and "." or ".." would name a folder.
    if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String(".."))
        return QString();
    for (const QString &folder : qAsConst(folders)) {
        // An absolute name inside the folder: findFile takes it when it
        // exists and otherwise compares file names in that folder only.
        const QString found = findFile(QDir(folder).absoluteFilePath(bare), QStringList(folder));
        if (!found.isEmpty() && QFileInfo(found).isFile())
            return found;
    }
    return QString();
}

bool ModelImport::sizeAllowed(const QString &path, const char *tag)
{
    // QFileInfo gives size 0 for a missing file, so it passes here and shows up only when it is
    // read.
    const qint64 size = QFileInfo(path).size();
    if (size <= max_file_size)
        return true;
    qDebug().noquote() << QString::fromLatin1(tag) + QStringLiteral(" Error: \"") + path
                              + QStringLiteral("\" is larger than ") + QString::number(max_file_size)
                              + QStringLiteral(" bytes");
    return false;
}

QByteArray ModelImport::readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Reading up to the limit itself would reserve the whole limit first.
    return file.read(qBound<qint64>(0, file.size(), max_file_size));
}

QStringList ModelImport::readLines(const QString &path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line))
        lines.append(line);
    return lines;
}

Material ModelImport::materialByName(const QVector<Material> &materials, const QString &name)
{
    for (const Material &m : materials)
        if (m.name == name)
            return m;
    return Material();
}

QVector3D ModelImport::faceNormal(const Vector3d &a, const Vector3d &b, const Vector3d &c)
{
    const QVector3D pa(a.p0, a.p1, a.p2);
    QVector3D n = QVector3D::crossProduct(QVector3D(b.p0, b.p1, b.p2) - pa, QVector3D(c.p0, c.p1, c.p2) - pa);
    const float length = n.length();
    // Corners on one line give a zero cross product; dividing by its length would fill the normal
    // with NaN.
    if (length != 0.f)
        n /= length;
    return n;
}

void ModelImport::subtract(QVector<Vector3d> &points, const QVector3D &offset)
{
    for (Vector3d &p : points) {
        p.p0 -= offset.x();
        p.p1 -= offset.y();
        p.p2 -= offset.z();
    }
}
