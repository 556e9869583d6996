// The server project designer's window driven in this process: projects
// created, opened with options and saved; variables, server data and the
// connection model; the project package; sessions; the single-instance
// hand-off with the real program as the later start; the ribbon's keys
// whatever tab shows.
#include <common/boxanswerer.h>
#include <common/ribbonkeys.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <kel/clineedit.h>
#include <kel/connectioneditdialog.h>
#include <kel/emainwindow.h>
#include <kel/kelutils.h>
#include <kel/logview.h>
#include <kel/qnbconfig.h>
#include <kel/qnbconnection.h>
#include <neb/nbbinarystream.h>
#include <shared/objecttree.h>
#include <shared/tqassembly.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>
#include <tqlstudio/form_widget.h>
#include <tqlstudio/project_tree.h>
#include <tqlstudio/server_manager.h>
#include <tqlstudio/serverscriptedit.h>
#include <tqlstudio/tql_studio.h>
#include <tqlstudio/variable_duration_dialog.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {
// Files replaced through a save file get a new inode; an untouched file
// keeps its own.
quint64 inode(const QString &path)
{
    // A path that cannot be read gives 0, so two calls on a missing file would compare equal. The
    // callers therefore write the file before they take the first number. A file rewritten in
    // place would also keep its number and go unnoticed here.
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The command gets no name of its own here: the caller passes the name as the key under which it
// adds the command to an object.
TQL::Command command(const QStringList &paths)
{
    TQL::Command c;
    c.devicePaths = paths;
    return c;
}

// Server data of one lamp whose entries reach devices by these paths.
TQL::ServerData lampData()
{
    // The four paths hold the awkward cases for collecting devices: /dev/b is added first, /dev/a
    // occurs in the lamp's event and again in the nested dimmer, and one path is empty. From
    // these, serverDataAndConnectionModel() expects two devices, auto0 for /dev/a and auto1 for
    // /dev/b.
    TQL::Object lamp;
    lamp.addCommand(QStringLiteral("on"), command({QStringLiteral("serial:/dev/b")}));
    lamp.addEvent(QStringLiteral("changed"), command({QStringLiteral("serial:/dev/a"), QString()}));
    TQL::Object dimmer;
    dimmer.addCommand(QStringLiteral("set"), command({QStringLiteral("serial:/dev/a")}));
    // Each object is filled before it is added to its parent, so the result is the same whether
    // addObject() copies the object or refers to it.
    lamp.addObject(QStringLiteral("dimmer"), dimmer);
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("Lamp"), lamp);
    return data;
}

TQL::ScriptVariable variable(const QString &name, const QString &store)
{
    TQL::ScriptVariable v;
    v.name = name;
    v.storeText = store;
    // Has to come after storeText is set, as it takes no argument and works from what the variable
    // holds. Without it a variable built here could differ from the same one read back from a
    // file.
    v.parseStore();
    return v;
}

// Despite its name it keeps nothing: installed as the message hook of ServerProject, it takes each
// text and drops it.
void recordMessage(const QString &) {}
}  // namespace

// Each test, and each data row of a test, starts in an empty work folder that is also the current
// directory, with an answerer for message boxes in place. TQRuntime and TqlStudioCore are one per
// process and outlive the windows, so a test that depends on their other contents must set them
// itself, as connectionEditor() does with the server data.
class tst_TqlStudio : public QObject
{
    Q_OBJECT

    ScratchHome m_home;
    // The directory the process started in. cleanup() returns to it, since load() and init() both
    // move the process elsewhere.
    QString m_startDir;
    // Answers every box; a missing form is not created unless a test asks.
    std::unique_ptr<BoxAnswerer> m_answerer;

