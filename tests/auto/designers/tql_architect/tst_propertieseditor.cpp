// The property list editor on the offscreen platform: a list loaded and
// read back unchanged, the buttons' row operations, the deferred value
// reset after a type change, unique names and the filter.

#include <kel/keltypes.h>
#include <kel/qvariantedit.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <tql_architect/model_delegates.h>
#include <tql_architect/properties_editor.h>

#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Property = PropertyStorage::Property;

// Lists the rows in tree order, including those hidden by the filter.
QStringList rowNames(const PropertiesEditor &editor)
{
    QStringList names;
    for (int i = 0; i < editor.treeProps->topLevelItemCount(); ++i)
        names << editor.treeProps->topLevelItem(i)->text(0);
    return names;
}

// Looks at each row's own hidden mark, so it works without the editor being shown on screen.
QStringList visibleNames(const PropertiesEditor &editor)
{
    QStringList names;
    for (int i = 0; i < editor.treeProps->topLevelItemCount(); ++i) {
        if (!editor.treeProps->topLevelItem(i)->isHidden())
            names << editor.treeProps->topLevelItem(i)->text(0);
    }
    return names;
}

// Five rows a..e of mixed types, flags and comments.
PropertyStorage fiveRows()
{
    // The filter tests depend on these exact texts, types and flags: "first" must match only a,
    // "yell" only e. Changing a row here changes what they find.
    PropertyStorage s;
    s.addProperty(QStringLiteral("a"), 1, QStringLiteral("first"));
    s.addProperty(QStringLiteral("b"), QStringLiteral("text"), QString(), TQL::Hidden);
    s.addProperty(QStringLiteral("c"), 2.5, QStringLiteral("real"));
    s.addProperty(QStringLiteral("d"), true);
    s.addProperty(QStringLiteral("e"), QStringList{QStringLiteral("x"), QStringLiteral("yellow")});
    return s;
}

// Replaces the selection, taking the rows in the order given. Several rows stay selected only
// because the tree allows multiple selection.
void select(PropertiesEditor &editor, const QList<int> &rows)
{
    editor.treeProps->clearSelection();
    for (int r : rows)
        editor.treeProps->topLevelItem(r)->setSelected(true);
}

}  // namespace

// Each test builds its own editor and calls the button slots directly, so no window or mouse is
// needed for them.
class tst_PropertiesEditor : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void addAndClone();
    void addDefault_data();
    void addDefault();
    void typeChangeResetsValue();
    void typeChangeOfRemovedRow();
    void renameKeepsNamesUnique_data();
    void renameKeepsNamesUnique();
    void flagsEditKeepsPluginBit();
    void move_data();
    void move();
    void removeAndClear();
    void filter_data();
    void filter();
};

// Every row comes back as it was loaded; Internal rows are greyed and
// plug-in rows carry the icon.
void tst_PropertiesEditor::roundTrip_data()
{
    // The flags are given as numbers to pin down the stored bits: 5 = 1 + 4 reads "Fixed |
    // Internal" and 9 = 1 + 8 reads "Fixed | Label", so Fixed is 1, Internal 4 and Label 8.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<QString>("flagsText");
    QTest::newRow("plain int") << QVariant(7) << 0 << true << false << QString();
    // The only row with the Internal bit, and so the only one expected to be disabled.
    QTest::newRow("fixed internal") << QVariant(QStringLiteral("x")) << 5 << false << false
                                    << QStringLiteral("Fixed | Internal");
    // This bit shows as an icon and adds no name to the flags text.
    QTest::newRow("plug-in") << QVariant(2.5) << 0x1000 << true << true << QString();
    QTest::newRow("colour label") << QVariant(QColor(Qt::red)) << 9 << true << false
                                  << QStringLiteral("Fixed | Label");
    QTest::newRow("enumeration") << QVariant::fromValue(
        KEL::Enum({QStringLiteral("on"), QStringLiteral("off")}, 1))
                                 << 0 << true << false << QString();
    QTest::newRow("file") << QVariant::fromValue(KEL::File(QStringLiteral("/tmp/x.js"))) << 16 << true
                          << false << QStringLiteral("InstallFileWatcher");
}

