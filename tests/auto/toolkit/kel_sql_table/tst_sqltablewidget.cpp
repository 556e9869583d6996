// The SQL table widget on SQLite and on a real MariaDB server: binding and
// its retry, relations, filters, header sorting, deletion, adding and cell
// editing, with values that would break a statement built as text.

#include "sqlbackends.h"

#include <common/messagecapture.h>
#include <common/netnsrig.h>
#include <common/testwait.h>
#include <kel_sql_table/sqlfilteredit.h>
#include <kel_sql_table/sqlnewedit.h>
#include <kel_sql_table/sqltablewidget.h>
#include <kel_sql_table/sqluniedit.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

namespace {

QString emptyText(const SQLTableWidget &w)
{
    return w.findChild<QLabel *>(QStringLiteral("labelEmpty"))->text();
}

bool tableShown(const SQLTableWidget &w)
{
    return w.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex() == 1;
}

// The texts of one view column, top to bottom, all rows fetched.
QStringList viewColumn(SQLTableWidget &w, int column)
{
    QAbstractItemModel *m = w.tableView()->model();
    while (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

// The view column whose header reads text; -1 when none.
int viewColumnNamed(SQLTableWidget &w, const QString &text)
{
    QAbstractItemModel *m = w.tableView()->model();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == text)
            return c;
    return -1;
}

QList<SQLFilterEdit *> filterEdits(const SQLTableWidget &w)
{
    return w.findChildren<SQLFilterEdit *>();
}

QList<SQLNewEdit *> newEdits(const SQLTableWidget &w)
{
    return w.findChildren<SQLNewEdit *>();
}

QLineEdit *lineOf(SQLUniEdit *edit)
{
    return qobject_cast<QLineEdit *>(edit->editor());
}

QAction *removeAction(const SQLTableWidget &w)
{
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == QLatin1String("Remove selected"))
            return a;
    return nullptr;
}

// A left click in the header at x, in the middle of its height.
void clickHeader(SQLTableWidget &w, int x)
{
    QHeaderView *header = w.tableView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

int middleOf(SQLTableWidget &w, int section)
{
    QHeaderView *header = w.tableView()->horizontalHeader();
    return header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
}

}  // namespace

class tst_SQLTableWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void missingTableIsBoundOnceItAppears_data();
    void missingTableIsBoundOnceItAppears();
    void closedConnectionLogsAndRetries_data();
    void closedConnectionLogsAndRetries();
    void relationShowsGroupNames_data();
    void relationShowsGroupNames();
    void filters_data();
    void filters();
    void filterAppliesWhileNotOnScreen();
    void scrollingToTheEndFetchesEveryRowOnce();
    void headerClickSortsOnce_data();
    void headerClickSortsOnce();
    void hiddenColumns_data();
    void hiddenColumns();
    void deleteCellsOfOneRow_data();
    void deleteCellsOfOneRow();
    void textPrimaryKeyDeletesAndEditsTheRightRow_data();
    void textPrimaryKeyDeletesAndEditsTheRightRow();
    void valuesAreStoredUnchanged_data();
    void valuesAreStoredUnchanged();
    void addWithoutChosenColumnsSendsNothing();
    void readOnlyAndCustomQuery();
    void keysMenusAndEditorWidths();

private:
    SqlBackends m_backends;
};

void tst_SQLTableWidget::initTestCase()
{
    m_backends.start();
    // Long enough that the second of two clicks in a row falls inside it
    // on a loaded machine too, short enough that waiting it out is cheap.
    QApplication::setDoubleClickInterval(1500);
}

void tst_SQLTableWidget::cleanup()
{
    SqlBackends::closeAll();
}

void tst_SQLTableWidget::missingTableIsBoundOnceItAppears_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLTableWidget::missingTableIsBoundOnceItAppears()
{
    SQL_OPEN_BACKEND(m_backends, db);
    MessageCapture log;
    {
        SQLTableWidget w;
        w.setConnectionName(db.connectionName());
        w.setTableName(QStringLiteral("foo"));
        QCOMPARE(emptyText(w), QStringLiteral("Table \"foo\" doesn`t exists!"));
        QVERIFY(!tableShown(w));

        QString why;
        QVERIFY2(
            SqlBackends::run(db,
                             {QStringLiteral("CREATE TABLE foo (id INTEGER PRIMARY KEY, label VARCHAR(20))"),
                              QStringLiteral("INSERT INTO foo VALUES (7, 'seven')")},
                             &why),
            qPrintable(why));
        // The retry ticks once a second.
        QVERIFY(waitUntil([&] { return tableShown(w); }, 10000));
        QCOMPARE(viewColumn(w, 1), QStringList{QStringLiteral("seven")});
    }
    // A missing table is no fault of the connection: nothing is logged.
    QVERIFY(log.matching(QStringLiteral("[setTableName]")).isEmpty());
}

