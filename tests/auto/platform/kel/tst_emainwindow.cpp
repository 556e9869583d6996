// The toolkit main window: file commands through the document hooks, the
// changed flag and the question before a changed document is dropped, the
// recent files, and the window state kept in the session file.

#include <kel/emainwindow.h>
#include <kel/qnbconfig.h>

#include <common/testfiles.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// A tool widget with session slots.
class Tool : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    QByteArray state;

public slots:
    void sessionSave(QByteArray *data) { *data = state; }
    void sessionLoad(QByteArray *data) { state = *data; }
};

// A text editor on the toolkit window, as the programs build theirs: the
// document hooks read and write the text, the session keeps the recent
// files, and the question before dropping a change is answered by the test.
class Editor : public EMainWindow
{
    Q_OBJECT
public:
    explicit Editor(const QString &sessionFile)
    {
        setObjectName("Main");
        text = new QPlainTextEdit;
        setCentralWidget(text);
        connect(text, &QPlainTextEdit::textChanged, this, [this] {
            if (!loading)
                changed();
        });
        dock = new EDockWidget("Tools", this);
        dock->setObjectName("dockTools");
        tool = new Tool(dock);
        tool->setObjectName("tool");
        dock->setWidget(tool);
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        recent = new QMenu("Open recent", this);
        setRecentMenu(recent);
        session().setFile(sessionFile);
        session().addEntry(objectName(), this);
    }

    void reset(bool full) override
    {
        resets << full;
        // A program that asks before it starts a new document keeps the
        // old one, and its name, when the user cancels.
        if (full && refuseNew)
            return;
        EMainWindow::reset(full);
        loading = true;
        text->clear();
        loading = false;
        // A program that stores a new document at once names it here.
        if (full && !newDocument.isEmpty() && save(newDocument))
            setCurrentFile(newDocument);
    }
    bool load(const QString &path) override
    {
        const QByteArray bytes = readFile(path);
        if (bytes.startsWith("unreadable"))
            return false;
        loading = true;
        text->setPlainText(QString::fromUtf8(bytes));
        loading = false;
        return true;
    }
    bool save(const QString &path) override
    {
        saves << path;
        return writeFile(path, text->toPlainText().toUtf8());
    }
    void loadingSession(QNBConfig &config) override
    {
        setRecentFiles(config.getValue("recent_files").toList());
    }
    void savingSession(QNBConfig &config) override
    {
        config.setValue("recent_files", recentFiles().join(QNBConfig::ListSeparator), "l", false);
    }
    QMessageBox::StandardButton askToSave() override
    {
        ++questions;
        return answer;
    }

    QPlainTextEdit *text;
    EDockWidget *dock;
    Tool *tool;
    QMenu *recent;
    bool loading = false;
    bool refuseNew = false;
    QString newDocument;
    QList<bool> resets;
    QStringList saves;
    int questions = 0;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
};

// Answers the next file dialog with a path (an empty path cancels it). A
// loaded machine may take seconds to show the dialog: the wait is long. The
// dialog is answered again for as long as it stays open (it may ignore an
// answer that comes before its folder is read), and the answering ends with
// the dialog, so it never reaches the next one.
void answerFileDialog(const QString &path)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    auto *answered = new QPointer<QFileDialog>;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::destroyed, [clock, answered] {
        delete clock;
        delete answered;
    });
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answered, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // A dialog answered while it is still being shown, before its own
        // event loop runs, would leave that loop waiting for ever.
        if (dialog && QThread::currentThread()->loopLevel() == 0)
            dialog = nullptr;
        if (!dialog) {
            if (clock->elapsed() > 60000) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        if (!*answered) {
            *answered = dialog;
            QObject::connect(dialog, &QObject::destroyed, timer, [timer] {
                timer->stop();
                timer->deleteLater();
            });
        } else if (*answered != dialog) {
            return;
        }
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // selectFile() leaves the name field alone once it has the
            // focus: the path is typed into the field as well.
            dialog->selectFile(path);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    timer->start();
}

}  // namespace

