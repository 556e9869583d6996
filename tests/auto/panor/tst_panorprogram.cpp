#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testprocess.h>
#include <common/testwait.h>
#include <common/xscreen.h>
#include <shared/tqprotocol.h>

#include <QRegularExpression>
#include <QTest>

using namespace TQProtocol;

// The TQL_Panor program itself: started with an address, under Xvfb with
// its window options, and its ordinary ends.
class tst_PanorProgram : public QObject
{
    Q_OBJECT

private:
    ScratchHome env;

    void start(TestProcess &process, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(env.path());
        QVERIFY2(process.startAndWait(TestProcess::binary(QStringLiteral("TQL_Panor")), arguments),
                 qPrintable(process.errorString()));
    }
    // Output of an X tool run on the display; empty when it fails.
    static QString xTool(const QString &display, const QString &tool, const QStringList &arguments)
    {
        QProcess p;
        p.start(tool, QStringList{QStringLiteral("-display"), display} + arguments);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // The id of the top-level window with that title; empty while there is none.
    static QString windowId(const QString &display, const QString &title)
    {
        const QString tree = xTool(display, QStringLiteral("xwininfo"), {"-root", "-tree"});
        const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"")
                                          + QRegularExpression::escape(title) + QStringLiteral("\":"),
                                      QRegularExpression::MultilineOption);
        return line.match(tree).captured(1);
    }
    // Pixels around the pointer (Xvfb starts it in the middle of the screen)
    // that differ between the screen as drawn and as xwd reads it, which
    // leaves the pointer out; pixels that changed meanwhile do not count.
    static int pointerPixels(const XScreen &screen)
    {
        const QImage before = screen.framebuffer();
        const QImage shot = screen.grab();
        const QImage after = screen.framebuffer();
        if (before.isNull() || shot.isNull() || after.isNull() || shot.size() != before.size())
            return -1;
        const QPoint centre(before.width() / 2, before.height() / 2);
        int count = 0;
        for (int y = centre.y() - 16; y < centre.y() + 24; ++y)
            for (int x = centre.x() - 16; x < centre.x() + 24; ++x)
                count += before.pixel(x, y) == after.pixel(x, y) && before.pixel(x, y) != shot.pixel(x, y);
        return count;
    }

    // The panel connection of one start: the last connection in role 1.
    static int lastPanel(const FakePanelServer &server)
    {
        int found = -1;
        for (int i = 0; i < server.connectionCount(); ++i) {
            if (server.roleOf(i) == TQServer::RoleGui)
                found = i;
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.apply());  // the child inherits the locations
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // The first start fetches form and resources, the second takes them
    // from its cache.
    void addressAndCache()
    {
        FakePanelServer server;
        server.form = panelForm();
        server.resources = panelResources();
        server.accessKey.clear();
        server.loadForm();
        QVERIFY(server.listen());

        TestProcess first;
        start(first, {"--address", server.address()});
        QTRY_VERIFY_WITH_TIMEOUT(lastPanel(server) >= 0 && server.isReady(lastPanel(server)), 20000);
        QCOMPARE(server.identOf(lastPanel(server)).hashes.formHash, 0u);
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        first.stop();

        TestProcess second;
        start(second, {"-a", server.address(), "--fullscreen", "--no-cursor"});
        QTRY_VERIFY_WITH_TIMEOUT(lastPanel(server) > 0 && server.isReady(lastPanel(server)), 20000);
        const PacketIdentification ident = server.identOf(lastPanel(server));
        QCOMPARE(ident.hashes.formHash, NBByteArray::hash(server.form));
        QCOMPARE(ident.hashes.resourcesHash, NBByteArray::hash(server.resources));
        QCOMPARE(server.sentCount(DataPacket::Form), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedForm), 1);
        QCOMPARE(server.sentCount(DataPacket::UseCachedResources), 1);
        second.stop();
    }

    // --fullscreen asks the window manager for a full-screen window (the
    // window's state says so); --no-cursor hides the pointer over the
    // program's windows.
    void windowOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<bool>("pointer");
        QTest::newRow("plain") << QStringList() << false << true;
        QTest::newRow("full-screen without pointer")
            << QStringList{"--fullscreen", "--no-cursor"} << true << false;
        QTest::newRow("short form") << QStringList{"-f"} << true << true;
        QTest::newRow("no pointer only") << QStringList{"--no-cursor"} << false << false;
    }
    void windowOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, fullscreen);
        QFETCH(bool, pointer);
        if (!XScreen::available() || QStandardPaths::findExecutable("xprop").isEmpty()
            || QStandardPaths::findExecutable("xwininfo").isEmpty())
            QSKIP("needs Xvfb, xwd (x11-apps), xprop and xwininfo (x11-utils)");
        XScreen screen;
        QString error;
        // Small enough that the pointer in the middle is over the window.
        QVERIFY2(screen.start(&error, 640, 480, true), qPrintable(error));

        // A home of its own: the window state an earlier run saved on its
        // way out (full screen) is not this run's.
        ScratchHome home;
        TestProcess process;
        QProcessEnvironment environment = home.environment();
        environment.insert("DISPLAY", screen.display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        start(process, arguments);
        QString id;
        QTRY_VERIFY_WITH_TIMEOUT(!(id = windowId(screen.display(), "TQL Panor")).isEmpty(), 20000);

        const QString state = xTool(screen.display(), "xprop", {"-id", id, "_NET_WM_STATE"});
        QCOMPARE(state.contains("_NET_WM_STATE_FULLSCREEN"), fullscreen);

        if (pointer)
            QTRY_VERIFY_WITH_TIMEOUT(pointerPixels(screen) > 0, 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(pointerPixels(screen), 0, 10000);
        process.stop();
    }

    // Its ordinary ends, with status 0: where no system tray is available
    // closing the window ends it (nothing else would be left to); with a
    // tray, closing only hides the window and the tray menu's "Exit" (its
    // last entry) ends it.
    void ordinaryEnd_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("stopSignal");
        QTest::newRow("no tray, window closed") << false << false;
        QTest::newRow("tray, then its Exit") << true << false;
        // A service manager's or a desktop session's stop.
        QTest::newRow("SIGTERM") << false << true;
    }
    void ordinaryEnd()
    {
        QFETCH(bool, tray);
        QFETCH(bool, stopSignal);
        if (!XScreen::available() || QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs Xvfb, xwd (x11-apps) and xdotool");
        XScreen screen;
        QString error;
        QVERIFY2(screen.start(&error, 640, 480), qPrintable(error));
        if (tray)
            QVERIFY2(screen.startTray(&error), qPrintable(error));

        // A home of its own: no last server to connect to again.
        ScratchHome home;
        TestProcess process;
        QProcessEnvironment environment = home.environment();
        environment.insert("DISPLAY", screen.display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        start(process, {});
        const auto shown = [&screen] { return screen.windows().contains(QStringLiteral("TQL Panor")); };
        QVERIFY2(waitUntil(shown, 20000), qPrintable(screen.windows().join(" | ")));
        if (tray)
            QVERIFY(waitUntil([&] { return !screen.trayIcon().isNull(); }, 20000));
        QVERIFY(process.waitUntilIdle(20000));
        if (stopSignal)
            process.terminate();
        else
            QVERIFY2(screen.closeWindow(QStringLiteral("TQL Panor"), &error), qPrintable(error));

        if (tray) {
            QVERIFY(!process.waitForExit(1500));  // the tray brings the window back
            const int windows = screen.windows().size();
            const QPoint icon = screen.trayIcon();
            QVERIFY(screen.xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()),
                                    "sleep", "0.2", "click", "3"}));
            QVERIFY2(waitUntil([&] { return screen.windows().size() > windows; }, 10000),
                     "the tray menu did not open");
            QVERIFY(screen.xdotool({"key", "Up", "sleep", "0.2", "key", "Return"}));
        }
        QVERIFY2(process.waitForExit(20000),
                 qPrintable("the program did not end; shown: " + screen.windows().join(" | ")));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void emptyAddressConnectsNowhere()
    {
        FakePanelServer server;
        QVERIFY(server.listen());
        TestProcess process;
        start(process, {"--address", ""});
        QTest::qWait(1500);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(server.connectionCount(), 0);
        process.stop();
    }
};

// In a network of its own: no server elsewhere on the machine answers the
// panel's discovery.
TQL_NETNS_TEST_MAIN(tst_PanorProgram)
#include "tst_panorprogram.moc"
