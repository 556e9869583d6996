// 3D Studio file: chunks (u16 id, u32 length) of meshes, lights and
// materials, read flat with every chunk kept inside its parent.
#include "fuzzmodel.h"
#include <glstage/loader3ds.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("model.3ds"));
    TqlFuzz::checkModel(loadFrom3DSFile(path, 2.f));
    return 0;
}
