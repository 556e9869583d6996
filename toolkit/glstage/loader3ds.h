#pragma once
// The 3D Studio (.3ds) importer: meshes with their points, faces, texture
// points, material group and smoothing groups, omni and spot lights, and the
// materials with their colours and diffuse and bump maps, as a flat tree.

#include <glstage/globjectbase.h>

#include <QString>
#include <QVector>

// A new root named by the file's base name, every named object of the file a
// child of it; the caller owns it. Null when no file is at the path or it is
// larger than ModelImport::max_file_size. The scale multiplies points,
// pivots, light positions and spot targets.
GLSTAGE_EXPORT GLObjectBase *loadFrom3DSFile(const QString &path, float scale = 1.f);

class GLSTAGE_EXPORT Loader3DS
{
public:
    // Fills the object's vertex buffer from its point, texture-point and face
    // lists: points relative to the position, face normals, or with one
    // smoothing value per face the normals averaged over the faces of the
    // same value that touch the corner. Faces naming a point the list does
    // not hold are dropped from the face list.
    static void init3DSMesh(GLObjectBase *o, const QVector<unsigned int> &smooth);
    // A copy of the first material of that name, else a default one.
    static Material materialByName(const QVector<Material> &materials, const QString &name);
};
