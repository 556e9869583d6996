// The server's monitor window around a real core: a project's form, server
// data and variables loaded from files, the core's log, its client list and
// its role, as the window shows them. The core's listeners are not started.

#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <kel/kelutils.h>
#include <kel/logview.h>
#include <neb/nbbroadcast.h>
#include <server/server.h>
#include <shared/objecttree.h>
#include <shared/tqbase.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <ui_tools/clientslist.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

// Puts a fresh window around a fresh core for each test, acts on the core through its loaders,
// signals, log and shared client list, and reads the result from the window's child widgets. The
// per-user folders and the working folder are moved to a temporary place once, before the first
// window exists. Project files are written by the helpers and then loaded by the core. Much of
// what the core reports reaches the window only when the event loop runs, so those checks are
// repeated until they hold or time out.
class tst_ServerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void projectAndMaskedKey();
    void role();
    void logStyles();
    void logOrderAndDebugLines();
    void variables();
    void formSubWindowStaysOpen();
    void objectTree();
    void clientList();
    void copyCloudName();
    void restartButton();
    void noGraphics();
    void layoutKeptBetweenWindows();

private:
    // The three writers return the path even when writing fails. At most a warning is logged then,
    // and the test fails at its checks of the window.
    QString writeServerData(const QString &name, const QString &key);
    QString writeVariables(const QStringList &names);
    QString writeForm();
    template <class T>
    T *child(const char *name) const
    {
        // A wrong name or type gives null, which most callers use directly; the warning names the
        // culprit before that.
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no child %s", name);
        return found;
    }

    // Declared before the window and the scratch home, so it is deleted after both.
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    std::unique_ptr<Server> m_window;
};

void tst_ServerWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The core announces itself on the discovery channel: loopback only.
    NBBroadcast::setLoopbackOnlyDefault(true);
    // Must be in place before the first window, which looks for its saved layout in the per-user
    // folder.
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    // The variables store writes beside the working folder.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_ServerWindow::init()
{
    // A window takes its size from this file while it is constructed. Without the removal, the 900
    // x 600 saved by one test would spoil the default size another one expects.
    QFile::remove(KEL::userPath(KEL::UserConfig, QStringLiteral("session")));
    m_window = std::make_unique<Server>(false);
}

void tst_ServerWindow::cleanup()
{
    // Destroyed here and not by the next init(), which would otherwise remove the session file
    // with the old window still alive.
    m_window.reset();
}

// Writes a project with the given name and key and a small tree: "dali" holds "lamp1", which has
// one property and one command. The object tree test counts on just this shape.
QString tst_ServerWindow::writeServerData(const QString &name, const QString &key)
{
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("name"), name);
    data.projectProperties.addProperty(QStringLiteral("key"), key);
    TQL::Object lamp;
    lamp.properties.insert(QStringLiteral("level"), 3);
    TQL::Command on;
    on.flags = TQL::Output;
    lamp.commands.insert(QStringLiteral("on"), on);
    TQL::Object dali;
    // The tree is built from the leaf upwards: the lamp is complete when it goes into its parent,
    // and the parent when it goes into the root.
    dali.children.insert(QStringLiteral("lamp1"), lamp);
    data.root.children.insert(QStringLiteral("dali"), dali);
    const QString path = m_dir.filePath(QStringLiteral("project.dat"));
    if (!data.save(path))
        qWarning("server data not written");
    return path;
}

// Writes one variable for each name, all with the same store text and without samples.
QString tst_ServerWindow::writeVariables(const QStringList &names)
{
    QList<TQL::ScriptVariable> variables;
    for (const QString &name : names) {
        TQL::ScriptVariable variable;
        variable.name = name;
        variable.storeText = QStringLiteral("1 d");
        variables << variable;
    }
    const QString path = m_dir.filePath(QStringLiteral("project.var"));
    if (!TQL::ScriptVariable::saveToFile(path, variables, 1))
        qWarning("variables not written");
    return path;
}

QString tst_ServerWindow::writeForm()
{
    const QString path = m_dir.filePath(QStringLiteral("panel.uip"));
    // The file is closed by its destructor on return, so the text is on disk when the caller hands
    // the path to the loader.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Panel</class>
 <widget class="QWidget" name="Panel">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>200</height></rect></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QPushButton" name="button"><property name="text"><string>Lamp</string></property></widget></item>
  </layout>
 </widget>
</ui>
)");
    return path;
}

