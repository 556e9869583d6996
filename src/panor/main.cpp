// TQL_Panor: the operator-panel client.
//
//   TQL_Panor [-a|--address <server address>] [-f|--fullscreen] [--no-cursor]
//
// Builds the desktop window, the remote client and the message client
// (server messages as popups), restores the window state, connects to the
// address when one is given and runs until the window's "Exit" (or a
// critical error, exit code 1) ends the event loop.

#include "desktoplayer.h"
#include "panorresources.h"
#include "panorwindowdesktop.h"
#include "remoteclient.h"
#include "remoteclientmessages.h"

#include <shared/tqbase.h>

#include <kel/keldisplay.h>
#include <kel/kelutils.h>
#include <kel/programsignals.h>
#include <kel/sessionmanager.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QFontDatabase>
#include <QStyleFactory>

#include <memory>

namespace {

void registerFonts()
{
    const QDir fonts(QStringLiteral(":/fonts/"));
    const QStringList files =
        fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &file : files)
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file);
}

}  // namespace

int main(int argc, char *argv[])
{
    initAbout();
    // High-DPI scaling has to be chosen before the application object exists.
    enableHighDPI();

    auto app = std::make_unique<QApplication>(argc, argv);
    initPanorResources();
    QCoreApplication::setApplicationName(QStringLiteral("TQL_Panor"));
    QCoreApplication::setOrganizationName(QStringLiteral("TQL"));
    QCoreApplication::setApplicationVersion(QLatin1String(TQLVersionText));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    KEL::loadTranslations();
    registerFonts();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/TQ_panor_remote.png")));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto cli = std::make_unique<QCommandLineParser>();
    cli->setApplicationDescription(QStringLiteral("TQL operator panel"));
    cli->addHelpOption();
    cli->addVersionOption();
    const QCommandLineOption addressOption({QStringLiteral("a"), QStringLiteral("address")},
                                           QStringLiteral("Connect to this server address."),
                                           QStringLiteral("address"));
    const QCommandLineOption fullscreenOption({QStringLiteral("f"), QStringLiteral("fullscreen")},
                                              QStringLiteral("Show the window full-screen."));
    const QCommandLineOption noCursorOption(QStringLiteral("no-cursor"),
                                            QStringLiteral("Hide the mouse pointer."));
    cli->addOptions({addressOption, fullscreenOption, noCursorOption});
    cli->process(*app);
    const QString address = cli->isSet(addressOption) ? cli->value(addressOption) : QString();

    auto *window = new PanorWindowDesktop;
    auto client = std::make_unique<RemoteClient>(window);
    QObject::connect(client.get(), &RemoteClient::packageReady, window, &PanorWindowBase::packageReady);
    // Server messages become popups: the message client follows the server
    // the panel was last admitted to (and reconnects to it at the next start).
    auto messages = std::make_unique<RemoteClientMessages>();
    QObject::connect(client.get(), &RemoteClient::serverConnected, messages.get(),
                     &RemoteClientMessages::connectedToServer);

    auto session =
        std::make_unique<SessionManager>(KEL::userPath(KEL::UserConfig, QStringLiteral("session")));
    DesktopLayer *layer = DesktopLayer::instance();
    layer->mainWindow = window;
    layer->setPanorTray(window->trayIcon());

    session->addEntry(window->objectName(), window);
    window->addToExternalSession(*session);
    SessionManager *sessionPtr = session.get();
    QObject::connect(window, &PanorWindowBase::saveExternalSession, [sessionPtr] { sessionPtr->save(); });
    session->load(false);

    if (cli->isSet(fullscreenOption))
        window->showFullScreen();
    else
        window->show();
    if (cli->isSet(noCursorOption))
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));

    if (!address.isEmpty() && address.at(0) != QChar(0))
        client->connect(address);

    RemoteClient *clientPtr = client.get();
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit,
                     [window, sessionPtr, clientPtr, layer, &messages] {
                         window->saveSession();
                         sessionPtr->save();
                         sessionPtr->clear(true);
                         clientPtr->exited();
                         messages.reset();
                         clientPtr->setForm(nullptr, nullptr);
                         layer->mainWindow = nullptr;
                         KEL::unloadTranslations();
                         delete window;
                     });

    int code = 0;
    {
        // A service manager's or a desktop session's SIGTERM, a terminal's
        // SIGINT or SIGHUP end the panel as closing its window does: its
        // session saved and its connection to the server closed in order,
        // which the server logs as an ordinary end, not as a lost peer.
        ProgramSignals programSignals;
        QObject::connect(&programSignals, &ProgramSignals::stopRequested, [] { QCoreApplication::exit(0); });
        code = QApplication::exec();
    }
    session.reset();
    messages.reset();
    client.reset();
    cli.reset();
    app.reset();
    return code;
}
