// Widget-state mirror of a loaded form: received state diffs (server to
// panel) or, with TQL_FUZZ_UISYNC_EVENT, received widget events (panel to
// server, replayed on the server's copy). The form is loaded once; after
// every input the mirrored properties are set back to their first values,
// so inputs do not build on each other.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlwidgets.h>

#include <QWidget>

namespace {

struct Form
{
    Form()
    {
        TQLWidgets::registerClasses();
        TQLUiLoader loader;
        top = loader.load(TestFiles::readFixture(QStringLiteral(TQL_FUZZ_FORM)));
        if (!top)
            qFatal("form %s does not load", TQL_FUZZ_FORM);
        // Not shown: painting would cost more than the mirror itself.
        sync.assign(&loader, false);
        initial = sync.makeObjectListProperties();
    }
    QWidget *top = nullptr;
    TQUISync sync;
    TQUISync::ObjectListProperties initial;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Form *form = new Form;
    const QByteArray input = TqlFuzz::bytes(data, size);
#ifdef TQL_FUZZ_UISYNC_EVENT
    form->sync.receiveObjectEvent(input);
#else
    form->sync.applyDiff(input);
#endif
    QCoreApplication::processEvents();
    form->sync.applyObjectListProperties(form->initial);
    return 0;
}
