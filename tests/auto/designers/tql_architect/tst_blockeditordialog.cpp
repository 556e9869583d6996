// The block editor dialog running editors built from test windows, with a
// socat pseudo-terminal pair behind its device connection widget (the test
// holds the far end as the device).

#include <common/deviceend.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>
#include <shared/tqblockwidgetbase.h>
#include <tql_architect/block_editor_dialog.h>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QIcon someIcon()
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// An editor that records the hooks the dialog calls.
class RecordingEditor : public TQBlockWidgetBase
{
public:
    explicit RecordingEditor(bool mainWindow)
    {
        if (mainWindow) {
            auto *window = new QMainWindow;
            auto *central = new QLabel(QStringLiteral("editor"));
            window->setCentralWidget(central);
            for (const char *name : {"Read", "Write"}) {
                auto *action = new QAction(someIcon(), QString::fromLatin1(name), window);
                window->menuBar()->addAction(action);
            }
            window->addDockWidget(Qt::LeftDockWidgetArea, new QDockWidget(QStringLiteral("dock"), window));
            m_widget.reset(window);
        } else {
            m_widget.reset(new QLabel(QStringLiteral("plain")));
        }
    }
    ~RecordingEditor() override = default;

    void loadSession() override { log << QStringLiteral("loadSession"); }
    void saveSession() override { log << QStringLiteral("saveSession"); }
    void deviceOpened() override { log << QStringLiteral("opened"); }
    void deviceClosed() override { log << QStringLiteral("closed"); }
    void deviceReaded(QByteArray data) override { bytes += data; }
    QWidget *widget() override { return m_widget.get(); }

    QStringList log;
    QByteArray bytes;

private:
    std::unique_ptr<QWidget> m_widget;
};

// Runs the dialog; inside the run, `during` is called once the dialog
// shows, then the dialog closes.
void run(BlockEditorDialog &dialog, TQDesignerCore::Editor *editor, const std::function<void()> &during)
{
    QTimer::singleShot(0, &dialog, [&dialog, during] {
        const bool shown = QTest::qWaitFor([&dialog] { return dialog.isVisible(); }, 2000);
        QVERIFY(shown);
        if (during)
            during();
        dialog.reject();
    });
    dialog.show(editor);
}

QStringList texts(const QList<QAction *> &actions)
{
    QStringList result;
    for (QAction *action : actions)
        result << action->text();
    return result;
}

}  // namespace

class tst_BlockEditorDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form();
    void borrows_data();
    void borrows();
    void dialogGoesFirst();
    void nullEditor();
    void eventsOnlyWhileRunning();
    void ptyBytesAndReopen();

private:
    QString link(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
};

void tst_BlockEditorDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link(QStringLiteral("ttyUSB_e"))));
}

void tst_BlockEditorDialog::form()
{
    BlockEditorDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("BlockEditorDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("TQ Architect - Block configuration"));
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.size(), QSize(880, 484));
    QVERIFY(dialog.findChild<QMenuBar *>(QStringLiteral("menuBar")));
    QVERIFY(dialog.findChild<DeviceWidget *>(QStringLiteral("widgetDevice")));
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("widgetEditor")));
    QVERIFY(!dialog.currentEditor());
}

void tst_BlockEditorDialog::borrows_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("main window: central widget and menu") << true << QStringList{"Read", "Write"};
    QTest::newRow("plain widget: embedded whole, empty menu") << false << QStringList{};
}

void tst_BlockEditorDialog::borrows()
{
    QFETCH(bool, mainWindow);
    QFETCH(QStringList, menu);
    RecordingEditor base(mainWindow);
    TQDesignerCore::Editor editor = TQDesignerCore::Editor::make(&base);
    QWidget *shown = editor.central;
    QVERIFY(shown);
    QCOMPARE(shown == base.widget(), !mainWindow);

    BlockEditorDialog dialog;
    QStringList menuDuring, logDuring;
    bool embedded = false, visible = false, docksShown = false;
    TQDesignerCore::Editor *current = nullptr;
    run(dialog, &editor, [&] {
        menuDuring = texts(dialog.menuBar->actions());
        logDuring = base.log;
        embedded = dialog.widgetEditor->isAncestorOf(shown);
        visible = shown->isVisible();
        current = dialog.currentEditor();
        for (QDockWidget *dock : editor.docks)
            docksShown = docksShown || dock->isVisible();
    });
    QCOMPARE(menuDuring, menu);
    QCOMPARE(logDuring, QStringList{"loadSession"});
    QVERIFY(embedded);
    QVERIFY(visible);
    QVERIFY(!docksShown);
    QCOMPARE(current, &editor);

    // Afterwards: session saved, widget hidden and out of the layout, the
    // menu bar empty, the actions without icons (also in their own window).
    QCOMPARE(base.log, (QStringList{"loadSession", "saveSession"}));
    QVERIFY(!shown->isVisible());
    QCOMPARE(dialog.layoutEditor->indexOf(shown), -1);
    QVERIFY(!dialog.isAncestorOf(shown));
    if (mainWindow)
        QCOMPARE(static_cast<QMainWindow *>(base.widget())->centralWidget(), shown);
    else
        QVERIFY(!shown->parentWidget());
    QVERIFY(dialog.menuBar->actions().isEmpty());
    for (QAction *action : editor.actions)
        QVERIFY(action->icon().isNull());
    QVERIFY(!dialog.currentEditor());
    // Nothing borrowed was deleted.
    QCOMPARE(editor.actions.size(), menu.size());

    // A second run borrows the same widget again.
    run(dialog, &editor, [&] { visible = shown->isVisible(); });
    QVERIFY(visible);
    QCOMPARE(base.log.size(), 4);
}

