// Property storage in its Qt data stream form (object-model files, server
// data, plug-in settings): a count, then one chunk-stream record per
// property.
#include "fuzzcommon.h"
#include <kel/propertystorage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    {
        QDataStream in(input);
        in.setVersion(12);
        PropertyStorage storage;
        in >> storage;
        if (in.status() == QDataStream::Ok) {
            // A storage that was read writes and reads back unchanged.
            QByteArray out;
            QDataStream w(&out, QIODevice::WriteOnly);
            w.setVersion(12);
            w << storage;
            QDataStream r(out);
            r.setVersion(12);
            PropertyStorage again;
            r >> again;
            if (r.status() != QDataStream::Ok || again.count() != storage.count())
                abort();
        }
        storage.toVariantMap();
    }
    {
        QDataStream in(input);
        in.setVersion(19);
        QList<PropertyStorage::Property> list;
        in >> list;
    }
    return 0;
}
