// The pin properties panel over real blocks, pins and buses of the block
// view toolkit, with the shared property grid inside.

#include <designer_tools/pins_user_editor.h>

#include <kel/blockbusitem.h>
#include <kel/blockitem.h>
#include <kel/blockview.h>
#include <kel/qvariantedit.h>
#include <shared/propertiesusereditor.h>
#include <shared/tqlflags.h>

#include <QGroupBox>
#include <QTest>
#include <QToolButton>

namespace {

// A block named so, with the pins; the pins listed in visible get a
// property "ip" the user sees, the others only a hidden one.
BlockItem *block(const QString &name, const QStringList &pins, const QStringList &visible)
{
    // Returned without an owner: the tests either hold the block in a QScopedPointer or add it to
    // a BlockView.
    auto *block = new BlockItem;
    block->setSize(QSizeF(80, 20 * (pins.size() + 1)));
    block->addProperty(QStringLiteral("name"), name);
    for (const QString &text : pins) {
        BlockItemPin *pin = block->addPin(Qt::AlignLeft, 1, text, false);
        // Every pin has at least this property, so a missing box is due to the hidden flag and not
        // to a pin without properties.
        pin->addProperty(QStringLiteral("device"), QStringLiteral("d"), QString(), TQL::Hidden);
        if (visible.contains(text))
            pin->addProperty(QStringLiteral("ip"), QStringLiteral("10.0.0.") + text);
    }
    // Comes after the loop so that the arrangement covers every pin added.
    block->arrangePins();
    return block;
}

// Keeps the order in which the panel's children are found; the tests compare it with the order of
// the pins.
QStringList titles(const PinsUserEditor &panel)
{
    QStringList result;
    for (QGroupBox *box : panel.findChildren<QGroupBox *>())
        result << box->title();
    return result;
}

// value(0) gives a null pointer when the panel has no edit, where at(0) would be out of range.
// Like firstReset, it is meant for a panel with one visible property, so that both controls belong
// to the same pin.
QVariantEdit *firstEdit(PinsUserEditor &panel)
{
    const QList<QVariantEdit *> edits = panel.findChildren<QVariantEdit *>();
    return edits.value(0);
}

QToolButton *firstReset(PinsUserEditor &panel)
{
    const QList<QToolButton *> buttons = panel.findChildren<QToolButton *>();
    return buttons.value(0);
}

}  // namespace

// Covers what the panel shows for a block or a bus, how it replaces or clears that, and how values
// move between its edits and the pins. An edit reaches the pin through applyProperties, and a
// reset button takes the pin's value back into the edit.
class tst_PinsUserEditor : public QObject
{
    Q_OBJECT

private slots:
    void blockBoxes_data();
    void blockBoxes();
    void busBoxes();
    void nullAndEmpty();
    void setBlockTwice();
    void applyAndReset();
    void resetFromElsewhere();
};

void tst_PinsUserEditor::blockBoxes_data()
{
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("only the second") << QStringList{"1", "2", "3"} << QStringList{"2"} << QStringList{"2"};
    // The boxes follow the order in which the pins were added, not the order of the visible list.
    QTest::newRow("all, in pin order")
        << QStringList{"3", "1", "2"} << QStringList{"1", "2", "3"} << QStringList{"3", "1", "2"};
    QTest::newRow("none visible") << QStringList{"1", "2"} << QStringList{} << QStringList{};
    QTest::newRow("no pins") << QStringList{} << QStringList{} << QStringList{};
}

void tst_PinsUserEditor::blockBoxes()
{
    QFETCH(QStringList, pins);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, titles);
    QScopedPointer<BlockItem> item(block(QStringLiteral("lamp"), pins, visible));
    // Declared after the block, so the panel is destroyed first and does not outlive the pins it
    // shows.
    PinsUserEditor panel;
    panel.setBlock(item.data());
    // The :: is needed because QFETCH declares a local variable titles that hides the helper
    // function.
    QCOMPARE(::titles(panel), titles);
    QCOMPARE(panel.isEmpty(), titles.isEmpty());
    QCOMPARE(panel.findChildren<PropertiesUserEditor *>().size(), titles.size());
}

void tst_PinsUserEditor::busBoxes()
{
    BlockView view;
    // Pin B is visible but not connected, so it must not get a box when the bus is shown.
    BlockItem *lamp1 = block(QStringLiteral("lamp1"), {"A", "B"}, {"A", "B"});
    BlockItem *lamp2 = block(QStringLiteral("lamp2"), {"A"}, {"A"});
    lamp2->setPos(200, 0);
    view.addItem(lamp1, true);
    view.addItem(lamp2, true);
    BlockBusItem *bus = view.connectPins(lamp1->pinByText("A"), lamp2->pinByText("A"));
    QVERIFY(bus);

    PinsUserEditor panel;
    panel.setBus(bus);
    QStringList expected;
    // The expected titles follow connectedPins(), so the test does not fix which lamp comes first.
    // The size check and the two literal titles below keep it from passing on an empty or wrong
    // list.
    for (BlockItemPin *pin : bus->connectedPins())
        expected << pin->block()->propertyValueByName(QStringLiteral("name")).toString() + ": " + pin->text();
    QCOMPARE(expected.size(), 2);
    QCOMPARE(titles(panel), expected);
    QVERIFY(titles(panel).contains("lamp1: A"));
    QVERIFY(titles(panel).contains("lamp2: A"));
}

