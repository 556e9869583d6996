/*
 * Lets a number field be filled by arithmetic: a recursive descent parser computes the text in one
 * pass, without building a tree, and the widget ties that into the calls QDoubleSpinBox makes.
 * Typed text goes through validate, then valueFromText, which remembers it in m_expression.
 * textFromValue shows that expression as long as it still yields the box's value, and valueTaken
 * forgets it once it does not. The expression must therefore be stored before the value changes.
 */
#include "evalspinbox.h"

#include <QLineEdit>

#include <cmath>

namespace {

// Recursive descent over the expression grammar:
//   sum    = product { ("+" | "-") product }
//   product = factor { ("*" | "/") factor }
//   factor = ("+" | "-") factor | number | "(" sum ")"
class Parser
{
public:
    explicit Parser(const QString &text)
        : m_text(text)
    {}

    bool run(double *result)
    {
        double value = 0;
        if (!sum(&value, 0))
            return false;
        // Text left after a complete sum, like the 3 in "2 3", makes the whole expression invalid.
        // So does an overflow such as "1e308*10", which comes out infinite.
        skipBlanks();
        if (m_pos != m_text.size() || !std::isfinite(value))
            return false;
        *result = value;
        return true;
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    QChar peek()
    {
        skipBlanks();
        // The null QChar at the end matches no operator or bracket, so callers need no end test of
        // their own.
        return m_pos < m_text.size() ? m_text.at(m_pos) : QChar();
    }

    bool sum(double *value, int depth)
    {
        if (!product(value, depth))
            return false;
        // The loop groups from the left: "10-4-3" is (10-4)-3 = 3. Long chains of operators use up
        // no depth.
        for (;;) {
            const QChar op = peek();
            if (op != QLatin1Char('+') && op != QLatin1Char('-'))
                return true;
            ++m_pos;
            double right = 0;
            if (!product(&right, depth))
                return false;
            *value = op == QLatin1Char('+') ? *value + right : *value - right;
        }
    }

    bool product(double *value, int depth)
    {
        if (!factor(value, depth))
            return false;
        for (;;) {
            const QChar op = peek();
            if (op != QLatin1Char('*') && op != QLatin1Char('/'))
                return true;
            ++m_pos;
            double right = 0;
            if (!factor(&right, depth))
                return false;
            if (op == QLatin1Char('/')) {
                if (right == 0)
                    return false;
                *value /= right;
            } else {
                *value *= right;
            }
        }
    }

    bool factor(double *value, int depth)
    {
        // A sign or bracket adds a level, so a long run of "(" stops here instead of exhausting
        // the stack. A number may sit under at most 63 of them.
        if (depth >= EvalSpinBox::MaxDepth)
            return false;
        const QChar c = peek();
        if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
            ++m_pos;
            if (!factor(value, depth + 1))
                return false;
            if (c == QLatin1Char('-'))
                *value = -*value;
            return true;
        }
        if (c == QLatin1Char('(')) {
            ++m_pos;
            if (!sum(value, depth + 1) || peek() != QLatin1Char(')'))
                return false;
            ++m_pos;
            return true;
        }
        return number(value);
    }

    bool number(double *value)
    {
        QByteArray digits;
        auto isDigit = [this](int i) {
            return i < m_text.size() && m_text.at(i) >= QLatin1Char('0') && m_text.at(i) <= QLatin1Char('9');
        };
        int i = m_pos;
        while (isDigit(i))
            digits += char(m_text.at(i++).unicode());
        if (i < m_text.size() && (m_text.at(i) == QLatin1Char('.') || m_text.at(i) == QLatin1Char(','))) {
            digits += '.';
            ++i;
            while (isDigit(i))
                digits += char(m_text.at(i++).unicode());
        }
        if (digits.isEmpty() || digits == ".")
            return false;
        if (i < m_text.size() && (m_text.at(i) == QLatin1Char('e') || m_text.at(i) == QLatin1Char('E'))) {
            int j = i + 1;
            QByteArray exponent("e");
            if (j < m_text.size() && (m_text.at(j) == QLatin1Char('+') || m_text.at(j) == QLatin1Char('-')))
                exponent += char(m_text.at(j++).unicode());
            // An exponent needs a digit. In "2e+" the number ends before the e, which run() then
            // finds as leftover text.
            if (isDigit(j)) {
                while (isDigit(j))
                    exponent += char(m_text.at(j++).unicode());
                digits += exponent;
                i = j;
            }
        }
        bool ok = false;
        *value = digits.toDouble(&ok);
        m_pos = i;
        return ok && std::isfinite(*value);
    }

