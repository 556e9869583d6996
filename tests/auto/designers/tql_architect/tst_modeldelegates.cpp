// The item delegates of the device database windows and the flags editor,
// on tree widgets of the offscreen platform: what each editor opens on,
// what it writes when the user chooses and that leaving an editor without
// a choice writes nothing; the bus types come from a real project
// database.

#include <kel/keltypes.h>
#include <shared/tqlflags.h>
#include <tql_architect/core.h>
#include <tql_architect/flags_edit.h>
#include <tql_architect/model_delegates.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Plug-ins loaded in initTestCase and the database file set by a test live in this one instance,
// so later tests find them there.
TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

// Looks the enumeration up by name in the meta-object of TQL. An unknown name gives index -1 and
// with it an invalid QMetaEnum without keys, so a misspelt name shows up as missing entries and
// not as a build error.
QMetaEnum flagsEnum(const char *name)
{
    return TQL::staticMetaObject.enumerator(TQL::staticMetaObject.indexOfEnumerator(name));
}

// A tree of one row whose column 0 is the cell the delegate edits, and
// the pins and commands trees the pin and reply-by delegates read.
struct Cell
{
    Cell()
    {
        tree.setColumnCount(2);
        item = new QTreeWidgetItem(&tree);
        // Tree widget items are not editable by default. The flag is set before connect(), so it
        // does not count as a change of the cell.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        tree.resize(400, 300);
        tree.show();
        for (const char *side : {"Left", "Right"})
            pins.addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(side)}));
        // The two groups hold "in" and "out", then "bus". The pin delegate lists the pins of all
        // groups in this order, without the group names.
        new QTreeWidgetItem(pins.topLevelItem(0), QStringList{QStringLiteral("in")});
        new QTreeWidgetItem(pins.topLevelItem(0), QStringList{QStringLiteral("out")});
        new QTreeWidgetItem(pins.topLevelItem(1), QStringList{QStringLiteral("bus")});
        for (const char *name : {"read", "answer"})
            commands.addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(name)}));
        connect();
    }
    void connect()
    {
        // The lambda keeps a pointer to this Cell. The sender is a member of it, so the connection
        // ends together with the cell.
        QObject::connect(&tree, &QTreeWidget::itemChanged, [this] { ++changes; });
    }
    QModelIndex index() const { return tree.model()->index(0, 0); }
    // Creates and places the editor as a view would, but does not call setEditorData: an editor
    // has to open on the cell's value by createEditor alone. The caller owns the result. The tests
    // declare it after the Cell, so it is destroyed before the viewport it was given as parent.
    QWidget *open(QAbstractItemDelegate *delegate)
    {
        QStyleOptionViewItem option;
        option.rect = tree.visualItemRect(item);
        QWidget *editor = delegate->createEditor(tree.viewport(), option, index());
        delegate->updateEditorGeometry(editor, option, index());
        return editor;
    }

    QTreeWidget tree;
    QTreeWidget pins;
    QTreeWidget commands;
    QTreeWidgetItem *item;
    // Counts itemChanged signals. Filling the cell counts too, so a test sets this back to 0
    // before it opens the editor; what is counted after that comes from the delegate.
    int changes = 0;
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase first, and runs a
// test once for each row that the slot of the same name with _data adds.
class tst_ModelDelegates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flagsText_data();
    void flagsText();
    void flagsCheckList_data();
    void flagsCheckList();
    void checkListGeometry();
    void choices_data();
    void choices();
    void displayTexts_data();
    void displayTexts();
    void busTypesFromDatabase();
    void sizeHints();
    void flagsEdit_data();
    void flagsEdit();
    void flagsEditTooltip();

private:
    std::unique_ptr<ChoiceDelegate> delegate(const QString &kind, Cell &cell) const;

    // Holds the database files of busTypesFromDatabase; the directory is removed with the test
    // object.
    QTemporaryDir m_dir;
};

void tst_ModelDelegates::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The "plugin" rows of choices_data expect exactly an empty entry and "HexLang", so loading a
    // further packet plug-in here could break them.
    QVERIFY(core()->pluginsLoader.loadPlugins());
}