void tst_SQLTableWidget::closedConnectionLogsAndRetries_data()
{
    QTest::addColumn<bool>("debugEnabled");
    QTest::newRow("debug on") << true;
    QTest::newRow("debug off") << false;
}

void tst_SQLTableWidget::closedConnectionLogsAndRetries()
{
    QFETCH(bool, debugEnabled);
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    db.close();

    MessageCapture log;
    SQLTableWidget w;
    w.setDebugEnabled(debugEnabled);
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    QVERIFY(!tableShown(w));
    const QString line = QStringLiteral("[setTableName] Database in not opened!");
    if (debugEnabled) {
        // Once at the binding and once per retry: the widget never opens
        // the connection itself.
        QVERIFY(waitUntil([&] { return log.matching(line).size() >= 2; }, 10000));
        QVERIFY(!db.isOpen());
    } else {
        QElapsedTimer t;
        t.start();
        QVERIFY(waitUntil([&] { return t.elapsed() > 1200; }, 5000));
        QVERIFY(log.matching(line).isEmpty());
    }
    // The owner opens it; the next retry binds.
    QVERIFY(db.open());
    QVERIFY(waitUntil([&] { return tableShown(w); }, 10000));
    QCOMPARE(viewColumn(w, 1).size(), 5);
}

void tst_SQLTableWidget::relationShowsGroupNames_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLTableWidget::relationShowsGroupNames()
{
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    QVERIFY(tableShown(w));
    QCOMPARE(viewColumn(w, 2), (QStringList{"1", "2", "3", "2", "99"}));

    QVERIFY(w.addRelation(QStringLiteral("group_id"), QStringLiteral("groups"), QStringLiteral("id"),
                          QStringLiteral("name")));
    QVERIFY(!w.addRelation(QStringLiteral("no_such"), QStringLiteral("groups"), QStringLiteral("id"),
                           QStringLiteral("name")));
    // The vendor of no group has no row to join.
    QCOMPARE(viewColumn(w, 1), (QStringList{"Alpha Lights", "Beta Sense", "Gamma Meters", "Alpha Sense"}));
    QCOMPARE(viewColumn(w, 2), (QStringList{"Lights", "Sensors", "Meters", "Sensors"}));
    // Both editor lines offer the groups by name.
    auto *filterBox = qobject_cast<QComboBox *>(filterEdits(w).at(2)->edit->editor());
    QVERIFY(filterBox);
    QCOMPARE(filterBox->count(), 3);
    QCOMPARE(filterBox->itemText(1), QStringLiteral("Sensors"));
    auto *newBox = qobject_cast<QComboBox *>(newEdits(w).at(2)->edit->editor());
    QVERIFY(newBox);
    QCOMPARE(newBox->itemData(2).toString(), QStringLiteral("3"));

    // A relation filter compares the shown text; the relation lives on
    // through a new binding.
    filterBox->setCurrentIndex(1);
    QCOMPARE(viewColumn(w, 1), (QStringList{"Beta Sense", "Alpha Sense"}));
    w.setTableName(QStringLiteral("vendors"));
    QCOMPARE(viewColumn(w, 2), (QStringList{"Lights", "Sensors", "Meters", "Sensors"}));

    // Adding through the relation stores the chosen group's key.
    QList<SQLNewEdit *> adds = newEdits(w);
    adds.at(0)->checkBox->setChecked(true);
    qobject_cast<QSpinBox *>(adds.at(0)->edit->editor())->setValue(6);
    lineOf(adds.at(1)->edit)->setText(QStringLiteral("Delta Meters"));
    qobject_cast<QComboBox *>(adds.at(2)->edit->editor())->setCurrentIndex(2);
    w.findChild<QToolButton *>(QStringLiteral("buttonAdd"))->click();
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT group_id FROM vendors WHERE id=6")),
             QStringList{QStringLiteral("3")});
}

