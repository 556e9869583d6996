// The object editor of device types on the offscreen platform: the tree of
// sub-objects and their properties edited into the editor's copy, and the
// commands pane with its rows, names, filter and the packet editors of the
// built-in hex-language plug-in and the real Modbus plug-in library in the
// "Command" dialog.

#include <shared/tqlflags.h>
#include <tql_architect/core.h>
#include <tql_architect/model_delegates.h>
#include <tql_architect/object_editor.h>
#include <tql_architect/properties_editor.h>

#include <kel/qvariantedit.h>
#include <shared/tqpacketwidgetbase.h>

#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

namespace {

// The object editors listen to this instance, so signals emitted on it in a test reach the editors
// alive at that moment.
TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

// The pin goes into the field named packet. The text is stored under "__text__", the key the
// hex-language editor uses; without a text argumentValues stays empty, which the cancelled dialog
// is checked against.
TQL::Command command(int flags, const QString &pin = QString(), const QString &text = QString())
{
    TQL::Command c;
    c.flags = TQL::PacketFlags(flags);
    c.packet = pin;
    if (!text.isEmpty())
        c.argumentValues.insert(QStringLiteral("__text__"), text);
    return c;
}

// A lamp with two channels, the first of which has a dimmer.
TQL::Object lamp()
{
    // Built from the inside out, each object complete before it is added to its parent. The editor
    // lists commands by name, so at the root "fault" (2, Output) is row 0 and "reset" (1, Input)
    // is row 1; many tests rely on these positions.
    TQL::Object dimmer;
    dimmer.properties.insert(QStringLiteral("steps"), 255);
    TQL::Object channel;
    channel.properties.insert(QStringLiteral("index"), 1);
    channel.addObject(QStringLiteral("dimmer"), dimmer);
    channel.commands.insert(QStringLiteral("on"), command(TQL::Input, QString(), QStringLiteral("01 05")));
    TQL::Object second;
    second.properties.insert(QStringLiteral("index"), 2);
    TQL::Object root;
    root.properties.insert(QStringLiteral("kind"), QStringLiteral("lamp"));
    root.commands.insert(QStringLiteral("reset"), command(TQL::Input));
    root.commands.insert(QStringLiteral("fault"), command(TQL::Output));
    root.addObject(QStringLiteral("ch1"), channel);
    root.addObject(QStringLiteral("ch2"), second);
    return root;
}

QStringList childNames(const TQL::Object &object)
{
    // The names come in sorted order and not in the order of adding, so expected lists have to be
    // sorted: ch1, ch1_2, ch2.
    return object.children.keys();
}

// Follows the names in column 0 level by level and takes the first match on each. An empty path
// gives the invisible root item, a name that is not found gives a null pointer.
QTreeWidgetItem *rowByPath(QTreeWidget *tree, const QStringList &path)
{
    QTreeWidgetItem *row = tree->invisibleRootItem();
    for (const QString &name : path) {
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < row->childCount() && !next; ++i) {
            if (row->child(i)->text(0) == name)
                next = row->child(i);
        }
        if (!next)
            return nullptr;
        row = next;
    }
    return row;
}

// The texts of one column from top to bottom, hidden rows included. Column 0 is the name, 1 the
// packet as text, 2 the flags as a number, 3 the pin and 4 the command it is answered by; 5 is a
// working column.
QStringList commandRows(const ObjectEditor &editor, int column = 0)
{
    QStringList texts;
    for (int i = 0; i < editor.treeCommands->topLevelItemCount(); ++i)
        texts << editor.treeCommands->topLevelItem(i)->text(column);
    return texts;
}

// A pins tree as the device types page shows it: side groups with pins
// and their packet plug-ins in column 2.
struct PinsTree
{
    PinsTree()
    {
        tree.setColumnCount(3);
        for (const char *side : {"Left", "Right", "Top", "Bottom"})
            tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(side)}));
    }
    // The group is the position of the side: 0 left, 1 right, 2 top, 3 bottom. An empty plugin
    // stands for a pin without a packet plug-in of its own.
    void add(int group, const QString &name, const QString &plugin)
    {
        new QTreeWidgetItem(tree.topLevelItem(group), QStringList{name, QStringLiteral("0"), plugin});
    }
    QTreeWidget tree;
};