// Builds the delegate for a kind named in the data tables and gives it what it reads. Two of the
// delegates keep pointers into the cell, so the cell must outlive the result. Callers use the
// result directly, so a new kind in a table needs its own branch here.
std::unique_ptr<ChoiceDelegate> tst_ModelDelegates::delegate(const QString &kind, Cell &cell) const
{
    if (kind == QLatin1String("direction")) {
        auto d = std::make_unique<FlagsDelegate>();
        // With a single choice the delegate opens a combo box, which choices() casts to; without
        // it flagsCheckList() gets a list with check boxes.
        d->singleChoice = true;
        d->enumeration = flagsEnum("PacketFlags");
        return d;
    }
    if (kind == QLatin1String("type"))
        return std::make_unique<VariantTypeDelegate>();
    if (kind == QLatin1String("bus")) {
        auto d = std::make_unique<PinBusDelegate>();
        // The ids differ from the positions in the list, so writing an index in place of an id
        // would be noticed: RS-485 is entry 0 but has to be stored as 3.
        d->busTypes = {{3, QStringLiteral("RS-485")}, {5, QStringLiteral("CAN")}};
        return d;
    }
    if (kind == QLatin1String("plugin"))
        return std::make_unique<PinPluginDelegate>();
    if (kind == QLatin1String("pin")) {
        auto d = std::make_unique<PacketPinDelegate>();
        d->tree = &cell.pins;
        return d;
    }
    if (kind == QLatin1String("replyby")) {
        auto d = std::make_unique<PacketReplyByDelegate>();
        d->tree = &cell.commands;
        return d;
    }
    if (kind == QLatin1String("side"))
        return std::make_unique<PinAlignDelegate>();
    return nullptr;
}

void tst_ModelDelegates::flagsText_data()
{
    QTest::addColumn<QByteArray>("enumeration");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << QByteArray("PropertyFlags") << 0 << QString();
    QTest::newRow("fixed internal") << QByteArray("PropertyFlags") << 5 << QStringLiteral("Fixed | Internal");
    // Label has the value 9 and so contains the bit of Fixed, which is 1. Both keys are fully set
    // in 9 and both are named.
    QTest::newRow("label holds fixed") << QByteArray("PropertyFlags") << 9 << QStringLiteral("Fixed | Label");
    // Internal is named here although flagsText() excludes it: excludedKeys limits what the check
    // list offers, not what the cell displays. 6 is Hidden (2) with Internal (4).
    QTest::newRow("internal shown") << QByteArray("PropertyFlags") << 6
                                    << QStringLiteral("Hidden | Internal");
    // No key covers this bit, so the text stays empty and shows no number.
    QTest::newRow("plug-in mark alone") << QByteArray("PropertyFlags") << 0x1000 << QString();
    QTest::newRow("both directions") << QByteArray("PacketFlags") << 3 << QStringLiteral("Input | Output");
}

void tst_ModelDelegates::flagsText()
{
    QFETCH(QByteArray, enumeration);
    QFETCH(int, value);
    QFETCH(QString, text);
    FlagsDelegate d;
    d.excludedKeys = QStringList{QStringLiteral("Internal")};
    d.enumeration = flagsEnum(enumeration.constData());
    QCOMPARE(d.displayText(value, QLocale()), text);
    // The trees may hold the flags as text, as flagsCheckList() does with setText, so "5" has to
    // read the same as 5.
    QCOMPARE(d.displayText(QString::number(value), QLocale()), text);
}

// Property flags in the check list: Internal is never offered, and bits
// the list does not offer survive an edit.
void tst_ModelDelegates::flagsCheckList_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("checked");  // entries checked when the list opens
    QTest::addColumn<QStringList>("toggle");
    QTest::addColumn<int>("written");  // -1: the cell is not written
    const QStringList none;
    // The written value is the union of the entries still checked and the bits not offered. With
    // Fixed unticked, Label alone still gives 9, which equals the old value, so nothing is
    // written.
    QTest::newRow("untick fixed of a label")
        << 9 << QStringList{"Fixed", "Label"} << QStringList{"Fixed"} << -1;
    // Fixed stays checked and gives 1; bit 8 belongs to Label, an offered entry, so it goes.
    QTest::newRow("untick label") << 9 << QStringList{"Fixed", "Label"} << QStringList{"Label"} << 1;
    QTest::newRow("left alone") << 3 << QStringList{"Fixed", "Hidden"} << none << -1;
    // The checked entries give 1 | 2 = 3. 0x1000 belongs to no entry and is added back, which
    // makes 0x1003.
    QTest::newRow("plug-in mark kept") << 0x1001 << QStringList{"Fixed"} << QStringList{"Hidden"} << 0x1003;
    // Internal (4) is not in the list, so unticking Fixed in 5 leaves 4 and not 0.
    QTest::newRow("internal kept") << 5 << QStringList{"Fixed"} << QStringList{"Fixed"} << 4;
    QTest::newRow("watcher added") << 0 << none << QStringList{"InstallFileWatcher"} << 16;
}

