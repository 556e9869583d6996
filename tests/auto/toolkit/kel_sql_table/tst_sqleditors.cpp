// Column kinds, the typed value, new-record and filter editors, the
// editable query model and the item delegate, on SQLite files.

#include <common/messagecapture.h>
#include <kel_sql_table/columnproperties.h>
#include <kel_sql_table/sqlfilteredit.h>
#include <kel_sql_table/sqlitemdelegate.h>
#include <kel_sql_table/sqlnewedit.h>
#include <kel_sql_table/sqlquerymodel.h>
#include <kel_sql_table/sqltablewidget.h>
#include <kel_sql_table/sqluniedit.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

// Checks the path of a SQL value from a column's type name to a written cell: names map to kinds,
// kinds choose an editor widget, editor values become bound values or filter conditions, and a
// model and a delegate write edits back. The slots share one named SQLite connection and its
// groups table, both made by initTestCase, so that slot has to come first. Qt Test runs the slots
// in declared order, and a slot that adds rows to groups deletes them again because others count
// them. Tables for the model tests are made inside those tests.
Q_DECLARE_METATYPE(ColumnProperties::DataType)

namespace {

// The helpers look the connection up by this name on each call and keep no QSqlDatabase, so
// nothing holds it when cleanupTestCase removes it.
const QString Conn = QStringLiteral("editors");

// Builds a column of table t. The expected names and conditions below, such as t.n and "t"."c"=?,
// depend on that table name and on the default column name c.
ColumnProperties column(const QString &type, const QString &name = QStringLiteral("c"), bool key = false,
                        bool optional = true)
{
    return ColumnProperties(QStringLiteral("t"), type, name, QString(), false, key, optional);
}

// An int column group_id that shows groups.name and stores groups.id. It queries the database, so
// the connection must be open and groups must exist.
ColumnProperties groupRelation()
{
    ColumnProperties c = column(QStringLiteral("int"), QStringLiteral("group_id"));
    c.relationTable = QStringLiteral("groups");
    c.relationKey = QStringLiteral("id");
    c.relationColumn = QStringLiteral("name");
    c.relationType = ColumnProperties::Text;
    // The rows are those at the time of the call. A row inserted later shows only after an editor
    // reads the relation anew, which the relation and delegate tests check.
    c.relationValues =
        SQLTableWidget::getColumnValues(c.relationTable, c.relationKey, c.relationColumn, Conn);
    return c;
}

// Runs one statement on the shared connection. A failure is logged with the statement and the
// driver's text, since the QVERIFY around the call would only report false.
bool exec(const QString &statement)
{
    // With false the lookup does not open a closed connection, so a statement sent too early or
    // too late fails instead of quietly reopening the file.
    QSqlQuery q(QSqlDatabase::database(Conn, false));
    if (!q.exec(statement)) {
        qWarning() << statement << q.lastError().text();
        return false;
    }
    return true;
}

// The first column of the result as text, NULL as an empty string. A failed query gives an empty
// list just as an empty table does, so callers compare with a list that has entries.
QStringList values(const QString &statement)
{
    QSqlQuery q(QSqlDatabase::database(Conn, false));
    QStringList out;
    if (q.exec(statement))
        while (q.next())
            out << q.value(0).toString();
    return out;
}

}  // namespace

// A slot whose name ends in _data fills the rows for the slot it is named after, which then runs
// once for each row. The others run once.
class tst_SQLEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void typeFromString_data();
    void typeFromString();
    void columnFlagsAndNames();
    void uniEditValue_data();
    void uniEditValue();
    void boundValueTypes_data();
    void boundValueTypes();
    void relationEditorRefillsWithoutSignal();
    void filterConditions_data();
    void filterConditions();
    void blankOperatorSwitchesOn_data();
    void blankOperatorSwitchesOn();
    void filterClear();
    void newEditCheckBox_data();
    void newEditCheckBox();
    void modelSetDataDate();
    void modelSetData_data();
    void modelSetData();
    void modelRejects();
    void delegateEditors();

private:
    // Removed with the test object, which is after cleanupTestCase has closed the database file in
    // it.
    QTemporaryDir m_dir;
};

// If a check here fails, Qt Test does not run the test slots, so they may rely on the connection
// and on the three groups.
void tst_SQLEditors::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // This handle goes out of scope with the slot. A QSqlDatabase kept as a member would still be
    // in use when the connection is removed, and Qt warns about that.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
    db.setDatabaseName(m_dir.filePath(QStringLiteral("editors.db")));
    QVERIFY(db.open());
    QVERIFY(exec(QStringLiteral("CREATE TABLE groups (id INTEGER PRIMARY KEY, name VARCHAR(40))")));
    // Two groups are called Sensors, with keys 2 and 3, so a test can tell whether an editor works
    // by the shown text or by the key.
    QVERIFY(exec(QStringLiteral("INSERT INTO groups VALUES (1, 'Lights'), (2, 'Sensors'), (3, 'Sensors')")));
}