// Runs the "Command" dialog once it shows: fill gets the editor, then the
// dialog is accepted or rejected.
void answerDialog(ObjectEditor &editor, std::function<void(QWidget *)> fill, bool accept)
{
    // Must be called before the double click that opens the dialog: that call returns only once
    // the dialog is closed, and the queued function runs inside the dialog's event loop.
    QMetaObject::invokeMethod(
        &editor,
        [&editor, fill, accept] {
            // The packet editor is a child of the dialog only while the dialog is open, so it can
            // be looked up here but not before.
            QWidget *packet = editor.commandDialog->findChild<TQPacketWidgetBase *>();
            fill(packet);
            // One of the two has to happen, or the double click would wait for ever.
            if (accept)
                editor.commandDialog->accept();
            else
                editor.commandDialog->reject();
        },
        Qt::QueuedConnection);
}

}  // namespace

// Each test makes its own ObjectEditor and object, so the tests share nothing but the core and the
// plug-ins loaded into it at the start.
class tst_ObjectEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyObject();
    void label_data();
    void label();
    void addObjects();
    void renameObject_data();
    void renameObject();
    void cloneSubtree();
    void removeParentAndChild();
    void removeAll();
    void clearedSelectionShowsRoot();
    void propertyEditsOneObject();
    void commandRowsShown();
    void addCommands();
    void renameCommand_data();
    void renameCommand();
    void renameAfterRemove();
    void commandFlagsAndPin();
    void workingColumnsReadOnly();
    void filter_data();
    void filter();
    void hexLangDialog_data();
    void hexLangDialog();
    void modbusDialog();
    void editorsFollowPlugins();
};

void tst_ObjectEditor::initTestCase()
{
    // Brings in the built-in HexLang; the Modbus library is loaded by its own path below. Later
    // tests look both up by the names "HexLang" and "Modbus RTU".
    QVERIFY(core()->pluginsLoader.loadPlugins());
    QVERIFY(core()->pluginsLoader.loadPlugin(QStringLiteral(TQL_MODBUS_PLUGIN)));
}

void tst_ObjectEditor::emptyObject()
{
    ObjectEditor editor;
    // Before setObject() there is nothing to edit, so both panes are disabled.
    QVERIFY(!editor.groupProperties->isEnabled());
    QVERIFY(!editor.groupCommands->isEnabled());
    TQL::Object root;
    root.properties.insert(QStringLiteral("kind"), QStringLiteral("meter"));
    root.commands.insert(QStringLiteral("read"), command(TQL::Input));
    editor.setObject(root);
    // The root object gets no row in the tree. It is what the panes show while no row is current,
    // named <block> in the label.
    QCOMPARE(editor.treeObject->topLevelItemCount(), 0);
    QCOMPARE(editor.labelCurrent->text(), QStringLiteral("Current object: <block>"));
    QVERIFY(editor.groupProperties->isEnabled());
    QVERIFY(editor.groupCommands->isEnabled());
    QCOMPARE(editor.propertiesObject->properties().toVariantMap(), root.properties);
    QCOMPARE(::commandRows(editor), QStringList{QStringLiteral("read")});
}

void tst_ObjectEditor::label_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("root") << QStringList() << "Current object: <block>";
    QTest::newRow("top level") << QStringList{"ch2"} << "Current object: <block>.ch2";
    QTest::newRow("two down") << QStringList{"ch1", "dimmer"} << "Current object: <block>.ch1.dimmer";
}

void tst_ObjectEditor::label()
{
    QFETCH(QStringList, path);
    QFETCH(QString, text);
    ObjectEditor editor;
    editor.setObject(lamp());
    // For the empty path this passes the invisible root item, which has no index in the model, so
    // the tree ends up without a current row.
    editor.treeObject->setCurrentItem(rowByPath(editor.treeObject, path));
    QCOMPARE(editor.labelCurrent->text(), text);
    // With no current row the argument is null, and the path has to come back empty.
    QCOMPARE(editor.objectPath(editor.treeObject->currentItem()), path);
}

