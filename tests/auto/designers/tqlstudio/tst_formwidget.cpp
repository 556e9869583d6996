// The form view: images imported into "res/img" by content, the form
// rewritten only when that changed it, the hand-off to Qt Designer (a stub
// "designer" first on PATH records what it was given), the signal pop-up,
// the runtime's widget list when the form window goes.
#include <common/boxanswerer.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <neb/nbbytearray.h>
#include <shared/tqruntime.h>
#include <tqlstudio/form_widget.h>
#include <tqlstudio/serverscriptedit.h>
#include <tqlstudio/tql_studio.h>

#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A 3 by 3 picture of one colour. Equal colours give equal bytes, so a test can write the file and
// work out its content hash separately.
QByteArray png(Qt::GlobalColor color)
{
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString hex(const QByteArray &bytes)
{
    // The hash in base 16 without padding, as it appears in the names of imported files, such as
    // logo_<hash>.png. It has to stay in step with how the view builds those names.
    return QString::number(NBByteArray::hash(bytes), 16);
}

// A form with one button whose icon states name these references.
QByteArray formWith(const QStringList &references)
{
    // Reference number i goes into the state tag number i, so {"logo.png"} gives
    // <normaloff>logo.png</normaloff>. There are six tags, so a list may hold six references at
    // most; a seventh would read past the array.
    QByteArray states;
    const char *names[] = {"normaloff", "normalon", "disabledoff", "disabledon", "activeoff", "activeon"};
    for (int i = 0; i < references.size(); ++i)
        states += QByteArray("<") + names[i] + ">" + references.at(i).toUtf8() + "</" + names[i] + ">";
    QByteArray form = FormWidget::skeleton("Panel");
    // This relies on the skeleton holding "</widget><resources/>" without a gap. If that text
    // changes, the replacement finds nothing and the form comes back without its button. An empty
    // list still gives the button, with an empty icon set.
    form.replace("</widget><resources/>",
                 "<widget class=\"QPushButton\" name=\"button1\"><property name=\"icon\">"
                 "<iconset>"
                     + states + "</iconset></property></widget></widget><resources/>");
    return form;
}

// A file swapped for a new one gets another inode even when the content is equal, which a
// comparison of bytes would not show. Returns 0 when the file cannot be examined.
quint64 inode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}
}  // namespace

class tst_FormWidget : public QObject
{
    Q_OBJECT

    ScratchHome m_home;
    // The folder the test started in; cleanup() goes back there, so the process does not stay in
    // the work folder that the next init() deletes.
    QString m_startDir;
    // Without a name this gives the work folder with its trailing slash, which a caller has to cut
    // off where it adds its own.
    QString work(const QString &name = QString()) { return m_home.path(QStringLiteral("work/") + name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.apply());
        QCoreApplication::setApplicationName(QStringLiteral("tqlstudio"));
        m_startDir = QDir::currentPath();
        // The stub Qt Designer: where it ran, what it was given, the
        // hand-off file it found there and the one TQL_UI_CONFIG names,
        // with that one's folder's mode and owner.
        QVERIFY(QDir().mkpath(m_home.path("bin")));
        // The stub collects its report in "designer.log.tmp" and renames it last, so once
        // "designer.log" exists it is complete. The plug-in path goes to a file of its own before
        // that rename, so it can be read then as well. The plain "_ui_config_" is read relative to
        // the folder the stub was started in.
        QVERIFY(TestFiles::writeFile(
            m_home.path("bin/designer"),
            "#!/bin/sh\n"
            "log=\""
                + m_home.path("designer.log").toUtf8()
                + "\"\n"
                  "pwd > \"$log.tmp\"\n"
                  "for a in \"$@\"; do echo \"arg:$a\" >> \"$log.tmp\"; done\n"
                  "cat _ui_config_ >> \"$log.tmp\"\n"
                  "echo \"env:$TQL_UI_CONFIG\" >> \"$log.tmp\"\n"
                  "stat -c 'folder:%a %u' \"$(dirname \"$TQL_UI_CONFIG\")\" >> \"$log.tmp\"\n"
                  "cat \"$TQL_UI_CONFIG\" >> \"$log.tmp\"\n"
                  "echo \"plugins:$QT_PLUGIN_PATH\" > \"$log.plugins\"\n"
                  "mv \"$log.tmp\" \"$log\"\n"
                  // Runs on while the test holds it, as Designer runs until closed.
                  "while [ -e \""
                + m_home.path("hold").toUtf8() + "\" ]; do sleep 0.1; done\n"));
        QVERIFY(QFile::setPermissions(m_home.path("bin/designer"), QFileDevice::ReadOwner
                                                                       | QFileDevice::ExeOwner
                                                                       | QFileDevice::WriteOwner));
        // Placed in front, so that looking up "designer" finds the stub before an installed Qt
        // Designer. It stays set for the rest of the process.
        qputenv("PATH", m_home.path("bin").toUtf8() + ":" + qgetenv("PATH"));
    }
    void init()
    {
        // The hold file goes first, so a stub left waiting by a failed test leaves its loop and
        // ends.
        QFile::remove(m_home.path("hold"));
        QDir(work()).removeRecursively();
        QVERIFY(QDir().mkpath(work("res/img")));
        // The tests use relative names such as "res/img" and "p.ui", which resolve against this
        // folder.
        QDir::setCurrent(work());
        // The tests take the appearance of the log as the sign that Designer has started; one from
        // an earlier test would satisfy that wait at once.
        QFile::remove(m_home.path("designer.log"));
    }
    void cleanup() { QDir::setCurrent(m_startDir); }

