/*
 * Carries out the matching and the forward search of a parsed cron field. A fixed node boils down
 * to a bit set indexed by section value, which the base class tests in match and hands to the
 * field's advance in process. The holiday markers have no such set and go by the date instead, and
 * steps and lists choose between the two ways by m_fixed. An operand has to be complete before a
 * step or list takes it in, since its bits are copied at that moment.
 */
#include "qcronnode.h"

#include "holiday.h"
#include "qcronfield.h"

// A section value is its own index, so a maximum of 59 needs 60 bits, 0 to 59.
QCronNode::QCronNode(const QCronField *field)
    : m_field(field)
    , m_values(field->maximum() + 1)
{}

QCronNode::~QCronNode() = default;

void QCronNode::setValue(int value)
{
    // Values outside the set are dropped, so a range that reaches past the maximum keeps the part
    // that fits.
    if (value >= 0 && value < m_values.size())
        m_values.setBit(value);
}

void QCronNode::setRange(int begin, int end)
{
    // A begin above the end sets nothing, and the node then matches no time.
    for (int v = begin; v <= end; ++v)
        setValue(v);
}

bool QCronNode::match(const QCronTime &t) const
{
    const int section = m_field->getDateTimeSection(t);
    return section >= 0 && section < m_values.size() && m_values.testBit(section);
}

void QCronNode::process(QCronTime &t) const
{
    m_field->advance(t, m_values);
}

QCronIntNode::QCronIntNode(const QCronField *field, int value)
    : QCronValueNode(field)
    , m_value(value)
{
    setValue(value);
}

QCronAllNode::QCronAllNode(const QCronField *field)
    : QCronValueNode(field)
{
    setRange(field->minimum(), field->maximum());
}

QCronRangeNode::QCronRangeNode(const QCronField *field, const QCronIntNode *begin, const QCronIntNode *end)
    : QCronNode(field)
    , m_begin(begin)
    , m_end(end)
{
    setRange(begin->value(), end->value());
}

QCronEveryNode::QCronEveryNode(const QCronField *field, const QCronNode *base, const QCronIntNode *step)
    : QCronNode(field)
    , m_base(base)
    , m_step(step->value())
{
    m_fixed = base->isFixed();
    if (!m_fixed || m_step <= 0)
        return;
    // Multiples count from 0 and not from the start of the base: 10-20/3 keeps 12, 15 and 18.
    for (int v = 0; v < m_values.size(); v += m_step)
        if (base->values().testBit(v))
            setValue(v);
}

bool QCronEveryNode::match(const QCronTime &t) const
{
    if (m_fixed)
        return QCronNode::match(t);
    return m_step > 0 && m_base->match(t) && m_field->getDateTimeSection(t) % m_step == 0;
}

void QCronEveryNode::process(QCronTime &t) const
{
    if (m_fixed) {
        QCronNode::process(t);
        return;
    }
    // A step over holidays: the base's next day, until its day of the month
    // is a multiple of the step. Every turn moves at least a day, and the
    // search ends with the last year.
    while (t.isValid()) {
        m_base->process(t);
        if (!t.isValid() || m_field->getDateTimeSection(t) % m_step == 0)
            return;
        t.add(m_field->kind(), 1);
    }
}

QCronListNode::QCronListNode(const QCronField *field)
    : QCronNode(field)
{}

void QCronListNode::append(const QCronNode *node)
{
    m_nodes.append(node);
    update();
}

void QCronListNode::replaceLast(const QCronNode *node)
{
    if (m_nodes.isEmpty())
        m_nodes.append(node);
    else
        m_nodes.last() = node;
    update();
}

void QCronListNode::update()
{
    // Rebuilt from nothing, because replaceLast may take away values that the former last element
    // had set.
    m_values.fill(false);
    m_fixed = true;
    for (const QCronNode *node : qAsConst(m_nodes)) {
        m_fixed = m_fixed && node->isFixed();
        if (node->isFixed())
            m_values |= node->values();
    }
}

bool QCronListNode::match(const QCronTime &t) const
{
    if (m_fixed)
        return QCronNode::match(t);
    for (const QCronNode *node : m_nodes)
        if (node->match(t))
            return true;
    return false;
}

void QCronListNode::process(QCronTime &t) const
{
    if (m_fixed) {
        QCronNode::process(t);
        return;
    }
    // The earliest of the times its elements lead to, whatever the order
    // they were written in.
    QCronTime earliest;
    for (const QCronNode *node : m_nodes) {
        // Each element searches from its own copy of t, so the move of one does not shift the
        // start of the next.
        QCronTime candidate = t;
        node->process(candidate);
        if (candidate.isValid() && (!earliest.isValid() || candidate < earliest))
            earliest = candidate;
    }
    // If no element finds a time, earliest is still invalid, and so t becomes invalid too.
    t = earliest;
}

QCronHolidayNode::QCronHolidayNode(const QCronField *field)
    : QCronNode(field)
{
    m_fixed = false;
}

bool QCronHolidayNode::match(const QCronTime &t) const
{
    return Holiday::isHoliday(t.date);
}

void QCronHolidayNode::process(QCronTime &t) const
{
    // A time already on a holiday stays as it is, hour and minute included.
    if (t.isValid() && !Holiday::isHoliday(t.date))
        t.startDay(Holiday::next(t.date));
}

QCronNotHolidayNode::QCronNotHolidayNode(const QCronField *field)
    : QCronNode(field)
{
    m_fixed = false;
}

bool QCronNotHolidayNode::match(const QCronTime &t) const
{
    return !Holiday::isHoliday(t.date);
}

void QCronNotHolidayNode::process(QCronTime &t) const
{
    if (t.isValid() && Holiday::isHoliday(t.date))
        t.startDay(t.date.addDays(1));
}
