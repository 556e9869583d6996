#pragma once
// The real panel program (TQL_Panor) on a private X screen, against the
// real server of a rig: the access key stored as the panel stores the one
// an operator types once (or none, and the panel asks for it), the program
// started full-screen (no window manager: the form fills the screen from
// its top-left corner) with the server's address, screenshots, the
// strongly coloured pixels of a shot (lit lamps, coloured icons), clicks
// by the X server's own pointer and keys typed at a person's pace
// (xdotool). Needs Xvfb and xwd (XScreen::available()); the caller links
// tql_panor for the key store.

#include "serverrig.h"
#include "testprocess.h"
#include "testwait.h"
#include "xscreen.h"

#include <panor/keystore.h>
#include <shared/tqbase.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>

class RealPanel
{
public:
    ~RealPanel() { stop(); }

    // Xvfb, the key of the project for the server's address (a null key:
    // none), and the program; false with the reason in *error.
    bool start(const ServerRig &rig, const QString &project, const QString &key, QString *error)
    {
        return start(rig, project, key, QStringLiteral("127.0.0.1:%1").arg(TQNetworkTypes::DefaultTcpPort),
                     error);
    }
    // The same for another address: a TCP "host:port", or a relay's
    // "host:port@cloud name".
    bool start(const ServerRig &rig, const QString &project, const QString &key, const QString &address,
               QString *error)
    {
        if (!m_screen.start(error))
            return false;
        // The key store is the panel's settings in the rig's private home,
        // which this process has applied to itself; the names go back
        // after, so that windows this process opens later keep reading
        // their own settings.
        if (!key.isNull()) {
            const QString organisation = QCoreApplication::organizationName();
            const QString application = QCoreApplication::applicationName();
            QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
            QCoreApplication::setApplicationName(QStringLiteral("TQL_Panor"));
            {
                KeyStore keys;
                keys.load();
                keys.setKey(project, parseServerAddress(address).fullAddress(), key);
            }
            QCoreApplication::setOrganizationName(organisation);
            QCoreApplication::setApplicationName(application);
        }
        QProcessEnvironment env = rig.environment();
        env.insert(QStringLiteral("DISPLAY"), m_screen.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (!m_process.startAndWait(TestProcess::binary(QStringLiteral("TQL_Panor")),
                                    {QStringLiteral("--fullscreen"), QStringLiteral("--address"), address})) {
            *error = QStringLiteral("TQL_Panor did not start: ") + m_process.errorString();
            return false;
        }
        return true;
    }

    // Ends the program with SIGTERM; false when it had to be killed or did
    // not end with status 0.
    bool stop()
    {
        const bool running = m_process.state() != QProcess::NotRunning;
        const bool clean =
            m_process.stop(10000)
            && (!running || (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0));
        m_screen.stop();
        return clean;
    }
    bool waitForOutput(const QByteArray &text, int timeoutMs)
    {
        return m_process.waitForOutput(text, timeoutMs);
    }

    // Everything the program printed so far.
    QByteArray output()
    {
        QCoreApplication::processEvents();
        return m_process.output();
    }
    // Once the server's form is shown: received, or taken from the panel's
    // cache when the server's is the one it keeps.
    bool waitForForm(int timeoutMs)
    {
        return waitUntil(
            [this] {
                const QByteArray out = output();
                return out.contains("recv ui") || out.contains("restore ui");
            },
            timeoutMs);
    }

    XScreen &screen() { return m_screen; }
    QImage grab() const { return m_screen.grab(); }

    // Pixels of strong colour (saturation and value above half).
    static int colouredPixels(const QImage &shot)
    {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = QColor::fromRgb(line[x]);
                n += c.hsvSaturation() > 128 && c.value() > 128 ? 1 : 0;
            }
        }
        return n;
    }

    // Pixels of the green of a server shown as answering in the panel's
    // server list (a strong green: hue about 120 degrees).
    static int greenPixels(const QImage &shot)
    {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = QColor::fromRgb(line[x]);
                n += c.hsvHue() >= 90 && c.hsvHue() <= 150 && c.hsvSaturation() > 128 && c.value() > 128 ? 1
                                                                                                         : 0;
            }
        }
        return n;
    }

    // Types the text as a person does, a key every 150 ms, and Return,
    // into the panel's window, which gets the keyboard first (without a
    // window manager nothing else gives it). False without xdotool or
    // when it fails.
    bool type(const QString &text)
    {
        // Two runs: "type" takes every argument after it as text.
        return m_screen.xdotool(
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QStringLiteral("TQL Panor"), QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                    QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), text})
               && m_screen.xdotool({QStringLiteral("sleep"), QStringLiteral("0.15"), QStringLiteral("key"),
                                    QStringLiteral("Return")});
    }

    // A click of button 1 at a point of the screen; false without xdotool
    // or when it fails.
    bool click(const QPoint &at)
    {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty())
            return false;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_screen.display());
        p.setProcessEnvironment(env);
        p.start(xdotool, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                          QStringLiteral("1")});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    XScreen m_screen;
    TestProcess m_process;
};
