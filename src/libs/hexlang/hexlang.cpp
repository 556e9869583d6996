/*
 * Turns a textual description of a binary frame into a list of elements, one for each byte, and
 * uses that list in both directions. compileCommand expands each token to as many elements as its
 * type is wide; prepareCommand builds a frame from them and a list of values, and parseCommand
 * checks a received frame against them and collects the named values. Both leave byte order and
 * sign to the two conversion functions at the end. saveArguments and loadArguments carry the list
 * through a byte array. The elements of one value must stay together, with byteIndex running from
 * 0 to size - 1.
 */
#include "hexlang.h"

#include <shared/tqbase.h>

#include <QDataStream>
#include <QDebug>
#include <QHash>

#include <algorithm>
#include <cstring>

namespace HexLang {

namespace {

// Serialised size of an element with an empty name: four int32, two flag
// bytes and the name's length word. A count that the bytes cannot hold is
// damage, not a reason to allocate.
constexpr int MinElementBytes = 4 * 4 + 1 + 4 + 1;

// Only single blanks separate tokens: a tab inside a token stays part of it.
QStringList tokens(const QString &text)
{
    QStringList out;
    const QStringList parts = replaceStringToHex(text).split(QLatin1Char(' '));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("\t"))
            continue;
        out.append(part);
    }
    return out;
}

bool isDecimalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Byte k supplies the bits from 8 * k up: 34 12 reads as 0x1234 and, reversed, as 0x3412. There
// must be at most 8 bytes, or the shift passes 64 bits.
quint64 littleEndianBits(const QByteArray &bytes, bool reverse)
{
    quint64 bits = 0;
    const int n = bytes.size();
    for (int k = 0; k < n; ++k) {
        const quint8 b = quint8(bytes.at(reverse ? n - 1 - k : k));
        bits |= quint64(b) << (8 * k);
    }
    return bits;
}

}  // namespace

// An unknown or empty name is no error: it gives Default, which is read back as one unsigned byte.
int typeByName(const QString &name)
{
    static const QHash<QString, int> types = {
        {QStringLiteral("sbyte"), SByte},   {QStringLiteral("char"), SByte},
        {QStringLiteral("word"), Word},     {QStringLiteral("ushort"), Word},
        {QStringLiteral("sword"), SWord},   {QStringLiteral("short"), SWord},
        {QStringLiteral("dword"), DWord},   {QStringLiteral("uint"), DWord},
        {QStringLiteral("sdword"), SDWord}, {QStringLiteral("int"), SDWord},
        {QStringLiteral("qword"), QWord},   {QStringLiteral("ullong"), QWord},
        {QStringLiteral("sqword"), SQWord}, {QStringLiteral("llong"), SQWord},
        {QStringLiteral("float"), Float},   {QStringLiteral("double"), Double},
    };
    return types.value(name.trimmed().toLower(), Default);
}

// 0 marks a number that is no type. The conversion functions then return an empty result, and
// loadArguments refuses the element, as no byteIndex fits a size of 0.
int typeSize(int type)
{
    switch (type) {
    case Default:
    case SByte:
        return 1;
    case Word:
    case SWord:
        return 2;
    case DWord:
    case SDWord:
    case Float:
        return 4;
    case QWord:
    case SQWord:
    case Double:
        return 8;
    default:
        return 0;
    }
}