void tst_SQLEditors::cleanupTestCase()
{
    // The handle is a temporary that is gone at the end of this statement, as removeDatabase on
    // the next line needs.
    QSqlDatabase::database(Conn, false).close();
    QSqlDatabase::removeDatabase(Conn);
}

void tst_SQLEditors::typeFromString_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ColumnProperties::DataType>("type");
    // Qt's names of the drivers' value types, as the table widget passes
    // them, and SQL type names.
    QTest::newRow("QDate as written") << "QDate" << ColumnProperties::Other;
    // Together with the row above this fixes that matching is case-sensitive: "qdate" is a Date,
    // "QDate" is Other. A caller has to lower-case the name first, as the ColumnProperties
    // constructor does.
    QTest::newRow("qdate") << "qdate" << ColumnProperties::Date;
    QTest::newRow("qtime") << "qtime" << ColumnProperties::Time;
    QTest::newRow("qdatetime") << "qdatetime" << ColumnProperties::DateTime;
    // The name holds both "date" and "time", so DateTime has to win over the two simpler kinds.
    // The same goes for "timestamp", which holds "time".
    QTest::newRow("datetime is no date") << "datetime" << ColumnProperties::DateTime;
    QTest::newRow("timestamp") << "timestamp" << ColumnProperties::DateTime;
    QTest::newRow("smalldatetime") << "smalldatetime" << ColumnProperties::DateTime;
    QTest::newRow("int") << "int" << ColumnProperties::Int;
    QTest::newRow("uint") << "uint" << ColumnProperties::Int;
    QTest::newRow("bigint") << "bigint" << ColumnProperties::Int;
    // A name is matched by what it contains, not as a whole word, so "point" becomes an Int
    // through its last three letters.
    QTest::newRow("point holds int") << "point" << ColumnProperties::Int;
    QTest::newRow("double") << "double" << ColumnProperties::Float;
    QTest::newRow("decimal(10,2)") << "decimal(10,2)" << ColumnProperties::Float;
    QTest::newRow("numeric") << "numeric" << ColumnProperties::Float;
    QTest::newRow("real") << "real" << ColumnProperties::Float;
    QTest::newRow("qchar") << "qchar" << ColumnProperties::Chars;
    QTest::newRow("varchar(20)") << "varchar(20)" << ColumnProperties::Chars;
    QTest::newRow("text") << "text" << ColumnProperties::Text;
    QTest::newRow("blob") << "blob" << ColumnProperties::Blob;
    // Qt's names for 64-bit integers, booleans and byte arrays match none of the kinds. Such
    // columns are Other, and uniEditValue shows with "bool" that they get a line edit.
    QTest::newRow("qlonglong") << "qlonglong" << ColumnProperties::Other;
    QTest::newRow("bool") << "bool" << ColumnProperties::Other;
    QTest::newRow("qbytearray") << "qbytearray" << ColumnProperties::Other;
    QTest::newRow("empty") << "" << ColumnProperties::Other;
}

void tst_SQLEditors::typeFromString()
{
    QFETCH(QString, name);
    QFETCH(ColumnProperties::DataType, type);
    QCOMPARE(ColumnProperties::typeFromString(name), type);
}

void tst_SQLEditors::columnFlagsAndNames()
{
    // The constructor lower-cases; text kinds are Chars and Text.
    const ColumnProperties date = column(QStringLiteral("QDate"));
    QCOMPARE(date.type, ColumnProperties::Date);
    QVERIFY(!date.isText);
    QVERIFY(column(QStringLiteral("VARCHAR(8)")).isText);
    QVERIFY(column(QStringLiteral("text")).isText);
    QVERIFY(column(QStringLiteral("text")).visible);
    QCOMPARE(column(QStringLiteral("int"), QStringLiteral("n")).fullName(), QStringLiteral("t.n"));

    // A relation needs its key and its shown column; its table alone is none.
    ColumnProperties c = column(QStringLiteral("int"));
    c.relationTable = QStringLiteral("groups");
    QVERIFY(!c.hasRelation());
    // With the relation still incomplete the column goes by its own table and name. Once key and
    // shown column are set, the name switches to groups.name.
    QCOMPARE(c.fullName(), QStringLiteral("t.c"));
    c.relationKey = QStringLiteral("id");
    c.relationColumn = QStringLiteral("name");
    QVERIFY(c.hasRelation());
    QCOMPARE(c.fullName(), QStringLiteral("groups.name"));
    c.relationTable.clear();
    // Without a relation table the prefix and its dot are dropped. What remains is the relation's
    // column "name", not the column's own "c".
    QCOMPARE(c.fullName(), QStringLiteral("name"));

    // Names are quoted so that none can leave its quotes.
    QCOMPARE(escapeIdentifier(QStringLiteral("a\"b"), QSqlDatabase::database(Conn, false).driver()),
             QStringLiteral("\"a\"\"b\""));
}