void tst_SQLTableWidget::filters_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<int>("groupFilter");  // 0: none
    QTest::addColumn<bool>("useOr");
    QTest::addColumn<QStringList>("names");

    for (const char *backend : {"sqlite", "mariadb"}) {
        const QString b = QString::fromLatin1(backend);
        QTest::addRow("%s: substring", backend)
            << b << "Sens" << 0 << false << QStringList{"Beta Sense", "Alpha Sense"};
        QTest::addRow("%s: substring in the middle", backend)
            << b << "lph" << 0 << false << QStringList{"Alpha Lights", "Alpha Sense"};
        QTest::addRow("%s: AND", backend) << b << "Alpha" << 2 << false << QStringList{"Alpha Sense"};
        QTest::addRow("%s: OR", backend)
            << b << "Alpha" << 2 << true << QStringList{"Alpha Lights", "Beta Sense", "Alpha Sense"};
        QTest::addRow("%s: quote in the value", backend) << b << "'" << 0 << false << QStringList{};
    }
}

void tst_SQLTableWidget::filters()
{
    QFETCH(QString, nameFilter);
    QFETCH(int, groupFilter);
    QFETCH(bool, useOr);
    QFETCH(QStringList, names);
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    const QList<SQLFilterEdit *> filters = filterEdits(w);
    QCOMPARE(filters.size(), 3);

    // Typing switches the blank operator on: "≈" for text, "=" for numbers.
    lineOf(filters.at(1)->edit)->setText(nameFilter);
    QCOMPARE(filters.at(1)->operatorBox->currentIndex(), int(SQLFilterEdit::Like));
    if (groupFilter) {
        qobject_cast<QSpinBox *>(filters.at(2)->edit->editor())->setValue(groupFilter);
        QCOMPARE(filters.at(2)->operatorBox->currentIndex(), int(SQLFilterEdit::Equal));
    }
    if (useOr)
        w.findChild<QAction *>(QStringLiteral("actionFilter_OR"))->trigger();
    QCOMPARE(viewColumn(w, 1), names);
    // The values are bound: the statement holds placeholders only.
    QVERIFY(!w.currentQuery().contains(nameFilter));
    QCOMPARE(w.filterValues().first().toString(), QLatin1Char('%') + nameFilter + QLatin1Char('%'));

    // Clearing takes every filter off at once.
    w.findChild<QAction *>(QStringLiteral("actionFiltersClear"))->trigger();
    QCOMPARE(viewColumn(w, 1).size(), 5);
    QCOMPARE(filters.at(1)->operatorBox->currentIndex(), int(SQLFilterEdit::None));
}

void tst_SQLTableWidget::filterAppliesWhileNotOnScreen()
{
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    // Never shown, as on a tab that is not the current one.
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    QVERIFY(!w.isVisible());
    lineOf(filterEdits(w).at(1)->edit)->setText(QStringLiteral("Gamma"));
    QCOMPARE(viewColumn(w, 1), QStringList{QStringLiteral("Gamma Meters")});
    // A filter line hidden on purpose filters nothing.
    w.setLineFilterVisible(false);
    QVERIFY(!w.lineFilterVisible());
    w.updateTable(false);
    QCOMPARE(viewColumn(w, 1).size(), 5);
}

void tst_SQLTableWidget::scrollingToTheEndFetchesEveryRowOnce()
{
    // The view asks for more rows as it reaches the last it has, and the
    // model takes them in steps that grow with the table: every row comes
    // once, in order, however large the steps.
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    constexpr int Rows = 10000;
    QString why;
    QVERIFY2(SqlBackends::run(db,
                              {QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, name VARCHAR(20))"),
                               QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                                              "WHERE x < %1) INSERT INTO big SELECT x, 'row ' || x FROM n")
                                   .arg(Rows)},
                              &why),
             qPrintable(why));
    SQLTableWidget w;
    w.resize(600, 400);
    w.show();
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("big"));
    QTableView *view = w.tableView();
    QAbstractItemModel *m = view->model();
    QVERIFY(m->rowCount() > 0 && m->rowCount() < Rows);
    QVERIFY(QTest::qWaitFor(
        [&] {
            view->scrollToBottom();
            QCoreApplication::processEvents();
            return !m->canFetchMore(QModelIndex());
        },
        120000));
    QCOMPARE(m->rowCount(), Rows);
    for (int r = 0; r < Rows; ++r) {
        if (m->index(r, 0).data().toInt() != r + 1)
            QFAIL(qPrintable(QStringLiteral("row %1 holds id %2").arg(r).arg(m->index(r, 0).data().toInt())));
    }
    QCOMPARE(m->index(Rows - 1, 1).data().toString(), QStringLiteral("row %1").arg(Rows));
}