void tst_ObjectEditor::addObjects()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    // Without a current row the new object goes to the root. The second one finds "object" taken
    // and becomes "object_2".
    editor.on_buttonObjectAdd_clicked();
    editor.on_buttonObjectAdd_clicked();
    QCOMPARE(childNames(editor.rootObject), (QStringList{"ch1", "ch2", "object", "object_2"}));
    QTreeWidgetItem *ch1 = rowByPath(editor.treeObject, {QStringLiteral("ch1")});
    editor.treeObject->setCurrentItem(ch1);
    editor.on_buttonObjectAdd_clicked();
    // The parent stays current, so a further click adds a sibling and not a child of the new
    // object. Names need to be unique only within one parent: "object" is free in ch1 although the
    // root has one.
    QCOMPARE(editor.treeObject->currentItem(), ch1);
    QCOMPARE(childNames(editor.rootObject.children.value(QStringLiteral("ch1"))),
             (QStringList{"dimmer", "object"}));
    QVERIFY(rowByPath(editor.treeObject, {QStringLiteral("ch1"), QStringLiteral("object")}));
}

void tst_ObjectEditor::renameObject_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("free name") << "channel"
                               << "channel";
    QTest::newRow("sibling's name") << "ch2"
                                    << "ch2_2";
    // The object's own name must not count as taken, or "ch1" would turn into "ch1_2".
    QTest::newRow("own name") << "ch1"
                              << "ch1";
}

// The child moves to the new name with everything it holds.
void tst_ObjectEditor::renameObject()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    ObjectEditor editor;
    editor.setObject(lamp());
    // Taken before the rename, to compare the moved child with.
    const TQL::Object before = editor.rootObject.children.value(QStringLiteral("ch1"));
    QTreeWidgetItem *row = rowByPath(editor.treeObject, {QStringLiteral("ch1")});
    row->setText(0, typed);
    // The variant chosen for a taken name is also written back into the row, so tree and object
    // agree.
    QCOMPARE(row->text(0), stored);
    QStringList expected{stored, QStringLiteral("ch2")};
    // "channel" comes after "ch2", because digits sort before letters; the names from the object
    // are sorted the same way.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(childNames(editor.rootObject), expected);
    const TQL::Object after = editor.rootObject.children.value(stored);
    QCOMPARE(after.properties, before.properties);
    QCOMPARE(childNames(after), QStringList{QStringLiteral("dimmer")});
    QCOMPARE(after.commands.keys(), QStringList{QStringLiteral("on")});
    // With "ch2" typed, the sibling must keep its own content and not be replaced by the renamed
    // child.
    QCOMPARE(
        editor.rootObject.children.value(QStringLiteral("ch2")).properties.value(QStringLiteral("index")),
        QVariant(2));

    // The row keeps standing for the moved child.
    rowByPath(editor.treeObject, {stored, QStringLiteral("dimmer")})->setText(0, QStringLiteral("fader"));
    // The second rename finds its object through the names of the rows above it, so the parent's
    // row must already carry the stored name.
    QCOMPARE(childNames(editor.rootObject.children.value(stored)), QStringList{QStringLiteral("fader")});
}

void tst_ObjectEditor::cloneSubtree()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    editor.treeObject->setCurrentItem(rowByPath(editor.treeObject, {QStringLiteral("ch1")}));
    editor.on_buttonObjectDup_clicked();
    QCOMPARE(childNames(editor.rootObject), (QStringList{"ch1", "ch1_2", "ch2"}));
    const TQL::Object copy = editor.rootObject.children.value(QStringLiteral("ch1_2"));
    QCOMPARE(childNames(copy), QStringList{QStringLiteral("dimmer")});
    QCOMPARE(copy.commands.keys(), QStringList{QStringLiteral("on")});
    // The copy becomes the current row, and the commands pane follows to the copy's commands.
    QTreeWidgetItem *current = editor.treeObject->currentItem();
    QCOMPARE(editor.objectPath(current), QStringList{QStringLiteral("ch1_2")});
    QVERIFY(rowByPath(editor.treeObject, {QStringLiteral("ch1_2"), QStringLiteral("dimmer")}));
    QCOMPARE(::commandRows(editor), QStringList{QStringLiteral("on")});

    // The root cannot be cloned: without a current row the click changes nothing, and the three
    // children remain.
    editor.treeObject->setCurrentItem(nullptr);
    editor.on_buttonObjectDup_clicked();
    QCOMPARE(editor.rootObject.children.size(), 3);
}

