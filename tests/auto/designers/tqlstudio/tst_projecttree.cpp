// The project dock's tree: its items from the project record, the context
// menu's actions per item, resources copied into "res" (a file that is its
// own target kept, a folder never copied into itself), removing, the main
// script, includes, new forms handed to a stub Qt Designer, and the save
// request of every rebuild.
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <shared/tqruntime.h>
#include <tqlstudio/project_tree.h>
#include <tqlstudio/serverscriptedit.h>
#include <tqlstudio/tql_studio.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

#include <designer_tools/script_edit.h>

// Drives a ProjectTree over a small project and checks its rows, the project record, the files on
// disk and the signals of TqlStudioCore. Before a test, init empties the work folder, makes it the
// current directory and fills the process-wide project record. A test then builds its own tree,
// which reads that record in its constructor, so changes made to the record beforehand show at
// once, while later ones need a rebuild. Forms are opened by a shell script named designer, put
// first in PATH by initTestCase, and its log file tells what it was given.
class tst_ProjectTree : public QObject
{
    Q_OBJECT

    ScratchHome m_home;
    // The current directory from before the tests. cleanup goes back to it, so the process does
    // not stand in the work folder when init deletes it.
    QString m_startDir;
    // Without a name the result ends in a slash ("…/work/"). newForm relies on that when it chops
    // one character off to compare with the output of pwd.
    QString work(const QString &name = QString()) { return m_home.path(QStringLiteral("work/") + name); }
    // A reference to the record the tree itself works on, not a copy: what a test sets here the
    // tree reads, and what an action changes can be checked here.
    TQL::ServerProject &project() { return TQRuntime::instance()->project; }

