// What a later start sends to the first instance of a program
// (QSingleApplication): length-framed messages, each an argument list in
// Qt's data-stream form.
#include "fuzzcommon.h"
#include <kel/qsingleapplication.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer = TqlFuzz::bytes(data, size);
    QByteArray message;
    bool tooLong = false;
    while (QSingleApplication::takeFrame(buffer, &message, &tooLong)) {
        if (message.size() > QSingleApplication::MaxMessage)
            abort();
        QStringList arguments;
        if (QSingleApplication::decodeArguments(message, &arguments)) {
            // A list read back is written as it was read.
            if (QSingleApplication::encodeArguments(arguments) != message)
                abort();
        } else if (!arguments.isEmpty()) {
            abort();
        }
    }
    return 0;
}
