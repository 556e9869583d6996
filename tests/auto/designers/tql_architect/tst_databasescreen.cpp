// The device database window on a real X screen (Xvfb), driven as a user
// drives it, with the X server's own pointer and keyboard (xdotool): the
// "+" beside the bus types and the device types adds one, a copy made from
// the list's menu gets a name of its own, a command's flag turned to
// Output with the keyboard makes it an event (the pane says which flag is
// which), its packet typed into the "Command" dialog that names the row and
// tells the tokens, the property types explained in the user's words, and
// the help page that lists the block-property tokens. Screenshots of the
// pages and the dialog are written beside the test for a look.

#include <common/blocktyperows.h>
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

using namespace BlockTypeRows;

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

// The middle of a cell of a tree's row, on the screen.
QPoint cellCentre(const QTreeWidget *tree, QTreeWidgetItem *item, int column)
{
    const QHeaderView *header = tree->header();
    const QPoint inViewport(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                            tree->visualItemRect(item).center().y());
    return tree->viewport()->mapToGlobal(inViewport);
}

QStringList listNames(const QSqlQueryModel &model)
{
    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.index(r, 1).data().toString();
    return names;
}

// The type the cases edit, with nothing but its name.
BlockType lampType()
{
    BlockType lamp;
    lamp.id = 1;
    lamp.name = QStringLiteral("Lamp");
    return lamp;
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
    void copyFromTheMenu();
    void eventByItsFlag();
    void typesInWords_data();
    void typesInWords();
    void helpPage();
    void projectValuesInTheDock();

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
    // The type stored, then shown on the device types page as a click on
    // its row shows it.
    DatabaseDevices *showStoredType(const BlockType &type)
    {
        insertType(type);
        showWindow(3);
        chooseType(type.name);
        return m_window->tabDevices;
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

// Copy in the list's menu: the copy holds the type's record under its
// name, as the last row, and is shown.
void tst_DatabaseScreen::copyFromTheMenu()
{
    BlockType lamp = lampType();
    lamp.description = QStringLiteral("dimmable");
    DatabaseDevices *page = showStoredType(lamp);
    const QRect rect = page->tree->visualRect(page->model.index(0, 1));
    QVERIFY(click(page->tree->viewport()->mapToGlobal(rect.center()), 3));
    QTRY_VERIFY(page->menu.isVisible());
    QVERIFY(page->actionCopyDevice->isEnabled());
    QVERIFY(click(page->menu.mapToGlobal(page->menu.actionGeometry(page->actionCopyDevice).center())));
    QTRY_COMPARE(listNames(page->model), (QStringList{"Lamp", "Lamp"}));
    QTRY_COMPARE(page->tree->currentIndex().row(), 1);
    const BlockType copy = stored(2);
    QCOMPARE(copy.name, QStringLiteral("Lamp"));
    QCOMPARE(copy.description, QStringLiteral("dimmable"));
    QCOMPARE(page->lineDescription->text(), QStringLiteral("dimmable"));
}

// A row whose flag is Output is an event: the pane says so, the flag's list
// explains both words, and the packet dialog names the row as an event.
void tst_DatabaseScreen::eventByItsFlag()
{
    DatabaseDevices *page = showStoredType(lampType());
    QTabBar *tabs = page->tabWidget->tabBar();
    QVERIFY(click(tabs->mapToGlobal(tabs->tabRect(page->tabWidget->indexOf(page->tabObject)).center())));
    ObjectEditor *editor = page->widgetObject;
    QTRY_VERIFY(editor->treeCommands->isVisible());
    auto *directions = editor->findChild<QLabel *>(QStringLiteral("labelDirections"));
    QVERIFY(directions && directions->isVisible());
    QVERIFY2(directions->text().contains(QStringLiteral("Output is an event")), qPrintable(directions->text()));
    QVERIFY(editor->treeCommands->headerItem()->toolTip(2).contains(QStringLiteral("event")));

    QVERIFY(click(centre(editor->buttonPacketAdd)));
    QTRY_COMPARE(editor->treeCommands->topLevelItemCount(), 1);
    QTreeWidgetItem *row = editor->treeCommands->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("command"));
    QCOMPARE(editor->flagsDelegate()->displayText(row->text(2), QLocale()), QStringLiteral("Input"));

    // The flag by the keyboard: the list opens on Input, one step down is
    // Output, Return takes it.
    QVERIFY(click(cellCentre(editor->treeCommands, row, 2), 1, 2));
    QComboBox *combo = nullptr;
    QVERIFY(waitUntil(
        [&] {
            combo = editor->treeCommands->viewport()->findChild<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
            return combo && combo->isVisible() && combo->hasFocus();
        },
        10000));
    QCOMPARE(combo->currentText(), QStringLiteral("Input"));
    QCOMPARE(combo->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("Input: a command, which the server sends to the device"));
    QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("Output: an event, which the device sends to the server"));
    QVERIFY(key(QStringLiteral("Down")));
    QVERIFY(key(QStringLiteral("Return")));
    QTRY_COMPARE(row->data(2, Qt::EditRole).toInt(), int(TQL::Output));
    QTRY_COMPARE(editor->rootObject.commands.value(QStringLiteral("command")).flags, int(TQL::Output));

    // The packet, typed into the dialog a double click on it opens.
    QString heading;
    int width = 0;
    bool focused = false;
    bool hinted = false;
    DialogDriver<QDialog> driver(
        [&](QDialog *dialog) {
            heading = dialog->findChild<QLabel *>(QStringLiteral("labelPacketHeading"))->text();
            width = dialog->width();
            auto *line = dialog->findChild<QLineEdit *>(QStringLiteral("lineTemplate"));
            QVERIFY(line);
            focused = waitUntil([&] { return line->hasFocus(); }, 10000);
            auto *hint = dialog->findChild<QLabel *>(QStringLiteral("labelTemplateHint"));
            hinted = hint && hint->isVisible() && hint->text().contains(QStringLiteral("%address"));
            QVERIFY(type(QStringLiteral("B1 %address %0[level]")));
            QVERIFY(waitUntil([&] { return line->text() == QLatin1String("B1 %address %0[level]"); }, 10000));
            // The dialog as it draws itself: on a screen without a window
            // manager a window that opens over another one of the program
            // stays black there (Qt's own dialogs too).
            QVERIFY(dialog->grab().save(QCoreApplication::applicationDirPath()
                                        + QStringLiteral("/tql_architect_database_packet.png")));
            auto *box = dialog->findChild<QDialogButtonBox *>();
            QVERIFY(click(centre(box->button(QDialogButtonBox::Save))));
        },
        20000, QStringLiteral("CommandDialog"));
    QVERIFY(click(cellCentre(editor->treeCommands, row, 1), 1, 2));
    QTRY_COMPARE(row->text(1), QStringLiteral("B1 %address %0[level]"));
    QCOMPARE(driver.shown, 1);
    QVERIFY2(heading.contains(QStringLiteral("Packet of the event \"command\"")), qPrintable(heading));
    QVERIFY2(heading.contains(QStringLiteral("plug-in HexLang")), qPrintable(heading));
    QVERIFY(width >= 640);
    QVERIFY(focused);
    QVERIFY(hinted);
    const TQL::Command stored = editor->rootObject.commands.value(QStringLiteral("command"));
    QCOMPARE(stored.flags, int(TQL::Output));
    QCOMPARE(stored.argumentNames, QStringList{QStringLiteral("level")});
    shot(m_window.get(), QStringLiteral("object"));
}

