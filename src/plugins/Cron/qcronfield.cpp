/*
 * Parses the text of one cron field into a tree of nodes and moves a time forward to the field's
 * next value. parse reads from left to right: m_previous is the left operand that a following "-",
 * "/" or "," builds on, and m_root is the result that match and process ask. advance does the
 * moving from a set of values and marks the time invalid when the set offers nothing more. Syntax
 * errors leave parse as QCronFieldException.
 */
#include "qcronfield.h"

#include "qcronnode.h"

#include <QBitArray>

namespace {

struct Bounds
{
    int minimum;
    int maximum;
};

Bounds boundsOf(EField kind)
{
    switch (kind) {
    case Minute:
        return {0, 59};
    case Hour:
        return {0, 23};
    case Day:
        return {1, 31};
    case Month:
        return {1, 12};
    case DayOfWeek:
        return {1, 7};
    case Year:
        return {1, QCronTime::LastYear};
    }
    return {0, 0};
}

// The least value of the set in [from, to], or -1.
int firstValue(const QBitArray &values, int from, int to)
{
    // A bit's index is the value itself, and the set may be shorter than the range asked for;
    // testBit must not go past its end.
    to = qMin(to, values.size() - 1);
    for (int v = qMax(from, 0); v <= to; ++v)
        if (values.testBit(v))
            return v;
    return -1;
}

}  // namespace

QCronField::QCronField(EField kind)
    : m_kind(kind)
    , m_minimum(boundsOf(kind).minimum)
    , m_maximum(boundsOf(kind).maximum)
{}

QCronField::~QCronField() = default;

// The field owns its nodes and hands out raw pointers. Ranges, steps and lists are built from
// pointers to earlier nodes, and a node stays here even after another has replaced it as the root.
template <class T, class... Args>
T *QCronField::make(Args &&...args)
{
    auto node = std::make_unique<T>(this, std::forward<Args>(args)...);
    T *raw = node.get();
    m_nodes.push_back(std::move(node));
    return raw;
}

void QCronField::parse(const QString &fieldText)
{
    m_valid = false;
    m_previous = nullptr;
    m_root = nullptr;
    QString text = fieldText;
    // Each element replaces the one before unless "-", "/" or "," builds on
    // it: "5*" is the same as "*".
    while (!text.isEmpty()) {
        m_previous = m_root;
        m_root = _parseNode(text);
    }
    m_valid = m_root != nullptr;
}

// Needs non-empty text. Each branch removes at least one character or throws, which is what ends
// the loops in parse and _parseList.
QCronNode *QCronField::_parseNode(QString &text)
{
    const QChar c = text.at(0);
    if (c.isDigit())
        return _parseInt(text);
    if (c == QLatin1Char('-'))
        return _parseRange(text);
    if (c == QLatin1Char('/'))
        return _parseEvery(text);
    if (c == QLatin1Char(','))
        return _parseList(text);
    if (c == QLatin1Char('*')) {
        text.remove(0, 1);
        return make<QCronAllNode>();
    }
    if (m_kind == Day && c == QLatin1Char('F')) {
        text.remove(0, 1);
        return make<QCronHolidayNode>();
    }
    if (m_kind == Day && c == QLatin1Char('f')) {
        text.remove(0, 1);
        return make<QCronNotHolidayNode>();
    }
    throw QCronFieldException(QStringLiteral("Unexpected character %1").arg(c));
}

QCronIntNode *QCronField::_parseInt(QString &text)
{
    int length = 0;
    QString digits;  // the value in ASCII digits, however long, for the message
    while (length < text.size() && text.at(length).isDigit()) {
        const int digit = text.at(length).digitValue();
        // Leading zeros are dropped, so "007" becomes "7" and the length test below counts only
        // digits that matter.
        if (!digits.isEmpty() || digit != 0)
            digits.append(QLatin1Char(char('0' + digit)));
        ++length;
    }
    if (length == 0)
        throw QCronFieldException(QStringLiteral("%1 contains an invalid integer").arg(text));
    text.remove(0, length);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    bool ok = false;
    // Nine digits always fit an int; a longer number leaves ok false and is reported as out of
    // range.
    const int value = digits.size() <= 9 ? digits.toInt(&ok) : 0;
    if (!ok || value < m_minimum || value > m_maximum)
        throw QCronFieldException(
            QStringLiteral("Value %1 out of range [%2;%3]").arg(digits).arg(m_minimum).arg(m_maximum));
    return make<QCronIntNode>(value);
}

QCronNode *QCronField::_parseRange(QString &text)
{
    if (!m_previous)
        throw QCronFieldException(QStringLiteral("Syntax error at %1: range has no beginning").arg(text));
    const auto *begin = dynamic_cast<const QCronIntNode *>(m_previous);
    if (!begin)
        throw QCronFieldException(QStringLiteral("Syntax error: expected an interger at %1").arg(text));
    text.remove(0, 1);
    const QCronIntNode *end = _parseInt(text);
    if (end->value() < begin->value())
        throw QCronFieldException(QStringLiteral("Invalid range: end is before start at %1").arg(text));
    return make<QCronRangeNode>(begin, end);
}

