/*
 * Checks topics and filters before they are sent and renders them for log lines. filterFault() and
 * nameFault() both run textFault() for the rules they share and then apply their own wildcard
 * rules; an empty result means no fault was found. textFault() and readable() walk the text with
 * codePointAt(), so a surrogate pair counts as one character. Nothing is kept between calls.
 */
#include "mqtttopic.h"

#include <QVector>

namespace {

// One code point of a text, or a lone half of a surrogate pair (which no
// UTF-8 text can hold).
struct CodePoint
{
    uint value = 0;
    int units = 1;  // UTF-16 units it takes
    bool lone = false;
};

// The index must lie inside the text. A caller has to advance by units: stepping by one into a
// valid pair would report its low half as lone.
CodePoint codePointAt(const QString &text, int i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2, false};
    return {c.unicode(), 1, c.isSurrogate()};
}

// Covers U+0000 to U+001F, DEL and U+0080 to U+009F.
bool isControl(uint u)
{
    return u <= 0x1f || (u >= 0x7f && u <= 0x9f);
}

// Code points Unicode keeps out of interchange; MQTT texts must not hold
// them, and the broker drops a client whose topic does.
bool isNoncharacter(uint u)
{
    // The mask drops the lowest bit and the plane, so the second test catches the last two code
    // points of each plane: U+FFFE, U+FFFF, U+1FFFE, U+1FFFF and so on.
    return (u >= 0xfdd0 && u <= 0xfdef) || (u & 0xfffe) == 0xfffe;
}

int utf8Length(uint u)
{
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

QString codeName(uint u)
{
    // Pads to at least four hex digits: 9 gives U+0009, while 0x1fffe keeps its five as U+1FFFE.
    const QString name = QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0')).toUpper();
    switch (u) {
    case 0x09:
        return name + QStringLiteral(" (tab)");
    case 0x0a:
        return name + QStringLiteral(" (line feed)");
    case 0x0d:
        return name + QStringLiteral(" (carriage return)");
    default:
        return name;
    }
}

// What no topic and no filter may be or hold.
QString textFault(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("it is empty");
    qint64 bytes = 0;
    int separators = 0;
    // The first character that no MQTT text may hold, by its position.
    QString fault;
    // i counts UTF-16 units and position counts characters from 1. The scan goes on after the
    // first fault, because the byte total below needs the whole text.
    for (int i = 0, position = 1; i < text.size(); ++position) {
        const CodePoint point = codePointAt(text, i);
        if (fault.isEmpty()
            && (point.lone || point.value == 0 || isControl(point.value) || isNoncharacter(point.value))) {
            const QString at = QStringLiteral(" at character %1").arg(position);
            if (point.lone)
                fault = QStringLiteral("it is no valid text: a lone surrogate %1%2")
                            .arg(codeName(point.value), at);
            else if (point.value == 0)
                fault = QStringLiteral("it holds a zero character (U+0000)%1").arg(at);
            else if (isControl(point.value))
                fault = QStringLiteral("it holds the control character %1%2").arg(codeName(point.value), at);
            else
                fault = QStringLiteral("it holds the noncharacter %1%2").arg(codeName(point.value), at);
        }
        // A lone surrogate would go out as the three bytes of U+FFFD.
        bytes += point.lone ? 3 : utf8Length(point.value);
        separators += point.value == '/' ? 1 : 0;
        i += point.units;
    }
    // Length is reported ahead of a bad character found on the way, and the level count comes
    // last.
    if (bytes > MQTTTopic::MaxBytes)
        return QStringLiteral("it is %1 bytes long in UTF-8, more than the %2 an MQTT text can be")
            .arg(bytes)
            .arg(MQTTTopic::MaxBytes);
    if (!fault.isEmpty())
        return fault;
    // 200 separators pass; 201 are reported as 202 levels against the 201 allowed.
    if (separators > MQTTTopic::MaxSeparators)
        return QStringLiteral("it has %1 levels, more than the %2 the broker takes")
            .arg(separators + 1)
            .arg(MQTTTopic::MaxSeparators + 1);
    return QString();
}

}  // namespace

QString MQTTTopic::filterFault(const QString &filter)
{
    const QString fault = textFault(filter);
    if (!fault.isEmpty())
        return fault;
    const QVector<QStringRef> levels = filter.splitRef(QLatin1Char('/'));
    for (int i = 0; i < levels.size(); ++i) {
        const QStringRef &level = levels.at(i);
        // "a#" fails on the size of its level, and "a/#/b" fails because level 2 is not the last.
        if (level.contains(QLatin1Char('#')) && (level.size() != 1 || i != levels.size() - 1))
            return QStringLiteral("\"#\" must be the last level, alone in it (level %1)").arg(i + 1);
        if (level.contains(QLatin1Char('+')) && level.size() != 1)
            return QStringLiteral("\"+\" must fill a level alone (level %1)").arg(i + 1);
    }
    return QString();
}

QString MQTTTopic::nameFault(const QString &topic)
{
    const QString fault = textFault(topic);
    if (!fault.isEmpty())
        return fault;
    // "+" is looked for first, so a topic holding both wildcards is reported for "+" wherever it
    // stands.
    for (const QChar wildcard : {QLatin1Char('+'), QLatin1Char('#')})
        if (topic.contains(wildcard))
            return QStringLiteral("it holds the wildcard \"%1\", which only a filter may hold").arg(wildcard);
    return QString();
}

QString MQTTTopic::readable(const QString &topic)
{
    QString shown = QStringLiteral("\"");
    int i = 0;
    int characters = 0;
    for (; i < topic.size() && characters < ShownCharacters; ++characters) {
        const CodePoint point = codePointAt(topic, i);
        if (point.value == '"' || point.value == '\\') {
            // Escaping quotes and backslashes keeps the closing quote unambiguous and a literal
            // backslash distinct from an escape.
            shown += QLatin1Char('\\');
            shown += QChar(point.value);
        } else if (point.value == '\t') {
            shown += QStringLiteral("\\t");
        } else if (point.value == '\n') {
            shown += QStringLiteral("\\n");
        } else if (point.value == '\r') {
            shown += QStringLiteral("\\r");
        } else if (point.lone || isControl(point.value) || isNoncharacter(point.value)) {
            shown += QStringLiteral("\\u%1").arg(point.value, 4, 16, QLatin1Char('0'));
        } else {
            shown += topic.midRef(i, point.units);
        }
        i += point.units;
    }
    // A topic of exactly 60 characters has been used up by now and is shown whole, without the cut
    // mark.
    if (i >= topic.size())
        return shown + QLatin1Char('"');
    return shown + QStringLiteral("...\" (%1 characters)").arg(topic.size());
}
