// The one-record form: labels, editor kinds and type letters, relations,
// locked fields, and the update and insert texts, which must keep every
// typed value a value on SQLite and on a real MariaDB server (where a
// backslash escapes inside a literal).

#include "sqlbackends.h"

#include <common/netnsrig.h>
#include <kel/colorbutton.h>
#include <kel/stringlistedit.h>
#include <kel_sql_table/sqlrecordwidget.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSqlField>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Builds a record from name and type pairs, in the order given. A new QSqlField holds a null value
// of its type, so a field stays NULL until a test calls setValue(); valueTexts() relies on this
// for name and group_id.
QSqlRecord record(const QList<QPair<QString, QVariant::Type>> &fields)
{
    QSqlRecord r;
    for (const auto &f : fields)
        r.append(QSqlField(f.first, f.second));
    return r;
}

// Finds a field's editor by its object name, which is the field name. The search ends at the first
// match, so a label in the same list must not carry that name. A wrong T gives nullptr just like a
// missing field; tests that dereference the result at once therefore also state which editor kind
// they expect.
template <class T>
T *editor(SQLRecordWidget &w, const QString &name)
{
    for (QWidget *widget : qAsConst(w.widgets))
        if (widget->objectName() == name)
            return qobject_cast<T *>(widget);
    return nullptr;
}

// Collects the captions in the order of w.widgets and skips editors through the cast. Comparing
// the whole list thus checks which fields have a row and also their order.
QStringList labelTexts(const SQLRecordWidget &w)
{
    QStringList out;
    for (QWidget *widget : w.widgets)
        if (auto *label = qobject_cast<QLabel *>(widget))
            out << label->text();
    return out;
}

}  // namespace

// Each test builds its own SQLRecordWidget, and so does each data row, so letters, relations and
// locks don't carry over. Shared are only the backends, started once, and the temporary folder.
// The tests either look at the widgets directly or read the SQL text and the bound values that the
// form makes from them.
class tst_SQLRecordWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void labels_data();
    void labels();
    void editorKinds_data();
    void editorKinds();
    void setRecordRebuildsOnlyWhenNeeded();
    void relations();
    void lockedAndCleared();
    void valueTexts();
    void numberTextsOutsideQuotes_data();
    void numberTextsOutsideQuotes();
    void typedValuesStayValues_data();
    void typedValuesStayValues();

private:
    // Started once in initTestCase(). Tests open connections through it, and cleanup() closes them
    // after every test or data row.
    SqlBackends m_backends;
    // Holds the captions file that labels() writes. QTemporaryDir deletes the folder with its
    // contents when the test object goes.
    QTemporaryDir m_dir;
};

void tst_SQLRecordWidget::initTestCase()
{
    // A failure in initTestCase() keeps Qt Test from running any test, so labels() can use the
    // folder without checking it again.
    QVERIFY(m_dir.isValid());
    m_backends.start();
}

// Runs after each data row, also after a failed one. By then the test's own QSqlDatabase and
// QSqlQuery objects have gone out of scope, so nothing local still holds a connection.
void tst_SQLRecordWidget::cleanup()
{
    SqlBackends::closeAll();
}

// A caption is the translated name or else the field name, with trailing underscores cut, the
// first letter in upper case and a colon added: group__ becomes "Group:".
void tst_SQLRecordWidget::labels_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("plain name") << "name"
                                << "Name:"
                                << "";
    QTest::newRow("trailing underscores") << "group__"
                                          << "Group:"
                                          << "";
    // Only the underscores at the end go: x_y_ loses its last one and keeps the one between x and
    // y.
    QTest::newRow("inner underscore kept") << "x_y_"
                                           << "X_y:"
                                           << "";
    // The captions file names vendor twice. The later entry wins, and the # line directly above it
    // becomes the tooltip.
    QTest::newRow("translated") << "vendor"
                                << "Maker:"
                                << "Who makes it";
    // The file has "blank =" with nothing after it. An empty caption counts as none, so the label
    // falls back to the field name instead of showing a lone colon.
    QTest::newRow("empty caption") << "blank"
                                   << "Blank:"
                                   << "";
}

