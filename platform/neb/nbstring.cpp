/*
 * Converts raw UTF-8 or Latin-1 bytes to the platform string, hashes text and formats byte counts
 * for people.
 */
#include "nbstring.h"

#include <cstring>

NBString NBString::fromUTF8(const char *utf8, int size)
{
    if (!utf8)
        return NBString();
    if (size < 0)
        size = int(std::strlen(utf8));
    return NBString(QString::fromUtf8(utf8, size));
}

NBString NBString::fromAscii(const char *ascii, int size)
{
    if (!ascii)
        return NBString();
    if (size < 0)
        size = int(std::strlen(ascii));
    return NBString(QString::fromLatin1(ascii, size));
}

quint32 NBString::hash(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    quint32 h = 0x811c9dc5u;  // FNV offset basis
    for (const char c : utf8) {
        // The cast keeps bytes above 0x7F from being sign-extended into the upper bits, which
        // would change the hash.
        h ^= quint8(c);
        h *= 0x01000193u;  // FNV prime
    }
    return h;
}

NBString NBString::readableSize(quint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024)
        return NBString(QString::number(bytes) + QLatin1String(" B"));
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    QString number = QString::number(value, 'f', 2);
    // The decimal point stops this loop, so zeros of the whole part survive: 10240 bytes give
    // "10.00", then "10.", then "10 KB", while 1536 bytes end as "1.5 KB".
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return NBString(number + QLatin1Char(' ') + QLatin1String(units[unit]));
}
