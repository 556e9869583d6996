// Object-tree records (server data files, device types): an object with its
// properties, children and table of commands, each a chunk-stream record
// inside a Qt data stream. The first byte picks the record type.
#include "fuzzcommon.h"
#include <shared/tqlobject.h>

namespace {

int countObjects(const TQL::Object &object, int depth)
{
    if (depth > 300)
        abort();  // deeper than the reader allows
    int n = 1;
    for (const TQL::Object &child : object.children)
        n += countObjects(child, depth + 1);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QDataStream in(TqlFuzz::bytes(data + 1, size - 1));
    in.setVersion(12);
    switch (data[0] % 3) {
    case 0: {
        TQL::Object object;
        in >> object;
        countObjects(object, 0);
        object.swapIOFlags();
        for (const QString &name : object.commands.keys()) {
            object.command(name).obtainUserArguments();
            object.event(name);
        }
        break;
    }
    case 1: {
        TQL::Command command;
        in >> command;
        command.obtainUserArguments();
        break;
    }
    default: {
        TQL::PluginCommand command;
        in >> command;
        break;
    }
    }
    return 0;
}
