// The Modbus command editor, offscreen: what loading a command or event
// shows, which fields each function shows, which value texts become the
// command's argument, what saving gives back and the one-line summary.

#include <Modbus/modbuspacketwidget.h>
#include <kel/evalspinbox.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

namespace {

// Sets the flags and values alone and leaves the name, device paths and argument names at their
// defaults, so argument names found after a save come from the editor's own reading of the value
// text.
TQL::Command entry(TQL::PacketFlags flags, const QVariantMap &values)
{
    TQL::Command c;
    c.flags = flags;
    c.argumentValues = values;
    return c;
}

// Joins each item's text with its data, as in "Read coils 1", so one list comparison covers the
// labels, the function codes stored behind them and their order.
QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(QStringLiteral("%1 %2").arg(box->itemText(i)).arg(box->itemData(i).toInt()));
    return out;
}

// The editor's fields by their object names.
struct Form
{
    // findChild matches both the object name and the class and gives null when either differs, so
    // renaming a field in the editor shows up here as a null pointer. The pointers stay owned by
    // the widget; a Form must not be used after its widget is gone.
    explicit Form(QWidget *w)
        : spinAddress(w->findChild<QSpinBox *>("spinAddress"))
        , comboType(w->findChild<QComboBox *>("comboType"))
        , labelCount(w->findChild<QLabel *>("labelCount"))
        , spinCount(w->findChild<QSpinBox *>("spinCount"))
        , labelValue(w->findChild<QLabel *>("labelValue"))
        , widgetValue(w->findChild<QWidget *>("widgetValue"))
        , labelValueB(w->findChild<QLabel *>("labelValueB"))
        , lineValue(w->findChild<QLineEdit *>("lineValue"))
        , widgetValueMA(w->findChild<QWidget *>("widgetValueMA"))
        , spinValueMul(w->findChild<EvalSpinBox *>("spinValueMul"))
        , spinValueAdd(w->findChild<EvalSpinBox *>("spinValueAdd"))
        , widgetNote(w->findChild<QWidget *>("widgetNote"))
        , label_3(w->findChild<QLabel *>("label_3"))
    {}
    // The other tests dereference the fields without checking them, so a field added to this
    // struct belongs in this condition too.
    bool complete() const
    {
        return spinAddress && comboType && labelCount && spinCount && labelValue && widgetValue && labelValueB
               && lineValue && widgetValueMA && spinValueMul && spinValueAdd && widgetNote && label_3;
    }
    QSpinBox *spinAddress;
    QComboBox *comboType;
    QLabel *labelCount;
    QSpinBox *spinCount;
    QLabel *labelValue;
    QWidget *widgetValue;
    QLabel *labelValueB;
    QLineEdit *lineValue;
    QWidget *widgetValueMA;
    EvalSpinBox *spinValueMul;
    EvalSpinBox *spinValueAdd;
    QWidget *widgetNote;
    QLabel *label_3;
};

}  // namespace

class tst_ModbusPacketWidget : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void load_data();
    void load();
    void visibility_data();
    void visibility();
    void argumentNames_data();
    void argumentNames();
    void save();
    void summary_data();
    void summary();
};

// Looks at a freshly built editor before a command is loaded, so these are the construction
// defaults: neutral scaling of 1 and 0, and the ranges that loading later relies on.
void tst_ModbusPacketWidget::form()
{
    ModbusPacketWidget w;
    Form f(&w);
    QVERIFY(f.complete());
    Form *ui = &f;
    QCOMPARE(w.objectName(), QStringLiteral("ModbusPacketWidget"));
    QCOMPARE(w.size(), QSize(396, 188));
    QCOMPARE(ui->spinAddress->displayIntegerBase(), 16);
    QCOMPARE(ui->spinAddress->prefix(), QStringLiteral("0x"));
    QCOMPARE(ui->spinAddress->maximum(), 65535);
    // This minimum matters to loading: a stored count of 0 cannot be shown and appears as 1, which
    // load() tests.
    QCOMPARE(ui->spinCount->minimum(), 1);
    QCOMPARE(ui->spinCount->maximum(), 256);
    QCOMPARE(ui->spinValueMul->value(), 1.0);
    QCOMPARE(ui->spinValueAdd->value(), 0.0);
    QCOMPARE(ui->label_3->text(), QStringLiteral("Numeric \"value\" is constant, string is script variable"));
    // The multiplier takes an expression, as the toolkit's box does.
    QVERIFY(ui->spinValueMul->setExpression(QStringLiteral("2*(3+0.5)")));
    // 2 x (3 + 0.5) = 7: the brackets are evaluated before the multiplication.
    QCOMPARE(ui->spinValueMul->value(), 7.0);
}