void tst_ObjectEditor::removeParentAndChild()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    // The child first, so that a naive loop would delete it twice.
    rowByPath(editor.treeObject, {QStringLiteral("ch1"), QStringLiteral("dimmer")})->setSelected(true);
    // Deleting a tree item deletes its children too. With both rows selected, the editor has to
    // leave the child to its parent.
    rowByPath(editor.treeObject, {QStringLiteral("ch1")})->setSelected(true);
    editor.on_buttonObjectDelete_clicked();
    QCOMPARE(childNames(editor.rootObject), QStringList{QStringLiteral("ch2")});
    QCOMPARE(editor.treeObject->topLevelItemCount(), 1);
}

// Clearing works on the root's children whichever row is current. The root keeps its properties
// and commands, and since the row of ch2 is gone, the panes fall back to the root.
void tst_ObjectEditor::removeAll()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    editor.treeObject->setCurrentItem(rowByPath(editor.treeObject, {QStringLiteral("ch2")}));
    editor.on_buttonObjectClear_clicked();
    QVERIFY(editor.rootObject.children.isEmpty());
    QCOMPARE(editor.rootObject.properties.value(QStringLiteral("kind")), QVariant(QStringLiteral("lamp")));
    QCOMPARE(editor.rootObject.commands.keys(), (QStringList{"fault", "reset"}));
    QCOMPARE(::commandRows(editor), (QStringList{"fault", "reset"}));
}

void tst_ObjectEditor::clearedSelectionShowsRoot()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    QTreeWidgetItem *row = rowByPath(editor.treeObject, {QStringLiteral("ch2")});
    editor.treeObject->setCurrentItem(row);
    QCOMPARE(editor.labelCurrent->text(), QStringLiteral("Current object: <block>.ch2"));
    // In Qt this empties the selection but leaves the current item in place. The editor has to
    // drop the current item itself, or the panes would go on editing ch2 with no row marked.
    editor.treeObject->clearSelection();
    QCOMPARE(editor.treeObject->currentItem(), nullptr);
    QCOMPARE(editor.labelCurrent->text(), QStringLiteral("Current object: <block>"));
    QCOMPARE(::commandRows(editor), (QStringList{"fault", "reset"}));
}

void tst_ObjectEditor::propertyEditsOneObject()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    editor.treeObject->setCurrentItem(rowByPath(editor.treeObject, {QStringLiteral("ch1")}));
    editor.propertiesObject->on_buttonPropAdd_clicked();
    // Read after the click, because the new property must already be in the editor's copy without
    // any saving step.
    const TQL::Object ch1 = editor.rootObject.children.value(QStringLiteral("ch1"));
    QCOMPARE(ch1.properties.keys(), (QStringList{"index", "property"}));
    // The child, the root and the sibling are checked in turn: the edit must land in ch1 alone.
    QCOMPARE(ch1.children.value(QStringLiteral("dimmer")).properties.keys(),
             QStringList{QStringLiteral("steps")});
    QCOMPARE(editor.rootObject.properties.keys(), QStringList{QStringLiteral("kind")});
    QCOMPARE(editor.rootObject.children.value(QStringLiteral("ch2")).properties.keys(),
             QStringList{QStringLiteral("index")});
}

