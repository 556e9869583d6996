// Toolkit values on the platform binary stream (device database records,
// packets): property storages, the map of storages, colours and images.
#include "fuzzcommon.h"
#include <kel/nbqt.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = TqlFuzz::bytes(data + 1, size - 1);
    NBBinaryStream<> s(input);
    switch (data[0] % 4) {
    case 0: {
        PropertyStorage storage;
        s >> storage;
        break;
    }
    case 1: {
        QMap<QString, PropertyStorage> map;
        s >> map;
        break;
    }
    case 2: {
        QColor colour;
        s >> colour;
        break;
    }
    default: {
        QImage image;
        s >> image;
        break;
    }
    }
    return 0;
}
