// Markdown to HTML (md2html) on arbitrary bytes: Discount renders whatever
// it is given, and the page around the body is built from it.

#include "fuzzcommon.h"

#include <kel_doc/md2html.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = md2html(TqlFuzz::bytes(data, size));
    // A page is whole or not there at all.
    if (!page.isEmpty()
        && (!page.startsWith(QLatin1String("<!DOCTYPE HTML PUBLIC"))
            || !page.endsWith(QLatin1String("</body>\n</html>\n"))))
        abort();
    return 0;
}
