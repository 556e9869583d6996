#pragma once
// A module family's commissioning window at work, for the window tests: the
// module simulator at the far end of a pty pair, the window in a block
// widget host whose device connection widget has the near end open, and
// screenshots of the window when the test runs on an X screen.
//
// The near end is reached through a link in a private folder, listed to
// the device widget through TQL_EXTRA_SERIAL_PORTS. The widget's read
// time-out stays at its default, so a request without an answer costs the
// test that long.
//
// GUI thread; the simulator answers on its line's thread.

#include "blockeditorhost.h"
#include "modulesimulator.h"
#include "ptypair.h"
#include "scratchhome.h"
#include "xscreen.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class ModuleWindowRig
{
public:
    ~ModuleWindowRig() { stop(); }

    // The line, the simulator with one module, the window with the device
    // open. False with the reason in error (the pty cannot be made, the
    // port does not open).
    bool start(TQPluginBaseBlock *plugin, const ModuleSimulator::Module &module, QString *error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no private folder");
            return false;
        }
        if (!m_home) {
            m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("home")));
            if (!m_home->apply()) {
                *error = QStringLiteral("no scratch home");
                return false;
            }
        }
        const QString link = port();
        if (!m_pty.start(link)) {
            *error = m_pty.error();
            return false;
        }
        qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
        m_simulator = std::make_unique<ModuleSimulator>();
        m_simulator->addModule(module);
        if (!m_simulator->open(m_pty.second(), 9600, error))
            return false;
        m_host = std::make_unique<BlockEditorHost>(plugin);
        if (!m_host->isValid()) {
            *error = QStringLiteral("the plug-in made no window");
            return false;
        }
        m_host->move(0, 0);
        m_host->show();
        if (!m_host->openPort(link)) {
            *error = QStringLiteral("the device widget did not open ") + link;
            return false;
        }
        return true;
    }

    void stop()
    {
        m_host.reset();
        if (m_simulator)
            m_simulator->close();
        m_simulator.reset();
        m_pty.stop();
    }

    // The path the device widget opens.
    QString port() const { return m_dir.filePath(QStringLiteral("ttyUSB_module")); }
    ModuleSimulator &simulator() { return *m_simulator; }
    BlockEditorHost &host() { return *m_host; }
    template <class Window>
    Window *window() const
    {
        return dynamic_cast<Window *>(m_host->editor());
    }
    template <class Child>
    Child *child(const char *name) const
    {
        return m_host->window()->findChild<Child *>(QLatin1String(name));
    }

    // The host's window as the screen shows it, once two shots agree; kept
    // as <name>.png in the folder TQL_MODULE_WINDOW_SHOTS names, if any. A
    // null image without a screen.
    QImage shot(XScreen *screen, const QString &name)
    {
        if (!screen || screen->display().isEmpty())
            return QImage();
        // No window manager: the window is its frame.
        const QRect area = m_host->geometry();
        QImage last;
        const bool settled = QTest::qWaitFor(
            [&] {
                const QImage now = screen->grab().copy(area);
                const bool same = !now.isNull() && now == last;
                last = now;
                return same;
            },
            5000);
        if (!settled)
            qWarning().noquote() << "[ModuleWindowRig::shot]" << name << "kept changing";
        const QString folder = qEnvironmentVariable("TQL_MODULE_WINDOW_SHOTS");
        if (!folder.isEmpty())
            last.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        return last;
    }

    // The colours in a picture: a blank window has one or two.
    static int colourCount(const QImage &image)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    PtyPair m_pty;
    std::unique_ptr<ModuleSimulator> m_simulator;
    std::unique_ptr<BlockEditorHost> m_host;
};

// The main() of a window test: an X screen of its own when Xvfb is there
// (screenError says why not, and the test then runs offscreen), then the
// application and the test object, which gets the screen.
#define MODULE_WINDOW_TEST_MAIN(TestObject)                                                                  \
    namespace {                                                                                              \
    QString g_moduleWindowScreenError;                                                                       \
    }                                                                                                        \
    XSCREEN_TEST_MAIN(TestObject, 1280, 1024, g_moduleWindowScreenError,                                    \
                      g_moduleWindowScreenError.isEmpty() ? &screen : nullptr)
