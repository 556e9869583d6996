// Server address texts: typed by users, stored in server lists, carried in
// server records and links ("tqlserver://...", "https://...?address=...").
#include "fuzzcommon.h"
#include <shared/tqbase.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const ServerAddress address = parseServerAddress(text);
    if (text.isEmpty() != (address.type == TQNetworkTypes::None))
        abort();
    address.fullAddress();
    address.hash();
    // The address as the text it is shown and stored as reads back the same.
    if (address.type == TQNetworkTypes::TCP && !address.host.contains(QLatin1Char(':'))
        && !address.host.contains(QLatin1Char('@')) && !address.host.startsWith(QLatin1String("http"))
        && !address.host.startsWith(QLatin1String("tqlserver")) && !address.host.isEmpty()
        && address.port != 0) {
        const ServerAddress again = parseServerAddress(address.ipAddress());
        if (again != address)
            abort();
    }
    return 0;
}
