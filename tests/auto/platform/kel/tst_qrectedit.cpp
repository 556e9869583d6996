// The rectangle editor: value, decimals and one signal per change.

#include <kel/qrectedit.h>

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTest>

// Checks that a QRectEdit signals once for a whole rectangle, follows a single spin box and rounds
// to its decimals.
class tst_QRectEdit : public QObject
{
    Q_OBJECT

private slots:
    void valueAndSignal()
    {
        QRectEdit edit;
        QSignalSpy changed(&edit, &QRectEdit::valueChanged);
        edit.setValue(QRectF(10, 20, 300, 200));
        QCOMPARE(edit.value(), QRectF(10, 20, 300, 200));
        QCOMPARE(changed.count(), 1);
        edit.spinWidth()->setValue(150);
        QCOMPARE(changed.last().at(0).toRectF(), QRectF(10, 20, 150, 200));
        // No negative size.
        edit.setValue(QRectF(0, 0, -5, 7));
        // Just the width of -5 is raised to 0; the height stays 7.
        QCOMPARE(edit.value(), QRectF(0, 0, 0, 7));

        edit.setDecimals(0);
        // Position and size both round: 0.6 to 1, 1.5 to 2.
        edit.setValue(QRectF(0.4, 0.6, 1.5, 2));
        QCOMPARE(edit.value(), QRectF(0, 1, 2, 2));
    }
};

QTEST_MAIN(tst_QRectEdit)
#include "tst_qrectedit.moc"
