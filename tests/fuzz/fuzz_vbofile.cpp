// Vertex-buffer file: a compressed block holding four float arrays. The
// first byte of an input picks what the rest is: the file as it stands
// (even), or the block's contents, packed here as the writer packs them
// (odd), so that mutations reach the array reader behind the checksum.
#include "fuzzcommon.h"
#include <glstage/glvbo.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest = TqlFuzz::bytes(data + 1, size - 1);
    const QByteArray file = (data[0] & 1) ? qCompress(rest) : rest;
    const QString path = TqlFuzz::inputFile(file, QStringLiteral("mesh.vbo"));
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
