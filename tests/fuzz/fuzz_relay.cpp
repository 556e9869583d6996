// Cloud relay messages (magic, version, type, length, body) as the relay,
// its clients and registered servers read them from their connections:
// every message at the start of the buffer, then the rest.
#include "fuzzcommon.h"
#include <neb/nbvozuz.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray buffer = TqlFuzz::bytes(data, size);
    for (;;) {
        quint8 version = 0;
        quint8 type = 0;
        QByteArray body;
        const int used = DOVozuzProtocol::parse(buffer, &version, &type, &body);
        if (used <= 0)
            break;
        if (used > buffer.size() || body.size() > DOVozuzProtocol::MaxBodySize
            || used != DOVozuzProtocol::HeaderSize + body.size())
            abort();
        // A message that was read writes back to the same bytes.
        if (version == DOVozuzProtocol::Version && DOVozuzProtocol::message(type, body) != buffer.left(used))
            abort();
        // A name the relay takes is text: it reads back as the same bytes.
        if (DOVozuzProtocol::isValidName(body) && QString::fromUtf8(body).toUtf8() != body)
            abort();
        if (!body.isEmpty())
            DOVozuzProtocol::statusText(quint8(body.at(0)));
        buffer.remove(0, used);
    }
    return 0;
}