void tst_SQLRecordWidget::labels()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);
    const QString file = m_dir.filePath(QStringLiteral("captions.conf"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("vendor = maker\n# Who makes it\nvendor = Maker\nblank =\n");
    // Closing flushes the text to disk; addTranslation() opens the file by its path and could
    // otherwise read it empty.
    f.close();

    SQLRecordWidget w;
    w.addTranslation(file);
    // A file that doesn't exist must be harmless and must not drop the captions loaded just
    // before; the vendor row would fail if it did.
    w.addTranslation(m_dir.filePath(QStringLiteral("missing.conf")));
    w.createWidgets(record({{field, QVariant::String}}));
    QCOMPARE(labelTexts(w), QStringList{label});
    // The label comes before its editor in widgets. The comparison above has already shown that
    // the list isn't empty, which first() requires.
    QCOMPARE(qobject_cast<QLabel *>(w.widgets.first())->toolTip(), tooltip);
}

// An empty letter leaves the choice of editor to the driver's type; a letter overrides it. The
// text mark follows the driver's type and not the editor: letter n on a String field gives a spin
// box that is still marked, letter x on an Int field a line edit that isn't.
void tst_SQLRecordWidget::editorKinds_data()
{
    QTest::addColumn<int>("driverType");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("editorClass");  // empty: no row
    QTest::addColumn<bool>("stringMark");

    QTest::newRow("int") << int(QVariant::Int) << ""
                         << "QDoubleSpinBox" << false;
    QTest::newRow("long long") << int(QVariant::LongLong) << ""
                               << "QDoubleSpinBox" << false;
    QTest::newRow("double") << int(QVariant::Double) << ""
                            << "QDoubleSpinBox" << false;
    QTest::newRow("bool") << int(QVariant::Bool) << ""
                          << "QCheckBox" << false;
    QTest::newRow("text") << int(QVariant::String) << ""
                          << "QLineEdit" << true;
    // Dates, times and binary data get no editor and no label even without a letter; the field is
    // put among the hidden ones.
    QTest::newRow("date") << int(QVariant::Date) << ""
                          << "" << false;
    QTest::newRow("time") << int(QVariant::Time) << ""
                          << "" << false;
    QTest::newRow("datetime") << int(QVariant::DateTime) << ""
                              << "" << false;
    QTest::newRow("binary") << int(QVariant::ByteArray) << ""
                            << "" << false;
    QTest::newRow("l: string list") << int(QVariant::String) << "l"
                                    << "StringListEdit" << true;
    QTest::newRow("b: check box") << int(QVariant::Int) << "b"
                                  << "QCheckBox" << false;
    QTest::newRow("n: number") << int(QVariant::String) << "n"
                               << "QDoubleSpinBox" << true;
    QTest::newRow("f: number") << int(QVariant::Int) << "f"
                               << "QDoubleSpinBox" << false;
    QTest::newRow("c: colour") << int(QVariant::Int) << "c"
                               << "ColorButton" << false;
    // The letters r, a, p and v hide a field that would get a line edit by its type, String.
    QTest::newRow("r: hidden") << int(QVariant::String) << "r"
                               << "" << false;
    QTest::newRow("a: hidden") << int(QVariant::String) << "a"
                               << "" << false;
    QTest::newRow("p: hidden") << int(QVariant::String) << "p"
                               << "" << false;
    QTest::newRow("v: hidden") << int(QVariant::String) << "v"
                               << "" << false;
    // A letter with no meaning of its own gives a line edit, even on a number field.
    // numberTextsOutsideQuotes() uses this to type free text into an Int field.
    QTest::newRow("other letter: line edit") << int(QVariant::Int) << "x"
                                             << "QLineEdit" << false;
    // Letters are case-sensitive: b would give a check box here, B falls under the unknown
    // letters.
    QTest::newRow("capital letter is another") << int(QVariant::Int) << "B"
                                               << "QLineEdit" << false;
}

void tst_SQLRecordWidget::editorKinds()
{
    QFETCH(int, driverType);
    QFETCH(QString, letter);
    QFETCH(QString, editorClass);
    QFETCH(bool, stringMark);
    SQLRecordWidget w;
    // Without a letter the field gets no entry at all, so these rows test the missing entry and
    // not an empty one.
    if (!letter.isEmpty())
        w.fieldTypes.insert(QStringLiteral("f"), letter);
    // The spy has to exist before setRecord(), because the signal comes while that call builds the
    // form. It is expected once even when no editor results.
    QSignalSpy created(&w, &SQLRecordWidget::widgetsCreated);
    w.setRecord(record({{QStringLiteral("f"), QVariant::Type(driverType)}}));
    QCOMPARE(created.count(), 1);
    if (editorClass.isEmpty()) {
        QVERIFY(w.widgets.isEmpty());
        // The form adds the field to hiddenFields by itself; the test never put it there.
        QVERIFY(w.hiddenFields.contains(QStringLiteral("f")));
        QVERIFY(w.isEmpty());
        return;
    }
    // One visible field makes two widgets, the label at 0 and the editor at 1.
    QCOMPARE(w.widgets.size(), 2);
    QWidget *e = w.widgets.at(1);
    // Comparing the class name demands exactly this class, where qobject_cast would accept a
    // subclass too.
    QCOMPARE(QString::fromLatin1(e->metaObject()->className()), editorClass);
    QCOMPARE(e->objectName(), QStringLiteral("f"));
    // An editor without the property passes as unmarked, since an invalid QVariant converts to
    // false.
    QCOMPARE(e->property("_string").toBool(), stringMark);
    QVERIFY(!w.isEmpty());
}

void tst_SQLRecordWidget::setRecordRebuildsOnlyWhenNeeded()
{
    SQLRecordWidget w;
    // Letter p hides "where", so the record has three fields but the form only two rows.
    w.fieldTypes.insert(QStringLiteral("where"), QStringLiteral("p"));
    QSqlRecord r = record({{QStringLiteral("where"), QVariant::String},
                           {QStringLiteral("a"), QVariant::String},
                           {QStringLiteral("b"), QVariant::String}});
    // Index 1 is field a; index 0 is the hidden "where".
    r.setValue(1, QStringLiteral("first"));
    QSignalSpy created(&w, &SQLRecordWidget::widgetsCreated);
    w.setRecord(r);
    QCOMPARE(labelTexts(w), (QStringList{"A:", "B:"}));
    QCOMPARE(editor<QLineEdit>(w, QStringLiteral("a"))->text(), QStringLiteral("first"));
    // Kept to show below that the same editor object survives a second setRecord() and only its
    // text changes.
    QLineEdit *a = editor<QLineEdit>(w, QStringLiteral("a"));

    // The hidden field counts as hidden: the same record keeps the form.
    r.setValue(1, QStringLiteral("second"));
    w.setRecord(r);
    QCOMPARE(created.count(), 1);
    QCOMPARE(editor<QLineEdit>(w, QStringLiteral("a")), a);
    QCOMPARE(a->text(), QStringLiteral("second"));

    // Another field count rebuilds; so does asking for it.
    r.append(QSqlField(QStringLiteral("c"), QVariant::String));
    w.setRecord(r);
    QCOMPARE(created.count(), 2);
    QCOMPARE(labelTexts(w), (QStringList{"A:", "B:", "C:"}));
    w.setRecord(r, true);
    QCOMPARE(created.count(), 3);

    // Every field hidden: an empty form.
    w.hiddenFields << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral("c");
    w.createWidgets(r);
    QVERIFY(w.isEmpty());
    QVERIFY(SQLRecordWidget().isEmpty());
}

void tst_SQLRecordWidget::relations()
{
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLRecordWidget w;
    w.connectionName = db.connectionName();
    // The parts are the form's field, the related table, its key column and the column whose text
    // is shown.
    w.relations << SQLRecordWidget::RelationSrc{QStringLiteral("group_id"), QStringLiteral("groups"),
                                                QStringLiteral("id"), QStringLiteral("name")};
    // Reads the related rows over connectionName, so that and relations must be set first. The
    // form built later takes its choices from relationValues.
    w.updateRelations();
    QCOMPARE(w.relationValues.value(QStringLiteral("group_id")).size(), 3);

    QSqlRecord r = db.record(QStringLiteral("vendors"));
    r.setValue(QStringLiteral("group_id"), 2);
    w.setRecord(r, true);
    auto *box = editor<QComboBox>(w, QStringLiteral("group_id"));
    QVERIFY(box);
    // The mark is missing because group_id is a number column, so its key is not treated as text.
    // The box shows the name and keeps the key as the item's data.
    QVERIFY(!box->property("_string").toBool());
    QCOMPARE(box->currentText(), QStringLiteral("Sensors"));
    QCOMPARE(box->currentData().toInt(), 2);

    // NULL selects nothing; an unknown key keeps the first item when the
    // form is built, and changes nothing when a value is shown.
    r.setNull(QStringLiteral("group_id"));
    w.setRecord(r);
    QCOMPARE(box->currentIndex(), -1);
    r.setValue(QStringLiteral("group_id"), 99);
    w.setRecord(r, true);
    // The forced call builds the form anew, so the old pointer must not be used any more. A
    // freshly filled box stands on item 0, and the unknown key 99 leaves it there.
    box = editor<QComboBox>(w, QStringLiteral("group_id"));
    QCOMPARE(box->currentIndex(), 0);

    // Reloading keeps the chosen key when it is still offered.
    box->setCurrentIndex(2);
    QVERIFY(SqlBackends::run(db, {QStringLiteral("INSERT INTO groups VALUES (0, 'Valves')")}, &why));
    w.updateRelations();
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->currentText(), QStringLiteral("Meters"));
    QVERIFY(SqlBackends::run(db, {QStringLiteral("DELETE FROM groups WHERE id=3")}, &why));
    w.updateRelations();
    // With its key gone from the table, the box selects nothing rather than moving on to a
    // neighbouring row, which would silently change the value.
    QCOMPARE(box->currentIndex(), -1);

    // Read-only: the related row's text, empty for NULL.
    w.readOnly = true;
    r.setValue(QStringLiteral("group_id"), 1);
    // Read-only changes the editor kind from a combo box to a line edit, so the form must be built
    // again; updating the existing one is not enough.
    w.setRecord(r, true);
    auto *line = editor<QLineEdit>(w, QStringLiteral("group_id"));
    QVERIFY(line);
    QVERIFY(line->isReadOnly());
    QCOMPARE(line->text(), QStringLiteral("Lights"));
    r.setNull(QStringLiteral("group_id"));
    // Not forced, and the field count is the same, so the form stays and the pointer in line
    // remains valid.
    w.setRecord(r);
    QCOMPARE(line->text(), QString());
    QVERIFY(editor<QLineEdit>(w, QStringLiteral("name"))->isReadOnly());
}

