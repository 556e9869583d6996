// The groups widget: its buttons and labels, the mask it keeps and gives,
// and when it tells its owner of a change (a click, a mask set from code;
// never one button set from code).

#include <groups_widget/groupswidget.h>
#include <widgets/tqlbutton.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

// Looks the buttons up anew on every call, so call it again after setGroupsCount instead of
// keeping an old list. The tests use a position in this list as the zero-based index of a group,
// which rests on the order of the widget's children.
QList<TQLButton *> buttonsOf(GroupsWidget &w)
{
    return w.findChildren<TQLButton *>();
}

// Gives zero-based positions in ascending order, so the button reading " 1" appears as 0. Expected
// lists must be sorted the same way, since the comparison depends on order.
QList<int> checkedOf(GroupsWidget &w)
{
    QList<int> out;
    const QList<TQLButton *> buttons = buttonsOf(w);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i)->isChecked())
            out.append(i);
    return out;
}

// The size is rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2 bytes, 20 give 3 and 0 give
// none. Bit 0 is the lowest bit of the first byte. The bytes are copied, so the result may outlive
// the bit array.
QByteArray bytesOf(const QBitArray &bits)
{
    return QByteArray(bits.bits(), (bits.size() + 7) / 8);
}

}  // namespace

// Every test builds its own widget, so no mask, count or signal carries over from one to the next.
// The _data slots fill the rows for the slot of the same name, which runs once per row.
class tst_GroupsWidget : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void setGroups_data();
    void setGroups();
    void growingKeepsCheckedButtons();
    void setButton_data();
    void setButton();
    void clickAndCodeChanges();
    void sixteenBits();
    void countBounds();
};

void tst_GroupsWidget::construction()
{
    GroupsWidget w;
    QCOMPARE(w.groupsCount(), 16);
    const QList<TQLButton *> buttons = buttonsOf(w);
    QCOMPARE(buttons.size(), 16);
    // Labels count from one and are padded to two characters, while clickID below counts from
    // zero.
    QCOMPARE(buttons.first()->text(), QStringLiteral(" 1"));
    QCOMPARE(buttons.at(8)->text(), QStringLiteral(" 9"));
    QCOMPARE(buttons.at(9)->text(), QStringLiteral("10"));
    QCOMPARE(buttons.last()->text(), QStringLiteral("16"));
    QCOMPARE(buttons.at(4)->clickID(), 4);
    QVERIFY(buttons.first()->isCheckable());
    QVERIFY(w.isNull());
    const QBitArray groups = w.groups();
    QCOMPARE(groups.size(), 16);
    QCOMPARE(bytesOf(groups), QByteArray(2, '\0'));
}

void tst_GroupsWidget::setGroups_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("before");  // checked by clicks first
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QByteArray>("groups");
    // 0x05 has bits 0 and 2 set. The mask is one byte long, so only groups 0 to 7 are replaced;
    // button 9, clicked before, is bit 1 of the second byte and stays as 0x02.
    QTest::newRow("0x05 checks buttons 1 and 3, keeps byte 2")
        << 16 << QList<int>{9} << QByteArray("\x05", 1) << QList<int>{0, 2, 9} << QByteArray("\x05\x02", 2);
    // An empty mask is not treated as a short one that keeps the remaining bytes: it clears button
    // 15 in the second byte too.
    QTest::newRow("empty clears") << 16 << QList<int>{0, 15} << QByteArray() << QList<int>{}
                                  << QByteArray(2, '\0');
    // 0x80 in the second byte is group 8 + 7 = 15. The third byte lies past 16 groups and is
    // dropped.
    QTest::newRow("longer mask is cut")
        << 16 << QList<int>{} << QByteArray("\x01\x80\xff", 3) << QList<int>{0, 15} << QByteArray("\x01\x80", 2);
    // 0xf8 in the second byte stands for groups 11 to 15; with 12 groups only 11 is left, which
    // reads back as 0x08. The explicit length is needed because the literal begins with a zero
    // byte.
    QTest::newRow("bits beyond the count are not shown")
        << 12 << QList<int>{} << QByteArray("\x00\xf8", 2) << QList<int>{11} << QByteArray("\x00\x08", 2);
}

