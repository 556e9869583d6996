// Platform variant on the binary stream: content as QMetaType saves it, type
// id, and a type name for custom types. Also a property storage's values
// travel this way.
#include "fuzzcommon.h"
#include <kel/keltypes.h>
#include <neb/nbvariant.h>

#include <QColor>
#include <QFont>
#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NBBinaryStream<> s(TqlFuzz::bytes(data, size));
    for (int i = 0; i < 4 && !s.hasError() && !s.atEnd(); ++i) {
        QVariant value;
        s >> value;
        if (value.isValid()) {
            // What was read writes back and reads again.
            NBBinaryStream<> w;
            w << value;
            NBBinaryStream<> r(w.data());
            QVariant again;
            r >> again;
            if (r.hasError())
                abort();
        }
    }
    return 0;
}
