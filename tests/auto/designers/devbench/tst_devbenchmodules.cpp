// The workbench with a real module family's plug-in beside it (the
// dry-contact modules' library, as the program finds it in TQ_Plugins), on
// a real X screen (Xvfb; offscreen without one): a "tvp" document opens the
// commissioning window in the workbench, the screen shows it, and the
// window's requests go through the status bar's device to the far end of a
// pty pair. The workbench's own actions and menus show the pictures named
// for them (a screenshot of each ribbon page).
#include <devbench/tql_devbench.h>

#include <common/deviceend.h>
#include <common/moduledocuments.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <common/windowpictures.h>
#include <common/xscreen.h>
#include <device_widget/devicewidget.h>
#include <kel/qsingleapplication.h>
#include <neb/nbbroadcast.h>
#include <shared/tqblockwidgetbase.h>

#include <QAbstractButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Points to the screen that main() owns, and stays null if none could be started. The tests then
// still run, but leave out their screenshots.
XScreen *g_screen = nullptr;

// Counts the distinct colours in every second pixel of every second row, a quarter of the image:
// 1000 x 700 pixels give 500 x 350 = 175000 samples. A blank image gives 1.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace

class tst_DevbenchModules : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchHome> m_home;
    QTemporaryDir m_dir;
    // Shared by the workbenches of both tests, each of which is a local variable and gone before
    // this object.
    std::unique_ptr<QSingleApplication> m_single;

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<ScratchHome>();
        QVERIFY(m_home->apply());
        QVERIFY(m_dir.isValid());
        // The name is set by hand because Qt would otherwise use that of the test's executable.
        QCoreApplication::setApplicationName(QStringLiteral("tql_devbench"));
        NBBroadcast::setLoopbackOnlyDefault(true);
        m_single = std::make_unique<QSingleApplication>(QStringLiteral("qapp"));
    }

    void picturesOfTheWindow()
    {
        TqlDevbench w(m_single.get());
        // With its corner at 0,0 a window of this size fits into the 1100 x 800 screen that main()
        // asks for, so the area grabbed below lies wholly on the screen.
        w.resize(1000, 700);
        w.move(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Pairs object names with the resource each should show. An action or menu that is renamed
        // in the workbench has to be renamed here too.
        const QVector<WindowPictures::Named> named{
            {QString(), ":/icons/local_device.png"},
            {"actionNew", ":/icons/document-new.png"},
            {"actionNew_for", ":/icons/document-new.png"},
            {"actionOpen", ":/icons/document-open.png"},
            {"actionSave", ":/icons/document-save.png"},
            {"actionSave_as", ":/icons/document-save-as.png"},
            {"actionExit", ":/icons/application-exit.png"},
            {"actionAbout", ":/icons/tql_architect.png"},
            {"menuFile", ":/icons/document-edit.png"},
            {"menuOpen_recent", ":/icons/document-open-recent.png"},
            {"menuHelp", ":/icons/help-contents.png"},
        };
        const QStringList wrong = WindowPictures::mismatches(&w, named);
        // All mismatches are joined into one message, so a single run shows every wrong picture.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // Screenshots need a real display; with the offscreen platform only the pictures above are
        // checked.
        if (g_screen && !g_screen->display().isEmpty()) {
            auto *pages = w.findChild<QTabWidget *>(QStringLiteral("ribbonTabs"));
            QVERIFY(pages);
            const QString folder = qEnvironmentVariable("TQL_DEVBENCH_SHOTS");
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                // The page has just been switched, so the picture is taken once the screen has
                // settled, within 5 seconds; a null image counts as a failure.
                const QImage last = XScreen::settled(g_screen->display(), w.geometry(), 5000);
                QVERIFY(!last.isNull());
                // Files are written only if the variable names a folder. The mnemonic mark is
                // taken out of the tab's text, so "&File" would become devbench-ribbon-File.png.
                if (!folder.isEmpty())
                    last.save(folder
                              + QStringLiteral("/devbench-ribbon-%1.png")
                                    .arg(pages->tabText(i).remove(QLatin1Char('&'))));
            }
        }
        QVERIFY(w.close());
    }

    void moduleWindow()
    {
        PtyPair pty;
        const QString link = m_dir.filePath(QStringLiteral("ttyUSB_module"));
        QVERIFY2(pty.start(link), qPrintable(pty.error()));
        // Set before the workbench and its device widget are built, and removed at the end of the
        // test.
        qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
        DeviceEnd end;
        QVERIFY(end.open(pty.second()));

        const QString path = m_dir.filePath(QStringLiteral("room.tvp"));
        QVERIFY(TestFiles::writeFile(path, ModuleDocuments::tavik({{0, QStringLiteral("door"), 0,
                                                                    QByteArray::fromHex("0500"), "front"}})));
        TqlDevbench w(m_single.get());
        w.resize(1000, 700);
        w.move(0, 0);
        w.show();
        QVERIFY(w.load(path));
        QCOMPARE(w.windowTitle(), QStringLiteral("Devbench - room.tvp[*]"));
        const TqlDevbench::Editor &editor = w.editors().at(w.currentIndex());
        QCOMPARE(editor.editor->fileExtension(), QStringLiteral("tvp"));
        // The module's content has to be embedded in the workbench; left in its own window, it
        // would report that one as its top-level window.
        QCOMPARE(editor.central->window(), &w);
        QVERIFY(editor.central->isVisible());

        DeviceWidget *device = w.deviceWidget();
        // Opens again as long as the device is not open, for up to 5 seconds, since a first
        // attempt may fail.
        QVERIFY(waitUntil(
            [&] {
                if (!device->isOpened())
                    device->open(link);
                return device->isOpened();
            },
            5000));
        // Found from the workbench because the active editor's central widget has been moved into
        // it.
        auto *ping = w.findChild<QAbstractButton *>(QStringLiteral("buttonPing"));
        QVERIFY(ping);
        ping->click();
        // The request leaves through the status bar's device and arrives at the far end of the
        // pty. Only its length, 9 bytes, is checked, not its content.
        QCOMPARE(end.read(9, 5000).size(), 9);

        if (g_screen && !g_screen->display().isEmpty()) {
            const QImage last = XScreen::settled(g_screen->display(), w.geometry(), 5000);
            QVERIFY(!last.isNull());
            const QString folder = qEnvironmentVariable("TQL_DEVBENCH_SHOTS");
            if (!folder.isEmpty())
                last.save(folder + QStringLiteral("/devbench-tvp.png"));
            // A window that was never painted has one colour or a few; more than 20 shows that the
            // module's content was really drawn.
            QVERIFY(colourCount(last) > 20);
        }
        QVERIFY(w.close());
        qunsetenv("TQL_EXTRA_SERIAL_PORTS");
    }
};

// Written out in place of QTEST_MAIN, which would create the application before a screen could be
// started.
int main(int argc, char *argv[])
{
    // The screen comes first: the application connects to it.
    XScreen screen;
    QString error;
    // If the start fails, g_screen stays null and the application runs on the platform it finds.
    if (screen.startForApplication(&error, 1100, 800))
        g_screen = &screen;
    // Declared after the screen and so destroyed before it, which lets the application disconnect
    // while the display still exists.
    QApplication app(argc, argv);
    tst_DevbenchModules tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_devbenchmodules.moc"
