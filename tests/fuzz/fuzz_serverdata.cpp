// Server data files (".dat"): version word, then the object tree with the
// project's and the plug-ins' properties.
#include "fuzzcommon.h"
#include <shared/tqlserverdata.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("p.dat"));
    TQL::ServerData serverData;
    if (serverData.load(path)) {
        serverData.projectProperties.toVariantMap();
        // What was read saves and loads back.
        const QString copy = TqlFuzz::scratchDir() + QStringLiteral("/copy.dat");
        TQL::ServerData again;
        if (!serverData.save(copy) || !again.load(copy)
            || again.pluginProperties.size() != serverData.pluginProperties.size()
            || again.root.children.size() != serverData.root.children.size())
            abort();
    }
    return 0;
}
