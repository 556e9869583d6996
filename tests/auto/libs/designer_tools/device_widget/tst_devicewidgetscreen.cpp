// The device connection widget on a real X screen (Xvfb): the bar with its
// lamp off and on, and the dialog's two tabs, as screenshots. With
// TQL_DEVICE_WIDGET_SHOTS naming a folder the shots are kept there for a
// look.

#include <common/devicewidgettestaccess.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <common/xscreen.h>
#include <device_widget/devicewidget.h>
#include <neb/nbbroadcast.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QString g_screenError;

// Strongly green pixels: the lamp when on.
int greenPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.green() > 150 && c.green() > c.red() + 60 && c.green() > c.blue() + 60 ? 1 : 0;
        }
    return n;
}

// The colours in a picture: a blank window has one or two.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace

class tst_DeviceWidgetScreen : public QObject
{
    Q_OBJECT

public:
    explicit tst_DeviceWidgetScreen(XScreen *screen)
        : m_screen(screen)
    {}

private slots:
    void initTestCase();
    void bar();
    void dialogTabs();

private:
    // The part of the screen that shows the window, once two shots agree.
    QImage shot(QWidget *window, const QString &name);

    XScreen *m_screen;
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
};

void tst_DeviceWidgetScreen::initTestCase()
{
    if (!g_screenError.isEmpty())
        QSKIP(qPrintable(g_screenError));
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
}

QImage tst_DeviceWidgetScreen::shot(QWidget *window, const QString &name)
{
    // No window manager: the window is its frame.
    const QRect area = window->geometry();
    QImage last;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QImage now = m_screen->grab().copy(area);
            const bool same = !now.isNull() && now == last;
            last = now;
            return same;
        },
        5000);
    if (!settled)
        qWarning().noquote() << "[tst_DeviceWidgetScreen::shot]" << name << "kept changing";
    const QString folder = qEnvironmentVariable("TQL_DEVICE_WIDGET_SHOTS");
    if (!folder.isEmpty())
        last.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return last;
}

void tst_DeviceWidgetScreen::bar()
{
    const QString link = m_dir.filePath(QStringLiteral("ttyACM_screen"));
    PtyPair pty;
    if (!pty.start(link))
        QSKIP(qPrintable(pty.error()));
    qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
    DeviceWidget w;
    w.move(20, 20);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *combo = formChild<QComboBox>(w, "comboDevice");
    combo->setCurrentIndex(combo->findData(link));
    QTRY_COMPARE(formChild<QLabel>(w, "labelDevice")->text(), link + QStringLiteral(":9600"));

    // The lamp: grey while closed, green while open.
    const QRect lamp = formChild<QLabel>(w, "labelState")->geometry();
    const QImage closed = shot(&w, QStringLiteral("bar-closed"));
    QVERIFY(!closed.isNull());
    QCOMPARE(greenPixels(closed.copy(lamp)), 0);

    w.open();
    QVERIFY(w.isOpened());
    QTRY_COMPARE(formChild<QLabel>(w, "labelState")->text(), QStringLiteral("Opened"));
    const QImage open = shot(&w, QStringLiteral("bar-opened"));
    const int green = greenPixels(open.copy(formChild<QLabel>(w, "labelState")->geometry()));
    QVERIFY2(green > 40, qPrintable(QString::number(green)));
    w.close();
}

void tst_DeviceWidgetScreen::dialogTabs()
{
    DeviceWidget w;
    QDialog *dialog = DeviceWidgetTestAccess::dialog(w);
    dialog->move(20, 100);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QImage local = shot(dialog, QStringLiteral("dialog-local"));
    QVERIFY(!local.isNull());
    QVERIFY(colourCount(local) > 20);

    formChild<QTabWidget>(w, "tabWidget")->setCurrentIndex(1);
    const QImage server = shot(dialog, QStringLiteral("dialog-server"));
    QVERIFY(colourCount(server) > 20);
    QVERIFY(server != local);
}

XSCREEN_TEST_MAIN(tst_DeviceWidgetScreen, 800, 600, g_screenError, &screen)

#include "tst_devicewidgetscreen.moc"
