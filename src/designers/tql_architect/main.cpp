// The system designer: block schemes of a project's devices and buses,
// the device database, and the server data generated from a scheme.

#include "architect_resources.h"
#include "tql_architect.h"

#include <kel/keldisplay.h>
#include <shared/tqbase.h>

#include <QApplication>
#include <QScreen>
#include <QSplashScreen>

// The order matters: the high DPI set-up comes before the QApplication is made, and the window is
// deleted while the application still exists, since widgets need it.
int main(int argc, char **argv)
{
    initArchitectResources();
    initAbout();
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    enableHighDPI();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tql_architect"));

    QPixmap splash(QStringLiteral(":/icons/splash.png"));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        if (!splash.isNull() && !size.isEmpty()) {
            // The side that fills more of the screen is scaled to a third of it, so neither side
            // exceeds a third. A 1200x600 picture on 1920x1080 gives 0.63 against 0.56 and becomes
            // 640x320.
            const double rw = double(splash.width()) / size.width();
            const double rh = double(splash.height()) / size.height();
            splash = rw >= rh ? splash.scaledToWidth(size.width() / 3, Qt::SmoothTransformation)
                              : splash.scaledToHeight(size.height() / 3, Qt::SmoothTransformation);
        }
    }
    QSplashScreen screen(splash);
    screen.show();
    // Lets the splash paint before the window is built; the event loop does not run yet.
    app.processEvents();

    auto *window = new TQDesigner;
    window->show();
    // QApplication has already taken the options it knows out of argc and argv.
    for (int i = 1; i < argc; ++i)
        window->load(QString::fromLocal8Bit(argv[i]));
    screen.finish(window);
    const int code = app.exec();
    delete window;
    return code;
}