    // The name may contain subfolders, but nothing creates them: a test that writes
    // work("p/main.qs") has to make work("p") first.
    QString work(const QString &name = QString()) { return m_home.path(QStringLiteral("work/") + name); }

private slots:
    // The order matters: the scratch home and the program's name must be in place before the first
    // window is built, because the window uses both.
    void initTestCase()
    {
        QVERIFY(m_home.apply());
        // The single-instance key holds the program's name: the window here
        // and the program started beside it must share it.
        QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
        // A form created on the way is handed to a "designer" that does
        // nothing, never to the real one.
        QVERIFY(QDir().mkpath(m_home.path("bin")));
        // A shell script that ends at once with success, so whoever starts it sees a normal run
        // and the form file stays as it was written.
        QVERIFY(TestFiles::writeFile(m_home.path("bin/designer"), "#!/bin/sh\nexit 0\n"));
        // setPermissions() replaces the whole set, so reading has to be named beside executing:
        // the system needs the second to start the script, and the shell needs the first to read
        // it.
        QVERIFY(QFile::setPermissions(m_home.path("bin/designer"),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // The stub's folder goes in front, so a search of PATH meets it before any installed
        // designer. The old value stays behind it for the other programs that are looked up there.
        qputenv("PATH", m_home.path("bin").toUtf8() + ":" + qgetenv("PATH"));
        m_startDir = QDir::currentPath();
        TQL::ServerProject::setMessageHook(recordMessage);
    }
    // QTest calls this before each data row as well as before each plain test, so rows cannot see
    // one another's files.
    void init()
    {
        // The result is not checked because the folder does not exist before the first test; the
        // mkpath() below is the step that has to succeed.
        QDir(work()).removeRecursively();
        QVERIFY(QDir().mkpath(work()));
        // Tests open files by bare names such as "a.qs", and load() moves the process into the
        // project's folder, so the directory has to be set again each time.
        QDir::setCurrent(work());
        // optionsOnOpening() hands over names for these two through the command line. The runtime
        // lives as long as the process, so a value left here could reach the project of the next
        // row.
        TQRuntime::instance()->schemeFile.clear();
        TQRuntime::instance()->databaseFile.clear();
        // Cancel is the default, so a question a test does not expect is declined. Tests that want
        // another outcome call setAnswer() or replace the answerer.
        m_answerer = std::make_unique<BoxAnswerer>(QMessageBox::Cancel);
    }
    // QTest runs this after a failed test too, so a test may return early without restoring the
    // directory or the answerer itself.
    void cleanup()
    {
        m_answerer.reset();
        QDir::setCurrent(m_startDir);
    }

    void windowLayout()
    {
        TqlStudio w;
        // Being first means that no other instance holds the key. A window still alive from an
        // earlier test would make this one a later start.
        QVERIFY(w.isFirst());
        // windowTitle() returns the text with Qt's [*] placeholder still in it; on the screen that
        // place shows the modified mark or nothing.
        QCOMPARE(w.windowTitle(), QStringLiteral("Tql Studio () [*]"));
        QCOMPARE(w.size(), QSize(1149, 687));
        const QList<QPair<QString, QString>> docks{{"dockDebug", "Debug"},      {"dockBlocks", "Object"},
                                                   {"dockWidget", "Variables"}, {"dockForm", "Form"},
                                                   {"dockProject", "Project"},  {"dockServer", "Server"}};
        for (const auto &d : docks) {
            auto *dock = w.findChild<QDockWidget *>(d.first);
            QVERIFY2(dock, qPrintable(d.first));
            QCOMPARE(dock->windowTitle(), d.second);
        }
        // The loop proves that the six named docks exist, and this count proves that there is no
        // seventh.
        QCOMPARE(w.findChildren<QDockWidget *>().size(), 6);
        // The keys are compared in the portable form that QKeySequence::toString() gives by
        // default, so the expected texts do not change with the platform or the language.
        const QList<QPair<QString, QString>> shortcuts{
            {"actionBuild_assembly", "Ctrl+B"},     {"actionOpen_script", "Ctrl+O"},
            {"actionSave_script", "Ctrl+S"},        {"actionSave_all_scripts", "Ctrl+Shift+S"},
            {"actionSave_script_as", "Ctrl+Alt+S"}, {"actionClose_script", "Ctrl+W"},
            {"actionReload", "Shift+F5"},           {"actionEdit_with_Qt_Designer", "Ctrl+Shift+E"},
            {"actionTest_with_form", "F12"}};
        for (const auto &s : shortcuts)
            QCOMPARE(w.findChild<QAction *>(s.first)->shortcut().toString(), s.second);
        QVERIFY(!w.actionDownload_assembly->isEnabled());
        // Clone and delete work on the selected rows, and a new window has none. cloneVariables()
        // shows the clone button enabled once rows are selected.
        QVERIFY(!w.buttonVarClone->isEnabled());
        QVERIFY(!w.buttonVarDel->isEnabled());
    }

    void createMissingProject_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base");
        QTest::newRow("plain") << "plant.tqproj"
                               << "plant";
        // The companions' names come from the part before the first dot: plant.old.tqproj gets
        // plant.ui and plant.dat, not plant.old.ui.
        QTest::newRow("two dots") << "plant.old.tqproj"
                                  << "plant";
    }
    void createMissingProject()
    {
        QFETCH(QString, file);
        QFETCH(QString, base);
        // Just the folder is made. The project file is left out on purpose, since load() is
        // expected to create it.
        QVERIFY(QDir().mkpath(work("p")));
        TqlStudio w;
        const QString path = work("p/") + file;
        QVERIFY(w.load(path));
        // Loading moves the process into the project's folder, which is what lets the project's
        // relative names be used as they stand.
        QCOMPARE(QDir::currentPath(), work("p"));
        QVERIFY(QFileInfo(work("p/res")).isDir());
        QVERIFY(TestFiles::readFile(path).startsWith("TQPF"));
        // A separate project object reads the file back, so the checks below are about what is on
        // the disk and not about what the window holds in memory.
        TQL::ServerProject stored;
        QVERIFY(stored.load(path));
        QCOMPARE(stored.uiFile, base + ".ui");
        QCOMPARE(stored.datFile, base + ".dat");
        QCOMPARE(stored.varFile, base + ".var");
        QCOMPARE(stored.cmFile, base + ".cm");
        QCOMPARE(w.currentFile(), path);
        // The new project has been stored already, so it counts as unchanged and closing the
        // window has nothing to ask.
        QVERIFY(!w.isChanged());
    }

    void optionsOnOpening_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("written");
        const QString p = "tql_studio";
        QTest::newRow("both differ") << QStringList{p, "-tql", "a.tql", "-tql_db", "b.db"} << "a.tql"
                                     << "b.db" << true;
        // The options repeat what the project holds, so there is no difference to store and the
        // file must not be rewritten.
        QTest::newRow("equal to stored") << QStringList{p, "-tql", "s.tql", "-tql_db", "d.db"} << "s.tql"
                                         << "d.db" << false;
        // Two options in a row share the next plain value: -tql is still waiting for one when
        // -tql_db arrives, and x then goes to both.
        QTest::newRow("one value for both") << QStringList{p, "-tql", "-tql_db", "x"} << "x"
                                            << "x" << true;
        QTest::newRow("no options") << QStringList{p, "plant.tqproj"} << "s.tql"
                                    << "d.db" << false;
        // -tql has its value with k.tql, so z changes nothing, and the last -tql finds no value
        // and leaves k.tql in place. The database keeps the stored d.db, yet the file is written
        // because the scheme differs from s.tql.
        QTest::newRow("value after a plain entry") << QStringList{p, "-tql", "k.tql", "z", "-tql"} << "k.tql"
                                                   << "d.db" << true;
    }
    void optionsOnOpening()
    {
        QFETCH(QStringList, arguments);
        TQL::ServerProject project;
        project.schemeFile = "s.tql";
        project.databaseFile = "d.db";
        // Fills in the names still unset, so that the stored project is complete and a rewrite
        // below can be put down to the options alone.
        project.makeEmptyNames("plant.tqproj");
        const QString path = work("plant.tqproj");
        QVERIFY(project.save(path));
        const quint64 before = inode(path);
        TqlStudio w;
        // The arguments must be handed over before load(), which compares them with the names it
        // reads and stores the project when one differs.
        w.procArguments(arguments);
        QVERIFY(w.load(path));
        TQL::ServerProject stored;
        QVERIFY(stored.load(path));
        QTEST(stored.schemeFile, "scheme");
        QTEST(stored.databaseFile, "database");
        // A changed inode number stands for a write. It also catches a rewrite with the same
        // contents, which comparing the bytes would miss.
        QTEST(inode(path) != before, "written");
        QTEST(TQRuntime::instance()->project.schemeFile, "scheme");
    }

    void damagedProjectChangesNothing()
    {
        TqlStudio w;
        QVERIFY(TestFiles::writeFile(work("bad.tqproj"), "XXXXnot a project"));
        // A marker in the runtime's project: if load() emptied or replaced that project before it
        // had checked the file, the name would be gone.
        TQRuntime::instance()->project.mainScript = "keep.qs";
        QVERIFY(!w.load(work("bad.tqproj")));
        QCOMPARE(TQRuntime::instance()->project.mainScript, QStringLiteral("keep.qs"));
        QVERIFY(w.currentFile().isEmpty());
        // The damaged file has to survive as it is. Unlike a missing one, it must not be replaced
        // by a new empty project.
        QCOMPARE(TestFiles::readFile(work("bad.tqproj")), QByteArray("XXXXnot a project"));
    }

