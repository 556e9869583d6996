// The expression spin box: the expression parser, and the box keeping what
// was typed while it gives the value.

#include <kel/evalspinbox.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Checks the arithmetic first, through a table of expressions fed to the static evaluate(), and
// then the widget around it, driven by key events and by setExpression(). Qt Test calls
// evaluate_data() before evaluate() and runs the latter once per row. Every test of the widget
// builds its own box, so no value or text carries over between them.
class tst_EvalSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void evaluate_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("brackets") << "2*(3+4)" << true << 14.0;
        QTest::newRow("precedence") << "2+3*4-6/3" << true << 12.0;
        // Grouping decides the result: (8/2)/2 is 2, while 8/(2/2) would be 8.
        QTest::newRow("left to right") << "8/2/2" << true << 2.0;
        // A sign may follow an operator or another sign: 2 + 3 + 1 makes 6.
        QTest::newRow("signs") << "-(-2) + +3 - -1" << true << 6.0;
        QTest::newRow("fractions") << ".5 + 1.25" << true << 1.75;
        QTest::newRow("comma") << "1,5*2" << true << 3.0;
        QTest::newRow("exponent") << "2e3 + 1E-1" << true << 2000.1;
        QTest::newRow("blanks") << "  7 \t" << true << 7.0;
        QTest::newRow("division by zero") << "1/0" << false << 0.0;
        QTest::newRow("division by a zero sum") << "1/(2-2)" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("dangling operator") << "2*" << false << 0.0;
        QTest::newRow("unclosed") << "(1+2" << false << 0.0;
        QTest::newRow("extra bracket") << "1+2)" << false << 0.0;
        QTest::newRow("names") << "x+1" << false << 0.0;
        QTest::newRow("bare point") << "." << false << 0.0;
        // Both operands are finite here and only the product is not, so the result has to be
        // checked as well as the numbers read.
        QTest::newRow("overflow") << "1e308*10" << false << 0.0;
        QTest::newRow("too big a number") << "1e400" << false << 0.0;
        // One bracket pair below MaxDepth is accepted and the next row, at MaxDepth, is refused,
        // which pins the limit from both sides.
        QTest::newRow("deepest nesting")
            << QString(EvalSpinBox::MaxDepth - 1, '(') + "1" + QString(EvalSpinBox::MaxDepth - 1, ')') << true
            << 1.0;
        QTest::newRow("too deep") << QString(EvalSpinBox::MaxDepth, '(') + "1"
                                         + QString(EvalSpinBox::MaxDepth, ')')
                                  << false << 0.0;
        // Signs count towards the depth limit too, with no bracket in sight.
        QTest::newRow("too many signs") << QString(EvalSpinBox::MaxDepth, '-') + "1" << false << 0.0;
        // The leading 1 makes this one character longer than MaxLength.
        QTest::newRow("too long") << "1" + QString(EvalSpinBox::MaxLength, '0') << false << 0.0;
    }
    void evaluate()
    {
        QFETCH(QString, expression);
        QFETCH(bool, valid);
        QFETCH(double, value);
        // No row expects -123, so finding it afterwards proves that a refused expression leaves
        // the caller's variable alone. The 0.0 in the refused rows is never compared.
        double result = -123;
        QCOMPARE(EvalSpinBox::evaluate(expression, &result), valid);
        QCOMPARE(result, valid ? value : -123.0);
    }

    void typedExpressionStays()
    {
        EvalSpinBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy changed(&box, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
        // With everything selected, the first key replaces the old text instead of adding to it.
        box.findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(&box, "2*(3+4)");
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.value(), 14.0);
        QCOMPARE(box.expression(), QStringLiteral("2*(3+4)"));
        QCOMPARE(box.text(), QStringLiteral("2*(3+4)"));
        QVERIFY(changed.count() >= 1);

        // A refused expression brings the value back.
        box.findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(&box, "1/0");
        QTest::keyClick(&box, Qt::Key_Return);
        box.clearFocus();
        QCOMPARE(box.value(), 14.0);
    }

    void expressionFromCode()
    {
        EvalSpinBox box;
        QVERIFY(box.setExpression("10/4"));
        QCOMPARE(box.value(), 2.5);
        QCOMPARE(box.text(), QStringLiteral("10/4"));
        QVERIFY(!box.setExpression("1/0"));
        QCOMPARE(box.value(), 2.5);
        // Same value, other expression: the field shows the new one.
        QVERIFY(box.setExpression("5/2"));
        QCOMPARE(box.text(), QStringLiteral("5/2"));
        // A value set from code shows as a number.
        box.setValue(3);
        // Two decimals are the QDoubleSpinBox default.
        QCOMPARE(box.expression(), QStringLiteral("3.00"));
        // Results outside the range are clamped.
        box.setRange(0, 10);
        // Clamping is no failure: 200 becomes 10 and the call still returns true.
        QVERIFY(box.setExpression("100*2"));
        QCOMPARE(box.value(), 10.0);
    }

    void emptyFieldTakesTheDefault()
    {
        EvalSpinBox box;
        box.setDefaultText("1");
        // Starting from 7 shows that the 1 comes from the default text.
        box.setValue(7);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.findChild<QLineEdit *>()->selectAll();
        QTest::keyClick(&box, Qt::Key_Delete);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.value(), 1.0);
    }
};

QTEST_MAIN(tst_EvalSpinBox)
#include "tst_evalspinbox.moc"