void tst_SQLRecordWidget::lockedAndCleared()
{
    SQLRecordWidget w;
    w.fieldTypes.insert(QStringLiteral("tags"), QStringLiteral("l"));
    w.fieldTypes.insert(QStringLiteral("colour"), QStringLiteral("c"));
    QSqlRecord r = record({{QStringLiteral("name"), QVariant::String},
                           {QStringLiteral("on"), QVariant::Bool},
                           {QStringLiteral("level"), QVariant::Double},
                           {QStringLiteral("tags"), QVariant::String},
                           {QStringLiteral("colour"), QVariant::UInt}});
    // Empty entries between separators count: "a;;b" gives three items, the middle one empty.
    r.setValue(QStringLiteral("tags"), QStringLiteral("a;;b"));
    // The number is a QRgb with alpha in the top byte: 0x80 alpha and full red. It doesn't fit a
    // signed int, hence the UInt field, and the alpha must survive the way into the button.
    r.setValue(QStringLiteral("colour"), 0x80ff0000u);
    w.setRecord(r);
    QCOMPARE(editor<StringListEdit>(w, QStringLiteral("tags"))->value(), (QStringList{"a", "", "b"}));
    QCOMPARE(editor<ColorButton>(w, QStringLiteral("colour"))->color().rgba(), 0x80ff0000u);

    // Fixing a value writes it into the existing editor and locks that editor. The lock depends on
    // the kind: line edits and spin boxes become read-only, while a check box, which has no such
    // state in Qt, is disabled.
    w.setFixedValue(QStringLiteral("name"), QStringLiteral("fixed"));
    w.setFixedValue(QStringLiteral("on"), true);
    w.setFixedValue(QStringLiteral("level"), 2.5);
    // No field has this name; the call must pass without effect.
    w.setFixedValue(QStringLiteral("nobody"), 1);
    QCOMPARE(editor<QLineEdit>(w, QStringLiteral("name"))->text(), QStringLiteral("fixed"));
    QVERIFY(editor<QLineEdit>(w, QStringLiteral("name"))->isReadOnly());
    QVERIFY(editor<QCheckBox>(w, QStringLiteral("on"))->isChecked());
    QVERIFY(!editor<QCheckBox>(w, QStringLiteral("on"))->isEnabled());
    QVERIFY(editor<QDoubleSpinBox>(w, QStringLiteral("level"))->isReadOnly());

    // Clearing also empties the locked editors: the name goes from "fixed" to an empty text. Each
    // kind has its own empty value, and for a colour that is black.
    w.clearValues();
    QCOMPARE(editor<QLineEdit>(w, QStringLiteral("name"))->text(), QString());
    QVERIFY(!editor<QCheckBox>(w, QStringLiteral("on"))->isChecked());
    QCOMPARE(editor<QDoubleSpinBox>(w, QStringLiteral("level"))->value(), 0.0);
    QVERIFY(editor<StringListEdit>(w, QStringLiteral("tags"))->value().isEmpty());
    QCOMPARE(editor<ColorButton>(w, QStringLiteral("colour"))->color(), QColor(Qt::black));

    w.readOnly = true;
    // Carries the readOnly flag over to the editors that exist, without a new record.
    w.updateWidgets();
    QVERIFY(!editor<ColorButton>(w, QStringLiteral("colour"))->isEnabled());
    QVERIFY(!editor<StringListEdit>(w, QStringLiteral("tags"))->isEnabled());
    w.readOnly = false;
    w.updateWidgets();
    QVERIFY(editor<StringListEdit>(w, QStringLiteral("tags"))->isEnabled());
    // Switching read-only off unlocks every editor, including the name that setFixedValue() had
    // locked. A caller that wants to keep the lock has to fix the value again.
    QVERIFY(!editor<QLineEdit>(w, QStringLiteral("name"))->isReadOnly());
}

