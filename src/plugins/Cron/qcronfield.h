#pragma once
// One field of a cron pattern: its bounds, the text it was parsed from
// (into nodes it owns) and the operations of the search on it.

#include "qcrontime.h"

#include <QString>

#include <memory>
#include <vector>

class QBitArray;
class QCronIntNode;
class QCronNode;

// The message of the first parse error of a field.
class QCronFieldException
{
public:
    explicit QCronFieldException(const QString &message)
        : m_message(message)
    {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class QCronField
{
public:
    explicit QCronField(EField kind);
    ~QCronField();
    QCronField(const QCronField &) = delete;
    QCronField &operator=(const QCronField &) = delete;

    EField kind() const { return m_kind; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    bool isValid() const { return m_valid; }
    const QCronNode *root() const { return m_root; }

    // Throws QCronFieldException with the first error's text.
    void parse(const QString &text);

    int getDateTimeSection(const QCronTime &t) const { return t.section(m_kind); }
    bool match(const QCronTime &t) const;
    // Moves t to the earliest time, not before it, whose section of this
    // field matches; lower fields are reset when it moves, higher ones may
    // change. t becomes invalid when no such time comes before the end of
    // the last year.
    void process(QCronTime &t) const;
    // The same for a fixed set of section values.
    void advance(QCronTime &t, const QBitArray &values) const;

private:
    QCronNode *_parseNode(QString &text);
    QCronIntNode *_parseInt(QString &text);
    QCronNode *_parseRange(QString &text);
    QCronNode *_parseEvery(QString &text);
    QCronNode *_parseList(QString &text);
    template <class T, class... Args>
    T *make(Args &&...args);

    EField m_kind;
    int m_minimum;
    int m_maximum;
    bool m_valid = false;
    std::vector<std::unique_ptr<QCronNode>> m_nodes;  // every node parsed, for the field's life
    QCronNode *m_previous = nullptr;  // the element just parsed: left operand of "-", "/" and ","
    QCronNode *m_root = nullptr;      // the node that stands for the whole field
};