// The "shown" column packs five fields into one text separated by spaces. An empty value leaves
// two spaces side by side, as in "0 1  1 0", and they must stay for the comparison to hold.
void tst_ModbusPacketWidget::load_data()
{
    QTest::addColumn<bool>("command");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QStringList>("functions");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("shown");  // address, count, value, mul, add
    const QStringList requests{"Read coils 1",           "Read discrete inputs 2", "Read holding registers 3",
                               "Read input registers 4", "Write coil 5",           "Write holding register 6",
                               "Write multiple coils 15"};
    const QStringList answers{"Answer coils 1", "Answer discrete inputs 2", "Answer holding register 3",
                              "Answer input registers 4"};
    QTest::newRow("event of function 3")
        << false << QVariantMap{{"function", 3},    {"address", 16}, {"count", 2},
                                {"value", "level"}, {"mul", 0.1},    {"add", -40}}
        << answers << "Answer holding register"
        << "16 2 level 0.1 -40";
    // Keys missing from the command get neutral values: address 0, count 1, mul 1 and add 0. The
    // numeric value 12 is shown as plain text.
    QTest::newRow("command without mul and add")
        << true << QVariantMap{{"function", 6}, {"value", 12}} << requests << "Write holding register"
        << "0 1 12 1 0";
    QTest::newRow("count 0 shows 1") << true << QVariantMap{{"function", 1}, {"count", 0}} << requests
                                     << "Read coils"
                                     << "0 1  1 0";
    // Function 16 is in neither list, so the selection falls back to the first entry instead of
    // leaving the box empty.
    QTest::newRow("unknown function: the first")
        << true << QVariantMap{{"function", 16}} << requests << "Read coils"
        << "0 1  1 0";
}

void tst_ModbusPacketWidget::load()
{
    QFETCH(bool, command);
    QFETCH(QVariantMap, values);
    QFETCH(QStringList, functions);
    QFETCH(QString, selected);
    QFETCH(QString, shown);
    ModbusPacketWidget w;
    // One editor serves commands and events in turn.
    QVERIFY(w.loadCommand(entry(command ? TQL::Output : TQL::Input, {{"function", 2}})));
    // The load before this one used the opposite flag. Input selects the request list and Output
    // the answer list, so items left over from the first load, or its function 2 still selected,
    // would fail the comparisons below.
    QVERIFY(w.loadCommand(entry(command ? TQL::Input : TQL::Output, values)));
    Form f(&w);
    Form *ui = &f;
    QCOMPARE(items(ui->comboType), functions);
    QCOMPARE(ui->comboType->currentText(), selected);
    // The two scaling values are doubles; arg() prints them in their short form, so 0.1 and -40
    // appear without trailing zeros.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(ui->spinAddress->value())
                 .arg(ui->spinCount->value())
                 .arg(ui->lineValue->text())
                 .arg(ui->spinValueMul->value())
                 .arg(ui->spinValueAdd->value()),
             shown);
}

// Each row states which groups of fields a function needs. Reads carry a count but no value,
// single writes a value but no count, and answers both. Scaling goes with register values and with
// function 15, not with single coils or the answers of functions 1 and 2.
void tst_ModbusPacketWidget::visibility_data()
{
    QTest::addColumn<bool>("command");
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("count");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("scaled");  // bracket, multiplier and addend
    QTest::newRow("read holding registers") << true << 3 << true << false << false;
    QTest::newRow("read coils") << true << 1 << true << false << false;
    QTest::newRow("answer coils") << false << 1 << true << true << false;
    QTest::newRow("answer discrete inputs") << false << 2 << true << true << false;
    QTest::newRow("answer holding registers") << false << 3 << true << true << true;
    QTest::newRow("answer input registers") << false << 4 << true << true << true;
    QTest::newRow("write coil") << true << 5 << false << true << false;
    QTest::newRow("write holding register") << true << 6 << false << true << true;
    QTest::newRow("write multiple coils") << true << 15 << true << true << true;
}

