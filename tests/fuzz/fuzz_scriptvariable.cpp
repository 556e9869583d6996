// Variables files (".var"): version word, count, then one record per
// variable; the keep time is recomputed from its text.
#include "fuzzcommon.h"
#include <shared/tqlscriptvariable.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("p.var"));
    const QList<TQL::ScriptVariable> variables = TQL::ScriptVariable::loadFromFile(path);
    if (!variables.isEmpty()) {
        const QString copy = TqlFuzz::scratchDir() + QStringLiteral("/copy.var");
        if (!TQL::ScriptVariable::saveToFile(copy, variables)
            || TQL::ScriptVariable::loadFromFile(copy) != variables)
            abort();
    }
    return 0;
}