QCronNode *QCronField::_parseEvery(QString &text)
{
    // Right after the first comma of a list the previous element is the
    // list itself, which has nothing to step over yet.
    if (!m_previous || dynamic_cast<const QCronListNode *>(m_previous))
        throw QCronFieldException(QStringLiteral("Syntax error at %1: step has no beginning").arg(text));
    text.remove(0, 1);
    const QCronIntNode *step = _parseInt(text);
    if (step->value() == 0)
        throw QCronFieldException(QStringLiteral("Invalid step: step is 0 at %1").arg(text));
    return make<QCronEveryNode>(m_previous, step);
}

QCronNode *QCronField::_parseList(QString &text)
{
    if (!m_previous)
        throw QCronFieldException(QStringLiteral("Syntax error at %1: list has no beginning").arg(text));
    QCronListNode *list = make<QCronListNode>();
    list->append(m_previous);
    // Until an element has been read after the comma, the list stands in as the previous one, so
    // that "1,-5" and "1,/5" are refused instead of building on the 1.
    m_previous = list;
    text.remove(0, 1);
    while (!text.isEmpty()) {
        const QChar c = text.at(0);
        if (c == QLatin1Char(',')) {
            throw QCronFieldException(QStringLiteral("Syntax error at %1: empty list element").arg(text));
        } else if (c == QLatin1Char('-') || c == QLatin1Char('/')) {
            // Built on the element before, in its place; "1,2,-5" is 1,2-5.
            QCronNode *node = c == QLatin1Char('-') ? _parseRange(text) : _parseEvery(text);
            // In "0,10-20/5" the list holds 0, then 10 is appended; "-" replaces the 10 with the
            // range 10-20, and "/" replaces that range with its step of 5. The list ends with two
            // elements.
            list->replaceLast(node);
            m_previous = node;
        } else {
            QCronNode *node = _parseNode(text);
            list->append(node);
            m_previous = node;
        }
        // A comma separates elements and leaves the previous one as it is.
        if (text.startsWith(QLatin1Char(','))) {
            text.remove(0, 1);
            if (text.startsWith(QLatin1Char(',')))
                throw QCronFieldException(QStringLiteral("Syntax error at %1: empty list element").arg(text));
        }
    }
    return list;
}

bool QCronField::match(const QCronTime &t) const
{
    return m_root && m_root->match(t);
}

void QCronField::process(QCronTime &t) const
{
    if (!m_root) {
        t.valid = false;
        return;
    }
    if (t.isValid() && !m_root->match(t))
        m_root->process(t);
}

// Moves t to the first value of the set at or after its current one, carrying into the next larger
// unit when this one has none left. A t already on a value of the set keeps it.
void QCronField::advance(QCronTime &t, const QBitArray &values) const
{
    if (!t.isValid())
        return;
    const int cur = t.section(m_kind);
    switch (m_kind) {
    case Minute: {
        int v = firstValue(values, cur, 59);
        if (v < 0) {
            // Minutes of the next hour; the seconds stay, as stepping
            // minute by minute would keep them.
            v = firstValue(values, 0, 59);
            if (v < 0)
                break;
            // At minute 50 with 15 as the least value set, 60 - 50 + 15 = 25 minutes lead to
            // minute 15 of the next hour.
            t.add(Minute, 60 - cur + v);
        } else {
            t.add(Minute, v - cur);
        }
        return;
    }
    case Hour: {
        const int v = firstValue(values, cur, 23);
        if (v >= 0) {
            t.add(Hour, v - cur);
            return;
        }
        const int first = firstValue(values, 0, 23);
        if (first < 0)
            break;
        t.add(Hour, 24 - cur);  // 00:00 of the next day
        t.add(Hour, first);
        return;
    }
    case Day: {
        // A month without the day (31 April) moves on to the next month.
        for (int months = 0; months < 14 && t.isValid(); ++months) {
            const int day = t.section(Day);
            const int v = firstValue(values, day, t.date.daysInMonth());
            if (v >= 0) {
                t.add(Day, v - day);
                return;
            }
            // From 10 April with only 31 in the set, 30 - 10 + 1 = 21 days lead to 1 May, and the
            // next round finds the 31st.
            t.add(Day, t.date.daysInMonth() - day + 1);
        }
        // Twelve months in a row include one with 31 days, so the fourteen rounds run out only for
        // a set without a day from 1 to 31.
        break;
    }
    case Month: {
        const int v = firstValue(values, cur, 12);
        if (v >= 0) {
            t.add(Month, v - cur);
            return;
        }
        const int first = firstValue(values, 1, 12);
        if (first < 0)
            break;
        t.add(Month, 13 - cur);  // January of the next year
        t.add(Month, first - 1);
        return;
    }
    case DayOfWeek: {
        // Tries today and the six days after it, wrapping from 7 to 1. From Saturday (6) with only
        // Monday (1) set, d = 2 gives (6 - 1 + 2) % 7 + 1 = 1, so t moves two days. The set needs
        // at least 8 bits, as bit 7 may be read here unclamped.
        for (int d = 0; d < 7; ++d)
            if (values.testBit((cur - 1 + d) % 7 + 1)) {
                t.add(DayOfWeek, d);
                return;
            }
        break;
    }
    case Year: {
        const int v = firstValue(values, cur, QCronTime::LastYear);
        // Years do not wrap: once the last one in the set has passed, t becomes invalid, and
        // QCron::next gives up its search.
        if (v < 0)
            break;
        t.add(Year, v - cur);
        return;
    }
    }
    t.valid = false;
}
