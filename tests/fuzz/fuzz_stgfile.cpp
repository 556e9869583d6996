// 3D scene file: the magic and version, the object records with their
// nested material, map and vertex-buffer records, lights, cameras and the
// child counts of the tree, read from a file as the view's users read it.
#include "fuzzcommon.h"
#include <glstage/stgfile.h>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("scene.stg"));
    std::unique_ptr<GLObjectBase> root(loadFromSTGFile(path));
    if (!root)
        return 0;
    // What was read saves and reads back as a tree of the same shape, unless
    // an object holds a kind no record makes (a record of such a kind reads
    // as no object).
    QList<GLObjectBase *> all = root->children(true);
    all << root.get();
    for (const GLObjectBase *o : qAsConst(all))
        if (o->type < 0 || o->type > 2)
            return 0;
    const QString again = TqlFuzz::scratchDir() + QStringLiteral("/again.stg");
    if (!saveToSTGFile(again, root.get()))
        abort();
    std::unique_ptr<GLObjectBase> reread(loadFromSTGFile(again));
    if (!reread || reread->children(true).size() != root->children(true).size())
        abort();
    return 0;
}