// isVisible() is true only when the parents are shown as well, so the editor has to be on screen
// before the checks; on a hidden editor every field would report false.
void tst_ModbusPacketWidget::visibility()
{
    QFETCH(bool, command);
    QFETCH(int, function);
    QFETCH(bool, count);
    QFETCH(bool, value);
    QFETCH(bool, scaled);
    ModbusPacketWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.loadCommand(entry(command ? TQL::Input : TQL::Output, {{"function", function}})));
    Form f(&w);
    Form *ui = &f;
    QCOMPARE(ui->labelCount->isVisible(), count);
    QCOMPARE(ui->spinCount->isVisible(), count);
    QCOMPARE(ui->labelValue->isVisible(), value);
    QCOMPARE(ui->widgetValue->isVisible(), value);
    QCOMPARE(ui->widgetNote->isVisible(), value);
    // For read requests the whole value row is hidden, so the state of the scaling fields inside
    // the form is not compared.
    if (value) {
        QCOMPARE(ui->labelValueB->isVisible(), scaled);
        QCOMPARE(ui->widgetValueMA->isVisible(), scaled);
    }
    // Choosing another function in the box changes the rows at once.
    if (command) {
        // Function 5 exists in the request list alone; for an event findData() would give -1 and
        // clear the selection, hence the condition. In the row that already shows function 5 the
        // index does not change and the same checks still hold.
        ui->comboType->setCurrentIndex(ui->comboType->findData(5));
        QVERIFY(!ui->spinCount->isVisible());
        QVERIFY(ui->widgetValue->isVisible());
        QVERIFY(!ui->widgetValueMA->isVisible());
    }
}

// Decides between a constant and a script variable. The test is not a conversion to a number: ".5"
// would convert but counts as a name, while the Arabic-Indic digits for 42 count as a number.
void tst_ModbusPacketWidget::argumentNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a name") << "temp" << QStringList{"temp"};
    QTest::newRow("negative number") << "-5" << QStringList{};
    QTest::newRow("number") << "42" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("\u0664\u0662") << QStringList{};
    QTest::newRow("name with digits") << "t1" << QStringList{"t1"};
    QTest::newRow("a point first is a name") << ".5" << QStringList{".5"};
}

// The text is typed after loading, so saving has to read the field and not return what was loaded.
// The text is stored under "value" in both cases; a name is additionally listed in argumentNames.
void tst_ModbusPacketWidget::argumentNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    ModbusPacketWidget w;
    w.loadCommand(entry(TQL::Input, {{"function", 6}}));
    Form(&w).lineValue->setText(text);
    const TQL::Command saved = w.saveCommand();
    QCOMPARE(saved.argumentNames, names);
    QCOMPARE(saved.argumentValues.value("value").toString(), text);
}

// A full round trip through the fields. The whole map is compared, so an extra key fails the test
// just as a missing one does. The addend goes in as the integer 2 and is expected back as the
// double 2.0 of its spin box.
void tst_ModbusPacketWidget::save()
{
    ModbusPacketWidget w;
    // The flag must fit the function: Output fills the box with answers, where function 4 is
    // found. The name and path set below are there to show that saving does not hand them back.
    TQL::Command c = entry(
        TQL::Output,
        {{"function", 4}, {"address", 0x1F}, {"count", 3}, {"value", "level"}, {"mul", 0.5}, {"add", 2}});
    c.name = QStringLiteral("report");
    c.devicePaths = NBStringList{QStringLiteral("ser:///dev/ttyS0:9600:8:N:1")};
    QVERIFY(w.loadCommand(c));
    const TQL::Command saved = w.saveCommand();
    QCOMPARE(saved.argumentValues, (QMap<QString, QVariant>{{"function", 4},
                                                            {"address", 0x1F},
                                                            {"count", 3},
                                                            {"value", "level"},
                                                            {"mul", 0.5},
                                                            {"add", 2.0}}));
    QCOMPARE(saved.argumentNames, QStringList{"level"});
    // Only the Modbus settings: the rest of the command is the caller's.
    QVERIFY(saved.name.isEmpty() && saved.devicePaths.isEmpty() && saved.flags == TQL::PacketFlags());
}

// The address is printed in hexadecimal without padding, 255 as 0xff and 0 as 0x0. A count of 0 or
// a missing count prints as 1, as the count field would show it, while a missing function prints
// as 0 and a missing value as nothing.
void tst_ModbusPacketWidget::summary_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("register x") << QVariantMap{{"address", 255},
                                               {"function", 3},
                                               {"count", 2},
                                               {"value", "x"}}
                                << "a: 0xff, f: 3, c: 2, v: x";
    QTest::newRow("count 0") << QVariantMap{{"address", 0}, {"function", 5}, {"count", 0}, {"value", 1}}
                             << "a: 0x0, f: 5, c: 1, v: 1";
    QTest::newRow("nothing") << QVariantMap{} << "a: 0x0, f: 0, c: 1, v: ";
}

// The summary is made from the command passed in; nothing is loaded into the editor first, so it
// must not depend on the state of the fields.
void tst_ModbusPacketWidget::summary()
{
    QFETCH(QVariantMap, values);
    QFETCH(QString, text);
    ModbusPacketWidget w;
    QCOMPARE(w.commandToString(entry(TQL::Input, values)), text);
}

QTEST_MAIN(tst_ModbusPacketWidget)
#include "tst_modbuspacketwidget.moc"
