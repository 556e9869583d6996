// The module designers' documents ("tvp", "rep", "vmp") as a block's
// "__configuration__" and as a file opened in the commissioning windows.
// The first byte picks the family, the rest is the document: the block
// plug-in builds its tree from it, the window loads it as the block dialog
// does (reset, then load). What the window then saves must load back to the
// same bytes, so that a damaged file, once opened and saved, stays what the
// window shows.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <Relays/relaysdesigner.h>
#include <Relays/relayspluginblock.h>
#include <Tavik/tavikdesigner.h>
#include <Tavik/tavikpluginblock.h>
#include <Vemla/vemladesigner.h>
#include <Vemla/vemlapluginblock.h>
#include <kel/blockitem.h>

#include <QEvent>

namespace {

void roundTrip(TQBlockWidgetBase &window, const QByteArray &document)
{
    window.reset();
    window.load(document);
    const QByteArray saved = window.save();
    window.reset();
    window.load(saved);
    if (window.save() != saved) {
        fprintf(stderr, "saved document changed on the way back\n");
        abort();
    }
    // What the program's event loop would do meanwhile: the queued column
    // fits run, and the widgets of removed rows go.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Never gone: the run ends with the process.
    static BlockItem *block = new BlockItem;
    static TavikPluginBlock *tavik = new TavikPluginBlock;
    static RelaysPluginBlock *relays = new RelaysPluginBlock;
    static VemlaPluginBlock *vemla = new VemlaPluginBlock;
    static TavikDesigner *tavikWindow = new TavikDesigner;
    static RelaysDesigner *relaysWindow = new RelaysDesigner;
    static VemlaDesigner *vemlaWindow = new VemlaDesigner;
    const QByteArray document = TqlFuzz::bytes(data + 1, size - 1);
    block->addProperty(QStringLiteral("__configuration__"), document);
    block->addProperty(QStringLiteral("id"), 5);
    switch (data[0] % 3) {
    case 0:
        tavik->createObject(block);
        roundTrip(*tavikWindow, document);
        break;
    case 1:
        relays->createObject(block);
        roundTrip(*relaysWindow, document);
        break;
    default:
        vemla->createObject(block);
        roundTrip(*vemlaWindow, document);
        break;
    }
    return 0;
}
