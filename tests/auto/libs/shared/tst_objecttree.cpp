// The object tree browser over a small project tree numbered by the script
// cache, as the tools show it.

#include <shared/objecttree.h>

#include <kel/chunkstream.h>
#include <shared/scriptcache.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Only flags and arguments are filled in. The name and object path stay unset here, although later
// tests read both back from the items.
TQL::Command entry(TQL::PacketFlags flags, const QStringList &arguments = QStringList())
{
    TQL::Command command;
    command.flags = flags;
    command.argumentNames = arguments;
    return command;
}

// dali
//   lamp1: level = 5, colour = "warm", _internal; on(value) command,
//          status event, sync both, _raw command; child _x with mode
//   lamp2: power = 40; off command
// relays: state event
TQL::Object projectTree(ScriptCache &cache)
{
    // Objects are filled from the leaves up, so each local is complete before it is inserted into
    // its parent and nothing has to be changed inside the tree afterwards.
    TQL::Object lamp1;
    lamp1.properties.insert("level", 5);
    lamp1.properties.insert("colour", "warm");
    lamp1.properties.insert("_internal", 1);
    lamp1.commands.insert("on", entry(TQL::Output, {"value", "fade"}));
    lamp1.commands.insert("status", entry(TQL::Input, {"level"}));
    // Carrying both directions makes this one entry appear twice in the view, once among lamp1's
    // commands and once among its events.
    lamp1.commands.insert("sync", entry(TQL::Input | TQL::Output));
    lamp1.commands.insert("_raw", entry(TQL::Output));
    TQL::Object hiddenChild;
    hiddenChild.properties.insert("mode", "auto");
    lamp1.children.insert("_x", hiddenChild);
    TQL::Object lamp2;
    lamp2.properties.insert("power", 40);
    lamp2.commands.insert("off", entry(TQL::Output));
    TQL::Object dali;
    dali.children.insert("lamp1", lamp1);
    dali.children.insert("lamp2", lamp2);
    TQL::Object relays;
    relays.commands.insert("state", entry(TQL::Input));
    TQL::Object root;
    root.children.insert("dali", dali);
    root.children.insert("relays", relays);
    // Runs last because the whole tree has to be in place when the cache walks it. The root goes
    // in with an empty name and gets no item of its own in the view.
    cache.build(root, QString());
    return root;
}

// Joins the two columns into one comparable string: a property gives "level=5", while an object or
// command with an empty second column gives just its text.
QString describe(QTreeWidgetItem *item)
{
    return item->text(0) + (item->text(1).isEmpty() ? QString() : QLatin1Char('=') + item->text(1));
}

// Visible items as "text" lines, indented by depth.
QStringList visibleItems(QTreeWidgetItem *parent, int depth = 0)
{
    // Walks depth first, so each parent line comes directly before its children. Skipping a hidden
    // item skips its whole subtree too, as the widget does on screen. Collapsed items still count,
    // because isHidden() reads only the item's own flag. With dali at depth 0, a property of lamp1
    // is at depth 2 and gets four spaces: "    level=5".
    QStringList lines;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *item = parent->child(i);
        if (item->isHidden())
            continue;
        lines << QString(depth * 2, QLatin1Char(' ')) + describe(item);
        lines += visibleItems(item, depth + 1);
    }
    return lines;
}

// Compares the first column of every item in the tree and returns null when nothing fits. With
// several matches only the first comes back, so a text such as "sync()", which occurs twice, has
// to be reached by child index instead.
QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

}  // namespace

