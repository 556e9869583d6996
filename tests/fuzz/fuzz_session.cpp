// Session files of the older form (a Qt data stream of one variant map),
// which SessionManager reads once and rewrites as configuration text.
#include "fuzzcommon.h"
#include <kel/sessionmanager.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QNBConfig config;
    if (!SessionManager::readDataStreamForm(TqlFuzz::bytes(data, size), &config))
        return 0;
    // The rewritten text reads back to the same values.
    QNBConfig again;
    again.parse(config.writeAll());
    const QStringList keys = config.keys();
    for (const QString &key : keys)
        if (again.value(key) != config.value(key))
            abort();
    return 0;
}
