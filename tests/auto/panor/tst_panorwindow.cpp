/*
 * Drives the panel's main window in-process, with no server behind it. The tests call the methods
 * that a connection would call, such as connected(), receivedRCC(), receivedUI() and
 * disconnected(), then check the current page, the status text, the tray menu and the signals the
 * window emits. Requests to connect or disconnect are recorded by signal spies and not carried
 * out, so a test plays the connection's part itself. Settings and the session file outlive a
 * window, so init() empties them between tests.
 */
#include "panelfixture.h"
#include <common/boxanswerer.h>
#include <common/scratchhome.h>

#include <panor/panorwindowdesktop.h>

#include <kel/kelutils.h>
#include <panor/keyform.h>
#include <shared/tqbase.h>
#include <shared/tqserver.h>
#include <ui_tools/tqluiloader.h>
#include <widgets/tqlbutton.h>

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

PacketServerInfo serverInfo(const QString &address, const QString &name = "Plant")
{
    PacketServerInfo info;
    info.identification = PacketIdentification::makeLocal(TQServer::RoleNone, 1, 3);
    info.projectName = name;
    info.address = parseServerAddress(address);
    info.addressText = info.address.fullAddress();
    info.channelType = info.address.type;
    return info;
}

// Null when the window has no QLabel of that object name. Callers dereference the result directly,
// so the name must match.
QLabel *label(const QWidget &w, const char *name)
{
    return w.findChild<QLabel *>(QLatin1String(name));
}

