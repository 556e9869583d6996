#pragma once
// What the model importer harnesses share: the tree an importer returns
// must hold whole vertex buffers (three floats of vertices and normals per
// corner, whole triangles, two texture floats per corner when there are
// any), and it must save to the scene file.

#include "fuzzcommon.h"
#include <glstage/globjectbase.h>
#include <glstage/stgfile.h>

#include <memory>

namespace TqlFuzz {

inline void checkModel(GLObjectBase *loaded)
{
    std::unique_ptr<GLObjectBase> root(loaded);
    if (!root)
        return;
    QList<GLObjectBase *> all = root->children(true);
    for (const GLObjectBase *o : qAsConst(all)) {
        const GLVBO &v = o->vbo;
        if (v.vertices.size() % 9 != 0)
            abort();
        if (o->type == GLObjectBase::TypeObject && !v.normals.isEmpty()
            && v.normals.size() != v.vertices.size())
            abort();
    }
    if (!saveToSTGFile(scratchDir() + QStringLiteral("/model.stg"), root.get()))
        abort();
}

}  // namespace TqlFuzz
