// Wavefront OBJ file with the MTL library beside it: the input is the OBJ
// text, a zero byte and the MTL text (written as "model.mtl", which the
// seeds' OBJ names); positions, texture points, normals, faces, groups and
// material runs, and the library's colours, values and maps.
#include "fuzzmodel.h"
#include <glstage/loaderobj.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    const int zero = input.indexOf('\0');
    TqlFuzz::inputFile(zero < 0 ? QByteArray() : input.mid(zero + 1), QStringLiteral("model.mtl"));
    const QString path = TqlFuzz::inputFile(zero < 0 ? input : input.left(zero), QStringLiteral("model.obj"));
    TqlFuzz::checkModel(loadFromOBJFile(path, 2.f));
    return 0;
}