void tst_ServerWindow::layout()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("TQL Server"));
    // The size of a window without a saved session, which init() has made sure of.
    QCOMPARE(m_window->size(), QSize(1077, 712));
    // Only the Qt part follows the library in use; the other versions are literals here and have
    // to be changed together with the program.
    QCOMPARE(child<QLabel>("labelVersion")->text(),
             QStringLiteral("NEB 3.14.1   Qt %1   TQL 1.1.5   TQL_UI_SYNC 3").arg(QLatin1String(qVersion())));
    QCOMPARE(child<QLabel>("labelProject")->text(), QStringLiteral("No name"));
    QCOMPARE(child<QLabel>("labelRole")->text(), QStringLiteral("Inactive"));
    QCOMPARE(child<QLineEdit>("labelCloudName")->text(), QString(getThisCloudName()));
    for (const char *dock :
         {"dockBlocks", "dockDebug", "dockWidget", "dockClients", "dockConnection", "dockVariables"})
        QVERIFY2(child<EDockWidget>(dock), dock);
    QCOMPARE(child<QTreeWidget>("treeVariables")->headerItem()->text(2), QStringLiteral("Time"));
    // The order matters: the position in this list is the number of the log entry type, from 0 for
    // "info" to 3 for "error", as logStyles() checks.
    const QStringList categories = child<LogView>("logView")->categories();
    QCOMPARE(categories, QStringList({"info", "ok", "warn", "error"}));
    // The script engine must write into this very widget, which is how console lines reach the
    // window.
    QCOMPARE(m_window->core.engine.logView(), child<LogView>("logView"));
}

void tst_ServerWindow::projectAndMaskedKey()
{
    // Starts before the load, so that everything logged during it is searched for the key.
    MessageCapture capture;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->core.project.loadDAT(
        writeServerData(QStringLiteral("Demo house"), QStringLiteral("s3cret-key")));
    QCOMPARE(child<QLabel>("labelProject")->text(), QStringLiteral("Demo house"));
    auto *key = child<QLineEdit>("labelKey");
    QCOMPARE(key->text(), QStringLiteral("s3cret-key"));
    // text() gives the real key even when it is masked, so the masking shows only in the echo
    // mode.
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QVERIFY(key->isReadOnly());
    auto *show = child<QToolButton>("buttonKeyShow");
    // Press and release are sent apart, because the key is to be readable only while the button is
    // held down.
    QTest::mousePress(show, Qt::LeftButton);
    QCOMPARE(key->echoMode(), QLineEdit::Normal);
    QTest::mouseRelease(show, Qt::LeftButton);
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    // The load's log line reaches the window, the key never the debug stream.
    QTRY_VERIFY(!capture.matching(QStringLiteral("Loaded database")).isEmpty());
    // Checked after the load's own line has arrived; before that, the key could be missing just
    // because the log had not come through yet.
    QVERIFY(capture.matching(QStringLiteral("s3cret-key")).isEmpty());
}

void tst_ServerWindow::role()
{
    auto *role = child<QLabel>("labelRole");
    // The test emits the core's signals itself, since no election result is awaited here. The
    // label is compared right after, without running the event loop.
    emit m_window->core.startedAsReserve();
    QCOMPARE(role->text(), QStringLiteral("Reserve"));
    emit m_window->core.startedAsMain();
    QCOMPARE(role->text(), QStringLiteral("Main"));
}

void tst_ServerWindow::logStyles()
{
    auto *view = child<LogView>("logView");
    // Lines from the window's start are removed, so that block numbers match the entries logged
    // below.
    view->clear();
    // Types 0 to 3 have a category each; 4 and 5 have none and must still be shown, as plain
    // lines.
    const int types[] = {0, 1, 2, 3, 4, 5};
    for (int type : types)
        m_window->core.log(QStringLiteral("entry %1").arg(type), TQServer::LogEntryType(type));
    // Entries arrive through the event loop. An empty document already counts as one block, so 6
    // is reached only with the sixth entry.
    QTRY_COMPARE(view->blockCount(), 6);
    const QStringList expected = {"info", "ok", "warn", "error", "", ""};
    for (int line = 0; line < 6; ++line) {
        // Only the end is compared, as each line begins with the time.
        QVERIFY(view->document()->findBlockByNumber(line).text().endsWith(
            QStringLiteral(" - entry %1").arg(line)));
        QCOMPARE(view->lineCategory(line), expected.at(line));
    }
}