void tst_ObjectEditor::commandRowsShown()
{
    ObjectEditor editor;
    // Creates the packet editors, which turn a command into the text of column 1. It comes before
    // setObject() so that the rows are filled with them at hand.
    editor.changedPlugins();
    editor.setObject(lamp());
    QCOMPARE(::commandRows(editor), (QStringList{"fault", "reset"}));
    // The cells hold the flags as numbers, 2 for Output and 1 for Input; the names come from the
    // delegate, as the last check shows.
    QCOMPARE(::commandRows(editor, 2), (QStringList{"2", "1"}));
    editor.treeObject->setCurrentItem(rowByPath(editor.treeObject, {QStringLiteral("ch1")}));
    QCOMPARE(::commandRows(editor), QStringList{QStringLiteral("on")});
    QCOMPARE(::commandRows(editor, 1), QStringList{QStringLiteral("01 05")});
    QCOMPARE(editor.flagsDelegate()->displayText(editor.treeCommands->topLevelItem(0)->text(2), QLocale()),
             QStringLiteral("Input"));
}

void tst_ObjectEditor::addCommands()
{
    PinsTree pins;
    ObjectEditor editor;
    // A new command takes its pin from the tree the pin delegate reads.
    editor.pinDelegate()->tree = &pins.tree;
    editor.setObject(TQL::Object());
    editor.on_buttonPacketAdd_clicked();
    // There are only empty side groups so far, so the command starts without a pin.
    QCOMPARE(editor.treeCommands->topLevelItem(0)->text(3), QString());
    // The pins stand in the right and top groups. The first pin in tree order, "rs", becomes the
    // default of the next command; the command added before stays without one.
    pins.add(1, QStringLiteral("rs"), QString());
    pins.add(2, QStringLiteral("top"), QString());
    editor.on_buttonPacketAdd_clicked();
    QCOMPARE(::commandRows(editor), (QStringList{"command", "command_2"}));
    QCOMPARE(::commandRows(editor, 1), (QStringList{"", ""}));
    QCOMPARE(::commandRows(editor, 2), (QStringList{"1", "1"}));
    QCOMPARE(::commandRows(editor, 3), (QStringList{"", "rs"}));
    // The row just added becomes current, so a following duplicate or edit applies to it.
    QCOMPARE(editor.treeCommands->currentItem(), editor.treeCommands->topLevelItem(1));
    QCOMPARE(editor.rootObject.commands.keys(), (QStringList{"command", "command_2"}));
    QCOMPARE(editor.rootObject.commands.value(QStringLiteral("command_2")).packet, QStringLiteral("rs"));
    QCOMPARE(int(editor.rootObject.commands.value(QStringLiteral("command_2")).flags), 1);
    QCOMPARE(editor.commandNames, (QStringList{"command", "command_2"}));

    // Column 4 belongs to the row and must be copied by the duplicate as well. The copy of
    // "command" gets the next free name, "command_3", since "command_2" is taken.
    editor.treeCommands->topLevelItem(0)->setText(4, QStringLiteral("reply"));
    editor.treeCommands->setCurrentItem(editor.treeCommands->topLevelItem(0));
    editor.on_buttonPacketDup_clicked();
    QCOMPARE(::commandRows(editor), (QStringList{"command", "command_2", "command_3"}));
    QCOMPARE(editor.treeCommands->topLevelItem(2)->text(4), QStringLiteral("reply"));
    QCOMPARE(editor.treeCommands->currentItem(), editor.treeCommands->topLevelItem(2));
    QCOMPARE(editor.rootObject.commands.size(), 3);

    editor.on_buttonPacketClear_clicked();
    QVERIFY(editor.rootObject.commands.isEmpty());
}

void tst_ObjectEditor::renameCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("free name") << "clear"
                               << "clear";
    QTest::newRow("other row's name") << "fault"
                                      << "fault_2";
}

// Rows that answer by the renamed one follow the rename; a taken name gets
// a variant, so no command is lost.
void tst_ObjectEditor::renameCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    ObjectEditor editor;
    editor.setObject(lamp());
    QTreeWidgetItem *reset = editor.treeCommands->topLevelItem(1);
    // Makes "fault" answered by "reset", so that there is a reference the rename has to carry
    // along.
    editor.treeCommands->topLevelItem(0)->setText(4, QStringLiteral("reset"));
    editor.treeCommands->setCurrentItem(reset);
    // The itemChanged signal comes with the new text already in the row, so the editor must know
    // the old name from before to move the command and to find the rows that refer to it.
    reset->setText(0, typed);
    QCOMPARE(reset->text(0), stored);
    // The reference gets the stored name and not the typed one: "fault_2" when "fault" was typed.
    QCOMPARE(editor.treeCommands->topLevelItem(0)->text(4), stored);
    QStringList keys{QStringLiteral("fault"), stored};
    std::sort(keys.begin(), keys.end());
    QCOMPARE(editor.rootObject.commands.keys(), keys);
    // The command under the new name is still the old reset with its flags, not a fresh one and
    // not a copy of fault.
    QCOMPARE(int(editor.rootObject.commands.value(stored).flags), int(TQL::Input));
}

