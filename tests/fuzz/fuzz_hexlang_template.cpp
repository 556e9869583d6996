// Hex-language templates (device command texts in projects and device
// types): compiling, argument names, building a frame from values, and the
// frame built must match its own template.
#include "fuzzcommon.h"
#include <hexlang/hexlang.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const HexLang::CommandArguments elements = HexLang::compileCommand(text);
    const QStringList names = HexLang::getUserArguments(text);
    int arguments = 0;
    for (const HexLang::CommandArgument &e : elements)
        if (e.isArgument())
            arguments = qMax(arguments, e.argumentNumber() + 1);
    if (arguments > 4096)
        return 0;
    QVector<QVariant> values;
    for (int i = 0; i < arguments; ++i)
        values.append(QVariant(i * 37 % 101));
    const QByteArray frame = HexLang::prepareCommand(elements, values);
    if (!frame.isEmpty()) {
        QMap<QString, QVariant> decoded;
        if (frame.size() != elements.size() || !HexLang::parseCommand(frame, elements, decoded))
            abort();
    }
    if (HexLang::loadArguments(HexLang::saveArguments(elements)) != elements)
        abort();
    (void)names;
    return 0;
}