void tst_SQLEditors::uniEditValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("set");  // invalid: left as made
    QTest::addColumn<QString>("editorClass");
    QTest::addColumn<QString>("value");

    QTest::newRow("int untouched") << "int" << QVariant() << "QSpinBox"
                                   << "0";
    QTest::newRow("int") << "int" << QVariant(-42) << "QSpinBox"
                         << "-42";
    QTest::newRow("int largest") << "int" << QVariant(2147483647) << "QSpinBox"
                                 << "2147483647";
    // The editor's range is symmetric, so the smallest int comes out one higher, as -2147483647.
    // It is written as a subtraction because 2147483648 does not fit an int.
    QTest::newRow("int smallest") << "int" << QVariant(-2147483647 - 1) << "QSpinBox"
                                  << "-2147483647";
    // Nothing of what the box shows is cut off.
    QTest::newRow("double") << "double" << QVariant(12345.67) << "QDoubleSpinBox"
                            << "12345.67";
    // 0.125 is exact in binary, so this is a true tie at two decimals. It is rounded away from
    // zero to 0.13, not to the even 0.12.
    QTest::newRow("double rounded to its decimals") << "double" << QVariant(0.125) << "QDoubleSpinBox"
                                                    << "0.13";
    // Guards range and precision: a QDoubleSpinBox ends at 99.99 unless told otherwise, and
    // QString::number with its default six digits would give 1.23457e+06.
    QTest::newRow("double large") << "double" << QVariant(1234567.0) << "QDoubleSpinBox"
                                  << "1234567";
    // The value is the ISO text that goes to the database, whatever format the widget shows on
    // screen.
    QTest::newRow("date") << "qdate" << QVariant(QDate(2024, 3, 5)) << "QDateEdit"
                          << "2024-03-05";
    QTest::newRow("time") << "qtime" << QVariant(QTime(7, 8, 9)) << "QTimeEdit"
                          << "07:08:09";
    QTest::newRow("datetime") << "qdatetime" << QVariant(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)))
                              << "QDateTimeEdit"
                              << "2024-12-31 23:59:58";
    QTest::newRow("text empty") << "text" << QVariant() << "QLineEdit"
                                << "";
    // Blanks at the ends and the apostrophe come back unchanged. Values are bound to placeholders,
    // so the editor must neither trim nor escape them.
    QTest::newRow("text") << "text" << QVariant(QStringLiteral(" a'b ")) << "QLineEdit"
                          << " a'b ";
    QTest::newRow("blob as text") << "blob" << QVariant(QStringLiteral("x")) << "QLineEdit"
                                  << "x";
    QTest::newRow("other as text") << "bool" << QVariant(QStringLiteral("1")) << "QLineEdit"
                                   << "1";
}

void tst_SQLEditors::uniEditValue()
{
    QFETCH(QString, type);
    QFETCH(QVariant, set);
    QFETCH(QString, editorClass);
    QFETCH(QString, value);
    SQLUniEdit edit(column(type), Conn);
    // The exact class name is compared because QDateEdit and QTimeEdit derive from QDateTimeEdit,
    // and a qobject_cast to the base would accept the wrong editor.
    QCOMPARE(QString::fromLatin1(edit.editor()->metaObject()->className()), editorClass);
    if (set.isValid())
        edit.setValue(set);
    QCOMPARE(edit.value(), value);
    // The flag asks for the key of a relation. A column without one gives the same value either
    // way.
    QCOMPARE(edit.value(true), value);
    // The editor covers the whole widget.
    edit.resize(200, 30);
    edit.show();
    // Qt holds back the resize of a hidden widget until it is shown, so the geometry is compared
    // only once the window is up.
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCOMPARE(edit.editor()->geometry(), edit.rect());
}

