// The system designer's program started as a user starts it, on a real X
// screen (Xvfb): its splash shows first, its picture scaled to a third of
// the screen's width (the picture is wider in proportion than the screen)
// and centred, then the main window, which closed as a user closes it ends
// the program with status 0. A plug-in beside the program (TQ_Plugins of
// this test's folder, where a copy of the program lies) holds the start
// while the splash is looked at.

#include <common/scratchhome.h>
#include <common/testprocess.h>
#include <common/xscreen.h>

#include <tql_architect/architect_resources.h>

#include <QtTest>

#include <algorithm>

namespace {

constexpr int ScreenWidth = 1200;
constexpr int ScreenHeight = 800;

// Whether two pictures of one size agree to a few steps of each colour
// (the screen's copy went through its own pixel format).
bool alike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 3 || qAbs(qGreen(p) - qGreen(q)) > 3
                || qAbs(qBlue(p) - qBlue(q)) > 3)
                return false;
        }
    return true;
}

// Whether the screen shows picture with its top left corner at most one
// pixel off at: the splash's place is the screen's centre, rounded either
// way.
bool shows(const QImage &screen, const QImage &picture, QPoint at, QPoint *found)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint corner = at + QPoint(dx, dy);
            if (alike(screen.copy(QRect(corner, picture.size())), picture)) {
                *found = corner;
                return true;
            }
        }
    return false;
}

}  // namespace

class tst_ArchitectStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splashThenWindow();

private:
    XScreen m_screen;
    ScratchHome m_home;
};

void tst_ArchitectStart::initTestCase()
{
    if (!XScreen::available())
        QSKIP("Xvfb or xwd is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QString error;
    QVERIFY2(m_screen.start(&error, ScreenWidth, ScreenHeight), qPrintable(error));
    QVERIFY(m_home.apply());
}

void tst_ArchitectStart::splashThenWindow()
{
    // The splash as the program's start makes it: 480 x 300 on 1200 x 800
    // is wider in proportion, so a third of the width.
    initArchitectResources();
    const QPixmap picture(QStringLiteral(":/icons/splash.png"));
    QVERIFY(!picture.isNull());
    QVERIFY(double(picture.width()) / ScreenWidth >= double(picture.height()) / ScreenHeight);
    const QImage splash = picture.scaledToWidth(ScreenWidth / 3, Qt::SmoothTransformation)
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QPoint centre((ScreenWidth - splash.width()) / 2, (ScreenHeight - splash.height()) / 2);

    const QString hold = m_home.path(QStringLiteral("tmp/hold"));
    QProcessEnvironment env = m_home.environment();
    env.insert(QStringLiteral("DISPLAY"), m_screen.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TQL_TEST_START_HOLD"), hold);
    TestProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/tql_architect");
    QVERIFY2(program.startAndWait(path, {}), qPrintable(program.errorString()));

    QPoint at;
    QImage screen;
    QVERIFY2(program.waitFor(
                 [&] {
                     screen = m_screen.grab();
                     return !screen.isNull() && shows(screen, splash, centre, &at);
                 },
                 30000),
             program.output().constData());
    screen.save(QCoreApplication::applicationDirPath() + QStringLiteral("/tql_architect_splash.png"));

    // Let go: the window comes, and the splash goes once it shows.
    QFile file(hold);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString title = QStringLiteral("TQ Architect - ");
    QVERIFY2(program.waitFor(
                 [&] {
                     const QStringList shown = m_screen.windows();
                     return std::any_of(shown.begin(), shown.end(),
                                        [&](const QString &t) { return t.contains(title); });
                 },
                 30000),
             program.output().constData());
    QVERIFY(program.waitFor(
        [&] {
            screen = m_screen.grab();
            QPoint ignored;
            return !screen.isNull() && !shows(screen, splash, at, &ignored);
        },
        30000));
    screen.save(QCoreApplication::applicationDirPath() + QStringLiteral("/tql_architect_started.png"));

    QString error;
    QVERIFY2(m_screen.closeWindow(title, &error), qPrintable(error));
    QVERIFY2(program.waitForExit(30000), program.output().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(tst_ArchitectStart)

#include "tst_architectstart.moc"
