// The panel program's data channel: packets as the channel delivers them
// (its "dataReceived" event, queued to the remote client and run by the
// client's queue) to a remote client with its desktop window, as the
// program builds them: server record, key verdicts, cached or sent
// resources and form, state diffs, ready requests, version mismatches,
// package offers and packages. Every input is one session of the one
// client, as the program keeps one client and reconnects it: the session
// starts from the same cache (the test panel's form and resources) and
// ends as the user's "Disconnect" ends it, which puts the window back on
// its connect page.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include "fuzzpanor.h"

#include <panor/panorwindowdesktop.h>
#include <shared/tqserverstreewidget.h>

#include <QAbstractButton>
#include <QDir>

namespace {

struct Program
{
    Program()
        : home(TqlFuzz::preparePanel())
        , form(TestFiles::readFixture(QStringLiteral(TQL_FUZZ_PANEL_FORM)))
        , resources(TestFiles::readFixture(QStringLiteral(TQL_FUZZ_PANEL_RCC)))
    {
        window = new PanorWindowDesktop;
        if (auto *tree = window->findChild<TQServersTreeWidget *>())
            TqlFuzz::quiet(*tree->discoveryChannel());
        // Never back to the last server by itself.
        if (auto *autoConnect = window->findChild<QAbstractButton *>(QStringLiteral("checkAutoConnectLast")))
            autoConnect->setChecked(false);
        downloads = home + QStringLiteral("/Downloads");
        client = new RemoteClient(window);
        TqlFuzz::quiet(client->dataChannel());
        TqlFuzz::quiet(client->plotChannel());
        QObject::connect(client, &RemoteClient::packageReady, window, &PanorWindowBase::packageReady);
    }

    QString home;
    QByteArray form;
    QByteArray resources;
    QString downloads;
    PanorWindowDesktop *window = nullptr;
    RemoteClient *client = nullptr;
    // Yes where a box asks: downloads are accepted, so that their packets
    // get handled.
    BoxAnswerer boxes{QMessageBox::Yes};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Program *program = new Program;
    const QList<QByteArray> packets = TqlFuzz::packets(TqlFuzz::bytes(data, size));

    // What an earlier session left: the same cache every time.
    FormCache::cacheData(program->form, FormCache::sTypeUI);
    FormCache::cacheData(program->resources, FormCache::sTypeRCC);

    TqlFuzz::runInLoop([&] {
        RemoteClient &client = *program->client;
        RemoteClientTestAccess::reloadCache(client);
        RemoteClientTestAccess::setAddress(client, QLatin1String(TqlFuzz::ReachedAddress));
        TqlFuzz::deliver(client.dataChannel(), client, packets);
        client.disconnectRequest();
        client.callQueuedEvents();
    });
    // The window lets go of the session's resources and widgets.
    program->window->receivedRCC(QByteArray());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(program->downloads).removeRecursively();
    return 0;
}
