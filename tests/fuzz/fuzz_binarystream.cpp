// Platform binary stream: the readers of every value type it carries. The
// first eight bytes choose sixteen reads (one per half byte), the rest is
// the stream.
#include "fuzzcommon.h"
#include <neb/nbbinarystream.h>

namespace {

template <class T>
void readOne(NBBinaryStream<> &s)
{
    T value{};
    s >> value;
}

void read(NBBinaryStream<> &s, int kind)
{
    switch (kind) {
    case 0:
        readOne<bool>(s);
        break;
    case 1:
        readOne<qint8>(s);
        break;
    case 2:
        readOne<quint16>(s);
        break;
    case 3:
        readOne<qint32>(s);
        break;
    case 4:
        readOne<quint64>(s);
        break;
    case 5:
        readOne<double>(s);
        break;
    case 6:
        readOne<float>(s);
        break;
    case 7:
        readOne<QString>(s);
        break;
    case 8:
        readOne<NBString>(s);
        break;
    case 9:
        readOne<QByteArray>(s);
        break;
    case 10:
        readOne<QStringList>(s);
        break;
    case 11:
        readOne<NBDateTime>(s);
        break;
    case 12:
        readOne<QDateTime>(s);
        break;
    case 13:
        readOne<QVector<qint32>>(s);
        break;
    case 14:
        readOne<QList<QPair<QString, quint8>>>(s);
        break;
    default:
        readOne<QMap<QString, QByteArray>>(s);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    NBBinaryStream<> s(TqlFuzz::bytes(data + 8, size - 8));
    for (int i = 0; i < 16; ++i) {
        const int before = s.position();
        read(s, (data[i / 2] >> ((i % 2) * 4)) & 0x0f);
        if (s.position() < before || s.position() > s.data().size())
            abort();
    }
    // Counts and lengths are checked against what remains.
    NBBinaryStream<> c(TqlFuzz::bytes(data + 8, size - 8));
    quint32 count = 0;
    if (c.readCount(count, 1) && count > quint32(c.remaining()))
        abort();
    return 0;
}