void tst_ModelDelegates::flagsCheckList()
{
    QFETCH(int, value);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, toggle);
    QFETCH(int, written);
    Cell cell;
    FlagsDelegate d;
    d.enumeration = flagsEnum("PropertyFlags");
    d.excludedKeys = QStringList{QStringLiteral("Internal")};
    cell.item->setText(0, QString::number(value));
    // The setText above raised the count; only writes by the delegate shall be seen below.
    cell.changes = 0;
    std::unique_ptr<QWidget> editor(cell.open(&d));
    auto *list = qobject_cast<QListWidget *>(editor.get());
    QVERIFY(list);
    QStringList offered;
    QStringList opened;
    for (int i = 0; i < list->count(); ++i) {
        offered << list->item(i)->text();
        if (list->item(i)->checkState() == Qt::Checked)
            opened << list->item(i)->text();
    }
    // The order is that of the enumeration. Internal is left out by excludedKeys.
    QCOMPARE(offered, (QStringList{"Fixed", "Hidden", "Label", "InstallFileWatcher"}));
    QCOMPARE(opened, checked);
    for (const QString &name : toggle) {
        // value(0) gives a null pointer when no entry has the name, so a wrong name in the table
        // fails the check below instead of crashing.
        QListWidgetItem *entry = list->findItems(name, Qt::MatchExactly).value(0);
        QVERIFY(entry);
        entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    d.setModelData(list, cell.tree.model(), cell.index());
    // Exactly one signal for a change: the new word must reach the cell in one write, not once per
    // ticked entry.
    QCOMPARE(cell.changes, written < 0 ? 0 : 1);
    QCOMPARE(cell.item->data(0, Qt::DisplayRole).toInt(), written < 0 ? value : written);
}

// The list is taller than the row it edits. Near the lower edge of the viewport it has to move up;
// where there is room it starts at the row itself.
void tst_ModelDelegates::checkListGeometry()
{
    Cell cell;
    FlagsDelegate d;
    d.enumeration = flagsEnum("PropertyFlags");
    // Far more rows than fit into the 300 pixels of the tree, so that it scrolls and the last row
    // ends up at the lower edge.
    for (int i = 0; i < 40; ++i)
        new QTreeWidgetItem(&cell.tree, QStringList{QString::number(i)});
    QTreeWidgetItem *last = cell.tree.topLevelItem(cell.tree.topLevelItemCount() - 1);
    cell.tree.scrollToItem(last);
    QStyleOptionViewItem option;
    option.rect = cell.tree.visualItemRect(last);
    const QModelIndex index = cell.tree.model()->index(cell.tree.topLevelItemCount() - 1, 0);
    std::unique_ptr<QWidget> editor(d.createEditor(cell.tree.viewport(), option, index));
    auto *list = qobject_cast<QListWidget *>(editor.get());
    QVERIFY(list);
    // One row height more than the entries need: a list of four entries asks for five row heights.
    QCOMPARE(list->minimumHeight(), (list->count() + 1) * list->sizeHintForRow(0));
    d.updateEditorGeometry(list, option, index);
    QCOMPARE(list->height(), list->minimumHeight());
    // QRect::bottom() is top + height - 1. In a viewport 280 high, a list 100 high is therefore
    // expected at top 181.
    QCOMPARE(list->geometry().bottom(), cell.tree.viewport()->height());

    // Eight rows above the last one the list fits below the row's top, so it must not be shifted
    // any more.
    option.rect = cell.tree.visualItemRect(cell.tree.topLevelItem(cell.tree.indexOfTopLevelItem(last) - 8));
    d.updateEditorGeometry(list, option, index);
    QCOMPARE(list->geometry().top(), option.rect.top());
}

