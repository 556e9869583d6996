// The project designer's server console: packets as its channel delivers
// them (on the GUI thread), a session's worth per input: admission, log
// batches, the clients, variables and devices lists, parameter lists (then
// "Apply", which writes them back), script errors of this project and of
// others, upload and restart verdicts, refusals (their boxes and the
// password prompt answered with Cancel) and ids it does not know.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <common/boxanswerer.h>
#include <shared/tqruntime.h>
#include <shared/tqserverstreewidget.h>
#include <tqlstudio/server_manager.h>

#include <QPushButton>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ServerManager *console = [] {
        auto *c = new ServerManager;
        c->treeServers->stopBroadcast();
        TqlFuzz::quiet(*c->treeServers->discoveryChannel());
        TqlFuzz::quiet(c->channel());
        TQRuntime::instance()->serverData.projectProperties.addProperty(QStringLiteral("name"),
                                                                        QStringLiteral("Plant"));
        return c;
    }();
    static BoxAnswerer boxes(QMessageBox::Cancel);
    const QList<QByteArray> packets = TqlFuzz::packets(TqlFuzz::bytes(data, size));
    TqlFuzz::runInLoop([&] {
        for (const QByteArray &packet : packets) {
            console->receiveEvent(packet);
            QCoreApplication::processEvents();
        }
        console->buttonParametersApply->click();
    });
    // What one input showed does not pile up over the run.
    console->disconnect();
    return 0;
}
