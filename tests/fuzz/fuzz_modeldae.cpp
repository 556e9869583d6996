// COLLADA document: effects, images, triangle sets, lights and the
// visual scene, read from the DOM.
#include "fuzzmodel.h"
#include <glstage/loaderdae.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("model.dae"));
    TqlFuzz::checkModel(loadFromDAEFile(path, 2.f));
    return 0;
}
