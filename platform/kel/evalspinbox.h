#pragma once
// A spin box for real numbers that also takes an arithmetic expression:
// "2*(3+4)" gives 14. The expression stays in the field as typed while it
// gives the box's value; a value set from code shows as a number. An empty
// field takes the default text (when one is set), otherwise the previous
// value comes back, as for any entry that is no valid expression. The
// value changes when the entry is done (Return, focus out), not on every
// key, since the beginning of an expression may be a value of its own.
//
// Expressions: numbers ("12", "1.5", ".5", "2e3"; "," also as decimal
// point), + - * /, unary signs and brackets, blanks anywhere. Brackets and
// signs nest at most MaxDepth deep and a text is at most MaxLength long;
// a division by zero or a result that is no finite number is refused.
// Nothing else is read: no names, no functions, no script engine.

#include <QDoubleSpinBox>
#include <kel/kel_export.h>

class KEL_EXPORT EvalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
    Q_PROPERTY(QString expression READ expression WRITE setExpression)
    Q_PROPERTY(QString defaultText READ defaultText WRITE setDefaultText)

public:
    static constexpr int MaxDepth = 64;
    static constexpr int MaxLength = 1024;

    explicit EvalSpinBox(QWidget *parent = nullptr);

    // The value of an expression; false (result untouched) for a text that
    // is no expression or gives no finite number.
    static bool evaluate(const QString &expression, double *result);

    // The expression the value came from, or the value as a number text.
    QString expression() const;
    // Takes the expression and its value (clamped to the range); false,
    // with nothing changed, when it is no valid expression.
    bool setExpression(const QString &expression);

    QString defaultText() const { return m_defaultText; }
    void setDefaultText(const QString &text) { m_defaultText = text; }

    QValidator::State validate(QString &input, int &pos) const override;
    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
    void fixup(QString &input) const override;

private:
    QString stripped(const QString &text) const;
    bool givesValue(const QString &expression, double value) const;
    void valueTaken(double value);

    QString m_defaultText;
    // The last expression that became the value. valueFromText is const but
    // is where Qt hands over what the user typed.
    mutable QString m_expression;
};
