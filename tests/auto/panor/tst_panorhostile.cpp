// The real panel program (TQL_Panor under Xvfb) against a hostile server:
// forms nested deep or spread wide, labels whose rich text nests tables or
// shows an image that decodes to gigabytes, a resource package with such an
// image, a client package larger than a server hands out or named to climb
// out of the download folder. Each is refused with a message box, the log
// line beside it says what and why, the panel repaints (its busy icon turns
// under the box; the page under it is drawn once the operator closed it)
// and ends with status 0 on SIGTERM, the box open or closed. A normal form
// beside them is shown.

#include "fakepanelserver.h"
#include "panelfixture.h"
#include <common/hostileforms.h>
#include <common/netnsrig.h>
#include <common/realpanel.h>
#include <common/scratchhome.h>
#include <common/testwait.h>
#include <shared/tqpackages.h>

#include <QtTest>

namespace {

enum Input {
    NormalForm,
    NestedForm,
    WideForm,
    NestedTables,
    ImageInLabel,
    ImageInPackage,
    OversizedPackage,
    ClimbingPackageName
};

// A lockout check only: the refusal itself takes milliseconds; without
// the bounds the nested form held the panel for half a minute and more.
constexpr int RefusedWithinMs = 20000;
constexpr int Timeout = 30000;

int panelWindows(const XScreen &screen)
{
    return screen.windows().count(QStringLiteral("TQL Panor"));
}

}  // namespace

class tst_PanorHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileServer_data();
    void hostileServer();
};

