// The property grid over real PropertyStorage lists and toolkit value
// editors.

#include <shared/propertiesusereditor.h>

#include <kel/propertystorage.h>
#include <kel/qvariantedit.h>
#include <shared/tqlflags.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

// The widgets of one grid row, borrowed from the view and valid only until it rebuilds or clears
// its rows. A pointer is null where the cell is empty or holds another type.
struct Row
{
    QLabel *name = nullptr;
    QVariantEdit *editor = nullptr;
    QLabel *comment = nullptr;
    QToolButton *reset = nullptr;
    int nameSpan = 0;
};

// Reads the cells by position: name, editor, comment, reset button. The view must have a
// QGridLayout, since the cast is not checked. An item spanning several columns is found in each of
// them, so on a label row, whose name spans columns 0 to 2, comment points to the same label as
// name, while editor and reset are null.
Row row(PropertiesUserEditor &view, int r)
{
    auto *grid = qobject_cast<QGridLayout *>(view.layout());
    Row result;
    auto widgetAt = [grid](int r, int c) -> QWidget * {
        // Positions beyond the last row give null, which lets a test ask for one row too many to
        // prove that the grid has ended.
        QLayoutItem *item = grid->itemAtPosition(r, c);
        return item ? item->widget() : nullptr;
    };
    result.name = qobject_cast<QLabel *>(widgetAt(r, 0));
    result.editor = qobject_cast<QVariantEdit *>(widgetAt(r, 1));
    result.comment = qobject_cast<QLabel *>(widgetAt(r, 2));
    result.reset = qobject_cast<QToolButton *>(widgetAt(r, 3));
    if (result.name) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        // The layout reports position and span together; only the column span is kept.
        grid->getItemPosition(grid->indexOf(result.name), &row, &column, &rowSpan, &columnSpan);
        result.nameSpan = columnSpan;
    }
    return result;
}

// Seven properties that give six rows: address 0, gain 1, serial 2, type 3, enabled 4, hiddenLabel
// 5. "secret" gets none, so from "gain" on the row number is one less than the storage position.
PropertyStorage sample()
{
    PropertyStorage storage;
    storage.addProperty("address", 12, "bus address");
    storage.addProperty("secret", "x", QString(), TQL::Hidden);
    storage.addProperty("gain", 5, "dB", TQL::Label);
    storage.addProperty("serial", "A-17", QString(), TQL::Internal);
    storage.addProperty("type", "relay", "fixed type", TQL::Fixed);
    storage.addProperty("enabled", true);
    storage.addProperty("hiddenLabel", QVariant(), QString(), TQL::Label | TQL::Hidden);
    return storage;
}

}  // namespace