    void replaceImages_data()
    {
        QTest::addColumn<QStringList>("files");       // name=colour, beside the form
        QTest::addColumn<QStringList>("references");  // as the form writes them
        QTest::addColumn<QStringList>("expected");    // references afterwards
        QTest::addColumn<QStringList>("imported");    // files in res/img afterwards
        const QString red = hex(png(Qt::red));
        const QString blue = hex(png(Qt::blue));
        QTest::newRow("one image") << QStringList{"logo.png=red"} << QStringList{"logo.png"}
                                   << QStringList{"res/img/logo_" + red + ".png"}
                                   << QStringList{"logo_" + red + ".png"};
        // Both files hold the same picture, so the second reference takes the name imported for
        // the first, and no file named after "b" appears.
        QTest::newRow("two paths, one picture")
            << QStringList{"a.png=red", "sub/b.png=red"} << QStringList{"a.png", "sub/b.png"}
            << QStringList{"res/img/a_" + red + ".png", "res/img/a_" + red + ".png"}
            << QStringList{"a_" + red + ".png"};
        // The match is by content: "old.png" has no hash in its name, yet the reference to
        // "new.png" is pointed at it and nothing is copied.
        QTest::newRow("already imported under another name")
            << QStringList{"res/img/old.png=blue", "new.png=blue"} << QStringList{"new.png"}
            << QStringList{"res/img/old.png"} << QStringList{"old.png"};
        // The hash is put before the first dot, not the last: "arrow.dark.png" becomes
        // "arrow_<hash>.dark.png".
        QTest::newRow("suffix after the first dot")
            << QStringList{"arrow.dark.png=blue"} << QStringList{"arrow.dark.png"}
            << QStringList{"res/img/arrow_" + blue + ".dark.png"}
            << QStringList{"arrow_" + blue + ".dark.png"};
        // An existing file that is no image, a resource path, a missing file, a device, a pipe and
        // a folder; together they fill all six icon states. The device never reaches an end and
        // the pipe has no writer, so a view that tried to read either one through would hang here.
        QTest::newRow("references that stay")
            << QStringList{"notes.txt=text"}
            << QStringList{"notes.txt", ":/icons/x.png", "missing.png", "/dev/zero", "fifo", "."}
            << QStringList{"notes.txt", ":/icons/x.png", "missing.png", "/dev/zero", "fifo", "."}
            << QStringList{};
        QTest::newRow("outside file that is no image")
            << QStringList{} << QStringList{"/etc/passwd"} << QStringList{"/etc/passwd"} << QStringList{};
    }
    void replaceImages()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, references);
        // Made for every row, though only one refers to it. init() has emptied the work folder, so
        // the name is free each time.
        QVERIFY(::mkfifo("fifo", 0600) == 0);
        for (const QString &f : files) {
            const QString name = f.section('=', 0, 0);
            const QString colour = f.section('=', 1);
            // For a plain name such as "a.png" the path is ".", which exists already; "sub/b.png"
            // needs its folder made first.
            QVERIFY(QDir().mkpath(QFileInfo(name).path()));
            QVERIFY(TestFiles::writeFile(name, colour == "red"    ? png(Qt::red)
                                               : colour == "blue" ? png(Qt::blue)
                                                                  : QByteArray("text")));
        }
        const QByteArray form = formWith(references);
        QVERIFY(TestFiles::writeFile(work("panel.ui"), form));
        FormWidget view;
        view.prepareUI(work("panel.ui"));
        QFETCH(QStringList, expected);
        QByteArray rewritten = formWith(expected);
        // The whole file is compared, so the import may change the references and nothing else.
        // Where the expected references equal the given ones, the form must be byte for byte what
        // was written.
        QCOMPARE(TestFiles::readFile(work("panel.ui")), rewritten);
        QStringList imported = QDir("res/img").entryList(QDir::Files);
        QTEST(imported, "imported");
        // The second load changes nothing and writes nothing.
        const quint64 before = inode(work("panel.ui"));
        // The form now refers to files inside "res/img". They must not be imported again, which
        // would add a second hash to their names, and the unchanged inode shows that the form was
        // not replaced by an equal copy.
        view.prepareUI(work("panel.ui"));
        QCOMPARE(inode(work("panel.ui")), before);
        QCOMPARE(QDir("res/img").entryList(QDir::Files), imported);
    }

    void shortFormLeftAlone()
    {
        // Removed so that the last check can tell whether loading a form too short to hold
        // anything creates the import folder all the same.
        QDir("res/img").removeRecursively();
        QVERIFY(TestFiles::writeFile(work("tiny.ui"), "<ui>"));
        FormWidget view;
        view.prepareUI(work("tiny.ui"));
        QCOMPARE(TestFiles::readFile(work("tiny.ui")), QByteArray("<ui>"));
        QVERIFY(!QFileInfo::exists("res/img"));
    }

    void handOffToDesigner_data()
    {
        QTest::addColumn<QString>("form");  // as the project stores it
        QTest::addColumn<QString>("var");
        QTest::addColumn<QString>("config");   // beside the form
        QTest::addColumn<QString>("handOff");  // in the private folder; %1 the project folder
        QTest::newRow("both files") << "plant.ui"
                                    << "plant.var"
                                    << "dat = plant.dat\nvar = plant.var\n"
                                    << "dat = %1/plant.dat\nvar = %1/plant.var\n";
        // An empty variables name has to stay empty in the private file; putting the project
        // folder before it would turn it into the path of a folder.
        QTest::newRow("no variables file") << "plant.ui"
                                           << ""
                                           << "dat = plant.dat\nvar = \n"
                                           << "dat = %1/plant.dat\nvar = \n";
        // The project's names are relative to the project folder, not to
        // the form's: only the private hand-off finds the files then.
        QTest::newRow("form in a folder") << "forms/plant.ui"
                                          << "plant.var"
                                          << "dat = plant.dat\nvar = plant.var\n"
                                          << "dat = %1/plant.dat\nvar = %1/plant.var\n";
    }
    void handOffToDesigner()
    {
        QFETCH(QString, form);
        QFETCH(QString, var);
        TqlStudio w;
        QVERIFY(QDir().mkpath(QFileInfo(work(form)).absolutePath()));
        QVERIFY(TestFiles::writeFile(work(form), FormWidget::skeleton("Plant")));
        // A reference into the runtime, not a copy: the names set here are the ones the hand-off
        // files are written from, so they have to be in place before editForm().
        TQL::ServerProject &project = TQRuntime::instance()->project;
        project.uiFile = form;
        project.datFile = "plant.dat";
        project.varFile = var;
        w.widgetForm->loadFile(form);
        QVERIFY(w.widgetForm->shownForm());
        const QByteArray formBefore = TestFiles::readFile(work(form));
        // Designer runs until the test lets it end.
        QVERIFY(TestFiles::writeFile(m_home.path("hold"), QByteArray()));
        // Set only around the start, because a child process takes its environment at that moment.
        // The value shows further down that an existing plug-in path is kept behind the suite's
        // own.
        qputenv("QT_PLUGIN_PATH", "/elsewhere/plugins");
        // Returns while the stub is still running, so the checks that follow see both hand-off
        // files as Designer would find them.
        w.widgetForm->editForm();
        qunsetenv("QT_PLUGIN_PATH");
        QVERIFY(waitUntil([this] { return QFileInfo::exists(m_home.path("designer.log")); }, 20000));
        QFETCH(QString, config);
        QFETCH(QString, handOff);
        const QString formDir = QFileInfo(work(form)).absolutePath();
        // The lines of the log by index: 0 the working folder, 1 the argument, 2 and 3 the file
        // beside the form, 4 the variable, 5 the private folder's mode and owner, from 6 on the
        // private file. The later indexes hold because each hand-off has exactly two lines.
        const QStringList log =
            QString::fromUtf8(TestFiles::readFile(m_home.path("designer.log"))).split('\n');
        // Started in the form's folder with the form's absolute path, the
        // hand-off beside the form as the project stores the names.
        QCOMPARE(log.mid(0, 4).join('\n') + '\n', formDir + "\narg:" + formDir + "/plant.ui\n" + config);
        QCOMPARE(TestFiles::readFile(QFileInfo(work(form)).absolutePath() + "/_ui_config_"), config.toUtf8());
        // TQL_UI_CONFIG names a fresh folder of this user's, closed to others.
        QVERIFY(log.value(4).startsWith("env:" + m_home.path("runtime/tql-designer-")));
        QCOMPARE(log.value(4).section('/', -1), QString("_ui_config_"));
        QCOMPARE(log.value(5), QStringLiteral("folder:700 %1").arg(::geteuid()));
        // work() ends in a slash and the expected text brings its own after %1, so one is cut off.
        // The closing line break matches because split() leaves an empty last element.
        QCOMPARE(log.mid(6).join('\n'), handOff.arg(work().chopped(1)));
        // The suite's Designer collections of the build come first on its
        // plug-in path, what the environment held after them.
        const QString plugins = QString::fromUtf8(TestFiles::readFile(m_home.path("designer.log.plugins")))
                                    .trimmed()
                                    .section(':', 1);
        // The canonical path resolves the "..", and is empty if the folder does not exist.
        const QString collections =
            QFileInfo(QCoreApplication::applicationDirPath() + "/../plugins").canonicalFilePath();
        QCOMPARE(plugins, collections + ":/elsewhere/plugins");
        QVERIFY(QFileInfo::exists(collections + "/designer/libtql_widgets_designer.so"));
        // A second load of the form changes nothing.
        w.widgetForm->loadFile(form);
        QCOMPARE(TestFiles::readFile(work(form)), formBefore);

        // Once Designer has ended, neither hand-off is left.
        const QString privateFolder = QFileInfo(log.value(4).section(':', 1)).absolutePath();
        // Checked while the stub is still held; otherwise the wait for the folder to vanish could
        // pass without it ever having been there.
        QVERIFY(QFileInfo::exists(privateFolder));
        // Without the hold file the stub's loop ends within about a tenth of a second, and its
        // exit is what sets off the removal of both hand-offs.
        QVERIFY(QFile::remove(m_home.path("hold")));
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(formDir + "/_ui_config_"); }, 20000));
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(privateFolder); }, 20000));
    }

    // The real Qt Designer, started by "Edit with Qt Designer" (through a
    // stand-in that only adds its plug-in report and keeps its output):
    // it loads every collection of the build, so the product's widgets
    // show in its widget box; its hand-off files go when it is closed.
    void realDesignerLoadsTheCollections()
    {
#ifdef TQL_SANITIZED_BUILD
        QSKIP("the collections of a sanitized build do not load into the Designer of the system");
#endif
        // The folders are given explicitly because PATH has the stub in front, and a search there
        // would find that instead of the real program.
        const QString real = QStandardPaths::findExecutable("designer", {"/usr/bin", "/usr/lib/qt5/bin"});
        if (real.isEmpty())
            QSKIP("Qt Designer (qttools5-dev-tools) is not installed");
        const QString log = m_home.path("real-designer.log");
        QFile::remove(log);
        QVERIFY(QDir().mkpath(m_home.path("real")));
        // "exec" replaces the shell by Designer, so the process id handed back is Designer's own
        // and the signal sent later reaches it. QT_DEBUG_PLUGINS makes Qt report each library it
        // loads on the error output, hence "2>&1" into the log.
        QVERIFY(TestFiles::writeFile(m_home.path("real/designer"), "#!/bin/sh\nQT_DEBUG_PLUGINS=1 exec '"
                                                                       + real.toUtf8() + "' \"$@\" > '"
                                                                       + log.toUtf8() + "' 2>&1\n"));
        QVERIFY(QFile::setPermissions(m_home.path("real/designer"), QFileDevice::ReadOwner
                                                                        | QFileDevice::ExeOwner
                                                                        | QFileDevice::WriteOwner));
        const QByteArray path = qgetenv("PATH");
        // This folder has to come before the stub's, since both hold a program called "designer".
        qputenv("PATH", m_home.path("real").toUtf8() + ":" + path);
        // A failed QVERIFY returns from the function at once; the guard puts PATH back on that way
        // out too, so later tests get the stub again.
        const auto back = qScopeGuard([path] { qputenv("PATH", path); });

        TqlStudio w;
        QVERIFY(TestFiles::writeFile(work("plant.ui"), FormWidget::skeleton("Plant")));
        TQL::ServerProject &project = TQRuntime::instance()->project;
        project.uiFile = "plant.ui";
        project.datFile = "plant.dat";
        project.varFile = "plant.var";
        w.widgetForm->loadFile("plant.ui");
        QVERIFY(w.widgetForm->shownForm());
        qint64 pid = 0;
        QVERIFY(FormWidget::startDesigner(&pid));
        QVERIFY(pid > 0);
        const QString collections =
            QFileInfo(QCoreApplication::applicationDirPath() + "/../plugins/designer").canonicalFilePath();
        const QStringList files = QDir(collections).entryList({"*.so"}, QDir::Files);
        // Ensures that the list is not empty. With no files to look for, the check below would
        // hold without a single library loaded.
        QVERIFY(files.contains("libtql_widgets_designer.so"));
        // Reads the log anew on each call, as Designer is still writing it, and holds only once
        // every library of the folder is reported as loaded.
        const auto loaded = [&] {
            const QString out = QString::fromLocal8Bit(TestFiles::readFile(log));
            for (const QString &f : files)
                if (!out.contains(QStringLiteral("loaded library \"%1/%2\"").arg(collections, f)))
                    return false;
            return true;
        };
        // The result is kept and checked only after the signal is sent. A check at this point
        // would return on failure and leave Designer running.
        const bool all = waitUntil(loaded, 60000);
        ::kill(pid_t(pid), SIGTERM);
        // On failure the last 4000 bytes of Designer's output become the message.
        QVERIFY2(all, TestFiles::readFile(log).right(4000).constData());
        // Designer was ended by a signal here and did not exit by itself; the hand-off has to go
        // in that case as well.
        QVERIFY(waitUntil([&] { return !QFileInfo::exists(work("_ui_config_")); }, 30000));
    }

    void missingFormCreated_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("name");  // empty: nothing created
        // The form's name comes from the file's: "3 way" starts with a digit, so it gets an
        // underscore in front, and the space becomes one too, which gives "_3_way".
        QTest::newRow("yes") << "3 way.ui" << int(QMessageBox::Yes) << "_3_way";
        // The first letter is raised and the rest stays: "lamp_panel" gives "Lamp_panel".
        QTest::newRow("lower case first") << "lamp_panel.ui" << int(QMessageBox::Yes) << "Lamp_panel";
        QTest::newRow("cancel") << "3 way.ui" << int(QMessageBox::Cancel) << "";
    }
    void missingFormCreated()
    {
        QFETCH(QString, file);
        QFETCH(int, answer);
        QFETCH(QString, name);
        TqlStudio w;
        TQRuntime::instance()->project.uiFile = file;
        // Has to exist before loadFile(), because the question comes up inside that call and waits
        // there for its answer.
        BoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        w.widgetForm->loadFile(file);
        // The text is compared exactly, backtick included, and as a whole list, so a second
        // question would fail the test too.
        QCOMPARE(answerer.texts, QStringList{"UI file doesn`t exists, create?"});
        QCOMPARE(answerer.titles, QStringList{"Open file"});
        if (name.isEmpty()) {
            // After Cancel neither a file nor a shown form may be left.
            QVERIFY(!QFileInfo::exists(file));
            QVERIFY(!w.widgetForm->shownForm());
            return;
        }
        QCOMPARE(TestFiles::readFile(file), FormWidget::skeleton(name));
        QVERIFY(w.widgetForm->shownForm());
        QCOMPARE(w.widgetForm->shownForm()->objectName(), name);
        // The hand-off follows once the load is done.
        QVERIFY(waitUntil([this] { return QFileInfo::exists(m_home.path("designer.log")); }, 20000));
        // Designer gets the absolute path although the project holds a bare file name.
        QVERIFY(TestFiles::readFile(m_home.path("designer.log")).contains("arg:" + work(file).toUtf8()));
    }

    void signalPopup()
    {
        TqlStudio w;
        QVERIFY(TestFiles::writeFile(work("p.ui"), formWith({})));
        w.widgetForm->loadFile("p.ui");
        auto *button = w.widgetForm->shownForm()->findChild<QPushButton *>("button1");
        QVERIFY(button);
        // With this policy Qt leaves the context menu to the widget's parent, so a right click on
        // the button can reach the form view.
        QCOMPARE(button->contextMenuPolicy(), Qt::NoContextMenu);
        // The caller owns the menu returned here, which is why it is deleted below.
        QMenu *menu = w.widgetForm->widgetPopupMenu(button);
        QStringList entries;
        // Entries without a text, such as separators, are skipped.
        for (QAction *a : menu->actions())
            if (!a->text().isEmpty())
                entries << a->text();
        delete menu;
        // Overloads give one entry, the lowest index: clicked(bool).
        QCOMPARE(entries.count("clicked(bool)"), 1);
        QVERIFY(!entries.contains("clicked()"));
        // Signals inherited from the base classes are offered as well, up to those of QObject.
        QVERIFY(entries.contains("destroyed(QObject*)"));
        // The pop-up's entry adds the handler to the current script.
        w.widgetScripts->newScript();
        // Shows the menu without waiting for a choice, so the test can pick it up as the active
        // pop-up. The view remembers the button's name for the handler that is to be written.
        w.widgetForm->invokeSignalPopup(button, QPoint(0, 0));
        QCOMPARE(w.widgetForm->signalWidgetName(), QStringLiteral("button1"));
        QMenu *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(shown);
        for (QAction *a : shown->actions())
            if (a->text() == "clicked(bool)")
                a->trigger();
        shown->close();
        // The handler is named on_<widget>_<signal> and takes the signal's parameter by name, so
        // clicked(bool) of button1 gives on_button1_clicked(checked).
        QCOMPARE(w.widgetScripts->currentDocument()->toPlainText(),
                 QStringLiteral("\nfunction on_button1_clicked(checked) {\n\t\n}\n"));
    }

    void formWindowClosed()
    {
        TqlStudio w;
        w.show();
        QVERIFY(TestFiles::writeFile(work("p.ui"), formWith({})));
        w.widgetForm->loadFile("p.ui");
        // Loading the form has filled the runtime's widget list and given the script editor its
        // form; both are checked first, so that their being empty later means something.
        QVERIFY(!TQRuntime::instance()->formObjects.isEmpty());
        QCOMPARE(w.widgetScripts->editor()->form.data(), w.widgetForm->shownForm());
        w.widgetForm->formWindow()->close();
        // The window deletes itself later; waits do not deliver that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w.widgetForm->formWindow());
        QVERIFY(TQRuntime::instance()->formObjects.isEmpty());
        QVERIFY(!w.widgetScripts->editor()->form);
    }

    void formReplaced()
    {
        // The old window's end leaves the new form's widgets and its place
        // in the script editor as they are.
        TqlStudio w;
        w.show();
        QVERIFY(TestFiles::writeFile(work("p.ui"), formWith({})));
        QVERIFY(TestFiles::writeFile(work("q.ui"), formWith({})));
        w.widgetForm->loadFile("p.ui");
        // Kept only to compare addresses. It must not be used after the next load, which replaces
        // this window.
        QMdiSubWindow *first = w.widgetForm->formWindow();
        w.widgetForm->loadFile("q.ui");
        QVERIFY(w.widgetForm->formWindow() && w.widgetForm->formWindow() != first);
        // Were the old window to clear the list on its way out, the widgets just registered for
        // "q.ui" would be lost with it.
        QVERIFY(!TQRuntime::instance()->formObjects.isEmpty());
        QVERIFY(w.widgetForm->shownForm());
        QCOMPARE(w.widgetScripts->editor()->form.data(), w.widgetForm->shownForm());
    }

    void fontFactor()
    {
        FormWidget points;
        // Creating the view sets the factor from its font size: 12 divided by the points, so a 9
        // point font gives about 1.33.
        QCOMPARE(TQRuntime::instance()->uiScale, 12.0 / points.font().pointSizeF());
        QFont pixels = QApplication::font();
        // A font sized in pixels reports -1 as its point size, so the same division would give
        // -12; the factor has to be 1 then.
        pixels.setPixelSize(14);
        QApplication::setFont(pixels);
        FormWidget view;
        QCOMPARE(TQRuntime::instance()->uiScale, 1.0);
        QApplication::setFont(QFont());
    }
};

QTEST_MAIN(tst_FormWidget)
#include "tst_formwidget.moc"
