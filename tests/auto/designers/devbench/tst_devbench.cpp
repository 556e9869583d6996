// The device workbench with the test plug-ins beside it (Alpha "abc" with a
// main window, dock and menu; Beta "ABC"; Gamma without an editor): the
// editors it builds and the filters, documents by extension, saving through
// a temporary file, the editor switch, the recent files in the session,
// the command line and a second start through the real program, the
// ribbon's keys whatever tab shows, and the device connection widget
// forwarding a real pty's bytes both ways.
#include <devbench/tql_devbench.h>

#include <common/boxanswerer.h>
#include <common/deviceend.h>
#include <common/messagecapture.h>
#include <common/ptypair.h>
#include <common/ribbonkeys.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <device_widget/devicewidget.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <kel/qsingleapplication.h>
#include <neb/nbbroadcast.h>
#include <shared/tqblockwidgetbase.h>

#include <QDockWidget>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QFETCH and addColumn carry values through QVariant, so the button type used by secondStart's
// columns has to be known to the meta-type system. The macro specialises a template, so it stands
// outside any namespace and before its first use.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Reads the rows of Alpha's log list in order. Alpha is editor 0, and the list is looked up
// through Alpha's first dock, because the dock itself is found the same way whichever window holds
// it at the moment.
QStringList logOf(TqlDevbench &w)
{
    QStringList lines;
    // The dock is the window's while its editor is active, its editor's else.
    if (auto *log = w.editors().value(0).docks.value(0)->findChild<QListWidget *>(QStringLiteral("alphaLog")))
        for (int i = 0; i < log->count(); ++i)
            lines << log->item(i)->text();
    return lines;
}

// A widget of Alpha's window: the workbench shows it while Alpha is
// active, Alpha's window holds it otherwise.
template <class Widget>
Widget *part(TqlDevbench &w, const char *name)
{
    // The workbench is searched first, since activating an editor moves its central widget out of
    // the editor's own window and into the workbench.
    if (auto *found = w.findChild<Widget *>(QLatin1String(name)))
        return found;
    // Reached while another editor, or none, is active: the widget is then back under the window
    // of editor 0, Alpha.
    return w.editors().value(0).widget->findChild<Widget *>(QLatin1String(name));
}

// Gives the menu bar's titles in display order, so a comparison checks both which menus are there
// and where the editor's menu is put, as in "File", "Alpha tools", "Help".
QStringList menuTitles(QMainWindow &w)
{
    QStringList titles;
    for (QAction *action : w.menuBar()->actions())
        titles << action->text();
    return titles;
}

}  // namespace

// Each test builds its own workbench through window(), but all share the scratch home, the folder
// m_dir and the one QSingleApplication from initTestCase(). Files and session data therefore
// outlive a single test or data row, and a test that depends on their content writes or removes
// them first.
class tst_TqlDevbench : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchHome> m_home;
    QTemporaryDir m_dir;
    // Handed as a plain pointer to every workbench built here, so it has to outlive them. Being
    // declared last, it is also destroyed before the folder and the scratch home.
    std::unique_ptr<QSingleApplication> m_single;

    // Puts a document into the shared folder and returns its full path, the form in which tests
    // compare it with currentFile().
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        TestFiles::writeFile(path, bytes);
        return path;
    }
    std::unique_ptr<TqlDevbench> window()
    {
        auto w = std::make_unique<TqlDevbench>(m_single.get());
        return w;
    }

