// Feature bytes of the 3D view: a Qt data stream of a hash from feature key
// to variant, restored into a view (damaged bytes keep the table it had).
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <glstage/glstage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never deleted: one view for the run, as a program has.
    static GLStage *view = new GLStage();
    static const QByteArray defaults = view->saveFeatures();
    view->restoreFeatures(defaults);
    view->restoreFeatures(TqlFuzz::bytes(data, size));
    // Whatever table the view holds now saves and restores into itself with
    // every entry (values may write back in another form, such as a
    // date-time in another spec, so only the count is compared).
    const QByteArray saved = view->saveFeatures();
    view->restoreFeatures(saved);
    if (view->saveFeatures().left(4) != saved.left(4))
        abort();
    return 0;
}
