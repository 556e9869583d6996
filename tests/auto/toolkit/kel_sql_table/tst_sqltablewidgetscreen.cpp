// The SQL table widget on a real X screen (Xvfb): vendors shown through
// their groups, a filter typed in and the new-record line filled, as a
// screenshot. With TQL_SQL_TABLE_SHOTS naming a folder the shot is kept
// there for a look.

#include <common/xscreen.h>
#include <kel_sql_table/sqlfilteredit.h>
#include <kel_sql_table/sqlnewedit.h>
#include <kel_sql_table/sqltablewidget.h>
#include <kel_sql_table/sqluniedit.h>

#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Handed to XSCREEN_TEST_MAIN at the end of the file. Any text in it makes initTestCase() skip,
// and a skip there skips the whole class.
QString g_screenError;

// Collects the pixel values in a set, so repeats count once. A null image has no rows and gives 0,
// and a window painted in one colour gives 1.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace

class tst_SQLTableWidgetScreen : public QObject
{
    Q_OBJECT

public:
    explicit tst_SQLTableWidgetScreen(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void initTestCase();
    void relationFilterAndNewLine();

private:
    QImage shot(QWidget *window, const QString &name);

    // Borrowed: the class does not delete it, so the screen must outlive the test object.
    XScreen *m_screen;
    // Holds the SQLite file and removes it together with the test object.
    QTemporaryDir m_dir;
};

void tst_SQLTableWidgetScreen::initTestCase()
{
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    QVERIFY(m_dir.isValid());
}

// Grabs the screen repeatedly until two grabs in a row agree, so a half-painted window is not
// taken for the result. If the picture never settles within five seconds it warns and returns the
// latest grab, leaving the verdict to the caller.
QImage tst_SQLTableWidgetScreen::shot(QWidget *window, const QString &name)
{
    // No window manager: the window is its frame.
    const QRect area = window->geometry();
    // Starts null, so the first grab cannot match it and at least two are needed.
    QImage last;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QImage now = m_screen->grab().copy(area);
            const bool same = !now.isNull() && now == last;
            last = now;
            return same;
        },
        5000);
    if (!settled)
        qWarning().noquote() << "[tst_SQLTableWidgetScreen::shot]" << name << "kept changing";
    const QString folder = qEnvironmentVariable("TQL_SQL_TABLE_SHOTS");
    if (!folder.isEmpty())
        last.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return last;
}

void tst_SQLTableWidgetScreen::relationFilterAndNewLine()
{
    {
        // The inner block ends the database handle and the query before removeDatabase() runs,
        // because Qt warns about a connection that is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screen"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("screen.db")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE groups (id INTEGER PRIMARY KEY, name VARCHAR(40))")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE vendors (id INTEGER PRIMARY KEY, name VARCHAR(80), "
                                      "group_id INTEGER)")));
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO groups VALUES (1, 'Lights'), (2, 'Sensors'), (3, 'Meters')")));
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO vendors VALUES (1, 'Alpha Lights', 1), (2, 'Beta Sense', 2), "
                                  "(3, 'Gamma Meters', 3), (4, 'Alpha Sense', 2)")));
    }
    {
        // The widget works on the same connection, so it gets a block of its own and is gone
        // before the connection is removed.
        SQLTableWidget w;
        w.setConnectionName(QStringLiteral("screen"));
        w.setTableName(QStringLiteral("vendors"));
        QVERIFY(w.addRelation(QStringLiteral("group_id"), QStringLiteral("groups"), QStringLiteral("id"),
                              QStringLiteral("name")));
        w.addFixedColumnTranslation(QStringLiteral("group_id"), QStringLiteral("Group"), QString());
        w.move(10, 10);
        w.resize(640, 320);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage plain = shot(&w, QStringLiteral("sql-table-plain"));

        // Index 1 picks the second filter edit. "Alpha" fits vendors 1 and 4, "Alpha Lights" and
        // "Alpha Sense", hence the two rows expected below.
        qobject_cast<QLineEdit *>(w.findChildren<SQLFilterEdit *>().at(1)->edit->editor())
            ->setText(QStringLiteral("Alpha"));
        qobject_cast<QLineEdit *>(w.findChildren<SQLNewEdit *>().at(1)->edit->editor())
            ->setText(QStringLiteral("Delta Meters"));
        // Still two rows with "Delta Meters" typed in: text in the new-record line does not add a
        // row to the model.
        QCOMPARE(w.tableView()->model()->rowCount(), 2);
        const QImage filtered = shot(&w, QStringLiteral("sql-table-filtered"));
        QVERIFY(!filtered.isNull());
        // A blank or single-coloured grab would be non-null too, so the number of colours shows
        // that something was painted.
        QVERIFY(colourCount(filtered) > 20);
        QVERIFY(filtered != plain);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screen"));
}

XSCREEN_TEST_MAIN(tst_SQLTableWidgetScreen, 800, 600, g_screenError, &screen)

#include "tst_sqltablewidgetscreen.moc"