void tst_PinsUserEditor::nullAndEmpty()
{
    PinsUserEditor panel;
    QVERIFY(panel.isEmpty());
    // Applying before any block or bus was set must do nothing.
    panel.applyProperties();
    panel.setBlock(nullptr);
    QVERIFY(panel.isEmpty());
    panel.setBus(nullptr);
    QVERIFY(panel.isEmpty());

    // A panel that showed a block and then a null one shows nothing.
    QScopedPointer<BlockItem> item(block(QStringLiteral("x"), {"1"}, {"1"}));
    panel.setBlock(item.data());
    QVERIFY(!panel.isEmpty());
    panel.setBlock(nullptr);
    QVERIFY(panel.isEmpty());
    // The old editors must be gone as soon as setBlock returns, since no event loop runs in
    // between.
    QVERIFY(panel.findChildren<PropertiesUserEditor *>().isEmpty());
}

void tst_PinsUserEditor::setBlockTwice()
{
    QScopedPointer<BlockItem> first(block(QStringLiteral("a"), {"1", "2"}, {"1", "2"}));
    QScopedPointer<BlockItem> second(block(QStringLiteral("b"), {"X"}, {"X"}));
    PinsUserEditor panel;
    panel.setBlock(first.data());
    panel.setBlock(second.data());
    // A second setBlock replaces the boxes "1" and "2" instead of adding to them.
    QCOMPARE(titles(panel), QStringList{"X"});
    QCOMPARE(panel.findChildren<PropertiesUserEditor *>().size(), 1);
    panel.clear();
    QVERIFY(panel.isEmpty());
    QVERIFY(panel.findChildren<QGroupBox *>().isEmpty());
}

void tst_PinsUserEditor::applyAndReset()
{
    QScopedPointer<BlockItem> item(block(QStringLiteral("a"), {"1"}, {"1"}));
    BlockItemPin *pin = item->pinByText("1");
    PinsUserEditor panel;
    panel.setBlock(item.data());
    // Both pointers are used again after applyProperties, so applying has to leave the controls in
    // place and not rebuild them.
    QVariantEdit *edit = firstEdit(panel);
    QToolButton *reset = firstReset(panel);
    QVERIFY(edit && reset);

    // An edit stays in the panel until applied.
    edit->setValue(QStringLiteral("192.168.1.9"));
    QCOMPARE(pin->propertyValueByName("ip").toString(), QStringLiteral("10.0.0.1"));
    // Reset brings back what the pin stores.
    reset->click();
    QCOMPARE(edit->value().toString(), QStringLiteral("10.0.0.1"));

    edit->setValue(QStringLiteral("192.168.1.9"));
    panel.applyProperties();
    QCOMPARE(pin->propertyValueByName("ip").toString(), QStringLiteral("192.168.1.9"));
    // The hidden property is kept as it was.
    QCOMPARE(pin->propertyValueByName("device").toString(), QStringLiteral("d"));

    // After apply, reset returns to the applied value.
    edit->setValue(QStringLiteral("172.16.0.1"));
    reset->click();
    QCOMPARE(edit->value().toString(), QStringLiteral("192.168.1.9"));
}

void tst_PinsUserEditor::resetFromElsewhere()
{
    // A pin editor whose "__pin__" is no pin of the panel gets no values,
    // whatever the number says.
    QScopedPointer<BlockItem> item(block(QStringLiteral("a"), {"1"}, {"1"}));
    PinsUserEditor panel;
    panel.setBlock(item.data());
    auto *editor = panel.findChild<PropertiesUserEditor *>();
    QVERIFY(editor);
    // A live object with an "ip" of its own: if the panel took the number for a pin's address, the
    // edit would show 1.2.3.4.
    PropertyStorage other;
    other.addProperty(QStringLiteral("ip"), QStringLiteral("1.2.3.4"));
    editor->setProperty("__pin__", quint64(quintptr(&other)));
    QVariantEdit *edit = firstEdit(panel);
    edit->setValue(QStringLiteral("5.6.7.8"));
    firstReset(panel)->click();
    QCOMPARE(edit->value().toString(), QStringLiteral("5.6.7.8"));
    // Zero, the value of a null pointer, must be turned away as well and leave the edit unchanged.
    editor->setProperty("__pin__", quint64(0));
    firstReset(panel)->click();
    QCOMPARE(edit->value().toString(), QStringLiteral("5.6.7.8"));
}

QTEST_MAIN(tst_PinsUserEditor)
#include "tst_pinsusereditor.moc"