void tst_PanorHostile::initTestCase()
{
    if (!XScreen::available() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb, xwd (x11-apps) and xdotool");
}

void tst_PanorHostile::hostileServer_data()
{
    QTest::addColumn<int>("input");
    // What the panel's log line says; empty: the form is shown.
    QTest::addColumn<QString>("said");
    // SIGTERM while the box is open, else after the operator closed it.
    QTest::addColumn<bool>("stopAtBox");
    QTest::newRow("normal form") << int(NormalForm) << QString() << false;
    QTest::newRow("form nested 10,000 deep")
        << int(NestedForm) << "The server's form was refused: the form nests widgets more than 64 deep"
        << false;
    QTest::newRow("form nested 10,000 deep, stopped at the box")
        << int(NestedForm) << "The server's form was refused: the form nests widgets more than 64 deep"
        << true;
    QTest::newRow("form of 100,000 widgets")
        << int(WideForm) << "The server's form was refused: the form has more than 10000 widgets" << false;
    QTest::newRow("label of 20 nested tables")
        << int(NestedTables) << "The server's form was refused: a text nests tables more than 4 deep"
        << false;
    QTest::newRow("label showing a 30000 x 30000 image")
        << int(ImageInLabel) << "is 30000 x 30000 pixels; at most 16384 pixels a side are shown" << false;
    QTest::newRow("30000 x 30000 image in the resource package")
        << int(ImageInPackage)
        << "The server's resource package was refused: the image \":/huge.png\" is 30000 x 30000 pixels"
        << true;
    QTest::newRow("package of 61 MiB")
        << int(OversizedPackage)
        << "package p.deb refused: it is 63963136 bytes, more than the 60 MiB a server hands out" << false;
    QTest::newRow("package named ../p.deb")
        << int(ClimbingPackageName) << "package ../p.deb refused: its name is no plain file name" << false;
}

void tst_PanorHostile::hostileServer()
{
    QFETCH(int, input);
    QFETCH(QString, said);
    QFETCH(bool, stopAtBox);

    ScratchHome home;
    FakePanelServer server;
    server.accessKey.clear();
    server.form = panelForm();
    server.resources = panelResources();
    switch (input) {
    case NestedForm:
        server.form = HostileForms::nestedForm(10000);
        break;
    case WideForm:
        server.form = HostileForms::wideForm(100000);
        break;
    case NestedTables:
        server.form = HostileForms::labelForm(HostileForms::nestedTables(20));
        break;
    case ImageInLabel:
        server.form = HostileForms::labelForm(
            QStringLiteral("<img src=\"%1\">").arg(HostileForms::dataUrl(HostileForms::png(30000, 30000))));
        break;
    case ImageInPackage:
        server.resources =
            HostileForms::package({{QStringLiteral("huge.png"), HostileForms::png(30000, 30000)}});
        QVERIFY(!server.resources.isEmpty());
        server.form =
            HostileForms::labelForm(QStringLiteral("Lobby"), QString(), QStringLiteral(":/huge.png"));
        break;
    case OversizedPackage:
        server.packageName = QStringLiteral("p.deb");
        server.packageData = QByteArray(int(TQPackages::MaxPackageSize) + 1024 * 1024, 'p');
        break;
    case ClimbingPackageName:
        server.packageName = QStringLiteral("p.deb");
        server.packageFileName = QStringLiteral("../p.deb");
        server.packageData = QByteArray("package bytes");
        break;
    default:
        break;
    }
    // The server's own copy only of a form it can hold.
    if (server.form == panelForm())
        server.loadForm();
    QVERIFY(server.listen());

    RealPanel panel;
    QString error;
    QVERIFY2(panel.start(home.environment(), server.address(), &error), qPrintable(error));
    XScreen &screen = panel.screen();

    if (said.isEmpty()) {
        QVERIFY2(panel.waitForForm(Timeout), panel.output().right(3000));
        QVERIFY2(waitUntil([&] { return server.connectionCount() > 0 && server.isReady(0); }, Timeout),
                 panel.output().right(3000));
        QVERIFY(!XScreen::settled(screen.display()).isNull());
        QCOMPARE(panelWindows(screen), 1);
        QVERIFY(!panel.output().contains("refused"));
    } else {
        if (input == OversizedPackage || input == ClimbingPackageName) {
            // The operator agrees to the download the server offers.
            QVERIFY2(waitUntil([&] { return panelWindows(screen) == 2; }, Timeout),
                     panel.output().right(3000));
            QVERIFY(XScreen::settled(screen.display()).isNull() == false);
            QVERIFY(screen.key(QStringLiteral("alt+y")));
            QVERIFY2(waitUntil([&] { return panelWindows(screen) == 1; }, Timeout),
                     panel.output().right(3000));
        }
        QVERIFY2(waitUntil([&] { return panel.output().contains(said.toUtf8()); }, RefusedWithinMs),
                 panel.output().right(3000));
        // The box is drawn: the panel's GUI thread runs.
        QVERIFY2(waitUntil([&] { return panelWindows(screen) == 2; }, Timeout),
                 qPrintable(screen.windows().join(" | ")));
        // The box is shown over the status page, whose busy icon turns
        // while the operator reads it.
        const QImage withBox = screen.grab();
        QVERIFY(!withBox.isNull());
        QVERIFY2(waitUntil([&] { return screen.grab() != withBox; }, Timeout), "the panel does not repaint");
        if (!stopAtBox) {
            QVERIFY(screen.key(QStringLiteral("Return")));
            QVERIFY2(waitUntil([&] { return panelWindows(screen) == 1; }, Timeout),
                     qPrintable(screen.windows().join(" | ")));
            // The page under it: the server list (the form refused), the
            // form (without its images, or after a package).
            const QImage after = XScreen::settled(screen.display());
            QVERIFY(!after.isNull());
            QVERIFY2(after != withBox, "the window under the box was not drawn again");
        }
        if (input == ClimbingPackageName || input == OversizedPackage) {
            const QDir downloads(home.path(QStringLiteral("home/Downloads/TQL/packages")));
            QCOMPARE(downloads.entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
            QCOMPARE(QDir(downloads.filePath(QStringLiteral("Panor"))).entryList(QDir::Files), QStringList());
        }
    }
    panel.process().terminate();
    QVERIFY2(panel.process().waitForExit(Timeout), "the panel did not end on SIGTERM");
    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.process().exitCode(), 0);
}

// In a network of its own: no server elsewhere on the machine answers the
// panel's discovery.
TQL_NETNS_TEST_MAIN(tst_PanorHostile)
#include "tst_panorhostile.moc"