    void loadFileBySuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("notifications");
        QTest::newRow("unknown suffix, existing") << "notes.txt" << 1;
        QTest::newRow("unknown suffix, missing") << "missing.txt" << 0;
        // The complete suffix here is old.tqproj, so loadFile() does not take the name for a
        // project, although load() accepts the same name in createMissingProject(). The file
        // exists, so one notification still comes.
        QTest::newRow("two dots, project last") << "plant.old.tqproj" << 1;
        QTest::newRow("script") << "a.qs" << 1;
        QTest::newRow("missing script") << "gone.qs" << 0;
    }
    void loadFileBySuffix()
    {
        QFETCH(QString, name);
        TqlStudio w;
        for (const char *f : {"notes.txt", "plant.old.tqproj", "a.qs"})
            QVERIFY(TestFiles::writeFile(work(f), "x"));
        QSignalSpy changed(TqlStudioCore::instance(), &TqlStudioCore::projectChanged);
        // The slot is called by name through the meta-object, which works whatever its access.
        // Window and test share a thread, so the call has finished when the next line counts the
        // signals.
        QMetaObject::invokeMethod(&w, "loadFile", Q_ARG(QString, name));
        QTEST(changed.size(), "notifications");
        // A name whose complete suffix is not "tqproj" is not a project.
        QVERIFY(w.currentFile().isEmpty());
        // The script is the one file of these rows that opens in the editor, and it does so under
        // the bare name it was given.
        if (name == "a.qs")
            QCOMPARE(w.widgetScripts->currentFile(), QStringLiteral("a.qs"));
    }

    void variablesFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");  // name|keep|display|description
        QTest::addColumn<bool>("kept");         // the file stays unread and untouched
        QByteArray current;
        {
            QTemporaryDir dir;
            // The program's own writer makes the bytes, so the test holds no copy of the layout
            // and follows it when it changes.
            QVERIFY(TQL::ScriptVariable::saveToFile(dir.filePath("v.var"),
                                                    {variable("t", "30 d"), variable("p", "inf")}));
            current = TestFiles::readFile(dir.filePath("v.var"));
        }
        QTest::newRow("current form") << current << QStringList{"t|30 d||", "p|inf||"} << false;
        // In the text form a line gives the name, the description and, in braces, the keep time:
        // "boiler = Boiler{2 h}" becomes boiler, 2 h and Boiler. Without braces the time is inf,
        // as for pump.
        QTest::newRow("older text form") << QByteArray("\nboiler = Boiler{2 h}\npump = Pump\n")
                                         << QStringList{"boiler|2 h||Boiler", "pump|inf||Pump"} << false;
        // The last three bytes are cut off. The list is read whole or not at all: no row shows,
        // not even for the first variable, whose own bytes come well before the cut.
        QTest::newRow("damaged") << current.left(current.size() - 3) << QStringList{} << true;
        // An empty list is a valid file. It shows no rows, just as the damaged one does, but it
        // must not be moved aside later.
        QTest::newRow("empty list") << QByteArray::fromHex("0000000100000000") << QStringList{} << false;
    }
    void variablesFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        TqlStudio w;
        const QString path = work("v.var");
        QVERIFY(TestFiles::writeFile(path, bytes));
        const quint64 before = inode(path);
        w.loadVAR(path);
        QStringList rows;
        for (int i = 0; i < w.treeVariables->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = w.treeVariables->topLevelItem(i);
            // The four columns are joined in the order the rows of the data function use, so "t|30
            // d||" means a variable with neither display text nor description.
            rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join('|');
        }
        QTEST(rows, "rows");
        // loadVAR() was given a full path, and the project keeps the name relative to the current
        // directory.
        QCOMPARE(TQRuntime::instance()->project.varFile, QStringLiteral("v.var"));
        // Nothing changed: nothing is written, whatever form the file has.
        w.saveVAR(path);
        QCOMPARE(inode(path), before);
        QCOMPARE(TestFiles::readFile(path), bytes);
        // A change writes the current form; an unread file is moved aside.
        w.lineNewVar->setText("added");
        // Queued before the click, because click() does not return until the duration dialog is
        // closed. The timer fires inside the dialog's own event loop, where the dialog can be
        // found and accepted.
        QTimer::singleShot(0, [&w] { w.findChild<VariableDurationDialog *>()->accept(); });
        w.buttonVarAdd->click();
        QList<TQL::ScriptVariable> expected = w.variables();
        QCOMPARE(expected.last().name, QStringLiteral("added"));
        // 1 d is what the dialog yields when it is accepted untouched.
        QCOMPARE(expected.last().storeText, QStringLiteral("1 d"));
        // No saveVAR() is called here: adding a variable writes the file by itself.
        QCOMPARE(TQL::ScriptVariable::loadFromFile(path), expected);
        QCOMPARE(QFileInfo::exists(path + ".unread"), kept);
        if (kept)
            QCOMPARE(TestFiles::readFile(path + ".unread"), bytes);
    }

    // "+" as a user presses it, the name typed into the line beside it or
    // (with the line empty) into the prompt that asks for one first: a
    // refused name is said, and no keep time is asked for it.
    void variableNames_data()
    {
        QTest::addColumn<QString>("name");    // typed into the line
        QTest::addColumn<QString>("answer");  // typed into the prompt; null: cancelled, no prompt expected
        QTest::addColumn<bool>("asked");      // the prompt showed
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("said");  // the box's text, from its start; empty: no box
        // The test compares with startsWith(), so the wording after this part may change without
        // breaking a row.
        const QString notAName = QStringLiteral("is not a variable name: it must begin with a letter");
        QTest::newRow("identifier") << "level_2" << QString() << false << true << "";
        QTest::newRow("duplicate") << "t" << QString() << false << false
                                   << "A variable named \"t\" is in the list already.";
        QTest::newRow("empty, named in the prompt") << ""
                                                    << "level_3" << true << true << "";
        QTest::newRow("empty, prompt cancelled") << "" << QString() << true << false << "";
        // An empty text that is not null means the prompt was accepted with nothing typed, and
        // that is answered by a box. Cancelling, as in the row before, ends without a word.
        QTest::newRow("empty, nothing in the prompt") << ""
                                                      << "" << true << false << "A variable needs a name.";
        QTest::newRow("blank inside") << "a b" << QString() << false << false << "\"a b\" " + notAName;
        QTest::newRow("digit first") << "2a" << QString() << false << false << "\"2a\" " + notAName;
        QTest::newRow("quote") << "a'; drop table x; --" << QString() << false << false
                               << "\"a'; drop table x; --\" " + notAName;
    }
    void variableNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, added);
        QFETCH(QString, said);
        TqlStudio w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The list starts with one variable named t. It gives the duplicate row something to
        // collide with and makes the expected sizes 1 for a refused name and 2 for an added one.
        QVERIFY(TQL::ScriptVariable::saveToFile(work("v.var"), {variable("t", "inf")}));
        w.loadVAR(work("v.var"));
        // The line reads as the new variable's name field.
        QVERIFY(!w.lineNewVar->placeholderText().isEmpty());
        // The name goes in key by key, 40 ms apart, so the line handles each character as it does
        // under a user's hands.
        QTest::keyClicks(w.lineNewVar, name, Qt::NoModifier, 40);
        // The case's answerer (this one only, as a user answers once).
        m_answerer.reset();
        BoxAnswerer boxes;
        boxes.setTypingDelay(300);
        // A row that expects no prompt gets a null input, so a prompt that appears against
        // expectation is cancelled and then counted below.
        boxes.setInputs({asked ? answer : QString()});
        int durations = 0;
        // A repeating timer is needed here: in the rows with a prompt the duration dialog opens
        // after a delayed answer, when a single shot at zero would already have fired and found
        // nothing.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&w, &durations] {
            auto *d = w.findChild<VariableDurationDialog *>();
            // The visibility test keeps a dialog that is closed but still a child of the window
            // from being counted a second time.
            if (d && d->isVisible()) {
                ++durations;
                d->accept();
            }
        });
        watch.start(50);
        // The click returns when the prompt, the duration dialog and any message box are done
        // with, so the counts below are final.
        QTest::mouseClick(w.buttonVarAdd, Qt::LeftButton);
        QCOMPARE(boxes.prompts.size(), asked ? 1 : 0);
        QCOMPARE(w.variableNames().size(), added ? 2 : 1);
        if (added)
            QCOMPARE(w.variableNames().last(), name.isEmpty() ? answer : name);
        // The keep time is asked for a name that is taken only.
        QCOMPARE(durations, added ? 1 : 0);
        QCOMPARE(boxes.texts.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty()) {
            QVERIFY2(boxes.texts.first().startsWith(said), qPrintable(boxes.texts.first()));
            QCOMPARE(boxes.titles.first(), QStringLiteral("New variable"));
        }
        // Renaming in place follows the same rule; a refused name goes back.
        const QString tried = name.isEmpty() ? answer : name;
        QTreeWidgetItem *item = w.treeVariables->topLevelItem(0);
        // With level_2 the new row already has the name, with 2a the name breaks the rule, and
        // after a cancelled prompt it is empty, so the item goes back to t. In the duplicate row
        // the tried name is t itself, so u is used instead, and this rename goes through.
        item->setText(0, tried == "t" ? QStringLiteral("u") : tried);
        // Every other name is taken by the added row or refused.
        QCOMPARE(item->text(0), tried == "t" ? QStringLiteral("u") : QStringLiteral("t"));
        // The file must follow the list after both the adding and the renaming, without a separate
        // save.
        QCOMPARE(TQL::ScriptVariable::loadFromFile(work("v.var")).size(), w.variableNames().size());
    }

    void cloneVariables()
    {
        TqlStudio w;
        // t_1 is there on purpose: a clone of t named by adding _1 would collide with it, and the
        // set of names below would then hold fewer than four.
        QVERIFY(
            TQL::ScriptVariable::saveToFile(work("v.var"), {variable("t", "2 h"), variable("t_1", "inf")}));
        w.loadVAR(work("v.var"));
        w.treeVariables->topLevelItem(0)->setSelected(true);
        w.treeVariables->topLevelItem(1)->setSelected(true);
        QVERIFY(w.buttonVarClone->isEnabled());
        w.buttonVarClone->click();
        const QStringList names = w.variableNames();
        QCOMPARE(names.size(), 4);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 4);
        // Clones are appended in the order of their originals, so index 2 is the clone of t and
        // must carry its keep time, 2 h.
        QCOMPARE(w.variables().at(2).storeText, QStringLiteral("2 h"));
        QCOMPARE(TQL::ScriptVariable::loadFromFile(work("v.var")).size(), 4);
        // The originals are still the selected rows after cloning, so deleting removes them and
        // leaves the two clones, which are names.mid(2).
        w.buttonVarDel->click();
        QCOMPARE(w.variableNames(), names.mid(2));
    }

    void durationDialog_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("infinite");
        QTest::addColumn<double>("count");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("days") << "1.5 d" << false << 1.5 << 4 << "1.5 d";
        // Without a number the count is 1, and a word that is no unit leaves the first entry,
        // index 0, which is written as z.
        QTest::newRow("one word") << "week" << false << 1.0 << 0 << "1 z";
        // The case of the letter counts: M is entry 5 here, while the m of the next row is entry
        // 2.
        QTest::newRow("months") << "6 M" << false << 6.0 << 5 << "6 M";
        // The spin box keeps 12345.67, but the text is written with six significant digits, so
        // get() returns 12345.7 and the last digit is lost.
        QTest::newRow("minutes") << "12345.67 m" << false << 12345.67 << 2 << "12345.7 m";
        QTest::newRow("infinite") << "inf" << true << 1.0 << 0 << "inf";
        // The number is kept even though its letter is unknown; just the unit falls back to the
        // first entry.
        QTest::newRow("unknown letter") << "3 q" << false << 3.0 << 0 << "3 z";
    }
    void durationDialog()
    {
        QFETCH(QString, preset);
        VariableDurationDialog d;
        d.set(preset);
        QTEST(d.radioInfinity->isChecked(), "infinite");
        QTEST(d.spinValue->value(), "count");
        QTEST(d.comboSuffix->currentIndex(), "unit");
        QTEST(d.get(), "text");
        // The number and its unit have no meaning for an infinite time, so their part of the
        // dialog is enabled exactly when infinity is not chosen.
        QCOMPARE(d.widgetValue->isEnabled(), !d.radioInfinity->isChecked());
    }

    void serverDataAndConnectionModel()
    {
        TqlStudio w;
        QVERIFY(lampData().save(work("p.dat")));
        // A key that has no part in the model. loadCM() writes into this file, and the key has to
        // come through that.
        QVERIFY(TestFiles::writeFile(work("p.cm"), "keep = mine\n"));
        w.loadDB(work("p.dat"));
        QVERIFY(TQRuntime::instance()->serverData.root.children.contains("Lamp"));
        // Must follow loadDB(): the devices named by the server data join the model while it is
        // loaded, and the file is empty of devices until then.
        w.loadCM(work("p.cm"));
        const QVector<NBConnectionModel::Device> devices = w.connectionEdit().devices();
        QStringList got;
        for (const auto &d : devices)
            got << d.name + "=" + d.fullPath;
        // Four paths end as two devices: the empty one is dropped, the repeated /dev/a is taken
        // once, and the numbering follows the sorted paths rather than the order in which
        // lampData() adds them.
        QCOMPARE(got, (QStringList{"auto0=serial:/dev/a", "auto1=serial:/dev/b"}));
        QNBConfig cm(work("p.cm"));
        QCOMPARE(cm.value("name"), QStringLiteral("conn"));
        QCOMPARE(cm.value("keep"), QStringLiteral("mine"));
        QCOMPARE(cm.getValue("model").type(), QStringLiteral("s"));
        // The value is stored encoded, so it is decoded before it is compared with the model the
        // window holds.
        QCOMPARE(ConnectionEdit::decodeCMValue(cm.value("model")), w.connectionEdit().model());
        QCOMPARE(QString::fromLatin1(ConnectionEdit::decodeCMValue(cm.value("config"))),
                 w.connectionEdit().configuration());
        // Loading again changes nothing, so nothing is written.
        const quint64 before = inode(work("p.cm"));
        // The two devices are part of the stored model by now, so this load finds none to add.
        w.loadCM(work("p.cm"));
        QCOMPARE(inode(work("p.cm")), before);
        // A model that does not decode leaves the file as it is.
        QVERIFY(TestFiles::writeFile(work("bad.cm"), "model = !!!not base64\n"));
        w.loadCM(work("bad.cm"));
        QCOMPARE(TestFiles::readFile(work("bad.cm")), QByteArray("model = !!!not base64\n"));
        // No file, or an empty name: empty server data, not the previous one.
        w.loadDB(work("gone.dat"));
        QVERIFY(TQRuntime::instance()->serverData.root.children.isEmpty());
        // The name is kept for the project although the file does not exist, so a later save has
        // somewhere to go.
        QCOMPARE(TQRuntime::instance()->project.datFile, QStringLiteral("gone.dat"));
        w.loadCM(QString());
        QVERIFY(TQRuntime::instance()->project.cmFile.isEmpty());
    }

    void buildPackage()
    {
        QVERIFY(QDir().mkpath(work("p/res/img")));
        QVERIFY(QDir().mkpath(m_home.path("tmp")));
        QVERIFY(TestFiles::writeFile(work("p/main.qs"), "server_started = function() {}\n"));
        QVERIFY(TestFiles::writeFile(work("p/lib.qs"), "var x = 1;\n"));
        QVERIFY(TestFiles::writeFile(work("p/scheme.tql"), "scheme"));
        QVERIFY(TestFiles::writeFile(work("p/devices.db"), "db"));
        QVERIFY(TestFiles::writeFile(work("p/plant.cm"), ""));
        QVERIFY(lampData().save(work("p/plant.dat")));
        QVERIFY(TQL::ScriptVariable::saveToFile(work("p/plant.var"), {variable("t", "1 d")}));
        QVERIFY(TestFiles::writeFile(work("p/plant.ui"), "<ui version=\"4.0\"><class>Form</class><widget "
                                                         "class=\"QWidget\" name=\"Form\"/></ui>\n"));
        TQL::ServerProject project;
        project.scriptFiles = QStringList{"main.qs", "lib.qs"};
        project.mainScript = "main.qs";
        project.schemeFile = "scheme.tql";
        project.databaseFile = "devices.db";
        project.makeEmptyNames("plant.tqproj");
        QVERIFY(project.save(work("p/plant.tqproj")));
        // Taken before the window exists. Comparing the full listing later shows anything the
        // build leaves behind, whatever its name.
        const QStringList tmpBefore =
            QDir(QDir::tempPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        TqlStudio w;
        QVERIFY(w.load(work("p/plant.tqproj")));
        QVERIFY(w.makeAssembly(work("out.baf")));
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), tmpBefore);
        // The package contains plant.rcc, but it is made for the build and must not be left in the
        // user's project folder.
        QVERIFY(!QFileInfo::exists(work("p/plant.rcc")));
        TQAssembly reader;
        QStringList names;
        for (const QString &f : reader.unpack_(work("out.baf"), work("x"), false))
            names << QFileInfo(f).fileName();
        // The lists are compared in order: scripts come first, as the project lists them, then the
        // other parts. plant.rcc and plant.uip are products of the build, as the test never wrote
        // them.
        QCOMPARE(names, (QStringList{"main.qs", "lib.qs", "plant.dat", "plant.var", "plant.cm", "plant.rcc",
                                     "plant.uip", "plant.tqproj", "plant.ui", "scheme.tql", "devices.db"}));
        TQL::ServerProject packed;
        QVERIFY(packed.load(work("x/plant.tqproj")));
        QCOMPARE(packed.scriptFiles, project.scriptFiles);
        // The bytes for an upload come from the same build.
        QByteArray bytes;
        // The slot fills the array through the pointer during the call, so the bytes can be
        // checked on the next line.
        QMetaObject::invokeMethod(&w, "requestBAF", Q_ARG(QByteArray *, &bytes));
        QVERIFY(bytes.startsWith("TQA"));
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), tmpBefore);
        // Opening the package opens its members by suffix from a private
        // folder; its project becomes the current one there.
        QDir::setCurrent(work());
        QMetaObject::invokeMethod(&w, "loadFile", Q_ARG(QString, work("out.baf")));
        QCOMPARE(QFileInfo(w.currentFile()).fileName(), QStringLiteral("plant.tqproj"));
        // The project opens from the folder the package was unpacked to, not from work("p"), so
        // changes made now do not touch the sources it was built from.
        QVERIFY(w.currentFile().startsWith(w.assembly().privateDirectory()));
        QCOMPARE(TQRuntime::instance()->project.scriptFiles, project.scriptFiles);
        QCOMPARE(w.variableNames(), QStringList{"t"});
        // A script changed there is kept before the next package replaces
        // the folder; unchanged members are not copied.
        const QString unpacked = w.assembly().privateDirectory();
        // The script is changed behind the window's back, on the disk. The path was copied
        // beforehand, because opening the next package gives the window another private folder.
        QVERIFY(TestFiles::writeFile(unpacked + "/lib.qs", "var edited = 1;\n"));
        QMetaObject::invokeMethod(&w, "loadFile", Q_ARG(QString, work("out.baf")));
        QVERIFY(!QFileInfo::exists(unpacked));
        const QStringList kept =
            QDir(KEL::userPath(1, "unpacked")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // One folder, although the package was opened twice: the first opening had no edited files
        // to keep.
        QCOMPARE(kept.size(), 1);
        const QString keptDir = KEL::userPath(1, "unpacked/" + kept.first());
        // The package has eleven members, and lib.qs is the one that differs from what was
        // unpacked, so it is the one that is kept.
        QCOMPARE(QDir(keptDir).entryList(QDir::Files), QStringList{"lib.qs"});
        QCOMPARE(TestFiles::readFile(keptDir + "/lib.qs"), QByteArray("var edited = 1;\n"));
    }

    // "Build assembly ..." as the user runs it: the designer's log says
    // where the package went, or why it did not; the user's form file is
    // only read (its pictures were imported when it was opened).
    void buildAction()
    {
        QVERIFY(QDir().mkpath(work("p/img")));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        QVERIFY(picture.save(work("p/img/lamp.png")));
        // The button's icon names its picture by a path relative to the form. Opening the project
        // imports the picture, and the form then refers to a copy under res/img.
        QVERIFY(TestFiles::writeFile(
            work("p/panel.ui"),
            "<ui version=\"4.0\"><class>Panel</class><widget class=\"QWidget\" name=\"Panel\">"
            "<widget class=\"QPushButton\" name=\"lamp\"><property name=\"icon\"><iconset>"
            "<normaloff>img/lamp.png</normaloff>img/lamp.png</iconset></property></widget>"
            "</widget><resources/><connections/></ui>\n"));
        TQL::ServerProject project;
        project.uiFile = "panel.ui";
        project.makeEmptyNames("plant.tqproj");
        QVERIFY(project.save(work("p/plant.tqproj")));
        TqlStudio w;
        QVERIFY(w.load(work("p/plant.tqproj")));
        // Read after load(), because opening is what rewrites the picture's path. This is the
        // state the two builds below must leave alone.
        const QByteArray form = TestFiles::readFile(work("p/panel.ui"));
        QVERIFY2(form.contains("res/img/lamp_"), form.constData());
        auto *build = w.findChild<QAction *>(QStringLiteral("actionBuild_assembly"));
        QVERIFY(build);

        m_answerer->setAnswer(QMessageBox::Ok);
        // The chosen name has no suffix, and the package is expected at out.baf, so the action
        // adds it.
        m_answerer->setFile(work("out"));
        w.dockDebug->hide();  // closed by the user: the report brings it back
        build->trigger();
        QCOMPARE(m_answerer->fileTitles, QStringList{QStringLiteral("Select file")});
        const QString written = QDir::toNativeSeparators(work("out.baf"));
        QCOMPARE(w.logView->toPlainText().split('\n').last(), QStringLiteral("Assembly written: ") + written);
        // The window itself is never shown in this test, so isVisible() would be false for any
        // dock. isVisibleTo() tells whether the dock would show together with its window.
        QVERIFY(w.dockDebug->isVisibleTo(&w));
        QCOMPARE(TestFiles::readFile(work("p/panel.ui")), form);
        QStringList names;
        for (const QString &f : TQAssembly().unpack_(work("out.baf"), work("x"), false))
            names << QFileInfo(f).fileName();
        QVERIFY2(names.contains("panel.uip") && names.contains("panel.rcc") && names.contains("panel.ui"),
                 qPrintable(names.join(", ")));

        // A folder that is not there: nothing written, and why.
        m_answerer->setFile(work("missing/out.baf"));
        build->trigger();
        const QString line = w.logView->toPlainText().split('\n').last();
        QVERIFY2(line.startsWith(QStringLiteral("Assembly not written to %1: ")
                                     .arg(QDir::toNativeSeparators(work("missing/out.baf")))),
                 qPrintable(line));
        // The prefix alone is not enough: the line has to be longer than it, which means that some
        // reason follows the colon.
        QVERIFY(line.size() > QStringLiteral("Assembly not written to %1: ")
                                  .arg(QDir::toNativeSeparators(work("missing/out.baf")))
                                  .size());
        QVERIFY(!QFileInfo::exists(work("missing/out.baf")));
        QCOMPARE(TestFiles::readFile(work("p/panel.ui")), form);
    }

    // The ribbon's keys as a user presses them with another tab showing:
    // each fires its action once and no other; Ctrl+S writes the script.
    void keysOnEveryTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("action");
        QTest::newRow("save script with the Project tab")
            << "Project" << QKeySequence("Ctrl+S") << "actionSave_script";
        QTest::newRow("save script with the Edit tab")
            << "Edit" << QKeySequence("Ctrl+S") << "actionSave_script";
        QTest::newRow("save script with the Help tab")
            << "Help" << QKeySequence("Ctrl+S") << "actionSave_script";
        QTest::newRow("build with the Script tab")
            << "Script" << QKeySequence("Ctrl+B") << "actionBuild_assembly";
        QTest::newRow("reload with the Project tab")
            << "Project" << QKeySequence("Shift+F5") << "actionReload";
    }
    void keysOnEveryTab()
    {
        QFETCH(QString, tab);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, action);
        QVERIFY(TestFiles::writeFile(work("main.qs"), "var a = 1;\n"));
        TqlStudio w;
        // No such project exists, so load() creates it, as in createMissingProject().
        QVERIFY(w.load(work("plant.tqproj")));
        w.show();
        w.widgetScripts->loadFile("main.qs");
        QTRY_COMPARE(w.widgetScripts->currentFile(), QStringLiteral("main.qs"));
        QPlainTextEdit *text = w.widgetScripts->editor()->textEdit();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, QStringLiteral("// typed"));
        // Made after the typing, so that the counts start at zero just before the key under test
        // is pressed.
        RibbonKeys::Triggers triggered(w.findChildren<QAction *>());
        QVERIFY(RibbonKeys::press(&w, tab, keys));
        // The whole map is compared: one entry with the count 1 proves that the expected action
        // fired once and that no other of the window's actions did.
        QCOMPARE(triggered.counts, (QMap<QString, int>{{action, 1}}));
        // The typed text reaches the file when the save key was pressed. Building or reloading
        // must not write it there, although the editor holds the change.
        if (action == QLatin1String("actionSave_script"))
            QCOMPARE(TestFiles::readFile(work("main.qs")), QByteArray("var a = 1;\n// typed"));
        else
            QCOMPARE(TestFiles::readFile(work("main.qs")), QByteArray("var a = 1;\n"));
    }

    void saveAsElsewhere()
    {
        QVERIFY(QDir().mkpath(work("a")));
        QVERIFY(QDir().mkpath(work("b")));
        QVERIFY(TestFiles::writeFile(work("a/main.qs"), "x\n"));
        TqlStudio w;
        QVERIFY(w.load(work("a/plant.tqproj")));
        TQRuntime::instance()->project.addScriptFile("main.qs");
        // Saving elsewhere moves the project file and the current directory, while the scripts and
        // data stay in place. Their names are rewritten for the new folder: main.qs, seen from b,
        // becomes ../a/main.qs.
        QVERIFY(w.save(work("b/copy.tqproj")));
        QCOMPARE(QDir::currentPath(), work("b"));
        TQL::ServerProject stored;
        QVERIFY(stored.load(work("b/copy.tqproj")));
        QCOMPARE(stored.scriptFiles, QStringList{"../a/main.qs"});
        // The companion keeps the name it got from the first project. It is not renamed after
        // copy.tqproj.
        QCOMPARE(stored.varFile, QStringLiteral("../a/plant.var"));
        QVERIFY(QFileInfo::exists(QDir(work("b")).absoluteFilePath(stored.scriptFiles.first())));
    }

    void scriptErrorText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("body");
        // Line breaks of the stack turn into <br>, and the two at its end are dropped. The 3 in
        // the link is the line number the test passes to errorHtml().
        QTest::newRow("plain")
            << "main.qs"
            << "ReferenceError: x"
            << "f@main.qs:3\ng@main.qs:9\n\n"
            << "<a href=\"main.qs:3\"><span style=\"text-decoration: underline; "
               "color:#0000ff;\">main.qs:3</span></a> ReferenceError: x<br>f@main.qs:3<br>g@main.qs:9";
        // Markup in the three texts has to show as plain characters. The file's name occurs twice,
        // in the link's target and in its label, and has to be escaped in both places, quotes
        // included.
        QTest::newRow("markup from a server")
            << "<a href=\"/etc/passwd:1\">x</a>"
            << "<b>bold</b>"
            << "<img src=x>"
            << "<a href=\"&lt;a href=&quot;/etc/passwd:1&quot;&gt;x&lt;/a&gt;:3\"><span "
               "style=\"text-decoration: "
               "underline; color:#0000ff;\">&lt;a href=&quot;/etc/passwd:1&quot;&gt;x&lt;/a&gt;:3</span></a> "
               "&lt;b&gt;bold&lt;/b&gt;<br>&lt;img src=x&gt;";
    }
    void scriptErrorText()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QFETCH(QString, stack);
        QFETCH(QString, body);
        QCOMPARE(TqlStudio::errorHtml(3, file, message, stack),
                 QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));
    }

    // The docks' parts reach the window: a script error the console
    // reports for this project marks the script's tab, the console's
    // package request is answered with the open project's package, and the
    // script being edited is bold in the project tree.
    void docksWired()
    {
        QVERIFY(TestFiles::writeFile(work("main.qs"), "var a = 1;\nvar b = 2;\nvar c = 3;\n"));
        TqlStudio w;
        QVERIFY(w.load(work("plant.tqproj")));
        TQRuntime::instance()->project.addScriptFile("main.qs");
        // The script was added straight to the runtime's project, which tells nobody, so the
        // signal is sent by hand to make the tree show it.
        emit TqlStudioCore::instance()->projectChanged();
        TQRuntime::instance()->serverData.projectProperties.addProperty("name", "Plant");
        w.widgetScripts->loadFile("main.qs");
        QVERIFY(waitUntil(
            [&] {
                // The tree may be filled again after the signal, so it is searched afresh on each
                // poll. As long as the row is missing or not bold, the wait goes on.
                for (QTreeWidgetItemIterator it(w.treeProject->treeProject); *it; ++it)
                    if ((*it)->text(1) == "main.qs")
                        return (*it)->font(0).bold();
                return false;
            },
            5000));

        // The last field is the project's name and matches the property set above. The script's
        // path is the server's, /srv/plant/main.qs, and still the local main.qs has to be marked.
        const PacketScriptError error{"ReferenceError: q", "f@main.qs:2", "/srv/plant/main.qs", 2, "Plant"};
        NBBinaryStream<> body;
        body << error;
        // The packet, a header with its id followed by the body, is handed directly to the
        // console, so no server or connection is needed.
        w.widgetServer->receiveEvent(QByteArray(TQNetworkTypes::makeHeader(
                                         TQProtocol::packetId(TQProtocol::AdminPacket::AdminScriptError)))
                                     + QByteArray(body.data()));
        QCOMPARE(w.widgetScripts->currentFile(), QStringLiteral("main.qs"));
        QVERIFY(w.widgetScripts->errorLabel()->text().contains("ReferenceError: q"));

        // The console's variables are the server's: showing them leaves
        // the project's own alone, though both views share a name.
        const QStringList names = w.variableNames();
        PacketServerLists lists;
        // The first name begins with a digit and contains blanks, so the project's own list would
        // refuse it. The console has to show it nevertheless, since it reports what the server
        // has.
        lists.variables = {ServerVariable{"9 bad name", "inf", 0, 1}, ServerVariable{"pump", "1 d", 0, 2}};
        NBBinaryStream<> listBody;
        listBody << lists;
        w.widgetServer->receiveEvent(
            QByteArray(TQNetworkTypes::makeHeader(TQProtocol::packetId(TQProtocol::AdminPacket::AdminLists)))
            + QByteArray(listBody.data()));
        // Selecting a row in the console must not act as a selection in the project's list, whose
        // delete button is checked below.
        w.widgetServer->treeVariables->setCurrentItem(w.widgetServer->treeVariables->topLevelItem(0));
        QCOMPARE(w.widgetServer->treeVariables->topLevelItem(0)->text(0), QStringLiteral("9 bad name"));
        QCOMPARE(w.variableNames(), names);
        QVERIFY(!w.buttonVarDel->isEnabled());

        QByteArray package;
        // The receiver fills the array during the emit, so the package can be checked at once. An
        // empty array would mean that nothing is connected to the signal.
        emit w.widgetServer->requestBAF(&package);
        QVERIFY(!package.isEmpty());
    }

    // The connection editor on the project's model: accepted, its model,
    // name and configuration are written to the project's file and the
    // runtime's connection follows; cancelled, nothing changes. It needs
    // a shown form.
    void connectionEditor_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancelled") << false;
        QTest::newRow("accepted") << true;
    }
    void connectionEditor()
    {
        QFETCH(bool, accept);
        // Named plant.ui because that is the form name load() gives to a new plant.tqproj, so the
        // form is shown without further steps.
        QVERIFY(TestFiles::writeFile(work("plant.ui"), FormWidget::skeleton("Plant")));
        // No blocks of an earlier test: their devices would join the model.
        TQRuntime::instance()->setServerData(TQL::ServerData());
        TqlStudio w;
        QVERIFY(w.load(work("plant.tqproj")));
        QVERIFY(w.widgetForm->shownForm());
        // Taken after load(), which may write this file itself, so that a difference later comes
        // from the editor.
        const QByteArray before = TestFiles::readFile(work("plant.cm"));
        // The connection belongs to the process and not to the window, so the cancelled case
        // compares with the state found here instead of assuming that there is no lamp.
        const bool lampBefore = TQRuntime::instance()->connection.deviceByName("lamp");
        QString title;
        // Set up before the action is triggered, since the editor is modal and trigger() returns
        // after it has closed. The locals captured by reference are still alive then.
        QTimer::singleShot(0, &w, [&] {
            auto *dialog = qobject_cast<ConnectionEditDialog *>(QApplication::activeModalWidget());
            // A failure here leaves the lambda and not the test; the title then stays empty and
            // the comparison after trigger() does not pass either.
            QVERIFY(dialog);
            title = dialog->windowTitle();
            dialog->setName("plantbus");
            dialog->addDevice("lamp", "ser:///dev/ttyS3:9600:8:N:1");
            if (accept)
                dialog->accept();
            // A form the dialog refused keeps it open: the test ends it.
            if (dialog->isVisible())
                dialog->reject();
        });
        // The answerer collects texts over the whole test, so the count taken here separates what
        // the editor says from messages that came with loading.
        const int boxes = m_answerer->texts.size();
        w.actionConnection_editor->trigger();
        QCOMPARE(title, QStringLiteral("Tql Studio - Connection editor"));
        const QString refused = m_answerer->texts.mid(boxes).join(" | ");
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        const QByteArray after = TestFiles::readFile(work("plant.cm"));
        if (!accept) {
            QCOMPARE(after, before);
            QCOMPARE(bool(TQRuntime::instance()->connection.deviceByName("lamp")), lampBefore);
            return;
        }
        QVERIFY(after.contains("plantbus"));
        // A second connection object reads the file, so this checks what was stored, while the
        // line after it checks the connection in use.
        QNBConnection stored;
        QVERIFY(stored.loadFromCMFile(work("plant.cm")));
        QVERIFY(stored.deviceByName("lamp"));
        QVERIFY(TQRuntime::instance()->connection.deviceByName("lamp"));
    }

    void connectionEditorNeedsAForm()
    {
        TqlStudio w;
        QVERIFY(w.load(work("plant.tqproj")));
        // No plant.ui was written this time, and the answerer declines to create one, so the
        // project opens without a form.
        QVERIFY(!w.widgetForm->shownForm());
        bool shown = false;
        // Should the editor open after all, the timer closes it, so that the test fails instead of
        // hanging in a modal dialog.
        QTimer::singleShot(0, &w, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        w.actionConnection_editor->trigger();
        // With no dialog there was no event loop for the timer to fire in. This lets it run before
        // the result is checked and while the captured variable still exists.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
    }

    // Every picture the window, its docks, the console and the project
    // tree name is drawn: a missing one shows as an empty button.
    void iconsDrawn()
    {
        TqlStudio w;
        QStringList missing;
        // An icon that names a missing file is not null by itself, so a pixmap is asked for to see
        // whether there is a picture. Failures are collected, and one run names them all.
        auto check = [&missing](const QIcon &icon, const QString &where) {
            if (icon.pixmap(16, 16).isNull())
                missing << where;
        };
        // The object tree's own actions are text only.
        const QList<QAction *> textOnly = w.objectTree->findChildren<QAction *>();
        // Unnamed actions and those whose names begin with qt_ are left out, since Qt's widgets
        // create such actions themselves.
        for (QAction *action : w.findChildren<QAction *>())
            if (!action->objectName().isEmpty() && !action->objectName().startsWith("qt_")
                && !textOnly.contains(action))
                check(action->icon(), action->objectName());
        for (QDockWidget *dock : w.findChildren<QDockWidget *>())
            check(dock->windowIcon(), dock->objectName());
        for (QAbstractButton *button : w.widgetServer->findChildren<QAbstractButton *>())
            if (button->objectName().startsWith("button"))
                check(button->icon(), button->objectName());
        for (QTabWidget *tabs : w.widgetServer->findChildren<QTabWidget *>())
            for (int i = 0; i < tabs->count(); ++i)
                check(tabs->tabIcon(i), tabs->tabText(i));
        for (QTreeWidgetItemIterator it(w.treeProject->treeProject); *it; ++it)
            check((*it)->icon(0), (*it)->text(0));
        check(w.windowIcon(), "window");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void objectTreeInsertions_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("text");
        // The handler's name is made of on_, the object's path and the command's name, joined by
        // underscores: A, B and E give on_A_B_E. The argument names become its parameters.
        QTest::newRow("event") << 1 << "\nfunction on_A_B_E(x, y) {\n\t\n}\n";
        QTest::newRow("command") << 2 << "A.B.E()";
        // The handler first; the call then goes where the cursor is, in it.
        QTest::newRow("both") << 3 << "\nfunction on_A_B_E(x, y) {\n\tA.B.E()\n}\n";
    }
    void objectTreeInsertions()
    {
        QFETCH(int, flags);
        TqlStudio w;
        w.widgetScripts->newScript();
        TQL::Command cmd;
        cmd.name = "E";
        cmd.objectPath = QStringList{"A", "B"};
        cmd.argumentNames = QStringList{"x", "y"};
        cmd.flags = TQL::PacketFlags(flags);
        // The slot gets a command built by hand, so no server data has to be loaded into the tree.
        QMetaObject::invokeMethod(&w, "on_objectTree_commandDoubleClicked", Q_ARG(TQL::Command, cmd));
        QTEST(w.widgetScripts->currentDocument()->toPlainText(), "text");
        const QStringList path{"A", "b"};
        QMetaObject::invokeMethod(&w, "on_objectTree_propertyDoubleClicked", Q_ARG(QStringList, path));
        // The earlier insertion is still in the document, so this looks for the property's path
        // inside the text instead of comparing the whole.
        QVERIFY(w.widgetScripts->currentDocument()->toPlainText().contains("A.b"));
    }

    void sessionKeys()
    {
        QFont font("DejaVu Sans Mono", 13);
        {
            // The window lives in a block of its own because the session is written when it goes
            // away. The file read below does not have the values before that.
            TqlStudio w;
            w.setRecentFiles({work("a.tqproj"), work("b.tqproj")});
            w.widgetScripts->editor()->setEditorFont(font);
        }
        QNBConfig session(KEL::userPath(0, "session"));
        QCOMPARE(session.getValue("recent_files").type(), QStringLiteral("l"));
        // The list is stored as one text, with %|% between its entries.
        QCOMPARE(session.value("recent_files"), work("a.tqproj") + "%|%" + work("b.tqproj"));
        QCOMPARE(session.getValue("editor_font").type(), QStringLiteral("s"));
        QCOMPARE(session.value("editor_font"), font.toString());
        // A new window has to pick up the stored session by itself, which closes the circle from
        // writing to reading.
        TqlStudio again;
        QCOMPARE(again.recentFiles(), (QStringList{work("a.tqproj"), work("b.tqproj")}));
        QCOMPARE(again.widgetScripts->editor()->editorFont().pointSize(), 13);
    }

    void secondStartHandsOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("opened");
        QTest::newRow("file, yes") << QStringList{"plant.tqproj"} << int(QMessageBox::Yes) << true << true;
        QTest::newRow("file, no") << QStringList{"plant.tqproj"} << int(QMessageBox::No) << true << false;
        // x is the value of -d and not a file, so the running window has nothing to ask about and
        // the later start just ends.
        QTest::newRow("device only") << QStringList{"-d", "x"} << int(QMessageBox::Yes) << false << false;
        QTest::newRow("no arguments") << QStringList{} << int(QMessageBox::Yes) << false << false;
    }
    void secondStartHandsOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, answer);
        QFETCH(bool, opened);
        // With the form in place, opening the project raises no question about a missing one, and
        // the answer Yes applies to the hand-off alone.
        QVERIFY(TestFiles::writeFile(work("plant.ui"), FormWidget::skeleton("Plant")));
        // The window must exist before the program is started, as it has to hold the
        // single-instance key by then.
        TqlStudio w;
        QVERIFY(w.isFirst());
        BoxAnswerer &answerer = *m_answerer;
        answerer.setAnswer(QMessageBox::StandardButton(answer));
        QProcess later;
        later.setProcessEnvironment(m_home.environment());
        // The project is given by a bare name, so the later program has to run in the folder where
        // that name is meant.
        later.setWorkingDirectory(work());
        later.start(QStringLiteral(TQL_STUDIO_BIN), arguments);
        QVERIFY(later.waitForStarted());
        // Polled instead of using waitForFinished(), which would block the event loop of this
        // thread while the window here has to take the later program's message.
        QVERIFY(waitUntil([&later] { return later.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QTest::qWait(0);
        QFETCH(bool, asked);
        if (asked)
            QVERIFY(waitUntil([&answerer] { return !answerer.texts.isEmpty(); }, 10000));
        else
            QTest::qWait(200);  // a question would come right after the message
        QCOMPARE(answerer.texts.filter("Open new file?").size(), asked ? 1 : 0);
        // If the answer was No the condition holds at once, and the comparison that follows shows
        // that nothing was opened.
        if (asked)
            QVERIFY(waitUntil([&] { return !opened || !w.currentFile().isEmpty(); }, 10000));
        QCOMPARE(w.currentFile().isEmpty(), !opened);
        if (opened)
            QCOMPARE(QFileInfo(w.currentFile()).fileName(), QStringLiteral("plant.tqproj"));
    }

    void procArgsGrammar_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing") << QStringList{"p"} << "" << false;
        // The first plain entry is the file that opens; the second is ignored.
        QTest::newRow("two plain") << QStringList{"p", "a.tqproj", "b.tqproj"} << "a.tqproj" << true;
        QTest::newRow("options only") << QStringList{"p", "-d", "dev", "-a", "-3"} << "" << false;
        QTest::newRow("-d last") << QStringList{"p", "-d"} << "" << false;
        // -a takes x.tqproj as its value, which leaves y.tqproj as the first plain entry.
        QTest::newRow("values consumed")
            << QStringList{"p", "-a", "x.tqproj", "y.tqproj"} << "y.tqproj" << true;
    }
    void procArgsGrammar()
    {
        QFETCH(QStringList, arguments);
        TqlStudio w;
        // With true the call tells whether there is a file worth asking about; the call with false
        // further down is the one expected to open it.
        QTEST(w.procArgs(arguments, true), "asks");
        QFETCH(QString, opened);
        w.procArgs(arguments, false);
        // With no file opened the current name is empty, and so is its file name, which matches
        // the rows that expect an empty text.
        QCOMPARE(QFileInfo(w.currentFile()).fileName(), opened);
    }
};

QTEST_MAIN(tst_TqlStudio)
#include "tst_tqlstudio.moc"