// The bracketed type is cut out first, so it may stand before or after the number; an optional
// [name] goes next. "%0(word)[speed]" becomes "%0[speed]" with size 2, then value -1 with the name
// "speed".
CommandArgument getArgument(const QString &token)
{
    CommandArgument a;
    if (token == QLatin1String(".")) {
        a.placeholder = true;
        return a;
    }

    QString t = token;
    const int open = t.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const int close = t.indexOf(QLatin1Char(')'), open + 1);
        if (close >= 0) {
            QString type = t.mid(open + 1, close - open - 1).trimmed().toLower();
            t.remove(open, close - open + 1);
            if (type.startsWith(QLatin1Char('~'))) {
                type.remove(0, 1);
                a.reverse = true;
            }
            if (type.endsWith(QLatin1Char('~'))) {
                type.chop(1);
                a.reverse = true;
            }
            a.type = typeByName(type);
        }
    }
    a.size = typeSize(a.type);

    // The digit decides: "%10" is argument 10, while "%FF" falls through to the constants, loses
    // its % and reads as 255.
    if (t.size() > 1 && t.at(0) == QLatin1Char('%') && isDecimalDigit(t.at(1))) {
        t.remove(0, 1);
        QString name;
        const int open = t.indexOf(QLatin1Char('['));
        if (open >= 0) {
            const int close = t.indexOf(QLatin1Char(']'), open + 1);
            if (close >= 0) {
                name = t.mid(open + 1, close - open - 1).trimmed();
                t.remove(open, close - open + 1);
            }
        }
        bool ok = false;
        int n = t.toInt(&ok, 10);
        if (!ok || n < 0)
            n = 0;
        // The complement keeps argument 0 apart from the constant 0: arguments 0 and 1 are stored
        // as -1 and -2. Default names count from 1, in 64 bits so that the largest int does not
        // overflow.
        a.value = ~n;
        a.name = name.isEmpty() ? QStringLiteral("a%1").arg(qint64(n) + 1) : name;
        return a;
    }

    if (t.startsWith(QLatin1Char('%')))
        t.remove(0, 1);
    bool ok = false;
    const int value = t.toInt(&ok, 16);
    // A negative constant would read as an argument number: it is no
    // constant this language can write, so it counts as "not a number".
    a.value = ok && value >= 0 ? value : 0;
    return a;
}

// The elements of a value differ in byteIndex alone; "%0(dword)" gives four, with byteIndex 0 to
// 3.
CommandArguments parseArgument(const QString &token)
{
    const CommandArgument a = getArgument(token);
    CommandArguments out;
    out.reserve(a.size);
    for (int i = 0; i < a.size; ++i) {
        CommandArgument e = a;
        e.byteIndex = i;
        out.append(e);
    }
    return out;
}

CommandArguments compileCommand(const QString &text)
{
    CommandArguments out;
    for (const QString &token : tokens(text))
        out += parseArgument(token);
    return out;
}

// Works on tokens, not bytes, so a wide argument is named once. The order is that of the text: "%1
// %0[x]" gives "a2", "x".
QStringList getUserArguments(const QString &text)
{
    QStringList names;
    for (const QString &token : tokens(text)) {
        const CommandArgument a = getArgument(token);
        if (!a.name.isEmpty())
            names.append(a.name);
    }
    return names;
}

// Steps from value to value, so the list must begin at a byteIndex of 0. Surplus values are
// ignored; a missing one gives an empty array, never a partial frame.
QByteArray prepareCommand(const CommandArguments &elements, const QVector<QVariant> &values)
{
    QByteArray out;
    int i = 0;
    while (i < elements.size()) {
        const CommandArgument &e = elements.at(i);
        QVariant value = e.value;
        if (e.isArgument()) {
            const int n = e.argumentNumber();
            if (n >= values.size()) {
                qDebug() << "[HexLang::prepareCommand] Invalid arguments count!";
                return QByteArray();
            }
            value = values.at(n);
        }
        // A wider value covers all its elements at once. An element whose
        // width disagrees with its type would shift every later byte.
        const QByteArray bytes = argumentToByteArray(e, value);
        if (bytes.isEmpty() || bytes.size() != e.size) {
            qDebug() << "[HexLang::prepareCommand] Invalid value!";
            return QByteArray();
        }
        out += bytes;
        i += bytes.size();
    }
    return out;
}

// A longer frame passes and its extra bytes are ignored. Values are stored as they are completed,
// so after a false result the map may hold some from before the mismatch. With "%0(word)" the
// bytes 34 12 store 4660 under "a1".
bool parseCommand(const QByteArray &bytes, const CommandArguments &elements, QMap<QString, QVariant> &values)
{
    if (bytes.size() < elements.size())
        return false;
    QByteArray work;
    for (int i = 0; i < elements.size(); ++i) {
        const CommandArgument &e = elements.at(i);
        const char b = bytes.at(i);
        if (e.placeholder)
            continue;
        // Keeps the write into work within its bounds, whatever the list holds.
        if (e.size != typeSize(e.type) || e.byteIndex < 0 || e.byteIndex >= e.size)
            return false;
        if (!e.isArgument()) {
            const QByteArray expected = argumentToByteArray(e, e.value);
            if (e.byteIndex >= expected.size() || expected.at(e.byteIndex) != b)
                return false;
            continue;
        }
        if (e.byteIndex == 0 || work.size() != e.size)
            work = QByteArray(e.size, '\0');
        work[e.byteIndex] = b;
        if (e.byteIndex == e.size - 1)
            values.insert(e.name, argumentFromByteArray(e, work));
    }
    return true;
}

