#pragma once
// The ASCII scene export (.ase) importer: the name, vertex list, triangle
// list and vertex normals of every geometry object, and a plain child per
// light, as a flat tree. A line reader: it searches forward for keywords
// rather than parsing the block structure.

#include <glstage/globjectbase.h>

#include <QString>

// A new root named by the file's base name; the caller owns it. Null when no
// file is at the path or it is larger than ModelImport::max_file_size. The
// scale multiplies vertex coordinates, not normals.
GLSTAGE_EXPORT GLObjectBase *loadFromASEFile(const QString &path, float scale = 1.f);

class GLSTAGE_EXPORT LoaderASE
{
public:
    // Fills the object's vertex buffer from its point, face and normal lists
    // (three normals per face; flat face normals when they are not all
    // there). Faces naming a point the list does not hold are dropped.
    static void initASEMesh(GLObjectBase *o);
};
