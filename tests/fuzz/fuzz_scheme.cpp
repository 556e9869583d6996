// The scheme bytes of a scheme file (TQDesignerView::load), which may come
// from anywhere: buses, decorations and block records with their device
// type references. What loads whole saves to bytes that load whole again.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <tql_architect/designer_view.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TQDesignerView *view = new TQDesignerView;
    const QByteArray input = TqlFuzz::bytes(data, size);
    view->removeAll();
    if (view->load(input)) {
        const QByteArray saved = view->save();
        view->removeAll();
        if (!view->load(saved))
            abort();  // what the writer wrote must read whole
    }
    view->removeAll();
    // The scene posts its index and polish work to the event loop; the
    // view lives for the whole run, so that work is done here or it piles up.
    QCoreApplication::processEvents();
    return 0;
}
