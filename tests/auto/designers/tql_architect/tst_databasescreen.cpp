// The device database window on a real X screen (Xvfb), driven as a user
// drives it, with the X server's own pointer and keyboard (xdotool): the
// "+" beside the bus types and the device types adds one, and a copy made
// from the list's menu gets a name of its own. Screenshots of the pages are
// written beside the test for a look.

#include <common/dialogdriver.h>
#include <common/scratchhome.h>
#include <common/testwait.h>
#include <common/xscreen.h>
#include <kel/keltypes.h>
#include <kel/nbqt.h>
#include <shared/blocktype.h>
#include <shared/tqlflags.h>
#include <tql_architect/core.h>
#include <tql_architect/database_buses.h>
#include <tql_architect/database_devices.h>
#include <tql_architect/database_window.h>
#include <tql_architect/help_window.h>
#include <tql_architect/model_delegates.h>
#include <tql_architect/object_editor.h>
#include <tql_architect/properties_editor.h>
#include <tql_architect/tql_architect.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

namespace {

QString g_screenError;

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

QPoint centre(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

QStringList listNames(const QSqlQueryModel &model)
{
    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.index(r, 1).data().toString();
    return names;
}

void insertType(const BlockType &type)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("INSERT INTO block_types (id,name,data) VALUES (:i,:n,:d)"));
    query.bindValue(QStringLiteral(":i"), type.id);
    query.bindValue(QStringLiteral(":n"), type.name);
    query.bindValue(QStringLiteral(":d"), nbqSerialize(type));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

BlockType storedType(int id)
{
    QSqlQuery query(QSqlDatabase::database());
    query.exec(QStringLiteral("SELECT data FROM block_types WHERE id=%1").arg(id));
    return query.next() ? nbqDeserialize<BlockType>(query.value(0).toByteArray()) : BlockType();
}

}  // namespace

class tst_DatabaseScreen : public QObject
{
    Q_OBJECT

public:
    explicit tst_DatabaseScreen(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addButtons_data();
    void addButtons();
    void copyGetsItsOwnName();

private:
    bool click(const QPoint &at, int button = 1, int count = 1) { return m_screen->click(at, button, count); }
    bool type(const QString &text) { return m_screen->typeText(text); }
    bool key(const QString &name) { return m_screen->key(name); }
    // The screen once the window has drawn itself there (a window just
    // shown is black until its first paint reaches the screen) and stopped
    // changing, saved for a look.
    void shot(const QWidget *window, const QString &name)
    {
        QImage last;
        const bool drawn = waitUntil(
            [&] {
                const QImage now = m_screen->grab();
                const QImage area = now.copy(window->frameGeometry());
                const bool painted = !area.isNull() && area.pixel(area.width() / 2, area.height() / 2) != qRgb(0, 0, 0);
                const bool same = painted && now == last;
                last = now;
                return same;
            },
            20000);
        QVERIFY2(drawn, qPrintable(name));
        QVERIFY(last.save(QCoreApplication::applicationDirPath()
                          + QStringLiteral("/tql_architect_database_%1.png").arg(name)));
    }
    // The window on its page, shown and filled, as the main window's
    // "Database ..." shows it.
    void showWindow(int page)
    {
        m_window->reload(false);
        m_window->move(0, 0);
        m_window->show();
        m_window->raise();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTabBar *tabs = m_window->tabWidgetDB->tabBar();
        QVERIFY(click(tabs->mapToGlobal(tabs->tabRect(page).center())));
        QTRY_COMPARE(m_window->tabWidgetDB->currentIndex(), page);
    }
    // The row of the device type list with that name, chosen by a click.
    void chooseType(const QString &name)
    {
        DatabaseDevices *page = m_window->tabDevices;
        const int row = listNames(page->model).indexOf(name);
        QVERIFY(row >= 0);
        const QRect rect = page->tree->visualRect(page->model.index(row, 1));
        QVERIFY(click(page->tree->viewport()->mapToGlobal(rect.center())));
        QTRY_COMPARE(page->lineName->text(), name);
    }

    XScreen *m_screen;
    ScratchHome m_home;
    QTemporaryDir m_dir;
    int m_case = 0;
    std::unique_ptr<TQDesignerDatabase> m_window;
};

void tst_DatabaseScreen::initTestCase()
{
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QVERIFY(m_dir.isValid());
    // The main window keeps its settings and session in a home of its own.
    QVERIFY(m_home.apply());
}

// Each case on a fresh project database, with the window built before the
// plug-ins load, as the main window builds it.
void tst_DatabaseScreen::init()
{
    core()->setDatabaseFile(m_dir.filePath(QStringLiteral("db_screen%1_v1.dat").arg(++m_case)));
    QVERIFY(TQDesignerCore::isDefaultDBOpened());
    m_window = std::make_unique<TQDesignerDatabase>();
    m_window->resize(1400, 860);
    core()->reloadPlugins();
    QVERIFY(m_window->tabDevices->widgetObject->packetEditors.contains(QStringLiteral("HexLang")));
}

void tst_DatabaseScreen::cleanup()
{
    m_window.reset();
}

void tst_DatabaseScreen::addButtons_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::newRow("bus types") << 0 << "new bus";
    QTest::newRow("device types") << 3 << "new device";
}