void tst_SQLRecordWidget::valueTexts()
{
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLRecordWidget w;
    w.connectionName = db.connectionName();
    w.relations << SQLRecordWidget::RelationSrc{QStringLiteral("group_id"), QStringLiteral("groups"),
                                                QStringLiteral("id"), QStringLiteral("name")};
    w.updateRelations();
    w.fieldTypes.insert(QStringLiteral("tags"), QStringLiteral("l"));
    // name and group_id get no value and stay NULL, one as plain text and one as a relation,
    // because the insert treats the two differently.
    QSqlRecord r = record({{QStringLiteral("name"), QVariant::String},
                           {QStringLiteral("flag"), QVariant::Bool},
                           {QStringLiteral("note"), QVariant::String},
                           {QStringLiteral("count"), QVariant::Int},
                           {QStringLiteral("tags"), QVariant::String},
                           {QStringLiteral("group_id"), QVariant::Int}});
    r.setValue(QStringLiteral("flag"), true);
    r.setValue(QStringLiteral("note"), QStringLiteral("it's"));
    // More digits than the form's spin box shows in general format.
    r.setValue(QStringLiteral("count"), 1234567);
    r.setValue(QStringLiteral("tags"), QStringLiteral("a;b'"));
    w.setRecord(r);
    // Fields come in record order. Text is quoted with inner quotes doubled, so b' ends as b'''
    // with the closing quote. The count must come out in full; six significant digits would turn
    // it into 1.23457e+06.
    QCOMPARE(w.getUpdateQuery(),
             QStringLiteral("name=null,flag=1,note='it''s',count=1234567,tags='a;b''',group_id=null"));
    // The insert leaves out the NULL text field, so the table's default can apply, but keeps the
    // relation and writes null for it.
    QCOMPARE(w.getValuesQuery(),
             QStringLiteral("(flag,note,count,tags,group_id) VALUES (1,'it''s',1234567,'a;b''',null)"));
    const SQLRecordWidget::BoundValues bound = w.getInsertValues();
    QCOMPARE(bound.columns, (QStringList{"flag", "note", "count", "tags", "group_id"}));
    // Bound values are raw: the quote is not doubled, as the driver does the quoting. Index 1 is
    // note, because name is left out here as well.
    QCOMPARE(bound.values.at(1).toString(), QStringLiteral("it's"));
    QVERIFY(bound.values.at(4).isNull());

    // No editor at all.
    SQLRecordWidget none;
    // An empty form still gives brackets for an insert but an empty text for an update, so "UPDATE
    // t SET " plus that text would be no statement; callers can ask isEmpty() first.
    QCOMPARE(none.getValuesQuery(), QStringLiteral("() VALUES ()"));
    QCOMPARE(none.getUpdateQuery(), QString());
}