// The combo box delegates: the entry they open on, and what leaving or
// choosing writes into the cell.
void tst_ModelDelegates::choices_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("cell");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("warning");    // opened on an entry of an unknown value
    QTest::addColumn<QString>("choose");  // null: left without a choice
    QTest::addColumn<QVariant>("written");
    // A null string means no choice, while QString("") in other rows chooses the empty entry. The
    // test tells them apart with isNull(), so the two must not be exchanged.
    const QString leave;
    const QStringList types{"bool",   "int",  "double", "String",   "QStringList",
                            "QColor", "Enum", "File",   "Directory"};
    QTest::newRow("direction input") << "direction" << QVariant(1) << QStringList{"Input", "Output"}
                                     << "Input" << false << "Output" << QVariant(2);
    // 3 is both directions and matches neither single entry. The delegate appends an entry for it,
    // marks it with the warning icon and keeps the value.
    QTest::newRow("direction both kept")
        << "direction" << QVariant(3) << QStringList{"Input", "Output", "Input | Output"} << "Input | Output"
        << true << leave << QVariant(3);
    QTest::newRow("type colour") << "type" << QVariant(67) << types << "QColor" << false << "int"
                                 << QVariant(2);
    // KEL::Enum gets its type id at run time, so the row asks for the id instead of giving a
    // number as for QColor (67) and int (2).
    QTest::newRow("type enumeration") << "type" << QVariant(qMetaTypeId<KEL::Enum>()) << types << "Enum"
                                      << false << leave << QVariant(qMetaTypeId<KEL::Enum>());
    QTest::newRow("type not offered")
        << "type" << QVariant(int(QMetaType::LongLong)) << (types + QStringList{"qlonglong"}) << "qlonglong"
        << true << leave << QVariant(int(QMetaType::LongLong));
    QTest::newRow("bus chosen") << "bus" << QVariant(5) << QStringList{"RS-485", "CAN"} << "CAN" << false
                                << "RS-485" << QVariant(3);
    // A type id that is no longer in busTypes stays in the cell and is named with its number, so
    // that opening the editor does not move the pin to another bus.
    QTest::newRow("bus deleted kept") << "bus" << QVariant(9) << QStringList{"RS-485", "CAN", "unknown (9)"}
                                      << "unknown (9)" << true << leave << QVariant(9);
    QTest::newRow("plugin loaded") << "plugin" << QVariant("HexLang") << QStringList{"", "HexLang"}
                                   << "HexLang" << false << leave << QVariant("HexLang");
    QTest::newRow("plugin not loaded kept")
        << "plugin" << QVariant("Gone") << QStringList{"", "HexLang", "Gone"} << "Gone" << true << leave
        << QVariant("Gone");
    QTest::newRow("plugin cleared") << "plugin" << QVariant("Gone") << QStringList{"", "HexLang", "Gone"}
                                    << "Gone" << true << QString("") << QVariant("");
    QTest::newRow("pin of second group") << "pin" << QVariant("bus") << QStringList{"in", "out", "bus"}
                                         << "bus" << false << "in" << QVariant("in");
    // The pin list has no empty entry of its own, unlike the plug-in and reply-by lists. An empty
    // cell therefore gets one appended with a warning, instead of opening on "in".
    QTest::newRow("empty pin stays empty") << "pin" << QVariant("") << QStringList{"in", "out", "bus", ""}
                                           << "" << true << leave << QVariant("");
    QTest::newRow("reply by command") << "replyby" << QVariant("answer") << QStringList{"", "read", "answer"}
                                      << "answer" << false << QString("") << QVariant("");
    QTest::newRow("reply by removed command kept")
        << "replyby" << QVariant("gone") << QStringList{"", "read", "answer", "gone"} << "gone" << true
        << leave << QVariant("gone");
    // The values are those of Qt's alignment flags: left 1, right 2, top 32, bottom 64. The cell
    // stores them, not the position in the list.
    QTest::newRow("side top") << "side" << QVariant(32) << QStringList{"Left", "Right", "Top", "Bottom"}
                              << "Top" << false << "Bottom" << QVariant(64);
}