void tst_PropertiesEditor::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(int, flags);
    QFETCH(bool, enabled);
    QFETCH(bool, icon);
    QFETCH(QString, flagsText);
    PropertiesEditor editor;
    PropertyStorage stored;
    // A plain row goes in front, so the probe sits at index 1 and a mix-up between rows would
    // show.
    stored.addProperty(QStringLiteral("first"), 1);
    stored.addProperty(QStringLiteral("probe"), value, QStringLiteral("a comment"), flags);
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    editor.addProperties(stored);
    // Loading a list is no edit and must not be reported as one.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(editor.properties(), stored);
    QTreeWidgetItem *row = editor.treeProps->topLevelItem(1);
    QCOMPARE(bool(row->flags() & Qt::ItemIsEnabled), enabled);
    // The value's editor is a widget of its own, so greying the item is not enough; it has to be
    // disabled as well.
    QCOMPARE(editor.valueEditor(row)->isEnabled(), enabled);
    // icon() gives a null icon when the decoration is of a kind that does not convert to QIcon, so
    // the raw role is checked too.
    QCOMPARE(!row->icon(1).isNull() || row->data(1, Qt::DecorationRole).isValid(), icon);
    QCOMPARE(editor.flagsDelegate()->displayText(row->data(1, Qt::DisplayRole), QLocale()), flagsText);
    // Column 2 holds the type's metatype id, not its name. The type change tests write to this
    // same cell.
    QCOMPARE(row->data(2, Qt::DisplayRole).toInt(), value.userType());

    // Two rows and the same two again make four: rows already there are not replaced by name.
    editor.addProperties(stored);  // appends
    QCOMPARE(editor.treeProps->topLevelItemCount(), 4);
}

void tst_PropertiesEditor::addAndClone()
{
    PropertiesEditor editor;
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    editor.on_buttonPropAdd_clicked();
    editor.on_buttonPropAdd_clicked();
    // One signal for each added row.
    QCOMPARE(changed.count(), 2);
    const QStringList names = rowNames(editor);
    QCOMPARE(names.first(), QStringLiteral("property"));
    // Only the difference is required; how the second name is formed is left open.
    QVERIFY(names.at(1) != names.at(0));
    QCOMPARE(editor.treeProps->currentItem(), editor.treeProps->topLevelItem(1));
    // A new property starts as an empty string.
    QCOMPARE(editor.properties().at(0).value, QVariant(QString()));

    editor.on_buttonPropClear_clicked();
    editor.addProperty(Property(QStringLiteral("count"), 7, QStringLiteral("c"), TQL::Fixed));
    editor.treeProps->setCurrentItem(editor.treeProps->topLevelItem(0));
    // Drops the signal sent by Clear and whatever the set-up caused, so the count below belongs to
    // the copy alone.
    changed.clear();
    editor.on_buttonPropDup_clicked();
    QCOMPARE(changed.count(), 1);
    const PropertyStorage list = editor.properties();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).value, QVariant(7));
    QVERIFY(list.at(1).name != QStringLiteral("count"));
    // The copy keeps the type and the comment but not the value: 7 becomes 0, the default of an
    // int.
    QCOMPARE(list.at(1).value, QVariant(0));
    QCOMPARE(list.at(1).value.userType(), int(QMetaType::Int));
    QCOMPARE(list.at(1).comment, QStringLiteral("c"));
    QTreeWidgetItem *copy = editor.treeProps->topLevelItem(1);
    // 35 is 1 + 2 + 32, that is selectable, editable and enabled. Dragging (4), dropping (8) and
    // check boxes (16) are off, even though the original is Fixed.
    QCOMPARE(int(copy->flags()), 35);
    QCOMPARE(editor.treeProps->currentItem(), copy);

    // The copy is made of the current row, so without one the button does nothing and reports
    // nothing.
    editor.treeProps->setCurrentItem(nullptr);
    changed.clear();
    editor.on_buttonPropDup_clicked();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(editor.treeProps->topLevelItemCount(), 2);
}

// Missing defaults go behind the present rows in the order of the default list. Names are compared
// with case, so "ID" does not stand for "id" and both defaults are added.
void tst_PropertiesEditor::addDefault_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("all present") << QStringList{"id", "name"} << QStringList{"id", "name"};
    QTest::newRow("one missing") << QStringList{"name"} << QStringList{"name", "id"};
    QTest::newRow("case counts") << QStringList{"ID"} << QStringList{"ID", "id", "name"};
}

void tst_PropertiesEditor::addDefault()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, after);
    PropertiesEditor editor;
    editor.defaultProperties = {Property(QStringLiteral("id"), 0),
                                Property(QStringLiteral("name"), QString())};
    // The values and types differ from those of the defaults, so a row counts as present by its
    // name alone.
    for (const QString &name : present)
        editor.addProperty(Property(name, 1));
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    editor.on_buttonPropDefault_clicked();
    // One signal for each press, whether none, one or two rows were added.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rowNames(editor), after);
}

