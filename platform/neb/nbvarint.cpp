/*
 * Packs integers seven bits at a time and unpacks them with a bounds check per byte.
 */
#include "nbvarint.h"

namespace NBVarint {

void append(QByteArray &out, quint64 value)
{
    // The test comes last so that 0 still yields one byte; 300 gives 0xAC 0x02.
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
}

QByteArray encode(quint64 value)
{
    QByteArray out;
    append(out, value);
    return out;
}

bool read(const char *data, int size, int &pos, quint64 &value)
{
    quint64 result = 0;
    int shift = 0;
    for (int p = pos; p < size; ++p) {
        const quint8 byte = quint8(data[p]);
        // The tenth byte lands at shift 63, where only its lowest bit still fits.
        if (shift == 63 && (byte & 0x7e))
            return false;  // more than 64 bits
        result |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            value = result;
            pos = p + 1;
            return true;
        }
        shift += 7;
        if (shift > 63)
            return false;
    }
    return false;
}

}  // namespace NBVarint
