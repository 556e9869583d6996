// The script tabs: one tab per path, project scripts kept as unused
// documents, closing with and without saving, handlers and includes found
// across every script, links to lines, saving under a name.
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <shared/tqruntime.h>
#include <tqlstudio/serverscriptedit.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// Drives ServerScriptEdit through its public calls and, for two slots, through the meta-object,
// then checks tabs, document text, cursor line and files on disk. The tests run in a scratch
// directory that init() makes the current one, so the bare names in the tests resolve to freshly
// written scripts. init() also runs before each data row, which keeps an edit or save in one row
// from reaching the next. Tests that need scripts known to the project but not open pass project()
// to setProject() first. Where a message box is expected, a BoxAnswerer is alive before the call
// that raises it, and its recorded texts show which questions came up.
class tst_ServerScriptEdit : public QObject
{
    Q_OBJECT

    ScratchHome m_home;
    // Kept so that cleanup() can leave the scratch directory again; init() then deletes that
    // directory while it is not the current one.
    QString m_startDir;

    // Names main.qs and lib.qs but leaves out other.qs, so the tests have both project scripts and
    // a file outside the project.
    TQL::ServerProject project()
    {
        TQL::ServerProject p;
        p.addScriptFile("main.qs");
        p.addScriptFile("lib.qs");
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.apply());
        m_startDir = QDir::currentPath();
    }
    void init()
    {
        const QString work = m_home.path("work");
        // Removing the whole directory also clears what a test added, such as alias.qs from
        // openOnce() or fresh.qs from saveUnderName(). QFile::link() would fail on a name that
        // already exists.
        QDir(work).removeRecursively();
        QVERIFY(QDir().mkpath(work));
        QDir::setCurrent(work);
        // The capital L matters: the "other case" row of insertEvent_data() asks for
        // on_lamp_clicked and must not land here.
        QVERIFY(TestFiles::writeFile("main.qs", "function on_Lamp_clicked() {\n}\n"));
        QVERIFY(TestFiles::writeFile("lib.qs",
                                     "include(\"util.qs\")\nfunction on_button1_clicked(checked) {\n"
                                     "\tx = 1;\n}\n"));
        QVERIFY(TestFiles::writeFile("other.qs", "// other\n"));
    }
    void cleanup() { QDir::setCurrent(m_startDir); }

    // A tab is identified by the file behind the path, not by the spelling: the relative name, the
    // absolute name and a link all lead to one tab, which keeps the name it was first opened
    // under.
    void openOnce()
    {
        ServerScriptEdit tabs;
        tabs.loadFile("other.qs");
        tabs.loadFile("other.qs");
        QCOMPARE(tabs.tabBar()->count(), 1);
        QCOMPARE(tabs.currentFile(), QStringLiteral("other.qs"));
        // The same file under its absolute name and through a link.
        QVERIFY(QFile::link(QDir::current().absoluteFilePath("other.qs"), "alias.qs"));
        tabs.loadFile(QDir::current().absoluteFilePath("other.qs"));
        tabs.loadFile("alias.qs");
        QCOMPARE(tabs.tabBar()->count(), 1);
        QCOMPARE(tabs.currentFile(), QStringLiteral("other.qs"));
        QCOMPARE(tabs.currentTitle(), QStringLiteral("other"));
        BoxAnswerer answerer;
        // A file that cannot be opened gives one message and leaves the tab count as it was.
        tabs.loadFile("missing.qs");
        QCOMPARE(answerer.texts, QStringList{"Can`t open file \"missing.qs\"!"});
        QCOMPARE(tabs.tabBar()->count(), 1);
    }

    // The "unused" column is true just for lib.qs, since other.qs is not in the project and does
    // not return to the unused scripts when its tab closes.
    void closeModified_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("tabs");     // left open
        QTest::addColumn<bool>("saved");   // the edit reached the file
        QTest::addColumn<bool>("unused");  // back among the unused ones
        QTest::newRow("project script, no") << "lib.qs" << int(QMessageBox::No) << 0 << false << true;
        QTest::newRow("project script, yes") << "lib.qs" << int(QMessageBox::Yes) << 0 << true << true;
        QTest::newRow("other, cancel") << "other.qs" << int(QMessageBox::Cancel) << 1 << false << false;
        QTest::newRow("other, no") << "other.qs" << int(QMessageBox::No) << 0 << false << false;
    }
    void closeModified()
    {
        QFETCH(QString, file);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        // Read before the edit, so that the rows that do not save can show the file unchanged byte
        // for byte.
        const QByteArray before = TestFiles::readFile(file);
        ServerScriptEdit tabs;
        tabs.setProject(project());
        tabs.loadFile(file);
        QVERIFY(!tabs.unusedPaths().contains(file));
        tabs.currentDocument()->setPlainText("edited\n");
        QSignalSpy changed(&tabs, &ServerScriptEdit::documentsChanged);
        BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        tabs.closeCurrentScript();
        QCOMPARE(answerer.texts, QStringList{"Save changes in \"" + QFileInfo(file).baseName() + "\"?"});
        // QTEST compares with the data column of that name, which is why "tabs" and "unused" are
        // not fetched above.
        QTEST(tabs.tabBar()->count(), "tabs");
        QCOMPARE(TestFiles::readFile(file), saved ? QByteArray("edited\n") : before);
        QTEST(tabs.unusedPaths().contains(file), "unused");
        // A project script reopened shows the file's text, unmodified.
        tabs.loadFile(file);
        // After Cancel the tab is still open, so loading returns to it and the edit is still
        // there. After No the discarded edit must not come back from the kept document; after Yes
        // the file itself holds "edited\n".
        QCOMPARE(tabs.currentDocument()->toPlainText().toUtf8(),
                 answer == QMessageBox::Cancel ? QByteArray("edited\n") : TestFiles::readFile(file));
    }

    // Of the two tabs just the new script is modified, so a single question is expected. It has no
    // path yet, hence the empty name between the quotes.
    void closeAllAsks()
    {
        ServerScriptEdit tabs;
        tabs.newScript();
        tabs.currentDocument()->setPlainText("unsaved\n");
        tabs.loadFile("other.qs");
        {
            // The inner block ends this answerer before the next one is made, so that Cancel and
            // No do not compete. Cancel must leave both tabs open.
            BoxAnswerer answerer(QMessageBox::Cancel);
            QVERIFY(!tabs.closeAll());
            QCOMPARE(answerer.texts, QStringList{"Save changes in \"\"?"});
            QCOMPARE(tabs.tabBar()->count(), 2);
        }
        BoxAnswerer answerer(QMessageBox::No);
        QVERIFY(tabs.closeAll());
        QCOMPARE(tabs.tabBar()->count(), 0);
        QVERIFY(!tabs.currentDocument());
    }

    void newDocumentsDoNotCountAsChanged()
    {
        ServerScriptEdit tabs;
        QSignalSpy changed(&tabs, &ServerScriptEdit::documentsChanged);
        tabs.newScript();
        tabs.currentDocument()->setPlainText("x");
        QVERIFY(!changed.isEmpty());
        // The signal may be emitted for a document without a file, but its last argument has to be
        // false.
        QCOMPARE(changed.last().at(0).toBool(), false);
        QCOMPARE(tabs.tabBar()->tabText(0), QStringLiteral("[new]"));
    }

    void insertEvent_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("opened");  // the tab that shows the handler
        QTest::addColumn<QString>("text");    // its text afterwards
        QTest::addColumn<int>("line");        // the cursor's line
        QTest::newRow("new handler") << "function on_A_B_E(x, y)"
                                     << "other.qs"
                                     << "// other\n\nfunction on_A_B_E(x, y) {\n\t\n}\n"
                                     << 3;
        QTest::newRow("in an unused script") << "function on_button1_clicked(checked)"
                                             << "lib.qs" << QString() << 2;
        // Handler heads are searched with their case: on_Lamp_clicked is not
        // the handler of lamp.
        QTest::newRow("other case") << "function on_lamp_clicked()"
                                    << "other.qs"
                                    << "// other\n\nfunction on_lamp_clicked() {\n\t\n}\n"
                                    << 3;
    }
    void insertEvent()
    {
        QFETCH(QString, head);
        ServerScriptEdit tabs;
        tabs.setProject(project());
        tabs.loadFile("other.qs");
        tabs.insertEvent(head);
        QTEST(tabs.currentFile(), "opened");
        QFETCH(QString, text);
        if (!text.isEmpty())
            QCOMPARE(tabs.currentDocument()->toPlainText(), text);
        QTEST(tabs.editor()->textCursor().blockNumber(), "line");
    }

    void addSignal()
    {
        ServerScriptEdit tabs;
        tabs.loadFile("other.qs");
        const QMetaObject *meta = &QSlider::staticMetaObject;
        // The parameter name "value" in the expected handler comes from the signal's meta-method,
        // and the middle of the handler's name from the object name passed here.
        tabs.addSignal(meta->method(meta->indexOfSignal("valueChanged(int)")), "sliderLevel");
        QVERIFY(tabs.currentDocument()->toPlainText().contains(
            "function on_sliderLevel_valueChanged(value) {\n\t\n}"));
        // One undo has to take back the whole insertion, so it must be a single edit step.
        tabs.currentDocument()->undo();
        QCOMPARE(tabs.currentDocument()->toPlainText(), QStringLiteral("// other\n"));
    }

    void includeOnce()
    {
        ServerScriptEdit tabs;
        tabs.setProject(project());
        tabs.loadFile("other.qs");
        // lib.qs, unopened, already includes util.qs, and that is enough to leave other.qs
        // untouched. new.qs is included nowhere, so its line goes in at the top.
        tabs.insertInclude("include(\"util.qs\")");
        QCOMPARE(tabs.currentDocument()->toPlainText(), QStringLiteral("// other\n"));
        tabs.insertInclude("include(\"new.qs\")");
        QCOMPARE(tabs.currentDocument()->toPlainText(), QStringLiteral("include(\"new.qs\")\n// other\n"));
    }

    void errorLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("line");  // -1: nothing happens
        // Links count lines from 1 and text blocks from 0, so 3 becomes 2. With two colons the
        // first number is still the line.
        QTest::newRow("path and line") << "lib.qs:3" << 2;
        QTest::newRow("two colons") << "lib.qs:3:7" << 2;
        QTest::newRow("no colon") << "lib.qs" << -1;
    }
    void errorLink()
    {
        QFETCH(QString, link);
        QFETCH(int, line);
        ServerScriptEdit tabs;
        tabs.loadFile("other.qs");
        QMetaObject::invokeMethod(&tabs, "on_labelSyntax_linkActivated", Q_ARG(QString, link));
        QCOMPARE(tabs.currentFile(), line < 0 ? QStringLiteral("other.qs") : QStringLiteral("lib.qs"));
        if (line >= 0)
            QCOMPARE(tabs.editor()->textCursor().blockNumber(), line);
    }

    void errorBar()
    {
        ServerScriptEdit tabs;
        // Reporting an error opens the script it names, although no tab was open before.
        tabs.scriptError(2, "lib.qs", "<a href=\"lib.qs:2\">lib.qs:2</a> boom");
        QCOMPARE(tabs.currentFile(), QStringLiteral("lib.qs"));
        QVERIFY(tabs.errorLabel()->text().contains("boom"));
        tabs.clearError();
        QCOMPARE(tabs.errorLabel()->text(), QStringLiteral("No syntax problems"));
    }

    void saveUnderName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("suffix added") << "fresh"
                                      << "fresh.qs";
        QTest::newRow("suffix kept") << "fresh.qs"
                                     << "fresh.qs";
        // The suffix test minds case: "fresh.QS" does not end in ".qs", so the suffix is added.
        QTest::newRow("upper-case suffix") << "fresh.QS"
                                           << "fresh.QS.qs";
    }
    void saveUnderName()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        ServerScriptEdit tabs;
        tabs.newScript();
        tabs.currentDocument()->setPlainText("var a;\n");
        tabs.saveCurrentScriptTo(QDir::current().absoluteFilePath(name));
        // Saved by absolute path, the script is afterwards known by its name relative to the
        // current directory.
        QCOMPARE(tabs.currentFile(), stored);
        QCOMPARE(TestFiles::readFile(stored), QByteArray("var a;\n"));
        QVERIFY(!tabs.currentDocument()->isModified());
    }

    // Each press steps back through the order of opening: from other.qs one press reaches lib.qs,
    // two reach main.qs, and a third wraps round to other.qs.
    void switcher_data()
    {
        QTest::addColumn<QStringList>("files");  // opened in this order
        QTest::addColumn<int>("presses");        // Ctrl+Tab while Control is held
        QTest::addColumn<QString>("current");    // after Control is let go
        QTest::newRow("back to the previous")
            << QStringList{"main.qs", "lib.qs", "other.qs"} << 1 << "lib.qs";
        QTest::newRow("two back") << QStringList{"main.qs", "lib.qs", "other.qs"} << 2 << "main.qs";
        QTest::newRow("round to itself") << QStringList{"main.qs", "lib.qs", "other.qs"} << 3 << "other.qs";
        QTest::newRow("one document") << QStringList{"other.qs"} << 1 << "other.qs";
    }
    void switcher()
    {
        QFETCH(QStringList, files);
        QFETCH(int, presses);
        ServerScriptEdit tabs;
        tabs.resize(400, 300);
        for (const QString &f : files)
            tabs.loadFile(f);
        for (int i = 0; i < presses; ++i)
            QTest::keyPress(&tabs, Qt::Key_Tab, Qt::ControlModifier);
        // The widget is never shown, so visibility would be false for its children in any case;
        // isHidden() reads the list's own state.
        QVERIFY(!tabs.switcher()->isHidden());
        QCOMPARE(tabs.switcher()->count(), files.size());
        // Letting Control go, as the platform reports it: the state still
        // names Control, which the event takes away for its own key.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        QApplication::sendEvent(&tabs, &release);
        QVERIFY(tabs.switcher()->isHidden());
        QTEST(tabs.currentFile(), "current");
    }

    void includeResolution()
    {
        ServerScriptEdit tabs;
        tabs.setProject(project());
        QTextDocument *found = nullptr;
        // The slot answers through the pointer's address. Called within one thread, it has run by
        // the time invokeMethod() returns, so the result can be read at once. lib.qs is found here
        // without a tab.
        QMetaObject::invokeMethod(&tabs, "on_codeEdit_requestDocByPath", Q_ARG(QString, "lib.qs"),
                                  Q_ARG(QTextDocument **, &found));
        QVERIFY(found);
        QVERIFY(found->toPlainText().contains("on_button1_clicked"));
        QTextDocument *none = nullptr;
        QMetaObject::invokeMethod(&tabs, "on_codeEdit_requestDocByPath", Q_ARG(QString, "nothing.qs"),
                                  Q_ARG(QTextDocument **, &none));
        QVERIFY(!none);
    }
};

// Supplies main() with an application object, which widgets need. The moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_ServerScriptEdit)
#include "tst_serverscriptedit.moc"
