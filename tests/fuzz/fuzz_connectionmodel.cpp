// Connection model text (".cm" files): parsed into a model, then loaded
// into a device pool, which builds each device from its full path and each
// packet filter from its settings (nothing is opened).
#include "fuzzcommon.h"
#include <neb/nbconnection.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = TqlFuzz::bytes(data, size);
    NBConnectionModel model;
    QString error;
    if (NBConnectionModel::fromText(text, &model, &error)) {
        // A model that was read writes and reads back unchanged.
        NBConnectionModel again;
        if (!NBConnectionModel::fromText(model.toText(), &again, &error) || !(again == model))
            abort();
    }

    NBConnection pool;
    pool.loadModel(text);
    for (NBIODevice *device : pool.boundedDevices()) {
        pool.deviceNames(device);
        pool.deviceByFullPath(device->constructFullPath());
    }
    for (const QString &filter : pool.filterNames())
        pool.filterBoundedDevices(filter);
    pool.model();
    return 0;
}