// Finds the first action by its exact text, or null. Hidden actions are found too, which lets
// tests check that an entry exists but is not visible.
QAction *trayAction(const PanorWindowBase &w, const QString &text)
{
    for (QAction *a : w.trayIcon()->contextMenu()->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Counts the screen button instead of writing its line.
class CountingDesktopWindow : public PanorWindowDesktop
{
public:
    void pressScreenButton() override { ++presses; }
    int presses = 0;
};

}  // namespace

class tst_PanorWindow : public QObject
{
    Q_OBJECT

private:
    // A member, so it lasts through all tests. installsResourcesAndForm() also uses its path to
    // find the runtime directory.
    ScratchHome env;

    // Two stores carry state from one window to the next: the settings, with last_address, and the
    // session file, with the form's page positions. Both have to go for a fresh start.
    void clearSettings()
    {
        QSettings s("TQL", "Panor");
        s.clear();
        s.sync();
        // Returns false without harm when there is no session file yet, as before the first test.
        QFile::remove(KEL::userPath(KEL::UserConfig, "session"));
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first window or QSettings object, so that they work in the
        // scratch locations.
        QVERIFY(env.apply());
        QCoreApplication::setApplicationName("TQL_Panor");
    }

    // Qt Test calls this before each test function and each data row, so an address or page
    // position left by one cannot steer the next.
    void init() { clearSettings(); }

    void startsOnServerSelection()
    {
        PanorWindowBase window;
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageConnect));
        // Two labels and the tray tooltip show the same status, the tooltip with the program's
        // name in front. A change of status has to reach all three.
        QCOMPARE(label(window, "labelStatus_0")->text(), QString("Idle"));
        QCOMPARE(label(window, "labelStatus")->text(), QString("Idle"));
        QCOMPARE(window.trayIcon()->toolTip(), QString("TQL Panor: Idle"));
        auto *tree = window.findChild<QTreeWidget *>("tree");
        QVERIFY(tree);
        // Collects the titles of the columns not hidden, so the check concerns what the operator
        // sees and not how many columns the tree has.
        QStringList visible;
        for (int i = 0; i < tree->columnCount(); ++i) {
            if (!tree->isColumnHidden(i))
                visible << tree->headerItem()->text(i);
        }
        QCOMPARE(visible, (QStringList{"Server", "Address"}));
        QStringList menu;
        // Separators are actions as well; they become "-" so that one comparison covers entries,
        // order and grouping.
        for (QAction *a : window.trayIcon()->contextMenu()->actions())
            menu << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(menu, (QStringList{"Copy server link", "Disconnect", "-", "About ...", "-", "Exit"}));
        QVERIFY(!trayAction(window, "Copy server link")->isVisible());
    }

    // Takes one window through the stages of a connection in their natural order. Later checks
    // build on the page and server that earlier calls left.
    void connectionStages()
    {
        PanorWindowBase window;
        window.connecting("127.0.0.1:13361");
        QCOMPARE(window.statusText(), QString("Connecting to 127.0.0.1:13361 ..."));
        // Long addresses are shortened in the middle: of these 39 characters the first 11 and the
        // last 12 remain around an ellipsis, so the port stays readable. The 15 characters of the
        // address before it pass unchanged.
        window.connecting("a-very-long-host-name.example.org:13361");
        QCOMPARE(window.statusText(),
                 QString("Connecting to a-very-long") + QChar(0x2026) + "le.org:13361 ...");
        QCOMPARE(label(window, "labelStatus_0")->text(), window.statusText());
        QCOMPARE(window.trayIcon()->toolTip(), "TQL Panor: " + window.statusText());

        window.connected(serverInfo("10.0.0.5:13361"));
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageStatus));
        QCOMPARE(window.statusText(), QString("Check key ..."));
        QVERIFY(!trayAction(window, "Copy server link")->isVisible());

        // The key page takes its server name from this call's record, hence "Office" and not the
        // "Plant" of connected().
        window.keyRequest(serverInfo("10.0.0.5:13361", "Office"));
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageKeyForm));
        QCOMPARE(label(window, "labelServerName")->text(), QString("Office"));
        auto *line = window.findChild<QLineEdit *>("lineKey");
        // Text put there so that its clearing can be seen. A refused key empties the line and
        // stays on the page for another try; an accepted one goes back to the status page.
        line->setText("wrong");
        window.keyProbed(false);
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageKeyForm));
        QVERIFY(line->text().isEmpty());
        window.keyProbed(true);
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageStatus));
        window.fetching();
        QCOMPARE(window.statusText(), QString("Fetching interface ..."));

        window.packageDownloadStarted();
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageDownload));
        // The end of the download returns to the status page, since there is still no form to
        // show.
        window.packageDownloadFinished();
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageStatus));

        window.disconnected();
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageConnect));
        QCOMPARE(window.statusText(), QString("Idle"));
    }

    void keyFormForwardsTheKey()
    {
        PanorWindowBase window;
        QSignalSpy probes(&window, &PanorWindowBase::keyProbe);
        window.show();
        window.keyRequest(serverInfo("h:1"));
        QTest::keyClicks(window.findChild<QLineEdit *>("lineKey"), "abc");
        QTest::keyClick(window.findChild<QLineEdit *>("lineKey"), Qt::Key_Return);
        // One signal for four key presses, carrying the whole text.
        QCOMPARE(probes.count(), 1);
        QCOMPARE(probes.at(0).at(0).toString(), QString("abc"));
    }

    void installsResourcesAndForm()
    {
        // The package in use is a private file: owner-only, under a random
        // name, one at a time, gone with the window.
        const QDir runtime(env.path() + "/runtime");
        // Evaluated at each use, so a check sees the directory as it is at that moment.
        auto packages = [&runtime] { return runtime.entryList({"tql_panor_*.rcc"}, QDir::Files); };
        // Held by pointer so that the window can be destroyed within the test. The reference taken
        // from it must not be used after owner.reset().
        auto owner = std::make_unique<PanorWindowBase>();
        PanorWindowBase &window = *owner;
        QSignalSpy loaded(&window, &PanorWindowBase::formLoaded);
        // Comes before the form, because the status text and the stored last address checked below
        // are taken from this server record.
        window.connected(serverInfo("127.0.0.1:2345"));
        window.receivedRCC(panelResources());
        QVERIFY(window.resourcesRegistered());
        QVERIFY(QFile::exists(":/panel/lamp.png"));
        QCOMPARE(packages().size(), 1);
        const QString first = packages().at(0);
        // The mask 0x0077 selects read, write and execute for group and others. None of these bits
        // may be set; the owner's bits are left out of the comparison.
        QCOMPARE(QFile::permissions(runtime.filePath(first)) & QFileDevice::Permissions(0x0077),
                 QFileDevice::Permissions());
        // A second package replaces the first. There is still one file but with another name, and
        // the resource path still resolves, so the old package was dropped without losing the new
        // one.
        window.receivedRCC(panelResources());
        QVERIFY(window.resourcesRegistered());
        QVERIFY(QFile::exists(":/panel/lamp.png"));
        QCOMPARE(packages().size(), 1);
        QVERIFY(packages().at(0) != first);

        window.receivedUI(panelForm());
        QCOMPARE(window.currentPage(), int(PanorWindowBase::PageForm));
        QCOMPARE(loaded.count(), 1);
        // QCOMPARE needs the same type on both sides, hence the cast of the form to QObject.
        QCOMPARE(loaded.at(0).at(0).value<QObject *>(), static_cast<QObject *>(window.currentForm()));
        QVERIFY(window.currentForm()->property("__adjusted__").toBool());
        QCOMPARE(window.statusText(), QString("Connected to \"Plant\" (127.0.0.1:2345)"));
        // By the time a form is shown the window has stored the address itself. autoConnect()
        // writes the same key by hand.
        QCOMPARE(QSettings("TQL", "Panor").value("last_address").toString(), QString("127.0.0.1:2345"));
        QVERIFY(!window.currentForm()->findChild<TQLButton *>("hallLight")->icon().isNull());

        window.disconnected();
        QVERIFY(!window.currentForm());
        QVERIFY(window.currentFormWidgets().isEmpty());

        owner.reset();
        QVERIFY(packages().isEmpty());
        QVERIFY(!QFile::exists(":/panel/lamp.png"));
    }

    void formThatDoesNotLoad()
    {
        PanorWindowBase window;
        // Has to exist before receivedUI(), as the message box opens during that call.
        BoxAnswerer boxes;
        QSignalSpy disconnects(&window, &PanorWindowBase::disconnectRequest);
        // Switched on first so that its switching off can be seen. Left on, the window would
        // connect again after the drop and meet the same broken form.
        auto *autoConnect = window.findChild<QAbstractButton *>("checkAutoConnectLast");
        autoConnect->setChecked(true);
        window.receivedUI("this is no form");
        QCOMPARE(boxes.texts, QStringList{"Can`t load UI!"});
        QCOMPARE(disconnects.count(), 1);
        QVERIFY(!autoConnect->isChecked());
        QVERIFY(!window.currentForm());
    }

    // Tab and page positions come back when the same form is loaded again,
    // in this run and the next.
    void formPositionsAreKept()
    {
        {
            // The inner scope ends this window before the next one is made, which stands for two
            // runs of the program.
            PanorWindowBase window;
            window.receivedUI(panelForm());
            window.currentForm()->findChild<QTabWidget *>("tabs")->setCurrentIndex(1);
            window.currentForm()->findChild<QStackedWidget *>("pages")->setCurrentIndex(1);
            // Loading replaces the form, so the widgets are looked up again through currentForm();
            // pointers into the old form would be stale.
            window.receivedUI(panelForm());
            QCOMPARE(window.currentForm()->findChild<QTabWidget *>("tabs")->currentIndex(), 1);
            QCOMPARE(window.currentForm()->findChild<QStackedWidget *>("pages")->currentIndex(), 1);
            // The tabs go back to 0 while the pages stay at 1. The next window must therefore
            // restore the positions at saving time, not those seen after the reload.
            window.currentForm()->findChild<QTabWidget *>("tabs")->setCurrentIndex(0);
            window.saveSession();
        }
        PanorWindowBase window;
        window.receivedUI(panelForm());
        QCOMPARE(window.currentForm()->findChild<QTabWidget *>("tabs")->currentIndex(), 0);
        QCOMPARE(window.currentForm()->findChild<QStackedWidget *>("pages")->currentIndex(), 1);
    }

    void autoConnect()
    {
        PanorWindowBase window;
        TQClientChannel channel(true);
        window.setChannel(&channel);
        QSignalSpy requests(&window, &PanorWindowBase::connectRequest);
        QSignalSpy saves(&window, &PanorWindowBase::saveExternalSession);
        auto *autoConnect = window.findChild<QAbstractButton *>("checkAutoConnectLast");

        // Without a remembered address nothing happens; switching it on
        // while unconnected connects at once.
        autoConnect->setChecked(true);
        // Switching the box saves the choice at once, even though there is no address to connect
        // to.
        QCOMPARE(saves.count(), 1);
        QCOMPARE(requests.count(), 0);

        // Stands in for an earlier successful connection. With the box checked, init() then asks
        // for this address as at program start.
        QSettings("TQL", "Panor").setValue("last_address", "10.1.1.1:13361");
        window.init();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), QString("10.1.1.1:13361"));

        // A drop by the server or network tries again two seconds later...
        window.disconnected();
        // The limit of five seconds leaves room around the two-second delay; the wait ends as soon
        // as the second request arrives.
        QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 2, 5000);

        // ...but the operator's Disconnect switches it off.
        QSignalSpy disconnects(&window, &PanorWindowBase::disconnectRequest);
        // The tray entry both asks for the disconnection and clears the box. The test then reports
        // the drop itself, as the connection would.
        trayAction(window, "Disconnect")->trigger();
        QCOMPARE(disconnects.count(), 1);
        QVERIFY(!autoConnect->isChecked());
        window.disconnected();
        // Longer than the two-second delay, so an unchanged count of 2 shows that no retry was
        // pending.
        QTest::qWait(2500);
        QCOMPARE(requests.count(), 2);
    }

    void serverListSelection()
    {
        PanorWindowBase window;
        QSignalSpy requests(&window, &PanorWindowBase::connectRequest);
        // The slot is called by name through the meta-object, so a changed name or argument type
        // shows up at run time as a missing request, not as a compile error.
        QMetaObject::invokeMethod(&window, "on_treeServers_serverSelected",
                                  Q_ARG(PacketServerInfo, serverInfo("10.0.0.7:13400")));
        PacketServerInfo noHost = serverInfo("10.0.0.7:13400");
        // A server without a host cannot be reached, so selecting it asks for nothing: two
        // selections, one request.
        noHost.address.host.clear();
        QMetaObject::invokeMethod(&window, "on_treeServers_serverSelected", Q_ARG(PacketServerInfo, noHost));
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), QString("10.0.0.7:13400"));
    }

    void copyServerLink()
    {
        PanorWindowBase window;
        QGuiApplication::clipboard()->setText("unchanged");
        window.connected(serverInfo("10.0.0.5:13361"));
        // Called past the hidden menu entry: for a plain host and port the slot itself leaves the
        // clipboard alone.
        QMetaObject::invokeMethod(&window, "copyLinkTriggered");
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("unchanged"));

        window.connected(serverInfo("relay.example.org:13561@my cloud"));
        QVERIFY(trayAction(window, "Copy server link")->isVisible());
        trayAction(window, "Copy server link")->trigger();
        // The address is percent-encoded to fit a query value: ":" becomes %3A, "@" becomes %40
        // and the space %20.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 PanorWindowBase::webPage() + "/panor/?address=relay.example.org%3A13561%40my%20cloud");
        // The way back: decoding what follows "address=" must parse to the same server address.
        QCOMPARE(parseServerAddress(QUrl::fromPercentEncoding(
                     QGuiApplication::clipboard()->text().section("address=", 1).toLatin1())),
                 parseServerAddress("relay.example.org:13561@my cloud"));
        window.disconnected();
        QVERIFY(!trayAction(window, "Copy server link")->isVisible());
    }

    void messages_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        // The 2 is the argument messages() passes, while the 3 is the window's own version.
        QTest::newRow("sync") << 0 << "Mismatch version!\nMy 3 != 2 server!";
        QTest::newRow("no package, forced") << 1 << "No package on server!\nCall to administrator";
        QTest::newRow("package forced") << 2 << "New package downloaded to\n\"/x/p.deb\"";
    }
    void messages()
    {
        QFETCH(int, which);
        PanorWindowBase window;
        BoxAnswerer boxes;
        if (which == 0)
            window.syncVersionFailed(2);
        else if (which == 1)
            window.packageNoSuchOnServer(true);
        else
            window.packageReady("/x/p.deb", true);
        QCOMPARE(boxes.texts.size(), 1);
        QTEST(boxes.texts.at(0), "text");
    }

    void trayClick()
    {
        PanorWindowBase window;
        window.hide();
        // Of the two activations tried, a double click leaves the hidden window hidden and a
        // single click shows it.
        QMetaObject::invokeMethod(&window, "trayClicked",
                                  Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::DoubleClick));
        QVERIFY(!window.isVisible());
        QMetaObject::invokeMethod(&window, "trayClicked",
                                  Q_ARG(QSystemTrayIcon::ActivationReason, QSystemTrayIcon::Trigger));
        QVERIFY(window.isVisible());
    }

    // The left edge of the desktop window is divided into "sides_count"
    // bands; a press on the top band is the screen button.
    void desktopScreenButton_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("sides");
        QTest::addColumn<int>("x");
        QTest::addColumn<double>("yFraction");
        QTest::addColumn<int>("presses");
        // A null config means no file at all. A missing file, a missing key, zero and a negative
        // number all give one side, so the whole left edge is the button.
        QTest::newRow("no file") << QString() << 1 << 0 << 0.9 << 1;
        QTest::newRow("no key") << "other = 3\n" << 1 << 0 << 0.5 << 1;
        QTest::newRow("zero") << "sides_count = 0\n" << 1 << 0 << 0.9 << 1;
        QTest::newRow("negative") << "sides_count = -2\n" << 1 << 0 << 0.9 << 1;
        // At a height of 400 four bands are 100 pixels each: 0.2 gives y = 80 in the top band, 0.3
        // gives y = 120 in the second.
        QTest::newRow("four, top") << "sides_count = 4\n" << 4 << 0 << 0.2 << 1;
        QTest::newRow("four, lower") << "sides_count = 4\n" << 4 << 0 << 0.3 << 0;
        // The height would fit the top band, but x = 1 is already off the edge.
        QTest::newRow("not the edge") << "sides_count = 4\n" << 4 << 1 << 0.1 << 0;
    }
    void desktopScreenButton()
    {
        QFETCH(QString, config);
        QFETCH(int, x);
        QFETCH(double, yFraction);
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The window looks for panor.conf in the current directory while it is constructed, so the
        // directory changes before that and is restored right after.
        QDir::setCurrent(dir.path());
        // Tests for null, not for empty: an empty but non-null text would still write a file.
        if (!config.isNull()) {
            QFile f("panor.conf");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(config.toUtf8());
        }
        CountingDesktopWindow window;
        QDir::setCurrent(previous);
        QTEST(window.sidesCount(), "sides");
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Uses the window's actual height, so the fraction stays right even if the window did not
        // take the size asked for.
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, int(yFraction * window.height())));
        QTEST(window.presses, "presses");
    }
};

QTEST_MAIN(tst_PanorWindow)
#include "tst_panorwindow.moc"
