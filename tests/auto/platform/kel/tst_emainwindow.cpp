// The toolkit main window keeps its layout and its tool widgets' states in
// a session file between windows.

#include <kel/emainwindow.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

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

struct Window : EMainWindow
{
    explicit Window(const QString &file)
    {
        setObjectName("Main");
        setCentralWidget(new QLabel("centre"));
        dock = new EDockWidget("Tools", this);
        dock->setObjectName("dockTools");
        tool = new Tool(dock);
        tool->setObjectName("tool");
        dock->setWidget(tool);
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        setSessionFile(file);
    }
    EDockWidget *dock;
    Tool *tool;
};

}  // namespace

class tst_EMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void sessionRoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("session");
        {
            Window window(file);
            QVERIFY(!window.loadSession());  // no file yet
            window.resize(640, 480);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.dock->hide();
            window.tool->state = "kept";
            QVERIFY(window.saveSession());
            window.clearSession();
            QVERIFY(window.session().values().isEmpty());
        }
        Window again(file);
        QVERIFY(again.loadSession());
        QCOMPARE(again.size(), QSize(640, 480));
        QCOMPARE(again.tool->state, QByteArray("kept"));
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(again.dock->isHidden());
    }

    void unwritableSession()
    {
        Window window("/nonexistent-folder/session");
        QVERIFY(!window.saveSession());
        QVERIFY(!window.loadSession());
    }
};

QTEST_MAIN(tst_EMainWindow)
#include "tst_emainwindow.moc"