void tst_SQLEditors::boundValueTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("set");
    QTest::addColumn<int>("boundType");
    // An int is bound 64 bits wide although it was set from a plain int. The filter tests expect
    // qlonglong values for the same reason.
    QTest::newRow("int") << "int" << QVariant(5) << int(QMetaType::LongLong);
    QTest::newRow("double") << "double" << QVariant(1.5) << int(QMetaType::Double);
    QTest::newRow("text") << "text" << QVariant(QStringLiteral("5")) << int(QMetaType::QString);
    // A date is bound as text, so its stored form is set by the editor and not left to the
    // database driver.
    QTest::newRow("date") << "qdate" << QVariant(QDate(2024, 3, 5)) << int(QMetaType::QString);
}

void tst_SQLEditors::boundValueTypes()
{
    QFETCH(QString, type);
    QFETCH(QVariant, set);
    QFETCH(int, boundType);
    SQLUniEdit edit(column(type), Conn);
    edit.setValue(set);
    QCOMPARE(int(edit.boundValue().userType()), boundType);
}

void tst_SQLEditors::relationEditorRefillsWithoutSignal()
{
    SQLUniEdit edit(groupRelation(), Conn);
    auto *box = qobject_cast<QComboBox *>(edit.editor());
    QVERIFY(box);
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("Lights"));
    QCOMPARE(box->itemData(0).toString(), QStringLiteral("1"));
    // A relation editor ignores setValue; without key it gives the text.
    edit.setValue(3);
    // Item 1 is the first of the two Sensors, so the key 2 below can only come from the item's
    // data and not from a search for its text.
    box->setCurrentIndex(1);
    QCOMPARE(edit.value(false), QStringLiteral("Sensors"));
    QCOMPARE(edit.value(true), QStringLiteral("2"));
    QCOMPARE(int(edit.boundValue(false).userType()), int(QMetaType::QString));
    // The type follows what is asked for: the shown name is bound as a string, the key as a 64-bit
    // integer like the value of any plain int column.
    QCOMPARE(int(edit.boundValue(true).userType()), int(QMetaType::LongLong));

    // New rows of the related table show when the box is pressed, on the
    // same item number and without a valueChanged.
    QVERIFY(exec(QStringLiteral("INSERT INTO groups VALUES (4, 'Meters')")));
    // Created after the index was set above, so it counts only what the refill sends.
    QSignalSpy changed(&edit, &SQLUniEdit::valueChanged);
    QTest::mousePress(box, Qt::LeftButton);
    QTest::mouseRelease(box, Qt::LeftButton);
    // The press opened the popup list, which would otherwise stay open over the rest of the test.
    box->hidePopup();
    QCOMPARE(box->count(), 4);
    // Clearing and filling a QComboBox moves its index and sends signals. The refill therefore has
    // to restore item 1 and keep the changes silent, or a mere press would look like an edit.
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(changed.count(), 0);
    // Puts groups back to three rows, since delegateEditors adds one of its own and expects
    // exactly four.
    QVERIFY(exec(QStringLiteral("DELETE FROM groups WHERE id=4")));

    // A relation whose query fails leaves no value.
    ColumnProperties broken = groupRelation();
    broken.relationTable = QStringLiteral("no_such_table");
    broken.relationValues = SQLTableWidget::getColumnValues(broken.relationTable, broken.relationKey,
                                                            broken.relationColumn, Conn);
    // A failed query yields no rows, so the editor below is built with nothing to choose from and
    // must cope without a current item.
    QVERIFY(broken.relationValues.isEmpty());
    SQLUniEdit none(broken, Conn);
    QCOMPARE(none.value(), QString());
    QCOMPARE(none.value(true), QString());
}