void tst_SQLTableWidget::headerClickSortsOnce_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLTableWidget::headerClickSortsOnce()
{
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.resize(800, 400);
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QHeaderView *header = w.tableView()->horizontalHeader();
    const QStringList byId{"Alpha Lights", "Beta Sense", "Gamma Meters", "Alpha Sense", "Orphan"};
    QCOMPARE(viewColumn(w, 1), byId);

    auto pastDoubleClick = [] {
        QElapsedTimer t;
        t.start();
        return waitUntil([&] { return t.elapsed() > QApplication::doubleClickInterval() + 20; }, 5000);
    };

    // One click sorts by that column; a second one inside the double-click
    // interval is the rest of a double click and changes nothing.
    clickHeader(w, middleOf(w, 1));
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    const QStringList byName{"Alpha Lights", "Alpha Sense", "Beta Sense", "Gamma Meters", "Orphan"};
    QCOMPARE(viewColumn(w, 1), byName);
    clickHeader(w, middleOf(w, 1));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(viewColumn(w, 1), byName);

    // Later, the same section turns the order round.
    QVERIFY(pastDoubleClick());
    clickHeader(w, middleOf(w, 1));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList reversed = byName;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(viewColumn(w, 1), reversed);

    // Close to a section border is a resize, not a sort.
    QVERIFY(pastDoubleClick());
    const int border = header->sectionViewportPosition(2);
    clickHeader(w, border + 1);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

void tst_SQLTableWidget::hiddenColumns_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLTableWidget::hiddenColumns()
{
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    QVERIFY(w.addRelation(QStringLiteral("group_id"), QStringLiteral("groups"), QStringLiteral("id"),
                          QStringLiteral("name")));
    QVERIFY(w.tableNames().contains(QStringLiteral("groups")));

    // The first column stays in the statement, only its view column goes.
    w.setColumnVisible(0, false);
    QVERIFY(w.tableView()->isColumnHidden(0));
    QCOMPARE(w.tableView()->model()->columnCount(), 3);
    w.setColumnVisible(0, true);
    QVERIFY(!w.tableView()->isColumnHidden(0));

    // A hidden relation column takes its table and its filter with it: the
    // orphan is back, and a filter on the hidden column counts no more.
    qobject_cast<QComboBox *>(filterEdits(w).at(2)->edit->editor())->setCurrentIndex(1);
    QCOMPARE(viewColumn(w, 1).size(), 2);
    w.setColumnVisible(2, false);
    QVERIFY(!w.tableNames().contains(QStringLiteral("groups")));
    QVERIFY(w.columnRelations().isEmpty());
    QVERIFY(w.columnFilters().isEmpty());
    QCOMPARE(w.tableView()->model()->columnCount(), 2);
    QCOMPARE(viewColumn(w, 1).size(), 5);

    // Sorting by the view column after a hidden one orders by its own
    // column: hide the name, sort by the group column that takes its place.
    w.findChild<QAction *>(QStringLiteral("actionFiltersClear"))->trigger();
    w.setColumnVisible(2, true);
    w.setColumnVisible(1, false);
    QCOMPARE(w.tableView()->model()->columnCount(), 2);
    w.tableView()->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    QCOMPARE(viewColumn(w, 1), (QStringList{"Sensors", "Sensors", "Meters", "Lights"}));

    // The chosen visibility is kept by name across a new binding.
    w.setTableName(QStringLiteral("vendors"));
    QCOMPARE(viewColumnNamed(w, QStringLiteral("name")), -1);
    QVERIFY(viewColumnNamed(w, QStringLiteral("group_id")) > 0);
}

void tst_SQLTableWidget::deleteCellsOfOneRow_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLTableWidget::deleteCellsOfOneRow()
{
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    QSignalSpy changed(&w, &SQLTableWidget::tableChanged);
    QAbstractItemModel *m = w.tableView()->model();
    QItemSelectionModel *s = w.tableView()->selectionModel();
    s->select(m->index(1, 1), QItemSelectionModel::Select);
    s->select(m->index(1, 2), QItemSelectionModel::Select);
    QAction *remove = removeAction(w);
    QVERIFY(remove);
    remove->trigger();
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT id FROM vendors ORDER BY id")),
             (QStringList{"1", "3", "4", "5"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(viewColumn(w, 0), (QStringList{"1", "3", "4", "5"}));

    // Rows 0 and 2 at once; nothing selected does nothing.
    s->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    s->select(m->index(2, 1), QItemSelectionModel::Select);
    remove->trigger();
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT id FROM vendors ORDER BY id")),
             (QStringList{"3", "5"}));
    w.tableView()->clearSelection();
    remove->trigger();
    QCOMPARE(changed.count(), 2);
}

void tst_SQLTableWidget::textPrimaryKeyDeletesAndEditsTheRightRow_data()
{
    QTest::addColumn<QString>("backend");
    SqlBackends::addBackendRows();
}

void tst_SQLTableWidget::textPrimaryKeyDeletesAndEditsTheRightRow()
{
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    // The key is a text and not the first column; the first column repeats.
    QVERIFY2(SqlBackends::run(
                 db,
                 {QStringLiteral("CREATE TABLE devices (kind INTEGER, serial VARCHAR(20) PRIMARY KEY, "
                                 "place VARCHAR(40))"),
                  QStringLiteral("INSERT INTO devices VALUES (1, 'A-1', 'hall'), (1, 'B-2', 'roof'), "
                                 "(1, 'C-3', 'cellar'), (0, '0', 'zero')")},
                 &why),
             qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("devices"));
    w.tableView()->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    QAbstractItemModel *m = w.tableView()->model();
    QCOMPARE(viewColumn(w, 1), (QStringList{"0", "A-1", "B-2", "C-3"}));

    // Editing one cell changes that row alone.
    QVERIFY(m->setData(m->index(2, 2), QStringLiteral("attic")));
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT place FROM devices ORDER BY serial")),
             (QStringList{"zero", "hall", "attic", "cellar"}));

    // Deleting goes by the text key, not by a number read from it.
    w.tableView()->selectionModel()->select(m->index(3, 2), QItemSelectionModel::Select);
    removeAction(w)->trigger();
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT serial FROM devices ORDER BY serial")),
             (QStringList{"0", "A-1", "B-2"}));
}

