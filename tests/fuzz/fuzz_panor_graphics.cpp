// The panel program's plot channel: points of a variable (301) and the end
// of its history (302) as the channel delivers them to the remote client,
// which feeds the plots of the form it shows. The form (the test panel,
// with a plot of "t1") arrives once through the data channel, as from a
// server; after every input the plots are emptied again.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include "fuzzpanor.h"

#include <panor/panorwindowdesktop.h>
#include <shared/tqprotocol.h>
#include <shared/tqserverstreewidget.h>
#include <widgets/tqlgraphic.h>

namespace {

struct Program
{
    Program()
    {
        TqlFuzz::preparePanel();
        const QByteArray form = TestFiles::readFixture(QStringLiteral(TQL_FUZZ_PANEL_FORM));
        window = new PanorWindowDesktop;
        if (auto *tree = window->findChild<TQServersTreeWidget *>())
            TqlFuzz::quiet(*tree->discoveryChannel());
        client = new RemoteClient(window);
        TqlFuzz::quiet(client->dataChannel());
        TqlFuzz::quiet(client->plotChannel());
        RemoteClientTestAccess::setAddress(*client, QLatin1String(TqlFuzz::ReachedAddress));
        NBByteArray packet = TQNetworkTypes::makeHeader(TQProtocol::DataPacket::Form);
        packet.append(qCompress(form));
        TqlFuzz::runInLoop([this, &packet] {
            client->dataChannel().raiseEvent(QStringLiteral("dataReceived"), packet);
            client->callQueuedEvents();
        });
        if (!window->currentForm() || window->currentForm()->findChildren<TQLGraphic *>().isEmpty())
            qFatal("the form %s with its plot did not load", TQL_FUZZ_PANEL_FORM);
    }

    PanorWindowDesktop *window = nullptr;
    RemoteClient *client = nullptr;
    BoxAnswerer boxes{QMessageBox::Yes};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Program *program = new Program;
    const QList<QByteArray> packets = TqlFuzz::packets(TqlFuzz::bytes(data, size));
    TqlFuzz::runInLoop([&] { TqlFuzz::deliver(program->client->plotChannel(), *program->client, packets); });
    for (TQLGraphic *plot : program->window->currentForm()->findChildren<TQLGraphic *>())
        plot->reset();
    return 0;
}
