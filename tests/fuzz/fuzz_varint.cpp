// Variable-length integers of both chunk streams: every position of the
// input is a possible start.
#include "fuzzcommon.h"
#include <neb/nbvarint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    int pos = 0;
    while (pos < input.size()) {
        quint64 value = 0;
        const int before = pos;
        if (!NBVarint::read(input.constData(), input.size(), pos, value)) {
            if (pos != before)
                abort();  // a refused integer must leave the position alone
            ++pos;
            continue;
        }
        if (pos <= before || pos - before > 10 || NBVarint::encode(value).size() > pos - before)
            abort();
    }
    return 0;
}
