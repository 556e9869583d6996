// Markdown to HTML (md2html) on arbitrary bytes: Discount renders whatever
// it is given, and the page around the body is built from it.
//
// Discount is the system's shared library and carries no coverage
// instrumentation, so libFuzzer would see only the page building and keep
// next to no inputs. The harness therefore turns what Discount rendered
// into coverage of its own: each kind of element in the body (by its tag
// name) and the depth it opens at reach a function of their own, so an
// input that makes Discount render something new is kept and mutated on.

#include "fuzzcommon.h"

#include <kel_doc/md2html.h>

#include <array>
#include <utility>

namespace {

constexpr int TagKinds = 64;
constexpr int Depths = 8;

volatile int g_sink;

template <int N>
__attribute__((noinline)) void reached()
{
    g_sink = N;
}

template <int... N>
constexpr auto table(std::integer_sequence<int, N...>)
{
    return std::array<void (*)(), sizeof...(N)>{&reached<N>...};
}

const auto Reached = table(std::make_integer_sequence<int, TagKinds + 2 * Depths>());

// One feature per tag name seen and per depth an element opens or closes
// at (capped).
void noteElements(const QString &body)
{
    int depth = 0;
    for (int i = 0; i + 1 < body.size(); ++i) {
        if (body.at(i) != QLatin1Char('<'))
            continue;
        const bool closing = body.at(i + 1) == QLatin1Char('/');
        uint hash = 5381;
        int j = i + (closing ? 2 : 1);
        for (; j < body.size() && j < i + 16 && body.at(j).isLetterOrNumber(); ++j)
            hash = hash * 33 + body.at(j).unicode();
        if (j == i + (closing ? 2 : 1))
            continue;
        Reached[hash % TagKinds]();
        depth = qBound(0, depth + (closing ? -1 : 1), Depths - 1);
        Reached[TagKinds + (closing ? Depths : 0) + depth]();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = md2html(TqlFuzz::bytes(data, size));
    if (page.isEmpty())
        return 0;
    // A page is whole or not there at all.
    const QLatin1String bodyOpen("<body>\n");
    const QLatin1String bodyClose("</body>\n</html>\n");
    const int body = page.indexOf(bodyOpen);
    if (!page.startsWith(QLatin1String("<!DOCTYPE HTML PUBLIC")) || body < 0 || !page.endsWith(bodyClose))
        abort();
    noteElements(page.mid(body + bodyOpen.size(), page.size() - body - bodyOpen.size() - bodyClose.size()));
    return 0;
}