// The names a rename starts from follow a removal even while the current
// row stays.
void tst_ObjectEditor::renameAfterRemove()
{
    // Starts with command, command_2 and command_3, where the second is answered by the third and
    // the third is current.
    ObjectEditor editor;
    editor.setObject(TQL::Object());
    for (int i = 0; i < 3; ++i)
        editor.on_buttonPacketAdd_clicked();
    QTreeWidgetItem *last = editor.treeCommands->topLevelItem(2);
    editor.treeCommands->setCurrentItem(last);
    editor.treeCommands->topLevelItem(1)->setText(4, QStringLiteral("command_3"));
    // Selects the first row only, while the third stays current. The delete button goes by the
    // selection, so "command" is removed and not the current row.
    editor.treeCommands->topLevelItem(0)->setSelected(true);
    last->setSelected(false);
    editor.on_buttonPacketDelete_clicked();
    QCOMPARE(::commandRows(editor), (QStringList{"command_2", "command_3"}));
    // This row has moved from position 2 to 1. A list of old names that still held "command" would
    // give the wrong old name here, and the reference in the first row would not follow.
    last->setText(0, QStringLiteral("stop"));
    QCOMPARE(editor.treeCommands->topLevelItem(0)->text(4), QStringLiteral("stop"));
    QCOMPARE(editor.rootObject.commands.keys(), (QStringList{"command_2", "stop"}));
}

void tst_ObjectEditor::commandFlagsAndPin()
{
    PinsTree pins;
    pins.add(0, QStringLiteral("in"), QString());
    // Only this pin names a packet plug-in, so only commands on it are edited with the Modbus
    // editor.
    pins.add(1, QStringLiteral("rs"), QStringLiteral("Modbus RTU"));
    ObjectEditor editor;
    editor.pinDelegate()->tree = &pins.tree;
    editor.changedPlugins();
    editor.setObject(lamp());
    QTreeWidgetItem *reset = editor.treeCommands->topLevelItem(1);
    // Input and Output together; the number reaches the stored command through the change of the
    // cell.
    reset->setData(2, Qt::EditRole, 3);
    QCOMPARE(int(editor.rootObject.commands.value(QStringLiteral("reset")).flags), 3);
    reset->setText(3, QStringLiteral("rs"));
    QCOMPARE(editor.rootObject.commands.value(QStringLiteral("reset")).packet, QStringLiteral("rs"));
    QCOMPARE(editor.commandEditor(editor.rootObject.commands.value(QStringLiteral("reset"))),
             editor.packetEditors.value(QStringLiteral("Modbus RTU")));
    // A pin without a plug-in and, below, a pin that does not exist both lead to the hex-language
    // editor, so a command can be edited in either case.
    QCOMPARE(editor.commandEditor(command(1, QStringLiteral("in"))),
             editor.packetEditors.value(QStringLiteral("HexLang")));
    QCOMPARE(editor.commandEditor(command(1, QStringLiteral("gone"))),
             editor.packetEditors.value(QStringLiteral("HexLang")));
    // The working columns are neither stored nor kept across a switch.
    reset->setText(5, QStringLiteral("note"));
    // ch2 has no commands, so the rows of the root are gone in between and made anew afterwards.
    // That is why the row is fetched again below instead of using reset.
    editor.treeObject->setCurrentItem(rowByPath(editor.treeObject, {QStringLiteral("ch2")}));
    editor.treeObject->setCurrentItem(nullptr);
    QCOMPARE(editor.treeCommands->topLevelItem(1)->text(5), QString());
}