// Drives an ObjectTree through its public calls, its child widgets and its signals, and compares
// the outcome with the fixed project tree. Each test starts with a new view filled from that tree,
// and what the user would see is read back as indented text lines. The tests cover the order and
// data of the items, the filter text together with the three kind buttons, the reports for clicked
// and current items, and saving and restoring the button states.
class tst_ObjectTree : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The child widgets are found by object
    // name, so renaming one in the view fails the check here instead of crashing a test on a null
    // pointer.
    void init()
    {
        m_view.reset(new ObjectTree);
        m_tree = m_view->findChild<QTreeWidget *>("tree");
        m_filter = m_view->findChild<QLineEdit *>("lineFilter");
        m_properties = m_view->findChild<QToolButton *>("buttonShowBlocksProperties");
        m_events = m_view->findChild<QToolButton *>("buttonShowBlocksEvents");
        m_commands = m_view->findChild<QToolButton *>("buttonShowBlocksCommands");
        QVERIFY(m_tree && m_filter && m_properties && m_events && m_commands);
        // The tree passed in is a temporary that is gone after this statement, so the view must
        // not depend on it later.
        m_view->create(projectTree(m_cache));
    }

    // Deletes the view before emptying the cache. The widget pointers dangle from here until the
    // next init() looks them up again.
    void cleanup()
    {
        m_view.reset();
        m_cache.clear();
    }

    void layout()
    {
        QCOMPARE(m_view->objectName(), QStringLiteral("ObjectTree"));
        QVERIFY(m_properties->isChecked() && m_events->isChecked() && m_commands->isChecked());
        QCOMPARE(m_tree->columnCount(), 2);
        QVERIFY(m_tree->isHeaderHidden());
        // With this policy Qt builds the context menu from the widget's own action list, so the
        // two actions are the menu's entries.
        QCOMPARE(m_tree->actions().size(), 2);
        QCOMPARE(m_tree->contextMenuPolicy(), Qt::ActionsContextMenu);
    }

    // Properties, commands, events, then children, each in name order;
    // "_" entries are left out but a "_" child object is not.
    void contents()
    {
        // Name order puts "colour" before "level" although "level" was inserted first. "_internal"
        // and "_raw" are missing. The 15 lines are also the total that filter() expects once
        // everything is shown again.
        const QStringList expected = {
            "dali",       "  lamp1",           "    colour=warm", "    level=5", "    on(value, fade)",
            "    sync()", "    status(level)", "    sync()",      "    _x",      "      mode=auto",
            "  lamp2",    "    power=40",      "    off()",       "relays",      "  state()",
        };
        QCOMPARE(visibleItems(m_tree->invisibleRootItem()), expected);
    }

    void commandItems()
    {
        QTreeWidgetItem *lamp1 = findItem(m_tree, "lamp1");
        QVERIFY(lamp1);
        // Positions follow the order checked in contents(): colour 0, level 1, on 2, sync 3,
        // status 4, sync 5.
        QTreeWidgetItem *asCommand = lamp1->child(3);
        QTreeWidgetItem *asEvent = lamp1->child(5);
        QCOMPARE(asCommand->text(0), QStringLiteral("sync()"));
        QCOMPARE(asEvent->text(0), QStringLiteral("sync()"));
        // Each of the two items carries only its own direction, not the combined flags of the
        // entry it came from.
        QCOMPARE(asCommand->data(0, ObjectTree::FlagRole).toInt(), int(TQL::Output));
        QCOMPARE(asEvent->data(0, ObjectTree::FlagRole).toInt(), int(TQL::Input));
        // A command has no value for the second column, so its text may run across both.
        QVERIFY(asCommand->isFirstColumnSpanned());
        QCOMPARE(asCommand->toolTip(0), QStringLiteral("sync"));
        const TQL::Command stored = asCommand->data(0, ObjectTree::CommandRole).value<TQL::Command>();
        // The path names the owning object only; the command's own name is not part of it.
        QCOMPARE(stored.objectPath, QStringList({"dali", "lamp1"}));
        // Different icons for the two directions.
        QVERIFY(asCommand->icon(0).cacheKey() != asEvent->icon(0).cacheKey());
    }

    // The booleans stand in the order properties, events, commands, which differs from the display
    // order of properties, commands, events. Swapping two of them would still compile.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("properties");
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<QStringList>("visible");
        // Objects stay visible as long as something below them does. "relays" holds only an event
        // and "_x" only a property, so both disappear with their contents.
        QTest::newRow("commands only, at every depth")
            << QString() << false << false << true
            << QStringList{"dali", "  lamp1", "    on(value, fade)", "    sync()", "  lamp2", "    off()"};
        // lamp2 has no event and vanishes, while "sync()" remains through its event item.
        QTest::newRow("events only") << QString() << false << true << false
                                     << QStringList{"dali",       "  lamp1", "    status(level)",
                                                    "    sync()", "relays",  "  state()"};
        // A matched object shows what the buttons switch off, below it too.
        QTest::newRow("object name shows everything below")
            << "LAMP1" << false << false << false
            << QStringList{
                   "dali",       "  lamp1",           "    colour=warm", "    level=5", "    on(value, fade)",
                   "    sync()", "    status(level)", "    sync()",      "    _x",      "      mode=auto"};
        QTest::newRow("nothing matches") << "zzz" << true << true << true << QStringList();
        QTest::newRow("value matches")
            << "WARM" << true << true << true << QStringList{"dali", "  lamp1", "    colour=warm"};
        // Matching an entry does not override its button, unlike matching an object's name: "warm"
        // finds the colour property, but with properties off nothing is left, not even the
        // parents.
        QTest::newRow("value matches, kind off") << "warm" << false << true << true << QStringList();
        // A name that matches but holds nothing visible stays hidden.
        QTest::newRow("matched object without entries")
            << "relays" << true << true << true << QStringList{"relays", "  state()"};
        // The search covers the displayed text, arguments included, so "fade" finds "on(value,
        // fade)".
        QTest::newRow("argument text")
            << "fade" << true << true << true << QStringList{"dali", "  lamp1", "    on(value, fade)"};
    }

    // Sets the buttons first and the text last, then compares at once, so the view has to refilter
    // on every change without a separate call.
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(bool, properties);
        QFETCH(bool, events);
        QFETCH(bool, commands);
        QFETCH(QStringList, visible);
        m_view->setPropertiesVisible(properties);
        m_view->setEventsVisible(events);
        m_view->setCommandsVisible(commands);
        m_filter->setText(text);
        QCOMPARE(visibleItems(m_tree->invisibleRootItem()), visible);
        // Clearing the filter and switching everything on shows all again.
        m_filter->clear();
        m_view->setPropertiesVisible(true);
        m_view->setEventsVisible(true);
        m_view->setCommandsVisible(true);
        // Only the number of lines is compared here; their contents are checked in contents().
        QCOMPARE(visibleItems(m_tree->invisibleRootItem()).size(), 15);
    }

    void buttonsToggleByClick()
    {
        QTest::mouseClick(m_properties, Qt::LeftButton);
        QVERIFY(!m_properties->isChecked());
        // The text needs its four leading spaces, because the list holds complete indented lines
        // and contains() compares whole strings.
        QVERIFY(!visibleItems(m_tree->invisibleRootItem()).contains("    level=5"));
        m_view->setFilterButtonsVisible(false);
        // isHidden() reports an explicit hide even though the view was never shown. A check for
        // isVisible() being false would pass here without any hiding.
        QVERIFY(m_properties->isHidden() && m_events->isHidden() && m_commands->isHidden());
    }

    void doubleClicks()
    {
        QSignalSpy properties(m_view.data(), &ObjectTree::propertyDoubleClicked);
        QSignalSpy commands(m_view.data(), &ObjectTree::commandDoubleClicked);
        // Mouse positions need a real layout, so this test shows the window and waits for it
        // before asking for item rectangles.
        m_view->resize(400, 600);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.data()));
        auto doubleClick = [this](QTreeWidgetItem *item) {
            // The rectangle is in viewport coordinates, which is why the events go to the viewport
            // and not to the tree. An item below a collapsed parent has no valid rectangle, so the
            // tree must be expanded after create().
            const QPoint at = m_tree->visualItemRect(item).center();
            // A double click as the window system delivers it: press,
            // release, then the second press as a double click.
            QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(m_tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        };
        doubleClick(findItem(m_tree, "level"));
        QCOMPARE(properties.size(), 1);
        // For a property the path ends with the property's own name, whereas a command is reported
        // as a whole with its object path apart.
        QCOMPARE(properties.at(0).at(0).toStringList(), QStringList({"dali", "lamp1", "level"}));
        doubleClick(findItem(m_tree, "on(value, fade)"));
        QCOMPARE(commands.size(), 1);
        const TQL::Command command = commands.at(0).at(0).value<TQL::Command>();
        QCOMPARE(command.name, QStringLiteral("on"));
        QCOMPARE(command.objectPath, QStringList({"dali", "lamp1"}));
        QCOMPARE(command.argumentNames, QStringList({"value", "fade"}));
        doubleClick(findItem(m_tree, "lamp2"));  // objects report nothing
        // One property and one command were reported before, so a sum of 2 shows that the object
        // added nothing.
        QCOMPARE(properties.size() + commands.size(), 2);
    }

    // Changes the current item directly, without a mouse or a visible window. The kind of the new
    // item decides which of the two signals is sent.
    void currentItem()
    {
        QSignalSpy properties(m_view.data(), &ObjectTree::currentPropertyChanged);
        QSignalSpy commands(m_view.data(), &ObjectTree::currentCommandChanged);
        m_tree->setCurrentItem(findItem(m_tree, "power"));
        QCOMPARE(properties.size(), 1);
        QCOMPARE(properties.at(0).at(0).toStringList(), QStringList({"dali", "lamp2", "power"}));
        m_tree->setCurrentItem(findItem(m_tree, "state()"));
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands.at(0).at(0).value<TQL::Command>().name, QStringLiteral("state"));
        m_tree->setCurrentItem(findItem(m_tree, "relays"));
        // Having no current item is a valid state and must send neither signal, like an object
        // item.
        m_tree->setCurrentItem(nullptr);
        QCOMPARE(properties.size() + commands.size(), 2);
    }

    void itemsAreCopies()
    {
        ScriptCache cache;
        {
            // The inner block destroys this tree before any item is read, so the command reported
            // below has to come from data held by the items.
            TQL::Object tree = projectTree(cache);
            m_view->create(tree);
        }
        QSignalSpy commands(m_view.data(), &ObjectTree::currentCommandChanged);
        m_tree->setCurrentItem(findItem(m_tree, "off()"));
        QCOMPARE(commands.at(0).at(0).value<TQL::Command>().objectPath, QStringList({"dali", "lamp2"}));
        m_view->clear();
        QCOMPARE(m_tree->topLevelItemCount(), 0);
        // An object without children gives an empty tree, because the root itself is never an
        // item.
        m_view->create(TQL::Object());
        QCOMPARE(m_tree->topLevelItemCount(), 0);
    }

    void session()
    {
        m_view->setEventsVisible(false);
        QByteArray saved;
        // The slot is called by name, so a changed name or argument type shows up only at run
        // time, as a false result. The bytes come back through the pointer.
        QVERIFY(QMetaObject::invokeMethod(m_view.data(), "sessionSave", Q_ARG(QByteArray *, &saved)));
        ChunkStream record;
        QVERIFY(record.setSource(saved));
        bool value = false;
        // The return value tells whether the chunk was found and the argument receives its
        // content, so both are tested. Chunk 1 holds the properties button, 2 events and 3
        // commands.
        QVERIFY(record.value(1, value) && value);
        QVERIFY(record.value(2, value) && !value);
        QVERIFY(record.value(3, value) && value);

        ObjectTree other;
        QVERIFY(QMetaObject::invokeMethod(&other, "sessionLoad", Q_ARG(QByteArray *, &saved)));
        // A new view starts with all three buttons checked, as layout() verifies, so an unchecked
        // one can only come from the loaded bytes.
        QVERIFY(!other.findChild<QToolButton *>("buttonShowBlocksEvents")->isChecked());
    }

    void sessionSkipsUnknownChunks()
    {
        ChunkStream record;
        // Chunk 1 is left out, so the properties button keeps its state. The unknown chunk 7
        // stands between two known ones, so loading has to pass over it to reach chunk 3.
        record.add(2, false).add(7, QStringLiteral("later")).add(3, true);
        QByteArray bytes = record.data();
        QVERIFY(QMetaObject::invokeMethod(m_view.data(), "sessionLoad", Q_ARG(QByteArray *, &bytes)));
        QVERIFY(m_properties->isChecked());
        QVERIFY(!m_events->isChecked());
        QVERIFY(m_commands->isChecked());
        // Damaged or empty bytes leave the buttons as they are.
        QByteArray damaged("\x82\x01\x40", 3);
        QVERIFY(QMetaObject::invokeMethod(m_view.data(), "sessionLoad", Q_ARG(QByteArray *, &damaged)));
        QByteArray empty;
        QVERIFY(QMetaObject::invokeMethod(m_view.data(), "sessionLoad", Q_ARG(QByteArray *, &empty)));
        // Events are still off from the first load, which shows that the two unusable inputs did
        // not reset the buttons to their defaults either.
        QVERIFY(m_properties->isChecked() && !m_events->isChecked());
    }

private:
    // Declared before the view, so it is destroyed after it.
    ScriptCache m_cache;
    QScopedPointer<ObjectTree> m_view;
    // This and the pointers below are borrowed: the widgets belong to the view and are valid only
    // between init() and cleanup().
    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_filter = nullptr;
    QToolButton *m_properties = nullptr;
    QToolButton *m_events = nullptr;
    QToolButton *m_commands = nullptr;
};

// Supplies main() with the QApplication that widgets need. The moc file has to be included after
// it because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_ObjectTree)
#include "tst_objecttree.moc"