void tst_ServerWindow::logOrderAndDebugLines()
{
    MessageCapture capture;
    auto *view = child<LogView>("logView");
    view->clear();
    // Taken before the first entry, as the reference for the times shown in the lines.
    const QDateTime before = QDateTime::currentDateTime();
    for (int i = 0; i < 10; ++i)
        m_window->core.log(QStringLiteral("line %1").arg(i), TQServer::LogInfo);
    QTRY_COMPARE(view->blockCount(), 10);
    for (int i = 0; i < 10; ++i) {
        const QString text = view->document()->findBlockByNumber(i).text();
        QVERIFY2(text.endsWith(QStringLiteral(" - line %1").arg(i)), qPrintable(text));
        // "<time in Qt's text date form> - <text>"
        const QDateTime shown =
            QDateTime::fromString(text.section(QStringLiteral(" - "), 0, 0), Qt::TextDate);
        QVERIFY(shown.isValid());
        // The text form has whole seconds only, so an entry made at 12:00:00.900 reads 12:00:00
        // and can seem older than the reference. Hence the absolute difference and the margin of 5
        // seconds.
        QVERIFY(qAbs(shown.secsTo(before)) < 5);
    }
    // (The core's own entries, such as the election's result, may come in
    // between.)
    QCOMPARE(capture.matching(QStringLiteral("log: "))
                 .filter(QRegularExpression(QStringLiteral(" - line \\d$")))
                 .size(),
             10);
    // Script console lines go into the log view too, without a category.
    m_window->core.engine.logToWidget(QStringLiteral("console line"));
    // The whole text is compared, so a console line carries no time. It is also there at once,
    // without waiting for the event loop.
    QCOMPARE(view->document()->lastBlock().text(), QStringLiteral("console line"));
    // Lines are counted from 0, so the last one is the block count less one.
    QCOMPARE(view->lineCategory(view->blockCount() - 1), QString());
}