void tst_BlockEditorDialog::dialogGoesFirst()
{
    // The dialog is deleted before the editor it ran: the editor's widget
    // must survive it (the editor deletes it itself).
    RecordingEditor base(false);
    TQDesignerCore::Editor editor = TQDesignerCore::Editor::make(&base);
    QPointer<QWidget> widget = base.widget();
    {
        BlockEditorDialog dialog;
        run(dialog, &editor, nullptr);
    }
    QVERIFY(widget);
}

void tst_BlockEditorDialog::nullEditor()
{
    BlockEditorDialog dialog;
    dialog.show(nullptr);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.currentEditor());
}

void tst_BlockEditorDialog::eventsOnlyWhileRunning()
{
    RecordingEditor base(false);
    TQDesignerCore::Editor editor = TQDesignerCore::Editor::make(&base);
    BlockEditorDialog dialog;
    // Idle: the device's notifications reach nobody.
    emit dialog.widgetDevice->opened();
    emit dialog.widgetDevice->readed(QByteArray("idle"));
    emit dialog.widgetDevice->closed();
    QVERIFY(base.log.isEmpty());
    QVERIFY(base.bytes.isEmpty());

    run(dialog, &editor, [&] {
        emit dialog.widgetDevice->opened();
        emit dialog.widgetDevice->readed(QByteArray("ab"));
        emit dialog.widgetDevice->readed(QByteArray("c"));
        emit dialog.widgetDevice->closed();
    });
    QCOMPARE(base.bytes, QByteArray("abc"));
    QCOMPARE(base.log, (QStringList{"loadSession", "opened", "closed", "saveSession"}));

    emit dialog.widgetDevice->readed(QByteArray("late"));
    QCOMPARE(base.bytes, QByteArray("abc"));
}

void tst_BlockEditorDialog::ptyBytesAndReopen()
{
    PtyPair pty;
    const QString port = link(QStringLiteral("ttyUSB_e"));
    if (!pty.start(port))
        QSKIP(qPrintable(pty.error()));
    DeviceEnd far;
    QVERIFY(far.open(pty.second()));

    RecordingEditor first(true);
    RecordingEditor second(false);
    TQDesignerCore::Editor editorA = TQDesignerCore::Editor::make(&first);
    TQDesignerCore::Editor editorB = TQDesignerCore::Editor::make(&second);
    BlockEditorDialog dialog;
    DeviceWidget *device = dialog.widgetDevice;

    // The first run opens the local device itself; its bytes reach the
    // editor; the run ends with the device open.
    bool received = false;
    run(dialog, &editorA, [&] {
        QVERIFY(!device->isOpened());
        device->open(port);
        QVERIFY(device->isOpened());
        device->startRead();
        QVERIFY(far.write("\x01\x02ping"));
        received = QTest::qWaitFor([&] { return first.bytes.endsWith("ping"); }, 5000);
    });
    QVERIFY(received);
    QCOMPARE(first.bytes, QByteArray("\x01\x02ping"));
    QVERIFY(first.log.contains("opened"));
    QVERIFY(!device->isOpened());
    // The widget reports the closing from its event loop, after the run.
    QSignalSpy closed(device, &DeviceWidget::closed);
    QVERIFY(closed.count() > 0 || closed.wait(5000));
    QVERIFY(!first.log.contains("closed"));

    // The next run (another editor) finds the device open on entry, and
    // closes it without opening it itself.
    bool openOnEntry = false, told = false;
    run(dialog, &editorB, [&] {
        openOnEntry = device->isOpened();
        told = QTest::qWaitFor([&] { return second.log.contains("opened"); }, 5000);
        device->close();
    });
    QVERIFY(openOnEntry);
    QVERIFY(told);

    // That run ended with no device open: the one after opens nothing.
    run(dialog, &editorA, [&] { openOnEntry = device->isOpened(); });
    QVERIFY(!openOnEntry);
}

QTEST_MAIN(tst_BlockEditorDialog)
#include "tst_blockeditordialog.moc"
