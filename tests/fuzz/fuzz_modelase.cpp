// ASCII scene export file: the material library, geometry and light
// objects read by forward keyword searches.
#include "fuzzmodel.h"
#include <glstage/loaderase.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("model.ase"));
    TqlFuzz::checkModel(loadFromASEFile(path, 2.f));
    return 0;
}
