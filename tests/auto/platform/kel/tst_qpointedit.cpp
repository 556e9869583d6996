// The point editor: value, decimals and one signal per change.

#include <kel/qpointedit.h>

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>

// Checks that a QPointEdit signals once per change, set as a whole or through one spin box, and
// rounds to its decimals.
class tst_QPointEdit : public QObject
{
    Q_OBJECT

private slots:
    void valueAndSignal()
    {
        QPointEdit edit;
        QSignalSpy changed(&edit, &QPointEdit::valueChanged);
        edit.setValue(QPointF(1.5, -2.25));
        QCOMPARE(edit.value(), QPointF(1.5, -2.25));
        QCOMPARE(changed.count(), 1);  // one for both coordinates
        // Setting an equal point must stay silent.
        edit.setValue(QPointF(1.5, -2.25));
        QCOMPARE(changed.count(), 1);
        edit.spinY()->setValue(4);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toPointF(), QPointF(1.5, 4));

        edit.setDecimals(0);
        // value() gives the rounded point, not the one passed in: 2.4 becomes 2, 2.6 becomes 3.
        edit.setValue(QPointF(2.4, 2.6));
        QCOMPARE(edit.value(), QPointF(2, 3));
        QCOMPARE(edit.decimals(), 0);
    }
};

QTEST_MAIN(tst_QPointEdit)
#include "tst_qpointedit.moc"