// Shows property lists in a PropertiesUserEditor and inspects the grid it builds from them. Values
// flow from the storage into the row editors on setStorage() and return only on applyProperties();
// a reset changes just the editor, with defaults requested through a signal. Every test makes its
// own storage and view, so none depends on another's order. The last test exercises QVariantEdit
// on its own, without the grid.
class tst_PropertiesUserEditor : public QObject
{
    Q_OBJECT

private slots:
    void rows()
    {
        PropertyStorage storage = sample();
        PropertiesUserEditor view;
        QVERIFY(view.isEmpty());
        view.setStorage(&storage);
        QVERIFY(!view.isEmpty());

        const Row address = row(view, 0);
        QCOMPARE(address.name->text(), QStringLiteral("address"));
        QCOMPARE(address.name->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(address.editor->value(), QVariant(12));
        QVERIFY(address.editor->isEnabled());
        QCOMPARE(address.comment->text(), QStringLiteral("bus address"));
        QVERIFY(address.reset);
        QCOMPARE(address.reset->toolTip(), QStringLiteral("Reset to default"));

        // The hidden property takes no row: the label is row 1.
        const Row gain = row(view, 1);
        // A label row has no editor, so name, value and comment are merged into one text: "gain",
        // 5 and "(dB)".
        QCOMPARE(gain.name->text(), QStringLiteral("gain5 (dB)"));
        QCOMPARE(gain.name->alignment(), Qt::AlignCenter);
        QCOMPARE(gain.nameSpan, 3);
        QVERIFY(!gain.reset);

        const Row serial = row(view, 2);  // Internal: disabled, still resettable
        QVERIFY(!serial.editor->isEnabled());
        QVERIFY(serial.reset);

        const Row type = row(view, 3);  // Fixed: disabled, no reset
        QVERIFY(!type.editor->isEnabled());
        QVERIFY(!type.reset);

        const Row enabled = row(view, 4);
        QCOMPARE(enabled.editor->value(), QVariant(true));
        QVERIFY(enabled.editor->findChild<QCheckBox *>());

        // A label that is also hidden is shown, just its name.
        const Row hiddenLabel = row(view, 5);
        // With no value and no comment, neither a number nor empty parentheses are added.
        QCOMPARE(hiddenLabel.name->text(), QStringLiteral("hiddenLabel"));
        QVERIFY(!row(view, 6).name);
    }

    void noResetButtonsOnRequest()
    {
        PropertyStorage storage = sample();
        PropertiesUserEditor view;
        view.setStorage(&storage);
        view.setResetButtonsVisible(false);
        QVERIFY(row(view, 0).reset);  // rows already built keep theirs
        // The switch takes effect only when rows are built, so the same storage is set again.
        view.setStorage(&storage);
        // Searches all descendants, so buttons of the previous rows must no longer be children of
        // the view at this point.
        QVERIFY(view.findChildren<QToolButton *>().isEmpty());
    }

    void editsReachTheStorageOnApply()
    {
        PropertyStorage storage = sample();
        PropertiesUserEditor view;
        view.setStorage(&storage);
        QSignalSpy changed(&view, &PropertiesUserEditor::changed);
        auto *spin = row(view, 0).editor->findChild<QSpinBox *>();
        QVERIFY(spin);
        // Setting the value from code makes the spin box signal a change just as typing would, so
        // no key events are needed.
        spin->setValue(33);
        QCOMPARE(changed.size(), 1);
        // The edit has been announced but not written: the storage still holds 12 until
        // applyProperties().
        QCOMPARE(storage.propertyValueByName("address"), QVariant(12));
        row(view, 4).editor->findChild<QCheckBox *>()->setChecked(false);
        QCOMPARE(changed.size(), 2);
        view.applyProperties();
        QCOMPARE(storage.propertyValueByName("address"), QVariant(33));
        QCOMPARE(storage.propertyValueByName("enabled"), QVariant(false));
        // Labels and hidden properties are left alone.
        QCOMPARE(storage.propertyValueByName("gain"), QVariant(5));
        QCOMPARE(storage.propertyValueByName("secret"), QVariant("x"));
        // Applying overwrites existing entries and must not add or drop one.
        QCOMPARE(storage.count(), sample().count());
    }

    void resetAsksTheOwner()
    {
        PropertyStorage storage = sample();
        PropertiesUserEditor view;
        view.setStorage(&storage);
        int asked = 0;
        // The owner receives an empty storage and fills in the defaults it knows. Only the one for
        // the clicked row is used, although "enabled" is supplied as well.
        connect(&view, &PropertiesUserEditor::resetStorageRequest, this, [&asked](PropertyStorage *defaults) {
            ++asked;
            QVERIFY(defaults && defaults->isEmpty());
            defaults->addProperty("address", 1);
            defaults->addProperty("enabled", true);
        });
        // The value goes from 12 to 40 by editing and to 1 by the reset, while the storage keeps
        // 12 until the apply at the end.
        row(view, 0).editor->findChild<QSpinBox *>()->setValue(40);
        QTest::mouseClick(row(view, 0).reset, Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(row(view, 0).editor->value(), QVariant(1));
        QCOMPARE(storage.propertyValueByName("address"), QVariant(12));  // until applied
        // The owner has no default for "serial": nothing changes.
        QTest::mouseClick(row(view, 2).reset, Qt::LeftButton);
        // The owner is asked even for "serial"; that it has no default becomes known only from its
        // answer.
        QCOMPARE(asked, 2);
        QCOMPARE(row(view, 2).editor->value(), QVariant("A-17"));
        view.applyProperties();
        QCOMPARE(storage.propertyValueByName("address"), QVariant(1));
    }

    // A reset button whose editor reference is not one of this editor's
    // rows is ignored instead of being followed.
    void forgedEditorReferenceIgnored()
    {
        PropertyStorage storage = sample();
        PropertiesUserEditor view;
        view.setStorage(&storage);
        int asked = 0;
        connect(&view, &PropertiesUserEditor::resetStorageRequest, this, [&asked](PropertyStorage *defaults) {
            ++asked;
            defaults->addProperty("address", 1);
        });
        QToolButton *reset = row(view, 0).reset;
        // The button refers to its editor by address, stored as a number in a dynamic property.
        // This number belongs to no row, so the click has to end before the owner is asked.
        reset->setProperty("prop_edit", quint64(0xdeadbeef));
        QTest::mouseClick(reset, Qt::LeftButton);
        reset->setProperty("prop_edit", QStringLiteral("no number"));
        QTest::mouseClick(reset, Qt::LeftButton);
        reset->setProperty("prop_name", QString());
        // The correct reference is put back so that the empty name is the only reason left to
        // ignore the click.
        reset->setProperty("prop_edit", quint64(quintptr(row(view, 0).editor)));
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(asked, 0);
        QCOMPARE(row(view, 0).editor->value(), QVariant(12));
    }

    void sameNameRowsWriteTheirOwnProperty()
    {
        // A merge keeps a user's property beside the provider's one of the
        // same name, and lists read from files may repeat a name.
        PropertyStorage twice;
        twice.addProperty("a", 1);
        // Adds a second "a" at position 1 beside the first, so a lookup by name alone could not
        // tell the two rows apart.
        twice.appendProperty({"a", 2});
        PropertiesUserEditor view;
        view.setStorage(&twice);
        QVERIFY(row(view, 0).editor && row(view, 1).editor);
        row(view, 0).editor->findChild<QSpinBox *>()->setValue(10);
        row(view, 1).editor->findChild<QSpinBox *>()->setValue(20);
        view.applyProperties();
        QCOMPARE(twice.at(0).value, QVariant(10));
        QCOMPARE(twice.at(1).value, QVariant(20));

        // A storage that changed under the rows is written only where a
        // row's position still holds its name.
        twice.removeProperty("a");
        // One "a" is left at position 0. Row 0 still finds its name there and writes 11; row 1
        // points to position 1, which no longer exists, so 21 is dropped.
        row(view, 0).editor->findChild<QSpinBox *>()->setValue(11);
        row(view, 1).editor->findChild<QSpinBox *>()->setValue(21);
        view.applyProperties();
        QCOMPARE(twice.count(), 1);
        QCOMPARE(twice.at(0).value, QVariant(11));
    }

    void emptyStates()
    {
        PropertiesUserEditor view;
        view.setStorage(nullptr);
        QVERIFY(view.isEmpty());
        // Must also work without a storage and simply return.
        view.applyProperties();  // no storage: nothing to do
        PropertyStorage allHidden;
        allHidden.addProperty("a", 1, QString(), TQL::Hidden);
        view.setStorage(&allHidden);
        // Emptiness is about rows, not about the storage: this list has one property, but it is
        // hidden.
        QVERIFY(view.isEmpty());
        PropertyStorage storage = sample();
        view.setStorage(&storage);
        view.clear();
        QVERIFY(view.isEmpty());
        // The storages in this test are declared after the view and destroyed before it, so the
        // view lets go of them here.
        view.setStorage(nullptr);
        QVERIFY(view.isEmpty());
    }

    // Value editors keep the value's type.
    void valueEditors_data()
    {
        // These types are all edited in a line edit, so a row can simply give the keys to type. A
        // list is written with semicolons: "p;q" becomes two entries.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("text") << QVariant("abc") << "xyz" << QVariant("xyz");
        QTest::newRow("list") << QVariant(QStringList{"a"}) << "p;q" << QVariant(QStringList{"p", "q"});
        // Letters do not form a number, so the editor must still return 7 and not fall back to 0
        // or to a string.
        QTest::newRow("uint kept on letters") << QVariant(7u) << "seven" << QVariant(7u);
        QTest::newRow("uint") << QVariant(7u) << "9" << QVariant(9u);
    }

    void valueEditors()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, typed);
        QFETCH(QVariant, expected);
        QVariantEdit edit(value);
        auto *line = edit.findChild<QLineEdit *>();
        QVERIFY(line);
        // Selecting everything makes the first accepted key replace the old text; otherwise "9"
        // could end up beside the 7.
        line->selectAll();
        QTest::keyClicks(line, typed);
        QCOMPARE(edit.value(), expected);
        // Checked separately because QVariant can treat different types as equal: an int 9 equals
        // an unsigned 9, so the comparison above would miss a changed type.
        QCOMPARE(edit.value().userType(), value.userType());
    }
};

QTEST_MAIN(tst_PropertiesUserEditor)
#include "tst_propertiesusereditor.moc"
