// Compiled hex-language templates as commands store them (Qt data stream,
// element count then the elements): read back, then used both ways. The
// input is the stored form, a four-byte length, then received bytes.
#include "fuzzcommon.h"
#include <hexlang/hexlang.h>

#include <QtEndian>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const quint32 storedSize = qMin<quint32>(qFromLittleEndian<quint32>(data), quint32(size - 4));
    const QByteArray stored = TqlFuzz::bytes(data + 4, storedSize);
    const QByteArray received = TqlFuzz::bytes(data + 4 + storedSize, size - 4 - storedSize);
    const HexLang::CommandArguments elements = HexLang::loadArguments(stored);
    if (!elements.isEmpty() && HexLang::loadArguments(HexLang::saveArguments(elements)) != elements)
        abort();
    QMap<QString, QVariant> values;
    HexLang::parseCommand(received, elements, values);
    QVector<QVariant> arguments;
    for (int i = 0; i < 8; ++i)
        arguments.append(QVariant(qint64(received.size()) * (i + 1)));
    HexLang::prepareCommand(elements, arguments);
    return 0;
}
