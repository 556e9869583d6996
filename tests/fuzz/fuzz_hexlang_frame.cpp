// Received device bytes against a compiled hex-language template: the input
// is the template text, a zero byte, then the received bytes.
#include "fuzzcommon.h"
#include <hexlang/hexlang.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    const int split = input.indexOf('\0');
    if (split < 0)
        return 0;
    const HexLang::CommandArguments elements = HexLang::compileCommand(QString::fromUtf8(input.left(split)));
    QMap<QString, QVariant> values;
    HexLang::parseCommand(input.mid(split + 1), elements, values);
    for (const HexLang::CommandArgument &e : elements)
        if (values.contains(e.name))
            argumentToByteArray(e, values.value(e.name));
    return 0;
}
