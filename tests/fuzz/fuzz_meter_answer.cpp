// Answers of an Energomera meter to the read commands of the readout
// dialogue, as the readout thread collects them from the line: each gives
// at most its step's number of values.
//
// Input: byte 0 the step (modulo the seven of the dialogue), the rest the
// answer.
#include "fuzzcommon.h"
#include <Energomera/energomeraanswer.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = TqlFuzz::bytes(data, size);
    const int step = quint8(input.at(0)) % EnergomeraAnswer::Steps;
    const QVector<double> values = EnergomeraAnswer::values(step, input.mid(1));
    if (values.size() > EnergomeraAnswer::valueCount(step))
        abort();
    return 0;
}