void tst_ModelDelegates::choices()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, cell);
    QFETCH(QStringList, entries);
    QFETCH(QString, opened);
    QFETCH(bool, warning);
    QFETCH(QString, choose);
    QFETCH(QVariant, written);
    Cell c;
    const auto d = delegate(kind, c);
    c.item->setData(0, Qt::DisplayRole, cell);
    c.changes = 0;
    std::unique_ptr<QWidget> editor(c.open(d.get()));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    QVERIFY(combo);
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    QCOMPARE(texts, entries);
    QCOMPARE(combo->currentText(), opened);
    // Only an entry added for a value the delegate does not know carries an icon.
    QCOMPARE(!combo->itemIcon(combo->currentIndex()).isNull(), warning);
    if (!choose.isNull())
        combo->setCurrentIndex(combo->findText(choose));
    d->setModelData(combo, c.tree.model(), c.index());
    // Derived from the combo box and not from the table, so rows that leave the editor alone must
    // count no write at all.
    const bool chosen = combo->currentText() != opened;
    QCOMPARE(c.changes, chosen ? 1 : 0);
    // Compared as text because the cells hold numbers for some kinds and names for others.
    QCOMPARE(c.item->data(0, Qt::DisplayRole).toString(), written.toString());
}

void tst_ModelDelegates::displayTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("bus name") << "bus" << QVariant(5) << "CAN";
    // The cell shows the bare word; the number is added only in the editor's entry, "unknown (9)".
    QTest::newRow("deleted bus") << "bus" << QVariant(9) << "unknown";
    QTest::newRow("string type") << "type" << QVariant(10) << "String";
    QTest::newRow("list type") << "type" << QVariant(11) << "QStringList";
    QTest::newRow("directory type") << "type" << QVariant(qMetaTypeId<KEL::Dir>()) << "Directory";
    QTest::newRow("type not offered") << "type" << QVariant(int(QMetaType::QPointF)) << "QPointF";
    // Id 0 is the invalid type and has no name, so the cell stays empty.
    QTest::newRow("no type") << "type" << QVariant(0) << "";
    QTest::newRow("left") << "side" << QVariant(1) << "Left";
    QTest::newRow("bottom") << "side" << QVariant(64) << "Bottom";
    // 3 holds the bits of left and right together and so is not a side.
    QTest::newRow("no side") << "side" << QVariant(3) << "unknown";
}

void tst_ModelDelegates::displayTexts()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    Cell c;
    const auto d = delegate(kind, c);
    QCOMPARE(d->displayText(value, QLocale()), text);
}

void tst_ModelDelegates::busTypesFromDatabase()
{
    PinBusDelegate d;
    // An entry from before must be replaced, not added to, when updateDB() reads the table.
    d.busTypes = {{1, QStringLiteral("stale")}};
    core()->setDatabaseFile(m_dir.filePath(QStringLiteral("db_buses_v1.dat")));
    QVERIFY(TQDesignerCore::isDefaultDBOpened());
    QSqlQuery query(QSqlDatabase::database());
    // The rows go in as 4, 2, and their names sort as DALI, Modbus. Only an order by id gives the
    // expected 2, 4.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO bus_types (id,name) VALUES (4,'DALI'),(2,'Modbus')")));
    d.updateDB();
    QCOMPARE(d.busTypes,
             (QVector<QPair<int, QString>>{{2, QStringLiteral("Modbus")}, {4, QStringLiteral("DALI")}}));
    QCOMPARE(d.displayText(4, QLocale()), QStringLiteral("DALI"));

    // Without the table the query fails. The list must then be empty rather than keep the types
    // read before, and every id is displayed as unknown.
    QVERIFY(query.exec(QStringLiteral("DROP TABLE bus_types")));
    d.updateDB();
    QVERIFY(d.busTypes.isEmpty());
    QCOMPARE(d.displayText(4, QLocale()), QStringLiteral("unknown"));
    // Moves the core on to another file, so that tests which run later do not meet the one without
    // its table.
    core()->setDatabaseFile(m_dir.filePath(QStringLiteral("db_other_v1.dat")));
}