void tst_SQLEditors::filterConditions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QVariant>("bound");

    const QVariant text = QStringLiteral("ab");
    const QVariant number = qlonglong(7);
    QTest::newRow("text =") << "text" << int(SQLFilterEdit::Equal) << "\"t\".\"c\"=?" << text;
    // The wildcards are part of the bound value, ab becoming %ab%, because a placeholder inside a
    // quoted SQL pattern would be read as plain text.
    QTest::newRow("text ≈") << "text" << int(SQLFilterEdit::Like) << "\"t\".\"c\" LIKE ?"
                            << QVariant(QStringLiteral("%ab%"));
    QTest::newRow("text ≠") << "text" << int(SQLFilterEdit::NotEqual) << "\"t\".\"c\"!=?" << text;
    QTest::newRow("text >") << "text" << int(SQLFilterEdit::Greater) << "\"t\".\"c\">?" << text;
    QTest::newRow("text ≥") << "text" << int(SQLFilterEdit::GreaterEqual) << "\"t\".\"c\">=?" << text;
    QTest::newRow("text <") << "text" << int(SQLFilterEdit::Less) << "\"t\".\"c\"<?" << text;
    QTest::newRow("text ≤") << "text" << int(SQLFilterEdit::LessEqual) << "\"t\".\"c\"<=?" << text;
    QTest::newRow("int =") << "int" << int(SQLFilterEdit::Equal) << "\"t\".\"c\"=?" << number;
    // "≈" compares numbers for equality.
    QTest::newRow("int ≈") << "int" << int(SQLFilterEdit::Like) << "\"t\".\"c\"=?" << number;
    QTest::newRow("int ≠") << "int" << int(SQLFilterEdit::NotEqual) << "\"t\".\"c\"!=?" << number;
    QTest::newRow("int >") << "int" << int(SQLFilterEdit::Greater) << "\"t\".\"c\">?" << number;
    QTest::newRow("int ≥") << "int" << int(SQLFilterEdit::GreaterEqual) << "\"t\".\"c\">=?" << number;
    QTest::newRow("int <") << "int" << int(SQLFilterEdit::Less) << "\"t\".\"c\"<?" << number;
    QTest::newRow("int ≤") << "int" << int(SQLFilterEdit::LessEqual) << "\"t\".\"c\"<=?" << number;
    // The editor holds 7 here too, yet no condition comes out: the operator alone decides whether
    // a column takes part in the filter.
    QTest::newRow("blank operator") << "int" << int(SQLFilterEdit::None) << "" << QVariant();
}

void tst_SQLEditors::filterConditions()
{
    QFETCH(QString, type);
    QFETCH(int, op);
    QFETCH(QString, condition);
    QFETCH(QVariant, bound);
    SQLFilterEdit filter(column(type), Conn);
    // Seven comparisons and the blank one. The enumerators serve as item numbers of the box, so
    // the two must keep the same order.
    QCOMPARE(filter.operatorBox->count(), 8);
    // The value goes in before the operator. Setting it while the operator is blank switches the
    // operator on, so in the other order the "blank operator" row would end up with "=".
    filter.edit->setValue(type == QLatin1String("int") ? QVariant(7) : QVariant(QStringLiteral("ab")));
    filter.operatorBox->setCurrentIndex(op);
    const SQLFilterEdit::Condition c = filter.filter();
    QCOMPARE(c.text, condition);
    // One placeholder, one value.
    QCOMPARE(c.text.count(QLatin1Char('?')), condition.isEmpty() ? 0 : 1);
    QCOMPARE(c.value, bound);
}

void tst_SQLEditors::blankOperatorSwitchesOn_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<int>("op");
    // Text kinds switch to a search for a part of the text, the others to equality.
    QTest::newRow("text") << "text" << QVariant(QStringLiteral("x")) << int(SQLFilterEdit::Like);
    QTest::newRow("varchar") << "varchar(10)" << QVariant(QStringLiteral("x")) << int(SQLFilterEdit::Like);
    QTest::newRow("int") << "int" << QVariant(3) << int(SQLFilterEdit::Equal);
    QTest::newRow("double") << "double" << QVariant(2.5) << int(SQLFilterEdit::Equal);
    QTest::newRow("date") << "qdate" << QVariant(QDate(2020, 1, 2)) << int(SQLFilterEdit::Equal);
}

void tst_SQLEditors::blankOperatorSwitchesOn()
{
    QFETCH(QString, type);
    QFETCH(QVariant, typed);
    QFETCH(int, op);
    SQLFilterEdit filter(column(type), Conn);
    QSignalSpy changed(&filter, &SQLFilterEdit::filterChanged);
    QCOMPARE(filter.operatorBox->currentIndex(), int(SQLFilterEdit::None));
    filter.edit->setValue(typed);
    QCOMPARE(filter.operatorBox->currentIndex(), op);
    // Only a lower bound, because the new value and the operator it switches on may each send the
    // signal.
    QVERIFY(changed.count() >= 1);
    // A chosen operator stays when the value changes again.
    filter.operatorBox->setCurrentIndex(SQLFilterEdit::Greater);
    // For int, 4 differs from the 3 set before, so the editor really changes while the operator is
    // already chosen.
    filter.edit->setValue(type == QLatin1String("int") ? QVariant(4) : typed);
    QCOMPARE(filter.operatorBox->currentIndex(), int(SQLFilterEdit::Greater));
}