void tst_GroupsWidget::setGroups()
{
    QFETCH(int, count);
    QFETCH(QList<int>, before);
    QFETCH(QByteArray, mask);
    QFETCH(QList<int>, checked);
    QFETCH(QByteArray, groups);
    GroupsWidget w;
    w.setGroupsCount(count);
    for (int i : before)
        QTest::mouseClick(buttonsOf(w).at(i), Qt::LeftButton);
    // Created after the clicks, which send changed themselves, so the one signal expected below
    // comes from setGroups alone.
    QSignalSpy changed(&w, &GroupsWidget::changed);
    w.setGroups(mask);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(checkedOf(w), checked);
    const QBitArray bits = w.groups();
    QCOMPARE(bits.size(), count);
    QCOMPARE(bytesOf(bits), groups);
    QCOMPARE(w.isNull(), checked.isEmpty());
}

void tst_GroupsWidget::growingKeepsCheckedButtons()
{
    GroupsWidget w;
    QTest::mouseClick(buttonsOf(w).at(15), Qt::LeftButton);
    w.setGroupsCount(20);
    QCOMPARE(buttonsOf(w).size(), 20);
    QCOMPARE(checkedOf(w), QList<int>{15});
    const QBitArray bits = w.groups();
    QCOMPARE(bits.size(), 20);
    QCOMPARE(bytesOf(bits), QByteArray("\x00\x80\x00", 3));

    // Bits of the mask beyond the count show once the count reaches them.
    GroupsWidget twelve;
    twelve.setGroupsCount(12);
    twelve.setGroups(QByteArray("\x00\xf8", 2));
    QCOMPARE(checkedOf(twelve), QList<int>{11});
    twelve.setGroupsCount(16);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    QCOMPARE(checkedOf(twelve), (QList<int>{11, 12, 13, 14, 15}));
}

void tst_GroupsWidget::setButton_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QList<int>>("checked");
    QTest::newRow("3 checks button 4") << 3 << true << QList<int>{3};
    QTest::newRow("16 is past the last") << 16 << true << QList<int>{};
    QTest::newRow("-1") << -1 << true << QList<int>{};
    QTest::newRow("off") << 3 << false << QList<int>{};
}

// An index outside the buttons is ignored, and contains() answers false for it.
void tst_GroupsWidget::setButton()
{
    QFETCH(int, index);
    QFETCH(bool, on);
    QFETCH(QList<int>, checked);
    GroupsWidget w;
    QSignalSpy changed(&w, &GroupsWidget::changed);
    w.setButton(index, on);
    QCOMPARE(checkedOf(w), checked);
    // Works for every row because a row expects either its own index checked or nothing at all.
    QCOMPARE(w.contains(index), !checked.isEmpty());
    QCOMPARE(changed.count(), 0);
}

void tst_GroupsWidget::clickAndCodeChanges()
{
    GroupsWidget w;
    QSignalSpy changed(&w, &GroupsWidget::changed);
    TQLButton *button = buttonsOf(w).at(5);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QVERIFY(w.contains(5));
    QCOMPARE(button->state(), TQLButton::Yes);
    button->setChecked(false);  // from code
    // Still the one signal from the click: the change from code adds none, yet the button's state
    // and the mask follow it.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(button->state(), TQLButton::Gray);
    QVERIFY(w.isNull());
}

void tst_GroupsWidget::sixteenBits()
{
    GroupsWidget w;
    w.setGroupsCount(20);
    QSignalSpy changed(&w, &GroupsWidget::changed);
    for (TQLButton *b : buttonsOf(w))
        b->setChecked(true);
    // All 20 buttons are on, but the 16-bit value carries only groups 0 to 15.
    QCOMPARE(w.groupsU(), quint16(0xFFFF));
    w.setGroupsU(0x8001);
    QCOMPARE(changed.count(), 1);
    // 0x8001 sets groups 0 and 15 and clears 1 to 14; groups 16 to 19 are out of its reach and
    // stay checked.
    QCOMPARE(checkedOf(w), (QList<int>{0, 15, 16, 17, 18, 19}));
    QCOMPARE(w.groupsU(), quint16(0x8001));
}

void tst_GroupsWidget::countBounds()
{
    GroupsWidget w;
    w.setGroupsCount(0);
    // Checked without returning to the event loop, so buttons merely scheduled with deleteLater
    // would still be found here.
    QVERIFY(buttonsOf(w).isEmpty());
    QVERIFY(w.isNull());
    QCOMPARE(w.groups().size(), 0);
    QCOMPARE(w.groupsU(), quint16(0));
    QVERIFY(!w.contains(0));
    w.setGroupsCount(100000);
    // The count is clamped, not refused: too large a number gives MaxGroups, and a negative one
    // gives 0.
    QCOMPARE(w.groupsCount(), GroupsWidget::MaxGroups);
    w.setGroupsCount(-3);
    QCOMPARE(w.groupsCount(), 0);
}

QTEST_MAIN(tst_GroupsWidget)
#include "tst_groupswidget.moc"