// The new type's default value arrives once the edit is handled.
void tst_PropertiesEditor::typeChangeResetsValue()
{
    PropertiesEditor editor;
    editor.addProperty(Property(QStringLiteral("count"), 7));
    QTreeWidgetItem *row = editor.treeProps->topLevelItem(0);
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    // Writes the new type id the way a delegate would, through the edit role of the type column.
    row->setData(2, Qt::EditRole, int(QMetaType::QString));
    QCOMPARE(changed.count(), 0);
    // Nothing has happened yet: the old value stays in its editor until the event loop runs, which
    // QTRY_COMPARE below does.
    QCOMPARE(editor.valueEditor(row)->value(), QVariant(7));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(editor.properties().at(0).value, QVariant(QString()));
    // Comparing two QVariants may convert between types, so the type id is checked separately.
    QCOMPARE(editor.properties().at(0).value.userType(), int(QMetaType::QString));

    // The same path for a registered type of the program: the default is a default-constructed
    // KEL::Dir. The count goes on from the first change, hence 2.
    row->setData(2, Qt::EditRole, qMetaTypeId<KEL::Dir>());
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(editor.properties().at(0).value, QVariant::fromValue(KEL::Dir()));
}

// A row removed before the deferred reset runs: its editor is not touched.
void tst_PropertiesEditor::typeChangeOfRemovedRow()
{
    PropertiesEditor editor;
    editor.addProperty(Property(QStringLiteral("count"), 7));
    editor.addProperty(Property(QStringLiteral("other"), 1));
    QTreeWidgetItem *row = editor.treeProps->topLevelItem(0);
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    // Queues the reset for this row, which is deleted before any event is handled.
    row->setData(2, Qt::EditRole, int(QMetaType::Bool));
    delete row;
    // The queued reset runs with the next events; the marker after it
    // tells when it has.
    bool ran = false;
    // Posted after the reset. Calls queued in one thread with equal priority run in the order they
    // were posted, so once ran is true the reset has had its turn.
    QMetaObject::invokeMethod(
        &editor, [&ran] { ran = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(ran);
    QCOMPARE(changed.count(), 0);
    // "other" has moved up to index 0, the place of the deleted row. A reset that went by position
    // would change its value.
    QCOMPARE(editor.properties().at(0).value, QVariant(1));
}

// The row renamed is "b" at index 1, and "a" is the name of the row above it.
void tst_PropertiesEditor::renameKeepsNamesUnique_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("kept");
    QTest::newRow("free name") << "speed" << true;
    QTest::newRow("own name") << "b" << true;
    QTest::newRow("taken name") << "a" << false;
}

void tst_PropertiesEditor::renameKeepsNamesUnique()
{
    QFETCH(QString, typed);
    QFETCH(bool, kept);
    PropertiesEditor editor;
    editor.addProperties(fiveRows());
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    editor.treeProps->topLevelItem(1)->setText(0, typed);
    // Typing the name a row has already is no edit.
    QCOMPARE(changed.count(), typed == QLatin1String("b") ? 0 : 1);
    const QStringList names = rowNames(editor);
    // A taken name is not kept, but what the row is called instead is not fixed here. The
    // correction still counts as one change.
    QCOMPARE(names.at(1) == typed, kept);
    // A set drops duplicates, so five names in it mean that all five rows differ.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 5);
    QCOMPARE(editor.properties().size(), 5);
}

// Editing the flags of a plug-in's property keeps the plug-in's mark.
void tst_PropertiesEditor::flagsEditKeepsPluginBit()
{
    PropertiesEditor editor;
    editor.addProperty(Property(QStringLiteral("speed"), 9600, QString(), PluginPropertyBit));
    editor.show();
    QTreeWidgetItem *row = editor.treeProps->topLevelItem(0);
    // Column 1 of the first row, the flags cell.
    const QModelIndex index = editor.treeProps->model()->index(0, 1);
    QStyleOptionViewItem option;
    // The delegate is driven by hand, without opening an editor in the view, so the test owns the
    // widget. Deleting it also takes it out of its parent, the viewport, so it is not deleted
    // twice.
    std::unique_ptr<QWidget> widget(
        editor.flagsDelegate()->createEditor(editor.treeProps->viewport(), option, index));
    auto *list = qobject_cast<QListWidget *>(widget.get());
    QVERIFY(list);
    // Finds the flag by its text, so the test does not depend on the order of the list.
    list->findItems(QStringLiteral("Fixed"), Qt::MatchExactly).value(0)->setCheckState(Qt::Checked);
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    editor.flagsDelegate()->setModelData(list, editor.treeProps->model(), index);
    QCOMPARE(changed.count(), 1);
    // Fixed is added to the stored flags; the plug-in bit must survive although the user only
    // ticked Fixed.
    QCOMPARE(editor.properties().at(0).flags, PluginPropertyBit | TQL::Fixed);
    QVERIFY(!row->icon(1).isNull() || row->data(1, Qt::DecorationRole).isValid());
}

// The order is the row names joined together. In "two apart" b passes a and d passes c, so abcde
// becomes badce. With {0, 1} moved up, a has nowhere to go and b must not jump over it.
void tst_PropertiesEditor::move_data()
{
    QTest::addColumn<QList<int>>("selected");  // in the order they are selected
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("order");
    QTest::newRow("range up") << QList<int>{2, 3} << -1 << "acdbe";
    QTest::newRow("range down") << QList<int>{1, 2} << 1 << "adbce";
    QTest::newRow("first stays") << QList<int>{0} << -1 << "abcde";
    QTest::newRow("last stays") << QList<int>{4} << 1 << "abcde";
    QTest::newRow("block at the top stays") << QList<int>{0, 1} << -1 << "abcde";
    QTest::newRow("two apart") << QList<int>{1, 3} << -1 << "badce";
}

void tst_PropertiesEditor::move()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, step);
    QFETCH(QString, order);
    PropertiesEditor editor;
    const PropertyStorage stored = fiveRows();
    editor.addProperties(stored);
    select(editor, selected);
    // The names are noted before the move, because the row numbers no longer point to the same
    // rows afterwards.
    QStringList before;
    for (int r : selected)
        before << editor.treeProps->topLevelItem(r)->text(0);
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    if (step < 0)
        editor.on_buttonPropUp_clicked();
    else
        editor.on_buttonPropDown_clicked();
    // One signal for each press, however many rows move, and also when none can.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rowNames(editor).join(QString()), order);
    QStringList after;
    for (QTreeWidgetItem *row : editor.treeProps->selectedItems())
        after << row->text(0);
    // Sorted on both sides: which rows are selected matters here, not the order in which the tree
    // lists them.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    QCOMPARE(after, before);
    // Values and flags travel with their rows.
    const PropertyStorage list = editor.properties();
    // Looked up by name, since the positions have changed.
    for (const Property &p : stored)
        QCOMPARE(list.propertyByName(p.name), p);
}