// All seven kinds share one fixed size hint, whatever the cell holds, here an empty one.
void tst_ModelDelegates::sizeHints()
{
    Cell c;
    for (const char *kind : {"direction", "type", "bus", "plugin", "pin", "replyby", "side"})
        QCOMPARE(delegate(QString::fromLatin1(kind), c)->sizeHint(QStyleOptionViewItem(), c.index()),
                 QSize(60, 26));
}

// The flags editor over the device type flags: what the boxes show for a
// word, what clicks make of it, and that bits no box covers are kept.
void tst_ModelDelegates::flagsEdit_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("click");   // a box's key, or empty
    QTest::addColumn<QString>("states");  // per box NoFlag .. All: x checked, - partly, . unchecked
    QTest::addColumn<int>("flags");
    QTest::newRow("gateway") << 4 << ""
                             << ".x..-" << 4;
    QTest::newRow("nothing") << 0 << ""
                             << "x...." << 0;
    // Bit 1 belongs to no single key, but All (0xffff) covers it, so only the box of All shows it,
    // partly checked.
    QTest::newRow("a bit no key holds") << 1 << ""
                                        << "....-" << 1;
    QTest::newRow("all clicked") << 4 << "All"
                                 << ".xxxx" << 0xFFFF;
    // A click would untick the box, but with no flag set NoFlag has to stay checked.
    QTest::newRow("checked no flag clicked") << 0 << "NoFlag"
                                             << "x...." << 0;
    QTest::newRow("no flag clears") << 20 << "NoFlag"
                                    << "x...." << 0;
    // Unticking All clears each bit it covers; the word becomes 0, which checks NoFlag.
    QTest::newRow("all unticked") << 0xFFFF << "All"
                                  << "x...." << 0;
    QTest::newRow("computer added") << 4 << "Computer"
                                    << ".xx.-" << 12;
    // 0x10014 is 0x10000 + 0x10 + 4. The click takes off 4; 0x10000 lies outside All and has no
    // box, yet it stays in the word.
    QTest::newRow("gateway removed, others kept") << 0x10014 << "Gateway"
                                                  << "...x-" << 0x10010;
}

void tst_ModelDelegates::flagsEdit()
{
    QFETCH(int, value);
    QFETCH(QString, click);
    QFETCH(QString, states);
    QFETCH(int, flags);
    FlagsEdit edit;
    // The word is set before the enumeration, while there are no boxes yet. setEnum() has to fill
    // the new boxes from the stored word.
    edit.setFlags(value);
    edit.setEnum(flagsEnum("BlockFlags"));
    edit.show();
    QStringList texts;
    for (QCheckBox *box : edit.boxes())
        texts << box->text();
    QCOMPARE(texts, (QStringList{"NoFlag (0x0)", "Gateway (0x4)", "Computer (0x8)", "AlwaysConnected (0x10)",
                                 "All (0xffff)"}));
    if (!click.isEmpty()) {
        for (QCheckBox *box : edit.boxes()) {
            // The box texts read "Key (0x4)". The space after the key keeps one key from matching
            // another that merely begins with it.
            if (box->text().startsWith(click + QLatin1Char(' ')))
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        }
    }
    QString shown;
    for (QCheckBox *box : edit.boxes())
        shown += box->checkState() == Qt::Checked            ? 'x'
                 : box->checkState() == Qt::PartiallyChecked ? '-'
                                                             : '.';
    QCOMPARE(shown, states);
    QCOMPARE(edit.flags(), flags);
}

void tst_ModelDelegates::flagsEditTooltip()
{
    FlagsEdit edit;
    QCOMPARE(edit.flags(), 0);
    edit.setFlags(8);
    QCOMPARE(edit.flags(), 8);
    QVERIFY(edit.boxes().isEmpty());
    edit.setEnum(flagsEnum("BlockFlags"));
    // The box is found by the value of its flag: 16 is AlwaysConnected, the fourth of five boxes.
    // This overload must leave the tooltip of the whole widget empty.
    edit.setToolTip(16, QStringLiteral("always"));
    QStringList tips;
    for (QCheckBox *box : edit.boxes())
        tips << box->toolTip();
    QCOMPARE(tips, (QStringList{"", "", "", "always", ""}));
    QVERIFY(edit.toolTip().isEmpty());
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included after
// it.
QTEST_MAIN(tst_ModelDelegates)
#include "tst_modeldelegates.moc"