void tst_DatabaseScreen::typesInWords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("words");
    QTest::newRow("text") << int(QMetaType::QString) << "String" << "A text";
    QTest::newRow("text list") << int(QMetaType::QStringList) << "QStringList" << "A list of texts";
    QTest::newRow("colour") << int(QMetaType::QColor) << "QColor" << "A colour";
    QTest::newRow("enumeration") << qMetaTypeId<KEL::Enum>() << "Enum" << "One choice out of a list of names";
}

// The type column keeps its names; the pointer resting on a type, in the
// cell or in its list, says what a value of it is.
void tst_DatabaseScreen::typesInWords()
{
    QFETCH(int, type);
    QFETCH(QString, shown);
    QFETCH(QString, words);
    BlockType lamp = lampType();
    lamp.properties.addProperty(QStringLiteral("value"), QVariant(type, nullptr));
    DatabaseDevices *page = showStoredType(lamp);
    QTabBar *tabs = page->tabWidget->tabBar();
    QVERIFY(click(tabs->mapToGlobal(tabs->tabRect(page->tabWidget->indexOf(page->tabProperties)).center())));
    QTreeWidget *tree = page->properties->treeProps;
    QTRY_VERIFY(tree->isVisible());
    QTreeWidgetItem *row = tree->topLevelItem(0);
    QVERIFY(row);
    QCOMPARE(page->properties->findChild<QTreeWidget *>()->itemDelegateForColumn(2)->metaObject()->className(),
             QByteArray("VariantTypeDelegate"));
    auto *types = static_cast<VariantTypeDelegate *>(tree->itemDelegateForColumn(2));
    QCOMPARE(types->displayText(row->data(2, Qt::DisplayRole), QLocale()), shown);

    // Resting on the cell.
    const QPoint cell = cellCentre(tree, row, 2);
    QVERIFY(m_screen->xdotool({QStringLiteral("mousemove"), QString::number(cell.x() - 5),
                               QString::number(cell.y())}));
    QVERIFY(m_screen->xdotool({QStringLiteral("mousemove"), QString::number(cell.x()), QString::number(cell.y())}));
    QVERIFY2(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == words; }, 10000),
             qPrintable(QToolTip::text()));

    // And in the list a double click opens, every entry.
    QVERIFY(click(cell, 1, 2));
    QPointer<QComboBox> combo;
    QVERIFY(waitUntil(
        [&] {
            combo = tree->viewport()->findChild<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
            return combo && combo->isVisible();
        },
        10000));
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->itemData(combo->currentIndex(), Qt::ToolTipRole).toString(), words);
    for (int i = 0; i < combo->count(); ++i)
        QVERIFY2(!combo->itemData(i, Qt::ToolTipRole).toString().isEmpty(), qPrintable(combo->itemText(i)));
    QVERIFY(key(QStringLiteral("Escape")));
    QTRY_VERIFY(!combo || !combo->isVisible());
}

