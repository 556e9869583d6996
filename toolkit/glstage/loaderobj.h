#pragma once
// The Wavefront OBJ importer with its MTL material library: positions,
// texture points and normals of the whole file, the triangle and quad faces
// of each group or object, one child per group and per material run.

#include <glstage/globjectbase.h>

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>

// A new root named by the file's base name; the caller owns it. Null when no
// file is at the path or it is larger than ModelImport::max_file_size. The
// scale is not used: vertices stay as written.
GLSTAGE_EXPORT GLObjectBase *loadFromOBJFile(const QString &path, float scale = 1.f);

// Line readers: numbers separated by spaces, 0 for a missing or unreadable
// one. A colour with a component outside 0 .. 1 is invalid.
GLSTAGE_EXPORT Vector3d readVector3d(const QString &text);
GLSTAGE_EXPORT QPointF readVector2d(const QString &text);
GLSTAGE_EXPORT QColor readColor(const QString &text);
// Appends the triangles of one face line (the text after "f "): three
// corners make one, four make two, other counts none.
GLSTAGE_EXPORT void readFaces(const QString &text, GLObjectBase *o);
// The materials of the library named in the OBJ file at objPath; empty when
// it cannot be opened.
GLSTAGE_EXPORT QVector<Material> readMTL(const QString &objPath, const QString &name);

class GLSTAGE_EXPORT LoaderOBJ
{
public:
    // Fills the object's vertex buffer from its face lists and the file's
    // lists. A face naming a position the list does not hold is dropped; one
    // without three usable normals gets its flat face normal; a corner
    // without a usable texture point gets (0, 0).
    static void initOBJMesh(GLObjectBase *o, const QVector<Vector3d> &positions,
                            const QVector<Vector3d> &normals, const QVector<Vector3d> &texturePoints);
    static Material materialByName(const QVector<Material> &materials, const QString &name);
};