// The field order and the stream version make up the stored format, so loadArguments must change
// with them.
QByteArray saveArguments(const CommandArguments &elements)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(19);
    s << qint32(elements.size());
    for (const CommandArgument &e : elements) {
        // Constants carry an empty, never a null, name, so equal templates
        // give equal bytes whatever made their names.
        const QString name = e.name.isNull() ? QString(QLatin1String("")) : e.name;
        s << qint32(e.value) << qint32(e.type) << qint32(e.size) << qint32(e.byteIndex)
          << quint8(e.reverse ? 1 : 0) << name << quint8(e.placeholder ? 1 : 0);
    }
    return out;
}

// Damage gives an empty list, the same answer as for a saved list without elements. Bytes after
// the last element are ignored.
CommandArguments loadArguments(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QDataStream s(bytes);
    s.setVersion(19);
    qint32 count = 0;
    s >> count;
    // An element takes at least 22 bytes, so a count of 4 needs 88 after the count's own 4. The
    // product is in 64 bits because a damaged count could overflow an int.
    if (s.status() != QDataStream::Ok || count < 0 || qint64(count) * MinElementBytes > bytes.size() - 4)
        return {};
    CommandArguments out;
    out.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        qint32 value = 0, type = 0, size = 1, byteIndex = 0;
        quint8 reverse = 0, placeholder = 0;
        QString name;
        // The stream keeps its first error, so one status check after the whole chain covers every
        // field.
        s >> value >> type >> size >> byteIndex >> reverse >> name >> placeholder;
        // Every element the compiler makes is one byte of a value of its
        // type; anything else is damage (and a forged width would be
        // allocated when a frame is parsed).
        if (s.status() != QDataStream::Ok || size != typeSize(type) || byteIndex < 0 || byteIndex >= size)
            return {};
        CommandArgument e;
        e.name = name;
        e.value = value;
        e.type = type;
        e.size = size;
        e.byteIndex = byteIndex;
        e.reverse = reverse != 0;
        e.placeholder = placeholder != 0;
        out.append(e);
    }
    return out;
}

}  // namespace HexLang

// Encodes the whole value whatever byteIndex says, lowest byte first unless reversed. A value too
// large for the type loses its high bits: 300 in one byte gives 2C.
QByteArray argumentToByteArray(const HexLang::CommandArgument &element, const QVariant &value)
{
    using namespace HexLang;
    const int width = typeSize(element.type);
    if (width == 0)
        return QByteArray();
    quint64 bits = 0;
    if (element.type == Float) {
        const float f = value.toFloat();
        quint32 b32 = 0;
        std::memcpy(&b32, &f, sizeof b32);
        bits = b32;
    } else if (element.type == Double) {
        const double d = value.toDouble();
        std::memcpy(&bits, &d, sizeof bits);
    } else {
        // toLongLong keeps the low bits that toInt gives for types up to 32
        // bits (Qt truncates the same 64-bit conversion) and covers 64 bits.
        bits = quint64(value.toLongLong());
    }
    QByteArray out(width, '\0');
    for (int k = 0; k < width; ++k)
        out[k] = char((bits >> (8 * k)) & 0xff);
    if (element.reverse && width > 1)
        std::reverse(out.begin(), out.end());
    return out;
}

// The reverse of argumentToByteArray; bytes must be exactly as long as the type, or the result is
// an invalid QVariant. The casts settle the sign: FF is 255 as Default and -1 as SByte.
QVariant argumentFromByteArray(const HexLang::CommandArgument &element, const QByteArray &bytes)
{
    using namespace HexLang;
    const int width = typeSize(element.type);
    if (width == 0 || bytes.size() != width)
        return QVariant();
    const quint64 bits = littleEndianBits(bytes, element.reverse && width > 1);
    switch (element.type) {
    case Default:
        return int(quint8(bits));
    case SByte:
        return int(qint8(quint8(bits)));
    case Word:
        return int(quint16(bits));
    case SWord:
        return int(qint16(quint16(bits)));
    case DWord:
        return uint(quint32(bits));
    case SDWord:
        return int(qint32(quint32(bits)));
    case QWord:
        return qulonglong(bits);
    case SQWord:
        return qlonglong(bits);
    case Float: {
        const quint32 b32 = quint32(bits);
        float f = 0;
        std::memcpy(&f, &b32, sizeof f);
        return f;
    }
    case Double: {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Reached only if typeSize is given a type that this switch lacks.
    default:
        return QVariant();
    }
}
