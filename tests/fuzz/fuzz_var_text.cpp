// Variables files of the older text form (configuration text starting with
// a line break), as the project designer reads them; what is read must
// survive a round trip through the current form.
#include "fuzzcommon.h"
#include <shared/tqlscriptvariable.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<TQL::ScriptVariable> variables =
        TQL::ScriptVariable::loadFromText(TqlFuzz::bytes(data, size));
    if (!variables.isEmpty()) {
        const QString copy = TqlFuzz::scratchDir() + QStringLiteral("/copy.var");
        if (!TQL::ScriptVariable::saveToFile(copy, variables)
            || TQL::ScriptVariable::loadFromFile(copy) != variables)
            abort();
    }
    return 0;
}
