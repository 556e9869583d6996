#pragma once
// A private X display for tests that run real windows: Xvfb on a free
// display number (it picks one itself and reports it), and screenshots of
// the whole screen taken with xwd and read into a QImage. With a
// framebuffer file, framebuffer() shows the screen as Xvfb draws it, mouse
// pointer included (xwd leaves the pointer out), so comparing the two shows
// whether a pointer is visible. drag() moves the X server's own pointer
// (xdotool), as a real drag and drop needs; settled() waits until the
// screen has stopped changing.
//
// There is no window manager: programs' top-level windows are the root's
// children. closeWindow() sends what a title bar's close button makes a
// window manager send (WM_DELETE_WINDOW); startTray() makes this process
// the screen's system tray (it owns the selection _NET_SYSTEM_TRAY_S0 and
// docks the icons it is asked to, side by side in a strip at the top-left
// corner), so programs find a tray available. The tray answers from this
// thread's event loop (the waits of testwait.h turn it).

#include "testprocess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

class XTray;

class XScreen
{
public:
    XScreen();
    ~XScreen();

    // Whether Xvfb and xwd are installed.
    static bool available()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty();
    }

    bool start(QString *error, int width = 1024, int height = 768, bool framebufferFile = false)
    {
        // -displayfd: Xvfb takes the first free display and writes its
        // number to our end of the pipe once it accepts clients. -cc 4:
        // a TrueColor default visual, so pixels are plain RGB values.
        // -noreset: the server does not reset when its last client leaves
        // (this process's short looks at the windows), which would refuse
        // a program that connects meanwhile.
        QStringList arguments{QStringLiteral("-noreset"),
                              QStringLiteral("-displayfd"),
                              QStringLiteral("1"),
                              QStringLiteral("-screen"),
                              QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(width).arg(height),
                              QStringLiteral("-cc"),
                              QStringLiteral("4"),
                              QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")};
        if (framebufferFile) {
            m_framebufferDir = std::make_unique<QTemporaryDir>();
            arguments << QStringLiteral("-fbdir") << m_framebufferDir->path();
        }
        if (!m_process.startAndWait(QStringLiteral("Xvfb"), arguments, 5000)) {
            *error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
            return false;
        }
        m_process.waitForOutput("\n", 15000);
        const QByteArray out = m_process.output();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("Xvfb reported no display: ")
                     + QString::fromLocal8Bit(out + m_process.errorOutput());
            stop();
            return false;
        }
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }

    // Points the application that this process makes next at this screen,
    // started here at width x height, on the xcb platform; without Xvfb or
    // xwd, or when the screen does not start, at the offscreen platform,
    // *error then saying why. Called before the application exists: it
    // connects to its screen as it starts.
    bool startForApplication(QString *error, int width = 1024, int height = 768)
    {
        if (!available()) {
            *error = QStringLiteral("Xvfb or xwd is not installed");
        } else if (start(error, width, height)) {
            qputenv("DISPLAY", m_display.toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
            return true;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return false;
    }

    void stop();

    QString display() const { return m_display; }

    // The titles of the top-level windows shown on this screen (menus and
    // other untitled windows as empty texts).
    QStringList windows() const;
    // Asks the shown top-level window whose title holds `title` to close,
    // as a window manager does, and waits until it is no longer shown; asks
    // again each second while it is (as a user clicks again when nothing
    // happened: Qt drops a close that comes while the window is still being
    // set up). False (with the reason) when there is no such window or it
    // is still shown after timeoutMs.
    bool closeWindow(const QString &title, QString *error, int timeoutMs = 20000) const;
    // Becomes the screen's system tray until stop(); false with the reason.
    bool startTray(QString *error);
    // Where the icon docked n-th (from 0) shows on the screen; a null point
    // while fewer are docked.
    QPoint trayIcon(int n = 0) const;
    // Runs xdotool on this screen (pointer moves, clicks, keys); false
    // without xdotool or when it fails.
    bool xdotool(const QStringList &arguments) const;
    // A hand's click: the pointer moves to a point of the screen, rests
    // there, then the button goes down and up count times (a double click
    // with 2). Returns once xdotool has done it, before this process has
    // handled the events.
    bool click(const QPoint &at, int button = 1, int count = 1) const
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"),
                        QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
                        QStringLiteral("120"), QString::number(button)});
    }
    // Types the text into the window that has the keyboard, key by key at
    // a typist's pace.
    bool typeText(const QString &text) const
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    }
    // One key (an X key name: "Return", "Down", "ctrl+s") after a short pause.
    bool key(const QString &name) const
    {
        return xdotool({QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("key"), name});
    }

    // The whole screen; a null image when xwd fails.
    QImage grab() const { return grab(m_display); }

    // A drag by the X server's pointer (on $DISPLAY) between two global
    // points, button 1 held; returns once xdotool has let go (false without
    // xdotool or when it fails). One run with pauses: once the drag starts,
    // this process sits in the drag's own loop until the button is let go,
    // so events are handled while waiting.
    static bool drag(QPoint from, QPoint to)
    {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            return false;
        QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("sleep"),     QStringLiteral("0.3"),     QStringLiteral("mousedown"),
                         QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.2")};
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = from + (to - from) * i / 8;
            args << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
                 << QStringLiteral("sleep") << QStringLiteral("0.1");
        }
        args << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup")
             << QStringLiteral("1");
        QProcess p;
        p.start(xdotool, args);
        if (!p.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(20000);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            p.waitForFinished(5);
        }
        return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit
               && p.exitCode() == 0;
    }

    // The whole screen of another display, such as the one a test runs on
    // under xvfb-run ($DISPLAY).
    static QImage grab(const QString &display)
    {
        QProcess xwd;
        xwd.start(QStringLiteral("xwd"),
                  {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-display"), display});
        if (!xwd.waitForFinished(10000) || xwd.exitStatus() != QProcess::NormalExit || xwd.exitCode() != 0) {
            qWarning().noquote() << "[XScreen::grab] xwd failed:" << xwd.errorString()
                                 << xwd.readAllStandardError();
            return QImage();
        }
        const QByteArray dump = xwd.readAllStandardOutput();
        const QImage image = fromXwd(dump);
        if (image.isNull())
            qWarning() << "[XScreen::grab] unreadable window dump of" << dump.size() << "bytes";
        return image;
    }

    // The screen of a display, or the area of it, once two grabs in a row
    // agree, the events of this process handled meanwhile; a null image
    // when it keeps changing for timeoutMs or cannot be grabbed.
    static QImage settled(const QString &display, const QRect &area = QRect(), int timeoutMs = 10000)
    {
        QImage last;
        const bool same = QTest::qWaitFor(
            [&] {
                QImage now = grab(display);
                if (!area.isNull())
                    now = now.copy(area);
                const bool agree = !now.isNull() && now == last;
                last = now;
                return agree;
            },
            timeoutMs);
        return same ? last : QImage();
    }

    // The screen as Xvfb draws it, mouse pointer included; a null image
    // without a framebuffer file.
    QImage framebuffer() const
    {
        if (!m_framebufferDir)
            return QImage();
        QFile file(m_framebufferDir->filePath(QStringLiteral("Xvfb_screen0")));
        return file.open(QIODevice::ReadOnly) ? fromXwd(file.readAll()) : QImage();
    }

    // Reads an X window dump of a 24-bit colour screen (Xvfb's): pixels of
    // three or four bytes, as bits per pixel says. Lines may be longer than
    // their pixels: Xvfb's dumps hold three-byte pixels in lines padded to
    // four bytes a pixel, so the line length is only the stride.
    static QImage fromXwd(const QByteArray &data)
    {
        if (data.size() < 100)
            return QImage();
        auto field = [&](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
        const quint32 headerSize = field(0);
        const quint32 format = field(2);
        const quint32 width = field(4);
        const quint32 height = field(5);
        const quint32 byteOrder = field(7);
        const quint32 bitsPerPixel = field(11);
        const quint32 bytesPerLine = field(12);
        const quint32 colours = field(19);
        const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
        if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0
            || width > 16384 || height > 16384 || colours > 65536)
            return QImage();
        const int step = int(bitsPerPixel / 8);
        if (bytesPerLine < width * quint32(step) || offset + qint64(bytesPerLine) * height > data.size())
            return QImage();
        QImage image(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const uchar *line =
                reinterpret_cast<const uchar *>(data.constData()) + offset + qint64(y) * bytesPerLine;
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
            for (quint32 x = 0; x < width; ++x) {
                const uchar *p = line + step * x;
                const quint32 v = byteOrder == 0 ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16
                                  : step == 4    ? quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16
                                                 : quint32(p[2]) | quint32(p[1]) << 8 | quint32(p[0]) << 16;
                out[x] = 0xff000000u | v;
            }
        }
        return image;
    }

private:
    TestProcess m_process;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_framebufferDir;
    std::unique_ptr<XTray> m_tray;
};

// The main() of a test of real windows: the screen first
// (startForApplication; screenError names the QString that gets why it
// does not run), then the application and the test object, made from the
// remaining arguments (which may name `screen`, the XScreen).
#define XSCREEN_TEST_MAIN(TestObject, width, height, screenError, ...)                                       \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        XScreen screen;                                                                                      \
        screen.startForApplication(&(screenError), width, height);                                           \
        QApplication app(argc, argv);                                                                        \
        TestObject tc{__VA_ARGS__};                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