void tst_SQLTableWidget::valuesAreStoredUnchanged_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("value");
    for (const char *backend : {"sqlite", "mariadb"}) {
        const QString b = QString::fromLatin1(backend);
        QTest::addRow("%s: quote", backend) << b << "O'Brien's";
        QTest::addRow("%s: statement end", backend) << b << "a; DROP TABLE notes; --";
        QTest::addRow("%s: comment", backend) << b << "-- /* not a comment */";
        QTest::addRow("%s: backslash", backend) << b << "C:\\dir\\\\x\\";
        QTest::addRow("%s: backslash quote", backend) << b << "\\'; --";
        QTest::addRow("%s: non-ASCII", backend) << b << QString::fromUtf8("Grüße, Ωμέγα, 温度 ≈ ≤");
    }
}

void tst_SQLTableWidget::valuesAreStoredUnchanged()
{
    QFETCH(QString, value);
    SQL_OPEN_BACKEND(m_backends, db);
    QString why;
    QVERIFY2(
        SqlBackends::run(db,
                         {QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body VARCHAR(200), "
                                         "extra VARCHAR(200))"),
                          QStringLiteral("INSERT INTO notes VALUES (1, 'one', 'keep')")},
                         &why),
        qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("notes"));

    // Added through the new-record line.
    QList<SQLNewEdit *> adds = newEdits(w);
    adds.at(0)->checkBox->setChecked(true);
    qobject_cast<QSpinBox *>(adds.at(0)->edit->editor())->setValue(2);
    lineOf(adds.at(1)->edit)->setText(value);
    w.findChild<QToolButton *>(QStringLiteral("buttonAdd"))->click();
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT body FROM notes WHERE id=2")),
             QStringList{value});

    // Edited in place.
    QAbstractItemModel *m = w.tableView()->model();
    QVERIFY(m->setData(m->index(0, 1), value));
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT body FROM notes WHERE id=1")),
             QStringList{value});
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT extra FROM notes ORDER BY id")),
             (QStringList{"keep", ""}));

    // Found again by a filter ("≈": a backslash stands for itself on MySQL
    // too).
    lineOf(filterEdits(w).at(1)->edit)->setText(value);
    QCOMPARE(filterEdits(w).at(1)->operatorBox->currentIndex(), int(SQLFilterEdit::Like));
    QCOMPARE(viewColumn(w, 0), (QStringList{"1", "2"}));
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT COUNT(*) FROM notes")), QStringList{"2"});
}