void tst_ObjectEditor::workingColumnsReadOnly()
{
    ObjectEditor editor;
    editor.setObject(lamp());
    QTreeWidgetItem *row = editor.treeCommands->topLevelItem(0);
    // The editable flag of a tree item holds for the whole row, not for one column. The editor
    // therefore has to switch it according to the column that was reached last.
    for (int column : {1, 4, 5}) {
        editor.on_treeCommands_itemClicked(row, column);
        QVERIFY(!(row->flags() & Qt::ItemIsEditable));
    }
    // The loop above left the flag off, so this also checks that an editable column turns it on
    // again.
    for (int column : {0, 2, 3}) {
        editor.on_treeCommands_itemClicked(row, column);
        QVERIFY(row->flags() & Qt::ItemIsEditable);
    }
    // Reached with the keyboard.
    QItemSelectionModel *selection = editor.treeCommands->selectionModel();
    // NoUpdate moves the current cell but not the selection, and no click takes place. The flag
    // must follow the current column by itself.
    selection->setCurrentIndex(editor.treeCommands->model()->index(0, 5), QItemSelectionModel::NoUpdate);
    QVERIFY(!(row->flags() & Qt::ItemIsEditable));
    selection->setCurrentIndex(editor.treeCommands->model()->index(0, 3), QItemSelectionModel::NoUpdate);
    QVERIFY(row->flags() & Qt::ItemIsEditable);
}

void tst_ObjectEditor::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("empty") << "" << QStringList{"fault", "reset"};
    // The flags cell holds "1", but the filter compares with the displayed "Input". Upper and
    // lower case do not matter, as the next row shows.
    QTest::newRow("direction name") << "inp" << QStringList{"reset"};
    QTest::newRow("event") << "OUT" << QStringList{"fault"};
    QTest::newRow("name") << "rese" << QStringList{"reset"};
    // The flags cell of "fault" holds 2 but displays Output, so the digit matches no row.
    QTest::newRow("digit of the flags alone") << "2" << QStringList();
}

void tst_ObjectEditor::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    ObjectEditor editor;
    editor.setObject(lamp());
    // Typing filters the rows already there at once. Rows that do not match are hidden, not
    // removed, hence the check of isHidden() below.
    editor.linePacketFilter->setText(text);
    QStringList visible;
    for (int i = 0; i < editor.treeCommands->topLevelItemCount(); ++i) {
        if (!editor.treeCommands->topLevelItem(i)->isHidden())
            visible << editor.treeCommands->topLevelItem(i)->text(0);
    }
    QCOMPARE(visible, shown);
}

void tst_ObjectEditor::hexLangDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

void tst_ObjectEditor::hexLangDialog()
{
    QFETCH(bool, accept);
    ObjectEditor editor;
    editor.changedPlugins();
    QVERIFY(editor.packetEditors.contains(QStringLiteral("HexLang")));
    editor.setObject(lamp());
    QTreeWidgetItem *reset = editor.treeCommands->topLevelItem(1);
    // Has to be queued before the double click further down, which returns only when the dialog
    // has been answered.
    answerDialog(
        editor,
        [](QWidget *packet) {
            auto *line = packet->findChild<QLineEdit *>();
            // A failed check leaves only this function, so the dialog is still answered and the
            // test can end.
            QVERIFY(line);
            line->setText(QStringLiteral("01 06 %0[level]"));
        },
        accept);
    // Calls the slot directly, as the view would after a double click on the packet column.
    editor.on_treeCommands_itemDoubleClicked(reset, 1);
    const TQL::Command stored = editor.rootObject.commands.value(QStringLiteral("reset"));
    if (accept) {
        QCOMPARE(stored.argumentValues.value(QStringLiteral("__text__")),
                 QVariant(QStringLiteral("01 06 %0[level]")));
        // The argument name is taken out of the text: "%0[level]" gives "level".
        QCOMPARE(stored.argumentNames, QStringList{QStringLiteral("level")});
        QCOMPARE(reset->text(1), QStringLiteral("01 06 %0[level]"));
    } else {
        // The text was typed in both cases, so after cancelling neither the command nor the row
        // may show it.
        QVERIFY(stored.argumentValues.isEmpty());
        QCOMPARE(reset->text(1), QString());
    }
    // The hex-language editor edits only the packet; the direction set in the row must survive
    // saving.
    QCOMPARE(int(stored.flags), int(TQL::Input));
    // The editor goes back to the registry, out of the dialog.
    QVERIFY(!editor.packetEditors.value(QStringLiteral("HexLang"))->parent());
    // One editor serves many commands, so it must outlive each dialog. Without a parent, a widget
    // that stayed visible would become a window of its own.
    QVERIFY(editor.packetEditors.value(QStringLiteral("HexLang"))->isHidden());
}

