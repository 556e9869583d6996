// The stored socket view of an Ethernet bus ("_ethernet_view_"), which
// travels in scheme files and device databases: what loads computes its
// paths and saves to bytes that load again to the same bytes.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <Ethernet/ethernetview.h>
#include <kel/blockitem.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    EthernetView view;
    view.load(input);
    QStringList names;
    for (const BlockItem *block : view.blocks())
        names.append(block->propertyValueByName(QStringLiteral("name")).toString());
    for (int i = 0; i < names.size() && i < 4; ++i) {
        view.getPathes(names.at(i), names.value(i + 1), false);
        view.getPathes(names.at(i), names.value(i + 1), true);
        view.getPathes(names.at(i), QStringLiteral("nobody"), false);
        view.ethBlockProperties(names.at(i));
    }
    const QByteArray saved = view.save();
    EthernetView again;
    again.load(saved);
    if (again.save() != saved)
        abort();
    return 0;
}