void tst_SQLTableWidget::addWithoutChosenColumnsSendsNothing()
{
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::run(db, {QStringLiteral("CREATE TABLE counts (n INTEGER)")}, &why),
             qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("counts"));
    QSignalSpy changed(&w, &SQLTableWidget::tableChanged);
    QList<SQLNewEdit *> adds = newEdits(w);
    QCOMPARE(adds.size(), 1);
    // Optional: ticked at first, the user's to untick.
    QVERIFY(adds.at(0)->checkBox->isEnabled());
    adds.at(0)->checkBox->setChecked(false);

    MessageCapture log;
    w.findChild<QToolButton *>(QStringLiteral("buttonAdd"))->click();
    QCOMPARE(log.matching(QStringLiteral("on_buttonAdd_clicked")).size(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT COUNT(*) FROM counts")), QStringList{"0"});

    adds.at(0)->checkBox->setChecked(true);
    w.findChild<QToolButton *>(QStringLiteral("buttonAdd"))->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(SqlBackends::column(db, QStringLiteral("SELECT n FROM counts")), QStringList{"0"});
}

void tst_SQLTableWidget::readOnlyAndCustomQuery()
{
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    w.addFixedColumnTranslation(QStringLiteral("name"), QStringLiteral("Vendor"),
                                QStringLiteral("Who makes it"));
    QCOMPARE(w.tableView()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Vendor"));
    QCOMPARE(w.tableView()->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Who makes it"));

    w.setReadOnly(true);
    QVERIFY(!w.findChild<QToolButton *>(QStringLiteral("buttonAdd"))->isEnabled());
    QAbstractItemModel *m = w.tableView()->model();
    QVERIFY(!w.tableView()->itemDelegate()->createEditor(w.tableView()->viewport(), QStyleOptionViewItem(),
                                                         m->index(0, 1)));

    w.setCustomQuery(QStringLiteral("SELECT name, id FROM vendors WHERE id > 3 ORDER BY id"));
    QCOMPARE(viewColumn(w, 0), (QStringList{"Alpha Sense", "Orphan"}));
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Vendor"));
    w.setCustomQuery(QString());
    QCOMPARE(viewColumn(w, 1).size(), 5);

    w.selectId(3);
    QCOMPARE(w.currentRecord().value(QStringLiteral("name")).toString(), QStringLiteral("Gamma Meters"));
}

void tst_SQLTableWidget::keysMenusAndEditorWidths()
{
    QSqlDatabase db = m_backends.open(QStringLiteral("sqlite"));
    QString why;
    QVERIFY2(SqlBackends::createVendors(db, &why), qPrintable(why));
    SQLTableWidget w;
    w.resize(800, 400);
    w.setConnectionName(db.connectionName());
    w.setTableName(QStringLiteral("vendors"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView *view = w.tableView();

    // Home and End go to the first and the last row.
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->currentIndex().row(), 4);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->currentIndex().row(), 0);

    // The header's menu lists every column; unticking one hides it.
    QHeaderView *header = view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::RightButton, {}, QPoint(middleOf(w, 1), header->height() / 2));
    QMenu *menu = nullptr;
    QVERIFY(waitUntil(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        5000));
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(2)->text(), QStringLiteral("group_id"));
    QVERIFY(actions.at(2)->isChecked());
    actions.at(2)->trigger();
    menu->close();
    QCOMPARE(view->model()->columnCount(), 2);
    QCOMPARE(viewColumnNamed(w, QStringLiteral("group_id")), -1);

    // The editors of a column follow its section's width.
    header->resizeSection(1, 173);
    QCOMPARE(newEdits(w).at(1)->width(), 173);
    QCOMPARE(filterEdits(w).at(1)->width(), 173);

    // The rows' menu offers removal unless the widget is read-only.
    w.setReadOnly(true);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(10, 10));
    QVERIFY(
        waitUntil([&] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }, 5000));
    QVERIFY(!removeAction(w)->isVisible());
    QApplication::activePopupWidget()->close();
}

TQL_NETNS_TEST_MAIN(tst_SQLTableWidget)

#include "tst_sqltablewidget.moc"