// Only a plain decimal number is written without quotes. Everything else typed into such a field
// becomes a quoted literal, so it can't be read as SQL.
void tst_SQLRecordWidget::numberTextsOutsideQuotes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("integer") << "42"
                             << "42";
    QTest::newRow("signed decimal") << "-12.5"
                                    << "-12.5";
    QTest::newRow("exponent") << "1e5"
                              << "1e5";
    QTest::newRow("leading point") << ".5"
                                   << ".5";
    QTest::newRow("inf") << "inf"
                         << "'inf'";
    QTest::newRow("nan") << "nan"
                         << "'nan'";
    QTest::newRow("hex") << "0x10"
                         << "'0x10'";
    QTest::newRow("blank inside") << "1 2"
                                  << "'1 2'";
    QTest::newRow("expression") << "1+1"
                                << "'1+1'";
    QTest::newRow("sub-select") << "(SELECT 1)"
                                << "'(SELECT 1)'";
}

void tst_SQLRecordWidget::numberTextsOutsideQuotes()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // A line edit without the text mark: a letter on a number field.
    SQLRecordWidget w;
    // The letter gives a line edit while the Int type leaves the text mark off, the one
    // combination where the form has to decide by the text itself.
    w.fieldTypes.insert(QStringLiteral("v"), QStringLiteral("x"));
    w.setRecord(record({{QStringLiteral("v"), QVariant::Int}}));
    editor<QLineEdit>(w, QStringLiteral("v"))->setText(typed);
    QCOMPARE(w.getUpdateQuery(), QStringLiteral("v=") + written);
}

