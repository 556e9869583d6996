#pragma once
// Shared by the importer tests: a model written into a private folder, the
// vertex-buffer corners as vectors, and the scene-file round trip every
// imported tree must survive.

#include <glstage/globjectbase.h>
#include <glstage/light.h>
#include <glstage/stgfile.h>

#include <common/testfiles.h>

#include <QTemporaryDir>
#include <QTest>
#include <QVector3D>

#include <memory>

namespace ModelTest {

using Tree = std::unique_ptr<GLObjectBase>;

inline QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    if (!TestFiles::writeFile(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QVector3D corner(const QVector<float> &a, int i)
{
    return QVector3D(a.value(i * 3), a.value(i * 3 + 1), a.value(i * 3 + 2));
}

inline bool near(const QVector3D &a, const QVector3D &b, float eps = 1e-4f)
{
    return (a - b).length() <= eps;
}

inline QStringList names(const GLObjectBase *root)
{
    QStringList out;
    for (const GLObjectBase *c : root->children())
        out << c->name;
    return out;
}

// Saves the tree to the scene file and reads it back: the same names, kinds
// and buffers.
inline bool roundTrips(const QTemporaryDir &dir, GLObjectBase *root)
{
    const QString path = dir.filePath(QStringLiteral("again.stg"));
    if (!saveToSTGFile(path, root))
        return false;
    Tree again(loadFromSTGFile(path));
    if (!again || again->childCount() != root->childCount())
        return false;
    for (int i = 0; i < root->childCount(); ++i) {
        const GLObjectBase *a = root->child(i);
        const GLObjectBase *b = again->child(i);
        if (a->name != b->name || a->type != b->type || a->vbo.vertices != b->vbo.vertices
            || a->vbo.normals != b->vbo.normals || a->material.name != b->material.name
            || a->material.map_diffuse.bitmap_path != b->material.map_diffuse.bitmap_path)
            return false;
    }
    return true;
}

}  // namespace ModelTest