void tst_SQLEditors::filterClear()
{
    SQLFilterEdit number(column(QStringLiteral("int")), Conn);
    number.edit->setValue(9);
    number.clear();
    QCOMPARE(number.edit->value(), QStringLiteral("0"));
    // Resetting 9 to 0 is itself a value change, which would switch a blank operator to "=".
    // Whatever the order inside clear, the operator has to end up blank.
    QCOMPARE(number.operatorBox->currentIndex(), int(SQLFilterEdit::None));
    QVERIFY(number.filter().isEmpty());

    // A date editor keeps what it shows.
    SQLFilterEdit date(column(QStringLiteral("qdate")), Conn);
    date.edit->setValue(QDate(2001, 2, 3));
    date.clear();
    // The kept date does no harm, since with a blank operator the filter is empty, as the next
    // line checks.
    QCOMPARE(date.edit->value(), QStringLiteral("2001-02-03"));
    QVERIFY(date.filter().isEmpty());

    SQLFilterEdit text(column(QStringLiteral("text")), Conn);
    text.edit->setValue(QStringLiteral("abc"));
    text.clear();
    QCOMPARE(text.edit->value(), QString());
}

void tst_SQLEditors::newEditCheckBox_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("optional");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("tickedAfterSetProp");
    // A required key column starts unticked and locked, until a later
    // setProp ticks its locked box.
    QTest::newRow("required key") << true << false << false << false << true;
    // The rows follow a simple rule: a box starts ticked unless the column is a key, and it can be
    // changed only if the column is optional. After setProp a required column is ticked in any
    // case, while an optional one keeps its state.
    QTest::newRow("optional key") << true << true << false << true << false;
    QTest::newRow("required column") << false << false << true << false << true;
    QTest::newRow("optional column") << false << true << true << true << true;
}

void tst_SQLEditors::newEditCheckBox()
{
    QFETCH(bool, key);
    QFETCH(bool, optional);
    QFETCH(bool, ticked);
    QFETCH(bool, enabled);
    QFETCH(bool, tickedAfterSetProp);
    const ColumnProperties c = column(QStringLiteral("int"), QStringLiteral("c"), key, optional);
    SQLNewEdit edit(c, Conn);
    QCOMPARE(edit.checkBox->isChecked(), ticked);
    QCOMPARE(edit.checkBox->isEnabled(), enabled);
    // An unticked column's editor is off.
    QCOMPARE(edit.edit->isEnabledTo(&edit), ticked);
    // The same properties again: only the required key changes, from unticked to ticked.
    edit.setProp(c);
    QCOMPARE(edit.checkBox->isChecked(), tickedAfterSetProp);
}

void tst_SQLEditors::modelSetDataDate()
{
    QVERIFY(exec(QStringLiteral("CREATE TABLE days (id INTEGER PRIMARY KEY, day DATE)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO days VALUES (1, '2000-01-01'), (2, '2000-01-02')")));
    // Counts the rows every UPDATE statement changes.
    QVERIFY(exec(QStringLiteral("CREATE TABLE updates (n INTEGER)")));
    // SQLite fires a trigger once for each changed row. An UPDATE not limited to the edited record
    // would change both days and leave two entries in updates instead of one.
    QVERIFY(exec(QStringLiteral(
        "CREATE TRIGGER days_updated AFTER UPDATE ON days BEGIN INSERT INTO updates VALUES (1); END")));

    const QString table = QStringLiteral("days");
    const QList<ColumnProperties> columns{
        ColumnProperties(table, QStringLiteral("int"), QStringLiteral("id"), QString(), true, true, false),
        ColumnProperties(table, QStringLiteral("date"), QStringLiteral("day"), QString(), false, false,
                         true)};
    const QVector<int> map{1};
    const QString conn = Conn;
    SQLQueryModel model(table, columns, map, conn);
    // The statement selects the columns in the order of the list above, so model column 1 is day.
    // The ORDER BY makes model row 1 the record with id 2.
    model.setQuery(QStringLiteral("SELECT id, day FROM days ORDER BY id"),
                   QSqlDatabase::database(Conn, false));
    QStringList order;
    // Both handlers append to one list, which shows the order between two different signals.
    // Separate spies would only give their counts.
    connect(&model, &SQLQueryModel::updateTable, this, [&](bool save) {
        QVERIFY(save);
        order << QStringLiteral("updateTable");
    });
    connect(&model, &SQLQueryModel::tableChanged, this, [&] { order << QStringLiteral("tableChanged"); });
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Row 1, column 1 is the day of id 2. The record before it must keep 2000-01-01.
    QVERIFY(model.setData(model.index(1, 1), QDate(2024, 3, 5)));
    QCOMPARE(values(QStringLiteral("SELECT day FROM days ORDER BY id")),
             (QStringList{"2000-01-01", "2024-03-05"}));
    QCOMPARE(values(QStringLiteral("SELECT COUNT(*) FROM updates")), QStringList{"1"});
    // The request to save and reload comes before the notice that the table changed, and each is
    // sent once for one edit.
    QCOMPARE(order, (QStringList{"updateTable", "tableChanged"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, 1));
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

void tst_SQLEditors::modelSetData_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("storedType");
    // SQLite has no time type of its own, so times and dates arrive as text in ISO form.
    QTest::newRow("time") << "time" << QVariant(QTime(6, 5, 4)) << "06:05:04"
                          << "text";
    QTest::newRow("datetime") << "datetime" << QVariant(QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3)))
                              << "2024-03-05 01:02:03"
                              << "text";
    // The column's kind decides the bound type, not the type of the value passed in: the text "12"
    // is stored as an integer.
    QTest::newRow("int from text") << "int" << QVariant(QStringLiteral("12")) << "12"
                                   << "integer";
    QTest::newRow("double") << "double" << QVariant(0.1) << "0.1"
                            << "real";
    // The reverse case: bound as a number, 007 would lose its zeros and be stored as 7.
    QTest::newRow("text that looks like a number") << "text" << QVariant(QStringLiteral("007")) << "007"
                                                   << "text";
}