private slots:
    void initTestCase()
    {
        // The home is applied before the single-instance object and the first window exist, so
        // nothing they look up there is taken from the real one.
        m_home = std::make_unique<ScratchHome>();
        QVERIFY(m_home->apply());
        QVERIFY(m_dir.isValid());
        // Without this, Qt would take the name of the test's executable as the application name.
        QCoreApplication::setApplicationName(QStringLiteral("tql_devbench"));
        NBBroadcast::setLoopbackOnlyDefault(true);
        m_single = std::make_unique<QSingleApplication>(QStringLiteral("qapp"));
        // The test process has to be the first instance, or the program started by secondStart()
        // would not hand its command line to it.
        QVERIFY(m_single->isFirst());
    }

    void editorsAndFilters()
    {
        // The conflict is reported while the window is being built, so capturing has to start
        // before window() is called.
        MessageCapture capture;
        auto w = window();
        // Extensions are compared without regard to case: Beta's "ABC" collides with Alpha's
        // "abc", and the plug-in that comes later loses the extension.
        QVERIFY(capture.contains(QStringLiteral("Extension \"ABC\" conflict, \"Beta\" ignored")));
        // Beta loses only the extension, not its editor, so Alpha and Beta are both counted. Gamma
        // creates no editor and is left out.
        QCOMPARE(w->editors().size(), 2);
        // The ignored extension adds no entry, so "All" and Alpha's own filter hold the same
        // single pattern.
        QCOMPARE(w->loadFilter(), QStringLiteral("All(*.abc);;Alpha(*.abc)"));
        QStringList entries;
        for (QAction *action : w->newForMenu()->actions())
            entries << action->text();
        // Beta can still be chosen by hand here, although no file name leads to it.
        QCOMPARE(entries, (QStringList{"Alpha ...", "Beta ..."}));
        QCOMPARE(w->windowTitle(), QStringLiteral("Devbench - Untitled[*]"));
        // No editor is active after the start, so there is no format to save in: the filter is
        // empty and Save is disabled.
        QCOMPARE(w->saveFilter(), QString());
        QVERIFY(!w->findChild<QAction *>(QStringLiteral("actionSave"))->isEnabled());
        // The device widget sits in the status bar.
        QCOMPARE(w->deviceWidget()->parentWidget(), w->statusBar());
    }

    void loadByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("lower") << "foo.abc" << true << "";
        // The match ignores case, so this opens in Alpha (index 0) and not in Beta, which spells
        // its extension "ABC".
        QTest::newRow("upper") << "FOO.ABC" << true << "";
        QTest::newRow("two dots") << "foo.tar.xyz" << false << "Can`t find plugin for extension \"tar.xyz\"!";
        // The extension is everything after the first dot. "foo.tar.abc" gives "tar.abc", which no
        // plug-in claims, even though "abc" alone would be found.
        QTest::newRow("two dots, known last")
            << "foo.tar.abc" << false << "Can`t find plugin for extension \"tar.abc\"!";
        QTest::newRow("no dot") << "foo" << false << "Can`t find plugin for extension \"\"!";
    }
    void loadByExtension()
    {
        QFETCH(QString, name);
        QFETCH(bool, loaded);
        QFETCH(QString, refusal);
        // The text has 10 + 3 + 5 = 18 bytes; the length of 19 takes in the terminating zero as
        // well. The line ending, the control bytes, 0xff and the zero are what a trip through a
        // text widget could change, so they show that the document is kept as bytes.
        QByteArray bytes("line one\r\n\x01\x02\xff tail", 19);
        const QString path = file(name, bytes);
        auto w = window();
        // Has to exist before load(), since a refusal opens a message box that would otherwise
        // wait for a user.
        BoxAnswerer answerer;
        QCOMPARE(w->load(path), loaded);
        if (!loaded) {
            QCOMPARE(answerer.texts, QStringList{refusal});
            QCOMPARE(answerer.titles, QStringList{"Devbench"});
            // -1 stands for no active editor: a refused extension does not activate one.
            QCOMPARE(w->currentIndex(), -1);
            QCOMPARE(w->windowTitle(), QStringLiteral("Devbench - Untitled[*]"));
            return;
        }
        QVERIFY(answerer.texts.isEmpty());
        QCOMPARE(w->currentIndex(), 0);
        QCOMPARE(w->editors().at(0).editor->save(), bytes);
        QCOMPARE(w->windowTitle(), QStringLiteral("Devbench - %1[*]").arg(name));
        QCOMPARE(w->currentFile(), path);
        // Filling the text widget emits textChanged too. Alpha ignores it while m_loading is set,
        // so loading does not count as an edit.
        QVERIFY(!w->isWindowModified());
        QCOMPARE(w->saveFilter(), QStringLiteral("Alpha(*.abc)"));
    }

    void missingFileLoadsNothing()
    {
        auto w = window();
        BoxAnswerer answerer;
        QVERIFY(!w->load(m_dir.filePath(QStringLiteral("absent.abc"))));
        // A file that is absent fails without a message box, unlike an unknown extension.
        QVERIFY(answerer.texts.isEmpty());
        QCOMPARE(w->currentIndex(), -1);
    }

    // A document the editor refuses leaves the window's file and title, so
    // that a save cannot overwrite it with what the editor holds.
    void refusedDocumentKeepsTheFile()
    {
        const QString good = file(QStringLiteral("good.abc"), "good");
        const QString bad = file(QStringLiteral("bad.abc"), "refuse this");
        auto w = window();
        QVERIFY(w->load(good));
        // Alpha returns false before it touches its text, so editor and window both still stand
        // for good.abc.
        QVERIFY(!w->load(bad));
        QCOMPARE(w->currentFile(), good);
        QCOMPARE(w->windowTitle(), QStringLiteral("Devbench - good.abc[*]"));
    }

    void saveWritesTheEditorsBytes()
    {
        // The explicit length of 5 keeps the zero byte and what follows it; without it the array
        // would end after "A".
        const QString source = file(QStringLiteral("source.abc"), QByteArray("A\0B\nC", 5));
        auto w = window();
        QVERIFY(w->load(source));
        // Called directly to mark the window as modified without editing the text, so the bytes
        // expected below are exactly those loaded and the save has a mark to clear.
        w->changed();
        QVERIFY(w->isWindowModified());
        // Saving does not look at the extension: the active editor's bytes go into a file that
        // load() would refuse, and that file becomes the current one.
        const QString target = m_dir.filePath(QStringLiteral("copy.xyz"));
        QVERIFY(w->save(target));
        QCOMPARE(TestFiles::readFile(target), QByteArray("A\0B\nC", 5));
        QVERIFY(!w->isWindowModified());
        QCOMPARE(w->currentFile(), target);
    }

    // A full disk leaves the old document whole and the window changed.
    void failedSaveKeepsTheOldDocument()
    {
        const QString path = file(QStringLiteral("big.abc"), QByteArray(4096, 'o'));
        auto w = window();
        QVERIFY(w->load(path));
        auto *text = part<QPlainTextEdit>(*w, "alphaText");
        // Gives a document of 20000 Latin-1 bytes, well above the limit of 8192 set below, while
        // the 4096 bytes already on disk lie under it.
        text->setPlainText(QString(20000, QLatin1Char('n')));
        QVERIFY(w->isWindowModified());
        {
            // The block confines the limit to this one save, so that the checks after it run
            // without it.
            TestFiles::FileSizeLimit limit(8192);
            QVERIFY(limit.ok());
            QVERIFY(!w->saveFile());
        }
        // The new bytes go to a temporary file first, so a write that breaks off never reaches the
        // old document.
        QCOMPARE(TestFiles::readFile(path), QByteArray(4096, 'o'));
        QVERIFY(w->isWindowModified());
        // A folder that does not exist makes the save fail as well.
        QVERIFY(!w->save(m_dir.filePath(QStringLiteral("no/such/folder/x.abc"))));
    }

    void saveWithoutEditorFails()
    {
        auto w = window();
        const QString path = m_dir.filePath(QStringLiteral("none.abc"));
        QVERIFY(!w->save(path));
        // Failing is not enough: an empty file left behind would look like a saved document.
        QVERIFY(!QFile::exists(path));
    }

    // The active editor's widgets, dock and menus are the only ones in the
    // window; choosing the active one again only saves its session and
    // resets its document.
    void editorSwitch()
    {
        auto w = window();
        w->show();
        auto *beta = w->editors().at(1).widget;
        auto *alphaCentral = w->editors().at(0).central;
        auto *dock = w->editors().at(0).docks.value(0);
        QVERIFY(dock);
        // The dock carries its area as a property, which survives its removal from Alpha's window
        // and tells the workbench where to put it.
        QCOMPARE(dock->property("_area_").toInt(), int(Qt::RightDockWidgetArea));

        w->newFor(0);
        QCOMPARE(w->currentIndex(), 0);
        QCOMPARE(alphaCentral->parentWidget(), w->centralWidget());
        QVERIFY(alphaCentral->isVisible());
        QCOMPARE(w->dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QCOMPARE(menuTitles(*w), (QStringList{"File", "Alpha tools", "Help"}));
        QVERIFY(w->findChild<QAction *>(QStringLiteral("actionSave"))->isEnabled());
        // A newly active editor first hears the state of the device, here "closed", then loads its
        // session, and is reset last.
        QCOMPARE(logOf(*w), (QStringList{"closed", "session loaded", "reset"}));

        w->newFor(0);
        // Choosing the same editor again adds only "session saved" and "reset": no device notice
        // and no second session load.
        QCOMPARE(logOf(*w), (QStringList{"closed", "session loaded", "reset", "session saved", "reset"}));
        QVERIFY(alphaCentral->isVisible());

        w->newFor(1);
        QCOMPARE(w->currentIndex(), 1);
        QVERIFY(!alphaCentral->isVisible());
        QVERIFY(!dock->isVisible());
        // Alpha's menu leaves with its editor, and Beta, a plain label, brings none of its own.
        QCOMPARE(menuTitles(*w), (QStringList{"File", "Help"}));
        QCOMPARE(beta->parentWidget(), w->centralWidget());
        QCOMPARE(w->saveFilter(), QStringLiteral("Beta(*.ABC)"));

        // Index -1 puts the active editor away without a successor, which disables Save again.
        w->assignEditor(-1);
        QVERIFY(!w->findChild<QAction *>(QStringLiteral("actionSave"))->isEnabled());
        QVERIFY(!beta->isVisible());
    }

    // The keys of the workbench's and the editor's actions with another
    // ribbon tab showing, as a user presses them: each fires once; an
    // editor put away takes its keys with it.
    void keysOnEveryTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("action");
        QTest::newRow("editor's key with the File tab")
            << "File" << QKeySequence("Ctrl+K") << "actionCalibrate";
        QTest::newRow("editor's key with the Help tab")
            << "Help" << QKeySequence("Ctrl+K") << "actionCalibrate";
        // "Alpha tools" is the editor's own menu, shown as a ribbon tab while Alpha is active.
        QTest::newRow("Save with the editor's tab")
            << "Alpha tools" << QKeySequence("Ctrl+S") << "actionSave";
        QTest::newRow("Save with the Help tab") << "Help" << QKeySequence("Ctrl+S") << "actionSave";
    }
    void keysOnEveryTab()
    {
        QFETCH(QString, tab);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, action);
        // Written anew for each row, since a row that saves leaves "after" in it.
        const QString path = file(QStringLiteral("keys.abc"), "before");
        auto w = window();
        w->show();
        QVERIFY(w->load(path));
        // The edit makes the document differ from the file, so a save that really happened can be
        // told from one that did not.
        part<QPlainTextEdit>(*w, "alphaText")->setPlainText(QStringLiteral("after"));
        // The editor's actions are its own window's, shown in the workbench.
        RibbonKeys::Triggers triggered(w->findChildren<QAction *>()
                                       + w->editors().at(0).widget->findChildren<QAction *>());
        QVERIFY(RibbonKeys::press(w.get(), tab, keys));
        // The map has to hold this one action with a count of 1. Qt triggers neither of two
        // enabled actions that claim the same keys in the same context, so a doubled shortcut
        // would show up as an empty map.
        QCOMPARE(triggered.counts, (QMap<QString, int>{{action, 1}}));
        if (action == QLatin1String("actionSave"))
            QCOMPARE(TestFiles::readFile(path), QByteArray("after"));
        else
            QCOMPARE(logOf(*w).filter(QStringLiteral("calibrated")).size(), 1);

        // In the Calibrate rows the document is still unsaved here, so the switch asks; Discard
        // lets it go on.
        BoxAnswerer answerer(QMessageBox::Discard);
        w->newFor(1);
        // Drops the counts of the first key press, so that an empty map afterwards means Ctrl+K
        // reached nothing once Alpha was put away.
        triggered.counts.clear();
        QVERIFY(RibbonKeys::press(w.get(), QStringLiteral("File"), QKeySequence("Ctrl+K")));
        QCOMPARE(triggered.counts, (QMap<QString, int>()));
    }

    // A changed document is offered for saving before "New for" drops it.
    void newForAsksFirst()
    {
        auto w = window();
        const QString path = file(QStringLiteral("asked.abc"), "kept");
        QVERIFY(w->load(path));
        // Appending goes through Alpha's textChanged handler, which reports the change to the
        // workbench.
        part<QPlainTextEdit>(*w, "alphaText")->appendPlainText("x");
        BoxAnswerer answerer(QMessageBox::Cancel);
        w->newFor(1);
        QCOMPARE(answerer.texts.size(), 1);
        // Cancel stops the whole switch: Alpha stays active and keeps its text.
        QCOMPARE(w->currentIndex(), 0);
        answerer.setAnswer(QMessageBox::Discard);
        w->newFor(1);
        QCOMPARE(w->currentIndex(), 1);
        QCOMPARE(w->windowTitle(), QStringLiteral("Devbench - Untitled[*]"));
        // After Discard the new editor starts without a file, so a plain save cannot write Beta's
        // bytes over asked.abc.
        QVERIFY(w->currentFile().isEmpty());
        QVERIFY(!w->isWindowModified());
    }

    void recentFilesInTheSession()
    {
        const QString sessionPath = KEL::userPath(0, QLatin1String(TqlDevbench::SessionFile));
        // Windows of earlier tests share this session file, so it is removed to start from a known
        // state.
        QFile::remove(sessionPath);
        const QString a = file(QStringLiteral("recent a.abc"), "a");
        // The list is stored with "%|%" between its entries, so a path with a "%" of its own
        // checks that it is not split there. The other name has a space in it.
        const QString b = file(QStringLiteral("recent%b.abc"), "b");
        {
            // This window is gone before the file is read and the next one is built, so the second
            // window can have the list only from the session.
            auto w = window();
            w->setRecentFiles({b, a});
        }
        QNBConfig stored(sessionPath);
        QCOMPARE(stored.getValue(QStringLiteral("recent_files")).type(), QStringLiteral("l"));
        // Order is kept: {b, a} is stored as b, the separator, then a, and comes back the same
        // way.
        QCOMPARE(stored.value(QStringLiteral("recent_files")), b + QStringLiteral("%|%") + a);
        auto w = window();
        QCOMPARE(w->recentFiles(), (QStringList{b, a}));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("opened");
        // What procArgs() returns when it only looks: whether the command line names a file to
        // open.
        QTest::addColumn<bool>("names");
        QTest::newRow("nothing") << QStringList{"p"} << "" << false;
        // "p" takes the place of the program's name and is skipped. The files are loaded one after
        // another into the same window, so the last one remains.
        QTest::newRow("each in turn") << QStringList{"p", "one.abc", "two.abc"} << "two.abc" << true;
        QTest::newRow("options") << QStringList{"p", "-d", "/dev/ttyS0", "-a", "7"} << "" << false;
        // The word after -a or -d belongs to the option, even when it looks like a document that
        // exists.
        QTest::newRow("values are no files")
            << QStringList{"p", "-a", "one.abc", "-d", "two.abc"} << "" << false;
        // An option at the end with no value after it does not disturb the file before it.
        QTest::newRow("-a last") << QStringList{"p", "one.abc", "-a"} << "one.abc" << true;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, opened);
        file(QStringLiteral("one.abc"), "1");
        file(QStringLiteral("two.abc"), "2");
        // The rows hold bare names because data rows are written without the folder; options and
        // the program's name stay as they are.
        for (QString &argument : arguments)
            if (argument.endsWith(QLatin1String(".abc")))
                argument = m_dir.filePath(argument);
        auto w = window();
        // With true, procArgs() only reports whether there is a file and opens nothing, which the
        // empty current file confirms. The call with false does the loading.
        QTEST(w->procArgs(arguments, true), "names");
        QVERIFY(w->currentFile().isEmpty());
        w->procArgs(arguments, false);
        QCOMPARE(QFileInfo(w->currentFile()).fileName(), opened);
    }

    // A later start of the real program hands its command line over and
    // ends; a file in it is opened only when the user agrees.
    void secondStart_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("opened");
        // The answer does not matter in this row, as no question is expected.
        QTest::newRow("no file") << false << QMessageBox::Yes << false;
        QTest::newRow("file, yes") << true << QMessageBox::Yes << true;
        QTest::newRow("file, no") << true << QMessageBox::No << false;
    }
    void secondStart()
    {
        QFETCH(bool, withFile);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, opened);
        const QString path = file(QStringLiteral("handed.abc"), "handed over");
        auto w = window();
        w->show();
        BoxAnswerer answerer(answer);
        TestProcess later;
        // The options are passed in every row, so the later program has a command line to hand
        // over even without a file.
        QStringList arguments{"-a", "5"};
        if (withFile)
            arguments << path;
        later.start(QStringLiteral(TQL_DEVBENCH_BIN), arguments);
        QVERIFY(waitUntil([&] { return later.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(later.exitCode(), 0);
        // The question may appear only after the later program has ended, so it is waited for.
        // Without a file, 300 ms have to pass with no box at all.
        if (withFile)
            QVERIFY(waitUntil([&] { return !answerer.texts.isEmpty(); }, 10000));
        else
            QVERIFY(!waitUntil([&] { return !answerer.texts.isEmpty(); }, 300));
        QCOMPARE(answerer.texts.filter(QStringLiteral("Open new file?")).size(), withFile ? 1 : 0);
        // After "No", or without a file, the window still has no current file.
        QCOMPARE(w->currentFile(), opened ? path : QString());
    }

    // The status bar's device is the active editor's: the pty's bytes reach
    // it, and what it writes reaches the far end; a switch tells the new
    // editor whether the device is open.
    void deviceForwarding()
    {
        PtyPair pty;
        const QString link = m_dir.filePath(QStringLiteral("ttyUSB_bench"));
        QVERIFY2(pty.start(link), qPrintable(pty.error()));
        // Set before the window, and with it the device widget, is built; encodeName() gives the
        // path in the file system's own encoding.
        qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
        DeviceEnd end;
        QVERIFY(end.open(pty.second()));
        auto w = window();
        w->show();
        w->newFor(0);
        DeviceWidget *device = w->deviceWidget();
        // Opening is tried again until Alpha has logged "opened", but only while the device is
        // closed. Waiting for the log rather than for isOpened() also ensures that Alpha has been
        // told and has started reading.
        QVERIFY(waitUntil(
            [&] {
                if (!device->isOpened())
                    device->open(link);
                return logOf(*w).contains(QStringLiteral("opened"));
            },
            5000));

        auto *received = part<QPlainTextEdit>(*w, "alphaReceived");
        // The bytes include a control character and 0xff. Alpha shows them in hex, so 01 7e ff has
        // to appear as "017eff", whether it arrives in one piece or several.
        QVERIFY(end.write(QByteArray("\x01\x7e\xff", 3)));
        QVERIFY(waitUntil([&] { return received->toPlainText() == QLatin1String("017eff"); }, 5000));

        part<QLineEdit>(*w, "alphaSend")->setText("ping");
        part<QPushButton>(*w, "alphaSendButton")->click();
        QCOMPARE(end.read(4, 5000), QByteArray("ping"));

        w->newFor(1);
        w->newFor(0);
        // The tail starts at the entry made when Alpha was left. On its return the first notice is
        // "opened", not "closed" as in editorSwitch(), because the device stayed open through both
        // switches.
        QCOMPARE(logOf(*w).mid(logOf(*w).lastIndexOf(QStringLiteral("session saved"))),
                 (QStringList{"session saved", "opened", "session loaded", "reset"}));
        device->close();
        QVERIFY(waitUntil([&] { return logOf(*w).last() == QLatin1String("closed"); }, 5000));
        // Later tests in this process would otherwise inherit the variable.
        qunsetenv("TQL_EXTRA_SERIAL_PORTS");
    }

    // Closing takes the editors' windows down with the window.
    void closeDeletesEditors()
    {
        auto w = window();
        w->show();
        w->newFor(0);
        // A QPointer turns null when its object is destroyed, so it can be checked safely after
        // the close.
        QPointer<QWidget> alpha = w->editors().at(0).widget;
        QPointer<QWidget> beta = w->editors().at(1).widget;
        // Alpha is active, so its central widget sits in the workbench and not in Alpha's window;
        // it needs a check of its own.
        QPointer<QWidget> central = w->editors().at(0).central;
        QVERIFY(w->close());
        // The workbench object itself is still alive here, so it is close() that deleted the
        // editors and not its destructor.
        QVERIFY(alpha.isNull());
        QVERIFY(beta.isNull());
        QVERIFY(central.isNull());
    }
};

QTEST_MAIN(tst_TqlDevbench)
#include "tst_devbench.moc"
