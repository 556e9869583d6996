#pragma once
// The nodes of one parsed cron field. A node matches a time by the field's
// section of it, and moves a time forward to the earliest time, not before
// it, at which it matches (process), resetting the lower fields when it
// moves. Integers, ranges, steps and lists of them match fixed sets of
// section values; the holiday markers of the day field ask the calendar.

#include "qcrontime.h"

#include <QBitArray>
#include <QList>

class QCronField;

class QCronNode
{
public:
    explicit QCronNode(const QCronField *field);
    virtual ~QCronNode();
    QCronNode(const QCronNode &) = delete;
    QCronNode &operator=(const QCronNode &) = delete;

    const QCronField *field() const { return m_field; }

    virtual bool match(const QCronTime &t) const;
    virtual void process(QCronTime &t) const;

    // Whether the node matches a fixed set of section values (values()),
    // whatever the date; false for the holiday markers and what holds them.
    bool isFixed() const { return m_fixed; }
    const QBitArray &values() const { return m_values; }

protected:
    // Fixed nodes fill their set of values in their constructors.
    void setValue(int value);
    void setRange(int begin, int end);

    const QCronField *m_field;
    QBitArray m_values;
    bool m_fixed = true;
};

class QCronValueNode : public QCronNode
{
public:
    using QCronNode::QCronNode;
};

// 7
class QCronIntNode : public QCronValueNode
{
public:
    QCronIntNode(const QCronField *field, int value);
    int value() const { return m_value; }

private:
    int m_value;
};

// *
class QCronAllNode : public QCronValueNode
{
public:
    explicit QCronAllNode(const QCronField *field);
};

// 1-5
class QCronRangeNode : public QCronNode
{
public:
    QCronRangeNode(const QCronField *field, const QCronIntNode *begin, const QCronIntNode *end);
    int beginValue() const { return m_begin->value(); }
    int endValue() const { return m_end->value(); }

private:
    const QCronIntNode *m_begin;
    const QCronIntNode *m_end;
};

// */15, 10-50/5: the values of the base that are whole multiples of the step.
class QCronEveryNode : public QCronNode
{
public:
    QCronEveryNode(const QCronField *field, const QCronNode *base, const QCronIntNode *step);
    bool match(const QCronTime &t) const override;
    void process(QCronTime &t) const override;

private:
    const QCronNode *m_base;
    int m_step;
};

// 1,15,30: any of its elements.
class QCronListNode : public QCronNode
{
public:
    explicit QCronListNode(const QCronField *field);
    void append(const QCronNode *node);
    // The last element gives way to the range or step built on it.
    void replaceLast(const QCronNode *node);
    const QList<const QCronNode *> &nodes() const { return m_nodes; }

    bool match(const QCronTime &t) const override;
    void process(QCronTime &t) const override;

private:
    void update();

    QList<const QCronNode *> m_nodes;
};

// F: the days that are holidays.
class QCronHolidayNode : public QCronNode
{
public:
    explicit QCronHolidayNode(const QCronField *field);
    bool match(const QCronTime &t) const override;
    void process(QCronTime &t) const override;
};

// f: the days that are no holiday.
class QCronNotHolidayNode : public QCronNode
{
public:
    explicit QCronNotHolidayNode(const QCronField *field);
    bool match(const QCronTime &t) const override;
    void process(QCronTime &t) const override;
};
