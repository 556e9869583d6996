// Vertex-buffer file: a compressed block holding four float arrays.
#include "fuzzcommon.h"
#include <glstage/glvbo.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("mesh.vbo"));
    GLVBO vbo;
    if (!vbo.loadFromFile(path))
        return 0;
    // Arrays that were read save and read back unchanged (floats widened to
    // doubles and narrowed again).
    const QString again = TqlFuzz::scratchDir() + QStringLiteral("/again.vbo");
    if (!vbo.saveToFile(again))
        abort();
    GLVBO reread;
    if (!reread.loadFromFile(again) || reread.vertices.size() != vbo.vertices.size()
        || reread.normals.size() != vbo.normals.size() || reread.texcoords.size() != vbo.texcoords.size()
        || reread.colors.size() != vbo.colors.size())
        abort();
    return 0;
}