    // A reference, so the parser must not outlive the string it reads.
    const QString &m_text;
    int m_pos = 0;
};

}  // namespace

EvalSpinBox::EvalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    setRange(-1e9, 1e9);
    // The parts of an expression being typed ("2*(3") are no values of it.
    setKeyboardTracking(false);
    lineEdit()->setMaxLength(MaxLength);
    connect(this, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &EvalSpinBox::valueTaken);
}

bool EvalSpinBox::evaluate(const QString &expression, double *result)
{
    if (expression.size() > MaxLength)
        return false;
    return Parser(expression).run(result);
}

QString EvalSpinBox::expression() const
{
    return m_expression.isEmpty() ? QDoubleSpinBox::textFromValue(value()) : m_expression;
}

bool EvalSpinBox::setExpression(const QString &expression)
{
    double result = 0;
    if (!evaluate(expression, &result))
        return false;
    // Stored before setValue, which asks textFromValue for the text and may signal valueTaken;
    // both compare against m_expression.
    m_expression = expression.trimmed();
    setValue(result);
    // The value may be the same while the expression is not: show it.
    lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
    return true;
}

QString EvalSpinBox::stripped(const QString &text) const
{
    QString t = text;
    if (!prefix().isEmpty() && t.startsWith(prefix()))
        t.remove(0, prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix()))
        t.chop(suffix().size());
    return t.trimmed();
}

bool EvalSpinBox::givesValue(const QString &expression, double value) const
{
    double result = 0;
    if (!evaluate(expression, &result))
        return false;
    const double clamped = qBound(minimum(), result, maximum());
    // The box rounds to its decimals, so half a unit of the last one is allowed. With 2 decimals
    // "1/3" matches 0.33, as the difference of 0.0033 is below 0.005. Clamping first lets an
    // expression beyond the range match the limit it was cut to.
    return qAbs(clamped - value) <= 0.5 * std::pow(10.0, -decimals());
}

QValidator::State EvalSpinBox::validate(QString &input, int &) const
{
    const QString text = stripped(input);
    if (text.isEmpty())
        return QValidator::Intermediate;
    for (const QChar c : text) {
        if (!c.isDigit() && !c.isSpace() && !QStringLiteral("+-*/().,eE").contains(c))
            return QValidator::Invalid;
    }
    double result = 0;
    // Unfinished text such as "2*(" and results out of range stay Intermediate, so typing can go
    // on; Invalid would refuse the key.
    if (!evaluate(text, &result) || result < minimum() || result > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

double EvalSpinBox::valueFromText(const QString &text) const
{
    QString expression = stripped(text);
    if (expression.isEmpty())
        expression = m_defaultText;
    double result = 0;
    // Returning the current value leaves the box as it was, and m_expression keeps its former
    // text.
    if (!evaluate(expression, &result))
        return value();
    m_expression = expression;
    return result;
}

QString EvalSpinBox::textFromValue(double value) const
{
    if (!m_expression.isEmpty() && givesValue(m_expression, value))
        return m_expression;
    return QDoubleSpinBox::textFromValue(value);
}

void EvalSpinBox::fixup(QString &input) const
{
    if (stripped(input).isEmpty() && !m_defaultText.isEmpty())
        input = prefix() + m_defaultText + suffix();
}

void EvalSpinBox::valueTaken(double value)
{
    // After "2*7", setting 5 from code drops the expression, while setting 14 keeps it.
    if (!m_expression.isEmpty() && !givesValue(m_expression, value))
        m_expression.clear();
}
