/*
 * Appends values to the end of a byte array and reads them from a position that moves forward, so
 * one stream can do both. Numbers pass through writeInt and readInt, which fix the byte order;
 * texts, byte arrays and string lists are a count followed by their content. The first failure
 * sets a flag that stays set, and later reads consume nothing, so a caller can read a whole record
 * and test hasError once at the end.
 */
#include "nbbinarystream.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

void NBBinaryStream<NBByteArray>::setError(const char *what)
{
    if (!m_error)
        qWarning().nospace() << "[NBBinaryStream::read] Error: " << what << " at byte " << m_pos << " of "
                             << m_data.size();
    m_error = true;
}

QByteArray NBBinaryStream<NBByteArray>::readRaw(int size)
{
    // size is compared with what remains, not added to m_pos, so a huge size cannot overflow the
    // sum.
    if (m_error || size < 0 || size > remaining()) {
        setError("data ends early");
        return QByteArray();
    }
    const QByteArray out = m_data.mid(m_pos, size);
    m_pos += size;
    return out;
}

bool NBBinaryStream<NBByteArray>::checkCount(quint64 count, int minElementSize)
{
    if (m_error)
        return false;
    // With 5 bytes left, 3 elements of 2 bytes need 6 and are refused. Counts from readCount have
    // 32 bits, so their 64-bit product cannot overflow.
    if (count * quint64(qMax(minElementSize, 0)) > quint64(remaining())) {
        setError("count exceeds the remaining data");
        return false;
    }
    return true;
}

bool NBBinaryStream<NBByteArray>::readCount(quint32 &count, int minElementSize)
{
    count = quint32(readInt(4));
    if (m_error) {
        // A count cut short still holds the bytes that were there; cleared, it makes a caller's
        // loop over it do nothing.
        count = 0;
        return false;
    }
    if (!checkCount(count, minElementSize)) {
        count = 0;
        return false;
    }
    return true;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::writeInt(quint64 v, int size)
{
    char bytes[8];
    // The low bytes come first, so the leading size bytes hold the value: 0x1234 with size 2 is
    // stored as 34 12. size must not exceed 8.
    qToLittleEndian(v, bytes);
    m_data.append(bytes, size);
    return *this;
}

quint64 NBBinaryStream<NBByteArray>::readInt(int size)
{
    if (m_error)
        return 0;
    // Zeroed so that missing high bytes count as 0: if just 01 02 are left of a 4-byte number, the
    // result is 0x0201 = 513 and the flag is set.
    char bytes[8] = {};
    const int have = qMin(size, remaining());
    std::memcpy(bytes, m_data.constData() + m_pos, size_t(have));
    m_pos += have;
    if (have < size)
        setError("number cut short");
    return qFromLittleEndian<quint64>(bytes);
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(bool v)
{
    return writeInt(v ? 1 : 0, 1);
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return writeInt(bits, 4);
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    return writeInt(bits, 8);
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(const NBString &v)
{
    writeInt(quint32(v.size()), 4);
    const int start = m_data.size();
    m_data.resize(start + v.size() * 2);
    char *out = m_data.data() + start;
    for (int i = 0; i < v.size(); ++i)
        qToLittleEndian(v.at(i).unicode(), out + 2 * i);
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(const QString &v)
{
    return *this << NBString::fromUTF8(v.toUtf8().constData());
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(const QByteArray &v)
{
    writeInt(quint32(v.size()), 4);
    m_data.append(v);
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(const QStringList &v)
{
    writeInt(quint32(v.size()), 4);
    for (const QString &s : v)
        *this << s;
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator<<(const NBDateTime &v)
{
    // The reader takes the fields in this same order; change both together.
    return *this << v.year << v.month << v.day << v.hour << v.minute << v.second << v.msec;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(bool &v)
{
    v = readInt(1) != 0;
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(float &v)
{
    const quint32 bits = quint32(readInt(4));
    std::memcpy(&v, &bits, 4);
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(double &v)
{
    const quint64 bits = readInt(8);
    std::memcpy(&v, &bits, 8);
    return *this;
}

bool NBBinaryStream<NBByteArray>::readUnits(QString &v)
{
    v.clear();
    const qint32 count = qint32(readInt(4));
    if (m_error)
        return false;
    if (count < 0) {
        setError("negative text length");
        return false;
    }
    // After this check 2 * count is at most remaining(), so the offsets below stay inside the data
    // and fit an int.
    if (!checkCount(quint64(count), 2))
        return false;
    v.resize(count);
    const char *in = m_data.constData() + m_pos;
    QChar *out = v.data();
    for (int i = 0; i < count; ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(in + 2 * i));
    m_pos += 2 * count;
    return true;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(NBString &v)
{
    readUnits(v);
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(QString &v)
{
    NBString platform;
    readUnits(platform);
    v = NBString::fromUTF8(platform.dataUTF8().constData());
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(QByteArray &v)
{
    v.clear();
    quint32 size = 0;
    // A true result means size is at most remaining(), so the conversion to int keeps its value.
    if (readCount(size, 1))
        v = readRaw(int(size));
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(QStringList &v)
{
    v.clear();
    quint32 count = 0;
    // Each string takes at least the 4 bytes of its own count, so with 10 bytes left a count of 3
    // is refused.
    if (!readCount(count, 4))
        return *this;
    for (quint32 i = 0; i < count && !m_error; ++i) {
        QString s;
        *this >> s;
        v.append(s);
    }
    if (m_error)
        v.clear();
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(NBDateTime &v)
{
    NBDateTime r;
    *this >> r.year >> r.month >> r.day >> r.hour >> r.minute >> r.second >> r.msec;
    // A date cut short is replaced whole, so no mix of read and missing fields reaches the caller.
    v = m_error ? NBDateTime() : r;
    return *this;
}

NBBinaryStream<NBByteArray> &NBBinaryStream<NBByteArray>::operator>>(QDateTime &v)
{
    NBDateTime r;
    *this >> r;
    v = r.toQDateTime();
    return *this;
}
