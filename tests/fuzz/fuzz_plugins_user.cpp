// The plug-in properties file of a system designer project ("plugins.user"):
// a version word, then the properties of each plug-in by id. What was read
// is written and read once more.
#include "fuzzcommon.h"
#include <tql_architect/core.h>

using PluginProperties = QMap<unsigned int, PropertyStorage>;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("plugins.user"));
    const PluginProperties read = TQDesignerCore::loadFromFile<PluginProperties>(path, 1);
    if (!TQDesignerCore::saveToFile(path, read, 1))
        abort();
    const PluginProperties again = TQDesignerCore::loadFromFile<PluginProperties>(path, 1);
    if (again.keys() != read.keys())
        abort();  // what the writer wrote must read whole
    return 0;
}
