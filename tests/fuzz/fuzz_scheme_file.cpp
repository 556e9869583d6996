// A scheme file opened in the system designer's main window (TQDesigner::
// load): the versioned header or the older headless form, the body's
// chunks (scheme bytes with the project properties, the view's transform
// and centre), read from a file that may come from anywhere.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <common/boxanswerer.h>
#include <tql_architect/tql_architect.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A refused file (a later version, say) is told in a modal box: answered
    // at once, as a user would close it.
    static BoxAnswerer *answerer = new BoxAnswerer(QMessageBox::Ok);
    // One window for the run, as one program opens file after file. The
    // application object is never destroyed here, so the designer core
    // would close its project database from a static destructor after
    // Qt's SQL registry is gone: the run ends without static clean-up
    // (Qt's own clean-up at exit is not under test).
    static TQDesigner *window = [] {
        auto *made = new TQDesigner;
        // Registered after the core and the SQL registry exist, so it runs
        // before their destructors.
        std::atexit([] { std::_Exit(0); });
        return made;
    }();
    answerer->texts.clear();
    answerer->titles.clear();
    const QString path = TqlFuzz::inputFile(TqlFuzz::bytes(data, size), QStringLiteral("plant.tql"));
    window->load(path);
    // The scene and the title post work to the event loop, and the editors
    // of removed rows are deleted from it; the window lives for the whole
    // run and no loop runs, so that work is done here.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