class tst_EMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        EMainWindow window;
        QVERIFY(window.load("x"));
        QVERIFY(window.save("x"));
        QCOMPARE(window.loadFilter(), QStringLiteral("All files(*)"));
        QCOMPARE(window.saveFilter(), QStringLiteral("All files(*)"));
        QCOMPARE(window.dockTabsIconSize(), window.iconSize());
        QVERIFY(!window.isChanged());
        QVERIFY(window.currentFile().isEmpty());
    }

    // Open through the dialog, edit, save: the title follows the file and
    // the change, and the file lands among the recent files.
    void openEditSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        QVERIFY(writeFile(path, "first"));
        Editor window(dir.filePath("session"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        answerFileDialog(path);
        window.openFile();
        QCOMPARE(window.currentFile(), path);
        QCOMPARE(window.text->toPlainText(), QStringLiteral("first"));
        QCOMPARE(window.windowTitle(), QStringLiteral("notes.txt[*]"));
        QVERIFY(!window.isWindowModified());
        QCOMPARE(window.recentFiles(), QStringList({path}));

        window.text->setPlainText("second");
        QVERIFY(window.isWindowModified());
        QVERIFY(window.saveFile());
        QCOMPARE(readFile(path), QByteArray("second"));
        QVERIFY(!window.isWindowModified());
        QCOMPARE(window.questions, 0);

        // A new document is untitled; saving it asks for a name.
        window.newFile();
        QVERIFY(window.currentFile().isEmpty());
        QCOMPARE(window.resets, QList<bool>({true}));
        window.text->setPlainText("third");
        const QString other = dir.filePath("other.txt");
        answerFileDialog(other);
        QVERIFY(window.saveFile());
        QCOMPARE(readFile(other), QByteArray("third"));
        QCOMPARE(window.currentFile(), other);
        QCOMPARE(window.recentFiles(), QStringList({other, path}));
        QCOMPARE(window.recent->actions().size(), 2);

        // A cancelled dialog saves nothing.
        answerFileDialog(QString());
        QVERIFY(!window.saveAsFile());
        QCOMPARE(window.saves, QStringList({path, other}));
    }

    // New keeps the name that reset gives the new document, and the name
    // of the document that stays when reset refuses: Save then writes that
    // file without asking.
    void newDocumentNamedByReset()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("first.txt");
        QVERIFY(writeFile(path, "first"));
        Editor window(dir.filePath("session"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.load(path));
        window.setCurrentFile(path);

        window.refuseNew = true;
        window.newFile();
        QCOMPARE(window.currentFile(), path);
        QCOMPARE(window.text->toPlainText(), QStringLiteral("first"));

        window.refuseNew = false;
        window.newDocument = dir.filePath("new.txt");
        window.newFile();
        QCOMPARE(window.currentFile(), window.newDocument);
        QCOMPARE(window.windowTitle(), QStringLiteral("new.txt[*]"));
        QCOMPARE(readFile(window.newDocument), QByteArray());
        window.text->setPlainText("typed");
        QVERIFY(window.saveFile());
        QCOMPARE(readFile(window.newDocument), QByteArray("typed"));
        QCOMPARE(window.saves, QStringList({window.newDocument, window.newDocument}));
    }

    // Before a changed document goes (New, a recent file, closing), the one
    // question decides: Cancel keeps it, Discard drops it, Save saves it
    // first.
    void questionBeforeDropping_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("proceeds");
        QTest::addColumn<bool>("saved");
        for (const char *step : {"new", "recent", "close"}) {
            QTest::addRow("%s, cancel", step) << step << int(QMessageBox::Cancel) << false << false;
            QTest::addRow("%s, discard", step) << step << int(QMessageBox::Discard) << true << false;
            QTest::addRow("%s, save", step) << step << int(QMessageBox::Save) << true << true;
        }
    }
    void questionBeforeDropping()
    {
        QFETCH(QString, step);
        QFETCH(int, answer);
        QFETCH(bool, proceeds);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.txt");
        const QString recent = dir.filePath("recent.txt");
        QVERIFY(writeFile(path, "kept"));
        QVERIFY(writeFile(recent, "recent"));
        Editor window(dir.filePath("session"));
        window.setRecentFiles({recent});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        answerFileDialog(path);
        window.openFile();
        window.text->setPlainText("edited");
        window.answer = QMessageBox::StandardButton(answer);

        if (step == "new") {
            window.newFile();
            QCOMPARE(window.currentFile().isEmpty(), proceeds);
        } else if (step == "recent") {
            QAction *entry = window.recent->actions().value(1);
            QVERIFY(entry);
            QCOMPARE(entry->data().toString(), recent);
            entry->trigger();
            QCOMPARE(window.currentFile() == recent, proceeds);
        } else {
            QCOMPARE(window.close(), proceeds);
            QCOMPARE(window.isVisible(), !proceeds);
        }
        QCOMPARE(window.questions, 1);
        QCOMPARE(readFile(path), saved ? QByteArray("edited") : QByteArray("kept"));
        if (!proceeds) {
            QCOMPARE(window.text->toPlainText(), QStringLiteral("edited"));
            QVERIFY(window.isWindowModified());
        }
    }

    // An unchanged document goes without a question.
    void noQuestionWhenUnchanged()
    {
        QTemporaryDir dir;
        Editor window(dir.filePath("session"));
        window.newFile();
        QVERIFY(window.close());
        QCOMPARE(window.questions, 0);
    }

    // A file the program cannot load takes nothing over: a later save must
    // not overwrite it with what the window holds.
    void failedLoadKeepsTheDocument()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath("good.txt");
        const QString bad = dir.filePath("bad.txt");
        QVERIFY(writeFile(good, "good"));
        QVERIFY(writeFile(bad, "unreadable by this program"));
        Editor window(dir.filePath("session"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        answerFileDialog(good);
        window.openFile();
        answerFileDialog(bad);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("can`t open"));
        window.openFile();
        QCOMPARE(window.currentFile(), good);
        QCOMPARE(window.recentFiles(), QStringList({good}));
        QCOMPARE(readFile(bad), QByteArray("unreadable by this program"));
    }

    void recentFilesList()
    {
        EMainWindow window;
        QMenu menu;
        window.setRecentMenu(&menu);
        QVERIFY(!menu.isEnabled());
        QStringList many{"", "a", "b", "a"};
        for (int i = 0; i < 20; ++i)
            many << QStringLiteral("f%1").arg(i);
        window.setRecentFiles(many);
        QCOMPARE(window.recentFiles().size(), int(EMainWindow::MaxRecentFiles));
        QCOMPARE(window.recentFiles().mid(0, 3), QStringList({"a", "b", "f0"}));
        QCOMPARE(menu.actions().size(), int(EMainWindow::MaxRecentFiles));
        QVERIFY(menu.isEnabled());
    }

    // A new window comes back with the geometry, the docks, the tool
    // widgets' states and the recent files of the last one.
    void sessionRoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        {
            Editor window(file);
            QVERIFY(!window.loadSession());  // no file yet
            window.resize(640, 480);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.dock->hide();
            window.tool->state = "kept";
            window.setRecentFiles({"/a/one.txt", "/b/two.txt"});
            QVERIFY(window.saveSession());
            window.session().clear(true);
            QVERIFY(window.session().value("recent_files").isEmpty());
        }
        QNBConfig written(file);
        QCOMPARE(written.getValue("recent_files").type(), QStringLiteral("l"));

        Editor again(file);
        QVERIFY(again.loadSession());
        QCOMPARE(again.size(), QSize(640, 480));
        QCOMPARE(again.tool->state, QByteArray("kept"));
        QCOMPARE(again.recentFiles(), QStringList({"/a/one.txt", "/b/two.txt"}));
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(again.dock->isHidden());
    }

    void unwritableSession()
    {
        Editor window("/nonexistent-folder/session");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("can`t"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("can`t"));
        QVERIFY(!window.saveSession());
        QVERIFY(!window.loadSession());
    }

    // Tabbed docks show their icons at the window's dock tab size.
    void dockTabIcons()
    {
        struct Window : EMainWindow
        {
            QSize dockTabsIconSize() const override { return QSize(40, 40); }
        } window;
        auto *first = new EDockWidget("First", &window);
        auto *second = new EDockWidget("Second", &window);
        first->setWindowIcon(QIcon(QPixmap(8, 8)));
        window.addDockWidget(Qt::LeftDockWidgetArea, first);
        window.addDockWidget(Qt::LeftDockWidgetArea, second);
        window.tabifyDockWidget(first, second);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTabBar *bar = window.findChild<QTabBar *>();
        QVERIFY(bar);
        QTRY_COMPARE(bar->iconSize(), QSize(40, 40));
    }
};

QTEST_MAIN(tst_EMainWindow)
#include "tst_emainwindow.moc"