void tst_SQLEditors::modelSetData()
{
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    QFETCH(QString, storedType);
    // The slot runs once for each data row on the same database, so the table of the run before
    // has to go.
    QVERIFY(exec(QStringLiteral("DROP TABLE IF EXISTS cells")));
    // No declared type: the value keeps the type it was bound with.
    QVERIFY(exec(QStringLiteral("CREATE TABLE cells (id INTEGER PRIMARY KEY, v)")));
    // Starts as NULL, whose typeof is "null", so a write that never reached the table cannot pass
    // for a stored value.
    QVERIFY(exec(QStringLiteral("INSERT INTO cells VALUES (1, NULL)")));
    const QString table = QStringLiteral("cells");
    const QList<ColumnProperties> columns{
        ColumnProperties(table, QStringLiteral("int"), QStringLiteral("id"), QString(), true, true, false),
        ColumnProperties(table, type, QStringLiteral("v"), QString(), false, false, true)};
    const QVector<int> map{1};
    const QString conn = Conn;
    SQLQueryModel model(table, columns, map, conn);
    model.setQuery(QStringLiteral("SELECT id, v FROM cells"), QSqlDatabase::database(Conn, false));
    QVERIFY(model.setData(model.index(0, 1), value));
    QCOMPARE(values(QStringLiteral("SELECT v FROM cells")), QStringList{stored});
    // typeof gives SQLite's storage class of the value itself, which the text comparison above
    // cannot show: 12 reads the same as text and as integer.
    QCOMPARE(values(QStringLiteral("SELECT typeof(v) FROM cells")), QStringList{storedType});
}

void tst_SQLEditors::modelRejects()
{
    QVERIFY(exec(QStringLiteral("DROP TABLE IF EXISTS plain")));
    QVERIFY(exec(QStringLiteral("CREATE TABLE plain (id INTEGER PRIMARY KEY, v TEXT)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO plain VALUES (1, 'old')")));
    const QString table = QStringLiteral("plain");
    QList<ColumnProperties> columns{
        ColumnProperties(table, QStringLiteral("int"), QStringLiteral("id"), QString(), true, true, false),
        ColumnProperties(table, QStringLiteral("text"), QStringLiteral("v"), QString(), false, false, true)};
    const QVector<int> map{1};
    const QString conn = Conn;
    SQLQueryModel model(table, columns, map, conn);
    model.setQuery(QStringLiteral("SELECT id, v FROM plain"), QSqlDatabase::database(Conn, false));
    // Set up before the first refused call, so the count of zero at the end covers the three of
    // them.
    QSignalSpy reload(&model, &SQLQueryModel::updateTable);

    // A value given for the display role is not an edit, and neither is an invalid QVariant, as
    // the next line shows. Both are turned down with false.
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("new"), Qt::DisplayRole));
    QVERIFY(!model.setData(model.index(0, 1), QVariant()));
    // A column the table lacks: the database refuses, one debug line says so.
    columns[1].name = QStringLiteral("missing");
    // Made just before the failing call, so the one expected line comes from that call. The new
    // column name takes effect although the model already exists: it works on the caller's list,
    // which therefore has to outlive it.
    MessageCapture log;
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("new")));
    const QStringList lines = log.matching(QStringLiteral("[UPDATE]"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QStringLiteral("Error:")));
    QCOMPARE(reload.count(), 0);
    // A refused edit leaves the stored value as it was.
    QCOMPARE(values(QStringLiteral("SELECT v FROM plain")), QStringList{"old"});
}