    // Label and path must both match, since a label alone can be empty, as for "web/". Without a
    // match the result is null, and setCurrentItem(null) leaves the tree with no current item; the
    // "nothing current" row of actions_data uses this.
    static QTreeWidgetItem *find(ProjectTree &tree, const QString &label, const QString &path)
    {
        for (QTreeWidgetItemIterator it(tree.treeProject); *it; ++it)
            if ((*it)->text(0) == label && (*it)->text(1) == path)
                return *it;
        return nullptr;
    }
    // The names come in the order in which the tree holds its actions, so the expected lists
    // depend on order as well as on content.
    static QStringList visibleActions(ProjectTree &tree)
    {
        QStringList names;
        for (QAction *action : tree.treeProject->actions())
            if (action->isVisible())
                names << action->objectName();
        return names;
    }
    // Flattens the tree depth first, a parent before its children, into "kind|label|path", with
    // "|italic" added for the main script. The kind is the number kept under Qt::UserRole in
    // column 0; "5|main|main.qs|italic" is a script row of kind 5.
    static QStringList rows(ProjectTree &tree)
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree.treeProject); *it; ++it) {
            QTreeWidgetItem *item = *it;
            out << QString::number(item->data(0, Qt::UserRole).toInt()) + "|" + item->text(0) + "|"
                       + item->text(1) + (item->font(1).italic() ? "|italic" : "");
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.apply());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir().mkpath(m_home.path("bin")));
        // The script writes the working directory and then one "arg:" line per argument into a
        // temporary file, and renames it at the end. The log therefore appears complete, and a
        // test may read it as soon as it exists.
        QVERIFY(TestFiles::writeFile(m_home.path("bin/designer"),
                                     "#!/bin/sh\n"
                                     "log=\""
                                         + m_home.path("designer.log").toUtf8()
                                         + "\"\n"
                                           "pwd > \"$log.tmp\"\n"
                                           "for a in \"$@\"; do echo \"arg:$a\" >> \"$log.tmp\"; done\n"
                                           "mv \"$log.tmp\" \"$log\"\n"));
        // Without the execute bit the search through PATH would pass the script over.
        QVERIFY(QFile::setPermissions(m_home.path("bin/designer"), QFileDevice::ReadOwner
                                                                       | QFileDevice::ExeOwner
                                                                       | QFileDevice::WriteOwner));
        // In front of the old PATH, so this script is found before an installed designer. The old
        // entries stay because the script itself needs mv.
        qputenv("PATH", m_home.path("bin").toUtf8() + ":" + qgetenv("PATH"));
    }
    void init()
    {
        // On the first test the folder does not exist yet, which is fine; the result is not
        // checked. The mkpath below creates "work" again along with "res".
        QDir(work()).removeRecursively();
        QVERIFY(QDir().mkpath(work("res")));
        QDir::setCurrent(work());
        // newForm takes the existence of this log as the sign that the designer has run, so one
        // left by an earlier test would end its wait too early.
        QFile::remove(m_home.path("designer.log"));
        // Start from an empty record, so that fields changed by an earlier test do not carry over.
        project() = TQL::ServerProject();
        project().uiFile = "plant.ui";
        project().datFile = "plant.dat";
        project().varFile = "plant.var";
        project().cmFile = "plant.cm";
        project().scriptFiles = QStringList{"main.qs", "lib.js", "notes.txt"};
        project().mainScript = "main.qs";
        project().resourceDirs = QStringList{"logo.png", "web/"};
    }
    void cleanup() { QDir::setCurrent(m_startDir); }

    void items()
    {
        // The spy must exist before the tree, because the constructor's own first build already
        // asks for a save; that is the one signal counted below.
        QSignalSpy saves(TqlStudioCore::instance(), &TqlStudioCore::saveProject);
        ProjectTree tree;
        QCOMPARE(saves.size(), 1);
        // The four single files have kinds 1 to 4. The groups have 0 and 6, and their children 5
        // and 7. Labels are file names without suffix, so the folder entry "web/" has an empty
        // one.
        QCOMPARE(rows(tree),
                 (QStringList{"1|Form|plant.ui", "2|Database|plant.dat", "3|Variables|plant.var",
                              "4|Connection|plant.cm", "0|Scripts|", "5|main|main.qs|italic", "5|lib|lib.js",
                              "5|notes|notes.txt", "6|Resources|", "7|logo|logo.png", "7||web/"}));
        QVERIFY(tree.treeProject->isHeaderHidden());
        // Removing the main script makes the first remaining one main.
        tree.treeProject->setCurrentItem(find(tree, "main", "main.qs"));
        tree.actionRemove_from_project->trigger();
        QCOMPARE(project().mainScript, QStringLiteral("lib.js"));
        QVERIFY(find(tree, "lib", "lib.js")->font(0).italic());
        // The removal rebuilds the tree once, which adds one save request to that of the
        // constructor.
        QCOMPARE(saves.size(), 2);
        // Removing an entry must leave the project folder itself in place.
        QVERIFY(QFileInfo::exists(work()) && !find(tree, "main", "main.qs"));
        // The script being edited is bold, the others are not.
        tree.setCurrentFile("notes.txt");
        // Bold marks the edited script and italic the main one. They are independent: here "notes"
        // is bold while "lib" is main.
        QVERIFY(find(tree, "notes", "notes.txt")->font(0).bold());
        QVERIFY(!find(tree, "lib", "lib.js")->font(0).bold());
    }

    void actions_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("form") << "Form"
                              << "plant.ui"
                              << QStringList{"actionAssign_file", "actionNew_form", "actionEdit_form"};
        QTest::newRow("database") << "Database"
                                  << "plant.dat" << QStringList{"actionAssign_file"};
        QTest::newRow("main script") << "main"
                                     << "main.qs" << QStringList{"actionRemove_from_project"};
        // Setting as main and including are offered for a script other than the main one; the row
        // above, for the main script, has neither.
        QTest::newRow("other script")
            << "lib"
            << "lib.js"
            << QStringList{"actionRemove_from_project", "actionSet_as_main", "actionIncludeScript"};
        QTest::newRow("script group") << "Scripts"
                                      << "" << QStringList{};
        QTest::newRow("resources") << "Resources"
                                   << "" << QStringList{"actionAdd_files", "actionAdd_directory"};
        QTest::newRow("resource") << ""
                                  << "web/" << QStringList{"actionRemove_from_project"};
        // "-" matches no row, so find returns null and the menu is asked for without a current
        // item.
        QTest::newRow("nothing current") << "-"
                                         << "-" << QStringList{};
    }
    void actions()
    {
        QFETCH(QString, label);
        QFETCH(QString, path);
        ProjectTree tree;
        tree.show();
        tree.treeProject->setCurrentItem(find(tree, label, path));
        // A right click sets the actions before the tree shows them; the
        // menu it opens is closed again.
        QTimer closer;
        // The timer repeats every 20 ms, so it catches the menu whenever it opens, even if the
        // menu runs an event loop of its own inside sendEvent below.
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        closer.start(20);
        // The position is the same for each data row while the current item differs, so the
        // expected actions follow the current item, not the point clicked.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                tree.treeProject->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(tree.treeProject->viewport(), &event);
        QTEST(visibleActions(tree), "shown");
    }

    void formWithoutPathCannotBeEdited()
    {
        // With an empty path the "Form" row remains, but "actionEdit_form" must go, as there is no
        // file to open. updateActions is called directly here, without a menu.
        project().uiFile.clear();
        ProjectTree tree;
        tree.treeProject->setCurrentItem(find(tree, "Form", ""));
        tree.updateActions();
        QCOMPARE(visibleActions(tree), (QStringList{"actionAssign_file", "actionNew_form"}));
    }

    void addFiles()
    {
        QVERIFY(TestFiles::writeFile(m_home.path("a.png"), "first"));
        QVERIFY(TestFiles::writeFile(work("res/inplace.txt"), "stays"));
        ProjectTree tree;
        // The tree was built with the old entries; clearing the record afterwards leaves just what
        // addFiles puts in.
        project().resourceDirs.clear();
        // One file from outside, one that already lies in "res", the same one spelled with "..",
        // and one that does not exist. Just the last is returned as failed, and the two spellings
        // give a single entry.
        const QStringList failed =
            tree.addFiles({m_home.path("a.png"), work("res/inplace.txt"), work("res/../res/inplace.txt"),
                           m_home.path("missing.txt")});
        QCOMPARE(failed, QStringList{m_home.path("missing.txt")});
        QCOMPARE(project().resourceDirs, (QStringList{"a.png", "inplace.txt"}));
        QCOMPARE(TestFiles::readFile(work("res/a.png")), QByteArray("first"));
        // A file already in its place is neither deleted nor emptied.
        QCOMPARE(TestFiles::readFile(work("res/inplace.txt")), QByteArray("stays"));
        // Again: copied anew, listed once.
        QVERIFY(TestFiles::writeFile(m_home.path("a.png"), "second"));
        // The target "res/a.png" exists by now, and QFile::copy refuses to overwrite. The new
        // content must arrive nevertheless.
        QVERIFY(tree.addFiles({m_home.path("a.png")}).isEmpty());
        QCOMPARE(project().resourceDirs, (QStringList{"a.png", "inplace.txt"}));
        QCOMPARE(TestFiles::readFile(work("res/a.png")), QByteArray("second"));
        QVERIFY(find(tree, "a", "a.png"));
    }

    void addDirectory()
    {
        QVERIFY(TestFiles::writeFile(m_home.path("site/index.html"), "<html/>"));
        QVERIFY(TestFiles::writeFile(m_home.path("site/css/main.css"), "p{}"));
        ProjectTree tree;
        project().resourceDirs.clear();
        // Adding with and without a trailing slash must give the same entry, "site/". The second
        // call also meets a copy that is already there and still succeeds.
        QVERIFY(tree.addDirectory(m_home.path("site")));
        QVERIFY(tree.addDirectory(m_home.path("site/")));
        QCOMPARE(project().resourceDirs, QStringList{"site/"});
        // A file one level down shows that subfolders are copied too.
        QCOMPARE(TestFiles::readFile(work("res/site/css/main.css")), QByteArray("p{}"));
        QVERIFY(find(tree, "", "site/"));
        // The project's own resource folder would be copied into itself;
        // a missing folder has nothing to copy. Neither changes the project.
        QVERIFY(!tree.addDirectory(work("res")));
        QVERIFY(!QFileInfo::exists(work("res/res")));
        QVERIFY(!tree.addDirectory(m_home.path("missing")));
        QCOMPARE(project().resourceDirs, QStringList{"site/"});
        // Removing the entry leaves the copy on disk.
        tree.treeProject->setCurrentItem(find(tree, "", "site/"));
        tree.actionRemove_from_project->trigger();
        QVERIFY(project().resourceDirs.isEmpty());
        QVERIFY(QFileInfo::exists(work("res/site/index.html")));
    }

    void setAsMainAndInclude()
    {
        QVERIFY(TestFiles::writeFile(work("main.qs"), "function server_started() {}\n"));
        // Declared before the tree, so it is destroyed after it; the core holds a plain pointer to
        // it during the test.
        ServerScriptEdit scripts;
        TqlStudioCore::instance()->scriptEdit = &scripts;
        scripts.loadFile("main.qs");
        ProjectTree tree;
        tree.treeProject->setCurrentItem(find(tree, "lib", "lib.js"));
        // The script of the current row is included into the document being edited: "lib.js" goes
        // to the top of "main.qs".
        tree.actionIncludeScript->trigger();
        QVERIFY(scripts.currentDocument()->toPlainText().startsWith("include(\"lib.js\")"));
        tree.actionSet_as_main->trigger();
        QCOMPARE(project().mainScript, QStringLiteral("lib.js"));
        QVERIFY(find(tree, "lib", "lib.js")->font(1).italic());
        QVERIFY(!find(tree, "main", "main.qs")->font(1).italic());
        // The editor is a local object, so the shared core must not keep its address for later
        // tests.
        TqlStudioCore::instance()->scriptEdit = nullptr;
    }

    void doubleClick_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("opened");
        // Of these kinds of row just the script asks for loadScript. The empty lists mean that no
        // such signal is sent.
        QTest::newRow("script") << "lib"
                                << "lib.js" << QStringList{"lib.js"};
        QTest::newRow("form") << "Form"
                              << "plant.ui" << QStringList{};
        QTest::newRow("resource") << "logo"
                                  << "logo.png" << QStringList{};
    }
    void doubleClick()
    {
        QFETCH(QString, label);
        QFETCH(QString, path);
        ProjectTree tree;
        QStringList opened;
        // The tree is the context object, so the connection to the process-wide core ends with
        // this test.
        connect(TqlStudioCore::instance(), &TqlStudioCore::loadScript, &tree,
                [&opened](QString p) { opened << p; });
        emit tree.treeProject->itemDoubleClicked(find(tree, label, path), 0);
        QTEST(opened, "opened");
    }

    void newForm_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("formName");
        QTest::newRow("no suffix") << "lamp_panel"
                                   << "lamp_panel.ui"
                                   << "lamp_panel";
        QTest::newRow("suffix") << "Hall.ui"
                                << "Hall.ui"
                                << "Hall";
        // The suffix check respects case: "Hall.UI" still gets ".ui" added. The class name stops
        // at the first dot, hence "Hall".
        QTest::newRow("capital suffix") << "Hall.UI"
                                        << "Hall.UI.ui"
                                        << "Hall";
        // A class name must be a valid identifier: the space becomes an underscore and the leading
        // digit gets one in front, so "3 way" turns into "_3_way". The file name keeps its space.
        QTest::newRow("not a C name") << "3 way"
                                      << "3 way.ui"
                                      << "_3_way";
    }
    void newForm()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, file);
        ProjectTree tree;
        QStringList loaded;
        // As the main window does: the new file becomes the project's form.
        connect(TqlStudioCore::instance(), &TqlStudioCore::loadFile, &tree, [&](QString p) {
            loaded << p;
            project().uiFile = p;
        });
        QCOMPARE(tree.newForm(work(chosen)), work(file));
        QCOMPARE(loaded, QStringList{work(file)});
        QFETCH(QString, formName);
        const QByteArray text = TestFiles::readFile(work(file));
        QVERIFY(text.contains("<class>" + formName.toUtf8() + "</class>"));
        // The designer is a separate process, so its log appears some time after newForm has
        // returned.
        QVERIFY(waitUntil([this] { return QFileInfo::exists(m_home.path("designer.log")); }, 20000));
        // Two lines are expected: the project folder as working directory, without the final slash
        // that work() adds, and the full path of the form as the single argument.
        QCOMPARE(QString::fromUtf8(TestFiles::readFile(m_home.path("designer.log"))),
                 work().chopped(1) + "\narg:" + work(file) + "\n");
    }

    void existingFormIsAssignedUnchanged()
    {
        QVERIFY(TestFiles::writeFile(work("old.ui"), "kept"));
        ProjectTree tree;
        QStringList loaded;
        connect(TqlStudioCore::instance(), &TqlStudioCore::loadFile, &tree,
                [&loaded](QString p) { loaded << p; });
        // The name is given without suffix, so ".ui" has to be added before the check whether the
        // file exists; otherwise the old form would be missed.
        tree.newForm(work("old"));
        QCOMPARE(loaded, QStringList{work("old.ui")});
        QCOMPARE(TestFiles::readFile(work("old.ui")), QByteArray("kept"));
        // Gives pending events a chance to run before checking that no designer was started.
        QCoreApplication::processEvents();
        QVERIFY(!QFileInfo::exists(m_home.path("designer.log")));
    }

    void rebuildKeepsScroll()
    {
        // 200 more rows in a window 150 pixels high give the scroll bar a range well beyond the
        // 100 used below.
        for (int i = 0; i < 200; ++i)
            project().scriptFiles << QStringLiteral("s%1.qs").arg(i);
        ProjectTree tree;
        tree.resize(200, 150);
        tree.show();
        // The range of the scroll bar is known once the shown window has been laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QScrollBar *bar = tree.treeProject->verticalScrollBar();
        QVERIFY(bar->maximum() > 100);
        bar->setValue(100);
        // This makes the tree build its rows anew. The position is read straight afterwards with
        // no event loop in between, so it must be restored within the signal.
        emit TqlStudioCore::instance()->projectChanged();
        QCOMPARE(bar->value(), 100);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the moc output must be included after
// it.
QTEST_MAIN(tst_ProjectTree)
#include "tst_projecttree.moc"
