// The panel's messages connection: packets as its channel delivers them
// (its "dataReceived" event, run by the object's queue); a message record
// (13) becomes a popup through the notification dispatcher. The popups of
// an input are closed after it.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include "fuzzpanor.h"

#include <panor/desktoplayer.h>
#include <panor/remoteclientmessages.h>

#include <QToolButton>

namespace {

struct Program
{
    Program()
    {
        TqlFuzz::preparePanel();
        // No remembered server: the object never dials.
        messages = new RemoteClientMessages;
        TqlFuzz::quiet(messages->channel());
        DesktopLayer::instance()->mainWindow = &mainWindow;
    }

    QWidget mainWindow;
    RemoteClientMessages *messages = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Program *program = new Program;
    const QList<QByteArray> packets = TqlFuzz::packets(TqlFuzz::bytes(data, size));
    TqlFuzz::runInLoop([&] { TqlFuzz::deliver(program->messages->channel(), *program->messages, packets); });
    DesktopLayer *layer = DesktopLayer::instance();
    if (!layer->popups().isEmpty())
        layer->closeAllButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
