// The DALI designer document in a DALI block's "__configuration__", as the
// block plug-in reads it when server data is generated: never more than 64
// ballast objects and 16 group objects, and every command template names a
// DALI address byte.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <Dali/dalipluginblock.h>
#include <kel/blockitem.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static BlockItem *block = new BlockItem;  // never gone: the run ends with the process
    static DALIPluginBlock plugin;
    block->addProperty(QStringLiteral("__configuration__"), TqlFuzz::bytes(data, size));
    const TQL::Object root = plugin.createObject(block);
    if (root.children.size() > 64 + 16)
        abort();
    for (const TQL::Object &child : root.children) {
        if (!child.children.isEmpty())
            abort();
        for (const TQL::Command &command : child.commands) {
            const int address = command.argumentValues.value(QStringLiteral("address")).toInt();
            if (address < 0 || address > 0x9F)
                abort();
        }
    }
    return 0;
}
