// The dragged spin box: how far a drag moves its value.

#include <common/mousedrag.h>
#include <kel/scroll_spin_box.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Drags a ScrollSpinBox by sending mouse events to the line edit inside it, then compares the
// value it ends on. One table drives the drags, all starting from 50 in the range 40 to 55, and a
// separate test sends moves without any button. Both wait until the box is exposed before they
// send events.
class tst_ScrollSpinBox : public QObject
{
    Q_OBJECT

private slots:
    // From a press at the middle of the field, moves by the given pixels
    // (negative: up), one after another.
    void dragging_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<int>("value");
        const int step = ScrollSpinBox::DragStep;
        QTest::newRow("up three steps") << QList<int>{-3 * step} << 53;
        QTest::newRow("down in small moves") << QList<int>{-2, -4, 10, 2 * step, 3 * step} << 47;
        QTest::newRow("less than a step") << QList<int>{step - 1} << 50;
        QTest::newRow("back and forth") << QList<int>{-2 * step, 0} << 50;
        QTest::newRow("stops at the maximum") << QList<int>{-60 * step} << 55;
        QTest::newRow("stops at the minimum") << QList<int>{60 * step} << 40;
    }
    void dragging()
    {
        QFETCH(QList<int>, moves);
        QFETCH(int, value);
        ScrollSpinBox box;
        box.setRange(40, 55);
        box.setValue(50);
        box.resize(120, 30);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QLineEdit *field = box.findChild<QLineEdit *>();
        const QPoint start = field->rect().center();
        QVector<QPoint> through;
        // Each entry is an offset from the press point, not from the entry before it. So -2 * step
        // followed by 0 ends at the press point again and must give 50.
        for (int dy : moves)
            through << start + QPoint(0, dy);
        TestMouse::drag(field, start, through);
        QCOMPARE(box.value(), value);
    }

    void moveWithoutPressChangesNothing()
    {
        ScrollSpinBox box;
        box.setValue(5);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QLineEdit *field = box.findChild<QLineEdit *>();
        QSignalSpy changed(&box, QOverload<int>::of(&QSpinBox::valueChanged));
        // The second move lies five steps below the first, so a box that followed moves without a
        // press would change here.
        for (int y : {5, 5 + 5 * ScrollSpinBox::DragStep})
            TestMouse::send(field, QEvent::MouseMove, QPoint(5, y), Qt::NoButton, Qt::NoButton);
        QCOMPARE(changed.count(), 0);
        // Typing still works.
        field->selectAll();
        // The selected "5" is replaced by the key; unselected, it would stay beside the 7.
        QTest::keyClicks(field, "7");
        QCOMPARE(box.value(), 7);
    }
};

QTEST_MAIN(tst_ScrollSpinBox)
#include "tst_scrollspinbox.moc"