void tst_SQLRecordWidget::typedValuesStayValues_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLRecordWidget::typedValuesStayValues()
{
    // Opens the backend named in the current row and defines db for the rest of the test.
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(SqlBackends::run(db,
                              {QStringLiteral("CREATE TABLE people (id INTEGER PRIMARY KEY, a VARCHAR(100), "
                                              "b VARCHAR(100), x INTEGER DEFAULT 7)"),
                               QStringLiteral("INSERT INTO people (id, a, b) VALUES (1, 'old a', 'old b')")},
                              &why),
             qPrintable(why));
    QSqlQuery q(db);
    // x is left out of the query and so has no editor. With its default of 7 it shows whether
    // typed text got out of its literal and changed another column.
    QVERIFY(q.exec(QStringLiteral("SELECT id, a, b FROM people WHERE id=1")));
    QVERIFY(q.next());
    SQLRecordWidget w;
    w.connectionName = db.connectionName();
    w.setRecord(q.record());
    // The test is about quoted text, so the driver must have reported the column as text.
    QVERIFY(editor<QLineEdit>(w, QStringLiteral("a"))->property("_string").toBool());

    // On MySQL a backslash ends no literal only when it is escaped itself;
    // the next field then tries to reach into the statement.
    const QString a = QStringLiteral("\\");
    // With the backslash left single, MySQL would read a='\',b=' as one literal holding ',b= and
    // go on with x=(SELECT 1); the dashes would then cut off the WHERE. On SQLite a backslash is
    // an ordinary character and must not be doubled, so the values are read back on both.
    const QString b = QStringLiteral(",x=(SELECT 1) -- ");
    editor<QLineEdit>(w, QStringLiteral("a"))->setText(a);
    editor<QLineEdit>(w, QStringLiteral("b"))->setText(b);
    QVERIFY2(
        q.exec(QStringLiteral("UPDATE people SET ") + w.getUpdateQuery() + QStringLiteral(" WHERE id=1")),
        qPrintable(q.lastError().text()));
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT a FROM people WHERE id=1")), QStringList{a});
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT b FROM people WHERE id=1")), QStringList{b});
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT x FROM people")), QStringList{"7"});

    // Key 1 is taken, so the new row needs another one. The texts typed above are still in the
    // editors and go into the insert.
    editor<QDoubleSpinBox>(w, QStringLiteral("id"))->setValue(2);
    QVERIFY2(q.exec(QStringLiteral("INSERT INTO people ") + w.getValuesQuery()),
             qPrintable(q.lastError().text()));
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT a FROM people WHERE id=2")), QStringList{a});
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT b FROM people WHERE id=2")), QStringList{b});
    // The new row has 7 as well: x is not among the inserted columns and takes its default.
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT x FROM people ORDER BY id")),
             (QStringList{"7", "7"}));

    // The same through bound values.
    editor<QLineEdit>(w, QStringLiteral("a"))->setText(QStringLiteral("'\\'"));
    const SQLRecordWidget::BoundValues bound = w.getUpdateValues();
    QStringList assignments;
    for (const QString &c : bound.columns)
        assignments << c + QStringLiteral("=?");
    // id becomes 2 in the assignments: take the key out of the way first.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM people WHERE id=2")));
    QVERIFY(
        q.prepare(QStringLiteral("UPDATE people SET %1 WHERE id=1").arg(assignments.join(QLatin1Char(',')))));
    // The placeholders are positional, so values must be in the same order as columns.
    for (const QVariant &v : bound.values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // The id editor still holds 2, so the update moved row 1 to that key.
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT a FROM people WHERE id=2")),
             QStringList{QStringLiteral("'\\'")});
}

// Supplies main(). The class is declared in this source file, so its moc output has to be included
// here, after the declaration.
TQL_NETNS_TEST_MAIN(tst_SQLRecordWidget)

#include "tst_sqlrecordwidget.moc"