// The system designer's help, as Help > Content shows it: a window titled
// as the program's, whose token table names the block-property tokens the
// packets use.
void tst_DatabaseScreen::helpPage()
{
    TQDesigner window;
    window.resize(960, 800);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("ribbonTabs"));
    QVERIFY(pages);
    int helpTab = -1;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == QLatin1String("Help"))
            helpTab = i;
    QVERIFY(helpTab >= 0);
    QVERIFY(click(pages->tabBar()->mapToGlobal(pages->tabBar()->tabRect(helpTab).center())));
    QTRY_COMPARE(pages->currentIndex(), helpTab);
    auto *content = window.findChild<QAction *>(QStringLiteral("actionContent"));
    QVERIFY(content);
    QToolButton *button = nullptr;
    for (QToolButton *b : pages->widget(helpTab)->findChildren<QToolButton *>())
        if (b->defaultAction() == content)
            button = b;
    QVERIFY(button);
    QVERIFY(click(centre(button)));
    HelpWindow *help = nullptr;
    QVERIFY(waitUntil(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *h = qobject_cast<HelpWindow *>(w); h && h->isVisible())
                    help = h;
            return help != nullptr;
        },
        10000));
    QCOMPARE(help->windowTitle(), QStringLiteral("TQ Architect - Help"));
    // Beside the main window for the picture: over it, on a screen without
    // a window manager, it stays black.
    help->move(window.frameGeometry().right() + 10, 0);
    const QString text = help->browser()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("%address")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Block properties in packets")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("sends A1 01 and the level")), qPrintable(text));
    shot(help, QStringLiteral("help"));
}

// The project properties in the main window's dock at the window's first
// size: each value shows next to its name and is typed in there.
void tst_DatabaseScreen::projectValuesInTheDock()
{
    TQDesigner window;
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *editor = window.findChild<PropertiesEditor *>(QStringLiteral("propertiesProject"));
    QVERIFY(editor);
    QTreeWidget *tree = editor->treeProps;
    QTRY_VERIFY(tree->topLevelItemCount() > 0);
    QTreeWidgetItem *name = tree->findItems(QStringLiteral("name"), Qt::MatchExactly, 0).value(0);
    QVERIFY(name);
    QCOMPARE(tree->headerItem()->text(3), QStringLiteral("Value"));
    const QHeaderView *header = tree->header();
    const int left = header->sectionViewportPosition(3);
    QVERIFY2(left >= 0 && left + 80 <= tree->viewport()->width(),
             qPrintable(QStringLiteral("value column at %1 of %2").arg(left).arg(tree->viewport()->width())));
    QWidget *value = tree->itemWidget(name, 3);
    QVERIFY(value && value->isVisible());
    auto *line = value->findChild<QLineEdit *>();
    QVERIFY(line);
    QVERIFY(click(line->mapToGlobal(QPoint(qMin(20, line->width() / 2), line->height() / 2))));
    QTRY_VERIFY(line->hasFocus());
    QVERIFY(type(QStringLiteral("house")));
    QVERIFY(key(QStringLiteral("Return")));
    QTRY_COMPARE(core()->projectProperties.propertyValueByName(QStringLiteral("name")).toString(),
                 QStringLiteral("house"));
    shot(&window, QStringLiteral("project_properties"));
}

XSCREEN_TEST_MAIN(tst_DatabaseScreen, 1600, 1000, g_screenError, &screen)

#include "tst_databasescreen.moc"