// A command on a pin served by the Modbus plug-in is edited with its
// editor; its values and argument names are stored, flags and pin stay.
void tst_ObjectEditor::modbusDialog()
{
    PinsTree pins;
    pins.add(1, QStringLiteral("rs"), QStringLiteral("Modbus RTU"));
    ObjectEditor editor;
    // The delegate's tree links the pin "rs" to "Modbus RTU"; without it the command would open in
    // the hex-language editor.
    editor.pinDelegate()->tree = &pins.tree;
    editor.changedPlugins();
    TQPacketWidgetBase *modbus = editor.packetEditors.value(QStringLiteral("Modbus RTU"));
    QVERIFY(modbus);
    TQL::Object root;
    root.commands.insert(QStringLiteral("level"), command(TQL::Output, QStringLiteral("rs")));
    editor.setObject(root);
    QTreeWidgetItem *row = editor.treeCommands->topLevelItem(0);
    // Set from within the dialog. The reference stays valid because the double click below returns
    // after the function has run.
    QWidget *shown = nullptr;
    answerDialog(
        editor,
        [&shown](QWidget *packet) {
            shown = packet;
            packet->findChild<QSpinBox *>(QStringLiteral("spinAddress"))->setValue(0x20);
            // A name instead of a number as the value makes it an argument, which is expected in
            // argumentNames afterwards.
            packet->findChild<QLineEdit *>(QStringLiteral("lineValue"))->setText(QStringLiteral("level"));
        },
        true);
    editor.on_treeCommands_itemDoubleClicked(row, 1);
    // The dialog has to show the very widget of packetEditors and not a second one.
    QCOMPARE(shown, static_cast<QWidget *>(modbus));
    const TQL::Command stored = editor.rootObject.commands.value(QStringLiteral("level"));
    // The editor still holds the values after the dialog is closed, so what it would save now must
    // equal what was stored.
    QCOMPARE(stored.argumentValues, modbus->saveCommand().argumentValues);
    QCOMPARE(stored.argumentNames, QStringList{QStringLiteral("level")});
    QCOMPARE(int(stored.flags), int(TQL::Output));
    QCOMPARE(stored.packet, QStringLiteral("rs"));
    QVERIFY(!row->text(1).isEmpty());
    // The row shows the stored command in the words of its own plug-in's editor.
    QCOMPARE(row->text(1), modbus->commandToString(stored));
}

void tst_ObjectEditor::editorsFollowPlugins()
{
    ObjectEditor editor;
    // A new object editor has no packet editors until it is told of the plug-ins, which other
    // tests do by calling changedPlugins() directly.
    QVERIFY(editor.packetEditors.isEmpty());
    emit core()->changedPlugins();
    QVERIFY(editor.packetEditors.contains(QStringLiteral("HexLang")));
    // The pointer turns null when the widget is destroyed, so it can be tested after the deletion.
    QPointer<TQPacketWidgetBase> hexlang = editor.packetEditors.value(QStringLiteral("HexLang"));
    // Widgets made by a plug-in run code of its library, so they have to be gone before it is
    // unloaded. Here the signal alone is sent.
    emit core()->pluginsLoader.aboutUnload();
    QVERIFY(editor.packetEditors.isEmpty());
    // Checked without returning to the event loop: the widget must be destroyed at once, since a
    // deferred deletion could come after the unloading.
    QVERIFY(hexlang.isNull());
}

// The moc output is included after the class because the class is declared in this source file.
QTEST_MAIN(tst_ObjectEditor)
#include "tst_objecteditor.moc"