// The "+" beside the list's filter adds a record and shows it, with no
// right-click needed.
void tst_DatabaseScreen::addButtons()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    showWindow(page);
    QWidget *shown = m_window->tabWidgetDB->widget(page);
    auto *button = shown->findChild<QToolButton *>(page == 0 ? QStringLiteral("buttonAddBus")
                                                             : QStringLiteral("buttonAddDevice"));
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->toolTip(), page == 0 ? QStringLiteral("Add bus type") : QStringLiteral("Add device type"));
    auto *lineName = shown->findChild<QLineEdit *>(QStringLiteral("lineName"));
    QVERIFY(lineName);
    QVERIFY(click(centre(button)));
    QTRY_COMPARE(lineName->text(), name);
    QVERIFY(lineName->isEnabled());
    QSqlQuery query(QSqlDatabase::database());
    QVERIFY(query.exec(QStringLiteral("SELECT name FROM %1").arg(page == 0 ? "bus_types" : "block_types")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), name);
    QVERIFY(!query.next());
    shot(m_window.get(), page == 0 ? QStringLiteral("bus_types") : QStringLiteral("devices"));
}

// Copy in the list's menu: the copy holds the type's record under the first
// free variant of its name, so the two are told apart in every list.
void tst_DatabaseScreen::copyGetsItsOwnName()
{
    BlockType lamp;
    lamp.id = 1;
    lamp.name = QStringLiteral("Lamp");
    lamp.description = QStringLiteral("dimmable");
    insertType(lamp);
    BlockType copied;
    copied.id = 2;
    copied.name = QStringLiteral("Lamp_2");
    insertType(copied);
    showWindow(3);
    DatabaseDevices *page = m_window->tabDevices;
    chooseType(QStringLiteral("Lamp"));
    const QRect rect = page->tree->visualRect(page->model.index(0, 1));
    QVERIFY(click(page->tree->viewport()->mapToGlobal(rect.center()), 3));
    QTRY_VERIFY(page->menu.isVisible());
    QVERIFY(page->actionCopyDevice->isEnabled());
    QVERIFY(click(page->menu.mapToGlobal(page->menu.actionGeometry(page->actionCopyDevice).center())));
    QTRY_COMPARE(listNames(page->model), (QStringList{"Lamp", "Lamp_2", "Lamp_3"}));
    QTRY_COMPARE(page->lineName->text(), QStringLiteral("Lamp_3"));
    const BlockType copy = storedType(3);
    QCOMPARE(copy.name, QStringLiteral("Lamp_3"));
    QCOMPARE(copy.description, QStringLiteral("dimmable"));
    QCOMPARE(storedType(1).name, QStringLiteral("Lamp"));
}

XSCREEN_TEST_MAIN(tst_DatabaseScreen, 1600, 1000, g_screenError, &screen)

#include "tst_databasescreen.moc"