void tst_SQLEditors::delegateEditors()
{
    QList<ColumnProperties> columns{column(QStringLiteral("int"), QStringLiteral("id"), true, false),
                                    column(QStringLiteral("qtime"), QStringLiteral("at")),
                                    column(QStringLiteral("qdate"), QStringLiteral("on")),
                                    column(QStringLiteral("qdatetime"), QStringLiteral("stamp")),
                                    groupRelation()};
    const QVector<int> map{1, 2, 3, 4};
    // Not const, because the delegate follows this variable after its construction. The end of the
    // test flips it and expects the same delegate to refuse editors.
    bool readOnly = false;
    SQLItemDelegate delegate(columns, map, readOnly, Conn);
    QStandardItemModel model(1, 5);
    model.setData(model.index(0, 1), QTime(1, 2, 3));
    model.setData(model.index(0, 2), QDate(2024, 3, 5));
    model.setData(model.index(0, 3), QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3)));
    // The cell holds the shown name, not the key, so the delegate has to find the current item by
    // its text.
    model.setData(model.index(0, 4), QStringLiteral("Sensors"));
    QWidget parent;
    const QStyleOptionViewItem option;

    // The scoped pointers are declared after parent and so are destroyed first. Each editor then
    // leaves its parent before the parent deletes its children, and none is deleted twice.
    QScopedPointer<QWidget> time(delegate.createEditor(&parent, option, model.index(0, 1)));
    QCOMPARE(qobject_cast<QTimeEdit *>(time.data())->displayFormat(), QStringLiteral("hh:mm:ss"));
    QScopedPointer<QWidget> date(delegate.createEditor(&parent, option, model.index(0, 2)));
    QCOMPARE(qobject_cast<QDateEdit *>(date.data())->displayFormat(), QStringLiteral("dd.MM.yyyy"));
    QVERIFY(qobject_cast<QDateEdit *>(date.data())->calendarPopup());
    QScopedPointer<QWidget> stamp(delegate.createEditor(&parent, option, model.index(0, 3)));
    QCOMPARE(qobject_cast<QDateTimeEdit *>(stamp.data())->displayFormat(),
             QStringLiteral("dd.MM.yyyy hh:mm:ss"));

    // Cells use the same day-first format as the editors above, so a value does not change its
    // look when editing starts. Only what goes to the database is ISO text.
    QCOMPARE(delegate.displayText(QDate(2024, 3, 5), QLocale::c()), QStringLiteral("05.03.2024"));
    QCOMPARE(delegate.displayText(QTime(1, 2, 3), QLocale::c()), QStringLiteral("01:02:03"));
    QCOMPARE(delegate.displayText(QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3)), QLocale::c()),
             QStringLiteral("05.03.2024 01:02:03"));

    // The relation's rows are read anew; of two equal texts the later one
    // is current. Committing stores the chosen row's key.
    QVERIFY(exec(QStringLiteral("INSERT INTO groups VALUES (5, 'Valves')")));
    QScopedPointer<QWidget> relation(delegate.createEditor(&parent, option, model.index(0, 4)));
    auto *box = qobject_cast<QComboBox *>(relation.data());
    QVERIFY(box);
    // The three groups and Valves, which was inserted after groupRelation had read its rows.
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->currentData().toString(), QStringLiteral("3"));
    // The delegate stores the rows it has just read in the caller's column list, which had three
    // entries for this relation before.
    QCOMPARE(columns.at(4).relationValues.size(), 4);
    box->setCurrentIndex(0);
    delegate.setModelData(box, &model, model.index(0, 4));
    // The cell now holds the key "1" and not "Lights". The key is what an UPDATE of group_id
    // needs.
    QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("1"));
    QVERIFY(exec(QStringLiteral("DELETE FROM groups WHERE id=5")));

    readOnly = true;
    // A null editor tells the view that the cell cannot be edited. This holds for plain and
    // relation columns alike.
    QVERIFY(!delegate.createEditor(&parent, option, model.index(0, 1)));
    QVERIFY(!delegate.createEditor(&parent, option, model.index(0, 4)));
}

// Generates main with a QApplication, which the widgets in these tests need before they can be
// created.
QTEST_MAIN(tst_SQLEditors)

#include "tst_sqleditors.moc"