void tst_PropertiesEditor::removeAndClear()
{
    PropertiesEditor editor;
    editor.addProperties(fiveRows());
    // An Internal row is greyed, so it shows how Delete and Clear treat a disabled row.
    editor.addProperty(Property(QStringLiteral("internal"), 1, QString(), TQL::Internal));
    editor.lineFilter->setText(QStringLiteral("first"));
    QCOMPARE(visibleNames(editor), QStringList{QStringLiteral("a")});
    // Everything is selected while the filter shows only a, so Delete must leave the hidden rows
    // alone.
    editor.treeProps->selectAll();
    QSignalSpy changed(&editor, &PropertiesEditor::propertiesChanged);
    editor.on_buttonPropDelete_clicked();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rowNames(editor), (QStringList{"b", "c", "d", "e", "internal"}));
    // Clear ignores the filter, which is still set, and takes the hidden rows and the Internal one
    // as well.
    editor.on_buttonPropClear_clicked();
    QCOMPARE(changed.count(), 2);
    QVERIFY(editor.properties().isEmpty());
}

// The text may match a comment, a flag name, a type name or a value, in any case: "HID" finds b
// through its Hidden flag.
void tst_PropertiesEditor::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "abcde";
    QTest::newRow("comment") << "REAL"
                             << "c";
    QTest::newRow("flag name in capitals") << "HID"
                                           << "b";
    QTest::newRow("type name") << "bool"
                               << "d";
    QTest::newRow("value text") << "yell"
                                << "e";
    // b is a string and e a list of strings. Neither has the word in its name, comment or value,
    // so both match by type.
    QTest::newRow("string type") << "string"
                                 << "be";
    QTest::newRow("nothing") << "zzz"
                             << "";
}

void tst_PropertiesEditor::filter()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    PropertiesEditor editor;
    editor.addProperties(fiveRows());
    // Setting the text is enough: the rows are filtered at once, without running the event loop.
    editor.lineFilter->setText(text);
    QCOMPARE(visibleNames(editor).join(QString()), shown);
}

QTEST_MAIN(tst_PropertiesEditor)
#include "tst_propertieseditor.moc"