void tst_ServerWindow::variables()
{
    m_window->core.project.loadVAR(writeVariables({QStringLiteral("Flow"), QStringLiteral("Temp")}));
    auto *tree = child<QTreeWidget>("treeVariables");
    QCOMPARE(tree->topLevelItemCount(), 2);
    // The rows stand in the order in which the variables were written: "Flow" is row 0 and "Temp"
    // row 1.
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Flow"));
    // Without samples: value 0 at 0 ms since the epoch, in local time.
    QCOMPARE(tree->topLevelItem(1)->text(1), QStringLiteral("0"));
    QCOMPARE(tree->topLevelItem(1)->text(2),
             QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("dd.MM.yyyy  hh:mm:ss")));
    // A stored value shows at once.
    TQLVariablesDatabase &database = m_window->core.engine.variablesDatabase();
    // Values are set by id, which is looked up by name first. 21.125 is exact in binary, so its
    // text form has no rounding digits.
    database.setVariableValue(database.variableID(QStringLiteral("Flow")), 21.125);
    QTRY_COMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("21.125"));
    // Only the date is compared, because the exact second of storing is not known here.
    QVERIFY(tree->topLevelItem(0)->text(2).startsWith(
        QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
}

void tst_ServerWindow::formSubWindowStaysOpen()
{
    // Shown first, because the subwindow counts as visible only when its parent window is.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->core.project.loadUI(writeForm());
    // Guards the checks below: two null pointers would compare as equal.
    QVERIFY(m_window->core.project.formWidget);
    auto *area = child<QMdiArea>("mdiArea");
    QCOMPARE(area->subWindowList().size(), 1);
    QMdiSubWindow *sub = area->subWindowList().first();
    // The subwindow holds the project's own form, not a copy, so what the core changes is seen
    // here.
    QCOMPARE(sub->widget(), m_window->core.project.formWidget);
    QVERIFY(!(sub->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(sub->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(sub->pos(), QPoint(0, 0));
    QVERIFY(sub->isVisible());
    // close() returns false when the widget refuses the event. The flag check above covers only
    // the button in the title bar, this one covers a close from code.
    QVERIFY(!sub->close());
    // Asked a second time to show that the refusal is not used up by the first request.
    sub->close();
    QVERIFY(sub->isVisible());
    QCOMPARE(area->subWindowList().size(), 1);
    // The debug text ignores close requests too.
    auto *debug = child<QPlainTextEdit>("textDebug");
    QCloseEvent close;
    // Delivered directly, so the event can be inspected right after. A new event counts as
    // accepted, so the widget itself must have called it ignored.
    QCoreApplication::sendEvent(debug, &close);
    QVERIFY(!close.isAccepted());
}

void tst_ServerWindow::objectTree()
{
    m_window->core.project.loadDAT(writeServerData(QStringLiteral("Demo"), QString()));
    // Called after the load, as the tree is filled from the project's data at this point.
    m_window->prepare();
    auto *tree = child<ObjectTree>("objectTree")->findChild<QTreeWidget *>(QStringLiteral("tree"));
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("dali"));
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("lamp1"));
    // Properties and commands both become child rows: one of each gives two.
    QCOMPARE(tree->topLevelItem(0)->child(0)->childCount(), 2);  // level, on()
}

void tst_ServerWindow::clientList()
{
    ServerClientInfo info;
    info.hostname = QStringLiteral("panel-kitchen");
    {
        // The lock is held only for the change and released before the wait, during which the
        // window picks up the list by itself.
        NBMutexLocker lock(m_window->core.clientsMutex);
        m_window->core.clientInfos = {info};
    }
    auto *clients = child<ClientsList>("widgetClients");
    QTRY_COMPARE_WITH_TIMEOUT(clients->topLevelItemCount(), 1, 3000);
    {
        NBMutexLocker lock(m_window->core.clientsMutex);
        m_window->core.clientInfos.clear();
    }
    // An emptied list must remove the row again, not just stop adding new ones.
    QTRY_COMPARE_WITH_TIMEOUT(clients->topLevelItemCount(), 0, 3000);
}

void tst_ServerWindow::copyCloudName()
{
    // Emptied first, so that a name left from elsewhere cannot pass for the copied one.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(child<QToolButton>("buttonCloudNameCopy"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(getThisCloudName()));
}

void tst_ServerWindow::restartButton()
{
    // Both spies are connected before the click, because the first signal is sent while the click
    // is still being handled.
    QSignalSpy zero(&m_window->core, &ServerCore::zeroFailure);
    QSignalSpy restart(m_window.get(), &Server::restartRequest);
    QTest::mouseClick(child<QPushButton>("buttonRestart"), Qt::LeftButton);
    QCOMPARE(zero.size(), 1);
    QCOMPARE(restart.size(), 0);  // after the click handler
    // Runs the event loop until the request comes. Being sent later, it does not reach its
    // receivers from inside the button's own click handler.
    QVERIFY(restart.wait(2000));
}

void tst_ServerWindow::noGraphics()
{
    MessageCapture capture;
    // Comes before the loads, so that the checks below show the window ignoring new data and not
    // being emptied afterwards.
    m_window->disableGraphics();
    QVERIFY(child<EDockWidget>("dockVariables")->isHidden());
    QVERIFY(!m_window->core.engine.logView());
    m_window->core.project.loadVAR(writeVariables({QStringLiteral("Flow")}));
    // The variables are loaded into the core, but the tree stays without rows.
    QCOMPARE(child<QTreeWidget>("treeVariables")->topLevelItemCount(), 0);
    m_window->core.project.loadDAT(writeServerData(QStringLiteral("Demo"), QString()));
    m_window->prepare();
    QCOMPARE(child<ObjectTree>("objectTree")
                 ->findChild<QTreeWidget *>(QStringLiteral("tree"))
                 ->topLevelItemCount(),
             0);
    auto *view = child<LogView>("logView");
    // Counted right before the console line and compared right after, so entries already in the
    // view do not matter.
    const int lines = view->blockCount();
    m_window->core.engine.logToWidget(QStringLiteral("console line"));
    QCOMPARE(view->blockCount(), lines);
    // Entries of the core must still be taken from its log and passed to the debug stream when
    // nothing is drawn.
    m_window->core.log(QStringLiteral("still drained"), TQServer::LogWarning);
    QTRY_VERIFY(!capture.matching(QStringLiteral("- still drained")).isEmpty());
    QVERIFY(capture.matching(QStringLiteral("- still drained")).first().startsWith(QStringLiteral("log: ")));
}

void tst_ServerWindow::layoutKeptBetweenWindows()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Differs from the default of 1077 x 712, so the later comparison can hold only if the size
    // was saved.
    m_window->resize(900, 600);
    // The window system may apply the new size with a delay, and closing too early would save the
    // old one.
    QTRY_COMPARE(m_window->size(), QSize(900, 600));
    QVERIFY(m_window->close());
    QVERIFY(QFile::exists(KEL::userPath(KEL::UserConfig, QStringLiteral("session"))));
    // The new window is constructed before the assignment destroys the old one, so the size has to
    // come from the file that close() wrote.
    m_window = std::make_unique<Server>(false);
    QCOMPARE(m_window->size(), QSize(900, 600));
}

QTEST_MAIN(tst_ServerWindow)
#include "tst_serverwindow.moc"
